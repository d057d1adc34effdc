/*
 * Turns the encryption of the fast path on and off through a callback and counts the requests.
 * Start and Configure both send an off first and go on only while HasKey() holds; Configure then
 * also arms a one-shot timer, whose expiry comes back through the owner pointer to OnAlarm. SetOn
 * is the one place that changes m_on, which keeps the flag, the callback and the trace line in
 * step.
 */
#include "crypto/mcastfp_encryption.h"

namespace Morvane {

namespace {

// Rows stand in the order of the Stat enum, since IncUInt and PrintValue go by index.
const ParamDef kStatDefs[MulticastFpEncryption::kStatCount] = {
    {"num_configure", Value(uint32_t{0})},
    {"num_configure_without_key", Value(uint32_t{0})},
    {"num_disable", Value(uint32_t{0})},
    {"num_alarm", Value(uint32_t{0})},
};

}  // namespace

MulticastFpEncryption* MulticastFpEncryption::Create(uint32_t product_mode,
                                                     Switch switch_encryption) {
    if (product_mode != kDvbS2ProductMode) return nullptr;
    return new MulticastFpEncryption(std::move(switch_encryption));
}

MulticastFpEncryption::MulticastFpEncryption(Switch switch_encryption)
    : m_switch(std::move(switch_encryption)),
      m_alarm(this),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_stats.ResetToDefaults();
}

// Stops a pending timeout from reaching OnAlarm after its owner is gone.
MulticastFpEncryption::~MulticastFpEncryption() { m_alarm.Deactivate(); }

void MulticastFpEncryption::Start(bool second_demod) {
    // Must run before m_second_demod changes, so that the off reaches the demodulator used until
    // now.
    SetOn(false);
    m_second_demod = second_demod;
    if (HasKey()) SetOn(true);
}

void MulticastFpEncryption::SetTimerManager(Timer::Manager* manager) {
    m_alarm.SetManager(manager);
}

bool MulticastFpEncryption::Configure(uint32_t alarm_interval_s) {
    m_stats.IncUInt(kConfigures);
    m_alarm_interval_s = alarm_interval_s;
    SetOn(false);
    if (!HasKey()) {
        m_stats.IncUInt(kConfiguresWithoutKey);
        ChannelLevelPrintf(&m_channel, 1, "mcastfp-enc: no key, encryption stays off\n");
        return false;
    }
    SetOn(true);
    m_alarm.Start(alarm_interval_s * 1000);
    return true;
}

void MulticastFpEncryption::Disable() {
    m_stats.IncUInt(kDisables);
    m_alarm.Deactivate();
    SetOn(false);
    // With the halves gone, the next Configure returns false until both are set again.
    m_key_half[0] = false;
    m_key_half[1] = false;
}

void MulticastFpEncryption::PrintStats(Writable* out) const {
    for (int i = 0; i < kStatCount; ++i) m_stats.PrintValue(out, i);
}

void MulticastFpEncryption::ResetStats() { m_stats.ResetToDefaults(); }

void MulticastFpEncryption::SetOn(bool on) {
    m_on = on;
    m_switch.invoke(m_second_demod, on);
    ChannelLevelPrintf(&m_channel, 3, "mcastfp-enc: encryption %s\n", on ? "on" : "off");
}

void MulticastFpEncryption::OnAlarm() {
    m_stats.IncUInt(kAlarms);
    ChannelLevelPrintf(&m_channel, 1, "mcastfp-enc: error alarm after %u s\n", m_alarm_interval_s);
}

void MulticastFpEncryption::AlarmTimer::OnTimeout(uint32_t) { m_owner->OnAlarm(); }

}  // namespace Morvane

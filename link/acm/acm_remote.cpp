/*
 * Samples the demodulator's SNR on a periodic timer and decides from it when the hub gets a status
 * message and how hard the send is pushed. Each tick runs from OnSteadyState, which feeds the two
 * estimators, to Evaluate, which keeps the fade state and the report pace. A routine report climbs
 * through the requester and the two grace timers, while a change of fade state goes straight to
 * SendACMStatusMssg. Both routes meet in BuildMessage, which also ends the pending request. Init
 * has to run first, since it gives the timers their manager and starts the sampling.
 */
#include "link/acm/acm_remote.h"

#include <cstdlib>
#include <cstring>

#include "board/event_args.h"
#include "board/ext_intf.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/callback.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mobility/antenna_client.h"

namespace Morvane {

namespace {

// Entries stand in ParamIndex order, because the values are read back by index and not by name.
const ParamDef kParamDefs[ACMRemote::kParamCount] = {
    {"opportunistic_grace_period_timeout", Value(1000)},
    {"active_grace_period_timeout", Value(1000)},
};

// Same rule with StatIndex: the counters are incremented by position.
const ParamDef kStatDefs[ACMRemote::kStatCount] = {
    {"num_opportunistic", Value(0)},
    {"num_active_sending", Value(0)},
    {"num_force_sending", Value(0)},
    {"num_fail_force_sending", Value(0)},
};

constexpr const char kOwner[] = "ACMRemote::CreateMssg";

// The last value of every reported counter: one set for the process, so that
// a rebuilt object goes on from where the previous one stopped.
uint32_t g_last_counters[ACMRemote::kTrackedCounters];

// A reading times 100 in single precision, truncated toward zero; a reading
// beyond the 32-bit range is held at its edge and a NaN reads as 0.
int32_t Hundredths(float reading) {
    // For example 7.259 becomes 725 and -0.019 becomes -1.
    const float scaled = reading * 100.0f;
    // A NaN is the one value unequal to itself. It is caught before the cast, where converting it
    // would be undefined.
    if (!(scaled == scaled)) return 0;
    // 2^31 is exact as a float and INT32_MAX is not, hence the comparison with >= against the
    // first value that no longer fits.
    if (scaled >= 2147483648.0f) return INT32_MAX;
    if (scaled <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

// Widened before the negation, so INT32_MIN gives 2147483648 instead of overflowing.
int64_t Magnitude(int32_t value) { return value < 0 ? -int64_t{value} : int64_t{value}; }

}  // namespace

// The timers are bound to their handlers here but get no manager until Init, so nothing is sampled
// yet. Registration with the sending manager comes last, once the parameters and counters hold
// their defaults.
ACMRemote::ACMRemote(OpportunisticSending::Manager* manager, bool second_receiver)
    : Protocol(string("ACMRemote")),
      Requester(string("ACMRemote"), manager),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_steady_timer("SteadyStateTimer", MakeCallback(this, &ACMRemote::OnSteadyState)),
      m_opportunistic_timer("ACMRemoteOpportunisticGraceTimer",
                            MakeCallback(this, &ACMRemote::OnOpportunisticGrace)),
      m_active_timer("ACMRemoteActiveGraceTimer", MakeCallback(this, &ACMRemote::OnActiveGrace)),
      m_second_receiver(second_receiver) {
    m_params.Reset();
    m_stats.Reset();
    if (manager) manager->AddRequester(this);
}

// The timers' callbacks point at this object, so all three are stopped before its members go away.
ACMRemote::~ACMRemote() {
    m_steady_timer.Deactivate();
    m_opportunistic_timer.Deactivate();
    m_active_timer.Deactivate();
}

// After this the next message carries full counter values, since each delta is taken from 0.
void ACMRemote::ResetCounterHistoryForTest() {
    std::memset(g_last_counters, 0, sizeof g_last_counters);
}

// Matters for forced sends on message channel 0, where it picks ACC or DCC. Init sets it back to
// down, so the state has to be given again after Init.
void ACMRemote::SetTransecState(bool up) {
    TraceLevelPrintf(3, "ACMRemote::SetTransecState: Transec is %s\n", up ? "On" : "Down");
    m_transec_up = up;
}

// Clears the run state, including the in-network and transec flags, so callers set those
// afterwards. The HDLC address and the headroom source survive. Settings read from the receiver's
// group keep their earlier values when that group does not exist.
void ACMRemote::Init(Timer::Manager* timers, Options* options, ExtIntf* facade) {
    m_facade = facade;
    m_fast_fade = false;
    m_in_network = false;
    m_transec_up = false;
    m_fade_entries = 0;
    m_reported_snr = 0;
    m_other_snr = 0;
    m_test_snr = 0;
    m_fade_hold_count = 0;
    m_counter_group = 0;
    m_send_failures = 0;
    for (int32_t& entry : m_history) entry = 0;

    int32_t did = 0;
    GroupGetInt(options ? options->FindGroup("OPTIONS_FILE") : nullptr, "did", &did, 0);
    const NMDID id(static_cast<uint32_t>(did));
    // The family decides in OnSteadyState which of the two readings feeds the primary estimator.
    m_board_family = id.GetFamily();
    m_device_type = id.GetType();

    const char* name = m_second_receiver ? "DVBS2_RX2" : "DVBS2";
    Group* group = options ? options->FindGroup(name) : nullptr;
    if (group == nullptr) {
        m_trace.PrintfLevel(
            0, "%s group does not exist in option file use default settings instead\n", name);
    } else {
        m_params.Load(group);
        const char* mode = GroupGetValue(group, "mode");
        // Anything but the exact word "ccm", a missing entry included, selects ACM.
        m_mode = mode && std::strcmp(mode, "ccm") == 0 ? kModeCcm : kModeAcm;
        GroupGetInt(group, "snr_sense_timer", &m_sense_period, 250);
        // A period of 0 or less would stop sampling (or divide by zero below):
        // taken as malformed.
        if (m_sense_period <= 0) m_sense_period = 250;
        GroupGetInt(group, "steady_state_timer", &m_steady_interval, 5000);
        GroupGetInt(group, "fast_fade_timer", &m_fade_interval, 1000);
        // This interval is a divisor, both for the hold limit below and in PrintParams, so it must
        // stay above 0.
        if (m_fade_interval <= 0) m_fade_interval = 1000;
        GroupGetInt(group, "fast_fade_monitoring_timer", &m_fade_monitoring_time, 5000);
        GroupGetInt(group, "fast_threshold", &m_fast_threshold, 50);
        GroupGetInt(group, "fade_detect_snr_limit", &m_fade_snr_limit, 1500);
        GroupGetInt(group, "fade_slope_threshold", &m_slope_threshold, 30);
        GroupGetInt(group, "cnir_estimator_algo", &m_algorithm, 1);
        GroupGetBool(group, "ignore_fast_fade", &m_ignore_fast_fade, false);
        int32_t channel = 0;
        GroupGetInt(group, "acm_message_channel", &channel, 0);
        // 0 follows the transec state, 1 means ACC and 2 means DCC. A larger number leaves the
        // channel as it was.
        if (channel <= 2) m_message_channel = channel;
    }
    // With the defaults, 5000 / 1000 + 1 = 6. Worked out outside the branch so that it also holds
    // when the group is missing.
    m_fade_hold_limit = m_fade_monitoring_time / m_fade_interval + 1;

    m_primary.SetAlgorithm(m_algorithm);
    m_primary.Reload(options, m_second_receiver);
    // The secondary runs the other algorithm: 1 is paired with 2, and any other setting with 1.
    // Its average is kept for display and takes no part in the fade decision.
    m_secondary.SetAlgorithm(m_algorithm == 1 ? 2 : 1);
    m_secondary.Reload(options, m_second_receiver);

    m_steady_timer.SetManager(timers);
    m_opportunistic_timer.SetManager(timers);
    m_active_timer.SetManager(timers);
    // A repeated Init leaves a running timer and its tick count alone.
    if (!m_steady_timer.IsActive()) {
        m_tick_count = 0;
        m_steady_timer.StartAfter(0, static_cast<uint32_t>(m_sense_period));
    }
}

// One sampling tick. Evaluate runs even without lock, so the reporting pace continues while the
// demodulator is out.
void ACMRemote::OnSteadyState(unsigned int, void*) {
    const bool locked = m_facade && m_facade->GetDmdLckStatus(m_second_receiver) != 0;
    m_raw = 0;
    if (!locked) {
        // Without lock the collected samples are dropped, so that readings from before and after
        // the loss are not averaged together.
        m_primary.Reset();
        m_secondary.Reset();
    } else {
        uint32_t primary_raw = 0;
        // With algorithm 1 on family 1 the two facade readings change places: the primary takes
        // GetRawSnr2 and the secondary GetRawSnr.
        const bool swapped = m_algorithm == 1 && m_board_family == 1;
        const float primary = swapped ? m_facade->GetRawSnr2(primary_raw, m_second_receiver)
                                      : m_facade->GetRawSnr(primary_raw, m_second_receiver);
        const float secondary = swapped ? m_facade->GetRawSnr(m_raw, m_second_receiver)
                                        : m_facade->GetRawSnr2(m_raw, m_second_receiver);
        m_secondary.AddSample(Hundredths(secondary));
        m_primary.AddSample(Hundredths(primary));
    }
    ++m_tick_count;
    m_primary.UpdateAverage();
    m_primary.UpdateDelta();
    m_primary.UpdateSlope();
    // No delta for the secondary: the fade test and the trace read the primary's.
    m_secondary.UpdateAverage();
    m_secondary.UpdateSlope();

    // At 250 a tick, the steady interval of 5000 is reached on tick 20 and the fade interval of
    // 1000 on tick 4. The product is taken in 64 bits so that large settings cannot overflow.
    // Evaluate may change the interval, which then counts from the next tick.
    const bool report_tick = int64_t{m_sense_period} * m_tick_count >= int64_t{m_report_interval};
    if (report_tick) m_tick_count = 0;
    Evaluate(report_tick, m_raw);
}

// Runs the fade state machine, then reports. The facade gets the average on every tick, but
// MonitorACM and the reported value move on report ticks and fade changes alone.
void ACMRemote::Evaluate(bool report_tick, uint32_t raw) {
    const int32_t average = m_primary.GetAverage();
    const int32_t delta = m_primary.GetDelta();
    const int32_t slope = m_primary.GetSlope();
    if (m_facade) m_facade->UpdateAveSNR(average, m_second_receiver);

    // A fade needs an average under the limit plus one of two signs: a delta of either direction,
    // looked at on report ticks, or a falling slope, looked at on every tick. With the defaults,
    // an average of 1200 and a delta of -60 count on a report tick. Between report ticks that
    // delta is ignored and a slope of -31 is needed.
    const bool fade = average < m_fade_snr_limit &&
                      ((report_tick && Magnitude(delta) > m_fast_threshold) ||
                       int64_t{slope} < -int64_t{m_slope_threshold}) &&
                      !m_ignore_fast_fade;
    bool changed = false;
    if (fade) {
        if (!m_fast_fade) {
            ++m_fade_entries;
            TraceLevelPrintf(3,
                             "ACM: Entered Fast Fade state.  RawSNR=%u Interpolated=%u avgSnr=%d "
                             "delta=%d slope=%d\n",
                             raw >> 16, raw & 0xFFFFu, average, delta, slope);
            m_trace.PrintfLevel(0, "ACM: Enter Fast Fade State. delta_snr = %d, Timestamp = %u\n",
                                static_cast<int32_t>(Magnitude(delta)), m_primary.GetTimestamp());
            // Set on entering and on leaving, not while a fade lasts: this is what turns a report
            // into a forced send.
            changed = true;
        }
        m_fast_fade = true;
        // Each tick that still shows a fade restarts the hold, so the state ends only after an
        // unbroken quiet run.
        m_fade_hold_count = 0;
        m_report_interval = m_fade_interval;
    } else if (!m_fast_fade) {
        m_report_interval = m_steady_interval;
    } else if (m_fade_hold_count <= m_fade_hold_limit) {
        // The hold counts sampling ticks. With a limit of 6, seven quiet ticks raise the count
        // from 0 to 7 and the eighth leaves the state.
        ++m_fade_hold_count;
    } else {
        m_fast_fade = false;
        m_report_interval = m_steady_interval;
        TraceLevelPrintf(3, "ACM: Left Fast Fade state.  RawSNR=%u Interpolated=%u avgSnr=%d\n",
                         raw >> 16, raw & 0xFFFFu, average);
        changed = true;
    }
    if (!report_tick && !changed) return;

    if (m_facade) m_facade->MonitorACM(average, m_second_receiver);
    m_reported_snr = average;
    m_other_snr = m_secondary.GetAverage();
    // The second receiver, a remote out of network and CCM mode stop here: their local values are
    // updated and no message is sent.
    if (m_second_receiver || !m_in_network || m_mode == kModeCcm) return;

    if (!changed) {
        // First stage of a routine report. If the manager asks for the message in time,
        // BuildMessage stops the timer; otherwise its expiry raises the request to active.
        SetOpportunistic();
        m_opportunistic_timer.Start(
            static_cast<uint32_t>(m_params.GetInt(kOpportunisticGracePeriodTimeout)));
    } else if (!SendACMStatusMssg()) {
        // Counts failed sends at fade changes. A failure after the active grace period does not
        // reach this counter.
        ++m_send_failures;
    }
}

void ACMRemote::OnOpportunisticGrace(unsigned int, void*) {
    SetActive();
    m_active_timer.Start(static_cast<uint32_t>(m_params.GetInt(kActiveGracePeriodTimeout)));
}

// Last stage of the escalation. The result is dropped: after a failure nothing is tried again
// until the next report tick or fade change.
void ACMRemote::OnActiveGrace(unsigned int, void*) { SendACMStatusMssg(); }

uint32_t ACMRemote::GetDemand(uint32_t) { return 1; }

// Writes 32 bytes, eight big-endian deltas, for the current group. Groups 0 to 2 take eight MODCOD
// words each; group 3 takes the last four, the three HSRL counters and the fade hold count.
void ACMRemote::FillCounters(uint8_t* out) {
    uint32_t words[kModCodWords] = {};
    if (m_facade) {
        EventArgs::ModcodStatBuffer record{reinterpret_cast<uint8_t*>(words)};
        m_facade->GetModCodStat(&record);
    }
    uint32_t values[8];
    int first;  // index of the group's first counter in g_last_counters
    if (m_counter_group < 3) {
        first = m_counter_group * 8;
        // Word 0 of the record is not a counter, hence the 1: group 1 reads words 9 to 16 and
        // keeps them in history slots 8 to 15.
        for (int k = 0; k < 8; ++k) values[k] = words[1 + first + k];
    } else {
        first = 24;
        for (int k = 0; k < 4; ++k) values[k] = words[25 + k];
        values[4] = m_facade ? m_facade->GetHsrlBBBytesRx() : 0;
        values[5] = m_facade ? m_facade->GetHsrlDovkBytesRx() : 0;
        values[6] = m_facade ? m_facade->GetHsrlDovkPktsRx() : 0;
        values[7] = static_cast<uint32_t>(m_fade_hold_count);
    }
    for (int k = 0; k < 8; ++k) {
        // Unsigned subtraction carries over a counter's wrap: from 0xFFFFFFF0 to 0x10 gives 0x20.
        StoreBe32(out + 4 * k, values[k] - g_last_counters[first + k]);
        // The history advances when the message is built, not when it is sent.
        g_last_counters[first + k] = values[k];
    }
}

// Common end of the opportunistic and the forced route. The caller owns the returned buffer; null
// means that allocation or append failed. The fixed part takes 14 bytes and the counters 32, which
// makes up kMessageSize.
MssgBuf* ACMRemote::BuildMessage() {
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, 128);
    // Returns before the counter history, the group or the timers have been touched.
    if (buffer == nullptr) return nullptr;
    uint8_t message[kMessageSize];
    const int32_t average = m_primary.GetAverage();
    StoreBe16(message, static_cast<uint16_t>(0x8000u | m_hdlc_address));
    StoreBe32(message + 2, kDestination);
    StoreBe32(message + 6, static_cast<uint32_t>(average));
    m_power_headroom = m_headroom_source ? m_headroom_source->GetPowerHeadroom() : 255;
    message[10] = m_power_headroom;
    message[11] = AntennaClientManager::Instance().GetSkewCnAdjustment();
    // Names the group whose deltas follow, so it is stored before the group moves on below.
    message[12] = m_counter_group;
    // Reserved: written, so no byte of an earlier packet goes out in the clear.
    message[13] = 0;
    FillCounters(message + 14);
    // Runs 0, 1, 2, 3 and back to 0, so a full set of counters takes four messages. The trace
    // below therefore prints the next group, not the one just packed.
    m_counter_group = static_cast<uint8_t>((m_counter_group + 1) % 4);
    buffer->m_service_level = 0;
    if (!buffer->Append(kMessageSize, message)) {
        MssgBuf::Release(buffer, kOwner);
        return nullptr;
    }
    // The default for messages the manager collects; SendACMStatusMssg sets or clears the flag
    // again by channel.
    buffer->m_flags |= kAccFlag;
    TraceLevelPrintf(3, "ACM: PH[%d] SNR[%.2f] diff[%.2f] ff[%d] sInx[%d]\n", m_power_headroom,
                     average / 100.0, m_primary.GetDelta() / 100.0, m_fast_fade ? 1 : 0,
                     m_counter_group);
    // Whichever route built it, this message answers the pending request. Left running, a grace
    // timer would escalate a report that has already been made.
    SetInactive();
    m_opportunistic_timer.Deactivate();
    m_active_timer.Deactivate();
    return buffer;
}

MssgBuf* ACMRemote::CreateMessage(uint32_t) {
    // The running timer tells which stage the request had reached. It has to be looked at before
    // BuildMessage, which stops both.
    if (m_opportunistic_timer.IsActive())
        m_stats.IncInt(kNumOpportunistic);
    else if (m_active_timer.IsActive())
        m_stats.IncInt(kNumActiveSending);
    return BuildMessage();
}

bool ACMRemote::SendACMStatusMssg() {
    // Withdrawn before the build, so that the requester is inactive even when no buffer can be
    // had.
    SetInactive();
    MssgBuf* buffer = BuildMessage();
    if (buffer == nullptr) return false;
    // On channel 0, transec up gives DCC and transec down gives ACC.
    const bool acc = m_message_channel == 0 ? !m_transec_up : m_message_channel == 1;
    if (acc)
        buffer->m_flags |= kAccFlag;
    else
        buffer->m_flags &= ~kAccFlag;
    buffer->m_flags |= kLinkControlFlag;
    TraceLevelPrintf(3, "ACM message to be sent in %s channel\n", acc ? "ACC" : "DCC");
    // Once taken, the buffer belongs to the layer below and is not touched again. A missing lower
    // layer counts as a refusal and ends in the release below.
    if (m_lower && m_lower->PushDown(buffer)) {
        m_stats.IncInt(kNumForceSending);
        return true;
    }
    m_stats.IncInt(kNumFailForceSending);
    TraceLevelPrintf(3, "ACMRemote: Failed to push message down\n");
    MssgBuf::Release(buffer, "ACMRemote::SendACMStatusMssg 3");
    return false;
}

int ACMRemote::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (context == nullptr || session == nullptr) return 0;
    // Drops the command word, so Console sees its first argument at index 0. With no arguments the
    // count is 0 or less and Console prints its usage.
    return static_cast<ACMRemote*>(context)->Console(session, argc - 1, argv + 1);
}

int ACMRemote::Console(Writable* out, int argc, const char* const argv[]) {
    const char* word = argc >= 1 ? argv[0] : "";
    const char* second = argc >= 2 ? argv[1] : nullptr;
    if (std::strcmp(word, "debug") == 0) {
        if (second && std::strcmp(second, "on") == 0) {
            // A level that is not a number reads as 0, by atoi.
            const int level = argc >= 3 ? std::atoi(argv[2]) : 3;
            m_trace.AddMember(level, out);
            out->Printf("ACM Debug on with trace level %d\n", level);
        } else if (second && std::strcmp(second, "off") == 0) {
            m_trace.RemoveMember(out);
        } else {
            out->Printf("Usage debug on|off [level=3]\r\n");
        }
    } else if (std::strcmp(word, "snr") == 0) {
        if (second) m_test_snr = std::atoi(second);
    } else if (std::strcmp(word, "snr_samples") == 0) {
        m_primary.PrintSamples(out);
    } else if (std::strcmp(word, "ave_samples") == 0) {
        m_primary.PrintAverages(out);
    } else if (std::strcmp(word, "params") == 0) {
        PrintParams(out);
    } else if (std::strcmp(word, "stats") == 0) {
        PrintStats(out);
    } else {
        out->Printf("Usage: stats|params|debug [on|off] | snr_samples | ave_samples\r\n");
    }
    return 0;
}

// SNR values and thresholds are held in hundredths, hence the divisions by 100.
void ACMRemote::PrintParams(Writable* out) const {
    out->Printf("DVBS-2 Mode: %s\n", ModeName());
    out->Printf("current_snr = %.2f\tother_algo_snr = %.2f\n", m_reported_snr / 100.0,
                m_other_snr / 100.0);
    out->Printf("steady_state_timer = %d\n", m_steady_interval);
    out->Printf("fast_fade_timer = %d\n", m_fade_interval);
    // The bracket shows the plain quotient, one less than the hold limit: 5 where the limit is 6.
    out->Printf("fast_fade_monitoring_timer = %d [%d]\n", m_fade_monitoring_time,
                m_fade_monitoring_time / m_fade_interval);
    out->Printf("fast_fade_threshold = %.2f\n", m_fast_threshold / 100.0);
    out->Printf("fade_slope_threshold = %.2f\n", m_slope_threshold / 100.0);
}

void ACMRemote::PrintStats(Writable* out) const {
    out->Printf("DVBS-2 Mode: %s\n", ModeName());
    out->Printf("SNR History\n");
    out->Printf("\tRunning SNR samples set\n");
    m_primary.PrintSamples(out);
    out->Printf("\tRunning Average SNR set\n");
    m_primary.PrintAverages(out);
    for (int k = 0; k < kHistory; ++k) {
        const int slot = (m_history_index + 1 + k) % kHistory;
        out->Printf("\t%2d\t%.2f\n", k + 1, m_history[slot] / 100.0);
    }
    // The number of fades entered since Init, not whether one is going on now.
    out->Printf("Fast Fade Condition = %d\n", m_fade_entries);
    out->Printf("Status Tx Mssg Failed = %d\n", m_send_failures);
    if (m_transec_up) out->Printf("Transec Up\n");
}

}  // namespace Morvane

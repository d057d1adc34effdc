/*
 * Provides the common part of an OOB protocol layer: it forwards or drops packets and counts them,
 * turns a 10 ms timer into slower hooks, tracks the reference clock DAC while the NCR is locked,
 * and serves console commands. Reload loads the parameters and starts the timer, and OnTick then
 * fans out to the hooks. A DAC value is saved only after a lock of a set length, which both flash
 * paths check through IsFllDacFlashAllowed. Hook ticks, the pending DAC value and the debug level
 * belong to the process, not to one layer.
 */
#include "oob/remote/oob_base.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board_queries.h"
#include "board/ext_intf.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/file_options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"

namespace Morvane {
namespace OOB {

int tp_global_debug_level = 0;

namespace {

// Parameters are read by index, so the order here must match the ids in Base. Each default also
// fixes the type its parameter starts with: signed, unsigned or floating point.
const ParamDef kParamDefs[Base::kParamCount] = {
    {"passthru", Value(int32_t(1))},
    {"tx_use_keep_alives", Value(int32_t(0))},
    {"tx_use_watermarks", Value(int32_t(0))},
    {"tx_low_watermark", Value(int32_t(1))},
    {"tx_high_watermark", Value(int32_t(3))},
    {"mem_low_percent", Value(int32_t(50))},
    {"mem_high_percent", Value(int32_t(80))},
    {"ucp_out_of_network_count", Value(int32_t(20))},
    {"show_timeplan", Value(int32_t(0))},
    {"show_timeplan_vrid", Value(int32_t(-1))},
    {"show_sequence", Value(int32_t(0))},
    {"show_demand", Value(int32_t(0))},
    {"debug_SOF", Value(int32_t(0))},
    {"debug_timeplan", Value(int32_t(0))},
    {"debug_heartbeat", Value(int32_t(0))},
    {"cross_pol_test_timeout", Value(int32_t(300))},
    {"fll_dac_effective_sec", Value(int32_t(86400))},
    {"show_frames", Value(int32_t(0))},
    {"show_sub_frame_info", Value(int32_t(0))},
    {"inroute_map_ttl_sec", Value(int32_t(30))},
    {"si_ttl_sec", Value(int32_t(90))},
    {"lm_ttl_sec", Value(int32_t(90))},
    {"power_corr_step_interval", Value(int32_t(29297))},
    {"power_corr_step_amt", Value(0.5)},
    {"freq_corr_step_interval", Value(int32_t(29297))},
    {"freq_corr_step_size_df", Value(-1.0)},
    {"freq_corr_lfo_limit", Value(-1.0)},
    {"freq_corr_ucp_limit", Value(-1.0)},
    {"freq_corr_step_amt", Value(int32_t(0))},
    {"freq_corr_step_amt_in_freq", Value(-1.0)},
    {"freq_corr_lfo_upper_thresh", Value(-1.0)},
    {"keepalive_timeout", Value(int32_t(100))},
    {"demod_unlock_tolerance", Value(uint32_t(15000))},
};

Value I(int32_t value) { return Value(value); }
Value U() { return Value(uint32_t(0)); }

// The order must match the stat ids. Not all start at 0: the two stale counts start at -1, and the
// watermarks repeat the parameter defaults 1 and 3.
const ParamDef kStatDefs[Base::kStatCount] = {
    {"rx_packets", I(0)},
    {"rx_dropped", I(0)},
    {"rx_lock_status", I(0)},
    {"rx_crc_traffic", I(0)},
    {"rx_crc_acq", I(0)},
    {"rx_other", I(0)},
    {"tx_attempts", I(0)},
    {"tx_packets", I(0)},
    {"tx_bytes", U()},
    {"tx_dropped", I(0)},
    {"tx_low_watermark", I(1)},
    {"tx_high_watermark", I(3)},
    {"num_acq_bursts_dropped", I(0)},
    {"btp_enable", I(1)},
    {"btp_allocated", I(0)},
    {"lm_allocated", I(0)},
    {"network_status", I(0)},
    {"oob_allocated", I(0)},
    {"si_allocated", I(0)},
    {"si_received", I(0)},
    {"lm_stale_count", I(-1)},
    {"si_stale_count", I(-1)},
    {"keepalive_sent", U()},
    {"l2_broadcast", I(0)},
    {"l2_multicast", I(0)},
    {"l2_bcast_dropped", I(0)},
    {"l2_mcast_dropped", I(0)},
    {"btp_dropped_no_si", U()},
    {"invalid_power_carrier", U()},
    {"pulldown", U()},
    {"pulldown_fail", U()},
    {"oxamesh_tx_bytes", U()},
    {"oxamesh_tx_packets", U()},
    {"oxamesh_in_star_seconds", U()},
    {"oxamesh_in_mesh_seconds", U()},
    {"current_state_last_seconds", U()},
};

const ParamDef kMsgStatDefs[Base::kMsgStatCount] = {
    {"TimePlan", U()},
    {"LinkMaintenance", U()},
    {"TCT", U()},
    {"FCT", U()},
    {"SCT", U()},
    {"StopTx", U()},
    {"ENC", U()},
    {"TxODU", U()},
    {"RxODU", U()},
    {"TxPower", U()},
    {"Reset", U()},
    {"FlashDAC", U()},
    {"Panic", U()},
    {"OOBInfo", U()},
    {"OOBGeoInfo", U()},
    {"ArpUpdate", U()},
    {"MeshrpUpdate", U()},
    {"CrossPolTest", U()},
    {"HubOffset", U()},
    {"NetKey", U()},
    {"PowerMgmt", U()},
    {"PowerOffsetSync", U()},
    {"RouterPriority", U()},
    {"MeshTxmodeUpdate", U()},
    {"Unknown", U()},
};

constexpr const char kFllHelp[] = "FLL/DAC sampling";
constexpr const char kTpDebugHelp[] = "sets debug level for time plan logs";
constexpr const char kFllUsage[] = "fll status|flash|reset|cal|<value>\n";
constexpr const char kNotAllowed[] = "FLL/DAC Flash Not Allowed";
constexpr const char kNoExtra[] = "No Extra for FLL/DAC Flash";
constexpr const char kSucceed[] = "FLL/DAC Flash Succeed";
constexpr const char kFailed[] = "FLL/DAC Flash Failed";

// The slower hooks: their limits (ms) and the tick of their last call, shared
// by every OOB layer of the process.
constexpr int kHookCount = 6;
// A hook runs when more than its limit has passed, so 49 means from 50 ms on and 1199999 means
// from 20 minutes on.
constexpr uint32_t kHookLimits[kHookCount] = {49, 99, 249, 499, 999, 1199999};
uint32_t g_last_hook[kHookCount] = {};

// The console's FLL DAC value for the next "fll flash"; 0 is none.
uint16_t g_pending_fll_dac = 0;

}  // namespace

// Without a facade the hardware counts as unlocked, reads as 0 and ignores writes.
bool FacadeBaseHardware::IsNcrLocked() { return m_facade && m_facade->GetNCRLockStatus() != 0; }

uint16_t FacadeBaseHardware::GetRefClockDac() {
    return m_facade ? static_cast<uint16_t>(m_facade->GetRefClockDac()) : 0;
}

void FacadeBaseHardware::SetRefClockDac(uint16_t value) {
    if (m_facade) m_facade->SetRefClockDac(value);
}

// The three sets work on value arrays inside this object, and both commands get its address as
// their context, so it must not move while they are registered.
Base::Base(const char* name)
    : Protocol(Morvane::string(name)),
      Periodic("oob"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_msgStats(kMsgStatCount, m_msg_stat_values, kMsgStatDefs) {
    m_params.ResetToDefaults();
    m_stats.ResetToDefaults();
    m_msgStats.ResetToDefaults();
    ConsoleRegisterCommand(kCommandAccess, &Base::FllCommand, this, "fll", kFllHelp, false);
    ConsoleRegisterCommand(kCommandAccess, &Base::TpDebugCommand, this, "tp/debug", kTpDebugHelp,
                           false);
}

Base::~Base() {
    // The commands hold this object as their context.
    ConsoleRemoveCommands(this);
}

// Returns true in every case because the buffer is used up either way: passed on, or released here
// when passthru is off, there is no upper layer or that layer refuses. A dropped packet counts in
// both rx_packets and rx_dropped.
bool Base::PushUp(MssgBuf* buffer) {
    m_stats.IncInt(kRxPackets);
    if (m_params.GetInt(kPassthru) != 0 && m_upper != nullptr && m_upper->PushUp(buffer)) {
        return true;
    }
    MssgBuf::Release(buffer, kReleaser);
    m_stats.IncInt(kRxDropped);
    return true;
}

// Mirrors PushUp towards the lower layer; here too a dropped packet is also counted as a packet.
bool Base::PushDown(MssgBuf* buffer) {
    m_stats.IncInt(kTxPackets);
    if (m_params.GetInt(kPassthru) != 0 && m_lower != nullptr && m_lower->PushDown(buffer)) {
        return true;
    }
    MssgBuf::Release(buffer, kReleaser);
    m_stats.IncInt(kTxDropped);
    return true;
}

// Nothing is dropped on this path, so a packet is counted only once the upper layer has given one.
MssgBuf* Base::PullDown(void* context) {
    if (m_params.GetInt(kPassthru) == 0 || m_upper == nullptr) return nullptr;
    MssgBuf* buffer = m_upper->PullDown(context);
    if (buffer != nullptr) m_stats.IncInt(kTxPackets);
    return buffer;
}

// The order sets the priority: defaults, then the short period of 10 seconds in place of 86400,
// then the OOB group, which can still override both. The timer starts last, at 10 ms, with the
// loaded values in place.
bool Base::Reload(Options* options) {
    m_params.ResetToDefaults();
    if (ForceShortFllDacPeriod()) m_params.SetInt(kFllDacEffectiveSec, 10);
    m_params.LoadGroup(options, "OOB");
    return Start(10);
}

// The lock must be older than the period, 86400 seconds by default. The unsigned difference stays
// right when the tick counter wraps.
bool Base::IsFllDacFlashAllowed() {
    const uint32_t limit = static_cast<uint32_t>(m_params.GetInt(kFllDacEffectiveSec)) * 1000u;
    return m_fll.m_locked && GetTickMs() - m_fll.m_tick > limit;
}

void Base::OnRxLock() {
    SetRx1Led(3);
    SetTxLed(0);
    SetNetworkLed(2);
}

void Base::OnRxUnlock() {
    SetRx1Led(2);
    SetTxLed(0);
    SetNetworkLed(2);
}

// Runs the 10 ms hook on each call, then each slower hook that is due, at most once per call. A
// hook's last tick becomes now instead of moving on by a fixed step, so a late call delays the
// following ones and missed periods are not made up. The stored ticks start at 0, so hooks can be
// due on the first call.
void Base::OnTick(uint32_t now) {
    OnTimer10ms();
    for (int i = 0; i < kHookCount; ++i) {
        if (now - g_last_hook[i] <= kHookLimits[i]) continue;
        g_last_hook[i] = now;
        switch (i) {
            case 0:
                OnTimer50ms();
                break;
            case 1:
                OnTimer100ms();
                break;
            case 2:
                OnTimer250ms();
                break;
            case 3:
                OnTimer500ms();
                break;
            case 4:
                OnTimer1s();
                break;
            default:
                OnTimer20min();
                break;
        }
    }
}

// The first locked sample starts a record with its tick and value; later ones only widen the
// range, so 100, 90, 120 leave 90 and 120. An unlocked sample ends the record but keeps its
// numbers.
void Base::SampleFllDac() {
    const bool locked = m_hardware != nullptr && m_hardware->IsNcrLocked();
    if (locked) {
        const uint16_t value = m_hardware->GetRefClockDac();
        if (!m_fll.m_locked) {
            m_fll.m_tick = GetTickMs();
            m_fll.m_min = value;
            m_fll.m_max = value;
        } else if (value < m_fll.m_min) {
            m_fll.m_min = value;
        } else if (value > m_fll.m_max) {
            m_fll.m_max = value;
        }
    }
    // Set last, because the block above needs the state of the previous sample.
    m_fll.m_locked = locked;
}

// Looks for the place to save first, so that without it the hardware is left alone. The value is
// applied before it is saved and is not taken back if the save fails.
const char* Base::StoreFllDac(uint16_t value) {
    FileOptions* extras = GetPublishedExtras();
    if (extras == nullptr) return kNoExtra;
    if (m_hardware != nullptr) m_hardware->SetRefClockDac(value);
    // Room for the five digits of 65535 and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    extras->SetValue("MODEM_PARAMETERS", "ref_clock_dac", text);
    return extras->SaveSelf() ? kSucceed : kFailed;
}

void Base::PostBoardEvent(const char* text) {
    BoardQueries* queries = GetBoardQueries();
    const uint32_t did =
        queries ? NMDID(static_cast<int32_t>(queries->GetSerialNumber()), queries->GetModelNumber())
                      .GetDID()
                : 0;
    ReportEvent(0, 0, did, "%s", text);
}

// A value of 0 stands for the one the hardware holds now. An event is posted for each outcome,
// refusal included.
void Base::FlashFllDac(uint16_t value) {
    const char* text = kNotAllowed;
    if (IsFllDacFlashAllowed()) {
        if (value == 0 && m_hardware != nullptr) value = m_hardware->GetRefClockDac();
        text = StoreFllDac(value);
    }
    PostBoardEvent(text);
}

// Puts the lock record back to its starting state, so the wait before a flash begins again.
void Base::ResetFllDac() { m_fll = FllDacLock(); }

void Base::ShowFllStatus(Writable* sink) {
    sink->Printf("FLL/DAC %s locked\n", m_fll.m_locked ? "IS" : "IS NOT");
    if (!m_fll.m_locked) return;
    // 3725 seconds print as 1h:2m:5s; hours are not split into days.
    const uint32_t seconds = (GetTickMs() - m_fll.m_tick) / 1000u;
    sink->Printf("[MIN] %u [MAX] %u Over [%uh:%um:%us]\n", static_cast<unsigned>(m_fll.m_min),
                 static_cast<unsigned>(m_fll.m_max), static_cast<unsigned>(seconds / 3600),
                 static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
}

// Each path returns 0, so the outcome shows only in the text and the events. Access is checked
// before any word is read.
int Base::FllCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* base = static_cast<Base*>(context);
    if (base == nullptr || out == nullptr) return 0;
    if (!CheckCspAccess(out)) return 0;
    if (argc != 2 || argv[1] == nullptr) {
        out->Printf("%s", kFllUsage);
        return 0;
    }
    const char* word = argv[1];
    BaseHardware* hardware = base->m_hardware;
    const int current = hardware ? hardware->GetRefClockDac() : 0;
    if (std::strcmp(word, "status") == 0) {
        out->Printf("FLL DAC value %d\n", current);
        base->ShowFllStatus(out);
    } else if (std::strcmp(word, "flash") == 0) {
        // Used for the messages and the pending value; FlashFllDac checks again for itself.
        const bool allowed = base->IsFllDacFlashAllowed();
        if (g_pending_fll_dac == 0) {
            if (allowed) out->Printf("Flashing with calibrated FLL DAC value %d\n", current);
            base->FlashFllDac(0);
        } else {
            const uint16_t value = g_pending_fll_dac;
            if (allowed) out->Printf("Overwritng calibrated FLL DAC value with %d\n", value);
            ReportEvent(0, 0, "%s", allowed ? base->StoreFllDac(value) : kNotAllowed);
        }
        // Cleared after a refusal too, so a typed value serves for one flash attempt.
        g_pending_fll_dac = 0;
    } else if (std::strcmp(word, "reset") == 0) {
        base->ResetFllDac();
    } else if (std::strcmp(word, "cal") == 0) {
        out->Printf("FLL DAC from cal file: %d\n",
                    hardware ? hardware->GetCalibratedRefClockDac() : 0);
    } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        // The record keeps 16 bits; a longer number keeps its low bits.
        g_pending_fll_dac = static_cast<uint16_t>(std::strtoul(word, nullptr, 10));
        // Prints the value after the cut to 16 bits: 70000 shows as 4464. Typing 0 takes a pending
        // value back.
        out->Printf("This FLL DAC value %d will be applied on fll flash command.\n",
                    static_cast<int>(g_pending_fll_dac));
    } else {
        out->Printf("%s", kFllUsage);
    }
    return 0;
}

int Base::TpDebugCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (context == nullptr || out == nullptr) return 0;
    if (!CheckCspAccess(out)) return 0;
    if (argc < 2 || argv[1] == nullptr) {
        out->Printf("tp_global_debug_level = %d\n", tp_global_debug_level);
        return 0;
    }
    int level = 0;
    // %i also reads 0x10 as 16 and 010 as 8. Text that does not start with a number leaves the
    // level as it was.
    if (std::sscanf(argv[1], "%i", &level) == 1) tp_global_debug_level = level;
    return 0;
}

// The first word picks the set, and the rest goes to it. False means the word is none of the
// three; true means it was handled here, whatever the set made of the rest.
bool Base::StatsCommand(Writable* sink, int argc, const char* const argv[]) {
    if (argc < 1 || argv[0] == nullptr) return false;
    ParamSet* set = nullptr;
    if (std::strcmp(argv[0], "stats") == 0) {
        set = &m_stats;
    } else if (std::strcmp(argv[0], "params") == 0) {
        set = &m_params;
    } else if (std::strcmp(argv[0], "msgstats") == 0) {
        set = &m_msgStats;
    } else {
        return false;
    }
    set->HandleCommand(sink, argc - 1, argv + 1);
    return true;
}

// These values outlive a layer, so a test would otherwise start with what the one before it left.
void Base::ResetProcessValuesForTest() {
    for (uint32_t& tick : g_last_hook) tick = 0;
    g_pending_fll_dac = 0;
    tp_global_debug_level = 0;
}

}  // namespace OOB
}  // namespace Morvane

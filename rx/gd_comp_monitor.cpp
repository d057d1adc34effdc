/*
 * Drives a timer-based state machine that keeps a receiver's carrier offset trimmed, reading lock,
 * signal-to-noise and error figures from other board devices through events and writing back a
 * corrected carfreq1. An activation event starts it in Initiated, and it then moves through
 * Stability, Coarse Correction, Stability again and Synchronization, where it stays while the
 * checks pass. A failed check diverts it to Manual Sweeping, which tries offsets around the
 * current carfreq1 and returns to Stability after each one. OnTimer dispatches on the state, and
 * the settle flag, sweep position and counters carry progress from one tick to the next. The
 * device class at the end owns the controller and forwards board calls to it, so Create has to
 * succeed before the other calls do anything.
 */
#include "rx/gd_comp_monitor.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"

namespace Morvane {

namespace {

// Entries are looked up by GdCompMonitorCtrl::Param, so their order has to follow that enum. The
// SNR minimum is the one floating-point entry and is read with AsDouble rather than GetInt.
const ParamDef kParamDefs[GdCompMonitorCtrl::kParamCount] = {
    {"gdc_enable", Value(int32_t{0})},
    {"demod_wait_lock_timeout", Value(int32_t{5000})},
    {"plqm_rxsnr_min", Value(-1.5)},
    {"plqm_poll_timeout", Value(int32_t{250})},
    {"bbframe_count_per_poll", Value(int32_t{20})},
    {"plqm_evaluate_timeout", Value(int32_t{5000})},
    {"carfreq2_tolerance_ppm", Value(int32_t{150})},
    {"frame_error_rate", Value(int32_t{3})},
    {"gdc_poll_timeout", Value(int32_t{250})},
    {"num_carfreq2_samples", Value(int32_t{2})},
    {"plqm_unlock_count", Value(int32_t{15})},
    {"crc8_errors_count", Value(int32_t{30})},
    {"sync_crc8_timeout", Value(int32_t{1000})},
    {"carfreq1_dwell_period", Value(int32_t{1000})},
    {"carfreq1_max_sweep_order", Value(int32_t{5})},
    {"manual_max_sweeps", Value(int32_t{3})},
    {"carfreq1_step_size_ppm", Value(int32_t{300})},
};

const ParamDef kStatDefs[GdCompMonitorCtrl::kStatCount] = {
    {"carfreq2_val", Value(int32_t{0})},
    {"carrier_lock", Value(int32_t{1})},
    {"demod_lock", Value(int32_t{1})},
    {"bbframecrc_lock", Value(int32_t{1})},
    {"bbframe_packet_counter", Value(int32_t{0})},
    {"crc8_errors", Value(int32_t{0})},
    {"crc32_errors", Value(int32_t{0})},
    {"frame_error_rate", Value(int32_t{0})},
    {"carfreq2_avg", Value(int32_t{0})},
    {"carfreq1_val", Value(int32_t{0})},
};

// The parameters that divide: a value of 0 or less is refused at reload.
constexpr GdCompMonitorCtrl::Param kDivisors[] = {
    GdCompMonitorCtrl::kPlqmPollTimeout,
    GdCompMonitorCtrl::kGdcPollTimeout,
    GdCompMonitorCtrl::kNumCarfreq2Samples,
};

constexpr const char kUsage[] = "Usage: rx gdc < params|stats|status|debug{on|off|<level>} >\r\n";

// Rounded up, for positive divisors.
int32_t CeilDiv(int32_t a, int32_t b) {
    int64_t q = a / b;
    // Only a positive remainder rounds up: 5000 / 250 stays 20, while 1100 / 250 goes from 4 to 5.
    if (a % b != 0 && a > 0) ++q;
    return static_cast<int32_t>(q);
}

// Limits symmetrically around zero and expects a limit of 0 or more: -6000 with limit 4500 gives
// -4500, and a limit of 0 forces 0. Taking 64 bits lets the comparison happen before narrowing.
int32_t Clamp(int64_t value, int32_t limit) {
    if (value > limit) return limit;
    if (value < -static_cast<int64_t>(limit)) return -limit;
    return static_cast<int32_t>(value);
}

// Plain-function adapter for the console: the context is the controller pointer passed in
// RegisterCommands. The result is 0 on every path, so errors show up only as printed text.
int GdcTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !out) return 0;
    if (!context) {
        out->Printf("Invalid Kelvra object\n");
        return 0;
    }
    static_cast<GdCompMonitorCtrl*>(context)->Command(*out, argc, argv);
    return 0;
}

}  // namespace

GdCompMonitorCtrl::GdCompMonitorCtrl(BoardCtrl* owner, uint32_t id)
    : Interface(owner, id),
      Timer::Periodic("GdCompMonitor"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
    // Seeds the fallbacks from the defaults, which are all positive, so Positive() has a usable
    // value even before the first Reload.
    for (Param which : kDivisors) m_good[which] = m_params.GetInt(which);
    ClearWorkingState();
}

// The timer is stopped and the commands are removed because both refer to this object and must not
// reach it once it is gone.
GdCompMonitorCtrl::~GdCompMonitorCtrl() {
    Deactivate();
    ConsoleRemoveCommands(this);
}

// Out-of-range states share the text of entry 0, so any value is printable.
const char* GdCompMonitorCtrl::StatusName(uint32_t state) {
    static const char* const kNames[] = {
        "Invalid State",     "Initiated",       "Stability",
        "Coarse Correction", "Synchronization", "Manual_Sweeping",
    };
    return state < 6 ? kNames[state] : kNames[0];
}

bool GdCompMonitorCtrl::RegisterEvents() {
    m_events[E_Event_ActivateGdComp] = &GdCompMonitorCtrl::OnActivate;
    m_events[E_Event_SetMgr] = &GdCompMonitorCtrl::OnSetMgr;
    return true;
}

// Returns false for an event with no entry in m_events, which includes every event until
// RegisterEvents has run.
bool GdCompMonitorCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// Loads the parameters, repairs the divisors, then derives the limits and poll counts. The derived
// values are computed only here, so a later parameter change does not affect them until the next
// Reload.
bool GdCompMonitorCtrl::Reload(Options* options) {
    m_params.LoadGroup(options, "GDC");
    for (Param which : kDivisors) {
        int32_t value = m_params.GetInt(which);
        if (value > 0) {
            m_good[which] = value;
            continue;
        }
        TraceLevelPrintf(0, "GdCompMonitor: %s %d refused, keeping %d\n", m_params.GetName(which),
                         static_cast<int>(value), static_cast<int>(m_good[which]));
        // Writing the last good value back keeps the CeilDiv calls below from dividing by zero.
        // With gdc_poll_timeout loaded as 0, the table returns to 250, or to the last positive
        // value loaded.
        m_params.SetInt(which, m_good[which]);
    }
    uint32_t symbols = 0;
    GroupGetULong(options ? options->FindGroup("MODEM_PARAMETERS") : nullptr, "rx_symrate",
                  &symbols, 0u);
    // Whole millions only: 27500000 becomes 27. A missing or sub-million rate gives 0, which makes
    // every limit below 0 as well.
    const auto mhz = static_cast<int32_t>(symbols / 1000000);
    m_coarse_limit = mhz * 30;
    // Parts per million times millions gives the offset directly: 150 * 30 = 4500 at a rate of
    // 30000000, and the sweep step is 300 * 30 = 9000.
    m_fine_tolerance = m_params.GetInt(kCarfreq2TolerancePpm) * mhz;
    m_sweep_step = m_params.GetInt(kCarfreq1StepSizePpm) * mhz;
    // With the defaults this is 5000 / 250 = 20 stability polls, and the CRC8 window below is 1000
    // / 250 = 4 polls.
    m_polls_per_evaluation =
        CeilDiv(m_params.GetInt(kPlqmEvaluateTimeout), m_params.GetInt(kPlqmPollTimeout));
    m_polls_per_crc8_window =
        CeilDiv(m_params.GetInt(kSyncCrc8Timeout), m_params.GetInt(kGdcPollTimeout));
    return true;
}

// Guards against a divisor that turned non-positive after Reload. Use it only for the parameters
// in kDivisors, since m_good is filled for no others.
int32_t GdCompMonitorCtrl::Positive(Param which) const {
    int32_t value = m_params.GetInt(which);
    return value > 0 ? value : m_good[which];
}

// Does nothing while gdc_enable is 0, which is the default. Otherwise it restarts the sequence
// from any state, including the deactivated one reached after a demod kick.
void GdCompMonitorCtrl::OnActivate(void*) {
    if (m_params.GetInt(kGdcEnable) == 0) return;
    ClearWorkingState();
    // ClearWorkingState leaves m_settled and m_state alone, so both are set here.
    m_settled = false;
    m_state = kInitiated;
    Log(5, "GdCompMonitor::Changed to INITIATED\n");
    Restart(static_cast<uint32_t>(m_params.GetInt(kDemodWaitLockTimeout)));
}

void GdCompMonitorCtrl::OnSetMgr(void* argument) {
    if (argument)
        SetManager(static_cast<Timer::Manager*>(
            static_cast<EventArgs::TimerManager*>(argument)->m_manager));
}

// Starts ticks without touching m_state; progress through the states still depends on OnActivate.
void GdCompMonitorCtrl::StartTimer() {
    Restart(static_cast<uint32_t>(m_params.GetInt(kDemodWaitLockTimeout)));
}

// Changes the tick period by stopping the running timer first, so a state change replaces the old
// schedule.
void GdCompMonitorCtrl::Restart(uint32_t period) {
    m_period = period;
    Deactivate();
    StartAfter(0, period);
}

void GdCompMonitorCtrl::Log(int level, const char* fmt, ...) {
    // With no trace listener the arguments are not formatted at all.
    if (m_trace.IsEmpty()) return;
    va_list args;
    va_start(args, fmt);
    m_trace.VPrintfLevel(level, fmt, args);
    va_end(args);
}

// The reply lives on the stack and is read as soon as SendEvent returns, so the receiving handler
// has to fill it in before returning.
uint8_t GdCompMonitorCtrl::QueryByte(uint32_t event, uint32_t to) {
    EventArgs::PaddedByte reply;
    if (m_owner) m_owner->SendEvent(event, m_id, to, &reply);
    return reply.m_value;
}

int32_t GdCompMonitorCtrl::QuerySigned(uint32_t event) {
    EventArgs::SignedWord reply;
    if (m_owner) m_owner->SendEvent(event, m_id, Stv0900(), &reply);
    return reply.m_value;
}

// Results go into the statistics table, and callers read them back from there. Call this before
// using either CRC counter.
void GdCompMonitorCtrl::QueryCrcErrors() {
    EventArgs::CrcErrCount reply;
    if (m_owner) m_owner->SendEvent(E_Event_GetHsrlCrcErrCnt, m_id, Hestral(), &reply);
    m_stats.SetInt(kStatCrc8Errors, static_cast<int32_t>(reply.m_crc8));
    m_stats.SetInt(kStatCrc32Errors, static_cast<int32_t>(reply.m_crc32));
}

void GdCompMonitorCtrl::SetCarfreq1(int32_t value) {
    EventArgs::SignedWord record;
    record.m_value = value;
    if (m_owner) m_owner->SendEvent(E_Event_SetCarFreq1Val, m_id, Stv0900(), &record);
    m_stats.SetInt(kStatCarfreq1Val, value);
}

// A value equal to the minimum passes. Callers use this to excuse CRC trouble that a weak signal
// would explain.
bool GdCompMonitorCtrl::SnrPasses() {
    EventArgs::FloatReply reply;
    if (m_owner) m_owner->SendEvent(E_Event_GetSnr, m_id, RxCtrl(), &reply);
    return reply.m_value >= m_params.GetValue(kPlqmRxsnrMin).AsDouble();
}

// Forgets samples, sweep position and lock counters, but not the current state. Clearing
// m_coarse_done means the coarse step has to be repeated before Synchronization can be entered.
void GdCompMonitorCtrl::ClearWorkingState() {
    m_stability_polls = 0;
    m_coarse_done = false;
    m_sample_count = 0;
    m_sample_sum = 0;
    m_samples_in_force = 0;
    m_sweep_set_up = false;
    m_sweep_centre = 0;
    m_sweep_upper = 0;
    m_k = 1;
    m_sweep_rounds = 0;
    m_downward_next = false;
    m_stepped = false;
    m_sync_failure = false;
    m_carrier_unlocks = 0;
    m_crc_unlocks = 0;
    m_consecutive_polls = 0;
    m_crc8_window_open = false;
    m_crc8_window_polls = 0;
    m_crc8_window_start = 0;
}

void GdCompMonitorCtrl::OnTimer() {
    // Losing frame lock discards all progress but keeps the state and the timer, so the same state
    // resumes with cleared counters once lock returns.
    if (!QueryByte(E_Event_GetPLFrameLock, Stv0900())) {
        ClearWorkingState();
        Log(5, "Demod unlocked. GDC Waiting for Demod to lock....\n");
        return;
    }
    switch (m_state) {
        case kDeactivated:
            Log(5, "GdC is Deactivated\n");
            break;
        case kInitiated:
            if (!m_settled) {
                // In this and the next three states, the first locked tick after entry only marks
                // the wait as over; work begins on the second, giving the demodulator a full
                // period to settle.
                m_settled = true;
            } else {
                EventArgs::Word unused;
                if (m_owner) m_owner->SendEvent(E_Event_InitCompMonitor, m_id, Stv0900(), &unused);
                EnterStability();
            }
            break;
        case kStability:
            if (!m_settled)
                m_settled = true;
            else
                StabilityCheck();
            break;
        case kCoarseCorrection:
            if (!m_settled)
                m_settled = true;
            else if (!m_coarse_done)
                CollectCarfreq2();
            else
                EnterStability();
            break;
        case kSynchronization:
            if (!m_settled)
                m_settled = true;
            else
                CollectCarfreq2();
            break;
        case kManualSweeping:
            // Here the order is reversed: the first tick moves the carrier, the second marks it
            // settled and the third goes back to Stability to judge the new offset.
            if (!m_stepped) {
                SweepStep();
            } else if (!m_settled) {
                m_settled = true;
            } else {
                m_stepped = false;
                EnterStability();
            }
            break;
        default:
            ClearWorkingState();
            break;
    }
}

void GdCompMonitorCtrl::EnterStability() {
    Log(5, "GdCompMonitor::Changed to STABILITY\n");
    m_settled = false;
    m_state = kStability;
    Restart(static_cast<uint32_t>(Positive(kPlqmPollTimeout)));
}

// Keeps m_k, the centre and the direction, so repeated failures in Stability continue the same
// sweep outwards instead of restarting it. The timer is not restarted either; the first step comes
// on the next tick of the current period.
void GdCompMonitorCtrl::EnterManualSweeping() {
    Log(5, "GdCompMonitor::Changed to MANUAL_SWEEPING\n");
    m_state = kManualSweeping;
    m_settled = false;
    m_coarse_done = false;
    m_stepped = false;
    m_stability_polls = 0;
    m_sample_count = 0;
}

// Reached once Stability accepts the link. Dropping the sweep position makes any later sweep
// centre on the carfreq1 in use at that time.
void GdCompMonitorCtrl::EnterCorrection() {
    m_sweep_centre = 0;
    m_k = 1;
    m_sweep_set_up = false;
    m_downward_next = false;
    if (!m_coarse_done) {
        Log(5, "GdCompMonitor::Changed to COARSE CORRECTION\n");
        m_state = kCoarseCorrection;
    } else {
        Log(5, "GdCompMonitor::Changed to SYNCHRONIZATION\n");
        m_state = kSynchronization;
    }
    m_settled = false;
    Restart(static_cast<uint32_t>(Positive(kGdcPollTimeout)));
}

// Runs the checks in order and leaves for Manual Sweeping at the first failure. That also zeroes
// m_stability_polls, so the full evaluation needs an unbroken run of good polls.
void GdCompMonitorCtrl::StabilityCheck() {
    int32_t carfreq2 = QuerySigned(E_Event_GetCarFreq2Val);
    m_stats.SetInt(kStatCarfreq2Val, carfreq2);
    // The bounds themselves pass: with a tolerance of 4500, both 4500 and -4500 are accepted and
    // 4501 is not.
    if (carfreq2 < -m_fine_tolerance || carfreq2 > m_fine_tolerance) {
        Log(7, "Carfreq2 > Tolerance\n");
        EnterManualSweeping();
        return;
    }
    if (!QueryByte(E_Event_FESTV0900GetCarrierLock, Stv0900())) {
        Log(7, "Rx Carrier is Unlocked\n");
        m_stats.SetInt(kStatCarrierLock, 0);
        EnterManualSweeping();
        return;
    }
    if (!QueryByte(E_Event_GetPLFrameLock, Stv0900())) {
        Log(7, "Demod is UnLocked\n");
        m_stats.SetInt(kStatDemodLock, 0);
        EnterManualSweeping();
        return;
    }
    // Below the SNR minimum the frame CRC lock is not consulted, so a weak signal alone does not
    // start a sweep.
    if (SnrPasses()) {
        Log(9, "Evaluating BBFrame CRC\n");
        if (!QueryByte(E_Event_FESTV0900GetBBFrameCRCLock, Stv0900())) {
            Log(7, "BBFrame CRC is Unlocked\n");
            m_stats.SetInt(kStatBbframeCrcLock, 0);
            EnterManualSweeping();
            return;
        }
    }
    if (++m_stability_polls >= m_polls_per_evaluation) {
        m_stability_polls = 0;
        FrameEvaluation();
    }
}

// Decides, after a run of good polls, whether the link is fit for correction or needs a sweep.
void GdCompMonitorCtrl::FrameEvaluation() {
    // Frame counts and error rates are not judged on a weak signal; correction goes ahead
    // regardless.
    if (!SnrPasses()) {
        EnterCorrection();
        return;
    }
    Log(9, "Evaluating BBFrame Packets\n");
    EventArgs::Word packets;
    if (m_owner) m_owner->SendEvent(E_Event_GetHestralBBPktsRx, m_id, Hestral(), &packets);
    m_stats.SetInt(kStatBbframePacketCounter, static_cast<int32_t>(packets.m_value));
    // The division comes first and drops the remainder: 5000 / 1000 * 20 = 100 frames, and a
    // timeout of 5999 also gives 100.
    const int64_t threshold = static_cast<int64_t>(m_params.GetInt(kPlqmEvaluateTimeout) / 1000) *
                              m_params.GetInt(kBbframeCountPerPoll);
    // No frames at all fails even against a threshold of 0: there is no rate to take.
    if (static_cast<int64_t>(packets.m_value) < threshold || packets.m_value == 0) {
        Log(7, "BB Frame Packet < Max count\n");
        EnterManualSweeping();
        return;
    }
    Log(9, "Evaluating Frame Error rate\n");
    QueryCrcErrors();
    const int64_t errors =
        static_cast<int64_t>(m_stats.GetInt(kStatCrc8Errors)) + m_stats.GetInt(kStatCrc32Errors);
    // Whole errors per frame, rounded down; the zero check above protects the division. With 100
    // frames, 250 errors give 2, which passes against a limit of 3, while 300 give 3 and fail.
    const int64_t rate = errors / static_cast<int64_t>(packets.m_value);
    m_stats.SetInt(kStatFrameErrorRate, static_cast<int32_t>(rate));
    if (rate < m_params.GetInt(kFrameErrorRate)) {
        EnterCorrection();
        return;
    }
    Log(7, "Frame Error rate > Tolerance \n");
    EnterManualSweeping();
}

// Returns false when the link is too poor to go on sampling. Coarse Correction fails on a single
// carrier unlock, while Synchronization tolerates scattered unlocks by counting them over a
// window.
bool GdCompMonitorCtrl::LockCheck() {
    if (m_state == kCoarseCorrection) {
        if (!QueryByte(E_Event_FESTV0900GetCarrierLock, Stv0900())) {
            Log(7, "Rx Carrier is Unlocked \n");
            m_stats.SetInt(kStatCarrierLock, 0);
            return false;
        }
        m_stats.SetInt(kStatCarrierLock, 1);
        return true;
    }
    if (!QueryByte(E_Event_FESTV0900GetCarrierLock, Stv0900())) {
        ++m_carrier_unlocks;
        m_stats.SetInt(kStatCarrierLock, 0);
        Log(9, "Rx Carrier Unlock count = %d\n", static_cast<int>(m_carrier_unlocks));
    } else {
        m_stats.SetInt(kStatCarrierLock, 1);
    }
    if (!QueryByte(E_Event_FESTV0900GetBBFrameCRCLock, Stv0900())) {
        ++m_crc_unlocks;
        m_stats.SetInt(kStatBbframeCrcLock, 0);
        Log(9, "BBFrame Crc Unlock count = %d\n", static_cast<int>(m_crc_unlocks));
    } else {
        m_stats.SetInt(kStatBbframeCrcLock, 1);
    }
    // The window opens at the first unlock and then counts every poll, locked or not, because the
    // nonzero counters keep this branch active until they are reset.
    if (m_carrier_unlocks != 0 || m_crc_unlocks != 0) {
        ++m_consecutive_polls;
        Log(9, "Consecutive Poll Count = %d\n", static_cast<int>(m_consecutive_polls));
        if (m_consecutive_polls >= kUnlockWindowPolls) {
            const int32_t limit = m_params.GetInt(kPlqmUnlockCount);
            bool failed = false;
            if (m_carrier_unlocks >= limit) {
                Log(7, "Rx Carrier Unlocks > Max count\n");
                failed = true;
            } else if (m_crc_unlocks >= limit) {
                // CRC unlocks at the limit count as a failure only with adequate SNR, whereas
                // carrier unlocks fail regardless.
                if (SnrPasses()) {
                    Log(7, "BBFrame Unlock > Max Count and Rx snr >= -1.5dB\n");
                    failed = true;
                } else {
                    Log(7, "BBFrame Unlock > Max Count is ignored since Rx snr < -1.5dB\n");
                }
            }
            // Both outcomes reset the counters, so unlocks from one window never add to the next.
            m_carrier_unlocks = 0;
            m_crc_unlocks = 0;
            m_consecutive_polls = 0;
            if (failed) return false;
            Log(9, "Unlocks are < Specified limit\n");
        }
    }
    return CrcWindowCheck();
}

// Measures how much the CRC8 counter grows over a window. One poll records the starting count, and
// with the defaults the fourth poll after it compares; the poll after that opens a new window.
bool GdCompMonitorCtrl::CrcWindowCheck() {
    if (!m_crc8_window_open) {
        m_crc8_window_open = true;
        m_crc8_window_polls = 0;
        QueryCrcErrors();
        m_crc8_window_start = m_stats.GetInt(kStatCrc8Errors);
        return true;
    }
    if (++m_crc8_window_polls < m_polls_per_crc8_window) return true;
    m_crc8_window_open = false;
    QueryCrcErrors();
    const int64_t errors =
        static_cast<int64_t>(m_stats.GetInt(kStatCrc8Errors)) - m_crc8_window_start;
    // Growth equal to the limit is accepted: with the default of 30, 30 new errors pass and 31
    // fail if the SNR is adequate.
    if (errors <= m_params.GetInt(kCrc8ErrorsCount)) return true;
    m_crc8_window_start = 0;
    if (SnrPasses()) {
        Log(7, "Crc8 Errors > Max errors and Rx snr >= -1.5dB\n");
        return false;
    }
    Log(7, "Crc8 Errors > Max errors is ignored since Rx snr < -1.5dB\n");
    return true;
}

// Takes one carfreq2 sample per tick and, when the batch is full, subtracts the limited average
// from carfreq1. The lock check comes first so that a bad link is never corrected from its own
// readings.
void GdCompMonitorCtrl::CollectCarfreq2() {
    if (!LockCheck()) {
        m_sweep_set_up = false;
        if (m_state == kSynchronization) {
            m_sync_failure = true;
            // With m_k at 0 the sweep's first step lands on the centre itself, so the offset that
            // was working is retried before moving away. A failure in Coarse Correction starts one
            // step out instead.
            m_k = 0;
        } else {
            m_sync_failure = false;
            m_k = 1;
        }
        m_carrier_unlocks = 0;
        m_crc_unlocks = 0;
        m_crc8_window_open = false;
        m_crc8_window_polls = 0;
        m_crc8_window_start = 0;
        m_sweep_centre = 0;
        m_downward_next = false;
        EnterManualSweeping();
        return;
    }
    const int32_t setting = Positive(kNumCarfreq2Samples);
    if (m_sample_count == 0) {
        // The batch size is fixed at its first sample, so the divisor below matches the number
        // collected. Changing the setting from 2 to 4 after one sample discards that sample and
        // starts a batch of 4.
        m_samples_in_force = setting;
    } else if (setting != m_samples_in_force) {
        Log(9, "Collected Carfreq2 samples are flushed and new samples are collected\n");
        m_sample_count = 0;
        m_sample_sum = 0;
        m_samples_in_force = setting;
    }
    const int32_t carfreq2 = QuerySigned(E_Event_GetCarFreq2Val);
    m_stats.SetInt(kStatCarfreq2Val, carfreq2);
    Log(9, "Carfreq2 Value = %d\n", static_cast<int>(carfreq2));
    m_sample_sum += carfreq2;
    if (++m_sample_count < m_samples_in_force) return;

    // Truncates towards zero: samples 100 and 103 average to 101.
    const auto average = static_cast<int32_t>(m_sample_sum / m_samples_in_force);
    m_stats.SetInt(kStatCarfreq2Avg, average);
    // The state picks the limit. At a rate of 30000000, an average of 6000 is cut to 4500 in
    // Coarse Correction and to 900 in Synchronization, so carfreq1 2000 becomes -2500 or 1100.
    const int32_t correction =
        Clamp(average, m_state == kCoarseCorrection ? m_fine_tolerance : m_coarse_limit);
    const int32_t carfreq1 = QuerySigned(E_Event_GetCarFreq1Val);
    const int32_t corrected = carfreq1 - correction;
    SetCarfreq1(corrected);
    Log(7, "Carfreq1 = %d, Carfreq2 Avg = %d, CarFreq1 After Correction = %d\n",
        static_cast<int>(carfreq1), static_cast<int>(average), static_cast<int>(corrected));
    m_sample_sum = 0;
    m_sample_count = 0;
    // Coarse Correction applies a single batch and then waits out the dwell period.
    // Synchronization keeps its state and period and goes straight on to the next batch.
    if (m_state == kCoarseCorrection) {
        m_coarse_done = true;
        m_settled = false;
        Restart(static_cast<uint32_t>(m_params.GetInt(kCarfreq1DwellPeriod)));
    }
}

// Moves carfreq1 by one step, alternating below and above the centre with growing distance. With
// centre 0 and step 9000 an ordinary sweep gives -9000, 9000, -18000, 18000 and so on, one value
// per visit to Manual Sweeping.
void GdCompMonitorCtrl::SweepStep() {
    if (!m_sweep_set_up) {
        m_sweep_rounds = 0;
        // The centre and upper bound are captured once per sweep; reading carfreq1 again on later
        // steps would pick up the sweep's own offsets.
        m_sweep_centre = QuerySigned(E_Event_GetCarFreq1Val);
        m_sweep_upper = m_sweep_centre + m_sweep_step * m_params.GetInt(kCarfreq1MaxSweepOrder);
        Log(7, "Current Carfreq1 = %d, Carfreq1 step size = %d, Max Carfreq1 = %d\n",
            static_cast<int>(m_sweep_centre), static_cast<int>(m_sweep_step),
            static_cast<int>(m_sweep_upper));
        m_sweep_set_up = true;
        // After a synchronization failure the first step takes the upward branch, which with m_k
        // at 0 yields the centre.
        m_downward_next = !m_sync_failure;
    }
    int32_t value;
    if (!m_downward_next) {
        // Checked only before an upward step. With the default of 3, the upper bound has to be
        // reached three times, and the next step then asks for a demod kick instead of moving.
        if (m_sweep_rounds == m_params.GetInt(kManualMaxSweeps)) {
            Log(5, "Max Manual Sweeps.. Demod kick Initiated\n");
            Deactivate();
            ClearWorkingState();
            // The timer is already stopped, so the monitor stays idle until another activation
            // event arrives.
            m_state = kDeactivated;
            if (m_owner) m_owner->SendEvent(E_Event_GetDemodKick, m_id, RxCtrl(), nullptr);
            return;
        }
        m_downward_next = true;
        value = m_sweep_step * m_k + m_sweep_centre;
        // Advances after the upward step only, so the following downward step uses the next larger
        // distance.
        ++m_k;
    } else {
        m_downward_next = false;
        value = m_sweep_centre - m_sweep_step * m_k;
    }
    Log(7, "Car freq1 After Sweep = %d\n", static_cast<int>(value));
    SetCarfreq1(value);
    // With step 9000 and five steps the bound is centre + 45000. Reaching it ends a round, and the
    // next step goes upward with m_k at 0, back to the centre.
    if (value >= m_sweep_upper) {
        Log(7, "Reached Max Sweep Range \n");
        m_k = 0;
        ++m_sweep_rounds;
        m_downward_next = false;
    }
    m_stepped = true;
    m_sync_failure = false;
    Restart(static_cast<uint32_t>(m_params.GetInt(kCarfreq1DwellPeriod)));
}

// Handles the words after the command name. The argc test keeps argv[1] from being read when no
// word was given, and anything unrecognised prints the usage line.
void GdCompMonitorCtrl::Command(Writable& out, int argc, const char* const argv[]) {
    const char* word = argc >= 2 ? argv[1] : "";
    if (std::strcmp(word, "params") == 0) {
        m_params.HandleCommand(&out, argc - 2, argv + 2);
    } else if (std::strcmp(word, "stats") == 0) {
        m_stats.HandleCommand(&out, argc - 2, argv + 2);
    } else if (std::strcmp(word, "status") == 0) {
        out.Printf("GDC Status     : %s\n", StatusName(m_state));
    } else if (std::strcmp(word, "debug") == 0 && argc == 3) {
        const char* level = argv[2];
        if (strcasecmp(level, "off") == 0) {
            m_trace.RemoveMember(&out);
            out.Printf("GDC Trace Level is set OFF  \n");
        } else if (strcasecmp(level, "on") == 0) {
            m_trace.AddMember(3, &out);
            out.Printf("GDC Trace Level is set %d \n", 3);
        } else if (std::isdigit(static_cast<unsigned char>(level[0]))) {
            // Only the first character was checked for a digit, and strtol stops at the first
            // non-digit, so "7x" sets level 7.
            int value = static_cast<int>(std::strtol(level, nullptr, 10));
            m_trace.AddMember(value, &out);
            out.Printf("GDC Trace Level is set %d \n", value);
        } else {
            out.Printf("%s", kUsage);
        }
    } else {
        out.Printf("%s", kUsage);
    }
}

bool GdCompMonitorCtrl::RegisterCommands() {
    return ConsoleRegisterCommand(4, &GdcTrampoline, this, "rx/gdc", "GD Compensation and Monitor",
                                  true);
}

GdCompMonitorDevice::~GdCompMonitorDevice() {
    delete m_control;
    m_control = nullptr;
}

// A repeated call keeps the existing controller and only replaces the options pointer. That
// pointer is kept for Configure, so the options must still exist when it runs.
bool GdCompMonitorDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) m_control = new (std::nothrow) GdCompMonitorCtrl(m_owner, m_id);
    return m_control != nullptr;
}

// Fails if Create has not supplied both options and controller; otherwise reports success whatever
// Reload returns.
bool GdCompMonitorDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool GdCompMonitorDevice::RegisterCommands() {
    return m_control && Controller()->RegisterCommands();
}

bool GdCompMonitorDevice::RegisterEvents() { return m_control && m_control->RegisterEvents(); }

bool GdCompMonitorDevice::SubscribeEvents() { return m_control && m_control->SubscribeEvents(); }

bool GdCompMonitorDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

bool GdCompMonitorDevice::ActivateTimer() {
    if (!m_control) return false;
    TraceLevelPrintf(0, "GdCompMonitorDevice ActivateTimer\n\n");
    Controller()->StartTimer();
    return true;
}

// Returns null when allocation fails. The new device has no controller until Create is called.
Device* CreateGdCompMonitorDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) GdCompMonitorDevice(owner, id, family);
}

}  // namespace Morvane

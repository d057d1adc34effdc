#include "tx/lfc/lfc_ctrl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"

namespace Morvane {

namespace {

constexpr const char kGroup[] = "LOCAL_FREQ_CTRL";
constexpr uint32_t kRef10MHz = 10000000;
constexpr uint32_t kRef50MHz = 50000000;

const ParamDef kParamDefs[LFCCtrl::kParamCount] = {
    {"enable_algo", Value(int32_t{1})},
    {"poll_timeout", Value(int32_t{1000})},
    {"debug", Value(int32_t{0})},
    {"ncr_convergence_window_timeout", Value(int32_t{5})},
    {"fro_freq_err_measurement_timeout", Value(int32_t{6})},
    {"ncr_tick_tolerance", Value(int32_t{3})},
    {"mobile_remote_type", Value(int32_t{0})},
    {"fll_dac_convergence_window_timeout", Value(int32_t{5})},
    {"fll_dac_tolerance", Value(int32_t{25})},
};

const ParamDef kStatDefs[LFCCtrl::kStatCount] = {
    {"ncr_clk_delta_count", Value(int32_t{0})}, {"last_ppb", Value(int32_t{0})},
    {"ncr_lock_state", Value(int32_t{0})},      {"ncr_unlock_time", Value(int32_t{0})},
    {"ncr_lock_time", Value(int32_t{0})},       {"current_time", Value(int32_t{0})},
    {"fll_dac_count", Value(int32_t{0})},
};

// Tolerance and window length by mobile_remote_type: the faster a remote
// moves, the more its NCR count drifts over a window, so windows shorten to
// one tick and the tolerance widens.
struct MobileWindow {
    int32_t m_type;
    int32_t m_tolerance;
    int32_t m_window;
};
constexpr MobileWindow kMobileWindows[] = {{1, 4, 1}, {2, 6, 1}, {3, 12, 1}, {4, 35, 1}};
constexpr MobileWindow kFixedWindow = {0, 3, 5};

// The table fields, in table order.
ProcEntry g_yltra_fields[] = {
    ProcEntry("fast-fll/fast-fll-measure-en"),
    ProcEntry("fast-fll/fast-fll-ref-count"),
    ProcEntry("fast-fll/fast-fll-fro-count"),
};
ProcEntry g_kelvra_fields[] = {
    ProcEntry("fast-fll/fast-fll-measure-en"), ProcEntry("fast-fll/fast-fll-ref-msw"),
    ProcEntry("fast-fll/fast-fll-ref-lsw"),    ProcEntry("fast-fll/fast-fll-fro-msw"),
    ProcEntry("fast-fll/fast-fll-fro-lsw"),
};
ProcEntry g_vorna_fields[] = {
    ProcEntry("fast-fll/fast-fll-measure-en"),
    ProcEntry("fast-fll/fast-fll-fro-msw-valid"),
    ProcEntry("fast-fll/fast-fll-fro-msw-meas-cnt"),
    ProcEntry("fast-fll/fast-fll-fro-lsw"),
    ProcEntry("fast-fll/fast-fll-ref-msw-valid"),
    ProcEntry("fast-fll/fast-fll-ref-msw"),
    ProcEntry("fast-fll/fast-fll-ref-lsw"),
    ProcEntry("50m-fro/msw-valid"),
    ProcEntry("50m-fro/msw-meas-cnt"),
    ProcEntry("50m-fro/lsw"),
};

enum YltraField : int { kYltraMeasureEn, kYltraRefCount, kYltraFroCount };
enum KelvraField : int {
    kKelvraMeasureEn,
    kKelvraRefMsw,
    kKelvraRefLsw,
    kKelvraFroMsw,
    kKelvraFroLsw
};
enum VornaField : int {
    kVornaMeasureEn,
    kVornaFroValid,
    kVornaFroMsw,
    kVornaFroLsw,
    kVornaRefValid,
    kVornaRefMsw,
    kVornaRefLsw,
    kVorna50Valid,
    kVorna50Msw,
    kVorna50Lsw,
};

int LfcTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !out) return 0;
    if (!context) {
        out->Printf("Invalid Local Frequency Control object\n");
        return 0;
    }
    static_cast<LFCCtrl*>(context)->Command(*out, argc, argv);
    return 0;
}

int32_t Saturate(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// diff x scale / ref truncated toward zero. Counts no counter gives could
// take the product past 64 bits; the error then saturates rather than wraps.
int32_t ClockErrorPpb(int32_t diff, int64_t scale, uint32_t ref) {
    int64_t product = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(diff), scale, &product))
        return diff < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    return Saturate(product / static_cast<int64_t>(ref));
}

}  // namespace

// ---- Register tables ----

LFCConfig::LFCConfig(uint32_t id, const char* directory) : ProcIntf(id) { SetProcDir(directory); }

uint32_t LFCConfig::ReadField(ProcEntry* table, int i) const {
    uint32_t value = 0;
    if (!table[i].Get(m_proc_dir, value)) return 0;
    return value;
}

void LFCConfig::WriteField(ProcEntry* table, int i, uint32_t value) const {
    table[i].Set(m_proc_dir, value);
}

YltraLFCConfig::YltraLFCConfig(uint32_t id) : LFCConfig(id, "/proc/fpga/pcibrd/") {}

void YltraLFCConfig::StartMeasurement() { WriteField(g_yltra_fields, kYltraMeasureEn, 1); }

namespace {
// Bit 31 marks a valid count; bits 30 and 31 are not part of it.
bool YltraCount(uint32_t raw, uint32_t& count) {
    count = 0;
    if ((raw & 0x80000000u) == 0) return false;
    count = raw & 0x3FFFFFFFu;
    return true;
}
}  // namespace

bool YltraLFCConfig::GetRefCount(uint32_t& count) {
    count = 0;
    return YltraCount(ReadField(g_yltra_fields, kYltraRefCount), count);
}

bool YltraLFCConfig::GetFroCount(uint32_t& count) {
    count = 0;
    return YltraCount(ReadField(g_yltra_fields, kYltraFroCount), count);
}

KelvraLFCConfig::KelvraLFCConfig(uint32_t id) : LFCConfig(id, "/proc/fpga/pci/brd-ctrl/") {}

void KelvraLFCConfig::StartMeasurement() { WriteField(g_kelvra_fields, kKelvraMeasureEn, 1); }

bool KelvraLFCConfig::GetRefCount(uint32_t& count) {
    count = 0;
    uint32_t msw = ReadField(g_kelvra_fields, kKelvraRefMsw);
    if ((msw & 0x8000u) == 0) return false;
    uint32_t lsw = ReadField(g_kelvra_fields, kKelvraRefLsw);
    count = ((msw & 0x3FFFu) << 16) + (lsw & 0xFFFFu);
    return true;
}

bool KelvraLFCConfig::GetFroCount(uint32_t& count) {
    count = 0;
    uint32_t msw = ReadField(g_kelvra_fields, kKelvraFroMsw);
    if ((msw & 0x8000u) == 0) return false;
    uint32_t lsw = ReadField(g_kelvra_fields, kKelvraFroLsw);
    count = ((msw & 0x3FFFu) << 16) + (lsw & 0xFFFFu);
    return true;
}

VornaLFCConfig::VornaLFCConfig(uint32_t id) : LFCConfig(id, "/proc/fpga/pci/brd-ctrl/") {}

void VornaLFCConfig::StartMeasurement() { WriteField(g_vorna_fields, kVornaMeasureEn, 1); }

namespace {
struct VornaCounter {
    int m_valid;
    int m_msw;
    int m_lsw;
};
}  // namespace

bool VornaLFCConfig::GetRefCount(uint32_t& count) {
    count = 0;
    if (ReadField(g_vorna_fields, kVornaRefValid) == 0) return false;
    uint32_t msw = ReadField(g_vorna_fields, kVornaRefMsw);
    uint32_t lsw = ReadField(g_vorna_fields, kVornaRefLsw);
    count = (msw << 16) | (lsw & 0xFFFFu);
    return true;
}

bool VornaLFCConfig::GetFroCount(uint32_t& count) {
    count = 0;
    VornaCounter counter = m_ref_clock == kRef10MHz
                               ? VornaCounter{kVornaFroValid, kVornaFroMsw, kVornaFroLsw}
                               : VornaCounter{kVorna50Valid, kVorna50Msw, kVorna50Lsw};
    if (ReadField(g_vorna_fields, counter.m_valid) == 0) return false;
    uint32_t msw = ReadField(g_vorna_fields, counter.m_msw);
    uint32_t lsw = ReadField(g_vorna_fields, counter.m_lsw);
    count = (msw << 16) | (lsw & 0xFFFFu);
    return true;
}

// ---- Controller ----

uint8_t LFCCtrl::s_ncr_window_active = 0;
uint8_t LFCCtrl::s_ncr_converged = 0;
uint8_t LFCCtrl::s_fll_measuring = 0;
uint32_t LFCCtrl::s_ncr_window_start_count = 0;

void LFCCtrl::ResetProcessState() {
    s_ncr_window_active = 0;
    s_ncr_converged = 0;
    s_fll_measuring = 0;
    s_ncr_window_start_count = 0;
}

LFCCtrl::LFCCtrl(BoardCtrl* owner, uint32_t id)
    : Interface(owner, id),
      Timer::Periodic("LOCAL_FREQ_CTRL"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

LFCCtrl::~LFCCtrl() {
    Deactivate();
    ConsoleRemoveCommands(this);
}

const char* LFCCtrl::StateName(int32_t state) {
    static const char* const kNames[] = {"NCR_UNLOCKED", "NCR_LOCKED", "NCR_CONVERGED",
                                         "FLL_UNLOCKED", "FLL_LOCKED", "FLL_DAC_CONVERGED"};
    if (state < kNcrUnlocked || state > kFllDacConverged) return "Wrong_state";
    return kNames[state - kNcrUnlocked];
}

const char* LFCCtrl::StateLine(int32_t state) {
    static const char* const kLines[] = {
        "NCR State: ncr-unlocked\n", "NCR State: ncr-locked\n", "NCR State: ncr-converged\n",
        "FLL State: fll-unlocked\n", "FLL State: fll-locked\n", "FLL State: fll-dac-converged\n"};
    if (state < kNcrUnlocked || state > kFllDacConverged) return "invalid-state\n";
    return kLines[state - kNcrUnlocked];
}

bool LFCCtrl::RegisterEvents() {
    m_events[E_Event_SetMgr] = &LFCCtrl::OnSetMgr;
    m_events[E_Event_isLFOEnabled] = &LFCCtrl::OnIsLfoEnabled;
    m_events[E_Event_SetTimeSyncLFO] = &LFCCtrl::OnSetTimeSyncLfo;
    m_events[E_Event_LFC_SetTxRefClock] = &LFCCtrl::OnSetTxRefClock;
    return true;
}

bool LFCCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool LFCCtrl::Reload(Options* options) {
    Group* group = options ? options->FindGroup(kGroup) : nullptr;
    if (group) m_params.Load(group);

    bool default_on = false;
    if (m_owner && m_owner->GetProductMode() == 2) default_on = true;
    BoardQueries* queries = GetBoardQueries();
    if (queries && queries->GetBoardFamily() == 4) default_on = true;
    bool enable = default_on;
    GroupGetBool(group, "enable_algo", &enable, default_on);
    m_params.SetInt(kEnableAlgo, enable ? 1 : 0);

    int32_t mobile = 0;
    GroupGetInt(options ? options->FindGroup("OPTIONS_FILE") : nullptr, "mobile_remote_type",
                &mobile, 0);
    m_params.SetInt(kMobileRemoteType, mobile);

    MobileWindow window = kFixedWindow;
    for (const MobileWindow& row : kMobileWindows)
        if (row.m_type == mobile) window = row;
    int32_t length = window.m_window;
    int32_t tolerance = window.m_tolerance;
    GroupGetInt(group, "ncr_convergence_window_timeout", &length, window.m_window);
    GroupGetInt(group, "ncr_tick_tolerance", &tolerance, window.m_tolerance);
    m_params.SetInt(kNcrConvergenceWindowTimeout, length);
    m_params.SetInt(kNcrTickTolerance, tolerance);

    if (m_params.GetInt(kDebug) != 0)
        TraceLevelPrintf(0, "NCR Convergence Timeout = %d\tNCR Clock Delta Tolerance = %d\n",
                         static_cast<int>(length), static_cast<int>(tolerance));
    return true;
}

void LFCCtrl::OnSetMgr(void* argument) {
    if (argument)
        SetManager(static_cast<Timer::Manager*>(
            static_cast<EventArgs::TimerManager*>(argument)->m_manager));
}

void LFCCtrl::OnIsLfoEnabled(void* argument) {
    if (argument)
        static_cast<EventArgs::Byte*>(argument)->m_value = m_params.GetInt(kEnableAlgo) != 0;
}

void LFCCtrl::OnSetTimeSyncLfo(void* argument) {
    if (argument) m_time_sync_lfo = static_cast<EventArgs::Byte*>(argument)->m_value;
}

void LFCCtrl::OnSetTxRefClock(void* argument) {
    if (argument) SetTxRefClock(argument);
}

void LFCCtrl::SetTxRefClock(void* argument) {
    m_tx_ref_clock = static_cast<EventArgs::Word*>(argument)->m_value;
}

bool LFCCtrl::QueryNcrLock(uint32_t destination) {
    EventArgs::PaddedByte reply;
    if (!m_owner || !m_owner->SendEvent(E_Event_GetNCRLockStatus, m_id, destination, &reply))
        return false;
    return reply.m_value != 0;
}

bool LFCCtrl::StartTimer() {
    if (m_params.GetInt(kEnableAlgo) == 0) return false;
    return Start(static_cast<uint32_t>(m_params.GetInt(kPollTimeout)));
}

void LFCCtrl::Debug(const char* fmt, ...) {
    if (m_params.GetInt(kDebug) == 0) return;
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    TraceLevelPrintf(0, "%s", text);
}

void LFCCtrl::StateLog() { Debug("m_lfo_ncr_state = %s\n", StateName(m_lfo_ncr_state)); }

uint32_t LFCCtrl::ReadNcrAdjust() {
    EventArgs::Word reply;
    if (!m_owner || !m_owner->SendEvent(E_Event_GetNcrAdjust, m_id, DEV_RX1_HESTRAL, &reply))
        return 0;
    return reply.m_value;
}

void LFCCtrl::Poll(uint32_t tick) {
    if (m_params.GetInt(kEnableAlgo) == 0) return;
    bool locked = GetNcrLockStatus();
    if (m_time_sync_lfo != 0) ProcessNcrState(locked);
    bool was_locked = m_stats.GetInt(kNcrLockState) != 0;
    if (locked && !was_locked) m_stats.SetInt(kNcrLockTime, static_cast<int32_t>(tick));
    if (!locked && was_locked) m_stats.SetInt(kNcrUnlockTime, static_cast<int32_t>(tick));
    m_stats.SetInt(kNcrLockState, locked ? 1 : 0);
}

void LFCCtrl::ProcessNcrState(bool locked) {
    if (!locked) m_lfo_ncr_state = kNcrUnlocked;
    if (m_lfo_ncr_state == kNcrUnlocked) {
        StateLog();
        if (!locked) {
            s_ncr_window_active = 0;
            s_fll_measuring = 0;
            return;
        }
        m_lfo_ncr_state = kNcrLocked;
        Debug("Moving NCR-UNLOCK -> NCR_LOCK\n");
    } else if (m_lfo_ncr_state != kNcrLocked && m_lfo_ncr_state != kNcrConverged) {
        TraceLevelPrintf(0, "Unknown NCR State -- How Did it Get here?\n");
        return;
    }
    StateLog();
    RunWindow();

    if (s_fll_measuring) {
        // A countdown set to 0 or less from the options ends at the next tick.
        if (--m_fll_measure_countdown <= 0) EndMeasurement();
    }
    if (s_fll_measuring) return;
    if (s_ncr_converged) {
        if (m_config) m_config->StartMeasurement();
        s_fll_measuring = 1;
        m_fll_measure_countdown = m_params.GetInt(kFroFreqErrMeasurementTimeout);
        return;
    }
    m_lfo_ncr_state = kNcrLocked;
    Debug("Cannot Start FLL measurement -  Not Converged\n");
}

void LFCCtrl::StartWindow() {
    s_ncr_window_start_count = ReadNcrAdjust();
    s_ncr_window_active = 1;
    m_ncr_window_countdown = m_params.GetInt(kNcrConvergenceWindowTimeout);
}

void LFCCtrl::RunWindow() {
    if (!s_ncr_window_active) {
        StartWindow();
        return;
    }
    // As the measurement's: a window of 0 or less closes at the next tick.
    if (--m_ncr_window_countdown > 0) return;
    s_ncr_window_active = 0;
    uint32_t count = ReadNcrAdjust();
    auto diff = static_cast<int32_t>(s_ncr_window_start_count - count);
    m_stats.SetInt(kNcrClkDeltaCount, diff);
    int64_t magnitude = diff < 0 ? -static_cast<int64_t>(diff) : diff;
    if (magnitude > m_params.GetInt(kNcrTickTolerance)) {
        s_ncr_converged = 0;
        Debug("NCR could not converge ncr_clock_delta_count_diff = %d\n", static_cast<int>(diff));
    } else {
        s_ncr_converged = 1;
        m_lfo_ncr_state = kNcrConverged;
        Debug("Moving NCR_LOCKED ->  NCR_CONVERGED ncr_clock_delta_count_diff = %d\n",
              static_cast<int>(diff));
    }
    StartWindow();
}

void LFCCtrl::EndMeasurement() {
    s_fll_measuring = 0;
    uint32_t ref = 0;
    uint32_t fro = 0;
    bool valid = m_config && m_config->GetRefCount(ref);
    if (valid) valid = m_config->GetFroCount(fro);
    if (!valid) {
        Debug("Timed out - No update from firmware after %d seconds\n",
              static_cast<int>(m_params.GetInt(kFroFreqErrMeasurementTimeout)));
        return;
    }
    // A reference clock no transmit controller named gives 0 ppb, reported all
    // the same: the Vorna SCPC controller never names one, and its return
    // waits for a first report before it may transmit.
    int64_t scale = 0;
    if (m_tx_ref_clock == kRef10MHz) scale = 1000000000;
    if (m_tx_ref_clock == kRef50MHz) scale = 5000000000;
    // Without reference cycles there is nothing to divide by.
    if (ref == 0) {
        Debug("No clock error: ref-clock=%u, ref-count=%X, fro-count=%X\n",
              static_cast<unsigned>(m_tx_ref_clock), static_cast<unsigned>(ref),
              static_cast<unsigned>(fro));
        return;
    }
    auto diff = static_cast<int32_t>(fro - ref);
    int32_t ppb = ClockErrorPpb(diff, scale, ref);
    m_stats.SetInt(kLastPpb, ppb);
    Debug("clock_error_ppb=%d, ref-count=%X, fro-count=%X\n", static_cast<int>(ppb),
          static_cast<unsigned>(ref), static_cast<unsigned>(fro));
    if (m_params.GetInt(kEnableAlgo) != 0) Report(ppb);
}

void LFCCtrl::Report(int32_t ppb) {
    if (!m_owner) return;
    EventArgs::SignedWord record;
    record.m_value = ppb;
    uint32_t mode = m_owner->GetUpstreamMode();
    if (mode == 2) m_owner->SendEvent(E_Event_DualClkDriftPPB, m_id, DEV_COMMON_EXT, &record);
    if (mode == 1) m_owner->SendEvent(E_Event_ScpcDualClkPPB, m_id, DEV_TX_LFO, &record);
}

void LFCCtrl::Command(Writable& out, int argc, const char* const argv[]) {
    const char* word = argc >= 2 ? argv[1] : "help";
    if (std::strcmp(word, "params") == 0) {
        m_params.HandleCommand(&out, argc - 2, argv + 2);
    } else if (std::strcmp(word, "stats") == 0) {
        m_stats.SetInt(kCurrentTime, static_cast<int32_t>(GetTickMs()));
        m_stats.HandleCommand(&out, argc - 2, argv + 2);
        out.Printf("%s", StateLine(m_lfo_ncr_state));
    } else {
        out.Printf("Usage: lfc < params|stats|on|off >\r\n");
    }
}

bool LFCCtrl::RegisterCommands() {
    return ConsoleRegisterCommand(4, &LfcTrampoline, this, "lfc", "Local Frequency Control", true);
}

bool YltraLFCCtrl::GetNcrLockStatus() { return QueryNcrLock(DEV_RX1_EXPPCI); }

bool KelvraLFCCtrl::GetNcrLockStatus() { return QueryNcrLock(DEV_RX1_RXCTRL); }

bool VornaLFCCtrl::GetNcrLockStatus() { return QueryNcrLock(DEV_RX1_RXCTRL); }

void VornaLFCCtrl::SetTxRefClock(void* argument) {
    LFCCtrl::SetTxRefClock(argument);
    if (GetConfig()) GetConfig()->SetRefClock(TxRefClock());
}

// ---- Device ----

LFCDevice::~LFCDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
    m_config = nullptr;
}

bool LFCDevice::Create(Options* options) {
    m_options = options;
    LFCCtrl* control = nullptr;
    LFCConfig* config = nullptr;
    switch (m_family) {
        case 1:
            control = new (std::nothrow) YltraLFCCtrl(m_owner, m_id);
            config = new (std::nothrow) YltraLFCConfig(m_id);
            break;
        case 4:
            control = new (std::nothrow) KelvraLFCCtrl(m_owner, m_id);
            config = new (std::nothrow) KelvraLFCConfig(m_id);
            break;
        case 6:
            control = new (std::nothrow) VornaLFCCtrl(m_owner, m_id);
            config = new (std::nothrow) VornaLFCConfig(m_id);
            break;
        default:
            return false;
    }
    if (!control || !config) {
        delete control;
        delete config;
        return false;
    }
    control->SetConfig(config);
    delete m_control;
    delete m_config;
    m_control = control;
    m_config = config;
    return true;
}

bool LFCDevice::Configure() {
    if (!m_options || !m_control) return false;
    return m_control->Reload(m_options);
}

bool LFCDevice::RegisterCommands() { return m_control && Controller()->RegisterCommands(); }

bool LFCDevice::RegisterEvents() { return m_control && m_control->RegisterEvents(); }

bool LFCDevice::SubscribeEvents() { return m_control && m_control->SubscribeEvents(); }

bool LFCDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

bool LFCDevice::ActivateTimer() {
    if (m_control) Controller()->StartTimer();
    return true;
}

Device* CreateLFCDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) LFCDevice(owner, id, family);
}

}  // namespace Morvane

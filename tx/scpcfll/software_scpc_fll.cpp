/*
 * Tunes a reference-clock DAC in software and ties that loop to the device lifecycle, a periodic
 * timer, board events and the console. The device's Create builds the controller and register
 * access of its family and joins them, and Configure then loads the options into the controller. A
 * timer tick with the demodulator locked and acquired advances the state machine through two
 * measurements and a correction to monitoring, while ticks without TDM lock count towards fallback
 * DAC values. Measurements and statistics hold DAC values divided by the scale; m_initialDac and
 * m_lastSetDac hold register values.
 */
#include "tx/scpcfll/software_scpc_fll.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/mdm_ctrl.h"
#include "board/proc_entry.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

constexpr uint32_t kCommandAccess = 0xEFFFFFFE;

// Rows are found by position, so their order must follow the Stat enum.
const ParamDef kStatDefs[SoftwareScpcFllCtrl::kStatCount] = {
    {"dac_corrected_value", Value(int32_t{0})},   {"dac_last_known_good", Value(int32_t{0})},
    {"dac_initial_dac_value", Value(int32_t{0})}, {"activated_count", Value(int32_t{0})},
    {"deactivated_count", Value(int32_t{0})},     {"lock_fail_status", Value(int32_t{0})},
};

// Rows follow the Param enum in the same way. Reload replaces these zeros with the options'
// values, but only Kelvra's Reload sets fast_fll_enable.
const ParamDef kParamDefs[SoftwareScpcFllCtrl::kParamCount] = {
    {"enable_algo", Value(int32_t{0})},
    {"read_timeout", Value(int32_t{0})},
    {"dither_bits", Value(int32_t{0})},
    {"fast_fll_enable", Value(int32_t{0})},
};

const char* const kStateNames[] = {
    "Invalid State",
    "Measurment initiated for base value",
    "Measurment completed for base value",
    "Measurment initiated for ref value",
    "Measurment completed for ref value",
};

// The skip-hold detector's answers.
constexpr uint32_t kSkipHoldInProgress = 0;
constexpr uint32_t kSkipHoldSlow = 1;  // sign -1
constexpr uint32_t kSkipHoldFast = 3;  // sign +1

// Each enumerator is the index of its row in the table below, so both change together.
enum YltraField : uint32_t { kYltraEnFll, kYltraRefClkData, kYltraSkipHoldStatus, kYltraCount };
ProcEntry g_yltra[kYltraCount] = {
    ProcEntry("common-control/en-fll"),
    ProcEntry("ref-clk-data"),
    ProcEntry("skip-hold-status"),
};

enum KelvraField : uint32_t {
    kDelayTimerT1,
    kSkipHoldCheckTimerT2,
    kFllEn,
    kFastFllAlgoEn,
    kRefDacMsb,
    kRefDacLsb,
    kSkipHoldLsb,
    kSkipHoldMsb,
    kSkipHoldStatus,
    kKelvraCount
};
ProcEntry g_kelvra[kKelvraCount] = {
    ProcEntry("fll-param/delay-timer-t1"), ProcEntry("fll-param/skip-hold-check-timer-t2"),
    ProcEntry("common-control/fll-en"),    ProcEntry("common-control/fast-fll-algo-en"),
    ProcEntry("ref-dac-data/msb"),         ProcEntry("ref-dac-data/lsb"),
    ProcEntry("skip-hold-stat/lsb"),       ProcEntry("skip-hold-stat/msb"),
    ProcEntry("skip-hold-stat/status"),
};

// Shared by both families: the entries hold relative paths, and the status directory passed at
// each read picks the receiver.
enum StatusField : uint32_t { kTdm, kAcq, kStatusCount };
ProcEntry g_status[kStatusCount] = {
    ProcEntry("demod-status/tdm"),
    ProcEntry("demod-status/acq"),
};

// Starting from 0 makes a field that Get does not fill read as 0, which the callers take as
// disabled, not locked or in progress.
uint32_t Read(ProcEntry& field, const char* directory) {
    uint32_t value = 0;
    field.Get(directory, value);
    return value;
}

// Turns a member command into the plain function the console calls, one instance for each command;
// context is the controller given at registration.
template <void (SoftwareScpcFllCtrl::*Command)(Writable&, int, const char* const[])>
int Run(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    auto* control = static_cast<SoftwareScpcFllCtrl*>(context);
    if (!control) {
        session->Printf("Invalid Software SCPC FLL object\n");
        return 0;
    }
    (control->*Command)(*session, argc, argv);
    return 0;
}

}  // namespace

SoftwareScpcFllConfig::SoftwareScpcFllConfig(uint32_t id) : ProcIntf(id) {
    SetProcDir("/proc/fpga/");
    SetStatusDir("/proc/fpga/scpc/");
}

// A null or empty directory gives an empty string. The length stops one short of the buffer so
// that the terminator fits, and the copy is skipped at 0 because the pointer may then be null.
void SoftwareScpcFllConfig::SetStatusDir(const char* directory) {
    size_t length = directory ? strnlen(directory, kDirSize - 1) : 0;
    if (length) std::memcpy(m_status_dir, directory, length);
    m_status_dir[length] = '\0';
}

// Both bits of 0x30 must be set for the second receiver: an id of 0x31 gives rx2, while 0x21 or
// 0x11 gives rx1.
void SoftwareScpcFllConfig::SetStatusDirForId() {
    SetStatusDir((m_id & 0x30) == 0x30 ? "/proc/fpga/scpc/rx2/" : "/proc/fpga/scpc/rx1/");
}

// The base constructor has already set general directories; the board's own replace them here.
// StartSkipHold and GetSkipHoldCount are not overridden for this family, so the count it reports
// is 0.
YltraSoftwareScpcFllConfig::YltraSoftwareScpcFllConfig(uint32_t id) : SoftwareScpcFllConfig(id) {
    SetProcDir("/proc/fpga/brd/");
    SetStatusDirForId();
}

void YltraSoftwareScpcFllConfig::SetFllEnable(uint8_t value) {
    g_yltra[kYltraEnFll].Set(m_proc_dir, value);
}

bool YltraSoftwareScpcFllConfig::IsFllEnabled() {
    return Read(g_yltra[kYltraEnFll], m_proc_dir) != 0;
}

void YltraSoftwareScpcFllConfig::SetRefDac(uint32_t value) {
    g_yltra[kYltraRefClkData].Set(m_proc_dir, value);
}

uint32_t YltraSoftwareScpcFllConfig::GetRefDac() {
    return Read(g_yltra[kYltraRefClkData], m_proc_dir);
}

bool YltraSoftwareScpcFllConfig::IsTdmLocked() { return Read(g_status[kTdm], m_status_dir) != 0; }

bool YltraSoftwareScpcFllConfig::IsAcquired() { return Read(g_status[kAcq], m_status_dir) != 0; }

uint32_t YltraSoftwareScpcFllConfig::GetSkipHoldStatus() {
    return Read(g_yltra[kYltraSkipHoldStatus], m_proc_dir);
}

KelvraSoftwareScpcFllConfig::KelvraSoftwareScpcFllConfig(uint32_t id) : SoftwareScpcFllConfig(id) {
    SetProcDir("/proc/fpga/pci/brd-ctrl/");
    SetStatusDirForId();
}

void KelvraSoftwareScpcFllConfig::SetDelayTimerT1(uint32_t value) {
    g_kelvra[kDelayTimerT1].Set(m_proc_dir, value);
}

void KelvraSoftwareScpcFllConfig::SetSkipHoldCheckTimerT2(uint32_t value) {
    g_kelvra[kSkipHoldCheckTimerT2].Set(m_proc_dir, value);
}

void KelvraSoftwareScpcFllConfig::SetFllEnable(uint8_t value) {
    g_kelvra[kFllEn].Set(m_proc_dir, value);
}

bool KelvraSoftwareScpcFllConfig::IsFllEnabled() { return Read(g_kelvra[kFllEn], m_proc_dir) != 0; }

// The value is split over two 16-bit fields: 0x00123456 writes 0x0012 to msb, then 0x3456 to lsb.
// Between the two writes the fields hold a mix of the old and new values.
void KelvraSoftwareScpcFllConfig::SetRefDac(uint32_t value) {
    g_kelvra[kRefDacMsb].Set(m_proc_dir, value >> 16);
    g_kelvra[kRefDacLsb].Set(m_proc_dir, value & 0xFFFF);
}

// Joins the halves that SetRefDac splits. The mask keeps stray upper bits of the lsb field out of
// the high half.
uint32_t KelvraSoftwareScpcFllConfig::GetRefDac() {
    uint32_t msb = Read(g_kelvra[kRefDacMsb], m_proc_dir);
    uint32_t lsb = Read(g_kelvra[kRefDacLsb], m_proc_dir);
    return (msb << 16) | (lsb & 0xFFFF);
}

void KelvraSoftwareScpcFllConfig::EnableFastFllAlgo() {
    g_kelvra[kFastFllAlgoEn].Set(m_proc_dir, 1);
}

bool KelvraSoftwareScpcFllConfig::IsTdmLocked() { return Read(g_status[kTdm], m_status_dir) != 0; }

bool KelvraSoftwareScpcFllConfig::IsAcquired() { return Read(g_status[kAcq], m_status_dir) != 0; }

// Writes the same two fields that GetSkipHoldCount reads, here with the low half first. The loop
// passes 1, so lsb gets 1 and msb gets 0.
void KelvraSoftwareScpcFllConfig::StartSkipHold(uint32_t value) {
    g_kelvra[kSkipHoldLsb].Set(m_proc_dir, value & 0xFFFF);
    g_kelvra[kSkipHoldMsb].Set(m_proc_dir, value >> 16);
}

uint32_t KelvraSoftwareScpcFllConfig::GetSkipHoldStatus() {
    return Read(g_kelvra[kSkipHoldStatus], m_proc_dir);
}

uint32_t KelvraSoftwareScpcFllConfig::GetSkipHoldCount() {
    uint32_t msb = Read(g_kelvra[kSkipHoldMsb], m_proc_dir);
    uint32_t lsb = Read(g_kelvra[kSkipHoldLsb], m_proc_dir);
    return (msb << 16) | (lsb & 0xFFFF);
}

// Both sets work on value arrays held in this object. The event map stays empty until
// RegisterEvents fills it.
SoftwareScpcFllCtrl::SoftwareScpcFllCtrl(BoardCtrl* owner, uint32_t id)
    : Interface(owner, id),
      Timer::Periodic("SwScpcFll Ctrl"),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_params(kParamCount, m_param_values, kParamDefs) {
    m_stats.Reset();
    m_params.Reset();
}

// The console commands were registered with this object as their context, so they must go before
// it does.
SoftwareScpcFllCtrl::~SoftwareScpcFllCtrl() {
    ConsoleRemoveCommands(this);
    m_events.clear();
}

bool SoftwareScpcFllCtrl::RegisterEvents() {
    m_events[static_cast<int32_t>(E_Event_SetMgr)] = &SoftwareScpcFllCtrl::OnSetMgr;
    return true;
}

// Looks the event up in the map and calls the member stored for it. An event without an entry, or
// one that comes before RegisterEvents, is answered with false.
bool SoftwareScpcFllCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

void SoftwareScpcFllCtrl::OnSetMgr(void* argument) {
    if (!argument) return;
    SetManager(
        static_cast<Timer::Manager*>(static_cast<EventArgs::TimerManager*>(argument)->m_manager));
}

// Without an owner nothing is sent, and a caller's reply keeps the value it was constructed with.
void SoftwareScpcFllCtrl::Send(uint32_t event, uint32_t destination, void* argument) {
    if (m_owner) m_owner->SendEvent(event, m_id, destination, argument);
}

// The answer is a register value, so callers divide it by Scale() before comparing it with
// measurements. The reply is a local read straight after the send, so the receiver has to fill it
// during the call.
uint32_t SoftwareScpcFllCtrl::AskCalibrationDac() {
    EventArgs::Dac16 reply;
    Send(E_Event_GetRefClockDAC, DEV_COMMON_EXT, &reply);
    return reply.m_value;
}

// Without an owner or a modem this is false, and the loop then behaves as on any other link.
bool SoftwareScpcFllCtrl::PointToPointWithoutForce() const {
    MdmCtrl* modem = m_owner ? m_owner->Owner() : nullptr;
    return modem && modem->IsPointToPoint() && !m_forceFll;
}

bool SoftwareScpcFllCtrl::IsTxRole() const {
    MdmCtrl* modem = m_owner ? m_owner->Owner() : nullptr;
    return modem && modem->IsTxRole();
}

bool SoftwareScpcFllCtrl::IsRxOnly() {
    EventArgs::Byte reply;
    Send(E_Event_GetRxOnlyMode, DEV_RX1_RXCTRL, &reply);
    return reply.m_value != 0;
}

uint32_t SoftwareScpcFllCtrl::DemodTimeout() {
    EventArgs::Word reply;
    Send(E_Event_GetDemodTimeout, DEV_RX1_RXCTRL, &reply);
    return reply.m_value;
}

// Text beyond 127 characters is cut. Callers set it after Activate or Deactivate, because both of
// those overwrite m_message.
void SoftwareScpcFllCtrl::SetMessage(const char* text) {
    std::snprintf(m_message, sizeof m_message, "%s", text);
}

// Loads the options, puts the calibration DAC into the register and then chooses who drives the
// reference: nobody, the fast algorithm or this loop. m_dacScale must be set before the first
// division by Scale(), and the parameters before Activate, which reads kEnableAlgo.
bool SoftwareScpcFllCtrl::Reload(Options* options) {
    m_initialDac = 0;
    Group* fll = options ? options->GetGroup("FLL", false) : nullptr;
    int32_t enable = 0;
    int32_t timeout_s = 0;
    int32_t dither = 0;
    GroupGetInt(fll, "enable_algo", enable, 1);
    GroupGetInt(fll, "read_timeout", timeout_s, 120);
    GroupGetInt(fll, "dither_bits", dither, -1);
    // Held in ms; a timeout beyond the 32-bit range stays at its end.
    int64_t timeout_ms = int64_t{timeout_s} * 1000;
    // The product is formed in 64 bits so that it cannot overflow first: 3000000 s would be
    // 3000000000 ms and is held at 2147483647. The default of 120 s becomes 120000.
    if (timeout_ms > INT32_MAX) timeout_ms = INT32_MAX;
    if (timeout_ms < INT32_MIN) timeout_ms = INT32_MIN;
    m_params.SetInt(kEnableAlgo, enable);
    m_params.SetInt(kReadTimeout, static_cast<int32_t>(timeout_ms));
    m_params.SetInt(kDitherBits, dither);
    m_stepDivisor = 4;
    m_dacScale = 1;
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr;
    bool force = false;
    GroupGetBool(modem, "rx_force_fll", force, false);
    m_forceFll = force ? 1 : 0;
    uint32_t dac = AskCalibrationDac();
    m_initialDac = dac;
    m_lastSetDac = dac;
    m_stats.SetInt(kDacLastKnownGood, static_cast<int32_t>(dac / Scale()));
    m_stats.SetInt(kDacInitialDacValue, static_cast<int32_t>(dac / Scale()));
    // The idle loop's timeouts apply it too, before any activation reads it.
    m_calDac = dac / Scale();
    // The hardware FLL is switched off before the DAC is written, and comes back on below only if
    // the link wants it.
    if (m_config) {
        m_config->SetFllEnable(0);
        m_config->SetRefDac(m_initialDac);
    }
    m_lockRetries = 0;
    BoardWaitMs(100);
    // A point-to-point link keeps its reference free unless told otherwise.
    if (PointToPointWithoutForce()) return true;
    if (m_config) m_config->SetFllEnable(1);
    // The fast algorithm takes precedence: with it enabled, Reload does not start software tuning
    // even if enable_algo is set.
    if (m_params.GetInt(kFastFllEnable) != 0) {
        if (m_config) m_config->EnableFastFllAlgo();
    } else if (m_params.GetInt(kEnableAlgo) != 0) {
        Activate();
    }
    return true;
}

// Sets the fast parameter and both hardware timers first, since the base Reload reads the
// parameter and enables the FLL. With the fast algorithm off, or a symbol rate of 0, the base
// Reload does not run, so the calibration DAC is not fetched and the other parameters stay as they
// were.
bool KelvraSoftwareScpcFllCtrl::Reload(Options* options) {
    Group* fll = options ? options->GetGroup("FLL", false) : nullptr;
    int32_t fast = 0;
    GroupGetInt(fll, "fast_fll_enable", fast, 1);
    m_params.SetInt(kFastFllEnable, fast);
    if (fast == 0) return true;
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr;
    uint32_t symrate = 0;
    GroupGetUInt(modem, "rx_symrate", symrate, 0);
    if (symrate == 0) {
        TraceLevelPrintf(0, "Rx Symrate From Options returned 0\n");
        return false;
    }
    // Counts the symbols of 10 ms in units of 256, rounded down: 5000000 gives 50000 / 256 = 195.
    // A rate of 20000000 would give 781 and is held at 511.
    uint32_t t1 = static_cast<uint32_t>(symrate * 0.01 / 256);
    if (t1 > 510) t1 = 511;
    uint32_t base = 2000000;
    if (symrate < 128000) {
        base = 500000;
    } else if (symrate < 2000000) {
        base = 1000000;
    }
    // The integer division gives 7 below 128000 symbols, 15 below 2000000 and 30 from there on.
    uint32_t t2 = base / 65536;
    if (m_config) {
        m_config->SetDelayTimerT1(t1);
        m_config->SetSkipHoldCheckTimerT2(t2);
    }
    SoftwareScpcFllCtrl::Reload(options);
    return true;
}

// Back to state 0 with no measurements. The running and tuned flags, the message and the DAC
// values are left alone.
void SoftwareScpcFllCtrl::ResetMeasurement() {
    m_first = Measurement();
    m_second = Measurement();
    m_state = 0;
    m_startTick = 0;
    m_nowTick = 0;
    m_step = 0;
}

// Begins a tuning run from state 0, on a fresh calibration value and the shorter timer period. It
// does nothing while enable_algo is 0, even when called from the console.
void SoftwareScpcFllCtrl::Activate() {
    if (m_params.GetInt(kEnableAlgo) == 0) return;
    // The hardware FLL would otherwise move the DAC between the two measurements. Its state is
    // remembered so that Deactivate can switch it back on.
    m_hwFllWasEnabled = m_config && m_config->IsFllEnabled() ? 1 : 0;
    if (m_hwFllWasEnabled) m_config->SetFllEnable(0);
    m_calDac = AskCalibrationDac() / Scale();
    m_message[0] = '\0';
    ResetMeasurement();
    m_running = 1;
    m_tuned = 0;
    Start(kTuningPeriodMs);
    m_stats.IncInt(kActivatedCount);
    if (IsTxRole()) Send(E_Event_TxOff, DEV_TX_TXCTRL, nullptr);
    BoardWaitMs(10);
}

// Ends a tuning run. use_cal_dac replaces the corrected value by the calibration DAC and writes it
// to the register; otherwise the register keeps what the caller left there. keep_monitoring leaves
// the timer and the measurements alive for state 5.
void SoftwareScpcFllCtrl::Deactivate(bool use_cal_dac, bool keep_monitoring) {
    if (m_hwFllWasEnabled && m_config) m_config->SetFllEnable(1);
    if (use_cal_dac) {
        m_stats.SetInt(kDacCorrectedValue, static_cast<int32_t>(m_calDac));
        if (m_config) m_config->SetRefDac(Scale() * m_calDac);
    }
    uint32_t corrected = static_cast<uint32_t>(m_stats.GetInt(kDacCorrectedValue));
    m_lastSetDac = Scale() * corrected;
    // The products and the step print as the board's 32-bit unsigned longs.
    uint32_t first = static_cast<uint32_t>(m_first.m_sign) * m_first.m_count;
    uint32_t second = static_cast<uint32_t>(m_second.m_sign) * m_second.m_count;
    // Formatted before ResetMeasurement below clears the numbers it prints.
    std::snprintf(m_message, sizeof m_message,
                  "1st: %" PRId32 " %" PRIu32 " Step: %" PRIu32 " 2nd: %" PRId32 " %" PRIu32,
                  static_cast<int32_t>(m_first.m_dac), first, static_cast<uint32_t>(m_step),
                  static_cast<int32_t>(m_second.m_dac), second);
    if (keep_monitoring) {
        // Seeds the value that the first monitoring tick stores as last known good.
        m_monitorDac = corrected;
    } else {
        Timer::Periodic::Deactivate();
        m_stats.IncInt(kDeactivatedCount);
        ResetMeasurement();
    }
    m_running = 0;
    // A modem in receive-only mode gets no TxOn.
    if (!IsRxOnly()) Send(E_Event_TxOn, DEV_TX_TXCTRL, nullptr);
    BoardWaitMs(10);
}

// Sorts each tick by lock. With TDM lock and acquisition the state machine steps, whether or not
// m_running is set; with TDM lock alone nothing changes, not even the retry count; without TDM
// lock the retry is counted. The methods called from here use m_config without testing it, so the
// null check must stay first.
void SoftwareScpcFllCtrl::OnTimer(uint32_t tick) {
    if (!m_config) return;
    bool locked = m_config->IsTdmLocked();
    if (locked && m_config->IsAcquired()) {
        m_nowTick = tick;
        m_lockRetries = 0;
        StateStep();
        return;
    }
    if (locked) return;
    ++m_lockRetries;
    uint32_t timeout = DemodTimeout();
    // A demodulator timeout of 20 puts the limit at the 120th retry. The test is for equality and
    // the count is not cleared here, so further retries do not repeat the fallback at once.
    if (m_lockRetries == (timeout * 12) / 2) {
        m_config->SetRefDac(m_initialDac);
        m_stats.IncInt(kLockFailStatus);
        // Any monitoring in progress is dropped, so the next locked tick starts from the base
        // measurement again.
        ResetMeasurement();
        if (!PointToPointWithoutForce()) {
            m_config->SetFllEnable(1);
            if (m_params.GetInt(kEnableAlgo) != 0) Activate();
        }
        SetMessage("TDM / CRL lock retry timeout#2: Using DAC value from Cal tables.");
    } else if (m_lockRetries == 1) {
        m_config->SetRefDac(Scale() * static_cast<uint32_t>(m_stats.GetInt(kDacLastKnownGood)));
        SetMessage("TDM / CRL lock retry timeout#1: Using last known good DAC.");
    }
}

// Takes the DAC, count and sign together once the detector has answered slow or fast. Any other
// status returns false and leaves the measurement untouched, so the caller goes on to test for a
// timeout.
bool SoftwareScpcFllCtrl::ReadMeasurement(uint32_t status, Measurement& into) {
    if (status != kSkipHoldSlow && status != kSkipHoldFast) return false;
    into.m_dac = m_config->GetRefDac() / Scale();
    into.m_count = m_config->GetSkipHoldCount();
    into.m_sign = status == kSkipHoldSlow ? -1 : 1;
    return true;
}

// The text is set last because Deactivate writes its own summary into the same buffer.
void SoftwareScpcFllCtrl::RejectMeasurement(const char* message) {
    Deactivate(true, false);
    SetMessage(message);
}

// The subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is 512.
// Exactly the timeout is not yet late, and a negative parameter turns into a very large limit.
bool SoftwareScpcFllCtrl::TimedOut() const {
    // Compared as the unsigned tick difference it is.
    return m_nowTick - m_startTick > static_cast<uint32_t>(m_params.GetInt(kReadTimeout));
}

// Does at most one state per tick. States 0 and 2 start the detector, 1 and 3 poll it until it
// answers or times out, 4 closes the tuning run and 5 monitors.
void SoftwareScpcFllCtrl::StateStep() {
    switch (m_state) {
        case 0:
            m_config->StartSkipHold(1);
            m_message[0] = '\0';
            m_state = 1;
            m_startTick = m_nowTick;
            break;
        case 1: {
            uint32_t status = m_config->GetSkipHoldStatus();
            if (ReadMeasurement(status, m_first)) {
                // The state moves on before the count is checked, because a rejection resets it to
                // 0 and that must be the last write.
                m_state = 2;
                // A count of 0 (the Yltra detector gives none) measures nothing.
                if (m_first.m_count == 0) {
                    RejectMeasurement("Base DAC read invalid - no skip-hold count");
                    break;
                }
                // A count of 1000 gives 1000000000 / 2000 / 4 = 125000. A count of 200000000 gives
                // 2 / 4 = 0, so the DAC does not move and Correct later rejects the run.
                uint32_t offset =
                    static_cast<uint32_t>(1000000000ull / (2ull * m_first.m_count)) / StepDivisor();
                m_step = m_first.m_sign * static_cast<int32_t>(offset);
                // A negative step relies on unsigned wrap: 600000 plus -125000 comes out as
                // 475000.
                m_config->SetRefDac(Scale() * (m_first.m_dac + static_cast<uint32_t>(m_step)));
            } else if (TimedOut()) {
                m_tuned = 1;
                Deactivate(true, false);
                SetMessage(status == kSkipHoldInProgress ? "Base DAC read timeout - in progress"
                                                         : "Base DAC read timeout - invalid");
            }
            break;
        }
        case 2:
            m_config->StartSkipHold(1);
            m_state = 3;
            m_startTick = m_nowTick;
            break;
        case 3: {
            uint32_t status = m_config->GetSkipHoldStatus();
            if (ReadMeasurement(status, m_second)) {
                // Set before Correct for the same reason as in state 1: a rejection there has to
                // leave state 0 behind.
                m_state = 4;
                Correct();
            } else if (TimedOut()) {
                // A detector still in progress leaves the DAC where the step put it and records
                // that as the corrected value. Another status falls back to the calibration DAC.
                if (status == kSkipHoldInProgress) {
                    m_stats.SetInt(kDacCorrectedValue,
                                   static_cast<int32_t>(m_config->GetRefDac() / Scale()));
                    m_tuned = 1;
                    Deactivate(false, false);
                    SetMessage("Ref. DAC read timeout - in progress");
                } else {
                    Deactivate(true, false);
                    SetMessage("Ref. DAC read timeout - invalid");
                }
            }
            break;
        }
        case 4:
            m_tuned = 1;
            Deactivate(false, true);
            // Deactivate kept the measurements and the timer, so the next locked tick goes to
            // monitoring.
            m_state = 5;
            break;
        case 5:
            // Stores the DAC seen one monitoring tick earlier, then reads the present one. A value
            // therefore becomes last known good only after a later tick has found the demodulator
            // locked and acquired.
            m_stats.SetInt(kDacLastKnownGood, static_cast<int32_t>(m_monitorDac));
            m_monitorDac = m_config->GetRefDac() / Scale();
            break;
        default:
            ResetMeasurement();
            break;
    }
}

// Draws a line through the two measured errors and writes the DAC at which it crosses zero. With
// DAC 600000, count 1000 and sign +1, f1 is 500; the step of 125000 and a second count of 2000
// give f2 = 250. The slope is 250 / 125000 = 0.002, so the result is 600000 + 500 / 0.002 =
// 850000. m_first.m_count is known to be nonzero, since state 1 rejects 0.
void SoftwareScpcFllCtrl::Correct() {
    if (m_second.m_count == 0) {
        RejectMeasurement("Ref. DAC read invalid - no skip-hold count");
        return;
    }
    double f1 = 1000000.0 / (2.0 * m_first.m_count) * m_first.m_sign;
    double f2 = 1000000.0 / (2.0 * m_second.m_count) * m_second.m_sign;
    // Two equal errors, or no step between the DACs, give no slope.
    double slope = m_step == 0 ? 0.0 : std::fabs((f1 - f2) / m_step);
    // Written as a negated comparison so that NaN is rejected along with 0.
    if (!(slope > 0) || !std::isfinite(slope)) {
        RejectMeasurement("DAC correction invalid - no usable slope");
        return;
    }
    double corrected = f1 / slope + m_first.m_dac;
    // Converting a double outside the 32-bit range to an unsigned integer is undefined, so the
    // range is checked before the cast. The negated form catches NaN here too.
    if (!(corrected >= 0) || corrected >= 4294967296.0) {
        RejectMeasurement("DAC correction invalid - out of range");
        return;
    }
    uint32_t value = static_cast<uint32_t>(corrected);
    m_stats.SetInt(kDacCorrectedValue, static_cast<int32_t>(value));
    m_config->SetRefDac(Scale() * value);
}

void SoftwareScpcFllCtrl::RegisterCommands() {
    ConsoleRegisterCommand(kCommandAccess, &Run<&SoftwareScpcFllCtrl::SwFllCommand>, this,
                           "rx/swfll", "Software SCPC FLL", false);
    ConsoleRegisterCommand(kCommandAccess, &Run<&SoftwareScpcFllCtrl::RefClkDacCommand>, this,
                           "rx/refclkdac", "Rx Ref Clock DAC", false);
}

// Without a word, or with an unknown one, the usage is printed. The params and stats sets get only
// the words after their own name.
void SoftwareScpcFllCtrl::SwFllCommand(Writable& out, int argc, const char* const argv[]) {
    const char* word = argc > 1 && argv[1] ? argv[1] : "help";
    if (std::strcmp(word, "params") == 0) {
        m_params.HandleCommand(&out, argc - 2, argv + 2);
    } else if (std::strcmp(word, "stats") == 0) {
        m_stats.HandleCommand(&out, argc - 2, argv + 2);
    } else if (std::strcmp(word, "status") == 0) {
        out.Printf("Is Running     : %s\n", m_running ? "Active" : "Inactive");
        out.Printf("FLL Status     : %s\n", m_tuned ? "Tuned" : "Not Tuned");
        out.Printf("Tuning State  : %s\n", m_state < 5 ? kStateNames[m_state] : kStateNames[0]);
        out.Printf("Message: %s\n", m_message);
    } else if (std::strcmp(word, "on") == 0) {
        // The flag is 0 again while state 5 monitors, so on starts a new tuning run then, and off
        // answers that tuning is not activated.
        if (m_running) {
            out.Printf("Already FLL tuning activated\n");
        } else {
            Activate();
        }
    } else if (std::strcmp(word, "off") == 0) {
        if (m_running) {
            Deactivate(true, false);
        } else {
            out.Printf("FLL tuning not activated\n");
        }
    } else {
        out.Printf("Usage: swfll < params|stats|status|on|off >\r\n");
    }
}

// Takes and shows the register value as it stands, without the scale. A word that does not parse
// prints the usage and writes nothing; without a word the command only reads.
void SoftwareScpcFllCtrl::RefClkDacCommand(Writable& out, int argc, const char* const argv[]) {
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (word && std::strcmp(word, "help") == 0) {
        out.Printf("Usage: rx refclkdac <value>\n");
        return;
    }
    if (word) {
        int32_t value = 0;
        if (!ParseLongValue(word, value)) {
            out.Printf("Usage: rx refclkdac <value>\n");
            return;
        }
        if (m_config) m_config->SetRefDac(static_cast<uint32_t>(value));
    }
    // The value is read back through the config, not echoed from the input. Without a config it
    // shows 0.
    out.Printf("Rx Ref Clock DAC = 0x%x\n", m_config ? m_config->GetRefDac() : 0u);
}

// The controller goes first because it holds a plain pointer to the config. Its pointer is cleared
// before the base class destructor runs.
SoftwareScpcFllDevice::~SoftwareScpcFllDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

// Builds the controller and the config once; a later call keeps them and only takes the new
// options. Families other than 1 and 4 get neither and return false.
bool SoftwareScpcFllDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        SoftwareScpcFllCtrl* control = nullptr;
        if (m_family == 1) control = new (std::nothrow) YltraSoftwareScpcFllCtrl(m_owner, m_id);
        if (m_family == 4) control = new (std::nothrow) KelvraSoftwareScpcFllCtrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        if (m_family == 1) m_config = new (std::nothrow) YltraSoftwareScpcFllConfig(m_id);
        if (m_family == 4) m_config = new (std::nothrow) KelvraSoftwareScpcFllConfig(m_id);
    }
    // The config has to be attached before Configure, since Reload skips its register writes
    // without one.
    static_cast<SoftwareScpcFllCtrl*>(m_control)->SetConfig(m_config);
    return m_config != nullptr;
}

bool SoftwareScpcFllDevice::Configure() {
    if (!m_options) return false;
    // A family without the loop has nothing to configure; failing here would
    // stop the board's reload before the receive path.
    if (!m_control) return m_family != 1 && m_family != 4;
    // The result of Reload is not passed on, so Configure also answers true when Kelvra's Reload
    // stops at a symbol rate of 0.
    m_control->Reload(m_options);
    return true;
}

// Needs a Create call that supplied options and built a controller, which becomes the context of
// the commands.
bool SoftwareScpcFllDevice::RegisterCommands() {
    if (!m_options || !m_control) return false;
    static_cast<SoftwareScpcFllCtrl*>(m_control)->RegisterCommands();
    return true;
}

bool SoftwareScpcFllDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool SoftwareScpcFllDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool SoftwareScpcFllDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

// Starts the ticks at the idle period. They run the same OnTimer as tuning does, so lock is
// watched even if Activate was never called.
bool SoftwareScpcFllDevice::ActivateTimer() {
    if (!m_control) return false;
    static_cast<SoftwareScpcFllCtrl*>(m_control)->Start(SoftwareScpcFllCtrl::kIdlePeriodMs);
    return true;
}

// Returns null when memory runs out. The controller and the config do not exist until Create is
// called on the device.
Device* CreateSoftwareScpcFllDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) SoftwareScpcFllDevice(owner, id, family);
}

}  // namespace Morvane

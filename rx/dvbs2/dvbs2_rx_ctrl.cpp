/*
 * Runs one DVB-S2 receive path by turning board events and console commands into messages for
 * neighbouring devices, mainly the demodulator and the tuner. RegisterEvents fills a table from
 * event code to handler, and HandleEvent looks there before it falls back to the base class.
 * Reload copies the options into members that later tuning, restarts and monitoring read. A
 * demodulator kick is carried out inline on the first path, while the other path stores parameters
 * in m_activity and queues two activities on the event loop. Many operations first test
 * m_activity->IsIdle() and give up when it is busy.
 */
#include "rx/dvbs2/dvbs2_rx_ctrl.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/board_ctrl.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "foundation/loop/activity.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "rx/phy/phy_tables.h"

namespace Morvane {

namespace {

// Device numbers for Neighbour(), whose result is the destination that Send() takes.
constexpr uint32_t kHestral = 0x4;
constexpr uint32_t kDiag = 0x5;
constexpr uint32_t kStv0900 = 0xB;
constexpr uint32_t kTuner = 0xC;

// PrintReminder picks this text while m_pointing_by_console is false, and the shorter one below
// otherwise.
constexpr const char* kReminderPwm =
    "Please make sure the Tx cable is removed from the BUC \r\n and that the antenna azimuth is "
    "at least 20 degrees from the proposed angle";
constexpr const char* kReminderConsole =
    "Please make sure the antenna azimuth is at least 20 degrees from the proposed angle";
// Session variable that works as a permission: PointingCommand refuses "on" and "off" unless it
// reads exactly 1.
constexpr const char* kPointingVariable = "ALLOW_RX_POINTING";

// The cast is unchecked. The event code alone decides which record the pointer refers to, so
// sender and handler must agree on the type, and a handler must test for null before it
// dereferences the result.
template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

// Null options give a null group, so Reload and ReloadDfoe can look up groups without testing the
// options first.
Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

// A whole word as an unsigned 32-bit number, decimal or "0x" hexadecimal; no
// sign, nothing after it.
bool ReadWord(const char* text, uint32_t& out) {
    // Signs are turned away here, so "-1" is refused whatever ConsoleReadNumber would make of it.
    if (!text || text[0] == '-' || text[0] == '+') return false;
    return ConsoleReadNumber(text, out);
}

// A whole word of MHz that makes a 32-bit number of Hz.
bool ReadMegahertz(const char* text, uint32_t& hz) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtod also accepts "inf", "nan" and a number followed by other text. The test below refuses
    // all of these: nothing may follow the number, and it must be finite.
    double mhz = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(mhz)) return false;
    double value = mhz * 1000000.0;
    // The range is tested before the cast because converting an out-of-range double to uint32_t is
    // undefined. "1500.5" becomes 1500500000 Hz, while "5000" would be 5000000000 and is refused.
    // The cast drops any fraction of a hertz.
    if (value < 0.0 || value >= 4294967296.0) return false;
    hz = static_cast<uint32_t>(value);
    return true;
}

// Relies on Console::Session converting implicitly to Writable, so session commands can use the
// same printing helpers as the others.
Writable* Out(Console::Session* session) { return session; }

// The member function is a template argument, so each instantiation is a plain function that fits
// a handler pointer. The context must be the Dvbs2RxCtrl pointer given at registration, since it
// is cast back from void* without a check.
template <void (Dvbs2RxCtrl::*Command)(Writable&, int, const char* const*)>
int WritableTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    // A call without a usable context or output is dropped. The result is 0 either way, so the
    // caller cannot tell a dropped command from one that ran.
    if (argc < 0 || !context || !out) return 0;
    (static_cast<Dvbs2RxCtrl*>(context)->*Command)(*out, argc, argv);
    return 0;
}

// Same scheme for commands that need the session itself: FreqCommand reads its access level, and
// PointingCommand keeps a variable in it.
template <void (Dvbs2RxCtrl::*Command)(Console::Session*, int, const char* const*)>
int SessionTrampoline(void* context, Console::Session* session, int argc,
                      const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    (static_cast<Dvbs2RxCtrl*>(context)->*Command)(session, argc, argv);
    return 0;
}

}  // namespace

// The receiver number counts from 1 and the activity's index from 0: the first path gets 1 and 0,
// the other path 2 and 1.
Dvbs2RxCtrl::Dvbs2RxCtrl(BoardCtrl* owner, uint32_t id)
    : RxCtrl(owner, id),
      m_receiver(IsFirstPath() ? 1 : 2),
      m_activity(std::make_unique<Dvbs2RxActivity>(owner, IsFirstPath() ? 0 : 1)) {
    // The first path leaves both holds null, so code that queues them must stay on the other
    // branch, as OnGetDemodKick does. Their callbacks keep a plain pointer to this object.
    if (!IsFirstPath()) {
        m_tuner_activity = std::make_unique<ActivityHold>(
            new MemberCallbackRt<Dvbs2RxCtrl>(this, &Dvbs2RxCtrl::RunTunerActivity),
            string("tuner_activity"));
        m_demod_activity = std::make_unique<ActivityHold>(
            new MemberCallbackRt<Dvbs2RxCtrl>(this, &Dvbs2RxCtrl::RunDemodActivity),
            string("demod_activity"));
    }
}

// Activities are released in the reverse order of their creation, while the members that their
// callbacks can reach still exist.
Dvbs2RxCtrl::~Dvbs2RxCtrl() {
    m_demod_activity.reset();
    m_tuner_activity.reset();
    m_activity.reset();
    m_events.clear();
}

// The base class registers first, then this table is added. An event code without an entry here
// goes to RxCtrl::HandleEvent.
bool Dvbs2RxCtrl::RegisterEvents() {
    RxCtrl::RegisterEvents();
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_RxGetGndDelay, &Dvbs2RxCtrl::OnRxGetGndDelay},
        {E_Event_RxOn, &Dvbs2RxCtrl::OnRxOn},
        {E_Event_RxOff, &Dvbs2RxCtrl::OnRxOff},
        {E_Event_GetPWMMode, &Dvbs2RxCtrl::OnGetPwmMode},
        {E_Event_SetPWMDMode, &Dvbs2RxCtrl::OnSetPwmMode},
        {E_Event_GetPLLostCount, &Dvbs2RxCtrl::OnGetPlLostCount},
        {E_Event_ReloadDfoe, &Dvbs2RxCtrl::OnReloadDfoe},
        {E_Event_CheckAcqStatus, &Dvbs2RxCtrl::OnCheckAcqStatus},
        {E_Event_CheckTSFifoStatus, &Dvbs2RxCtrl::OnCheckTsFifoStatus},
        {E_Event_GetRawAgcGain, &Dvbs2RxCtrl::OnGetRawAgcGainEvent},
        {E_Event_GetRxFreq, &Dvbs2RxCtrl::OnGetRxFreq},
        {E_Event_GetSnr, &Dvbs2RxCtrl::OnGetSnrEvent},
        {E_Event_GetCarrierOffset, &Dvbs2RxCtrl::OnGetCarrierOffset},
        {E_Event_GetDigiRcvrLvl, &Dvbs2RxCtrl::OnGetDigiRcvrLvlEvent},
        {E_Event_GetModCodMap, &Dvbs2RxCtrl::OnGetModCodMap},
        {E_Event_RxIsOn, &Dvbs2RxCtrl::OnRxIsOn},
        {E_Event_GetNCRLockStatus, &Dvbs2RxCtrl::OnGetNcrLockStatus},
        {E_Event_MonitorACM, &Dvbs2RxCtrl::OnMonitorAcmEvent},
        {E_Event_GetRxPwr, &Dvbs2RxCtrl::OnGetRxPwr},
        {E_Event_SetRxFreq, &Dvbs2RxCtrl::OnSetRxFreq},
        {E_Event_GetRawSnr, &Dvbs2RxCtrl::OnGetRawSnrEvent},
        {E_Event_GetRawSnr2, &Dvbs2RxCtrl::OnGetRawSnr2Event},
        {E_Event_GetDmdLckStatus, &Dvbs2RxCtrl::OnGetDmdLckStatusEvent},
        {E_Event_UpdateAveSNR, &Dvbs2RxCtrl::OnUpdateAveSnr},
        {E_Event_GetDemodKick, &Dvbs2RxCtrl::OnGetDemodKickEvent},
        {E_Event_GetNcrRefClkDAC, &Dvbs2RxCtrl::OnGetNcrRefClkDac},
        {E_Event_SetConsolePwmVoltage, &Dvbs2RxCtrl::OnSetConsolePwmVoltage},
        {E_Event_GetTDMLstCount, &Dvbs2RxCtrl::OnGetTdmLstCount},
        {E_Event_GetRxOnlyMode, &Dvbs2RxCtrl::OnGetRxOnlyModeEvent},
        {E_Event_GetDemodTimeout, &Dvbs2RxCtrl::OnGetDemodTimeout},
        {E_Event_MonitorFalseLock, &Dvbs2RxCtrl::OnMonitorFalseLockEvent},
        {E_Event_RxSetSymbolRate, &Dvbs2RxCtrl::OnRxSetSymbolRate},
        {E_Event_SetRollOff, &Dvbs2RxCtrl::OnSetRollOff},
        {E_Event_GetRollOff, &Dvbs2RxCtrl::OnGetRollOff},
        {E_Event_GetRxSpectralInv, &Dvbs2RxCtrl::OnGetRxSpectralInv},
        {E_Event_SetRxSpectralInv, &Dvbs2RxCtrl::OnSetRxSpectralInv},
    };
    // Assignment by key means that a second registration, or a repeated code, replaces the earlier
    // entry. The key is cast to int32_t, and HandleEvent must use the same cast to find it.
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool Dvbs2RxCtrl::SubscribeEvents() {
    RxCtrl::SubscribeEvents();
    return true;
}

// Returns true for every event found in the table, even when its handler ignored a null argument,
// so true means recognised rather than answered.
bool Dvbs2RxCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return RxCtrl::HandleEvent(event, argument);
    (this->*found->second)(argument);
    return true;
}

// The tick is only passed on as an event; no monitoring is done directly here.
void Dvbs2RxCtrl::OnTick() { Send(E_Event_TimerTick, DEV_COMMON_EXT, nullptr); }

// Loads the settings, announces some of them to other devices, then lets ReloadFamily finish.
// Storing a frequency or symbol rate here does not itself retune anything.
bool Dvbs2RxCtrl::Reload(Options* options) {
    RxCtrl::Reload(options);
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    GroupGetULong(modem, "rx_freq", &m_rx_frequency, 1500000000u);
    GroupGetULong(modem, "rx_symrate", &m_symbol_rate, 10000000u);
    GroupGetULong(modem, "rx_acqrange", &m_acq_range, 10000u);
    GroupGetBool(modem, "rx_specinv", &m_spectral_inversion, false);
    GroupGetBool(modem, "rx2_port_enable", &m_rx2_port_enable, false);
    m_symbol_rate_multiplier = 1;

    Group* dvbs2 = FindGroup(options, "DVBS2");
    GroupGetBool(dvbs2, "demod_agc", &m_demod_agc, true);
    GroupGetBool(dvbs2, "ber_enabled", &m_ber_enabled, false);
    GroupGetBool(dvbs2, "override_acm_mon", &m_override_acm_mon, false);
    GroupGetInt(dvbs2, "one_sided_peak_err", &m_one_sided_peak_err, 20);
    GroupGetBool(dvbs2, "force_in_range", &m_force_in_range, true);
    GroupGetBool(dvbs2, "enable_demod_kick_no_bb_packet", &m_kick_no_bb_packet, true);
    uint32_t timeout_ms = 0;
    GroupGetUInt(dvbs2, "demod_kick_timeout", &timeout_ms, 60000u);
    // Milliseconds are cut to whole seconds and then multiplied by 4: 60000 gives 240, 1500 gives
    // 4, and anything under 1000 gives 0. Dividing first also keeps the product within 32 bits.
    m_demod_kick_timeout = timeout_ms / 1000 * 4;
    TraceLevelPrintf(0, "demod kick timeout value:%d\n", static_cast<int>(m_demod_kick_timeout));

    // Cleared first so that an earlier value cannot survive a reload. Only the first path may set
    // it again, and E_Event_NewState is sent only when it is set.
    m_rx_only = false;
    if (IsFirstPath()) {
        GroupGetBool(modem, "rx_only", &m_rx_only, false);
        if (m_rx_only) {
            EventArgs::Byte on{1};
            Send(E_Event_NewState, DEV_COMMON_EXT, &on);
        }
    }
    // Sent on each reload, whichever mode the options select.
    EventArgs::PaddedByte dvbs2_flag{1, {}};
    Send(E_Event_IsDvbs2, Neighbour(kHestral), &dvbs2_flag);

    // Only the exact lower-case word selects CCM; a missing key means CCM too.
    const char* mode = GroupGetValue(dvbs2, "mode");
    m_acm = mode != nullptr && std::strcmp(mode, "ccm") != 0;
    GroupGetBool(FindGroup(options, "ODU"), "odu_disable_tx_pwm", &m_pointing_by_console, false);
    GroupGetBool(modem, "fe_agc_mode", &m_fe_agc_mode, false);
    GroupGetFloat(dvbs2, "rc_roll_off", &m_rolloff, RolloffFromIndex(2));

    // Comes after the members above are filled, so the family step can read the new settings. The
    // queue setup request goes out last.
    ReloadFamily(options);
    Send(E_Event_SetupBtpRxQueue, Neighbour(kHestral), nullptr);
    return true;
}

// The second path prefers its own key and falls back to the shared one. If neither gives a
// readable hexadecimal number, the old bitmap and highest index stay in force and nothing is sent.
void Dvbs2RxCtrl::ReloadDfoe(Options* options) {
    Group* remote = FindGroup(options, "REMOTE_DEFINITION");
    const char* text = nullptr;
    if (!IsFirstPath()) text = GroupGetValue(remote, "rx2_allowed_modcod_bitmap");
    if (!text) text = GroupGetValue(remote, "allowed_modcod_bitmap");
    uint32_t bitmap = 0;
    if (!text || !ScanUnsigned32(text, 16, &bitmap)) {
        TraceLevelPrintf(0, "Dvbs2RxCtrl::ReloadDfoe::no modcod bitmap, keeping %x\n",
                         m_allowed_modcods);
        return;
    }
    m_allowed_modcods = bitmap;
    TraceLevelPrintf(0, "Dvbs2RxCtrl::ReloadDfoe::configured modcod bitmap:%x\n", bitmap);
    // This becomes the last index that OnMonitorAcm examines: a bitmap of 1F has its top bit at 4,
    // so indexes 0 to 4 are checked.
    m_highest_modcod = static_cast<uint16_t>(IndexOfTopBit(bitmap));
    EventArgs::Word record{bitmap};
    Send(E_Event_SetConfModcodBitMap, Neighbour(kHestral), &record);
}

// Works out which modcods the given SNR can carry and passes them to SetModCodMap as a bitmap, bit
// i standing for index i.
void Dvbs2RxCtrl::OnMonitorAcm(int32_t snr) {
    if (!m_activity->IsIdle()) return;
    // With CCM, or with the override set, no threshold applies and the full map is set on each
    // call.
    if (!m_acm || m_override_acm_mon) {
        SetModCodMap(0xFFFFFFFFu);
        return;
    }
    // Without frame lock the SNR says nothing useful, so the map is emptied until lock returns.
    if (!GetPlFrameLock()) {
        SetModCodMap(0);
        return;
    }
    uint32_t bitmap = 0;
    // m_highest_modcod is 16 bits wide, and shifting a 32-bit value by 32 or more is undefined,
    // hence the second bound.
    for (uint32_t i = 0; i <= m_highest_modcod && i < 32; ++i) {
        // The record carries the index out and the threshold back. The threshold starts at 0, so
        // that value is used if no receiver fills it in.
        EventArgs::OperatingSnr record{i, 0};
        Send(E_Event_GetOprSnr, DEV_COMMON_EXT, &record);
        int32_t threshold = static_cast<int32_t>(record.m_snr);
        // The SNR must be strictly above threshold plus margin. With a threshold of 500 and a
        // margin of 20, 520 is refused and 521 accepted.
        if (snr <= threshold + m_one_sided_peak_err) continue;
        if (i == 10 || i == 16 || i == 22) continue;
        // Indexes 10, 16 and 22 have already been skipped, so without 32APSK the highest that can
        // be set is 21. With it, 23 and up are open except 27.
        bool allowed = m_enable_32apsk ? i != 27 : i <= 22;
        if (allowed) bitmap |= 1u << i;
    }
    // An unchanged map is not set again.
    if (bitmap != m_active_modcods) SetModCodMap(bitmap);
}

// Looks for a lock whose carrier offset is too large to be believed. The countdown drops by one
// per call, so the two reload constants are measured in calls of this method.
void Dvbs2RxCtrl::MonitorFalseLock() {
    if (!m_activity->IsIdle() || !m_false_lock_monitor) return;
    if (m_false_lock_countdown != 0) {
        --m_false_lock_countdown;
        return;
    }
    // Without lock the countdown stays at 0, so the next call looks again at once.
    if (!QueryPlFrameLock()) return;
    int32_t offset = GetCarrierOffset();
    // The negation is done in unsigned arithmetic: -5 gives 5, and the most negative int32_t,
    // which has no positive counterpart, gives 2147483648 without overflow.
    uint32_t magnitude = offset < 0 ? 0u - static_cast<uint32_t>(offset) : offset;
    // The sum is formed in 64 bits so that it cannot wrap. A rate of 10000000 and a range of 10000
    // give a limit of 5005000; an offset of exactly that passes, and 5005001 leads to a kick.
    uint32_t limit =
        static_cast<uint32_t>((static_cast<uint64_t>(m_effective_symbol_rate) + m_acq_range) / 2);
    if (limit < magnitude) {
        // A stopped receiver is not kicked, and since the countdown is still 0 the check repeats
        // on the next call.
        if (m_stopped) return;
        // The kick here is only a change of state and a count; no message goes to the demodulator
        // from this method. The longer pause then delays the next verdict.
        m_acq_state = DEMOD_INIT;
        ++m_demod_kick_count;
        m_false_lock_countdown = kFalseLockKickS;
        TraceLevelPrintf(4, "%s Kick Demod after 60 seconds\r\n", "MonitorFalseLock");
        return;
    }
    m_false_lock_countdown = kFalseLockCheckS;
}

// A request made while the activity is busy is dropped, not queued, and the stored frequency stays
// as it was.
void Dvbs2RxCtrl::SetRxFrequency(uint32_t hz) {
    if (!m_activity->IsIdle()) {
        TraceLevelPrintf(3, "%s", kBusyText);
        return;
    }
    TraceLevelPrintf(3, "SetRxFrequency freq=%lu\n", static_cast<unsigned long>(hz));
    // Stored before tuning because TuneToRxFrequency takes no argument.
    m_rx_frequency = hz;
    // Stopping depends on the receiver being enabled, but StartDemod below is called in either
    // case.
    if (m_config && m_config->IsRxEnabled()) StopDemod();
    RestartSearch();
    TuneToRxFrequency();
    StartDemod();
}

// The first path works through the steps in order before returning: DAC, tuner, transport stream
// line, demodulator. The other path prepares m_activity and leaves tuner and demodulator work to
// the event loop.
void Dvbs2RxCtrl::OnGetDemodKick() {
    if (IsFirstPath()) {
        Send(E_Event_SetNcrDac, Neighbour(kHestral), nullptr);
        TuneToRxFrequency();
        Send(E_Event_FESTV0900ResetTSLine, Neighbour(kStv0900), nullptr);
        RestartDemod(true);
    } else {
        // The parameters must be in place before the activities are added, because the callbacks
        // run from the loop and take no arguments from here.
        m_activity->SetDemodReady(true);
        m_activity->SetDemodParams(m_rolloff, m_acm, m_symbol_rate);
        // The third value is the frequency lowered by the NCO offset: 1500000000 with an offset of
        // 6000000 gives 1494000000. With a centred NCO it equals the first value.
        m_activity->SetTuneParams(m_rx_frequency, m_rx2_port_enable,
                                  m_rx_frequency - GetNcoOffset());
        Send(E_Event_SetNcrDac, Neighbour(kHestral), nullptr);
        GlobalEventLoop().AddActivity(m_tuner_activity.get());
        GlobalEventLoop().AddActivity(m_demod_activity.get());
    }
    if (m_config) m_config->OnDemodKick();
}

// Programs the demodulator, then initialises it with the current symbol rate, mode and roll-off.
// When the activity is busy nothing is sent and the acquisition state is left alone.
void Dvbs2RxCtrl::RestartDemod(bool flag) {
    if (!m_activity->IsIdle()) return;
    EventArgs::PaddedByte program{static_cast<uint8_t>(flag ? 1 : 0), {}};
    Send(E_Event_ProgramDemod, Neighbour(kStv0900), &program);
    // The ready flag is cleared before the init request goes out, so readiness left from an
    // earlier run is not taken for the new one.
    m_activity->SetDemodReady(false);
    EventArgs::DemodInit init;
    init.m_symbol_rate = m_symbol_rate;
    init.m_acm = m_acm ? 1 : 0;
    init.m_rolloff = m_rolloff;
    init.m_activity = m_activity->GetHandle();
    Send(E_Event_FESTV0900Init, Neighbour(kStv0900), &init);
    m_acq_state = DEMOD_SEARCH;
}

// Tuner requests pass through the demodulator's I2C repeater, so it has to be on for both of them
// and is switched off at the end. Returns the result that the tuner wrote into the request.
uint8_t Dvbs2RxCtrl::ProgramTuner(uint32_t tune_frequency) {
    uint32_t stv = Neighbour(kStv0900);
    uint32_t tuner = Neighbour(kTuner);
    // The repeater is cycled once, with a 3 ms wait, before the enable that the tuner requests
    // rely on.
    Send(E_Event_EnableI2CRep, stv, nullptr);
    BoardWaitMs(3);
    Send(E_Event_DisableI2CRep, stv, nullptr);
    Send(E_Event_EnableI2CRep, stv, nullptr);
    EventArgs::TuneRequest request;
    request.m_rx_frequency = m_rx_frequency;
    request.m_tune_frequency = tune_frequency;
    // Preset so that a request which nobody answers returns 0. The record lives on the stack and
    // is read right after Send, so the reply has to be written before Send returns.
    request.m_result = 0;
    request.m_symbol_rate = m_symbol_rate;
    request.m_bb_gain = m_bb_gain;
    // Needs room for six bytes, including the terminator.
    std::strcpy(request.m_standard, "dvbs2");
    request.m_rolloff = m_rolloff;
    Send(E_Event_ProgramTuner, tuner, &request);
    EventArgs::PgmOffset offset;
    Send(E_Event_GetPgmOffset, tuner, &offset);
    // Stored as signed, since the offset may lie on either side. It is fetched while the repeater
    // is still on.
    m_tuner_offset = static_cast<int32_t>(offset.m_offset);
    Send(E_Event_DisableI2CRep, stv, nullptr);
    return request.m_result;
}

// With an offset of 6000000 and a rate of 10000000 the cutoff is (6000000 + 5000000) * 1.25 =
// 13750000. Without an offset it is 8000000, plus the tune step when harmonic is set; the first
// formula ignores both harmonic and tune_step.
uint32_t Dvbs2RxCtrl::GetLpfCutoff(uint32_t nco_offset, uint32_t symbol_rate, bool harmonic,
                                   uint32_t tune_step) {
    double cutoff;
    if (nco_offset != 0)
        cutoff = (static_cast<double>(nco_offset) + symbol_rate / 2) * 1.25;
    else
        cutoff = symbol_rate * 0.8 + (harmonic ? static_cast<double>(tune_step) : 0.0);
    return static_cast<uint32_t>(cutoff);
}

// Guard band plus half the effective symbol rate: 1000000 and 10000000 give 6000000. A centred NCO
// gives 0, the value for which GetLpfCutoff uses its other formula.
uint32_t Dvbs2RxCtrl::GetNcoOffset() {
    if (m_nco_centred) return 0;
    return m_lower_guard_band + m_effective_symbol_rate / 2;
}

float Dvbs2RxCtrl::GetTxDcCurrent() {
    EventArgs::Current current;
    Send(E_Event_GetTxDCCurrent, Neighbour(kDiag), &current);
    return current.m_value;
}

// The two sources use different scales. Without a demodulator device the stored average is in
// hundredths, so 1234 gives 12.34; the device answers in tenths, so 123 gives 12.3. raw is written
// only in the second case, which is why callers clear it first.
float Dvbs2RxCtrl::SnrFromDemod(uint32_t& raw) {
    if (!m_owner || !m_owner->DeviceExists(Neighbour(kStv0900)))
        return static_cast<float>(m_average_snr) / 100.0f;
    EventArgs::CarrierSnr reply;
    Send(E_Event_FESTV0900CarrierGetSNR, Neighbour(kStv0900), &reply);
    raw = reply.m_raw;
    return static_cast<float>(reply.m_snr_tenths) / 10.0f;
}

// -100 means no reading, either because the activity is busy or because there is no lock. The lock
// test here goes through OnGetDmdLckStatus.
float Dvbs2RxCtrl::GetSnrWithRaw(uint32_t& raw) {
    raw = 0;
    if (!m_activity->IsIdle()) return -100.0f;
    EventArgs::PaddedByte locked;
    OnGetDmdLckStatus(&locked);
    if (!locked.m_value) return -100.0f;
    return SnrFromDemod(raw);
}

// Differs from GetSnrWithRaw only in its lock test, which asks the demodulator for frame lock.
float Dvbs2RxCtrl::GetSnrDb(uint32_t& raw) {
    raw = 0;
    if (!m_activity->IsIdle() || !QueryPlFrameLock()) return -100.0f;
    return SnrFromDemod(raw);
}

// Reading also clears the device's counter, so each call consumes the errors since the last one.
// Readings of 3 and then 2 give deltas 3 and 2 and totals 3 and 5. When busy both outputs are 0,
// but the running total is kept.
void Dvbs2RxCtrl::GetCrcErrorCounts(uint32_t& delta, uint32_t& cumulative) {
    delta = 0;
    cumulative = 0;
    if (!m_activity->IsIdle()) return;
    EventArgs::Word errors;
    Send(E_Event_FESTV0900GetBBFrameCRCErrors, Neighbour(kStv0900), &errors);
    delta = errors.m_value;
    Send(E_Event_FESTV0900ResetBBFrameCRCErrors, Neighbour(kStv0900), nullptr);
    m_crc_errors += delta;
    cumulative = m_crc_errors;
}

bool Dvbs2RxCtrl::IsNcrLocked() {
    EventArgs::PaddedByte locked;
    GetNcrLockStatus(&locked);
    return locked.m_value != 0;
}

// A busy activity gives 0, which looks the same as a real 0 from the device. For the lock queries
// built on this, busy therefore reads as not locked.
uint8_t Dvbs2RxCtrl::QueryByte(uint32_t event) {
    if (!m_activity->IsIdle()) return 0;
    EventArgs::PaddedByte reply;
    Send(event, Neighbour(kStv0900), &reply);
    return reply.m_value;
}

uint32_t Dvbs2RxCtrl::QueryWord(uint32_t event) {
    if (!m_activity->IsIdle()) return 0;
    EventArgs::Word reply;
    Send(event, Neighbour(kStv0900), &reply);
    return reply.m_value;
}

// These wrappers differ only in event code and width. An event must go through the helper whose
// record matches its reply, since the receiver gets nothing but an untyped pointer.
uint8_t Dvbs2RxCtrl::QueryPlFrameLock() { return QueryByte(E_Event_GetPLFrameLock); }
uint32_t Dvbs2RxCtrl::QueryDemodLockTime() { return QueryWord(E_Event_GetDemodLockTime); }
uint8_t Dvbs2RxCtrl::QueryShortFrame() { return QueryByte(E_Event_FESTV0900GetFrameLength); }
uint8_t Dvbs2RxCtrl::QueryPilotStatus() { return QueryByte(E_Event_FESTV0900GetPilotStatus); }
uint8_t Dvbs2RxCtrl::QueryCarrierLock() { return QueryByte(E_Event_FESTV0900GetCarrierLock); }
uint8_t Dvbs2RxCtrl::QueryBbFrameCrcLock() { return QueryByte(E_Event_FESTV0900GetBBFrameCRCLock); }
uint32_t Dvbs2RxCtrl::QuerySymbolRate() { return QueryWord(E_Event_FESTV0900GetSymRate); }
uint32_t Dvbs2RxCtrl::QueryModcod() { return QueryWord(E_Event_FESTV0900GetModCod); }

// Uses the stored average and the config's sync state, so it sends no request to the demodulator.
// An average of 1234 is returned as 12.34.
float Dvbs2RxCtrl::GetAveragedSnrDb() {
    if (!m_activity->IsIdle() || !m_config || !m_config->IsPlFrameInSync()) return -100.0f;
    return static_cast<float>(m_average_snr) / 100.0f;
}

// ---- Events ----

void Dvbs2RxCtrl::OnRxGetGndDelay(void* argument) {
    // Handlers with data follow one pattern: a null argument is ignored, and a reply is written
    // straight into the sender's record.
    if (argument) As<EventArgs::Word>(argument)->m_value = GetGroundDelay();
}
void Dvbs2RxCtrl::OnRxOn(void*) { StartDemod(); }
void Dvbs2RxCtrl::OnRxOff(void*) { StopDemod(); }
void Dvbs2RxCtrl::OnGetPwmMode(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_pointing_by_console ? 0 : 1;
}
void Dvbs2RxCtrl::OnSetPwmMode(void* argument) {
    if (argument) m_pointing_by_console = As<EventArgs::Byte>(argument)->m_value != 0;
}
void Dvbs2RxCtrl::OnGetPlLostCount(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_demod_unlock_count;
}
// The record's options are the sender's: read here, never kept.
void Dvbs2RxCtrl::OnReloadDfoe(void* argument) {
    if (!argument) return;
    auto* record = As<EventArgs::ReloadDfoe>(argument);
    ReloadDfoe(record->m_options);
    // Set whether or not a new bitmap was found, so it confirms only that the request was handled.
    record->m_reply = 1;
}
void Dvbs2RxCtrl::OnCheckAcqStatus(void*) { CheckAcqStatus(); }
void Dvbs2RxCtrl::OnCheckTsFifoStatus(void*) { CheckTSFifoStatus(); }
void Dvbs2RxCtrl::OnGetRawAgcGainEvent(void* argument) { OnGetRawAgcGain(argument); }
void Dvbs2RxCtrl::OnGetRxFreq(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_rx_frequency;
}
void Dvbs2RxCtrl::OnGetSnrEvent(void* argument) { OnGetSnr(argument); }
void Dvbs2RxCtrl::OnGetCarrierOffset(void* argument) {
    // The argument is a bare int32_t rather than a Word record, because the offset can be
    // negative.
    if (argument) *As<int32_t>(argument) = GetCarrierOffset();
}
void Dvbs2RxCtrl::OnGetDigiRcvrLvlEvent(void* argument) { OnGetDigiRcvrLvl(argument); }
void Dvbs2RxCtrl::OnGetModCodMap(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_active_modcods;
}
void Dvbs2RxCtrl::OnRxIsOn(void* argument) {
    // Reads as off when there is no config object.
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_config && m_config->IsRxEnabled();
}
void Dvbs2RxCtrl::OnGetNcrLockStatus(void* argument) { GetNcrLockStatus(argument); }
void Dvbs2RxCtrl::OnMonitorAcmEvent(void* argument) {
    if (argument) OnMonitorAcm(*As<int32_t>(argument));
}
void Dvbs2RxCtrl::OnGetRxPwr(void* argument) {
    if (argument) As<EventArgs::FloatReply>(argument)->m_value = GetRxPower();
}
void Dvbs2RxCtrl::OnSetRxFreq(void* argument) {
    if (argument) SetRxFrequency(As<EventArgs::Word>(argument)->m_value);
}
void Dvbs2RxCtrl::OnGetRawSnrEvent(void* argument) { OnGetRawSnr(argument); }
void Dvbs2RxCtrl::OnGetRawSnr2Event(void* argument) { OnGetRawSnr2(argument); }
void Dvbs2RxCtrl::OnGetDmdLckStatusEvent(void* argument) { OnGetDmdLckStatus(argument); }
void Dvbs2RxCtrl::OnUpdateAveSnr(void* argument) {
    // Held in hundredths, as the readers divide by 100. No demodulator reading is taken here.
    if (argument) m_average_snr = *As<int32_t>(argument);
}
void Dvbs2RxCtrl::OnGetDemodKickEvent(void*) { OnGetDemodKick(); }
void Dvbs2RxCtrl::OnGetNcrRefClkDac(void* argument) {
    // The reply is 1, not 0, when there is no config object.
    if (argument)
        As<EventArgs::Word>(argument)->m_value = m_config ? m_config->GetNcrRefClkDac() : 1;
}
void Dvbs2RxCtrl::OnSetConsolePwmVoltage(void* argument) {
    if (argument) SetPwmVoltage(As<EventArgs::Word>(argument)->m_value);
}
void Dvbs2RxCtrl::OnGetTdmLstCount(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_ncr_lost_count;
}
void Dvbs2RxCtrl::OnGetRxOnlyModeEvent(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_rx_only ? 1 : 0;
}
void Dvbs2RxCtrl::OnGetDemodTimeout(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_demod_timeout;
}
void Dvbs2RxCtrl::OnMonitorFalseLockEvent(void*) { MonitorFalseLock(); }
void Dvbs2RxCtrl::OnRxSetSymbolRate(void* argument) {
    if (argument) SetSymbolRate(As<EventArgs::Word>(argument)->m_value);
}
// Only stores the value; it reaches the hardware with the next ProgramTuner or RestartDemod.
void Dvbs2RxCtrl::OnSetRollOff(void* argument) {
    if (argument) m_rolloff = As<EventArgs::FloatReply>(argument)->m_value;
}
void Dvbs2RxCtrl::OnGetRollOff(void* argument) {
    if (argument) As<EventArgs::FloatReply>(argument)->m_value = m_rolloff;
}
void Dvbs2RxCtrl::OnGetRxSpectralInv(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_spectral_inversion ? 1 : 0;
}
// Stores the setting without sending anything to the demodulator.
void Dvbs2RxCtrl::OnSetRxSpectralInv(void* argument) {
    if (argument) m_spectral_inversion = As<EventArgs::Byte>(argument)->m_value != 0;
}

// ---- Console ----

bool Dvbs2RxCtrl::RegisterCommands() {
    RxCtrl::RegisterCommands();
    bool first = IsFirstPath();
    // Each row fills one of the two handler pointers and leaves the other null; the loop below
    // uses that to choose the registration overload.
    struct Row {
        const char* m_suffix;
        const char* m_help;
        uint32_t m_access;
        bool m_debug;
        ConsoleHandler m_handler;
        ConsoleSessionHandler m_session_handler;
    };
    const Row rows[] = {
        {"/freq", " Frequency", 0xEFFFFFFE, false, nullptr,
         &SessionTrampoline<&Dvbs2RxCtrl::FreqCommand>},
        {"/symrate", " Symbolrate", 4, false, &WritableTrampoline<&Dvbs2RxCtrl::SymrateCommand>,
         nullptr},
        {"/enable", " Enable", 4, false, &WritableTrampoline<&Dvbs2RxCtrl::EnableCommand>, nullptr},
        {"/grounddelay", " Ground Delay", 0xEFFFFFFE, true,
         &WritableTrampoline<&Dvbs2RxCtrl::GroundDelayCommand>, nullptr},
        {"/pointing", " Pointing", 4, false, nullptr,
         &SessionTrampoline<&Dvbs2RxCtrl::PointingCommand>},
    };
    for (const Row& row : rows) {
        // Both paths share the table and differ in prefix: "/freq" becomes "rx/freq" on the first
        // path and "rx2/freq" on the other.
        std::string path = std::string(first ? "rx" : "rx2") + row.m_suffix;
        std::string help = std::string(first ? "Rx" : "Rx2") + row.m_help;
        if (row.m_session_handler)
            ConsoleRegisterCommand(row.m_access, row.m_session_handler, this, path.c_str(),
                                   help.c_str(), row.m_debug);
        else
            ConsoleRegisterCommand(row.m_access, row.m_handler, this, path.c_str(), help.c_str(),
                                   row.m_debug);
    }
    RegisterFamilyCommands();
    return true;
}

// Kept out of the table above, so the command exists only once this is called. The result is that
// of the registration itself.
bool Dvbs2RxCtrl::RegisterFlmCommand() {
    bool first = IsFirstPath();
    return ConsoleRegisterCommand(
        4, &WritableTrampoline<&Dvbs2RxCtrl::FlmCommand>, this, first ? "rx/flm" : "rx2/flm",
        first ? "Rx False Lock Monitor" : "Rx2 False Lock Monitor", false);
}

void Dvbs2RxCtrl::FreqCommand(Console::Session* session, int argc, const char* const argv[]) {
    Writable& out = *Out(session);
    if (!m_activity->IsIdle()) {
        out.Printf("%s", kBusyText);
        return;
    }
    // This bit of the access level is needed to change the frequency. Without it any argument only
    // prints the read-only usage line.
    bool allowed = (session->GetAccessLevel() & 4) != 0;
    if (argc >= 2) {
        if (std::strcmp(argv[1], "help") == 0 || !allowed) {
            out.Printf(allowed ? "Usage: r%s freq <freq(MHz)>\n" : "Usage: r%s freq\n", PathText());
            return;
        }
        uint32_t hz = 0;
        if (!ReadMegahertz(argv[1], hz)) {
            out.Printf("Usage: r%s freq <freq(MHz)>\n", PathText());
            return;
        }
        SetRxFrequency(hz);
    }
    // Reached both with and without an argument, and prints the stored value, so after a change it
    // shows what was kept.
    out.Printf("R%s Frequency = %9.4f MHz\n", PathText(),
               static_cast<double>(m_rx_frequency) / 1000000.0);
}

void Dvbs2RxCtrl::SymrateCommand(Writable& out, int argc, const char* const argv[]) {
    if (!m_activity->IsIdle()) {
        out.Printf("%s", kBusyText);
        return;
    }
    if (argc < 2) {
        out.Printf("R%s Symrate = %lu sym/s\n", PathText(),
                   static_cast<unsigned long>(m_symbol_rate));
        return;
    }
    uint32_t symbols = 0;
    if (std::strcmp(argv[1], "help") == 0 || !ReadWord(argv[1], symbols)) {
        out.Printf("Usage: r%s symrate\n", PathText());
        return;
    }
    SetSymbolRate(symbols);
    // Prints the member rather than the typed number, so the line shows whatever SetSymbolRate
    // left in place.
    out.Printf("R%s SymbolRate = %lu sym/s\n", PathText(),
               static_cast<unsigned long>(m_symbol_rate));
}

void Dvbs2RxCtrl::EnableCommand(Writable& out, int argc, const char* const argv[]) {
    if (!m_activity->IsIdle()) {
        out.Printf("%s", kBusyText);
        return;
    }
    // Exactly one argument is accepted. Having none, "help" or several leads to the general usage
    // line at the end.
    if (argc == 2 && std::strcmp(argv[1], "help") != 0) {
        if (std::strcmp(argv[1], "on") == 0) {
            StartDemod();
        } else if (std::strcmp(argv[1], "off") == 0) {
            StopDemod();
        } else {
            // An unknown word gets the present state in place of the choices: with the receiver
            // enabled the line ends in "enable on".
            bool on = m_config && m_config->IsRxEnabled();
            out.Printf("Usage: r%s enable %s\n", PathText(), on ? "on" : "off");
        }
        return;
    }
    out.Printf("Usage: r%s enable on/off\n", PathText());
}

void Dvbs2RxCtrl::GroundDelayCommand(Writable& out, int argc, const char* const argv[]) {
    if (!m_activity->IsIdle()) {
        out.Printf("%s", kBusyText);
        return;
    }
    if (argc < 2) {
        out.Printf("R%s Ground Delay = %lu \n", PathText(),
                   static_cast<unsigned long>(GetGroundDelay()));
        return;
    }
    uint32_t delay = 0;
    if (std::strcmp(argv[1], "help") == 0 || !ReadWord(argv[1], delay)) {
        out.Printf("Usage: r%s groundelay <value>\n", PathText());
        return;
    }
    // Changes the member only. The printed value comes from GetGroundDelay, as it does when the
    // command is given no argument.
    m_ground_delay = delay;
    out.Printf("R%s Ground Delay = %lu\n", PathText(),
               static_cast<unsigned long>(GetGroundDelay()));
}

void Dvbs2RxCtrl::PrintReminder(Writable& out) {
    out.Printf("%s\n", m_pointing_by_console ? kReminderConsole : kReminderPwm);
}

// Asks for the state afresh instead of echoing a request, so after "on" or "off" the line shows
// what the pointing owner reports.
void Dvbs2RxCtrl::ReportPointing(Writable& out, const char* name) {
    EventArgs::PaddedByte on;
    Send(E_Event_GetPointing, DEV_COMMON_EXT, &on);
    out.Printf("%s = %s\n", name, on.m_value ? "on" : "off");
}

// Words are compared without regard to case, unlike in the other commands here. argv[0] must hold
// the command name, as it is used in the messages.
void Dvbs2RxCtrl::PointingCommand(Console::Session* session, int argc, const char* const argv[]) {
    Writable& out = *Out(session);
    if (!m_activity->IsIdle()) {
        out.Printf("%s", kBusyText);
        return;
    }
    const char* name = argv[0];
    if (argc < 2) {
        ReportPointing(out, name);
        return;
    }
    const char* word = argv[1];
    // Switches between PWM and console control. A successful change prints nothing; "mode" alone
    // shows the current choice.
    if (strcasecmp(word, "mode") == 0) {
        if (argc < 3) {
            out.Printf("Pointing mode is %s\n", m_pointing_by_console ? "Console" : "PWM");
        } else if (strcasecmp(argv[2], "pwm") == 0) {
            m_pointing_by_console = false;
        } else if (strcasecmp(argv[2], "console") == 0) {
            m_pointing_by_console = true;
        } else {
            out.Printf("usage: %s [enable|disable|on|off|mode <pwm,console>]\n", name);
        }
    } else if (strcasecmp(word, "enable") == 0) {
        // Grants permission for this session without turning pointing on. "disable" only withdraws
        // it and sends no event, so pointing that is already on stays on.
        session->SetVariable(kPointingVariable, 1);
        PrintReminder(out);
    } else if (strcasecmp(word, "disable") == 0) {
        session->SetVariable(kPointingVariable, 0);
    } else if (strcasecmp(word, "on") == 0 || strcasecmp(word, "off") == 0) {
        // "off" needs the permission as well as "on". A refusal prints the reminder and sends
        // nothing.
        if (session->GetVariable(kPointingVariable) != 1) {
            out.Printf(
                "rx pointing command disabled.\nuse \"rx pointing enable first\" & then \"rx "
                "pointing on\" to enable command\n\n");
            PrintReminder(out);
            return;
        }
        EventArgs::Byte on{static_cast<uint8_t>(strcasecmp(word, "on") == 0 ? 1 : 0)};
        Send(E_Event_SetPointing, DEV_COMMON_EXT, &on);
        ReportPointing(out, name);
    } else {
        out.Printf("usage: %s [enable|disable|on|off]\n", name);
    }
}

// No busy test is needed, since only a flag changes. While it is off MonitorFalseLock returns
// before counting down, so monitoring later resumes from the count where it stopped.
void Dvbs2RxCtrl::FlmCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc < 2) {
        out.Printf("R%s False Lock Monitor: %s\n", PathText(), m_false_lock_monitor ? "on" : "off");
    } else if (std::strcmp(argv[1], "on") == 0) {
        m_false_lock_monitor = true;
    } else if (std::strcmp(argv[1], "off") == 0) {
        m_false_lock_monitor = false;
    } else {
        out.Printf("Usage: r%s flm on/off\n", PathText());
    }
}

}  // namespace Morvane

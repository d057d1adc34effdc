/*
 * Turns typed calls about the board into events sent through the board controller, and answers the
 * events that arrive for this facade. An outgoing call fills a record on the stack, passes its
 * address to Send and reads the reply from the same record, so an undelivered event yields the
 * record's starting value. Incoming events go through HandleEvent, which finds the handler in the
 * table that RegisterEvents fills, so registration has to come first. Calibration, transmit chain
 * and burst work is forwarded to objects that may be absent, in which case calls do nothing or
 * return a neutral value. ExtDevice, at the end, creates the facade, loads its options and passes
 * events to it.
 */
#include "board/ext_intf.h"

#include <cstring>
#include <new>
#include <set>

#include "board/antenna_ctrl.h"
#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/led_api.h"
#include "board/led_object.h"
#include "board/mdm_ctrl.h"
#include "board/state/rx_only_mode.h"
#include "board/tx_chain.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

ExtIntfHooks g_hooks;
// While this is null, ReloadCalibration leaves the facade without a calibration of its own and
// still reports success.
CalibrationCreator g_calibration_creator = nullptr;
// Borrowed, never deleted here. While set, it takes precedence over the facade's own calibration,
// see Calibration().
BCalibration* g_tx_calibration = nullptr;

// Pause in Pointing between switching the transmit 10 MHz off and asking for the PWM mode and the
// transmit DC.
constexpr uint32_t kPointingWaitMs = 500;

// Asks one yes/no question of the board, chosen by member pointer. Without a queries object the
// answer is 0, so a caller cannot tell "no" from "not available".
uint8_t CapabilityByte(bool (BoardQueries::*query)() const) {
    BoardQueries* queries = GetBoardQueries();
    return queries && (queries->*query)() ? 1 : 0;
}

// An unchecked cast: nothing in the argument says what type it has. The sender and the handler of
// a code must therefore use the same record type, and changing one means changing the other.
template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

}  // namespace

// Copies the whole set, so later changes to the caller's struct have no effect until it is set
// again.
void SetExtIntfHooks(const ExtIntfHooks& hooks) { g_hooks = hooks; }
void SetCalibrationCreator(CalibrationCreator creator) { g_calibration_creator = creator; }
// The caller keeps ownership and has to keep the object alive while it is set; setting null makes
// the facade fall back to its own calibration.
void SetTxCalibration(BCalibration* calibration) { g_tx_calibration = calibration; }
BCalibration* GetTxCalibration() { return g_tx_calibration; }

ExtIntf::ExtIntf(BoardCtrl* owner, uint32_t id, uint32_t family)
    : Interface(owner, id), m_mute(owner), m_family(family) {
    // Running out of memory leaves this null instead of throwing; ReloadHandshake tries again when
    // the options switch the handshake on.
    m_antenna = new (std::nothrow) AntennaCtrl(this);
}

ExtIntf::~ExtIntf() {
    // The console command holds this object as its context, so it is withdrawn before anything it
    // reaches is deleted. The name must match the one used in RegisterCalibrationCommands.
    if (m_calibration_commands) ConsoleRemoveCommand("cal/atten2");
    delete m_calibration;
    m_calibration = nullptr;
    delete m_antenna;
    m_antenna = nullptr;
    m_events.clear();
}

// Builds the table HandleEvent searches. A code without an entry is reported as not handled, which
// is why codes that need no action still have one, pointing to OnNothing. Two codes may share a
// handler: E_Event_SetMaxPower and E_Event_SetCalMaxPower both end in OnSetMaxPowerRecord.
bool ExtIntf::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_TimerTick, &ExtIntf::OnTimerTick},
        {E_Event_GetPointing, &ExtIntf::OnGetPointing},
        {E_Event_SetPointing, &ExtIntf::OnSetPointing},
        {E_Event_NewState, &ExtIntf::OnNewState},
        {E_Event_DisplayPowerTable, &ExtIntf::OnNothing},
        {E_Event_IsIFL10, &ExtIntf::OnIsIfl10},
        {E_Event_DualClkDriftPPB, &ExtIntf::OnDualClkDriftPpb},
        {E_Event_TxMute, &ExtIntf::OnTxMute},
        {E_Event_TxRegister, &ExtIntf::OnTxRegister},
        {E_Event_TxUnRegister, &ExtIntf::OnTxUnRegister},
        {E_Event_TxUnMute, &ExtIntf::OnTxUnMute},
        {E_Event_SetMaxPower, &ExtIntf::OnSetMaxPowerRecord},
        {E_Event_ExpectedBtpSeq, &ExtIntf::OnExpectedBtpSeq},
        {E_Event_GetRefClockDAC, &ExtIntf::OnGetRefClockDac},
        {E_Event_ModemIsUnlocked, &ExtIntf::OnModemIsUnlocked},
        {E_Event_GetTxBndPassCutoffDefFreq, &ExtIntf::OnGetTxBndPassCutoffDefFreq},
        {E_Event_GetTxDC, &ExtIntf::OnGetTxDc},
        {E_Event_GetFreqBndCO, &ExtIntf::OnGetFreqBndCo},
        {E_Event_ModemIsLocked, &ExtIntf::OnModemIsLocked},
        {E_Event_GetInstance_GetTxBndPasFltr, &ExtIntf::OnGetTxBndPasFltr},
        {E_Event_GetOprSnr, &ExtIntf::OnGetOprSnr},
        {E_Event_GetRxPwrDetectType, &ExtIntf::OnGetRxPwrDetectType},
        {E_Event_CptCarrierSupp, &ExtIntf::OnCptCarrierSupp},
        {E_Event_CmpPhaseGainImb, &ExtIntf::OnCmpPhaseGainImb},
        {E_Event_SetInitAtten, &ExtIntf::OnSetInitAtten},
        {E_Event_SetFreqCal, &ExtIntf::OnSetFreqCal},
        {E_Event_SetTx10MHz, &ExtIntf::OnSetTx10MHz},
        {E_Event_SetTxDC, &ExtIntf::OnNothing},
        {E_Event_ComputeAtten, &ExtIntf::OnComputeAttenRecord},
        {E_Event_10MOn, &ExtIntf::On10MOn},
        {E_Event_ServiceReset, &ExtIntf::OnServiceReset},
        {E_Event_GetMuteVal, &ExtIntf::OnGetMuteVal},
        {E_Event_isFanMonitorEnabled, &ExtIntf::OnIsFanMonitorEnabled},
        {E_Event_AntennaSerialSetDTR, &ExtIntf::OnAntennaSerialSetDtr},
        {E_Event_ComputeRxPower, &ExtIntf::OnComputeRxPower},
        {E_Event_GetModError, &ExtIntf::OnGetModError},
        {E_Event_FndAlcDac, &ExtIntf::OnFndAlcDac},
        {E_Event_ScpcFrceUnMute, &ExtIntf::OnScpcFrceUnMute},
        {E_Event_SetCalMaxPower, &ExtIntf::OnSetMaxPowerRecord},
        {E_Event_SetCalAlgo, &ExtIntf::OnSetCalAlgo},
        {E_Event_IsTxKeyLineCapable, &ExtIntf::OnIsTxKeyLineCapable},
        {E_Event_GetKeyLineStatus, &ExtIntf::OnGetKeyLineStatus},
        {E_Event_SetFrameStartDelay, &ExtIntf::OnSetFrameStartDelay},
        {E_Event_SetBandSelectCutoff, &ExtIntf::OnSetBandSelectCutoff},
        {E_Event_GetFPGAPrefixString, &ExtIntf::OnGetFpgaPrefix},
        {E_Event_GetFPGA1Type, &ExtIntf::OnGetFpga1Type},
        {E_Event_SetODU_TxRef, &ExtIntf::OnSetOduTxRef},
        {E_Event_IsTxIFLDCSupport, &ExtIntf::OnIsTxIflDcSupport},
        {E_Event_isTenMhzCapable, &ExtIntf::OnIsTenMhzCapable},
        {E_Event_IsRxIflOscMuxPresent, &ExtIntf::OnIsRxIflOscMuxPresent},
        {EVENT_ISPWMMODEEXT, &ExtIntf::OnIsPwmModeExt},
        {EVENT_GETDMDLCKSTATUSEXT, &ExtIntf::OnGetDmdLckStatusExt},
        {EVENT_GETRXPWREXT, &ExtIntf::OnGetRxPwrExt},
        {EVENT_GETSNREXT, &ExtIntf::OnGetSnrExt},
        {EVENT_SETCONSOLEPWMVOLTAGEEXT, &ExtIntf::OnSetConsolePwmVoltageExt},
        {E_Event_isFiftyMhzCapable, &ExtIntf::OnIsFiftyMhzCapable},
        {E_Event_is27MhzCapable, &ExtIntf::OnIs27MhzCapable},
    };
    // Assignment replaces an existing entry, so calling this again is harmless; had two rows the
    // same code, the later one would win.
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

// Declares the facade as the sender of every code it sends, for the
// registry's listings: a code goes to whoever registered it, except where
// the handler is fixed (the ciphers, the timer manager, and the codes whose
// handler differs from the one that registered them).
bool ExtIntf::SubscribeEvents() {
    // Without a board controller there is no registry to tell, and that counts as success.
    if (!m_owner) return true;
    // Codes already declared with a named handler. The loop at the end skips them, so that they
    // are not declared a second time for whichever device registered the code first.
    std::set<uint32_t> fixed;
    auto to = [&](uint32_t code, uint32_t handler) {
        fixed.insert(code);
        m_owner->SubscribeEventOf(code, m_id, handler);
    };
    // Codes are only collected here and declared after all fixed ones are known, since a code can
    // turn out to be fixed further down.
    std::vector<uint32_t> plain;
    auto declare = [&](uint32_t code, uint32_t destination) {
        if (destination == DEV_RX1_CRYPT || destination == DEV_TX_CRYPT)
            to(code, destination);
        else
            plain.push_back(code);
    };
// The operations list is expanded with these two macros, turning every entry into a call of
// declare. An operation added to that list is thus declared without a change here; events sent by
// hand-written code have to be added below.
#define MRV_EXT_OP(name, code, destination, form) declare(code, destination);
#define MRV_EXT_PATH_OP(name, code, destination, form) declare(code, destination);
    MRV_EXT_OPERATIONS
#undef MRV_EXT_OP
#undef MRV_EXT_PATH_OP
    for (uint32_t code :
         {405u, 190u, 118u, uint32_t(E_Event_GetNCRLockStatus), uint32_t(E_Event_GetSynthLock),
          uint32_t(E_Event_AdrfLockStatus), uint32_t(E_Event_SetPwrLvl),
          uint32_t(E_Event_ScpcCalculteLocalOff), uint32_t(E_Event_GetTxDCCurrent)})
        plain.push_back(code);
    // Uses the same device list as SetTimerManager, as it stands at this moment; the list depends
    // on the family, the upstream mode and the second demodulator.
    for (uint32_t id : TimerDevices()) to(E_Event_SetMgr, id);
    to(E_Event_GetMgr, DEV_TX_TXCTRL);
    to(E_Event_GetMgr, DEV_RX1_HESTRAL);
    to(E_Event_RxIsOn, DEV_TX_TXCTRL);
    to(E_Event_GetDemodAgcDacData, DEV_RX1_EXPBRD);
    to(E_Event_GetRefClkDacData, DEV_RX1_EXPBRD);
    to(E_Event_GetNcrRefClkDAC, DEV_RX1_RXCTRL);
    to(E_Event_SetCmnCtrlFrcTxBndSel, DEV_TX_EXPBRD);
    // Several operations may send the same code. The insertion succeeds only the first time, so
    // each plain code is declared once.
    std::set<uint32_t> done;
    for (uint32_t code : plain) {
        if (!fixed.count(code) && done.insert(code).second) m_owner->SubscribeEvent(code, m_id);
    }
    return true;
}

// Applies the options in steps: facade settings, mute, calibration, handshake. It can run
// repeatedly, so each setting is first put back to its default. A failing calibration ends the
// reload before the handshake is touched.
bool ExtIntf::Reload(Options* options) {
    m_options = options;
    // Cleared first so that the value is 0 for families other than 6 and whenever the board
    // queries are absent.
    m_vorna_cutoff = 0;
    if (m_family == 6 && GetBoardQueries())
        m_vorna_cutoff = GetBoardQueries()->GetTxBandPassCutoffDefaultFreq();
    m_console_pointing = false;
    if (options) {
        GroupGetBool(options->GetGroup("ODU", false), "odu_enable_dc_console_pointing",
                     &m_console_pointing, false);
    }
    m_mute.Reload(options);
    if (!ReloadCalibration(options)) return false;
    return ReloadHandshake(options);
}

// Replaces the facade's own calibration with a new object made for the family. Having no creator,
// or a creator that returns null, is not an error; only a calibration that exists and cannot load
// its options makes this return false.
bool ExtIntf::ReloadCalibration(Options* options) {
    delete m_calibration;
    m_calibration = g_calibration_creator ? g_calibration_creator(m_family) : nullptr;
    if (m_calibration && m_family == 1)
        TraceLevelPrintf(0, "ExtIntf Reload YltraBoardCalibration new successful>>>>>>>>>\n");
    if (m_calibration && m_family == 4)
        TraceLevelPrintf(0, "ExtIntf Reload KelvraBoardCalibration new successful>>>>>>>>>\n");
    if (m_calibration && !m_calibration->Reload(options)) {
        TraceLevelPrintf(0, "Modem calibration loading failed\n");
        return false;
    }
    // Reached only after a successful load. The atten2 command exists for family 6 alone.
    if (m_calibration && m_family == 6) RegisterCalibrationCommands();
    return true;
}

void ExtIntf::RegisterCalibrationCommands() {
    // Reload can run many times but the command must be registered once. After a failed
    // registration the flag is still false, so the next reload tries again.
    if (m_calibration_commands) return;
    m_calibration_commands = ConsoleRegisterCommand(4, &ExtIntf::CalAtten2Command, this,
                                                    "cal/atten2", "Override Atten2 setting", false);
}

// Static because the console calls it with a plain context pointer, which is the facade given at
// registration. The current value is printed in every case that gets past the first checks: "cal
// atten2 12" sets 12 and prints what is read back, and without a number it only prints. With no
// calibration loaded the printed value is -1.
int ExtIntf::CalAtten2Command(void* context, Console::Session* session, int argc,
                              const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (!context || !session) return 0;
    auto* facade = static_cast<ExtIntf*>(context);
    int32_t value = 0;
    // "help" is excluded explicitly and falls to the usage line below, as do a word that does not
    // parse and more than one argument.
    if (argc == 2 && std::strcmp(argv[1], "help") != 0 && ParseIntValue(argv[1], value)) {
        facade->SetAtten2(value);
    } else if (argc > 1) {
        // A word that is no number changes nothing.
        session->Printf("Usage: cal atten2 <value>\n");
    }
    session->Printf("cal atten2 %d\n", static_cast<int>(facade->GetAtten2()));
    return 0;
}

// Creates or removes the antenna control. The handshake is on only if the MOBILE group sets both
// is_mobile and tx_handshake_enabled; the second key is not even read for a board that is not
// mobile. Switched off, the object is deleted and the reload succeeds.
bool ExtIntf::ReloadHandshake(Options* options) {
    bool mobile = false;
    bool handshake = false;
    Group* group = options ? options->GetGroup("MOBILE", false) : nullptr;
    GroupGetBool(group, "is_mobile", &mobile, false);
    if (mobile) GroupGetBool(group, "tx_handshake_enabled", &handshake, false);
    if (!handshake) {
        delete m_antenna;
        m_antenna = nullptr;
        return true;
    }
    // Made again after a reload that switched the handshake off, so that
    // switching it back on works.
    if (!m_antenna) {
        m_antenna = new (std::nothrow) AntennaCtrl(this);
        // SetTimerManager may have run before this object existed, so the remembered manager is
        // handed over here; otherwise the new object would go without one until the next
        // SetTimerManager call.
        if (m_antenna && m_timer_manager)
            m_antenna->SetManager(static_cast<Timer::Manager*>(m_timer_manager));
    }
    if (!m_antenna) {
        TraceLevelPrintf(0, "AntennaCtrl object failed\n");
        return false;
    }
    // The order is manager, Init, Reload. A failure in either of the last two fails the whole
    // configuration.
    if (!m_antenna->Init()) {
        TraceLevelPrintf(0, "AntennaCtrl Init failed\n");
        return false;
    }
    if (!m_antenna->Reload(options)) {
        TraceLevelPrintf(0, "AntennaCtrl Reload failed\n");
        return false;
    }
    return true;
}

// True means that the code has an entry in the table, not that something was done: handlers given
// a null argument mostly return quietly, and the result is still true.
bool ExtIntf::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// The way out for events sent from this file, with the facade's id as sender. Callers pass the
// address of a local record and read it as soon as this returns, so the destination has to finish
// with the argument before SendEvent returns and must not keep the pointer.
bool ExtIntf::Send(uint32_t event, uint32_t destination, void* argument) {
    return m_owner && m_owner->SendEvent(event, m_id, destination, argument);
}

// Device ids of the second receive path lie 16 above those of the first: DEV_RX1_RXCTRL is 47, so
// its counterpart is 63. The second id is checked for existence first, and an absent one is
// refused without sending; the first path is sent to unchecked.
bool ExtIntf::PathSend(uint32_t event, uint32_t first, void* argument, bool second_path) {
    uint32_t destination = second_path ? first + 16 : first;
    if (second_path && !DeviceExists(destination)) return false;
    return Send(event, destination, argument);
}

bool ExtIntf::Command(uint32_t event, uint32_t destination) {
    return Send(event, destination, nullptr);
}

// The delivery result is dropped, so an undelivered event returns the starting value of the record
// and looks like an ordinary reply. Callers that need to know use Send directly.
uint32_t ExtIntf::Query(uint32_t event, uint32_t destination) {
    EventArgs::Word reply;
    Send(event, destination, &reply);
    return reply.m_value;
}

bool ExtIntf::Set(uint32_t event, uint32_t destination, uint32_t value) {
    EventArgs::Word record{value};
    return Send(event, destination, &record);
}

// An absent second path answers 0 without sending anything. The sibling PathSet reports the same
// situation as false.
uint32_t ExtIntf::PathQuery(uint32_t event, uint32_t first, bool second_path) {
    uint32_t destination = second_path ? first + 16 : first;
    if (second_path && !DeviceExists(destination)) return 0;
    return Query(event, destination);
}

bool ExtIntf::PathSet(uint32_t event, uint32_t first, uint32_t value, bool second_path) {
    uint32_t destination = second_path ? first + 16 : first;
    if (second_path && !DeviceExists(destination)) return false;
    return Set(event, destination, value);
}

bool ExtIntf::PathCommand(uint32_t event, uint32_t first, bool second_path) {
    return PathSend(event, first, nullptr, second_path);
}

// Borrows the Power record because the value is a double. The typed helpers here differ only in
// their record, which has to match what the receiving device writes.
double ExtIntf::QueryDouble(uint32_t event, uint32_t destination) {
    EventArgs::Power reply;
    Send(event, destination, &reply);
    return reply.m_value;
}

// The reply comes as an untyped pointer in the timer manager record; the caller casts it and does
// not become its owner through this call.
void* ExtIntf::QueryPointer(uint32_t event, uint32_t destination) {
    EventArgs::TimerManager reply;
    Send(event, destination, &reply);
    return reply.m_manager;
}

uint8_t ExtIntf::QueryByte(uint32_t event, uint32_t destination) {
    EventArgs::PaddedByte reply;
    Send(event, destination, &reply);
    return reply.m_value;
}

uint16_t ExtIntf::QueryUShort(uint32_t event, uint32_t destination) {
    EventArgs::PaddedUShort reply;
    Send(event, destination, &reply);
    return reply.m_value;
}

bool ExtIntf::SetByte(uint32_t event, uint32_t destination, uint8_t value) {
    EventArgs::PaddedByte record{value};
    return Send(event, destination, &record);
}

bool ExtIntf::SetShort(uint32_t event, uint32_t destination, int16_t value) {
    EventArgs::PaddedShort record{value};
    return Send(event, destination, &record);
}

bool ExtIntf::SetDouble(uint32_t event, uint32_t destination, double value) {
    EventArgs::Power record{value};
    return Send(event, destination, &record);
}

// Needs a record of its own because the level and the apply flag must arrive in one event.
bool ExtIntf::SetPwrLvl(double power_dbm, bool apply) {
    EventArgs::SetPwrLvl record{power_dbm, static_cast<uint8_t>(apply ? 1 : 0)};
    return Send(E_Event_SetPwrLvl, DEV_TX_TXCTRL, &record);
}

// The offset is preset to 0, so an undelivered event means no offset.
int32_t ExtIntf::ScpcCalculteLocalOff(uint32_t nominal_hz) {
    EventArgs::LocalOffset record{nominal_hz, 0};
    Send(E_Event_ScpcCalculteLocalOff, DEV_TX_LFO, &record);
    return record.m_offset;
}

// The same event goes to a different device depending on the family: 1 asks the PCI expansion, the
// others the receive control.
uint32_t ExtIntf::GetNCRLockStatus() {
    return Query(E_Event_GetNCRLockStatus, m_family == 1 ? DEV_RX1_EXPPCI : DEV_RX1_RXCTRL);
}

// Families 1 and 4 use different events and devices for this reading; any other family gets 0 and
// nothing is sent.
uint32_t ExtIntf::GetRefClockDac() {
    if (m_family == 1) return Query(E_Event_GetRefClkDacData, DEV_RX1_EXPBRD);
    if (m_family == 4) return Query(E_Event_GetNcrRefClkDAC, DEV_RX1_RXCTRL);
    return 0;
}

// Family 6 has another synthesizer device with its own lock event, so both the code and the
// destination change.
uint32_t ExtIntf::GetSynthLock() {
    if (m_family == 6) return Query(E_Event_AdrfLockStatus, DEV_TX_ADRF6755);
    return Query(E_Event_GetSynthLock, DEV_TX_SYNTH);
}

// Two results travel in one record: the float is returned and the raw word goes out by reference.
// The raw word is overwritten even if the second path is absent, then with the record's starting
// value.
float ExtIntf::GetRawSnr(uint32_t& raw, bool second_path) {
    EventArgs::RawSnr record;
    PathSend(E_Event_GetRawSnr, DEV_RX1_RXCTRL, &record, second_path);
    raw = record.m_raw;
    return record.m_value;
}

float ExtIntf::GetRawSnr2(uint32_t& raw, bool second_path) {
    EventArgs::RawSnr record;
    PathSend(E_Event_GetRawSnr2, DEV_RX1_RXCTRL, &record, second_path);
    raw = record.m_raw;
    return record.m_value;
}

bool ExtIntf::UpdateAveSNR(int32_t average, bool second_path) {
    EventArgs::AverageSnr record{average};
    return PathSend(E_Event_UpdateAveSNR, DEV_RX1_RXCTRL, &record, second_path);
}

bool ExtIntf::MonitorACM(int32_t average, bool second_path) {
    EventArgs::AverageSnr record{average};
    return PathSend(E_Event_MonitorACM, DEV_RX1_RXCTRL, &record, second_path);
}

uint32_t ExtIntf::GetDemodAgcDacData(bool second_path) {
    // The second path's id (55) never holds a device.
    if (second_path) return DeviceExists(55) ? Query(E_Event_GetDemodAgcDacData, 55) : 0;
    return Query(E_Event_GetDemodAgcDacData, DEV_RX1_EXPBRD);
}

// Both counters are overwritten whether or not the event was delivered, so values the caller put
// there do not survive.
void ExtIntf::GetHsrlCrcErrCnt(uint32_t& crc8, uint32_t& crc32, bool second_path) {
    EventArgs::CrcErrCount reply;
    PathSend(E_Event_GetHsrlCrcErrCnt, DEV_RX1_HESTRAL, &reply, second_path);
    crc8 = reply.m_crc8;
    crc32 = reply.m_crc32;
}

// The level arrives as a double. It is cut toward zero to 32 bits, reduced to its low 16 bits and
// read as signed: -12.7 becomes -12, then 65524, then -12 again. A value beyond 16 bits wraps, for
// example 40000 to -25536.
int16_t ExtIntf::GetPwrLvl() {
    EventArgs::Power reply;
    Send(E_Event_GetPwrLvl, DEV_TX_TXCTRL, &reply);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(reply.m_value)));
}

// The second receiver is asked first if it exists, and its result is ignored; the returned value
// speaks for the first receiver only. CheckTSFifoStatus works the same way.
bool ExtIntf::CheckAcqStatus() {
    if (DeviceExists(DEV_RX2_RXCTRL)) Command(E_Event_CheckAcqStatus, DEV_RX2_RXCTRL);
    return Command(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL);
}

bool ExtIntf::CheckTSFifoStatus() {
    if (DeviceExists(DEV_RX2_RXCTRL)) Command(E_Event_CheckTSFifoStatus, DEV_RX2_RXCTRL);
    return Command(E_Event_CheckTSFifoStatus, DEV_RX1_RXCTRL);
}

bool ExtIntf::ReloadDfoe(Options* options) {
    // The hub's compensation keys reach the carrier group before the receivers.
    if (TxChain* chain = GetTxChain()) chain->ReloadPowerCompensation(options);
    // The reply is preset to 0, so an undelivered event counts as failure and the second receiver
    // is then left alone.
    EventArgs::ReloadDfoe record{0, options};
    Send(E_Event_ReloadDfoe, DEV_RX1_RXCTRL, &record);
    if (!record.m_reply) return false;
    // The same record goes on to the second receiver. The reply still holds the first receiver's
    // success unless the second overwrites it, and the final result is read after both.
    if (DeviceExists(DEV_RX2_RXCTRL)) Send(E_Event_ReloadDfoe, DEV_RX2_RXCTRL, &record);
    return record.m_reply != 0;
}

// With the transmit DC switched off no current is expected and the check passes without measuring.
// Otherwise the current must be above 0.5; exactly 0.5 does not pass.
bool ExtIntf::IsTxDcCurrentOk() {
    if (Odu_GetTxDc() == 0) return true;
    EventArgs::Current current;
    Send(E_Event_GetTxDCCurrent, DEV_RX1_DIAG, &current);
    return current.m_value > 0.5f;
}

// Builds the list anew on each call because its last three entries depend on the present state:
// the second demodulator, family 4 and upstream mode 1. SubscribeEvents and SetTimerManager both
// use it, so the registry shows the devices that are really sent the manager.
std::vector<uint32_t> ExtIntf::TimerDevices() const {
    std::vector<uint32_t> devices = {DEV_TX_LFC,     DEV_RX1_HESTRAL, DEV_RX1_DIAG,
                                     DEV_RX1_RXCTRL, DEV_TX_TXCTRL,   DEV_COMMON_FAN};
    BoardQueries* queries = GetBoardQueries();
    if (queries && queries->IsDemod2Active()) devices.push_back(DEV_RX2_HESTRAL);
    if (m_family == 4) devices.push_back(DEV_RX1_GDC);
    if (GetUpstreamMode() == 1) devices.push_back(DEV_TX_SCPCFLL);
    return devices;
}

void ExtIntf::SetTimerManager(void* manager) {
    // Remembered for an antenna control that ReloadHandshake may create later.
    m_timer_manager = manager;
    auto send = [&](uint32_t id) {
        // A fresh record for each device, so that nothing a receiver writes into it can reach the
        // next one.
        EventArgs::TimerManager record{manager};
        Send(E_Event_SetMgr, id, &record);
    };
    // DEV_TX_SCPCFLL is held back here and sent to at the end, after the other devices, the
    // antenna control and the LED have the manager.
    for (uint32_t id : TimerDevices())
        if (id != DEV_TX_SCPCFLL) send(id);
    // The handshake poll runs from the next reload that finds the manager.
    if (m_antenna) m_antenna->SetManager(static_cast<Timer::Manager*>(manager));
    if (LED_Object* led = LED_API_LIB::GetLedObject()) {
        // The manager has to be set before Start, which begins blinking at the period the LED
        // itself reports.
        led->SetManager(static_cast<Timer::Manager*>(manager));
        led->Start(led->BlinkPeriod());
    }
    // The same condition that puts this device into TimerDevices, so skipping it in the loop above
    // loses nothing.
    if (GetUpstreamMode() == 1) send(DEV_TX_SCPCFLL);
}

bool ExtIntf::IsTxKeyLineCapable() const {
    return CapabilityByte(&BoardQueries::IsTxKeyLineCapable);
}
bool ExtIntf::HasTxBandPassFilter() const {
    return CapabilityByte(&BoardQueries::HasTxBandPassFilter);
}
bool ExtIntf::GetRxPwrDetectMode() const {
    return CapabilityByte(&BoardQueries::GetRxPwrDetectType);
}
bool ExtIntf::IsAlcSupported() const { return CapabilityByte(&BoardQueries::IsAlcSupported); }
bool ExtIntf::IsNotModel134Or135() const {
    return CapabilityByte(&BoardQueries::IsNotModel134Or135);
}

// Without a board controller the mode is 0 and no device exists. Upstream mode 0 then takes the
// branches for "not 1" throughout this file.
uint32_t ExtIntf::GetProductMode() const { return m_owner ? m_owner->GetProductMode() : 0; }
uint32_t ExtIntf::GetUpstreamMode() const { return m_owner ? m_owner->GetUpstreamMode() : 0; }
bool ExtIntf::DeviceExists(uint32_t id) const { return m_owner && m_owner->DeviceExists(id); }

// With skip set the request is dropped entirely, whatever the first argument says.
void ExtIntf::SetPointing(uint8_t on, bool skip) {
    if (!skip) Pointing(on != 0);
}

// Two independent reasons can stop transmission: a mute held through m_mute, and the transmit
// inhibit. IsTxInhibitActive reports the second alone.
bool ExtIntf::IsTxInhibited() const { return m_mute.IsMuted() || TxInhibitActive(); }
bool ExtIntf::IsTxInhibitActive() const { return TxInhibitActive(); }

// Undoes Pointing: switches the antenna pointer off, stops the forwarding of timer ticks and gives
// the outdoor unit back the DC setting saved at the start. It relies on that saved value, so it is
// called only while m_pointing is true.
void ExtIntf::EndPointing() {
    if (m_owner) m_owner->SetAntennaPointer(false);
    m_pointing = false;
    Set(E_Event_Odu_SetTxDc, DEV_TX_ODU, m_tx_dc_before_pointing);
}

// Starts or ends antenna pointing. Starting switches the transmit 10 MHz off, waits, saves the
// transmit DC setting, normally turns the DC off, and then brings up the antenna pointer and its
// timer. Ending without a running session does nothing, so a stale DC value is not written.
void ExtIntf::Pointing(bool on) {
    if (!on) {
        if (m_pointing) EndPointing();
        return;
    }
    // A restart first ends the running session. This puts the original DC setting back before it
    // is read again below; without it the 0 written by the first start would be saved as the value
    // to restore.
    if (m_pointing) EndPointing();
    Set(E_Event_Odu_SetTx10mhz, DEV_TX_ODU, 0);
    BoardWaitMs(kPointingWaitMs);
    uint32_t pwm_mode = Query(E_Event_GetPWMMode, DEV_RX1_RXCTRL);
    // Must be read before the next statement, which may set the DC to 0.
    m_tx_dc_before_pointing = Query(E_Event_Odu_GetTxDc, DEV_TX_ODU);
    // The DC stays on only if both hold: the PWM mode is 0 and the option
    // odu_enable_dc_console_pointing is set. With PWM mode 1, or with the option off, it is
    // switched off.
    if (!(pwm_mode == 0 && m_console_pointing)) Set(E_Event_Odu_SetTxDc, DEV_TX_ODU, 0);
    m_pointing = m_owner && m_owner->SetAntennaPointer(true);
    EventArgs::TimerManager manager;
    // The antenna device gets the timer manager that the transmit control holds. One record
    // carries it from the reply into the next event, and this happens before the antenna timer is
    // activated.
    Send(E_Event_GetMgr, DEV_TX_TXCTRL, &manager);
    Send(E_Event_SetMgr, DEV_COMMON_ANTENNA, &manager);
    if (m_owner) m_owner->ActivateAntennaTimer();
}

// Ticks reach the antenna only during pointing; at other times they end here.
void ExtIntf::OnTimerTick(void*) {
    if (m_pointing) Command(EVENT_ANTENNATIMER, DEV_COMMON_ANTENNA);
}

void ExtIntf::OnGetPointing(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_pointing ? 1 : 0;
}

void ExtIntf::OnSetPointing(void* argument) {
    if (argument) Pointing(As<EventArgs::Byte>(argument)->m_value != 0);
}

void ExtIntf::OnNewState(void* argument) {
    if (!argument) return;
    RequestRxOnlyMode(As<EventArgs::Byte>(argument)->m_value != 0, kRxOnlyOwnerFacade);
}

// Its entries in the event table make a code count as handled although nothing happens.
void ExtIntf::OnNothing(void*) {}

void ExtIntf::OnIsIfl10(void* argument) {
    if (!argument) return;
    auto* record = As<EventArgs::IsIfl10>(argument);
    record->m_valid = 1;
    record->m_tx_10mhz = Query(E_Event_Odu_GetTx10Mhz, DEV_TX_ODU);
}

void ExtIntf::OnTxMute(void* argument) {
    if (argument) m_mute.Mute(As<EventArgs::MuteWord>(argument)->m_value);
}

// Writes the new requester value into the same field that mute, unmute and unregister read. A
// sender thus registers once, keeps the value and passes it back with each later request.
void ExtIntf::OnTxRegister(void* argument) {
    if (argument) As<EventArgs::MuteWord>(argument)->m_value = m_mute.AllocRequester();
}

void ExtIntf::OnTxUnRegister(void* argument) {
    if (argument) m_mute.FreeRequester(As<EventArgs::MuteWord>(argument)->m_value);
}

void ExtIntf::OnTxUnMute(void* argument) {
    if (argument) m_mute.Unmute(As<EventArgs::MuteWord>(argument)->m_value);
}

void ExtIntf::OnReplyZero(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = 0;
}

// A null argument counts as 0, and 0 is not reported to the listener. OnModemIsLocked follows the
// same rule.
void ExtIntf::OnModemIsUnlocked(void* argument) {
    uint8_t value = argument ? As<EventArgs::Byte>(argument)->m_value : 0;
    if (value && m_lock_listener) m_lock_listener->Unlocked(value);
}

void ExtIntf::OnModemIsLocked(void* argument) {
    uint8_t value = argument ? As<EventArgs::Byte>(argument)->m_value : 0;
    if (value && m_lock_listener) m_lock_listener->Locked(value);
}

void ExtIntf::OnGetTxBndPassCutoffDefFreq(void* argument) {
    if (!argument) return;
    BoardQueries* queries = GetBoardQueries();
    As<EventArgs::Word>(argument)->m_value =
        queries ? queries->GetTxBandPassCutoffDefaultFreq() : 0;
}

// Passes the sender's own record on, so the outdoor unit writes its reply straight into it. The
// record must therefore be of the type that the forwarded event expects.
void ExtIntf::OnGetTxDc(void* argument) { Send(E_Event_Odu_GetTxDc, DEV_TX_ODU, argument); }

void ExtIntf::OnGetTxBndPasFltr(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::HasTxBandPassFilter);
}

void ExtIntf::OnGetOprSnr(void* argument) {
    if (!argument) return;
    auto* record = As<EventArgs::OperatingSnr>(argument);
    // Indexes up to 27 are looked up; a higher one, or missing board queries, gives 65535 instead
    // of a ratio.
    BoardQueries* queries = GetBoardQueries();
    record->m_snr =
        queries && record->m_index <= 27 ? queries->GetOperatingSnr(record->m_index) : 65535;
}

void ExtIntf::OnGetRxPwrDetectType(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::GetRxPwrDetectType);
}

// Prepares the transmitter for a new frequency: asks for the present power, decides which band the
// frequency belongs to, has the calibration work out the level and the I/Q, phase and gain
// corrections, sends the level to the power device and returns the rest in the sender's record.
void ExtIntf::OnSetFreqCal(void* argument) {
    if (!argument) return;
    auto* record = As<EventArgs::SetFreqCal>(argument);
    EventArgs::Power power;
    Send(E_Event_GetPwr, DEV_TX_TXCTRL, &power);
    BCalibration* cal = Calibration();
    const uint32_t crossover = cal ? cal->GetFreqBandCrossover() : 0;
    bool band_select;
    if (crossover > 0) {
        TraceLevelPrintf(3, "crossover %d\n", static_cast<int>(crossover));
        // The crossover itself belongs to the upper band: with a crossover of 1500000000, that
        // exact frequency selects it and 1499999999 does not.
        band_select = record->m_frequency >= crossover;
    } else {
        // Without a crossover the band follows the assembly part number.
        BoardQueries* queries = GetBoardQueries();
        const char* part = queries ? queries->GetAssemblyPartNumber() : "";
        // strstr below needs a real string, so a null part number is treated as an empty one,
        // which matches none of the numbers.
        if (!part) part = "";
        if (std::strstr(part, "0039")) {
            // For this part number the upper band begins at exactly 1650000000; for the two in the
            // next branch it begins at 1400000000.
            band_select = record->m_frequency > 1649999999u;
        } else if (std::strstr(part, "0920") || std::strstr(part, "0731")) {
            band_select = record->m_frequency > 1399999999u;
        } else {
            // For other part numbers the frequency plays no role: a Kestrom model gets the lower
            // band and everything else the upper one, including a board without queries.
            band_select = !(queries && queries->IsKestromModel());
        }
    }
    int32_t alcdac = 0, atten = 0;
    // The calibration call below works on unsigned 16-bit words, so signed values pass through as
    // bit patterns and are turned back with int16_t: -3 becomes 65533 and then -3 again.
    uint16_t i = static_cast<uint16_t>(record->m_i), q = static_cast<uint16_t>(record->m_q);
    uint16_t phase = static_cast<uint16_t>(record->m_phase);
    uint16_t gain = static_cast<uint16_t>(record->m_gain);
    if (cal) {
        cal->ComputeTxSettings(record->m_frequency, power.m_value, alcdac, atten, false,
                               band_select ? 1 : 0);
        GetBurstCalibrationParams(record->m_frequency, band_select ? 1 : 0, i, q, phase, gain);
    }
    TraceLevelPrintf(
        3,
        "SetFrequencyCal Freq %d and Power %f\nband_select:%d\n alcdac:%d\n atten:%d\n "
        "i:%d\n q:%d\n phase:%d\n gain:%d\n",
        static_cast<int>(record->m_frequency), power.m_value, band_select ? 1 : 0, alcdac, atten,
        int16_t(i), int16_t(q), int16_t(phase), int16_t(gain));
    // Family 1 does not get its level through this event, so it is left out here.
    if (m_family != 1) Set(E_Event_SetAlcdac, DEV_TX_POWER, static_cast<uint32_t>(alcdac));
    record->m_band_select = band_select ? 1 : 0;
    // The band is reported in any case, but the corrections are written back only when a
    // calibration worked them out; otherwise the sender's full-width values stay as they were.
    if (cal) {
        record->m_i = int16_t(i);
        record->m_q = int16_t(q);
        record->m_phase = int16_t(phase);
        record->m_gain = int16_t(gain);
    }
}

void ExtIntf::OnSetTx10MHz(void* argument) { Send(E_Event_Odu_SetTx10mhz, DEV_TX_ODU, argument); }

void ExtIntf::On10MOn(void* argument) {
    if (!argument) return;
    // The transmit outdoor unit acts on the Tx reference; the receive one
    // would answer without reaching the hardware.
    auto* record = As<EventArgs::TenMOn>(argument);
    // The incoming record also has a field for the result, so the outdoor unit gets a separate
    // record of its own type, and the outcome of the delivery goes back to the sender.
    EventArgs::OduSetTx10mhz request{record->m_on};
    record->m_delivered = Send(E_Event_Odu_SetTx10mhz, DEV_TX_ODU, &request) ? 1 : 0;
}

bool ExtIntf::GetFanGood(int32_t fan) {
    EventArgs::FanGood record;
    // The same record carries the fan number in and the verdict out, so the number has to be set
    // before sending.
    record.m_fan = fan;
    Send(E_Event_GetFanGood, DEV_COMMON_FAN, &record);
    return record.m_good != 0;
}

int32_t ExtIntf::GetTotalFans() {
    EventArgs::SignedWord reply;
    Send(E_Event_GetTotalFans, DEV_COMMON_FAN, &reply);
    return reply.m_value;
}

uint8_t ExtIntf::GetAllFanStatus() {
    EventArgs::PaddedByte reply;
    Send(E_Event_GetAllFanStatus, DEV_COMMON_FAN, &reply);
    return reply.m_value;
}

float ExtIntf::GetTemperature() {
    EventArgs::Float reply;
    Send(E_Event_GetTemperature, DEV_RX1_DIAG, &reply);
    return reply.m_value;
}

void ExtIntf::OnServiceReset(void* argument) {
    if (argument && g_hooks.m_service_level_reset)
        g_hooks.m_service_level_reset(As<EventArgs::ServiceReset>(argument)->m_level);
}

void ExtIntf::OnGetMuteVal(void* argument) {
    if (argument) As<EventArgs::MuteWord>(argument)->m_value = m_mute.GetMask();
}

void ExtIntf::OnIsFanMonitorEnabled(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::IsFanMonitorEnabled);
}

namespace {
// Borrowed like the calibration above: set from outside, not deleted here, and tested for null by
// the calls that use it.
TxChain* g_tx_chain = nullptr;
}  // namespace

void SetTxChain(TxChain* chain) { g_tx_chain = chain; }
TxChain* GetTxChain() { return g_tx_chain; }

void ExtIntf::OnComputeRxPower(void* argument) {
    if (!argument) return;
    auto* record = As<EventArgs::ComputeRxPower>(argument);
    record->m_power_db =
        g_tx_chain
            ? static_cast<float>(g_tx_chain->ComputeRxPower(record->m_agc, record->m_frequency))
            : 0;
}

// The calibration to use now: the one set from outside if there is one, otherwise the facade's
// own. A reload deletes and replaces the latter, so callers fetch the pointer for each operation
// and must not keep it.
BCalibration* ExtIntf::Calibration() const {
    return g_tx_calibration ? g_tx_calibration : m_calibration;
}

// Without a calibration the two words stay untouched, so a caller has to give them sensible values
// beforehand. The same goes for the output references of ComputeTxSettings and
// GetSettingsAtFrequency.
void ExtIntf::ComputeAtten(uint32_t frequency_hz, double power_dbm, uint32_t& word1,
                           uint32_t& word2, uint32_t modcod) {
    if (BCalibration* cal = Calibration())
        cal->ComputeAtten(frequency_hz, power_dbm, word1, word2, modcod);
}

void ExtIntf::OnComputeAtten(double frequency_hz, double power_dbm, uint32_t modcod,
                             uint32_t& word1, uint32_t& word2, uint8_t& word3) {
    // This calibration call takes the frequency in megahertz, unlike its neighbours, which take
    // hertz: 1250000000 is passed as 1250.0.
    if (BCalibration* cal = Calibration())
        cal->GetAttenuation(frequency_hz / 1000000.0, power_dbm, word1, word2, word3, modcod);
}

// Only family 1 has this correction; for the others the word keeps the value it came with.
void ExtIntf::GetPowerCorrection(uint32_t frequency_hz, int32_t backoff_hundredths, uint32_t band,
                                 uint32_t& word1, uint32_t modcod) {
    BCalibration* cal = Calibration();
    if (m_family == 1 && cal)
        word1 = static_cast<uint32_t>(
            cal->GetPowerCorrection(frequency_hz, band, backoff_hundredths, modcod));
}

void ExtIntf::ComputeTxSettings(uint32_t frequency_hz, double power_dbm, int32_t& alcdac,
                                int32_t& atten, bool keep_alc, uint8_t band) {
    if (BCalibration* cal = Calibration())
        cal->ComputeTxSettings(frequency_hz, power_dbm, alcdac, atten, keep_alc, band);
}

void ExtIntf::SetAtten2(int32_t code) {
    if (BCalibration* cal = Calibration()) cal->SetAtten2(code);
}

// Answers -1 if there is no calibration, which is also what the console command then shows.
int32_t ExtIntf::GetAtten2() {
    BCalibration* cal = Calibration();
    return cal ? cal->GetAtten2() : -1;
}

void ExtIntf::OnGetRefClockDac(void* argument) {
    if (!argument) return;
    BCalibration* cal = Calibration();
    As<EventArgs::Dac16>(argument)->m_value = cal ? cal->GetRefClockDac() : 0;
}

void ExtIntf::OnGetFreqBndCo(void* argument) {
    BCalibration* cal = Calibration();
    // Without a calibration the record is left alone, whereas the reference clock handler above
    // writes 0 in that case. A sender of this event should preset its field.
    if (argument && cal) As<EventArgs::Word>(argument)->m_value = cal->GetFreqBandCrossover();
}

void ExtIntf::OnCptCarrierSupp(void* argument) {
    BCalibration* cal = Calibration();
    if (!argument || !cal) return;
    auto* record = As<EventArgs::CarrierSupp>(argument);
    if (m_family == 1) {
        int32_t q = record->m_q, i = record->m_i;
        cal->GetBandIQOffset(record->m_frequency, q, i, record->m_band);
        record->m_i = i;
        record->m_q = q;
    } else {
        int16_t q = static_cast<int16_t>(record->m_q), i = static_cast<int16_t>(record->m_i);
        cal->GetIQOffset(record->m_frequency, q, i);
        record->m_i = i;
        record->m_q = q;
    }
}

void ExtIntf::OnCmpPhaseGainImb(void* argument) {
    BCalibration* cal = Calibration();
    if (!argument || !cal) return;
    auto* record = As<EventArgs::PhaseGainImb>(argument);
    cal->GetPhaseGain(record->m_frequency, record->m_phase, record->m_gain);
}

void ExtIntf::OnSetInitAtten(void* argument) {
    BCalibration* cal = Calibration();
    if (argument && cal) cal->SetInitAtten(As<EventArgs::SignedWord>(argument)->m_value);
}

// One event code carries three different records, and the family decides which one the argument is
// read as. A sender must build the record for the family of this board; for any other family the
// argument is not touched.
void ExtIntf::OnComputeAttenRecord(void* argument) {
    BCalibration* cal = Calibration();
    if (!argument || !cal) return;
    if (m_family == 1) {
        auto* record = As<EventArgs::PowerRecord>(argument);
        // The two results are inputs as well: the calibration starts from the values the sender
        // put there. They are stored unsigned, so they are converted to signed locals and back.
        int32_t alcdac = static_cast<int32_t>(record->m_result1);
        int32_t code = static_cast<int32_t>(record->m_result2);
        cal->ComputeAttenAlcdac(record->m_frequency_hz, record->m_power_dbm, alcdac, code,
                                record->m_power_mode != 0, record->m_wideband ? 1 : 0,
                                record->m_modulation);
        record->m_result1 = static_cast<uint32_t>(alcdac);
        record->m_result2 = static_cast<uint32_t>(code);
    } else if (m_family == 4) {
        auto* record = As<EventArgs::KelvraAttenRequest>(argument);
        cal->ComputeAtten(record->m_frequency_hz, record->m_power_dbm, record->m_atten_a,
                          record->m_atten_b, record->m_power_mode);
    } else if (m_family == 6) {
        auto* record = As<EventArgs::VornaAttenRequest>(argument);
        // The calibration wants a reference to a byte, so the flag is copied out, passed through
        // the shared helper above and stored again.
        uint8_t half = record->m_half_db ? 1 : 0;
        OnComputeAtten(record->m_frequency_hz, record->m_power_dbm, record->m_power_mode,
                       record->m_atten1, record->m_atten2, half);
        record->m_half_db = half != 0;
    }
}

void ExtIntf::OnGetModError(void* argument) {
    BCalibration* cal = Calibration();
    if (!argument || !cal) return;
    auto* record = As<EventArgs::ModError>(argument);
    record->m_error = static_cast<double>(cal->GetModError(record->m_modulation));
}

void ExtIntf::OnFndAlcDac(void* argument) {
    BCalibration* cal = Calibration();
    if (!argument || !cal) return;
    auto* record = As<EventArgs::FndAlcDac>(argument);
    record->m_alcdac = cal->FindAlcdac(record->m_frequency, record->m_band);
}

void ExtIntf::OnSetCalAlgo(void* argument) {
    BCalibration* cal = Calibration();
    // The switch arrives as a double; any value other than 0.0 turns it on.
    if (argument && cal) cal->SetCalAlgo(As<EventArgs::Double>(argument)->m_value != 0.0);
}

void ExtIntf::OnDualClkDriftPpb(void* argument) {
    if (argument && g_tx_chain)
        g_tx_chain->SetLfoCorrection(As<EventArgs::SignedWord>(argument)->m_value);
}

// Serves both the ordinary and the calibration event for the maximum power, so the two cannot be
// told apart here.
void ExtIntf::OnSetMaxPowerRecord(void* argument) {
    BCalibration* cal = Calibration();
    if (!argument || !cal) return;
    auto* record = As<EventArgs::SetMaxPower>(argument);
    cal->SetMaxPower(record->m_max_power, record->m_pending_ucp_offset);
}

// Packs the values into a record and calls the event handler directly, so that a method call and
// an event take the same route.
void ExtIntf::OnSetMaxPower(float max_dbm, float pending_ucp_tenths) {
    EventArgs::SetMaxPower record;
    record.m_max_power = max_dbm;
    record.m_pending_ucp_offset = pending_ucp_tenths;
    OnSetMaxPowerRecord(&record);
}

// A family 1 query; for other families, or without a calibration, the answer is 0.
float ExtIntf::GetPowerAtFrequency(uint32_t frequency_hz, uint32_t band) {
    BCalibration* cal = Calibration();
    if (m_family != 1 || !cal) return 0;
    return cal->GetPowerAtFrequency(frequency_hz, band);
}

void ExtIntf::GetSettingsAtFrequency(uint32_t frequency_hz, uint32_t band, int32_t& upper,
                                     int32_t& lower) {
    BCalibration* cal = Calibration();
    if (m_family == 1 && cal) cal->GetSettingsAtFrequency(frequency_hz, band, upper, lower);
}

uint32_t ExtIntf::GetAlcdac(uint32_t frequency_hz, int32_t power_hundredths, uint32_t band) {
    BCalibration* cal = Calibration();
    if (m_family != 1 || !cal) return 0;
    return static_cast<uint32_t>(cal->GetAlcdac(frequency_hz, power_hundredths, band));
}

// Corrects the four values in place; what the caller passes in is handed to the calibration as the
// starting point. An unknown family leaves them unchanged and writes a trace line, a missing
// calibration leaves them unchanged silently.
void ExtIntf::GetBurstCalibrationParams(uint32_t frequency_hz, uint8_t high_band, uint16_t& i,
                                        uint16_t& q, uint16_t& phase, uint16_t& gain) {
    if (m_family != 1 && m_family != 4 && m_family != 6) {
        TraceLevelPrintf(0, "ExtIntf::GetBurstCalibrationParams: Platform Unknown \n");
        return;
    }
    BCalibration* cal = Calibration();
    if (!cal) return;
    // The phase and gain call works on 32-bit references, so wider copies are needed; only the low
    // 16 bits of the results are kept.
    int32_t phase_word = phase, gain_word = gain;
    if (m_family == 1) {
        int32_t q_word = q, i_word = i;
        cal->GetBandIQOffset(frequency_hz, q_word, i_word, high_band);
        i = static_cast<uint16_t>(i_word);
        q = static_cast<uint16_t>(q_word);
    } else {
        int16_t q_word = static_cast<int16_t>(q), i_word = static_cast<int16_t>(i);
        cal->GetIQOffset(frequency_hz, q_word, i_word);
        i = static_cast<uint16_t>(i_word);
        q = static_cast<uint16_t>(q_word);
    }
    cal->GetPhaseGain(frequency_hz, phase_word, gain_word);
    phase = static_cast<uint16_t>(phase_word);
    gain = static_cast<uint16_t>(gain_word);
}

int64_t ExtIntf::GetBandSelectFrequency() {
    BCalibration* cal = Calibration();
    return cal ? static_cast<int64_t>(cal->GetFreqBandCrossover()) : 0;
}

const char* ExtIntf::GetCalibrationText() {
    BCalibration* cal = Calibration();
    // Kept in a member so that the returned pointer outlives this call. It is valid until the next
    // call or the end of the facade, so a caller who needs the text longer must copy it.
    m_calibration_text = cal ? cal->ToString() : string();
    return m_calibration_text.c_str();
}

void ExtIntf::SetFrequencyOffset(int32_t hz) {
    if (g_tx_chain) g_tx_chain->SetFrequencyOffset(hz);
}

bool ExtIntf::ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                                 uint16_t nominal_id) {
    return g_tx_chain &&
           g_tx_chain->ApplyUcpCorrection(power_tenths, frequency_hz, fsd_adjust, nominal_id);
}

// The transmit chain takes the inroute id first and the power before the frequency, so the
// arguments are reordered here. Their integer types convert silently, and the compiler would not
// catch a mix-up.
bool ExtIntf::UpdateInrouteCarrier(int32_t frequency_hz, int16_t power_tenths, uint32_t timing,
                                   uint16_t inroute_id) {
    return g_tx_chain &&
           g_tx_chain->UpdateInrouteCarrier(inroute_id, power_tenths, frequency_hz, timing);
}

// The modem controller that owns the board controller; null in a board
// controller made without one.
int32_t ExtIntf::ComputeFsd(const Position& position) {
    MdmCtrl* modem = Owner() ? Owner()->Owner() : nullptr;
    // Returns -1 if there is no modem controller to ask.
    return modem ? modem->ComputeAcqTimingOffset(position) : -1;
}

void ExtIntf::GetTemperatureLimits(float& low, float& high, float& low_margin, float& high_margin) {
    MdmCtrl* modem = Owner() ? Owner()->Owner() : nullptr;
    // Without a modem controller the four limits keep the caller's values, so they should be set
    // beforehand.
    if (!modem) return;
    low = modem->MinTemp();
    high = modem->MaxTemp();
    low_margin = modem->DeltaTempMin();
    high_margin = modem->DeltaTempMax();
}

bool ExtIntf::SetTxReferencePower(float dbm) {
    return g_tx_chain && g_tx_chain->SetTxReferencePower(dbm);
}

uint8_t ExtIntf::GetCurrentBandCode() {
    // Preset to 0, which is what the caller gets without a transmit chain.
    uint8_t code = 0;
    if (g_tx_chain) g_tx_chain->GetCurrentBandCode(code);
    return code;
}

bool ExtIntf::IsCarrierTxMuted() {
    // In upstream mode 1 the transmit chain is not consulted and the answer is "not muted".
    if (GetUpstreamMode() == 1) return false;
    return g_tx_chain && g_tx_chain->IsTxMutedForFll();
}

int32_t ExtIntf::ScpcGetLocalFreqCrr() {
    // Upstream mode 1 keeps its frequency correction in a separate device that is asked by event;
    // otherwise the transmit chain holds it. GetLFOAlgo makes the same choice.
    if (GetUpstreamMode() == 1)
        return static_cast<int32_t>(Query(E_Event_ScpcGetLocalFreqCrr, DEV_TX_LFO));
    return g_tx_chain ? static_cast<int32_t>(g_tx_chain->GetLocalFreqCorrection()) : 0;
}

uint16_t ExtIntf::GetLFOAlgo() {
    if (GetUpstreamMode() == 1) return QueryUShort(E_Event_ScpcGetLFOAlgo, DEV_TX_LFO);
    return g_tx_chain ? g_tx_chain->GetLfoCorrectionAlgo() : 0;
}

// Like the other burst calls that return nothing, this one is dropped silently while no burst
// controller is attached.
void ExtIntf::AddBurst(uint32_t slot, bool acquisition, uint64_t time, int16_t inroute_id,
                       uint16_t flags) {
    if (m_burst) m_burst->AddBurst(slot, acquisition, time, inroute_id, flags);
}

// The table ids are one byte wide: another id names no table.
bool ExtIntf::BuildConfigurations(uint16_t si_table_id) {
    // The range check comes before the cast because narrowing would pick a different table: 0x142
    // would turn into 0x42.
    return m_burst && si_table_id <= 0xFF &&
           m_burst->BuildConfigurations(static_cast<uint8_t>(si_table_id));
}

bool ExtIntf::ProcessFrame(uint16_t si_table_id, uint16_t frame, uint64_t time, uint32_t a,
                           uint32_t b, uint32_t c, uint32_t d, uint32_t e, bool extra,
                           uint32_t extra_value) {
    return m_burst && si_table_id <= 0xFF &&
           m_burst->ProcessFrame(static_cast<uint8_t>(si_table_id), frame, time, a, b, c, d, e,
                                 extra, extra_value);
}

void ExtIntf::MarkDebugSlot(uint32_t slot, uint64_t time) {
    if (m_burst) m_burst->MarkDebugSlot(slot, time);
}

void ExtIntf::SetSBFreqOffset(int16_t inroute_id, uint8_t offset, uint8_t flag) {
    if (m_burst) m_burst->SetSBFreqOffset(inroute_id, offset, flag != 0);
}

void ExtIntf::UpdateBandCode(uint16_t inroute_id) {
    if (m_burst) m_burst->UpdateBandCode(static_cast<int16_t>(inroute_id));
}

bool ExtIntf::GetBandCode(uint8_t& out, uint16_t inroute_id) {
    return m_burst && m_burst->GetBandCode(out, inroute_id);
}

bool ExtIntf::IsInroutePowerValid(uint32_t inroute_id) {
    return m_burst && m_burst->IsInroutePowerValid(inroute_id);
}

void ExtIntf::ClearConfigId() {
    if (m_burst) m_burst->ClearConfigId();
}

void ExtIntf::SetSkipNextFrame() {
    if (m_burst) m_burst->SetSkipNextFrame();
}

void ExtIntf::SetSiParser(SiTableParser* parser) {
    if (m_burst) m_burst->SetSiParser(parser);
}

void ExtIntf::SetBurstNotifyCallback2(
    const CallbackHandle<CallbackBuffer1<unsigned int>>& callback) {
    if (m_burst) m_burst->SetNotifyCallback2(callback);
}

void ExtIntf::ResetCarrierPowers() {
    if (m_burst) m_burst->ResetCarrierPowers();
}

void ExtIntf::ResetBurstController() {
    if (m_burst) m_burst->ResetBurstController();
}

// The 0 returned without a burst controller looks the same as a real power of 0.
int16_t ExtIntf::GetInrouteCarrierPower(uint16_t inroute_id) {
    return m_burst ? m_burst->GetInrouteCarrierPower(inroute_id) : 0;
}

void ExtIntf::OnExpectedBtpSeq(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_burst ? m_burst->ExpectedBtpSeq() : 0;
}

void ExtIntf::OnGetKeyLineStatus(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = m_burst && m_burst->IsKeyLineActive() ? 1 : 0;
}

void ExtIntf::OnSetFrameStartDelay(void* argument) {
    if (argument && m_burst) m_burst->SetFrameStartDelay(As<EventArgs::Word>(argument)->m_value);
}

void ExtIntf::OnSetBandSelectCutoff(void* argument) {
    if (argument && m_burst) m_burst->SetBandSelectCutoff(As<EventArgs::Word>(argument)->m_value);
}

double ExtIntf::GetDividerReference() {
    EventArgs::Power reply;
    CalculateDivValues(&reply);
    return reply.m_value;
}

// Unlike an ordinary unmute it takes no requester value and ignores its argument.
void ExtIntf::OnScpcFrceUnMute(void*) { m_mute.ForceUnmute(); }

void ExtIntf::OnIsTxKeyLineCapable(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::IsTxKeyLineCapable);
}

void ExtIntf::OnGetFpgaPrefix(void* argument) {
    if (!argument) return;
    auto* record = As<EventArgs::FpgaPrefix>(argument);
    BoardQueries* queries = GetBoardQueries();
    const char* prefix = queries && queries->GetFpgaPrefix() ? queries->GetFpgaPrefix() : "";
    // strncpy writes no terminator if the text fills the space, so the last byte is set by hand. A
    // longer prefix is cut to fit.
    std::strncpy(record->m_text, prefix, sizeof record->m_text - 1);
    record->m_text[sizeof record->m_text - 1] = '\0';
}

void ExtIntf::OnGetFpga1Type(void* argument) {
    if (!argument) return;
    BoardQueries* queries = GetBoardQueries();
    As<EventArgs::Word>(argument)->m_value = queries ? queries->GetFpga1Type() : 0;
}

// Sends a bare command; whatever came with the incoming event is not passed on.
void ExtIntf::OnSetOduTxRef(void*) { Command(E_Event_Odu_SetTxref, DEV_TX_ODU); }

void ExtIntf::OnIsTxIflDcSupport(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::IsTxIflDcSupported);
}

void ExtIntf::OnIsTenMhzCapable(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::IsTenMhzCapable);
}

void ExtIntf::OnIsRxIflOscMuxPresent(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value =
            CapabilityByte(&BoardQueries::IsRxIflOscMuxPresent);
}

void ExtIntf::OnIsPwmModeExt(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = GetPWMMode() ? 1 : 0;
}

void ExtIntf::OnGetDmdLckStatusExt(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = GetDmdLckStatus(false) ? 1 : 0;
}

// The receive control's float, unchanged.
void ExtIntf::OnGetRxPwrExt(void* argument) {
    if (!argument) return;
    EventArgs::FloatReply reply;
    Send(E_Event_GetRxPwr, DEV_RX1_RXCTRL, &reply);
    As<EventArgs::FloatReply>(argument)->m_value = reply.m_value;
}

// Fetches the value into a local record and then copies it, so the sender's record is written
// once, after the receive control has been asked. An undelivered query hands over the local
// record's starting value.
void ExtIntf::OnGetSnrExt(void* argument) {
    if (!argument) return;
    EventArgs::FloatReply reply;
    Send(E_Event_GetSnr, DEV_RX1_RXCTRL, &reply);
    As<EventArgs::FloatReply>(argument)->m_value = reply.m_value;
}

void ExtIntf::OnSetConsolePwmVoltageExt(void* argument) {
    if (argument)
        Set(E_Event_SetConsolePwmVoltage, DEV_RX1_RXCTRL, As<EventArgs::Word>(argument)->m_value);
}

void ExtIntf::OnIsFiftyMhzCapable(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::IsFiftyMhzCapable);
}

void ExtIntf::OnIs27MhzCapable(void* argument) {
    if (argument)
        As<EventArgs::Byte>(argument)->m_value = CapabilityByte(&BoardQueries::Is27MhzCapable);
}

void ExtIntf::OnAntennaSerialSetDtr(void* argument) {
    // The antenna control exists only while the handshake is enabled; otherwise the request has no
    // effect, though it still counts as handled.
    if (argument && m_antenna) m_antenna->SetDtr(As<EventArgs::Byte>(argument)->m_value != 0);
}

ExtDevice::~ExtDevice() {
    delete m_facade;
    // m_control points to the facade just deleted, not to a second object, so it is only cleared.
    m_control = nullptr;
}

// A second call keeps the existing facade and only takes over the new options. The options pointer
// is stored, not copied, and has to stay valid until Configure has used it. The modem controller,
// if there is one, gets the facade without owning it.
bool ExtDevice::Create(Options* options) {
    m_options = options;
    if (!m_facade) m_facade = new (std::nothrow) ExtIntf(m_owner, m_id, m_family);
    m_control = m_facade;
    if (m_facade && m_owner && m_owner->Owner()) m_owner->Owner()->SetExtIntf(m_facade);
    return m_facade != nullptr;
}

// Needs a successful Create with options first. The outcome of the facade's reload becomes the
// result, so a calibration or handshake that fails to load shows up here.
bool ExtDevice::Configure() {
    if (!m_options || !m_facade) return false;
    return m_facade->Reload(m_options);
}

// Only reports readiness: the facade's console command is registered during its reload, once a
// calibration is loaded.
bool ExtDevice::RegisterCommands() { return m_options && m_facade; }

// The facade's own result is not looked at because it is true on every path; only a missing facade
// fails. SubscribeEvents below does the same.
bool ExtDevice::RegisterEvents() {
    if (!m_facade) return false;
    m_facade->RegisterEvents();
    return true;
}

bool ExtDevice::SubscribeEvents() {
    if (!m_facade) return false;
    m_facade->SubscribeEvents();
    return true;
}

bool ExtDevice::HandleEvent(uint32_t event, void* argument) {
    return m_facade && m_facade->HandleEvent(event, argument);
}

// Returns null when memory runs out, so the result must be checked. The device comes without a
// facade until Create is called, and until then it handles no events.
Device* CreateExtDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) ExtDevice(owner, id, family);
}

}  // namespace Morvane

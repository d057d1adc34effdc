/*
 * Turns a requested output power into attenuator and ALC DAC settings for three board families.
 * TxPowerDevice::Create picks a controller and a config by family number, and later calls are
 * forwarded to the controller. An incoming event is looked up in the controller's map, its handler
 * has ComputeAtten let the board fill in a request record, and the results go to the config's
 * register fields or, on Vorna, out as further events. Console commands reach the same getters and
 * setters through static trampolines. Create must come before the other device calls, which answer
 * false until a controller exists.
 */
#include "tx/power/tx_power_ctrl.h"

#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

// The access value AddCommand gives each command here; whether debug mode is needed too is passed
// separately as debug_only.
constexpr uint32_t kCommandAccess = 0x00000004;

// Indexes into g_fields, so the two lists must keep the same order: a new entry goes at the same
// place in both, before kFieldCount, which sizes the array.
enum Field : uint32_t {
    kAtten,
    kAlcDac,
    kHalfDb,
    kScpcA,
    kScpcB,
    kScpcHalfDb,
    kAttenA,
    kAttenB,
    kFieldCount
};

// One set for every instance, as the fields are the board's.
ProcEntry g_fields[kFieldCount] = {
    ProcEntry("tx-atten/atten"), ProcEntry("alc-dac"),     ProcEntry("tx-atten/backoff-halfdb"),
    ProcEntry("var-atten/a"),    ProcEntry("var-atten/b"), ProcEntry("var-atten/backoff-halfdb"),
    ProcEntry("tx-atten/a"),     ProcEntry("tx-atten/b"),
};

// The value starts at 0, so a Get that leaves it untouched reads as 0; callers cannot tell that
// from a field that really holds 0.
uint32_t Read(Field field, const char* directory) {
    uint32_t value = 0;
    g_fields[field].Get(directory, value);
    return value;
}

// A null word matches nothing, which spares the callers a check before strcmp.
bool Is(const char* word, const char* text) { return word && std::strcmp(word, text) == 0; }

// Makes a plain function with the console's handler signature out of a member function: the member
// is a template argument, so each command gets its own instance, and the object arrives as the
// context AddCommand registered.
template <void (TxPowerCtrl::*Command)(Console::Session*, int, const char* const[])>
int Run(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    (static_cast<TxPowerCtrl*>(context)->*Command)(session, argc, argv);
    return 0;
}

// As Run, but the attenuator index is the template argument, so one member function serves three
// commands. The context was stored as a TxPowerCtrl pointer; the cast to the derived class relies
// on the single inheritance between the two.
template <uint32_t Index>
int RunVorna(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    static_cast<VornaTxPowerCtrl*>(context)->AttenIndexCommand(Index, session, argc, argv);
    return 0;
}

}  // namespace

// Sets a directory at once, so m_scpc_dir is a terminated string for every family, also those that
// never write there.
TxPowerConfig::TxPowerConfig(uint32_t id) : ProcIntf(id) { SetScpcDir("/proc/fpga/scpc/tx/"); }

// Copies at most kDirSize - 1 characters, so a longer path is cut and the terminator still fits. A
// null or empty directory leaves an empty string, and memcpy is then not called at all.
void TxPowerConfig::SetScpcDir(const char* directory) {
    size_t length = directory ? strnlen(directory, kDirSize - 1) : 0;
    if (length) std::memcpy(m_scpc_dir, directory, length);
    m_scpc_dir[length] = '\0';
}

YltraTxPowerConfig::YltraTxPowerConfig(uint32_t id) : TxPowerConfig(id) {
    SetProcDir("/proc/fpga/pcibrd/");
    SetScpcDir("/proc/fpga/scpc/tx/");
}

// The attenuation is written before the DAC; the tests compare the writes in this order.
void YltraTxPowerConfig::SetAlcDacAndAttenuation(uint32_t alc, uint32_t atten) {
    g_fields[kAtten].Set(m_proc_dir, atten);
    g_fields[kAlcDac].Set(m_proc_dir, alc);
}

void YltraTxPowerConfig::SetHalfDbBackoff(bool on) { g_fields[kHalfDb].Set(m_proc_dir, on); }

bool YltraTxPowerConfig::GetHalfDbBackoff() { return Read(kHalfDb, m_proc_dir) != 0; }

// Keeps the low 18 bits. A larger value wraps and is not clamped: 0x40000 writes 0, 0x7FFFF writes
// 0x3FFFF.
void YltraTxPowerConfig::SetAlcDac(uint32_t value) {
    g_fields[kAlcDac].Set(m_proc_dir, value & 0x3FFFF);
}

uint32_t YltraTxPowerConfig::GetAlcDac() { return Read(kAlcDac, m_proc_dir); }

// Keeps the low 6 bits, again by wrapping: 0x7F writes 63, but 0xC5 (197) writes 5.
void YltraTxPowerConfig::SetAttenuation(uint32_t value) {
    g_fields[kAtten].Set(m_proc_dir, value & 63);
}

uint32_t YltraTxPowerConfig::GetAttenuation() { return Read(kAtten, m_proc_dir); }

// These fields lie under m_scpc_dir, apart from the ones normal programming writes, so both sets
// of settings can stand side by side. Only the low byte of half_db is kept.
void YltraTxPowerConfig::SetScpcAttenuators(uint32_t a, uint32_t b, uint32_t half_db) {
    g_fields[kScpcA].Set(m_scpc_dir, a);
    g_fields[kScpcB].Set(m_scpc_dir, b);
    g_fields[kScpcHalfDb].Set(m_scpc_dir, half_db & 255);
}

KelvraTxPowerConfig::KelvraTxPowerConfig(uint32_t id) : TxPowerConfig(id) {
    SetProcDir("/proc/fpga/pci/brd-ctrl/");
}

// Counts from 1: 1 is attenuator A, 2 is B. Another index answers 0 without touching a field.
uint32_t KelvraTxPowerConfig::GetAttenuator(uint32_t which) {
    if (which == 1) return Read(kAttenA, m_proc_dir);
    if (which == 2) return Read(kAttenB, m_proc_dir);
    return 0;
}

void KelvraTxPowerConfig::SetAttenuatorA(uint32_t value) {
    g_fields[kAttenA].Set(m_proc_dir, value);
}

void KelvraTxPowerConfig::SetAttenuatorB(uint32_t value) {
    g_fields[kAttenB].Set(m_proc_dir, value);
}

// The console holds this object as the context of its commands, so they must go before the object
// does. A derived destructor has already run by now and has dropped its own subscriptions.
TxPowerCtrl::~TxPowerCtrl() {
    if (m_commands_registered) ConsoleRemoveCommands(this);
    if (m_owner) m_owner->UnsubscribeEvent(E_Event_ComputeAtten, m_id);
    m_events.clear();
}

// Fills the map HandleEvent searches; until this has run, every event is refused. Calling it again
// just overwrites the same entries.
bool TxPowerCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_ProgramPower, &TxPowerCtrl::OnProgramPower},
        {E_Event_SetAlcdac, &TxPowerCtrl::OnSetAlcdac},
        {E_Event_SetAttn, &TxPowerCtrl::OnSetAttn},
        {E_Event_ScpcPrgmPwr, &TxPowerCtrl::OnScpcPrgmPwr},
        {E_Event_GetAlcdac, &TxPowerCtrl::OnGetAlcdac},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

// ComputeAtten is an event this class sends and has no handler for, so it is missing from the map
// above. Without an owner nothing is subscribed, yet the answer is still true.
bool TxPowerCtrl::SubscribeEvents() {
    if (m_owner) m_owner->SubscribeEvent(E_Event_ComputeAtten, m_id);
    return true;
}

// True means that a handler exists, not that anything was set: the handlers quietly skip a null
// argument, and the setters a missing config. The key is cast to int32_t just as RegisterEvents
// casts it.
bool TxPowerCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// Answers in the caller's own record. The value is 0 without a config and 1 on a family whose
// config does not override GetAlcDac.
void TxPowerCtrl::OnGetAlcdac(void* argument) {
    if (argument) static_cast<EventArgs::Word*>(argument)->m_value = GetAlcDac();
}

void TxPowerCtrl::OnSetAlcdac(void* argument) {
    if (argument && m_config) m_config->SetAlcDac(static_cast<EventArgs::Word*>(argument)->m_value);
}

void TxPowerCtrl::OnSetAttn(void* argument) {
    if (argument && m_config)
        m_config->SetAttenuation(static_cast<EventArgs::Word*>(argument)->m_value);
}

// The config check here is what lets the ProgramPower overrides use m_config unchecked. It applies
// to Vorna too, which writes no fields but still needs its empty config for the event to take
// effect.
void TxPowerCtrl::OnProgramPower(void* argument) {
    if (argument && m_config) ProgramPower(*static_cast<EventArgs::PowerRecord*>(argument));
}

void TxPowerCtrl::OnScpcPrgmPwr(void* argument) {
    if (argument && m_config) ProgramScpcPower(*static_cast<EventArgs::PowerRecord*>(argument));
}

uint32_t TxPowerCtrl::GetAttenuator(uint32_t which) {
    return m_config ? m_config->GetAttenuator(which) : 0;
}

uint32_t TxPowerCtrl::GetAttenuation() { return m_config ? m_config->GetAttenuation() : 0; }

void TxPowerCtrl::SetAttenuatorA(uint32_t value) {
    if (m_config) m_config->SetAttenuatorA(value);
}

void TxPowerCtrl::SetAttenuatorB(uint32_t value) {
    if (m_config) m_config->SetAttenuatorB(value);
}

uint32_t TxPowerCtrl::GetAlcDac() { return m_config ? m_config->GetAlcDac() : 0; }

// Asks with a record of its own, so the caller's stays unchanged. The request's mode is 0, and the
// caller's mode only decides wideband: mode 7 is sent as mode 0 with wideband set. The calibration
// reuses m_power_mode for its half-dB answer, which is why that field is the third setting. Needs
// a config, as OnScpcPrgmPwr ensures.
void TxPowerCtrl::ProgramScpcPower(EventArgs::PowerRecord& record) {
    EventArgs::PowerRecord request;
    request.m_power_dbm = record.m_power_dbm;
    request.m_frequency_hz = record.m_frequency_hz;
    request.m_power_mode = 0;
    request.m_wideband = record.m_power_mode != 0;
    ComputeAtten(&request);
    m_config->SetScpcAttenuators(request.m_result1, request.m_result2, request.m_power_mode);
}

// The answer is written into the request itself, whose type must be the one the board's family
// expects. Callers here ignore the result, so an unanswered request programs whatever values it
// was sent with.
bool TxPowerCtrl::ComputeAtten(void* request) {
    return m_owner && m_owner->SendEvent(E_Event_ComputeAtten, m_id, DEV_COMMON_EXT, request);
}

bool TxPowerCtrl::CliEnabled() {
    EventArgs::Word reply;
    if (m_owner) m_owner->SendEvent(E_Event_GetTxCLIEna, m_id, DEV_TX_TXCTRL, &reply);
    return reply.m_value != 0;
}

// Registers this object as the handler's context; the flag tells the destructor that there are
// commands to remove.
void TxPowerCtrl::AddCommand(const char* path, const char* help, bool debug_only,
                             int (*handler)(void*, Console::Session*, int, const char* const[])) {
    ConsoleRegisterCommand(kCommandAccess, handler, this, path, help, debug_only);
    m_commands_registered = true;
}

// The CLI check comes first, so with the CLI off even a wrong call gets the enable message and not
// the usage text.
void TxPowerCtrl::AttenCommand(Console::Session* session, int argc, const char* const[]) {
    if (!CliEnabled()) {
        session->Printf("Please Enable the CLI first\n");
    } else if (argc <= 1) {
        session->Printf("Tx Atten %u\n", GetAttenuation());
    } else {
        session->Printf("Usage: tx atten \n(this command only supports to read Atten value)\n");
    }
}

void TxPowerCtrl::AlcdacCommand(Console::Session* session, int argc, const char* const[]) {
    if (argc > 1) {
        session->Printf("Usage: tx alcdac \n (this command only supports to read Alcdac value)\n");
    } else {
        session->Printf("Tx alcdac %u\n", GetAlcDac());
    }
}

void TxPowerCtrl::Atten2Command(Console::Session* session, int argc, const char* const argv[]) {
    int32_t value = 0;
    if (!CliEnabled()) {
        session->Printf("Please Enable the CLI first\n");
    } else if (argc <= 1) {
        session->Printf("Tx Atten2 %u\n", GetAttenuator(2));
    } else if (argc > 2 || Is(argv[1], "help") || !ParseIntValue(argv[1], value)) {
        // A word that is no number changes nothing.
        session->Printf("Usage: tx atten2 <value>\n");
    } else {
        // The reply repeats the typed value and does not read the field back. On Yltra, whose
        // config ignores SetAttenuatorB, "tx atten2 7" prints 7 while a later read prints 1.
        SetAttenuatorB(static_cast<uint32_t>(value));
        session->Printf("Tx Atten2 %u\n", static_cast<uint32_t>(value));
    }
}

bool YltraTxPowerCtrl::RegisterCommands() {
    AddCommand("tx/atten", "Tx Atten", true, &Run<&TxPowerCtrl::AttenCommand>);
    AddCommand("tx/alcdac", "Tx Alcdac", true, &Run<&TxPowerCtrl::AlcdacCommand>);
    AddCommand("tx/atten2", "Tx Atten2", true, &Run<&TxPowerCtrl::Atten2Command>);
    return true;
}

// The caller's record doubles as the request, so the results are cleared first: old ones would
// otherwise be programmed if nobody answered. Result 1 is the ALC DAC and result 2 the
// attenuation, and the caller finds both in its record afterwards.
void YltraTxPowerCtrl::ProgramPower(EventArgs::PowerRecord& record) {
    record.m_result1 = 0;
    record.m_result2 = 0;
    ComputeAtten(&record);
    m_config->SetAlcDacAndAttenuation(record.m_result1, record.m_result2);
}

bool KelvraTxPowerCtrl::RegisterCommands() {
    AddCommand("tx/atten2", "Tx Atten2", true, &Run<&TxPowerCtrl::Atten2Command>);
    return true;
}

// Copies power, frequency and mode into the family's own request type; the caller's record gets no
// results back.
void KelvraTxPowerCtrl::ProgramPower(EventArgs::PowerRecord& record) {
    EventArgs::KelvraAttenRequest request;
    request.m_power_dbm = record.m_power_dbm;
    request.m_frequency_hz = record.m_frequency_hz;
    request.m_power_mode = record.m_power_mode;
    ComputeAtten(&request);
    m_config->SetAttenuatorA(request.m_atten_a);
    m_config->SetAttenuatorB(request.m_atten_b);
}

// The events SetAtten and GetAtten send. One list serves both subscribing and unsubscribing, so
// the two cannot drift apart.
const uint32_t kVornaEvents[] = {E_Event_ADRF_ProgramAttenuator, E_Event_ADRF_GetAttenuator,
                                 E_Event_SetSecondaryAttenuator, E_Event_GetSecondaryAttenuator,
                                 E_Event_SetTxHalfdbAtten,       E_Event_GetTxHalfdbAtten};

// Unsubscribes only what RegisterCommands subscribed; the base destructor then handles the
// commands and ComputeAtten.
VornaTxPowerCtrl::~VornaTxPowerCtrl() {
    if (m_owner && m_subscribed)
        for (uint32_t code : kVornaEvents) m_owner->UnsubscribeEvent(code, m_id);
}

bool VornaTxPowerCtrl::RegisterCommands() {
    // The flag keeps a repeated call from subscribing twice. Without an owner it stays false, so
    // the destructor has nothing to undo.
    if (m_owner && !m_subscribed) {
        for (uint32_t code : kVornaEvents) m_owner->SubscribeEvent(code, m_id);
        m_subscribed = true;
    }
    AddCommand("tx/atten1", "Tx Attenuation (primary)", false, &RunVorna<1>);
    AddCommand("tx/atten2", "Tx Attenuation (secondary)", false, &RunVorna<2>);
    AddCommand("tx/atten3", "Tx Attenuation (half-dB)", false, &RunVorna<3>);
    return true;
}

// Holds the caller for the 250 ms wait, then sends the three settings in index order. The half-dB
// answer is a flag and goes out as 0 or 1.
void VornaTxPowerCtrl::ProgramPower(EventArgs::PowerRecord& record) {
    EventArgs::VornaAttenRequest request;
    request.m_frequency_hz = static_cast<double>(record.m_frequency_hz);
    request.m_power_dbm = record.m_power_dbm;
    request.m_power_mode = record.m_power_mode;
    ComputeAtten(&request);
    // The attenuators settle only after the calibration's step.
    BoardWaitMs(250);
    SetAtten(1, request.m_atten1);
    SetAtten(2, request.m_atten2);
    SetAtten(3, request.m_half_db);
}

void VornaTxPowerCtrl::SetAtten(uint32_t index, uint32_t value) {
    if (index == 1) {
        EventArgs::PaddedShort record;
        // Only the low 16 bits travel: 70000 would be sent as 4464.
        record.m_value = static_cast<int16_t>(value);
        if (m_owner)
            m_owner->SendEvent(E_Event_ADRF_ProgramAttenuator, m_id, DEV_TX_ADRF6755, &record);
    } else if (index == 2) {
        EventArgs::Word record{value};
        if (m_owner)
            m_owner->SendEvent(E_Event_SetSecondaryAttenuator, m_id, DEV_TX_SECONDARY, &record);
    } else if (index == 3) {
        // Any value but 0 switches the half-dB step on, so "tx atten3 2" reads back as 1.
        EventArgs::Byte record{static_cast<uint8_t>(value != 0)};
        if (m_owner) m_owner->SendEvent(E_Event_SetTxHalfdbAtten, m_id, DEV_TX_TXCTRL, &record);
    } else {
        TraceLevelPrintf(0, "VornaSetAtten -- Invalid index %d\n", static_cast<int>(index));
    }
}

// Asks the device that owns the attenuator each time, as no copy is kept here. An index outside 1
// to 3 is traced and answers 0.
uint32_t VornaTxPowerCtrl::GetAtten(uint32_t index) {
    if (index == 1) {
        // A whole word comes back, whatever the byte order.
        EventArgs::Word reply;
        if (m_owner) m_owner->SendEvent(E_Event_ADRF_GetAttenuator, m_id, DEV_TX_ADRF6755, &reply);
        return reply.m_value;
    }
    if (index == 2) {
        EventArgs::Word reply;
        if (m_owner)
            m_owner->SendEvent(E_Event_GetSecondaryAttenuator, m_id, DEV_TX_SECONDARY, &reply);
        return reply.m_value;
    }
    if (index == 3) {
        EventArgs::Byte reply;
        if (m_owner) m_owner->SendEvent(E_Event_GetTxHalfdbAtten, m_id, DEV_TX_TXCTRL, &reply);
        return reply.m_value;
    }
    TraceLevelPrintf(0, "VornaGetAtten -- Invalid index %d\n", static_cast<int>(index));
    return 0;
}

// Prints the current setting on every path, after a usage line too. The number is read back from
// the device, so it shows what was kept and not what was typed. With no argument the command only
// reads.
void VornaTxPowerCtrl::AttenIndexCommand(uint32_t index, Console::Session* session, int argc,
                                         const char* const argv[]) {
    int32_t value = 0;
    if (argc == 2 && !Is(argv[1], "help") && ParseIntValue(argv[1], value)) {
        SetAtten(index, static_cast<uint32_t>(value));
    } else if (argc >= 2) {
        // "help", more words, or a word that is no number: nothing is set.
        session->Printf("Usage: tx atten%d <value>\n", static_cast<int>(index));
    }
    session->Printf("Tx Atten%d %d\n", static_cast<int>(index), static_cast<int>(GetAtten(index)));
}

// The control goes first because it holds a borrowed pointer to the config.
TxPowerDevice::~TxPowerDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

// A second call keeps the existing objects and only stores the options and hands over the config
// again. A family other than 1, 4 or 6 gets no control and fails, after which the other calls
// answer false as well.
bool TxPowerDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        TxPowerCtrl* control = nullptr;
        if (m_family == 1) control = new (std::nothrow) YltraTxPowerCtrl(m_owner, m_id);
        if (m_family == 4) control = new (std::nothrow) KelvraTxPowerCtrl(m_owner, m_id);
        if (m_family == 6) control = new (std::nothrow) VornaTxPowerCtrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        if (m_family == 1) m_config = new (std::nothrow) YltraTxPowerConfig(m_id);
        if (m_family == 4) m_config = new (std::nothrow) KelvraTxPowerConfig(m_id);
        if (m_family == 6) m_config = new (std::nothrow) VornaTxPowerConfig(m_id);
    }
    if (!m_config) return false;
    static_cast<TxPowerCtrl*>(m_control)->SetConfig(m_config);
    return true;
}

bool TxPowerDevice::Configure() {
    if (!m_options || !m_control) return false;
    return m_control->Reload(m_options);
}

// Create puts only TxPowerCtrl subclasses into m_control, which is what this downcast relies on.
bool TxPowerDevice::RegisterCommands() {
    if (!m_options || !m_control) return false;
    return static_cast<TxPowerCtrl*>(m_control)->RegisterCommands();
}

bool TxPowerDevice::RegisterEvents() { return m_control && m_control->RegisterEvents(); }

bool TxPowerDevice::SubscribeEvents() { return m_control && m_control->SubscribeEvents(); }

bool TxPowerDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

// Accepts any family number; an unsupported one shows only when Create fails. Null if memory runs
// out.
Device* CreateTxPowerDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) TxPowerDevice(owner, id, family);
}

}  // namespace Morvane

/*
 * Drives the transmit I/Q settings of three board families through proc fields: initial phase
 * increment, DC offsets and pattern selects. A device's Create picks the config for family 1, 4 or
 * 6, hands it to a controller and keeps both. An event then passes from the device to the
 * controller's table, on to a handler, and through the config to a field write. Create must come
 * before RegisterEvents, and that before the first event, or the calls answer false. The field
 * tables are shared by the process; the directory belongs to the config.
 */
#include "tx/iq/iq_devices.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"

namespace Morvane {

namespace {

constexpr const char* kTdmaTxDir = "/proc/fpga/atdma/tx/";
constexpr const char* kPciBrdDir = "/proc/fpga/pcibrd/";
constexpr const char* kBrdCtrlDir = "/proc/fpga/pci/brd-ctrl/";
constexpr uint32_t kUpstreamTdma = 2;

// The cast is unchecked, so the sender and the handler of an event must agree on the argument's
// type. Handlers test for null before they use the result.
template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

uint32_t Read(const ProcEntry& field, const char* directory) {
    // The result of Get is not looked at, so the word starts at 0 and that is what the caller sees
    // when Get stores nothing.
    uint32_t value = 0;
    field.Get(directory, value);
    return value;
}

// Truncation toward zero, kept inside 32 bits (a negative level is 0).
uint32_t TruncateToU32(double value) {
    // Written as a negated test so that NaN ends here too; value <= 0 would be false for NaN and
    // let it reach the cast.
    if (!(value > 0)) return 0;
    // Converting a double that does not fit the integer type is undefined in C++, so large values
    // stop at 0xFFFFFFFF.
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// The tables, one per family for the whole process.
ProcEntry g_yltra_phase[] = {ProcEntry("sym-mod")};
enum { kYltraSymMod };

ProcEntry g_kelvra_phase[] = {ProcEntry("init-phase-inc/msb"), ProcEntry("init-phase-inc/lsb")};
ProcEntry g_vorna_phase[] = {ProcEntry("sym/mod-msb"), ProcEntry("sym/mod-lsb"),
                             ProcEntry("init-phase-inc/msb"), ProcEntry("init-phase-inc/lsb")};
// These names index the table above, so both must keep the same order. The sym pair is written
// under m_proc_dir, the init-phase-inc pair under m_secondary_dir.
enum { kVornaSymMsb, kVornaSymLsb, kVornaPhaseMsb, kVornaPhaseLsb };

ProcEntry g_yltra_offset[] = {ProcEntry("dc-offset/i"), ProcEntry("dc-offset/q"),
                              ProcEntry("dc-offset/i-ram"), ProcEntry("dc-offset/q-ram"),
                              ProcEntry("ram-push")};
ProcEntry g_kelvra_offset[] = {ProcEntry("dc-offset/i"), ProcEntry("dc-offset/q")};
ProcEntry g_vorna_offset[] = {ProcEntry("dc-offset/i"), ProcEntry("dc-offset/q")};
// One enum serves all the offset tables. kOffsetI and kOffsetQ fit each of them; the other three
// names are valid for g_yltra_offset alone, since the rest end after two entries.
enum { kOffsetI, kOffsetQ, kOffsetIRam, kOffsetQRam, kRamPush };

// The getters of every family read the plain fields.
ProcEntry g_offset_getters[] = {ProcEntry("dc-offset/i"), ProcEntry("dc-offset/q")};

ProcEntry g_yltra_pattern[] = {ProcEntry("iq-pattern-sel/i"), ProcEntry("iq-pattern-sel/q"),
                               ProcEntry("prog-dc-pattern/i"), ProcEntry("prog-dc-pattern/q")};
ProcEntry g_pattern[] = {ProcEntry("iq-pattern-sel/i"), ProcEntry("iq-pattern-sel/q")};
// The two DC pattern names are valid for g_yltra_pattern alone; g_pattern has just the two
// selects.
enum { kPatternI, kPatternQ, kDcPatternI, kDcPatternQ };

// Turns the console's plain function call back into a method call. The context must be the very
// IQOffsetCtrl pointer given at registration, because a void pointer carries no type to check. The
// console gets 0 whatever the command did.
int IqOffsetTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<IQOffsetCtrl*>(context)->OnIqOffsetCommand(*out, argc, argv);
    return 0;
}

}  // namespace

// Expresses a rate as a fraction of kPhaseClockHz with the given number of fraction bits, rounded
// down. Half the clock gives 0x800000 for 24 bits and 0x8000000 for 28. ldexp makes the product a
// double, so the multiplication cannot wrap at 32 bits, and a result too large for the word is
// clamped.
uint32_t PhaseWord(uint32_t rate_hz, int bits) {
    return TruncateToU32(std::floor(rate_hz * std::ldexp(1.0, bits) / kPhaseClockHz));
}

// strcpy does not check the length: m_secondary_dir must have room for the path and its
// terminator. In this code the Vorna SSB write is what uses it.
IQInitPhaseIncConfig::IQInitPhaseIncConfig() { std::strcpy(m_secondary_dir, kBrdCtrlDir); }

YltraIQInitPhaseIncConfig::YltraIQInitPhaseIncConfig() { SetProcDir(kTdmaTxDir); }

uint32_t YltraIQInitPhaseIncConfig::GetInitPhaseInc() {
    return Read(g_yltra_phase[kYltraSymMod], m_proc_dir);
}

// This family takes the word whole, in one field, and the getter above reads that same field back.
void YltraIQInitPhaseIncConfig::SetInitPhaseInc(uint32_t word) {
    g_yltra_phase[kYltraSymMod].Set(m_proc_dir, word);
}

KelvraIQInitPhaseIncConfig::KelvraIQInitPhaseIncConfig() { SetProcDir(kBrdCtrlDir); }

// Splits a 24-bit word over two fields: 0x123456 is written as 0x12 and 0x3456. Bits above the
// 24th are dropped.
void KelvraIQInitPhaseIncConfig::SetInitPhaseInc(uint32_t word) {
    g_kelvra_phase[0].Set(m_proc_dir, (word >> 16) & 0xFF);
    g_kelvra_phase[1].Set(m_proc_dir, word & 0xFFFF);
}

VornaIQInitPhaseIncConfig::VornaIQInitPhaseIncConfig() { SetProcDir(kTdmaTxDir); }

// Carries all 32 bits in two halves: 0x01234567 is written as 0x0123 and 0x4567.
void VornaIQInitPhaseIncConfig::SetInitPhaseInc(uint32_t word) {
    TraceLevelPrintf(
        4, "VornaIQInitPhaseIncConfig SetSSBInitPhaseInc init_phase_word =%" PRIu32 "\n", word);
    g_vorna_phase[kVornaSymMsb].Set(m_proc_dir, (word >> 16) & 0xFFFF);
    g_vorna_phase[kVornaSymLsb].Set(m_proc_dir, word & 0xFFFF);
}

// Unlike SetInitPhaseInc, this writes to the board-control directory and keeps 24 bits, the width
// that OnProgramSsbIq asks PhaseWord for.
void VornaIQInitPhaseIncConfig::SetSSBInitPhaseInc(uint32_t word) {
    TraceLevelPrintf(
        4, "VornaIQInitPhaseIncConfig SetSSBInitPhaseInc init_phase_word =%" PRIu32 "\n", word);
    g_vorna_phase[kVornaPhaseMsb].Set(m_secondary_dir, (word >> 16) & 0xFF);
    g_vorna_phase[kVornaPhaseLsb].Set(m_secondary_dir, word & 0xFFFF);
}

uint32_t IQOffsetConfig::GetQDcOffset() { return Read(g_offset_getters[kOffsetQ], m_proc_dir); }
uint32_t IQOffsetConfig::GetIDcOffset() { return Read(g_offset_getters[kOffsetI], m_proc_dir); }

// The mode is fixed here for the life of the config; a later change of the upstream mode does not
// alter which fields are written.
YltraIQOffsetConfig::YltraIQOffsetConfig(uint32_t upstream_mode) : m_upstream_mode(upstream_mode) {
    SetProcDir(kPciBrdDir);
}

// In TDMA the offsets go through the RAM copy, which a push makes current.
void YltraIQOffsetConfig::SetIDcOffset(uint32_t value) {
    if (m_upstream_mode == kUpstreamTdma) {
        // The field takes 12 bits, so 0x1234 is written as 0x234.
        g_yltra_offset[kOffsetIRam].Set(m_proc_dir, value & 0xFFF);
        // The push has to come after the value. In the other order it would make current what the
        // RAM held before.
        g_yltra_offset[kRamPush].Set(m_proc_dir, 1);
    } else {
        g_yltra_offset[kOffsetI].Set(m_proc_dir, value & 0xFFF);
    }
}

void YltraIQOffsetConfig::SetQDcOffset(uint32_t value) {
    if (m_upstream_mode == kUpstreamTdma) {
        g_yltra_offset[kOffsetQRam].Set(m_proc_dir, value & 0xFFF);
        g_yltra_offset[kRamPush].Set(m_proc_dir, 1);
    } else {
        g_yltra_offset[kOffsetQ].Set(m_proc_dir, value & 0xFFF);
    }
}

KelvraIQOffsetConfig::KelvraIQOffsetConfig() { SetProcDir(kBrdCtrlDir); }

// This family's offsets have 10 bits: 0x7FF is written as 0x3FF, and 0x400 as 0.
void KelvraIQOffsetConfig::SetIDcOffset(uint32_t value) {
    g_kelvra_offset[kOffsetI].Set(m_proc_dir, value & 0x3FF);
}

void KelvraIQOffsetConfig::SetQDcOffset(uint32_t value) {
    g_kelvra_offset[kOffsetQ].Set(m_proc_dir, value & 0x3FF);
}

VornaIQOffsetConfig::VornaIQOffsetConfig() { SetProcDir(kBrdCtrlDir); }

// No mask is applied here, so the caller decides the width; the console command passes at most 16
// bits.
void VornaIQOffsetConfig::SetIDcOffset(uint32_t value) {
    g_vorna_offset[kOffsetI].Set(m_proc_dir, value);
}

void VornaIQOffsetConfig::SetQDcOffset(uint32_t value) {
    g_vorna_offset[kOffsetQ].Set(m_proc_dir, value);
}

// The selects have the same field names in each family, so the base class serves them all and the
// derived constructors set just the directory.
void IQPatternConfig::SetIPatternSel(uint32_t value) {
    g_pattern[kPatternI].Set(m_proc_dir, value);
}
void IQPatternConfig::SetQPatternSel(uint32_t value) {
    g_pattern[kPatternQ].Set(m_proc_dir, value);
}
uint32_t IQPatternConfig::GetQPatternSel() { return Read(g_pattern[kPatternQ], m_proc_dir); }
uint32_t IQPatternConfig::GetIPatternSel() { return Read(g_pattern[kPatternI], m_proc_dir); }

YltraIQPatternConfig::YltraIQPatternConfig() { SetProcDir(kPciBrdDir); }

// Writes both selects first, then both levels. The levels lose their fraction: 100.9 is written as
// 100, and -3 as 0.
void YltraIQPatternConfig::SetCWPattern(uint32_t i_select, uint32_t q_select, double i_level,
                                        double q_level) {
    g_yltra_pattern[kPatternI].Set(m_proc_dir, i_select);
    g_yltra_pattern[kPatternQ].Set(m_proc_dir, q_select);
    g_yltra_pattern[kDcPatternI].Set(m_proc_dir, TruncateToU32(i_level));
    g_yltra_pattern[kDcPatternQ].Set(m_proc_dir, TruncateToU32(q_level));
}

KelvraIQPatternConfig::KelvraIQPatternConfig() { SetProcDir(kBrdCtrlDir); }
VornaIQPatternConfig::VornaIQPatternConfig() { SetProcDir(kBrdCtrlDir); }

// True means that the event is in the table, not that anything was written: a handler given a null
// argument, or having no config, returns quietly and the answer is still true.
bool IQCtrlBase::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// The two events that set the increment differ in scale (28 or 24 fraction bits), and the SSB
// program event takes a separate config call. OnProgramIq is entered although it is empty, so that
// the event is answered with true.
bool IQInitPhaseIncCtrl::RegisterEvents() {
    Enter(E_Event_ProgramIQ, &IQInitPhaseIncCtrl::OnProgramIq);
    Enter(E_Event_SetInitPhaseInc, &IQInitPhaseIncCtrl::OnSetInitPhaseInc);
    Enter(E_Event_SetInitPhaseIncForSSB, &IQInitPhaseIncCtrl::OnSetInitPhaseIncForSsb);
    Enter(E_Event_SetIPI, &IQInitPhaseIncCtrl::OnSetIpi);
    Enter(E_Event_ProgramSSBIQ, &IQInitPhaseIncCtrl::OnProgramSsbIq);
    return true;
}

// No family programs anything for it.
void IQInitPhaseIncCtrl::OnProgramIq(void*) {}

// The argument is a rate in Hz, which PhaseWord turns into a word with 28 fraction bits.
void IQInitPhaseIncCtrl::OnSetInitPhaseInc(void* argument) {
    if (argument && m_config)
        m_config->SetInitPhaseInc(PhaseWord(As<EventArgs::Word>(argument)->m_value, 28));
}

// Goes through the same config call as the handler above, but with 24 fraction bits, so the word
// is a sixteenth as large for the same rate.
void IQInitPhaseIncCtrl::OnSetInitPhaseIncForSsb(void* argument) {
    if (argument && m_config)
        m_config->SetInitPhaseInc(PhaseWord(As<EventArgs::Word>(argument)->m_value, 24));
}

// The value is passed on as it came, without the conversion from a rate.
void IQInitPhaseIncCtrl::OnSetIpi(void* argument) {
    if (argument && m_config) m_config->SetIPI(As<EventArgs::Word>(argument)->m_value);
}

// Uses 24 fraction bits like OnSetInitPhaseIncForSsb, but ends in SetSSBInitPhaseInc, which Vorna
// directs to fields of its own.
void IQInitPhaseIncCtrl::OnProgramSsbIq(void* argument) {
    if (!argument || !m_config) return;
    uint32_t rate = As<EventArgs::Word>(argument)->m_value;
    uint32_t word = PhaseWord(rate, 24);
    TraceLevelPrintf(
        3, "IQInitPhaseIncCtrl ProgramSSBIQ init_phase_word =%08" PRIx32 " ::Symrate=%" PRIu32 "\n",
        word, rate);
    m_config->SetSSBInitPhaseInc(word);
}

IQOffsetCtrl::~IQOffsetCtrl() {
    // The console must not call into a controller that has gone.
    if (m_commands_registered) ConsoleRemoveCommands(this);
}

bool IQOffsetCtrl::RegisterCommands() {
    // Set before the result is known, so the destructor removes the command even if registration
    // reported a failure. The pointer passed as context is also the key for that removal.
    m_commands_registered = true;
    return ConsoleRegisterCommand(4, &IqOffsetTrampoline, this, "tx/iqoffset", "Tx IQ Offset",
                                  true);
}

bool IQOffsetCtrl::RegisterEvents() {
    Enter(E_Event_SetIDcOffset, &IQOffsetCtrl::OnSetIDcOffset);
    Enter(E_Event_SetQDcOffset, &IQOffsetCtrl::OnSetQDcOffset);
    Enter(E_Event_GetIDcOffset, &IQOffsetCtrl::OnGetIDcOffset);
    Enter(E_Event_GetQDcOffset, &IQOffsetCtrl::OnGetQDcOffset);
    return true;
}

// A set request without argument or config is dropped; the sender still gets true from
// HandleEvent.
void IQOffsetCtrl::OnSetIDcOffset(void* argument) {
    if (argument && m_config) m_config->SetIDcOffset(As<EventArgs::Word>(argument)->m_value);
}

void IQOffsetCtrl::OnSetQDcOffset(void* argument) {
    if (argument && m_config) m_config->SetQDcOffset(As<EventArgs::Word>(argument)->m_value);
}

// The answer is written into the caller's word. With no config the word keeps its old content, so
// the sender should give it a starting value.
void IQOffsetCtrl::OnGetIDcOffset(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetIDcOffset();
}

void IQOffsetCtrl::OnGetQDcOffset(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetQDcOffset();
}

void IQOffsetCtrl::OnIqOffsetCommand(Writable& out, int argc, const char* const argv[]) {
    EventArgs::PaddedByte cli;
    // The flag belongs to another device and is fetched by an event, which fills cli before
    // SendEvent returns.
    if (m_owner) m_owner->SendEvent(E_Event_GetTxCLIEna, m_id, DEV_TX_TXCTRL, &cli);
    if (!cli.m_value) {
        TraceLevelPrintf(1, "%s: Enable CLI mode first\n", "ProcessIQOffset");
        return;
    }
    if (!m_config) return;
    if (argc > 2) {
        out.Printf("Usage: tx iqoffset <value>\n");
        return;
    }
    // argv[0] counts, so argc below 2 means that no value was typed: the offsets are read and
    // shown, and nothing is written.
    if (argc < 2) {
        uint32_t shown = (m_config->GetIDcOffset() & 0xFFFF) | (m_config->GetQDcOffset() << 16);
        out.Printf("Tx IQ Offset 0x%04" PRIX32 "\n", shown);
        return;
    }
    if (std::strcmp(argv[1], "help") == 0) {
        out.Printf("Usage: tx iqoffset <value>\n");
        return;
    }
    int32_t parsed = 0;
    // Text that does not parse counts as 0, which sets both offsets to 0. The explicit reset keeps
    // a half-parsed number from being used.
    if (!ParseIntValue(argv[1], parsed)) parsed = 0;
    uint32_t value = static_cast<uint32_t>(parsed);
    // I rides in the upper half of the typed word, Q in the lower: the Q
    // register gets only its half, so no family can take I's bits for Q's.
    m_config->SetQDcOffset(value & 0xFFFF);
    // Typing 0x01230456 gives I 0x0123 and Q 0x0456. The shift is on an unsigned value, so a
    // negative entry brings in no sign bits: -1 gives 0xFFFF for both halves, before the family's
    // own mask.
    m_config->SetIDcOffset(value >> 16);
    out.Printf("Tx IQOffset 0x%04" PRIX32 "\n", value);
}

bool IQPatternCtrl::RegisterEvents() {
    Enter(E_Event_SetQPatternSel, &IQPatternCtrl::OnSetQPatternSel);
    Enter(E_Event_GetQPatternSel, &IQPatternCtrl::OnGetQPatternSel);
    Enter(E_Event_SetIPatternSel, &IQPatternCtrl::OnSetIPatternSel);
    Enter(E_Event_GetIPatternSel, &IQPatternCtrl::OnGetIPatternSel);
    Enter(E_Event_SetCWPttn, &IQPatternCtrl::OnSetCwPattern);
    return true;
}

// As in the other controllers, the word is passed unmasked and the config decides what reaches the
// field.
void IQPatternCtrl::OnSetQPatternSel(void* argument) {
    if (argument && m_config) m_config->SetQPatternSel(As<EventArgs::Word>(argument)->m_value);
}

void IQPatternCtrl::OnGetQPatternSel(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetQPatternSel();
}

void IQPatternCtrl::OnSetIPatternSel(void* argument) {
    if (argument && m_config) m_config->SetIPatternSel(As<EventArgs::Word>(argument)->m_value);
}

void IQPatternCtrl::OnGetIPatternSel(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetIPatternSel();
}

void IQPatternCtrl::OnSetCwPattern(void* argument) {
    if (!argument || !m_config) return;
    // The sender must pass a whole CwPattern for this event, not the Word that the other pattern
    // events carry.
    auto* pattern = As<EventArgs::CwPattern>(argument);
    m_config->SetCWPattern(pattern->m_i_select, pattern->m_q_select, pattern->m_i_level,
                           pattern->m_q_level);
}

IQDeviceBase::~IQDeviceBase() {
    // The controller goes first because it holds a pointer to the config. The device owns both,
    // and deleting a null pointer is harmless if Create never succeeded.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

// Needs a successful Create, which supplies both the options and the controller. The result of
// Reload does not affect the answer.
bool IQDeviceBase::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

// The null test here and in the two calls below lets a device whose Create failed answer false
// instead of crashing.
bool IQDeviceBase::RegisterEvents() { return m_control && m_control->RegisterEvents(); }

bool IQDeviceBase::SubscribeEvents() { return m_control && m_control->SubscribeEvents(); }

bool IQDeviceBase::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

bool IQInitPhaseIncDevice::Create(Options* options) {
    m_options = options;
    // A second call takes over the new options pointer but keeps the existing controller and
    // config, so nothing is allocated twice.
    if (m_control) return true;
    IQInitPhaseIncConfig* config = nullptr;
    if (m_family == 1) config = new (std::nothrow) YltraIQInitPhaseIncConfig;
    if (m_family == 4) config = new (std::nothrow) KelvraIQInitPhaseIncConfig;
    if (m_family == 6) config = new (std::nothrow) VornaIQInitPhaseIncConfig;
    // Covers both an unknown family and a failed allocation. m_control stays null, so Create can
    // be tried again.
    if (!config) return false;
    auto* control = new (std::nothrow) IQInitPhaseIncCtrl(m_owner, m_id);
    if (!control) {
        delete config;
        return false;
    }
    control->SetConfig(config);
    m_config = config;
    m_control = control;
    return true;
}

bool IQOffsetDevice::Create(Options* options) {
    m_options = options;
    if (m_control) return true;
    IQOffsetConfig* config = nullptr;
    IQOffsetCtrl* control = nullptr;
    if (m_family == 1) {
        // The mode is read once, at creation, so the owner must know it by then. Without an owner
        // it is 0, which selects the plain offset fields rather than the RAM copy.
        uint32_t mode = m_owner ? m_owner->GetUpstreamMode() : 0;
        config = new (std::nothrow) YltraIQOffsetConfig(mode);
        control = new (std::nothrow) YltraIQOffsetCtrl(m_owner, m_id);
    } else if (m_family == 4) {
        config = new (std::nothrow) KelvraIQOffsetConfig;
        control = new (std::nothrow) KelvraIQOffsetCtrl(m_owner, m_id);
    } else if (m_family == 6) {
        config = new (std::nothrow) VornaIQOffsetConfig;
        control = new (std::nothrow) VornaIQOffsetCtrl(m_owner, m_id);
    }
    // One of the two may exist when the other could not be allocated; both are deleted so that a
    // failed Create leaks nothing and leaves the members untouched.
    if (!config || !control) {
        delete config;
        delete control;
        return false;
    }
    control->SetConfig(config);
    m_config = config;
    m_control = control;
    return true;
}

bool IQOffsetDevice::RegisterCommands() {
    // The downcast holds because this class's Create stores nothing but an IQOffsetCtrl or a class
    // derived from it in m_control.
    return m_control && static_cast<IQOffsetCtrl*>(m_control)->RegisterCommands();
}

bool IQPatternDevice::Create(Options* options) {
    m_options = options;
    if (m_control) return true;
    IQPatternConfig* config = nullptr;
    if (m_family == 1) config = new (std::nothrow) YltraIQPatternConfig;
    if (m_family == 4) config = new (std::nothrow) KelvraIQPatternConfig;
    if (m_family == 6) config = new (std::nothrow) VornaIQPatternConfig;
    if (!config) return false;
    auto* control = new (std::nothrow) IQPatternCtrl(m_owner, m_id);
    if (!control) {
        delete config;
        return false;
    }
    // The controller borrows the config while the device keeps ownership. The members are set
    // last, when nothing can fail any more.
    control->SetConfig(config);
    m_config = config;
    m_control = control;
    return true;
}

// The three creators share one signature. They return null when memory runs out, and an
// unsupported family shows up later, when Create answers false.
Device* CreateIQInitPhaseIncDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) IQInitPhaseIncDevice(owner, id, family);
}

Device* CreateIQOffsetDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) IQOffsetDevice(owner, id, family);
}

Device* CreateIQPatternDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) IQPatternDevice(owner, id, family);
}

}  // namespace Morvane

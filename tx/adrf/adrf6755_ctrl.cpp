#include "tx/adrf/adrf6755_ctrl.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

enum Register : uint32_t {
    kFractionalWord4,
    kFractionalWord3,
    kFractionalWord2,
    kFractionalWord1,
    k5BitRDividerEn,
    kIntegerWord2,
    kMuxoutCtrlIntWord1,
    kChargePumpCurrent,
    kR2RefFreqControl,
    kPllPowerDown,
    kTxdisControl,
    kLockDetectorControl,
    kDisableAutocalibration,
    kLoMonOpExtVcoCtrl,
    kInternalVcoPowerDown,
    kPowerUpModulator,
    kAttenuator,
    kCr26,
    kCr25,
    kCr22,
    kCr21,
    kCr20,
    kCr19,
    kCr18,
    kCr17,
    kCr16,
    kCr15,
    kCr13,
    kCr11,
    kCr08,
    kCr04,
    kRegisterCount
};

ProcEntry g_registers[kRegisterCount] = {
    ProcEntry("fractional-word4"),
    ProcEntry("fractional-word3"),
    ProcEntry("fractional-word2"),
    ProcEntry("fractional-word1"),
    ProcEntry("5bitr-rdivider-en"),
    ProcEntry("integer-word2"),
    ProcEntry("muxout-ctrl-intword1"),
    ProcEntry("charge-pump-current"),
    ProcEntry("r2-ref-freq-control"),
    ProcEntry("pll-power-down"),
    ProcEntry("txdis-control"),
    ProcEntry("lock-detector-control"),
    ProcEntry("disable-autocalibration"),
    ProcEntry("lo-mon-op-ext-vco-ctrl"),
    ProcEntry("internal-vco-power-down"),
    ProcEntry("power-up-modulator"),
    ProcEntry("attenuator"),
    ProcEntry("reserved/cr26"),
    ProcEntry("reserved/cr25"),
    ProcEntry("reserved/cr22"),
    ProcEntry("reserved/cr21"),
    ProcEntry("reserved/cr20"),
    ProcEntry("reserved/cr19"),
    ProcEntry("reserved/cr18"),
    ProcEntry("reserved/cr17"),
    ProcEntry("reserved/cr16"),
    ProcEntry("reserved/cr15"),
    ProcEntry("reserved/cr13"),
    ProcEntry("reserved/cr11"),
    ProcEntry("reserved/cr08"),
    ProcEntry("reserved/cr04"),
};

// The registers' bit-field files, named with the table though no operation
// reaches them.
[[maybe_unused]] const ProcEntry g_bit_fields[] = {
    ProcEntry("fractional-word4/f7"),
    ProcEntry("fractional-word4/f6"),
    ProcEntry("fractional-word4/f5"),
    ProcEntry("fractional-word4/f4"),
    ProcEntry("fractional-word4/f3"),
    ProcEntry("fractional-word4/f2"),
    ProcEntry("fractional-word4/f1"),
    ProcEntry("fractional-word4/f0"),
    ProcEntry("fractional-word3/f15"),
    ProcEntry("fractional-word3/f14"),
    ProcEntry("fractional-word3/f13"),
    ProcEntry("fractional-word3/f12"),
    ProcEntry("fractional-word3/f11"),
    ProcEntry("fractional-word3/f10"),
    ProcEntry("fractional-word3/f9"),
    ProcEntry("fractional-word3/f8"),
    ProcEntry("fractional-word2/f23"),
    ProcEntry("fractional-word2/f22"),
    ProcEntry("fractional-word2/f21"),
    ProcEntry("fractional-word2/f20"),
    ProcEntry("fractional-word2/f19"),
    ProcEntry("fractional-word2/f18"),
    ProcEntry("fractional-word2/f17"),
    ProcEntry("fractional-word2/f16"),
    ProcEntry("integer-word2/n7"),
    ProcEntry("integer-word2/n6"),
    ProcEntry("integer-word2/n5"),
    ProcEntry("integer-word2/n4"),
    ProcEntry("integer-word2/n3"),
    ProcEntry("integer-word2/n2"),
    ProcEntry("integer-word2/n1"),
    ProcEntry("integer-word2/n0"),
    ProcEntry("muxout-ctrl"),
    ProcEntry("integer-word1/n11"),
    ProcEntry("integer-word1/n10"),
    ProcEntry("integer-word1/n9"),
    ProcEntry("integer-word1/n8"),
    ProcEntry("r2-divider-enable"),
    ProcEntry("r-doubler-enable"),
    ProcEntry("5bit-r-divider-setting"),
    ProcEntry("txdis/attenuator"),
    ProcEntry("txdis/lobuf"),
    ProcEntry("txdis/quaddiv"),
    ProcEntry("txdis/lox2"),
    ProcEntry("txdis/rfmon"),
    ProcEntry("lock-detector/enable"),
    ProcEntry("lock-detector/updown-count"),
    ProcEntry("lock-detector/precision"),
    ProcEntry("ext-vco-ctrl"),
    ProcEntry("power-up-lo-mointor-output"),
    ProcEntry("monitor-output-power"),
    ProcEntry("attenuator/a5"),
    ProcEntry("attenuator/a4"),
    ProcEntry("attenuator/a3"),
    ProcEntry("attenuator/a2"),
    ProcEntry("attenuator/a1"),
    ProcEntry("attenuator/a0"),
    ProcEntry("revision-code"),
    ProcEntry("revision/code7"),
    ProcEntry("revision/code6"),
    ProcEntry("revision/code5"),
    ProcEntry("revision/code4"),
    ProcEntry("revision/code3"),
    ProcEntry("revision/code2"),
    ProcEntry("revision/code1"),
    ProcEntry("revision/code0"),
};

ProcEntry g_revision("/proc/fpga/adrf6755/revision-code");
ProcEntry g_lock("common-status/adrf-lock");

constexpr uint32_t kCommandAccess = 4;
constexpr uint32_t kTenMhz = 10000000;
constexpr uint32_t kFiftyMhz = 50000000;

uint32_t Read(Register reg, const char* directory) {
    uint32_t value = 0;
    if (!g_registers[reg].Get(directory, value)) return 0;
    return value;
}

// One step of the initialisation table: the value for a 10 MHz reference,
// for any other reference, and for a revision-4 chip.
using Setter = void (Adrf6755Config::*)(uint32_t value);

struct InitStep {
    Setter m_set;
    uint32_t m_value;
    uint32_t m_other_reference;
    uint32_t m_revision4;
};

constexpr uint32_t kSame = 0xFFFFFFFF;

const InitStep kInitSteps[] = {
    {&Adrf6755Config::SetAttenuator, 0x00, kSame, kSame},
    {&Adrf6755Config::SetPowerUpModulator, 0x80, kSame, kSame},
    {&Adrf6755Config::SetInternalVcoPowerDown, 0x08, kSame, kSame},
    {&Adrf6755Config::SetLoMonOpExtVcoCtrl, 0x10, kSame, kSame},
    {&Adrf6755Config::SetCr26, 0x00, kSame, kSame},
    {&Adrf6755Config::SetCr25, 0x32, 0x3F, kSame},
    {&Adrf6755Config::SetDisableAutocalibration, 0x38, kSame, 0x18},
    {&Adrf6755Config::SetLockDetectorControl, 0x72, kSame, 0x70},
    {&Adrf6755Config::SetCr22, 0x80, kSame, kSame},
    {&Adrf6755Config::SetCr21, 0x00, kSame, kSame},
    {&Adrf6755Config::SetCr20, 0x00, kSame, kSame},
    {&Adrf6755Config::SetCr19, 0x80, kSame, kSame},
    {&Adrf6755Config::SetCr18, 0x00, kSame, 0x60},
    {&Adrf6755Config::SetCr17, 0x00, kSame, kSame},
    {&Adrf6755Config::SetCr16, 0x00, kSame, kSame},
    {&Adrf6755Config::SetCr15, 0x00, kSame, kSame},
    {&Adrf6755Config::SetTxdisControl, 0x81, kSame, kSame},
    {&Adrf6755Config::SetCr13, 0xE8, kSame, 0xA8},
    {&Adrf6755Config::SetPllPowerDown, 0x18, kSame, kSame},
    {&Adrf6755Config::SetCr11, 0x0C, kSame, 0x00},
    {&Adrf6755Config::SetR2RefFreqControl, 0x21, 0x41, kSame},
    {&Adrf6755Config::SetChargePumpCurrent, 0xF0, kSame, kSame},
    {&Adrf6755Config::SetCr08, 0x00, kSame, kSame},
    {&Adrf6755Config::SetMuxoutCtrlIntWord1, 0x00, kSame, kSame},
    {&Adrf6755Config::SetIntegerWord2, 0x55, 0x44, kSame},
    {&Adrf6755Config::Set5BitRDividerEn, 0, 1, kSame},
    {&Adrf6755Config::SetCr04, 0x01, kSame, kSame},
    {&Adrf6755Config::SetFractionalWord1, 0x04, kSame, kSame},
    {&Adrf6755Config::SetFractionalWord2, 0x00, kSame, kSame},
    {&Adrf6755Config::SetFractionalWord3, 0x00, kSame, kSame},
    {&Adrf6755Config::SetFractionalWord4, 0x00, kSame, kSame},
    {&Adrf6755Config::SetPowerUpModulator, 0x81, kSame, kSame},
};

bool CliEnabled(Adrf6755Ctrl* control) {
    EventArgs::PaddedByte reply;
    BoardCtrl* owner = control->Owner();
    if (owner) owner->SendEvent(E_Event_GetTxCLIEna, control->Id(), DEV_TX_TXCTRL, &reply);
    return reply.m_value != 0;
}

int AttenCommand(void* context, Console::Session* session, int argc, const char* const[]) {
    if (argc < 0 || !session || !context) return 0;
    auto* control = static_cast<Adrf6755Ctrl*>(context);
    if (!CliEnabled(control)) {
        session->Printf("Please Enable the CLI first\n");
    } else if (argc > 1) {
        session->Printf("Usage: tx atten \n(this command only supports to read Atten value)\n");
    } else {
        uint32_t r = control->GetConfig() ? control->GetConfig()->GetAttenuator() : 0;
        session->Printf("Tx Atten %u\n", r > 31 ? (r & 0xF) + 32 : r);
    }
    return 0;
}

int Adrf6755Command(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !session) return 0;
    if (!context) {
        session->Printf("Invalid context!\n");
        return 0;
    }
    auto* control = static_cast<Adrf6755Ctrl*>(context);
    if (!CliEnabled(control)) {
        session->Printf("Please Enable the CLI first\n");
        return 0;
    }
    if (argc <= 1) {
        uint32_t revision = control->GetConfig() ? control->GetConfig()->GetRevision() : 0;
        session->Printf("ADRF6755 Revision: %u  Ref Clock: %u\n", revision, control->GetRefClock());
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "init") == 0) {
            session->Printf("Initializing ADRF6755!\n");
            control->Init();
            continue;
        }
        session->Printf("\n\nADRF6755 sub-commands\n");
        session->Printf("init - Initializes ADRF6755\n");
        session->Printf("help - This\n");
        break;
    }
    return 0;
}

}  // namespace

void Adrf6755Config::SetSecondDir(const char* directory) {
    size_t length = directory ? strnlen(directory, kDirSize - 1) : 0;
    if (length) std::memcpy(m_second_dir, directory, length);
    m_second_dir[length] = '\0';
}

VornaAdrf6755Config::VornaAdrf6755Config() {
    SetProcDir("/proc/fpga/adrf6755/");
    SetSecondDir("/proc/fpga/pci/brd-ctrl/");
}

void VornaAdrf6755Config::SetFractionalWord4(uint32_t value) {
    g_registers[kFractionalWord4].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetFractionalWord3(uint32_t value) {
    g_registers[kFractionalWord3].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetFractionalWord2(uint32_t value) {
    g_registers[kFractionalWord2].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetFractionalWord1(uint32_t value) {
    g_registers[kFractionalWord1].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::Set5BitRDividerEn(uint32_t value) {
    g_registers[k5BitRDividerEn].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetIntegerWord2(uint32_t value) {
    g_registers[kIntegerWord2].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetMuxoutCtrlIntWord1(uint32_t value) {
    g_registers[kMuxoutCtrlIntWord1].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetChargePumpCurrent(uint32_t value) {
    g_registers[kChargePumpCurrent].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetR2RefFreqControl(uint32_t value) {
    g_registers[kR2RefFreqControl].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetPllPowerDown(uint32_t value) {
    g_registers[kPllPowerDown].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetTxdisControl(uint32_t value) {
    g_registers[kTxdisControl].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetLockDetectorControl(uint32_t value) {
    g_registers[kLockDetectorControl].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetDisableAutocalibration(uint32_t value) {
    g_registers[kDisableAutocalibration].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetLoMonOpExtVcoCtrl(uint32_t value) {
    g_registers[kLoMonOpExtVcoCtrl].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetInternalVcoPowerDown(uint32_t value) {
    g_registers[kInternalVcoPowerDown].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetPowerUpModulator(uint32_t value) {
    g_registers[kPowerUpModulator].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetAttenuator(uint32_t value) {
    g_registers[kAttenuator].Set(m_proc_dir, value);
}
void VornaAdrf6755Config::SetCr26(uint32_t value) { g_registers[kCr26].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr25(uint32_t value) { g_registers[kCr25].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr22(uint32_t value) { g_registers[kCr22].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr21(uint32_t value) { g_registers[kCr21].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr20(uint32_t value) { g_registers[kCr20].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr19(uint32_t value) { g_registers[kCr19].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr18(uint32_t value) { g_registers[kCr18].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr17(uint32_t value) { g_registers[kCr17].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr16(uint32_t value) { g_registers[kCr16].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr15(uint32_t value) { g_registers[kCr15].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr13(uint32_t value) { g_registers[kCr13].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr11(uint32_t value) { g_registers[kCr11].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr08(uint32_t value) { g_registers[kCr08].Set(m_proc_dir, value); }
void VornaAdrf6755Config::SetCr04(uint32_t value) { g_registers[kCr04].Set(m_proc_dir, value); }

uint32_t VornaAdrf6755Config::GetFractionalWord4() { return Read(kFractionalWord4, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetFractionalWord3() { return Read(kFractionalWord3, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetFractionalWord2() { return Read(kFractionalWord2, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetFractionalWord1() { return Read(kFractionalWord1, m_proc_dir); }
uint32_t VornaAdrf6755Config::Get5BitRDividerEn() { return Read(k5BitRDividerEn, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetIntegerWord2() { return Read(kIntegerWord2, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetMuxoutCtrlIntWord1() {
    return Read(kMuxoutCtrlIntWord1, m_proc_dir);
}
uint32_t VornaAdrf6755Config::GetChargePumpCurrent() {
    return Read(kChargePumpCurrent, m_proc_dir);
}
uint32_t VornaAdrf6755Config::GetR2RefFreqControl() { return Read(kR2RefFreqControl, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetPllPowerDown() { return Read(kPllPowerDown, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetTxdisControl() { return Read(kTxdisControl, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetLockDetectorControl() {
    return Read(kLockDetectorControl, m_proc_dir);
}
uint32_t VornaAdrf6755Config::GetDisableAutocalibration() {
    return Read(kDisableAutocalibration, m_proc_dir);
}
uint32_t VornaAdrf6755Config::GetLoMonOpExtVcoCtrl() {
    return Read(kLoMonOpExtVcoCtrl, m_proc_dir);
}
uint32_t VornaAdrf6755Config::GetInternalVcoPowerDown() {
    return Read(kInternalVcoPowerDown, m_proc_dir);
}
uint32_t VornaAdrf6755Config::GetPowerUpModulator() { return Read(kPowerUpModulator, m_proc_dir); }
uint32_t VornaAdrf6755Config::GetAttenuator() { return Read(kAttenuator, m_proc_dir); }

uint32_t VornaAdrf6755Config::GetRevision() {
    uint32_t revision = 0;
    if (!g_revision.GetAbsolute(revision)) return 0;
    return revision;
}

uint32_t VornaAdrf6755Config::GetLockStatus() {
    uint32_t locked = 0;
    if (!g_lock.Get(m_second_dir, locked)) return 0;
    return locked;
}

bool Adrf6755Ctrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_ADRF_Init, &Adrf6755Ctrl::OnInit},
        {E_Event_ADRF_ProgramSynthesizer, &Adrf6755Ctrl::OnProgramSynthesizer},
        {E_Event_ADRF_ProgramAttenuator, &Adrf6755Ctrl::OnProgramAttenuator},
        {E_Event_ADRF_GetAttenuator, &Adrf6755Ctrl::OnGetAttenuator},
        {E_Event_ADRF_SetTxRefClk, &Adrf6755Ctrl::OnSetTxRefClk},
        {E_Event_AdrfLockStatus, &Adrf6755Ctrl::OnLockStatus},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool Adrf6755Ctrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool Adrf6755Ctrl::RegisterCommands() {
    ConsoleRegisterCommand(kCommandAccess, &AttenCommand, this, "tx/atten", "Tx Atten", true);
    ConsoleRegisterCommand(kCommandAccess, &Adrf6755Command, this, "tx/adrf6755",
                           "ADRF6755 commands", true);
    return true;
}

void Adrf6755Ctrl::Init() {
    if (!m_config) return;
    uint32_t revision = m_config->GetRevision();
    for (const InitStep& step : kInitSteps) {
        uint32_t value = step.m_value;
        if (m_ref_clock != kTenMhz && step.m_other_reference != kSame)
            value = step.m_other_reference;
        if (revision == 4 && step.m_revision4 != kSame) value = step.m_revision4;
        (m_config->*step.m_set)(value);
    }
    if (revision == 0) return;
    m_initialised = 1;
    TraceLevelPrintf(0, "Adrf6755Ctrl::%s - ADRF6755 Rev: %u  Ref Clock: %u\n", "Init", revision,
                     m_ref_clock);
}

void Adrf6755Ctrl::InitWhenNeeded() {
    if (!m_initialised) Init();
}

Adrf6755SynthWords Adrf6755Ctrl::ComputeSynthWords(uint32_t frequency_hz) {
    Adrf6755SynthWords words;
    if (frequency_hz > kMaxFrequency) {
        TraceLevelPrintf(0, "Tx Freq is too high!");
        return words;
    }
    if (frequency_hz < kBandEdge) {
        words.m_divider = 9;
        words.m_vco_control = 0x00;
        words.m_multiplier = 2;
    } else {
        words.m_divider = 8;
        words.m_vco_control = 0x10;
        words.m_multiplier = 1;
    }
    if (frequency_hz < kMinFrequency) {
        TraceLevelPrintf(0, "Tx Freq too low!\n");
        return words;
    }
    uint32_t pfd = m_ref_clock == kFiftyMhz ? 25000000 : 20000000;
    double x = static_cast<double>(words.m_multiplier) * static_cast<double>(frequency_hz) /
               static_cast<double>(pfd);
    uint32_t n = static_cast<uint32_t>(x);
    uint32_t f = static_cast<uint32_t>((x - n) * 33554432.0);
    uint32_t revision = m_config ? m_config->GetRevision() : 0;
    words.m_integer2 = n & 0xFF;
    words.m_int_word1 = (n >> 8) & 0xF;
    words.m_frac4 = f & 0xFF;
    words.m_frac3 = (f >> 8) & 0xFF;
    words.m_frac2 = (f >> 16) & 0xFF;
    words.m_frac1 = ((f >> 24) & 1) | (revision <= 3 ? 8 : 4);
    words.m_in_range = true;
    return words;
}

void Adrf6755Ctrl::ProgramSynthesizer(uint32_t frequency_hz) {
    InitWhenNeeded();
    Adrf6755SynthWords words = ComputeSynthWords(frequency_hz);
    // Words of 0 would park the carrier wherever N = 0 puts it.
    if (!words.m_in_range || !m_config) return;
    m_config->SetInternalVcoPowerDown(words.m_divider);
    m_config->SetMuxoutCtrlIntWord1(words.m_int_word1);
    m_config->SetIntegerWord2(words.m_integer2);
    m_config->SetFractionalWord1(words.m_frac1);
    m_config->SetFractionalWord2(words.m_frac2);
    m_config->SetFractionalWord3(words.m_frac3);
    if (words.m_vco_control == 0x10) {
        m_config->SetFractionalWord4(words.m_frac4);
        m_config->SetLoMonOpExtVcoCtrl(0x10);
    } else {
        m_config->SetLoMonOpExtVcoCtrl(words.m_vco_control);
        m_config->SetFractionalWord4(words.m_frac4);
    }
}

void Adrf6755Ctrl::ProgramAttenuator(uint16_t attenuation) {
    InitWhenNeeded();
    // The code has no room above 47 dB: more would wrap toward no attenuation.
    uint16_t a = attenuation > kMaxAttenuation ? kMaxAttenuation : attenuation;
    uint32_t high = (a >> 4) == 2 ? 3 : (a >> 4) & 3;
    uint32_t code = (a & 0xF) | (high << 4);
    TraceLevelPrintf(4, "Adrf6755Ctrl -- atten: %u  programmed value: 0x%02X\n", a, code);
    if (m_config) m_config->SetAttenuator(code & 0x3F);
}

uint32_t Adrf6755Ctrl::GetAttenuator() {
    InitWhenNeeded();
    uint32_t r = m_config ? m_config->GetAttenuator() : 0;
    return (r & 0x30) == 0x30 ? (r & 0xF) + 32 : r & 0x1F;
}

void Adrf6755Ctrl::OnInit(void*) { Init(); }

void Adrf6755Ctrl::OnProgramSynthesizer(void* argument) {
    if (argument) ProgramSynthesizer(static_cast<EventArgs::Word*>(argument)->m_value);
}

void Adrf6755Ctrl::OnProgramAttenuator(void* argument) {
    if (!argument) return;
    ProgramAttenuator(
        static_cast<uint16_t>(static_cast<EventArgs::PaddedShort*>(argument)->m_value));
}

void Adrf6755Ctrl::OnGetAttenuator(void* argument) {
    if (argument) static_cast<EventArgs::Word*>(argument)->m_value = GetAttenuator();
}

void Adrf6755Ctrl::OnSetTxRefClk(void* argument) {
    if (argument) m_ref_clock = static_cast<EventArgs::Word*>(argument)->m_value;
}

void Adrf6755Ctrl::OnLockStatus(void* argument) {
    if (!argument) return;
    static_cast<EventArgs::Byte*>(argument)->m_value =
        m_config && m_config->GetLockStatus() != 0 ? 1 : 0;
}

Adrf6755Device::~Adrf6755Device() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool Adrf6755Device::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        auto* control = new (std::nothrow) Adrf6755Ctrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        if (m_family == 6) m_config = new (std::nothrow) VornaAdrf6755Config();
    }
    if (!m_config) return false;
    static_cast<Adrf6755Ctrl*>(m_control)->SetConfig(m_config);
    return true;
}

bool Adrf6755Device::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool Adrf6755Device::RegisterCommands() {
    if (!m_control) return false;
    return static_cast<Adrf6755Ctrl*>(m_control)->RegisterCommands();
}

bool Adrf6755Device::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool Adrf6755Device::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool Adrf6755Device::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateAdrf6755Device(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) Adrf6755Device(owner, id, family);
}

}  // namespace Morvane

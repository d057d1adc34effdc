#include "rx/max2112_ctrl.h"

#include <cmath>
#include <new>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"

namespace Morvane {

namespace {

enum Attribute : uint32_t {
    kBasebandGain,
    kBasebandLpf,
    kNDivider,
    kChargePump,
    kNDividerFrac,
    kSynthMode,
    kCdrd,
    kPllConfig,
    kShutdown,
    kStatus,
    kTestModes,
    kUevent,
    kVas,
    kVcoControl,
    kName,
    kAttributeCount
};

ProcEntry g_attributes[kAttributeCount] = {
    ProcEntry("baseband_gain"), ProcEntry("baseband_lpf_3db"),    ProcEntry("ndivider"),
    ProcEntry("charge_pump"),   ProcEntry("ndivider_frac_ratio"), ProcEntry("nsynthesizer_mode"),
    ProcEntry("cdrd"),          ProcEntry("pll_config"),          ProcEntry("shutdown"),
    ProcEntry("status"),        ProcEntry("test_modes"),          ProcEntry("uevent"),
    ProcEntry("vas"),           ProcEntry("vco_control"),         ProcEntry("name"),
};

constexpr double kFractionScale = 1048576.0;  // the 20-bit fraction
constexpr uint32_t kLoDivideLimit = 1125000000;
constexpr uint32_t kLpfFloor = 4000000;

}  // namespace

YltraMax2112Config::YltraMax2112Config(uint32_t id) : Max2112Config(id) {
    SetProcDir((id & 0x30) == 0x20 ? "/sys/bus/i2c/devices/0-0060/"
                                   : "/sys/bus/i2c/devices/0-0061/");
}

void YltraMax2112Config::SetTunerRegs(uint32_t pll, uint32_t n, uint32_t gain, uint32_t lpf,
                                      uint32_t fractional, uint32_t cdrd, uint32_t vco,
                                      uint32_t test, uint32_t frac) {
    const std::pair<Attribute, uint32_t> writes[] = {
        {kPllConfig, pll},   {kNDivider, n},           {kBasebandGain, gain},
        {kBasebandLpf, lpf}, {kSynthMode, fractional}, {kCdrd, cdrd},
        {kVcoControl, vco},  {kTestModes, test},       {kNDividerFrac, frac},
    };
    for (const auto& [attribute, value] : writes) g_attributes[attribute].Set(m_proc_dir, value);
}

void YltraMax2112Config::SetChargePump() { g_attributes[kChargePump].Set(m_proc_dir, 1); }

bool Max2112Ctrl::RegisterEvents() {
    m_events[E_Event_ProgramTuner] = &Max2112Ctrl::OnProgramTuner;
    return true;
}

bool Max2112Ctrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end() || !m_config) return false;
    (this->*found->second)(argument);
    return true;
}

uint32_t Max2112Ctrl::ProgramTuner(uint32_t frequency, uint32_t bandwidth) {
    if (!m_config) return 0;
    const uint32_t reference = m_config->GetRefClockHz();
    const uint32_t n = frequency / reference;
    const uint32_t remainder = frequency - n * reference;
    const uint32_t fraction =
        static_cast<uint32_t>(static_cast<double>(remainder) * kFractionScale / reference);
    const uint32_t programmed =
        n * reference +
        static_cast<uint32_t>(static_cast<double>(fraction) * reference / kFractionScale);
    const uint32_t pll = programmed <= kLoDivideLimit ? 0xC0 : 0x40;
    const double width = static_cast<double>(static_cast<float>(bandwidth));
    uint32_t lpf = 12;
    if (width > kLpfFloor)
        lpf = static_cast<uint32_t>(std::ceil(12 + (width - kLpfFloor) / 290000));
    m_config->SetTunerRegs(pll, n, 11, lpf, fraction != 0 ? 1 : 0, 1, 204, 8, fraction);
    m_config->SetChargePump();
    return programmed;
}

void Max2112Ctrl::OnProgramTuner(void* argument) {
    if (!argument) return;
    auto* request = static_cast<EventArgs::Max2112TuneRequest*>(argument);
    // The sender reads the answer back even if an attribute write fails.
    request->m_programmed_frequency = ProgramTuner(request->m_frequency, request->m_bandwidth);
}

Max2112Device::~Max2112Device() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool Max2112Device::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        auto* control = new (std::nothrow) Max2112Ctrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        if (m_family == 1) m_config = new (std::nothrow) YltraMax2112Config(m_id);
    }
    if (m_family == 6) return true;
    if (!m_config) return false;
    static_cast<Max2112Ctrl*>(m_control)->SetConfig(m_config);
    return true;
}

bool Max2112Device::Configure() {
    if (m_family == 6) return true;
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool Max2112Device::RegisterCommands() {
    if (m_family == 6) return true;
    return m_options && m_control;
}

bool Max2112Device::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool Max2112Device::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool Max2112Device::HandleEvent(uint32_t event, void* argument) {
    if (m_family == 6) return true;
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateMax2112Device(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) Max2112Device(owner, id, family);
}

}  // namespace Morvane

#include "board/agc_ctrl.h"

#include <new>

#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"

namespace Morvane {

namespace {

enum Field : uint32_t {
    kGainInit,
    kCtrlEn,
    kAgcEn,
    kCtrlSense,
    kAgcSense,
    kCtrlThreshold,
    kAgcThreshold,
    kCtrlLoopGain,
    kAgcLoopGain,
    kFeEn,
    kFeMode,
    kFeLoopGain,
    kFeAttenMin,
    kFeAttenMax,
    kFeGainThreshold,
    // The DDC AGC's fields: declared, never read or written.
    kDdcInitGain,
    kDdcLoopGain,
    kDdcSense,
    kDdcThreshold,
    kDdcEn,
    kDdcDacData,
    kFieldCount
};

ProcEntry g_fields[kFieldCount] = {
    ProcEntry("agc-gain-init"),
    ProcEntry("agc-control/en"),
    ProcEntry("agc/en"),
    ProcEntry("agc-control/sense"),
    ProcEntry("agc/sense"),
    ProcEntry("agc-control/magnitude-threshold"),
    ProcEntry("agc/magnitude-threshold"),
    ProcEntry("agc-control/loop-gain"),
    ProcEntry("agc/loop-gain"),
    ProcEntry("fe-agc-control/agc-fe-en"),
    ProcEntry("fe-agc-control/agc-fe-mode"),
    ProcEntry("fe-agc-control/fe-agc-loop-gain"),
    ProcEntry("fe-min-max-atten/min"),
    ProcEntry("fe-min-max-atten/max"),
    ProcEntry("diag-ad-ctrl2/fe-gain-thres"),
    ProcEntry("ddc-agc/init-gain"),
    ProcEntry("ddc-agc-control/loop-gain"),
    ProcEntry("ddc-agc-control/sense"),
    ProcEntry("ddc-agc-control/magnitude-threshold"),
    ProcEntry("ddc-agc-control/en"),
    ProcEntry("ddc-agc-dac/agc-dac-data"),
};

constexpr uint32_t kNone = kFieldCount;

// The field of an operation for the three instances; kNone writes nothing.
struct Choice {
    uint32_t m_if1;  // DEV_RX1_AGC
    uint32_t m_fe1;  // DEV_RX1_AGCFE
    uint32_t m_if2;  // DEV_RX2_AGC
};

uint32_t Pick(uint32_t id, const Choice& choice) {
    switch (id) {
        case DEV_RX1_AGC:
            return choice.m_if1;
        case DEV_RX1_AGCFE:
            return choice.m_fe1;
        case DEV_RX2_AGC:
            return choice.m_if2;
        default:
            return kNone;
    }
}

template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

}  // namespace

YltraAgcConfig::YltraAgcConfig(uint32_t id) : AgcConfig(id) {
    uint32_t path = id & 0x30;
    SetProcDir(path == 0x20 || path == 0x30 ? "/proc/fpga/pcibrd/" : "/proc/fpga/brd/");
}

bool YltraAgcConfig::Read(uint32_t field, uint32_t& out) const {
    return field < kFieldCount && g_fields[field].Get(GetProcDir(), out);
}

bool YltraAgcConfig::Write(uint32_t field, uint32_t value) {
    return field < kFieldCount && g_fields[field].Set(GetProcDir(), value);
}

void YltraAgcConfig::SetGainInit(uint32_t value) {
    Write(Pick(m_id, {kGainInit, kNone, kGainInit}), value);
}

void YltraAgcConfig::SetLoopGain(uint32_t value) {
    Write(Pick(m_id, {kAgcLoopGain, kFeLoopGain, kCtrlLoopGain}), value);
}

void YltraAgcConfig::SetSense(uint32_t value) {
    Write(Pick(m_id, {kAgcSense, kNone, kCtrlSense}), value);
}

void YltraAgcConfig::SetMagnitudeThreshold(uint32_t value) {
    Write(Pick(m_id, {kAgcThreshold, kFeGainThreshold, kCtrlThreshold}), value);
}

void YltraAgcConfig::SetAttenLimits(uint32_t min, uint32_t max) {
    if (m_id != DEV_RX1_AGCFE) return;
    Write(kFeAttenMin, min);
    Write(kFeAttenMax, max);
}

void YltraAgcConfig::SetEnable(uint8_t value) {
    Write(Pick(m_id, {kAgcEn, kFeEn, kCtrlEn}), value);
}

void YltraAgcConfig::SetFeMode(uint32_t value) {
    Write(Pick(m_id, {kNone, kFeMode, kNone}), value);
}

bool AgcCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetAGCParams, &AgcCtrl::OnSetParams},
        {E_Event_SetEnable, &AgcCtrl::OnSetEnable},
        {E_Event_SetDACMode, &AgcCtrl::OnSetDacMode},
        {E_Event_GetDdcAgcDacData, &AgcCtrl::OnGetDacData},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool AgcCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

void AgcCtrl::OnSetParams(void* argument) {
    if (!argument || !m_config) return;
    const auto* params = As<EventArgs::AgcParams>(argument);
    m_config->SetGainInit(params->m_gain_init);
    m_config->SetLoopGain(params->m_loop_gain);
    m_config->SetSense(params->m_sense);
    m_config->SetMagnitudeThreshold(params->m_magnitude_threshold);
    m_config->SetAttenLimits(params->m_atten_min, params->m_atten_max);
}

void AgcCtrl::OnSetEnable(void* argument) {
    if (argument && m_config) m_config->SetEnable(As<EventArgs::Byte>(argument)->m_value);
}

void AgcCtrl::OnSetDacMode(void* argument) {
    if (argument && m_config) m_config->SetFeMode(As<EventArgs::Byte>(argument)->m_value);
}

void AgcCtrl::OnGetDacData(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_config ? m_config->GetDacData() : 0;
}

AgcDevice::~AgcDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool AgcDevice::Create(Options* options) {
    m_options = options;
    if (m_control) return m_config != nullptr;
    auto* control = new (std::nothrow) AgcCtrl(m_owner, m_id);
    if (m_family == 1) m_config = new (std::nothrow) YltraAgcConfig(m_id);
    if (!control || !m_config) {
        // Without its fields the control would answer events it cannot
        // carry out: leave the device without one, so they are refused.
        delete control;
        delete m_config;
        m_config = nullptr;
        return false;
    }
    control->SetConfig(m_config);
    m_control = control;
    return true;
}

// A family without the AGC fields has nothing to configure: answering false
// there would end the board's reload at this device, before the transmit path.
bool AgcDevice::Configure() {
    if (!m_options) return false;
    if (!m_control) return m_family != 1;
    m_control->Reload(m_options);
    return true;
}

bool AgcDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool AgcDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool AgcDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateAgcDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) AgcDevice(owner, id, family);
}

}  // namespace Morvane

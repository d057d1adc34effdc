#include "tx/expansion/exp_ctrl.h"

#include <new>
#include <utility>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

enum Field : uint32_t {
    kAgcMin,
    kAgcMax,
    kLowSymrateClocking,
    kAgcEnable,
    kAgcDacData,
    kRefClkData,
    kNcrLock,
    kExtPwrVolt1,
    kExtPwrVolt2,
    kTxBandSel,
    kForceTxBandSel,
    kBucPaGating,
    kFieldCount
};

ProcEntry g_fields[kFieldCount] = {
    ProcEntry("demod-agc/min-val"),
    ProcEntry("demod-agc/max-val"),
    ProcEntry("common-control/low-symrate-clocking"),
    ProcEntry("agc/en"),
    ProcEntry("demod-agc-dac-data"),
    ProcEntry("ref-clk-data"),
    ProcEntry("ncr-lock"),
    ProcEntry("ext-pwr-volt1"),
    ProcEntry("ext-pwr-volt2"),
    ProcEntry("common-control/tx-band-sel"),
    ProcEntry("common-control/force-tx-band-sel"),
    ProcEntry("common-control/buc-pa-gating-en"),
};

constexpr uint32_t kAgcDacMask = 0x3FFFF;  // the DAC's 18 bits

uint32_t Read(Field field, const char* directory) {
    uint32_t value = 0;
    g_fields[field].Get(directory, value);
    return value;
}

uint8_t FlagOf(void* argument) {
    return argument ? static_cast<EventArgs::Byte*>(argument)->m_value : 0;
}

uint32_t WordOf(void* argument) {
    return argument ? static_cast<EventArgs::Word*>(argument)->m_value : 0;
}

}  // namespace

YltraExpConfig::YltraExpConfig(uint32_t id) : ExpConfig(id) {
    uint32_t low = id & 0x0F;
    if ((id & 0x30) == 0x10)
        SetProcDir("/proc/fpga/pcibrd/");
    else if (low == 7)
        SetProcDir("/proc/fpga/brd/");
    else if (low == 8)
        SetProcDir("/proc/fpga/pcibrd/");
}

bool YltraExpConfig::SetAgcMin(uint16_t value) { return g_fields[kAgcMin].Set(m_proc_dir, value); }

bool YltraExpConfig::SetAgcMax(uint16_t value) { return g_fields[kAgcMax].Set(m_proc_dir, value); }

bool YltraExpConfig::SetLowSymrateClocking(bool on) {
    return g_fields[kLowSymrateClocking].Set(m_proc_dir, on ? 1 : 0);
}

bool YltraExpConfig::SetAgcEnable(uint8_t value) {
    return g_fields[kAgcEnable].Set(m_proc_dir, value);
}

bool YltraExpConfig::SetAgcDacData(uint32_t value) {
    return g_fields[kAgcDacData].Set(m_proc_dir, value);
}

uint32_t YltraExpConfig::GetAgcDacData() { return Read(kAgcDacData, m_proc_dir); }

uint32_t YltraExpConfig::GetRefClkData() { return Read(kRefClkData, m_proc_dir); }

bool YltraExpConfig::IsNcrLocked() { return Read(kNcrLock, m_proc_dir) != 0; }

bool YltraExpConfig::SetExtPwrVolt1(uint32_t value) {
    return g_fields[kExtPwrVolt1].Set(m_proc_dir, value);
}

bool YltraExpConfig::SetExtPwrVolt2(uint32_t value) {
    return g_fields[kExtPwrVolt2].Set(m_proc_dir, value);
}

bool YltraExpConfig::SetTxBandSel(uint32_t value) {
    return g_fields[kTxBandSel].Set(m_proc_dir, value);
}

bool YltraExpConfig::SetForceTxBandSel(uint32_t value) {
    return g_fields[kForceTxBandSel].Set(m_proc_dir, value);
}

bool YltraExpConfig::SetBucPaGating(uint8_t value) {
    return g_fields[kBucPaGating].Set(m_proc_dir, value);
}

bool ExpCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetCmnCtrlLwClkRte, &ExpCtrl::OnSetLowSymrateClocking},
        {E_Event_SetAgcCtrlEnable, &ExpCtrl::OnSetAgcEnable},
        {E_Event_SetDemodAgcDacData, &ExpCtrl::OnSetAgcDacData},
        {E_Event_GetDemodAgcDacData, &ExpCtrl::OnGetAgcDacData},
        {E_Event_GetRefClkDacData, &ExpCtrl::OnGetRefClkData},
        {E_Event_GetNCRLockStatus, &ExpCtrl::OnGetNcrLock},
        {E_Event_SetExtPwrVolt1, &ExpCtrl::OnSetExtPwrVolt1},
        {E_Event_SetExtPwrVolt2, &ExpCtrl::OnSetExtPwrVolt2},
        {E_Event_SetCmnCtrlTxBandSel, &ExpCtrl::OnSetTxBandSel},
        {E_Event_SetCmnCtrlFrcTxBndSel, &ExpCtrl::OnSetForceTxBandSel},
        {E_Event_SetBucPaGatingEn, &ExpCtrl::OnSetBucPaGating},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool ExpCtrl::Reload(Options* options) {
    m_options = options;
    Group* group = options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr;
    int32_t open_loop = 0;
    GroupGetInt(group, "open_agc_loop", &open_loop, 0);
    if (open_loop == 1) m_open_agc_loop = true;
    GroupGetULong(group, "agc_dac_value", &m_agc_dac_value, kNotConfigured);
    GroupGetUShort(group, "demod1_agc_min_val", &m_agc_min, 1624);
    GroupGetUShort(group, "demod1_agc_max_val", &m_agc_max, 65535);
    return true;
}

bool ExpCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool ExpCtrl::ApplyAgcLimits() {
    if (!m_config) return true;
    m_config->SetAgcMin(m_agc_min);
    m_config->SetAgcMax(m_agc_max);
    return true;
}

void ExpCtrl::OnSetLowSymrateClocking(void* argument) {
    if (m_config) m_config->SetLowSymrateClocking(FlagOf(argument) != 0);
}

void ExpCtrl::OnSetAgcEnable(void* argument) {
    if (!m_config) return;
    m_config->SetAgcEnable(!m_open_agc_loop && FlagOf(argument) != 0 ? 1 : 0);
}

void ExpCtrl::OnSetAgcDacData(void*) {
    if (!m_config) return;
    m_config->SetAgcDacData(m_agc_dac_value == kNotConfigured ? kDefaultAgcDac
                                                              : m_agc_dac_value & kAgcDacMask);
}

void ExpCtrl::OnGetAgcDacData(void* argument) {
    if (m_config && argument)
        static_cast<EventArgs::Word*>(argument)->m_value = m_config->GetAgcDacData();
}

void ExpCtrl::OnGetRefClkData(void* argument) {
    if (m_config && argument)
        static_cast<EventArgs::Word*>(argument)->m_value = m_config->GetRefClkData();
}

void ExpCtrl::OnGetNcrLock(void* argument) {
    if (m_config && argument)
        static_cast<EventArgs::Byte*>(argument)->m_value = m_config->IsNcrLocked() ? 1 : 0;
}

void ExpCtrl::OnSetExtPwrVolt1(void* argument) {
    if (m_config) m_config->SetExtPwrVolt1(WordOf(argument));
}

void ExpCtrl::OnSetExtPwrVolt2(void* argument) {
    if (m_config) m_config->SetExtPwrVolt2(WordOf(argument));
}

void ExpCtrl::OnSetTxBandSel(void* argument) {
    if (m_config) m_config->SetTxBandSel(FlagOf(argument) != 0 ? 1 : 0);
}

void ExpCtrl::OnSetForceTxBandSel(void* argument) {
    if (m_config) m_config->SetForceTxBandSel(FlagOf(argument) != 0 ? 1 : 0);
}

void ExpCtrl::OnSetBucPaGating(void* argument) {
    if (m_config) m_config->SetBucPaGating(FlagOf(argument));
}

ExpDevice::~ExpDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool ExpDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        auto* control = new (std::nothrow) ExpCtrl(m_owner, m_id);
        if (!control) return false;
        m_control = control;
        if (m_family == 1) m_config = new (std::nothrow) YltraExpConfig(m_id);
    }
    if (!m_config) return false;
    static_cast<ExpCtrl*>(m_control)->SetConfig(m_config);
    return true;
}

bool ExpDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool ExpDevice::RegisterCommands() {
    if (!m_control) return false;
    static_cast<ExpCtrl*>(m_control)->ApplyAgcLimits();
    return true;
}

bool ExpDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool ExpDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool ExpDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateExpDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) ExpDevice(owner, id, family);
}

}  // namespace Morvane

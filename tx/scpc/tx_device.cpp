#include "tx/scpc/tx_device.h"

#include "board/board_ctrl.h"
#include "foundation/core/trace.h"
#include "tx/ctrl/tx_config.h"
#include "tx/ctrl/tx_ctrl.h"
#include "tx/scpc/kelvra_scpc_tx_ctrl.h"
#include "tx/scpc/vorna_scpc_tx_ctrl.h"
#include "tx/scpc/yltra_scpc_tx_ctrl.h"

namespace Morvane {

namespace {

constexpr uint32_t kModes = 3;
constexpr uint32_t kFamilies = 8;

TxCtrlCreator g_ctrls[kModes][kFamilies] = {};
TxConfigCreator g_configs[kFamilies] = {};

template <typename Ctrl>
TxCtrl* CreateCtrl(BoardCtrl* owner, uint32_t id) {
    return new Ctrl(owner, id);
}

template <typename Config>
TxConfig* CreateConfig(uint32_t upstream_mode) {
    return new Config(upstream_mode);
}

}  // namespace

bool SetTxCtrlCreator(uint32_t upstream_mode, uint32_t family, TxCtrlCreator creator) {
    if (upstream_mode == 0 || upstream_mode >= kModes || family >= kFamilies) return false;
    g_ctrls[upstream_mode][family] = creator;
    return true;
}

bool SetTxConfigCreator(uint32_t family, TxConfigCreator creator) {
    if (family >= kFamilies) return false;
    g_configs[family] = creator;
    return true;
}

bool HasTxCtrlCreator(uint32_t upstream_mode, uint32_t family) {
    return upstream_mode < kModes && family < kFamilies && g_ctrls[upstream_mode][family];
}

void ResetTxCreatorsForTest() {
    for (auto& mode : g_ctrls)
        for (auto& creator : mode) creator = nullptr;
    for (auto& creator : g_configs) creator = nullptr;
}

TxDevice::~TxDevice() {
    delete m_ctrl;
    m_ctrl = nullptr;
    m_control = nullptr;
    delete m_config;
    m_config = nullptr;
}

bool TxDevice::Create(Options* options) {
    m_options = options;
    uint32_t mode = m_owner ? m_owner->GetUpstreamMode() : 0;
    TxCtrlCreator creator = nullptr;
    if (mode < kModes && m_family < kFamilies) creator = g_ctrls[mode][m_family];
    TxConfigCreator config = m_family < kFamilies ? g_configs[m_family] : nullptr;
    if (!creator || !config) {
        TraceLevelPrintf(0, "FATAL:No Tx Ctrl Invoked\n");
        return false;
    }
    delete m_ctrl;
    delete m_config;
    m_config = nullptr;
    m_ctrl = creator(m_owner, m_id);
    if (!m_ctrl) {
        TraceLevelPrintf(0, "FATAL:No Tx Ctrl Invoked\n");
        return false;
    }
    m_control = m_ctrl;
    m_config = config(mode);
    m_ctrl->SetConfig(m_config);
    return true;
}

bool TxDevice::Configure() {
    if (!m_options || !m_ctrl) return false;
    m_ctrl->Reload(m_options);
    return true;
}

bool TxDevice::RegisterCommands() {
    if (!m_options || !m_ctrl) return false;
    m_ctrl->RegisterCommands();
    return true;
}

bool TxDevice::RegisterEvents() {
    if (!m_ctrl) return false;
    m_ctrl->RegisterEvents();
    return true;
}

bool TxDevice::SubscribeEvents() {
    if (!m_ctrl) return false;
    m_ctrl->SubscribeEvents();
    return true;
}

bool TxDevice::HandleEvent(uint32_t event, void* argument) {
    return m_ctrl && m_ctrl->HandleEvent(event, argument);
}

bool TxDevice::ActivateTimer() { return m_ctrl && m_ctrl->ActivateTimer(); }

Device* CreateTxDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new TxDevice(owner, id, family);
}

void InstallScpcTx() {
    SetTxCtrlCreator(kUpstreamScpc, 1, &CreateCtrl<YltraScpcTxCtrl>);
    SetTxCtrlCreator(kUpstreamScpc, 4, &CreateCtrl<KelvraScpcTxCtrl>);
    SetTxCtrlCreator(kUpstreamScpc, 6, &CreateCtrl<VornaScpcTxCtrl>);
    SetTxConfigCreator(1, &CreateConfig<YltraTxConfig>);
    SetTxConfigCreator(4, &CreateConfig<KelvraTxConfig>);
    SetTxConfigCreator(6, &CreateConfig<VornaTxConfig>);
}

}  // namespace Morvane

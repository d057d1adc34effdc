#include "stack/startup/stack_config.h"

#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "messages/session/session_messages.h"
#include "messages/xdr/message.h"
#include "pki/ca/ca_handler.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

void TalvorStackConfig::OSLevelReset(bool force) {
    if (m_stack) m_stack->OSLevelReset(force);
}

bool TalvorStackConfig::ConfigLevelReset() { return m_stack && m_stack->ConfigLevelReset(); }

void TalvorStackConfig::ServiceLevelReset() {
    if (m_stack) m_stack->ServiceLevelReset();
}

int32_t TalvorStackConfig::SetMeshDebug(int32_t debug_id, uint16_t vlan, uint32_t peer_address,
                                        bool enable, uint32_t* result) {
    uint32_t ignored = 0;
    if (result == nullptr) result = &ignored;
    *result = 0;
    if (m_stack == nullptr) return -2;
    return m_stack->SetMeshDebug(static_cast<uint32_t>(debug_id), vlan, peer_address, enable,
                                 result);
}

// The whole option file as last applied, other beams' groups included: what
// the NMS would send back (ours).
Options* TalvorStackConfig::AppliedOptions() {
    if (m_stack == nullptr) return nullptr;
    return const_cast<Options*>(&m_stack->GetOptions(true));
}

const TreeOptions* TalvorStackConfig::VersionTree() {
    if (m_stack == nullptr) return nullptr;
    return &m_stack->FpgaVersions();
}

std::unique_ptr<Message> TalvorStackConfig::HandleCaMessage(CCDPMsg& message) {
    return GetCaHandler().HandleMessage(message);
}

void TalvorStackConfig::TxOn() {
    if (m_ext) m_ext->TxOn();
}
void TalvorStackConfig::TxOff() {
    if (m_ext) m_ext->TxOff();
}
void TalvorStackConfig::RxOn() {
    if (m_ext) m_ext->RxOn();
}
void TalvorStackConfig::RxOff() {
    if (m_ext) m_ext->RxOff();
}
void TalvorStackConfig::Odu_SetTxDc(bool on) {
    if (m_ext) m_ext->Odu_SetTxDc(uint32_t(on ? 1 : 0));
}
void TalvorStackConfig::Odu_SetRxDc(bool on) {
    if (m_ext) m_ext->Odu_SetRxDc(uint32_t(on ? 1 : 0));
}
void TalvorStackConfig::Odu_SetTx10mhz(bool on) {
    if (m_ext) m_ext->Odu_SetTx10mhz(uint32_t(on ? 1 : 0));
}
void TalvorStackConfig::Odu_SetRx10Mhz(bool on) {
    if (m_ext) m_ext->Odu_SetRx10Mhz(uint32_t(on ? 1 : 0));
}
void TalvorStackConfig::SetTxFreq(uint32_t hz) {
    if (m_ext) m_ext->SetTxFreq(hz);
}
void TalvorStackConfig::SetPwrLvl(float level, bool from_management) {
    if (m_ext) m_ext->SetPwrLvl(double(level), from_management);
}
void TalvorStackConfig::SetSymbolRate(uint32_t rate) {
    if (m_ext) m_ext->SetSymbolRate(rate);
}
void TalvorStackConfig::SetOffline() {
    if (m_ext) m_ext->SetOffline();
}
void TalvorStackConfig::SetPointing(bool on) {
    if (m_ext) m_ext->SetPointing(uint8_t(on ? 1 : 0), false);
}
void TalvorStackConfig::SetCW() {
    if (m_ext) m_ext->SetCW();
}
void TalvorStackConfig::UnsetCW() {
    if (m_ext) m_ext->UnsetCW();
}
bool TalvorStackConfig::IsSetCW() { return m_ext && m_ext->IsSetCW() != 0; }
void TalvorStackConfig::SetBER() {
    if (m_ext) m_ext->SetBER();
}
void TalvorStackConfig::UnsetBER() {
    if (m_ext) m_ext->UnsetBER();
}

}  // namespace Morvane

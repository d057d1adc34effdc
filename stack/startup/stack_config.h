// Morvane::TalvorStackConfig: the NMS link's view of the running stack, over
// the stack manager and the modem control's hardware facade.
//
// Either may be null: without a stack manager the stack operations do
// nothing and answer false, null or -2 (no mesh debugging); without a
// facade the hardware operations do nothing and IsSetCW answers false. What
// no layer of this build serves (the tap layer, line-card redundancy, the
// mobility position) answers as a stack without it. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "mgmt/nms_stack_config.h"

namespace Morvane {

class ExtIntf;
class TalvorStackMgr;

class TalvorStackConfig : public NmsStackConfig {
  public:
    TalvorStackConfig(TalvorStackMgr* stack, ExtIntf* facade) : m_stack(stack), m_ext(facade) {}

    void OSLevelReset(bool force) override;
    bool ConfigLevelReset() override;
    void ServiceLevelReset() override;
    int32_t SetMeshDebug(int32_t debug_id, uint16_t vlan, uint32_t peer_address, bool enable,
                         uint32_t* result) override;
    ParamSet* TapLayerStats() override { return nullptr; }
    void ResetTapLayerStats() override {}
    Options* AppliedOptions() override;
    const TreeOptions* VersionTree() override;
    bool OnRoleChange(int32_t, int32_t) override { return false; }
    std::unique_ptr<Message> HandleCaMessage(CCDPMsg& message) override;
    bool SetLocation(double, double) override { return false; }

    void TxOn() override;
    void TxOff() override;
    void RxOn() override;
    void RxOff() override;
    void Odu_SetTxDc(bool on) override;
    void Odu_SetRxDc(bool on) override;
    void Odu_SetTx10mhz(bool on) override;
    void Odu_SetRx10Mhz(bool on) override;
    void SetTxFreq(uint32_t hz) override;
    void SetPwrLvl(float level, bool from_management) override;
    void SetSymbolRate(uint32_t rate) override;
    void SetOffline() override;
    void SetPointing(bool on) override;
    void SetCW() override;
    void UnsetCW() override;
    bool IsSetCW() override;
    void SetBER() override;
    void UnsetBER() override;

    TalvorStackMgr* Stack() const { return m_stack; }
    ExtIntf* Facade() const { return m_ext; }

  private:
    TalvorStackMgr* m_stack;
    ExtIntf* m_ext;
};

}  // namespace Morvane

// Morvane::NmsStackConfig: what the NMS link's request handlers ask of the
// running stack, the mobility position source, the certificate-authority
// handler and the hardware facade. Start-up implements it over the stack
// manager and the board's facade (mgmt stands below both, so it names the
// operations here instead of including them); the link holds a pointer that
// stays null until start-up hands one over, and every handler has its own
// answer for that case.
//
// Each operation is named after the one it stands for. Everything runs on the
// event-loop thread.
#pragma once

#include <cstdint>
#include <memory>

class Message;
class Options;
class ParamSet;

namespace Morvane {

class CCDPMsg;
class TreeOptions;

class NmsStackConfig {
  public:
    virtual ~NmsStackConfig() = default;

    // ---- stack manager ----

    // Schedules an operating-system reboot; without force a running package
    // flash is waited for first.
    virtual void OSLevelReset(bool force) = 0;
    // Re-reads the main and extras option files and applies them to the
    // running stack; true when the stack took them.
    virtual bool ConfigLevelReset() = 0;
    // Schedules a restart of the program's service.
    virtual void ServiceLevelReset() = 0;
    // Starts or stops the mesh debugging of one peer (address in network
    // order). result is set to 0 first and to the failure code on failure;
    // returns the number of peers watched, -1 on failure, -2 when the stack
    // has no mesh debugging.
    virtual int32_t SetMeshDebug(int32_t debug_id, uint16_t vlan, uint32_t peer_address,
                                 bool enable, uint32_t* result) = 0;
    // The satellite tap interface layer's statistics table; null when the
    // stack has no tap layer.
    virtual ParamSet* TapLayerStats() = 0;
    virtual void ResetTapLayerStats() = 0;
    // The options last applied to the running stack; null when none were.
    virtual Options* AppliedOptions() = 0;
    // The stack's XML tree: "filename" and its "fpga" images (each with
    // "name" and "version"); null when it has none.
    virtual const TreeOptions* VersionTree() = 0;
    // The line-card redundancy logic: true when the card changed its role.
    virtual bool OnRoleChange(int32_t failed_device, int32_t standby_device) = 0;
    // The certificate-authority handler: the reply to send back, or null
    // (a reply it sends later goes out through the server's Send with the
    // message's connection id).
    virtual std::unique_ptr<Message> HandleCaMessage(CCDPMsg& message) = 0;

    // ---- mobility ----

    // Stores the manual position; true when it was accepted.
    virtual bool SetLocation(double latitude, double longitude) = 0;

    // ---- hardware facade ----

    virtual void TxOn() = 0;
    virtual void TxOff() = 0;
    virtual void RxOn() = 0;
    virtual void RxOff() = 0;
    virtual void Odu_SetTxDc(bool on) = 0;
    virtual void Odu_SetRxDc(bool on) = 0;
    virtual void Odu_SetTx10mhz(bool on) = 0;
    virtual void Odu_SetRx10Mhz(bool on) = 0;
    virtual void SetTxFreq(uint32_t hz) = 0;
    // from_management marks a level that the NMS sent, in its own unit.
    virtual void SetPwrLvl(float level, bool from_management) = 0;
    virtual void SetSymbolRate(uint32_t rate) = 0;
    virtual void SetOffline() = 0;
    virtual void SetPointing(bool on) = 0;
    // The continuous-wave test carrier.
    virtual void SetCW() = 0;
    virtual void UnsetCW() = 0;
    virtual bool IsSetCW() = 0;
    // The modulated (pseudo-noise) test carrier.
    virtual void SetBER() = 0;
    virtual void UnsetBER() = 0;
};

}  // namespace Morvane

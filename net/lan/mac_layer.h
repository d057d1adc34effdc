// Morvane::MAC::Layer: the Ethernet framing layer of the LAN column, between
// the LAN port's device shim below and the EtherType MUX (or the mesh layer)
// above.
//
// Up it turns an Ethernet frame, tagged or not, into the stack's form (VLAN
// word, EtherType, payload); down it frames a stack packet again, with an
// 802.1Q tag for every VLAN but 1. In "mode" 0 the LAN is untagged and all of
// its traffic belongs to the one VLAN "vid". Both directions always take the
// buffer: what is not passed on is released as "MAC-Layer". Event-loop thread
// only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"
#include "foundation/options/param_set.h"

class Group;
class Writable;

namespace Morvane::MAC {

class Layer : public Protocol {
  public:
    // Fills the six bytes with the source MAC of VRRP packets on the VLAN id
    // given; left all zero, the packet is dropped.
    using VirtualMacCallback = CallbackHandle<CallbackBuffer2<uint16_t, uint8_t*>>;
    // The millisecond count stamped on received frames.
    using ClockFn = uint32_t (*)();

    enum Param : int { kMode = 0, kVid, kParamCount };
    enum Stat : int { kRxNorm = 0, kRxVlan, kTxNorm, kTxVlan, kCurrTimestamp, kStatCount };

    Layer();
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;

    // Parameters back to their defaults, then "mode" and "vid" from the group
    // (null: defaults only); keeps the port's MAC address. Always true.
    bool Reload(Group* group, const uint8_t mac[6]);

    // The "mac" console command, context the layer: "stats" or "params" and
    // the parameter-set words after it. Returns 0.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    void SetVirtualMacCallback(const VirtualMacCallback& callback) { m_virtual_mac = callback; }
    const VirtualMacCallback& GetVirtualMacCallback() const { return m_virtual_mac; }

    // Tests stand in for the millisecond timer; null puts the timer back.
    void SetClock(ClockFn clock);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    const uint8_t* PortMac() const { return m_port_mac; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    VirtualMacCallback m_virtual_mac;
    uint8_t m_port_mac[6] = {0, 0, 0, 0, 0, 0};
    ClockFn m_clock;
};

}  // namespace Morvane::MAC

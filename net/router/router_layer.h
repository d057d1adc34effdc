// Morvane::Router::Layer: the IPv4 forwarding point of one router interface.
//
// One per interface ("int0", "eth0", and "int1" and "sat0" on a satellite
// stack), on top of its column's IP MUX. A packet from below is checked,
// counted and handed to its companions (broadcasts to the peer layer, RIP and
// VRRP groups to those layers, other multicast to the router network) or
// routed through the shared core to the egress layer's PushDown, which
// enforces the MTU, fragments or answers ICMP. Event-loop thread only; the
// per-packet path allocates nothing but fragments and ICMP errors.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"
#include "net/router/router_interface.h"

class Group;
class MssgBuf;
class MssgQueue;

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::Router {

class Core;

class Layer : public Interface, public Protocol {
  public:
    enum Param {
        kVerifyVersion,
        kVerifyLength,
        kVerifySource,
        kVerifyChecksum,
        kForced,
        kMetric,
        kMtu,
        kParamCount
    };
    enum Stat {
        kNormBroadcast,
        kVlanBroadcast,
        kNormMulticast,
        kVlanMulticast,
        kNormUnicast,
        kVlanUnicast,
        kErrorVersion,
        kErrorLength,
        kErrorSource,
        kErrorChecksum,
        kErrorVlan,
        kErrorTtl,
        kErrorRoute,
        kMtuDrop,
        kMtuFrag,
        kMtuPass,
        kStatCount
    };

    // Metric 1, settings at their defaults, counters 0, no companions. Core
    // and VLAN addressing are not owned.
    Layer(Core* core, VLAN::Interface* vlans, const char* name);
    ~Layer() override;

    // The interface's name: the stack renames the LAN layer's interface after
    // its device, and the Protocol name stays.
    using Interface::GetName;
    Protocol* GetLayer() override { return this; }
    Layer* GetRouterLayer() override { return this; }

    // Loads the settings from the group (missing keys keep their values) and
    // copies metric and forced into the interface. Always true.
    virtual bool Reload(::Group* group);
    bool PushUp(MssgBuf* buffer) override;
    // Always true: the packet or its fragments are passed on or released.
    bool PushDown(MssgBuf* buffer) override;
    // Back toward the offending packet's source; the packet is not touched.
    void SendIcmpError(uint8_t type, uint8_t code, uint32_t extra, const MssgBuf* offending);

    void SetPeer(Protocol* peer) { m_peer = peer; }
    Protocol* GetPeer() const { return m_peer; }
    // The interface's multicast network, which takes every multicast packet
    // that is neither RIP nor VRRP.
    void SetNetwork(Protocol* network) { m_network = network; }
    Protocol* GetNetwork() const { return m_network; }
    void SetRip(Protocol* rip) { m_rip = rip; }
    Protocol* GetRip() const { return m_rip; }
    void SetVrrp(Protocol* vrrp) { m_vrrp = vrrp; }
    Protocol* GetVrrp() const { return m_vrrp; }
    Core* GetCore() const { return m_core; }
    VLAN::Interface* GetVlans() const { return m_vlans; }

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    // Payload bytes [from, from + count) behind the packet's whole header, or
    // behind its first 20 bytes when header is 20; null when no buffer fits.
    static MssgBuf* MakePiece(const MssgBuf* packet, uint32_t header, uint32_t from, uint32_t count,
                              uint16_t fragment);
    // Queues the pieces under the MTU; stops at the first that cannot be made.
    void Fragment(const MssgBuf* packet, MssgQueue* queue);
    // To the lower layer, with the destination as next hop when none is set.
    void SendDown(MssgBuf* buffer);

    Value m_param_values[kParamCount];
    Value m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    Core* m_core;
    VLAN::Interface* m_vlans;
    Protocol* m_peer = nullptr;
    Protocol* m_network = nullptr;
    Protocol* m_rip = nullptr;
    Protocol* m_vrrp = nullptr;
};

}  // namespace Morvane::Router

// Morvane::GRELayer and Morvane::GREHandler: GRE tunnels across the satellite
// without their GRE and outer IPv4 headers.
//
// The layer sits in the satellite column below NAT. Going down, a GRE packet
// (RFC 2784, no key or sequence number, IPv4 payload, unicast inner
// destination) of a configured tunnel loses its outer IPv4 and GRE headers and
// travels as its inner packet on the tunnel's satellite VLAN; coming up, a
// packet on that VLAN is wrapped again (outer addresses swapped, TTL 125) and
// given the tunnel's LAN VLAN. Each tunnel is one GREHandler built from an
// option group "GRE_<n>", n = 1, 2, ... up to the first missing one.
//
// Packets are in the stack form: VLAN word (VLAN id in its low 12 bits), the
// EtherType, then the IPv4 header. A packet too short to hold the outer
// header, the GRE header and an inner IPv4 header is not tunnel GRE and
// passes unchanged. A tunnel's handled packet carries the GRE mark (flag
// 0x40). Without tunnels the layer is transparent. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"

class Group;
class Options;

namespace Morvane {

class GREHandler {
  public:
    enum Param : int { kOriginVlanId = 0, kGreVlanId, kLocalAddr, kRemoteAddr, kParamCount };
    enum Stat : int {
        kPushDownPackets = 0,
        kPushUpPackets,
        kFailToPushDown,
        kFailToPushUp,
        kBadChecksum,  // never counted: checksums are not verified
        kBypassPushDownPackets,
        kBypassPushUpPackets,
        kStatCount
    };

    // Traces go to the layer's channel (not owned).
    explicit GREHandler(MemberSet* channel);
    ~GREHandler();
    GREHandler(const GREHandler&) = delete;
    GREHandler& operator=(const GREHandler&) = delete;

    // The defaults, then the group's keys; false (traced) for a null group or
    // an address that is not a dotted IPv4 address.
    bool Init(Group* group);
    // Decapsulation: leaves the inner packet on the satellite VLAN. False
    // (traced and counted) when a header cannot be removed or the inner total
    // length is below 20 or above the bytes present; the buffer may then be
    // cut and the caller drops it.
    bool PushDown(MssgBuf* buffer);
    // Encapsulation: the inner packet wrapped in GRE and an outer IPv4 header
    // on the LAN VLAN. False (traced and counted) when there is no room.
    bool PushUp(MssgBuf* buffer);

    uint16_t GetOriginVlanId() const;
    uint16_t GetGreVlanId() const;
    IpAddr GetLocalAddr() const { return m_local_addr; }
    IpAddr GetRemoteAddr() const { return m_remote_addr; }
    bool m_bypass_tx = false;
    bool m_bypass_rx = false;

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    IpAddr m_local_addr;
    IpAddr m_remote_addr;
    MemberSet* m_channel;
};

class GRELayer : public Protocol {
  public:
    enum Stat : int {
        kPushDownPackets = 0,
        kPushUpPackets,
        kFailToPushDownPackets,
        kFailToPushUpPackets,
        kPushDownNonGrePackets,
        kPushUpNonGrePackets,
        kNotAcceleratedGrePackets,
        kNotAcceleratedGrePacketsMulticast,
        kNotAcceleratedGreEnhancedPackets,
        kBypassPushDownPackets,
        kBypassPushUpPackets,
        kStatCount
    };
    // Flag of the buffer's flag word on packets a tunnel handled.
    static constexpr uint32_t kGreMark = 0x40;

    // Named "GRE", no tunnels, both bypass flags set.
    GRELayer();
    ~GRELayer() override;

    // Both true: what the layer does not pass on it releases as "GRE". An
    // unchanged packet that the neighbour refuses is the caller's again
    // (false).
    bool PushDown(MssgBuf* buffer) override;
    bool PushUp(MssgBuf* buffer) override;

    // Rebuilds the tunnels from "GRE_1", "GRE_2", ... up to the first missing
    // group; false at the first group that does not make a tunnel (those
    // before it stay). A null store changes nothing. True otherwise.
    bool Reload(Options* options);

    // The first tunnel whose origin VLAN and addresses match the packet's
    // VLAN id and outer source and destination; null when none does.
    GREHandler* FindPushDownHandler(const MssgBuf* buffer);
    // The first tunnel whose satellite VLAN is vlan_id, or null.
    GREHandler* FindPushUpHandler(uint16_t vlan_id);

    uint32_t TunnelCount() const { return static_cast<uint32_t>(m_handlers.size()); }
    GREHandler* Tunnel(uint32_t i) { return i < m_handlers.size() ? m_handlers[i].get() : nullptr; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& DebugChannel() { return m_debug; }
    bool m_bypass_tx = true;
    bool m_bypass_rx = true;

  private:
    // Whether a packet going down is tunnel GRE; counts why not where the
    // reason has a counter of its own.
    bool IsTunnelGre(const MssgBuf* buffer);
    bool PassDown(MssgBuf* buffer) { return m_lower != nullptr && m_lower->PushDown(buffer); }
    bool PassUp(MssgBuf* buffer) { return m_upper != nullptr && m_upper->PushUp(buffer); }
    void Count(Stat stat) { m_stats.IncUInt(stat); }

    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    std::vector<std::unique_ptr<GREHandler>> m_handlers;  // configuration order
    MemberSet m_debug;
};

// The console's "gre" command (context: the layer). Always 0.
int GreCommand(void* layer, Writable* out, int argc, const char* const argv[]);

}  // namespace Morvane

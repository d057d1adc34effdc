// MeshMarkerLayer: marks, on a mesh remote, the IPv4 packets that go straight
// to another remote of the inroute group instead of through the hub.
//
// It sits below GRE and above the classifier of the satellite column. Going
// down, an IPv4 packet's mesh destination is its next hop, or its own
// destination address when the router left no next hop. While the mesh ARP
// table is in mesh mode and knows that address on the packet's VLAN, the
// packet gets the destination in m_meta_c and the peer's HDLC address as its
// mesh peer id (m_sat_mac_id), which the lower statistics layer, the mesh link
// layer and the SATMAC MUX follow. Every other packet leaves with peer id 0
// (the star path), so a mark copied from a received mesh packet never sends
// a reply the mesh way by mistake.
//
// The table lives above this layer: the stack hands in its resolve and mode
// read (MeshArpResolver, MeshArpModeReader); without them every packet takes
// the star path. Received packets pass up untouched. A refused buffer stays
// with the caller. Event-loop thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class MssgBuf;

namespace Morvane {

class MeshMarkerLayer : public Protocol {
  public:
    // The HDLC address of (VLAN, IPv4 address as a host-order word); false
    // when the table does not know it.
    using Resolver = std::function<bool(uint16_t vlan, uint32_t address, uint16_t* hdlc)>;
    // The table's transmit mode: kModeStar or kModeMesh.
    using ModeReader = std::function<uint8_t()>;

    static constexpr uint8_t kModeStar = 0;
    static constexpr uint8_t kModeMesh = 1;

    enum StatIndex : int {
        kTxPackets = 0,
        kTxMesh,
        kTxStar,
        kTxUnresolved,
        kTxNotIpv4,
        kTxRefused,
        kStatCount
    };

    // Named "mesh_marker", the counters at 0, no table.
    MeshMarkerLayer();
    ~MeshMarkerLayer() override;

    // Marks, then hands down; the lower layer's answer (false without one,
    // and for a null buffer).
    bool PushDown(MssgBuf* buffer) override;

    void SetMeshArp(Resolver resolver, ModeReader mode);

    ParamSet& Stats() { return m_stats; }

  private:
    void Mark(MssgBuf* buffer);

    Resolver m_resolver;
    ModeReader m_mode;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Morvane

/*
 * Decides for each packet going down whether it is meant for a mesh peer, and writes the answer
 * into the buffer's fields, not into the packet bytes. Mark ends in exactly one of four counters
 * (mesh, star, unresolved, not IPv4); PushDown then adds tx_packets or tx_refused by the lower
 * layer's answer. A packet that fails a check in Mark is still handed down.
 */
#include "crypto/mesh_marker_layer.h"

#include <utility>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"

namespace Morvane {

namespace {

// The stack's 4-byte front (VLAN word, EtherType), then the IPv4 header.
constexpr uint32_t kEtherTypeOffset = 2;
constexpr uint32_t kIpOffset = 4;
constexpr uint32_t kIpDestinationOffset = kIpOffset + 16;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;

const ParamDef kStatDefs[MeshMarkerLayer::kStatCount] = {
    {"tx_packets", Value(0u)},    {"tx_mesh", Value(0u)},     {"tx_star", Value(0u)},
    {"tx_unresolved", Value(0u)}, {"tx_not_ipv4", Value(0u)}, {"tx_refused", Value(0u)},
};

}  // namespace

MeshMarkerLayer::MeshMarkerLayer()
    : Protocol("mesh_marker"), m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_stats.Reset();
}

MeshMarkerLayer::~MeshMarkerLayer() = default;

void MeshMarkerLayer::SetMeshArp(Resolver resolver, ModeReader mode) {
    m_resolver = std::move(resolver);
    m_mode = std::move(mode);
}

void MeshMarkerLayer::Mark(MssgBuf* buffer) {
    buffer->m_sat_mac_id = 0;
    const uint8_t* data = buffer->Data();
    // At least 4 + 16 + 4 = 24 bytes are needed; testing the length first keeps both loads inside
    // the packet.
    if (buffer->m_length < kIpDestinationOffset + 4 ||
        LoadBe16(data + kEtherTypeOffset) != kEtherTypeIpv4) {
        m_stats.IncUInt(kTxNotIpv4);
        return;
    }
    if (!m_resolver || !m_mode || m_mode() != kModeMesh) {
        m_stats.IncUInt(kTxStar);
        return;
    }
    const uint32_t next_hop = buffer->m_next_hop.ToU32();
    const uint32_t destination = next_hop != 0 ? next_hop : LoadBe32(data + kIpDestinationOffset);
    uint16_t hdlc = 0;
    // A resolved address of 0 counts as unresolved, since peer id 0 already means the star path.
    if (!m_resolver(buffer->m_vlan_id, destination, &hdlc) || hdlc == 0) {
        m_stats.IncUInt(kTxUnresolved);
        return;
    }
    buffer->m_meta_c = destination;
    buffer->m_sat_mac_id = hdlc;
    m_stats.IncUInt(kTxMesh);
}

bool MeshMarkerLayer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    Mark(buffer);
    if (m_lower != nullptr && m_lower->PushDown(buffer)) {
        m_stats.IncUInt(kTxPackets);
        return true;
    }
    // A missing lower layer counts as a refusal too.
    m_stats.IncUInt(kTxRefused);
    return false;
}

}  // namespace Morvane

/*
 * Runs the marker between a recording lower layer and a small table that stands in for mesh ARP.
 * The resolver lambda notes each question in m_asked and answers from m_table, while the mode
 * lambda reads m_mode, so a test changes the layer's view by changing fixture members. Packets go
 * in through PushDown, and the tests then read the marks from the buffer the lower layer kept.
 * TearDown checks that no buffer has leaked.
 */
#include "crypto/mesh_marker_layer.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"

namespace Morvane {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::DataOf;
using Testing::RecordingProtocol;

// The stack's front (VLAN word 1, EtherType), then a 20-byte IPv4 header
// from 10.0.0.9 to the destination, written out field by field.
Bytes Ipv4To(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t ether_type = 0x0800) {
    // 4 + 20 = 24 bytes in all, the shortest packet Mark accepts as IPv4. The EtherType goes in
    // high byte first, so 0x0800 becomes 0x08, 0x00, and the 0x14 is the header's total length of
    // 20.
    return {0x00,
            0x01,
            static_cast<uint8_t>(ether_type >> 8),
            static_cast<uint8_t>(ether_type),
            0x45,
            0x00,
            0x00,
            0x14,
            0x00,
            0x00,
            0x00,
            0x00,
            0x40,
            0x11,
            0x00,
            0x00,
            10,
            0,
            0,
            9,
            a,
            b,
            c,
            d};
}

class MeshMarkerTest : public ::testing::Test {
  protected:
    MeshMarkerTest() {
        m_layer.SetLower(&m_lower);
        m_layer.SetMeshArp(
            [this](uint16_t vlan, uint32_t address, uint16_t* hdlc) {
                // Noted before the lookup, so that misses show up in m_asked as well.
                m_asked.emplace_back(vlan, address);
                auto found = m_table.find({vlan, address});
                // Leaves *hdlc untouched; the caller has set it to 0.
                if (found == m_table.end()) return false;
                *hdlc = found->second;
                return true;
            },
            [this] { return m_mode; });
    }
    void TearDown() override {
        // Gives back the buffers the lower layer kept; the count must then equal the one taken
        // when the fixture was built.
        m_lower.Clear();
        EXPECT_EQ(Testing::Outstanding(), m_outstanding);
    }

    // The one buffer the lower layer kept: its peer id and mesh destination.
    std::pair<uint32_t, uint32_t> Mark() const {
        // No case expects this pair, so a packet that never arrived fails the comparison instead
        // of reading an empty vector.
        if (m_lower.m_taken.empty()) return {0xDEAD, 0xDEAD};
        const MssgBuf* buffer = m_lower.m_taken.back();
        return {buffer->m_sat_mac_id, buffer->m_meta_c};
    }
    uint32_t Stat(int i) { return m_layer.Stats().GetUInt(i); }

    uint32_t m_outstanding = Testing::Outstanding();
    RecordingProtocol m_lower{"classifier"};
    MeshMarkerLayer m_layer;
    // Keyed by VLAN and address together, as one address may belong to different peers on
    // different VLANs.
    std::map<std::pair<uint16_t, uint32_t>, uint16_t> m_table = {
        {{1, 0x0A010105}, 0x0105},   // 10.1.1.5 on VLAN 1
        {{20, 0x0A010105}, 0x0207},  // the same address on VLAN 20: another peer
        {{1, 0xC0A80101}, 0x0033},   // 192.168.1.1, a peer's router
    };
    uint8_t m_mode = MeshMarkerLayer::kModeMesh;
    std::vector<std::pair<uint16_t, uint32_t>> m_asked;
};

TEST_F(MeshMarkerTest, NameAndNeighboursOfALayer) {
    EXPECT_STREQ(m_layer.GetName().c_str(), "mesh_marker");
    RecordingProtocol upper("gre");
    m_layer.SetUpper(&upper);
    MssgBuf* up = BufferOf(Ipv4To(10, 1, 1, 5));
    up->m_sat_mac_id = 0x0105;
    EXPECT_TRUE(m_layer.PushUp(up));
    ASSERT_EQ(upper.m_taken.size(), 1u);
    EXPECT_EQ(upper.m_taken[0]->m_sat_mac_id, 0x0105u);  // untouched on the way up
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(MeshMarkerTest, MeshModeMarksWhatTheTableKnowsByVlanAndNextHop) {
    struct Case {
        const char* what;
        Bytes packet;
        uint16_t vlan;
        uint32_t next_hop;
        uint32_t peer;
        uint32_t destination;
        std::pair<uint16_t, uint32_t> asked;
    };
    const Case cases[] = {
        {"destination known", Ipv4To(10, 1, 1, 5), 1, 0, 0x0105, 0x0A010105, {1, 0x0A010105}},
        {"same address, other VLAN",
         Ipv4To(10, 1, 1, 5),
         20,
         0,
         0x0207,
         0x0A010105,
         {20, 0x0A010105}},
        {"the next hop decides",
         Ipv4To(172, 16, 0, 1),
         1,
         0xC0A80101,
         0x0033,
         0xC0A80101,
         {1, 0xC0A80101}},
        {"next hop unknown, destination known",
         Ipv4To(10, 1, 1, 5),
         1,
         0xC0A80199,
         0,
         0,
         {1, 0xC0A80199}},
        {"unknown on its VLAN", Ipv4To(10, 1, 1, 5), 7, 0, 0, 0, {7, 0x0A010105}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_asked.clear();
        MssgBuf* buffer = BufferOf(c.packet);
        buffer->m_vlan_id = c.vlan;
        buffer->m_next_hop = IpAddr(c.next_hop);
        ASSERT_TRUE(m_layer.PushDown(buffer));
        // On a miss both values are 0, because Mark writes m_meta_c only after a successful
        // lookup.
        EXPECT_EQ(Mark(), std::make_pair(c.peer, c.destination));
        // Exactly one question per packet, with the VLAN of the buffer and not the VLAN word in
        // the packet.
        EXPECT_EQ(m_asked, (std::vector<std::pair<uint16_t, uint32_t>>{c.asked}));
        // Marking leaves the packet bytes as they were.
        EXPECT_EQ(DataOf(buffer), c.packet);
    }
    // The first three cases resolve and the last two do not, yet all five reach the lower layer.
    EXPECT_EQ(Stat(MeshMarkerLayer::kTxMesh), 3u);
    EXPECT_EQ(Stat(MeshMarkerLayer::kTxUnresolved), 2u);
    EXPECT_EQ(Stat(MeshMarkerLayer::kTxPackets), 5u);
}

TEST_F(MeshMarkerTest, EverythingElseTakesTheStarPathEvenWithACopiedMark) {
    struct Case {
        const char* what;
        Bytes packet;
        uint8_t mode;
        int counter;
    };
    Bytes short_ip = Ipv4To(10, 1, 1, 5);
    // 23 bytes remain, one short of the 24 that hold a whole destination address.
    short_ip.pop_back();
    const Case cases[] = {
        {"star mode", Ipv4To(10, 1, 1, 5), MeshMarkerLayer::kModeStar, MeshMarkerLayer::kTxStar},
        {"not IPv4", Ipv4To(10, 1, 1, 5, 0x86DD), MeshMarkerLayer::kModeMesh,
         MeshMarkerLayer::kTxNotIpv4},
        {"too short for a destination", short_ip, MeshMarkerLayer::kModeMesh,
         MeshMarkerLayer::kTxNotIpv4},
        {"empty", {}, MeshMarkerLayer::kModeMesh, MeshMarkerLayer::kTxNotIpv4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_mode = c.mode;
        m_asked.clear();
        // Three of the cases share kTxNotIpv4, so each compares with the count just before its own
        // packet.
        const uint32_t before = Stat(c.counter);
        MssgBuf* buffer = BufferOf(c.packet);
        buffer->m_sat_mac_id = 0x0105;  // as a received mesh packet leaves it
        ASSERT_TRUE(m_layer.PushDown(buffer));
        EXPECT_EQ(Mark().first, 0u);
        // Each of these cases leaves Mark before the resolver is called.
        EXPECT_TRUE(m_asked.empty());
        EXPECT_EQ(Stat(c.counter), before + 1);
    }
}

TEST_F(MeshMarkerTest, WithoutATableOrALowerLayer) {
    MeshMarkerLayer bare;
    RecordingProtocol lower("classifier");
    MssgBuf* buffer = BufferOf(Ipv4To(10, 1, 1, 5));
    buffer->m_sat_mac_id = 9;
    EXPECT_FALSE(bare.PushDown(buffer));  // no lower layer: the caller keeps it
    // The old mark is cleared even though nothing took the buffer.
    EXPECT_EQ(buffer->m_sat_mac_id, 0u);
    bare.SetLower(&lower);
    EXPECT_TRUE(bare.PushDown(buffer));
    EXPECT_EQ(lower.m_taken[0]->m_sat_mac_id, 0u);
    // Both pushes count as star, the refused one too, because Mark runs before the lower layer is
    // tried.
    EXPECT_EQ(bare.Stats().GetUInt(MeshMarkerLayer::kTxStar), 2u);
    // A null buffer is turned away before Mark and touches no counter.
    EXPECT_FALSE(bare.PushDown(nullptr));

    // A refusal below leaves the buffer, marked, with the caller.
    m_lower.m_refuse = true;
    MssgBuf* refused = BufferOf(Ipv4To(10, 1, 1, 5));
    EXPECT_FALSE(m_layer.PushDown(refused));
    EXPECT_EQ(refused->m_sat_mac_id, 0x0105u);
    EXPECT_EQ(Stat(MeshMarkerLayer::kTxRefused), 1u);
    // The refused buffer still belongs to the test; without this release the count in TearDown
    // would not match.
    MssgBuf::Release(refused, "test");
}

}  // namespace
}  // namespace Morvane

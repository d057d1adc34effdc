#include "messages/mesh/mesh_messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "messages/mesh/mesh_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

template <class T>
std::vector<T> Values(const Dlist<T>& list) {
    std::vector<T> values;
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        values.push_back(node->m_value);
    }
    return values;
}

// Every cut fails and leaves no entry; only the padding after the last record
// may be missing when the bytes end exactly there.
template <class M>
void ExpectEveryCutLeavesNoEntry(const Bytes& wire, uint32_t recordsEnd) {
    ForEachCut(wire, [&](const void* cut, uint32_t n) {
        M message(cut, n);
        if (n == recordsEnd) {
            EXPECT_TRUE(message.IsDecoded());
        } else {
            EXPECT_FALSE(message.IsDecoded());
            EXPECT_EQ(message.GetCount(), 0u);
        }
    });
}

// ---------------------------------------------------------------- ArpUpdateMsg

const Bytes kArp = {
    0x00, 0x00, 0x03, 0xE8,  // header: version 0, type 1000
    0xFF, 0xFF, 0xFF, 0xFE,  // inroute group -2
    0x00, 0x00, 0x00, 0x02,  // 2 entries
    0x0A, 0x00, 0x00, 0x01,  // 10.0.0.1
    0x00, 0x05,              // VLAN 5
    0x12, 0x34,              // HDLC address
    0x00, 0x00, 0x00, 0x00,  // learn
    0xC0, 0xA8, 0x01, 0x02,  // 192.168.1.2
    0xFF, 0xFF,              // VLAN 0xFFFF
    0x00, 0x01,              // HDLC address
    0x00, 0x00, 0x00, 0x01,  // remove
};

TEST(MeshArpUpdate, GoldenBytes) {
    ArpUpdateMsg sent;
    sent.SetInrouteGroupId(-2);
    ASSERT_TRUE(sent.Add({0x0A000001, 5, 0x1234, 0}));
    ASSERT_TRUE(sent.Add({0xC0A80102, 0xFFFF, 1, 1}));
    EXPECT_EQ(Encoded(sent), kArp);

    ArpUpdateMsg received(kArp.data(), static_cast<uint32_t>(kArp.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetInrouteGroupId(), -2);
    const std::vector<SatArpEntry> entries = Values(received.GetEntries());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].m_ipAddress, 0x0A000001u);
    EXPECT_EQ(entries[0].m_vlan, 5);
    EXPECT_EQ(entries[0].m_hdlcAddress, 0x1234);
    EXPECT_EQ(entries[0].m_remove, 0u);
    EXPECT_EQ(entries[1].m_ipAddress, 0xC0A80102u);
    EXPECT_EQ(entries[1].m_vlan, 0xFFFF);
    EXPECT_EQ(entries[1].m_hdlcAddress, 1);
    EXPECT_EQ(entries[1].m_remove, 1u);
}

// A message of count entries, each its index in every field.
Bytes ArpWithCount(uint32_t count, uint32_t records) {
    Bytes wire = {0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x01};
    for (int shift = 24; shift >= 0; shift -= 8)
        wire.push_back(static_cast<uint8_t>(count >> shift));
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t b = static_cast<uint8_t>(i);
        const uint8_t record[12] = {10, 0, 0, b, 0, b, 0, b, 0, 0, 0, 0};
        wire.insert(wire.end(), record, record + 12);
    }
    return wire;
}

TEST(MeshArpUpdate, BlockLimitHoldsBothWays) {
    const Bytes most = ArpWithCount(124, 124);
    ArpUpdateMsg received(most.data(), static_cast<uint32_t>(most.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetCount(), 124u);
    EXPECT_EQ(Values(received.GetEntries())[123].m_hdlcAddress, 123);
    EXPECT_EQ(Encoded(received), most);

    struct Case {
        const char* what;
        uint32_t count;
        uint32_t records;
    };
    const Case cases[] = {
        {"one over", 125, 125},
        // 12 x 0x15555556 wraps to 8 in 32 bits: the bound must not.
        {"wrapping count", 0x15555556, 1},
        {"all ones", 0xFFFFFFFF, 2},
        {"records missing", 3, 2},
    };
    for (const Case& c : cases) {
        const Bytes wire = ArpWithCount(c.count, c.records);
        ArpUpdateMsg bad(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_FALSE(bad.IsDecoded()) << c.what;
        EXPECT_EQ(bad.GetCount(), 0u) << c.what;
    }

    // A failed decode into a message that held entries leaves none.
    ArpUpdateMsg reused;
    ASSERT_TRUE(reused.Add({1, 2, 3, 0}));
    const Bytes over = ArpWithCount(125, 125);
    EXPECT_FALSE(reused.Decode(over.data(), static_cast<uint32_t>(over.size())));
    EXPECT_EQ(reused.GetCount(), 0u);
}

TEST(MeshArpUpdate, AddStopsAtTheSendBound) {
    ArpUpdateMsg message;
    uint32_t added = 0;
    while (message.Add({added, 0, 0, 0})) ++added;
    EXPECT_EQ(added, 116u);  // 12 x 116 + 20 = 1412 is past 1400
    EXPECT_EQ(message.GetCount(), 116u);
    EXPECT_EQ(Encoded(message).size(), 12u + 116u * 12u);
}

TEST(MeshArpUpdate, EveryCutFails) { ExpectEveryCutLeavesNoEntry<ArpUpdateMsg>(kArp, 36); }

// ---------------------------------------------------------------- MeshrpUpdateMsg

const Bytes kMeshrp = {
    0x00, 0x00, 0x03, 0xE9,  // header: version 0, type 1001
    0x00, 0x00, 0x00, 0x09,  // inroute group
    0x00, 0x00, 0x00, 0x01,  // 1 entry
    0x00, 0x07,              // VLAN 7
    0x10,                    // metric 16
    0x00,                    // not read
    0x0A, 0x01, 0x00, 0x00,  // network 10.1.0.0
    0xFF, 0xFF, 0x00, 0x00,  // mask 255.255.0.0
    0x0A, 0x00, 0x00, 0xFE,  // next hop 10.0.0.254
};

TEST(MeshRouteUpdate, GoldenBytes) {
    MeshrpUpdateMsg sent;
    sent.SetInrouteGroupId(9);
    sent.GetEntries().PushBack(
        new Dlist<MeshRouteEntry>::Node({7, 16, 0x0A010000, 0xFFFF0000, 0x0A0000FE}));
    EXPECT_EQ(Encoded(sent), kMeshrp);

    Bytes loose = kMeshrp;
    loose[15] = 0xAB;  // the unread byte may hold anything
    for (const Bytes& wire : {kMeshrp, loose}) {
        MeshrpUpdateMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetInrouteGroupId(), 9u);
        const std::vector<MeshRouteEntry> entries = Values(received.GetEntries());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].m_vlan, 7);
        EXPECT_EQ(entries[0].m_metric, 16);
        EXPECT_EQ(entries[0].m_network, 0x0A010000u);
        EXPECT_EQ(entries[0].m_netmask, 0xFFFF0000u);
        EXPECT_EQ(entries[0].m_nextHop, 0x0A0000FEu);
    }
}

TEST(MeshRouteUpdate, NinetyThreeEntriesAtMost) {
    MeshrpUpdateMsg sent;
    for (uint32_t i = 0; i < 93; ++i) {
        sent.GetEntries().PushBack(new Dlist<MeshRouteEntry>::Node({1, 2, i, 0, 0}));
    }
    const Bytes most = Encoded(sent);
    ASSERT_EQ(most.size(), 12u + 93u * 16u);
    MeshrpUpdateMsg received(most.data(), static_cast<uint32_t>(most.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetCount(), 93u);

    sent.GetEntries().PushBack(new Dlist<MeshRouteEntry>::Node(MeshRouteEntry{}));
    EXPECT_FALSE(TryEncode(sent).has_value());

    Bytes over = most;
    over[11] = 94;
    over.insert(over.end(), 16, 0);
    MeshrpUpdateMsg refused(over.data(), static_cast<uint32_t>(over.size()));
    EXPECT_FALSE(refused.IsDecoded());
    EXPECT_EQ(refused.GetCount(), 0u);

    // 16 x 0x10000001 wraps to 16 in 32 bits.
    Bytes wrapping = kMeshrp;
    wrapping[8] = 0x10;
    wrapping[11] = 0x01;
    MeshrpUpdateMsg wrapped(wrapping.data(), static_cast<uint32_t>(wrapping.size()));
    EXPECT_FALSE(wrapped.IsDecoded());
    EXPECT_EQ(wrapped.GetCount(), 0u);
}

TEST(MeshRouteUpdate, EveryCutFails) { ExpectEveryCutLeavesNoEntry<MeshrpUpdateMsg>(kMeshrp, 28); }

// ---------------------------------------------------------------- MeshTxmodeUpdateMsg

const Bytes kTxmode = {
    0x00, 0x00, 0x03, 0xEA,  // header: version 0, type 1002
    0x00, 0x00, 0x00, 0x03,  // inroute group
    0x00, 0x00, 0x00, 0x03,  // 3 entries
    0x00, 0x05,              // HDLC 5, mesh
    0x80, 0x06,              // HDLC 6, not mesh
    0x7F, 0xFF,              // HDLC 0x7FFF, mesh
    0x00, 0x00,              // padding of an odd count
};

TEST(MeshTxmodeUpdate, GoldenBytesWithPadding) {
    MeshTxmodeUpdateMsg sent;
    sent.SetInrouteGroupId(3);
    for (uint16_t entry : {0x0005, 0x8006, 0x7FFF}) ASSERT_TRUE(sent.Add(entry));
    EXPECT_EQ(Encoded(sent), kTxmode);

    MeshTxmodeUpdateMsg received(kTxmode.data(), static_cast<uint32_t>(kTxmode.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetInrouteGroupId(), 3);
    EXPECT_EQ(Values(received.GetEntries()), (std::vector<uint16_t>{0x0005, 0x8006, 0x7FFF}));
    EXPECT_EQ(Values(received.GetEntries())[1] & MeshTxmodeUpdateMsg::kHdlcMask, 6);

    // An even count carries no padding.
    ASSERT_TRUE(sent.Add(0x0001));
    EXPECT_EQ(Encoded(sent).size(), 20u);
}

TEST(MeshTxmodeUpdate, Limits) {
    MeshTxmodeUpdateMsg message;
    uint32_t added = 0;
    while (message.Add(static_cast<uint16_t>(added))) ++added;
    EXPECT_EQ(added, 696u);  // 2 x 696 + 10 = 1402 is past 1400

    Bytes wire = {0x00, 0x00, 0x03, 0xEA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xE8};
    wire.insert(wire.end(), 744 * 2, 0x11);
    MeshTxmodeUpdateMsg most(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(most.IsDecoded());
    EXPECT_EQ(most.GetCount(), 744u);

    wire[11] = 0xE9;  // 745
    wire.insert(wire.end(), 4, 0x11);
    MeshTxmodeUpdateMsg over(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_FALSE(over.IsDecoded());
    EXPECT_EQ(over.GetCount(), 0u);

    // 2 x 0x80000001 wraps to 2 in 32 bits.
    Bytes wrapping = kTxmode;
    wrapping[8] = 0x80;
    wrapping[11] = 0x01;
    MeshTxmodeUpdateMsg wrapped(wrapping.data(), static_cast<uint32_t>(wrapping.size()));
    EXPECT_FALSE(wrapped.IsDecoded());
    EXPECT_EQ(wrapped.GetCount(), 0u);
}

TEST(MeshTxmodeUpdate, EveryCutFails) {
    ExpectEveryCutLeavesNoEntry<MeshTxmodeUpdateMsg>(kTxmode, 18);
}

// ---------------------------------------------------------------- MeshStatusMsg

const Bytes kMeshStatus = {
    0x00, 0x00, 0x01, 0x65,  // header: version 0, type 357
    0x00, 0x00, 0x00, 0x00,  // i32
    0x00, 0x00, 0x00, 0x00,  // i32
    0x00, 0x00, 0x00, 0x00,  // f32
    0x00, 0x00, 0x00, 0x01,  // in mesh
};

const Bytes kMeshStatusOther = {
    0x00, 0x00, 0x01, 0x65,  // header
    0xFF, 0xFF, 0xFF, 0xFF,  // -1
    0x00, 0x00, 0x00, 0x02,  // 2
    0x3F, 0xC0, 0x00, 0x00,  // 1.5
    0x00, 0x00, 0x00, 0x00,  // not in mesh
};

TEST(MeshStatus, GoldenBytes) {
    MeshStatusMsg sent;
    sent.m_in_mesh = true;
    EXPECT_EQ(Encoded(sent), kMeshStatus);
    sent.m_reserved1 = -1;
    sent.m_reserved2 = 2;
    sent.m_reserved3 = 1.5f;
    sent.m_in_mesh = false;
    EXPECT_EQ(Encoded(sent), kMeshStatusOther);

    MeshStatusMsg received(kMeshStatusOther.data(), static_cast<uint32_t>(kMeshStatusOther.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.m_reserved1, -1);
    EXPECT_EQ(received.m_reserved2, 2);
    EXPECT_EQ(received.m_reserved3, 1.5f);
    EXPECT_FALSE(received.m_in_mesh);
    MeshStatusMsg inMesh(kMeshStatus.data(), static_cast<uint32_t>(kMeshStatus.size()));
    ASSERT_TRUE(inMesh.IsDecoded());
    EXPECT_TRUE(inMesh.m_in_mesh);
    for (uint32_t cut = 0; cut < kMeshStatus.size(); ++cut) {
        MeshStatusMsg shortOne(kMeshStatus.data(), cut);
        EXPECT_FALSE(shortOne.IsDecoded()) << cut;
    }
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"ArpUpdateMsg", kArp},
        {"MeshrpUpdateMsg", kMeshrp},
        {"MeshTxmodeUpdateMsg", kTxmode},
        {"MeshStatusMsg", kMeshStatus},
        {"MeshStatusMsg-2", kMeshStatusOther},
    };
}

TEST(MeshMessages, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(MeshMessageDecoders(), Seeds());
}

TEST(MeshMessages, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace

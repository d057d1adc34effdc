#include "accel/flow/flow_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// VLAN word, IPv4 header and TCP ports of one packet, as bytes.
struct Packet {
    uint8_t vlan[2];
    uint8_t ip[20];
    uint8_t l4[4];
};

Packet Make(uint16_t vlan_word, uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport) {
    Packet p{};
    p.vlan[0] = static_cast<uint8_t>(vlan_word >> 8);
    p.vlan[1] = static_cast<uint8_t>(vlan_word);
    p.ip[0] = 0x45;
    for (int i = 0; i < 4; ++i) {
        p.ip[12 + i] = static_cast<uint8_t>(src >> (24 - 8 * i));
        p.ip[16 + i] = static_cast<uint8_t>(dst >> (24 - 8 * i));
    }
    p.l4[0] = static_cast<uint8_t>(sport >> 8);
    p.l4[1] = static_cast<uint8_t>(sport);
    p.l4[2] = static_cast<uint8_t>(dport >> 8);
    p.l4[3] = static_cast<uint8_t>(dport);
    return p;
}

TEST(FlowKey, BothDirectionsOfAConversationGiveOneKey) {
    const Packet out = Make(5, 0x0A000001, 5000, 0x0A000002, 6000);
    const Packet back = Make(5, 0x0A000002, 6000, 0x0A000001, 5000);
    AddrPrtSession forward;
    forward.SetForward(out.vlan, out.ip, out.l4);
    AddrPrtSession reply;
    reply.SetReversed(back.vlan, back.ip, back.l4);
    EXPECT_TRUE(forward == reply);
    EXPECT_EQ(forward.Hash(), reply.Hash());
    EXPECT_EQ(forward.m_addr_a, 0x0A000001u);
    EXPECT_EQ(forward.m_port_b, 6000);
    // (5) ^ (0x0A00 ^ 1) ^ (0x0A00 ^ 2) ^ 5000 ^ 6000 ^ 1, worked out apart.
    EXPECT_EQ(forward.Hash(), uint32_t{5 ^ 0x0A00 ^ 1 ^ 0x0A00 ^ 2 ^ 5000 ^ 6000 ^ 1});
    EXPECT_TRUE(forward.MatchesForward(out.vlan, out.ip, out.l4));
    EXPECT_TRUE(forward.MatchesReversed(back.vlan, back.ip, back.l4));
    EXPECT_FALSE(forward.MatchesForward(back.vlan, back.ip, back.l4));
}

TEST(FlowKey, PriorityBitsLeaveTheVlanAndTheUnmaskedFillKeepsThem) {
    const Packet p = Make(0x3005, 1, 2, 3, 4);
    AddrPrtSession key;
    key.SetForward(p.vlan, p.ip, p.l4);
    EXPECT_EQ(key.m_vlan, 5u);
    key.SetWithVlan(0x3005, p.ip, p.l4);
    EXPECT_EQ(key.m_vlan, 0x3005u);
}

TEST(FlowTable, TheTypeChoosesTheBucketButNotEquality) {
    FlowTable table;
    const Packet p = Make(5, 0x0A000001, 5000, 0x0A000002, 6000);
    auto* node = new FlowTable::Node();
    node->m_value.SetForward(p.vlan, p.ip, p.l4);
    table.PushBack(node);
    EXPECT_EQ(FindFlowForward(table, p.vlan, p.ip, p.l4), node);
    // Type 2 hashes one bit away: another bucket, so not found.
    EXPECT_EQ(FindFlowForward(table, p.vlan, p.ip, p.l4, 2), nullptr);
    // Type takes no part in equality: a type-1 node standing in the bucket a
    // type-2 key hashes to is found by that key.
    AddrPrtSession typed;
    typed.SetType(2);
    typed.SetForward(p.vlan, p.ip, p.l4);
    FlowTable shared;
    auto* same = new FlowTable::Node();
    same->m_value.SetForward(p.vlan, p.ip, p.l4);
    shared.BucketOfHash(typed.Hash()).PushBack(same);
    EXPECT_EQ(FindFlowForward(shared, p.vlan, p.ip, p.l4, 2), same);
    EXPECT_EQ(FindFlowForward(shared, p.vlan, p.ip, p.l4), nullptr);
}

TEST(FlowTable, RemovalByKeyDeletesTheFirstEqualNodeAndKeepsTheCount) {
    FlowTable table;
    const Packet p = Make(5, 1, 2, 3, 4);
    for (int i = 0; i < 2; ++i) {
        auto* node = new FlowTable::Node();
        node->m_value.SetForward(p.vlan, p.ip, p.l4);
        node->m_value.m_user = reinterpret_cast<void*>(uintptr_t(i + 1));
        table.PushBack(node);
    }
    AddrPrtSession key;
    key.SetForward(p.vlan, p.ip, p.l4);
    EXPECT_TRUE(RemoveFlow(table, key));
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(FindFlow(table, key)->m_value.m_user, reinterpret_cast<void*>(uintptr_t(2)));
    EXPECT_TRUE(RemoveKey(table.BucketOfHash(key.Hash()), key));
    EXPECT_FALSE(RemoveKey(table.BucketOfHash(key.Hash()), key));
}

TEST(CidTable, KeysOfTwoLinksShareABucketAndAreToldApart) {
    CidTable table;
    const uint32_t from7 = 1029 | 7u << 16;
    const uint32_t from8 = 1029 | 8u << 16;
    table.PushBack(new CidTable::Node(CidSession{from7, nullptr}));
    table.PushBack(new CidTable::Node(CidSession{from8, nullptr}));
    EXPECT_EQ(CidTable::IndexOfHash(from7), 5u);
    EXPECT_EQ(CidTable::IndexOfHash(from8), 5u);
    EXPECT_EQ(table.BucketAt(5).Count(), 2u);
    EXPECT_EQ(FindCid(table, from8)->m_value.m_key, from8);
    EXPECT_EQ(FindCid(table, 1029), nullptr);
    EXPECT_TRUE(RemoveCid(table, from7));
    EXPECT_FALSE(RemoveCid(table, from7));
    EXPECT_EQ(table.Count(), 1u);
}

TEST(SsrcTable, Ssrc53And106ShareBucketZero) {
    SsrcTable table;
    table.PushBack(new SsrcTable::Node(Morvane::SSRCSession{53, nullptr}));
    table.PushBack(new SsrcTable::Node(Morvane::SSRCSession{106, nullptr}));
    EXPECT_EQ(table.BucketAt(0).Count(), 2u);
    EXPECT_EQ(FindSsrc(table, 106)->m_ssrc, 106u);
    EXPECT_TRUE(RemoveKey(table.BucketAt(0), 53));
    EXPECT_EQ(FindSsrc(table, 53), nullptr);
}

}  // namespace

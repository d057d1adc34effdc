// The satellite-side layers together, in the column's order: NAT stand-in,
// GRE, a stand-in for classifier, jitter and power management, IPv4 with the
// L2TP handler (compression on) and stand-ins for the other handlers, and a
// stand-in for the VLAN layer.
#include <gtest/gtest.h>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "net/sat/gre_layer.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/l2tp_protocol.h"
#include "net/sat/sat_test_helpers.h"

namespace {

using Morvane::GRELayer;
using Morvane::IPv4Protocol;
using Morvane::L2TPCompressionLayer;
using namespace Morvane::SatTest;

struct SatChain {
    SatChain() {
        gre.SetUpper(&nat);
        gre.SetLower(&classifier);
        classifier.SetUpper(&gre);
        classifier.SetLower(&ipv4);
        ipv4.SetTcpHandler(&tcp);
        ipv4.SetUdpHandler(&udp);
        ipv4.SetL2tpHandler(&l2tp);
        ipv4.SetUpper(&classifier);
        ipv4.SetLower(&vlan);
        EXPECT_TRUE(
            options.Parse("[L2TP]\npassthru = 0\n"
                          "[GRE_1]\ngre_vlan_id = 7\nlocal_addr = 10.0.0.1\n"
                          "remote_addr = 10.0.0.2\n",
                          false));
        EXPECT_TRUE(gre.Reload(&options));
        EXPECT_TRUE(l2tp.Reload(&options));
    }
    Options options;
    Recorder nat{"nat"}, vlan{"vlan"};
    PassLayer classifier{"classifier"}, tcp{"tcp"}, udp{"udp"};
    GRELayer gre;
    Morvane::L2tpProtocol l2tp;
    IPv4Protocol ipv4;
};

const uint8_t kRouter[4] = {10, 0, 0, 1};
const uint8_t kFarEnd[4] = {10, 0, 0, 2};
const uint8_t kLacHost[4] = {192, 168, 1, 5};
const uint8_t kLns[4] = {172, 16, 0, 9};

Bytes Tunnelled(const Bytes& inner) {
    Bytes gre = {0x00, 0x00, 0x08, 0x00};
    gre.insert(gre.end(), inner.begin() + 4, inner.end());
    return Ipv4Packet(0x0000, 47, kRouter, kFarEnd, gre);
}

TEST(SatChainTest, AnL2tpSessionInsideAGreTunnelIsCompressedAcrossTheLinkAndRestored) {
    SatChain chain;
    Bytes l2tp_payload(16, 0xC3);
    for (int i = 0; i < 60; ++i) {
        const char* line = "PPP frame bytes ";
        l2tp_payload.insert(l2tp_payload.end(), line, line + 16);
    }
    const Bytes inner = Ipv4Packet(0x0000, 115, kLacHost, kLns, l2tp_payload);
    ASSERT_TRUE(chain.gre.PushDown(BufferOf(Tunnelled(inner))));

    // Over the satellite: the inner packet on VLAN 7, its block as it was and
    // the other 960 behind a zlib header.
    ASSERT_EQ(chain.vlan.m_down.size(), 1u);
    MssgBuf* sent = chain.vlan.m_down[0];
    const Bytes over = BytesOf(sent);
    ASSERT_GT(over.size(), 42u);
    EXPECT_LT(over.size(), inner.size());
    EXPECT_EQ(Bytes(over.begin(), over.begin() + 2), (Bytes{0x00, 0x07}));
    EXPECT_EQ(Bytes(over.begin() + 2, over.begin() + 40),
              Bytes(inner.begin() + 2, inner.begin() + 40));
    EXPECT_EQ(Bytes(over.begin() + 40, over.begin() + 42), (Bytes{0x0F, 0x01}));
    EXPECT_EQ(sent->m_flags & (GRELayer::kGreMark | 1u), GRELayer::kGreMark | 1u);
    EXPECT_EQ(chain.l2tp.Compression().Stats().GetUInt(L2TPCompressionLayer::kCompressed), 1u);

    // The same bytes coming back from the far side of the link climb to a
    // GRE packet equal to the one sent, outer addresses swapped.
    chain.vlan.m_down.clear();
    ASSERT_TRUE(chain.ipv4.PushUp(sent));
    ASSERT_EQ(chain.nat.m_up.size(), 1u);
    const Bytes back = BytesOf(chain.nat.m_up[0]);
    const Bytes expected = Tunnelled(inner);
    ASSERT_EQ(back.size(), expected.size());
    EXPECT_EQ(Bytes(back.begin() + 16, back.begin() + 20), Bytes(kFarEnd, kFarEnd + 4));
    EXPECT_EQ(Bytes(back.begin() + 20, back.begin() + 24), Bytes(kRouter, kRouter + 4));
    EXPECT_EQ(back[12], 125);
    EXPECT_EQ(Bytes(back.begin() + 24, back.end()), Bytes(expected.begin() + 24, expected.end()));
    EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumRxL2tpPkts), 1u);
    EXPECT_EQ(chain.gre.Stats().GetUInt(GRELayer::kPushUpPackets), 1u);
}

TEST(SatChainTest, PacketsOutsideTheTunnelsCrossUntouchedAndCounted) {
    SatChain chain;
    const Bytes udp = Ipv4Packet(0x0001, 17, kLacHost, kLns, Bytes(20, 0x11));
    ASSERT_TRUE(chain.gre.PushDown(BufferOf(udp)));
    ASSERT_TRUE(chain.ipv4.PushUp(BufferOf(udp)));
    EXPECT_EQ(BytesOf(chain.vlan.m_down.at(0)), udp);
    EXPECT_EQ(BytesOf(chain.nat.m_up.at(0)), udp);
    EXPECT_EQ(chain.gre.Stats().GetUInt(GRELayer::kPushDownNonGrePackets), 1u);
    EXPECT_EQ(chain.gre.Stats().GetUInt(GRELayer::kPushUpNonGrePackets), 1u);
    EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumTxUdpPkts), 1u);
    EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumRxUdpPkts), 1u);
}

}  // namespace

#include "net/sat/gre_layer.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/ipv4/ipv4_header.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/sat_test_helpers.h"

namespace {

using Morvane::GREHandler;
using Morvane::GRELayer;
using Morvane::IPv4Protocol;
using Morvane::Testing::Format;
using Morvane::Testing::RecordingWritable;
using namespace Morvane::SatTest;

constexpr const char kTunnels[] =
    "[GRE_1]\n"
    "origin_vlan_id = 0\n"
    "gre_vlan_id = 7\n"
    "local_addr = 10.0.0.1\n"
    "remote_addr = 10.0.0.2\n";

// UDP 192.168.1.5:1234 -> 172.16.0.9:5678, "pingpong"; header checksum left 0.
const Bytes kInner = {0x45, 0x00, 0x00, 0x24, 0x00, 0x07, 0x00, 0x00,
                      0x3F, 0x11, 0x00, 0x00,                          // IPv4
                      0xC0, 0xA8, 0x01, 0x05, 0xAC, 0x10, 0x00, 0x09,  //
                      0x04, 0xD2, 0x16, 0x2E, 0x00, 0x10, 0x00, 0x00,  // UDP
                      'p',  'i',  'n',  'g',  'p',  'o',  'n',  'g'};

// The answer, 172.16.0.9 -> 192.168.1.5, with TOS 0xB8.
const Bytes kAnswer = {0x45, 0xB8, 0x00, 0x24, 0x00, 0x08, 0x00, 0x00,
                       0x3F, 0x11, 0x00, 0x00,                          // IPv4
                       0xAC, 0x10, 0x00, 0x09, 0xC0, 0xA8, 0x01, 0x05,  //
                       0x16, 0x2E, 0x04, 0xD2, 0x00, 0x10, 0x00, 0x00,  // UDP
                       'p',  'o',  'n',  'g',  'p',  'i',  'n',  'g'};

// The inner packet on VLAN 0, in GRE (RFC 2784, no options) from 10.0.0.1 to
// 10.0.0.2.
Bytes GrePacket(const Bytes& gre = {0x00, 0x00, 0x08, 0x00}, const Bytes& inner = kInner) {
    Bytes bytes = {0x00, 0x00, 0x08, 0x00,                          // prefix, VLAN 0
                   0x45, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00,  // outer IPv4
                   0x40, 0x2F, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x01,  //
                   0x0A, 0x00, 0x00, 0x02};
    Put16(bytes, 6, static_cast<uint16_t>(20 + gre.size() + inner.size()));
    bytes.insert(bytes.end(), gre.begin(), gre.end());
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    return bytes;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes OnVlan(uint16_t vlan_word, const Bytes& ip) {
    return Cat({static_cast<uint8_t>(vlan_word >> 8), static_cast<uint8_t>(vlan_word), 0x08, 0x00},
               ip);
}

// NAT stand-in -> GRE -> classifier stand-in -> IPv4 with its UDP handler ->
// VLAN layer stand-in.
struct Chain {
    explicit Chain(const char* options_text = kTunnels) {
        gre.SetUpper(&nat);
        gre.SetLower(&classifier);
        classifier.SetUpper(&gre);
        classifier.SetLower(&ipv4);
        ipv4.SetUdpHandler(&udp);
        ipv4.SetUpper(&classifier);
        ipv4.SetLower(&vlan);
        EXPECT_TRUE(options.Parse(options_text, false));
        EXPECT_TRUE(gre.Reload(&options));
    }
    uint32_t Stat(int i) { return gre.Stats().GetUInt(i); }

    Options options;
    Recorder nat{"nat"}, vlan{"vlan"};
    PassLayer classifier{"classifier"}, udp{"udp"};
    GRELayer gre;
    IPv4Protocol ipv4;
};

TEST(GRELayerTest, TunnelPacketCrossesAsItsInnerPacketAndTheAnswerIsWrappedAgain) {
    Chain chain;
    ASSERT_EQ(chain.gre.TunnelCount(), 1u);
    ASSERT_TRUE(chain.gre.PushDown(BufferOf(GrePacket())));
    ASSERT_EQ(chain.vlan.m_down.size(), 1u);
    MssgBuf* sent = chain.vlan.m_down[0];
    EXPECT_EQ(BytesOf(sent), OnVlan(0x0007, kInner));
    EXPECT_EQ(sent->m_flags & (GRELayer::kGreMark | 1u), GRELayer::kGreMark | 1u);
    EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumTxUdpPkts), 1u);
    EXPECT_EQ(chain.Stat(GRELayer::kPushDownPackets), 1u);
    EXPECT_EQ(chain.gre.Tunnel(0)->Stats().GetUInt(GREHandler::kPushDownPackets), 1u);

    // The identification the wrapper takes next is 0x1234.
    while (IpNextIdentification() != 0x1233) {
    }
    MssgBuf* answer = BufferOf(OnVlan(0x0007, kAnswer));
    ASSERT_TRUE(chain.ipv4.PushUp(answer));
    ASSERT_EQ(chain.nat.m_up.size(), 1u);
    EXPECT_EQ(chain.nat.m_up[0], answer);
    const Bytes wrapped = {
        0x00, 0x00, 0x08, 0x00,                          // prefix, VLAN 0
        0x45, 0xB8, 0x00, 0x3C, 0x12, 0x34, 0x00, 0x00,  // the inner TOS, 60 bytes, id
        0x7D, 0x2F, 0x16, 0xA5,                          // TTL 125, GRE, checksum
        0x0A, 0x00, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x01,  // from the far end to the LAN's
        0x00, 0x00, 0x08, 0x00};                         // GRE: no flags, IPv4
    EXPECT_EQ(BytesOf(answer), Cat(wrapped, kAnswer));
    EXPECT_EQ(answer->m_flags & GRELayer::kGreMark, GRELayer::kGreMark);
    EXPECT_EQ(chain.Stat(GRELayer::kPushUpPackets), 1u);
    EXPECT_EQ(chain.gre.Tunnel(0)->Stats().GetUInt(GREHandler::kPushUpPackets), 1u);
}

TEST(GRELayerTest, TheVlanWordsTopBitsAndTheEtherTypeSurviveBothWays) {
    Chain chain(
        "[GRE_1]\norigin_vlan_id = 20\ngre_vlan_id = 300\nlocal_addr = 10.0.0.1\n"
        "remote_addr = 10.0.0.2\n");
    Bytes packet = GrePacket();
    Put16(packet, 0, 0xA014);  // priority bits over VLAN 20
    ASSERT_TRUE(chain.gre.PushDown(BufferOf(packet)));
    EXPECT_EQ(BytesOf(chain.vlan.m_down.at(0)), OnVlan(0xA12C, kInner));

    MssgBuf* answer = BufferOf(OnVlan(0x612C, kAnswer));
    ASSERT_TRUE(chain.gre.PushUp(answer));
    EXPECT_EQ(BytesOf(answer)[0], 0x60);
    EXPECT_EQ(BytesOf(answer)[1], 0x14);
}

TEST(GRELayerTest, ChecksumOptionAndPaddingAreRemoved) {
    Chain chain;
    // Checksum bit: 8 bytes of GRE header, not verified.
    ASSERT_TRUE(
        chain.gre.PushDown(BufferOf(GrePacket({0x80, 0x00, 0x08, 0x00, 0xAB, 0xCD, 0, 0}))));
    EXPECT_EQ(BytesOf(chain.vlan.m_down.at(0)), OnVlan(0x0007, kInner));
    // Six bytes of link padding behind the inner packet.
    ASSERT_TRUE(chain.gre.PushDown(
        BufferOf(GrePacket({0x00, 0x00, 0x08, 0x00}, Cat(kInner, Bytes(6, 0xEE))))));
    EXPECT_EQ(BytesOf(chain.vlan.m_down.at(1)), OnVlan(0x0007, kInner));
    EXPECT_EQ(chain.Stat(GRELayer::kPushDownPackets), 2u);
}

TEST(GRELayerTest, PacketsThatAreNotTunnelGrePassDownUnchanged) {
    Bytes multicast = kInner;
    multicast[16] = 239;
    Bytes not_gre = GrePacket();
    not_gre[13] = 17;
    Bytes other_vlan = GrePacket();
    other_vlan[1] = 5;
    Bytes other_source = GrePacket();
    other_source[19] = 9;
    struct Case {
        const char* what;
        Bytes packet;
        int counter;  // besides push_down_non_gre_packets, or the only one
        bool non_gre;
    };
    const Case cases[] = {
        {"key", GrePacket({0x20, 0x00, 0x08, 0x00, 1, 2, 3, 4}),
         GRELayer::kNotAcceleratedGreEnhancedPackets, true},
        {"sequence", GrePacket({0x10, 0x00, 0x08, 0x00, 0, 0, 0, 1}),
         GRELayer::kNotAcceleratedGreEnhancedPackets, true},
        {"multicast inner", GrePacket({0x00, 0x00, 0x08, 0x00}, multicast),
         GRELayer::kNotAcceleratedGrePacketsMulticast, true},
        {"not IPv4 inside", GrePacket({0x00, 0x00, 0x86, 0xDD}), -1, true},
        {"not GRE", not_gre, -1, true},
        {"other VLAN", other_vlan, GRELayer::kNotAcceleratedGrePackets, false},
        {"other source", other_source, GRELayer::kNotAcceleratedGrePackets, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain;
        MssgBuf* buffer = BufferOf(c.packet);
        ASSERT_TRUE(chain.gre.PushDown(buffer));
        ASSERT_EQ(chain.vlan.m_down.size(), 1u);
        EXPECT_EQ(chain.vlan.m_down[0], buffer);
        EXPECT_EQ(BytesOf(buffer), c.packet);
        EXPECT_EQ(buffer->m_flags & GRELayer::kGreMark, 0u);
        for (int i = 0; i < GRELayer::kStatCount; ++i) {
            const bool counted =
                i == c.counter || (c.non_gre && i == GRELayer::kPushDownNonGrePackets);
            EXPECT_EQ(chain.Stat(i), counted ? 1u : 0u) << chain.gre.Stats().GetName(i);
        }
    }
}

TEST(GRELayerTest, TruncatedTunnelPacketsAreNeitherReadPastTheirEndNorDelivered) {
    const Bytes whole = GrePacket();  // 64 bytes: 4 + 20 + 4 + 36
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(Format("%zu bytes", length));
        Chain chain;
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
        MssgBuf* buffer = BufferOf(cut);
        const uint32_t free_before = MssgBuf::FreeCount();
        ASSERT_TRUE(chain.gre.PushDown(buffer));
        if (length < 48) {
            // No room for outer, GRE and inner headers: not tunnel GRE.
            EXPECT_EQ(chain.Stat(GRELayer::kPushDownNonGrePackets), 1u);
            ASSERT_EQ(chain.vlan.m_down.size(), 1u);
            EXPECT_EQ(BytesOf(chain.vlan.m_down.at(0)), cut);
        } else {
            // The inner total length (36) runs past the bytes present.
            EXPECT_EQ(chain.Stat(GRELayer::kFailToPushDownPackets), 1u);
            EXPECT_EQ(chain.gre.Tunnel(0)->Stats().GetUInt(GREHandler::kFailToPushDown), 1u);
            EXPECT_EQ(chain.vlan.Taken(), 0u);
            EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
            EXPECT_STREQ(buffer->m_releaser, "GRE");
        }
    }
}

TEST(GRELayerTest, AnInnerTotalLengthBelowTwentyIsDropped) {
    Chain chain;
    Bytes inner = kInner;
    inner[3] = 19;
    MssgBuf* buffer = BufferOf(GrePacket({0x00, 0x00, 0x08, 0x00}, inner));
    ASSERT_TRUE(chain.gre.PushDown(buffer));
    EXPECT_EQ(chain.vlan.Taken(), 0u);
    EXPECT_EQ(chain.Stat(GRELayer::kFailToPushDownPackets), 1u);
    EXPECT_STREQ(buffer->m_releaser, "GRE");
}

TEST(GRELayerTest, ANeighbourRefusingATunnelledPacketDoesNotLoseIt) {
    Chain chain;
    chain.vlan.m_refuse = true;
    chain.nat.m_refuse = true;
    MssgBuf* down = BufferOf(GrePacket());
    EXPECT_TRUE(chain.gre.PushDown(down));
    EXPECT_STREQ(down->m_releaser, "GRE");
    MssgBuf* up = BufferOf(OnVlan(0x0007, kAnswer));
    EXPECT_TRUE(chain.gre.PushUp(up));
    EXPECT_STREQ(up->m_releaser, "GRE");
    EXPECT_EQ(chain.Stat(GRELayer::kPushDownPackets), 1u);
    EXPECT_EQ(chain.Stat(GRELayer::kPushUpPackets), 1u);
    // Unchanged packets stay the caller's when refused.
    MssgBuf* plain = BufferOf(OnVlan(0x0001, kInner));
    EXPECT_FALSE(chain.gre.PushDown(plain));
    MssgBuf::Release(plain, "test");
}

TEST(GRELayerTest, UpwardPacketsOffEveryTunnelVlanPassUnchanged) {
    Chain chain;
    for (const Bytes& packet : {OnVlan(0x0008, kAnswer), Bytes{0x00, 0x07}}) {
        MssgBuf* buffer = BufferOf(packet);
        ASSERT_TRUE(chain.gre.PushUp(buffer));
        EXPECT_EQ(BytesOf(chain.nat.m_up.back()), packet);
    }
    EXPECT_EQ(chain.Stat(GRELayer::kPushUpNonGrePackets), 2u);
    // No room in front for the headers: dropped and counted.
    MssgBuf* tight = BufferOf(OnVlan(0x0007, kAnswer), 10);
    ASSERT_TRUE(chain.gre.PushUp(tight));
    EXPECT_EQ(chain.Stat(GRELayer::kFailToPushUpPackets), 1u);
    EXPECT_EQ(chain.gre.Tunnel(0)->Stats().GetUInt(GREHandler::kFailToPushUp), 1u);
    EXPECT_STREQ(tight->m_releaser, "GRE");
}

TEST(GRELayerTest, ReloadBuildsTunnelsUpToTheFirstMissingGroup) {
    Chain chain("[GRE_1]\ngre_vlan_id = 7\n[GRE_3]\ngre_vlan_id = 9\n");
    EXPECT_EQ(chain.gre.TunnelCount(), 1u);
    EXPECT_EQ(chain.gre.FindPushUpHandler(9), nullptr);
    EXPECT_EQ(chain.gre.Tunnel(0)->GetLocalAddr(), IpAddr(0x7F000001u));
    EXPECT_FALSE(chain.gre.m_bypass_tx);

    // A bad group fails the reload; the tunnels before it stay.
    Options bad;
    ASSERT_TRUE(bad.Parse("[GRE_1]\ngre_vlan_id = 4\n[GRE_2]\nremote_addr = 10.0.0\n", false));
    EXPECT_FALSE(chain.gre.Reload(&bad));
    ASSERT_EQ(chain.gre.TunnelCount(), 1u);
    EXPECT_EQ(chain.gre.Tunnel(0)->GetGreVlanId(), 4);

    // A null store changes nothing; no tunnels make the layer transparent.
    EXPECT_TRUE(chain.gre.Reload(nullptr));
    EXPECT_EQ(chain.gre.TunnelCount(), 1u);
    Options none;
    EXPECT_TRUE(chain.gre.Reload(&none));
    EXPECT_EQ(chain.gre.TunnelCount(), 0u);
    EXPECT_TRUE(chain.gre.m_bypass_tx && chain.gre.m_bypass_rx);
    ASSERT_TRUE(chain.gre.PushDown(BufferOf(GrePacket())));
    ASSERT_TRUE(chain.gre.PushUp(BufferOf(OnVlan(0x0007, kAnswer))));
    EXPECT_EQ(BytesOf(chain.vlan.m_down.at(0)), GrePacket());
    EXPECT_EQ(chain.Stat(GRELayer::kBypassPushDownPackets), 1u);
    EXPECT_EQ(chain.Stat(GRELayer::kBypassPushUpPackets), 1u);
}

std::string Gre(GRELayer& layer, RecordingWritable& out, std::initializer_list<const char*> words) {
    std::vector<const char*> argv(words);
    Morvane::GreCommand(&layer, &out, static_cast<int>(argv.size()), argv.data());
    return out.Take();
}

TEST(GRELayerTest, ConsoleTranscript) {
    Chain chain(
        "[GRE_1]\norigin_vlan_id = 0\ngre_vlan_id = 7\nlocal_addr = 10.0.0.1\n"
        "remote_addr = 10.0.0.2\n[GRE_2]\ngre_vlan_id = 8\n");
    GRELayer& gre = chain.gre;
    RecordingWritable out;
    const std::string usage =
        "gre debug [on|off|level] | stats | list | bypass_tx | bypass_rx | vlan <gre_vlan_id> "
        "[stats|params|bypass_tx|bypass_rx]\n";
    EXPECT_EQ(Gre(gre, out, {"gre"}), usage);
    EXPECT_EQ(Gre(gre, out, {"gre", "debug"}), usage);
    EXPECT_EQ(Gre(gre, out, {"gre", "frobnicate"}), usage);
    EXPECT_EQ(Gre(gre, out, {"gre", "vlan", "7"}), usage);
    EXPECT_EQ(Gre(gre, out, {"gre", "vlan", "7", "frobnicate"}), usage);

    EXPECT_EQ(Gre(gre, out, {"gre", "list"}),
              "\n[GRE_1]\norigin_vlan_id = 0\ngre_vlan_id = 7\nlocal_addr = \"10.0.0.1\"\n"
              "remote_addr = \"10.0.0.2\"\n"
              "\n[GRE_2]\norigin_vlan_id = 0\ngre_vlan_id = 8\nlocal_addr = \"127.0.0.1\"\n"
              "remote_addr = \"127.0.0.1\"\n");
    EXPECT_EQ(Gre(gre, out, {"gre", "vlan", "9", "stats"}), "Can not find GRE VLAN ID 9\n");

    EXPECT_EQ(Gre(gre, out, {"gre", "vlan", "7", "bypass_tx", "on"}),
              "GRE VLAN ID 7 bypass Tx packets is ON\n");
    EXPECT_EQ(Gre(gre, out, {"gre", "vlan", "7", "bypass_rx"}),
              "GRE VLAN ID 7 bypass Rx packets is OFF\n");
    ASSERT_TRUE(gre.PushDown(BufferOf(GrePacket())));
    EXPECT_EQ(BytesOf(chain.vlan.m_down.at(0)), GrePacket());
    EXPECT_EQ(Gre(gre, out, {"gre", "vlan", "7", "stats"}),
              "push_down_packets = 0\npush_up_packets = 0\nfail_to_push_down = 0\n"
              "fail_to_push_up = 0\nbad_checksum = 0\nbypass_push_down_packets = 1\n"
              "bypass_push_up_packets = 0\n");
    EXPECT_EQ(Gre(gre, out, {"gre", "vlan", "8", "params", "show", "gre_vlan_id"}),
              "gre_vlan_id = 8\n");
    EXPECT_EQ(Gre(gre, out, {"gre", "stats"}),
              "push_down_packets = 1\npush_up_packets = 0\nfail_to_push_down_packets = 0\n"
              "fail_to_push_up_packets = 0\npush_down_non_gre_packets = 0\n"
              "push_up_non_gre_packets = 0\nnot_accelerated_gre_packets = 0\n"
              "not_accelerated_gre_packets_multicast = 0\n"
              "not_accelerated_gre_enhanced_packets = 0\nbypass_push_down_packets = 0\n"
              "bypass_push_up_packets = 0\n");

    EXPECT_EQ(Gre(gre, out, {"gre", "bypass_rx", "on"}), "bypass Rx packets is ON\n");
    EXPECT_EQ(Gre(gre, out, {"gre", "bypass_tx"}), "bypass Tx packets is OFF\n");
    EXPECT_TRUE(gre.m_bypass_rx);
    // A reload clears what the console set.
    EXPECT_TRUE(gre.Reload(&chain.options));
    EXPECT_FALSE(gre.m_bypass_rx);

    EXPECT_EQ(Gre(gre, out, {"gre", "debug", "on"}), "GRE Enabling Output (DebugLevel:3)\n");
    EXPECT_EQ(gre.DebugChannel().GetLevel(&out), 3);
    // The channel tells a member why a tunnel dropped a packet.
    Bytes inner = kInner;
    inner[3] = 19;
    ASSERT_TRUE(gre.PushDown(BufferOf(GrePacket({0x00, 0x00, 0x08, 0x00}, inner))));
    EXPECT_EQ(out.Take(), "GREHandler::PushDown -- Vlan 0: payload header is less than 20 bytes\n");
    EXPECT_EQ(Gre(gre, out, {"gre", "debug", "9"}), "GRE Enabling Output (DebugLevel:9)\n");
    ASSERT_TRUE(
        gre.PushDown(BufferOf(OnVlan(0x0000, Cat({0x45, 0, 0, 60, 0,  0, 0, 0, 64, 47, 0, 0,
                                                  10,   0, 0, 1,  10, 0, 0, 3, 0,  0,  8, 0},
                                                 kInner)))));
    EXPECT_EQ(out.Take(),
              "FindPushDownHandler -- packet vlan_id=0 src_addr=167772161 dest_addr=167772163\n"
              "gre handler origin_vlan_id=0 m_src_addr=167772161 m_dest_addr=167772162\n\n"
              "gre handler origin_vlan_id=0 m_src_addr=2130706433 m_dest_addr=2130706433\n\n");
    EXPECT_EQ(Gre(gre, out, {"gre", "debug", "loud"}), "loud: not a number\n" + usage);
    EXPECT_EQ(gre.DebugChannel().GetLevel(&out), 9);
    EXPECT_EQ(Gre(gre, out, {"gre", "debug", "off"}), "GRE Disabling Output\n");
    EXPECT_EQ(gre.DebugChannel().GetLevel(&out), -1);
}

}  // namespace

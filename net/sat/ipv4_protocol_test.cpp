#include "net/sat/ipv4_protocol.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/sat/sat_test_helpers.h"

namespace {

using Morvane::IPv4Protocol;
using Morvane::Testing::Format;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using namespace Morvane::SatTest;

const uint8_t kLan[4] = {192, 168, 1, 5};
const uint8_t kFar[4] = {172, 16, 0, 9};

// Upper statistics stand-in -> IPv4 with its handlers -> VLAN layer stand-in.
struct Chain {
    Chain() {
        ipv4.SetTcpHandler(&tcp);
        ipv4.SetUdpHandler(&udp);
        ipv4.SetIcmpHandler(&icmp);
        ipv4.SetL2tpHandler(&l2tp);
        ipv4.SetUpper(&upper);
        ipv4.SetLower(&lower);
    }
    Recorder upper{"upper"}, lower{"lower"};
    Recorder tcp{"tcp"}, udp{"udp"}, icmp{"icmp"}, l2tp{"l2tp"};
    IPv4Protocol ipv4;

    std::string Stats() {
        RecordingWritable out;
        const char* argv[] = {"ipv4", "stats"};
        Morvane::Ipv4Command(&ipv4, &out, 2, argv);
        return out.m_text;
    }
};

// The first byte of the IP header carries the version nibble.
Bytes Packet(uint8_t version, uint8_t protocol) {
    return Ipv4Packet(0x0001, protocol, kLan, kFar, Bytes(12, 0xA5), version);
}

TEST(IPv4ProtocolTest, HandlersShareTheLayersNeighboursWhicheverIsSetFirst) {
    Recorder upper, lower, early, late;
    IPv4Protocol ipv4;
    ipv4.SetTcpHandler(&early);
    ipv4.SetUpper(&upper);
    ipv4.SetLower(&lower);
    ipv4.SetUdpHandler(&late);
    EXPECT_EQ(early.GetUpper(), &upper);
    EXPECT_EQ(early.GetLower(), &lower);
    EXPECT_EQ(late.GetUpper(), &upper);
    EXPECT_EQ(late.GetLower(), &lower);
    // A handler taken out keeps its neighbours but no longer follows the layer's.
    ipv4.SetTcpHandler(nullptr);
    Recorder other;
    ipv4.SetUpper(&other);
    EXPECT_EQ(early.GetUpper(), &upper);
    EXPECT_EQ(late.GetUpper(), &other);
}

TEST(IPv4ProtocolTest, UpwardPacketsGoByVersionNibbleAndProtocol) {
    struct Case {
        uint8_t version;
        uint8_t protocol;
        const char* taker;
        int counter;  // -1: none beside num_rx_pkts
    };
    const Case cases[] = {
        {4, 6, "tcp", IPv4Protocol::kNumRxTcpPkts},
        {4, 17, "udp", IPv4Protocol::kNumRxUdpPkts},
        {4, 115, "l2tp", IPv4Protocol::kNumRxL2tpPkts},
        // ICMP is watched going down only; IGMP has no handler in this column.
        {4, 1, "upper", -1},
        {4, 2, "upper", IPv4Protocol::kNumRxIgmpPkts},
        {4, 47, "upper", -1},
        {6, 6, "upper", IPv4Protocol::kNumRxIpv6},
        {8, 0, "tcp", IPv4Protocol::kNumRxTcpCompressedPkts},
        {9, 0, "udp", IPv4Protocol::kNumRxUdpCompressedPkts},
        {10, 0, "udp", IPv4Protocol::kNumRxUdpCompressedPkts},
        {11, 0, "udp", IPv4Protocol::kNumRxUdpCompressedPkts},
        {14, 0, "upper", IPv4Protocol::kNumRxJitterPkts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("version %u protocol %u", c.version, c.protocol));
        Chain chain;
        MssgBuf* buffer = BufferOf(Packet(c.version, c.protocol));
        ASSERT_TRUE(chain.ipv4.PushUp(buffer));
        for (Recorder* r : {&chain.upper, &chain.tcp, &chain.udp, &chain.icmp, &chain.l2tp}) {
            const bool expected = std::string(r->GetName().c_str()) == c.taker;
            ASSERT_EQ(r->m_up.size(), expected ? 1u : 0u) << r->GetName().c_str();
            if (expected) {
                EXPECT_EQ(r->m_up[0], buffer);
            }
        }
        EXPECT_TRUE(chain.lower.m_up.empty());
        for (int i = 0; i < IPv4Protocol::kStatCount; ++i) {
            const uint32_t expected = i == IPv4Protocol::kNumRxPkts || i == c.counter ? 1 : 0;
            EXPECT_EQ(chain.ipv4.Stats().GetUInt(i), expected) << chain.ipv4.Stats().GetName(i);
        }
        EXPECT_EQ(buffer->m_flags & 1u, 0u);
    }
}

struct BadPacketCount {
    void On() { ++m_count; }
    int m_count = 0;
};

TEST(IPv4ProtocolTest, UnknownVersionsAreCountedBadAndLeftWithTheCaller) {
    for (uint8_t version : {0, 5, 7, 12, 13, 15}) {
        Chain chain;
        BadPacketCount told;
        chain.ipv4.SetBadPacketCallback(MakeCallback(&told, &BadPacketCount::On));
        MssgBuf* buffer = BufferOf(Packet(version, 6));
        EXPECT_FALSE(chain.ipv4.PushUp(buffer));
        EXPECT_EQ(told.m_count, 1) << int{version};
        EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumRxBadPkts), 1u);
        EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumRxPkts), 1u);
        EXPECT_EQ(chain.upper.m_offered + chain.tcp.m_offered, 0);
        MssgBuf::Release(buffer, "test");
    }
    // Too short to show a version at all: bad as well.
    Chain chain;
    BadPacketCount told;
    chain.ipv4.SetBadPacketCallback(MakeCallback(&told, &BadPacketCount::On));
    MssgBuf* stub = BufferOf({0x00, 0x01, 0x08, 0x00});
    EXPECT_FALSE(chain.ipv4.PushUp(stub));
    EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumRxBadPkts), 1u);
    EXPECT_EQ(told.m_count, 1);
    MssgBuf::Release(stub, "test");
    // Every known version goes its way without a word.
    for (uint8_t version : {4, 6, 8, 9, 10, 11, 14}) {
        MssgBuf* buffer = BufferOf(Packet(version, 6));
        EXPECT_TRUE(chain.ipv4.PushUp(buffer)) << int{version};
    }
    EXPECT_EQ(told.m_count, 1);
}

TEST(IPv4ProtocolTest, DownwardPacketsGoByProtocolAndCarryTheSentDownFlag) {
    struct Case {
        uint8_t version;
        uint8_t protocol;
        const char* taker;
        int counter;
    };
    const Case cases[] = {
        {4, 6, "tcp", IPv4Protocol::kNumTxTcpPkts},
        {4, 17, "udp", IPv4Protocol::kNumTxUdpPkts},
        {4, 1, "icmp", IPv4Protocol::kNumTxIcmpPkts},
        {4, 115, "l2tp", IPv4Protocol::kNumTxL2tpPkts},
        // IGMP down has no counter and goes past every handler.
        {4, 2, "lower", -1},
        {6, 17, "lower", IPv4Protocol::kNumTxIpv6},
        {8, 6, "lower", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("version %u protocol %u", c.version, c.protocol));
        Chain chain;
        MssgBuf* buffer = BufferOf(Packet(c.version, c.protocol));
        ASSERT_TRUE(chain.ipv4.PushDown(buffer));
        for (Recorder* r : {&chain.lower, &chain.tcp, &chain.udp, &chain.icmp, &chain.l2tp}) {
            EXPECT_EQ(r->m_down.size(), std::string(r->GetName().c_str()) == c.taker ? 1u : 0u)
                << r->GetName().c_str();
        }
        for (int i = 0; i < IPv4Protocol::kStatCount; ++i) {
            const uint32_t expected = i == IPv4Protocol::kNumTxPkts || i == c.counter ? 1 : 0;
            EXPECT_EQ(chain.ipv4.Stats().GetUInt(i), expected) << chain.ipv4.Stats().GetName(i);
        }
        EXPECT_EQ(buffer->m_flags & 1u, 1u);
    }
}

TEST(IPv4ProtocolTest, ACountedProtocolWithoutHandlerStillCountsAndGoesToTheNeighbour) {
    Recorder upper, lower;
    IPv4Protocol ipv4;
    ipv4.SetUpper(&upper);
    ipv4.SetLower(&lower);
    ASSERT_TRUE(ipv4.PushDown(BufferOf(Packet(4, 17))));
    ASSERT_TRUE(ipv4.PushUp(BufferOf(Packet(8, 0))));
    EXPECT_EQ(lower.m_down.size(), 1u);
    EXPECT_EQ(upper.m_up.size(), 1u);
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumTxUdpPkts), 1u);
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumRxTcpCompressedPkts), 1u);

    // No neighbour: refused, and the buffer stays with the caller.
    IPv4Protocol alone;
    MssgBuf* buffer = BufferOf(Packet(4, 17));
    EXPECT_FALSE(alone.PushDown(buffer));
    EXPECT_FALSE(alone.PushUp(buffer));
    MssgBuf::Release(buffer, "test");
}

TEST(IPv4ProtocolTest, AHandlersRefusalIsPassedBack) {
    Chain chain;
    chain.udp.m_refuse = true;
    MssgBuf* buffer = BufferOf(Packet(4, 17));
    EXPECT_FALSE(chain.ipv4.PushDown(buffer));
    EXPECT_FALSE(chain.ipv4.PushUp(buffer));
    EXPECT_EQ(chain.lower.m_offered + chain.upper.m_offered, 0);
    MssgBuf::Release(buffer, "test");
}

TEST(IPv4ProtocolTest, ReloadTakesGroupIpv4OrTheDefaults) {
    IPv4Protocol ipv4;
    Options options;
    ASSERT_TRUE(options.Parse("[IPV4]\nipv4_debug_level = 3\n", false));
    EXPECT_TRUE(ipv4.Reload(&options));
    EXPECT_EQ(ipv4.Params().GetInt(IPv4Protocol::kIpv4DebugLevel), 3);
    Options empty;
    EXPECT_TRUE(ipv4.Reload(&empty));
    EXPECT_EQ(ipv4.Params().GetInt(IPv4Protocol::kIpv4DebugLevel), 0);
    EXPECT_TRUE(ipv4.ReloadGroup(options.FindGroup("IPV4")));
    EXPECT_EQ(ipv4.Params().GetInt(IPv4Protocol::kIpv4DebugLevel), 3);
}

TEST(IPv4ProtocolTest, ConsoleTranscript) {
    Chain chain;
    ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(Packet(4, 6))));
    ASSERT_TRUE(chain.ipv4.PushUp(BufferOf(Packet(9, 0))));
    chain.ipv4.SetIcmpHandler(nullptr);

    RecordingWritable out;
    auto run = [&](std::initializer_list<const char*> words) {
        std::vector<const char*> argv(words);
        Morvane::Ipv4Command(&chain.ipv4, &out, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    };
    EXPECT_EQ(run({"ipv4", "stats"}),
              "num_tx_tcp_pkts = 1\n"
              "num_rx_tcp_pkts = 0\n"
              "num_tx_udp_pkts = 0\n"
              "num_rx_udp_pkts = 0\n"
              "num_tx_icmp_pkts = 0\n"
              "num_rx_igmp_pkts = 0\n"
              "num_tx_pkts = 1\n"
              "num_rx_pkts = 1\n"
              "num_rx_tcp_compressed_pkts = 0\n"
              "num_rx_udp_compressed_pkts = 1\n"
              "num_rx_bad_pkts = 0\n"
              "num_tx_ipv6 = 0\n"
              "num_rx_ipv6 = 0\n"
              "num_tx_l2tp_pkts = 0\n"
              "num_rx_l2tp_pkts = 0\n"
              "num_rx_jitter_pkts = 0\n");
    EXPECT_EQ(run({"ipv4", "params"}), "ipv4_debug_level = 0\n");
    EXPECT_EQ(run({"ipv4", "params", "set", "ipv4_debug_level", "2"}), "ipv4_debug_level = 2\n");
    EXPECT_EQ(run({"ipv4", "mux"}),
              Format("TCP\t-> 0x%" PRIXPTR "\n", reinterpret_cast<uintptr_t>(&chain.tcp)) +
                  Format("UDP\t-> 0x%" PRIXPTR "\n", reinterpret_cast<uintptr_t>(&chain.udp)) +
                  "ICMP\t-> 0x0\nIGMP\t-> 0x0\n" +
                  Format("L2TP\t-> 0x%" PRIXPTR "\n", reinterpret_cast<uintptr_t>(&chain.l2tp)));
    const std::string usage = "Usage: stats|params|mux|dumpb {up|down} <count> <size>\r\n";
    EXPECT_EQ(run({"ipv4"}), usage);
    EXPECT_EQ(run({"ipv4", "bogus"}), usage);
    EXPECT_EQ(run({"ipv4", "dumpb", "up", "2"}), usage);
    EXPECT_EQ(run({"ipv4", "dumpb", "up", "2", "10", "x"}), usage);
    // A direction other than up or down is ignored without a word.
    EXPECT_EQ(run({"ipv4", "dumpb", "sideways", "2", "10"}), "");
    EXPECT_EQ(chain.ipv4.GetDumpUpCount(), 0);
    EXPECT_EQ(chain.ipv4.GetDumpDownCount(), 0);
    // Help.
    Morvane::Ipv4Command(&chain.ipv4, &out, -1, nullptr);
    EXPECT_EQ(out.Take(), usage);
}

TEST(IPv4ProtocolTest, DumpsFollowTheConsoleCountsAndSizes) {
    Chain chain;
    RecordingWritable out;
    const char* down[] = {"ipv4", "dumpb", "down", "-1", "64"};
    const char* up[] = {"ipv4", "dumpb", "up", "2", "1000"};
    Morvane::Ipv4Command(&chain.ipv4, &out, 5, down);
    Morvane::Ipv4Command(&chain.ipv4, &out, 5, up);
    EXPECT_EQ(out.m_text, "");

    TraceCapture capture;
    const Bytes packet = Ipv4Packet(0x0001, 6, kLan, kFar, Bytes(100, 0x41));  // 124 bytes
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(packet)));
    // 64 bytes are four full rows.
    EXPECT_EQ(capture.Count(1, "PushDown\n"), 3);
    EXPECT_EQ(capture.texts(0).size(), 3u * 4u);
    EXPECT_EQ(chain.ipv4.GetDumpDownCount(), -1);

    capture.Clear();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(chain.ipv4.PushUp(BufferOf(packet)));
    // Two packets, each cut at its own length: 124 bytes are eight rows.
    EXPECT_EQ(capture.Count(1, "PushUp\n"), 2);
    const std::vector<std::string> rows = capture.texts(0);
    ASSERT_EQ(rows.size(), 2u * 8u);
    EXPECT_EQ(rows[0].substr(0, 30), "0000: 00 01 08 00 - 45 00 00 7");
    EXPECT_EQ(rows[7].substr(0, 18), "0070: 41 41 41 41 ");
    EXPECT_EQ(chain.ipv4.GetDumpUpCount(), 0);
}

}  // namespace

/*
 * Runs packets through the two layers wired as a chain, with a recording protocol at each end and
 * a queue between them, then compares buffer counters, flags and totals with exact values. The
 * totals are process-wide and outlive a test, so they are checked as growth since a Watch was
 * made, not as absolute numbers. The last tests leave the chain out: they call layers without
 * neighbours and Classify on its own. Buffers outstanding at the end are compared with those at
 * the start to catch leaks.
 */
#include "net/stats/stats_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/records/ip_stats.h"

namespace {

using Morvane::GetGlobalIpStats;
using Morvane::IpStats;
using Morvane::LowerStatsLayer;
using Morvane::StatsLayer;
using Morvane::UpperStatsLayer;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::TraceCapture;
using Morvane::Testing::TraceLine;

using Counters = std::array<uint32_t, MssgBuf::kCounterCount>;
using Fields = std::array<uint32_t, 17>;

// The record's fields in their numbered order.
Fields FieldsOf(const IpStats& s) {
    // Bytes come before packets here, the reverse of the order in the buffer's counters.
    return {s.m_txUdpBytes,  s.m_txUdpPackets,  s.m_txTcpBytes,  s.m_txTcpPackets,
            s.m_txIcmpBytes, s.m_txIcmpPackets, s.m_rxUdpBytes,  s.m_rxUdpPackets,
            s.m_rxTcpBytes,  s.m_rxTcpPackets,  s.m_rxIcmpBytes, s.m_rxIcmpPackets,
            s.m_txHttpBytes, s.m_txHttpPackets, s.m_rxHttpBytes, s.m_rxHttpPackets,
            s.m_reserved};
}

// Field number (from 1) and amount; every other field unchanged.
Fields Grown(std::initializer_list<std::pair<int, uint32_t>> changes) {
    Fields fields{};
    // Grown({{9, 1000}, {10, 1}}) sets indexes 8 and 9, the received TCP bytes and packets.
    for (const auto& [number, by] : changes) fields[number - 1] = by;
    return fields;
}

// What the process-wide record grew by since the watch was made.
struct Watch {
    Fields Delta() const {
        Fields now = FieldsOf(GetGlobalIpStats());
        // Unsigned subtraction wraps, so the growth comes out right even if a total passed 32 bits
        // meanwhile.
        for (size_t i = 0; i < now.size(); ++i) now[i] -= before[i];
        return now;
    }
    Fields before = FieldsOf(GetGlobalIpStats());
};

Counters CountersOf(const MssgBuf* buffer) {
    Counters counters;
    for (uint32_t i = 0; i < MssgBuf::kCounterCount; ++i) counters[i] = buffer->m_counters[i];
    return counters;
}

// The stack's prefix (VLAN 1, IPv4) and an IPv4 header from 10.0.0.2 to
// 198.51.100.7 of the protocol, 20 bytes unless options are given; the
// total length says ip_bytes.
Bytes Ipv4(uint8_t protocol, uint32_t ip_bytes, const Bytes& options = {}) {
    // The low four bits give the header length in 32-bit words: 4 option bytes turn 0x45 into
    // 0x46, a 24-byte header. Options therefore have to come in multiples of 4 bytes.
    const uint8_t ihl = static_cast<uint8_t>(0x45 + options.size() / 4);
    const uint8_t hi = static_cast<uint8_t>(ip_bytes >> 8), lo = static_cast<uint8_t>(ip_bytes);
    // clang-format off
    return Cat({{
        0x00, 0x01, 0x08, 0x00,
        ihl, 0x00, hi, lo, 0x00, 0x01, 0x00, 0x00,
        0x40, protocol, 0x00, 0x00,
        10, 0, 0, 2,
        198, 51, 100, 7,
    }, options});
    // clang-format on
}

// A TCP segment from 198.51.100.7:80 to 10.0.0.2:50000 of 1000 IP bytes
// (20 header, 20 TCP, 960 payload).
Bytes HttpReply() {
    const Bytes tcp = {0x00, 0x50, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                       0x00, 0x01, 0x50, 0x10, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
    return Cat({Ipv4(6, 1000), tcp, Bytes(960, 0x5A)});
}

// A UDP datagram from 10.0.0.2:5000 to 198.51.100.7:53 of 40 IP bytes.
Bytes DnsQuery() {
    // The UDP length 0x14 is 20: 8 header bytes and 12 of payload, which with the 20-byte IP
    // header make 40.
    const Bytes udp = {0x13, 0x88, 0x00, 0x35, 0x00, 0x14, 0x00, 0x00};
    return Cat({Ipv4(17, 40), udp, Bytes(12, 0x01)});
}

// The first n bytes.
Bytes Head(Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}

// Stands for everything between the two layers (the IPv4 demultiplexer, the
// queues): keeps what comes down until the link pulls it, passes up.
class Queue : public Protocol {
  public:
    Queue() : Protocol("queue") {}
    ~Queue() override {
        for (MssgBuf* buffer : m_queued) MssgBuf::Release(buffer, "test");
    }
    bool PushDown(MssgBuf* buffer) override {
        m_queued.push_back(buffer);
        return true;
    }
    MssgBuf* PullDown(void* context) override {
        m_contexts.push_back(context);
        if (m_queued.empty()) return nullptr;
        MssgBuf* buffer = m_queued.front();
        m_queued.pop_front();
        return buffer;
    }
    std::deque<MssgBuf*> m_queued;
    std::vector<void*> m_contexts;
};

// router - UpperStatsLayer - queue - LowerStatsLayer - link, the test pulling
// at the lower layer as the link's scheduler does.
struct StatsChain : ::testing::Test {
    StatsChain()
        : router("router", RecordingProtocol::kUp),
          link("link", RecordingProtocol::kDown),
          before(Outstanding()) {
        // PushUp and PullDown follow the upper pointers and PushDown the lower ones, so both have
        // to be set between neighbours. The queue defines no PushUp of its own and relies on the
        // one from Protocol.
        router.SetLower(&upper);
        upper.SetUpper(&router);
        upper.SetLower(&queue);
        queue.SetUpper(&upper);
        queue.SetLower(&lower);
        lower.SetUpper(&queue);
        lower.SetLower(&link);
    }
    // The places that may still hold buffers are emptied before the count is compared, so a buffer
    // that a layer lost shows up as a difference.
    ~StatsChain() override {
        router.Clear();
        link.Clear();
        for (MssgBuf* buffer : pulled) MssgBuf::Release(buffer, "test");
        for (MssgBuf* buffer : queue.m_queued) MssgBuf::Release(buffer, "test");
        // Cleared so that the queue's destructor, which runs after this body, does not release the
        // same buffers again.
        queue.m_queued.clear();
        EXPECT_EQ(Outstanding(), before);
    }
    MssgBuf* Pull() {
        MssgBuf* buffer = lower.PullDown(&context);
        // Keeps the buffer for release in the destructor, since the puller owns what it gets.
        if (buffer != nullptr) pulled.push_back(buffer);
        return buffer;
    }

    RecordingProtocol router;
    UpperStatsLayer upper;
    Queue queue;
    LowerStatsLayer lower;
    RecordingProtocol link;
    std::vector<MssgBuf*> pulled;
    int context = 0;
    uint32_t before;
};

TEST_F(StatsChain, AReceivedHttpSegmentCountsAsTcpAndAsHttp) {
    const Watch watch;
    EXPECT_TRUE(lower.PushUp(BufferOf(HttpReply())));
    ASSERT_EQ(router.m_taken.size(), 1u);
    const MssgBuf* buffer = router.m_taken[0];
    EXPECT_EQ(DataOf(buffer), HttpReply());
    EXPECT_EQ(buffer->m_flags, 0x80000000u);
    // 1000 is the 1004 bytes held less the prefix; HTTP repeats the TCP pair rather than replacing
    // it.
    EXPECT_EQ(CountersOf(buffer), (Counters{0, 0, 0, 0, 0, 0, 1, 1000, 1, 1000}));
    EXPECT_EQ(watch.Delta(), Grown({{9, 1000}, {10, 1}, {15, 1000}, {16, 1}}));
    // Indexes 6, 8 and 10 are the received UDP, TCP and ICMP bytes. A difference of 1000 rather
    // than 2000 shows that GetRxBytes does not add the HTTP bytes on top of the TCP bytes that
    // already contain them.
    EXPECT_EQ(
        GetGlobalIpStats().GetRxBytes() - (watch.before[6] + watch.before[8] + watch.before[10]),
        1000u);
}

TEST_F(StatsChain, APulledDatagramCountsAsTransmittedWhenTheLinkTakesIt) {
    const Watch watch;
    EXPECT_TRUE(upper.PushDown(BufferOf(DnsQuery())));
    // Classified on the way down, counted only once pulled.
    EXPECT_EQ(watch.Delta(), Fields{});
    MssgBuf* buffer = Pull();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(queue.m_contexts, (std::vector<void*>{&context}));
    EXPECT_EQ(DataOf(buffer), DnsQuery());
    EXPECT_EQ(buffer->m_flags, 0x80000000u);
    EXPECT_EQ(CountersOf(buffer), (Counters{0, 0, 0, 0, 1, 40, 0, 0, 0, 0}));
    EXPECT_EQ(watch.Delta(), Grown({{1, 40}, {2, 1}}));
    EXPECT_TRUE(link.m_taken.empty());
    // Nothing left to pull.
    EXPECT_EQ(Pull(), nullptr);
    EXPECT_EQ(watch.Delta(), Grown({{1, 40}, {2, 1}}));
}

TEST_F(StatsChain, WhatNeverCrossesTheLinkIsNeverCounted) {
    const Watch watch;
    // Classified going down, then dropped before the link pulled it.
    EXPECT_TRUE(upper.PushDown(BufferOf(DnsQuery())));
    // Released by hand because nothing else owns a queued buffer; clearing the deque drops only
    // the pointers.
    MssgBuf::Release(queue.m_queued.front(), "test");
    queue.m_queued.clear();
    EXPECT_EQ(Pull(), nullptr);
    // Received, but not over the link: no mark.
    EXPECT_TRUE(upper.PushUp(BufferOf(HttpReply())));
    ASSERT_EQ(router.m_taken.size(), 1u);
    EXPECT_EQ(CountersOf(router.m_taken[0]), (Counters{0, 0, 0, 0, 0, 0, 1, 1000, 1, 1000}));
    // Over the link, but IGMP is classified and never summed.
    EXPECT_TRUE(lower.PushUp(BufferOf(Cat({Ipv4(2, 28), Bytes(8, 0x11)}))));
    ASSERT_EQ(router.m_taken.size(), 2u);
    EXPECT_EQ(CountersOf(router.m_taken[1]), (Counters{0, 0, 1, 28, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(watch.Delta(), Fields{});
}

TEST_F(StatsChain, PacketsForAMeshPeerGoStraightToTheLink) {
    const Watch watch;
    // An echo request; 0xF7FE is the complement of 0x0800 + 0x0001, the checksum over its 8 bytes.
    Bytes ping = Cat({Ipv4(1, 28), {0x08, 0x00, 0xF7, 0xFE, 0x00, 0x01, 0x00, 0x00}});
    MssgBuf* buffer = BufferOf(ping);
    buffer->m_sat_mac_id = 7;
    EXPECT_TRUE(upper.PushDown(buffer));
    // Null although a packet was queued: the lower layer passed it to the link itself.
    EXPECT_EQ(Pull(), nullptr);
    ASSERT_EQ(link.m_taken.size(), 1u);
    EXPECT_EQ(link.m_taken[0], buffer);
    EXPECT_EQ(link.Only(), ping);
    EXPECT_EQ(buffer->m_flags, 0x80000000u);
    EXPECT_EQ(watch.Delta(), Grown({{5, 28}, {6, 1}}));
}

TEST_F(StatsChain, AMeshPacketTheLinkRefusesIsLoggedAndReleased) {
    TraceCapture trace;
    link.m_refuse = true;
    for (bool with_link : {true, false}) {
        SCOPED_TRACE(with_link);
        // The second round has no lower layer at all, which must end like a refusal: same trace
        // line, same releaser.
        lower.SetLower(with_link ? &link : nullptr);
        MssgBuf* buffer = BufferOf(DnsQuery());
        buffer->m_sat_mac_id = 0x10000;  // any bit set names a peer
        EXPECT_TRUE(upper.PushDown(buffer));
        EXPECT_EQ(Pull(), nullptr);
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "LowerStatsLayer");
    }
    // Only the first round has a link to offer the packet to.
    EXPECT_EQ(link.m_offered, 1);
    EXPECT_EQ(trace.lines(),
              (std::vector<TraceLine>{{-1, "LowerStatsLayer::PullDown - SendDown Failed\n"},
                                      {-1, "LowerStatsLayer::PullDown - SendDown Failed\n"}}));
}

TEST(StatsLayers, AnswerFalseWithoutTheNeighbourOfTheirDirection) {
    const uint32_t before = Outstanding();
    UpperStatsLayer upper;
    LowerStatsLayer lower;
    MssgBuf* buffer = BufferOf(DnsQuery());
    // A false answer leaves the buffer with the caller, which is why one buffer serves three calls
    // and is released once at the end.
    EXPECT_FALSE(upper.PushUp(buffer));
    EXPECT_FALSE(upper.PushDown(buffer));
    EXPECT_FALSE(lower.PushUp(buffer));
    EXPECT_EQ(lower.PullDown(nullptr), nullptr);
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(Outstanding(), before);
}

TEST(StatsLayerClassify, SetsThePairOfTheProtocolAndLeavesTheOthers) {
    // Ports below 256 need just their low byte, 0x50 being port 80. The total is 20 header bytes,
    // 8 of segment and the options.
    auto tcp = [](uint8_t sport, uint8_t dport, const Bytes& options = {}) {
        const Bytes ports = {0x00, sport, 0x00, dport, 0x00, 0x00, 0x00, 0x00};
        return Cat({Ipv4(6, static_cast<uint32_t>(28 + options.size()), options), ports});
    };
    constexpr uint32_t K = 0xAAAAAAAAu;  // what the record held before
    struct Case {
        const char* name;
        Bytes packet;
        Counters expected;
    };
    // The cut packets sit on the edges of the length checks. Thirteen bytes end before the
    // protocol byte, while fourteen show it and leave 10 IP bytes. HttpReply cut to 27 has 23 IP
    // bytes where 24 are needed, and the 24-byte header with 2 more bytes has 26 where 28 are
    // needed.
    const std::vector<Case> cases = {
        {"ICMP", Cat({Ipv4(1, 28), Bytes(8, 0)}), {1, 28, K, K, K, K, K, K, K, K}},
        {"IGMP", Cat({Ipv4(2, 28), Bytes(8, 0)}), {K, K, 1, 28, K, K, K, K, K, K}},
        {"UDP", DnsQuery(), {K, K, K, K, 1, 40, K, K, K, K}},
        {"TCP from port 80", tcp(0x50, 0x90), {K, K, K, K, K, K, 1, 28, 1, 28}},
        {"TCP to port 80", tcp(0x51, 0x50), {K, K, K, K, K, K, 1, 28, 1, 28}},
        {"TCP, neither port 80", tcp(0x51, 0x52), {K, K, K, K, K, K, 1, 28, K, K}},
        {"TCP with options",
         tcp(0x51, 0x50, {0x01, 0x01, 0x01, 0x00}),
         {K, K, K, K, K, K, 1, 32, 1, 32}},
        {"GRE", Cat({Ipv4(47, 28), Bytes(8, 0)}), {K, K, K, K, K, K, K, K, K, K}},
        // The bytes counted are what the buffer holds, whatever the header says.
        {"UDP, length as held",
         Cat({Ipv4(17, 1500), Bytes(8, 0)}),
         {K, K, K, K, 1, 28, K, K, K, K}},
        {"protocol absent", Head(Ipv4(1, 28), 13), {K, K, K, K, K, K, K, K, K, K}},
        {"protocol alone", Head(Ipv4(17, 28), 14), {K, K, K, K, 1, 10, K, K, K, K}},
        {"TCP, ports cut", Head(HttpReply(), 27), {K, K, K, K, K, K, K, K, K, K}},
        {"TCP, ports behind options cut",
         Cat({Ipv4(6, 28, {1, 1, 1, 0}), {0x00, 0x50}}),
         {K, K, K, K, K, K, K, K, K, K}},
        {"TCP, IHL 4",
         [] {
             Bytes p = HttpReply();
             // A length field of 4 claims a 16-byte header, below the 20-byte minimum, so not even
             // the TCP pair is set.
             p[4] = 0x44;
             return p;
         }(),
         {K, K, K, K, K, K, K, K, K, K}},
    };
    const uint32_t before = Outstanding();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MssgBuf* buffer = BufferOf(c.packet);
        ASSERT_NE(buffer, nullptr);
        // A filler that matches none of the expected values tells pairs left alone from pairs that
        // were written.
        for (uint32_t& counter : buffer->m_counters) counter = K;
        StatsLayer::Classify(buffer);
        EXPECT_EQ(CountersOf(buffer), c.expected);
        // Classifying again sets the same values; nothing adds up.
        StatsLayer::Classify(buffer);
        EXPECT_EQ(CountersOf(buffer), c.expected);
        EXPECT_EQ(DataOf(buffer), c.packet);
        MssgBuf::Release(buffer, "test");
    }
    EXPECT_EQ(Outstanding(), before);
}

}  // namespace

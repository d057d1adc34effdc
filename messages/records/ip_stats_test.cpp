#include "messages/records/ip_stats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Morvane::IpStats;

// Every counter a distinct value, so a swapped pair shows.
IpStats Numbered() {
    IpStats stats;
    stats.m_txUdpBytes = 0x01000001;
    stats.m_txUdpPackets = 2;
    stats.m_txTcpBytes = 3;
    stats.m_txTcpPackets = 4;
    stats.m_txIcmpBytes = 5;
    stats.m_txIcmpPackets = 6;
    stats.m_rxUdpBytes = 7;
    stats.m_rxUdpPackets = 8;
    stats.m_rxTcpBytes = 9;
    stats.m_rxTcpPackets = 10;
    stats.m_rxIcmpBytes = 11;
    stats.m_rxIcmpPackets = 12;
    stats.m_txHttpBytes = 13;
    stats.m_txHttpPackets = 14;
    stats.m_rxHttpBytes = 15;
    stats.m_rxHttpPackets = 16;
    stats.m_reserved = 0xFFFFFFFF;
    return stats;
}

const uint8_t kNumbered[] = {
    0x01, 0x00, 0x00, 0x01,  // transmitted UDP bytes
    0x00, 0x00, 0x00, 0x02,  // transmitted UDP packets
    0x00, 0x00, 0x00, 0x03,  // transmitted TCP bytes
    0x00, 0x00, 0x00, 0x04,  // transmitted TCP packets
    0x00, 0x00, 0x00, 0x05,  // transmitted ICMP bytes
    0x00, 0x00, 0x00, 0x06,  // transmitted ICMP packets
    0x00, 0x00, 0x00, 0x07,  // received UDP bytes
    0x00, 0x00, 0x00, 0x08,  // received UDP packets
    0x00, 0x00, 0x00, 0x09,  // received TCP bytes
    0x00, 0x00, 0x00, 0x0A,  // received TCP packets
    0x00, 0x00, 0x00, 0x0B,  // received ICMP bytes
    0x00, 0x00, 0x00, 0x0C,  // received ICMP packets
    0x00, 0x00, 0x00, 0x0D,  // transmitted HTTP bytes
    0x00, 0x00, 0x00, 0x0E,  // transmitted HTTP packets
    0x00, 0x00, 0x00, 0x0F,  // received HTTP bytes
    0x00, 0x00, 0x00, 0x10,  // received HTTP packets
    0xFF, 0xFF, 0xFF, 0xFF,  // reserved
};

TEST(IpStatsTest, CodesSeventeenWordsInFieldOrder) {
    static_assert(sizeof kNumbered == IpStats::kEncodedSize);
    IpStats sent = Numbered();
    uint8_t memory[80];
    uint32_t length = sizeof memory;
    ASSERT_TRUE(sent.Encode(memory, &length));
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + length),
              std::vector<uint8_t>(kNumbered, kNumbered + sizeof kNumbered));

    IpStats received;
    ASSERT_TRUE(received.Decode(kNumbered, sizeof kNumbered));
    const IpStats expected = Numbered();
    EXPECT_EQ(received.m_txUdpBytes, expected.m_txUdpBytes);
    EXPECT_EQ(received.m_txUdpPackets, 2u);
    EXPECT_EQ(received.m_txTcpBytes, 3u);
    EXPECT_EQ(received.m_txTcpPackets, 4u);
    EXPECT_EQ(received.m_txIcmpBytes, 5u);
    EXPECT_EQ(received.m_txIcmpPackets, 6u);
    EXPECT_EQ(received.m_rxUdpBytes, 7u);
    EXPECT_EQ(received.m_rxUdpPackets, 8u);
    EXPECT_EQ(received.m_rxTcpBytes, 9u);
    EXPECT_EQ(received.m_rxTcpPackets, 10u);
    EXPECT_EQ(received.m_rxIcmpBytes, 11u);
    EXPECT_EQ(received.m_rxIcmpPackets, 12u);
    EXPECT_EQ(received.m_txHttpBytes, 13u);
    EXPECT_EQ(received.m_txHttpPackets, 14u);
    EXPECT_EQ(received.m_rxHttpBytes, 15u);
    EXPECT_EQ(received.m_rxHttpPackets, 16u);
    EXPECT_EQ(received.m_reserved, 0xFFFFFFFFu);
}

TEST(IpStatsTest, StartsAtZero) {
    const uint8_t zeros[IpStats::kEncodedSize] = {};
    IpStats fresh;
    uint8_t memory[IpStats::kEncodedSize];
    uint32_t length = sizeof memory;
    ASSERT_TRUE(fresh.Encode(memory, &length));
    ASSERT_EQ(length, sizeof zeros);
    EXPECT_EQ(std::vector<uint8_t>(memory, memory + length),
              std::vector<uint8_t>(zeros, zeros + sizeof zeros));
}

TEST(IpStatsTest, ShortInputOrRoomFails) {
    for (uint32_t cut = 0; cut < sizeof kNumbered; ++cut) {
        IpStats received;
        EXPECT_FALSE(received.Decode(kNumbered, cut)) << cut;

        IpStats sent = Numbered();
        std::vector<uint8_t> memory(cut);
        uint32_t length = cut;
        EXPECT_FALSE(sent.Encode(memory.data(), &length)) << cut;
        EXPECT_EQ(length, cut);
    }
}

TEST(IpStatsTest, SumsAddUdpTcpAndIcmpButNotHttpAgain) {
    const IpStats stats = Numbered();
    EXPECT_EQ(stats.GetTxBytes(), 0x01000001u + 3 + 5);
    EXPECT_EQ(stats.GetTxPackets(), 2u + 4 + 6);
    EXPECT_EQ(stats.GetRxBytes(), 7u + 9 + 11);
    EXPECT_EQ(stats.GetRxPackets(), 8u + 10 + 12);

    IpStats wrapped;
    wrapped.m_rxUdpBytes = 0xFFFFFFF0;
    wrapped.m_rxTcpBytes = 0x20;
    EXPECT_EQ(wrapped.GetRxBytes(), 0x10u);
}

}  // namespace

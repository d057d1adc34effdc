#include "foundation/net/checksum.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every packet below carries its correct checksums, worked out by hand from
// the 16-bit words; a sum is folded by adding the carries back in and the
// checksum is its complement.

// 192.168.0.1 -> 192.168.0.199, UDP, total length 115.
// 4500+0073+0000+4000+4011+c0a8+0001+c0a8+00c7 = 0x2479c -> 0x479e -> ~ 0xb861
const Bytes kIpHeader = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                         0xb8, 0x61, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};

// IHL 6 with a router-alert option: 10.0.0.1 -> 224.0.0.22, IGMP.
// 4600+0020+0001+0000+0102+0a00+0001+e000+0016+9404+0000 = 0x1c53e -> 0xc53f -> ~ 0x3ac0
const Bytes kIpHeaderWithOption = {0x46, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00,
                                   0x01, 0x02, 0x3a, 0xc0, 0x0a, 0x00, 0x00, 0x01,
                                   0xe0, 0x00, 0x00, 0x16, 0x94, 0x04, 0x00, 0x00};

// TCP SYN 192.168.1.2:50000 -> 192.168.1.1:80 with an MSS option (24 bytes).
// IPv4: 4500+002c+0001+4000+4006+c0a8+0102+c0a8+0101 = 0x24886 -> 0x4888 -> ~ 0xb777
// pseudo: c0a8+0102+c0a8+0101+0006+0018 = 0x18371
// TCP: c350+0050+1234+5678+0000+0000+6002+faf0+0000+0000+0204+05b4 = 0x28ef6
// 0x18371 + 0x28ef6 = 0x41267 -> 0x126b -> ~ 0xed94
const Bytes kTcpSyn = {0x45, 0x00, 0x00, 0x2c, 0x00, 0x01, 0x40, 0x00, 0x40, 0x06, 0xb7,
                       0x77, 0xc0, 0xa8, 0x01, 0x02, 0xc0, 0xa8, 0x01, 0x01, 0xc3, 0x50,
                       0x00, 0x50, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x00, 0x60,
                       0x02, 0xfa, 0xf0, 0xed, 0x94, 0x00, 0x00, 0x02, 0x04, 0x05, 0xb4};

// UDP 10.0.0.1:1234 -> 10.0.0.2:53 carrying "hello" (13 bytes, odd).
// IPv4: 4500+0021+1234+0000+4011+0a00+0001+0a00+0002 = 0xab69 -> ~ 0x5496
// pseudo: 0a00+0001+0a00+0002+0011+000d = 0x1421
// UDP: 04d2+0035+000d+0000+6865+6c6c+6f00 = 0x148e5
// 0x1421 + 0x148e5 = 0x15d06 -> 0x5d07 -> ~ 0xa2f8
const Bytes kUdpHello = {0x45, 0x00, 0x00, 0x21, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11, 0x54,
                         0x96, 0x0a, 0x00, 0x00, 0x01, 0x0a, 0x00, 0x00, 0x02, 0x04, 0xd2,
                         0x00, 0x35, 0x00, 0x0d, 0xa2, 0xf8, 'h',  'e',  'l',  'l',  'o'};

// ICMP echo request 10.0.0.1 -> 10.0.0.2, id 1, sequence 7, data "abcd".
// IPv4: 4500+0020+0007+0000+4001+0a00+0001+0a00+0002 = 0x992b -> ~ 0x66d4
// ICMP: 0800+0000+0001+0007+6162+6364 = 0xccce -> ~ 0x3331
const Bytes kIcmpEcho = {0x45, 0x00, 0x00, 0x20, 0x00, 0x07, 0x00, 0x00, 0x40, 0x01, 0x66,
                         0xd4, 0x0a, 0x00, 0x00, 0x01, 0x0a, 0x00, 0x00, 0x02, 0x08, 0x00,
                         0x33, 0x31, 0x00, 0x01, 0x00, 0x07, 'a',  'b',  'c',  'd'};

// VRRP version 2 advertisement 192.168.1.2 -> 224.0.0.18: router 1, priority
// 100, one address 192.168.1.254, no authentication, interval 1 s.
// IPv4: 45c0+0028+0000+0000+ff70+c0a8+0102+e000+0012 = 0x2e714 -> 0xe716 -> ~ 0x18e9
// VRRP: 2101+6401+0001+0000+c0a8+01fe+0000+0000+0000+0000 = 0x147a9 -> 0x47aa -> ~ 0xb855
const Bytes kVrrpV2 = {0x45, 0xc0, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0xff, 0x70,
                       0x18, 0xe9, 0xc0, 0xa8, 0x01, 0x02, 0xe0, 0x00, 0x00, 0x12,
                       0x21, 0x01, 0x64, 0x01, 0x00, 0x01, 0xb8, 0x55, 0xc0, 0xa8,
                       0x01, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// VRRP version 3 advertisement, same routers, maximum interval 100 cs.
// IPv4: 45c0+0020+0000+0000+ff70+c0a8+0102+e000+0012 = 0x2e70c -> 0xe70e -> ~ 0x18f1
// pseudo: c0a8+0102+e000+0012+0070+000c = 0x1a238
// VRRP: 3101+6401+0064+0000+c0a8+01fe = 0x1580c
// 0x1a238 + 0x1580c = 0x2fa44 -> 0xfa46 -> ~ 0x05b9
const Bytes kVrrpV3 = {0x45, 0xc0, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0xff, 0x70, 0x18,
                       0xf1, 0xc0, 0xa8, 0x01, 0x02, 0xe0, 0x00, 0x00, 0x12, 0x31, 0x01,
                       0x64, 0x01, 0x00, 0x64, 0x05, 0xb9, 0xc0, 0xa8, 0x01, 0xfe};

// UDP 10.0.0.1:7 -> 10.0.0.2:8 whose checksum computes to 0.
// pseudo: 0a00+0001+0a00+0002+0011+000a = 0x141e
// UDP: 0007+0008+000a+0000 = 0x0019, data word 0xebc8
// 0x141e + 0x0019 + 0xebc8 = 0xffff -> ~ 0x0000, sent as 0xffff
const Bytes kUdpZeroSum = {0x45, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x40, 0x11,
                           0x66, 0xcd, 0x0a, 0x00, 0x00, 0x01, 0x0a, 0x00, 0x00, 0x02,
                           0x00, 0x07, 0x00, 0x08, 0x00, 0x0a, 0xff, 0xff, 0xeb, 0xc8};

uint16_t Field(const Bytes& packet, size_t offset) {
    return static_cast<uint16_t>(packet[offset] << 8 | packet[offset + 1]);
}

void SetField(Bytes& packet, size_t offset, uint16_t value) {
    packet[offset] = static_cast<uint8_t>(value >> 8);
    packet[offset + 1] = static_cast<uint8_t>(value);
}

void SetTotalLength(Bytes& packet, uint16_t length) { SetField(packet, 2, length); }

TEST(OnesComplementSumTest, HandWorkedSums) {
    const uint8_t odd[] = {0xab};
    EXPECT_EQ(OnesComplementSum(odd, 1), 0xab00);
    const uint8_t carry[] = {0xff, 0xff, 0x00, 0x01};
    EXPECT_EQ(OnesComplementSum(carry, 4), 0x0001);
    EXPECT_EQ(OnesComplementSum(carry, 0), 0);
    // Two full passes of eight words and an odd tail:
    // 16 x 0x0102 = 0x1020, + 0x0300 = 0x1320.
    uint8_t words[35];
    for (size_t i = 0; i + 1 < sizeof(words); i += 2) {
        words[i] = 0x01;
        words[i + 1] = 0x02;
    }
    words[32] = 0x01;
    words[33] = 0x02;
    words[34] = 0x03;
    EXPECT_EQ(OnesComplementSum(words, 32), 0x1020);
    EXPECT_EQ(OnesComplementSum(words, 35), 0x1020 + 0x0102 + 0x0300);
    // The largest length, the accumulator at its highest: 32767 words of 0xffff
    // and a last 0xff00 add up to 0x7fff7f01 -> 0x7f01 + 0x7fff = 0xff00.
    std::vector<uint8_t> ones(65535, 0xff);
    EXPECT_EQ(OnesComplementSum(ones.data(), 65535), 0xff00);
}

// The unrolled passes and the tail agree with a plain word-by-word sum for every
// length across the pass boundaries and every start alignment.
TEST(OnesComplementSumTest, AgreesWithPlainSumAtEveryLength) {
    uint8_t data[80];
    for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int start = 0; start < 3; ++start) {
        for (int length = 0; length + start <= 77; ++length) {
            uint64_t plain = 0;
            for (int i = 0; i < length; ++i)
                plain += (i % 2 == 0) ? data[start + i] << 8 : data[start + i];
            while (plain >> 16) plain = (plain & 0xffff) + (plain >> 16);
            EXPECT_EQ(OnesComplementSum(data + start, static_cast<uint16_t>(length)), plain)
                << "start " << start << " length " << length;
        }
    }
}

TEST(Ipv4HeaderChecksumTest, KnownHeaders) {
    for (const Bytes* header : {&kIpHeader, &kIpHeaderWithOption}) {
        Bytes packet = *header;
        uint16_t stored = Field(packet, 10);
        EXPECT_EQ(Ipv4CalcHeaderChecksum(packet.data()), stored);
        EXPECT_EQ(packet, *header);
        EXPECT_TRUE(Ipv4VerifyHeaderChecksum(packet.data()));

        SetField(packet, 10, 0x1234);
        EXPECT_FALSE(Ipv4VerifyHeaderChecksum(packet.data()));
        EXPECT_EQ(Ipv4CalcHeaderChecksum(packet.data()), stored);
        // The setter returns the sum, not the value it stores.
        EXPECT_EQ(Ipv4SetHeaderChecksum(packet.data()), static_cast<uint16_t>(~stored));
        EXPECT_EQ(packet, *header);
    }
    // The option word takes part in the sum.
    Bytes packet = kIpHeaderWithOption;
    packet[23] = 0x01;
    EXPECT_FALSE(Ipv4VerifyHeaderChecksum(packet.data()));
}

// The longest header, its words at their highest: 4fff, then 28 words of
// ffff (negative zero, which adds nothing) around the field: the sum is 4fff
// and the checksum b000.
TEST(Ipv4HeaderChecksumTest, LongestHeaderCarries) {
    Bytes packet(60, 0xff);
    packet[0] = 0x4f;
    SetField(packet, 10, 0x0000);
    EXPECT_EQ(Ipv4CalcHeaderChecksum(packet.data()), 0xb000);
    EXPECT_EQ(Ipv4SetHeaderChecksum(packet.data()), 0x4fff);
    EXPECT_EQ(Field(packet, 10), 0xb000);
    EXPECT_TRUE(Ipv4VerifyHeaderChecksum(packet.data()));
    packet[59] = 0xfe;
    EXPECT_FALSE(Ipv4VerifyHeaderChecksum(packet.data()));
}

// Every header length gives what the plain word sum gives.
TEST(Ipv4HeaderChecksumTest, AgreesWithPlainSumAtEveryHeaderLength) {
    for (uint8_t ihl = 5; ihl <= 15; ++ihl) {
        for (uint32_t seed = 1; seed < 40; ++seed) {
            Bytes packet(ihl * 4);
            for (size_t i = 0; i < packet.size(); ++i)
                packet[i] = static_cast<uint8_t>((i + 1) * seed * 97 + (seed >> 2));
            packet[0] = static_cast<uint8_t>(0x40 | ihl);
            Bytes zeroed = packet;
            SetField(zeroed, 10, 0);
            const uint16_t sum = OnesComplementSum(zeroed.data(), static_cast<uint16_t>(ihl * 4));
            const uint16_t want = sum == 0xffff ? 0xffff : static_cast<uint16_t>(~sum);
            EXPECT_EQ(Ipv4CalcHeaderChecksum(packet.data()), want) << int(ihl) << " " << seed;
            EXPECT_EQ(Ipv4VerifyHeaderChecksum(packet.data()),
                      OnesComplementSum(packet.data(), static_cast<uint16_t>(ihl * 4)) == 0xffff);
            EXPECT_EQ(Ipv4SetHeaderChecksum(packet.data()), sum);
            EXPECT_TRUE(Ipv4VerifyHeaderChecksum(packet.data()));
        }
    }
}

TEST(Ipv4HeaderChecksumTest, ZeroComplementAndShortHeaders) {
    // A header summing to 0xffff with its field zero: the setter stores 0,
    // the calculation gives 0xffff.
    // 4500+0014+0000+0000+0000+0000+0000+0000+0000+baeb = 0xffff
    Bytes packet = {0x45, 0x00, 0x00, 0x14, 0, 0, 0, 0, 0,    0,
                    0x12, 0x34, 0,    0,    0, 0, 0, 0, 0xba, 0xeb};
    EXPECT_EQ(Ipv4CalcHeaderChecksum(packet.data()), 0xffff);
    EXPECT_EQ(Ipv4SetHeaderChecksum(packet.data()), 0xffff);
    EXPECT_EQ(Field(packet, 10), 0x0000);
    EXPECT_TRUE(Ipv4VerifyHeaderChecksum(packet.data()));

    // A header length below 20 bytes is refused even when its sum is right:
    // IHL 4: 4400+0014+0000+0000+0000+bbeb = 0xffff.
    Bytes short_header = {0x44, 0x00, 0x00, 0x14, 0, 0, 0, 0, 0, 0,
                          0xbb, 0xeb, 0,    0,    0, 0, 0, 0, 0, 0};
    EXPECT_EQ(OnesComplementSum(short_header.data(), 16), 0xffff);
    EXPECT_FALSE(Ipv4VerifyHeaderChecksum(short_header.data()));
}

using Calc = uint16_t (*)(uint8_t*);
using Verify = bool (*)(uint8_t*);

struct ProtocolCase {
    const char* name;
    const Bytes* packet;
    size_t field;  // offset of the checksum field from the IPv4 header
    Calc calc;
    Calc set;
    Verify verify;
};

const ProtocolCase kProtocolCases[] = {
    {"TCP", &kTcpSyn, 20 + 16, TcpCalcChecksum, TcpSetChecksum, TcpVerifyChecksum},
    {"UDP", &kUdpHello, 20 + 6, UdpCalcChecksum, UdpSetChecksum, UdpVerifyChecksum},
    {"ICMP", &kIcmpEcho, 20 + 2, IcmpCalcChecksum, IcmpSetChecksum,
     [](uint8_t* ip) { return Ipv4PayloadChecksumOk(ip); }},
    {"VRRPv2", &kVrrpV2, 20 + 6, VrrpV2CalcChecksum, VrrpV2SetChecksum,
     [](uint8_t* ip) { return VrrpV2VerifyChecksum(ip); }},
    {"VRRPv3", &kVrrpV3, 20 + 6, VrrpV3CalcChecksum, VrrpV3SetChecksum, VrrpV3VerifyChecksum},
};

// Each function gives the hand-worked value and leaves the packet exactly as it
// was (the borrowed pseudo-header bytes restored), except the field a setter
// is asked to write.
TEST(ProtocolChecksumTest, HandWorkedPackets) {
    for (const ProtocolCase& c : kProtocolCases) {
        SCOPED_TRACE(c.name);
        const Bytes& original = *c.packet;
        uint16_t expected = Field(original, c.field);
        Bytes packet = original;
        ASSERT_TRUE(Ipv4VerifyHeaderChecksum(packet.data()));

        EXPECT_EQ(c.calc(packet.data()), expected);
        EXPECT_EQ(packet, original);
        EXPECT_TRUE(c.verify(packet.data()));
        EXPECT_EQ(packet, original);

        SetField(packet, c.field, 0xbeef);
        Bytes damaged = packet;
        EXPECT_FALSE(c.verify(packet.data()));
        EXPECT_EQ(packet, damaged);
        EXPECT_EQ(c.calc(packet.data()), expected);
        EXPECT_EQ(packet, damaged);
        EXPECT_EQ(c.set(packet.data()), expected);
        EXPECT_EQ(packet, original);

        // One flipped bit behind the field breaks the sum.
        packet.back() ^= 0x10;
        EXPECT_FALSE(c.verify(packet.data()));
    }
}

TEST(UdpChecksumTest, ComputedZeroIsSentAsAllOnes) {
    Bytes packet = kUdpZeroSum;
    EXPECT_EQ(UdpCalcChecksum(packet.data()), 0xffff);
    SetField(packet, 26, 0);
    EXPECT_EQ(UdpSetChecksum(packet.data()), 0xffff);
    EXPECT_EQ(packet, kUdpZeroSum);
    EXPECT_TRUE(UdpVerifyChecksum(packet.data()));
}

// Options lengthen the IPv4 header; the message and its checksum move behind
// them, and the pseudo-header does not include them, so the UDP checksum stays
// 0xa2f8.
TEST(UdpChecksumTest, HeaderOptionsMoveTheMessage) {
    Bytes packet = kUdpHello;
    packet[0] = 0x46;
    SetTotalLength(packet, 37);
    const uint8_t nops[4] = {0x01, 0x01, 0x01, 0x01};
    packet.insert(packet.begin() + 20, nops, nops + 4);
    const Bytes original = packet;
    EXPECT_EQ(UdpCalcChecksum(packet.data()), 0xa2f8);
    EXPECT_TRUE(UdpVerifyChecksum(packet.data()));
    EXPECT_EQ(UdpCheckLength(packet.data()), 1);
    SetField(packet, 30, 0);
    EXPECT_EQ(UdpSetChecksum(packet.data()), 0xa2f8);
    EXPECT_EQ(packet, original);
}

TEST(UdpChecksumTest, LengthRules) {
    // A zero checksum field means "none" and is accepted without summing.
    Bytes packet = kUdpHello;
    SetField(packet, 26, 0);
    packet[30] ^= 0xff;
    EXPECT_TRUE(UdpVerifyChecksum(packet.data()));

    // Trailing bytes behind the datagram: verified over its own length only,
    // while the calculation refuses the disagreeing lengths and the setter
    // stores 0.
    Bytes padded = kUdpHello;
    padded.push_back(0x55);
    padded.push_back(0xaa);
    SetTotalLength(padded, 35);
    EXPECT_EQ(UdpCheckLength(padded.data()), 2);
    EXPECT_TRUE(UdpVerifyChecksum(padded.data()));
    EXPECT_EQ(UdpCalcChecksum(padded.data()), 0);
    EXPECT_EQ(UdpSetChecksum(padded.data()), 0);
    EXPECT_EQ(Field(padded, 26), 0);

    // A UDP length beyond the IPv4 payload, or below the UDP header, fails.
    Bytes longer = kUdpHello;
    SetField(longer, 24, 14);
    EXPECT_FALSE(UdpVerifyChecksum(longer.data()));
    EXPECT_EQ(UdpCheckLength(longer.data()), 0);
    Bytes shorter = kUdpHello;
    SetField(shorter, 24, 7);
    EXPECT_FALSE(UdpVerifyChecksum(shorter.data()));
    EXPECT_EQ(UdpCheckLength(shorter.data()), 0);
    SetField(shorter, 24, 8);
    EXPECT_EQ(UdpCheckLength(shorter.data()), 2);

    EXPECT_EQ(UdpCheckLength(kUdpHello.data()), 1);
}

// Collects what the functions log, level first.
class ChecksumTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_lines.clear();
        SetTraceHooks([](const char*, va_list) { return 0; },
                      [](int level, const char* fmt, va_list args) {
                          char line[256];
                          vsnprintf(line, sizeof(line), fmt, args);
                          s_lines.push_back(std::to_string(level) + ":" + line);
                          return 0;
                      });
    }
    void TearDown() override { Morvane::ResetTraceDefaults(); }

    static std::vector<std::string> s_lines;
};

std::vector<std::string> ChecksumTraceTest::s_lines;

// Header fields that would send the sum past the datagram, or the field
// outside its message, make the functions refuse without touching the packet.
TEST_F(ChecksumTraceTest, MalformedHeadersAreRefused) {
    struct Damage {
        const char* what;
        void (*apply)(Bytes&);
    };
    const Damage damages[] = {
        {"header length 4 words", [](Bytes& p) { p[0] = 0x44; }},
        {"total length below header length", [](Bytes& p) { SetTotalLength(p, 19); }},
        {"message too short for its checksum field", [](Bytes& p) { SetTotalLength(p, 21); }},
    };
    for (const ProtocolCase& c : kProtocolCases) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(c.name) + ": " + d.what);
            Bytes packet = *c.packet;
            d.apply(packet);
            Bytes damaged = packet;
            EXPECT_EQ(c.calc(packet.data()), 0);
            EXPECT_FALSE(c.verify(packet.data()));
            EXPECT_EQ(c.set(packet.data()), 0);
            EXPECT_EQ(packet, damaged);
        }
    }
    Bytes udp = kUdpHello;
    SetTotalLength(udp, 19);
    EXPECT_EQ(UdpCheckLength(udp.data()), 0);
}

TEST_F(ChecksumTraceTest, WrongLengthsAreLoggedAndNotChecksummed) {
    // A 24-byte version 2 message: 0 is stored.
    Bytes v2 = kVrrpV2;
    v2.insert(v2.end(), {0, 0, 0, 0});
    SetTotalLength(v2, 44);
    EXPECT_EQ(VrrpV2SetChecksum(v2.data()), 0);
    EXPECT_EQ(Field(v2, 26), 0);
    EXPECT_THAT(s_lines, ::testing::ElementsAre(
                             "0:VRRP : Invalid length in calc V2 checksum routine vrrp_len=20 "
                             "tt_len=24\n"));

    s_lines.clear();
    Bytes v3 = kVrrpV3;
    v3.insert(v3.end(), {0, 0, 0, 0});
    SetTotalLength(v3, 36);
    EXPECT_EQ(VrrpV3CalcChecksum(v3.data()), 0);
    EXPECT_FALSE(VrrpV3VerifyChecksum(v3.data()));
    EXPECT_EQ(VrrpV3SetChecksum(v3.data()), 0);
    EXPECT_EQ(Field(v3, 26), 0);
    EXPECT_THAT(s_lines,
                ::testing::ElementsAre(
                    "0:VRRP : Invalid length in calc V3checksum routine vrrp_len=12 tt_len=16\n",
                    "0:VRRP : Invalid length in verify checksum routine\n",
                    "0:VRRP : Invalid length in calc V3checksum routine vrrp_len=12 tt_len=16\n"));

    // Right lengths say nothing.
    s_lines.clear();
    Bytes good = kVrrpV3;
    EXPECT_TRUE(VrrpV3VerifyChecksum(good.data()));
    EXPECT_EQ(VrrpV2CalcChecksum(Bytes(kVrrpV2).data()), 0xb855);
    EXPECT_TRUE(s_lines.empty());
}

TEST(Sum32Test, WordsAreBigEndianAndWrap) {
    // 0x00000001 + 0xffffffff + 0x12345678 = 0x12345678 modulo 2^32.
    uint8_t record[16] = {0x00, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff,
                          0x12, 0x34, 0x56, 0x78, 0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(Sum32Append(record, 12, false), 0x12345678u);
    EXPECT_EQ(record[12], 0xee);
    EXPECT_FALSE(Sum32Verify(record, 12));
    EXPECT_EQ(Sum32Append(record, 12, true), 0x12345678u);
    const uint8_t stored[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(memcmp(record + 12, stored, 4), 0);
    EXPECT_TRUE(Sum32Verify(record, 12));
    record[5] ^= 1;
    EXPECT_FALSE(Sum32Verify(record, 12));

    // A partial last word is not summed; the sum stands right behind the count.
    // 0x01020304 (the bytes 05 06 are not a whole word) stored at offset 6.
    uint8_t partial[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0x03, 0x04};
    EXPECT_TRUE(Sum32Verify(partial, 6));
    EXPECT_EQ(Sum32Append(partial, 0, false), 0u);
    EXPECT_EQ(Sum32Append(partial, -4, true), 0u);
    EXPECT_FALSE(Sum32Verify(partial, -4));
    EXPECT_FALSE(Sum32Verify(nullptr, 0));
}

}  // namespace

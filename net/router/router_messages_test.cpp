#include "net/router/router_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "net/ipv4/ipv4_header.h"

namespace {

using namespace Morvane;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;

// Whole packets in the stack's form (VLAN word, EtherType, IPv4 header and
// message) written out from RFC 791, 792, 1191, 2113, 2236 and 3376. Every
// checksum is worked by hand: the 16-bit words are added, the carries folded
// back in and the sum complemented. The identification is 0x1234 throughout.

constexpr uint16_t kId = 0x1234;
const IpAddr kRouter{0xC0A80101u};  // 192.168.1.1
const IpAddr kHost{0xC0A8010Au};    // 192.168.1.10
const IpAddr kGroup{0xEF010203u};   // 239.1.2.3

// The next identification the builders take is kId.
void NextIdIsFixed() {
    while (IpNextIdentification() != kId - 1) {
    }
}

// The pool's free count once it holds buffers, so that a builder that takes
// one and gives it back leaves the count as it was.
uint32_t FreeCountOfAFilledPool() {
    MssgBuf::Release(MssgBuf::Allocate("test", 0), "test");
    return MssgBuf::FreeCount();
}

// The header and first 8 bytes of a UDP datagram from 192.168.1.10 to
// 10.0.0.5, total length 1500, that reached the router with TTL 1:
// 4500+05dc+1234+4000+0111+0000+c0a8+010a+0a00+0005 = 0x169d8 -> 0x69d9 -> ~ 0x9626
const Bytes kExpiredQuote = {0x45, 0x00, 0x05, 0xdc, 0x12, 0x34, 0x40, 0x00, 0x01, 0x11,
                             0x96, 0x26, 0xc0, 0xa8, 0x01, 0x0a, 0x0a, 0x00, 0x00, 0x05,
                             0x04, 0x00, 0x00, 0x35, 0x05, 0xc8, 0x00, 0x00};
// The same datagram with TTL 64 and identification abcd, too big for a
// 576-byte link:
// 4500+05dc+abcd+4000+4011+0000+c0a8+010a+0a00+0005 = 0x24271 -> 0x4273 -> ~ 0xbd8c
const Bytes kTooBigQuote = {0x45, 0x00, 0x05, 0xdc, 0xab, 0xcd, 0x40, 0x00, 0x40, 0x11,
                            0xbd, 0x8c, 0xc0, 0xa8, 0x01, 0x0a, 0x0a, 0x00, 0x00, 0x05,
                            0x04, 0x00, 0x00, 0x35, 0x05, 0xc8, 0x00, 0x00};

// IPv4 192.168.1.1 -> 192.168.1.10, TTL 255, ICMP, total length 56:
// 4500+0038+1234+4000+ff01+0000+c0a8+0101+c0a8+010a = 0x319c8 -> 0x19cb -> ~ 0xe634
const Bytes kIcmpIp = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x38, 0x12, 0x34, 0x40, 0x00,
                       0xff, 0x01, 0xe6, 0x34, 0xc0, 0xa8, 0x01, 0x01, 0xc0, 0xa8, 0x01, 0x0a};

TEST(BuildIcmp, TimeExceededQuotesTheHeaderAndEightBytes) {
    // 0b00+0000+0000+0000 + the quote's words
    //   (4500+05dc+1234+4000+0111+9626+c0a8+010a+0a00+0005+0400+0035+05c8+0000)
    //   = 0x214fb -> 0x14fd -> ~ 0xeb02
    const Bytes expected =
        Cat({kIcmpIp, {0x0b, 0x00, 0xeb, 0x02, 0x00, 0x00, 0x00, 0x00}, kExpiredQuote});
    NextIdIsFixed();
    MssgBuf* buffer =
        Router::BuildIcmp(1, kHost, kRouter, 11, 0, 0, kExpiredQuote.data(), kExpiredQuote.size());
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer->m_owner, "ICMP");
    EXPECT_EQ(buffer->m_headroom, 128u);
    EXPECT_EQ(buffer->m_length, 4u + 56u);
    EXPECT_EQ(DataOf(buffer), expected);
    MssgBuf::Release(buffer, "test");
}

TEST(BuildIcmp, FragmentationNeededCarriesTheNextHopMtu) {
    // 0304+0000+0000+0240 + the quote's words
    //   (4500+05dc+abcd+4000+4011+bd8c+c0a8+010a+0a00+0005+0400+0035+05c8+0000)
    //   = 0x30f3e -> 0x0f41 -> ~ 0xf0be
    const Bytes expected =
        Cat({kIcmpIp, {0x03, 0x04, 0xf0, 0xbe, 0x00, 0x00, 0x02, 0x40}, kTooBigQuote});
    NextIdIsFixed();
    MssgBuf* buffer =
        Router::BuildIcmp(1, kHost, kRouter, 3, 4, 576, kTooBigQuote.data(), kTooBigQuote.size());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(DataOf(buffer), expected);
    MssgBuf::Release(buffer, "test");
}

TEST(BuildIcmp, DataThatCannotFitTheBufferGivesNull) {
    // An echo answer's data is the request's, which a raised MTU may make
    // larger than the data area holds behind the headroom and headers.
    Bytes data(Router::kIcmpMaxData + 1, 0x5A);
    const uint32_t free_before = FreeCountOfAFilledPool();
    EXPECT_EQ(Router::BuildIcmp(1, kHost, kRouter, 0, 0, 0, data.data(), data.size()), nullptr);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);

    MssgBuf* buffer =
        Router::BuildIcmp(1, kHost, kRouter, 0, 0, 0, data.data(), Router::kIcmpMaxData);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_headroom + buffer->m_length, MssgBuf::kDataSize);
    const uint8_t* ip = buffer->Data() + 4;
    EXPECT_EQ((ip[2] << 8 | ip[3]), static_cast<int>(28 + Router::kIcmpMaxData));
    EXPECT_EQ(buffer->Data()[buffer->m_length - 1], 0x5A);
    MssgBuf::Release(buffer, "test");
}

// IPv4 with the router alert of RFC 2113, TTL 1, IGMP: the builders' header
// for 192.168.1.1 to the destination given, total length given; the
// checksums per case are below.
Bytes IgmpIp(uint16_t total, uint32_t destination, uint16_t checksum) {
    Bytes ip = {0x00, 0x05, 0x08, 0x00, 0x46, 0x00, 0x00, 0x00, 0x12, 0x34, 0x40, 0x00, 0x01, 0x02,
                0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x94, 0x04, 0x00, 0x00};
    ip[6] = static_cast<uint8_t>(total >> 8);
    ip[7] = static_cast<uint8_t>(total);
    ip[14] = static_cast<uint8_t>(checksum >> 8);
    ip[15] = static_cast<uint8_t>(checksum);
    for (int i = 0; i < 4; ++i) ip[20 + i] = static_cast<uint8_t>(destination >> (24 - 8 * i));
    return ip;
}

struct IgmpCase {
    const char* name;
    uint8_t type;
    uint32_t destination;
    uint32_t group;
    Bytes expected;
};

TEST(BuildIgmpV2, QueryReportsAndLeaveMatchTheHandWrittenPackets) {
    const IgmpCase cases[] = {
        // 4600+0020+1234+4000+0102+0000+c0a8+0101+e000+0001+9404+0000
        //   = 0x2cf04 -> 0xcf06 -> ~ 0x30f9
        // 1164+0000+0000+0000 = 0x1164 -> ~ 0xee9b
        {"query", 0x11, 0xE0000001u, 0,
         Cat({IgmpIp(32, 0xE0000001u, 0x30f9), {0x11, 0x64, 0xee, 0x9b, 0, 0, 0, 0}})},
        // 4600+0020+1234+4000+0102+0000+c0a8+0101+ef01+0203+9404+0000
        //   = 0x2e007 -> 0xe009 -> ~ 0x1ff6
        // 1600+0000+ef01+0203 = 0x10704 -> 0x0705 -> ~ 0xf8fa
        {"report", 0x16, 0xEF010203u, 0xEF010203u,
         Cat({IgmpIp(32, 0xEF010203u, 0x1ff6), {0x16, 0x00, 0xf8, 0xfa, 0xef, 1, 2, 3}})},
        // 1200+0000+ef01+0203 = 0x10304 -> 0x0305 -> ~ 0xfcfa
        {"v1 report", 0x12, 0xEF010203u, 0xEF010203u,
         Cat({IgmpIp(32, 0xEF010203u, 0x1ff6), {0x12, 0x00, 0xfc, 0xfa, 0xef, 1, 2, 3}})},
        // 4600+0020+1234+4000+0102+0000+c0a8+0101+e000+0002+9404+0000
        //   = 0x2cf05 -> 0xcf07 -> ~ 0x30f8
        // 1700+0000+ef01+0203 = 0x10804 -> 0x0805 -> ~ 0xf7fa
        {"leave", 0x17, 0xE0000002u, 0xEF010203u,
         Cat({IgmpIp(32, 0xE0000002u, 0x30f8), {0x17, 0x00, 0xf7, 0xfa, 0xef, 1, 2, 3}})},
    };
    for (const IgmpCase& c : cases) {
        NextIdIsFixed();
        Morvane::string error;
        // Priority and CFI bits of the id never reach the VLAN word.
        MssgBuf* buffer =
            Router::BuildIgmpV2(0xF005, IpAddr(c.destination), kRouter, c.type, c.group, &error);
        ASSERT_NE(buffer, nullptr) << c.name << ": " << error.c_str();
        EXPECT_STREQ(buffer->m_owner, "IGMPV2") << c.name;
        EXPECT_EQ(buffer->m_headroom, 128u) << c.name;
        EXPECT_EQ(DataOf(buffer), c.expected) << c.name;
        MssgBuf::Release(buffer, "test");
    }
}

TEST(BuildIgmpV2, RefusesOtherTypes) {
    const uint32_t free_before = FreeCountOfAFilledPool();
    Morvane::string error;
    EXPECT_EQ(Router::BuildIgmpV2(5, kGroup, kRouter, 0x13, kGroup, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Unknown IGMP v2 type");
    EXPECT_EQ(Router::BuildIgmpV2(5, kGroup, kRouter, 0x22, kGroup, nullptr), nullptr);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
}

TEST(BuildIgmpV3, QueryJoinAndLeaveMatchTheHandWrittenPackets) {
    const IgmpCase cases[] = {
        // 4600+0024+1234+4000+0102+0000+c0a8+0101+e000+0001+9404+0000
        //   = 0x2cf08 -> 0xcf0a -> ~ 0x30f5
        // Max Resp Code 100, S 0, QRV 2, QQIC 125, no sources:
        // 1164+0000+0000+0000+027d+0000 = 0x13e1 -> ~ 0xec1e
        {"query", 0x11, 0xE0000001u, 0,
         Cat({IgmpIp(36, 0xE0000001u, 0x30f5),
              {0x11, 0x64, 0xec, 0x1e, 0, 0, 0, 0, 0x02, 0x7d, 0x00, 0x00}})},
        // 4600+0028+1234+4000+0102+0000+c0a8+0101+e000+0016+9404+0000
        //   = 0x2cf21 -> 0xcf23 -> ~ 0x30dc
        // One MODE_IS_EXCLUDE record, no sources:
        // 2200+0000+0000+0001+0200+0000+ef01+0203 = 0x11505 -> 0x1506 -> ~ 0xeaf9
        {"join", 0x22, 0xE0000016u, 0xEF010203u,
         Cat({IgmpIp(40, 0xE0000016u, 0x30dc),
              {0x22, 0x00, 0xea, 0xf9, 0, 0, 0, 1, 0x02, 0, 0, 0, 0xef, 1, 2, 3}})},
        // One CHANGE_TO_INCLUDE_MODE record, no sources:
        // 2200+0000+0000+0001+0300+0000+ef01+0203 = 0x11605 -> 0x1606 -> ~ 0xe9f9
        {"leave", 0x17, 0xE0000016u, 0xEF010203u,
         Cat({IgmpIp(40, 0xE0000016u, 0x30dc),
              {0x22, 0x00, 0xe9, 0xf9, 0, 0, 0, 1, 0x03, 0, 0, 0, 0xef, 1, 2, 3}})},
    };
    for (const IgmpCase& c : cases) {
        NextIdIsFixed();
        Morvane::string error;
        MssgBuf* buffer =
            Router::BuildIgmpV3(5, IpAddr(c.destination), kRouter, c.type, c.group, &error);
        ASSERT_NE(buffer, nullptr) << c.name << ": " << error.c_str();
        EXPECT_STREQ(buffer->m_owner, "IGMPV3") << c.name;
        EXPECT_EQ(DataOf(buffer), c.expected) << c.name;
        MssgBuf::Release(buffer, "test");
    }
}

TEST(BuildIgmpV3, RefusesOtherTypes) {
    const uint32_t free_before = FreeCountOfAFilledPool();
    for (uint8_t type : {0x12, 0x16, 0x13}) {
        Morvane::string error;
        EXPECT_EQ(Router::BuildIgmpV3(5, kGroup, kRouter, type, kGroup, &error), nullptr);
        EXPECT_STREQ(error.c_str(), "Unknown IGMP v3 type") << int{type};
    }
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
}

}  // namespace

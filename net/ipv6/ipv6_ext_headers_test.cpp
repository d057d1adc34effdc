/*
 * Checks the IPv6 chain walks, upper-layer checksums, option editing and ICMPv6 error copying
 * against packets written out byte by byte. Small builders produce single headers, which are
 * joined behind a fixed header whose payload length is derived from what follows. The tests then
 * compare returned pointers with offsets from the packet start, and returned lengths and bytes
 * with values worked out by hand. Cases of bad input patch single bytes of a good packet or pass a
 * smaller byte count. Outputs are often preset to 0xEE patterns, so that a result left unwritten
 * shows up.
 */
#include "net/ipv6/ipv6_ext_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/testing/packet_support.h"

namespace {

using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;

uint32_t Size(const Bytes& bytes) { return static_cast<uint32_t>(bytes.size()); }

// The fixed header from 2001:db8::1 to 2001:db8::2, hop limit 64.
Bytes Fixed(uint16_t payload, uint8_t next) {
    // Tests patch this header by offset: payload length at 4 and 5, next header at 6, source
    // address at 8 to 23, destination at 24 to 39. The 0x6 in the top half of the first byte is
    // the IP version.
    return {0x60,
            0x00,
            0x00,
            0x00,
            static_cast<uint8_t>(payload >> 8),
            static_cast<uint8_t>(payload),
            next,
            0x40,
            0x20,
            0x01,
            0x0d,
            0xb8,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0x01,
            0x20,
            0x01,
            0x0d,
            0xb8,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0x02};
}

// Port 1234 to 53, length 12, "abcd"; checksum 0xda93 over the pseudo-header.
const Bytes kUdp = {0x04, 0xd2, 0x00, 0x35, 0x00, 0x0c, 0xda, 0x93, 'a', 'b', 'c', 'd'};
// Port 1234 to 80, sequence 1, SYN, window 0xffff; checksum 0x4f4b.
const Bytes kTcp = {0x04, 0xd2, 0x00, 0x50, 0,    0,    0,    1,    0,    0,
                    0,    0,    0x50, 0x02, 0xff, 0xff, 0x4f, 0x4b, 0x00, 0x00};
// Echo request, identifier 0x1234, sequence 1; checksum 0x1213.
const Bytes kIcmp = {0x80, 0x00, 0x12, 0x13, 0x12, 0x34, 0x00, 0x01};

// Options headers of 8 bytes: next header, length 0, one PadN of 4.
Bytes Options8(uint8_t next) { return {next, 0, 0x01, 0x04, 0, 0, 0, 0}; }
// Routing type 0 with no segments left.
Bytes Routing8(uint8_t next) { return {next, 0, 0, 0, 0, 0, 0, 0}; }
// Fragment offset 0, more fragments, identification 0x01020304.
Bytes Fragment8(uint8_t next) { return {next, 0, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}; }
// Authentication header with length byte 4: (4 + 2) x 4 = 24 bytes.
Bytes Auth24(uint8_t next) {
    // The length byte counts units of 4 bytes less 2 here, while the other extension headers count
    // units of 8 bytes less 1. A walk that used one rule for both would step to the wrong offset.
    Bytes auth(24, 0xAA);
    auth[0] = next;
    auth[1] = 4;
    return auth;
}

Bytes Packet(uint8_t first, const Bytes& rest) {
    // The payload length comes from the size of the rest, so a packet is consistent when built.
    // Tests that need a false length change bytes 4, 5 or a header's own length byte afterwards.
    return Cat({Fixed(static_cast<uint16_t>(rest.size()), first), rest});
}

TEST(Ipv6Chain, FindsTheUpperLayerBehindEachKindOfChain) {
    struct Case {
        const char* name;
        Bytes packet;
        uint32_t offset;  // 0: none
        uint8_t type;
        uint16_t length;
    };
    // An offset is 40 plus the headers in between: four of 8 bytes put UDP at 72, and 24 bytes of
    // authentication header put ICMPv6 at 64. Protocol 132 shows that an unlisted type ends the
    // chain and is still reported with its place and length.
    const Case cases[] = {
        {"udp alone", Packet(17, kUdp), 40, 17, 12},
        {"hop-by-hop then tcp", Packet(0, Cat({Options8(6), kTcp})), 48, 6, 20},
        {"auth of 24 bytes then icmp", Packet(51, Cat({Auth24(58), kIcmp})), 64, 58, 8},
        {"hop, routing, fragment, dest, udp",
         Packet(0, Cat({Options8(43), Routing8(44), Fragment8(60), Options8(17), kUdp})), 72, 17,
         12},
        {"no next header in the fixed header", Packet(59, kUdp), 0, 59, 0},
        {"no next header behind hop-by-hop", Packet(0, Cat({Options8(59), kUdp})), 0, 59, 0},
        {"upper layer of another protocol", Packet(0, Cat({Options8(132), kUdp})), 48, 132, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The presets must be overwritten even when there is no upper layer: type 59 and length 0
        // are then expected beside the null pointer.
        uint8_t type = 0xEE;
        uint16_t length = 0xEEEE;
        const uint8_t* ip = c.packet.data();
        const uint8_t* upper = Ipv6FindUpperLayer(ip, Size(c.packet), &type, &length);
        EXPECT_EQ(upper, c.offset == 0 ? nullptr : ip + c.offset);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(length, c.length);
    }
}

TEST(Ipv6Chain, StepsHeaderByHeaderWithTheTypeEachStepReported) {
    // The headers take 8, 24 and 8 bytes, so the steps land on 40, 48, 72 and 80.
    Bytes packet = Packet(0, Cat({Options8(51), Auth24(60), Options8(6), kTcp}));
    const uint8_t* ip = packet.data();
    uint8_t type = 0;
    // A null header starts the walk at the first header behind the fixed one. The same type
    // variable is handed from step to step, holding the type of the header that is passed back in.
    const uint8_t* header = Ipv6NextHeader(ip, Size(packet), &type, nullptr);
    EXPECT_EQ(header, ip + 40);
    EXPECT_EQ(type, 0);
    header = Ipv6NextHeader(ip, Size(packet), &type, header);
    EXPECT_EQ(header, ip + 48);
    EXPECT_EQ(type, 51);
    header = Ipv6NextHeader(ip, Size(packet), &type, header);
    EXPECT_EQ(header, ip + 72);
    EXPECT_EQ(type, 60);
    header = Ipv6NextHeader(ip, Size(packet), &type, header);
    EXPECT_EQ(header, ip + 80);
    EXPECT_EQ(type, 6);
    // TCP is no extension header: the chain has nothing behind it.
    EXPECT_EQ(Ipv6NextHeader(ip, Size(packet), &type, header), nullptr);

    // This walk takes no type, just the previous header's address. It ends at the last extension
    // header, because the TCP header behind it does not count as one.
    EXPECT_EQ(Ipv6NextExtHeader(ip, Size(packet), nullptr), ip + 40);
    EXPECT_EQ(Ipv6NextExtHeader(ip, Size(packet), ip + 40), ip + 48);
    EXPECT_EQ(Ipv6NextExtHeader(ip, Size(packet), ip + 48), ip + 72);
    EXPECT_EQ(Ipv6NextExtHeader(ip, Size(packet), ip + 72), nullptr);
    // Not a header of the chain.
    EXPECT_EQ(Ipv6NextExtHeader(ip, Size(packet), ip + 44), nullptr);

    Bytes udp = Packet(17, kUdp);
    EXPECT_EQ(Ipv6NextExtHeader(udp.data(), Size(udp), nullptr), nullptr);
}

TEST(Ipv6Chain, FindsExtensionHeadersButNotPastAFragment) {
    Bytes packet = Packet(0, Cat({Options8(43), Routing8(44), Fragment8(60), Options8(17), kUdp}));
    const uint8_t* ip = packet.data();
    uint32_t size = Size(packet);
    // The destination options at 64 lie behind the fragment header at 56, so looking for 60 gives
    // null, although the upper-layer walk passes through the same chain to UDP. The fragment
    // header itself is still found.
    EXPECT_EQ(Ipv6FindExtHeader(ip, size, 0), ip + 40);
    EXPECT_EQ(Ipv6FindExtHeader(ip, size, 43), ip + 48);
    EXPECT_EQ(Ipv6FindExtHeader(ip, size, 44), ip + 56);
    EXPECT_EQ(Ipv6FindExtHeader(ip, size, 60), nullptr);
    EXPECT_EQ(Ipv6FindExtHeader(ip, size, 51), nullptr);
    EXPECT_TRUE(Ipv6IsFragment(ip, size));

    // The same type 60 is found once no fragment header stands before it.
    Bytes plain = Packet(60, Cat({Options8(17), kUdp}));
    EXPECT_EQ(Ipv6FindExtHeader(plain.data(), Size(plain), 60), plain.data() + 40);
    EXPECT_FALSE(Ipv6IsFragment(plain.data(), Size(plain)));
}

TEST(Ipv6Chain, SplitsUnfragmentableFromFragmentable) {
    struct Case {
        const char* name;
        Bytes packet;
        uint32_t start;  // 0: none
    };
    // The fragmentable part begins at the fragment header when there is one. In the first case the
    // packet has 76 bytes, split into 56 and 20.
    const Case cases[] = {
        {"behind routing", Packet(0, Cat({Options8(43), Routing8(44), Fragment8(17), kUdp})), 56},
        {"behind hop-by-hop", Packet(0, Cat({Options8(44), Fragment8(17), kUdp})), 48},
        {"behind the fixed header", Packet(44, Cat({Fragment8(17), kUdp})), 40},
        {"nothing behind routing", Packet(43, Routing8(59)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* ip = c.packet.data();
        uint32_t total = Size(c.packet);
        uint32_t fragmentable = 0xEEEE;
        EXPECT_EQ(Ipv6FragmentablePart(ip, total, &fragmentable),
                  c.start == 0 ? nullptr : ip + c.start);
        // Without a fragmentable part the whole packet is unfragmentable: the routing case has 48
        // bytes, giving 0 and 48. In both situations the two lengths add up to the total.
        uint32_t start = c.start == 0 ? total : c.start;
        EXPECT_EQ(fragmentable, total - start);
        uint32_t unfragmentable = 0;
        EXPECT_EQ(Ipv6UnfragmentablePart(ip, total, &unfragmentable), ip);
        EXPECT_EQ(unfragmentable, start);
    }
}

// Lengths from the network never take a walk past the packet's end: the
// smaller of the bytes present and 40 + payload length.
TEST(Ipv6Chain, StopsAtTheBytesPresentAndThePayloadLength) {
    // The packet has 40 + 8 + 20 = 68 bytes and a payload length of 28, the figures the changes
    // below are measured against.
    Bytes hop_tcp = Packet(0, Cat({Options8(6), kTcp}));
    uint8_t type;
    uint16_t length;
    const uint8_t* ip = hop_tcp.data();

    // A payload length beyond the buffer counts only the bytes there.
    Bytes claims_more = hop_tcp;
    // This is the high byte of the payload length, which becomes 0x101C, or 4124, far beyond the
    // 28 payload bytes held.
    claims_more[4] = 0x10;
    EXPECT_EQ(Ipv6FindUpperLayer(claims_more.data(), Size(claims_more), &type, &length),
              claims_more.data() + 48);
    EXPECT_EQ(length, 20);
    // A payload length below the buffer ends the packet there.
    EXPECT_EQ(Ipv6FindUpperLayer(ip, Size(hop_tcp) + 100, &type, &length), ip + 48);
    EXPECT_EQ(length, 20);
    // One byte behind the hop-by-hop header is enough for an upper layer to be reported, with
    // length 1. Callers must therefore compare the length with the protocol's own header size
    // before reading fields.
    EXPECT_EQ(Ipv6FindUpperLayer(ip, 49, &type, &length), ip + 48);
    EXPECT_EQ(length, 1);

    struct Case {
        const char* name;
        Bytes packet;
        uint32_t available;
    };
    Bytes long_hop = hop_tcp;
    long_hop[41] = 3;  // 32 bytes, past the 28 of payload
    Bytes long_auth = Packet(51, Cat({Auth24(58), kIcmp}));
    long_auth[41] = 7;  // 36 bytes, past the 32 of payload
    Bytes short_payload = hop_tcp;
    short_payload[5] = 4;  // the hop-by-hop header passes 40 + 4
    // At 47 bytes the hop-by-hop header lacks its last byte. At 48 it is complete but nothing
    // follows, and an empty upper layer counts as none, as it does with a zero payload length.
    const Case cases[] = {
        {"shorter than the fixed header", hop_tcp, 39},
        {"hop-by-hop cut", hop_tcp, 47},
        {"nothing behind hop-by-hop", hop_tcp, 48},
        {"hop-by-hop length past the payload", long_hop, Size(long_hop)},
        {"auth length past the payload", long_auth, Size(long_auth)},
        {"payload length cuts the chain", short_payload, Size(short_payload)},
        {"zero payload length", Packet(6, {}), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* p = c.packet.data();
        // The preset makes sure that failure stores 0 rather than leaving the caller's old length
        // in place.
        length = 0xEEEE;
        EXPECT_EQ(Ipv6FindUpperLayer(p, c.available, &type, &length), nullptr);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(Ipv6FindTcp(p, c.available, &length), nullptr);
        // A result of 0 stands for having no checksum to give, which is why verification must fail
        // on the same input.
        EXPECT_EQ(Ipv6TcpCalcChecksum(p, c.available), 0);
        EXPECT_FALSE(Ipv6TcpVerifyChecksum(p, c.available));
    }
    // A header whose own length passes the payload is not returned even as the first in the chain,
    // so a caller does not receive a pointer to a header that is partly absent.
    EXPECT_EQ(Ipv6FindExtHeader(long_hop.data(), Size(long_hop), 0), nullptr);
    EXPECT_EQ(Ipv6NextExtHeader(long_hop.data(), Size(long_hop), nullptr), nullptr);
    uint32_t part = 0;
    // With less than a fixed header there is no unfragmentable part either, unlike a complete
    // packet that merely has nothing to fragment.
    EXPECT_EQ(Ipv6UnfragmentablePart(ip, 39, &part), nullptr);
    EXPECT_EQ(part, 0u);
}

TEST(Ipv6Checksum, SetsAndVerifiesEachProtocolAgainstHandSums) {
    struct Case {
        const char* name;
        Bytes packet;
        // Offset of the checksum's high byte: UDP 40 + 6 = 46, TCP 48 + 16 = 64, ICMPv6 64 + 2 =
        // 66.
        uint32_t field;
        bool (*set)(uint8_t*, uint32_t);
        uint16_t (*calc)(const uint8_t*, uint32_t);
        bool (*verify)(const uint8_t*, uint32_t);
    };
    const Case cases[] = {
        {"udp", Packet(17, kUdp), 46, Ipv6UdpSetChecksum, Ipv6UdpCalcChecksum,
         Ipv6UdpVerifyChecksum},
        {"tcp behind hop-by-hop", Packet(0, Cat({Options8(6), kTcp})), 64, Ipv6TcpSetChecksum,
         Ipv6TcpCalcChecksum, Ipv6TcpVerifyChecksum},
        // The extension headers are not summed: the same message checksum.
        {"icmp behind auth", Packet(51, Cat({Auth24(58), kIcmp})), 66, Ipv6IcmpSetChecksum,
         Ipv6IcmpCalcChecksum, Ipv6IcmpVerifyChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packet = c.packet;
        uint32_t size = Size(packet);
        uint16_t stored = static_cast<uint16_t>(packet[c.field] << 8 | packet[c.field + 1]);
        EXPECT_TRUE(c.verify(packet.data(), size));
        EXPECT_EQ(c.calc(packet.data(), size), stored);

        // One flipped bit in the stored checksum must fail verification yet leave the calculated
        // value unchanged, since the calculation does not depend on what the field holds.
        packet[c.field] ^= 0x01;
        EXPECT_FALSE(c.verify(packet.data(), size));
        EXPECT_EQ(c.calc(packet.data(), size), stored) << "the field is taken as zero";
        EXPECT_TRUE(c.set(packet.data(), size));
        // Comparing whole packets shows that the setter restored the two checksum bytes and
        // touched nothing else.
        EXPECT_EQ(packet, c.packet);
        // The destination address is in the pseudo-header.
        packet[39] = 0x03;
        EXPECT_FALSE(c.verify(packet.data(), size));
    }
}

TEST(Ipv6Checksum, LeavesOtherProtocolsAlone) {
    Bytes udp = Packet(17, kUdp);
    Bytes copy = udp;
    // The setters look for their own protocol at the end of the chain. On a mismatch they return
    // false and must not write, as their checksum field would fall on other data.
    EXPECT_FALSE(Ipv6TcpSetChecksum(copy.data(), Size(copy)));
    EXPECT_FALSE(Ipv6IcmpSetChecksum(copy.data(), Size(copy)));
    EXPECT_EQ(copy, udp);
    EXPECT_FALSE(Ipv6TcpVerifyChecksum(copy.data(), Size(copy)));
    EXPECT_FALSE(Ipv6IcmpVerifyChecksum(copy.data(), Size(copy)));
    EXPECT_EQ(Ipv6TcpCalcChecksum(copy.data(), Size(copy)), 0);
    uint16_t length = 0xEEEE;
    EXPECT_EQ(Ipv6FindIcmp(copy.data(), Size(copy), &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Ipv6FindUdp(copy.data(), Size(copy), &length), copy.data() + 40);
    EXPECT_EQ(length, 12);
}

TEST(Ipv6Checksum, UsesTheUdpLengthFieldWithinTheBytesPresent) {
    // Length 10 of 12 bytes: "ab" summed, "cd" behind the datagram is not;
    // 0x3dfc by hand.
    Bytes shorter =
        Packet(17, {0x04, 0xd2, 0x00, 0x35, 0x00, 0x0a, 0x3d, 0xfc, 'a', 'b', 'c', 'd'});
    // The pseudo-header sums to 0x5b75 + 10 + 17 = 0x5b90 and the datagram without its checksum to
    // 0x6673. Together they give 0xc203, whose complement is 0x3dfc. The length in the
    // pseudo-header is the UDP field's 10, not the 12 bytes present.
    EXPECT_TRUE(Ipv6UdpVerifyChecksum(shorter.data(), Size(shorter)));
    EXPECT_EQ(Ipv6UdpCalcChecksum(shorter.data(), Size(shorter)), 0x3dfc);

    // 13 is more than the 12 bytes present, while 7 and 0 are less than the 8 bytes of a UDP
    // header. Each is refused before anything is written.
    for (uint8_t bad : {uint8_t{13}, uint8_t{7}, uint8_t{0}}) {
        SCOPED_TRACE(bad);
        Bytes packet = Packet(17, kUdp);
        packet[45] = bad;
        Bytes before = packet;
        EXPECT_EQ(Ipv6UdpCalcChecksum(packet.data(), Size(packet)), 0);
        EXPECT_FALSE(Ipv6UdpSetChecksum(packet.data(), Size(packet)));
        EXPECT_FALSE(Ipv6UdpVerifyChecksum(packet.data(), Size(packet)));
        EXPECT_EQ(packet, before);
    }
    // A right length field but the datagram cut by the buffer.
    Bytes udp = Packet(17, kUdp);
    // One byte fewer leaves 11 bytes of UDP against a length field of 12.
    EXPECT_EQ(Ipv6UdpCalcChecksum(udp.data(), Size(udp) - 1), 0);
    // A stored 0 means no checksum in IPv4, never in IPv6.
    udp[46] = udp[47] = 0;
    EXPECT_FALSE(Ipv6UdpVerifyChecksum(udp.data(), Size(udp)));
}

TEST(Ipv6Checksum, GivesAComputedZeroAsAllOnes) {
    // Source and destination 0, UDP length 8: the pseudo-header sums to
    // 8 + 17, the UDP words to 0xffde + 8; 0xffff in all, complement 0.
    Bytes packet = Packet(17, {0xff, 0xde, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00});
    // Bytes 8 to 39 hold both addresses. Zeroing them removes their share of the sum.
    for (uint32_t i = 8; i < 40; ++i) packet[i] = 0;
    // Returning 0xFFFF keeps 0 free as the sign of failure, and in ones' complement arithmetic
    // both stand for the same value, so the stored field still verifies.
    EXPECT_EQ(Ipv6UdpCalcChecksum(packet.data(), Size(packet)), 0xFFFF);
    EXPECT_TRUE(Ipv6UdpSetChecksum(packet.data(), Size(packet)));
    EXPECT_EQ(packet[46], 0xFF);
    EXPECT_EQ(packet[47], 0xFF);
}

TEST(Ipv6Checksum, SumsThePseudoHeader) {
    // The payload length 0 and next header 59 in the packet play no part in the sum. Length and
    // protocol come from the arguments, which matters when extension headers make them differ from
    // the fixed header.
    Bytes ip = Fixed(0, 59);
    // 0x2001 + 0x0db8 + 1 + 0x2001 + 0x0db8 + 2 = 0x5b75, + 0x0001 + 0x0002
    // (length 0x10002) + 17.
    EXPECT_EQ(Ipv6PseudoHeaderSum(ip.data(), 40, 0x10002, 17), 0x5b89);
    EXPECT_EQ(Ipv6PseudoHeaderSum(ip.data(), 39, 8, 17), 0);
}

// An options header of 8 bytes: next header 17, length 0, the options after.
Bytes Header(const Bytes& options) {
    // The options must fill 8n - 2 bytes for the length byte to be right: 6 bytes give 0 and 14
    // give 1.
    Bytes header = Cat({{17, static_cast<uint8_t>((options.size() + 2) / 8 - 1)}, options});
    return header;
}

TEST(Ipv6Options, WalksFindsAndTellsPadding) {
    // Pad1, an option 0xC2 of 1 data byte, PadN of 0.
    Bytes header = Header({0x00, 0xC2, 0x01, 0xAB, 0x01, 0x00});
    const uint8_t* h = header.data();
    // Padding is returned like other options: Pad1 is one byte at 2, the real option takes 3 bytes
    // from 3, and PadN takes 2 from 6, which ends exactly at 8.
    const uint8_t* option = Ipv6NextOption(h, 8, nullptr);
    EXPECT_EQ(option, h + 2);
    option = Ipv6NextOption(h, 8, option);
    EXPECT_EQ(option, h + 3);
    option = Ipv6NextOption(h, 8, option);
    EXPECT_EQ(option, h + 6);
    EXPECT_EQ(Ipv6NextOption(h, 8, option), nullptr);
    EXPECT_EQ(Ipv6FindOption(h, 8, 0xC2), h + 3);
    EXPECT_EQ(Ipv6FindOption(h, 8, 0x05), nullptr);
    EXPECT_FALSE(Ipv6OptionsAllPadding(h, 8));

    struct Case {
        const char* name;
        Bytes header;
        uint32_t available;
        bool all_padding;
    };
    // PadN of 5 starting at 2 would end at 9, past the 8-byte header. With PadN of 3 the next type
    // byte falls on offset 7 and has no room for its length. Malformed options make the answer
    // false, so true means the header was walked to its end.
    const Case cases[] = {
        {"six Pad1", Header({0, 0, 0, 0, 0, 0}), 8, true},
        {"PadN of 4", Header({0x01, 0x04, 0, 0, 0, 0}), 8, true},
        {"PadN running past the end", Header({0x01, 0x05, 0, 0, 0, 0}), 8, false},
        {"type byte last, no length", Header({0x01, 0x03, 0, 0, 0, 0x01}), 8, false},
        {"header length past the bytes", Header({0, 0, 0, 0, 0, 0}), 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ipv6OptionsAllPadding(c.header.data(), c.available), c.all_padding);
    }
    Bytes past = Header({0x01, 0x05, 0, 0, 0, 0});
    // An option that runs past the header is not returned, even as the first one.
    EXPECT_EQ(Ipv6NextOption(past.data(), 8, nullptr), nullptr);
    EXPECT_EQ(Ipv6NextOption(header.data(), 7, nullptr), nullptr);
}

// Offsets past 255 once wrapped: an option behind them was missed, or the
// walk went round for ever.
TEST(Ipv6Options, WalksAHeaderOfTheLongestLength) {
    // Length byte 255 means (255 + 1) x 8 = 2048 bytes, the most the field can express.
    Bytes header(2048, 0);
    header[0] = 17;
    header[1] = 255;
    // PadN options of 10 bytes reach offset 1792, and the zeros from there to 2040 are walked as
    // Pad1, so the option at the end is found after many steps.
    for (uint32_t at = 2; at + 10 <= 1800; at += 10) {
        header[at] = 0x01;
        header[at + 1] = 8;
    }
    header[2040] = 0x3E;
    header[2041] = 6;
    EXPECT_EQ(Ipv6FindOption(header.data(), 2048, 0x3E), header.data() + 2040);
    EXPECT_FALSE(Ipv6OptionsAllPadding(header.data(), 2048));
    // One byte short of the stated length, the header is refused as a whole.
    EXPECT_EQ(Ipv6FindOption(header.data(), 2047, 0x3E), nullptr);

    // The next free place is behind the last option, offset 2048: no room.
    Bytes before = header;
    // The buffer has room for 4096 bytes, but the length byte cannot grow past 255, so the add
    // must fail without changing the header.
    EXPECT_EQ(Ipv6AddOption(header.data(), 4096, 4, 4, 0), nullptr);
    EXPECT_EQ(header, before);
}

TEST(Ipv6Options, AddsAlignedOptionsWithTheirPadding) {
    struct Case {
        const char* name;
        Bytes header;
        // The option must start at an offset from the header start that leaves remainder y when
        // divided by x.
        uint8_t length, x, y;
        uint32_t offset;
        Bytes expected;
    };
    // In the second case the options end at 8 and the next offset of the form 8n + 2 is 10. PadN
    // fills 8 and 9, the new option 10 to 13, and PadN 14 and 15, so the header grows to 16 bytes
    // and its length byte to 1.
    const Case cases[] = {
        {"6 bytes at 4n+2 into an empty header",
         Header({0, 0, 0, 0, 0, 0}),
         6,
         4,
         2,
         2,
         {17, 0, 0x01, 0x04, 0, 0, 0, 0}},
        {"behind an option, 8n+2: PadN before and after",
         Header({0x05, 0x04, 1, 2, 3, 4}),
         4,
         8,
         2,
         10,
         {17, 1, 0x05, 0x04, 1, 2, 3, 4, 0x01, 0x00, 0x01, 0x02, 0, 0, 0x01, 0x00}},
        {"a gap of one byte takes Pad1",
         Header({0x05, 0x04, 1, 2, 3, 4}),
         3,
         4,
         1,
         9,
         {17, 1, 0x05, 0x04, 1, 2, 3, 4, 0x00, 0x01, 0x01, 0, 0x01, 0x02, 0, 0}},
        {"trailing padding is free space",
         Header({0x05, 0x00, 0x01, 0x02, 0xEE, 0xEE}),
         2,
         2,
         0,
         4,
         {17, 0, 0x05, 0x00, 0x01, 0x00, 0x01, 0x00}},
        {"one byte of padding at the end",
         Header({0x05, 0x00, 0x01, 0x02, 0xEE, 0xEE}),
         3,
         1,
         0,
         4,
         {17, 0, 0x05, 0x00, 0x01, 0x01, 0, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes header = c.header;
        // The filler behind the header shows that growth writes its padding explicitly and does
        // not rely on the buffer being zeroed.
        header.resize(32, 0xEE);
        uint8_t* option = Ipv6AddOption(header.data(), 32, c.length, c.x, c.y);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option, header.data() + c.offset);
        EXPECT_EQ(Bytes(header.begin(), header.begin() + c.expected.size()), c.expected);
        // The new option is reserved as PadN until the caller sets its type, so adding one does
        // not change the answer. It is true just where the header held padding alone to begin
        // with.
        EXPECT_TRUE(Ipv6OptionsAllPadding(header.data(), 32) ==
                    (c.header[2] == 0 || c.header[2] == 1));
    }
}

TEST(Ipv6Options, RefusesAnAddThatDoesNotFit) {
    struct Case {
        const char* name;
        uint32_t available;
        uint8_t length, x;
    };
    // In the third case the new option would start at 8 and end at 20, which rounds up to 24 bytes
    // against 15 available.
    const Case cases[] = {
        {"alignment 0", 64, 4, 0},
        {"shorter than type and length", 64, 1, 1},
        {"past the bytes available", 15, 12, 2},
        {"header itself past the bytes", 7, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes header = Header({0x05, 0x04, 1, 2, 3, 4});
        header.resize(64, 0xEE);
        Bytes before = header;
        EXPECT_EQ(Ipv6AddOption(header.data(), c.available, c.length, c.x, 0), nullptr);
        EXPECT_EQ(header, before);
    }
    // The largest header that may grow: 2048 bytes, never more.
    Bytes header(4096, 0);
    header[0] = 17;
    ASSERT_TRUE(Ipv6InitOptionsHeader(header.data(), 4096));
    for (int i = 0; i < 8; ++i) {
        uint8_t* option = Ipv6AddOption(header.data(), 4096, 255, 1, 0);
        ASSERT_NE(option, nullptr);
        // If the type stayed PadN, the next add would take the option for free trailing padding
        // and reuse its place.
        option[0] = 0x3E;  // no longer the placeholder's padding
    }
    EXPECT_EQ(header[1], 255);  // 2 + 8 x 255 = 2042, rounded to 2048
    Bytes before = header;
    // The options end at 2042, so 7 more bytes would reach 2049, one too many, while 6 fit
    // exactly.
    EXPECT_EQ(Ipv6AddOption(header.data(), 4096, 7, 1, 0), nullptr);
    EXPECT_EQ(header, before);
    EXPECT_NE(Ipv6AddOption(header.data(), 4096, 6, 1, 0), nullptr);
    EXPECT_FALSE(Ipv6OptionsAllPadding(header.data(), 4096));
}

TEST(Ipv6Options, CopiesAnOptionAndSetsData) {
    Bytes header = Header({0x05, 0x02, 0xAB, 0xCD, 0x01, 0x00});
    header.resize(32, 0xEE);
    // The source is the header's own option.
    uint8_t* copy = Ipv6AddOptionCopy(header.data(), 32, header.data() + 2, 30, 2, 0);
    ASSERT_EQ(copy, header.data() + 6);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 8),
              Bytes({17, 1, 0x05, 0x02, 0xAB, 0xCD, 0x05, 0x02}));
    // 0xAB 0xCD, then padding to 16.
    EXPECT_EQ(Bytes(header.begin() + 8, header.begin() + 16),
              Bytes({0xAB, 0xCD, 0x01, 0x04, 0, 0, 0, 0}));
    EXPECT_EQ(Ipv6AddOptionCopy(header.data(), 32, nullptr, 0, 2, 0), nullptr);
    // The length byte asks for 2 + 4 = 6 bytes and the source has 4.
    const uint8_t cut[] = {0x05, 0x04, 1, 2};
    EXPECT_EQ(Ipv6AddOptionCopy(header.data(), 32, cut, sizeof(cut), 2, 0), nullptr);

    const uint8_t data[] = {1, 2, 3};
    // 26 is what remains of the 32-byte buffer from offset 6. The option holds 2 data bytes, so
    // the third byte offered is dropped and the return value tells how many were written.
    EXPECT_EQ(Ipv6OptionSetData(copy, 26, data, 3), 2u);
    EXPECT_EQ(copy[2], 1);
    EXPECT_EQ(copy[3], 2);
    EXPECT_EQ(copy[4], 0x01) << "the padding behind stays";
    EXPECT_EQ(Ipv6OptionSetData(copy, 26, data, 1), 1u);
    // The option needs 4 bytes and 3 are given, so nothing is written, not even the part that
    // would fit.
    EXPECT_EQ(Ipv6OptionSetData(copy, 3, data, 3), 0u);
    EXPECT_EQ(Ipv6OptionSetData(copy, 26, nullptr, 3), 0u);
    // The PadN behind the copy starts at 10. Padding refuses data and its bytes remain zero, so
    // the type must be set before the data.
    uint8_t* padding = header.data() + 10;
    EXPECT_EQ(Ipv6OptionSetData(padding, 6, data, 3), 0u);
    EXPECT_EQ(padding[2], 0);
}

TEST(Ipv6Options, InitialisesAnEmptyHeader) {
    Bytes header(8, 0xEE);
    EXPECT_FALSE(Ipv6InitOptionsHeader(header.data(), 7));
    EXPECT_EQ(header, Bytes(8, 0xEE));
    EXPECT_TRUE(Ipv6InitOptionsHeader(header.data(), 8));
    // Next header 59 means nothing follows, and the six zeros are Pad1 options, so the new header
    // is valid before options are added.
    EXPECT_EQ(header, Bytes({59, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Ipv6OptionsAllPadding(header.data(), 8));
}

TEST(Icmpv6Error, CopiesNoMoreThanTheMinimumMtuAllows) {
    Bytes packet(1500);
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i);
    struct Case {
        uint32_t (*copy)(uint8_t*, uint32_t, const uint8_t*, uint32_t);
        uint32_t offset;
        // The room covers the whole message, including the offset bytes before the copy.
        uint32_t room, count, copied;
    };
    // The minimum MTU of 1280 less the 40-byte fixed header and the 8 bytes ahead of the copy
    // leaves 1232, or 1236 when the copy starts at 4. The smallest of that limit, the room behind
    // the offset and the packet size decides: 108 - 8 = 100 and 50 - 4 = 46.
    const Case cases[] = {
        {Icmpv6CopyInvokingPacket, 8, 1600, 1500, 1232},
        {Icmpv6CopyInvokingPacket, 8, 1600, 100, 100},
        {Icmpv6CopyInvokingPacket, 8, 108, 1500, 100},
        {Icmpv6CopyInvokingPacket, 8, 8, 1500, 0},
        {Icmpv6CopyInvokingPacketAt4, 4, 1600, 1500, 1236},
        {Icmpv6CopyInvokingPacketAt4, 4, 50, 1500, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied);
        Bytes message(1600, 0xEE);
        EXPECT_EQ(c.copy(message.data(), c.room, packet.data(), c.count), c.copied);
        EXPECT_EQ(Bytes(message.begin() + c.offset, message.begin() + c.offset + c.copied),
                  Bytes(packet.begin(), packet.begin() + c.copied));
        // The byte behind the copy and the first message byte keep their filler, so the function
        // writes neither past its count nor over the start of the header, which is left to the
        // caller.
        EXPECT_EQ(message[c.offset + c.copied], 0xEE);
        EXPECT_EQ(message[0], 0xEE);
    }
}

}  // namespace

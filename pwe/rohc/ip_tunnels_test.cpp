/*
 * Sends tunnelled frames through a Pipe, which joins a compressor to a decompressor, and requires
 * them to come out exactly as they went in. Small builders nest the headers: Inner and Gre make
 * the tunnelled part, and Outer wraps it in IPv4 and Ethernet. Beyond the round trip, the tests
 * compare packets octet by octet, look into the compressor's contexts for nesting, damage a packet
 * on its way and check the text of the context dumps.
 */
#include "pwe/rohc/ip_tunnels.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "pwe/rohc/flow_test_support.h"

namespace rohc {
namespace {

using namespace flow_test;

// Collects printed text in a string, so that dumps can be compared or searched.
class TextStream : public rohc_stream {
  public:
    // One call adds at most 511 characters, as vsnprintf cuts the line to fit and ends it with a
    // zero; the value returned is the uncut length.
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

// Strict lengths, nested headers, GRE and IP in IP, for both layers.
constexpr int32_t kTunnels = 0x33;

const Bytes kInnerA = {192, 168, 1, 10};
const Bytes kInnerB = {192, 168, 2, 20};

// first replaces the version and header length octet after the header has been built. With 0x46
// the header claims 24 octets but still has 20, so the first four payload octets pass for options.
Bytes Inner(uint16_t id, const Bytes& payload, uint8_t first = 0x45) {
    V4 f;
    f.id = id;
    f.source = kInnerA;
    f.destination = kInnerB;
    Bytes h = Ipv4(f, payload.size());
    h[0] = first;
    return Cat({h, payload});
}

// The checksum is the fixed value 0x1234, not a computed one, which is enough because the handler
// carries it without verifying it. Flag 0x40 adds no field. Gre(0x30, 0x0800, 0xABCD0001, 100)
// makes 12 octets: 30 00 08 00, AB CD 00 01, 00 00 00 64.
Bytes Gre(uint8_t flags, uint16_t type, uint32_t key, uint32_t sequence) {
    Bytes h = Cat({{flags, 0x00}, Be16(type)});
    if ((flags & 0x80) != 0) h = Cat({h, {0x12, 0x34, 0, 0}});
    if ((flags & 0x20) != 0) h = Cat({h, Be32(key)});
    if ((flags & 0x10) != 0) h = Cat({h, Be32(sequence)});
    return h;
}

Bytes Outer(V4 f, uint8_t protocol, const Bytes& inside) {
    f.protocol = protocol;
    return Cat({Ethernet(0x0800), Ipv4(f, inside.size()), inside});
}

// Follows the first child from the first root down to a leaf. A frame must have been sent before,
// as at(0) throws when there are no roots. With several flows, only the one on this path is found.
const auto* FlowContext(const Pipe& pipe) {
    const auto* c = pipe.near.compressor->roots.at(0);
    while (!c->children.empty()) c = c->children[0];
    return c;
}

TEST(IpTunnelTest, GreWithKeyAndSequenceAgainstHandWrittenPackets) {
    FixedMsn msn(0x0200);
    Pipe pipe(3, kTunnels, 2, kTunnels);
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    const Bytes payload = Payload(12);
    V4 outer;
    outer.id = 0x0900;
    uint32_t sequence = 100;
    // sequence and outer are captured by reference, so raising them before a call changes the next
    // frame.
    auto frame_of = [&](uint16_t inner_id) {
        return Outer(outer, 47,
                     Cat({Gre(0x30, 0x0800, 0xABCD0001, sequence), Inner(inner_id, payload)}));
    };
    Bytes frame = frame_of(0x0040);
    Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // Outer flags: an extension follows, not innermost; GRE: key and
    // sequence; the inner context's profile id and chains.
    EXPECT_EQ(trip.packet, Cat({{0xFD, 0x00, 0xF1, crc8(0xFF, frame.data(), 14 + 20 + 12 + 20)},
                                {0x30},
                                kDstMac,
                                kSrcMac,
                                {0x20, 0x2F},
                                kHostA,
                                kHostB,
                                {0x30, 0xAB, 0xCD, 0x00, 0x01},
                                {0x71, 0x40, 0xFD},
                                kInnerA,
                                kInnerB,
                                {0x03, 0x00, 0x40, 0x09, 0x00},
                                {0x00, 0x00, 0x00, 0x64},
                                {0x03, 0x00, 0x40, 0x00, 0x40, 0x02, 0x01},
                                payload}));
    const auto* context = dynamic_cast<const IpEth::CompressorContext*>(FlowContext(pipe));
    ASSERT_NE(context, nullptr);
    // The braces name the nested context inside the outer one.
    EXPECT_STREQ(context->profile_name().c_str(), "IP/Ethernet {IP}");
    EXPECT_EQ(context->innermost, 0);

    // Sequential inner IP-IDs: a co_common chain, then pt_0_crc3 with the
    // GRE sequence number and the outer TTL, TOS and IP-ID behind the inner
    // fields.
    for (int i = 1; i <= 10; ++i) {
        ++sequence;
        ++outer.id;
        frame = frame_of(static_cast<uint16_t>(0x0040 + i));
        trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame) << i;
        ASSERT_EQ(trip.packet.at(0), kPacketCoCommon);
    }
    ++sequence;
    ++outer.id;
    frame = frame_of(0x004B);
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // The first packet ends its dynamic chain with 0x0201 and the ten co_common packets follow, so
    // this one has number 0x020C and carries its low four bits, 0x0C. The CRC covers 14 + 20 + 12
    // + 20 = 66 header octets. After eleven steps the GRE sequence number is 111 and the outer
    // IP-ID 0x090B.
    EXPECT_EQ(trip.packet, Cat({{static_cast<uint8_t>(0x0C << 3 | crc3(7, frame.data(), 66)), 0x00},
                                Be32(sequence),
                                {0x40, 0x00},
                                Be16(outer.id),
                                payload}));

    // Another key is another tunnel: a new context, set up by an IR.
    frame = Outer(outer, 47, Cat({Gre(0x30, 0x0800, 0xABCD0002, sequence), Inner(1, payload)}));
    // match compares the key with the stored one, so the first context refuses this frame although
    // flags and protocol are equal.
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    ASSERT_FALSE(trip.packet.empty());
    EXPECT_TRUE(trip.packet[0] == kPacketIr || trip.packet[0] == kPacketIrCr);
}

// Long flows through every kind of tunnel, rebuilt bit for bit.
TEST(IpTunnelTest, TunnelledFlowsRebuiltExactly) {
    // The builders are plain function pointers, so the lambdas must not capture anything; what
    // varies from frame to frame has to come from i.
    struct Case {
        const char* what;
        Bytes (*inside)(int i);
        bool nested;
    };
    const Case cases[] = {
        {"GRE with checksum, key and sequence",
         [](int i) {
             // Flags 0xB0 use every optional field, a GRE header of 16 octets, while sequence
             // number and inner IP-ID rise together.
             return Cat({Gre(0xB0, 0x0800, 7, static_cast<uint32_t>(i)),
                         Inner(static_cast<uint16_t>(i), Payload(10, static_cast<uint8_t>(i)))});
         },
         true},
        {"GRE carrying IPv6",
         [](int i) {
             V6 f;
             f.flow_label = 0x00042;
             return Cat({Gre(0x00, 0x86DD, 0, 0), Ipv6(f, 9), Payload(9, static_cast<uint8_t>(i))});
         },
         true},
        {"IPv6 in IPv4",
         [](int i) {
             V6 f;
             // Over 200 frames the hop limit falls from 64 to 60, one step every 40 frames, so the
             // flow has to take up a changed inner field four times.
             f.hop_limit = static_cast<uint8_t>(64 - i / 40);
             return Cat({Ipv6(f, 9), Payload(9, static_cast<uint8_t>(i))});
         },
         true},
        {"GRE with routing: payload of the outer context",
         [](int i) {
             return Cat({Gre(0x40, 0x0800, 0, 0), Inner(static_cast<uint16_t>(i), Payload(10))});
         },
         false},
        {"GRE carrying ARP: no nested context",
         [](int i) {
             return Cat({Gre(0x20, 0x0806, 5, 0), Payload(28, static_cast<uint8_t>(i))});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe(3, kTunnels, 2, kTunnels);
        V4 outer;
        for (int i = 0; i < 200; ++i) {
            ++outer.id;
            const Bytes inside = c.inside(i);
            // None of the GRE headers in the table has 6 as its first nibble, so this tells IPv6
            // in IPv4 from GRE.
            const uint8_t protocol = inside[0] >> 4 == 6 ? 41 : 47;
            const Bytes frame = Outer(outer, protocol, inside);
            const Pipe::Trip trip = pipe.Send(frame);
            ASSERT_EQ(trip.out, frame) << i;
            ASSERT_FALSE(trip.packet.empty()) << i;
        }
        const auto* context = dynamic_cast<const IpEth::CompressorContext*>(FlowContext(pipe));
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->inner != nullptr, c.nested);
        // An exact rebuild could also come from sending full headers each time; more than half of
        // the 200 packets must be of the pt_0 kinds.
        EXPECT_GT(pipe.Count(PacketKind::kPt0Crc3) + pipe.Count(PacketKind::kPt0Crc7), 100u);
    }
}

// Options 0x31 differ from kTunnels only in bit 0x02, the nested headers. In the flags octet 0x40
// marks the innermost context and 0x20 a following extension part, so 0x60 in the last case means
// that the GRE header is still compressed by itself.
TEST(IpTunnelTest, WhatGetsNoNestedContext) {
    const Bytes payload = Payload(8);
    struct Case {
        const char* what;
        int32_t options;
        uint8_t protocol;
        Bytes inside;
        uint8_t outer_flags;  // the outer IP static flags octet
    };
    const Case cases[] = {
        {"nested headers off", 0x31, 47, Cat({Gre(0x00, 0x0800, 0, 0), Inner(1, payload)}), 0x40},
        {"IPv4 with options inside IP in IP", kTunnels, 4, Cat({Inner(1, payload, 0x46)}), 0x40},
        {"GRE version 1", kTunnels, 47, Cat({Bytes{0x00, 0x01, 0x08, 0x00}, Inner(1, payload)}),
         0x40},
        {"GRE accepted, inner packet no IP", kTunnels, 47,
         Cat({Gre(0x00, 0x0800, 0, 0), Payload(20)}), 0x60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe(3, c.options, 2, c.options);
        pipe.options.Of(RohcOption::kCompressorN) = 0;
        const Bytes frame = Outer(V4{}, c.protocol, c.inside);
        const Pipe::Trip trip = pipe.Send(frame);
        EXPECT_EQ(trip.out, frame);
        ASSERT_GE(trip.packet.size(), 18u);
        EXPECT_EQ(trip.packet[2], 0xF1);
        // The static flags octet stands behind 4 octets of IR header, 1 of Ethernet flags and two
        // addresses of 6: 4 + 1 + 12 = 17.
        EXPECT_EQ(trip.packet[17], c.outer_flags);
        const auto* context = dynamic_cast<const IpEth::CompressorContext*>(FlowContext(pipe));
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->inner, nullptr);
    }
}

// An id missing from the profile record must make decode_static_part dump the context and fail.
TEST(IpTunnelTest, UnknownInnerProfileIdFailsTheDecode) {
    FixedMsn msn(0x0200);
    Pipe pipe(3, kTunnels, 2, kTunnels);
    const Bytes frame =
        Outer(V4{}, 47, Cat({Gre(0x30, 0x0800, 0xABCD0001, 1), Inner(1, Payload(12))}));
    std::optional<Pipe::Sent> sent = pipe.Compress(frame);
    ASSERT_TRUE(sent.has_value());
    // The inner profile id behind the GRE octet and key.
    ASSERT_EQ(sent->packet.at(32), 0x71);
    sent->packet[32] = 0x55;
    TextStream debug;
    set_global_stream(&debug);
    EXPECT_FALSE(pipe.Decompress(*sent).has_value());
    // The stream is a local object, so it must be unhooked before the test ends. The check above
    // is an EXPECT, which lets the test run on to this line even when it fails.
    set_global_stream(nullptr);
    // The name has no braces yet, because the dump is taken before a nested context exists.
    EXPECT_NE(debug.text.find("[ 0] [IP/Ethernet]"), std::string::npos) << debug.text;
}

TEST(IpTunnelTest, NestingStopsAtSixteen) {
    Pipe pipe(3, kTunnels, 2, kTunnels);
    // Twenty IPv4 headers, each inside the one before, protocol 4.
    auto nest = [](int levels) {
        // The innermost packet counts as level one, so the loop adds levels - 1 headers around it.
        Bytes packet = Inner(1, Payload(4));
        for (int i = 1; i < levels; ++i) {
            V4 f;
            f.protocol = 4;
            f.id = static_cast<uint16_t>(i);
            packet = Cat({Ipv4(f, packet.size()), packet});
        }
        return Cat({Ethernet(0x0800), packet});
    };
    using BaseContext = Profile<Buf, Channel>::CompressorContext;
    // The outermost context is of the Ethernet kind and the nested ones of the layer-3 kind, so
    // both casts are tried; nullptr ends the walk.
    auto inner_of = [](const BaseContext* c) -> const BaseContext* {
        if (const auto* e = dynamic_cast<const IpEth::CompressorContext*>(c)) return e->inner;
        if (const auto* l = dynamic_cast<const IpL3::CompressorContext*>(c)) return l->inner;
        return nullptr;
    };
    // The chains of twenty levels: sixteen nested contexts.
    {
        // Calls the profile directly, as a frame this deep does not get through the engines
        // compressed.
        auto* profile = pipe.near.layer2.at(ProfileSlot::kIp);
        std::unique_ptr<BaseContext> context(profile->new_compressor_context());
        context->profile = profile;
        const Bytes frame = nest(20);
        Workarea work;
        const uint8_t* cursor = frame.data();
        const uint8_t* end = frame.data() + frame.size();
        ASSERT_NE(profile->encode_static_part(work, context.get(), nullptr, kPacketIr, cursor, end),
                  0u);
        int depth = 0;
        for (const BaseContext* n = inner_of(context.get()); n != nullptr; n = inner_of(n)) {
            ++depth;
            EXPECT_EQ(n->nesting_depth, depth);
        }
        // The outer context takes one header and the nested ones sixteen, which leaves three of
        // the twenty uncompressed.
        EXPECT_EQ(depth, 16);
    }
    // Through the engines: ten levels fit the far end's working header and
    // cross compressed; twenty do not and cross as they are.
    for (int levels : {10, 20}) {
        const Bytes frame = nest(levels);
        for (int i = 0; i < 5; ++i) {
            const Pipe::Trip trip = pipe.Send(frame);
            EXPECT_EQ(trip.out, frame) << levels << " " << i;
            // An empty packet stands for a frame that crossed as it was.
            EXPECT_EQ(trip.packet.empty(), levels == 20);
        }
    }
}

// A single frame is sent, so both contexts on the near side show one use. The nested dump follows
// the key without a line break, and the far side prints dots where the near side gives the GRE
// details.
TEST(IpTunnelTest, ContextDumps) {
    Pipe pipe(3, kTunnels, 2, kTunnels);
    (void)pipe.Send(Outer(V4{}, 47, Cat({Gre(0x30, 0x0800, 0xBEEF, 1), Inner(1, Payload(12))})));
    TextStream near;
    FlowContext(pipe)->dump(near, 1, true);
    EXPECT_EQ(near.text,
              "[ 0] [IP/Ethernet {IP}] [used: 1]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2, gre/s "
              "key=beef[ 0] [IP] [used: 1]\n :; IPv4 192.168.1.10 > 192.168.2.20\n");
    TextStream far;
    pipe.far.decompressor->contexts.at(0)->dump(far, 1, true);
    EXPECT_EQ(far.text,
              "[ 0] [IP/Ethernet {IP}] [used: 1]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2, p=47, ..., "
              "...\n");
}

}  // namespace
}  // namespace rohc

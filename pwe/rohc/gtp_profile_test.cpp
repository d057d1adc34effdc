/*
 * Sends hand-built GTP-U frames through a compressor and decompressor pair and checks the
 * compressed octets, the rebuilt frame and the contexts left behind. The builders nest from the
 * inside out: InnerV4 makes the tunnelled packet, Gtp wraps it, and OverUdp puts UDP, IPv4 and
 * Ethernet in front. A Pipe keeps its contexts between sends, so the order and number of frames
 * decide which packet type comes out. FlowContext then reaches the compressor context of the flow
 * for checks on its type, name and nested context.
 */
#include "pwe/rohc/gtp_profile.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "pwe/rohc/flow_test_support.h"

namespace rohc {
namespace {

using namespace flow_test;

constexpr int32_t kGtpTree = 0x53;  // Ethernet, IP, UDP, GTP

const Bytes kInnerA = {192, 168, 1, 10};
const Bytes kInnerB = {192, 168, 2, 20};

// GTP-U version 1 around `inner`, with a sequence number when `sequence` is
// not negative.
Bytes Gtp(uint8_t type, uint32_t teid, const Bytes& inner, int sequence = -1) {
    // A sequence number adds four octets to the header: the number itself and two zero octets. The
    // GTP length counts them with the inner packet, so 30 inner octets give a length of 30 without
    // a number and 34 with one.
    const bool s = sequence >= 0;
    Bytes h = {static_cast<uint8_t>(0x30 | (s ? 0x02 : 0)), type};
    h = Cat({h, Be16(static_cast<uint32_t>(inner.size() + (s ? 4 : 0))), Be32(teid)});
    if (s) h = Cat({h, Be16(static_cast<uint32_t>(sequence)), {0, 0}});
    return Cat({h, inner});
}

Bytes OverUdp(V4 f, const Bytes& gtp, uint16_t destination = 2152) {
    // `f` is a copy, so the caller's header keeps its own protocol. The IPv4 payload is the GTP
    // part plus the 8 octets of the UDP header.
    f.protocol = 17;
    return Cat(
        {Ethernet(0x0800), Ipv4(f, 8 + gtp.size()), Udp(2152, destination, gtp.size()), gtp});
}

Bytes InnerV4(uint16_t id, const Bytes& payload) {
    V4 inner;
    inner.id = id;
    inner.df = true;
    inner.source = kInnerA;
    inner.destination = kInnerB;
    return Cat({Ipv4(inner, payload.size()), payload});
}

const auto* FlowContext(const Pipe& pipe) {
    // Goes down by the first child at each level, which finds the flow only while the pipe has
    // carried a single one.
    const auto* c = pipe.near.compressor->roots.at(0);
    while (!c->children.empty()) c = c->children[0];
    return c;
}

TEST(GtpProfileTest, UserDataWithANestedIpv4ContextAgainstHandWrittenPackets) {
    // The nested IP context starts from this number and counts before it writes, so the first
    // packet carries 0x0701.
    FixedMsn msn(0x0700);
    Pipe pipe(kGtpTree);
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    V4 outer;
    outer.id = 0;
    outer.df = true;
    const Bytes payload = Payload(10);
    Bytes frame = OverUdp(outer, Gtp(0xFF, 0x01020304, InnerV4(0, payload)));
    Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // The CRC covers 70 octets: 14 Ethernet, 20 IPv4, 8 UDP, 8 GTP and 20 inner IPv4, without the
    // payload. The nested chain begins with the id 0x71, and 0x07 in both dynamic parts is the DF
    // bit 0x04 with IP-ID behaviour 3.
    EXPECT_EQ(trip.packet, Cat({{0xFD, 0x00, 0x90, crc8(0xFF, frame.data(), 70)},
                                {0x30},
                                kDstMac,
                                kSrcMac,
                                {0x40, 0x11},
                                kHostA,
                                kHostB,
                                {0x00, 0x08, 0x68, 0x08, 0x68},
                                {0x30, 0xFF, 0x01, 0x02, 0x03, 0x04},
                                {0x71, 0x40, 0xFD},
                                kInnerA,
                                kInnerB,
                                {0x07, 0x00, 0x40, 0x00, 0x00, 0x07, 0x01},
                                {0x07, 0x00, 0x40, 0x00, 0x00, 0x07, 0x01},
                                payload}));
    const auto* context = dynamic_cast<const GtpEth::CompressorContext*>(FlowContext(pipe));
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->profile_name().c_str(), "GTP/UDP/IP/Ethernet {IP}");
    ASSERT_NE(context->inner, nullptr);
    EXPECT_EQ(context->inner->nesting_depth, 1);

    // The inner IP-ID stays 0, so its behaviour goes from 3, set by the static part, to 0. That
    // change starts the chain of co_common packets counted here.
    for (int i = 1; i <= 10; ++i) {
        trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame) << i;
        ASSERT_EQ(trip.packet.at(0), kPacketCoCommon);
    }
    // Settled: the outer pt_0_crc3, then the inner packet type.
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // The first packet had MSN 0x0701 and the ten after it ended at 0x070B, so this one is 0x070C.
    // Its low four bits, 0x0C, sit above the three CRC bits.
    EXPECT_EQ(trip.packet,
              Cat({{static_cast<uint8_t>(0x0C << 3 | crc3(7, frame.data(), 70)), 0x00, 0x0C << 3},
                   payload}));
}

TEST(GtpProfileTest, LongFlowsRebuiltExactly) {
    struct Case {
        const char* what;
        bool v6_inner;
        bool sequence;
        uint8_t type;
    };
    const Case cases[] = {
        {"IPv4 inside, no sequence numbers", false, false, 0xFF},
        {"IPv6 inside, sequence numbers", true, true, 0xFF},
        {"echo requests", false, true, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe(kGtpTree);
        V4 outer;
        for (int i = 0; i < 200; ++i) {
            // The outer IP-ID and the inner IPv4 one both grow by one per frame, in step with the
            // MSN.
            ++outer.id;
            const Bytes payload = Payload(12 + i % 4, static_cast<uint8_t>(i));
            Bytes inner;
            if (c.v6_inner) {
                V6 f;
                // The hop limit drops from 64 to 63, 62 and 61 at packets 50, 100 and 150, so
                // changed fields turn up in the middle of a settled flow.
                f.hop_limit = static_cast<uint8_t>(64 - i / 50);
                inner = Cat({Ipv6(f, payload.size()), payload});
            } else {
                inner = InnerV4(static_cast<uint16_t>(0x500 + i), payload);
            }
            // The sequence number wraps from 65535 to 0 at packet 36.
            const Bytes frame = OverUdp(
                outer, Gtp(c.type, 0xAABBCCDD, inner, c.sequence ? (65500 + i) % 65536 : -1));
            const Pipe::Trip trip = pipe.Send(frame);
            ASSERT_EQ(trip.out, frame) << i;
            ASSERT_FALSE(trip.packet.empty()) << i;
        }
        const auto* context = dynamic_cast<const GtpEth::CompressorContext*>(FlowContext(pipe));
        ASSERT_NE(context, nullptr);
        // Only type 0xFF gets a nested context; the IPv4 packet inside an echo request is carried
        // as plain payload.
        EXPECT_EQ(context->inner != nullptr, c.type == 0xFF);
        // More than half of the 200 packets must have used the two smallest formats.
        EXPECT_GT(pipe.Count(PacketKind::kPt0Crc3) + pipe.Count(PacketKind::kPt0Crc7), 100u);
    }
}

TEST(GtpProfileTest, HeadersLeftToTheUdpProfile) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    Bytes version2 = Gtp(0xFF, 1, InnerV4(1, Payload(8)));
    version2[0] = 0x48;
    Bytes no_pt = Gtp(0xFF, 1, InnerV4(1, Payload(8)));
    no_pt[0] = 0x20;
    Bytes long_length = Gtp(0xFF, 1, InnerV4(1, Payload(8)));
    // The inner packet has 28 octets, so the low length octet goes from 0x1C to 0x1D without a
    // carry.
    long_length[3] = static_cast<uint8_t>(long_length[3] + 1);
    // N-PDU number flagged, the sequence field not: it must be zero.
    Bytes unflagged_sequence = {0x31, 0xFF, 0x00, 0x0C, 0, 0, 0, 1, 0x45, 0x00, 0x07, 0x00};
    // The length 0x000C is the four optional octets plus this payload of 8, so the nonzero
    // sequence 0x4500 is what is out of order here.
    unflagged_sequence = Cat({unflagged_sequence, Payload(8)});
    const Case cases[] = {
        {"version 2", OverUdp(V4{}, version2)},
        {"a field no flag names, not zero", OverUdp(V4{}, unflagged_sequence)},
        {"protocol type bit clear", OverUdp(V4{}, no_pt)},
        {"GTP length beyond the datagram", OverUdp(V4{}, long_length)},
        {"another port", OverUdp(V4{}, Gtp(0xFF, 1, InnerV4(1, Payload(8))), 2153)},
        {"cut inside the header", OverUdp(V4{}, Bytes{0x32, 0xFF, 0x00, 0x04, 0, 0, 0, 1, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe(kGtpTree);
        const Pipe::Trip trip = pipe.Send(c.frame);
        ASSERT_GE(trip.packet.size(), 3u);
        // The third octet is the profile id: 0xF3 here, where a frame taken as GTP has 0x90.
        EXPECT_EQ(trip.packet[2], 0xF3);
        EXPECT_EQ(trip.out, c.frame);
    }
}

// An inner packet that is no IP gets no nested context: a zero id.
TEST(GtpProfileTest, UserDataThatIsNoIpTravelsAsPayload) {
    Pipe pipe(kGtpTree);
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    const Bytes frame = OverUdp(V4{}, Gtp(0xFF, 9, Payload(20, 0x11)));
    const Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    const auto* context = dynamic_cast<const GtpEth::CompressorContext*>(FlowContext(pipe));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->inner, nullptr);
    EXPECT_STREQ(context->profile_name().c_str(), "GTP/UDP/IP/Ethernet");
    // GTP part of the static chain, then the zero id.
    const Bytes gtp_part = {0x30, 0xFF, 0x00, 0x00, 0x00, 0x09, 0x00};
    // Only the GTP piece is searched for, so the check does not depend on the octets around it.
    EXPECT_TRUE(std::search(trip.packet.begin(), trip.packet.end(), gtp_part.begin(),
                            gtp_part.end()) != trip.packet.end());
}

class TextStream : public rohc_stream {
  public:
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        // A piece longer than 511 characters is cut in `text`, while `n` is still its full length.
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

TEST(GtpProfileTest, NestedContextBuilderDebugLines) {
    Pipe pipe(kGtpTree);
    TextStream debug;
    set_global_stream(&debug);
    debug_enabled() = true;
    const Bytes frame = OverUdp(V4{}, Gtp(0xFF, 3, InnerV4(1, Payload(8))));
    const Pipe::Trip trip = pipe.Send(frame);
    // The flag and the stream are global. They are put back before the checks, as a failing ASSERT
    // leaves the test early and `debug` ends with it.
    debug_enabled() = false;
    set_global_stream(nullptr);
    EXPECT_EQ(trip.out, frame);
    EXPECT_NE(debug.text.find("--- 2/returning with IP\n"), std::string::npos) << debug.text;
    const size_t at = debug.text.find("creating new IP/L3 compressor context 0x");
    ASSERT_NE(at, std::string::npos) << debug.text;
    const std::string line = debug.text.substr(at, debug.text.find('\n', at) - at);
    EXPECT_NE(line.find(" depth=1, parent 0x"), std::string::npos) << line;
    // The line holds addresses that differ from run to run, so only its fixed pieces are compared;
    // this ending is 15 characters long.
    EXPECT_EQ(line.substr(line.size() - 15), " (0) 90 depth=0") << line;
}

}  // namespace
}  // namespace rohc

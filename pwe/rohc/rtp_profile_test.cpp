/*
 * Sends RTP frames through a compressor and a decompressor and checks what comes out. RtpV4 builds
 * a frame from the IP and RTP fields; Pipe::Send carries it across and returns both the compressed
 * packet and the rebuilt frame. One test spells out the compressed octets, others vary the fields
 * over many packets and ask for exact frames. A pipe keeps its contexts from one Send to the next,
 * so the order of packets matters.
 */
#include "pwe/rohc/rtp_profile.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "pwe/rohc/flow_test_support.h"

namespace rohc {
namespace {

using namespace flow_test;

// Gathers what dump() prints, so that it can be compared as text; a single call is cut to 511
// characters.
class TextStream : public rohc_stream {
  public:
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        const int n = vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

constexpr int32_t kRtpTree = 0x33;  // Ethernet, IP, UDP, RTP

// `f` is a copy, so setting the protocol (17, UDP) does not reach the caller. The IPv4 length
// counts the 8 octets of the UDP header, while Udp() is given the payload length without them.
Bytes RtpV4(V4 f, const Rtp& r, const Bytes& payload, uint16_t source = 4000,
            uint16_t destination = 5004) {
    f.protocol = 17;
    const Bytes rtp = RtpHeader(r);
    return Cat({Ethernet(0x0800), Ipv4(f, 8 + rtp.size() + payload.size()),
                Udp(source, destination, rtp.size() + payload.size()), rtp, payload});
}

// Follows the first child down to the leaf, which for a single flow is its RTP context.
const auto* FlowContext(const Pipe& pipe) {
    const auto* c = pipe.near.compressor->roots.at(0);
    while (!c->children.empty()) c = c->children[0];
    return c;
}

TEST(RtpProfileTest, VoiceStreamAgainstHandWrittenPackets) {
    Pipe pipe(kRtpTree);
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    const Bytes payload = Payload(20);
    V4 f;
    f.id = 0;
    f.df = true;
    Rtp r;
    Bytes frame = RtpV4(f, r, payload);
    Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // The CRC covers 14 + 20 + 8 + 12 = 54 octets, up to the end of the fixed RTP header. The RTP
    // fields end with sequence number 0x03E8 = 1000 and timestamp 0x1F40 = 8000; no stride is
    // sent, as no earlier packet gives one.
    EXPECT_EQ(trip.packet, Cat({{0xFD, 0x00, 0xF5, crc8(0xFF, frame.data(), 54)},
                                {0x30},
                                kDstMac,
                                kSrcMac,
                                {0x40, 0x11},
                                kHostA,
                                kHostB,
                                {0x00, 0x0F, 0xA0, 0x13, 0x8C},
                                {0x11, 0x22, 0x33, 0x44},
                                {0x07, 0x00, 0x40, 0x00, 0x00, 0x03, 0xE8},
                                {0x00, 0x08, 0x03, 0xE8, 0x00, 0x00, 0x1F, 0x40},
                                payload}));

    // 20 ms of 8 kHz audio per packet. The constant IP-ID starts a co_common
    // chain: IP fields, then the RTP octet with the stride (160) and the
    // timestamp (8160).
    r.sequence = 1001;
    r.timestamp = 8160;
    frame = RtpV4(f, r, payload);
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // In the two-octet form the top bits 10 announce 14 bits of value: 160 is 0x80 0xA0, and 8160
    // = 0x1FE0 becomes 0x9F 0xE0.
    EXPECT_EQ(trip.packet, Cat({{0xFA, 0x00, crc7(0x7F, frame.data(), 54), 0x80, 0x40, 0x03, 0xE9},
                                {0x08, 0x80, 0xA0, 0x9F, 0xE0},
                                payload}));
    for (int i = 2; i < 11; ++i) {
        ++r.sequence;
        r.timestamp += 160;
        frame = RtpV4(f, r, payload);
        trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame);
        ASSERT_EQ(trip.packet.at(0), kPacketCoCommon);
    }
    // From then on no timestamp: two octets of header.
    for (int i = 11; i < 20; ++i) {
        ++r.sequence;
        r.timestamp += 160;
        frame = RtpV4(f, r, payload);
        trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame);
        // Four bits of sequence number sit above the 3-bit CRC: 1011 is 0x3F3, so the first packet
        // here starts with 3 << 3 = 0x18 plus the CRC.
        const uint8_t sn_bits = static_cast<uint8_t>(r.sequence & 0x0F);
        ASSERT_EQ(
            trip.packet,
            Cat({{static_cast<uint8_t>(sn_bits << 3 | crc3(7, frame.data(), 54)), 0x00}, payload}))
            << i;
    }
    // A marker forces co_common, the marker in bit 0 of the RTP octet.
    r.marker = true;
    ++r.sequence;        // 1020
    r.timestamp += 160;  // 11200
    frame = RtpV4(f, r, payload);
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // The timestamp is on the stride, 8000 + 20 * 160 = 11200 = 0x2BC0, so the marker alone brings
    // co_common back: 0x09 is marker 0x01 plus stride 0x08.
    EXPECT_EQ(trip.packet, Cat({{0xFA, 0x00, crc7(0x7F, frame.data(), 54), 0x00, 0x03, 0xFC},
                                {0x09, 0x80, 0xA0, 0xAB, 0xC0},
                                payload}));
}

// Long streams with the events of real calls, every frame rebuilt bit for bit.
TEST(RtpProfileTest, StreamsWithEventsRebuiltExactly) {
    struct Case {
        const char* what;
        // Runs before frame i is built; the loop adds 1 to the sequence number and 160 to the
        // timestamp after each frame, so an event's changes come on top.
        void (*event)(int, Rtp&, V4&);
    };
    const Case cases[] = {
        {"steady", [](int, Rtp&, V4&) {}},
        {"talkspurts with markers and silences",
         [](int i, Rtp& r, V4&) {
             r.marker = i % 50 == 0;
             // With the loop's own 160 this is 38 * 160 = 6080 ticks in one step: the packet gives
             // a stride of 6080 and the next one 160 again.
             if (i % 50 == 0) r.timestamp += 160 * 37;
         }},
        {"stride change",
         [](int i, Rtp& r, V4&) {
             if (i >= 100) r.timestamp += 160;
         }},
        {"payload type, padding and extension changes",
         [](int i, Rtp& r, V4&) {
             r.payload_type = i % 80 < 40 ? 8 : 96;
             r.padding = i % 33 == 5;
             r.extension = i % 47 > 40;
         }},
        {"CSRC lists that come and go",
         [](int i, Rtp& r, V4&) {
             r.csrc.clear();
             for (int k = 0; k < (i / 30) % 4; ++k) r.csrc.push_back(0xC0000000u + k);
         }},
        {"sequence numbers across the wrap, a sequential IP-ID",
         [](int i, Rtp& r, V4& f) {
             if (i == 0) r.sequence = 65500;
             f.id = static_cast<uint16_t>(f.id + 1);
         }},
        {"lost packets before the compressor",
         [](int i, Rtp& r, V4&) {
             if (i % 20 == 0) {
                 // Six steps and 960 ticks from the last frame, so the stride is still 160.
                 r.sequence = static_cast<uint16_t>(r.sequence + 5);
                 r.timestamp += 5 * 160;
             }
         }},
        {"timestamps above 2^28",
         [](int i, Rtp& r, V4&) {
             // The timestamp also wraps past 2^32 at packet 26, as 26 * 160 = 4160 exceeds the
             // 4096 left.
             if (i == 0) r.timestamp = 0xFFFFF000u;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe(kRtpTree);
        V4 f;
        f.id = 0x2000;
        Rtp r;
        for (int i = 0; i < 300; ++i) {
            c.event(i, r, f);
            const Bytes frame = RtpV4(f, r, Payload(20 + i % 3, static_cast<uint8_t>(i)));
            const Pipe::Trip trip = pipe.Send(frame);
            ASSERT_EQ(trip.out, frame) << i;
            ASSERT_FALSE(trip.packet.empty()) << i;
            if (trip.packet[0] == kPacketIr) {
                ASSERT_EQ(trip.packet[2], 0xF5) << "an RTP flow";
            }
            r.sequence = static_cast<uint16_t>(r.sequence + 1);
            r.timestamp += 160;
        }
        // Exact frames alone could also come from sending co_common every time; this asks that
        // more than a third of the 300 packets use the pt_0 kinds.
        EXPECT_GT(pipe.Count(PacketKind::kPt0Crc3) + pipe.Count(PacketKind::kPt0Crc7), 100u);
    }
}

// A stream with checksums sets up the UDP context; a second stream on the
// same ports without them, then with one: each packet is rebuilt with its own.
TEST(RtpProfileTest, ChecksumsOfStreamsUnderOneUdpContext) {
    Pipe pipe(kRtpTree);
    V4 f;
    f.id = 0;
    f.df = true;
    Rtp first;
    first.ssrc = 1;
    Rtp second;
    second.ssrc = 2;
    for (int i = 0; i < 60; ++i) {
        Rtp& r = i % 2 == 0 ? first : second;
        Bytes frame = RtpV4(f, r, Payload(8, static_cast<uint8_t>(i)));
        // Octet 41 is the low one of the UDP checksum. The value is not computed from the data,
        // just nonzero and different each time, so it must be carried across as it is.
        if (&r == &first || i > 40) frame[14 + 20 + 7] = static_cast<uint8_t>(0x80 | i);
        const Pipe::Trip trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame) << i;
        ++r.sequence;
        r.timestamp += 160;
    }
}

TEST(RtpProfileTest, DatagramsLeftToTheUdpProfile) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    Rtp version1;
    Bytes old = RtpV4(V4{}, version1, Payload(8));
    old[14 + 28] = 0x40;
    Rtp listed;
    listed.csrc = {1, 2, 3};
    Bytes short_list = RtpV4(V4{}, listed, {});
    // The CSRC count says three, only two follow.
    const Bytes cut(short_list.begin(), short_list.end() - 4);
    V4 f;
    f.protocol = 17;
    const Bytes cut_frame =
        Cat({Ethernet(0x0800), Ipv4(f, cut.size() - 34), Bytes(cut.begin() + 34, cut.end())});
    Bytes fixed_length = cut_frame;
    // This is 62 - 34 = 28 octets, UDP header included. The IP and UDP lengths then agree and the
    // CSRC count alone is wrong: it asks for 24 octets of RTP header where 20 are left.
    fixed_length[14 + 20 + 5] = static_cast<uint8_t>(cut.size() - 34);
    fixed_length[14 + 20 + 4] = 0;
    const Case cases[] = {
        {"odd destination port", RtpV4(V4{}, Rtp{}, Payload(8), 4000, 5005)},
        {"version 1", old},
        {"CSRC list beyond the datagram", fixed_length},
        {"shorter than the fixed header",
         Cat({Ethernet(0x0800), Ipv4(f, 8 + 11), Udp(4000, 5004, 11), Payload(11)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe(kRtpTree);
        const Pipe::Trip trip = pipe.Send(c.frame);
        ASSERT_GE(trip.packet.size(), 3u);
        EXPECT_EQ(trip.packet[2], 0xF3);
        EXPECT_EQ(trip.out, c.frame);
    }
}

TEST(RtpProfileTest, ContextDumpsNameThePayloadType) {
    for (const auto& [type, name] : {std::pair<uint8_t, const char*>{8, " [PCMA]"},
                                     {96, " [pt=96]"},
                                     {0, " [PCMU]"},
                                     {17, " [DVI4]"}}) {
        Pipe pipe(kRtpTree);
        Rtp r;
        r.payload_type = type;
        V4 f;
        f.id = 0x10;
        (void)pipe.Send(RtpV4(f, r, Payload(4)));
        TextStream near;
        FlowContext(pipe)->dump(near, 1, true);
        EXPECT_EQ(near.text,
                  "[ 0] [RTP/UDP/IP/Ethernet] [used: 1]\n"
                  "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2: udp 4000 "
                  "> 5004: rtp(11223344)" +
                      std::string(name) + "\n");
        TextStream far;
        // The far end prints from the header rebuilt in its buffer, so equal text shows that both
        // contexts agree.
        pipe.far.decompressor->contexts.at(0)->dump(far, 1, true);
        EXPECT_EQ(far.text,
                  "[ 0] [RTP/UDP/IP/Ethernet] [used: 1]\n"
                  "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2: udp 4000 "
                  "> 5004: rtp(11223344)" +
                      std::string(name) + "\n");
    }
    EXPECT_EQ(rtp::payload_type_name(2), nullptr);
    EXPECT_STREQ(rtp::payload_type_name(34), "H263");
}

}  // namespace
}  // namespace rohc

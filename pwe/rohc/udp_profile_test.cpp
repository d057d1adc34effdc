#include "pwe/rohc/udp_profile.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "pwe/rohc/flow_test_support.h"
#include "pwe/rohc/rtp_profile.h"

namespace rohc {
namespace {

using namespace flow_test;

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

Bytes UdpV4(V4 f, uint16_t source, uint16_t destination, const Bytes& payload,
            uint16_t checksum = 0) {
    f.protocol = 17;
    return Cat({Ethernet(0x0800), Ipv4(f, 8 + payload.size()),
                Udp(source, destination, payload.size(), checksum), payload});
}
Bytes UdpV6(V6 f, uint16_t source, uint16_t destination, const Bytes& payload, uint16_t checksum) {
    f.next_header = 17;
    return Cat({Ethernet(0x86DD), Ipv6(f, 8 + payload.size()),
                Udp(source, destination, payload.size(), checksum), payload});
}

const auto* FlowContext(const Pipe& pipe) {
    const auto* c = pipe.near.compressor->roots.at(0);
    while (!c->children.empty()) c = c->children[0];
    return c;
}

TEST(UdpProfileTest, FlowAgainstHandWrittenPackets) {
    FixedMsn msn(0x0300);
    Pipe pipe(0x13);
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    const Bytes payload = Payload(6);
    V4 f;
    f.id = 0;
    f.df = true;
    const Bytes frame = UdpV4(f, 5000, 6000, payload, 0xBEEF);
    Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    EXPECT_EQ(trip.packet, Cat({{0xFD, 0x00, 0xF3, crc8(0xFF, frame.data(), 42)},
                                {0x30},
                                kDstMac,
                                kSrcMac,
                                {0x40, 0x11},
                                kHostA,
                                kHostB,
                                {0x01, 0x13, 0x88, 0x17, 0x70},
                                {0x07, 0x00, 0x40, 0x00, 0x00, 0x03, 0x01},
                                {0xBE, 0xEF},
                                payload}));
    // The IP-ID stays: constant from the second packet, which starts the
    // co_common chain; then pt_0_crc3 with the checksum behind.
    for (int i = 0; i < 10; ++i) {
        trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame);
        ASSERT_EQ(trip.packet.at(0), kPacketCoCommon);
    }
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    EXPECT_EQ(trip.packet,
              Cat({{static_cast<uint8_t>(0x0C << 3 | crc3(7, frame.data(), 42)), 0x00, 0xBE, 0xEF},
                   payload}));
}

// Long flows: the checksum travels when the flow carries one, and always
// over IPv6.
TEST(UdpProfileTest, ChecksumsByFamily) {
    struct Case {
        const char* what;
        bool v6;
        uint16_t checksum;
        size_t header_bytes;  // per compressed packet once settled
    };
    const Case cases[] = {
        {"IPv4 without checksums", false, 0, 2},
        {"IPv4 with checksums", false, 0x1234, 4},
        {"IPv6 with checksums", true, 0x1234, 4},
        {"IPv6 checksum 0", true, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedMsn msn(0xFFF0);
        Pipe pipe(0x13);
        V4 f4;
        V6 f6;
        for (int i = 0; i < 200; ++i) {
            ++f4.id;
            const Bytes payload = Payload(20 + i % 9, static_cast<uint8_t>(i));
            const uint16_t checksum = c.checksum == 0 ? 0 : static_cast<uint16_t>(c.checksum + i);
            const Bytes frame = c.v6 ? UdpV6(f6, 1234, 4321, payload, checksum)
                                     : UdpV4(f4, 1234, 4321, payload, checksum);
            const Pipe::Trip trip = pipe.Send(frame);
            ASSERT_EQ(trip.out, frame) << i;
            ASSERT_GE(trip.packet.size(), payload.size());
            if (i > 20) {
                EXPECT_EQ(trip.packet.size() - payload.size(), c.header_bytes) << i;
            }
        }
        const auto* context = dynamic_cast<const UdpEth::CompressorContext*>(FlowContext(pipe));
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->checksum_used, c.v6 || c.checksum != 0 ? 1 : 0);
    }
}

TEST(UdpProfileTest, DatagramsLeftToTheIpProfile) {
    struct Case {
        const char* what;
        Bytes frame;
    };
    const Bytes payload = Payload(12);
    Bytes long_length = UdpV4(V4{}, 1000, 2000, payload);
    long_length[14 + 20 + 5] = 30;
    const Case cases[] = {
        {"DNS query", UdpV4(V4{}, 1000, 53, payload)},
        {"DNS answer", UdpV4(V4{}, 53, 1000, payload)},
        {"LLMNR", UdpV4(V4{}, 1000, 5355, payload)},
        {"UDP length beyond the datagram", long_length},
        {"UDP header cut",
         Cat({Ethernet(0x0800), Ipv4(V4{.protocol = 17}, 6), Bytes{0x03, 0xE8, 0x07, 0xD0, 0, 8}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe(0x13);
        const Pipe::Trip trip = pipe.Send(c.frame);
        ASSERT_GE(trip.packet.size(), 3u);
        EXPECT_EQ(trip.packet[2], 0xF1);
        EXPECT_EQ(trip.out, c.frame);
    }
}

// A second flow between the same hosts is set up through an IR-CR whose IP
// part is a single level octet: addresses and protocol from the first flow.
TEST(UdpProfileTest, ReplicationSendsTheIpLevelOctet) {
    FixedMsn msn(0x0500);
    Pipe pipe(0x13);
    V4 f;
    for (int i = 0; i < 10; ++i) {
        ++f.id;
        const Bytes frame = UdpV4(f, 1000, 2000, Payload(10));
        ASSERT_EQ(pipe.Send(frame).out, frame);
    }
    ++f.id;
    const Bytes frame = UdpV4(f, 1001, 2001, Payload(10));
    const Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    ASSERT_GE(trip.packet.size(), 13u);
    EXPECT_EQ(trip.packet[0], kPacketIrCr);
    EXPECT_EQ(trip.packet[2], 0xF3);
    // Ethernet flags 0x40 (from the reference) with bit 5: the IP level
    // octet 0x03 | innermost follows; then the UDP part.
    EXPECT_EQ(Bytes(trip.packet.begin() + 5, trip.packet.begin() + 12),
              (Bytes{0x60, 0x43, 0x00, 0x03, 0xE9, 0x07, 0xD1}));
    for (int i = 0; i < 30; ++i) {
        ++f.id;
        const Bytes next = UdpV4(f, i % 2 == 0 ? 1001 : 1000, i % 2 == 0 ? 2001 : 2000,
                                 Payload(10, static_cast<uint8_t>(i)));
        ASSERT_EQ(pipe.Send(next).out, next) << i;
    }
}

TEST(UdpProfileTest, ContextDumps) {
    FixedMsn msn(0x0100);
    Pipe pipe(0x13);
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    V4 f;
    f.id = 7;
    (void)pipe.Send(UdpV4(f, 1000, 2000, Payload(4), 0x0101));
    TextStream near;
    FlowContext(pipe)->dump(near, 2, true);
    EXPECT_EQ(near.text,
              "[ 0] [UDP/IP/Ethernet] [used: 1]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2, i=1 "
              "ip-id-beh=3 (ref=ff06), r=0: udp 1000 > 2000, cksum=1\n");
    TextStream far;
    pipe.far.decompressor->contexts.at(0)->dump(far, 1, true);
    EXPECT_EQ(far.text,
              "[ 0] [UDP/IP/Ethernet] [used: 1]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2: udp 1000 > "
              "2000\n");
}

}  // namespace
}  // namespace rohc

/*
 * Sends ESP frames over Ethernet and IPv4 through a compressor and decompressor pair. In the first
 * two tests every decoded frame must equal the one sent; the first also compares whole packets
 * with octets written by hand, and the second crosses a change of the sequence number's high half.
 * The third reads the text of a compressor context dump.
 */
#include "pwe/rohc/esp_profile.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "pwe/rohc/flow_test_support.h"

namespace rohc {
namespace {

using namespace flow_test;

constexpr int32_t kEspTree = 0x0B;  // Ethernet, IP, ESP

// Sets protocol 50, which the profile's parse demands, and adds the eight ESP header octets to the
// length given to Ipv4. The V4 is a copy, so the caller's stays as it was.
Bytes EspV4(V4 f, uint32_t spi, uint32_t sequence, const Bytes& payload) {
    f.protocol = 50;
    return Cat({Ethernet(0x0800), Ipv4(f, 8 + payload.size()), Be32(spi), Be32(sequence), payload});
}

TEST(EspProfileTest, FlowAgainstHandWrittenPackets) {
    Pipe pipe(kEspTree);
    pipe.options.Of(RohcOption::kCompressorN) = 0;
    const Bytes payload = Payload(24);
    V4 f;
    f.id = 0x0100;
    Bytes frame = EspV4(f, 0xCAFE0001, 0x00012345, payload);
    Pipe::Trip trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // A reorder ratio of one quarter in the IP dynamic part; the MSN is the
    // low half of the sequence number, the high half follows.
    EXPECT_EQ(trip.packet, Cat({{0xFD, 0x00, 0xF2, crc8(0xFF, frame.data(), 42)},
                                {0x30},
                                kDstMac,
                                kSrcMac,
                                {0x40, 0x32},
                                kHostA,
                                kHostB,
                                {0xCA, 0xFE, 0x00, 0x01},
                                {0x0B, 0x00, 0x40, 0x01, 0x00, 0x23, 0x45},
                                {0x00, 0x01},
                                payload}));
    // Sequential IP-IDs: a co_common chain, then pt_0_crc3.
    for (uint32_t i = 1; i <= 10; ++i) {
        // IP-ID and sequence number rise together, so their difference stays constant.
        ++f.id;
        frame = EspV4(f, 0xCAFE0001, 0x00012345 + i, payload);
        trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame);
        ASSERT_EQ(trip.packet.at(0), kPacketCoCommon);
    }
    ++f.id;
    frame = EspV4(f, 0xCAFE0001, 0x00012350, payload);
    trip = pipe.Send(frame);
    EXPECT_EQ(trip.out, frame);
    // The MSN is 0x2350, whose low four bits are zero, so the first octet holds just the CRC-3. It
    // covers 42 octets: 14 Ethernet, 20 IPv4 and 8 ESP.
    EXPECT_EQ(trip.packet,
              Cat({{static_cast<uint8_t>(0x00 << 3 | crc3(7, frame.data(), 42)), 0x00}, payload}));
}

TEST(EspProfileTest, SequenceAcrossAMultipleOf65536) {
    Pipe pipe(kEspTree);
    V4 f;
    f.df = true;
    f.id = 0;
    int co_common_with_high_half = 0;
    // 256 frames on each side of the point where the MSN wraps from 0xFFFF to 0.
    for (uint32_t sequence = 0x0002FF00; sequence < 0x00030100; ++sequence) {
        const Bytes payload = Payload(16, static_cast<uint8_t>(sequence));
        const Bytes frame = EspV4(f, 0x00000777, sequence, payload);
        const Pipe::Trip trip = pipe.Send(frame);
        ASSERT_EQ(trip.out, frame) << std::hex << sequence;
        if (sequence == 0x00030000) {
            ASSERT_EQ(trip.packet.at(0), kPacketCoCommon);
            // The high half closes the fields.
            const size_t fields_end = trip.packet.size() - payload.size();
            EXPECT_EQ(Bytes(trip.packet.begin() + fields_end - 2, trip.packet.begin() + fields_end),
                      (Bytes{0x00, 0x03}));
            ++co_common_with_high_half;
        }
    }
    // Shows that the loop reached the boundary and its checks ran.
    EXPECT_EQ(co_common_with_high_half, 1);
}

TEST(EspProfileTest, ContextDumpShowsTheSpi) {
    Pipe pipe(kEspTree);
    (void)pipe.Send(EspV4(V4{}, 0x0A0B0C0D, 1, Payload(8)));
    // Root, child, grandchild: the Ethernet, IP and ESP contexts.
    const auto* c = pipe.near.compressor->roots.at(0)->children.at(0)->children.at(0);
    struct Text : rohc_stream {
        int vprintf(const char* fmt, va_list args) override {
            char line[512];
            const int n = vsnprintf(line, sizeof line, fmt, args);
            text += line;
            return n;
        }
        void command(Writable&, int, const char* const[]) override {}
        std::string text;
    } stream;
    // Level 1, because level 0 returns before the SPI is printed.
    c->dump(stream, 1, true);
    EXPECT_EQ(stream.text,
              "[ 0] [ESP/IP/Ethernet] [used: 1]\n"
              "- 02:00:00:00:00:01 > 00:11:22:33:44:55; IPv4 10.0.0.1 > 10.0.0.2: esp 0a0b0c0d\n");
}

}  // namespace
}  // namespace rohc

#include "net/sat/l2tp_protocol.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/compress.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/l2tp_compression.h"
#include "net/sat/sat_test_helpers.h"

namespace {

using Morvane::IPv4Protocol;
using Morvane::L2TPCompressionLayer;
using Morvane::L2tpProtocol;
using Morvane::Testing::Format;
using Morvane::Testing::RecordingWritable;
using namespace Morvane::SatTest;

const uint8_t kLan[4] = {192, 168, 1, 5};
const uint8_t kFar[4] = {172, 16, 0, 9};

// Every reading of the wall clock is 250 us after the one before, so each
// measurement takes exactly 0.25 ms.
class SteppingClock : public Morvane::Clock {
  public:
    SteppingClock() { Morvane::SetClock(this); }
    ~SteppingClock() override { Morvane::SetClock(nullptr); }
    void Now(timeval* now) override {
        now->tv_sec = static_cast<time_t>(m_us / 1000000);
        now->tv_usec = static_cast<suseconds_t>(m_us % 1000000);
        m_us += m_step_us;
    }
    int64_t m_step_us = 250;
    int Set(const timeval&) override { return -1; }
    int Adjust(const timeval&, timeval*) override { return -1; }

  private:
    int64_t m_us = 1700000000ll * 1000000 + 999900;  // the first step crosses a second
};

// An L2TP packet: prefix, IPv4 header (protocol 115), 16 bytes of L2TP
// headers to fill the 40-byte block, then the payload.
Bytes L2tpPacket(const Bytes& payload, uint16_t fragment_word = 0) {
    Bytes l2tp(16);
    for (size_t i = 0; i < l2tp.size(); ++i) l2tp[i] = static_cast<uint8_t>(0xC0 + i);
    l2tp.insert(l2tp.end(), payload.begin(), payload.end());
    Bytes packet = Ipv4Packet(0x0001, 115, kLan, kFar, l2tp);
    Put16(packet, 10, fragment_word);
    return packet;
}

Bytes Text(size_t n) {
    Bytes bytes(n);
    const char* words = "the quick brown fox jumps over the lazy dog ";
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(words[i % 44]);
    return bytes;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Upper statistics stand-in -> IPv4 with the L2TP handler -> VLAN layer
// stand-in, pass-through off.
struct Chain {
    Chain() {
        ipv4.SetL2tpHandler(&l2tp);
        ipv4.SetUpper(&upper);
        ipv4.SetLower(&lower);
        EXPECT_TRUE(options.Parse("[L2TP]\npassthru = 0\n", false));
        EXPECT_TRUE(l2tp.Reload(&options));
        EXPECT_FALSE(l2tp.IsPassthru());
    }
    L2TPCompressionLayer& compression() { return l2tp.Compression(); }
    uint32_t Stat(int i) { return compression().Stats().GetUInt(i); }

    Options options;
    Recorder upper{"upper"}, lower{"lower"};
    L2tpProtocol l2tp;
    IPv4Protocol ipv4;
};

TEST(L2tpProtocolTest, PassThroughIsTheDefaultAndOnlyGroupL2tpChangesIt) {
    L2tpProtocol l2tp;
    Recorder upper, lower;
    l2tp.SetUpper(&upper);
    l2tp.SetLower(&lower);
    EXPECT_TRUE(l2tp.IsPassthru());
    const Bytes packet = L2tpPacket(Text(500));
    ASSERT_TRUE(l2tp.PushDown(BufferOf(packet)));
    ASSERT_TRUE(l2tp.PushUp(BufferOf(packet)));
    EXPECT_EQ(BytesOf(lower.m_down.at(0)), packet);
    EXPECT_EQ(BytesOf(upper.m_up.at(0)), packet);

    Options off, none, on;
    ASSERT_TRUE(off.Parse("[L2TP]\npassthru = 0\n", false));
    ASSERT_TRUE(none.Parse("[IPV4]\nipv4_debug_level = 1\n", false));
    ASSERT_TRUE(on.Parse("[l2tp]\n", false));  // an empty group: the default, 1
    EXPECT_TRUE(l2tp.Reload(&off));
    EXPECT_FALSE(l2tp.IsPassthru());
    EXPECT_TRUE(l2tp.Reload(&none));
    EXPECT_FALSE(l2tp.IsPassthru());
    EXPECT_TRUE(l2tp.Reload(nullptr));
    EXPECT_FALSE(l2tp.IsPassthru());
    EXPECT_TRUE(l2tp.Reload(&on));
    EXPECT_TRUE(l2tp.IsPassthru());

    // Nobody to take it: released, still true.
    L2tpProtocol alone;
    MssgBuf* down = BufferOf(packet);
    MssgBuf* up = BufferOf(packet);
    // Counted after the allocations, which may have grown the pool.
    const uint32_t free_before = MssgBuf::FreeCount();
    EXPECT_TRUE(alone.PushDown(down));
    EXPECT_TRUE(alone.PushUp(up));
    EXPECT_EQ(MssgBuf::FreeCount(), free_before + 2);
}

TEST(L2tpProtocolTest, PayloadIsCompressedGoingDownAndRestoredComingUp) {
    Chain chain;
    const Bytes payload = Text(1000);
    const Bytes packet = L2tpPacket(payload);
    ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(packet)));
    ASSERT_EQ(chain.lower.m_down.size(), 1u);
    const Bytes sent = BytesOf(chain.lower.m_down[0]);

    // The 40-byte block unchanged, the header (1000 << 2 | zlib), then what
    // zlib itself makes of the payload.
    uLongf zlength = compressBound(1000);
    Bytes zbytes(zlength);
    ASSERT_EQ(compress(zbytes.data(), &zlength, payload.data(), 1000), Z_OK);
    zbytes.resize(zlength);
    const Bytes block(packet.begin(), packet.begin() + 40);
    EXPECT_EQ(sent, Cat(Cat(block, {0x0F, 0xA1}), zbytes));
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kCompressed), 1u);
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kClearTextBytes), 1000u);
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kCompressedBytes), 2u + zlength);
    EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumTxL2tpPkts), 1u);

    // What the peer sent, arriving: the packet as it left the LAN.
    ASSERT_TRUE(chain.ipv4.PushUp(BufferOf(sent)));
    ASSERT_EQ(chain.upper.m_up.size(), 1u);
    EXPECT_EQ(BytesOf(chain.upper.m_up[0]), packet);
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kDecompressed), 1u);
    EXPECT_EQ(chain.ipv4.Stats().GetUInt(IPv4Protocol::kNumRxL2tpPkts), 1u);
}

TEST(L2tpProtocolTest, SmallAndStoredPayloadsTravelBehindAnAlgorithmZeroHeader) {
    Chain chain;
    // 90 bytes behind the block: not above the threshold.
    const Bytes packet = L2tpPacket(Text(90));
    ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(packet)));
    const Bytes block(packet.begin(), packet.begin() + 40);
    EXPECT_EQ(BytesOf(chain.lower.m_down.at(0)), Cat(Cat(block, {0x01, 0x68}), Text(90)));
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kSmallPackets), 1u);
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kCompressedBytes), 92u);

    // Random bytes do not shrink: sent as they are.
    Bytes noise(300);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    const Bytes noisy = L2tpPacket(noise);
    ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(noisy)));
    const Bytes noisy_block(noisy.begin(), noisy.begin() + 40);
    EXPECT_EQ(BytesOf(chain.lower.m_down.at(1)), Cat(Cat(noisy_block, {0x04, 0xB0}), noise));
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kUncompressible), 1u);

    // Arriving with an algorithm-0 header: counted, header gone, delivered.
    ASSERT_TRUE(chain.ipv4.PushUp(BufferOf(Cat(Cat(block, {0x01, 0x68}), Text(90)))));
    EXPECT_EQ(BytesOf(chain.upper.m_up.at(0)), Cat(block, Text(90)));
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kNotCompressed), 1u);
}

TEST(L2tpProtocolTest, WhatCannotBeHandledIsReleasedUnderTheLayersNames) {
    Chain chain;
    const Bytes empty = L2tpPacket({});
    const Bytes block(empty.begin(), empty.begin() + 40);
    const Bytes short_packet(block.begin(), block.begin() + 39);
    Bytes ipv6 = L2tpPacket(Text(100));
    ipv6[4] = 0x65;

    struct Case {
        const char* what;
        Bytes bytes;
        bool up;
        const char* owner;
    };
    const Case cases[] = {
        {"39 bytes up", short_packet, true, "L2tpProtocol::PushUp"},
        {"39 bytes down", short_packet, false, "L2tpProtocol::PushDown"},
        {"not IPv4 up", ipv6, true, "L2tpProtocol::PushUp"},
        {"corrupt zlib up", Cat(Cat(block, {0x0F, 0xA1}), Text(50)), true, "Compression"},
        {"other algorithm up", Cat(Cat(block, {0x0F, 0xA2}), Text(50)), true, "Compression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buffer = BufferOf(c.bytes);
        const uint32_t free_before = MssgBuf::FreeCount();
        EXPECT_TRUE(c.up ? chain.l2tp.PushUp(buffer) : chain.l2tp.PushDown(buffer));
        EXPECT_EQ(chain.upper.Taken() + chain.lower.Taken(), 0u);
        EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
        EXPECT_STREQ(buffer->m_releaser, c.owner);
    }
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kFailedToDecompress), 2u);

    // The upper layer refusing a restored packet: released too.
    chain.upper.m_refuse = true;
    MssgBuf* stored = BufferOf(Cat(Cat(block, {0x01, 0x68}), Text(90)));
    EXPECT_TRUE(chain.l2tp.PushUp(stored));
    EXPECT_STREQ(stored->m_releaser, "L2tpProtocol::PushUp");

    // A compressed packet the lower layer refuses stays with the caller.
    chain.lower.m_refuse = true;
    MssgBuf* refused = BufferOf(L2tpPacket(Text(1000)));
    EXPECT_FALSE(chain.l2tp.PushDown(refused));
    EXPECT_EQ(refused->m_free, 0);
    MssgBuf::Release(refused, "test");

    // No room in front to put the block back behind the compression header.
    chain.lower.m_refuse = false;
    MssgBuf* tight = BufferOf(L2tpPacket(Text(1000)), 0);
    EXPECT_TRUE(chain.l2tp.PushDown(tight));
    EXPECT_STREQ(tight->m_releaser, "L2tpProtocol::PushDown");

    // Nor for the header itself: the compressor says the packet must go.
    MssgBuf* bare = BufferOf(Text(1000), 1);
    EXPECT_FALSE(chain.compression().Compress(bare));
    EXPECT_EQ(BytesOf(bare), Text(1000));
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kFailedToCompress), 1u);
    MssgBuf::Release(bare, "test");
}

TEST(L2tpProtocolTest, FragmentsCrossUncompressedBothWays) {
    Chain chain;
    // More fragments, then a last fragment at offset 185 (1480 bytes) that is
    // shorter than the header block.
    const Bytes first = L2tpPacket(Text(1000), 0x2000);
    Bytes last = Ipv4Packet(0x0001, 115, kLan, kFar, Text(8));
    Put16(last, 10, 0x00B9);
    for (const Bytes& fragment : {first, last}) {
        ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(fragment)));
        ASSERT_TRUE(chain.ipv4.PushUp(BufferOf(fragment)));
    }
    ASSERT_EQ(chain.lower.m_down.size(), 2u);
    ASSERT_EQ(chain.upper.m_up.size(), 2u);
    EXPECT_EQ(BytesOf(chain.lower.m_down[0]), first);
    EXPECT_EQ(BytesOf(chain.lower.m_down[1]), last);
    EXPECT_EQ(BytesOf(chain.upper.m_up[0]), first);
    EXPECT_EQ(BytesOf(chain.upper.m_up[1]), last);
    for (int i = 0; i < L2TPCompressionLayer::kCompressEfficiency; ++i) {
        EXPECT_EQ(chain.Stat(i), 0u) << chain.compression().Stats().GetName(i);
    }
}

std::string Console(L2TPCompressionLayer& layer, RecordingWritable& out,
                    std::initializer_list<const char*> words) {
    std::vector<const char*> argv(words);
    Morvane::L2tpCompressCommand(&layer, &out, static_cast<int>(argv.size()), argv.data());
    return out.Take();
}

std::string Stats(uint32_t small, uint32_t compressed, uint32_t decompressed,
                  uint32_t compressed_bytes, uint32_t clear_bytes, double efficiency,
                  double ctime_min, double ctime_max, double ctime_avg, double dtime_min,
                  double dtime_max, double dtime_avg) {
    return Format(
        "SmallPackets = %u\nCompressed = %u\nDecompressed = %u\nFailedToCompress = 0\n"
        "NotCompressed = 0\nFailedToDecompress = 0\nUncompressible = 0\n"
        "CompressedBytes = %u\nClearTextBytes = %u\nCompressEfficiency = %f\n"
        "CompressTimeMin = %f\nCompressTimeMax = %f\nCompressTimeAverage = %f\n"
        "DecompressTimeMin = %f\nDecompressTimeMax = %f\nDecompressTimeAverage = %f\n"
        "PushthruRefused = 0\nPushthruFailed = 0\n",
        small, compressed, decompressed, compressed_bytes, clear_bytes, efficiency, ctime_min,
        ctime_max, ctime_avg, dtime_min, dtime_max, dtime_avg);
}

TEST(L2tpCompressionTest, StatsTranscriptWithExactTimings) {
    SteppingClock clock;
    Chain chain;
    RecordingWritable out;
    L2TPCompressionLayer& layer = chain.compression();
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "stats"}),
              Stats(0, 0, 0, 0, 0, 0.0, 100.0, 0.0, 0.0, 100.0, 0.0, 0.0));

    const Bytes payload(1000, 0x5A);
    ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(L2tpPacket(payload))));
    ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(L2tpPacket(Text(60)))));
    ASSERT_TRUE(chain.ipv4.PushUp(chain.lower.m_down[0]));
    chain.lower.m_down.erase(chain.lower.m_down.begin());
    const uint32_t zlength = chain.Stat(L2TPCompressionLayer::kCompressedBytes) - 62u;
    const double efficiency = 100.0 - 100.0 * (zlength + 62.0) / 1060.0;
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "stats"}),
              Stats(1, 1, 1, zlength + 62, 1060, efficiency, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25));

    // A reload and the console's reset both bring every figure back.
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "params", "set", "Threshold", "2000"}),
              "Threshold = 2000\n");
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "reset"}), "");
    EXPECT_EQ(layer.Compressor().GetThreshold(), 2000);
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "stats"}),
              Stats(0, 0, 0, 0, 0, 0.0, 100.0, 0.0, 0.0, 100.0, 0.0, 0.0));
    ASSERT_TRUE(chain.ipv4.PushDown(BufferOf(L2tpPacket(payload))));
    EXPECT_EQ(chain.Stat(L2TPCompressionLayer::kSmallPackets), 1u);
    EXPECT_TRUE(chain.l2tp.Reload(&chain.options));
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "stats"}),
              Stats(0, 0, 0, 0, 0, 0.0, 100.0, 0.0, 0.0, 100.0, 0.0, 0.0));
}

TEST(L2tpCompressionTest, AverageMinimumAndMaximumFollowEachMeasurement) {
    SteppingClock clock;
    L2TPCompressionLayer layer;
    layer.ApplyThreshold();
    auto figure = [&](int i) { return layer.Stats().GetValue(i).AsDouble(); };
    // 150 ms is above the starting minimum of 100 ms, which it leaves alone.
    for (int64_t step : {250, 1000, 100, 150000}) {
        clock.m_step_us = step;
        MssgBuf* buffer = BufferOf(Text(400));
        ASSERT_TRUE(layer.Compress(buffer));
        MssgBuf::Release(buffer, "test");
    }
    EXPECT_DOUBLE_EQ(figure(L2TPCompressionLayer::kCompressTimeMin), 0.1);
    EXPECT_DOUBLE_EQ(figure(L2TPCompressionLayer::kCompressTimeMax), 150.0);
    EXPECT_DOUBLE_EQ(figure(L2TPCompressionLayer::kCompressTimeAverage),
                     (0.25 + 1.0 + 0.1 + 150.0) / 4);
    // Packets that were not compressed are not timed.
    clock.m_step_us = 5000;
    MssgBuf* small = BufferOf(Text(50));
    ASSERT_TRUE(layer.Compress(small));
    MssgBuf::Release(small, "test");
    EXPECT_DOUBLE_EQ(figure(L2TPCompressionLayer::kCompressTimeMax), 150.0);
    EXPECT_DOUBLE_EQ(figure(L2TPCompressionLayer::kDecompressTimeMin), 100.0);
    EXPECT_DOUBLE_EQ(figure(L2TPCompressionLayer::kDecompressTimeMax), 0.0);
}

TEST(L2tpCompressionTest, ConsoleUsageAndDebugMembership) {
    L2TPCompressionLayer layer;
    RecordingWritable out;
    const std::string usage = "Usage: params|stats|reset\n";
    EXPECT_EQ(Console(layer, out, {"l2tp_compress"}), usage);
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "bogus"}), usage);
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "params"}), "Threshold = 90\n");

    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "debug"}), "");
    EXPECT_EQ(layer.DebugChannel().GetLevel(&out), 3);
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "debug", "7"}), "");
    EXPECT_EQ(layer.DebugChannel().GetLevel(&out), 7);
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "debug", "on"}), "");
    EXPECT_EQ(layer.DebugChannel().GetLevel(&out), 3);

    // A member sees why a packet was dropped.
    MssgBuf* corrupt = BufferOf({0x0F, 0xA1, 1, 2, 3, 4});
    EXPECT_FALSE(layer.Decompress(corrupt));
    MssgBuf::Release(corrupt, "test");
    EXPECT_EQ(out.Take(),
              "L2TPCompressionLayer::Decompress -- result 2: failed to uncompress buffer\n");

    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "debug", "off"}),
              "Quenching Compression debug output\n");
    EXPECT_EQ(layer.DebugChannel().GetLevel(&out), -1);
    EXPECT_EQ(Console(layer, out, {"l2tp_compress", "debug", "loud"}),
              "Usage: debug [on|off|<level>]\n");
    EXPECT_EQ(layer.DebugChannel().GetLevel(&out), -1);
}

}  // namespace

/*
 * Drives the layer with literal wire bytes, repetitive text and fixed noise, and checks the bytes
 * left in the buffer, the counters, the trace lines and the console replies. Packets go straight
 * through CompressMssg and DecompressMssg, while console words go through UdpCompressCommand with
 * a recording writable that gives back what was printed. The timing test installs a clock that it
 * steps by hand. Each test builds its own layer, so no counts carry over from one to the next.
 */
#include "accel/udp/compression_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/compress.h"

namespace Morvane {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::DataOf;
using Testing::Format;
using Testing::RecordingWritable;

// Each read of the wall clock moves it by the next step, so a timing is
// exactly the step between its two reads.
class SteppingClock : public Clock {
  public:
    // The clock is installed globally and nullptr is put back at the end, so an instance has to
    // outlive the packets it times.
    SteppingClock() { SetClock(this); }
    ~SteppingClock() override { SetClock(nullptr); }
    void Now(timeval* now) override {
        // The time is written out before the step is applied. With steps {1500} the first read
        // gives T and the second T + 1500 us; once the steps run out the clock stands still.
        now->tv_sec = static_cast<time_t>(m_us / 1000000);
        now->tv_usec = static_cast<suseconds_t>(m_us % 1000000);
        if (!m_steps.empty()) {
            m_us += m_steps.front();
            m_steps.erase(m_steps.begin());
        }
    }
    int Set(const timeval&) override { return -1; }
    int Adjust(const timeval&, timeval*) override { return -1; }

    int64_t m_us = 1000000000000;
    std::vector<int64_t> m_steps;
};

// The phrase is 32 bytes long and is appended whole, then cut: Text(91) joins three copies to 96
// bytes and drops the last five. The repeats are what lets deflate shorten even 91 bytes.
Bytes Text(size_t length) {
    const std::string words = "udp payload of a status report, ";
    Bytes b;
    while (b.size() < length) b.insert(b.end(), words.begin(), words.end());
    b.resize(length);
    return b;
}

// The cast holds only for a RecordingWritable, so callers must pass one. Take empties the record,
// so text left from earlier calls does not mix with the next reply.
std::string Console(CompressionLayer& layer, Writable& out, std::vector<const char*> words) {
    UdpCompressCommand(&layer, &out, static_cast<int>(words.size()), words.data());
    return static_cast<RecordingWritable&>(out).Take();
}

std::string Stats(uint32_t small, uint32_t compressed, uint32_t decompressed, uint32_t failed,
                  uint32_t not_compressed, uint32_t failed_decompress, uint32_t uncompressible,
                  uint32_t compressed_bytes, uint32_t clear_bytes, double efficiency, double cmin,
                  double cmax, double cavg, double dmin, double dmax, double davg) {
    return Format(
        "SmallPackets = %u\nCompressed = %u\nDecompressed = %u\nFailedToCompress = %u\n"
        "NotCompressed = %u\nFailedToDecompress = %u\nUncompressible = %u\n"
        "CompressedBytes = %u\nClearTextBytes = %u\nCompressEfficiency = %f\n"
        "CompressTimeMin = %f\nCompressTimeMax = %f\nCompressTimeAverage = %f\n"
        "DecompressTimeMin = %f\nDecompressTimeMax = %f\nDecompressTimeAverage = %f\n"
        "PushthruRefused = 0\nPushthruFailed = 0\n",
        small, compressed, decompressed, failed, not_compressed, failed_decompress, uncompressible,
        compressed_bytes, clear_bytes, efficiency, cmin, cmax, cavg, dmin, dmax, davg);
}

TEST(CompressionLayer, PayloadsAtTheThresholdStayAndLongerOnesAreDeflatedBehindTheHeader) {
    CompressionLayer layer;
    layer.Apply();
    // 90 bytes: stored, header 90 << 2 | 0.
    const Bytes small = Text(90);
    MssgBuf* buffer = BufferOf(small);
    ASSERT_TRUE(layer.CompressMssg(buffer));
    EXPECT_EQ(DataOf(buffer), Testing::Cat({{0x01, 0x68}, small}));
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kSmallPackets), 1u);
    ASSERT_TRUE(layer.DecompressMssg(buffer));
    EXPECT_EQ(DataOf(buffer), small);
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kNotCompressed), 1u);
    MssgBuf::Release(buffer, "test");

    // 91 bytes of text: deflated, header 91 << 2 | 1.
    const Bytes text = Text(91);
    buffer = BufferOf(text);
    ASSERT_TRUE(layer.CompressMssg(buffer));
    const Bytes sent = DataOf(buffer);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], 0x01);
    EXPECT_EQ(sent[1], 0x6d);
    EXPECT_LT(sent.size(), text.size() + 2);
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kCompressed), 1u);
    ASSERT_TRUE(layer.DecompressMssg(buffer));
    EXPECT_EQ(DataOf(buffer), text);
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kDecompressed), 1u);
    MssgBuf::Release(buffer, "test");
}

TEST(CompressionLayer, ReceivedHeadersOfEachAlgorithm) {
    const struct {
        Bytes wire;
        bool taken;
        int counter;
        Bytes left;
    } cases[] = {
        {{0x00, 0x0c, 'a', 'b', 'c'}, true, CompressionLayer::kNotCompressed, {'a', 'b', 'c'}},
        {{0x00, 0x0e, 'a', 'b', 'c'}, false, CompressionLayer::kFailedToDecompress, {}},
        {{0x00, 0x0f, 'a', 'b', 'c'}, false, CompressionLayer::kFailedToDecompress, {}},
        // zlib's algorithm over bytes that are not deflate.
        {{0x00, 0x0d, 'a', 'b', 'c'}, false, CompressionLayer::kFailedToDecompress, {}},
        {{0x00}, false, CompressionLayer::kFailedToDecompress, {}},
    };
    // The low two bits name the algorithm and the rest give the clear length: 0x000c is 3 << 2 | 0
    // and passes three stored bytes, while 0x000e and 0x000f carry 2 and 3 there and are refused.
    // A single byte is too short for the header. A fresh layer per case makes the expected count
    // 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.wire));
        CompressionLayer layer;
        MssgBuf* buffer = BufferOf(c.wire);
        EXPECT_EQ(layer.DecompressMssg(buffer), c.taken);
        EXPECT_EQ(layer.Stats().GetUInt(c.counter), 1u);
        if (c.taken) {
            EXPECT_EQ(DataOf(buffer), c.left);
        }
        MssgBuf::Release(buffer, "test");
    }
}

TEST(CompressionLayer, NoHeadroomIsAHeaderFailureAndNoiseIsUncompressible) {
    CompressionLayer layer;
    RecordingWritable trace;
    RecordingWritable out;
    Console(layer, out, {"udp_compress", "debug", "4"});
    layer.Trace().AddMember(4, &trace);
    const Bytes text = Text(120);
    // Zero headroom leaves no place for the 2-byte header, and the 120 bytes have to stay in the
    // buffer unchanged.
    MssgBuf* buffer = BufferOf(text, 0);
    EXPECT_FALSE(layer.CompressMssg(buffer));
    EXPECT_EQ(DataOf(buffer), text);
    EXPECT_EQ(trace.Take(), "retCompress=6\nHeaderFailure, packet len: 120\n");
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kFailedToCompress), 1u);
    MssgBuf::Release(buffer, "test");

    Bytes noise(200);
    uint32_t x = 5;
    // The fixed seed gives the same bytes on each run. The shift takes bits 23 to 30, because the
    // low bits of such a generator repeat after short periods.
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    buffer = BufferOf(noise);
    EXPECT_TRUE(layer.CompressMssg(buffer));
    // Stored as it came: 200 << 2 | 0 is 800, or 0x0320, and header plus noise make the 202 bytes
    // in the trace.
    EXPECT_EQ(DataOf(buffer), Testing::Cat({{0x03, 0x20}, noise}));
    const std::string traced = trace.Take();
    EXPECT_EQ(traced.rfind("retCompress=3\nUncompressible: ", 0), 0u) << traced;
    EXPECT_NE(traced.find("compressed mssg, compressed size=202\n"), std::string::npos);
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kUncompressible), 1u);
    MssgBuf::Release(buffer, "test");
    layer.Trace().RemoveMember(&trace);
    // The layer is declared first and so destroyed last; both writables must leave its trace
    // before they go out of scope.
    layer.Trace().RemoveMember(&out);
}

TEST(CompressionLayer, CountersAndTimesFollowTheClock) {
    SteppingClock clock;
    CompressionLayer layer;
    RecordingWritable out;
    // Nothing has been timed yet, so the minima show their default of 100.0 and the maxima and
    // averages 0.0.
    EXPECT_EQ(Console(layer, out, {"udp_compress", "stats"}),
              Stats(0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 100.0, 0.0, 0.0, 100.0, 0.0, 0.0));
    const Bytes text = Text(400);
    clock.m_steps = {1500};
    MssgBuf* first = BufferOf(text);
    ASSERT_TRUE(layer.CompressMssg(first));
    // Read before the decompression below restores the length; it includes the 2-byte header.
    const uint32_t z = first->m_length;
    clock.m_steps = {500};
    MssgBuf* second = BufferOf(text);
    ASSERT_TRUE(layer.CompressMssg(second));
    clock.m_steps = {250};
    ASSERT_TRUE(layer.DecompressMssg(first));
    MssgBuf* small = BufferOf(Text(10));
    ASSERT_TRUE(layer.CompressMssg(small));  // not timed
    // Sent bytes are two compressed packets plus 10 + 2 for the stored one; clear bytes are 400 +
    // 400 + 10 = 810. The steps of 1500 and 500 us print as 1.5 and 0.5, which average 1.0.
    const double efficiency = 100.0 - 100.0 * (2.0 * z + 12.0) / 810.0;
    EXPECT_EQ(
        Console(layer, out, {"udp_compress", "stats"}),
        Stats(1, 2, 1, 0, 0, 0, 0, 2 * z + 12, 810, efficiency, 0.5, 1.5, 1.0, 0.25, 0.25, 0.25));
    for (MssgBuf* b : {first, second, small}) MssgBuf::Release(b, "test");
}

TEST(CompressionLayer, AThresholdSetOnTheConsoleWaitsForTheReset) {
    CompressionLayer layer;
    layer.Apply();
    RecordingWritable out;
    EXPECT_EQ(Console(layer, out, {"udp_compress", "params"}), "Threshold = 90\n");
    EXPECT_EQ(Console(layer, out, {"udp_compress", "params", "set", "Threshold", "200"}),
              "Threshold = 200\n");
    // 150 bytes lie between the old threshold of 90 and the new 200. They are still deflated here,
    // because the new value reaches the compressor only with the reset, and count as small after
    // it.
    MssgBuf* buffer = BufferOf(Text(150));
    ASSERT_TRUE(layer.CompressMssg(buffer));
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kCompressed), 1u);
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(Console(layer, out, {"udp_compress", "reset"}), "");
    EXPECT_EQ(Console(layer, out, {"udp_compress", "stats"}),
              Stats(0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 100.0, 0.0, 0.0, 100.0, 0.0, 0.0));
    buffer = BufferOf(Text(150));
    ASSERT_TRUE(layer.CompressMssg(buffer));
    EXPECT_EQ(layer.Stats().GetUInt(CompressionLayer::kSmallPackets), 1u);
    MssgBuf::Release(buffer, "test");
}

TEST(CompressionLayer, ConsoleWords) {
    CompressionLayer layer;
    RecordingWritable out;
    const char* usage = "Usage: params|stats|reset\n";
    // The command word alone, a shortened word, a wrong case and an unknown level are all answered
    // with the usage line.
    for (std::vector<const char*> words : {std::vector<const char*>{"udp_compress"},
                                           {"udp_compress", "stat"},
                                           {"udp_compress", "Reset"},
                                           {"udp_compress", "debug", "loud"}}) {
        EXPECT_EQ(Console(layer, out, words), usage) << words.size();
    }
    // The levels a session joins at, seen through what reaches it.
    const struct {
        std::vector<const char*> words;
        bool level4;
        bool level3;
    } levels[] = {
        {{"udp_compress", "debug"}, false, true},
        {{"udp_compress", "debug", "on"}, false, true},
        {{"udp_compress", "debug", "4"}, true, true},
        {{"udp_compress", "debug", "2"}, false, false},
    };
    // A session gets messages at or below its level, and debug without a number joins at 3. The
    // session ends with each round while the layer lives on, so debug off has to detach it first.
    for (const auto& l : levels) {
        SCOPED_TRACE(l.words.back());
        RecordingWritable session;
        Console(layer, session, l.words);
        ChannelLevelPrintf(&layer.Trace(), 4, "four\n");
        ChannelLevelPrintf(&layer.Trace(), 3, "three\n");
        EXPECT_EQ(session.Take(),
                  std::string(l.level4 ? "four\n" : "") + (l.level3 ? "three\n" : ""));
        EXPECT_EQ(Console(layer, session, {"udp_compress", "debug", "off"}),
                  "Quenching Compression debug output\n");
        // Level 0 lies below every level tried above, so silence shows that the session has left
        // the trace.
        ChannelLevelPrintf(&layer.Trace(), 0, "zero\n");
        EXPECT_EQ(session.Take(), "");
    }
}

}  // namespace
}  // namespace Morvane

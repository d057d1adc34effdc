/*
 * Checks the prefix layer on real buffers: the bytes it writes, who holds the frame after a
 * failure, and what the counters and console show. The fixture owns one layer for each test, so
 * counter values build up within a test and start from 0 in the next. Recording protocols stand in
 * for the neighbouring layers, and Run drives the console through the static Command handler. The
 * buffer count is compared at the end of each test.
 */
#include "crypto/transec_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::DataOf;
using Testing::RecordingProtocol;
using Testing::RecordingWritable;
using Testing::TraceCapture;

class TransecLayerTest : public ::testing::Test {
  protected:
    // The count taken when the fixture was built has to be back, so a test must release each
    // buffer it still holds; one that a neighbouring layer accepted is no longer the test's to
    // release.
    void TearDown() override { EXPECT_EQ(Testing::Outstanding(), m_outstanding); }

    uint32_t Stat(int i) { return m_layer.Stats().GetUInt(i); }
    std::string Run(std::vector<const char*> words) {
        RecordingWritable out;
        // The command word goes in as argv[0], so Run({}) arrives with argc 1 and reaches the
        // usage line.
        words.insert(words.begin(), TransecLayer::kCommand);
        TransecLayer::Command(&m_layer, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    uint32_t m_outstanding = Testing::Outstanding();
    TransecLayer m_layer{1};
};

Bytes Counting(uint32_t n) {
    Bytes bytes(n);
    // The values wrap at 256: in a 300-byte frame, byte 256 is 0 again and the last one is 43.
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST_F(TransecLayerTest, ThePrefixIsTheFramesLengthBigEndian) {
    struct Case {
        Bytes frame;
        Bytes prefix;
    };
    // The two longer frames need more than one length byte, which shows the byte order: 300 is 1 *
    // 256 + 44 (01 2C) and 1500 is 5 * 256 + 220 (05 DC). An empty frame still gets its four
    // bytes.
    const Case cases[] = {
        {{}, {0x00, 0x00, 0x00, 0x00}},
        {{0xAA, 0xBB, 0xCC}, {0x00, 0x00, 0x00, 0x03}},
        {Counting(300), {0x00, 0x00, 0x01, 0x2C}},
        {Counting(1500), {0x00, 0x00, 0x05, 0xDC}},
    };
    for (const Case& c : cases) {
        MssgBuf* buffer = BufferOf(c.frame, 64);
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(m_layer.InsertPrefix(buffer));
        EXPECT_EQ(DataOf(buffer), Testing::Cat({c.prefix, c.frame})) << c.frame.size();
        // 64 bytes of headroom less the four of the prefix.
        EXPECT_EQ(buffer->m_headroom, 60u);
        MssgBuf::Release(buffer, "test");
    }
    EXPECT_EQ(Stat(TransecLayer::kPrefixInserted), 4u);
    EXPECT_EQ(Stat(TransecLayer::kPrefixBypassed), 0u);
}

TEST_F(TransecLayerTest, FlagBit0x80BypassesThePrefixWhateverElseIsSet) {
    struct Case {
        uint32_t flags;
        bool bypass;
    };
    // The last two rows are the near misses: every lower bit set without 0x80, then every bit of
    // the word except 0x80.
    const Case cases[] = {
        {0x00000080, true}, {0x20000080, true},  // a beam-switch announcement's flags
        {0xFFFFFFFF, true}, {0x0000007F, false}, {0xFFFFFF7F, false},
    };
    TraceCapture trace;
    int bypassed = 0;
    for (const Case& c : cases) {
        MssgBuf* buffer = BufferOf({1, 2}, 64);
        ASSERT_NE(buffer, nullptr);
        buffer->m_flags = c.flags;
        ASSERT_TRUE(m_layer.InsertPrefix(buffer));
        EXPECT_EQ(DataOf(buffer), c.bypass ? Bytes({1, 2}) : Bytes({0, 0, 0, 2, 1, 2}))
            << std::hex << c.flags;
        EXPECT_EQ(buffer->m_flags, c.flags);
        if (c.bypass) ++bypassed;
        MssgBuf::Release(buffer, "test");
    }
    // One trace line for each bypassed buffer and none for the prefixed ones.
    EXPECT_EQ(trace.texts(),
              std::vector<std::string>(bypassed, "TransecLayer::InsertPrefix -- bypass packet\n"));
    EXPECT_EQ(Stat(TransecLayer::kPrefixBypassed), 3u);
    EXPECT_EQ(Stat(TransecLayer::kPrefixInserted), 2u);
}

TEST_F(TransecLayerTest, WithoutRoomTheFrameStaysWithTheCallerUnchanged) {
    TraceCapture trace;
    // No room at all, then one byte too few; a partly written prefix would show up in the data or
    // the headroom.
    for (uint32_t headroom : {0u, 3u}) {
        MssgBuf* buffer = BufferOf({7, 8, 9}, headroom);
        ASSERT_NE(buffer, nullptr);
        EXPECT_FALSE(m_layer.InsertPrefix(buffer));
        EXPECT_EQ(DataOf(buffer), Bytes({7, 8, 9}));
        EXPECT_EQ(buffer->m_headroom, headroom);
        EXPECT_EQ(buffer->m_free, 0);
        MssgBuf::Release(buffer, "test");
    }
    // Exactly enough room is enough; a bypass needs none.
    MssgBuf* exact = BufferOf({7}, TransecLayer::kPrefixSize);
    EXPECT_TRUE(m_layer.InsertPrefix(exact));
    EXPECT_EQ(DataOf(exact), Bytes({0, 0, 0, 1, 7}));
    MssgBuf::Release(exact, "test");
    MssgBuf* clear = BufferOf({7}, 0);
    clear->m_flags = TransecLayer::kBypassFlag;
    EXPECT_TRUE(m_layer.InsertPrefix(clear));
    MssgBuf::Release(clear, "test");
    EXPECT_FALSE(m_layer.InsertPrefix(nullptr));
    // Only the headrooms of 0 and 3 count; the null buffer is refused without touching a counter.
    EXPECT_EQ(Stat(TransecLayer::kPrefixNoRoom), 2u);
}

TEST_F(TransecLayerTest, PushDownPrefixesAndARefusalGivesTheFrameBackAsItCame) {
    TraceCapture trace;
    RecordingProtocol lower("lower");
    // No lower layer yet.
    MssgBuf* buffer = BufferOf({5, 6}, 64);
    EXPECT_FALSE(m_layer.PushDown(buffer));
    EXPECT_EQ(DataOf(buffer), Bytes({5, 6}));

    m_layer.SetLower(&lower);
    lower.m_refuse = true;
    EXPECT_FALSE(m_layer.PushDown(buffer));
    EXPECT_EQ(DataOf(buffer), Bytes({5, 6}));
    // A bypassed frame never got a prefix, so a refusal must strip nothing; taking four bytes
    // regardless would eat into these two.
    buffer->m_flags = TransecLayer::kBypassFlag;
    EXPECT_FALSE(m_layer.PushDown(buffer));
    EXPECT_EQ(DataOf(buffer), Bytes({5, 6}));
    buffer->m_flags = 0;

    lower.m_refuse = false;
    // The same buffer goes down for the fourth time, and a single prefix comes out, so no earlier
    // attempt left one behind.
    EXPECT_TRUE(m_layer.PushDown(buffer));
    EXPECT_EQ(lower.Only(), Bytes({0, 0, 0, 2, 5, 6}));
    EXPECT_EQ(Stat(TransecLayer::kTxPackets), 1u);
    // The missing lower layer, the refused prefixed frame and the refused bypass frame.
    EXPECT_EQ(Stat(TransecLayer::kTxRefused), 3u);

    // Without room nothing reaches the lower layer.
    MssgBuf* tight = BufferOf({1}, 2);
    EXPECT_FALSE(m_layer.PushDown(tight));
    // Two refused offers and the accepted one; the frame without room adds none.
    EXPECT_EQ(lower.m_offered, 3);
    MssgBuf::Release(tight, "test");
    EXPECT_FALSE(m_layer.PushDown(nullptr));

    // Received frames climb untouched.
    RecordingProtocol upper("upper");
    m_layer.SetUpper(&upper);
    // The data begins with what would be a valid prefix for one byte, so a layer that stripped on
    // receive would be caught.
    MssgBuf* received = BufferOf({0, 0, 0, 1, 9}, 16);
    EXPECT_TRUE(m_layer.PushUp(received));
    EXPECT_EQ(upper.Only(), Bytes({0, 0, 0, 1, 9}));
}

TEST_F(TransecLayerTest, ReloadReadsTheTransecGroupFromTheDefaults) {
    EXPECT_STREQ(m_layer.GetName().c_str(), "TransecLayer");
    EXPECT_EQ(m_layer.GetInstance(), 1u);
    Options options;
    options.SetValue("TRANSEC", "enc_flag", "1");
    options.SetValue("TRANSEC", "inroute_firmware_transec", "0");
    // No parameter has this name; the key must neither fail the reload nor disturb the other two.
    options.SetValue("TRANSEC", "segment_size", "128");
    EXPECT_TRUE(m_layer.Reload(&options));
    EXPECT_EQ(m_layer.Params().GetInt(TransecLayer::kEncFlag), 1);
    EXPECT_EQ(m_layer.Params().GetInt(TransecLayer::kInrouteFirmwareTransec), 0);

    // A key gone from the group falls back to its default.
    Options fewer;
    // The first reload left inroute_firmware_transec at 0, so reading 1 below proves that the
    // defaults were restored first.
    fewer.SetValue("transec", "enc_flag", "1");
    EXPECT_TRUE(m_layer.Reload(&fewer));
    EXPECT_EQ(m_layer.Params().GetInt(TransecLayer::kInrouteFirmwareTransec), 1);

    Options none;
    EXPECT_TRUE(m_layer.Reload(&none));
    EXPECT_TRUE(m_layer.Reload(nullptr));
    EXPECT_EQ(m_layer.Params().GetInt(TransecLayer::kEncFlag), 0);
    EXPECT_EQ(m_layer.Params().GetInt(TransecLayer::kInrouteFirmwareTransec), 1);
}

TEST_F(TransecLayerTest, ConsoleTranscript) {
    // One inserted prefix gives the statistics a value other than 0 to print, and later to reset.
    MssgBuf* buffer = BufferOf({1}, 64);
    ASSERT_TRUE(m_layer.InsertPrefix(buffer));
    MssgBuf::Release(buffer, "test");

    const std::string usage = "usage: transec_layer stats|params\r\n";
    EXPECT_EQ(Run({}), usage);
    EXPECT_EQ(Run({"bogus"}), usage);
    // The comparison is case-sensitive, so this is an unknown word.
    EXPECT_EQ(Run({"Stats"}), usage);
    EXPECT_EQ(Run({"stats"}),
              "prefix_inserted = 1\nprefix_bypassed = 0\nprefix_no_room = 0\ntx_packets = 0\n"
              "tx_refused = 0\n");
    EXPECT_EQ(Run({"params"}), "enc_flag = 0\ninroute_firmware_transec = 1\n");
    EXPECT_EQ(Run({"params", "set", "enc_flag", "1"}), "enc_flag = 1\n");
    EXPECT_EQ(m_layer.Params().GetInt(TransecLayer::kEncFlag), 1);
    EXPECT_EQ(Run({"stats", "reset"}),
              "prefix_inserted = 0\nprefix_bypassed = 0\nprefix_no_room = 0\ntx_packets = 0\n"
              "tx_refused = 0\n");
    EXPECT_EQ(m_layer.Stats().GetUInt(TransecLayer::kPrefixInserted), 0u);

    // A help request or a missing layer prints nothing.
    RecordingWritable out;
    const char* words[] = {"transec_layer"};
    TransecLayer::Command(&m_layer, &out, -1, words);
    TransecLayer::Command(nullptr, &out, 1, words);
    EXPECT_EQ(out.Take(), "");
}

}  // namespace
}  // namespace Morvane

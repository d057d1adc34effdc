/*
 * Drives both shims between a counting driver below and a recording layer above, and checks
 * frames, counters, traces and the count of pooled buffers. ShimFixture wires the three together:
 * Receive plays the driver handing in a filled buffer, Pull plays the driver asking for a frame
 * and giving it back. Packet fills the headroom with a known byte, so a pulled frame shows which
 * bytes the prefix wrote. Tests that compare Outstanding() with its value at the start must first
 * let go of the buffers that the layer above still holds.
 */
#include "net/sat/fpga_shim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/framework/devices.h"

namespace {

using Morvane::FPGAShim;
using Morvane::TDMAShim;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using Morvane::Testing::TraceLine;

const std::string kPrefixMissing =
    "FPGAShim: PushUpBuffer() - Corrupt MssgBuf (prefix missing or zero)!\n";
const std::string kTooSmall = "FPGAShim: PushUpBuffer() - Corrupt MssgBuf (too small)!\n";
const std::string kOutOfMemory = "FPGAShim: PushUpBuffer() - Out of Memory!\n";

// Counts the kicks, so a test can tell that an accepted PushDown woke the driver.
class TestDriver : public Morvane::Devices::Driver {
  public:
    void EnableTx() override { ++m_kicks; }
    int m_kicks = 0;
};

// The transmit driver's view, holding as many frames as the test says.
class TestTxControl : public Morvane::Devices::TxControl {
  public:
    uint32_t GetQueueDepth() override { return m_depth; }
    uint32_t m_depth = 0;
};

// Adds no behaviour; the tests need just its address, to see that the shim hands back the control
// it was given.
class TestRxControl : public Morvane::Devices::RxControl {};

// Takes what comes up (or refuses it) and serves buffers for pulls; m_on_pull
// runs inside a pull, before it answers.
class Above : public Morvane::Testing::RecordingProtocol {
  public:
    Above() : RecordingProtocol("above", kUp) {}
    // Buffers a test queued but never pulled go back to the pool here.
    ~Above() override {
        for (MssgBuf* b : m_to_pull) MssgBuf::Release(b, "above");
    }
    MssgBuf* PullDown(void* context) override {
        // Counted before the empty check, so a pull that finds nothing still counts.
        ++m_pulls;
        // Runs ahead of the look at m_to_pull, so the callback can push into the shim while the
        // shim is still waiting for this answer.
        if (m_on_pull) m_on_pull();
        if (m_to_pull.empty()) return nullptr;
        MssgBuf* b = m_to_pull.front();
        m_to_pull.erase(m_to_pull.begin());
        (void)context;
        return b;
    }
    std::vector<MssgBuf*> m_to_pull;
    std::function<void()> m_on_pull;
    int m_pulls = 0;
};

MssgBuf* Packet(const Bytes& bytes, uint32_t headroom) {
    MssgBuf* buffer = Morvane::Testing::BufferOf(bytes, headroom, "fpga-test");
    // Known bytes in the headroom, to show which of them the prefix writes.
    if (buffer) memset(buffer->m_data, 0xA5, headroom);
    return buffer;
}

Bytes BytesAt(const uint8_t* data, uint32_t length) { return Bytes(data, data + length); }

// The handle as the shim must store it in the 4 bytes before the frame: big-endian, so 0x01020304
// gives 01 02 03 04.
Bytes HandleBytes(const MssgBuf* buffer) {
    const uint32_t h = buffer->GetHandle();
    return {static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
            static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h)};
}

// A shim over a test driver, with a layer above.
template <typename Shim>
class ShimFixture : public ::testing::Test {
  protected:
    // Both links are needed: the driver calls into the shim for receive and pull, and the shim
    // reaches the driver to kick it after a push. The headroom is fixed at 128 bytes; a derived
    // fixture picks the name and, if it likes, the queue limit.
    explicit ShimFixture(const char* name, uint32_t limit = 128) : m_shim(name, 128, limit) {
        m_driver.SetInterface(&m_shim);
        m_shim.SetDriver(&m_driver);
        m_shim.SetUpper(&m_above);
    }
    uint32_t Stat(const char* name) { return m_shim.Stats().GetUInt(name); }

    // A receive buffer placed as the driver asks, filled with the bytes and
    // handed back with the driver's length.
    bool Receive(const Bytes& bytes, uint32_t align = 16, uint32_t reserve = 0) {
        // The number of integers picks the overload. Receive(b, 64, 6) means alignment 64 and
        // offset 6 with the true length, while Receive(b, 1757, 16, 0) reports 1757 bytes whatever
        // b holds.
        return Receive(bytes, static_cast<uint32_t>(bytes.size()), align, reserve);
    }
    bool Receive(const Bytes& bytes, uint32_t length, uint32_t align, uint32_t reserve) {
        uint8_t* p = m_driver.AllocRxBuffer(1500, align, reserve);
        EXPECT_NE(p, nullptr);
        if (!p) return false;
        // Looked up before ReceiveFrame, which takes the buffer over. Later tests compare this
        // pointer and must not release through it.
        m_received = MssgBuf::FromHandleBeforeData(p);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
        return m_driver.ReceiveFrame(p, length);
    }
    // The frame the driver pulls, or empty; given back to the shim after.
    Bytes Pull(uint8_t* request = nullptr) {
        // A value no real frame has, so a shim that served a frame without setting the length
        // would be noticed.
        uint32_t length = 0xDEAD;
        uint8_t* p = m_driver.PullTxFrame(request, &length);
        // Empty stands for a null answer without ambiguity, since a served frame holds at least
        // the 10 prefix bytes.
        if (!p) return Bytes();
        MssgBuf* buffer = MssgBuf::FromHandleBeforeData(p);
        EXPECT_NE(buffer, nullptr);
        EXPECT_EQ(BytesAt(p - 4, 4), HandleBytes(buffer));
        // Copied out before FreeRxBuffer, after which the memory belongs to the pool again.
        Bytes frame = BytesAt(p, length);
        m_driver.FreeRxBuffer(p);
        return frame;
    }

    // Members are destroyed in reverse order: the driver goes first, then the shim, which can
    // release what it still queues, then the layer above, and the trace capture last.
    TraceCapture m_trace{TraceCapture::kTrace | TraceCapture::kSyslog};
    Above m_above;
    Shim m_shim;
    TestDriver m_driver;
    MssgBuf* m_received = nullptr;  // the driver's buffer of the last Receive
};

class FPGAShimTest : public ShimFixture<FPGAShim> {
  protected:
    FPGAShimTest() : ShimFixture("sat0-rx1") {}
};

class TDMAShimTest : public ShimFixture<TDMAShim> {
  protected:
    TDMAShimTest() : ShimFixture("sat0-tx") {}
};

// The length word is 6 plus the payload: 1 byte gives 7, 5 bytes give 0x0B, and 300 bytes give
// 306, or 0x132. The six bytes after it must still show the 0xA5 that Packet put there.
TEST_F(FPGAShimTest, FramesLeaveWithTheLengthWordInFrontAndTheNextSixBytesUntouched) {
    struct Case {
        Bytes payload;
        uint32_t headroom;
        Bytes frame;  // as the driver must see it
    };
    const Bytes untouched(6, 0xA5);
    const Case cases[] = {
        // The least headroom that reaches the driver: the prefix and the handle.
        {{0x42}, 14, Cat({{0x00, 0x00, 0x00, 0x07}, untouched, {0x42}})},
        {{0x00, 0x01, 0x08, 0x00, 0x45},
         64,
         Cat({{0x00, 0x00, 0x00, 0x0B}, untouched, {0x00, 0x01, 0x08, 0x00, 0x45}})},
        {Bytes(300, 0x11), 128, Cat({{0x00, 0x00, 0x01, 0x32}, untouched, Bytes(300, 0x11)})},
    };
    const uint32_t before = Outstanding();
    uint32_t bytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headroom);
        const int kicks = m_driver.m_kicks;
        ASSERT_TRUE(m_shim.PushDown(Packet(c.payload, c.headroom)));
        EXPECT_EQ(m_driver.m_kicks, kicks + 1);
        // Distinct values around byte 2 show that the pull clears that byte and leaves its
        // neighbours alone.
        uint8_t request[10] = {1, 1, 0x77, 2, 3, 4, 5, 6, 7, 1};
        EXPECT_EQ(Pull(request), c.frame);
        EXPECT_EQ(BytesAt(request, 10), (Bytes{1, 1, 0, 2, 3, 4, 5, 6, 7, 1}));
        // tx_bytes includes the prefix: 11 + 15 + 310 = 336 over the three cases.
        bytes += static_cast<uint32_t>(c.frame.size());
    }
    EXPECT_EQ(Stat("num_push_down"), 3u);
    EXPECT_EQ(Stat("tx_bursts"), 3u);
    EXPECT_EQ(Stat("tx_bytes"), bytes);
    EXPECT_EQ(Stat("tx_errors"), 0u);
    EXPECT_EQ(Outstanding(), before);
}

// Nine bytes is one short of the prefix. The true result means the caller has given the buffer up
// and must not release it again, though nothing was queued and num_push_down stays at 0.
TEST_F(FPGAShimTest, AFrameWithoutRoomForThePrefixIsDroppedAndTaken) {
    const uint32_t before = Outstanding();
    MssgBuf* packet = Packet({1, 2, 3}, 9);
    ASSERT_TRUE(m_shim.PushDown(packet));
    // Reads the buffer after its release, which works as long as nothing allocated since then has
    // taken it over.
    EXPECT_EQ(packet->m_free, 1);
    EXPECT_STREQ(packet->m_releaser, "sat0-rx1");
    EXPECT_EQ(Stat("tx_errors"), 1u);
    EXPECT_EQ(Stat("num_push_down"), 0u);
    EXPECT_EQ(m_shim.GetTxQueueLength(), 0u);
    EXPECT_EQ(Outstanding(), before);
    EXPECT_FALSE(m_shim.PushDown(nullptr));
}

TEST(FPGAShimRefusal, AFullQueueGivesTheBufferBackAsItWas) {
    // No driver is attached and the limit is 2, so nothing drains the queue and the third push has
    // to be refused.
    FPGAShim shim("sat0-rx2", 128, 2);
    const uint32_t before = Outstanding();
    ASSERT_TRUE(shim.PushDown(Packet({1}, 64)));
    ASSERT_TRUE(shim.PushDown(Packet({2}, 64)));
    MssgBuf* refused = Packet({0xDE, 0xAD, 0xBE}, 40);
    EXPECT_FALSE(shim.PushDown(refused));
    // A prefix left behind by the refusal would show here as a headroom of 30 and a length of 13,
    // and a retry by the caller would then send two prefixes.
    EXPECT_EQ(refused->m_headroom, 40u);
    EXPECT_EQ(refused->m_length, 3u);
    EXPECT_EQ(DataOf(refused), (Bytes{0xDE, 0xAD, 0xBE}));
    EXPECT_EQ(refused->m_free, 0);
    EXPECT_EQ(shim.Stats().GetUInt("tx_errors"), 1u);
    EXPECT_EQ(shim.GetTxQueueLength(), 2u);
    MssgBuf::Release(refused, "fpga-test");
    // The shim releases what it still queues.
    {
        FPGAShim gone("gone", 128, 1);
        ASSERT_TRUE(gone.PushDown(Packet({3}, 64)));
    }
    // The two frames still queued in the outer shim account for the difference; the refused buffer
    // and the inner shim's frame are back in the pool.
    EXPECT_EQ(Outstanding(), before + 2);
}

// A fault ends the split but does not take back what went up before it: with a zero word after a
// sound record, that record is delivered, one error is counted and the call returns false. A
// length word of 0x80000001 must be compared as unsigned, or it would pass for a negative and so
// small length.
TEST_F(FPGAShimTest, ReceiveBuffersAreSplitIntoTheirRecords) {
    struct Case {
        const char* what;
        Bytes buffer;
        std::vector<Bytes> packets;
        std::vector<TraceLine> traces;
    };
    const Case cases[] = {
        {"one record", {0x00, 0x00, 0x00, 0x03, 0x45, 0x00, 0x1C}, {{0x45, 0x00, 0x1C}}, {}},
        {"three records",
         {0x00, 0x00, 0x00, 0x02, 0xA1, 0xA2, 0x00, 0x00, 0x00, 0x01, 0xB1, 0x00, 0x00, 0x00, 0x03,
          0xC1, 0xC2, 0xC3},
         {{0xA1, 0xA2}, {0xB1}, {0xC1, 0xC2, 0xC3}},
         {}},
        {"zero length", {0x00, 0x00, 0x00, 0x00, 0x01, 0x02}, {}, {{0, kPrefixMissing}}},
        {"under four bytes", {0x00, 0x00, 0x01}, {}, {{0, kPrefixMissing}}},
        {"empty", {}, {}, {{0, kPrefixMissing}}},
        {"overlong", {0x00, 0x00, 0x00, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05}, {}, {{0, kTooSmall}}},
        {"length word beyond any buffer", {0x80, 0x00, 0x00, 0x01, 0x01}, {}, {{0, kTooSmall}}},
        {"zero after a record",
         {0x00, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x00, 0x00, 0xB1},
         {{0xA1}},
         {{0, kPrefixMissing}}},
        {"overlong after a record",
         {0x00, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x00, 0x02, 0xB1},
         {{0xA1}},
         {{0, kTooSmall}}},
        {"a cut length word after a record",
         {0x00, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00},
         {{0xA1}},
         {{0, kPrefixMissing}}},
    };
    const uint32_t before = Outstanding();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters and traces add up over calls, so each case starts them afresh.
        m_shim.Stats().Reset();
        m_trace.Clear();
        const bool whole = c.traces.empty();
        EXPECT_EQ(Receive(c.buffer), whole);
        EXPECT_EQ(m_above.Packets(), c.packets);
        EXPECT_EQ(m_trace.lines(), c.traces);
        uint32_t bytes = 0;
        for (const Bytes& p : c.packets) bytes += static_cast<uint32_t>(p.size());
        EXPECT_EQ(Stat("rx_count"), c.packets.size());
        // Bursts are counted per record, not per driver buffer. The three-record case gives 3
        // bursts and 6 bytes from an 18-byte buffer, as the length words are left out of rx_bytes.
        EXPECT_EQ(Stat("rx_bursts"), c.packets.size());
        EXPECT_EQ(Stat("rx_bytes"), bytes);
        EXPECT_EQ(Stat("rx_errors"), whole ? 0u : 1u);
        // The first packet stays in the driver's buffer.
        if (!c.packets.empty()) {
            EXPECT_EQ(m_above.m_taken[0], m_received);
        }
        // Drops the packets the layer above kept; until then they would count as outstanding.
        m_above.Clear();
        EXPECT_EQ(Outstanding(), before);
    }
}

// The bytes hold a sound one-byte record, yet it must not go up: a driver length that the buffer
// cannot hold makes the shim treat the buffer as empty, hence the missing-prefix trace and not the
// too-small one.
TEST_F(FPGAShimTest, ALengthBeyondTheBufferLeavesItEmpty) {
    const uint32_t before = Outstanding();
    EXPECT_FALSE(Receive({0x00, 0x00, 0x00, 0x01, 0x42}, 1757, 16, 0));
    EXPECT_TRUE(m_above.m_taken.empty());
    EXPECT_EQ(m_trace.lines(), (std::vector<TraceLine>{{0, kPrefixMissing}}));
    EXPECT_EQ(Stat("rx_errors"), 1u);
    EXPECT_EQ(Outstanding(), before);
}

TEST_F(FPGAShimTest, SplitOffRecordsArePlacedAsTheDriverLastAsked) {
    EXPECT_EQ(m_shim.GetRxAlign(), 16u);
    EXPECT_EQ(m_shim.GetRxOffset(), 0u);
    ASSERT_TRUE(Receive(
        {0x00, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x00, 0x01, 0xB1, 0x00, 0x00, 0x00, 0x01, 0xC1},
        64, 6));
    EXPECT_EQ(m_shim.GetRxAlign(), 64u);
    EXPECT_EQ(m_shim.GetRxOffset(), 6u);
    // Stops here on a wrong count, so the loop below cannot pass by having nothing to look at.
    ASSERT_EQ(m_above.m_taken.size(), 3u);
    // Each record's length word stands where the driver's placement puts it.
    for (const MssgBuf* b : m_above.m_taken) {
        // The packet starts 4 bytes behind its length word, and the word stands 6 bytes past a
        // 64-byte boundary; taking both off must land on that boundary. It holds for the split-off
        // records because the rest is copied with its length word in front.
        EXPECT_EQ((reinterpret_cast<uintptr_t>(b->Data()) - 4 - 6) % 64, 0u);
        EXPECT_STREQ(b->m_owner, "sat0-rx1");
    }
}

// Refuses to allocate after the driver's own buffer, to stand for a pool that
// has run dry.
class DryShim : public FPGAShim {
  public:
    using FPGAShim::FPGAShim;
    // Being virtual, this sees the driver's request and the shim's own requests during a split
    // alike. A request is noted before it can be refused, so the failing one is in m_asked too.
    uint8_t* AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) override {
        m_asked.push_back({size, align, reserve});
        if (m_allowed == 0) return nullptr;
        --m_allowed;
        return FPGAShim::AllocRxBuffer(size, align, reserve);
    }
    int m_allowed = 1;
    std::vector<std::vector<uint32_t>> m_asked;
};

class DryShimTest : public ShimFixture<DryShim> {
  protected:
    DryShimTest() : ShimFixture("sat0-rx1") {}
};

// The 16 bytes hold records of 5, 6 and 5 bytes with their length words, so the rests are 11 and
// then 5 bytes. The second rest is refused before the record in front of it has gone up, so B1 B2
// is lost together with C1 and only A1 arrives.
TEST_F(DryShimTest, OutOfMemoryWhileSplittingLosesTheRest) {
    const uint32_t before = Outstanding();
    m_shim.m_allowed = 2;  // the driver's buffer and one rest
    EXPECT_FALSE(Receive({0x00, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x00, 0x02, 0xB1, 0xB2, 0x00,
                          0x00, 0x00, 0x01, 0xC1},
                         32, 2));
    // Each rest is asked for with its size and the driver's placement.
    EXPECT_EQ(m_shim.m_asked,
              (std::vector<std::vector<uint32_t>>{{1500, 32, 2}, {11, 32, 2}, {5, 32, 2}}));
    EXPECT_EQ(m_above.Packets(), (std::vector<Bytes>{{0xA1}}));
    EXPECT_EQ(m_trace.lines(), (std::vector<TraceLine>{{3, kOutOfMemory}}));
    EXPECT_EQ(Stat("rx_errors"), 1u);
    EXPECT_EQ(Stat("rx_count"), 1u);
    m_above.Clear();
    EXPECT_EQ(Outstanding(), before);
}

// A refusal does not stop the split: the second record is still offered. Both count as received
// and neither as an error; only the false result tells the driver.
TEST_F(FPGAShimTest, PacketsRefusedAboveAreReleasedByTheShim) {
    const uint32_t before = Outstanding();
    m_above.m_refuse = true;
    EXPECT_FALSE(Receive({0x00, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x00, 0x01, 0xB1}));
    ASSERT_EQ(m_above.m_refused.size(), 2u);
    for (const MssgBuf* b : m_above.m_refused) {
        EXPECT_EQ(b->m_free, 1);
        EXPECT_STREQ(b->m_releaser, "sat0-rx1");
    }
    EXPECT_EQ(Stat("rx_count"), 2u);
    EXPECT_EQ(Stat("rx_errors"), 0u);

    // With no layer above, the packet ends the same way: a false result and the buffer back in the
    // pool.
    m_shim.SetUpper(nullptr);
    EXPECT_FALSE(Receive({0x00, 0x00, 0x00, 0x01, 0xA1}));
    EXPECT_EQ(Outstanding(), before);
}

TEST_F(FPGAShimTest, PullsServeTheQueueFirstThenTheLayerAbove) {
    const uint32_t before = Outstanding();
    ASSERT_TRUE(m_shim.PushDown(Packet({0x01}, 64)));
    m_above.m_to_pull.push_back(Packet({0x02, 0x03}, 64));
    EXPECT_EQ(Pull(), (Bytes{0x00, 0x00, 0x00, 0x07, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0x01}));
    // While the queue has a frame, the layer above is not even asked.
    EXPECT_EQ(m_above.m_pulls, 0);
    EXPECT_EQ(Pull(),
              (Bytes{0x00, 0x00, 0x00, 0x08, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0x02, 0x03}));
    EXPECT_EQ(m_above.m_pulls, 1);
    EXPECT_EQ(Pull(), Bytes());
    // num_pulldown and tx_count also count the third pull, which found nothing, while tx_bursts
    // counts served frames only. The bytes are 11 + 12 = 23.
    EXPECT_EQ(Stat("num_pulldown"), 3u);
    EXPECT_EQ(Stat("tx_count"), 3u);
    EXPECT_EQ(Stat("tx_bursts"), 2u);
    EXPECT_EQ(Stat("tx_bytes"), 23u);
    EXPECT_EQ(Outstanding(), before);
}

TEST_F(FPGAShimTest, APullThatFillsTheQueueIsServedFromIt) {
    const uint32_t before = Outstanding();
    // The push happens while the shim is inside its pull from above, which then answers null. The
    // shim must look at its queue a second time, or this frame would wait for another pull.
    m_above.m_on_pull = [this] { ASSERT_TRUE(m_shim.PushDown(Packet({0x09}, 64))); };
    EXPECT_EQ(Pull(), (Bytes{0x00, 0x00, 0x00, 0x07, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0x09}));
    EXPECT_EQ(m_shim.GetTxQueueLength(), 0u);

    // A pulled buffer without room for the prefix is dropped; the queue still
    // serves.
    m_above.m_to_pull.push_back(Packet({0x02}, 9));
    // Kept aside because the pull erases the entry from m_to_pull. The callback is still set, so
    // this pull also queues a fresh 0x09 frame, and that one is served: 10 + 1 = 11 bytes.
    MssgBuf* dropped = m_above.m_to_pull.back();
    EXPECT_EQ(Pull().size(), 11u);
    EXPECT_EQ(dropped->m_free, 1);
    EXPECT_STREQ(dropped->m_releaser, "sat0-rx1");
    EXPECT_EQ(Stat("tx_errors"), 1u);
    EXPECT_EQ(Outstanding(), before);
}

// A headroom of 13 leaves 3 bytes before the prefix and a headroom of 10 leaves none. PushDown
// still accepts such frames, so the loss shows up at the pull: one frame for each null answer, the
// first two from the queue and the third from above.
TEST_F(FPGAShimTest, AFrameWithNoRoomForItsHandleIsReleasedAndCounted) {
    // 10 to 13 bytes of headroom take the prefix but leave under 4 before it.
    const uint32_t before = Outstanding();
    ASSERT_TRUE(m_shim.PushDown(Packet({0x01}, 13)));
    ASSERT_TRUE(m_shim.PushDown(Packet({0x03}, 10)));
    EXPECT_EQ(Stat("tx_errors"), 0u);
    m_above.m_to_pull.push_back(Packet({0x02}, 10));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        uint8_t request[10] = {0, 1, 0x77, 0, 0, 0, 0, 0, 0, 0};
        uint32_t length = 0xDEAD;
        EXPECT_EQ(m_driver.PullTxFrame(request, &length), nullptr);
        // A failed pull must leave the driver's length and its request record as they were.
        EXPECT_EQ(length, 0xDEADu);
        EXPECT_EQ(request[2], 0x77);
    }
    EXPECT_EQ(Stat("tx_errors"), 3u);
    EXPECT_EQ(Stat("tx_count"), 3u);
    EXPECT_EQ(Stat("tx_bursts"), 0u);
    EXPECT_EQ(Outstanding(), before);
    EXPECT_EQ(m_trace.syslog(), std::vector<std::string>());
}

TEST_F(TDMAShimTest, TransmitModesUpToTwoDiscardTheQueueOnEveryPull) {
    const uint32_t before = Outstanding();
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(mode);
        m_shim.SetTxMode(mode);
        MssgBuf* first = Packet({0x51}, 64);
        ASSERT_TRUE(m_shim.PushDown(first));
        ASSERT_TRUE(m_shim.PushDown(Packet({0x52}, 64)));
        m_above.m_to_pull.push_back(Packet({0x60}, 64));
        const Bytes frame = Pull();
        ASSERT_EQ(frame.size(), 11u);
        if (mode <= 2) {
            // Index 10 is the first payload byte, right behind the prefix. In modes 0 to 2 it
            // comes from the layer above, although two older frames were queued.
            EXPECT_EQ(frame[10], 0x60);
            EXPECT_EQ(first->m_free, 1);
            EXPECT_STREQ(first->m_releaser, "sat0-tx");
            EXPECT_EQ(m_shim.GetTxQueueLength(), 0u);
            // Nothing above: nothing goes out, however full the queue was.
            ASSERT_TRUE(m_shim.PushDown(Packet({0x53}, 64)));
            EXPECT_EQ(Pull(), Bytes());
            EXPECT_EQ(m_shim.GetTxQueueLength(), 0u);
        } else {
            EXPECT_EQ(frame[10], 0x51);
            // In modes 3 and 4 the queue drains in order, 0x51 then 0x52, before the layer above
            // is asked for 0x60.
            EXPECT_EQ(m_above.m_pulls, 0);
            EXPECT_EQ(Pull()[10], 0x52);
            EXPECT_EQ(Pull()[10], 0x60);
            EXPECT_EQ(m_shim.GetTxQueueLength(), 0u);
        }
        // The next mode may expect that the layer above has not been asked, so the count starts
        // again.
        m_above.m_pulls = 0;
        EXPECT_EQ(Outstanding(), before);
    }
    // Frames thrown away for the mode are not transmit errors.
    EXPECT_EQ(Stat("tx_errors"), 0u);
}

// The base shim would refuse this buffer as having a zero prefix. Here all 6 bytes are payload, so
// rx_bytes is 6 and nothing is traced.
TEST_F(TDMAShimTest, ReceivedBuffersGoUpWhole) {
    // What would read as a zero length word is the packet itself here.
    const Bytes packet = {0x00, 0x00, 0x00, 0x00, 0x45, 0x01};
    EXPECT_TRUE(Receive(packet));
    EXPECT_EQ(m_above.Packets(), std::vector<Bytes>{packet});
    EXPECT_EQ(m_above.m_taken[0], m_received);
    EXPECT_EQ(Stat("rx_count"), 1u);
    EXPECT_EQ(Stat("rx_bytes"), 6u);
    EXPECT_EQ(Stat("rx_errors"), 0u);
    EXPECT_TRUE(m_trace.lines().empty());
}

TEST_F(TDMAShimTest, QueueDepthCountsTheTransmitDriversFrames) {
    TestTxControl control;
    control.m_depth = 5;
    for (uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(m_shim.PushDown(Packet({i}, 64)));
    // Without a control the depth is the shim's own queue; with one reporting 5 frames it becomes
    // 3 + 5 = 8, and the console command prints that same sum.
    EXPECT_EQ(m_shim.GetTxQueueLength(), 3u);
    m_shim.SetTxControl(&control);
    EXPECT_EQ(m_shim.GetTxControl(), &control);
    EXPECT_EQ(m_shim.GetTxQueueLength(), 8u);

    const char* argv[] = {"sat0-tx", "queue"};
    RecordingWritable out;
    EXPECT_EQ(Morvane::DeviceShim::ConsoleCommand(&m_shim, &out, 2, argv), 0);
    EXPECT_EQ(out.Take(), "queue limit 128 current len 8\n");

    // Takes the control away again, which must bring the depth back to 3. The control is a local
    // of this test and ends before the fixture's shim does.
    m_shim.SetTxControl(nullptr);
    EXPECT_EQ(m_shim.GetTxQueueLength(), 3u);
}

TEST_F(TDMAShimTest, KeepsTheBurstCodeItIsGivenAndFramesStayAsTheyWere) {
    EXPECT_EQ(m_shim.GetWt(), 0);
    // Mode 3 lets the queued frame go out; in a mode up to 2 the pull would discard it and there
    // would be no reference frame to compare with.
    m_shim.SetTxMode(3);
    ASSERT_TRUE(m_shim.PushDown(Packet({0x45, 0x01}, 64)));
    const Bytes plain = Pull();
    for (int32_t wt : {6, 2, 0, 6}) {
        SCOPED_TRACE(wt);
        m_shim.SetWt(wt);
        // Mode 0 and mode 3 must give the same frame here, since the queue is empty and both are
        // served from above.
        for (uint32_t mode : {0u, 3u}) {
            m_shim.SetTxMode(mode);
            m_above.m_to_pull.push_back(Packet({0x45, 0x01}, 64));
            // The code travels with the payload sizes, not in the frames.
            EXPECT_EQ(Pull(), plain);
            EXPECT_EQ(m_shim.GetWt(), wt);
        }
    }
}

// A receive control adds nothing to the depth; with no transmit control set, the one queued frame
// is the whole count.
TEST_F(FPGAShimTest, AReceiveShimCountsOnlyItsOwnQueue) {
    TestRxControl control;
    EXPECT_EQ(m_shim.GetRxControl(), nullptr);
    EXPECT_EQ(m_shim.GetTxControl(), nullptr);
    m_shim.SetRxControl(&control);
    EXPECT_EQ(m_shim.GetRxControl(), &control);
    ASSERT_TRUE(m_shim.PushDown(Packet({0x01}, 64)));
    EXPECT_EQ(m_shim.GetTxQueueLength(), 1u);
}

}  // namespace

/*
 * Exercises the shim between a fake driver below and a fake layer above, which the fixture wires
 * together. Upward, a test allocates a receive buffer, hands its data pointer back as a frame and
 * looks at what the upper layer took. Downward, frames are queued by a push or fetched from above
 * when the driver pulls. The driver sees only data pointers, and the four handle bytes in front of
 * the data tie each one to its buffer. Ownership is checked through the buffer's free flag and the
 * name of its releaser, the outcome through counters, traces and console text.
 */
#include "net/lan/device_shim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/framework/devices.h"

namespace {

using Morvane::DeviceShim;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TraceCapture;

// A driver that records its kicks and moves frames as a test tells it.
class TestDriver : public Morvane::Devices::Driver {
  public:
    // Only counts, so a pushed frame stays queued until the test pulls it and queue lengths are
    // predictable.
    void EnableTx() override { ++m_kicks; }
    int m_kicks = 0;
};

// Takes what comes up (or refuses it) and serves buffers for pulls.
class Above : public Morvane::Testing::RecordingProtocol {
  public:
    Above() : RecordingProtocol("above", kUp) {}
    // Buffers that no pull fetched still belong to this layer and have to go back to the pool.
    ~Above() override {
        for (MssgBuf* b : m_to_pull) MssgBuf::Release(b, "above");
    }
    // Notes the context before looking for a buffer, so even a pull that gets nothing leaves a
    // record. A buffer handed out is erased from the list, which passes its ownership to the
    // caller and keeps the destructor from releasing it again.
    MssgBuf* PullDown(void* context) override {
        m_contexts.push_back(context);
        if (m_to_pull.empty()) return nullptr;
        MssgBuf* b = m_to_pull.front();
        m_to_pull.erase(m_to_pull.begin());
        return b;
    }
    std::vector<MssgBuf*> m_to_pull;
    std::vector<void*> m_contexts;
};

// The default headroom leaves ample space for the four handle bytes; a test that wants too little
// passes its own value.
MssgBuf* Packet(const std::vector<uint8_t>& bytes, uint32_t headroom = 64) {
    return Morvane::Testing::BufferOf(bytes, headroom, "shim-test");
}

std::vector<uint8_t> BytesOf(const uint8_t* data, uint32_t length) {
    return std::vector<uint8_t>(data, data + length);
}

// The big-endian handle bytes, written out by hand.
std::vector<uint8_t> HandleBytes(const MssgBuf* buffer) {
    // Shifts make the result independent of the host's byte order: handle 0x01020304 gives 01 02
    // 03 04.
    const uint32_t h = buffer->GetHandle();
    return {static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
            static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h)};
}

// Members are destroyed in reverse order: the driver, the shim, the upper layer and last the trace
// capture. The shim can therefore still trace and release queued buffers while the capture is
// alive.
class DeviceShimTest : public ::testing::Test {
  protected:
    DeviceShimTest() {
        m_driver.SetInterface(&m_shim);
        m_shim.SetDriver(&m_driver);
        m_shim.SetUpper(&m_above);
    }
    uint32_t Stat(const char* name) { return m_shim.Stats().GetUInt(name); }
    std::string Console(const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        // Pointers are collected only after the word list is complete, because a growing vector
        // moves its strings and would leave earlier pointers dangling.
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        RecordingWritable out;
        EXPECT_EQ(
            DeviceShim::ConsoleCommand(&m_shim, &out, static_cast<int>(argv.size()), argv.data()),
            0);
        return out.Take();
    }

    TraceCapture m_trace{TraceCapture::kTrace | TraceCapture::kSyslog};
    Above m_above;
    DeviceShim m_shim{"eth0", 64, 512};
    TestDriver m_driver;
};

TEST_F(DeviceShimTest, ReceiveBufferIsPlacedAsTheDriverAsksWithTheHandleBeforeIt) {
    struct Case {
        uint32_t size, align, reserve;
    };
    for (const Case& c : {Case{1518, 32, 0}, Case{1518, 32, 2}, Case{60, 4, 14}, Case{100, 1, 0},
                          Case{1600, 64, 30}}) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.align << " " << c.reserve);
        uint8_t* p = m_driver.AllocRxBuffer(c.size, c.align, c.reserve);
        ASSERT_NE(p, nullptr);
        // The alignment applies to the point before the reserve, not to the data: with align 32
        // and reserve 2 the data lies at a multiple of 32 plus 2.
        EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - c.reserve) % c.align, 0u);
        MssgBuf* buffer = MssgBuf::FromHandleBeforeData(p);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(BytesOf(p - 4, 4), HandleBytes(buffer));
        // A lower bound, since aligning can push the start further back than the headroom and
        // reserve alone.
        EXPECT_GE(buffer->m_headroom, 64u + c.reserve);
        EXPECT_GE(MssgBuf::kDataSize - buffer->m_headroom, c.size);
        EXPECT_EQ(buffer->m_length, 0u);
        EXPECT_STREQ(buffer->m_owner, "eth0");
        m_driver.FreeRxBuffer(p);
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "eth0");
    }

    // Placements that do not fit give the buffer back and answer null.
    const uint32_t free_before = MssgBuf::FreeCount();
    // One byte more than remains behind the shim's headroom of 64.
    EXPECT_EQ(m_driver.AllocRxBuffer(MssgBuf::kDataSize - 64 + 1, 1, 0), nullptr);
    // Here the reserve alone uses up all the room behind the headroom, leaving none for the ten
    // bytes.
    EXPECT_EQ(m_driver.AllocRxBuffer(10, 1, MssgBuf::kDataSize - 64), nullptr);
    // In 32 bits, 64 plus this reserve wraps round to 63 and would look like a fit, so the check
    // has to withstand overflow.
    EXPECT_EQ(m_driver.AllocRxBuffer(10, 1, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);

    // A headroom too short for the handle, and no room to move the start.
    DeviceShim tight("tight", 0, 4);
    EXPECT_EQ(tight.AllocRxBuffer(10, 1, 0), nullptr);
    // A reserve of 4 moves the data forward just far enough for the handle to fit in front.
    uint8_t* moved = tight.AllocRxBuffer(10, 1, 4);
    ASSERT_NE(moved, nullptr);
    tight.FreeRxBuffer(moved);
}

TEST_F(DeviceShimTest, ReceivedFramesGoUpOrAreReleased) {
    const std::vector<uint8_t> frame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00,
                                        0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x01};
    uint8_t* p = m_driver.AllocRxBuffer(1518, 32, 2);
    ASSERT_NE(p, nullptr);
    memcpy(p, frame.data(), frame.size());
    EXPECT_TRUE(m_driver.ReceiveFrame(p, static_cast<uint32_t>(frame.size())));
    ASSERT_EQ(m_above.m_taken.size(), 1u);
    // The frame arrives whole, its 14 header bytes included; the shim strips nothing.
    EXPECT_EQ(BytesOf(m_above.m_taken[0]->Data(), m_above.m_taken[0]->m_length), frame);

    // Refused above: the shim releases it under its name.
    m_above.m_refuse = true;
    p = m_driver.AllocRxBuffer(1518, 32, 2);
    // Looked up before the call, because the refusal releases the buffer.
    MssgBuf* refused = MssgBuf::FromHandleBeforeData(p);
    EXPECT_FALSE(m_driver.ReceiveFrame(p, 60));
    EXPECT_EQ(refused->m_free, 1);
    EXPECT_STREQ(refused->m_releaser, "eth0");

    // Nothing above: the same.
    m_shim.SetUpper(nullptr);
    p = m_driver.AllocRxBuffer(1518, 32, 2);
    MssgBuf* orphan = MssgBuf::FromHandleBeforeData(p);
    EXPECT_FALSE(m_driver.ReceiveFrame(p, 64));
    EXPECT_EQ(orphan->m_free, 1);

    // All three frames count, whether taken, refused or without a layer above, and their bytes add
    // up to 140. A refusal from above is no receive error.
    EXPECT_EQ(Stat("rx_count"), 3u);
    EXPECT_EQ(Stat("rx_bursts"), 3u);
    EXPECT_EQ(Stat("rx_bytes"), 16u + 60u + 64u);
    EXPECT_EQ(Stat("rx_errors"), 0u);
}

// Pointers the driver hands back that lead to no buffer of ours are refused
// and logged, never followed: a forged handle, a frame already given back.
TEST_F(DeviceShimTest, ForgedOrStaleDataPointersAreRefused) {
    // The first four bytes sit where the shim looks for a handle when given forged + 4, and read
    // as 0x00FFFFF0.
    uint8_t forged[16] = {0x00, 0xFF, 0xFF, 0xF0};
    EXPECT_FALSE(m_driver.ReceiveFrame(forged + 4, 12));
    m_driver.FreeRxBuffer(forged + 4);

    uint8_t* p = m_driver.AllocRxBuffer(100, 4, 0);
    ASSERT_NE(p, nullptr);
    MssgBuf* buffer = MssgBuf::FromHandleBeforeData(p);
    m_driver.FreeRxBuffer(p);
    const uint32_t free_after = MssgBuf::FreeCount();
    m_driver.FreeRxBuffer(p);  // a second time: stale
    EXPECT_FALSE(m_driver.ReceiveFrame(p, 10));
    // An unchanged count shows that the stale pointer did not put the buffer into the pool twice.
    EXPECT_EQ(MssgBuf::FreeCount(), free_after);
    EXPECT_EQ(buffer->m_free, 1);

    EXPECT_TRUE(m_above.m_taken.empty());
    // Two bad pointers, each tried once as a received frame and once as a free, make four errors.
    // None of them reaches rx_count.
    EXPECT_EQ(Stat("rx_errors"), 4u);
    EXPECT_EQ(Stat("rx_count"), 0u);
    EXPECT_EQ(m_trace.Count(0, "eth0: frame from the driver names no buffer\n"), 4);
    EXPECT_EQ(m_trace.syslog().size(), 4u);
}

TEST_F(DeviceShimTest, PullsServeTheQueueFirstThenTheLayerAbove) {
    // Nothing queued and nothing above.
    m_shim.SetUpper(nullptr);
    uint32_t length = 77;
    EXPECT_EQ(m_driver.PullTxFrame(nullptr, &length), nullptr);
    // A pull that yields nothing leaves the caller's length untouched.
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(Stat("num_pulldown"), 1u);
    // tx_count goes up with each pull, even an empty one, while tx_bursts counts just those that
    // delivered a frame.
    EXPECT_EQ(Stat("tx_count"), 1u);
    EXPECT_EQ(Stat("tx_bursts"), 0u);
    m_shim.SetUpper(&m_above);

    const std::vector<uint8_t> queued = {0x45, 0x00, 0x00, 0x14, 0xAB};
    const std::vector<uint8_t> pulled = {0x01, 0x02, 0x03};
    MssgBuf* q = Packet(queued);
    MssgBuf* a = Packet(pulled);
    ASSERT_TRUE(m_shim.PushDown(q));
    EXPECT_EQ(m_driver.m_kicks, 1);
    m_above.m_to_pull.push_back(a);

    int context = 0;
    uint8_t* first = m_driver.PullTxFrame(&context, &length);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BytesOf(first, length), queued);
    // Sent frames carry the handle as well, which is how the driver can later free them by data
    // pointer alone.
    EXPECT_EQ(BytesOf(first - 4, 4), HandleBytes(q));
    // With a frame in the queue the layer above is not even asked, so it has recorded no context.
    EXPECT_TRUE(m_above.m_contexts.empty());
    EXPECT_EQ(m_shim.GetTxQueueLength(), 0u);

    uint8_t* second = m_driver.PullTxFrame(&context, &length);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(BytesOf(second, length), pulled);
    EXPECT_EQ(BytesOf(second - 4, 4), HandleBytes(a));
    EXPECT_EQ(m_above.m_contexts, std::vector<void*>{&context});

    // A pulled buffer with no room for the handle is released, not sent.
    MssgBuf* tight = Packet({0x09}, 2);
    m_above.m_to_pull.push_back(tight);
    EXPECT_EQ(m_driver.PullTxFrame(nullptr, &length), nullptr);
    EXPECT_EQ(tight->m_free, 1);
    EXPECT_STREQ(tight->m_releaser, "eth0");

    // The four pulls are the empty one, the queued frame, the one from above and the tight one.
    // Only the middle two were sent, giving 2 bursts and 5 + 3 = 8 bytes.
    EXPECT_EQ(Stat("num_pulldown"), 4u);
    EXPECT_EQ(Stat("tx_count"), 4u);
    EXPECT_EQ(Stat("tx_bursts"), 2u);
    EXPECT_EQ(Stat("tx_bytes"), 8u);

    // The driver owns sent frames until it gives them back.
    EXPECT_EQ(q->m_free, 0);
    m_driver.FreeRxBuffer(first);
    m_driver.FreeRxBuffer(second);
    EXPECT_EQ(q->m_free, 1);
    EXPECT_EQ(a->m_free, 1);
    EXPECT_STREQ(a->m_releaser, "eth0");
}

TEST_F(DeviceShimTest, FullQueueRefusesAndIsReportedOncePerPeriod) {
    TestTimerManager timers;
    m_shim.SetManager(&timers);
    ASSERT_TRUE(m_shim.Start(1000));
    EXPECT_EQ(m_shim.m_interval, 1000u);

    std::vector<MssgBuf*> pushed;
    // Fills the queue exactly to the limit of 512 given to the fixture's shim.
    for (int i = 0; i < 512; ++i) {
        MssgBuf* b = Packet({static_cast<uint8_t>(i)});
        ASSERT_TRUE(m_shim.PushDown(b)) << i;
        pushed.push_back(b);
    }
    MssgBuf* extra = Packet({0xEE});
    EXPECT_FALSE(m_shim.PushDown(extra));
    EXPECT_EQ(extra->m_queue, nullptr);  // still the caller's
    EXPECT_EQ(m_shim.GetTxQueueLength(), 512u);
    EXPECT_EQ(Stat("tx_errors"), 1u);
    EXPECT_EQ(Stat("num_push_down"), 513u);
    // The refused push kicks the driver too, so kicks match pushes rather than queued frames.
    EXPECT_EQ(m_driver.m_kicks, 513);
    EXPECT_EQ(Console("eth0 queue"), "queue limit 512 current len 512\n");

    m_trace.ClearLines();
    // Fires the periodic callback by hand, so no real time has to pass.
    static_cast<Morvane::Timer::Periodic&>(m_shim).OnTimeout(0);
    EXPECT_EQ(m_trace.text(), "eth0: TxQueue Saturated! [1/513 packets dropped]\r\n");

    // A period without drops prints nothing but starts the push count again.
    m_trace.ClearLines();
    uint32_t length = 0;
    // Pulls one frame and gives it straight back, opening a single slot that the next push fills
    // again.
    m_driver.FreeRxBuffer(m_driver.PullTxFrame(nullptr, &length));
    ASSERT_TRUE(m_shim.PushDown(extra));
    // One push and no drop in this period. Had the count not started again, the next report would
    // read 2/3 instead of 2/2.
    m_shim.ReportSaturation();
    EXPECT_TRUE(m_trace.empty());

    MssgBuf* more[2] = {Packet({1}), Packet({2})};
    EXPECT_FALSE(m_shim.PushDown(more[0]));
    EXPECT_FALSE(m_shim.PushDown(more[1]));
    m_shim.ReportSaturation();
    EXPECT_EQ(m_trace.text(), "eth0: TxQueue Saturated! [2/2 packets dropped]\r\n");
    // A refused push leaves ownership with the caller, so the test releases these itself.
    for (MssgBuf* b : more) MssgBuf::Release(b, "shim-test");
}

// Each signal is counted and kicks the driver, whatever its two arguments.
TEST_F(DeviceShimTest, SignalDownCountsAndKicks) {
    m_shim.SignalDown(0, 0);
    m_shim.SignalDown(1, 2);
    EXPECT_EQ(Stat("num_pulldown_needed"), 2u);
    EXPECT_EQ(m_driver.m_kicks, 2);
    m_shim.SetDriver(nullptr);
    m_shim.SignalDown(0, 0);  // no driver to kick
    EXPECT_EQ(m_driver.m_kicks, 2);
}

TEST_F(DeviceShimTest, DestructionReleasesWhatIsStillQueued) {
    MssgBuf* b = Packet({1, 2, 3});
    {
        // This shim has no driver, so the push must queue the frame without anyone to kick.
        DeviceShim shim("sat0-tx", 64, 4);
        ASSERT_TRUE(shim.PushDown(b));
    }
    EXPECT_EQ(b->m_free, 1);
    EXPECT_STREQ(b->m_releaser, "sat0-tx");
    EXPECT_TRUE(m_trace.syslog().empty());
}

TEST_F(DeviceShimTest, ConsoleTranscripts) {
    ASSERT_TRUE(m_shim.PushDown(Packet({1, 2, 3, 4})));
    uint8_t* p = m_driver.AllocRxBuffer(100, 4, 0);
    // The 42 bytes are never filled in; only the length shows up in the statistics below.
    ASSERT_TRUE(m_driver.ReceiveFrame(p, 42));

    EXPECT_EQ(Console("eth0"), "Usage:\tstats|queue\n");
    EXPECT_EQ(Console("eth0 queue"), "queue limit 512 current len 1\n");
    // Subcommands match in any letter case.
    EXPECT_EQ(Console("eth0 QUEUE"), "queue limit 512 current len 1\n");
    // An unknown word prints nothing, whereas a missing one prints the usage.
    EXPECT_EQ(Console("eth0 other"), "");
    const char* const all =
        "rx_errors = 0\n"
        "rx_bursts = 1\n"
        "rx_bytes = 42\n"
        "rx_count = 1\n"
        "tx_errors = 0\n"
        "tx_bursts = 0\n"
        "tx_bytes = 0\n"
        "tx_count = 0\n"
        "num_pulldown = 0\n"
        "num_pulldown_needed = 0\n"
        "num_push_down = 1\n";
    EXPECT_EQ(Console("eth0 stats"), all);
    EXPECT_EQ(Console("eth0 Stats show rx_bytes"), "rx_bytes = 42\n");
    EXPECT_EQ(Console("eth0 stats set tx_bytes 9"), "tx_bytes = 9\n");
    std::string zero = all;
    for (const char* v : {"rx_bursts = 1", "rx_bytes = 42", "rx_count = 1", "num_push_down = 1"}) {
        std::string from = v;
        // Keeps the text up to the space after the equals sign and appends a zero: "rx_bytes = 42"
        // becomes "rx_bytes = 0".
        zero.replace(zero.find(from), from.size(), from.substr(0, from.find('=') + 2) + "0");
    }
    // The expected text also has tx_bytes at 0, so the reset must undo the 9 set just before.
    EXPECT_EQ(Console("eth0 STATS reset"), zero);
}

}  // namespace

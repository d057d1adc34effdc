/*
 * Drives one oobc layer between two recording ends and compares the exact bytes that come out on
 * each side. Messages sent down gain a two-byte length prefix, are cut by the SAR layer and leave
 * as frames behind a six-byte header; frames pushed up take the reverse path. A push that returns
 * true has taken the buffer, one that returns false leaves it with the caller. The fixture notes
 * the pool's free count, so a test can end by checking that its buffers came back.
 */
#include "oob/oobc/oobc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using Testing::RecordingWritable;

class TestTimers : public Timer::Manager {
  public:
    TestTimers() : Manager("oobc-test", 0) {}
    bool OnNextChanged() override { return true; }
};

// Keeps what it is handed (bytes and the buffer) unless told to refuse.
class End : public Protocol {
  public:
    End() : Protocol(string("end")) {}
    ~End() override { Drop(); }
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    // Clearing the list makes a second call a no-op, which matters because ExpectPoolWhole,
    // TearDown and the destructor can each call this in turn.
    void Drop() {
        for (MssgBuf* buffer : m_taken) MssgBuf::Release(buffer, "test");
        m_taken.clear();
    }
    Bytes BytesOf(size_t i) const {
        const MssgBuf* b = m_taken.at(i);
        return Bytes(b->Data(), b->Data() + b->m_length);
    }

    int m_refuse = 0;  // how many of the next buffers to refuse
    std::vector<MssgBuf*> m_taken;

  private:
    // Returning false leaves the buffer with the caller; returning true makes this object its
    // owner until Drop, or until a test clears the list itself.
    bool Take(MssgBuf* buffer) {
        if (m_refuse > 0) {
            --m_refuse;
            return false;
        }
        m_taken.push_back(buffer);
        return true;
    }
};

// Hands out the messages it was given, one per ask.
class Source : public OpportunisticSending::Requester {
  public:
    explicit Source(OpportunisticSending::Manager* manager)
        : Requester(string("source"), manager) {}
    ~Source() override {
        for (MssgBuf* buffer : m_messages) MssgBuf::Release(buffer, "test");
    }
    // Ownership passes to the caller: the message leaves the list, so the destructor does not
    // release it again.
    MssgBuf* CreateMessage(uint32_t) override {
        if (m_messages.empty()) return nullptr;
        MssgBuf* buffer = m_messages.front();
        m_messages.erase(m_messages.begin());
        return buffer;
    }
    uint32_t GetDemand(uint32_t) override { return 0; }
    std::vector<MssgBuf*> m_messages;
};

// Values wrap after 255. Counting(10, 30) equals the tail of Counting(40) from byte 30 on, which
// is how the expected second segments are written.
Bytes Counting(size_t n, uint8_t from = 0) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(from + i);
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// queue_id goes into m_service_level, by which the layer tells a whole message from a buffer it
// only forwards. The default headroom leaves ample space for the length prefix; tests of refusals
// ask for 1 or 2 bytes instead.
MssgBuf* Buffer(const Bytes& bytes, uint32_t queue_id, uint32_t headroom = 128) {
    MssgBuf* buffer = MssgBuf::Allocate("test", headroom);
    EXPECT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
    buffer->m_service_level = queue_id;
    return buffer;
}

class OobcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock(&m_clock);
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
        // The pool grows on first use; count from a grown pool.
        MssgBuf::Release(MssgBuf::Allocate("test", 0), "test");
        m_free = MssgBuf::FreeCount();
        m_layer.SetUpper(&m_upper);
        m_layer.SetLower(&m_lower);
        m_layer.SetHdlcAddress(0x0123);
    }
    void TearDown() override {
        m_upper.Drop();
        m_lower.Drop();
        // The clock set in SetUp is a member of this fixture, so the tick source must let go of it
        // before it is destroyed.
        ResetTickDefaults();
    }
    // Every buffer back in the pool, none released twice.
    void ExpectPoolWhole() {
        m_upper.Drop();
        m_lower.Drop();
        EXPECT_EQ(MssgBuf::FreeCount(), m_free);
        EXPECT_FALSE(Testing::PoolComplained());
    }
    std::string Console(std::vector<const char*> words) {
        words.insert(words.begin(), "oobc");
        RecordingWritable out;
        oobc::ConsoleCommand(&m_layer, &out, static_cast<int>(words.size()), words.data());
        return out.m_text;
    }
    int32_t SegmentSize() {
        return m_layer.GetSar().GetParams().GetInt(SAR::Layer::kTxSegmentSize);
    }

    ManualClock m_clock;
    TestTimers m_timers;
    End m_upper;
    End m_lower;
    uint32_t m_free = 0;
    // Declared last so that it is destroyed first, while the timers and the two ends it points to
    // still exist.
    oobc m_layer{&m_timers};
};

// The six bytes in front of each segment: the address 0x0123 with its top bit set, then the four
// marker bytes.
const Bytes kHeader = {0x81, 0x23, 0x7F, 0xE0, 0x00, 0x00};

// A size other than 0 wins over block_size, and the segment is 10 bytes smaller: 438 gives 428
// even with block_size 100, while size 0 with block_size 100 gives 90. A segment below 1 byte is
// refused, so 11 is the smallest size that passes. The cases share one layer and depend on their
// order.
TEST_F(OobcTest, ReloadSetsTheSegmentSize) {
    struct Case {
        const char* block_size;  // null: the key is absent
        int32_t size;
        bool ok;
        int32_t segment;
    };
    const Case cases[] = {
        {nullptr, 0, true, 246}, {nullptr, 98, true, 88}, {"100", 0, true, 90},
        {"100", 438, true, 428}, {nullptr, 11, true, 1},  {nullptr, 10, false, 428},
        {"10", 0, false, 428},   {"5", 0, false, 428},    {nullptr, -4, false, 428},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.block_size ? c.block_size : "-") << " " << c.size);
        Options options;
        if (c.block_size) {
            ASSERT_TRUE(options.SetValue("TIMEPLAN", "block_size", c.block_size));
        }
        // This key sits in the same group but belongs to the opportunistic manager; it is loaded
        // even when the size is refused.
        options.SetValue("TIMEPLAN", "max_depth_packets", "7");
        EXPECT_EQ(m_layer.Reload(options.FindGroup("TIMEPLAN"), c.size), c.ok);
        // A refused size leaves the SAR layer with the last one.
        EXPECT_EQ(SegmentSize(), c.segment);
        EXPECT_EQ(m_layer.GetOobcParams().GetInt(oobc::kBlockSize),
                  c.block_size ? std::stoi(c.block_size) : 256);
        EXPECT_EQ(m_layer.GetParams().GetInt(OpportunisticSending::Manager::kMaxDepthPackets), 7);
        // Moves the segment size from 1 to 428, the value the refused cases below must find
        // unchanged.
        if (c.segment == 1) {
            EXPECT_TRUE(m_layer.Reload(nullptr, 438));
        }
    }
    EXPECT_EQ(m_layer.GetSar().GetParams().GetInt(SAR::Layer::kRxPassthru), 0);
    EXPECT_EQ(m_layer.GetSar().GetParams().GetInt(SAR::Layer::kTxPassthru), 0);
    EXPECT_TRUE(m_layer.GetSar().IsActive());
}

// With no accepted size yet, the SAR layer stays at its own default of 70 bytes and in
// pass-through.
TEST_F(OobcTest, RefusedFirstReloadKeepsThePassThrough) {
    EXPECT_FALSE(m_layer.Reload(nullptr, 8));
    EXPECT_EQ(SegmentSize(), 70);
    EXPECT_EQ(m_layer.GetSar().GetParams().GetInt(SAR::Layer::kTxPassthru), 1);
    EXPECT_FALSE(m_layer.GetSar().IsActive());
}

// With its prefix 0x0028 the message is 42 bytes, cut into 32 and 10, so the first segment carries
// 30 message bytes. The SAR word 0x0480 holds queue id 1 from bit 10, packet id 1 from bit 7, the
// segment number from bit 1 and the last mark in bit 0; segment 1 as the last is therefore 0x0483.
TEST_F(OobcTest, WholeMessageGoesDownInSegmentsByteByByte) {
    ASSERT_TRUE(m_layer.Reload(nullptr, 42));  // segments of 32 bytes
    MssgBuf* message = Buffer(Counting(40), oobc::kWholeMessage);
    message->m_flags = oobc::kClearTextFlag | oobc::kForceToGoFlag | 0x8;
    ASSERT_TRUE(m_layer.PushDown(message));
    ASSERT_EQ(m_lower.m_taken.size(), 2u);
    // SAR header: queue id 1, packet id 1, segment 0 then 1 (last).
    EXPECT_EQ(m_lower.BytesOf(0), Cat({kHeader, {0x04, 0x80, 0x00, 0x28}, Counting(30)}));
    EXPECT_EQ(m_lower.BytesOf(1), Cat({kHeader, {0x04, 0x83}, Counting(10, 30)}));
    for (MssgBuf* frame : m_lower.m_taken) {
        // Each frame starts two bytes off a four-byte boundary, which puts the marker at offset 2
        // on one.
        EXPECT_EQ((reinterpret_cast<uintptr_t>(frame->Data()) + 2) % 4, 0u);
        EXPECT_EQ(frame->m_flags, oobc::kClearTextFlag | oobc::kForceToGoFlag);
    }

    // The next message counts on in packet ids; a segment with only bit 7 set
    // carries only bit 7.
    MssgBuf* second = Buffer({0xAA, 0xBB}, oobc::kWholeMessage);
    second->m_flags = oobc::kClearTextFlag;
    ASSERT_TRUE(m_layer.PushDown(second));
    ASSERT_EQ(m_lower.m_taken.size(), 3u);
    // 0x0501 is packet id 2 with segment 0 already the last, since prefix and message need only 4
    // bytes.
    EXPECT_EQ(m_lower.BytesOf(2), Cat({kHeader, {0x05, 0x01, 0x00, 0x02, 0xAA, 0xBB}}));
    EXPECT_EQ(m_lower.m_taken[2]->m_flags, oobc::kClearTextFlag);
    ExpectPoolWhole();
}

// Pass-through adds no SAR word: the length prefix 0x0005 follows the header directly.
TEST_F(OobcTest, BeforeTheFirstReloadAMessageGoesDownWhole) {
    ASSERT_TRUE(m_layer.PushDown(Buffer({1, 2, 3, 4, 5}, oobc::kWholeMessage)));
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_EQ(m_lower.BytesOf(0), Cat({kHeader, {0x00, 0x05, 1, 2, 3, 4, 5}}));
    ExpectPoolWhole();
}

// The two paths report a refusal differently. For a forwarded buffer it comes back to the caller
// as false; once a whole message has been cut, the push returns true even if the segments are
// refused or have nowhere to go.
TEST_F(OobcTest, PushDownRefusalsAndOtherQueueIds) {
    ASSERT_TRUE(m_layer.Reload(nullptr, 42));
    // Too little headroom for the prefix: refused, the buffer as it came.
    MssgBuf* tight = Buffer({1, 2, 3}, oobc::kWholeMessage, 1);
    EXPECT_FALSE(m_layer.PushDown(tight));
    EXPECT_EQ(tight->m_length, 3u);
    EXPECT_EQ(tight->m_service_level, oobc::kWholeMessage);
    MssgBuf::Release(tight, "test");

    // A refused segment is lost; the others still go down.
    m_lower.m_refuse = 1;
    ASSERT_TRUE(m_layer.PushDown(Buffer(Counting(40), oobc::kWholeMessage)));
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_EQ(m_lower.BytesOf(0), Cat({kHeader, {0x04, 0x83}, Counting(10, 30)}));
    m_lower.Drop();

    // Any other queue id passes down unchanged.
    for (uint32_t queue : {0u, 3u, 60u, 189u}) {
        SCOPED_TRACE(queue);
        MssgBuf* buffer = Buffer({9, 8, 7}, queue);
        ASSERT_TRUE(m_layer.PushDown(buffer));
        ASSERT_EQ(m_lower.m_taken.size(), 1u);
        EXPECT_EQ(m_lower.m_taken[0], buffer);
        EXPECT_EQ(m_lower.BytesOf(0), (Bytes{9, 8, 7}));
        m_lower.Drop();
        m_lower.m_refuse = 1;
        buffer = Buffer({9}, queue);
        EXPECT_FALSE(m_layer.PushDown(buffer));
        MssgBuf::Release(buffer, "test");
    }
    m_layer.SetLower(nullptr);
    MssgBuf* buffer = Buffer({9}, 0);
    EXPECT_FALSE(m_layer.PushDown(buffer));
    MssgBuf::Release(buffer, "test");
    // Without a lower layer every segment is released.
    EXPECT_TRUE(m_layer.PushDown(Buffer(Counting(40), oobc::kWholeMessage)));
    ExpectPoolWhole();
}

// No reload has run, so a segment here is just header, length prefix and data. Bytes 2 to 5 are
// compared with 7F E0 00 00, leaving out bit 31 and the low 18 bits; a queue 0 frame that does not
// match, or is too short to tell, goes up unchanged with its header.
TEST_F(OobcTest, FramesFromBelowByTheirMarker) {
    struct Case {
        const char* what;
        Bytes frame;
        uint32_t queue;  // given by the layer below
        bool up;
        Bytes expect;  // what reaches the upper layer
    };
    const Bytes message = Counting(8);
    // The prefix can shorten what goes up but not lengthen it: 50 with 44 bytes following gives
    // 44. Fewer than two bytes after the header are refused. A buffer with queue id 188 has no
    // header, so its prefix 0x0002 is read at once and cuts off the 0xEF.
    const Case cases[] = {
        {"segment", Cat({kHeader, {0x00, 0x08}, message}), 0, true, message},
        {"bit 31 set", Cat({{0x81, 0x23, 0xFF, 0xE0, 0x00, 0x00, 0x00, 0x08}, message}), 0, true,
         message},
        {"low bits ignored", Cat({{0x81, 0x23, 0x7F, 0xE3, 0xFF, 0xFF, 0x00, 0x08}, message}), 0,
         true, message},
        {"whole-message marker", Cat({{0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00}, message}), 0, true,
         Cat({{0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00}, message})},
        {"bit 18 set", Cat({{0x81, 0x23, 0x7F, 0xE4, 0x00, 0x00}, message}), 0, true,
         Cat({{0x81, 0x23, 0x7F, 0xE4, 0x00, 0x00}, message})},
        {"five bytes", {0x81, 0x23, 0x7F, 0xE0, 0x00}, 0, true, {0x81, 0x23, 0x7F, 0xE0, 0x00}},
        {"prefix 40, 44 follow", Cat({kHeader, {0x00, 0x28}, Counting(44)}), 0, true, Counting(40)},
        {"prefix 50, 44 follow", Cat({kHeader, {0x00, 0x32}, Counting(44)}), 0, true, Counting(44)},
        {"prefix 0", Cat({kHeader, {0x00, 0x00}, Counting(4)}), 0, true, {}},
        {"header and one byte", Cat({kHeader, {0x00}}), 0, false, {}},
        {"header alone", kHeader, 0, false, {}},
        {"queue id 188 from below", {0x00, 0x02, 0xAB, 0xCD, 0xEF}, 188, true, {0xAB, 0xCD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* frame = Buffer(c.frame, c.queue);
        const bool taken = m_layer.PushUp(frame);
        EXPECT_EQ(taken, c.up);
        if (!taken) {
            EXPECT_TRUE(m_upper.m_taken.empty());
            MssgBuf::Release(frame, "test");
            continue;
        }
        ASSERT_EQ(m_upper.m_taken.size(), 1u);
        EXPECT_EQ(m_upper.BytesOf(0), c.expect);
        m_upper.Drop();
    }
    // No upper layer, or one that refuses: false, the frame stays here.
    m_upper.m_refuse = 1;
    MssgBuf* frame = Buffer({1, 2, 3}, 0);
    EXPECT_FALSE(m_layer.PushUp(frame));
    m_layer.SetUpper(nullptr);
    EXPECT_FALSE(m_layer.PushUp(frame));
    MssgBuf::Release(frame, "test");
    ExpectPoolWhole();
}

// The first segment is taken with nothing going up yet; the last mark in 0x0483 completes the
// message, which goes up without its prefix.
TEST_F(OobcTest, SegmentsFromTheHubAreReassembled) {
    ASSERT_TRUE(m_layer.Reload(nullptr, 42));
    // A message whose own bytes 2 to 5 look like a segment header still goes
    // up whole once it is rebuilt.
    const Bytes message = Cat({{0x81, 0x23, 0x7F, 0xE0, 0x00, 0x00}, Counting(34)});
    ASSERT_TRUE(m_layer.PushUp(Buffer(
        Cat({kHeader, {0x04, 0x80, 0x00, 0x28}, Bytes(message.begin(), message.begin() + 30)}),
        0)));
    EXPECT_TRUE(m_upper.m_taken.empty());
    ASSERT_TRUE(m_layer.PushUp(
        Buffer(Cat({kHeader, {0x04, 0x83}, Bytes(message.begin() + 30, message.end())}), 0)));
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    EXPECT_EQ(m_upper.BytesOf(0), message);
    EXPECT_EQ(m_upper.m_taken[0]->m_service_level, oobc::kWholeMessage);
    // The upper layer refusing the whole message: the SAR layer drops it.
    m_upper.m_refuse = 1;
    // 0x0501 is the next packet, a single segment with one message byte. The push still returns
    // true, so the refusal shows only in the upper end's unchanged count.
    ASSERT_TRUE(m_layer.PushUp(Buffer(Cat({kHeader, {0x05, 0x01, 0x00, 0x01, 0x77}}), 0)));
    EXPECT_EQ(m_upper.m_taken.size(), 1u);
    ExpectPoolWhole();
}

TEST_F(OobcTest, LargeMessageRoundTripBetweenTwoLayers) {
    // The remote's segments reach a second layer as the hub's would.
    TestTimers timers;
    oobc far(&timers);
    End far_upper;
    far.SetUpper(&far_upper);
    ASSERT_TRUE(m_layer.Reload(nullptr, 98));
    ASSERT_TRUE(far.Reload(nullptr, 98));
    const Bytes message = Counting(1400, 7);
    ASSERT_TRUE(m_layer.PushDown(Buffer(message, oobc::kWholeMessage)));
    EXPECT_EQ(m_lower.m_taken.size(), 16u);  // 1402 bytes by 88
    for (MssgBuf* frame : m_lower.m_taken) EXPECT_TRUE(far.PushUp(frame));
    // The second layer took these buffers, so the list is cleared without releasing them; Drop
    // would give them back a second time.
    m_lower.m_taken.clear();
    ASSERT_EQ(far_upper.m_taken.size(), 1u);
    EXPECT_EQ(far_upper.BytesOf(0), message);
    // ExpectPoolWhole drops only the fixture's own ends, so this one has to be emptied first.
    far_upper.Drop();
    ExpectPoolWhole();
}

// Covers the pull path, where a message larger than the burst is cut into segments that wait in
// the opportunistic queue.
class OobcLargeTest : public OobcTest {
  protected:
    // The burst of 200 is smaller than each message used here, which forces the large-message
    // path, and depth limits how many segments can wait. The message is in place before
    // SetOpportunistic, so the pull that follows finds it.
    void Arm(MssgBuf* message, int32_t depth) {
        m_layer.GetParams().SetInt(OpportunisticSending::Manager::kMaxDepthPackets, depth);
        m_layer.SetLargeMessageSupported(true);
        m_layer.SetBurstSize(200);
        ASSERT_TRUE(m_layer.AddRequester(&m_source));
        m_source.m_messages.push_back(message);
        ASSERT_TRUE(m_source.SetOpportunistic());
    }
    // The limit of 8 ends the loop should the queue not empty.
    std::vector<Bytes> PullAll() {
        std::vector<Bytes> frames;
        for (int i = 0; i < 8 && !m_layer.GetOpportunisticQueue().IsEmpty(); ++i) {
            MssgBuf* frame = m_layer.PullOpportunistic();
            frames.emplace_back(frame->Data(), frame->Data() + frame->m_length);
            MssgBuf::Release(frame, "test");
        }
        return frames;
    }
    int Rejected() {
        return m_source.GetOpStats().GetInt(OpportunisticSending::Requester::kRejectedPackets);
    }

    // A member of the derived fixture, so it is destroyed before the layer it was given.
    Source m_source{&m_layer};
};

// With the prefix there are 502 bytes, cut at 246 into 246, 246 and 10; the first segment has 244
// message bytes behind 0x01F4. These SAR words carry queue id 2: 0x0880, 0x0882 and, for segment 2
// with the last mark, 0x0885.
TEST_F(OobcLargeTest, FiveHundredBytesAreThreeSegments) {
    ASSERT_TRUE(m_layer.Reload(nullptr, 256));
    ASSERT_EQ(SegmentSize(), 246);
    const Bytes message = Counting(500);
    Arm(Buffer(message, 0), 3);
    MssgBuf* first = m_layer.PullOpportunistic();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(
        Bytes(first->Data(), first->Data() + first->m_length),
        Cat({kHeader, {0x08, 0x80, 0x01, 0xF4}, Bytes(message.begin(), message.begin() + 244)}));
    MssgBuf::Release(first, "test");
    const std::vector<Bytes> rest = PullAll();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0],
              Cat({kHeader, {0x08, 0x82}, Bytes(message.begin() + 244, message.begin() + 490)}));
    EXPECT_EQ(rest[1], Cat({kHeader, {0x08, 0x85}, Bytes(message.begin() + 490, message.end())}));
    EXPECT_EQ(Rejected(), 0);
    ExpectPoolWhole();
}

// 502 bytes over 246 is about 2.04, so 3 places are needed. With only 2 nothing is queued, the
// pull returns null and the message counts as one rejection.
TEST_F(OobcLargeTest, TooFewQueuePlacesRefuseTheWholeMessage) {
    ASSERT_TRUE(m_layer.Reload(nullptr, 256));
    // Rounding to the nearest would say 2 and let a cut message through.
    Arm(Buffer(Counting(500), 0), 2);
    EXPECT_EQ(m_layer.PullOpportunistic(), nullptr);
    EXPECT_EQ(Rejected(), 1);
    ExpectPoolWhole();
}

// The headroom of 2 is just enough for the prefix, so the failure comes while cutting: 1702 bytes
// would be segments of 1690 and 12. The depth of 32 rules out the queue as the cause.
TEST_F(OobcLargeTest, ASegmentThatCannotBeBuiltRefusesTheWholeMessage) {
    // The first segment of 1690 bytes does not fit a buffer behind its header;
    // the second would.
    ASSERT_TRUE(m_layer.Reload(nullptr, 1700));
    Arm(Buffer(Counting(1700), 0, 2), 32);
    EXPECT_EQ(m_layer.PullOpportunistic(), nullptr);
    EXPECT_EQ(Rejected(), 1);
    ExpectPoolWhole();
}

// SendLargeMessage is first called outside a pull. Length and service level are compared because a
// refusal must leave neither a prefix nor a new queue id behind.
TEST_F(OobcLargeTest, RefusalsLeaveTheBufferWithTheCaller) {
    ASSERT_TRUE(m_layer.Reload(nullptr, 256));
    // No queue being filled: no free place.
    MssgBuf* message = Buffer(Counting(300), 0);
    EXPECT_FALSE(m_layer.SendLargeMessage(message));
    EXPECT_EQ(message->m_length, 300u);
    EXPECT_EQ(message->m_service_level, 0u);
    MssgBuf::Release(message, "test");
    // Too little headroom for the prefix.
    Arm(Buffer(Counting(300), 0, 1), 32);
    EXPECT_EQ(m_layer.PullOpportunistic(), nullptr);
    EXPECT_EQ(Rejected(), 1);
    ExpectPoolWhole();
}

// The cases run in order on one layer: reset undoes the 300, and each address change prints the
// address the earlier cases left. Numbers follow their base prefix, so 010 is 8; 74565 is 0x12345
// and keeps its low 16 bits, 0x2345. Trailing characters, as in 0x12z, bring the help and change
// nothing.
TEST_F(OobcTest, ConsoleTranscripts) {
    const std::string usage = "usage:\n stats|params|sar\n";
    const std::string set_usage = "Usage: stats|params\n";
    const std::string hdlc_help =
        "oobc hdlc subcommand:\nShow HDLC address:  oobc hdlc\nChange HDLC address: oobc hdlc "
        "set 0x1234\n";
    m_layer.SetHdlcAddress(0);
    struct Case {
        std::vector<const char*> words;
        std::string text;
    };
    const Case cases[] = {
        {{}, usage},
        {{"help"}, usage},
        {{"stats"}, "dummy = 0\n"},
        {{"params"}, "block_size = 256\n"},
        {{"params", "set", "block_size", "300"}, "block_size = 300\n"},
        {{"params", "reset"}, "block_size = 256\n"},
        {{"nothing"}, set_usage},
        {{"sar"}, set_usage},
        {{"sar", "other"}, set_usage},
        {{"sar", "params"},
         "rx_passthru = 1\ntx_passthru = 1\ntx_segment_size = 70\noos_timeout = 50\n"},
        {{"sar", "stats", "show", "tx_packet_count"}, "tx_packet_count = 0\n"},
        {{"hdlc"}, "HDLC Address: 0x0000\n"},
        {{"hdlc", "set", "0x1234"}, "Changing HDLC Address: 0x0000 to 0x1234\n"},
        {{"hdlc"}, "HDLC Address: 0x1234\n"},
        {{"hdlc", "set"}, hdlc_help},
        {{"hdlc", "show"}, hdlc_help},
        {{"hdlc", "set", "1", "2"}, hdlc_help},
        {{"hdlc", "set", "0x12z"}, hdlc_help},
        {{"hdlc", "set", "010"}, "Changing HDLC Address: 0x1234 to 0x0008\n"},
        {{"hdlc", "set", "74565"}, "Changing HDLC Address: 0x0008 to 0x2345\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "oobc" : c.words[0]);
        EXPECT_EQ(Console(c.words), c.text);
    }
    EXPECT_EQ(m_layer.GetHdlcAddress(), 0x2345);
}

}  // namespace
}  // namespace Morvane

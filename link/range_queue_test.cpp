/*
 * Feeds numbered frames to a window and compares results, holes, deliveries and buffer ownership
 * with expected values, then checks the bytes and trace of BuildSrej. The fixture compares the
 * pool's free count before and after each of its tests, so a leaked frame fails the test. Put
 * drains the in-order list after each insert, which is why Describe can be told that no frame
 * waits there. The insert sequences sit in a table and run over one window that is initialised
 * again for each scenario.
 */
#include "link/range_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using R = RangeQueue;

constexpr const char* kOwner = "range queue test";

MssgBuf* Frame(uint32_t ns) {
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, 128);
    const uint8_t byte = static_cast<uint8_t>(ns);
    EXPECT_TRUE(buffer && buffer->Append(1, &byte));
    // Something stale, so the window is seen to write the N(S).
    buffer->m_sequence = 0xDEAD;
    return buffer;
}

// Holes as "[first-last]run#tag" (run: its frames' N(S)), then the frames of
// the pile as "+N" (those the runs and the in-order list do not hold). Checks
// each run against its entry on the way.
std::string Describe(const RangeQueue& window, uint32_t in_order) {
    std::string text;
    // The window gives no count for the in-order list alone, so the caller states how many frames
    // wait there; the tests pass 0 after Put has drained it.
    uint32_t held = in_order;
    for (uint32_t i = 0; i < window.HoleCount(); ++i) {
        const RangeQueue::Entry& hole = window.GetEntry(i);
        if (!text.empty()) text += ' ';
        text += "[" + std::to_string(hole.m_first) + "-" + std::to_string(hole.m_last) + "]";
        // The run starts right behind the hole, also over the wrap: after hole 16381 to 16382 the
        // first frame is 16383 and the next one expected is 0.
        uint32_t expected = (hole.m_last + 1) & 0x3FFF;
        const char* separator = "";
        for (MssgBuf* b = hole.m_run->First(); b; b = hole.m_run->Next(b)) {
            text += separator + std::to_string(b->m_sequence);
            separator = ",";
            EXPECT_EQ(b->m_sequence, expected) << "run of hole " << i << " not consecutive";
            // The window moves and swaps queue pointers between entries, so each frame must still
            // name the queue it was found in.
            EXPECT_EQ(b->m_queue, hole.m_run);
            expected = (expected + 1) & 0x3FFF;
            ++held;
        }
        EXPECT_EQ(hole.m_run_end, (expected - 1) & 0x3FFF) << "run end of hole " << i;
        text += "#" + std::to_string(hole.m_tag);
    }
    // The pile has no accessor; its size is what Count() reports beyond the frames counted here.
    if (window.Count() > held) text += " +" + std::to_string(window.Count() - held);
    return text;
}

// Owns the window under test and keeps every frame delivered through Put until TearDown, which
// gives them all back before the pool count is compared.
class RangeQueueTest : public testing::Test {
  protected:
    void SetUp() override {
        // The pool grows on its first allocation; the count is taken after it.
        MssgBuf::Release(MssgBuf::Allocate(kOwner, 0), "test");
        m_free_before = MssgBuf::FreeCount();
    }
    void TearDown() override {
        // The window member outlives TearDown, so its frames have to be released by hand before
        // the free count means anything.
        m_window.Clear();
        for (MssgBuf* b : m_delivered_buffers) MssgBuf::Release(b, "test");
        EXPECT_EQ(MssgBuf::FreeCount(), m_free_before) << "a frame leaked";
        EXPECT_TRUE(m_capture.syslog().empty()) << "a frame was released twice";
    }

    // Inserts, then takes what became deliverable, as the session does.
    R::Result Put(uint32_t ns) {
        MssgBuf* buffer = Frame(ns);
        const R::Result result = m_window.Insert(ns, buffer);
        if (result == R::OUT_OF_WINDOW || result == R::DUPLICATE_REFUSED) {
            // The flag is read after the release, which relies on a released buffer staying
            // readable in the pool.
            EXPECT_TRUE(buffer->m_free) << ns << " refused but not released";
            m_last_releaser = buffer->m_releaser ? buffer->m_releaser : "";
        } else {
            EXPECT_FALSE(buffer->m_free);
            // Frame left 0xDEAD, which is above 0x3FFF, so this holds only if Insert wrote the
            // masked number.
            EXPECT_EQ(buffer->m_sequence, ns & 0x3FFF);
        }
        // One insert can make a whole run deliverable, hence the loop: with [1-1]2,3 held, frame 1
        // delivers 1, 2 and 3.
        while (MssgBuf* b = m_window.PopInOrder()) {
            m_delivered.push_back(b->m_sequence);
            m_delivered_buffers.push_back(b);
        }
        return result;
    }

    // Moves the window's next expected N(S) on to n.
    void AdvanceTo(uint32_t n) {
        // Counts from 0, so it needs a freshly initialised window. Each frame is released at once,
        // so even 16383 steps hold one buffer at a time, and nothing is added to m_delivered.
        for (uint32_t s = 0; s < n; ++s) {
            ASSERT_EQ(m_window.Insert(s, Frame(s)), R::IN_ORDER_ADVANCE);
            MssgBuf::Release(m_window.PopInOrder(), "test");
        }
    }

    TraceCapture m_capture{TraceCapture::kSyslog};
    uint32_t m_free_before = 0;
    RangeQueue m_window;
    std::vector<uint32_t> m_delivered;
    std::vector<MssgBuf*> m_delivered_buffers;
    std::string m_last_releaser;
};

// One insert, with its result and the state of the window expected once the in-order list has been
// drained.
struct Step {
    uint32_t ns;
    R::Result result;
    const char* holes;  // Describe() after the step
};

struct Scenario {
    const char* name;
    uint32_t capacity;
    uint32_t start;  // the next expected N(S) before the first step
    std::vector<Step> steps;
    // N(S) values handed out by the steps alone, in order; those passed by AdvanceTo are not
    // listed.
    std::vector<uint32_t> delivered;
};

// Each step's text is the whole state after that frame. In the full table of two places, 8, 6 and
// 7 wait in the pile, shown as +3; 5 then extends the run that ends at 4 and pulls all three,
// giving 4,5,6,7,8 with no pile left.
const Scenario kScenarios[] = {
    {"one hole filled from behind",
     4,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {2, R::MADE_NEWHOLE, "[1-1]2#0"},
      {3, R::IN_ORDER, "[1-1]2,3#0"},
      {1, R::IN_ORDER_ADVANCE, ""}},
     {0, 1, 2, 3}},
    {"a frame inside a hole of three splits it and raises the tags up to it",
     4,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {2, R::MADE_NEWHOLE, "[1-1]2#0"},
      {6, R::MADE_NEWHOLE, "[1-1]2#0 [3-5]6#0"},
      {9, R::MADE_NEWHOLE, "[1-1]2#0 [3-5]6#0 [7-8]9#0"},
      {4, R::SPLIT_HOLE, "[1-1]2#1 [3-3]4#1 [5-5]6#1 [7-8]9#0"},
      {1, R::IN_ORDER_ADVANCE, "[3-3]4#1 [5-5]6#1 [7-8]9#0"},
      {3, R::IN_ORDER_ADVANCE, "[5-5]6#1 [7-8]9#0"}},
     {0, 1, 2, 3, 4}},
    {"the last frame of a hole shortens it from its end",
     4,
     0,
     {{4, R::MADE_NEWHOLE, "[0-3]4#0"},
      {3, R::SPLIT_HOLE, "[0-2]3,4#1"},
      {0, R::IN_ORDER_ADVANCE, "[1-2]3,4#1"},
      {2, R::SPLIT_HOLE, "[1-1]2,3,4#2"}},
     {0}},
    {"frames arriving in the order they were resent fill and complete a hole",
     4,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {2, R::MADE_NEWHOLE, "[1-1]2#0"},
      {6, R::MADE_NEWHOLE, "[1-1]2#0 [3-5]6#0"},
      // Hole 1 lies past the current hole 0: the resend of hole 0 was lost.
      {3, R::SPLIT_HOLE, "[1-1]2,3#1 [4-5]6#1"},
      {4, R::FILLING_HOLE, "[1-1]2,3,4#1 [5-5]6#1"},
      {5, R::COMPLETED_HOLE, "[1-1]2,3,4,5,6#1"},
      {1, R::IN_ORDER_ADVANCE, ""}},
     {0, 1, 2, 3, 4, 5, 6}},
    {"a filled hole past the current one raises the tags before it only",
     4,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {2, R::MADE_NEWHOLE, "[1-1]2#0"},
      {4, R::MADE_NEWHOLE, "[1-1]2#0 [3-3]4#0"},
      {6, R::MADE_NEWHOLE, "[1-1]2#0 [3-3]4#0 [5-5]6#0"},
      {3, R::SPLIT_HOLE, "[1-1]2,3,4#1 [5-5]6#0"}},
     {0}},
    {"duplicates in a run and out-of-window frames are refused",
     4,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {3, R::MADE_NEWHOLE, "[1-2]3#0"},
      {4, R::IN_ORDER, "[1-2]3,4#0"},
      {3, R::DUPLICATE_REFUSED, "[1-2]3,4#0"},
      {4, R::DUPLICATE_REFUSED, "[1-2]3,4#0"},
      {0, R::OUT_OF_WINDOW, "[1-2]3,4#0"},  // delivered already
      {1025, R::OUT_OF_WINDOW, "[1-2]3,4#0"},
      {1024, R::MADE_NEWHOLE, "[1-2]3,4#0 [5-1023]1024#0"}},
     {0}},
    {"a window without holes takes only its next frame in order",
     4,
     0,
     {{1024, R::OUT_OF_WINDOW, ""},
      {16383, R::OUT_OF_WINDOW, ""},
      {1023, R::MADE_NEWHOLE, "[0-1022]1023#0"}},
     {}},
    {"a full table piles frames up and pulls them when their predecessor comes",
     2,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {2, R::MADE_NEWHOLE, "[1-1]2#0"},
      {4, R::MADE_NEWHOLE, "[1-1]2#0 [3-3]4#0"},
      {8, R::JUMBLE_PILE, "[1-1]2#0 [3-3]4#0 +1"},
      {6, R::JUMBLE_PILE, "[1-1]2#0 [3-3]4#0 +2"},
      {7, R::JUMBLE_PILE, "[1-1]2#0 [3-3]4#0 +3"},
      {7, R::DUPLICATE_REFUSED, "[1-1]2#0 [3-3]4#0 +3"},
      {5, R::IN_ORDER, "[1-1]2#0 [3-3]4,5,6,7,8#0"},
      {10, R::JUMBLE_PILE, "[1-1]2#0 [3-3]4,5,6,7,8#0 +1"},
      {13, R::JUMBLE_PILE, "[1-1]2#0 [3-3]4,5,6,7,8#0 +2"},
      {11, R::JUMBLE_PILE, "[1-1]2#0 [3-3]4,5,6,7,8#0 +3"},
      // Hole 0 goes; its place takes the pile's first frame and its followers.
      {1, R::IN_ORDER_ADVANCE, "[3-3]4,5,6,7,8#0 [9-9]10,11#0 +1"},
      {3, R::IN_ORDER_ADVANCE, "[9-9]10,11#0 [12-12]13#0"},
      {9, R::IN_ORDER_ADVANCE, "[12-12]13#0"},
      {12, R::IN_ORDER_ADVANCE, ""}},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    {"a hole completed inside a full table frees a place for the pile",
     2,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {2, R::MADE_NEWHOLE, "[1-1]2#0"},
      {4, R::MADE_NEWHOLE, "[1-1]2#0 [3-3]4#0"},
      {6, R::JUMBLE_PILE, "[1-1]2#0 [3-3]4#0 +1"},
      {3, R::SPLIT_HOLE, "[1-1]2,3,4#1 [5-5]6#0"}},
     {0}},
    {"splitting the last hole of a full table sends its run to the pile",
     2,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {2, R::MADE_NEWHOLE, "[1-1]2#0"},
      {6, R::MADE_NEWHOLE, "[1-1]2#0 [3-5]6#0"},
      {4, R::SPLIT_HOLE, "[1-1]2#1 [3-3]4#1 +1"},
      {5, R::IN_ORDER, "[1-1]2#1 [3-3]4,5,6#1"}},
     {0}},
    {"splitting a hole of a full table drops the last hole to the pile",
     2,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {4, R::MADE_NEWHOLE, "[1-3]4#0"},
      {6, R::MADE_NEWHOLE, "[1-3]4#0 [5-5]6#0"},
      {7, R::IN_ORDER, "[1-3]4#0 [5-5]6,7#0"},
      {2, R::SPLIT_HOLE, "[1-1]2#1 [3-3]4#1 +2"},
      {6, R::DUPLICATE_REFUSED, "[1-1]2#1 [3-3]4#1 +2"},
      {5, R::IN_ORDER, "[1-1]2#1 [3-3]4,5,6,7#1"}},
     {0}},
    {"one hole place: the pile refills it",
     1,
     0,
     {{0, R::IN_ORDER_ADVANCE, ""},
      {3, R::MADE_NEWHOLE, "[1-2]3#0"},
      {5, R::JUMBLE_PILE, "[1-2]3#0 +1"},
      {6, R::JUMBLE_PILE, "[1-2]3#0 +2"},
      {1, R::IN_ORDER_ADVANCE, "[2-2]3#0 +2"},
      {2, R::IN_ORDER_ADVANCE, "[4-4]5,6#0"},
      {4, R::IN_ORDER_ADVANCE, ""}},
     {0, 1, 2, 3, 4, 5, 6}},
    {"across the wrap of the sequence numbers",
     4,
     16380,
     {{16380, R::IN_ORDER_ADVANCE, ""},
      {16383, R::MADE_NEWHOLE, "[16381-16382]16383#0"},
      {1, R::MADE_NEWHOLE, "[16381-16382]16383#0 [0-0]1#0"},
      {1019, R::MADE_NEWHOLE, "[16381-16382]16383#0 [0-0]1#0 [2-1018]1019#0"},
      {1020, R::IN_ORDER, "[16381-16382]16383#0 [0-0]1#0 [2-1018]1019,1020#0"},
      {1021, R::OUT_OF_WINDOW, "[16381-16382]16383#0 [0-0]1#0 [2-1018]1019,1020#0"},
      {0, R::SPLIT_HOLE, "[16381-16382]16383,0,1#1 [2-1018]1019,1020#0"},
      {16381, R::IN_ORDER_ADVANCE, "[16382-16382]16383,0,1#1 [2-1018]1019,1020#0"},
      {16382, R::IN_ORDER_ADVANCE, "[2-1018]1019,1020#0"}},
     {16380, 16381, 16382, 16383, 0, 1}},
};

TEST_F(RangeQueueTest, InsertSequences) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        // Init releases whatever the previous scenario left in the window and sets the base back
        // to 0, as AdvanceTo needs.
        m_window.Init(scenario.capacity, 1024, 0x3FFF);
        AdvanceTo(scenario.start);
        m_delivered.clear();
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(testing::Message() << "insert " << step.ns);
            // Compares names instead of values, so a mismatch prints readable results.
            EXPECT_STREQ(R::ResultName(Put(step.ns)), R::ResultName(step.result));
            EXPECT_EQ(Describe(m_window, 0), step.holes);
            EXPECT_EQ(m_window.HasHoles(), m_window.HoleCount() != 0);
        }
        EXPECT_EQ(m_delivered, scenario.delivered);
    }
}

TEST_F(RangeQueueTest, RefusedFramesNameTheirReason) {
    // With one hole place, 0 is delivered, 3 opens the hole 1 to 2, and 6 has to go to the pile.
    // The repeats of 3 and 6 then hit the run and the pile, each refused with its own text.
    m_window.Init(1, 1024, 0x3FFF);
    Put(0);
    Put(3);
    Put(6);
    EXPECT_EQ(Put(3), R::DUPLICATE_REFUSED);
    EXPECT_EQ(m_last_releaser, "RangeQueue::Insert DUPLICATE_REFUSED");
    EXPECT_EQ(Put(6), R::DUPLICATE_REFUSED);
    EXPECT_EQ(m_last_releaser, "RangeQueue::Insert DUPLICATE_REFUSED in JUMBLE_PILE");
    // The base is 1, so 2000 lies at distance 1999, past the window of 1024.
    EXPECT_EQ(Put(2000), R::OUT_OF_WINDOW);
    EXPECT_EQ(m_last_releaser, "RangeQueue::Insert OUT_OF_WINDOW");
    EXPECT_EQ(m_window.Count(), 2u);
}

TEST_F(RangeQueueTest, NextExpectedFollowsDeliveryAndWrapsToZero) {
    m_window.Init(4, 1024, 0x3FFF);
    EXPECT_EQ(m_window.NextExpected(), 0u);
    // Delivers 0 to 16382, which leaves the last number before the wrap as the next one.
    AdvanceTo(16383);
    EXPECT_EQ(m_window.NextExpected(), 16383u);
    // The masked distance from 16383 to 1 is 2, so the frame is inside the window and opens the
    // hole 16383 to 0.
    Put(1);
    EXPECT_EQ(m_window.NextExpected(), 16383u);
    // Shortens the hole to 0 alone; the next Put fills it, the held frame 1 follows, and the base
    // moves to 2.
    Put(16383);
    Put(0);
    EXPECT_EQ(m_window.NextExpected(), 2u);
    EXPECT_EQ(m_delivered, (std::vector<uint32_t>{16383, 0, 1}));
}

TEST_F(RangeQueueTest, ClearReleasesEveryHeldFrameUnderItsQueueName) {
    m_window.Init(1, 1024, 0x3FFF);
    std::vector<MssgBuf*> held;
    for (uint32_t ns : {0u, 1u, 3u, 5u}) {
        held.push_back(Frame(ns));
        // Insert is called directly, since Put would pop 0 and 1 and leave the in-order list
        // empty.
        m_window.Insert(ns, held.back());
    }
    // 0 and 1 wait in the in-order list, 3 in the run, 5 in the pile.
    EXPECT_EQ(m_window.Count(), 4u);
    m_window.Clear();
    EXPECT_EQ(m_window.Count(), 0u);
    EXPECT_EQ(m_window.HoleCount(), 0u);
    EXPECT_EQ(m_window.NextExpected(), 0u);
    const char* releasers[] = {"RangeQueue.m_in_order", "RangeQueue.m_in_order",
                               "RangeQueue::Entry", "RangeQueue.m_jumble_pile"};
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_TRUE(held[i]->m_free);
        EXPECT_STREQ(held[i]->m_releaser, releasers[i]);
    }
    // The window works again from scratch.
    EXPECT_EQ(Put(0), R::IN_ORDER_ADVANCE);
}

TEST_F(RangeQueueTest, InitAndDestructionReleaseHeldFrames) {
    // 2 and 5 take the two hole places and 9 goes to the pile, so the second Init has both runs
    // and pile to empty.
    m_window.Init(2, 1024, 0x3FFF);
    Put(2);
    Put(5);
    Put(9);
    EXPECT_EQ(m_window.Count(), 3u);
    m_window.Init(0, 512, 0x3FFF);  // below one place counts as one
    EXPECT_EQ(m_window.Count(), 0u);
    EXPECT_EQ(m_window.Capacity(), 1u);
    EXPECT_EQ(m_window.RxWindow(), 512u);
    // The smaller window is in force: 512 is the first distance it refuses.
    EXPECT_EQ(Put(512), R::OUT_OF_WINDOW);
    {
        // The inner scope ends this window's life with 4 in a run and 7 in the pile; the free
        // count in TearDown shows whether the destructor returned both.
        RangeQueue other;
        other.Init(1, 1024, 0x3FFF);
        other.Insert(4, Frame(4));
        other.Insert(7, Frame(7));
    }
}

TEST_F(RangeQueueTest, UninitialisedWindowRefusesFrames) {
    RangeQueue fresh;
    EXPECT_EQ(fresh.Capacity(), 0u);
    // 0 is the number a freshly initialised window takes first, so the refusal can come only from
    // the lack of a table.
    MssgBuf* frame = Frame(0);
    EXPECT_EQ(fresh.Insert(0, frame), R::OUT_OF_WINDOW);
    EXPECT_TRUE(frame->m_free);
    EXPECT_EQ(fresh.PopInOrder(), nullptr);
    EXPECT_EQ(fresh.NextExpected(), 0u);
}

TEST(RangeQueueNames, ResultNamesInOrder) {
    const char* names[] = {"IN_ORDER_ADVANCE", "SPLIT_HOLE",        "COMPLETED_HOLE",
                           "FILLING_HOLE",     "MADE_NEWHOLE",      "IN_ORDER",
                           "JUMBLE_PILE",      "DUPLICATE_REFUSED", "OUT_OF_WINDOW"};
    // The index is cast to Result, so this pins the position of each text in the name table, from
    // 0 up.
    for (uint32_t i = 0; i < std::size(names); ++i)
        EXPECT_STREQ(RangeQueue::ResultName(static_cast<RangeQueue::Result>(i)), names[i]);
}

// The template the session keeps: address 0x8005 and five zero bytes.
MssgBuf* Template(uint32_t headroom = 130) {
    // The headroom parameter lets a test place the six bytes at the very end of the data area.
    MssgBuf* buffer = MssgBuf::Allocate("LLStateMgr template", headroom);
    const uint8_t bytes[6] = {0x80, 0x05, 0, 0, 0, 0};
    EXPECT_TRUE(buffer && buffer->Append(6, bytes));
    return buffer;
}

std::vector<uint8_t> Bytes(const MssgBuf* buffer) {
    return {buffer->Data(), buffer->Data() + buffer->m_length};
}

TEST_F(RangeQueueTest, BuildSrejListsEveryHole) {
    m_window.Init(8, 1024, 0x3FFF);
    // 4 arrives last and splits the hole 3 to 5, which raises the tags of the holes up to it; the
    // hole 7 to 15 lies beyond and keeps tag 0.
    for (uint32_t ns : {0u, 2u, 6u, 16u, 4u}) Put(ns);
    ASSERT_EQ(Describe(m_window, 0), "[1-1]2#1 [3-3]4#1 [5-5]6#1 [7-15]16#0");
    MssgBuf* header = Template();
    MssgBuf* srej = BuildSrej(header, m_window, nullptr, "Established");
    ASSERT_NE(srej, nullptr);
    // Two address bytes, four records of five bytes and a five-byte terminator make 27 bytes.
    const std::vector<uint8_t> expected = {
        0x80, 0x05,                    // address
        0xB0, 0x00, 0x00, 0x01, 0x01,  // 1+0, tag 1
        0xB0, 0x00, 0x00, 0x03, 0x01,  // 3+0, tag 1
        0xB0, 0x00, 0x00, 0x05, 0x01,  // 5+0, tag 1
        0xB0, 0x02, 0x00, 0x07, 0x00,  // 7+8 (8 << 14 = 0x20000), tag 0
        0x90, 0x00, 0x00, 0x00, 0x00,  // terminator and four bytes
    };
    EXPECT_EQ(Bytes(srej), expected);
    EXPECT_STREQ(srej->m_owner, "Multirange SREJ");
    // BuildSrej edits a clone, so the template must come back unchanged and usable for the next
    // SREJ.
    EXPECT_EQ(Bytes(header), (std::vector<uint8_t>{0x80, 0x05, 0, 0, 0, 0}));
    MssgBuf::Release(srej, "test");
    MssgBuf::Release(header, "test");
}

TEST_F(RangeQueueTest, BuildSrejAcrossTheWrapAndItsTrace) {
    m_window.Init(8, 1024, 0x3FFF);
    AdvanceTo(16380);
    // Once this frame is delivered the base is 16381; 2 then leaves five numbers missing: 16381,
    // 16382, 16383, 0 and 1.
    Put(16380);
    Put(2);
    ASSERT_EQ(Describe(m_window, 0), "[16381-1]2#0");

    MemberSet channel;
    RecordingWritable deep, shallow;
    // The trace is written at level 8, so the member added at 8 receives it and the one at 7 stays
    // empty.
    channel.AddMember(8, &deep);
    channel.AddMember(7, &shallow);
    MssgBuf* header = Template();
    MssgBuf* srej = BuildSrej(header, m_window, &channel, "Established");
    ASSERT_NE(srej, nullptr);
    // 16381 = 0x3FFD, length 4 from 16381 to 1: 0xB0000000 | 4 << 14 | 0x3FFD.
    EXPECT_EQ(Bytes(srej), (std::vector<uint8_t>{0x80, 0x05, 0xB0, 0x01, 0x3F, 0xFD, 0x00, 0x90,
                                                 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(deep.m_text,
              "LLState(Established)::Creating SREJ, 1 holes\n"
              "\t hole 0, seq 0\n"
              "\t   16381+4\n");
    EXPECT_EQ(shallow.m_text, "");
    MssgBuf::Release(srej, "test");
    MssgBuf::Release(header, "test");
}

TEST_F(RangeQueueTest, BuildSrejGivesNothingWhenItCannotBuild) {
    m_window.Init(4, 1024, 0x3FFF);
    MssgBuf* header = Template();
    EXPECT_EQ(BuildSrej(header, m_window, nullptr, "Established"), nullptr) << "no hole";
    // Opens the hole 0 to 2, so the next null result can come only from the missing template.
    Put(3);
    EXPECT_EQ(BuildSrej(nullptr, m_window, nullptr, "Established"), nullptr);
    // A template whose six bytes end the data area leaves no room for the rest.
    MssgBuf* tight = Template(MssgBuf::kDataSize - 6);
    // Taken after the tight template is allocated, so a difference can come only from the clone.
    const uint32_t free_before = MssgBuf::FreeCount();
    // One hole needs 12 bytes, six more than the template has; the append fails, and the clone has
    // to go back to the pool.
    EXPECT_EQ(BuildSrej(tight, m_window, nullptr, "Established"), nullptr);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before) << "the clone leaked";
    MssgBuf::Release(tight, "test");
    MssgBuf::Release(header, "test");
}

}  // namespace

/*
 * Feeds SREJHandler hand-built multi-range SREJ frames and checks which holes it keeps and which
 * queued frames it hands out for resending. The fixture queues twenty frames numbered 0 to 19 in
 * m_unacked; Process passes a frame to the handler, Resend asks for the next frames, and Holes
 * turns the hole list into text to compare. An SREJ has to come first, since without holes there
 * is nothing to resend. Handing out a frame leaves it in the queue, so TearDown can release the
 * whole queue and compare the pool's free count.
 */
#include "link/srej_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::TraceCapture;

// One hole as the frame carries it. Because length is one less than the count, {3, 2, 0} stands
// for frames 3, 4 and 5 with tag 0.
struct Rec {
    uint32_t first;
    uint32_t length;  // L: frames missing minus one
    uint8_t tag;
};

// A multi-range SREJ written out field by field: address 0x8005, per hole the
// control word 0xB0 | L << 14 | first and the tag, then 0x90 and four zeros.
std::vector<uint8_t> Srej(const std::vector<Rec>& records) {
    std::vector<uint8_t> frame = {0x80, 0x05};
    for (const Rec& r : records) {
        // Both numbers are cut to 14 bits so that neither spills into its neighbour: first fills
        // bits 0 to 13 and L bits 14 to 27, just below the 0xB nibble. First 3 with L 1 gives
        // 0xB0004003, sent as B0 00 40 03.
        const uint32_t word = 0xB0000000u | (r.length & 0x3FFF) << 14 | (r.first & 0x3FFF);
        frame.push_back(static_cast<uint8_t>(word >> 24));
        frame.push_back(static_cast<uint8_t>(word >> 16));
        frame.push_back(static_cast<uint8_t>(word >> 8));
        frame.push_back(static_cast<uint8_t>(word));
        frame.push_back(r.tag);
    }
    for (uint8_t b : {0x90, 0x00, 0x00, 0x00, 0x00}) frame.push_back(b);
    return frame;
}

class SrejHandlerTest : public testing::Test {
  protected:
    // V(S), one past the last queued frame. The highest number a hole may name is therefore 19.
    static constexpr uint32_t kVs = 20;

    void SetUp() override {
        // The pool grows on its first allocation; the count is taken after it.
        MssgBuf::Release(MssgBuf::Allocate("srej handler test", 0), "test");
        m_free_before = MssgBuf::FreeCount();
        m_handler.Init(8, 1024, 0x3FFF, 4);
        for (uint32_t ns = 0; ns < kVs; ++ns) {
            MssgBuf* frame = MssgBuf::Allocate("srej handler test", 128);
            ASSERT_NE(frame, nullptr);
            frame->m_sequence = ns;
            m_unacked.PushBack(frame);
        }
    }
    void TearDown() override {
        // The tests leave their frames queued, so each one is released here once; a frame the
        // handler had kept or released itself would upset the count below.
        while (MssgBuf* frame = m_unacked.First())
            MssgBuf::Release(m_unacked.Remove(frame), "test");
        EXPECT_EQ(MssgBuf::FreeCount(), m_free_before);
    }

    bool Process(const std::vector<uint8_t>& frame, uint32_t vs = kVs) {
        // An exact-size copy, so a read past the frame's end is caught.
        std::vector<uint8_t> copy(frame);
        return m_handler.ProcessV2Srej(copy.data(), static_cast<uint32_t>(copy.size()), vs);
    }
    // The N(S) of the next n frames to resend (-1 for none).
    std::vector<int> Resend(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            MssgBuf* frame = m_handler.GetNextMssgToRetx(&m_unacked, kVs);
            out.push_back(frame ? static_cast<int>(frame->m_sequence) : -1);
        }
        return out;
    }
    std::string Holes() const {
        // Each hole reads first-last#tag, with a trailing d once all of it has been handed out:
        // "3-5#0d 8-8#0" is a finished hole of three frames and an open one of a single frame.
        std::string text;
        for (uint32_t i = 0; i < m_handler.HoleCount(); ++i) {
            const SREJHandler::Hole& hole = m_handler.GetHole(i);
            if (!text.empty()) text += ' ';
            text += std::to_string(hole.m_first) + "-" + std::to_string(hole.m_last) + "#" +
                    std::to_string(hole.m_tag) + (hole.m_done ? "d" : "");
        }
        return text;
    }
    // Linear search by sequence number. It returns null for a number that is not queued, so
    // callers that pass the result on to Remove must name a frame that is still there.
    MssgBuf* Unacked(uint32_t ns) {
        for (MssgBuf* b = m_unacked.First(); b; b = m_unacked.Next(b))
            if (b->m_sequence == ns) return b;
        return nullptr;
    }

    uint32_t m_free_before = 0;
    SREJHandler m_handler;
    MssgQueue m_unacked{"unacked"};
};

TEST_F(SrejHandlerTest, FrameLengthDecidesHowManyRecordsAreRead) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        bool accepted;
        const char* holes;
    };
    // Two address bytes and one record of five make 7 bytes the shortest frame accepted. In the
    // last row the word 0xB0010008 holds L 4 and first 8, which gives frames 8 to 12.
    const Case cases[] = {
        {"empty", {}, false, ""},
        {"address only", {0x80, 0x05}, false, ""},
        {"short of one record", {0x80, 0x05, 0xB0, 0x00, 0x00, 0x03}, false, ""},
        // 3 + 1 (L 1 = 0x4000), tag 7, and nothing after it.
        {"one record", {0x80, 0x05, 0xB0, 0x00, 0x40, 0x03, 0x07}, true, "3-4#7"},
        {"one record and a partial one",
         {0x80, 0x05, 0xB0, 0x00, 0x40, 0x03, 0x07, 0xB0, 0x00, 0x00},
         true,
         "3-4#7"},
        {"one record and the terminator",
         {0x80, 0x05, 0xB0, 0x00, 0x00, 0x03, 0x02, 0x90, 0x00, 0x00, 0x00, 0x00},
         true,
         "3-3#2"},
        {"two records, the second five frames long",
         {0x80, 0x05, 0xB0, 0x00, 0x00, 0x03, 0x00, 0xB0, 0x01, 0x00, 0x08, 0x05, 0x90, 0x00, 0x00,
          0x00, 0x00},
         true,
         "3-3#0 8-12#5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the holes of the previous row would still be there when a refused row
        // expects an empty list.
        m_handler.Clear();
        EXPECT_EQ(Process(c.frame), c.accepted);
        EXPECT_EQ(Holes(), c.holes);
        if (!c.accepted) {
            EXPECT_STREQ(m_handler.GetReason().c_str(),
                         "SREJHandler::ProcessV2Srej, frame size too small");
        }
    }
    // The null pointer alone must cause the refusal, since a length of 12 would be enough for two
    // records.
    EXPECT_FALSE(m_handler.ProcessV2Srej(nullptr, 12, kVs));
}

TEST_F(SrejHandlerTest, RefusalsKeepTheirReasonAndDropEveryHole) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        const char* reason;
    };
    std::vector<uint8_t> rnr_record = Srej({{3, 0, 0}, {5, 0, 0}});
    // Byte 7 opens the second record, after two address bytes and five bytes of the first. 0xA0 is
    // the 160 quoted in the expected reason, and the index there is 1 because holes count from 0.
    rnr_record[7] = 0xA0;
    // A hole has to lie below V(S) and may not begin inside the one before it. With first 18 and L
    // 16383 the end is (18 + 16383) modulo 16384 = 17, so it lies behind its own start and is
    // refused as well.
    const Case cases[] = {
        {"a record that is no SREJ", rnr_record,
         "SREJHandler::ProcessV2Srej, hole #1 has invalid header control: 160"},
        {"a hole at V(S)", Srej({{20, 0, 0}}),
         "SREJHandler::ProcessV2Srej, hole #0 is out of range: Va=20 range_begin=20 Ns=20 "
         "Hole=20-20"},
        {"a hole ending past V(S)", Srej({{18, 5, 0}}),
         "SREJHandler::ProcessV2Srej, hole #0 is out of range: Va=18 range_begin=18 Ns=20 "
         "Hole=18-23"},
        {"a hole whose length wraps behind it", Srej({{18, 16383, 0}}),
         "SREJHandler::ProcessV2Srej, hole #0 is out of range: Va=18 range_begin=18 Ns=20 "
         "Hole=18-17"},
        {"a hole starting inside the one before", Srej({{5, 3, 0}, {7, 2, 0}}),
         "SREJHandler::ProcessV2Srej, hole #1 is out of range: Va=5 range_begin=8 Ns=20 "
         "Hole=7-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Valid holes and an active index of 1 are set up first, so that the checks after the
        // refusal see real state being dropped and not an empty handler that was empty before.
        ASSERT_TRUE(Process(Srej({{1, 0, 0}, {10, 1, 0}})));
        Resend(2);  // 1, then hole 1 under way
        ASSERT_EQ(m_handler.ActiveHole(), 1u);
        EXPECT_FALSE(Process(c.frame));
        EXPECT_STREQ(m_handler.GetReason().c_str(), c.reason);
        EXPECT_EQ(m_handler.HoleCount(), 0u);
        EXPECT_EQ(m_handler.ActiveHole(), 0u);
        EXPECT_EQ(Resend(1), std::vector<int>{-1});
        m_handler.Init(8, 1024, 0x3FFF, 4);
    }
}

// Frames are pulled between identical SREJs to show that the second and third leave the cursor
// where it is, while the fourth puts it back to the start of hole 0.
TEST_F(SrejHandlerTest, UnchangedHolesKeepTheirResendUntilTheFourthSrejInARow) {
    const std::vector<uint8_t> srej = Srej({{3, 2, 0}, {8, 0, 0}});
    ASSERT_TRUE(Process(srej));
    EXPECT_EQ(Holes(), "3-5#0 8-8#0");
    EXPECT_EQ(Resend(1), std::vector<int>{3});
    ASSERT_TRUE(Process(srej));
    EXPECT_EQ(Resend(1), std::vector<int>{4});
    ASSERT_TRUE(Process(srej));
    EXPECT_EQ(Resend(3), (std::vector<int>{5, 8, -1}));
    EXPECT_EQ(Holes(), "3-5#0d 8-8#0d");
    // The fourth in a row restarts every hole from its first frame.
    ASSERT_TRUE(Process(srej));
    EXPECT_EQ(Holes(), "3-5#0 8-8#0");
    EXPECT_EQ(Resend(2), (std::vector<int>{3, 4}));
    // The count began again: the next one leaves the resend running.
    ASSERT_TRUE(Process(srej));
    EXPECT_EQ(Resend(3), (std::vector<int>{5, 8, -1}));
}

// The range stays the same in each step, so the tag alone decides. Hole 0 is already done when
// hole 1 gets tag 1, which is why 8 and 9 are followed by -1 and not by 3.
TEST_F(SrejHandlerTest, AChangedTagRestartsItsHole) {
    ASSERT_TRUE(Process(Srej({{3, 2, 0}, {8, 1, 0}})));
    EXPECT_EQ(Resend(5), (std::vector<int>{3, 4, 5, 8, 9}));
    ASSERT_TRUE(Process(Srej({{3, 2, 0}, {8, 1, 1}})));
    EXPECT_EQ(Resend(3), (std::vector<int>{8, 9, -1}));
    ASSERT_TRUE(Process(Srej({{3, 2, 1}, {8, 1, 1}})));
    EXPECT_EQ(Resend(4), (std::vector<int>{3, 4, 5, -1}));
}

TEST_F(SrejHandlerTest, AChangedRangeReplacesItsHoleAndTakesTheRestAsNew) {
    ASSERT_TRUE(Process(Srej({{3, 2, 0}, {8, 1, 0}})));
    EXPECT_EQ(Resend(6), (std::vector<int>{3, 4, 5, 8, 9, -1}));
    // Hole 0 shrank: it and hole 1 (the same range as before) start anew.
    ASSERT_TRUE(Process(Srej({{3, 1, 0}, {8, 1, 0}})));
    EXPECT_EQ(Holes(), "3-4#0 8-9#0");
    EXPECT_EQ(Resend(5), (std::vector<int>{3, 4, 8, 9, -1}));
    // A hole added behind finished ones is resent next.
    ASSERT_TRUE(Process(Srej({{3, 1, 0}, {8, 1, 0}, {15, 0, 0}})));
    // Holes 3-4 and 8-9 came back unchanged and stay done, so the resend passes over them straight
    // to 15.
    EXPECT_EQ(Resend(2), (std::vector<int>{15, -1}));
}

// Acked(n) confirms the frames before n, not n itself: Acked(4) cuts 3-5 down to 4-5, and Acked(9)
// drops that hole and leaves 9 of 8-9. Repeating the same number changes nothing.
TEST_F(SrejHandlerTest, AcknowledgementsDropAndTrimHoles) {
    ASSERT_TRUE(Process(Srej({{3, 2, 0}, {8, 1, 0}, {12, 0, 0}})));
    m_handler.Acked(4);
    EXPECT_EQ(Holes(), "4-5#0 8-9#0 12-12#0");
    m_handler.Acked(9);
    EXPECT_EQ(Holes(), "9-9#0 12-12#0");
    m_handler.Acked(9);
    EXPECT_EQ(Holes(), "9-9#0 12-12#0");
    m_handler.Acked(13);
    EXPECT_EQ(m_handler.HoleCount(), 0u);
    EXPECT_EQ(Resend(1), std::vector<int>{-1});
}

TEST_F(SrejHandlerTest, AcknowledgementsKeepTheResendOnTrack) {
    // Partly acknowledged: a cursor still ahead stays, one behind goes.
    ASSERT_TRUE(Process(Srej({{3, 4, 0}})));
    EXPECT_EQ(Resend(1), std::vector<int>{3});
    m_handler.Acked(4);
    EXPECT_EQ(Resend(2), (std::vector<int>{4, 5}));
    // After 4 and 5 the cursor stands at 6, which this acknowledges. The resend must therefore go
    // on at 7, the new start of the hole, although frame 6 is still in the queue.
    m_handler.Acked(7);
    EXPECT_EQ(Holes(), "7-7#0");
    EXPECT_EQ(Resend(2), (std::vector<int>{7, -1}));

    // Hole 0 gone while it was active: the resend goes on with the next one.
    m_handler.Init(8, 1024, 0x3FFF, 4);
    ASSERT_TRUE(Process(Srej({{3, 2, 0}, {8, 1, 0}, {12, 0, 0}})));
    EXPECT_EQ(Resend(1), std::vector<int>{3});
    m_handler.Acked(8);
    EXPECT_EQ(m_handler.ActiveHole(), 0u);
    EXPECT_EQ(Resend(4), (std::vector<int>{8, 9, 12, -1}));

    // A hole gone before the active one moves the active index down with it.
    m_handler.Init(8, 1024, 0x3FFF, 4);
    ASSERT_TRUE(Process(Srej({{3, 0, 0}, {8, 1, 0}, {12, 0, 0}})));
    EXPECT_EQ(Resend(2), (std::vector<int>{3, 8}));
    EXPECT_EQ(m_handler.ActiveHole(), 1u);
    m_handler.Acked(8);
    EXPECT_EQ(m_handler.ActiveHole(), 0u);
    EXPECT_EQ(Resend(3), (std::vector<int>{9, 12, -1}));
}

TEST_F(SrejHandlerTest, AHoleWhoseFramesAreGoneRunsOffTrack) {
    TraceCapture capture;
    ASSERT_TRUE(Process(Srej({{3, 2, 0}, {8, 0, 0}})));
    // The hole still begins at 3 but that frame is no longer queued, so the search for its first
    // frame finds nothing. The handler then traces the event and gives up both holes, including 8,
    // which could have been found.
    MssgBuf::Release(m_unacked.Remove(Unacked(3)), "test");
    EXPECT_EQ(Resend(1), std::vector<int>{-1});
    EXPECT_EQ(capture.texts(3),
              std::vector<std::string>{
                  "LL srej handler has run off tracks, something very bad happened:\n"
                  "   --- 2 holes, curhole=0 (3-5) Va=3 Ns=20\n"});
    EXPECT_EQ(m_handler.HoleCount(), 0u);
    EXPECT_EQ(m_handler.ActiveHole(), 0u);
}

TEST_F(SrejHandlerTest, ACursorWhoseFrameLeftTheQueueIsNotFollowed) {
    ASSERT_TRUE(Process(Srej({{3, 2, 0}})));
    EXPECT_EQ(Resend(1), std::vector<int>{3});
    // The cursor already points at the next frame to send. Once that frame is released the pointer
    // is stale, so the handler has to find out that it left the queue without reading through it.
    ASSERT_EQ(m_handler.GetHole(0).m_cursor, Unacked(4));
    MssgBuf::Release(m_unacked.Remove(Unacked(4)), "test");
    TraceCapture capture;
    // The hole is searched again from its first frame, which is still queued.
    EXPECT_EQ(Resend(1), std::vector<int>{3});
    EXPECT_TRUE(capture.empty());
}

TEST_F(SrejHandlerTest, HoleCapacityLimitsTheHolesKept) {
    m_handler.Init(2, 1024, 0x3FFF, 4);
    ASSERT_TRUE(Process(Srej({{3, 0, 0}, {5, 0, 0}, {7, 0, 0}})));
    EXPECT_EQ(Holes(), "3-3#0 5-5#0");
    // A capacity of 0 is raised to 1, so one hole is still kept.
    m_handler.Init(0, 1024, 0x3FFF, 4);
    EXPECT_EQ(m_handler.Capacity(), 1u);
    ASSERT_TRUE(Process(Srej({{3, 0, 0}, {5, 0, 0}})));
    EXPECT_EQ(Holes(), "3-3#0");

    // A handler without Init has no room for holes: it accepts a well-formed SREJ, stores nothing,
    // and the later calls must cope with the empty list.
    SREJHandler fresh;
    EXPECT_EQ(fresh.Capacity(), 0u);
    std::vector<uint8_t> frame = Srej({{3, 0, 0}});
    EXPECT_TRUE(fresh.ProcessV2Srej(frame.data(), static_cast<uint32_t>(frame.size()), kVs));
    EXPECT_EQ(fresh.HoleCount(), 0u);
    fresh.Acked(5);
    EXPECT_EQ(fresh.GetNextMssgToRetx(&m_unacked, kVs), nullptr);
}

TEST_F(SrejHandlerTest, HolesAcrossTheSequenceWrap) {
    // Frames 16380 .. 16383, 0 .. 3 unacknowledged, V(S) 4.
    while (MssgBuf* frame = m_unacked.First()) MssgBuf::Release(m_unacked.Remove(frame), "test");
    for (uint32_t i = 0; i < 8; ++i) {
        MssgBuf* frame = MssgBuf::Allocate("srej handler test", 128);
        // The mask wraps the numbers at 16384, so i = 4 gives frame 0 and the queue runs 16380 to
        // 16383, then 0 to 3.
        frame->m_sequence = (16380 + i) & 0x3FFF;
        m_unacked.PushBack(frame);
    }
    // The first hole ends at (16382 + 3) modulo 16384 = 1. It has to be walked as 16382, 16383, 0,
    // 1 although its last number is smaller than its first.
    std::vector<uint8_t> frame = Srej({{16382, 3, 0}, {3, 0, 0}});
    ASSERT_TRUE(m_handler.ProcessV2Srej(frame.data(), static_cast<uint32_t>(frame.size()), 4));
    EXPECT_EQ(Holes(), "16382-1#0 3-3#0");
    std::vector<int> sent;
    for (int i = 0; i < 6; ++i) {
        MssgBuf* b = m_handler.GetNextMssgToRetx(&m_unacked, 4);
        sent.push_back(b ? static_cast<int>(b->m_sequence) : -1);
    }
    EXPECT_EQ(sent, (std::vector<int>{16382, 16383, 0, 1, 3, -1}));
    m_handler.Acked(2);
    EXPECT_EQ(Holes(), "2-3#0d");
}

}  // namespace

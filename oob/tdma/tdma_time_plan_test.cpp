#include <gtest/gtest.h>

#include "drivers/fpga/timeplan_if.h"
#include "oob/tdma/testing/tdma_fixture.h"

namespace Morvane {
namespace OOB {
namespace Testing {
namespace {

using TdmaTimePlanTest = TdmaTest;
using Msg = IGrpTimePlanMsg_9_0;

// Plan 102 of the acquired remote (VRs 10-12, any 15): slots 2 (VR 10), 5 (VR
// 12) and 9 (VR 15) are its own, 13 (VR 13) and 7 (VR 9) are not, the last
// slot is the acquisition slot.
TEST_F(TdmaTimePlanTest, FullPlanPlacesBurstsWordsAndTheFrameCommit) {
    Acquire();
    std::vector<uint16_t> slots(20, 0);
    slots[2] = 10;
    slots[5] = 12;
    slots[7] = 9;
    slots[9] = 15;
    slots[13] = 13;
    slots[19] = kHdlc;
    // Slots 0 to 19 reach the inroute's end, so slot 19 is kept out of the traffic walk.
    Msg plan = Plan(102, Msg::kLast, 0, 19, slots);
    ASSERT_TRUE(Feed(plan));

    // T0 = base + 2 frames; each burst at T0 + 60750 n + advance.
    const uint64_t t0 = kNcrBase + 2ull * kFrameTicks;
    const std::vector<BurstCall> bursts = {
        {2, true, t0 + 2 * kSlotTicks + kAdvance, kFid, Msg::kLast},
        {5, true, t0 + 5 * kSlotTicks + kAdvance, kFid, Msg::kLast},
        {9, true, t0 + 9 * kSlotTicks + kAdvance, kFid, Msg::kLast},
    };
    // The comparison covers order, times and flags, so a burst for slot 7 or 13 would show as
    // well.
    EXPECT_EQ(m_tdma.m_bursts, bursts);
    EXPECT_EQ(m_layer.GetSlots(), 3u);
    EXPECT_EQ(Stat(Base::kBtpAllocated), 1);

    // The BTP record at ring position 102 & 15 = 6, byte by byte.
    const uint8_t* r = m_layer.GetBtp(6);
    // From the third byte on: length 20, three bursts, sequence 102, applied, and 15 as the VR any
    // remote may use.
    EXPECT_EQ(std::vector<uint8_t>(r, r + 11),
              (std::vector<uint8_t>{0, 0, 0x00, 0x14, 0x00, 0x03, 0x00, 0x66, 0x01, 0x00, 0x0F}));
    // 170 bytes a block (0x0AA), 0x80 | frame 3, the VR index.
    EXPECT_EQ(std::vector<uint8_t>(r + 11 + 4 * 2, r + 11 + 4 * 3),
              (std::vector<uint8_t>{0x00, 0xAA, 0x83, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(r + 11 + 4 * 5, r + 11 + 4 * 6),
              (std::vector<uint8_t>{0x00, 0xAA, 0x83, 0x02}));
    // VR 15 less the lowest VR 10 gives index 5, though it lies outside the remote's own range.
    EXPECT_EQ(std::vector<uint8_t>(r + 11 + 4 * 9, r + 11 + 4 * 10),
              (std::vector<uint8_t>{0x00, 0xAA, 0x83, 0x05}));
    // Entry 19 stays empty too: a remote in the network bursts in the acquisition slot only when
    // the plan carries kFake.
    for (uint32_t e : {0u, 7u, 13u, 19u}) EXPECT_EQ(r[11 + 4 * e + 2], 0) << e;

    const OOB::Frame& frame = m_layer.GetFrame(6);
    EXPECT_EQ(frame.m_valid, 1);
    EXPECT_EQ(frame.m_seq, 102u);
    EXPECT_EQ(frame.m_tx_state, static_cast<uint32_t>(kTxAcquired));
    EXPECT_EQ(frame.m_slot[5].m_in_use, 1);
    EXPECT_EQ(frame.m_slot[5].m_vrid, 2u);
    EXPECT_EQ(frame.m_slot[5].m_frame_id, kFid);
    EXPECT_EQ(frame.m_slot[5].m_traffic, 1);
    EXPECT_EQ(frame.m_slot[13].m_in_use, 0);
    // A cleared entry holds 0xFFFF, so that it cannot be taken for VR index 0.
    EXPECT_EQ(frame.m_slot[13].m_vrid, 0xFFFFu);
    EXPECT_EQ(frame.m_slot[19].m_in_use, 0);

    // Last: eleven debug slots at L / 12 = 1, then the commit.
    ASSERT_EQ(m_tdma.m_debug_slots.size(), 11u);
    EXPECT_EQ(m_tdma.m_debug_slots[0], std::make_pair(1u, t0 + kSlotTicks + kAdvance));
    EXPECT_EQ(m_tdma.m_debug_slots[10], std::make_pair(11u, t0 + 11 * kSlotTicks + kAdvance));
    ASSERT_EQ(m_tdma.m_frames.size(), 1u);
    const FrameCall& commit = m_tdma.m_frames[0];
    EXPECT_EQ(commit.sct_version, 1);
    EXPECT_EQ(commit.seq, 102);
    // The commit is timed one whole frame after the frame's start, with the same advance as the
    // bursts.
    EXPECT_EQ(commit.time, t0 + kFrameTicks + kAdvance);
    EXPECT_EQ(commit.windows, 4u);
    EXPECT_EQ(commit.length, 20u);
    EXPECT_EQ(commit.fo, static_cast<uint32_t>(-310));
    // The last index is the slot limit of 20 less one.
    EXPECT_EQ(m_si.GetLastSlotIndex(), 19);

    // A second Last message of the same frame commits nothing more.
    ASSERT_TRUE(Feed(plan));
    EXPECT_EQ(m_tdma.m_frames.size(), 1u);
}

TEST_F(TdmaTimePlanTest, FrameStartFollowsTheWrappingSequence) {
    struct Case {
        uint16_t s0;
        uint16_t seq;
        // Whole frames from the SCT's sequence to the plan's; negative when the plan lies before
        // it.
        int64_t frames;
    };
    // 1001 ahead is 64535 behind: the products pass 32 bits.
    const Case cases[] = {{100, 102, 2},  {100, 1100, 1000},  {100, 1101, -64535},
                          {100, 99, -1},  {1100, 100, -1000}, {1101, 100, 64535},
                          {65530, 5, 11}, {5, 65530, -11}};
    for (const Case& c : cases) {
        m_si.m_sct.m_sequenceNumber = c.s0;
        Acquire();
        Msg plan = Plan(c.seq, Msg::kLast, 0, 19, std::vector<uint16_t>(20, 0));
        ASSERT_TRUE(Feed(plan)) << c.seq;
        ASSERT_EQ(m_tdma.m_frames.size(), 1u) << c.seq;
        const int64_t t0 = static_cast<int64_t>(kNcrBase) + c.frames * kFrameTicks;
        // No burst is needed to see the frame start: the commit lies exactly one frame after it.
        EXPECT_EQ(m_tdma.m_frames[0].time, static_cast<uint64_t>(t0 + kFrameTicks + kAdvance))
            << c.s0 << " " << c.seq;
        // Puts the remote back to off, so that the next round joins with its own SCT sequence.
        m_txState = kTxOff;
    }
}

TEST_F(TdmaTimePlanTest, SplitMessagesPlaceTheSameBurstsAsOne) {
    Acquire();
    const std::vector<uint16_t> mine(20, kVridMin);
    // Six slots fill window 0 with four and leave two in window 1, so the walk stops there with a
    // count of 6.
    Msg first = Plan(102, 0, 0, 5, std::vector<uint16_t>(mine.begin(), mine.begin() + 6));
    ASSERT_TRUE(Feed(first));
    EXPECT_EQ(m_layer.GetFrame(6).m_window, 1);
    Msg second = Plan(102, 0, 6, 9, std::vector<uint16_t>(mine.begin() + 6, mine.begin() + 10));
    ASSERT_TRUE(Feed(second));
    // Resumed in the window the first stopped in, its count from that window.
    EXPECT_EQ(m_layer.GetFrame(6).m_window, 2);
    // The second message starts with the 6 bursts counted so far. That is past the window's 4
    // slots, so no slot is walked in it and the 6 are added once more, 12 in all; slots 6 to 9
    // then fall into window 2.
    EXPECT_EQ(m_layer.GetFrame(6).m_sub_frame[1].m_all, 12u);
    // Reaches slot 19, the inroute's end, so the windows are counted from 0 again while the walk
    // itself starts at slot 10.
    Msg third = Plan(102, Msg::kLast, 10, 19, std::vector<uint16_t>(mine.begin() + 10, mine.end()));
    ASSERT_TRUE(Feed(third));

    std::vector<uint32_t> entries;
    for (const BurstCall& call : m_tdma.m_bursts) entries.push_back(call.entry);
    std::vector<uint32_t> expected;
    // Entries 0 to 18, each once and in order: slot 19 is the acquisition slot and carries no
    // traffic, even with this remote's VR in it.
    for (uint32_t e = 0; e < 19; ++e) expected.push_back(e);
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(Btp::Load16(m_layer.GetBtp(6) + 4), 19);
    EXPECT_EQ(m_layer.GetSlots(), 19u);
}

TEST_F(TdmaTimePlanTest, ShortInrouteAndMissingTablesPlaceNothing) {
    // Three slots are one too few for a walk.
    m_si.Inroute(4, 3);
    Acquire();
    Msg plan = Plan(102, 0, 0, 2, {kVridMin, kVridMin, kVridMin});
    plan.SetFrameId(4);
    // The message is accepted all the same; it only leaves no burst and no applied record.
    EXPECT_TRUE(Feed(plan));
    EXPECT_TRUE(m_tdma.m_bursts.empty());
    EXPECT_EQ(m_layer.GetBtp(6)[8], 0);
    // The fixed last index of a short inroute, not one taken from the slot limit.
    EXPECT_EQ(m_si.GetLastSlotIndex(), 4);
    EXPECT_EQ(Stat(Base::kBtpAllocated), 0);

    // A version neither current nor previous, then another group's SCT.
    Msg unknown = Plan(103, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
    unknown.SetVersions(2, 1, 1);
    EXPECT_FALSE(Feed(unknown));
    EXPECT_EQ(Stat(Base::kBtpDroppedNoSi), 1);
    // Now the SCT is found, but its group differs from that of the other two tables.
    m_si.m_sct.m_inrouteGroupId = kGroup + 1;
    Morvane::Testing::TraceCapture trace;
    Msg mismatch = Plan(103, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
    EXPECT_FALSE(Feed(mismatch));
    EXPECT_NE(trace.text().find("inroute group id mismatch - not processing BTP \n"),
              std::string::npos);
    Msg other_group = Plan(103, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
    // The superframe is compared before the tables are looked up, so this plan falls at an earlier
    // gate than the one before.
    other_group.SetSuperframeId(kGroup + 2);
    EXPECT_FALSE(Feed(other_group));
    EXPECT_TRUE(m_tdma.m_bursts.empty());
}

TEST_F(TdmaTimePlanTest, NoTrafficTimeslotTypeDropsThePlanAndCountsIt) {
    // With no timeslot of mode 0 there is no entry length, and the plan is dropped before a ring
    // position is claimed.
    m_si.Timeslot(0).m_upstreamModeType = 1;
    Acquire();
    Msg plan = Plan(102, Msg::kLast, 0, 19, std::vector<uint16_t>(20, kVridMin));
    EXPECT_FALSE(Feed(plan));
    EXPECT_TRUE(m_tdma.m_bursts.empty());
    EXPECT_TRUE(m_tdma.m_frames.empty());
    // At least one, since plans fed while joining may be counted as well.
    EXPECT_GE(Stat(Base::kBtpDroppedNoSi), 1);
}

TEST_F(TdmaTimePlanTest, BurstsBeyondTheRecordAreSkipped) {
    // Inroute 3 (600 slots) sets the entry length; inroute 4's slots are five
    // entries long, so its slot 450 lands on entry 2250.
    m_si.m_fct.m_inroutes.clear();
    m_si.m_sct.m_inroutes.clear();
    m_si.Inroute(kFid, 600);
    TCT::TimeslotEntry& wide = m_si.Timeslot(1);
    wide = m_si.Timeslot(0);
    wide.m_id = 1;
    // The entry length stays at one short slot, so each slot of inroute 4 covers five entries.
    wide.m_timeslotDuration = 5 * kSlotTicks;
    m_si.Inroute(4, 500, 1);
    Acquire();
    Msg plan = Plan(102, 0, 400, 460, std::vector<uint16_t>(61, 0));
    plan.SetFrameId(4);
    (void)plan.SetSlot(400, kVridMin, kVridMin);
    (void)plan.SetSlot(450, kVridMin, kVridMin);
    ASSERT_TRUE(Feed(plan));
    ASSERT_EQ(m_tdma.m_bursts.size(), 1u);
    // 400 x 5 = 2000 is still below the record's 2048 entries.
    EXPECT_EQ(m_tdma.m_bursts[0].entry, 2000u);
    // The skipped burst is left out of the count as well, so the driver is not told of a burst it
    // cannot find.
    EXPECT_EQ(Btp::Load16(m_layer.GetBtp(6) + 4), 1);
    // The frame's own table reaches further than the record, and the skipped burst must leave no
    // trace there either.
    EXPECT_EQ(m_layer.GetFrame(6).m_slot[2250].m_in_use, 0);
}

TEST_F(TdmaTimePlanTest, SharedRingPositionClearsTheEarlierFrameWhole) {
    m_si.m_fct.m_inroutes.clear();
    m_si.m_sct.m_inroutes.clear();
    m_si.Inroute(kFid, 1500);
    Acquire();
    // Three bursts near entry 1100, far enough back to show whether the whole record is cleared
    // later.
    Msg five = Plan(5, 0, 1100, 1102, {kVridMin, kVridMin, kVridMin});
    ASSERT_TRUE(Feed(five));
    const uint8_t* r = m_layer.GetBtp(5);
    EXPECT_EQ(r[11 + 4 * 1100 + 2], 0x83);
    EXPECT_EQ(m_layer.GetFrame(5).m_slot[1101].m_in_use, 1);

    // 21 & 15 is 5 again. The single slot holds no VR of this remote, so whatever is still set
    // afterwards would come from frame 5.
    Msg again = Plan(21, 0, 0, 0, {0});
    ASSERT_TRUE(Feed(again));
    EXPECT_EQ(m_layer.GetFrame(5).m_seq, 21u);
    EXPECT_EQ(m_layer.GetFrame(5).m_slot[1101].m_in_use, 0);
    // Words past the first 1024 go too.
    EXPECT_EQ(r[11 + 4 * 1100 + 2], 0);
    EXPECT_EQ(Btp::Load16(r + 4), 0);
    // The sequence is written even without a burst, as the record now belongs to frame 21.
    EXPECT_EQ(Btp::Load16(r + 6), 21);
}

TEST_F(TdmaTimePlanTest, DriverCallbackCopiesTheRecordOfItsFrameModulo16) {
    Acquire();
    Msg plan = Plan(102, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
    ASSERT_TRUE(Feed(plan));
    timeplan_if record;
    // The driver's frame sequence 0x0106, not a ring index.
    record.SetSequence(0x0106);
    record.SetValid(true);
    // Copied before the request, because serving the plan clears the applied byte in the ring.
    const std::vector<uint8_t> planned(m_layer.GetBtp(6), m_layer.GetBtp(6) + Btp::kRecordSize);
    m_layer.OnTimePlanRequest(&record);
    EXPECT_EQ(std::memcmp(record.m_bytes, planned.data(), Btp::kRecordSize), 0);
    EXPECT_TRUE(record.Valid());
    // Twenty slots carry the VR, but the last one is not a traffic slot.
    EXPECT_EQ(record.AssignedSlots(), 19);
    EXPECT_EQ(record.Entry(0)[1], 0x83);
    // The sequence noted as sent is the plan's 102, not the driver's 0x0106.
    EXPECT_EQ(m_layer.GetSentSeq(), 102u);

    // The position's next frame, with no plan of its own (the outbound lost),
    // does not burst on the plan already served.
    record.Clear();
    // 0x0116 & 15 is 6 as well: the record is still in the ring, but no longer applied.
    record.SetSequence(0x0116);
    record.SetValid(true);
    m_layer.OnTimePlanRequest(&record);
    EXPECT_FALSE(record.Valid());

    // A plan still serves 14 frames (of 45 ms) after it came; one whose frame
    // went by unasked, 15 frames on, no longer does.
    struct Case {
        uint16_t plan;
        uint32_t after_ms;
        bool valid;
    };
    // Fifteen frames of 45 ms are 675 ms: 630 ms is inside and 676 ms just outside. Plan 103 also
    // passes as the next one after 102.
    for (const Case& c : {Case{103, 14 * 45, true}, Case{104, 15 * 45 + 1, false}}) {
        SCOPED_TRACE(c.plan);
        Msg later = Plan(c.plan, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
        ASSERT_TRUE(Feed(later));
        m_clock.AdvanceMs(c.after_ms);
        record.Clear();
        record.SetSequence(static_cast<uint16_t>(0x0100 | (c.plan & 15)));
        record.SetValid(true);
        m_layer.OnTimePlanRequest(&record);
        EXPECT_EQ(record.Valid(), c.valid);
    }

    // A plan that came after its frame was asked for does not go out on the
    // position's next frame, 16 later, though it is young.
    auto ask = [&](uint16_t position) {
        record.Clear();
        record.SetSequence(static_cast<uint16_t>(0x0200 | position));
        record.SetValid(true);
        m_layer.OnTimePlanRequest(&record);
        return record.Valid();
    };
    auto feed = [&](uint16_t seq) {
        Msg next = Plan(seq, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
        return Feed(next);
    };
    // The plan served last is older than 675 ms by now, so 110 is judged by its age alone and
    // becomes the new reference.
    ASSERT_TRUE(feed(110));
    EXPECT_TRUE(ask(110 & 15));
    EXPECT_FALSE(ask(111 & 15));
    ASSERT_TRUE(feed(111));
    ASSERT_TRUE(feed(112));
    // 112 is two after 110, the plan served last, and so still counts as ahead.
    EXPECT_TRUE(ask(112 & 15));
    m_clock.AdvanceMs(90);
    // Position 15 still holds plan 111. It is only 90 ms old, but one behind 112, and the order
    // decides.
    EXPECT_FALSE(ask(127 & 15));

    // A position without an applied plan reads as not valid.
    record.Clear();
    // 0xFFF9 & 15 is 9, a position that none of this test's plans used.
    record.SetSequence(0xFFF9);
    record.SetValid(true);
    m_layer.OnTimePlanRequest(&record);
    EXPECT_FALSE(record.Valid());
    EXPECT_EQ(record.AssignedSlots(), 0);
}

TEST_F(TdmaTimePlanTest, GatesDropBeforeDecoding) {
    m_layer.m_isNetKeyValid = false;
    // The null pointer is fine here: without a valid key the call returns before it looks at the
    // data.
    EXPECT_FALSE(m_layer.ProcessTimePlanMsg(nullptr, 0));
    m_layer.m_isNetKeyValid = true;
    const uint8_t junk[] = {0, 0, 0, 222, 1};
    EXPECT_FALSE(m_layer.ProcessTimePlanMsg(junk, sizeof junk));
    EXPECT_NE(
        std::find(Reports().begin(), Reports().end(), "(0,11) ERROR Decoding Timeplan Message"),
        Reports().end());
    // The first message starts the time sync before it is decoded, so even junk leads to this
    // call, and to no other.
    EXPECT_EQ(m_tdma.Take(), "SetTimeSyncLFO;");

    Acquire();
    Msg plan = Plan(102, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
    // From here on the plans are readable; each block closes one later gate and opens it again, so
    // the plan can fall only at the gate meant.
    m_tdma.m_ncr = false;
    EXPECT_FALSE(Feed(plan));
    m_tdma.m_ncr = true;
    m_hw.m_lfoMuted = true;
    EXPECT_FALSE(Feed(plan));
    m_hw.m_lfoMuted = false;
    m_layer.Stats().SetInt(Base::kOobAllocated, 0);
    EXPECT_FALSE(Feed(plan));
    EXPECT_TRUE(m_tdma.m_bursts.empty());
}

TEST_F(TdmaTimePlanTest, SniffPrintsOnlyTheChosenFrame) {
    Acquire();
    Morvane::Testing::RecordingWritable session;
    // Asks for two plans of inroute 3.
    const char* const argv[] = {"oob", "timeplan", "sniff", "3", "2"};
    Remote::RemoteConsole(&m_layer, &session, 5, argv);
    session.m_text.clear();
    // The plan of inroute 4 must not use up the count: the second and the last-but-one plan differ
    // only in the inroute, and the fourth comes when the count is already 0.
    for (uint16_t fid : {kFid, uint16_t{4}, kFid, kFid}) {
        Msg plan = Plan(102, 0, 0, 19, std::vector<uint16_t>(20, 0));
        plan.SetFrameId(fid);
        Feed(plan);
    }
    EXPECT_EQ(m_layer.GetSniffCount(), 0u);
    Morvane::Testing::RecordingWritable expected;
    Msg plan = Plan(102, 0, 0, 19, std::vector<uint16_t>(20, 0));
    plan.Print(&expected);
    // Twice the same text, for the first and the third plan.
    EXPECT_EQ(session.m_text, expected.m_text + expected.m_text);
}

TEST_F(TdmaTimePlanTest, ConsoleDisplaysOfPlanAndFrame) {
    Acquire();
    m_layer.Params().SetInt(Base::kShowTimeplan, 1);
    // -1 marks the slots of this remote instead of those of one chosen VR.
    m_layer.Params().SetInt(Base::kShowTimeplanVrid, -1);
    m_layer.Params().SetInt(Base::kShowFrames, 1);
    std::vector<uint16_t> slots(20, 0);
    slots[0] = kVridMin;
    slots[5] = kVridAny;
    Msg plan = Plan(0x1A, Msg::kLast, 0, 19, slots);
    ASSERT_TRUE(Feed(plan));
    // Slot 0 gives the bits 1000 and slot 5 the bits 0100, hence 84 and three zeros for the other
    // twelve slots. The jitter is 0 because this is the first Last plan to be shown.
    EXPECT_NE(m_console.m_text.find("Timeplan(  +0): [   3] [   2] [  1a] <84000>[L][ ]\r\n"),
              std::string::npos)
        << m_console.m_text;
    // VR 15 prints as index 5. The window counts run on from one window to the next, so the two
    // bursts read 1, 2, 2, 2.
    EXPECT_NE(m_console.m_text.find("Seq = 0x  1a slot# =   0 Vrid# =   0 Freq Index=  0 \n"
                                    "Seq = 0x  1a slot# =   5 Vrid# =   5 Freq Index=  0 \n"
                                    "Window = 0 Slot_start = 0 all = 1 star = 1\n"
                                    "Window = 1 Slot_start = 4 all = 2 star = 2\n"
                                    "Window = 2 Slot_start = 8 all = 2 star = 2\n"
                                    "Window = 3 Slot_start = 12 all = 2 star = 2\n"),
              std::string::npos)
        << m_console.m_text;
    OOB::Frame empty;
    Morvane::Testing::RecordingWritable out;
    empty.Dump(&out);
    EXPECT_EQ(out.m_text, "Frame not valid\n");
}

TEST_F(TdmaTimePlanTest, KeepAliveAndPushDownFollowTheBurstCount) {
    Acquire();
    m_layer.Params().SetInt(Base::kTxUseKeepAlives, 1);
    std::vector<uint16_t> slots(20, 0);
    // Four traffic slots make the burst count that the frame pulled below depends on.
    for (int n : {1, 2, 3, 4}) slots[n] = kVridMin;
    Msg plan = Plan(102, 0, 0, 19, slots);
    ASSERT_TRUE(Feed(plan));
    ASSERT_EQ(m_layer.GetSlots(), 4u);
    MssgBuf* frame = m_layer.PullDown(nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(frame->Data() + 2, frame->Data() + frame->m_length),
              (std::vector<uint8_t>{0x81, 0x23, 0x7F, 0xF8, 0x00, 0x00, 0, 0, 0, 0}));
    EXPECT_NE(frame->m_flags & TdmaRemote::kClearText, 0u);
    MssgBuf::Release(frame, "test");

    MssgBuf* mesh = BufferOf(Frame(0x0005, 0x12340000, {1, 2, 3}));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(m_layer.PushDown(mesh));
    ASSERT_EQ(m_shim.m_frames.size(), 1u);
    EXPECT_EQ(m_shim.m_frames[0].size(), 2u + 9u);
    EXPECT_EQ(Stat(Base::kOxameshTxBytes), 3);
    EXPECT_EQ(Stat(Base::kOxameshTxPackets), 1);
    MssgBuf* test_data = BufferOf(Frame(0x0005, 0x7FF90000, {1}));
    ASSERT_NE(test_data, nullptr);
    EXPECT_TRUE(m_layer.PushDown(test_data));
    // The counter stays at 1: this frame is taken, but not counted with the mesh packets.
    EXPECT_EQ(Stat(Base::kOxameshTxPackets), 1);
    // A shim that refuses: the frame is released here, still taken.
    m_shim.m_take = false;
    MssgBuf* refused = BufferOf(Frame(0x8005, 0x12340000, {1}));
    ASSERT_NE(refused, nullptr);
    // Read after the buffer was taken from the pool, so one more free buffer afterwards is this
    // one coming back.
    const uint32_t free_before = MssgBuf::FreeCount();
    EXPECT_TRUE(m_layer.PushDown(refused));
    EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
}

TEST_F(TdmaTimePlanTest, AccPlansAreDroppedOnceAPlainOneWasSeenInTheNetwork) {
    Acquire();
    // Passes, because no plan without the flag has been seen in the network yet.
    Msg acc = Plan(102, Msg::kAcc, 0, 19, std::vector<uint16_t>(20, kVridMin));
    EXPECT_TRUE(Feed(acc));
    // This plain plan is the turning point: from now on plans with kAcc are refused.
    Msg plain = Plan(103, 0, 0, 19, std::vector<uint16_t>(20, kVridMin));
    EXPECT_TRUE(Feed(plain));
    Msg late = Plan(104, Msg::kAcc, 0, 19, std::vector<uint16_t>(20, kVridMin));
    EXPECT_FALSE(Feed(late));
}

TEST_F(TdmaTimePlanTest, LfoCorrectionGoesToTheCarrierGroupAfterItsTimeout) {
    m_hw.m_modemMode = 2;
    Options options;
    // The correction is sent only for certain products, and this option makes the remote one of
    // them.
    options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
    ASSERT_TRUE(m_layer.Reload(&options));
    Acquire();
    m_tdma.m_lfo = true;
    m_tdma.m_lfo_algo = 1;
    // Five seconds are one short of the timeout, so the next plan must not yet send a correction.
    for (int second = 0; second < 5; ++second) m_layer.OnTimer1s();
    Msg early = Plan(102, 0, 0, 19, std::vector<uint16_t>(20, 0));
    Feed(early);
    EXPECT_EQ(m_tdma.Take().find("SetLfoCorrection"), std::string::npos);
    m_layer.OnTimer1s();
    Msg due = Plan(103, 0, 0, 19, std::vector<uint16_t>(20, 0));
    Feed(due);
    EXPECT_NE(m_tdma.Take().find("SetLfoCorrection -310;"), std::string::npos);
    // The correction starts the wait again from zero.
    EXPECT_EQ(m_layer.GetLfoSeconds(), 0u);
}

TEST_F(TdmaTimePlanTest, ASwitchedConfigurationTakesTheNewAcquisitionBurstOffset) {
    Acquire();
    // All three versions move together, because the plan below names version 2 for each table.
    m_si.m_sct.m_version = 2;
    m_si.m_fct.m_version = 2;
    m_si.m_tct.m_version = 2;
    TCT::TimeslotEntry& acq = m_si.Timeslot(1);
    // A copy of the traffic type that differs in id, mode and burst offset; mode 1 is one of the
    // two modes whose offset is taken over on a switch.
    acq = m_si.Timeslot(0);
    acq.m_id = 1;
    acq.m_upstreamModeType = 1;
    acq.m_burstOffset = 77;
    auto frame = std::make_unique<FCT::Frame>();
    frame->m_id = kFid;
    frame->m_tc = 20;
    frame->m_groups = {{0, 18}, {1, 0}};
    m_si.m_fct.AddFrame(std::move(frame));
    std::vector<unsigned> sizes;
    struct Sink {
        std::vector<unsigned>* sizes;
        void On(unsigned value) { sizes->push_back(value); }
    } sink{&sizes};
    m_layer.SetBlockSizeListener(
        TdmaRemote::UnsignedCallback(new MemberCallback1<Sink, unsigned>(&sink, &Sink::On)));
    // Forgets the block size, so that the next plan has to tell the listener again even though the
    // size is the same.
    m_layer.ResetBlockSize();
    // Where the new offset puts the frame start; the plan's first slot is ours.
    m_hw.m_computedFsd = 6000;
    m_hw.Take();
    std::vector<uint16_t> slots(20, 0);
    slots[0] = kVridMin;
    Msg plan = Plan(102, 0, 0, 19, slots);
    plan.SetVersions(2, 2, 2);
    ASSERT_TRUE(Feed(plan));
    EXPECT_EQ(m_tdma.Take(), "SetAcqBurstOffset 77;");
    EXPECT_EQ(TdmaRemote::GetSctVersion(), 2);
    EXPECT_EQ(sizes, (std::vector<unsigned>{170}));
    // The acquisition timing starts again from the new offset, and this very
    // plan's bursts already leave with the advance of the new frame start.
    EXPECT_NE(m_hw.Take().find("SetFSD 6000"), std::string::npos);
    ASSERT_FALSE(m_tdma.m_bursts.empty());
    // Slot 0 adds no slot time, so the frame start and the advance stand alone. The 112 are 5.5
    // symbols of 20 ticks and 2 more.
    EXPECT_EQ(m_tdma.m_bursts[0].time, kNcrBase + 2 * kFrameTicks + (6000 - 112));

    // The same offset in the next plan leaves the timing alone.
    m_hw.m_computedFsd = 7000;
    Msg next = Plan(103, 0, 0, 19, slots);
    next.SetVersions(2, 2, 2);
    ASSERT_TRUE(Feed(next));
    EXPECT_EQ(m_hw.Take().find("SetFSD"), std::string::npos);
    EXPECT_EQ(m_tdma.Take().find("SetAcqBurstOffset"), std::string::npos);
}

// The largest inroute's slot count is told when a plan switches to an SI set
// that changes it: once for the first set, not again for later plans of that
// set, nor for a new set of the same count.
TEST_F(TdmaTimePlanTest, ANewSiSetOfAnotherSlotCountTellsTheMaxSlotsListener) {
    std::vector<unsigned> told;
    struct Sink {
        std::vector<unsigned>* told;
        void On(unsigned value) { told->push_back(value); }
    } sink{&told};
    m_layer.SetMaxSlotsListener(
        TdmaRemote::UnsignedCallback(new MemberCallback1<Sink, unsigned>(&sink, &Sink::On)));
    Acquire();
    // The first set counts as a change as well, from no slots to 20.
    EXPECT_EQ(told, (std::vector<unsigned>{20}));
    Msg same = Plan(102, Msg::kLast, 0, 19, std::vector<uint16_t>(20, 0));
    ASSERT_TRUE(Feed(same));
    EXPECT_EQ(told, (std::vector<unsigned>{20}));

    // A plan names a version for each of the three tables, so they have to change together to be
    // found.
    auto version = [this](uint8_t v) {
        m_si.m_sct.m_version = v;
        m_si.m_fct.m_version = v;
        m_si.m_tct.m_version = v;
    };
    version(2);
    // An inroute of 40 slots raises the limit, although the plan itself still uses the one with
    // 20.
    m_si.Inroute(4, 40);
    Msg wider = Plan(103, Msg::kLast, 0, 19, std::vector<uint16_t>(20, 0));
    wider.SetVersions(2, 2, 2);
    ASSERT_TRUE(Feed(wider));
    EXPECT_EQ(told, (std::vector<unsigned>{20, 40}));

    version(3);
    Msg again = Plan(104, Msg::kLast, 0, 19, std::vector<uint16_t>(20, 0));
    again.SetVersions(3, 3, 3);
    ASSERT_TRUE(Feed(again));
    // The new version was taken over, so the silence of the listener comes from the unchanged
    // count and not from a dropped plan.
    EXPECT_EQ(TdmaRemote::GetSctVersion(), 3);
    EXPECT_EQ(told, (std::vector<unsigned>{20, 40}));
}

}  // namespace
}  // namespace Testing
}  // namespace OOB
}  // namespace Morvane

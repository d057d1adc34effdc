#include "messages/dvbrcs/dvbrcs_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "messages/dvbrcs/dvbrcs_decoders.h"
#include "messages/records/si_tables.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

// Every cut must fail and leave a fresh table as it was; the whole decodes.
template <class M, class Table, class Untouched>
void ExpectEveryCutLeavesTheTable(const Bytes& whole, Untouched untouched) {
    ForEachCut(whole, [&](const void* cut, uint32_t n) {
        Table table;
        M message(&table, cut, n);
        EXPECT_FALSE(message.IsDecoded());
        EXPECT_TRUE(untouched(table));
    });
    Table table;
    M message(&table, whole.data(), static_cast<uint32_t>(whole.size()));
    EXPECT_TRUE(message.IsDecoded());
}

// ---------------------------------------------------------------- SCT

const uint8_t kSct[] = {
    0x00, 0x01, 0x01, 0x10,  // header: version 1, type 272
    0xA0,                    // table id
    0x01, 0x02, 0x03, 0x04,  // network id
    0x00, 0x00, 0x00, 0x07,  // inroute group id
    0x05,                    // version
    0x80,                    // constant byte
    0x01, 0x23,              // NCR high part
    0x89, 0xAB, 0xCD, 0xEF,  // NCR low part
    0x12, 0x34,              // sequence number
    0x0B, 0xEB, 0xC2, 0x00,  // superframe centre frequency
    0x00, 0x01, 0x00, 0x00,  // inroute duration
    0xE1,                    // loop byte: 0xE0 | (2 frames - 1)
    0x00, 0x11,              // frame id
    0x00, 0x22,              // frame id
    0x00, 0x00, 0x00, 0x00,  // trailing word
};

// The same table as another encoder may send it: other bits in the bytes the
// decoder ignores, and a frame id repeated.
const uint8_t kSctLoose[] = {
    0x00, 0x01, 0x01, 0x10,  // header
    0xA0,                    // table id
    0x01, 0x02, 0x03, 0x04,  // network id
    0x00, 0x00, 0x00, 0x07,  // inroute group id
    0x05,                    // version
    0x00,                    // constant byte, not 0x80
    0xFD, 0x23,              // NCR high part: bits above the low 10 are dropped
    0x89, 0xAB, 0xCD, 0xEF,  // NCR low part
    0x12, 0x34,              // sequence number
    0x0B, 0xEB, 0xC2, 0x00,  // superframe centre frequency
    0x00, 0x01, 0x00, 0x00,  // inroute duration
    0x02,                    // loop byte: top bits clear, 3 frames
    0x00, 0x11,              // frame id
    0x00, 0x22,              // frame id
    0x00, 0x11,              // the first again
    0xDE, 0xAD, 0xBE, 0xEF,  // trailing word, not read
};

SCT MakeSct() {
    SCT sct;
    sct.m_networkId = 0x01020304;
    sct.m_inrouteGroupId = 7;
    sct.m_version = 5;
    sct.SetNcr(0x0123, 0x89ABCDEF);
    sct.m_sequenceNumber = 0x1234;
    sct.m_superframeCenterFreq = 200000000;
    sct.m_inrouteDuration = 0x10000;
    sct.AddFrameId(0x11);
    sct.AddFrameId(0x22);
    return sct;
}

TEST(DvbRcsSct, GoldenBytes) {
    SCT sct = MakeSct();
    SctRcsMsg sent(&sct);
    EXPECT_EQ(sent.GetHeader(), 0x00010110u);
    EXPECT_EQ(Encoded(sent), B(kSct));

    for (const Bytes& wire : {B(kSct), B(kSctLoose)}) {
        SCT table;
        SctRcsMsg received(&table, wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetTable(), &table);
        EXPECT_EQ(table.m_id, 0xA0);
        EXPECT_EQ(table.m_networkId, 0x01020304u);
        EXPECT_EQ(table.m_inrouteGroupId, 7u);
        EXPECT_EQ(table.m_version, 5);
        EXPECT_EQ(table.m_ncrHigh, 0x123);
        EXPECT_EQ(table.m_ncrLow, 0x89ABCDEFu);
        EXPECT_EQ(table.GetNcrBase(), 733678840695ull);
        EXPECT_EQ(table.m_sequenceNumber, 0x1234);
        EXPECT_EQ(table.m_superframeCenterFreq, 200000000u);
        EXPECT_EQ(table.m_inrouteDuration, 0x10000u);
        EXPECT_EQ(table.m_inroutes, (std::vector<uint16_t>{0x11, 0x22}));
    }
}

TEST(DvbRcsSct, LoopByteSpansOneToThirtyTwoFrames) {
    SCT one = MakeSct();
    one.m_inroutes = {0x0102};
    SctRcsMsg oneMsg(&one);
    Bytes wire = Encoded(oneMsg);
    ASSERT_EQ(wire.size(), 38u);
    EXPECT_EQ(wire[31], 0xE0);
    EXPECT_EQ(wire[32], 0x01);
    EXPECT_EQ(wire[33], 0x02);

    SCT full = MakeSct();
    full.m_inroutes.clear();
    for (uint16_t id = 0; id < 32; ++id) full.AddFrameId(static_cast<uint16_t>(0x100 + id));
    SctRcsMsg fullMsg(&full);
    wire = Encoded(fullMsg);
    ASSERT_EQ(wire.size(), 32u + 64u + 4u);
    EXPECT_EQ(wire[31], 0xFF);
    SCT back;
    SctRcsMsg received(&back, wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(back.m_inroutes, full.m_inroutes);

    // Zero frames cannot be said, and a 33rd would wrap the five bits.
    SCT none = MakeSct();
    none.m_inroutes.clear();
    SctRcsMsg noneMsg(&none);
    EXPECT_FALSE(TryEncode(noneMsg).has_value());
    full.m_inroutes.push_back(0x200);
    EXPECT_FALSE(TryEncode(fullMsg).has_value());
}

TEST(DvbRcsSct, EveryCutFailsAndLeavesTheTableAlone) {
    ExpectEveryCutLeavesTheTable<SctRcsMsg, SCT>(B(kSct), [](const SCT& table) {
        return table.m_id == 0xA0 && table.m_networkId == 0 && table.m_inroutes.empty() &&
               table.m_ncrBase == 0;
    });
}

// ---------------------------------------------------------------- FCT

const uint8_t kFct[] = {
    0x00, 0x01, 0x01, 0x11,  // header: version 1, type 273
    0xA1,                    // table id
    0x00, 0x00, 0x00, 0x0A,  // network id
    0x00, 0x00, 0x00, 0x02,  // inroute group id
    0x03,                    // version
    0x80,                    // constant byte
    0x01,                    // 2 frames - 1
    0x00, 0x02,              // frame 2: id
    0x11, 0x22, 0x33, 0x44,  //   centre frequency
    0x55, 0x66, 0x77, 0x88,  //   duration
    0x00, 0x09,              //   TC
    0x01,                    //   2 timeslot groups - 1
    0x00, 0x00, 0x03,        //   timeslot 0, count 3
    0x02, 0x00, 0x04,        //   timeslot 2, count 4
    0x00, 0x05,              // frame 5: id
    0x00, 0x00, 0x00, 0x64,  //   centre frequency
    0x00, 0x00, 0x03, 0x20,  //   duration
    0x00, 0x10,              //   TC
    0x00,                    //   a count byte of 0: exactly one group
    0x01, 0x00, 0x07,        //   timeslot 1, count 7
    0x00, 0x00, 0x00, 0x00,  // trailing word
};

std::unique_ptr<FCT::Frame> Frame(uint16_t id, uint32_t cf, uint32_t dur, uint16_t tc,
                                  std::vector<FCT::TimeslotGroup> groups) {
    auto frame = std::make_unique<FCT::Frame>();
    frame->m_id = id;
    frame->m_cf = cf;
    frame->m_dur = dur;
    frame->m_tc = tc;
    frame->m_groups = std::move(groups);
    return frame;
}

FCT MakeFct() {
    FCT fct;
    fct.m_networkId = 10;
    fct.m_inrouteGroupId = 2;
    fct.m_version = 3;
    // Added out of order: frames go out by ascending id.
    fct.AddFrame(Frame(5, 100, 800, 16, {{1, 7}}));
    fct.AddFrame(Frame(2, 0x11223344, 0x55667788, 9, {{0, 3}, {2, 4}}));
    return fct;
}

TEST(DvbRcsFct, GoldenBytes) {
    FCT fct = MakeFct();
    FctRcsMsg sent(&fct);
    EXPECT_EQ(Encoded(sent), B(kFct));

    FCT table;
    FctRcsMsg received(&table, kFct, sizeof kFct);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(table.m_id, 0xA1);
    EXPECT_EQ(table.m_networkId, 10u);
    EXPECT_EQ(table.m_inrouteGroupId, 2u);
    EXPECT_EQ(table.m_version, 3);
    EXPECT_EQ(table.m_frameCount, 2);
    ASSERT_EQ(table.m_inroutes.size(), 2u);
    const FCT::Frame* two = table.FindInroute(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_cf, 0x11223344u);
    EXPECT_EQ(two->m_dur, 0x55667788u);
    EXPECT_EQ(two->m_tc, 9);
    EXPECT_EQ(two->m_groups, (std::vector<FCT::TimeslotGroup>{{0, 3}, {2, 4}}));
    const FCT::Frame* five = table.FindInroute(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->m_groups, (std::vector<FCT::TimeslotGroup>{{1, 7}}));
}

TEST(DvbRcsFct, CountsAndTheTablesEncodingRefuses) {
    // 256 frames: the count byte is full.
    FCT big;
    for (uint32_t id = 0; id < 256; ++id) {
        big.AddFrame(Frame(static_cast<uint16_t>(id * 3), id, id, 1, {{0, 0}}));
    }
    FctRcsMsg bigMsg(&big);
    Bytes wire = Encoded(bigMsg);
    ASSERT_EQ(wire.size(), 16u + 256u * 16u + 4u);
    EXPECT_EQ(wire[15], 0xFF);
    FCT back;
    FctRcsMsg received(&back, wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(back.m_frameCount, 256);
    EXPECT_EQ(back.m_inroutes.size(), 256u);
    ASSERT_NE(back.FindInroute(255 * 3), nullptr);
    EXPECT_EQ(back.FindInroute(255 * 3)->m_cf, 255u);

    big.AddFrame(Frame(9999, 0, 0, 0, {{0, 0}}));
    EXPECT_FALSE(TryEncode(bigMsg).has_value());

    FCT empty;
    FctRcsMsg emptyMsg(&empty);
    EXPECT_FALSE(TryEncode(emptyMsg).has_value());

    FCT noGroup = MakeFct();
    noGroup.AddFrame(Frame(7, 0, 0, 0, {}));
    FctRcsMsg noGroupMsg(&noGroup);
    EXPECT_FALSE(TryEncode(noGroupMsg).has_value());

    FCT manyGroups;
    manyGroups.AddFrame(Frame(1, 0, 0, 0, std::vector<FCT::TimeslotGroup>(257)));
    FctRcsMsg manyGroupsMsg(&manyGroups);
    EXPECT_FALSE(TryEncode(manyGroupsMsg).has_value());
    manyGroups.m_inroutes[1]->m_groups.pop_back();
    EXPECT_TRUE(TryEncode(manyGroupsMsg).has_value());
}

TEST(DvbRcsFct, EveryCutFailsAndLeavesTheTableAlone) {
    ExpectEveryCutLeavesTheTable<FctRcsMsg, FCT>(B(kFct), [](const FCT& table) {
        return table.m_inroutes.empty() && table.m_networkId == 0 && table.m_frameCount == 0;
    });
}

// ---------------------------------------------------------------- TCT

const uint8_t kTct[] = {
    0x00, 0x00, 0x01, 0x12,  // header: version 0, type 274
    0xA2,                    // table id
    0x00, 0x00, 0x00, 0x01,  // network id
    0x00, 0x00, 0x00, 0x02,  // inroute group id
    0x07,                    // version
    0x80,                    // segment 0, the last
    0x01,                    // 2 entries - 1
    // entry 0
    0x00, 0x0F, 0x42, 0x40,  // id 0, symbol rate 1000000
    0x00, 0x12, 0x34, 0x63,  // duration 0x1234, mode 1, block size 2, FEC 3
    0x55, 0x00, 0x01, 0x02,  // threshold C/N 0x55, burst offset 0x102
    0x32,                    // spread exponent 3 (spread 8), modulation 2
    0x10, 0x20,              // preamble, postamble
    0xFA, 0xBC,              // pilot period 0xABC, top four bits set
    0x04,                    // pilot block length
    0x11, 0x11,              // pilot sum
    0x22, 0x22,              // pilot polynomial
    0x33, 0x33,              // pilot init
    // entry 1
    0x01, 0xAB, 0xCD, 0xEF,  // id 1, symbol rate 0xABCDEF
    0xFF, 0xFF, 0xFF, 0xC9,  // duration 0xFFFFFF, mode 3, block size 0, FEC 9
    0x00, 0xFF, 0xFF, 0xFF,  // threshold C/N 0, burst offset 0xFFFFFF
    0x0B,                    // spread exponent 0 (spread 0), modulation 11
    0x00, 0x00,              // preamble, postamble
    0xF0, 0x00,              // pilot period 0
    0x01,                    // pilot block length
    0x00, 0x00,              // pilot sum
    0x00, 0x00,              // pilot polynomial
    0x00, 0x00,              // pilot init
    0x00, 0x00, 0x00, 0x00,  // trailing word
};
constexpr uint32_t kTctFirstEntry = 16;

TCT::TimeslotEntry EntryA() {
    TCT::TimeslotEntry entry;
    entry.m_symbolRate = 1000000;
    entry.m_timeslotDuration = 0x1234;
    entry.m_upstreamModeType = 1;
    entry.m_blockSize = 2;
    entry.m_fec = 3;
    entry.m_threshold_c_n = 0x55;
    entry.m_burstOffset = 0x102;
    entry.m_spread = 8;
    entry.m_modulation = 2;
    entry.m_preamble_length = 0x10;
    entry.m_postamble_length = 0x20;
    entry.m_pilot_period = 0xABC;
    entry.m_pilot_block_len = 4;
    entry.m_pilot_sum = 0x1111;
    entry.m_pilot_polynomial = 0x2222;
    entry.m_pilot_init = 0x3333;
    return entry;
}

TCT::TimeslotEntry EntryB() {
    TCT::TimeslotEntry entry;
    entry.m_id = 1;
    entry.m_symbolRate = 0xABCDEF;
    entry.m_timeslotDuration = 0xFFFFFF;
    entry.m_upstreamModeType = 3;
    entry.m_burstOffset = 0xFFFFFF;
    entry.m_spread = 0;
    return entry;
}

TCT MakeTct() {
    TCT tct;
    tct.m_networkId = 1;
    tct.m_inrouteGroupId = 2;
    tct.m_version = 7;
    tct.AddTimeslotEntry(EntryA());
    tct.AddTimeslotEntry(EntryB());
    return tct;
}

void ExpectSameEntry(const TCT::TimeslotEntry* got, const TCT::TimeslotEntry& want) {
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->SameContents(want));
}

TEST(DvbRcsTct, GoldenBytes) {
    TCT tct = MakeTct();
    TctRcsMsg sent(&tct);
    EXPECT_FALSE(TryEncode(sent).has_value());  // not yet segmented
    EXPECT_EQ(sent.SegmentTable(), 1u);
    EXPECT_EQ(Encoded(sent), B(kTct));

    TCT table;
    TctRcsMsg received(&table, kTct, sizeof kTct);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetSegmentIndex(), 0);
    EXPECT_TRUE(received.IsLastSegment());
    EXPECT_EQ(table.m_id, 0xA2);
    EXPECT_EQ(table.m_networkId, 1u);
    EXPECT_EQ(table.m_inrouteGroupId, 2u);
    EXPECT_EQ(table.m_version, 7);
    EXPECT_EQ(table.m_timeslotLoopCount, 1);
    ASSERT_EQ(table.m_timeslots.size(), 2u);
    // Exponent 3 gives spread 8, exponent 0 gives spread 0.
    ExpectSameEntry(table.FindTimeslot(0), EntryA());
    ExpectSameEntry(table.FindTimeslot(1), EntryB());
}

TEST(DvbRcsTct, EntriesAreFiledUnderTheIdSent) {
    Bytes wire(std::begin(kTct), std::end(kTct));
    // Segment 5, not the last; entry 1 made identical to entry 0 under id 9.
    wire[14] = 0x05;
    std::copy(wire.begin() + kTctFirstEntry, wire.begin() + kTctFirstEntry + 24,
              wire.begin() + kTctFirstEntry + 24);
    wire[kTctFirstEntry + 24] = 0x09;
    TCT table;
    TctRcsMsg received(&table, wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetSegmentIndex(), 5);
    EXPECT_FALSE(received.IsLastSegment());
    ASSERT_EQ(table.m_timeslots.size(), 1u);
    ExpectSameEntry(table.FindTimeslot(0), EntryA());
    EXPECT_EQ(table.FindTimeslot(9), table.FindTimeslot(0));

    // Entry 1 sent with id 0x30 is found under 0x30, which the frame
    // table's groups name, and not under its place in the message.
    wire.assign(std::begin(kTct), std::end(kTct));
    wire[kTctFirstEntry + 24] = 0x30;
    TCT other;
    TctRcsMsg again(&other, wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(again.IsDecoded());
    ExpectSameEntry(other.FindTimeslot(0x30), EntryB());
    EXPECT_EQ(other.FindTimeslot(0x30)->m_id, 0x30);
    EXPECT_EQ(other.FindTimeslot(1), nullptr);
}

TEST(DvbRcsTct, SpreadFactorTravelsAsItsExponent) {
    struct Case {
        uint32_t spread;
        uint8_t byte;  // spread exponent and modulation 2
        uint32_t decoded;
    };
    const Case cases[] = {
        {0, 0x02, 0},   {1, 0x02, 0},   {2, 0x12, 2},
        {32, 0x52, 32}, {48, 0x52, 32}, {32768, 0xF2, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spread);
        TCT tct;
        TCT::TimeslotEntry entry = EntryA();
        entry.m_spread = c.spread;
        tct.AddTimeslotEntry(entry);
        TctRcsMsg sent(&tct);
        sent.SegmentTable();
        Bytes wire = Encoded(sent);
        ASSERT_EQ(wire.size(), 16u + 24u + 4u);
        EXPECT_EQ(wire[kTctFirstEntry + 12], c.byte);
        TCT back;
        TctRcsMsg received(&back, wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(back.FindTimeslot(0)->m_spread, c.decoded);
    }
}

TCT TableOf(uint32_t entries) {
    TCT tct;
    for (uint32_t i = 0; i < entries; ++i) {
        TCT::TimeslotEntry entry;
        entry.m_id = static_cast<uint8_t>(i);
        entry.m_symbolRate = 1000 + i;
        tct.AddTimeslotEntry(entry);
    }
    return tct;
}

TEST(DvbRcsTct, SegmentsStayWithinTheBudget) {
    TCT tct = TableOf(61);
    TctRcsMsg sent(&tct);
    ASSERT_EQ(sent.SegmentTable(), 2u);  // 1440 bytes hold 60 entries
    EXPECT_EQ(sent.GetSegments()[0].m_count, 60u);
    EXPECT_EQ(sent.GetSegments()[1].m_first, 60u);
    EXPECT_EQ(sent.GetSegments()[1].m_count, 1u);

    Bytes first = Encoded(sent);
    ASSERT_EQ(first.size(), 16u + 60u * 24u + 4u);
    EXPECT_EQ(first[14], 0x00);  // segment 0, more to come
    EXPECT_EQ(first[15], 59);
    sent.SetSegmentIndex(1);
    Bytes second = Encoded(sent);
    ASSERT_EQ(second.size(), 16u + 24u + 4u);
    EXPECT_EQ(second[14], 0x81);
    EXPECT_EQ(second[15], 0x00);
    // The entry's id and its 24-bit symbol rate share the first word.
    const Bytes word = {60, 0x00, 0x04, 0x24};  // id 60, rate 1060
    EXPECT_EQ(Bytes(second.begin() + 16, second.begin() + 20), word);
    sent.SetSegmentIndex(2);
    EXPECT_FALSE(TryEncode(sent).has_value());

    // A budget below one entry still moves one entry a segment; a large one
    // stops at the 256 entries a count byte can say.
    sent.SetSegmentBudget(0);
    EXPECT_EQ(sent.SegmentTable(), 61u);
    TCT full = TableOf(256);
    TctRcsMsg fullMsg(&full);
    fullMsg.SetSegmentBudget(100000);
    ASSERT_EQ(fullMsg.SegmentTable(), 1u);
    Bytes all = Encoded(fullMsg);
    ASSERT_EQ(all.size(), 16u + 256u * 24u + 4u);
    EXPECT_EQ(all[14], 0x80);
    EXPECT_EQ(all[15], 0xFF);
    TCT back;
    TctRcsMsg received(&back, all.data(), static_cast<uint32_t>(all.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(back.m_timeslots.size(), 256u);

    // The segment index has seven bits.
    fullMsg.SetSegmentBudget(0);
    ASSERT_EQ(fullMsg.SegmentTable(), 256u);
    fullMsg.SetSegmentIndex(127);
    Bytes last = Encoded(fullMsg);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[14], 0x7F);
    fullMsg.SetSegmentIndex(128);
    EXPECT_FALSE(TryEncode(fullMsg).has_value());

    // Segments made before the table shrank are refused, not read past.
    TCT shrinking = TableOf(3);
    TctRcsMsg stale(&shrinking);
    stale.SegmentTable();
    shrinking.m_timeslots.erase(2);
    EXPECT_FALSE(TryEncode(stale).has_value());

    TCT empty;
    TctRcsMsg emptyMsg(&empty);
    EXPECT_EQ(emptyMsg.SegmentTable(), 0u);
    EXPECT_FALSE(TryEncode(emptyMsg).has_value());
}

TEST(DvbRcsTct, ASegmentForAFullTableReplacesTheIdsItNames) {
    TCT table = TableOf(256);
    TctRcsMsg received(&table, kTct, sizeof kTct);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(table.m_timeslots.size(), 256u);
    EXPECT_EQ(table.m_version, 7);
    ExpectSameEntry(table.FindTimeslot(0), EntryA());
    ExpectSameEntry(table.FindTimeslot(1), EntryB());
    EXPECT_EQ(table.FindTimeslot(2)->m_symbolRate, 1002u);
}

TEST(DvbRcsTct, EveryCutFailsAndLeavesTheTableAlone) {
    ExpectEveryCutLeavesTheTable<TctRcsMsg, TCT>(B(kTct), [](const TCT& table) {
        return table.m_timeslots.empty() && table.m_networkId == 0 && table.m_version == 1;
    });
}

// ---------------------------------------------------------------- TCTv1 and TCTv0

const uint8_t kTctv1[] = {
    0x00, 0x00, 0x01, 0x12,  // header: version 0, type 274
    0xA2,                    // table id
    0x00, 0x00, 0x00, 0x01,  // network id
    0x00, 0x00, 0x00, 0x02,  // inroute group id
    0x07,                    // version
    0x80,                    // segment 0, the last
    0x00,                    // 1 entry - 1
    0x00,                    // timeslot id
    0x12, 0x34, 0x56, 0x78,  // symbol rate, all 32 bits
    0x00, 0x01, 0x00, 0x25,  // duration 0x100, roll-off 2, mode 5
    0x14,                    // block size 1, FEC 4
    0x7F, 0x00, 0x00, 0x10,  // threshold C/N 0x7F, burst offset 0x10
    0x23,                    // spread exponent 2 (spread 4), modulation 3
    0x01, 0x02,              // preamble, postamble
    0xF1, 0x23,              // pilot period 0x123
    0x02,                    // pilot block length
    0x00, 0x05,              // pilot sum
    0x00, 0x06,              // pilot polynomial
    0x00, 0x07,              // pilot init
    0x00, 0x00, 0x00, 0x00,  // trailing word
};

const uint8_t kTctv0[] = {
    0x00, 0x00, 0x01, 0x12,  // header: version 0, type 274
    0xA2,                    // table id
    0x00, 0x00, 0x00, 0x01,  // network id
    0x00, 0x00, 0x00, 0x02,  // inroute group id
    0x07,                    // version
    0x80,                    // segment 0, the last
    0x00,                    // 1 entry - 1
    0x00, 0x34, 0x56, 0x78,  // id 0, symbol rate 0x345678
    0x00, 0x01, 0x00, 0x54,  // duration 0x100, mode 1, block size 1, FEC 4
    0x7F, 0x00, 0x00, 0x10,  // threshold C/N 0x7F, burst offset 0x10
    0x23,                    // spread exponent 2 (spread 4), modulation 3
    0x01, 0x02,              // preamble, postamble
    0xF1, 0x23,              // pilot period 0x123
    0x02,                    // pilot block length
    0x00, 0x05,              // pilot sum
    0x00, 0x06,              // pilot polynomial
    0x00, 0x07,              // pilot init
    0x00, 0x00, 0x00, 0x00,  // trailing word
};

Tctv1::TCT::TimeslotEntry V1Entry(uint32_t symbolRate, uint32_t rollOff, uint32_t mode) {
    Tctv1::TCT::TimeslotEntry entry;
    entry.m_symbolRate = symbolRate;
    entry.m_timeslotDuration = 0x100;
    entry.m_rollOffFactor = rollOff;
    entry.m_upstreamModeType = mode;
    entry.m_blockSize = 1;
    entry.m_fec = 4;
    entry.m_threshold_c_n = 0x7F;
    entry.m_burstOffset = 0x10;
    entry.m_spread = 4;
    entry.m_modulation = 3;
    entry.m_preamble_length = 1;
    entry.m_postamble_length = 2;
    entry.m_pilot_period = 0x123;
    entry.m_pilot_block_len = 2;
    entry.m_pilot_sum = 5;
    entry.m_pilot_polynomial = 6;
    entry.m_pilot_init = 7;
    return entry;
}

Tctv1::TCT MakeTctv1(const Tctv1::TCT::TimeslotEntry& entry) {
    Tctv1::TCT tct;
    tct.m_networkId = 1;
    tct.m_inrouteGroupId = 2;
    tct.m_version = 7;
    tct.AddTimeslot(entry);
    return tct;
}

TEST(DvbRcsTctv1, GoldenBytesInBothEntryForms) {
    Tctv1::TCT v1Table = MakeTctv1(V1Entry(0x12345678, 2, 5));
    Tctv1RcsMsg v1(&v1Table);
    EXPECT_EQ(v1.GetHeader(), 0x00000112u);
    v1.SegmentTable();
    EXPECT_EQ(Encoded(v1), B(kTctv1));

    // The TCT form has no roll-off and 24 bits of symbol rate.
    Tctv1::TCT v0Table = MakeTctv1(V1Entry(0x00345678, 1, 1));
    Tctv0RcsMsg v0(&v0Table);
    v0.SegmentTable();
    EXPECT_EQ(Encoded(v0), B(kTctv0));

    Tctv1::TCT fromV1;
    Tctv1RcsMsg receivedV1(&fromV1, kTctv1, sizeof kTctv1);
    ASSERT_TRUE(receivedV1.IsDecoded());
    EXPECT_TRUE(receivedV1.IsLastSegment());
    EXPECT_EQ(fromV1.m_version, 7);
    ASSERT_NE(fromV1.FindTimeslot(0), nullptr);
    EXPECT_TRUE(fromV1.FindTimeslot(0)->SameContents(V1Entry(0x12345678, 2, 5)));

    Tctv1::TCT fromV0;
    Tctv0RcsMsg receivedV0(&fromV0, kTctv0, sizeof kTctv0);
    ASSERT_TRUE(receivedV0.IsDecoded());
    ASSERT_NE(fromV0.FindTimeslot(0), nullptr);
    EXPECT_TRUE(fromV0.FindTimeslot(0)->SameContents(V1Entry(0x00345678, 3, 1)));

    // Segments of the newer form are sized at 26 bytes an entry.
    Tctv1::TCT big;
    for (uint32_t i = 0; i < 56; ++i) big.AddTimeslot(V1Entry(i, 3, 0));
    Tctv1RcsMsg bigMsg(&big);
    EXPECT_EQ(bigMsg.SegmentTable(), 2u);  // 1440 / 26 = 55 a segment
    EXPECT_EQ(bigMsg.GetSegments()[0].m_count, 55u);
}

TEST(DvbRcsTctv1, EveryCutFailsAndLeavesTheTableAlone) {
    auto untouched = [](const Tctv1::TCT& table) {
        return table.m_timeslots.empty() && table.m_networkId == 0;
    };
    ExpectEveryCutLeavesTheTable<Tctv1RcsMsg, Tctv1::TCT>(B(kTctv1), untouched);
    ExpectEveryCutLeavesTheTable<Tctv0RcsMsg, Tctv1::TCT>(B(kTctv0), untouched);
}

// ---------------------------------------------------------------- common

TEST(DvbRcsTables, WithoutATableNothingCodes) {
    SctRcsMsg sct(nullptr, kSct, sizeof kSct);
    FctRcsMsg fct(nullptr, kFct, sizeof kFct);
    TctRcsMsg tct(nullptr, kTct, sizeof kTct);
    Tctv1RcsMsg v1(nullptr, kTctv1, sizeof kTctv1);
    Tctv0RcsMsg v0(nullptr, kTctv0, sizeof kTctv0);
    EXPECT_FALSE(sct.IsDecoded());
    EXPECT_FALSE(fct.IsDecoded());
    EXPECT_FALSE(tct.IsDecoded());
    EXPECT_FALSE(v1.IsDecoded());
    EXPECT_FALSE(v0.IsDecoded());
    EXPECT_EQ(tct.SegmentTable(), 0u);
    EXPECT_FALSE(TryEncode(sct).has_value());
    EXPECT_FALSE(TryEncode(fct).has_value());
    EXPECT_FALSE(TryEncode(v0).has_value());
}

TEST(DvbRcsTables, NetworkAndGroupIdsReadFromTheBytes) {
    uint32_t value = 0;
    EXPECT_TRUE(RcsTableNetworkId(kSct, sizeof kSct, &value));
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_TRUE(RcsTableInrouteGroupId(kSct, sizeof kSct, &value));
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(RcsTableInrouteGroupId(kFct, 13, &value));
    EXPECT_EQ(value, 2u);
    value = 99;
    EXPECT_FALSE(RcsTableNetworkId(kSct, 8, &value));
    EXPECT_FALSE(RcsTableInrouteGroupId(kSct, 12, &value));
    EXPECT_FALSE(RcsTableNetworkId(nullptr, 0, &value));
    EXPECT_EQ(value, 99u);
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"SctRcsMsg", B(kSct)}, {"SctRcsMsg-2", B(kSctLoose)}, {"FctRcsMsg", B(kFct)},
        {"TctRcsMsg", B(kTct)}, {"Tctv1RcsMsg", B(kTctv1)},    {"Tctv0RcsMsg", B(kTctv0)},
    };
}

TEST(DvbRcsTables, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(DvbRcsMessageDecoders(), Seeds());
    for (const Seed& seed : Seeds()) {
        const MessageDecoder* row = FindRow(DvbRcsMessageDecoders(), SeedRowName(seed.m_name));
        ASSERT_NE(row, nullptr) << seed.m_name;
        EXPECT_FALSE(
            row->decode(seed.m_bytes.data(), static_cast<uint32_t>(seed.m_bytes.size() - 1)))
            << seed.m_name << " one byte short";
    }
}

TEST(DvbRcsTables, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace

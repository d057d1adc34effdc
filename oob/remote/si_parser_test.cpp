/*
 * Builds SCT, FCT and TCT messages byte by byte, feeds them to a SiParser and checks what it then
 * serves. The builders take the version, group and entries, so a test states just the fields it is
 * about, and Feed picks the parser call from the type in the message header. Most tests first
 * bring a version into use with all three tables, then send a repeat, a newer version, another
 * group or a cut message. They look at the result by version through GetSct, GetFct and GetTct,
 * and by place through Current, Previous and Pending. Captured trace lines and a recording writer
 * pin the texts the parser emits.
 */
#include "oob/remote/si_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/loop/callback.h"
#include "foundation/testing/test_support.h"
#include "messages/records/si_tables.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using OOB::SiParser;

void Put8(Bytes& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }
// High byte first, as in network order; the cast in Put8 drops the upper bits, so 0x0120 goes out
// as 01 then 20.
void Put16(Bytes& out, uint32_t value) {
    Put8(out, value >> 8);
    Put8(out, value);
}
void Put32(Bytes& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// The table messages written field by field as they travel: the message
// header word (version, type), the table's id, network id, inroute group id,
// version, one byte, and what follows by kind; a trailing word.
Bytes Sct(uint8_t version, uint32_t group, uint16_t ncr_high, uint32_t ncr_low, uint16_t sequence,
          const std::vector<uint16_t>& inroutes) {
    Bytes out;
    Put32(out, 0x00010110);  // version 1, type 272
    Put8(out, 0xA0);
    Put32(out, 0x0000000A);  // network id
    Put32(out, group);
    Put8(out, version);
    Put8(out, 0x00);
    Put16(out, ncr_high);
    Put32(out, ncr_low);
    Put16(out, sequence);
    Put32(out, 14000000);  // superframe centre frequency
    Put32(out, 3375000);   // inroute duration: 125 ms of 27 MHz ticks
    // The count travels as one less than the number of entries, so one inroute is written as 0. An
    // empty list would wrap to 0xFF and announce 256 entries that do not follow, so each builder
    // needs at least one entry in its lists.
    Put8(out, static_cast<uint32_t>(inroutes.size() - 1));
    for (uint16_t id : inroutes) Put16(out, id);
    Put32(out, 0);
    return out;
}

struct Group {
    uint8_t m_timeslot;
    uint16_t m_count;  // count + 1 timeslots
};
// m_tc is written as given and not derived from the groups. The tests keep it equal to the sum of
// count + 1 over m_groups: {{0, 9}, {1, 9}} goes with 20.
struct Inroute {
    uint16_t m_id;
    uint16_t m_tc;
    std::vector<Group> m_groups;
};

Bytes Fct(uint8_t version, uint32_t group, const std::vector<Inroute>& inroutes) {
    Bytes out;
    Put32(out, 0x00010111);  // version 1, type 273
    Put8(out, 0xA1);
    Put32(out, 0x0000000A);
    Put32(out, group);
    Put8(out, version);
    Put8(out, 0x00);
    Put8(out, static_cast<uint32_t>(inroutes.size() - 1));
    for (const Inroute& inroute : inroutes) {
        Put16(out, inroute.m_id);
        Put32(out, 1400000000);  // centre frequency
        Put32(out, 3375000);     // duration
        Put16(out, inroute.m_tc);
        Put8(out, static_cast<uint32_t>(inroute.m_groups.size() - 1));
        for (const Group& g : inroute.m_groups) {
            Put8(out, g.m_timeslot);
            Put16(out, g.m_count);
        }
    }
    Put32(out, 0);
    return out;
}

// Two slots that differ in m_id alone have the same contents, which is what makes the parser keep
// one entry and resolve the other id to it. The defaults for m_block and m_fec let the tests vary
// just rate, duration and mode.
struct Slot {
    uint8_t m_id;
    uint32_t m_rate;
    uint32_t m_duration;
    uint8_t m_mode;
    uint8_t m_block = 2;
    uint8_t m_fec = 3;
};

// The segment byte takes the place where the other two builders write 0. The tests send 0x80 for a
// table in one message, and 0x00 then 0x81 for a table in two.
Bytes Tct(uint8_t version, uint32_t group, const std::vector<Slot>& slots, uint8_t segment = 0x80) {
    Bytes out;
    Put32(out, 0x00000112);  // version 0, type 274
    Put8(out, 0xA2);
    Put32(out, 0x0000000A);
    Put32(out, group);
    Put8(out, version);
    Put8(out, segment);
    Put8(out, static_cast<uint32_t>(slots.size() - 1));
    for (const Slot& s : slots) {
        // Id and rate share a word, so the rate must fit in 24 bits or it would alter the id. Id 2
        // at 500000 gives 0x0207A120.
        Put32(out, uint32_t{s.m_id} << 24 | s.m_rate);
        // Duration takes the upper 24 bits, then mode and block two bits each and the code four.
        // Nothing is masked, so a value too wide spills into its neighbour. Duration 33750, mode
        // 0, block 2 and code 3 give 0x0083D623.
        Put32(out,
              s.m_duration << 8 | uint32_t{s.m_mode} << 6 | uint32_t{s.m_block} << 4 | s.m_fec);
        Put32(out, 0x40000010);  // threshold 0x40, burst offset 16
        Put8(out, 0x12);         // spread exponent 1, modulation 2
        Put8(out, 4);            // preamble
        Put8(out, 2);            // postamble
        Put16(out, 0);           // pilot period
        Put8(out, 1);            // pilot block length
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
    }
    Put32(out, 0);
    return out;
}

// Group 1: one inroute (frame id 1) of 100 traffic slots of type 0.
Bytes Sct1(uint8_t version, uint16_t sequence = 0) {
    // The low word 0x200 makes the NCR base (0x200 >> 9) x 300 + 0 = 300, the figure ShowVersions
    // prints for such a table. The inroute listed here must be the one Fct1 describes.
    return Sct(version, 1, 0, 0x200, sequence, {1});
}
// Count 99 stands for 100 slots, matching the total of 100. With the 33750 of Tct1 they add up to
// 3375000, exactly the inroute duration that Fct writes.
Bytes Fct1(uint8_t version) { return Fct(version, 1, {{1, 100, {{0, 99}}}}); }
Bytes Tct1(uint8_t version) { return Tct(version, 1, {{0, 1000000, 33750, 0}}); }

// GoogleTest makes a new fixture for each test, so each one starts with an empty parser at version
// -1.
class SiParserTest : public ::testing::Test {
  protected:
    // The parser starts with group -1, and tables of a group other than its own are decoded but
    // not kept. Without this call no message built for group 1 would ever complete a set.
    SiParserTest() { m_parser.SetGroup(1); }

    // The type is the low half of the header word, bytes 2 and 3: 0x01 0x10 is 272. Whatever is
    // neither 272 nor 273 goes to ProcessTct, and the message must hold at least four bytes.
    bool Feed(const Bytes& bytes) {
        const uint16_t type = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        if (type == 272) return m_parser.ProcessSct(bytes.data(), length);
        if (type == 273) return m_parser.ProcessFct(bytes.data(), length);
        return m_parser.ProcessTct(bytes.data(), length);
    }
    // A failed ASSERT here leaves only this helper, and the calling test runs on; the first
    // failure reported is then the one that matters.
    void Load(uint8_t version) {
        ASSERT_TRUE(Feed(Sct1(version)));
        ASSERT_TRUE(Feed(Fct1(version)));
        ASSERT_TRUE(Feed(Tct1(version)));
        ASSERT_EQ(m_parser.GetVersion(), version);
    }

    SiParser m_parser;
};

TEST_F(SiParserTest, NothingIsServedBeforeTheFirstCompleteSet) {
    EXPECT_EQ(m_parser.GetVersion(), -1);
    // A new table starts at version 1: an empty set must not answer for it.
    EXPECT_EQ(m_parser.GetSct(1), nullptr);
    EXPECT_EQ(m_parser.GetFct(1), nullptr);
    EXPECT_EQ(m_parser.GetTct(1), nullptr);
    ASSERT_TRUE(Feed(Sct1(1)));
    ASSERT_TRUE(Feed(Fct1(1)));
    // Two of the three tables are in, but they sit in the pending set, which lookups by version do
    // not search.
    EXPECT_EQ(m_parser.GetSct(1), nullptr);
    ASSERT_TRUE(Feed(Tct1(1)));
    ASSERT_NE(m_parser.GetSct(1), nullptr);
    EXPECT_EQ(m_parser.GetSct(1)->m_inroutes, std::vector<uint16_t>({1}));
    ASSERT_NE(m_parser.GetFct(1)->FindInroute(1), nullptr);
    EXPECT_EQ(m_parser.GetTct(1)->FindTimeslot(0)->m_symbolRate, 1000000u);
    EXPECT_TRUE(m_parser.Current().m_valid);
}

// The six orders are all the permutations of three tables, so each table gets to be the one that
// triggers the switch, and none may rely on another having come first.
TEST_F(SiParserTest, ANewVersionSwitchesOnlyWhenItsLastTableArrivesInAnyOrder) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                  {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const std::vector<int>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        // A parser of its own for each order; a shared one would already hold version 5 from the
        // round before and treat its tables as repeats. Feed works on m_parser, hence the local
        // lambda.
        SiParser parser;
        parser.SetGroup(1);
        auto feed = [&parser](const Bytes& b) {
            const uint16_t type = static_cast<uint16_t>(b[2] << 8 | b[3]);
            const auto n = static_cast<uint32_t>(b.size());
            return type == 272   ? parser.ProcessSct(b.data(), n)
                   : type == 273 ? parser.ProcessFct(b.data(), n)
                                 : parser.ProcessTct(b.data(), n);
        };
        ASSERT_TRUE(feed(Sct1(4)));
        ASSERT_TRUE(feed(Fct1(4)));
        ASSERT_TRUE(feed(Tct1(4)));
        const Bytes v5[] = {Sct1(5), Fct1(5), Tct1(5)};
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_TRUE(feed(v5[order[i]]));
            if (i + 1 < order.size()) {
                // Version-4 plans are still served from the current set.
                EXPECT_EQ(parser.GetVersion(), 4);
                // Comparing addresses shows which set answered, which equal contents could not
                // tell.
                EXPECT_EQ(parser.GetSct(4), &parser.Current().m_sct);
                EXPECT_EQ(parser.GetSct(5), nullptr);
            }
        }
        EXPECT_EQ(parser.GetVersion(), 5);
        EXPECT_EQ(parser.GetSct(5), &parser.Current().m_sct);
        EXPECT_EQ(parser.GetTct(5), &parser.Current().m_tct);
        // Version 4 stays reachable in the previous set; 3 in neither.
        EXPECT_EQ(parser.GetSct(4), &parser.Previous().m_sct);
        EXPECT_EQ(parser.GetFct(4), &parser.Previous().m_fct);
        EXPECT_EQ(parser.GetSct(3), nullptr);
        EXPECT_TRUE(parser.Current().m_valid);
        // The replaced set loses m_valid at the switch yet still answers for version 4 above, so a
        // lookup must not depend on that flag.
        EXPECT_FALSE(parser.Previous().m_valid);
    }
}

// Of three sets one is always kept for filling, which leaves two versions to serve. When 6 becomes
// current, 5 is previous and the set of 4 is reused. It has to be emptied first: timeslot segments
// add up, so leftovers of 4 would mix into the next version.
TEST_F(SiParserTest, AThirdVersionPushesTheFirstOut) {
    Load(4);
    Load(5);
    Load(6);
    EXPECT_NE(m_parser.GetSct(6), nullptr);
    EXPECT_NE(m_parser.GetSct(5), nullptr);
    EXPECT_EQ(m_parser.GetSct(4), nullptr);
    // The pending set was cleared at each switch.
    EXPECT_TRUE(m_parser.Pending().m_tct.m_timeslots.empty());
}

TEST_F(SiParserTest, ARepeatOfTheCurrentVersionMovesTheTimingAnchorOnly) {
    Load(4);
    // High part 1 and low word 0x405 split into 0x405 >> 9 = 2 and 0x405 & 0x1FF = 5, so the base
    // becomes 8388610 x 300 + 5 = 2516583005. The extra inroute 2 is there to show that the list
    // is not taken over.
    ASSERT_TRUE(Feed(Sct(4, 1, 0x001, 0x00000405, 0x0120, {1, 2})));
    const SCT* sct = m_parser.GetSct(4);
    ASSERT_EQ(sct, &m_parser.Current().m_sct);
    EXPECT_EQ(sct->m_sequenceNumber, 0x0120);
    // Base (1 << 23 | 0x405 >> 9) x 300 + (0x405 & 0x1FF).
    EXPECT_EQ(sct->GetNcrBase(), ((uint64_t{1} << 23) | 2u) * 300u + 5u);
    EXPECT_EQ(sct->m_inroutes, std::vector<uint16_t>({1}));
    EXPECT_EQ(m_parser.GetSct(3), nullptr);
    EXPECT_FALSE(m_parser.Pending().m_has_sct);
    // Repeats of FCT and TCT change nothing either.
    ASSERT_TRUE(Feed(Fct(4, 1, {{7, 10, {{0, 9}}}})));
    // Inroute 7 was in the repeat alone, so finding it would mean that a table in use had been
    // overwritten under plans that refer to it.
    EXPECT_EQ(m_parser.GetFct(4)->FindInroute(7), nullptr);
    EXPECT_FALSE(m_parser.Pending().m_has_fct);
}

// True from a Process call means decoded, not stored. The three tables for group 2 would form a
// complete version 5, so a missing group check would show as a switch away from 4.
TEST_F(SiParserTest, AnotherGroupIsDecodedAndIgnoredABrokenTableFails) {
    Load(4);
    Testing::TraceCapture trace;
    EXPECT_TRUE(Feed(Sct(5, 2, 0, 0, 0, {1})));
    EXPECT_TRUE(Feed(Fct(5, 2, {{1, 100, {{0, 99}}}})));
    EXPECT_TRUE(Feed(Tct(5, 2, {{0, 1000000, 33750, 0}})));
    EXPECT_EQ(m_parser.GetVersion(), 4);
    EXPECT_FALSE(m_parser.Pending().m_has_sct);

    Bytes cut = Sct1(5);
    // Six bytes are the trailing word and the single inroute id, so the count still promises an
    // entry that is gone.
    cut.resize(cut.size() - 6);
    EXPECT_FALSE(Feed(cut));
    Bytes fct = Fct1(5);
    // The fixed part takes 16 bytes and the inroute id two more, so the cut falls inside the
    // centre frequency.
    fct.resize(20);
    EXPECT_FALSE(Feed(fct));
    Bytes tct = Tct1(5);
    // All entries are whole here; one byte of the trailing word is missing, and that alone must
    // fail the decode.
    tct.resize(tct.size() - 1);
    EXPECT_FALSE(Feed(tct));
    // A table that failed must not count as arrived, or two good ones after it would complete a
    // set around a broken table.
    EXPECT_FALSE(m_parser.Pending().m_has_sct || m_parser.Pending().m_has_fct ||
                 m_parser.Pending().m_has_tct);
    std::vector<std::string> texts;
    for (const Testing::TraceLine& line : trace.lines()) texts.push_back(line.text);
    EXPECT_EQ(texts, std::vector<std::string>({"Failed to decode SCT RCS message \n",
                                               "Failed to decode FCT RCS message \n",
                                               "Failed to decode TCT RCS message \n"}));
}

// Cleaning runs down the tables: entry 4 has no rate and goes, its groups go from the FCT, inroute
// 2 is left with no group and goes, and then its id leaves the SCT. Inroute 1 survives on type 2,
// and inroute 3 survives because type 3 is an alias of entry 2 and not a missing entry.
TEST_F(SiParserTest, TimeslotEntriesOfTheSameContentsAndThoseWithoutARate) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(Feed(Sct(1, 1, 0, 0, 0, {1, 2, 3})));
    // Inroute 1 uses types 2 and 4; inroute 2 only type 4; inroute 3 type 3.
    ASSERT_TRUE(Feed(Fct(1, 1, {{1, 20, {{2, 9}, {4, 9}}}, {2, 10, {{4, 9}}}, {3, 10, {{3, 9}}}})));
    // Entries 2 and 3 are identical; entry 4 has no symbol rate.
    ASSERT_TRUE(Feed(Tct(1, 1, {{2, 500000, 67500, 0}, {3, 500000, 67500, 0}, {4, 0, 67500, 1}})));
    ASSERT_EQ(m_parser.GetVersion(), 1);
    const TCT* tct = m_parser.GetTct(1);
    ASSERT_EQ(tct->m_timeslots.size(), 1u);
    ASSERT_NE(tct->FindTimeslot(2), nullptr);
    // The frame table names type 3, which finds the entry kept.
    EXPECT_EQ(tct->FindTimeslot(3), tct->FindTimeslot(2));
    EXPECT_EQ(tct->FindTimeslot(4), nullptr);

    const FCT* fct = m_parser.GetFct(1);
    ASSERT_NE(fct->FindInroute(1), nullptr);
    ASSERT_EQ(fct->FindInroute(1)->m_groups.size(), 1u);
    EXPECT_EQ(fct->FindInroute(1)->m_groups[0].m_timeslotId, 2);
    EXPECT_EQ(fct->FindInroute(2), nullptr);
    EXPECT_NE(fct->FindInroute(3), nullptr);
    EXPECT_EQ(m_parser.GetSct(1)->m_inroutes, std::vector<uint16_t>({1, 3}));

    std::vector<std::string> texts;
    for (const Testing::TraceLine& line : trace.lines()) texts.push_back(line.text);
    // The order of the lines is checked too, since each step works on what the one before it
    // removed.
    EXPECT_EQ(texts, std::vector<std::string>(
                         {"TCT::RemoveTimeslots Removed timeslot entry ID from TCT 4\n",
                          "FCT::RemoveFrames Removed timeslot ID 4 for from FCT inroute ID 1\n",
                          "FCT::RemoveFrames Removed timeslot ID 4 for from FCT inroute ID 2\n",
                          "FCT::RemoveFrames Removed inroute ID 2 from FCT\n",
                          "SCT::RemoveInroutes Removed inroute 2 from SCT\n"}));
}

TEST_F(SiParserTest, TheSegmentsOfOneTimeslotTableAddUp) {
    ASSERT_TRUE(Feed(Sct1(1)));
    ASSERT_TRUE(Feed(Fct(1, 1, {{1, 20, {{0, 9}, {1, 9}}}})));
    // The first segment completes the set; the second still adds its entry.
    ASSERT_TRUE(Feed(Tct(1, 1, {{0, 1000000, 33750, 0}}, 0x00)));
    ASSERT_EQ(m_parser.GetVersion(), 1);
    // Mode 1 keeps entry 1 distinct from entry 0, while entry 2 matches entry 0 across two
    // messages, so duplicates are also found against entries already in use.
    ASSERT_TRUE(Feed(Tct(1, 1, {{1, 1000000, 33750, 1}, {2, 1000000, 33750, 0}}, 0x81)));
    // This pointer is read again after the next message, which works because a repeat leaves the
    // current set in place.
    const TCT* tct = m_parser.GetTct(1);
    ASSERT_NE(tct->FindTimeslot(0), nullptr);
    ASSERT_NE(tct->FindTimeslot(1), nullptr);
    EXPECT_EQ(tct->FindTimeslot(1)->m_upstreamModeType, 1u);
    // Entry 2 repeats entry 0's contents and resolves to it.
    EXPECT_EQ(tct->FindTimeslot(2), tct->FindTimeslot(0));
    // A repeat never replaces an entry in use.
    ASSERT_TRUE(Feed(Tct(1, 1, {{0, 2000000, 33750, 0}}, 0x80)));
    EXPECT_EQ(tct->FindTimeslot(0)->m_symbolRate, 1000000u);

    // Before the set is complete, segments add up in the pending set.
    ASSERT_TRUE(Feed(Tct(2, 1, {{0, 1000000, 33750, 0}}, 0x00)));
    ASSERT_TRUE(Feed(Tct(2, 1, {{5, 500000, 33750, 1}}, 0x81)));
    ASSERT_TRUE(Feed(Sct1(2)));
    ASSERT_TRUE(Feed(Fct1(2)));
    ASSERT_EQ(m_parser.GetVersion(), 2);
    // No inroute of Fct1 names type 5; an unused entry with a rate is kept all the same.
    EXPECT_NE(m_parser.GetTct(2)->FindTimeslot(5), nullptr);
    EXPECT_NE(m_parser.GetTct(2)->FindTimeslot(0), nullptr);
}

struct Recorder {
    void Told(unsigned slots) { m_told.push_back(slots); }
    std::vector<unsigned> m_told;
};

TEST_F(SiParserTest, TheSlotLimitIsTheLargestInrouteWithinBounds) {
    Recorder recorder;
    m_parser.SetSlotLimitListener(MakeCallback(&recorder, &Recorder::Told));
    Testing::TraceCapture trace;
    // Inroute 1: 2049 slots (ignored); inroute 2: 300 of type 0 and 1;
    // inroute 3: 300 (a tie, so inroute 2 stays); inroute 9 is not in the FCT.
    ASSERT_TRUE(Feed(Sct(1, 1, 0, 0, 0, {1, 2, 3, 9})));
    // Inroute 1 has 1024 + 1025 = 2049 slots, one above kMaxInrouteSlots, so it counts as 0.
    // Inroute 2 has 100 + 200 = 300.
    ASSERT_TRUE(Feed(Fct(
        1, 1,
        {{1, 2049, {{0, 1023}, {0, 1024}}}, {2, 300, {{1, 99}, {0, 199}}}, {3, 300, {{2, 299}}}})));
    ASSERT_TRUE(
        Feed(Tct(1, 1, {{0, 1000000, 11250, 0}, {1, 1000000, 22500, 1}, {2, 500000, 5000, 0}})));
    m_parser.UpdateSlotLimit();
    EXPECT_EQ(m_parser.GetMaxSlots(), 300u);
    // The duration belongs to inroute 2, whose types last 22500 and 11250. Had the tie moved to
    // inroute 3, this would be 5000.
    EXPECT_EQ(m_parser.GetMaxSlotsDuration(), 11250u);
    EXPECT_EQ(recorder.m_told, std::vector<unsigned>({300}));
    bool traced = false;
    for (const Testing::TraceLine& line : trace.lines())
        traced |= line.text == "max_slots = 2049\n";
    EXPECT_TRUE(traced);

    // The same total tells nothing again.
    m_parser.UpdateSlotLimit();
    // The listener hears of changes only, so calling UpdateSlotLimit repeatedly costs it nothing.
    EXPECT_EQ(recorder.m_told.size(), 1u);
}

TEST(SiTableFecType, ByBlockSizeAndCode) {
    struct Case {
        uint32_t block;
        uint32_t fec;
        uint32_t type;
    };
    // The last three rows give 51, the result for pairs without a type of their own: block 3 with
    // a code that works for block 1, and codes 0 and 9.
    const Case cases[] = {{1, 3, 33}, {0, 1, 23}, {2, 8, 46}, {3, 3, 51}, {1, 0, 51}, {0, 9, 51}};
    for (const Case& c : cases) {
        TCT::TimeslotEntry entry;
        entry.m_blockSize = c.block;
        entry.m_fec = c.fec;
        EXPECT_EQ(TCT::GetFecType(entry), c.type) << c.block << "/" << c.fec;
    }
}

TEST_F(SiParserTest, VersionsGroupAndReset) {
    Load(4);
    ASSERT_TRUE(Feed(Sct(5, 1, 0, 0x400, 0x20, {1})));
    ASSERT_TRUE(Feed(Fct1(5)));
    ASSERT_TRUE(Feed(Tct1(5)));
    Testing::RecordingWritable out;
    m_parser.ShowVersions(&out);
    // Version and sequence number are printed in hex, the base in decimal: 0x400 >> 9 = 2, times
    // 300, is 600.
    EXPECT_EQ(out.m_text,
              "Current Si Version  0x[5] valid from btp seq num  0x[20]  ncr base   600  \r\n"
              "Previous Si Version 0x[4] valid from btp seq num  0x[0]  ncr base   300  \r\n");

    // Capture starts after the tables are loaded, so the single line expected is the one from
    // SetGroup, with the old group in brackets.
    Testing::TraceCapture trace;
    m_parser.SetGroup(7);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].text, "SiParser Inroute Group ID changed to 7 [1]\n");
    // Reset also puts the version back to -1. That matters for the tables that follow: they carry
    // version 5 again and would otherwise pass for repeats of the set in use.
    m_parser.Reset();
    EXPECT_EQ(m_parser.GetSct(5), nullptr);
    EXPECT_EQ(m_parser.GetSct(4), nullptr);
    // Tables of the new group make a set again.
    ASSERT_TRUE(Feed(Sct(5, 7, 0, 0, 0, {1})));
    ASSERT_TRUE(Feed(Fct(5, 7, {{1, 100, {{0, 99}}}})));
    ASSERT_TRUE(Feed(Tct(5, 7, {{0, 1000000, 33750, 0}})));
    EXPECT_NE(m_parser.GetSct(5), nullptr);

    // The dumps open with a line end and show the current set.
    Testing::RecordingWritable dump;
    m_parser.DumpTct(&dump);
    // rfind with position 0 can match only at the start, so a result of 0 means that the dump
    // begins with this text.
    EXPECT_EQ(
        dump.m_text.rfind("\r\nTCT ID 0xA2  Network ID 10  Inroute Group ID 7  Version 5\r\n", 0),
        0u);
    // 438 is what the dump shows for block value 2, the default in Slot.
    EXPECT_NE(dump.m_text.find("Block size 438  FEC "), std::string::npos);
}

}  // namespace
}  // namespace Morvane

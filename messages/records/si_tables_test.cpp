#include "messages/records/si_tables.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(SiTablesSct, NewTableAndNcrBaseInTicks) {
    SCT sct;
    EXPECT_EQ(sct.m_id, 0xA0);
    EXPECT_EQ(sct.m_version, 1);

    struct Case {
        uint16_t high;
        uint32_t low;
        uint16_t keptHigh;
        uint64_t base;
    };
    const Case cases[] = {
        {0x0000, (5u << 9) | 7, 0x000, 5 * 300 + 7},
        // A base beyond 32 bits: the product must not be taken in 32 bits.
        {0x0002, 0x00000000, 0x002, (uint64_t{2} << 23) * 300},
        // Bits above the 10 kept ones are dropped before the base is formed.
        {0xFFFF, 0xFFFFFFFF, 0x3FF, 0x1FFFFFFFFull * 300 + 0x1FF},
        {0xFC01, 0x00000200, 0x001, ((uint64_t{1} << 23) | 1) * 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.high);
        sct.SetNcr(c.high, c.low);
        EXPECT_EQ(sct.m_ncrHigh, c.keptHigh);
        EXPECT_EQ(sct.m_ncrLow, c.low);
        EXPECT_EQ(sct.GetNcrBase(), c.base);
    }
}

TEST(SiTablesSct, FrameIdsAreListedOnceInArrivalOrder) {
    SCT sct;
    for (uint16_t id : {7, 3, 7, 0xFFFF, 3, 0}) sct.AddFrameId(id);
    EXPECT_EQ(sct.m_inroutes, (std::vector<uint16_t>{7, 3, 0xFFFF, 0}));
    sct.Clear();
    EXPECT_TRUE(sct.m_inroutes.empty());
    EXPECT_EQ(sct.m_id, 0xA0);
}

std::unique_ptr<FCT::Frame> MakeFrame(uint16_t id, uint32_t cf) {
    auto frame = std::make_unique<FCT::Frame>();
    frame->m_id = id;
    frame->m_cf = cf;
    frame->m_groups.push_back({1, 9});
    return frame;
}

TEST(SiTablesFct, FramesAreOwnedAndFiledById) {
    FCT fct;
    EXPECT_EQ(fct.m_id, 0xA1);
    EXPECT_EQ(fct.m_version, 1);
    FCT::Frame fresh;
    EXPECT_EQ(fresh.m_id, 0);
    EXPECT_EQ(fresh.m_cf, 0u);
    EXPECT_EQ(fresh.m_dur, 0u);
    EXPECT_EQ(fresh.m_tc, 0);
    EXPECT_TRUE(fresh.m_groups.empty());

    fct.AddFrame(MakeFrame(9, 100));
    fct.AddFrame(MakeFrame(2, 200));
    fct.AddFrame(nullptr);
    ASSERT_EQ(fct.m_inroutes.size(), 2u);
    EXPECT_EQ(fct.m_inroutes.begin()->first, 2);
    ASSERT_NE(fct.FindInroute(9), nullptr);
    EXPECT_EQ(fct.FindInroute(9)->m_cf, 100u);
    EXPECT_EQ(fct.FindInroute(5), nullptr);

    // A second frame under the same id replaces the first (which ASan sees freed).
    fct.AddFrame(MakeFrame(9, 300));
    EXPECT_EQ(fct.m_inroutes.size(), 2u);
    EXPECT_EQ(fct.FindInroute(9)->m_cf, 300u);
}

TEST(SiTablesFct, CopyIsDeep) {
    FCT original;
    original.m_version = 4;
    original.AddFrame(MakeFrame(1, 10));
    FCT copy(original);
    FCT assigned;
    assigned.AddFrame(MakeFrame(8, 80));
    assigned = original;
    original.Clear();
    EXPECT_EQ(original.FindInroute(1), nullptr);
    for (const FCT* table : {&copy, &assigned}) {
        EXPECT_EQ(table->m_version, 4);
        ASSERT_NE(table->FindInroute(1), nullptr);
        EXPECT_EQ(table->FindInroute(1)->m_groups, (std::vector<FCT::TimeslotGroup>{{1, 9}}));
        EXPECT_EQ(table->FindInroute(8), nullptr);
    }
}

TEST(SiTablesTct, EntryDefaults) {
    TCT tct;
    EXPECT_EQ(tct.m_id, 0xA2);
    EXPECT_EQ(tct.m_version, 1);

    TCT::TimeslotEntry entry;
    entry.m_id = 4;
    entry.m_symbolRate = 1;
    entry.m_fec = 2;
    entry.m_spread = 0;
    entry.m_modulation = 0;
    entry.m_pilot_block_len = 0;
    entry.m_pilot_init = 7;
    TCT::InitTimeslotEntry(&entry);
    TCT::InitTimeslotEntry(nullptr);
    EXPECT_EQ(entry.m_id, 0);
    EXPECT_EQ(entry.m_symbolRate, 0u);
    EXPECT_EQ(entry.m_fec, 9u);
    EXPECT_EQ(entry.m_spread, 32u);
    EXPECT_EQ(entry.m_modulation, 11u);
    EXPECT_EQ(entry.m_pilot_block_len, 1);
    EXPECT_EQ(entry.m_pilot_init, 0);
    EXPECT_TRUE(entry.SameContents(TCT::TimeslotEntry()));

    Tctv1::TCT::TimeslotEntry v1;
    EXPECT_EQ(v1.m_rollOffFactor, 3u);
    EXPECT_EQ(v1.m_fec, 9u);
    EXPECT_EQ(v1.m_spread, 32u);
    EXPECT_EQ(v1.m_modulation, 11u);
    EXPECT_EQ(v1.m_pilot_block_len, 1);
    EXPECT_EQ(v1.m_symbolRate, 0u);
    EXPECT_EQ(v1.m_upstreamModeType, 0u);
}

TEST(SiTablesTct, EntriesAreFiledUnderTheirIdsAndDuplicatesResolveToTheFirst) {
    TCT tct;
    TCT::TimeslotEntry a;
    a.m_id = 2;
    a.m_symbolRate = 1000;
    TCT::TimeslotEntry b = a;
    b.m_id = 5;
    b.m_pilot_init = 1;  // the last field compared
    TCT::TimeslotEntry sameAsA = a;
    sameAsA.m_id = 3;

    EXPECT_EQ(tct.AddTimeslotEntry(a), 2);
    EXPECT_EQ(tct.AddTimeslotEntry(b), 5);
    EXPECT_EQ(tct.AddTimeslotEntry(sameAsA), 2);
    // Two entries held; the duplicate's id finds the entry kept.
    ASSERT_EQ(tct.m_timeslots.size(), 2u);
    ASSERT_NE(tct.FindTimeslot(3), nullptr);
    EXPECT_EQ(tct.FindTimeslot(3), tct.FindTimeslot(2));
    EXPECT_EQ(tct.FindTimeslot(5)->m_pilot_init, 1);
    EXPECT_EQ(tct.FindTimeslot(0), nullptr);
    EXPECT_EQ(tct.FindTimeslot(1), nullptr);

    // Filing the same entry again changes nothing.
    EXPECT_EQ(tct.AddTimeslotEntry(a), 2);
    EXPECT_EQ(tct.AddTimeslotEntry(sameAsA), 2);
    EXPECT_EQ(tct.m_timeslots.size(), 2u);
    EXPECT_EQ(tct.m_aliases, (std::map<uint8_t, uint8_t>{{3, 2}}));
}

TEST(SiTablesTct, NewContentsUnderAnIdKeepWhatOtherIdsNamed) {
    TCT tct;
    TCT::TimeslotEntry a;
    a.m_id = 2;
    a.m_symbolRate = 1000;
    TCT::TimeslotEntry alias3 = a;
    alias3.m_id = 3;
    TCT::TimeslotEntry alias4 = a;
    alias4.m_id = 4;
    tct.AddTimeslotEntry(a);
    tct.AddTimeslotEntry(alias3);
    tct.AddTimeslotEntry(alias4);

    // Id 2 now names other contents: ids 3 and 4 still find the old ones.
    TCT::TimeslotEntry c = a;
    c.m_symbolRate = 2000;
    EXPECT_EQ(tct.AddTimeslotEntry(c), 2);
    EXPECT_EQ(tct.FindTimeslot(2)->m_symbolRate, 2000u);
    ASSERT_NE(tct.FindTimeslot(3), nullptr);
    EXPECT_EQ(tct.FindTimeslot(3)->m_symbolRate, 1000u);
    EXPECT_EQ(tct.FindTimeslot(3)->m_id, 3);
    EXPECT_EQ(tct.FindTimeslot(4), tct.FindTimeslot(3));

    // An alias that names new contents becomes an entry of its own; one
    // that names contents held elsewhere resolves there.
    TCT::TimeslotEntry d = a;
    d.m_id = 4;
    d.m_symbolRate = 3000;
    EXPECT_EQ(tct.AddTimeslotEntry(d), 4);
    EXPECT_EQ(tct.FindTimeslot(4)->m_symbolRate, 3000u);
    TCT::TimeslotEntry e = c;
    e.m_id = 3;
    EXPECT_EQ(tct.AddTimeslotEntry(e), 2);
    EXPECT_EQ(tct.FindTimeslot(3), tct.FindTimeslot(2));
    EXPECT_EQ(tct.m_timeslots.size(), 2u);

    // Removing an entry removes the ids that resolve to it.
    tct.RemoveTimeslot(2);
    EXPECT_EQ(tct.FindTimeslot(2), nullptr);
    EXPECT_EQ(tct.FindTimeslot(3), nullptr);
    EXPECT_NE(tct.FindTimeslot(4), nullptr);
    EXPECT_TRUE(tct.m_aliases.empty());
}

TEST(SiTablesTct, AllTwoHundredFiftySixIdsHoldEntries) {
    TCT full;
    for (uint32_t i = 0; i < 256; ++i) {
        TCT::TimeslotEntry entry;
        entry.m_id = static_cast<uint8_t>(255 - i);
        entry.m_symbolRate = i;
        ASSERT_EQ(full.AddTimeslotEntry(entry), static_cast<int32_t>(255 - i));
    }
    EXPECT_EQ(full.m_timeslots.size(), 256u);
    EXPECT_EQ(full.FindTimeslot(0)->m_symbolRate, 255u);
}

TEST(SiTablesTctv1, RollOffIsPartOfTheContents) {
    Tctv1::TCT tct;
    Tctv1::TCT::TimeslotEntry a;
    a.m_symbolRate = 0x12345678;  // a full 32-bit rate
    Tctv1::TCT::TimeslotEntry b = a;
    b.m_rollOffFactor = 1;
    EXPECT_EQ(tct.AddTimeslot(a), 0);
    EXPECT_EQ(tct.AddTimeslot(b), 1);
    EXPECT_EQ(tct.AddTimeslot(a), 0);
    ASSERT_NE(tct.FindTimeslot(1), nullptr);
    EXPECT_EQ(tct.FindTimeslot(1)->m_rollOffFactor, 1u);
    EXPECT_EQ(tct.FindTimeslot(0)->m_symbolRate, 0x12345678u);
}

TEST(SiTablesTct, FecType) {
    struct Case {
        uint32_t blockSize;
        uint32_t fec;
        uint32_t type;
    };
    const Case cases[] = {
        {0, 1, 23}, {0, 8, 30}, {1, 3, 33}, {2, 8, 46}, {3, 1, 51}, {0, 0, 51}, {1, 9, 51},
    };
    for (const Case& c : cases) {
        TCT::TimeslotEntry entry;
        entry.m_blockSize = c.blockSize;
        entry.m_fec = c.fec;
        EXPECT_EQ(TCT::GetFecType(entry), c.type) << c.blockSize << "/" << c.fec;
    }
}

}  // namespace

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

TEST(SiTablesTct, EntriesAreFiledByContents) {
    TCT tct;
    TCT::TimeslotEntry a;
    a.m_id = 200;  // the id an entry arrives with does not decide where it goes
    a.m_symbolRate = 1000;
    TCT::TimeslotEntry b = a;
    b.m_pilot_init = 1;  // the last field compared
    TCT::TimeslotEntry sameAsA = a;
    sameAsA.m_id = 77;

    EXPECT_EQ(tct.AddTimeslotEntry(a), 0);
    EXPECT_EQ(tct.AddTimeslotEntry(b), 1);
    EXPECT_EQ(tct.AddTimeslotEntry(sameAsA), 0);
    ASSERT_EQ(tct.m_timeslots.size(), 2u);
    ASSERT_NE(tct.FindTimeslot(1), nullptr);
    EXPECT_EQ(tct.FindTimeslot(1)->m_id, 1);
    EXPECT_EQ(tct.FindTimeslot(1)->m_pilot_init, 1);
    EXPECT_EQ(tct.FindTimeslot(2), nullptr);
}

TEST(SiTablesTct, NextIdSkipsIdsInUseAndAFullTableRefuses) {
    TCT tct;
    for (uint32_t i = 0; i < 3; ++i) {
        TCT::TimeslotEntry entry;
        entry.m_symbolRate = 100 + i;
        ASSERT_EQ(tct.AddTimeslotEntry(entry), static_cast<int32_t>(i));
    }
    tct.m_timeslots.erase(0);  // ids 1 and 2 held: the count, 2, is taken
    TCT::TimeslotEntry later;
    later.m_symbolRate = 500;
    EXPECT_EQ(tct.AddTimeslotEntry(later), 3);
    EXPECT_EQ(tct.FindTimeslot(2)->m_symbolRate, 102u);

    TCT full;
    for (uint32_t i = 0; i < 256; ++i) {
        TCT::TimeslotEntry entry;
        entry.m_symbolRate = i;
        ASSERT_EQ(full.AddTimeslotEntry(entry), static_cast<int32_t>(i));
    }
    TCT::TimeslotEntry extra;
    extra.m_symbolRate = 999;
    EXPECT_EQ(full.AddTimeslotEntry(extra), -1);
    TCT::TimeslotEntry known;
    known.m_symbolRate = 255;
    EXPECT_EQ(full.AddTimeslotEntry(known), 255);
    EXPECT_EQ(full.m_timeslots.size(), 256u);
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

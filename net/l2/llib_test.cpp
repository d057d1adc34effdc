#include "net/l2/llib.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "net/l2/llib_test_support.h"

namespace {

using Morvane::LLIB;
using Morvane::Testing::PlainLlib;
using Morvane::Testing::RecordingWritable;

const uint8_t kStationA[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const uint8_t kStationB[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};

void MacOf(uint32_t i, uint8_t mac[6]) {
    const uint8_t bytes[6] = {0x00,
                              0x11,
                              0x22,
                              static_cast<uint8_t>(i >> 16),
                              static_cast<uint8_t>(i >> 8),
                              static_cast<uint8_t>(i)};
    for (int k = 0; k < 6; ++k) mac[k] = bytes[k];
}

std::string Listing(const LLIB& table) {
    RecordingWritable out;
    table.Print(&out);
    return out.m_text;
}

TEST(Llib, LearnsOncePerSvnAndStationAndMovesAStationBetweenSides) {
    LLIB table;
    table.SetTtl(5);
    EXPECT_TRUE(table.Learn(10, kStationA, LLIB::kPortSatellite));
    EXPECT_EQ(table.GetPort(10, kStationA), 1u);
    // Known: the side and life change, the entry stays.
    table.Find(10, kStationA)->m_remaining = 1;
    EXPECT_FALSE(table.Learn(10, kStationA, LLIB::kPortLan));
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.GetPort(10, kStationA), 2u);
    EXPECT_EQ(table.Find(10, kStationA)->m_remaining, 5);
    // The same MAC in another SVN is another station.
    EXPECT_TRUE(table.Learn(11, kStationA, LLIB::kPortSatellite));
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.GetPort(11, kStationA), 1u);

    EXPECT_EQ(table.GetPort(10, kStationB), 0u);
    EXPECT_EQ(table.GetPort(12, kStationA), 0u);
    EXPECT_EQ(table.Find(10, nullptr), nullptr);
    EXPECT_EQ(table.GetPort(10, nullptr), 0u);
    EXPECT_FALSE(table.Learn(10, nullptr, 2));
    EXPECT_FALSE(table.AddNewEntry(10, nullptr, 2));
    EXPECT_FALSE(table.AddNewEntry(10, kStationA, 1));  // already there
    EXPECT_EQ(table.Count(), 2u);
}

TEST(Llib, PrintsEveryEntryInSlotOrderWithUpperCaseMacs) {
    LLIB table;
    table.SetTtl(300);
    ASSERT_TRUE(table.Learn(100, kStationA, LLIB::kPortLan));
    table.SetTtl(7);
    ASSERT_TRUE(table.Learn(0x00640005, kStationB, LLIB::kPortSatellite));
    EXPECT_EQ(Listing(table),
              "\nSVN ID\tMAC Address\t\tSource Port\tEntry TTL\n"
              "100\t00:1A:2B:3C:4D:5E\t\tETH\t300\n"
              "6553605\t02:00:00:00:00:07\t\tSAT\t7\n");
    EXPECT_EQ(Listing(LLIB()), "\nSVN ID\tMAC Address\t\tSource Port\tEntry TTL\n");
}

TEST(Llib, AnEntryLivesItsLifeThenGoesAtTheNextTick) {
    LLIB table;
    table.SetTtl(2);
    ASSERT_TRUE(table.Learn(3, kStationA, LLIB::kPortLan));
    std::string lives;
    for (int tick = 0; tick < 4; ++tick) {
        const LLIB::Entry* entry = table.Find(3, kStationA);
        lives += entry ? std::to_string(entry->m_remaining) : "-";
        table.Age(0, nullptr);
    }
    EXPECT_EQ(lives, "210-");
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(Listing(table), "\nSVN ID\tMAC Address\t\tSource Port\tEntry TTL\n");
}

// From an ordinary tick and from just below the 32-bit wrap of the tick.
class LlibTimer : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LlibTimer, AgesOncePerSecondUnderTheManagerGiven) {
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    clock.AdvanceMs(static_cast<uint32_t>(GetParam() - GetTickMs()));
    Morvane::Testing::TestTimerManager timers;
    {
        LLIB table;
        EXPECT_STREQ(table.TimerForTest().GetName(), "l2_llib");
        table.SetManager(&timers);
        table.SetTtl(1);
        ASSERT_TRUE(table.Learn(3, kStationA, LLIB::kPortLan));
        // Nothing ages before Start.
        clock.AdvanceMs(5000);
        timers.RunExpired();
        EXPECT_EQ(table.Find(3, kStationA)->m_remaining, 1);

        EXPECT_TRUE(table.Start());
        const uint32_t phase = timers.TimeToNext();
        EXPECT_LE(phase, 1000u);
        clock.AdvanceMs(phase);
        timers.RunExpired();
        EXPECT_EQ(table.Find(3, kStationA)->m_remaining, 0);
        clock.AdvanceMs(999);
        timers.RunExpired();
        EXPECT_NE(table.Find(3, kStationA), nullptr);
        clock.AdvanceMs(1);
        timers.RunExpired();
        EXPECT_EQ(table.Find(3, kStationA), nullptr);
    }
    // The table's end took its timer out of the queue.
    EXPECT_EQ(timers.TimeToNext(), Morvane::Timer::kNoTimer);
    Morvane::ResetTickDefaults();
}

INSTANTIATE_TEST_SUITE_P(Ticks, LlibTimer, ::testing::Values(1000u, 0xFFFFFFF0u));

TEST(Llib, NewStationsTakeEmptiedSlotsAndAFullTableLearnsNothingNew) {
    LLIB table;
    table.SetTtl(0);
    uint8_t mac[6];
    for (uint32_t i = 0; i < LLIB::kMaxStations; ++i) {
        MacOf(i, mac);
        ASSERT_TRUE(table.Learn(1, mac, LLIB::kPortLan)) << i;
    }
    MacOf(LLIB::kMaxStations, mac);
    EXPECT_FALSE(table.Learn(1, mac, LLIB::kPortLan));
    EXPECT_EQ(table.GetPort(1, mac), 0u);
    // A known station is still refreshed and moved when the table is full.
    MacOf(7, mac);
    EXPECT_FALSE(table.Learn(1, mac, LLIB::kPortSatellite));
    EXPECT_EQ(table.GetPort(1, mac), 1u);
    EXPECT_EQ(table.Count(), LLIB::kMaxStations);

    // Life 0: all go at the first tick, and a flood of new stations afterwards
    // reuses their slots instead of growing the table.
    table.Age(0, nullptr);
    EXPECT_EQ(table.Count(), 0u);
    for (uint32_t round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < LLIB::kMaxStations; ++i) {
            MacOf(0x100000 * (round + 1) + i, mac);
            ASSERT_TRUE(table.Learn(2, mac, LLIB::kPortLan)) << round << " " << i;
        }
        table.Age(0, nullptr);
    }
    EXPECT_EQ(table.SlotCount(), LLIB::kMaxStations);
}

TEST(Llib, AFreedSlotTakesTheNextStationAtItsPlaceInTheListing) {
    LLIB table;
    table.SetTtl(5);
    for (uint32_t svn : {1u, 2u, 3u}) ASSERT_TRUE(table.Learn(svn, kStationA, LLIB::kPortLan));
    table.Find(1, kStationA)->m_remaining = 0;
    table.Age(0, nullptr);
    ASSERT_TRUE(table.Learn(4, kStationB, LLIB::kPortSatellite));
    std::string order;
    table.ForEach([&](const LLIB::Entry& e) { order += std::to_string(e.m_svn); });
    EXPECT_EQ(order, "423");
    EXPECT_EQ(table.SlotCount(), 3u);
    EXPECT_EQ(table.Find(1, kStationA), nullptr);
    EXPECT_EQ(table.GetPort(4, kStationB), 1u);
    EXPECT_EQ(table.Find(2, kStationA)->m_remaining, 4);
}

// Random learning, refreshing, lookups and ageing on the table and on the
// plain one, comparing every answer, the entry found and, every few steps,
// the whole listing.
struct ModelCase {
    const char* name;
    uint32_t seed;
    uint32_t steps;
    uint32_t stations;  // MACs drawn from: a small number makes many hits
    uint32_t flood;     // stations learned at once by a flood step (0: none)
    uint32_t list_every;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

class LlibModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(LlibModel, AnswersAndListsAsAWalkOfTheSlots) {
    const ModelCase& c = GetParam();
    std::mt19937 random(c.seed);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // SVN ids: one-part, a two-part value, and ones whose high half alone
    // differs; MACs that differ in their last bits only, in their first
    // bytes only, or anywhere.
    const uint32_t svns[] = {1, 2, 20, 0x00140005, 0x00150005, 0xFFFFFFFF};
    auto draw_mac = [&](uint8_t mac[6]) {
        const uint32_t n = below(c.stations);
        const uint8_t bytes[6] = {static_cast<uint8_t>(n % 3 == 0 ? 0x02 : 0x00),
                                  static_cast<uint8_t>(n >> 13),
                                  0x5E,
                                  static_cast<uint8_t>(n >> 8 & 0x1F),
                                  static_cast<uint8_t>(n >> 3 & 0x1F),
                                  static_cast<uint8_t>(n & 7)};
        std::memcpy(mac, bytes, 6);
    };

    LLIB table;
    PlainLlib plain;
    uint8_t mac[6];
    bool full = false;
    for (uint32_t step = 0; step < c.steps; ++step) {
        const uint32_t svn = svns[below(6)];
        draw_mac(mac);
        const uint32_t op = below(100);
        std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
        if (op < 35) {
            const uint32_t port = below(3) + 1;
            ASSERT_EQ(table.Learn(svn, mac, port), plain.Learn(svn, mac, port)) << what;
        } else if (op < 40) {
            const uint32_t port = below(2) + 1;
            ASSERT_EQ(table.AddNewEntry(svn, mac, port), plain.Add(svn, mac, port)) << what;
        } else if (op < 70) {
            LLIB::Entry* entry = table.Find(svn, mac);
            PlainLlib::Station* station = plain.Find(svn, mac);
            ASSERT_EQ(entry != nullptr, station != nullptr) << what;
            ASSERT_EQ(table.GetPort(svn, mac), station ? station->port : 0u) << what;
            if (entry) {
                ASSERT_EQ(entry->m_svn, svn) << what;
                ASSERT_EQ(std::memcmp(entry->m_mac, mac, 6), 0) << what;
                ASSERT_EQ(entry->m_remaining, station->remaining) << what;
                ASSERT_EQ(entry->m_initial, station->initial) << what;
                // The bridge refreshes a satellite station through the entry.
                if (op < 45) entry->m_remaining = station->remaining = entry->m_initial;
            }
        } else if (op < 82) {
            table.Age(0, nullptr);
            plain.Age();
        } else if (op < 90) {
            // Short lives, so that stations go and slots are taken again, and a
            // long one, so that floods pile up.
            const int32_t lives[] = {-1, 0, 1, 2, 500};
            const int32_t life = lives[below(5)];
            table.SetTtl(life);
            plain.m_life = life;
        } else if (op < 92 && c.flood > 0) {
            // Many new long-lived stations at once, past the bound in the end.
            table.SetTtl(500);
            plain.m_life = 500;
            const uint32_t base = random() & 0xFFFFF8u;
            for (uint32_t i = 0; i < c.flood; ++i) {
                const uint32_t n = base + i;
                const uint8_t m[6] = {0x0A,
                                      0x00,
                                      static_cast<uint8_t>(n >> 16),
                                      static_cast<uint8_t>(n >> 8),
                                      static_cast<uint8_t>(n),
                                      0};
                ASSERT_EQ(table.Learn(svn, m, LLIB::kPortLan), plain.Learn(svn, m, LLIB::kPortLan))
                    << what << " flood " << i;
            }
        } else {
            ASSERT_EQ(table.Find(svn, nullptr), nullptr);
            ASSERT_FALSE(table.Learn(svn, nullptr, LLIB::kPortLan));
        }
        full |= plain.m_count == LLIB::kMaxStations;
        ASSERT_EQ(table.Count(), plain.m_count) << what;
        ASSERT_EQ(table.SlotCount(), plain.m_slots.size()) << what;
        if (step % c.list_every == 0) {
            ASSERT_EQ(Listing(table), plain.Listing()) << what;
        }
    }
    EXPECT_EQ(Listing(table), plain.Listing());
    EXPECT_EQ(full, c.flood > 0);
    // Every station a slot ever held is found exactly when it is still live
    // (perhaps learned again into another slot).
    for (const PlainLlib::Station& s : plain.m_slots) {
        const LLIB::Entry* entry = table.Find(s.svn, s.mac);
        const PlainLlib::Station* station = plain.Find(s.svn, s.mac);
        ASSERT_EQ(entry != nullptr, station != nullptr);
        if (entry) {
            EXPECT_EQ(entry->m_port, station->port);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, LlibModel,
                         ::testing::Values(ModelCase{"few_stations", 1, 8000, 24, 0, 1},
                                           ModelCase{"some_stations", 2, 20000, 400, 0, 10},
                                           ModelCase{"many_stations", 3, 20000, 1u << 16, 0, 50},
                                           ModelCase{"floods_to_the_bound", 4, 250, 64, 3500, 20}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

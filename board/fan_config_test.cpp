// The fan register tables against a scripted field port: speeds from the
// counters and latches, the fields each operation touches, and the dumps.
#include "board/fan_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;

std::string Pci(const char* name) { return std::string("/proc/fpga/pcibrd/") + name; }
std::string Brd(const char* name) { return std::string("/proc/fpga/pci/brd-ctrl/") + name; }
std::string Info(const char* name) { return std::string("/proc/board_info/fan/") + name; }

template <typename Table>
std::string DumpOf(Table& table) {
    Console::Testing::FakeTransport transport;
    Console::Session session(nullptr, &transport, Console::Mode::kPlain, true, "dump");
    table.Dump(&session);
    return transport.Take();
}

TEST(YltraFanTable, SpeedsAreCounterIncrementsTimesThirtyAcrossTheWrap) {
    RecordingFieldPort port;
    // Fan 1's field is missing: it reads 0 and so stays at 0.
    port.Script(Pci("fan-stat1"), {100, 150, 16380, 4});
    port.Script(Pci("fan-stat3"), {16383, 0, 0, 7});
    Morvane::YltraFanConfig table;
    EXPECT_STREQ(table.GetProcDir(), "/proc/fpga/pcibrd/");
    struct Step {
        uint32_t fan0, fan1, fan2;
    } steps[] = {
        // The first refresh measures against 0: the counter value times 30.
        {3000, 0, 491490},
        {1500, 0, 30},  // fan 2 wrapped from 16383 to 0
        {486900, 0, 0},
        {240, 0, 210},  // 16380 to 4 is 8 counts
    };
    uint32_t now = 1000;
    for (const Step& step : steps) {
        SCOPED_TRACE(now);
        table.Refresh(now);
        now += 1000;
        EXPECT_EQ(table.GetFanRpm(0), step.fan0);
        EXPECT_EQ(table.GetFanRpm(1), step.fan1);
        EXPECT_EQ(table.GetFanRpm(2), step.fan2);
    }
    EXPECT_EQ(table.TickCount(), 4);
    EXPECT_EQ(DumpOf(table), "m_old_register_data = 4 0 7 \nNumber of Timer Ticks = 4\n");
    EXPECT_TRUE(port.Take().empty());
}

TEST(YltraFanTable, FixedShapeAndNothingReadPastTheThirdFan) {
    RecordingFieldPort port;
    port.Script(Pci("fan-stat3"), {9});
    Morvane::YltraFanConfig table;
    EXPECT_EQ(table.GetNumFans(), 3);
    EXPECT_EQ(table.ReadFanStat(2), 9u);
    port.m_reads.clear();
    EXPECT_EQ(table.ReadFanStat(3), 0u);
    EXPECT_EQ(table.ReadFanStat(-1), 0u);
    EXPECT_EQ(table.GetFanRpm(3), 0u);
    EXPECT_TRUE(port.m_reads.empty());
    EXPECT_EQ(table.GetFanRpmLimit(0), 1000u);
    EXPECT_EQ(table.GetFanRpmLimit(2), 1000u);
    EXPECT_EQ(table.GetFanRpmLimit(3), 0u);
    EXPECT_EQ(DumpOf(table), "m_old_register_data = 0 0 0 \nNumber of Timer Ticks = 0\n");
}

TEST(VornaFanTable, FanCountFromTheBoardInformationAndEachLatchClearedOnce) {
    struct Case {
        const char* name;
        std::vector<uint32_t> fan_number;  // empty: the field is missing
        int32_t count;
        Writes clears;
    } cases[] = {
        {"missing", {}, 1, {{Brd("fan-stat1"), 0}}},
        {"one fan", {0}, 1, {{Brd("fan-stat1"), 0}}},
        {"three fans",
         {2},
         3,
         {{Brd("fan-stat1"), 0}, {Brd("fan-stat2"), 0}, {Brd("fan-stat3"), 0}}},
        // The fourth fan has no status field: nothing to clear.
        {"four fans",
         {3},
         4,
         {{Brd("fan-stat1"), 0}, {Brd("fan-stat2"), 0}, {Brd("fan-stat3"), 0}}},
        // A number read far beyond the fields keeps the table's bound, and one
        // that would wrap the count to 0 or below as well.
        {"bounded",
         {1000000000},
         16,
         {{Brd("fan-stat1"), 0}, {Brd("fan-stat2"), 0}, {Brd("fan-stat3"), 0}}},
        {"wrapping",
         {0xFFFFFFFFu},
         16,
         {{Brd("fan-stat1"), 0}, {Brd("fan-stat2"), 0}, {Brd("fan-stat3"), 0}}},
        {"last kept",
         {15},
         16,
         {{Brd("fan-stat1"), 0}, {Brd("fan-stat2"), 0}, {Brd("fan-stat3"), 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFieldPort port;
        if (!c.fan_number.empty()) port.Script(Info("num_of_fans_morvane"), c.fan_number);
        Morvane::VornaFanConfig table;
        EXPECT_STREQ(table.GetProcDir(), "/proc/fpga/pci/brd-ctrl/");
        EXPECT_EQ(table.GetNumFans(), c.count);
        EXPECT_EQ(port.Take(), c.clears);
        EXPECT_EQ(port.m_reads, std::vector<std::string>{Info("num_of_fans_morvane")});
    }
}

TEST(VornaFanTable, LatchedCountsBecomeSpeedsAndReArmTheLatch) {
    RecordingFieldPort port;
    port.Script(Info("num_of_fans_morvane"), {3});
    Morvane::VornaFanConfig table;
    port.Take();
    // Fan 2's counts per rotation cannot be read: its count stays unscaled.
    port.Script(Info("fan1_counts_per_rotation"), {2, 2, 2, 2});
    port.Script(Info("fan2_counts_per_rotation"), {0});
    struct Expect {
        uint32_t speed, previous, stamp;
    };
    struct Round {
        uint32_t now;
        uint32_t s0, s1, s2;
        Expect e0, e1, e2;
        Writes writes;
    } rounds[] = {
        {100,
         401,
         401,
         7,
         {600, 0, 100},
         {1200, 0, 100},  // counts per rotation 0
         {18, 0, 100},
         {{Brd("fan-stat1"), 0}, {Brd("fan-stat2"), 0}, {Brd("fan-stat3"), 0}}},
        // Even values: no new count, nothing changes and no latch is cleared.
        {200, 400, 0, 6, {600, 0, 100}, {1200, 0, 100}, {18, 0, 100}, {}},
        {300,
         1201,
         2,
         1,
         {1800, 600, 300},
         {1200, 0, 100},
         {0, 18, 300},
         {{Brd("fan-stat1"), 0}, {Brd("fan-stat3"), 0}}},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.now);
        port.Script(Brd("fan-stat1"), {round.s0});
        port.Script(Brd("fan-stat2"), {round.s1});
        port.Script(Brd("fan-stat3"), {round.s2});
        table.Refresh(round.now);
        const Expect* want[] = {&round.e0, &round.e1, &round.e2};
        for (int32_t fan = 0; fan < 3; ++fan) {
            SCOPED_TRACE(fan);
            const Morvane::FanReading& reading = table.Reading(fan);
            EXPECT_EQ(reading.m_speed, want[fan]->speed);
            EXPECT_EQ(reading.m_previous_speed, want[fan]->previous);
            EXPECT_EQ(reading.m_time_stamp, want[fan]->stamp);
            EXPECT_EQ(table.GetFanRpm(fan), want[fan]->speed);
        }
        // The fourth fan has no field: it reads 0 and never gets a reading.
        EXPECT_EQ(table.ReadFanStat(3), 0u);
        EXPECT_EQ(table.GetFanRpm(3), 0u);
        EXPECT_EQ(port.Take(), round.writes);
    }
    EXPECT_EQ(DumpOf(table),
              "Fan[0]- rpm [1800], old_register_data [600] \n"
              "Fan[1]- rpm [1200], old_register_data [0] \n"
              "Fan[2]- rpm [0], old_register_data [18] \n"
              "Fan[3]- rpm [0], old_register_data [0] \n"
              "Number of Timer Ticks = 0\n");
    // Indexes beyond any board read 0 without a record of their own.
    for (int32_t fan : {-1, 16, 1 << 30}) EXPECT_EQ(table.GetFanRpm(fan), 0u) << fan;
}

TEST(VornaFanTable, NamesUseUnderscoresAndLimitsComeFromTheBoardInformation) {
    RecordingFieldPort port;
    Morvane::VornaFanConfig table;
    port.Take();
    struct Case {
        const char* name;
        uint32_t index;
    } cases[] = {
        {"fan_stat1", 0},
        {"fan_stat2", 1},
        {"fan_stat3", 2},
        {"fan1_low_limit", 4},
        {"fan1_max_rpm", 5},
        {"fan1_counts_per_rotation", 6},
        {"fan2_low_limit", 7},
        {"fan2_max_rpm", 8},
        {"fan2_counts_per_rotation", 9},
        {"fan3_low_limit", 10},
        {"fan3_max_rpm", 11},
        {"fan3_counts_per_rotation", 12},
        // The field files' own spelling is not a name, nor is a fourth fan.
        {"fan-stat1", 13},
        {"num_of_fans_morvane", 13},
        {"fan4_max_rpm", 13},
        {"fan_stat0", 13},
        {"", 13},
    };
    for (const Case& c : cases) EXPECT_EQ(table.FieldIndex(c.name), c.index) << c.name;

    port.Script(Info("fan1_max_rpm"), {6000, 6000});
    port.Script(Info("fan3_max_rpm"), {4500});
    port.m_reads.clear();
    EXPECT_EQ(table.GetFanRpmLimit(0), 6000u);
    EXPECT_EQ(table.GetFan1MaxRpm(), 6000u);
    EXPECT_EQ(table.GetFanRpmLimit(1), 0u);  // missing field
    EXPECT_EQ(table.GetFanRpmLimit(2), 4500u);
    EXPECT_EQ(table.GetFanRpmLimit(3), 0u);
    EXPECT_EQ(port.m_reads, (std::vector<std::string>{Info("fan1_max_rpm"), Info("fan1_max_rpm"),
                                                      Info("fan2_max_rpm"), Info("fan3_max_rpm")}));
    EXPECT_EQ(table.GetBoardInfoField(13), 0u);

    // The plain field access goes to the register directory.
    EXPECT_TRUE(table.Write(1, 5));
    EXPECT_EQ(port.Take(), (Writes{{Brd("fan-stat2"), 5}}));
    EXPECT_FALSE(table.Write(13, 5));
}

}  // namespace

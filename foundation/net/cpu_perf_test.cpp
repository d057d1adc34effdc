/*
 * Runs the CPU and memory sampling code against text files written into a scratch directory, so
 * that no result depends on the machine running the tests. The fixture points the variable named
 * by kSysRootVariable at that directory and installs a hand-driven clock. A test writes the proc
 * files first and then samples, either directly through CpuStat or by advancing the clock and
 * letting the timer manager run CpuPerf. Expected values follow from the counter differences
 * between samples. Several tests read or set CpuStat members directly to tell a ratio-only sample
 * from a full one. Process-wide defaults are reset before and after each test, because the total
 * memory and the published loads outlive a single object.
 */
#include "foundation/net/cpu_perf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/core/sys_path.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::RecordingWritable;
using Testing::TraceCapture;

constexpr const char kVersion26[] =
    "Linux version 2.6.18-rc1 (build@host) (gcc version 4.1.2) #1 PREEMPT\n";
constexpr const char kVersion24[] = "Linux version 2.4.24 (build@host) (gcc version 3.3.2) #2\n";

// Accepts each change of the next expiry and does nothing about it. Timers therefore fire only
// when a test calls RunExpired() itself.
class ManualManager : public Timer::Manager {
  public:
    ManualManager() : Timer::Manager("cpu-test", 0) {}
    bool OnNextChanged() override { return true; }
};

class CpuPerfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the chosen name into its argument, so this has to be a modifiable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/cpu_perf_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ASSERT_EQ(mkdir((m_dir + "/proc").c_str(), 0755), 0);
        const char* root = getenv(kSysRootVariable);
        // Remembered apart from the text, so that TearDown() can tell a variable that was unset
        // from one that was set to an empty string.
        m_had_root = root != nullptr;
        if (root) m_saved_root = root;
        setenv(kSysRootVariable, m_dir.c_str(), 1);
        // Comes after the new root is set and before a test builds a CpuStat, so that no figure of
        // an earlier test is carried over.
        ResetCpuPerfDefaults();
        SetClock(&m_clock);
        // A fixed seed makes the rand() sequence the same for each test.
        srand(11);
    }

    void TearDown() override {
        ResetCpuPerfDefaults();
        ResetTickDefaults();
        if (m_had_root) {
            setenv(kSysRootVariable, m_saved_root.c_str(), 1);
        } else {
            unsetenv(kSysRootVariable);
        }
        // Removes the whole tree, so a test need not delete the proc files it wrote.
        std::string command = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    void Write(const std::string& name, const std::string& text) {
        // Truncation makes each call replace the file, so a shorter text leaves no tail of a
        // longer one.
        std::ofstream out(m_dir + "/proc/" + name, std::ios::binary | std::ios::trunc);
        out << text;
    }
    void Remove(const std::string& name) { unlink((m_dir + "/proc/" + name).c_str()); }

    // A /proc/stat text of the 2.6 layout (more columns than the five read).
    void WriteStat(uint64_t user, uint64_t nice, uint64_t system, uint64_t idle, uint64_t iowait) {
        // The 7 in a later column must stay out of the sums. With 100, 0, 50, 850 and 0 the total
        // is 1000 and idle is 850 per mille; counting the 7 would give 850000 / 1007 = 844.
        Write("stat", Testing::Format("cpu  %llu %llu %llu %llu %llu 0 7 0\n"
                                      "cpu0 %llu %llu %llu %llu %llu 0 7 0\n"
                                      "intr 12345 0 0\nctxt 999\nbtime 1000\n",
                                      (unsigned long long)user, (unsigned long long)nice,
                                      (unsigned long long)system, (unsigned long long)idle,
                                      (unsigned long long)iowait, (unsigned long long)user,
                                      (unsigned long long)nice, (unsigned long long)system,
                                      (unsigned long long)idle, (unsigned long long)iowait));
    }
    void WriteMeminfo(uint64_t total, uint64_t free) {
        Write("meminfo", Testing::Format("MemTotal:     %8llu kB\nMemFree:      %8llu kB\n"
                                         "Buffers:          1024 kB\nCached:           2048 kB\n",
                                         (unsigned long long)total, (unsigned long long)free));
    }

    // Turns a null text into a visible marker, because building a std::string from a null pointer
    // is undefined.
    static std::string Text(const CpuStat& stat, int index) {
        const char* text = stat.m_times.GetValue(index).AsString();
        return text ? text : "(null)";
    }

    std::string m_dir;
    std::string m_saved_root;
    bool m_had_root = false;
    // SetClock() is given the address of this member, so the clock must not be used once the
    // fixture is gone.
    ManualClock m_clock;
};

TEST_F(CpuPerfTest, KernelVersionFromProcVersion) {
    struct Case {
        const char* text;  // null: no file
        int code;
    } cases[] = {
        {"Linux version 2.6.35.14 (gcc)\n", kKernel2_6_35},
        {"Linux version 2.6.32-5-686\n", kKernel2_6_32},
        {kVersion24, kKernel2_4_24},
        {"Linux version 2.6.17.8 #3\n", kKernel2_6_17_8},
        {kVersion26, kKernel2_6_18},
        // The earlier entry of the table wins when both appear.
        {"2.6.18 built on 2.6.35\n", kKernel2_6_35},
        {"", kKernelUnreadable},
        {nullptr, kKernelUnreadable},
    };
    // The version is looked up when a CpuStat is constructed, so the file has to be in its final
    // state before the object is made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing)");
        if (c.text) {
            Write("version", c.text);
        } else {
            Remove("version");
        }
        // Declared before the CpuStat, so that traces from its constructor would be caught.
        // Neither a known version nor an unreadable file may trace anything.
        TraceCapture capture;
        CpuStat stat;
        EXPECT_EQ(stat.m_version, c.code);
        EXPECT_TRUE(capture.empty());
        EXPECT_EQ(stat.m_cores, 1);
        // One core needs two records: index 0 holds the aggregate line and index 1 belongs to the
        // core.
        EXPECT_EQ(stat.m_samples.size(), 2u);
        EXPECT_EQ(stat.m_previous_samples.size(), 2u);
        EXPECT_EQ(stat.m_core_ratios.size(), 2u);
    }
}

TEST_F(CpuPerfTest, UnknownKernelVersionIsTracedAtLevelZero) {
    Write("version", "Linux version 5.10.0-8-amd64\n");
    TraceCapture capture;
    CpuStat stat;
    EXPECT_EQ(stat.m_version, kKernelUnknown);
    // Compares the whole list, so a second trace line or another level fails the test as well.
    EXPECT_EQ(capture.lines(),
              (std::vector<Testing::TraceLine>{
                  {0,
                   "CpuStat::ReadStats: Unknown version in /proc/version may not be supported by "
                   "'cpu' command\n"}}));
}

TEST_F(CpuPerfTest, RatiosAndTimeTextsBetweenTwoSamples) {
    Write("version", kVersion26);
    CpuStat stat;
    // Before the first sample each time text is a single space, neither empty nor "0.0".
    for (int i = 0; i < CpuStat::kTimeCount; ++i) EXPECT_EQ(Text(stat, i), " ");
    EXPECT_STREQ(stat.m_times.GetName(CpuStat::kUserTime), "user_time");
    EXPECT_STREQ(stat.m_times.GetName(CpuStat::kSystemTime), "system_time");
    EXPECT_STREQ(stat.m_times.GetName(CpuStat::kNiceTime), "nice_time");
    EXPECT_STREQ(stat.m_times.GetName(CpuStat::kIoWaitTime), "io_wait_time");
    EXPECT_STREQ(stat.m_times.GetName(CpuStat::kIdleTime), "idle_time");

    WriteStat(100, 0, 50, 850, 0);
    // The stored counters start at zero, so the differences are the counters themselves: 100, 50
    // and 850 of 1000.
    stat.ReadStats(false);
    // The first sample measures since boot.
    EXPECT_EQ(stat.m_ratios.m_user, 100u);
    EXPECT_EQ(stat.m_ratios.m_system, 50u);
    EXPECT_EQ(stat.m_ratios.m_idle, 850u);

    WriteStat(160, 0, 90, 1650, 0);
    stat.ReadStats(false);
    // Ratios are per mille and rounded down. The differences are user 60, system 40 and idle 800,
    // 900 in all: 60000 / 900 gives 66, 40000 / 900 gives 44 and 800000 / 900 gives 888.
    EXPECT_EQ(stat.m_ratios.m_user, 66u);
    EXPECT_EQ(stat.m_ratios.m_nice, 0u);
    EXPECT_EQ(stat.m_ratios.m_system, 44u);
    EXPECT_EQ(stat.m_ratios.m_idle, 888u);
    EXPECT_EQ(stat.m_ratios.m_iowait, 0u);
    // The load is 100 minus the idle ratio divided by ten: 888 / 10 is 88, which leaves 12.
    // Dividing 1000 - 888 by ten instead would give 11.
    EXPECT_EQ(stat.CurrentLoad(), 12u);
    EXPECT_EQ(Text(stat, CpuStat::kUserTime), "6.6");
    EXPECT_EQ(Text(stat, CpuStat::kSystemTime), "4.4");
    EXPECT_EQ(Text(stat, CpuStat::kNiceTime), "0.0");
    EXPECT_EQ(Text(stat, CpuStat::kIoWaitTime), "0.0");
    EXPECT_EQ(Text(stat, CpuStat::kIdleTime), "88.8");
    EXPECT_EQ(stat.m_samples[0].m_idle, 1650u);
    // A ratio-only sample leaves the core records alone.
    EXPECT_EQ(stat.m_previous_samples[0].m_idle, 0u);
    EXPECT_EQ(stat.m_core_ratios[0].m_idle, 0u);

    // A counter that went backwards still counts by its magnitude: user -60,
    // iowait +40, idle +900 of 1000.
    WriteStat(100, 0, 90, 2550, 40);
    stat.ReadStats(false);
    EXPECT_EQ(stat.m_ratios.m_user, 60u);
    EXPECT_EQ(stat.m_ratios.m_iowait, 40u);
    EXPECT_EQ(stat.m_ratios.m_idle, 900u);
    EXPECT_EQ(Text(stat, CpuStat::kIoWaitTime), "4.0");

    // No time passed: the ratios keep their values.
    stat.ReadStats(false);
    // The difference of the totals is zero here, so there is nothing to divide by.
    EXPECT_EQ(stat.m_ratios.m_idle, 900u);
    EXPECT_EQ(Text(stat, CpuStat::kIdleTime), "90.0");
}

TEST_F(CpuPerfTest, OldKernelLinesHaveFourCounters) {
    Write("version", kVersion24);
    CpuStat stat;
    ASSERT_EQ(stat.m_version, kKernel2_4_24);
    Write("stat", "cpu  300 100 100 500\ncpu0 300 100 100 500\npage 1 2\n");
    stat.ReadStats(false);
    EXPECT_EQ(stat.m_ratios.m_user, 300u);
    EXPECT_EQ(stat.m_ratios.m_nice, 100u);
    EXPECT_EQ(stat.m_ratios.m_system, 100u);
    EXPECT_EQ(stat.m_ratios.m_idle, 500u);
    EXPECT_EQ(stat.m_ratios.m_iowait, 0u);
    EXPECT_EQ(stat.m_samples[0].m_iowait, 0u);
    EXPECT_EQ(Text(stat, CpuStat::kNiceTime), "10.0");

    // A fifth column is not read on that kernel.
    Write("stat", "cpu  400 100 100 1400 777\n");
    stat.ReadStats(false);
    // Had the 777 been counted, the total would be 1777 and user would come out as 56 instead of
    // 100.
    EXPECT_EQ(stat.m_samples[0].m_iowait, 0u);
    EXPECT_EQ(stat.m_ratios.m_user, 100u);
    EXPECT_EQ(stat.m_ratios.m_idle, 900u);
}

TEST_F(CpuPerfTest, MissingOrMalformedStatLeavesTheFigures) {
    Write("version", kVersion26);
    CpuStat stat;
    WriteStat(100, 0, 50, 850, 0);
    // A full sample gives both the ratios and the previous counters a known non-zero state, so
    // that a wrongly cleared figure shows up below.
    stat.ReadStats(true);
    const CpuRatios before = stat.m_ratios;
    const CpuTimes previous = stat.m_previous;

    const char* bad_texts[] = {
        "",
        "intr 1 2 3\nctxt 5\n",
        "cpu\n",
        "cpu  abc def\n",
        "cpu  1 2 3 4\n",  // the 2.4 layout on a 2.6 kernel
        "cpu  1 2 3\n",
        "\n\n\ncpu",
    };
    // A full sample is requested each time, so the rejection has to happen before any stored
    // counter is overwritten. On this kernel a line with only four numbers is rejected as a whole.
    for (const char* text : bad_texts) {
        SCOPED_TRACE(text);
        Write("stat", text);
        stat.ReadStats(true);
        EXPECT_EQ(stat.m_ratios.m_idle, before.m_idle);
        EXPECT_EQ(stat.m_previous.m_idle, previous.m_idle);
        EXPECT_EQ(Text(stat, CpuStat::kIdleTime), "85.0");
    }
    // The aggregate line beyond the bytes read is not found.
    Write("stat", std::string(3000, 'x') + "\ncpu  5 5 5 5 5\n");
    stat.ReadStats(false);
    EXPECT_EQ(stat.m_previous.m_idle, previous.m_idle);

    Remove("stat");
    stat.ReadStats(true);
    EXPECT_EQ(stat.m_ratios.m_idle, before.m_idle);
    EXPECT_EQ(stat.m_previous.m_idle, previous.m_idle);
}

TEST_F(CpuPerfTest, NoCoresIsTraced) {
    Write("version", kVersion26);
    CpuStat stat;
    WriteStat(100, 0, 50, 850, 0);
    // Set by hand to reach the error branch. The previous counters still being zero afterwards
    // shows that the sample was given up before they were stored.
    stat.m_cores = 0;
    TraceCapture capture;
    stat.ReadStats(true);
    EXPECT_TRUE(capture.Has(0, "CpuStat::ReadStats: Cannot get CPU core numbers! *ERROR* \n"));
    EXPECT_EQ(stat.m_previous.m_idle, 0u);
}

TEST_F(CpuPerfTest, MemoryUsageFromMeminfo) {
    Write("version", kVersion26);
    WriteStat(100, 0, 50, 850, 0);
    WriteMeminfo(262144, 65536);
    CpuStat stat;
    uint32_t loads[kCpuLoadCapacity] = {};
    uint32_t cores = 99;
    uint32_t figures[kCpuFigureCount];
    // A non-zero fill proves that GetStats() writes each figure: a slot it left alone would read
    // 0xABABABAB and not 0.
    memset(figures, 0xAB, sizeof figures);
    ASSERT_TRUE(stat.GetStats(true, kCpuLoadCapacity, loads, &cores, figures));
    // Used share of the total: (262144 - 65536) * 100 / 262144 = 75.
    EXPECT_EQ(figures[kMemoryFigure], 75u);
    for (uint32_t i = 0; i < kCpuFigureCount; ++i) {
        if (i != kMemoryFigure) {
            EXPECT_EQ(figures[i], 0u) << i;
        }
    }
    EXPECT_EQ(GetTotalMemoryKb(), 262144u);

    // The total is read once for the process; MemFree on every full sample.
    WriteMeminfo(131072, 131072);
    stat.ReadStats(true);
    // 131072 free of the remembered 262144 is half. With the total read again as 131072, the
    // result would be 0.
    EXPECT_EQ(stat.m_figures[kMemoryFigure], 50u);
    EXPECT_EQ(GetTotalMemoryKb(), 262144u);

    // A ratio-only sample does not read the memory.
    WriteMeminfo(262144, 0);
    stat.ReadStats(false);
    EXPECT_EQ(stat.m_figures[kMemoryFigure], 50u);

    // A missing MemFree line keeps the last free figure.
    Write("meminfo", "MemTotal:  262144 kB\nBuffers: 1 kB\n");
    stat.ReadStats(true);
    EXPECT_EQ(stat.m_figures[kMemoryFigure], 50u);

    // Free above the total reads as nothing used.
    WriteMeminfo(262144, 300000);
    stat.ReadStats(true);
    // The free figure exceeds the total by 37856, and an unsigned subtraction without a limit
    // would wrap to a huge value.
    EXPECT_EQ(stat.m_figures[kMemoryFigure], 0u);

    // Without the file the figure stays.
    WriteMeminfo(262144, 65536);
    // This sample moves the figure from 0 to 75, so that keeping it can be told from clearing it.
    stat.ReadStats(true);
    Remove("meminfo");
    stat.ReadStats(true);
    EXPECT_EQ(stat.m_figures[kMemoryFigure], 75u);
}

TEST_F(CpuPerfTest, MeminfoWithoutUsableTotalGivesNoPercentage) {
    Write("version", kVersion26);
    WriteStat(100, 0, 50, 850, 0);
    CpuStat stat;
    const char* bad_texts[] = {
        "",
        "MemFree:  65536 kB\n",
        "MemTotal: lots kB\nMemFree: 65536 kB\n",
        "MemTotal:\n",
        "MemTotal: 0 kB\nMemFree: 0 kB\n",
    };
    for (const char* text : bad_texts) {
        SCOPED_TRACE(text);
        Write("meminfo", text);
        stat.ReadStats(true);
        EXPECT_EQ(stat.m_figures[kMemoryFigure], 0u);
        // A total of zero counts as not yet known. It is neither used as a divisor nor kept, so
        // the next full sample looks for the total again.
        EXPECT_EQ(GetTotalMemoryKb(), 0u);
    }
    // A later readable total is taken.
    WriteMeminfo(1000, 250);
    stat.ReadStats(true);
    EXPECT_EQ(stat.m_figures[kMemoryFigure], 75u);
}

TEST_F(CpuPerfTest, GetStatsOutputs) {
    Write("version", kVersion26);
    WriteStat(100, 0, 50, 850, 0);
    WriteMeminfo(262144, 65536);
    CpuStat stat;
    uint32_t loads[kCpuLoadCapacity] = {};
    uint32_t cores = 99;
    uint32_t figures[kCpuFigureCount] = {};

    // A ratio-only call refreshes the ratios and answers false at once.
    EXPECT_FALSE(stat.GetStats(false, kCpuLoadCapacity, loads, &cores, figures));
    EXPECT_EQ(stat.m_ratios.m_idle, 850u);
    EXPECT_EQ(cores, 99u);
    EXPECT_EQ(loads[0], 0u);

    // A missing output array makes the call fail, but the core count is still set to 0 when there
    // is a place for it.
    EXPECT_FALSE(stat.GetStats(true, kCpuLoadCapacity, nullptr, &cores, figures));
    EXPECT_EQ(cores, 0u);
    // Put back to 99 so that the next failing call has to write the zero itself.
    cores = 99;
    EXPECT_FALSE(stat.GetStats(true, kCpuLoadCapacity, loads, &cores, nullptr));
    EXPECT_EQ(cores, 0u);
    EXPECT_FALSE(stat.GetStats(true, kCpuLoadCapacity, loads, nullptr, figures));

    WriteStat(160, 0, 90, 1650, 0);
    // Fixes the starting point of the core ratios whatever the calls above have stored. From here
    // idle is 800 of 900, which is 888 per mille and a load of 12; measured from zero it would be
    // 1650 of 1900 and a load of 14.
    stat.m_previous_samples[0] = CpuTimes{100, 0, 50, 850, 0};
    // A marker behind the last entry in use: one core fills indexes 0 and 1 and must leave index 2
    // alone.
    loads[2] = 7;
    ASSERT_TRUE(stat.GetStats(true, kCpuLoadCapacity, loads, &cores, figures));
    EXPECT_EQ(cores, 1u);
    EXPECT_EQ(loads[0], 12u);
    // The per-core record is never sampled.
    EXPECT_EQ(loads[1], 100u);
    EXPECT_EQ(loads[2], 7u);
    EXPECT_EQ(figures[kMemoryFigure], 75u);

    uint32_t one[1] = {};
    // The array has a single element, so the capacity must stop the copy before the entry of the
    // core.
    ASSERT_TRUE(stat.GetStats(true, 1, one, &cores, figures));
    // Nothing changed since the last full sample: the core ratios stay.
    EXPECT_EQ(one[0], 12u);
}

TEST_F(CpuPerfTest, TicksAlternateFullAndRatioOnlySamples) {
    Write("version", kVersion26);
    // Declared before the monitor, so it is destroyed after it and the monitor's timer does not
    // outlive its manager.
    ManualManager manager;
    CpuPerf monitor;
    EXPECT_STREQ(monitor.GetName(), "cpu-monitor");
    {
        TraceCapture capture;
        EXPECT_FALSE(monitor.Start());  // no manager yet
    }
    monitor.SetManager(&manager);
    ASSERT_TRUE(monitor.Start());
    EXPECT_EQ(monitor.m_interval, CpuPerf::kPeriodMs);

    // Sampling happens inside RunExpired(), so the proc files for a tick must be written before
    // this is called.
    auto tick = [&] {
        m_clock.AdvanceMs(CpuPerf::kPeriodMs);
        manager.RunExpired();
    };

    // First tick, full: since boot, idle 850 of 1000.
    WriteStat(100, 0, 50, 850, 0);
    WriteMeminfo(262144, 65536);
    tick();
    EXPECT_EQ(GetPublishedCpuLoads()[0], 15u);
    EXPECT_EQ(GetPublishedCpuLoads()[1], 100u);
    EXPECT_EQ(GetPublishedCpuCoreCount(), 1u);
    EXPECT_EQ(GetSavedMemoryPercent(), 75u);
    EXPECT_EQ(GetSavedNinthFigure(), 0u);
    EXPECT_EQ(monitor.GetCpuLoad(false), 15);
    EXPECT_EQ(monitor.GetCpuLoad(true), 15);

    // Second tick, ratios only: the published load and memory stay.
    WriteStat(160, 0, 90, 1650, 0);
    WriteMeminfo(262144, 131072);
    tick();
    // True asks for the load of the latest sample of either kind, false for the one published by
    // the last full sample.
    EXPECT_EQ(monitor.GetCpuLoad(true), 12);
    EXPECT_EQ(monitor.GetCpuLoad(false), 15);
    EXPECT_EQ(GetSavedMemoryPercent(), 75u);

    // Third tick, full: the loads span both periods, idle 1850 of 2000.
    WriteStat(200, 0, 100, 2700, 0);
    tick();
    // Counted from the first tick, idle is 925 per mille and 100 - 92 is 8. Counted from the
    // second tick alone it would be 1050 of 1100 and a load of 5.
    EXPECT_EQ(monitor.GetCpuLoad(false), 8);
    EXPECT_EQ(GetSavedMemoryPercent(), 50u);
    uint32_t report = 0;
    ASSERT_TRUE(monitor.GetLoadReport(&report));
    // The load sits in the upper 16 bits and the memory percentage in the lower 16.
    EXPECT_EQ(report, (8u << 16) | 50u);
    EXPECT_FALSE(monitor.GetLoadReport(nullptr));

    // The next tick stays on the 10-second grid.
    const uint32_t next = manager.TimeToNext();
    EXPECT_GT(next, 0u);
    EXPECT_LE(next, CpuPerf::kPeriodMs);
}

TEST_F(CpuPerfTest, TicksWithoutProcFilesKeepTheFigures) {
    Write("version", kVersion26);
    ManualManager manager;
    CpuPerf monitor;
    monitor.SetManager(&manager);
    ASSERT_TRUE(monitor.Start());
    for (int i = 0; i < 4; ++i) {
        m_clock.AdvanceMs(CpuPerf::kPeriodMs);
        manager.RunExpired();
    }
    EXPECT_EQ(GetSavedMemoryPercent(), 0u);
    EXPECT_EQ(GetTotalMemoryKb(), 0u);
    uint32_t report = 0;
    ASSERT_TRUE(monitor.GetLoadReport(&report));
    // Only the memory half is checked here; it stays 0 because no total was ever read.
    EXPECT_EQ(report & 0xFFFFu, 0u);
}

TEST_F(CpuPerfTest, ConsoleCommand) {
    Write("version", kVersion26);
    ManualManager manager;
    CpuPerf monitor;
    monitor.SetManager(&manager);
    ASSERT_TRUE(monitor.StartAfter(0, CpuPerf::kPeriodMs));
    // Idle is 580 of 1000, so the load is 100 - 58 = 42. The aggregate line is enough; no line for
    // a single core is needed.
    Write("stat", "cpu  420 0 0 580 0\n");
    m_clock.AdvanceMs(CpuPerf::kPeriodMs);
    manager.RunExpired();

    EXPECT_STREQ(kCpuCommandName, "cpu");
    EXPECT_STREQ(kCpuCommandHelp, "Show CPU utilization percentage");
    RecordingWritable session;
    const char* plain[] = {"cpu"};
    EXPECT_EQ(CpuCommand(&monitor, &session, 1, plain), 0);
    EXPECT_EQ(session.Take(), "CPU Load : 42%\n");

    const char* extra[] = {"cpu", "now"};
    EXPECT_EQ(CpuCommand(&monitor, &session, 2, extra), 0);
    // Take() hands over the text and empties the session, so this sees only what the second
    // command wrote.
    EXPECT_EQ(session.Take(), "Usage: cpu\n");

    // Without a session there is nowhere to print, and the command still returns 0.
    EXPECT_EQ(CpuCommand(&monitor, nullptr, 1, plain), 0);
}

}  // namespace
}  // namespace Morvane

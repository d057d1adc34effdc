#include "foundation/loop/profiling.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Profiling;

using Morvane::Testing::TraceCapture;
using Morvane::Testing::TraceLine;
using Recorder = Morvane::Testing::RecordingWritable;

class ProfilingTest : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetClock(&m_clock); }
    void TearDown() override {
        Profiling::Stop();
        Morvane::SetClock(nullptr);
    }

    // Moves the manual clock forward until the tick reads t.
    void SetTick(uint32_t t) { m_clock.AdvanceMs(uint32_t(t - GetTickMs())); }
    std::string Report() {
        Recorder out;
        Profiling::Report(&out);
        return out.m_text;
    }
    std::string Command(std::vector<const char*> argv) {
        Recorder session;
        EXPECT_EQ(Morvane::ProfilingCommand(nullptr, &session, int(argv.size()), argv.data()), 0);
        return session.m_text;
    }

    TraceCapture m_capture;
    Morvane::ManualClock m_clock;
};

TEST_F(ProfilingTest, BracketsCountRunsMaximumAndTotal) {
    SetTick(1000);
    Profiling::Start();
    Profiling::Begin("loop");
    m_clock.AdvanceMs(30);
    EXPECT_EQ(Profiling::End("loop"), 30u);
    Profiling::Begin("loop");
    m_clock.AdvanceMs(10);
    EXPECT_EQ(Profiling::End("loop"), 10u);

    const Profiling::Record* r = Profiling::Find("loop");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_runs, 2u);
    EXPECT_EQ(r->m_maximum, 30u);
    EXPECT_EQ(r->m_total, 40u);
    EXPECT_EQ(r->m_start_tick, 0u);
    EXPECT_TRUE(m_capture.lines().empty());
}

TEST_F(ProfilingTest, BeginTwiceReportsReEntryAndKeepsTheFirstStart) {
    SetTick(5000);
    Profiling::Start();
    Profiling::Begin("rx");
    m_clock.AdvanceMs(7);
    Profiling::Begin("rx");
    EXPECT_EQ(m_capture.lines(),
              (std::vector<TraceLine>{{1, "START ERROR! rx start_tick = 5000 (re-entry?)\n"}}));
    EXPECT_EQ(Profiling::Find("rx")->m_start_tick, 5000u);
    m_clock.AdvanceMs(3);
    EXPECT_EQ(Profiling::End("rx"), 10u);
}

TEST_F(ProfilingTest, EndErrors) {
    SetTick(100);
    Profiling::Start();
    EXPECT_EQ(Profiling::End("never"), 0u);
    Profiling::Begin("once");
    m_clock.AdvanceMs(4);
    EXPECT_EQ(Profiling::End("once"), 4u);
    EXPECT_EQ(Profiling::End("once"), 0u);
    EXPECT_EQ(m_capture.lines(),
              (std::vector<TraceLine>{{1, "END ERROR! No record for never\n"},
                                      {1, "END ERROR! Start tick is zero for once\n"}}));
    EXPECT_EQ(Profiling::Find("never"), nullptr);
    EXPECT_EQ(Profiling::Find("once")->m_runs, 1u);
}

TEST_F(ProfilingTest, ReportWhileRunningHasNoPeriodLineAndIsInByteOrder) {
    SetTick(2000);
    Profiling::Start();
    for (const char* name : {"b", "a", "B", "ab"}) {
        Profiling::Begin(name);
        m_clock.AdvanceMs(5);
        Profiling::End(name);
    }
    EXPECT_EQ(Report(),
              "B: 1 [run] 5 [max msec] 5 [total msec] \n"
              "a: 1 [run] 5 [max msec] 5 [total msec] \n"
              "ab: 1 [run] 5 [max msec] 5 [total msec] \n"
              "b: 1 [run] 5 [max msec] 5 [total msec] \n");
}

TEST_F(ProfilingTest, ReportAfterStopShowsThePeriodAndEachShare) {
    SetTick(10000);
    Profiling::Start();
    Profiling::Begin("tx");
    m_clock.AdvanceMs(200);
    Profiling::End("tx");
    Profiling::Begin("tx");
    m_clock.AdvanceMs(50);
    Profiling::End("tx");
    Profiling::Begin("idle");
    m_clock.AdvanceMs(333);
    Profiling::End("idle");
    m_clock.AdvanceMs(417);
    Profiling::Stop();
    const std::string expected =
        "For past 1000 [msec]\n"
        "idle: 1 [run] 333 [max msec] 333 [total msec] 33.30%\n"
        "tx: 2 [run] 200 [max msec] 250 [total msec] 25.00%\n";
    EXPECT_EQ(Report(), expected);
    // The figures stay readable until the next Start, which drops them.
    m_clock.AdvanceMs(5000);
    EXPECT_EQ(Report(), expected);
    Profiling::Start();
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Profiling::Find("tx"), nullptr);
}

TEST_F(ProfilingTest, PeriodAndDurationsAcrossTheTickWrap) {
    SetTick(0xFFFFFE00u);
    Profiling::Start();
    Profiling::Begin("wrap");
    m_clock.AdvanceMs(250);
    SetTick(0x00000010u);  // past the wrap, 0x210 ms after the start
    EXPECT_EQ(Profiling::End("wrap"), 0x210u);
    SetTick(0x00000200u);
    Profiling::Stop();
    EXPECT_EQ(Report(),
              "For past 1024 [msec]\n"
              "wrap: 1 [run] 528 [max msec] 528 [total msec] 51.56%\n");
}

TEST_F(ProfilingTest, DisabledBracketsDoNothing) {
    Profiling::Stop();
    EXPECT_FALSE(Profiling::IsEnabled());
    Profiling::Begin("off");
    m_clock.AdvanceMs(10);
    EXPECT_EQ(Profiling::End("off"), 0u);
    EXPECT_EQ(Profiling::End("other"), 0u);
    EXPECT_EQ(Profiling::Find("off"), nullptr);
    EXPECT_TRUE(m_capture.lines().empty());

    // A stretch begun while enabled and ended after Stop keeps its figures.
    Profiling::Start();
    Profiling::Begin("late");
    Profiling::Stop();
    m_clock.AdvanceMs(10);
    EXPECT_EQ(Profiling::End("late"), 0u);
    EXPECT_EQ(Profiling::Find("late")->m_runs, 0u);

    // Neither a null name nor a null sink is an error worth a crash.
    Profiling::Start();
    Profiling::Begin(nullptr);
    EXPECT_EQ(Profiling::End(nullptr), 0u);
    Profiling::Report(nullptr);
    EXPECT_TRUE(m_capture.lines().empty());
}

TEST_F(ProfilingTest, ConsoleCommand) {
    EXPECT_STREQ(Morvane::kProfilingCommandHelp, "Profiling Utils");
    SetTick(3000);
    EXPECT_EQ(Command({"profiling", "on"}), "Profiling Enabled\n");
    EXPECT_TRUE(Profiling::IsEnabled());
    Profiling::Begin("cmd");
    m_clock.AdvanceMs(100);
    Profiling::End("cmd");
    EXPECT_EQ(Command({"profiling", "dump"}), "cmd: 1 [run] 100 [max msec] 100 [total msec] \n");
    m_clock.AdvanceMs(300);
    EXPECT_EQ(Command({"profiling", "off"}), "Profiling Disabled\n");
    EXPECT_FALSE(Profiling::IsEnabled());
    EXPECT_EQ(Command({"profiling", "dump"}),
              "For past 400 [msec]\ncmd: 1 [run] 100 [max msec] 100 [total msec] 25.00%\n");
    for (const auto& argv : std::vector<std::vector<const char*>>{
             {"profiling"}, {"profiling", "ON"}, {"profiling", "bogus"}, {"profiling", ""}}) {
        EXPECT_EQ(Command(argv), "Usage:\ton|off|dump");
    }
    EXPECT_EQ(Morvane::ProfilingCommand(nullptr, nullptr, 2, nullptr), 0);
}

}  // namespace

#include "tools/supervision/cpu_warden.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <syslog.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace Morvane::Supervision {
namespace {

using Lines = std::vector<std::string>;

class FakeWardenSystem : public WardenSystem {
  public:
    int WaitReadable(int seconds) override {
        EXPECT_EQ(seconds, 1);
        if (m_select_fails) return -1;
        return m_pipe.empty() ? 0 : 1;
    }
    int Read(char* buffer, int size) override {
        EXPECT_EQ(size, 255);
        if (m_pipe == "EOF") {
            return 0;
        }
        int count = std::min<int>(size, static_cast<int>(m_pipe.size()));
        memcpy(buffer, m_pipe.data(), static_cast<size_t>(count));
        m_pipe.erase(0, static_cast<size_t>(count));
        return count;
    }
    void Print(const char* text) override { m_events.push_back(std::string("print ") + text); }
    void Perror(const char* text) override { m_events.push_back(std::string("perror ") + text); }
    void Sleep(int seconds) override { m_events.push_back("sleep " + std::to_string(seconds)); }
    int FindProcessByName(const char* name) override {
        EXPECT_STREQ(name, "hog");
        return m_pid;
    }
    int GetScheduler(int pid) override {
        EXPECT_EQ(pid, m_pid);
        return m_policy;
    }
    int SetScheduler(int pid, int policy, int priority) override {
        m_events.push_back("sched " + std::to_string(pid) + " " + std::to_string(policy) + " " +
                           std::to_string(priority));
        return m_set_fails ? -1 : 0;
    }
    int MaxFifoPriority() override { return 99; }
    void Abort(int pid) override { m_events.push_back("abort " + std::to_string(pid)); }
    void Log(int priority, const char* text) override {
        m_events.push_back("log " + std::to_string(priority) + " " + text);
    }

    void Message() { m_pipe += std::string(kWardenMessage, sizeof kWardenMessage); }

    std::string m_pipe;
    bool m_select_fails = false;
    bool m_set_fails = false;
    int m_pid = 0;
    int m_policy = SCHED_OTHER;
    Lines m_events;
};

const std::string kKilled = "log " + std::to_string(LOG_USER | LOG_WARNING) +
                            " Program hog is killed by realtime monitor\n";

TEST(CpuWardenCycle, KillsAtTheFirstCheckThatSeesMoreThanThirtySilentCycles) {
    FakeWardenSystem system;
    system.m_pid = 42;
    CpuWarden warden("hog", system);
    system.Message();
    warden.RunCycle();
    EXPECT_EQ(system.m_events, Lines{"print Hello\n"});
    // Checks see 1 .. 30: no kill.
    system.m_events.clear();
    for (int cycle = 0; cycle < 30; ++cycle) warden.RunCycle();
    EXPECT_TRUE(system.m_events.empty());
    // The check that sees 31 kills, and so does every one after it until a message comes.
    warden.RunCycle();
    EXPECT_EQ(system.m_events, (Lines{"abort 42", kKilled}));
    system.m_events.clear();
    warden.RunCycle();
    EXPECT_EQ(system.m_events, (Lines{"abort 42", kKilled}));
    system.m_events.clear();
    system.Message();
    warden.RunCycle();
    EXPECT_EQ(system.m_events, Lines{"print Hello\n"});
    EXPECT_EQ(warden.Silence(), 1);
}

TEST(CpuWardenCycle, SilenceWithoutTheWatchedProcessKillsNothingAndKeepsCounting) {
    FakeWardenSystem system;
    CpuWarden warden("hog", system);
    for (int cycle = 0; cycle < 40; ++cycle) warden.RunCycle();
    EXPECT_TRUE(system.m_events.empty());
    EXPECT_EQ(warden.Silence(), 40);
    system.m_pid = 7;
    warden.RunCycle();
    EXPECT_EQ(system.m_events, (Lines{"abort 7", kKilled}));
}

TEST(CpuWardenCycle, RealtimeProcessesAreLoweredOneBelowTheMonitor) {
    struct Case {
        int m_policy;
        Lines m_expected;
    };
    for (const Case& c : {Case{SCHED_RR, {"sched 9 2 98"}}, Case{SCHED_FIFO, {"sched 9 1 98"}},
                          Case{SCHED_OTHER, {}}, Case{SCHED_BATCH, {}}}) {
        FakeWardenSystem system;
        system.m_pid = 9;
        system.m_policy = c.m_policy;
        CpuWarden warden("hog", system);
        warden.RunCycle();
        EXPECT_EQ(system.m_events, c.m_expected) << c.m_policy;
    }
    FakeWardenSystem refused;
    refused.m_pid = 9;
    refused.m_policy = SCHED_RR;
    refused.m_set_fails = true;
    CpuWarden warden("hog", refused);
    warden.RunCycle();
    EXPECT_EQ(refused.m_events, (Lines{"sched 9 2 98", "perror sched_setscheduler"}));
}

TEST(CpuWardenCycle, SeveralMessagesAtOnceArePrintedUpToTheFirstNul) {
    FakeWardenSystem system;
    CpuWarden warden("hog", system);
    system.Message();
    system.Message();
    system.Message();
    warden.RunCycle();
    EXPECT_EQ(system.m_events, Lines{"print Hello\n"});
    EXPECT_TRUE(system.m_pipe.empty());
}

TEST(CpuWardenCycle, FailedSelectPausesAndLeavesTheCounter) {
    FakeWardenSystem system;
    system.m_pid = 3;
    CpuWarden warden("hog", system);
    warden.RunCycle();
    system.m_select_fails = true;
    system.m_events.clear();
    warden.RunCycle();
    EXPECT_EQ(system.m_events, (Lines{"perror Select Loop Error: ", "sleep 5"}));
    EXPECT_EQ(warden.Silence(), 1);
}

TEST(CpuWardenCycle, EndOfThePipeIsNoMessageAndStillWaits) {
    FakeWardenSystem system;
    CpuWarden warden("hog", system);
    system.m_pipe = "EOF";
    warden.RunCycle();
    warden.RunCycle();
    EXPECT_EQ(system.m_events, (Lines{"sleep 1", "sleep 1"}));
    EXPECT_EQ(warden.Silence(), 2);
}

TEST(CpuWardenCommandLine, OneArgumentNamesTheProcessOtherwiseSelk) {
    const std::string long_name(300, 'x');
    const char* none[] = {"cpuwarden"};
    const char* one[] = {"cpuwarden", "talvor"};
    const char* two[] = {"cpuwarden", "a", "b"};
    const char* cut[] = {"cpuwarden", long_name.c_str()};
    EXPECT_EQ(WatchedName(1, none), "selk");
    EXPECT_EQ(WatchedName(2, one), "talvor");
    EXPECT_EQ(WatchedName(3, two), "selk");
    EXPECT_EQ(WatchedName(2, cut), std::string(255, 'x'));
}

}  // namespace
}  // namespace Morvane::Supervision

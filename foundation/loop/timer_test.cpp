/*
 * Runs timer managers by hand under a manual clock and compares what fires, when and in which
 * order. A test starts timers, moves the clock with Advance and calls RunExpired; moving the clock
 * alone fires nothing. Log timers append "name@tick" to the fixture's log, and the expected logs
 * are checked against it. TestManager stands in for the owner, counting its notifications and
 * giving an answer that a test can turn to false. TimerKindTest repeats a test body for queue
 * kinds 0, 1 and 2, so the three must agree on order and on due times, while TimerTest runs a body
 * once.
 */
#include "foundation/loop/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::ManualClock;
using Morvane::Timer::Base;
using Morvane::Timer::FireAndForgetTimer;
using Morvane::Timer::Group;
using Morvane::Timer::kNoTimer;
using Morvane::Timer::Manager;
using Morvane::Timer::Node;

// The owner side of a manager: counts the calls and answers as told.
class TestManager : public Manager {
  public:
    explicit TestManager(int kind, const char* name = "root") : Manager(name, kind) {}
    // The answer travels back to the caller: Start and StartAfter return it after queuing a new
    // earliest timer, and RunExpired returns it at its end. With m_answer false a start therefore
    // reports failure although the timer is queued.
    bool OnNextChanged() override {
        ++m_changes;
        return m_answer;
    }
    // Counts from construction on, so a test that wants only the calls of one phase must set it to
    // 0 or remember it first. RunExpired adds one call of its own at the end.
    int m_changes = 0;
    bool m_answer = true;
};

using Log = std::vector<std::string>;

// Writes "name@tick" to the log when it fires, then runs an optional step.
class LogOneshot : public Morvane::Timer::Oneshot {
  public:
    // A null manager leaves the timer unattached; such a timer cannot start until SetManager has
    // given it one.
    LogOneshot(const char* name, Log* log, Manager* manager = nullptr) : Oneshot(name), m_log(log) {
        SetManager(manager);
    }
    // The tick logged is that of the run, not the due time: a timer due at 100 but run at 540 logs
    // "t@540". The entry goes in before the step, so whatever the step sets off comes later in the
    // log.
    void OnTimeout(uint32_t now) override {
        m_log->push_back(std::string(GetName()) + "@" + std::to_string(now));
        if (m_step) m_step(now);
    }
    Log* m_log;
    // Runs inside RunExpired, which lets a test start or stop timers in the middle of a run. Left
    // empty, it is skipped.
    std::function<void(uint32_t)> m_step;
};

// Logs in the same form as LogOneshot, but is armed again after a firing unless it was stopped, so
// one start can give many entries.
class LogPeriodic : public Morvane::Timer::Periodic {
  public:
    LogPeriodic(const char* name, Log* log, Manager* manager = nullptr)
        : Periodic(name), m_log(log) {
        SetManager(manager);
    }
    void OnTimeout(uint32_t now) override {
        m_log->push_back(std::string(GetName()) + "@" + std::to_string(now));
        if (m_step) m_step(now);
    }
    Log* m_log;
    std::function<void(uint32_t)> m_step;
};

using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;

// A manual clock with the tick at 0, and captured traces.
class TimerTest : public ::testing::Test {
  protected:
    // The reset has to come first: AdjustTickOffset works from the offset it finds, and only from
    // 0 does adjusting by 0 make the tick read 0. The exact ticks in the expected logs rest on
    // this.
    void SetUp() override {
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&m_clock);
        AdjustTickOffset(0);
    }
    // The tick's clock is global while m_clock belongs to the fixture, so the defaults must be
    // back before the fixture is destroyed.
    void TearDown() override { Morvane::ResetTickDefaults(); }

    // Moves the clock only. Timers that become due stay queued until the next RunExpired.
    void Advance(int64_t ms) { m_clock.AdvanceMs(ms); }
    // Puts the tick ms before the wrap past 2^32.
    void TickBeforeWrap(uint32_t ms) {
        // From offset 0, the offset becomes wall + ms: the tick reads -ms.
        Morvane::ResetTickDefaults();
        // The offset was reset to get a known start, and the manual clock is then installed again
        // before adjusting. With ms = 10 the tick reads 2^32 - 10 = 0xfffffff6. Call this before
        // starting timers, since the tick jumps.
        Morvane::SetClock(&m_clock);
        AdjustTickOffset(ms);
    }

    // Each captured line carries its level in front, as the "[0]" in the expected texts.
    std::string Traced() const { return m_capture.tagged(); }

    // Fixture members outlive the locals of a test body, so the Log pointers held by the timers
    // there stay valid until those timers are gone.
    TraceCapture m_capture;
    ManualClock m_clock;
    Log m_log;
};

// The same cases for every queue kind.
class TimerKindTest : public TimerTest, public ::testing::WithParamInterface<int> {};

// Indexes kNames with the parameter itself, so a kind added to the Values list below needs a name
// here too, or this reads past the array.
std::string KindName(const ::testing::TestParamInfo<int>& info) {
    static const char* const kNames[] = {"Head", "Tail", "Tree"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllQueues, TimerKindTest, ::testing::Values(0, 1, 2), KindName);

TEST_F(TimerTest, RemainingTimeRule) {
    struct Case {
        uint32_t base, interval, now, remaining;
    };
    // Due times are sums modulo 2^32. Base 0xfffffff6 is 10 before the wrap, so with interval 20
    // the timer is due at tick 10; at tick 5, 15 ms have passed and 5 remain. In the row with base
    // 10 and now 0xfffffffb, now is 5 before the wrap: 15 ms to the base plus 100 give 115.
    const Case cases[] = {
        {1000, 500, 1000, 500},
        {1000, 500, 1200, 300},
        {1000, 500, 1500, 0},
        {1000, 500, 1501, 0},
        {1000, 500, 1000 + 500 + 0x7fffffffu, 0},  // overdue for ages
        {1000, 0, 1000, 0},
        // A base ahead of now: the time to the base plus the interval.
        {5000, 100, 2000, 3100},
        {0xfffffff6u, 20, 0xfffffff6u, 20},  // across the wrap
        {0xfffffff6u, 20, 5, 5},
        {0xfffffff6u, 20, 10, 0},
        {0xfffffff6u, 20, 11, 0},
        {10, 100, 0xfffffffbu, 115},  // base after the wrap, now before it
        // Intervals beyond half the tick range keep the plain rule.
        {0, 3000000000u, 1, 2999999999u},
        {0, 3000000000u, 3000000000u, 0},
        {0, 3000000000u, 3000000005u, 0},
        {0, 0xffffffffu, 0, 0xffffffffu},
    };
    for (const Case& c : cases) {
        // A bare node with its two time fields set is enough. Remaining takes the tick as an
        // argument, so neither a manager nor the clock has a part in this.
        Node node;
        node.m_base = c.base;
        node.m_interval = c.interval;
        EXPECT_EQ(node.Remaining(c.now), c.remaining)
            << c.base << " + " << c.interval << " at " << c.now;
    }

    // Wherever the base is in the past (by less than half the range beyond
    // the due time), the plain unsigned rule holds.
    std::mt19937 random(7);
    // The seed is fixed, so a failing round fails again on the next run.
    for (int i = 0; i < 100000; ++i) {
        Node node;
        node.m_base = random();
        // Keeping the interval below 2^31 also keeps the sum in the next line from overflowing: at
        // most 0x7fffffff + 0x7fffffff = 0xfffffffe. The sum is at least 0x7fffffff, so the
        // modulus is not zero either.
        node.m_interval = random() % 0x80000000u;
        uint32_t elapsed = random() % (node.m_interval + 0x7fffffffu);
        // The base covers the whole range, so this addition often wraps, as the tick itself would.
        uint32_t now = node.m_base + elapsed;
        // The expected value comes from the elapsed time chosen above, not from base and now, so
        // it needs no handling of the wrap.
        uint32_t plain = elapsed > node.m_interval ? 0 : node.m_interval - elapsed;
        ASSERT_EQ(node.Remaining(now), plain)
            << node.m_base << " " << node.m_interval << " " << now;
    }
}

TEST_P(TimerKindTest, TimeToNextIsAllOnesWhenEmptyAndZeroWhenOverdue) {
    TestManager manager(GetParam());
    EXPECT_EQ(manager.TimeToNext(), kNoTimer);
    // Pins the value of the constant as well: all ones is the largest wait, so an empty queue
    // cannot be mistaken for one that is due.
    EXPECT_EQ(manager.TimeToNext(), 0xffffffffu);
    LogOneshot t("t", &m_log, &manager);
    ASSERT_TRUE(t.Start(100));
    EXPECT_EQ(manager.TimeToNext(), 100u);
    Advance(40);
    EXPECT_EQ(manager.TimeToNext(), 60u);
    // The tick is now 540 and the timer 440 ms overdue. The remaining time must stop at 0; a plain
    // unsigned difference would wrap to a huge wait.
    Advance(500);
    EXPECT_EQ(manager.TimeToNext(), 0u);
    EXPECT_TRUE(manager.RunExpired());
    EXPECT_EQ(m_log, Log{"t@540"});
    EXPECT_EQ(manager.TimeToNext(), kNoTimer);
}

TEST_P(TimerKindTest, OneshotWithDelayZeroFiresOnTheNextRun) {
    TestManager manager(GetParam());
    LogOneshot t("t", &m_log, &manager);
    // Start only queues, even with nothing to wait for. The timer does not fire from within Start,
    // as the active flag and the queue show before the run.
    ASSERT_TRUE(t.Start(0));
    EXPECT_TRUE(t.IsActive());
    EXPECT_TRUE(manager.IsScheduled(&t));
    EXPECT_TRUE(manager.RunExpired());
    EXPECT_EQ(m_log, Log{"t@0"});
    EXPECT_FALSE(t.IsActive());
    EXPECT_FALSE(manager.IsScheduled(&t));

    // RunExpired passes on the owner's answer.
    manager.m_answer = false;
    // The queue is empty by now, and still the run ends with the call to the owner, whose false
    // comes back.
    EXPECT_FALSE(manager.RunExpired());
}

TEST_P(TimerKindTest, LatePeriodicFiresOnceThenOnTheNextGridPoint) {
    TestManager manager(GetParam());
    LogPeriodic p("p", &m_log, &manager);
    // StartAfter is used because its first due time is exact; Start would pick a random phase.
    ASSERT_TRUE(p.StartAfter(0, 1000));  // grid 0, 1000, 2000, ...
    Advance(3500);                       // due at 1000, run 2.5 periods late
    manager.RunExpired();
    EXPECT_EQ(m_log, Log{"p@3500"});
    // The grid points 2000 and 3000 passed unserved and are not made up for. The next point after
    // 3500 is 4000, hence 500 and not a full period of 1000.
    EXPECT_EQ(manager.TimeToNext(), 500u);
    // One short of the grid point, at tick 3999, nothing may fire.
    Advance(499);
    manager.RunExpired();
    EXPECT_EQ(m_log.size(), 1u);
    Advance(1);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"p@3500", "p@4000"}));
    Advance(1000);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"p@3500", "p@4000", "p@5000"}));
}

TEST_P(TimerKindTest, PeriodicWithRandomPhaseStaysOnItsGrid) {
    TestManager manager(GetParam());
    LogPeriodic p("p", &m_log, &manager);
    // Fixes the phase that Start draws. The test still assumes no value for it and reads it back
    // through TimeToNext.
    srand(12345);
    ASSERT_TRUE(p.Start(1000));
    EXPECT_TRUE(p.m_running);
    uint32_t first = manager.TimeToNext();
    // The first firing comes within one period of the start, both ends included.
    EXPECT_LE(first, 1000u);
    Advance(first);
    manager.RunExpired();
    ASSERT_EQ(m_log.size(), 1u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(manager.TimeToNext(), 1000u);
        Advance(1000);
        manager.RunExpired();
    }
    // The tick began at 0, so the first firing was at tick first, and three whole periods later it
    // reads first + 3000.
    EXPECT_EQ(m_log.back(), "p@" + std::to_string(first + 3000));

    // A period is at least 1 ms.
    LogPeriodic q("q", &m_log, &manager);
    // A period of 0 is refused on both ways in, and neither the active nor the running flag may be
    // left set.
    EXPECT_FALSE(q.Start(0));
    EXPECT_FALSE(q.StartAfter(10, 0));
    EXPECT_FALSE(q.IsActive());
    EXPECT_FALSE(q.m_running);
}

TEST_P(TimerKindTest, PeriodicStoppedInItsOwnTimeoutIsNotRearmed) {
    TestManager manager(GetParam());
    LogPeriodic p("p", &m_log, &manager);
    // The stop comes while the timer is being fired. It must win over the rearming that normally
    // goes with a firing, so the queue ends up empty and ten more periods log nothing.
    p.m_step = [&](uint32_t) { p.Deactivate(); };
    ASSERT_TRUE(p.StartAfter(0, 100));
    Advance(100);
    manager.RunExpired();
    EXPECT_FALSE(p.IsActive());
    EXPECT_FALSE(p.m_running);
    EXPECT_EQ(manager.TimeToNext(), kNoTimer);
    Advance(1000);
    manager.RunExpired();
    EXPECT_EQ(m_log, Log{"p@100"});
}

TEST_P(TimerKindTest, StartAfterFirstFiresAfterOffsetPlusPeriod) {
    TestManager manager(GetParam());
    LogPeriodic p("p", &m_log, &manager);
    Advance(1);  // start at tick 1
    // The offset moves the base to 1 + 3000 = 3001, and the first firing is one period after the
    // base, at 13001. The offset counts once: later firings are 10000 apart.
    ASSERT_TRUE(p.StartAfter(3000, 10000));
    EXPECT_EQ(manager.TimeToNext(), 13000u);
    manager.RunExpired();
    EXPECT_TRUE(m_log.empty());  // not at once
    Advance(12999);
    manager.RunExpired();
    EXPECT_TRUE(m_log.empty());
    Advance(1);
    manager.RunExpired();
    Advance(10000);
    manager.RunExpired();
    Advance(10000);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"p@13001", "p@23001", "p@33001"}));
}

TEST_P(TimerKindTest, StartAfterAcrossTheWrap) {
    TestManager manager(GetParam());
    LogPeriodic p("p", &m_log, &manager);
    TickBeforeWrap(5000);  // base lands 2000 ms before the wrap
    ASSERT_TRUE(p.StartAfter(3000, 10000));
    // The tick is 5000 before the wrap and the base 2000 before it, so the base is 3000 ahead of
    // now. Adding the period gives 13000, which ends at tick 8000 after the wrap.
    EXPECT_EQ(manager.TimeToNext(), 13000u);
    Advance(12999);
    manager.RunExpired();
    EXPECT_TRUE(m_log.empty());
    Advance(1);
    manager.RunExpired();  // tick 8000 after the wrap
    Advance(10000);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"p@8000", "p@18000"}));
}

TEST_P(TimerKindTest, PeriodicRestartedWithAnOffsetInItsTimeoutKeepsTheOffset) {
    TestManager manager(GetParam());
    LogPeriodic p("p", &m_log, &manager);
    bool restarted = false;
    p.m_step = [&](uint32_t) {
        // Restarts on the first firing only. Without the flag each firing would add the 3000 ms
        // again and the 1000 ms rhythm at the end would not appear.
        if (!restarted) {
            restarted = true;
            p.StartAfter(3000, 1000);
        }
    };
    ASSERT_TRUE(p.StartAfter(0, 1000));
    Advance(1000);
    manager.RunExpired();  // restarts: next at 1000 + 3000 + 1000
    // The restart puts the base at 4000 and the due time at 5000. A rearm on the old grid would
    // undo it and give 1000 here instead of 4000.
    EXPECT_EQ(manager.TimeToNext(), 4000u);
    Advance(4000);
    manager.RunExpired();
    Advance(1000);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"p@1000", "p@5000", "p@6000"}));
}

TEST_P(TimerKindTest, EqualDueTimesFireInScheduleOrder) {
    TestManager manager(GetParam());
    // Queued nodes are linked by address, so the timers live on the heap: when the vector grows it
    // moves the pointers and the timers stay put.
    std::vector<std::unique_ptr<LogOneshot>> timers;
    // A failing ASSERT_TRUE in here leaves only the lambda, not the test body.
    auto start = [&](const char* name, uint32_t delay) {
        timers.push_back(std::make_unique<LogOneshot>(name, &m_log, &manager));
        ASSERT_TRUE(timers.back()->Start(delay));
    };
    start("a1", 100);
    start("b", 50);
    start("a2", 100);
    start("c", 200);
    start("a3", 100);
    Advance(40);
    start("a4", 60);  // due at 100 as well, scheduled last
    start("d", 10);
    // One run at tick 240 fires everything, so the logged ticks are all the same and only the
    // order tells the timers apart.
    Advance(200);
    manager.RunExpired();
    // b and d are due at 50 too: b was scheduled first.
    EXPECT_EQ(m_log, (Log{"b@240", "d@240", "a1@240", "a2@240", "a3@240", "a4@240", "c@240"}));
}

TEST_P(TimerKindTest, WouldKeepPlaceOnlyWhereQueuingAgainMovesNothing) {
    TestManager manager(GetParam());
    LogOneshot a("a", &m_log, &manager), b("b", &m_log, &manager), c("c", &m_log, &manager),
        idle("idle", &m_log, &manager);
    ASSERT_TRUE(a.Start(50));
    ASSERT_TRUE(b.Start(100));
    // The tick stays at 0 up to the final run, so queuing a timer again with its old delay gives
    // the same due time. A true answer takes a timer that is queued here, is not the earliest, and
    // is followed by none or by one due strictly later.
    EXPECT_FALSE(manager.WouldKeepPlace(&a, 0));  // the earliest: the owner would hear of it
    EXPECT_TRUE(manager.WouldKeepPlace(&b, 0));   // last
    ASSERT_TRUE(c.Start(100));
    EXPECT_FALSE(manager.WouldKeepPlace(&b, 0));  // c, due at the same time, would pass it
    EXPECT_TRUE(manager.WouldKeepPlace(&c, 0));
    // Moves c from 100 to 101, one millisecond past b, which is enough to keep b ahead of it.
    ASSERT_TRUE(c.Start(101));
    EXPECT_TRUE(manager.WouldKeepPlace(&b, 0));  // the one after is due later
    EXPECT_FALSE(manager.WouldKeepPlace(&idle, 0));
    TestManager other(GetParam());
    // The timer is queued, but in another manager, and that counts as not queued here.
    EXPECT_FALSE(other.WouldKeepPlace(&b, 0));
    // What it answers is what queuing again does: b stays ahead of c.
    const int changes = manager.m_changes;
    // Since b is not the earliest before or after, leaving the queue and entering it again makes
    // no call to the owner.
    ASSERT_TRUE(b.Start(100));
    EXPECT_EQ(manager.m_changes, changes);
    Advance(101);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"a@101", "b@101", "c@101"}));
}

TEST_P(TimerKindTest, OnNextChangedOnlyWhenTheEarliestChanges) {
    TestManager manager(GetParam());
    LogOneshot a("a", &m_log, &manager), b("b", &m_log, &manager), c("c", &m_log, &manager);
    ASSERT_TRUE(a.Start(100));
    // In an empty queue any timer is the new earliest, so the first start makes a call.
    EXPECT_EQ(manager.m_changes, 1);
    ASSERT_TRUE(b.Start(200));  // later: no call
    EXPECT_EQ(manager.m_changes, 1);
    ASSERT_TRUE(c.Start(300));
    EXPECT_EQ(manager.m_changes, 1);

    b.Deactivate();  // a later one
    EXPECT_EQ(manager.m_changes, 1);
    EXPECT_FALSE(b.IsActive());
    a.Deactivate();  // the first
    EXPECT_EQ(manager.m_changes, 2);
    // With b already gone, taking out a leaves c as the earliest, still due at 300.
    EXPECT_EQ(manager.TimeToNext(), 300u);
    ASSERT_TRUE(b.Start(10));  // the new earliest
    EXPECT_EQ(manager.m_changes, 3);
    // Restarting the first one: out (first: call) and in again (first: call).
    ASSERT_TRUE(b.Start(20));
    // A restart is a removal and an insertion, each judged alone. b is first in both, so the count
    // goes from 3 to 5 although the same timer stays the earliest.
    EXPECT_EQ(manager.m_changes, 5);
    EXPECT_EQ(manager.TimeToNext(), 20u);
}

TEST_P(TimerKindTest, TimersStartedWhileFiringDoNotNotifyAndMayFireInTheSameRun) {
    TestManager manager(GetParam());
    LogOneshot a("a", &m_log, &manager), b("b", &m_log, &manager), c("c", &m_log, &manager);
    a.m_step = [&](uint32_t) {
        // Due at the tick of the run itself, so the run finds it at the front again before it
        // ends.
        b.Start(0);    // due at once: fires in this run
        c.Start(500);  // not due
    };
    ASSERT_TRUE(a.Start(10));
    // Drops the call made by a.Start, leaving only those of the run to count.
    manager.m_changes = 0;
    Advance(10);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"a@10", "b@10"}));
    EXPECT_EQ(manager.m_changes, 1);  // only the call at the end
    // The delay counts from tick 10, the tick of the run, and no time has passed since.
    EXPECT_EQ(manager.TimeToNext(), 500u);
}

TEST_P(TimerKindTest, TickWrapDoesNotDisturbDueTimes) {
    TestManager manager(GetParam());
    TickBeforeWrap(10);
    ASSERT_EQ(GetTickMs(), 0xfffffff6u);
    LogOneshot a("a", &m_log, &manager), b("b", &m_log, &manager), c("c", &m_log, &manager);
    // The due ticks are 20 for c, 10 for a and 0xfffffffb for b. Compared as plain numbers b would
    // come last, though it is due first; the queue has to order by remaining time.
    ASSERT_TRUE(c.Start(30));
    ASSERT_TRUE(a.Start(20));
    ASSERT_TRUE(b.Start(5));
    EXPECT_EQ(manager.TimeToNext(), 5u);
    Advance(5);
    manager.RunExpired();
    // Reaches tick 9, one before a is due, so the log still holds b alone.
    Advance(14);
    manager.RunExpired();
    EXPECT_EQ(m_log, Log{"b@4294967291"});
    Advance(1);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"b@4294967291", "a@10"}));
    Advance(10);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"b@4294967291", "a@10", "c@20"}));
}

TEST_P(TimerKindTest, RandomStartsAndCancelsFireInDueThenStartOrder) {
    TestManager manager(GetParam());
    std::mt19937 random(42);
    const int kCount = 500;
    std::vector<std::unique_ptr<LogOneshot>> timers;
    // The model: the due tick and the sequence number of each timer's last
    // start; -1 when not started.
    struct Model {
        uint32_t due = 0;
        int seq = -1;
    };
    // Holds what each timer's last start promised, apart from the queue under test, and gives the
    // expected order at the end.
    std::vector<Model> model(kCount);
    int seq = 0;
    auto start = [&](int i) {
        uint32_t delay = random() % 50;  // many equal due times
        ASSERT_TRUE(timers[i]->Start(delay));
        // Each start takes a new number, so a restarted timer goes behind those already waiting
        // for the same tick. For example, with due 30 for both, number 7 fires before number 12.
        model[i] = {GetTickMs() + delay, seq++};
    };
    for (int i = 0; i < kCount; ++i) {
        std::string name = "t" + std::to_string(i);
        timers.push_back(std::make_unique<LogOneshot>(name.c_str(), &m_log, &manager));
        start(i);
        // Time passes without a run, so some timers are already overdue when others are queued. A
        // new one is due now at the earliest and so still belongs behind the overdue ones.
        if (random() % 4 == 0) Advance(random() % 3);
    }
    for (int i = 0; i < kCount; ++i) {
        // About a quarter are cancelled, a quarter restarted and the rest left alone. Cancelling a
        // timer by -1 drops it from the expected list.
        switch (random() % 4) {
            case 0:
                timers[i]->Deactivate();
                model[i].seq = -1;
                break;
            case 1:
                start(i);  // restarted while active
                break;
            default:
                break;
        }
    }

    std::vector<int> expected;
    for (int i = 0; i < kCount; ++i)
        if (model[i].seq >= 0) expected.push_back(i);
    // No two entries have the same number, so the order is complete and an unstable sort will do.
    // The ticks start at 0 and stay small, so plain comparison of due times needs no care for a
    // wrap.
    std::sort(expected.begin(), expected.end(), [&](int a, int b) {
        if (model[a].due != model[b].due) return model[a].due < model[b].due;
        return model[a].seq < model[b].seq;
    });
    std::vector<int> fired;
    // The steps can be set this late because nothing has run yet. Each records its timer's index,
    // copied into the lambda.
    for (int i = 0; i < kCount; ++i)
        timers[i]->m_step = [&fired, i](uint32_t) { fired.push_back(i); };

    // Far beyond the longest delay of 49 ms, so one run must empty the queue.
    Advance(1000);
    manager.RunExpired();
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(manager.TimeToNext(), kNoTimer);
    for (auto& t : timers) EXPECT_FALSE(t->IsActive());
}

TEST_P(TimerKindTest, NestedGroupsRearmUpwards) {
    // The root keeps kind 0 whatever the parameter; only the two groups vary.
    TestManager root(0);
    Group outer("outer", GetParam());
    Group inner("inner", GetParam());
    outer.SetManager(&root);
    inner.SetManager(&outer);
    LogOneshot t("t", &m_log, &inner), u("u", &m_log, &outer);

    ASSERT_TRUE(t.Start(500));
    // The start climbs from inner through outer to the root: each group queues itself in its
    // parent for its earliest child. The owner hears of it once.
    EXPECT_EQ(root.m_changes, 1);
    EXPECT_TRUE(inner.IsActive());
    EXPECT_TRUE(outer.IsActive());
    EXPECT_EQ(root.TimeToNext(), 500u);

    // An earlier child travels up as well.
    Advance(100);
    ASSERT_TRUE(u.Start(200));
    // At tick 100, u is due at 300 and t still at 500, so u decides for the outer group and
    // thereby for the root.
    EXPECT_EQ(root.TimeToNext(), 200u);
    ASSERT_TRUE(t.Start(50));
    EXPECT_EQ(root.TimeToNext(), 50u);
    EXPECT_EQ(inner.TimeToNext(), 50u);

    Advance(50);
    root.RunExpired();
    EXPECT_EQ(m_log, Log{"t@150"});
    // The inner group has nothing left and is out of the outer queue.
    EXPECT_FALSE(inner.IsActive());
    // At tick 150 the outer group has fired for t and is queued again for u, due at 300.
    EXPECT_EQ(root.TimeToNext(), 150u);
    Advance(150);
    root.RunExpired();
    EXPECT_EQ(m_log, (Log{"t@150", "u@300"}));
    EXPECT_FALSE(outer.IsActive());
    EXPECT_EQ(root.TimeToNext(), kNoTimer);

    // Cancelling the only child takes the groups out all the way up.
    ASSERT_TRUE(t.Start(10));
    EXPECT_TRUE(outer.IsActive());
    t.Deactivate();
    EXPECT_FALSE(inner.IsActive());
    EXPECT_FALSE(outer.IsActive());
    EXPECT_EQ(root.TimeToNext(), kNoTimer);
}

TEST_F(TimerTest, GroupAndManagerNamesAndTypes) {
    Group group("grp", 1);
    Manager& as_manager = group;
    Base& as_timer = group;
    EXPECT_STREQ(as_timer.GetType(), "Group");
    EXPECT_STREQ(as_manager.GetName(), "grp");
    // Set through the manager side and read through the timer side: a group has one name for both.
    as_manager.SetName("renamed");
    EXPECT_STREQ(as_timer.GetName(), "renamed");
    EXPECT_EQ(as_manager.GetKind(), 1);
    // The queue was chosen at construction. Changing the kind later must not switch it, as queued
    // timers would be left behind in the old queue.
    as_manager.SetKind(2);  // stored only
    EXPECT_EQ(as_manager.GetKind(), 2);
    EXPECT_EQ(group.m_queue, &group.m_tail_queue);

    TestManager unnamed(0, nullptr);
    // A manager without a name reads "NULL", while a timer without one, further down, reads as an
    // empty string.
    EXPECT_STREQ(unnamed.GetName(), "NULL");
    unnamed.SetName("m");
    EXPECT_STREQ(unnamed.GetName(), "m");
    // The source is the manager's own name, so setting it must not destroy the text before it has
    // been copied.
    unnamed.SetName(unnamed.GetName());
    EXPECT_STREQ(unnamed.GetName(), "m");
    // Kinds 0 and 1 have their own queues; any other number, here -3, gets the tree.
    TestManager head(0), tail(1), tree(2), other(-3);
    EXPECT_EQ(head.m_queue, &head.m_head_queue);
    EXPECT_EQ(tail.m_queue, &tail.m_tail_queue);
    EXPECT_EQ(tree.m_queue, &tree.m_tree_queue);
    EXPECT_EQ(other.m_queue, &other.m_tree_queue);

    LogOneshot o(nullptr, &m_log);
    EXPECT_STREQ(o.GetName(), "");
    EXPECT_STREQ(o.GetType(), "Oneshot");
    LogPeriodic p("p", &m_log);
    EXPECT_STREQ(p.GetType(), "Periodic");
}

TEST_F(TimerTest, ListingShowsNestedGroupsIndented) {
    TestManager root(0);
    Group tail("acks", 1);
    Group odd("odd", 7);
    tail.SetManager(&root);
    odd.SetManager(&root);
    LogOneshot a("alpha", &m_log, &root), c1("c1", &m_log, &tail), c2("c2", &m_log, &tail),
        o1("o1", &m_log, &odd);
    LogPeriodic p("beat", &m_log, &root);
    ASSERT_TRUE(a.Start(100));
    ASSERT_TRUE(c1.Start(50));
    ASSERT_TRUE(c2.Start(70));
    ASSERT_TRUE(p.StartAfter(0, 1000));
    ASSERT_TRUE(o1.Start(2000));
    // Queued without a manager of its own: marked.
    LogOneshot stray("stray", &m_log);
    // The interval is written straight into the node and Schedule called directly, going round
    // Start, which would refuse without a manager.
    stray.m_interval = 3000;
    ASSERT_TRUE(root.Schedule(&stray));
    Advance(20);

    RecordingWritable out;
    const char* argv[] = {"timer", "list"};
    EXPECT_EQ(Morvane::Timer::TimerCommand(&root, &out, 2, argv), 0);
    // Lines come in due order, with the remaining time at tick 20. A group shows the time of its
    // earliest child: acks is 30 because c1 is due at 50. The children follow three spaces deeper.
    // Kind 7 is listed as (null), though its queue is the tree.
    EXPECT_EQ(out.m_text,
              "acks(30) (tail)  \r\n"
              "   c1(30)   \r\n"
              "   c2(50)   \r\n"
              "alpha(80)   \r\n"
              "beat(980)   \r\n"
              "odd(1980) (null)  \r\n"
              "   o1(1980)   \r\n"
              "stray(2980)  *\r\n");
    // stray has no manager through which to leave the queue, and it is destroyed before root. It
    // has to be taken out here, or root would keep a link to a timer that is gone.
    root.Cancel(&stray);

    RecordingWritable usage;
    const char* bare[] = {"tmr"};
    // The usage text repeats the name the command was called by, and a shortened "lis" is not
    // taken for "list". Both calls write into the same buffer, hence the text twice.
    Morvane::Timer::TimerCommand(&root, &usage, 1, bare);
    const char* other[] = {"tmr", "lis"};
    Morvane::Timer::TimerCommand(&root, &usage, 2, other);
    EXPECT_EQ(usage.m_text,
              "USAGE: tmr\r\n\tlist\r\n"
              "USAGE: tmr\r\n\tlist\r\n");
    EXPECT_STREQ(Morvane::Timer::kTimerCommandHelp, "Timer control");
}

TEST_F(TimerTest, ListingNamesEveryGroupKindAndCapsTheIndent) {
    TestManager root(0);
    // A chain of 23 groups: the deepest lines would be indented 66 spaces.
    std::vector<std::unique_ptr<Group>> chain;
    Manager* parent = &root;
    for (int i = 0; i < 23; ++i) {
        // The kinds take turns along the chain, so the listing has to walk through all three kinds
        // of queue.
        chain.push_back(std::make_unique<Group>(("g" + std::to_string(i)).c_str(), i % 3));
        chain.back()->SetManager(parent);
        parent = chain.back().get();
    }
    LogOneshot leaf("leaf", &m_log, parent);
    ASSERT_TRUE(leaf.Start(5));

    RecordingWritable out;
    const char* argv[] = {"timer", "list"};
    Morvane::Timer::TimerCommand(&root, &out, 2, argv);
    std::string expected;
    const char* kinds[] = {"(head)", "(tail)", "(tree)"};
    // Each group shows 5, the wait of the one leaf at the bottom. The indent reaches the cap of 63
    // at g21; g22 and the leaf, at 66 and 69, are held to it.
    for (int i = 0; i < 23; ++i)
        expected += std::string(std::min(i * 3, 63), ' ') + "g" + std::to_string(i) + "(5) " +
                    kinds[i % 3] + "  \r\n";
    expected += std::string(63, ' ') + "leaf(5)   \r\n";
    EXPECT_EQ(out.m_text, expected);
    // Taking the leaf out empties the groups all the way up, so none is still queued in another
    // when clear destroys them.
    leaf.Deactivate();
    chain.clear();
}

// Expects user to be the address of a vector that outlives the timer, as the tests below pass it.
void Remember(unsigned int now, void* user) {
    static_cast<std::vector<unsigned int>*>(user)->push_back(now);
}

TEST_P(TimerKindTest, FireAndForgetDeletesItselfAfterFiring) {
    TestManager manager(GetParam());
    std::vector<unsigned int> seen;
    // Create returns a timer that is already started. The pointer is good only until the timer
    // fires, so it is not touched after the run.
    FireAndForgetTimer* timer =
        FireAndForgetTimer::Create(&manager, "once", 30, MakeCallback(Remember), &seen);
    ASSERT_NE(timer, nullptr);
    EXPECT_STREQ(timer->GetName(), "once");
    EXPECT_EQ(timer->GetManager(), &manager);
    EXPECT_TRUE(timer->IsActive());
    Advance(30);
    manager.RunExpired();  // ASan reports a leak or a use after free here
    EXPECT_EQ(seen, std::vector<unsigned int>{30});
    EXPECT_EQ(manager.TimeToNext(), kNoTimer);

    // One still pending may be deleted by whoever keeps the pointer.
    timer = FireAndForgetTimer::Create(&manager, "later", 30, MakeCallback(Remember), &seen);
    ASSERT_NE(timer, nullptr);
    // Deleting it while pending must also take it out of the queue, as the next line checks, and
    // the callback does not run.
    delete timer;
    EXPECT_EQ(manager.TimeToNext(), kNoTimer);
}

TEST_P(TimerKindTest, FireAndForgetThatCannotStartIsDeleted) {
    std::vector<unsigned int> seen;
    // Without a manager the start fails and null comes back, so there is nothing for the caller to
    // delete. The trace holds the one line of the failed start and no more.
    EXPECT_EQ(FireAndForgetTimer::Create(nullptr, "lost", 30, MakeCallback(Remember), &seen),
              nullptr);
    EXPECT_EQ(Traced(), "[0]Timer(lost)::Activate(...) Manager not set!\n");

    // An owner that cannot follow: the queued timer leaves the queue as it goes.
    TestManager manager(GetParam());
    manager.m_answer = false;
    // Here the start fails only after the timer went into the queue. Deleting it has to unlink it,
    // or the run below would meet a freed node.
    EXPECT_EQ(FireAndForgetTimer::Create(&manager, "refused", 30, MakeCallback(Remember), &seen),
              nullptr);
    EXPECT_EQ(manager.TimeToNext(), kNoTimer);
    Advance(100);
    manager.RunExpired();
    EXPECT_TRUE(seen.empty());
}

TEST_F(TimerTest, WithoutAManagerActivateAndDeactivateOnlyLog) {
    LogOneshot t("lone", &m_log);
    // Without a manager Activate returns the active flag as it stands, still false here, and logs
    // a line.
    EXPECT_FALSE(t.Start(10));
    EXPECT_FALSE(t.IsActive());
    t.Deactivate();  // inactive: says nothing
    EXPECT_EQ(Traced(), "[0]Timer(lone)::Activate(...) Manager not set!\n");

    // A detached timer keeps its flag: Activate returns it and Deactivate says so.
    m_capture.ClearLines();
    auto manager = std::make_unique<TestManager>(0);
    t.SetManager(manager.get());
    ASSERT_TRUE(t.Start(10));
    // The manager is on the heap so that it can go before its timer. That leaves the timer without
    // a manager but with its flag still set, the state that the next lines look at.
    manager.reset();
    EXPECT_EQ(t.GetManager(), nullptr);
    EXPECT_TRUE(t.IsActive());
    EXPECT_TRUE(t.Activate(0, 5));
    t.Deactivate();
    EXPECT_TRUE(t.IsActive());
    EXPECT_EQ(Traced(),
              "[0]Timer(lone)::Activate(...) Manager not set!\n"
              "[0]Timer(lone)::Deactivate(...) Manager not set!\n");
}

TEST_P(TimerKindTest, DestroyingAManagerDetachesItsTimers) {
    auto manager = std::make_unique<TestManager>(GetParam());
    auto a = std::make_unique<LogOneshot>("a", &m_log, manager.get());
    auto b = std::make_unique<LogPeriodic>("b", &m_log, manager.get());
    auto idle = std::make_unique<LogOneshot>("idle", &m_log, manager.get());
    std::vector<std::unique_ptr<LogOneshot>> many;
    for (int i = 0; i < 50; ++i) {
        many.push_back(std::make_unique<LogOneshot>("m", &m_log, manager.get()));
        // Spreads 50 timers over the delays 0 to 10 out of order: 0, 4, 8, 1, 5, 9 and so on.
        // Equal and unequal due times mix, so the queue that is torn down has some structure to
        // it.
        ASSERT_TRUE(many.back()->Start(static_cast<uint32_t>((i * 37) % 11)));
    }
    ASSERT_TRUE(a->Start(10));
    ASSERT_TRUE(b->StartAfter(0, 20));
    // Destroys the manager with its timers still queued. Each must lose its pointer to it, while
    // the active flag stays as it was.
    manager.reset();
    for (Base* t : std::initializer_list<Base*>{a.get(), b.get(), many[0].get(), many[49].get()}) {
        EXPECT_EQ(t->GetManager(), nullptr);
        EXPECT_TRUE(t->IsActive());
    }
    for (auto& t : many) EXPECT_EQ(t->GetManager(), nullptr);
    EXPECT_FALSE(idle->IsActive());
    // Destroying the timers now touches nothing that is gone (ASan).
    a.reset();
    b.reset();
    many.clear();
}

TEST_P(TimerKindTest, AnOwnerThatCannotFollowLeavesTheTimerQueuedAndActive) {
    auto manager = std::make_unique<TestManager>(GetParam());
    manager->m_answer = false;
    auto t = std::make_unique<LogOneshot>("t", &m_log, manager.get());
    // False here means that the owner did not follow, not that the timer was dropped; the checks
    // below tell the two apart.
    EXPECT_FALSE(t->Start(10));
    // The flag tells the truth: it is queued.
    EXPECT_TRUE(t->IsActive());
    EXPECT_TRUE(manager->IsScheduled(t.get()));
    EXPECT_EQ(manager->TimeToNext(), 10u);
    t->Deactivate();
    EXPECT_FALSE(t->IsActive());
    EXPECT_EQ(manager->TimeToNext(), kNoTimer);

    // Destroyed while queued: it leaves the queue (ASan would see a dangling
    // node when the manager walks it on destruction).
    EXPECT_FALSE(t->Start(10));
    auto u = std::make_unique<LogOneshot>("u", &m_log, manager.get());
    EXPECT_FALSE(u->Start(5));
    // u, due at 5, stands before t, due at 10. Removing t must leave u linked and first.
    t.reset();
    EXPECT_EQ(manager->TimeToNext(), 5u);
    manager->m_answer = true;
    Advance(5);
    manager->RunExpired();
    EXPECT_EQ(m_log, Log{"u@5"});
    manager.reset();
    u.reset();
}

TEST_P(TimerKindTest, ChildOfAGroupWithoutParentIsStillTracked) {
    // The group cannot re-arm itself without a manager: the child's start
    // reports false, yet the child sits in the group's queue.
    auto group = std::make_unique<Group>("orphan", GetParam());
    auto child = std::make_unique<LogOneshot>("child", &m_log, group.get());
    // The child becomes the group's earliest, so the group tries to start itself in a parent it
    // lacks. That failure logs the group's name, not the child's, and comes back as the result of
    // the child's start.
    EXPECT_FALSE(child->Start(10));
    EXPECT_EQ(Traced(), "[0]Timer(orphan)::Activate(...) Manager not set!\n");
    EXPECT_TRUE(child->IsActive());
    EXPECT_EQ(group->TimeToNext(), 10u);
    child.reset();
    EXPECT_EQ(group->TimeToNext(), kNoTimer);

    child = std::make_unique<LogOneshot>("child", &m_log, group.get());
    child->Start(10);
    // The other order of destruction: the group goes while the child is still queued in it, and
    // the child must be detached.
    group.reset();
    EXPECT_EQ(child->GetManager(), nullptr);
    child.reset();
}

TEST_P(TimerKindTest, PeriodicWhoseOwnerCannotFollowKeepsRunning) {
    TestManager manager(GetParam());
    manager.m_answer = false;
    LogPeriodic p("p", &m_log, &manager);
    // The owner says false for the start and for both runs, and the timer must still be armed
    // again after each firing.
    EXPECT_FALSE(p.StartAfter(0, 100));
    EXPECT_TRUE(p.IsActive());
    EXPECT_TRUE(p.m_running);
    Advance(100);
    manager.RunExpired();
    Advance(100);
    manager.RunExpired();
    EXPECT_EQ(m_log, (Log{"p@100", "p@200"}));
    p.Deactivate();
    EXPECT_FALSE(p.m_running);
}

TEST_P(TimerKindTest, SetManagerTakesAQueuedTimerOutOfTheOldQueue) {
    TestManager first(GetParam()), second(GetParam());
    LogOneshot t("t", &m_log, &first), other("other", &m_log, &first);
    ASSERT_TRUE(other.Start(50));
    ASSERT_TRUE(t.Start(10));
    // The timer is stopped, not carried over: it leaves the first queue and is in no queue until
    // it is started again.
    t.SetManager(&second);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(first.TimeToNext(), 50u);
    EXPECT_EQ(second.TimeToNext(), kNoTimer);
    ASSERT_TRUE(t.Start(20));
    EXPECT_EQ(second.TimeToNext(), 20u);
    Advance(50);
    first.RunExpired();
    second.RunExpired();
    // t was due at 20, but the second manager first runs at tick 50, so that is the tick logged.
    EXPECT_EQ(m_log, (Log{"other@50", "t@50"}));
}

// Offers a method with the tick and user pointer and one without arguments, to bind both forms of
// member callback.
class CountingTarget {
  public:
    void OnTick(unsigned int now, void* user) {
        m_ticks.push_back(now);
        m_user = user;
    }
    void OnBeat() { ++m_beats; }
    std::vector<unsigned int> m_ticks;
    void* m_user = nullptr;
    int m_beats = 0;
};

TEST_F(TimerTest, CallbackTimersAndSecondAdaptors) {
    TestManager manager(0);
    CountingTarget target;
    int cookie = 0;

    Morvane::Timer::CallbackTimer once("once", MakeCallback(&target, &CountingTarget::OnTick),
                                       &cookie);
    once.SetManager(&manager);
    Morvane::Timer::CallbackPeriodicTimer every("every");
    every.SetManager(&manager);
    every.m_callback = MakeCallback(&target, &CountingTarget::OnTick);
    every.m_user = &cookie;
    Morvane::OneshotTimer seconds("seconds");
    seconds.SetManager(&manager);
    Morvane::PeriodicTimer beat("beat");
    beat.SetManager(&manager);

    ASSERT_TRUE(once.Start(100));
    ASSERT_TRUE(every.StartAfter(0, 250));
    ASSERT_TRUE(seconds.StartSeconds(2));
    EXPECT_EQ(seconds.m_interval, 2000u);
    srand(1);
    // Start draws a random phase, so just when beat fires is not fixed by the test; the count at
    // the end is chosen to hold for any phase.
    ASSERT_TRUE(beat.StartSeconds(1));
    EXPECT_EQ(beat.m_interval, 1000u);
    // Without callbacks they fire quietly.
    for (int i = 0; i < 10; ++i) {
        Advance(100);
        manager.RunExpired();
    }
    // The clock moves in steps of 100, so the firings due at 250 and 750 come at 300 and 800.
    // Those due at 500 and 1000 are on time, since a late run does not shift the grid of 250.
    EXPECT_EQ(target.m_ticks, (std::vector<unsigned int>{100, 300, 500, 800, 1000}));
    EXPECT_EQ(target.m_user, &cookie);

    // Set while both timers are running; the callback is looked up at the firing, so the later
    // ones use it.
    seconds.m_callback = MakeCallback(&target, &CountingTarget::OnBeat);
    beat.m_callback = MakeCallback(&target, &CountingTarget::OnBeat);
    // Covers the ticks 1100 to 3000. That is two periods of beat, so it fires twice whatever its
    // phase, and the one-shot adds the third call.
    for (int i = 0; i < 20; ++i) {
        Advance(100);
        manager.RunExpired();
    }
    // One from the one-shot at 2000, two from the beat.
    EXPECT_EQ(target.m_beats, 3);
    every.Deactivate();
    beat.Deactivate();
}

}  // namespace

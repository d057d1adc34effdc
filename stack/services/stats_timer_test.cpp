#include "stack/services/stats_timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"

namespace {

using Morvane::StatsTimer;

class TestManager : public Morvane::Timer::Manager {
  public:
    TestManager() : Manager("test", 0) {}
    bool OnNextChanged() override { return true; }
};

struct Call {
    void* owner;
    uint32_t tick;
};

struct Recorder {
    void OnStats(void* owner, uint32_t tick) { calls.push_back({owner, tick}); }
    std::vector<Call> calls;
};

class StatsTimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        srand(11);
    }
    void TearDown() override { Morvane::ResetTickDefaults(); }

    std::unique_ptr<StatsTimer> MakeTimer() {
        auto timer = std::make_unique<StatsTimer>(&m_owner);
        timer->SetManager(&m_manager);
        return timer;
    }

    // Moves the clock on in 1000 ms steps, firing whatever fell due.
    void Run(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 1000) {
            m_clock.AdvanceMs(1000);
            m_manager.RunExpired();
        }
    }

    StatsTimer::Callback Bind() {
        return new MemberCallback2<Recorder, void*, uint32_t>(&m_recorder, &Recorder::OnStats);
    }

    Morvane::ManualClock m_clock;
    TestManager m_manager;
    int m_owner = 0;
    Recorder m_recorder;
};

TEST_F(StatsTimerTest, ReloadTakesPeriodOverrideAndManagedFromTheGroup) {
    struct Case {
        const char* timeout;  // null: key absent
        const char* managed;
        const char* override_text;
        uint32_t period;
        int32_t override_value;
        bool running;
    };
    const Case cases[] = {
        {"0", nullptr, nullptr, 15000, 0, true},
        {"14999", nullptr, nullptr, 15000, 0, true},
        {"15000", nullptr, nullptr, 15000, 0, true},
        {"15001", nullptr, nullptr, 15001, 0, true},
        {"300000", nullptr, nullptr, 300000, 0, true},
        {"300001", nullptr, nullptr, 300000, 0, true},
        {"-20000", nullptr, nullptr, 15000, 0, true},
        {nullptr, nullptr, nullptr, 15000, 0, true},
        {"20000", "0", "4", 20000, 4, false},
        {"20000", "2", "-3", 20000, -3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout ? c.timeout : "(no timeout)");
        Group group("NMS");
        if (c.timeout) group.SetValue("timeout", c.timeout);
        if (c.managed) group.SetValue("is_nms_managed", c.managed);
        if (c.override_text) group.SetValue("rmtstat_override", c.override_text);
        auto timer = MakeTimer();
        EXPECT_TRUE(timer->Reload(&group));
        EXPECT_EQ(timer->Period(), c.period);
        EXPECT_EQ(timer->Override(), c.override_value);
        EXPECT_EQ(timer->IsActive(), c.running);
        if (c.running) {
            EXPECT_EQ(timer->m_interval, c.period);
            // The first expiry lies somewhere within one period.
            uint32_t first = m_manager.TimeToNext();
            EXPECT_GT(first, 0u);
            EXPECT_LE(first, c.period);
        }
    }
}

TEST_F(StatsTimerTest, NullGroupReadsTheDefaults) {
    auto timer = MakeTimer();
    EXPECT_TRUE(timer->Reload(nullptr));
    EXPECT_EQ(timer->Period(), 15000u);
    EXPECT_EQ(timer->Override(), 0);
    EXPECT_TRUE(timer->IsActive());
    EXPECT_STREQ(timer->GetName(), "stats");
}

TEST_F(StatsTimerTest, ReloadRestartsOrStopsTheRunningTimerAndForgetsOldKeys) {
    auto timer = MakeTimer();
    Group first("NMS");
    first.SetValue("timeout", "60000");
    first.SetValue("rmtstat_override", "9");
    ASSERT_TRUE(timer->Reload(&first));
    ASSERT_TRUE(timer->IsActive());

    Group unmanaged("NMS");
    unmanaged.SetValue("is_nms_managed", "0");
    EXPECT_TRUE(timer->Reload(&unmanaged));
    EXPECT_FALSE(timer->IsActive());
    EXPECT_EQ(m_manager.TimeToNext(), Morvane::Timer::kNoTimer);
    EXPECT_EQ(timer->Period(), 15000u);
    EXPECT_EQ(timer->Override(), 0);

    EXPECT_TRUE(timer->Reload(&first));
    EXPECT_TRUE(timer->IsActive());
    EXPECT_EQ(timer->m_interval, 60000u);
}

TEST_F(StatsTimerTest, ReloadFailsWhenTheTimerCannotStart) {
    StatsTimer timer(&m_owner);  // no manager
    EXPECT_FALSE(timer.Reload(nullptr));
    EXPECT_FALSE(timer.IsActive());
    EXPECT_EQ(timer.Period(), 15000u);

    Group unmanaged("NMS");
    unmanaged.SetValue("is_nms_managed", "0");
    EXPECT_TRUE(timer.Reload(&unmanaged));
}

TEST_F(StatsTimerTest, ExpiryCallsTheCallbackWithOwnerAndTickOncePerPeriod) {
    auto timer = MakeTimer();
    Group group("NMS");
    group.SetValue("timeout", "20000");
    ASSERT_TRUE(timer->Reload(&group));

    // Without a callback an expiry does nothing but keep the timer going.
    Run(20000);
    EXPECT_TRUE(timer->IsActive());
    EXPECT_TRUE(m_recorder.calls.empty());

    timer->SetCallback(Bind());
    Run(20000);
    ASSERT_EQ(m_recorder.calls.size(), 1u);
    Run(20000);
    ASSERT_EQ(m_recorder.calls.size(), 2u);
    for (const Call& call : m_recorder.calls) EXPECT_EQ(call.owner, &m_owner);
    EXPECT_EQ(m_recorder.calls[1].tick - m_recorder.calls[0].tick, 20000u);
    EXPECT_LE(m_recorder.calls[1].tick, GetTickMs());

    timer->OnTimeout(1234);
    ASSERT_EQ(m_recorder.calls.size(), 3u);
    EXPECT_EQ(m_recorder.calls[2].tick, 1234u);
}

}  // namespace

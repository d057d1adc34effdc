#include "stack/manager/root_timer.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/loop/tick.h"

namespace Morvane {
namespace {

constexpr int64_t kIdleMs = 0x7FFFFFFF;

// A keeper that counts what it is asked to do.
class CountingKeeper : public TimeKeeper {
  public:
    bool AddTimer(BaseTimer* timer) override {
        ++m_adds;
        return TimeKeeper::AddTimer(timer);
    }
    bool RemoveTimer(BaseTimer* timer) override {
        ++m_removes;
        return TimeKeeper::RemoveTimer(timer);
    }
    int m_adds = 0;
    int m_removes = 0;
};

// A manager that rides its root timer as the stack managers do, on a keeper
// of the test's own, counting the owner calls the queue makes.
class Owner : public Timer::Manager {
  public:
    Owner(int kind, TimeKeeper* keeper) : Manager("owner", kind), m_root(this, "OwnerRoot") {
        m_root.m_keeper = keeper;
    }
    bool OnNextChanged() override {
        ++m_calls;
        m_root.Arm(TimeToNext());
        return true;
    }
    RootTimer m_root;
    int m_calls = 0;
};

class RootTimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTickDefaults();
        SetClock(&m_clock);
    }
    void TearDown() override {
        SetClock(nullptr);
        ResetTickDefaults();
    }
    // Puts the clock (and with it the tick: no offset) at ms since 1970.
    void SetClockMs(int64_t ms) { m_clock.SetTime(ms / 1000, ms % 1000 * 1000); }
    int64_t ClockUs() const { return m_clock.m_us; }
    static int64_t ExpiryUs(const RootTimer& root) {
        return static_cast<int64_t>(root.m_expiry_sec) * 1000000 + root.m_expiry_usec;
    }

    ManualClock m_clock;
};

// Timers of one delay started in one tick are all due at once: each cancel of
// the first still tells the owner, but the loop's timer stays as it was until
// the last one goes. Also across the tick's wrap, and whatever the queue kind.
TEST_F(RootTimerTest, CancellingTheFirstOfEqualTimersLeavesTheKeeperAlone) {
    // Ticks near the middle of the range, and two before the wrap, so that
    // both the due tick and the cancels lie past it.
    const int64_t kStarts[] = {1700000000250, 400 * (int64_t{1} << 32) + 0xFFFFFFFE};
    for (const int kind : {1, 0, 2}) {
        for (const int64_t start : kStarts) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " from " + std::to_string(start));
            SetClockMs(start);
            CountingKeeper keeper;
            Owner owner(kind, &keeper);
            std::vector<std::unique_ptr<Timer::CallbackTimer>> timers;
            for (int i = 0; i < 8; ++i) {
                timers.push_back(std::make_unique<Timer::CallbackTimer>("equal"));
                timers.back()->SetManager(&owner);
                ASSERT_TRUE(timers.back()->Start(5000));
            }
            EXPECT_EQ(owner.m_calls, 1);
            EXPECT_EQ(keeper.m_adds, 1);
            EXPECT_EQ(keeper.m_removes, 0);
            const int64_t expiry = ExpiryUs(owner.m_root);
            EXPECT_EQ(expiry, start * 1000 + 5000000);

            // A third of a millisecond each time: a fresh arming would show in
            // the expiry whether or not the tick moved.
            for (int i = 0; i + 1 < 8; ++i) {
                m_clock.AdvanceUs(333);
                timers[i]->Deactivate();
                EXPECT_EQ(owner.m_calls, 2 + i);
                EXPECT_EQ(keeper.m_adds, 1);
                EXPECT_EQ(keeper.m_removes, 0);
                EXPECT_EQ(ExpiryUs(owner.m_root), expiry);
                EXPECT_EQ(keeper.FirstTimer(), &owner.m_root);
            }

            m_clock.AdvanceUs(333);
            timers.back()->Deactivate();
            EXPECT_EQ(owner.m_calls, 9);
            EXPECT_EQ(keeper.m_adds, 2);
            EXPECT_EQ(keeper.m_removes, 1);
            EXPECT_TRUE(owner.m_root.m_scheduled);
            EXPECT_EQ(ExpiryUs(owner.m_root), ClockUs() + kIdleMs * 1000);
        }
    }
}

// Whatever moves the due time on the wall clock re-arms; what moves nothing
// does not. Each case starts with timer a due in 1000 ms and the counts taken
// after its setup.
TEST_F(RootTimerTest, ReArmsExactlyWhenTheDueTimeMovesOnTheWallClock) {
    struct Rig {
        CountingKeeper keeper;
        Owner owner{0, &keeper};
        Timer::CallbackTimer a{"a"};
        Timer::CallbackTimer b{"b"};
    };
    using Step = std::function<void(Rig&, ManualClock&)>;
    const Step nothing = [](Rig&, ManualClock&) {};
    const Step idle = [](Rig& rig, ManualClock&) { rig.a.Deactivate(); };
    struct Case {
        const char* name;
        Step setup;
        Step act;
        int adds;
        int removes;
        int64_t due_ms;  // from the clock after the step; -1: the expiry as before
    };
    const Case cases[] = {
        {"an earlier timer becomes first", nothing,
         [](Rig& rig, ManualClock&) { rig.b.Start(400); }, 1, 1, 400},
        {"the first goes and the next is later", [](Rig& rig, ManualClock&) { rig.b.Start(3000); },
         [](Rig& rig, ManualClock&) { rig.a.Deactivate(); }, 1, 1, 3000},
        {"the last timer goes", nothing, idle, 1, 1, kIdleMs},
        {"a timer starts on an idle manager", idle,
         [](Rig& rig, ManualClock&) { rig.b.Start(700); }, 1, 1, 700},
        {"an idle manager tells again", idle,
         [](Rig& rig, ManualClock&) { rig.owner.OnNextChanged(); }, 0, 0, -1},
        {"the same first tells again as time runs on", nothing,
         [](Rig& rig, ManualClock& clock) {
             clock.AdvanceUs(10250);
             rig.owner.OnNextChanged();
         },
         0, 0, -1},
        {"the clock is set ahead, the tick holds", nothing,
         [](Rig& rig, ManualClock& clock) {
             ASSERT_EQ(SetSystemTime(static_cast<int32_t>(clock.m_us / 1000000 + 3600)), 0);
             rig.owner.OnNextChanged();
         },
         1, 1, 1000},
        {"the clock is set back, the tick holds", nothing,
         [](Rig& rig, ManualClock& clock) {
             ASSERT_EQ(SetSystemTime(static_cast<int32_t>(clock.m_us / 1000000 - 86400)), 0);
             rig.owner.OnNextChanged();
         },
         1, 1, 1000},
        {"an idle manager's clock is set", idle,
         [](Rig& rig, ManualClock& clock) {
             ASSERT_EQ(SetSystemTime(static_cast<int32_t>(clock.m_us / 1000000 + 60)), 0);
             rig.owner.OnNextChanged();
         },
         1, 1, kIdleMs},
        {"the tick is moved back 200 ms, the clock holds", nothing,
         [](Rig& rig, ManualClock&) {
             // The new offset makes the tick read 200 less than now.
             AdjustTickOffset(200 - GetTickMs());
             rig.owner.OnNextChanged();
         },
         1, 1, 1200},
        {"an idle manager's timer fires", idle,
         [](Rig& rig, ManualClock& clock) {
             clock.AdvanceMs(kIdleMs);
             timeval now;
             GetWallClock(&now);
             ASSERT_EQ(rig.keeper.FireTimers(now), 1u);
         },
         1, 0, kIdleMs},
        {"the keeper lets it go", nothing,
         [](Rig& rig, ManualClock&) {
             rig.keeper.RemoveTimer(&rig.owner.m_root);
             rig.keeper.m_removes = 0;
             rig.owner.OnNextChanged();
         },
         1, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTickDefaults();
        SetClock(&m_clock);
        SetClockMs(1700000000250);
        Rig rig;
        rig.a.SetManager(&rig.owner);
        rig.b.SetManager(&rig.owner);
        ASSERT_TRUE(rig.a.Start(1000));
        c.setup(rig, m_clock);
        const int64_t before = ExpiryUs(rig.owner.m_root);
        rig.keeper.m_adds = 0;
        rig.keeper.m_removes = 0;
        const int calls = rig.owner.m_calls;

        c.act(rig, m_clock);
        EXPECT_GT(rig.owner.m_calls, calls);
        EXPECT_EQ(rig.keeper.m_adds, c.adds);
        EXPECT_EQ(rig.keeper.m_removes, c.removes);
        EXPECT_TRUE(rig.owner.m_root.m_scheduled);
        EXPECT_EQ(rig.keeper.Timers().Count(), 1u);
        EXPECT_EQ(ExpiryUs(rig.owner.m_root), c.due_ms < 0 ? before : ClockUs() + c.due_ms * 1000);
    }
}

}  // namespace
}  // namespace Morvane

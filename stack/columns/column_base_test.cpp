/*
 * Checks that a column works as a timer group nested in a parent manager. Member timers start on
 * the column, the column queues itself in the parent for the earliest of them, and the parent's
 * RunExpired fires them. A manual clock drives the time, so each expiry can be checked to the
 * tick.
 */
#include "stack/columns/column_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/loop/tick.h"

namespace {

using Morvane::Column::Base;
using Morvane::Timer::Manager;

// Accepts each change of the next expiry without acting on it, because the tests call RunExpired
// themselves.
class Root : public Manager {
  public:
    Root() : Manager("root", 0) {}
    bool OnNextChanged() override { return true; }
};

// Logs its name and the time passed in, as in "igmp@100", so one shared log shows both the order
// and the moment of firing.
class Member : public Morvane::Timer::Oneshot {
  public:
    Member(const char* name, std::vector<std::string>* log) : Oneshot(name), m_log(log) {}
    void OnTimeout(uint32_t now) override {
        m_log->push_back(std::string(GetName()) + "@" + std::to_string(now));
    }
    std::vector<std::string>* m_log;
};

class ColumnBase : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&m_clock);
        AdjustTickOffset(0);
    }
    // The defaults come back while m_clock still exists, as the clock is a member of the fixture.
    void TearDown() override { Morvane::ResetTickDefaults(); }

    Morvane::ManualClock m_clock;
};

TEST_F(ColumnBase, IsAHeadSearchedTimerGroupNamedAfterTheColumn) {
    Base column("eth0");
    EXPECT_STREQ(column.GetName(), "eth0");
    EXPECT_STREQ(column.GetType(), "Group");
    EXPECT_EQ(column.GetKind(), 0);
    EXPECT_EQ(column.m_queue, &column.m_head_queue);
}

TEST_F(ColumnBase, MemberTimersRunThroughTheStackManagersManager) {
    Root root;
    std::vector<std::string> log;
    {
        Base column("int0");
        column.SetManager(&root);
        // Declared after the column, so the members are destroyed before the manager they point
        // to.
        Member arp("arp", &log), igmp("igmp", &log);
        arp.SetManager(&column);
        igmp.SetManager(&column);
        ASSERT_TRUE(arp.Start(300));
        ASSERT_TRUE(igmp.Start(100));
        // The column waits in the parent's queue for its earliest member.
        EXPECT_TRUE(column.IsActive());
        EXPECT_EQ(root.TimeToNext(), 100u);

        m_clock.AdvanceMs(100);
        root.RunExpired();
        EXPECT_EQ(log, std::vector<std::string>{"igmp@100"});
        // The remaining member is due at 300 and the clock stands at 100, which leaves 200.
        EXPECT_EQ(root.TimeToNext(), 200u);

        // Out of the parent's queue, the members wait however long it takes.
        column.Deactivate();
        m_clock.AdvanceMs(500);
        root.RunExpired();
        EXPECT_EQ(log, std::vector<std::string>{"igmp@100"});
        // The arp timer was due at 300 but fires with 100 + 500 = 600: a member that fell due
        // while the column was out of the queue is run late, not lost.
        EXPECT_TRUE(column.Rearm());
        root.RunExpired();
        EXPECT_EQ(log, (std::vector<std::string>{"igmp@100", "arp@600"}));
        // With no member waiting, the column leaves the parent's queue by itself.
        EXPECT_FALSE(column.IsActive());
    }
    EXPECT_EQ(root.TimeToNext(), Morvane::Timer::kNoTimer);
}

}  // namespace

#include "foundation/loop/time_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Morvane::BaseTimer;
using Morvane::TimeKeeper;

timeval Tv(int32_t sec, int32_t usec = 0) {
    timeval tv{};
    tv.tv_sec = sec;
    tv.tv_usec = usec;
    return tv;
}

// Appends its name to a shared log when it expires, then runs an optional step.
class LogTimer : public BaseTimer {
  public:
    LogTimer(const char* name, std::vector<std::string>* log, TimeKeeper* keeper = nullptr)
        : BaseTimer(name, keeper), m_log(log) {}

    void At(int32_t sec, int32_t usec = 0) {
        m_expiry_sec = sec;
        m_expiry_usec = usec;
    }
    void Expire(const timeval& now) override {
        m_log->push_back(m_name);
        m_seen_now = now;
        if (m_on_expire) m_on_expire();
    }

    std::vector<std::string>* m_log;
    std::function<void()> m_on_expire;
    timeval m_seen_now{};
};

// The names in list order.
std::string Order(const TimeKeeper& keeper) {
    std::string names;
    const TimeKeeper::TimerList& list = keeper.Timers();
    for (const TimeKeeper::TimerList::Node* n = list.First(); n; n = list.Next(n)) {
        if (!names.empty()) names += ' ';
        names += n->m_value->m_name;
    }
    return names;
}

// Puts back the process-wide default keeper when the test ends.
class DefaultKeeperGuard {
  public:
    DefaultKeeperGuard() : m_saved(TimeKeeper::GetDefault()) { TimeKeeper::SetDefault(nullptr); }
    ~DefaultKeeperGuard() { TimeKeeper::SetDefault(m_saved); }

  private:
    TimeKeeper* m_saved;
};

class TimeKeeperTest : public ::testing::Test {
  protected:
    // Creates a timer due at (sec, usec) and adds it to the keeper.
    LogTimer* Add(const char* name, int32_t sec, int32_t usec = 0) {
        m_timers.push_back(std::make_unique<LogTimer>(name, &m_log, &m_keeper));
        LogTimer* t = m_timers.back().get();
        t->At(sec, usec);
        EXPECT_TRUE(m_keeper.AddTimer(t));
        return t;
    }

    std::vector<std::string> m_log;
    TimeKeeper m_keeper;  // destroyed after the timers below
    std::vector<std::unique_ptr<LogTimer>> m_timers;
};

TEST_F(TimeKeeperTest, KeepsTimersSortedBySecondsThenMicroseconds) {
    Add("c", 20, 5);
    Add("a", 10, 999999);
    Add("d", 30);
    Add("b", 20, 4);
    EXPECT_EQ(Order(m_keeper), "a b c d");
    EXPECT_EQ(m_keeper.FirstTimer()->m_name, std::string("a"));
}

// Seconds and microseconds compare as signed numbers, at their extremes too.
TEST_F(TimeKeeperTest, OrdersExpiriesAcrossTheWholeRangeOfBothFields) {
    Add("max", INT32_MAX, INT32_MAX);
    Add("zero", 0, 0);
    Add("min", INT32_MIN, INT32_MIN);
    Add("minus-one-usec", 0, -1);
    Add("minus-one-sec", -1, 999999);
    Add("huge-usec", 0, 2000000);
    Add("min-usec-max-sec", INT32_MAX, INT32_MIN);
    Add("zero-again", 0, 0);
    EXPECT_EQ(Order(m_keeper),
              "min minus-one-sec minus-one-usec zero-again zero huge-usec min-usec-max-sec max");
}

TEST_F(TimeKeeperTest, EqualExpiriesFireInReverseOrderOfAdding) {
    Add("first", 10);
    Add("second", 10);
    Add("third", 10);
    Add("later", 11);
    EXPECT_EQ(m_keeper.FireTimers(Tv(11)), 4u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"third", "second", "first", "later"}));
}

TEST_F(TimeKeeperTest, AddingNullOrScheduledTimerFailsAndKeepsThePlace) {
    EXPECT_FALSE(m_keeper.AddTimer(nullptr));
    LogTimer* a = Add("a", 10);
    Add("b", 20);
    a->At(30);  // a changed expiry does not move a scheduled timer
    EXPECT_FALSE(m_keeper.AddTimer(a));
    EXPECT_EQ(Order(m_keeper), "a b");
    EXPECT_TRUE(a->m_scheduled);
}

TEST_F(TimeKeeperTest, RemoveTakesOnlyScheduledTimers) {
    LogTimer* a = Add("a", 10);
    Add("b", 20);
    EXPECT_TRUE(m_keeper.RemoveTimer(a));
    EXPECT_FALSE(a->m_scheduled);
    EXPECT_FALSE(m_keeper.RemoveTimer(a));
    EXPECT_FALSE(m_keeper.RemoveTimer(nullptr));
    EXPECT_EQ(Order(m_keeper), "b");
    EXPECT_EQ(m_keeper.FireTimers(Tv(100)), 1u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"b"}));
}

TEST_F(TimeKeeperTest, WalkFiresOnlyDueTimersAndPassesNow) {
    LogTimer* exact = Add("exact", 10, 500);
    Add("one_usec_late", 10, 501);
    Add("next_second", 11, 0);
    Add("early", 9, 999999);
    const timeval now = Tv(10, 500);
    EXPECT_EQ(m_keeper.FireTimers(now), 2u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"early", "exact"}));
    EXPECT_FALSE(exact->m_scheduled);
    EXPECT_EQ(exact->m_seen_now.tv_usec, 500);
    EXPECT_EQ(Order(m_keeper), "one_usec_late next_second");
    EXPECT_EQ(m_keeper.FireTimers(now), 0u);
}

TEST_F(TimeKeeperTest, TimerRemovedByAnotherExpireDoesNotFire) {
    LogTimer* a = Add("a", 1);
    LogTimer* b = Add("b", 2);  // the cursor points here while a fires
    LogTimer* c = Add("c", 3);
    Add("d", 4);
    a->m_on_expire = [&] { EXPECT_TRUE(m_keeper.RemoveTimer(b)); };
    c->m_on_expire = [&] {
        // Destroying a scheduled timer takes it out too.
        m_timers.back().reset();
    };
    EXPECT_EQ(m_keeper.FireTimers(Tv(10)), 2u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(m_keeper.Timers().IsEmpty());
}

TEST_F(TimeKeeperTest, TimerDestroyingItselfInExpireIsSafe) {
    LogTimer* a = Add("a", 1);
    Add("b", 2);
    a->m_on_expire = [&] { m_timers.front().reset(); };
    EXPECT_EQ(m_keeper.FireTimers(Tv(10)), 2u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(TimeKeeperTest, TimerReaddedFromItsOwnExpire) {
    LogTimer* a = Add("a", 10);
    Add("b", 20);
    a->m_on_expire = [&] {
        EXPECT_FALSE(a->m_scheduled);  // cleared before Expire
        a->At(15);
        EXPECT_TRUE(m_keeper.AddTimer(a));
    };
    EXPECT_EQ(m_keeper.FireTimers(Tv(12)), 1u);
    EXPECT_EQ(Order(m_keeper), "a b");
    EXPECT_TRUE(a->m_scheduled);
    a->m_on_expire = nullptr;
    EXPECT_EQ(m_keeper.FireTimers(Tv(15)), 1u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "a"}));
}

TEST_F(TimeKeeperTest, DueTimerAddedInFrontOfTheCursorWaitsForTheNextWalk) {
    LogTimer* a = Add("a", 10);
    Add("b", 20);
    Add("c", 50);
    std::unique_ptr<LogTimer> front = std::make_unique<LogTimer>("front", &m_log, &m_keeper);
    std::unique_ptr<LogTimer> behind = std::make_unique<LogTimer>("behind", &m_log, &m_keeper);
    a->m_on_expire = [&] {
        front->At(5);    // due, but placed before b, where the cursor is
        behind->At(25);  // due and after the cursor: reached in this walk
        EXPECT_TRUE(m_keeper.AddTimer(front.get()));
        EXPECT_TRUE(m_keeper.AddTimer(behind.get()));
        // Re-added with a due expiry: in front of the cursor as well.
        a->At(10);
        EXPECT_TRUE(m_keeper.AddTimer(a));
    };
    EXPECT_EQ(m_keeper.FireTimers(Tv(30)), 3u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b", "behind"}));
    EXPECT_EQ(Order(m_keeper), "front a c");

    a->m_on_expire = nullptr;
    m_log.clear();
    EXPECT_EQ(m_keeper.FireTimers(Tv(30)), 2u);
    EXPECT_EQ(m_log, (std::vector<std::string>{"front", "a"}));
}

TEST_F(TimeKeeperTest, FireNextFiresOneDueTimer) {
    EXPECT_FALSE(m_keeper.FireNext(Tv(100)));
    Add("a", 10);
    Add("b", 20);
    EXPECT_FALSE(m_keeper.FireNext(Tv(9)));
    EXPECT_TRUE(m_keeper.FireNext(Tv(100)));  // b remains
    EXPECT_FALSE(m_keeper.FireNext(Tv(100)));
    EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(m_keeper.Timers().IsEmpty());
}

TEST_F(TimeKeeperTest, DestroyedTimerLeavesItsKeeper) {
    Add("a", 10);
    Add("b", 20);
    m_timers.front().reset();
    EXPECT_EQ(Order(m_keeper), "b");
}

// Records the lock depth seen by each Expire and checks the calls balance.
class LockingKeeper : public TimeKeeper {
  public:
    void Lock() override { ++m_depth; }
    void Unlock() override {
        --m_depth;
        EXPECT_GE(m_depth, 0);
    }
    int m_depth = 0;
};

TEST(TimeKeeper, WalkRunsUnderLockAndBalancesIt) {
    LockingKeeper keeper;
    std::vector<std::string> log;
    LogTimer a("a", &log, &keeper);
    LogTimer b("b", &log, &keeper);
    a.At(1);
    b.At(2);
    int depth_in_expire = -1;
    a.m_on_expire = [&] {
        depth_in_expire = keeper.m_depth;
        keeper.RemoveTimer(&b);
    };
    EXPECT_TRUE(keeper.AddTimer(&a));
    EXPECT_TRUE(keeper.AddTimer(&b));
    EXPECT_EQ(keeper.m_depth, 0);
    EXPECT_EQ(keeper.FireTimers(Tv(5)), 1u);
    EXPECT_EQ(depth_in_expire, 1);
    EXPECT_EQ(keeper.m_depth, 0);
    EXPECT_FALSE(keeper.FireNext(Tv(5)));
    EXPECT_EQ(keeper.m_depth, 0);
}

TEST(TimeKeeper, NullKeeperMeansTheDefaultKeeper) {
    DefaultKeeperGuard guard;
    std::vector<std::string> log;
    {
        // No default keeper: a timer without a keeper is simply never held.
        LogTimer orphan("orphan", &log);
        EXPECT_EQ(orphan.Keeper(), nullptr);
    }
    TimeKeeper keeper;
    TimeKeeper::SetDefault(&keeper);
    {
        LogTimer t("t", &log);
        EXPECT_EQ(t.Keeper(), &keeper);
        t.At(10);
        EXPECT_TRUE(t.Keeper()->AddTimer(&t));
        EXPECT_EQ(Order(keeper), "t");
    }
    EXPECT_TRUE(keeper.Timers().IsEmpty());  // its destructor went to the default keeper
}

TEST(TimeKeeper, TimerAddedToAnotherKeeperLeavesTheOneHoldingIt) {
    std::vector<std::string> log;
    TimeKeeper named;
    TimeKeeper other;
    {
        LogTimer t("t", &log, &named);
        t.At(10);
        EXPECT_TRUE(other.AddTimer(&t));
        EXPECT_EQ(t.m_keeper, &other);
        EXPECT_FALSE(named.RemoveTimer(&t));  // not held there
        EXPECT_TRUE(t.m_scheduled);
    }
    EXPECT_TRUE(other.Timers().IsEmpty());
}

// Thousands of adds, removals and firing walks over a few expiries, so that
// runs of equal timers form, grow and lose their first, middle and last
// members; after every step the list must be what the plain rule gives: each
// new timer after the last one strictly earlier, due timers fired from the
// front.
TEST_F(TimeKeeperTest, ManyOperationsKeepTheOrderThePlainRuleGives) {
    constexpr int kTimers = 40;
    for (int i = 0; i < kTimers; ++i)
        m_timers.push_back(std::make_unique<LogTimer>("t", &m_log, &m_keeper));
    std::vector<std::string> names(kTimers);
    for (int i = 0; i < kTimers; ++i) {
        names[i] = "t" + std::to_string(i);
        m_timers[i]->m_name = names[i].c_str();
    }
    // The model: timers in expected list order, with their expiries.
    std::vector<std::pair<LogTimer*, std::pair<int32_t, int32_t>>> model;
    auto expected = [&] {
        std::string order;
        for (const auto& entry : model) {
            if (!order.empty()) order += ' ';
            order += entry.first->m_name;
        }
        return order;
    };
    std::mt19937 random(7);
    int32_t now_sec = 100;
    for (int step = 0; step < 5000; ++step) {
        LogTimer* t = m_timers[random() % kTimers].get();
        const uint32_t what = random() % 10;
        if (what < 6) {
            const std::pair<int32_t, int32_t> expiry{now_sec + int32_t(random() % 4),
                                                     int32_t(random() % 2) * 500000};
            const bool fresh = !t->m_scheduled;
            if (fresh) t->At(expiry.first, expiry.second);
            EXPECT_EQ(m_keeper.AddTimer(t), fresh);
            if (fresh) {
                auto at = model.begin();
                while (at != model.end() && at->second < expiry) ++at;
                model.insert(at, {t, expiry});
            }
        } else if (what < 9) {
            auto at = std::find_if(model.begin(), model.end(),
                                   [t](const auto& entry) { return entry.first == t; });
            EXPECT_EQ(m_keeper.RemoveTimer(t), at != model.end());
            if (at != model.end()) model.erase(at);
        } else {
            now_sec += int32_t(random() % 2);
            const timeval now = Tv(now_sec, int32_t(random() % 2) * 500000);
            uint32_t due = 0;
            while (due < model.size() &&
                   model[due].second <= std::pair<int32_t, int32_t>{now_sec, now.tv_usec})
                ++due;
            EXPECT_EQ(m_keeper.FireTimers(now), due);
            model.erase(model.begin(), model.begin() + due);
        }
        ASSERT_EQ(Order(m_keeper), expected()) << "after step " << step;
    }
}

TEST(TimeKeeper, KeeperDestroyedFirstReleasesItsTimers) {
    DefaultKeeperGuard guard;
    std::vector<std::string> log;
    LogTimer t("t", &log);
    {
        auto keeper = std::make_unique<TimeKeeper>();
        TimeKeeper::SetDefault(keeper.get());
        t.At(10);
        EXPECT_TRUE(keeper->AddTimer(&t));
    }
    EXPECT_FALSE(t.m_scheduled);
    EXPECT_EQ(t.m_keeper, nullptr);
    EXPECT_EQ(TimeKeeper::GetDefault(), nullptr);  // no dangling default
    // t's destructor at the end of the test must not reach the dead keeper.
}

}  // namespace

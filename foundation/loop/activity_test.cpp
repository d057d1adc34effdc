/*
 * Drives an ActivityList from outside and from within running callbacks, and checks which
 * activities ran, in what order, and what stays queued. A Job owns an ActivityHold whose callback
 * appends the job's name to a log, so the log contents show the run order. The optional m_step is
 * where a test adds, removes or destroys activities in the middle of a run. The fixture's RunAll
 * empties the log before one pass, so an expectation sees that pass alone, while the tests without
 * the fixture keep a log that accumulates.
 */
#include "foundation/loop/activity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Morvane::ActivityHold;

// An activity whose callback logs its name, runs an optional step and answers
// with m_done.
class Job {
  public:
    // The callback keeps a raw pointer to this Job, so the Job must stay at one address; the
    // ActivityHold member, which cannot be copied, rules out copying it.
    Job(const char* name, std::vector<std::string>* log)
        : m_name(name), m_log(log), m_activity(MakeCallback(this, &Job::Run), name) {}

    // The answer is read into a local before the step runs, so a step that changed m_done would
    // affect the next run and not this one.
    bool Run() {
        ++m_runs;
        m_log->push_back(m_name);
        const bool done = m_done;
        // The step may destroy this job: nothing of it is touched afterwards.
        if (m_step) m_step();
        return done;
    }

    std::string m_name;
    std::vector<std::string>* m_log;
    ActivityHold m_activity;
    bool m_done = false;
    int m_runs = 0;
    std::function<void()> m_step;
};

class ActivityListTest : public ::testing::Test {
  protected:
    // The returned pointer stays valid as m_jobs grows, because the vector moves the unique_ptrs
    // and not the jobs. Tests index m_jobs in creation order and free a job by resetting its slot,
    // which leaves the other indexes unchanged.
    Job* NewJob(const char* name) {
        m_jobs.push_back(std::make_unique<Job>(name, &m_log));
        return m_jobs.back().get();
    }
    std::vector<std::string> RunAll() {
        m_log.clear();
        m_list.RunAll();
        return m_log;
    }
    using Log = std::vector<std::string>;

    Log m_log;
    ActivityList m_list;
    // Declared last and so destroyed first: activities still queued leave m_list while it exists.
    std::vector<std::unique_ptr<Job>> m_jobs;
};

TEST_F(ActivityListTest, UnfinishedActivityRunsOncePerRunInQueueOrder) {
    Job* a = NewJob("a");
    Job* b = NewJob("b");
    Job* c = NewJob("c");
    for (Job* j : {a, b, c}) EXPECT_TRUE(m_list.Add(&j->m_activity));
    EXPECT_TRUE(m_list.HasWork());
    EXPECT_EQ(RunAll(), (Log{"a", "b", "c"}));
    // b runs once more after this, since its next callback is what reads the flag; that true
    // answer keeps it out of the third run.
    b->m_done = true;
    EXPECT_EQ(RunAll(), (Log{"a", "b", "c"}));
    EXPECT_FALSE(b->m_activity.IsQueued());
    EXPECT_EQ(RunAll(), (Log{"a", "c"}));
    a->m_done = c->m_done = true;
    EXPECT_EQ(RunAll(), (Log{"a", "c"}));
    EXPECT_FALSE(m_list.HasWork());
    EXPECT_EQ(RunAll(), Log{});
}

TEST_F(ActivityListTest, AddRefusesNullAndDoesNotQueueTwice) {
    Job* a = NewJob("a");
    EXPECT_FALSE(m_list.Add(nullptr));
    EXPECT_FALSE(m_list.HasWork());
    EXPECT_TRUE(m_list.Add(&a->m_activity));
    EXPECT_TRUE(m_list.Add(&a->m_activity));
    EXPECT_EQ(a->m_activity.m_owner, &m_list);
    EXPECT_EQ(RunAll(), (Log{"a"}));
    // Now on the other internal list: still queued only once.
    EXPECT_TRUE(m_list.Add(&a->m_activity));
    EXPECT_EQ(RunAll(), (Log{"a"}));

    ActivityList other;
    EXPECT_FALSE(other.Add(&a->m_activity));  // one list at a time
    EXPECT_FALSE(other.HasWork());
}

TEST_F(ActivityListTest, ActivityQueuedDuringARunWaitsForTheNext) {
    Job* a = NewJob("a");
    Job* late = NewJob("late");
    a->m_done = true;
    a->m_step = [&] { EXPECT_TRUE(m_list.Add(&late->m_activity)); };
    m_list.Add(&a->m_activity);
    EXPECT_EQ(RunAll(), (Log{"a"}));
    EXPECT_TRUE(m_list.HasWork());
    EXPECT_EQ(RunAll(), (Log{"late"}));
}

TEST_F(ActivityListTest, ActivityWithoutCallbackCountsAsDone) {
    ActivityHold empty(CallbackBufferRtHandle(), "empty");
    EXPECT_TRUE(m_list.Add(&empty));
    m_list.RunAll();
    EXPECT_FALSE(empty.IsQueued());
    EXPECT_FALSE(m_list.HasWork());
}

TEST_F(ActivityListTest, ReaddingItselfDuringItsRunQueuesItOnce) {
    Job* a = NewJob("a");
    Job* b = NewJob("b");
    a->m_step = [&] { EXPECT_TRUE(m_list.Add(&a->m_activity)); };  // and answers not done
    m_list.Add(&a->m_activity);
    m_list.Add(&b->m_activity);
    EXPECT_EQ(RunAll(), (Log{"a", "b"}));
    // The text of %p varies by platform, so the expected dump is formatted with the same
    // specifier. a comes first because it queued itself during its callback, before b was queued
    // again.
    char expected[200];
    snprintf(expected, sizeof expected,
             "Current activities: 0\nNew activities: 2\n %p - a\n %p - b\n",
             static_cast<void*>(&a->m_activity), static_cast<void*>(&b->m_activity));
    EXPECT_STREQ(m_list.ToString().c_str(), expected);
    EXPECT_EQ(RunAll(), (Log{"a", "b"}));
    EXPECT_EQ(RunAll(), (Log{"a", "b"}));

    // Done, but queued again by its own callback: it runs once more.
    a->m_done = true;
    EXPECT_EQ(RunAll(), (Log{"a", "b"}));
    // The previous run left a queued through its step. Without the step its done answer now
    // stands, so it runs in the next pass and is gone from the one after.
    a->m_step = nullptr;
    EXPECT_EQ(RunAll(), (Log{"a", "b"}));
    EXPECT_EQ(RunAll(), (Log{"b"}));
}

TEST_F(ActivityListTest, RemovingItselfDuringItsRunEndsIt) {
    Job* a = NewJob("a");
    Job* b = NewJob("b");
    a->m_step = [&] { EXPECT_TRUE(m_list.Remove(&a->m_activity)); };  // answers not done
    m_list.Add(&a->m_activity);
    m_list.Add(&b->m_activity);
    EXPECT_EQ(RunAll(), (Log{"a", "b"}));
    EXPECT_FALSE(a->m_activity.IsQueued());
    EXPECT_EQ(RunAll(), (Log{"b"}));

    // Removed and then added again within one callback: queued.
    a->m_step = [&] {
        m_list.Remove(&a->m_activity);
        m_list.Add(&a->m_activity);
    };
    // b was queued again by the last run, so a now goes behind it and the order becomes b, a.
    m_list.Add(&a->m_activity);
    EXPECT_EQ(RunAll(), (Log{"b", "a"}));
    EXPECT_TRUE(a->m_activity.IsQueued());

    // Added and then removed: gone.
    a->m_step = [&] {
        m_list.Add(&a->m_activity);
        m_list.Remove(&a->m_activity);
    };
    EXPECT_EQ(RunAll(), (Log{"b", "a"}));
    EXPECT_FALSE(a->m_activity.IsQueued());
}

TEST_F(ActivityListTest, DestroyingItselfDuringItsRunIsSafe) {
    Job* a = NewJob("a");
    Job* b = NewJob("b");
    // The first slot is a, so its ActivityHold goes away in the middle of its own callback; the
    // pointer a dangles from then on, and the rest of the test relies on b alone.
    a->m_step = [&] { m_jobs.front().reset(); };
    m_list.Add(&a->m_activity);
    m_list.Add(&b->m_activity);
    EXPECT_EQ(RunAll(), (Log{"a", "b"}));
    EXPECT_EQ(RunAll(), (Log{"b"}));
}

TEST_F(ActivityListTest, RemovingOrDestroyingAnotherQueuedActivity) {
    Job* a = NewJob("a");
    Job* b = NewJob("b");
    Job* c = NewJob("c");
    Job* d = NewJob("d");
    a->m_step = [&] {
        EXPECT_TRUE(m_list.Remove(&b->m_activity));
        m_jobs[2].reset();  // c
    };
    for (Job* j : {a, b, c, d}) m_list.Add(&j->m_activity);
    EXPECT_EQ(RunAll(), (Log{"a", "d"}));
    // The step has to go before the next run: b is no longer queued, so its Remove would return
    // false and fail the expectation.
    a->m_step = nullptr;
    EXPECT_EQ(RunAll(), (Log{"a", "d"}));
    EXPECT_FALSE(b->m_activity.IsQueued());
}

TEST_F(ActivityListTest, RemoveAndDestroyOutsideARun) {
    Job* a = NewJob("a");
    Job* b = NewJob("b");
    EXPECT_FALSE(m_list.Remove(nullptr));
    EXPECT_FALSE(m_list.Remove(&a->m_activity));
    m_list.Add(&a->m_activity);
    m_list.Add(&b->m_activity);
    EXPECT_TRUE(m_list.Remove(&a->m_activity));
    EXPECT_FALSE(m_list.Remove(&a->m_activity));
    m_jobs[1].reset();  // b leaves the list with its destruction
    EXPECT_FALSE(m_list.HasWork());
    EXPECT_EQ(RunAll(), Log{});
}

TEST(ActivityList, DestroyedListLeavesItsActivitiesAlive) {
    std::vector<std::string> log;
    Job a("a", &log);
    Job b("b", &log);
    {
        ActivityList list;
        list.Add(&a.m_activity);
        // a answers not done and is queued again, so the list is destroyed holding both a and b,
        // though b has not run.
        list.RunAll();
        list.Add(&b.m_activity);
        EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    }
    EXPECT_FALSE(a.m_activity.IsQueued());
    EXPECT_FALSE(b.m_activity.IsQueued());
    // The owner must be cleared as well as the link, or a would keep pointing at a destroyed list.
    EXPECT_EQ(a.m_activity.m_owner, nullptr);
    ActivityList again;
    EXPECT_TRUE(again.Add(&a.m_activity));
}

TEST(ActivityList, TextListsBothListsWithAddressAndName) {
    std::vector<std::string> log;
    Job first("first", &log);
    Job second("second", &log);
    Job third("third", &log);
    ActivityList list;
    EXPECT_STREQ(list.ToString().c_str(), "Current activities: 0\nNew activities: 0\n");

    list.Add(&first.m_activity);
    list.Add(&second.m_activity);
    // During a run, the not-yet-run activities are on the current list and
    // what is queued meanwhile on the new one.
    std::string during;
    // While first runs it is in neither list, so this snapshot shows second waiting and third
    // newly queued.
    first.m_step = [&] {
        list.Add(&third.m_activity);
        during = list.ToString().c_str();
    };
    list.RunAll();
    char expected[300];
    snprintf(expected, sizeof expected,
             "Current activities: 1\n %p - second\nNew activities: 1\n %p - third\n",
             static_cast<void*>(&second.m_activity), static_cast<void*>(&third.m_activity));
    EXPECT_EQ(during, expected);
    // third was queued during first's callback, first when that callback returned, and second
    // after its own run, which gives this order.
    snprintf(expected, sizeof expected,
             "Current activities: 0\nNew activities: 3\n %p - third\n %p - first\n %p - second\n",
             static_cast<void*>(&third.m_activity), static_cast<void*>(&first.m_activity),
             static_cast<void*>(&second.m_activity));
    EXPECT_STREQ(list.ToString().c_str(), expected);
}

TEST(ActivityHold, SharesItsCallbackAndName) {
    std::vector<std::string> log;
    Job job("job", &log);
    CallbackBufferRtHandle callback = job.m_activity.m_callback;
    EXPECT_EQ(callback->m_ref_count, 2);
    Morvane::string name("shared");
    {
        ActivityHold hold(callback, name);
        EXPECT_EQ(callback->m_ref_count, 3);
        EXPECT_STREQ(hold.m_name.c_str(), "shared");
        EXPECT_EQ(hold.m_owner, nullptr);
        EXPECT_EQ(hold.m_node.m_value, &hold);
    }
    EXPECT_EQ(callback->m_ref_count, 2);
}

}  // namespace

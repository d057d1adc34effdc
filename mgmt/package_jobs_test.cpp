/*
 * Drives a PackageJobGate with a manual clock and a TimeKeeper of its own instead of the event
 * loop. Nothing fires until a test calls RunLoop, so a test can look at the state between a job's
 * end and the loop's next pass. The callbacks append letters to m_ran, which shows both their
 * order and any repetition.
 */
#include "mgmt/package_jobs.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/loop/tick.h"

namespace Morvane {
namespace {

class PackageJobGateTest : public ::testing::Test {
  protected:
    void SetUp() override { SetClock(&m_clock); }
    void TearDown() override { SetClock(nullptr); }
    // The time is read once, so the loop ends when the keeper has nothing more to fire for that
    // instant.
    void RunLoop() {
        timeval now;
        GetWallClock(&now);
        while (m_keeper.FireNext(now)) {
        }
    }

    ManualClock m_clock;
    TimeKeeper m_keeper;
    // Declared after m_keeper, whose address it takes, and so destroyed before it.
    PackageJobGate m_gate{&m_keeper};
    std::string m_ran;
};

TEST_F(PackageJobGateTest, CallbacksOfOverlappingJobsRunOnceInOrderAfterTheLastEnds) {
    m_gate.BeginJob();
    m_gate.CallWhenJobsDone([this] { m_ran += "a"; });
    m_gate.BeginJob();
    m_gate.CallWhenJobsDone([this] { m_ran += "b"; });
    EXPECT_TRUE(m_gate.IsJobActive());
    m_gate.EndJob(false);
    RunLoop();
    EXPECT_EQ(m_ran, "") << "one job still runs";
    m_gate.CallWhenJobsDone([this] { m_ran += "c"; });
    m_gate.EndJob(true);
    EXPECT_FALSE(m_gate.IsJobActive());
    EXPECT_EQ(m_ran, "") << "not from inside the job's end";
    RunLoop();
    EXPECT_EQ(m_ran, "abc");
    RunLoop();
    // Had the first run left its callbacks queued, this further job would turn the string into
    // "abcabc".
    m_gate.BeginJob();
    m_gate.EndJob(false);
    RunLoop();
    EXPECT_EQ(m_ran, "abc");
    EXPECT_EQ(m_gate.QueuedForTest(), 0u);
}

TEST_F(PackageJobGateTest, AJobBegunBeforeTheLoopRunsHoldsTheCallbacksBack) {
    m_gate.BeginJob();
    m_gate.CallWhenJobsDone([this] { m_ran += "a"; });
    m_gate.EndJob(true);
    m_gate.BeginJob();
    RunLoop();
    EXPECT_EQ(m_ran, "");
    m_gate.EndJob(false);
    RunLoop();
    EXPECT_EQ(m_ran, "a");
}

TEST_F(PackageJobGateTest, ACallbackQueuedWithoutAJobRunsFromTheLoop) {
    m_gate.CallWhenJobsDone([this] {
        m_ran += "a";
        // Queued from a callback: runs on a later pass, once.
        m_gate.CallWhenJobsDone([this] { m_ran += "b"; });
    });
    EXPECT_EQ(m_ran, "");
    RunLoop();
    // Only the first letter is fixed here: "b" may run in this RunLoop or in the next.
    EXPECT_EQ(m_ran.substr(0, 1), "a");
    RunLoop();
    EXPECT_EQ(m_ran, "ab");
}

TEST_F(PackageJobGateTest, RemembersAFlashAndIgnoresAnUnmatchedEnd) {
    EXPECT_FALSE(m_gate.WasPackageFlashed());
    // The unmatched end must neither record its success nor take the unsigned count below 0.
    m_gate.EndJob(true);
    EXPECT_FALSE(m_gate.WasPackageFlashed());
    EXPECT_EQ(m_gate.ActiveJobsForTest(), 0u);
    m_gate.BeginJob();
    m_gate.EndJob(false);
    EXPECT_FALSE(m_gate.WasPackageFlashed());
    m_gate.BeginJob();
    m_gate.EndJob(true);
    m_gate.BeginJob();
    m_gate.EndJob(false);
    EXPECT_TRUE(m_gate.WasPackageFlashed());
}

}  // namespace
}  // namespace Morvane

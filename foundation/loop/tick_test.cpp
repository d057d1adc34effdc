#include "foundation/loop/tick.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/sys_path.h"

namespace {

using Morvane::ManualClock;

// Every test starts at program-load state with a manual clock installed.
class TickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&m_clock);
    }
    void TearDown() override { Morvane::ResetTickDefaults(); }

    ManualClock m_clock;
};

TEST_F(TickTest, TickFollowsTheWallClockInMilliseconds) {
    // Offset 0: the tick is the wall clock's milliseconds reduced to 32 bits.
    m_clock.SetTime(1000000000, 123999);
    EXPECT_EQ(GetTickMs(), static_cast<uint32_t>(1000000000123LL));
    m_clock.AdvanceUs(1);  // microseconds below one millisecond are truncated
    EXPECT_EQ(GetTickMs(), static_cast<uint32_t>(1000000000124LL));
}

TEST_F(TickTest, AdjustTickOffsetWithZeroStartsTheTickAtZero) {
    m_clock.SetTime(1700000000, 456789);
    AdjustTickOffset(0);
    EXPECT_EQ(GetTickMs(), 0u);
    m_clock.AdvanceMs(1500);
    EXPECT_EQ(GetTickMs(), 1500u);
}

TEST_F(TickTest, SetSystemTimeKeepsTheTickContinuous) {
    m_clock.SetTime(1700000000, 250000);
    AdjustTickOffset(0);
    m_clock.AdvanceMs(5000);
    ASSERT_EQ(GetTickMs(), 5000u);

    // An hour back: the tick does not drop by 3600000.
    EXPECT_EQ(SetSystemTime(1700000005 - 3600), 0);
    timeval now{};
    Morvane::GetWallClock(&now);
    EXPECT_EQ(now.tv_sec, 1700000005 - 3600);
    EXPECT_EQ(now.tv_usec, 0);
    EXPECT_EQ(GetTickMs(), 5000u);
    m_clock.AdvanceMs(20);
    EXPECT_EQ(GetTickMs(), 5020u);

    // And forward again by a day.
    EXPECT_EQ(SetSystemTime(1700000005 + 86400), 0);
    EXPECT_EQ(GetTickMs(), 5020u);
}

TEST_F(TickTest, FailedClockChangesLeaveTheTickAlone) {
    AdjustTickOffset(0);
    m_clock.AdvanceMs(700);
    const int64_t before = m_clock.m_us;

    m_clock.FailNextChange();
    EXPECT_EQ(SetSystemTime(12345), -1);
    EXPECT_EQ(m_clock.m_us, before);
    EXPECT_EQ(GetTickMs(), 700u);

    m_clock.FailNextChange();
    EXPECT_EQ(SlewSystemTime(12345), -1);
    EXPECT_EQ(GetTickMs(), 700u);
}

TEST_F(TickTest, ManualClockFailuresSetTheChosenErrno) {
    m_clock.SetTime(1700000000, 0);

    errno = 0;
    m_clock.FailNextChange(EIO);
    EXPECT_EQ(SlewSystemTime(1700000010), -1);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    m_clock.FailNextChange();
    EXPECT_EQ(SetSystemTime(1700000010), -1);
    EXPECT_EQ(errno, EPERM);

    // A slew failure is kept for the next slew: a step in between succeeds.
    m_clock.FailNextSlew(EINVAL);
    EXPECT_EQ(SetSystemTime(1700000020), 0);
    errno = 0;
    EXPECT_EQ(SlewSystemTime(1700000030), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(m_clock.m_us / 1000000, 1700000020);
    EXPECT_EQ(SlewSystemTime(1700000030), 0);
    EXPECT_EQ(m_clock.m_us / 1000000, 1700000030);

    // Both pending: the slew takes its own, the step after it the other.
    m_clock.FailNextSlew(EINVAL);
    m_clock.FailNextChange(EACCES);
    EXPECT_EQ(SlewSystemTime(1700000040), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(SetSystemTime(1700000040), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(m_clock.m_us / 1000000, 1700000030);
}

TEST_F(TickTest, ManualClockRefusesASlewBeyondItsRange) {
    m_clock.SetTime(1700000000, 0);
    m_clock.m_max_slew_us = 2145LL * 1000000;

    EXPECT_EQ(SlewSystemTime(1700000000 + 2145), 0);
    EXPECT_EQ(SlewSystemTime(1700000000), 0);
    EXPECT_EQ(m_clock.m_us / 1000000, 1700000000);
    // A pending change failure is left for the step that follows.
    m_clock.FailNextChange(EIO);
    for (int32_t target : {1700000000 + 2146, 1700000000 - 2146}) {
        errno = 0;
        EXPECT_EQ(SlewSystemTime(target), -1) << target;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(m_clock.m_us / 1000000, 1700000000);
    EXPECT_EQ(SetSystemTime(1800000000), -1);
    EXPECT_EQ(errno, EIO);
    // A step is not bound by the range.
    EXPECT_EQ(SetSystemTime(1800000000), 0);
    EXPECT_EQ(m_clock.m_us / 1000000, 1800000000);
}

TEST_F(TickTest, SlewSystemTimeMovesByWholeSecondsAndKeepsTheTick) {
    m_clock.SetTime(1700000000, 300000);
    AdjustTickOffset(0);
    m_clock.AdvanceMs(42);

    // The manual clock applies the whole adjustment at once.
    EXPECT_EQ(SlewSystemTime(1700000000 - 90), 0);
    EXPECT_EQ(m_clock.m_us, (1700000000LL - 90) * 1000000 + 342000);
    EXPECT_EQ(GetTickMs(), 42u);
    m_clock.AdvanceMs(8);
    EXPECT_EQ(GetTickMs(), 50u);
}

TEST_F(TickTest, TickWrapsFromTheTopToZero) {
    // Wall milliseconds one below 2^32.
    m_clock.SetTime(4294967, 295000);
    EXPECT_EQ(GetTickMs(), 4294967295u);
    m_clock.AdvanceMs(1);
    EXPECT_EQ(GetTickMs(), 0u);
    m_clock.AdvanceMs(9);
    EXPECT_EQ(GetTickMs(), 9u);
    EXPECT_EQ(GetTickMs() - 4294967295u, 10u);
}

TEST_F(TickTest, AdjustTickOffsetAppliesItsFormula) {
    m_clock.SetTime(1700000000, 0);
    AdjustTickOffset(0);
    m_clock.AdvanceMs(30);
    // offset = tick + delta, so the tick becomes wall - tick - delta.
    const uint32_t wall = static_cast<uint32_t>(1700000000030LL);
    AdjustTickOffset(5);
    EXPECT_EQ(GetTickMs(), wall - 35u);
}

TEST_F(TickTest, AdjustTickOffsetCanPlaceTheTickJustBeforeTheWrap) {
    m_clock.SetTime(1700000000, 0);
    AdjustTickOffset(3);  // tick = -3
    EXPECT_EQ(GetTickMs(), 4294967293u);
    m_clock.AdvanceMs(3);
    EXPECT_EQ(GetTickMs(), 0u);
}

// Sets MORVANE_SYSROOT for one test and puts back what was there before.
class SysRootGuard {
  public:
    explicit SysRootGuard(const char* value) {
        if (const char* old = getenv(Morvane::kSysRootVariable)) m_old = old;
        setenv(Morvane::kSysRootVariable, value, 1);
    }
    ~SysRootGuard() {
        if (m_old)
            setenv(Morvane::kSysRootVariable, m_old->c_str(), 1);
        else
            unsetenv(Morvane::kSysRootVariable);
    }

  private:
    std::optional<std::string> m_old;
};

int64_t HostSeconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

TEST(TickSystemClockTest, OnASimulatedBoardOnlyTheProcessViewMoves) {
    Morvane::ResetTickDefaults();
    SysRootGuard root("/tmp/morvane-tick-test-root");

    AdjustTickOffset(0);
    const int64_t host_before = HostSeconds();
    const uint32_t tick_before = GetTickMs();

    EXPECT_EQ(SetSystemTime(static_cast<int32_t>(host_before - 3600)), 0);

    timeval seen{};
    Morvane::GetWallClock(&seen);
    EXPECT_NEAR(static_cast<double>(seen.tv_sec), static_cast<double>(host_before - 3600), 2.0);
    // The host's clock did not move.
    EXPECT_NEAR(static_cast<double>(HostSeconds()), static_cast<double>(host_before), 2.0);
    // And the tick went on.
    EXPECT_LT(GetTickMs() - tick_before, 2000u);

    // A slew is applied to the view at once and never pending.
    EXPECT_EQ(SlewSystemTime(static_cast<int32_t>(seen.tv_sec + 7200)), 0);
    Morvane::GetWallClock(&seen);
    EXPECT_NEAR(static_cast<double>(seen.tv_sec), static_cast<double>(host_before + 3600), 2.0);
    EXPECT_NEAR(static_cast<double>(HostSeconds()), static_cast<double>(host_before), 2.0);
    EXPECT_LT(GetTickMs() - tick_before, 2000u);

    Morvane::ResetTickDefaults();
    Morvane::GetWallClock(&seen);
    EXPECT_NEAR(static_cast<double>(seen.tv_sec), static_cast<double>(HostSeconds()), 2.0);
}

}  // namespace

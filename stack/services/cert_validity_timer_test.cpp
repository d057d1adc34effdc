/*
 * Drives the timer with a manual clock and a manager that runs only when told to, so hours of
 * periods pass without waiting. The fixture installs the clock, attaches the timer to the manager
 * and binds a counting handler. The tests then call Reload with different option groups and look
 * at the stored parameters, the interval and the number of handler calls.
 */
#include "stack/services/cert_validity_timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"

namespace {

using Morvane::CertValidityTimer;

class TestManager : public Morvane::Timer::Manager {
  public:
    TestManager() : Manager("test", 0) {}
    // Nothing has to be rescheduled here, because RunSeconds polls the manager itself.
    bool OnNextChanged() override { return true; }
};

// The handler is a plain function pointer, so its results land in globals, which SetUp clears for
// each test.
int g_checks = 0;
void* g_owner_seen = nullptr;
void Count(void* owner) {
    ++g_checks;
    g_owner_seen = owner;
}

class CertValidityTimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        // A fixed seed makes rand() give the same sequence in every test.
        srand(5);
        g_checks = 0;
        g_owner_seen = nullptr;
        m_timer.SetManager(&m_manager);
        m_timer.SetHandler(&Count);
    }
    // The installed clock is a fixture member, so it must be replaced before the fixture is
    // destroyed.
    void TearDown() override { Morvane::ResetTickDefaults(); }

    // Moves the clock on in 1 s steps, firing whatever fell due.
    void RunSeconds(uint32_t seconds) {
        for (uint32_t done = 0; done < seconds; ++done) {
            m_clock.AdvanceMs(1000);
            m_manager.RunExpired();
        }
    }

    Morvane::ManualClock m_clock;
    TestManager m_manager;
    int m_owner = 0;
    // Declared last and so destroyed first, while the manager, clock and owner it was given still
    // exist.
    CertValidityTimer m_timer{&m_owner};
};

TEST_F(CertValidityTimerTest, ReloadTakesThePeriodAndLookAheadFromEnc) {
    struct Case {
        const char* timeout;  // null: key absent
        const char* expiry;
        int32_t timeout_sec;
        int32_t expiry_sec;
    };
    // The limit is 2147483647 ms: 2147483 s gives 2147483000 and fits, 2147484 s gives 2147484000
    // and does not. 4294968 s would wrap to just 704 ms in 32 bits.
    const Case cases[] = {
        {nullptr, nullptr, 3600, 604800},
        {"0", nullptr, 3600, 604800},
        {"60", "86400", 60, 86400},
        {"2147483", nullptr, 2147483, 604800},  // the longest period that fits
        // Past 2^31 ms, and seconds x 1000 wrapping 32 bits.
        {"2147484", nullptr, 3600, 604800},
        {"4294968", nullptr, 3600, 604800},
        {"2147483647", nullptr, 3600, 604800},
        {"-5", nullptr, 3600, 604800},
    };
    // All cases share one timer, so a value left over from the row before would show: 86400 has to
    // return to 604800 in the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout ? c.timeout : "(no timeout)");
        Group group("ENC");
        if (c.timeout) group.SetValue("cert_validate_timeout_sec", c.timeout);
        if (c.expiry) group.SetValue("cert_time_to_expiry_sec", c.expiry);
        ASSERT_TRUE(m_timer.Reload(&group));
        EXPECT_EQ(m_timer.TimeoutSec(), c.timeout_sec);
        // Lookup by name must also give the corrected value, not the text the group held.
        EXPECT_EQ(m_timer.m_params.GetInt("cert_validate_timeout_sec"), c.timeout_sec);
        EXPECT_EQ(m_timer.TimeToExpirySec(), c.expiry_sec);
        EXPECT_TRUE(m_timer.IsActive());
        EXPECT_EQ(m_timer.m_interval, static_cast<uint32_t>(c.timeout_sec) * 1000u);
        // The phase is random, so only its bounds can be checked: above 0 and at most one period.
        const uint32_t first = m_manager.TimeToNext();
        EXPECT_GT(first, 0u);
        EXPECT_LE(first, static_cast<uint32_t>(c.timeout_sec) * 1000u);
    }
    EXPECT_STREQ(m_timer.GetName(), "CertValidityTimer");
}

TEST_F(CertValidityTimerTest, AReloadForgetsKeysTheGroupNoLongerHolds) {
    Group first("ENC");
    first.SetValue("cert_validate_timeout_sec", "120");
    first.SetValue("cert_time_to_expiry_sec", "10");
    ASSERT_TRUE(m_timer.Reload(&first));
    ASSERT_TRUE(m_timer.Reload(nullptr));
    EXPECT_EQ(m_timer.TimeoutSec(), 3600);
    EXPECT_EQ(m_timer.TimeToExpirySec(), 604800);
    EXPECT_EQ(m_timer.m_interval, 3600000u);
}

TEST_F(CertValidityTimerTest, EveryPeriodCallsTheOwnersCheckOnce) {
    Group group("ENC");
    ASSERT_TRUE(m_timer.Reload(&group));
    // With a first expiry at p, 0 < p <= 3600, the next comes at p + 3600, outside this window.
    // Hence one call whatever the phase.
    RunSeconds(3600);
    EXPECT_EQ(g_checks, 1);
    EXPECT_EQ(g_owner_seen, &m_owner);
    RunSeconds(3600);
    EXPECT_EQ(g_checks, 2);

    // A new period takes effect at once.
    group.SetValue("cert_validate_timeout_sec", "10");
    ASSERT_TRUE(m_timer.Reload(&group));
    // Expiries at p, p + 10 and p + 20 fall within 30 s, adding three calls to the earlier two.
    RunSeconds(30);
    EXPECT_EQ(g_checks, 5);
}

TEST_F(CertValidityTimerTest, ReloadFailsWhenTheTimerCannotStart) {
    // The parameters are settled before the start is attempted, so the default period reads back
    // even though Reload fails.
    CertValidityTimer alone(&m_owner);  // no manager
    EXPECT_FALSE(alone.Reload(nullptr));
    EXPECT_FALSE(alone.IsActive());
    EXPECT_EQ(alone.TimeoutSec(), 3600);
}

}  // namespace

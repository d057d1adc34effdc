#include "qos/groupqos/rate_ctrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/random_below.h"

namespace Morvane::GroupQoS {
namespace {

// A controller as the unit configures one: whole and fraction per tick from
// the rate and the rate of one unit per tick.
RateCtrl Configured(int64_t rate, int64_t unit_bps, double accumulator) {
    RateCtrl ctrl;
    ctrl.m_rate = rate;
    if (rate != -1) {
        ctrl.m_wholePerTick = static_cast<int32_t>(rate / unit_bps);
        ctrl.m_fractionPerTick =
            static_cast<double>(rate - unit_bps * ctrl.m_wholePerTick) / unit_bps;
    }
    ctrl.m_fractionAcc = accumulator;
    return ctrl;
}

TEST(RateCtrl, CreditsPerTick) {
    struct Case {
        const char* what;
        int64_t rate;
        int32_t start_credit;
        double accumulator;
        std::vector<int32_t> credits;  // after each tick
    };
    const Case cases[] = {
        // 1 000 000 / 64 000: 15 and 0.625; the extra unit in ticks 1, 3, 5,
        // 6 and 8, not in tick 4, where the accumulator is exactly 1.0.
        {"fraction paid out", 1000000, 0, 0.5, {16, 15, 16, 15, 16, 16, 15, 16}},
        {"credit left over is lost", 1000000, 40, 0.0, {15, 16}},
        // -30 + 15, then -15 + 15 and the extra unit.
        {"a debt is carried", 1000000, -30, 0.0, {-15, 1}},
        {"rate 0 grants nothing", 0, 0, 0.0, {0, 0, 0}},
        {"unlimited", -1, -50, 0.0, {kUnlimited, kUnlimited}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RateCtrl ctrl = Configured(c.rate, 64000, c.accumulator);
        ctrl.m_credit = c.start_credit;
        std::vector<int32_t> got;
        for (size_t i = 0; i < c.credits.size(); ++i) {
            const int32_t peeked = ctrl.PeekNext();
            ctrl.Tick();
            EXPECT_EQ(peeked, ctrl.m_credit) << "tick " << i + 1;
            got.push_back(ctrl.m_credit);
            // The tick's credit spent, so that nothing is lost or carried.
            if (c.rate != -1 && ctrl.m_credit > 0) ctrl.m_credit = 0;
        }
        EXPECT_EQ(got, c.credits);
    }
}

TEST(RateCtrl, CreditsOverManyTicksAddUpToTheRate) {
    const struct {
        int64_t rate;
        int64_t unit_bps;
    } cases[] = {{1000000, 64000}, {333333, 10000}, {7, 3}, {64000, 64000}, {1, 1000}};
    for (const auto& c : cases) {
        RateCtrl ctrl = Configured(c.rate, c.unit_bps, 0.0);
        const int ticks = 100000;
        int64_t total = 0;
        for (int i = 0; i < ticks; ++i) {
            ctrl.Tick();
            total += ctrl.m_credit;
            ctrl.m_credit = 0;
        }
        const double expected = static_cast<double>(c.rate) / c.unit_bps * ticks;
        EXPECT_NEAR(static_cast<double>(total), expected, 1.0) << c.rate << " / " << c.unit_bps;
    }
}

TEST(RateCtrl, TextCopyAndPhase) {
    RateCtrl ctrl = Configured(1000000, 64000, 0.0);
    ctrl.m_credit = -12;
    EXPECT_STREQ(ctrl.CreditText(), "-12");
    ctrl.m_credit = kUnlimited;
    EXPECT_STREQ(ctrl.CreditText(), "Unlimited");

    RateCtrl copy;
    copy.m_credit = 5;
    std::strcpy(copy.m_text, "kept");
    copy.CopyFrom(&ctrl);
    EXPECT_EQ(copy.m_rate, 1000000);
    EXPECT_EQ(copy.m_wholePerTick, 15);
    EXPECT_DOUBLE_EQ(copy.m_fractionPerTick, 0.625);
    EXPECT_EQ(copy.m_credit, kUnlimited);
    EXPECT_STREQ(copy.m_text, "kept");
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.m_rate, 1000000);

    // The phase is one draw of the generator over 2^31 - 1; none without a fraction.
    SetRandomDraw([] { return 1073741823; });
    ctrl.RandomPhase();
    EXPECT_NEAR(ctrl.m_fractionAcc, 0.5, 1e-9);
    RateCtrl whole = Configured(128000, 64000, 0.25);
    whole.RandomPhase();
    EXPECT_EQ(whole.m_fractionAcc, 0.25);
    SetRandomDraw(nullptr);
}

TEST(RateCtrl, AWholeRateAtTheTopOfTheRangeDoesNotWrapTheCredit) {
    RateCtrl ctrl = Configured(0, 1, 0.9);
    ctrl.m_rate = 1;
    ctrl.m_wholePerTick = INT32_MAX;
    ctrl.m_fractionPerTick = 0.5;
    ctrl.Tick();
    EXPECT_EQ(ctrl.m_credit, INT32_MAX);
}

TEST(LoopCtrl, KeySteps) {
    LoopCtrl loop;
    EXPECT_EQ(loop.m_key, 0u);
    EXPECT_FALSE(loop.m_queued);
    std::vector<uint32_t> keys;
    for (int i = 0; i < 3; ++i) {
        loop.AddToKey(0.4);
        keys.push_back(loop.m_key);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_NEAR(loop.m_keyFraction, 0.2, 1e-9);

    // A quarter cost advances the key by one every four units.
    LoopCtrl quarter;
    for (int i = 0; i < 12; ++i) quarter.AddToKey(0.25);
    EXPECT_EQ(quarter.m_key, 3u);

    // The key wraps at 32 bits, also for a step beyond 2^32.
    LoopCtrl high;
    high.m_key = 0xFFFFFFF0u;
    high.AddToKey(32.5);
    EXPECT_EQ(high.m_key, 0x10u);
    EXPECT_DOUBLE_EQ(high.m_keyFraction, 0.5);
    high.AddToKey(4294967296.0 + 2.5);
    EXPECT_EQ(high.m_key, 0x13u);
    EXPECT_DOUBLE_EQ(high.m_keyFraction, 0.0);

    // Reset keeps the rate controller.
    high.m_rate.m_rate = 77;
    high.m_loopDemand = 9;
    high.m_queued = true;
    high.Reset();
    EXPECT_EQ(high.m_key, 0u);
    EXPECT_EQ(high.m_loopDemand, 0);
    EXPECT_FALSE(high.m_queued);
    EXPECT_EQ(high.m_rate.m_rate, 77);
}

}  // namespace
}  // namespace Morvane::GroupQoS

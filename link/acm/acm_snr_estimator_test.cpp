/*
 * Drives the SNR estimator with hand-made samples and checks what it stores, derives and prints,
 * under a clock and a board-family lookup that the fixture controls. A typical test writes
 * options, calls Reload to apply them and clear the rings, feeds samples, then runs the update
 * steps and reads the getters. The average has to be updated before the delta and the slope, since
 * both are worked out from stored averages. Results are whole hundredths, so many cases are picked
 * to pin down truncation, ring wrap and exact bounds.
 */
#include "link/acm/acm_snr_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/core/nmdid.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::ACMSnrEstimator;
using Morvane::ManualClock;

// Device types 100 + f stand for board family f in these tests.
int TestFamilyOf(uint32_t type) { return type >= 100 && type <= 160 ? int(type - 100) : 0; }
// Family 1 becomes type 101, which TestFamilyOf turns back into 1. A type outside 100 to 160 would
// read as family 0.
uint32_t DidOfFamily(int family) { return NMDID(5, uint32_t(100 + family)).GetDID(); }

// gtest builds a new fixture for each test, so the moving average's state, which Reload and Reset
// keep, cannot leak from one test into the next. Within a test it does carry over.
class Estimator : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetClock(&m_clock);
        SetNmdidNameOps({nullptr, nullptr, &TestFamilyOf});
    }
    // The clock is installed by pointer and is a member of the fixture, so it has to be withdrawn
    // before the fixture is destroyed.
    void TearDown() override {
        Morvane::SetClock(nullptr);
        ResetNmdidNameDefaults();
    }

    // Changes the options alone; the estimator sees the family at the next Reload.
    void Family(int family) { m_options.SetUInt("OPTIONS_FILE", "did", DidOfFamily(family)); }
    // One tick as ACMRemote runs it for its primary estimator.
    void Tick(int32_t sample) {
        m_estimator.AddSample(sample);
        m_estimator.UpdateAverage();
        m_estimator.UpdateDelta();
        m_estimator.UpdateSlope();
        // Advancing last stamps the first tick with the unchanged start time and puts 250 ms
        // between averages, so 20 ticks make the delta's 5000 ms.
        m_clock.AdvanceMs(250);
    }

    ManualClock m_clock;
    Options m_options;
    ACMSnrEstimator m_estimator;
};

TEST_F(Estimator, TheFourSampleMeanStartsAtTheFourthSampleAndTruncatesTowardZero) {
    struct Case {
        int32_t samples[4];
        int32_t average;
    };
    // The first case sums to 2805, and 2805 / 4 = 701.25 is stored as 701. The negative sums of -5
    // give -1, where rounding down would give -2.
    const Case cases[] = {
        {{700, 710, 690, 705}, 701},
        {{-5, 0, 0, 0}, -1},  // -5 / 4
        {{-2, -1, -1, -1}, -1},
        {{3, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // Without this Reload the second case would start with four samples already seen, and its
        // first sample would produce an average.
        m_estimator.Reload(&m_options, false);
        for (int i = 0; i < 3; ++i) {
            m_estimator.AddSample(c.samples[i]);
            m_estimator.UpdateAverage();
        }
        // Index 24 is the position after a reset. The first average stored moves it on to slot 0,
        // so 24 here means nothing was written.
        EXPECT_EQ(m_estimator.GetAverageIndex(), 24) << "no average from three samples";
        EXPECT_EQ(m_estimator.GetAverage(), 0);
        m_estimator.AddSample(c.samples[3]);
        m_estimator.UpdateAverage();
        EXPECT_EQ(m_estimator.GetAverageIndex(), 0);
        EXPECT_EQ(m_estimator.GetAverage(), c.average) << c.samples[0];
    }
}

TEST_F(Estimator, TheMeanRunsOverTheFourNewestAcrossTheWrap) {
    m_estimator.Reload(&m_options, false);
    for (int i = 0; i < 27; ++i) {
        m_estimator.AddSample(i * 100);
        m_estimator.UpdateAverage();
    }
    // Slots 0 and 1 hold the 26th and 27th samples.
    EXPECT_EQ(m_estimator.GetSampleIndex(), 1);
    // The four newest samples sit in slots 23, 24, 0 and 1, so the mean has to read backwards over
    // the end of the ring: 9800 / 4 = 2450.
    EXPECT_EQ(m_estimator.GetAverage(), (2300 + 2400 + 2500 + 2600) / 4);
    // The clock stands still in this test. Its 10^12 ms do not fit in 32 bits, and the stamp keeps
    // the remainder, 3567587328.
    EXPECT_EQ(m_estimator.GetTimestamp(), static_cast<uint32_t>(1000000000ull * 1000));
}

TEST_F(Estimator, TheRollOffAdjustmentRaisesEveryAverageOnlyWhenPresent) {
    struct Case {
        const char* group;
        const char* value;  // null: key absent
        bool second;
        bool present;
        int32_t added;
    };
    // The option is in whole units and the average in hundredths, so 0.3 adds 30. With -0.256 the
    // exact result would be 701 - 25.6 = 675.4, and 675 is expected, hence -26. Text that is no
    // number counts as absent, and each receiver reads its own group.
    const Case cases[] = {
        {"DVBS2", "0.3", false, true, 30},     {"DVBS2", "-0.256", false, true, -26},
        {"DVBS2", nullptr, false, false, 0},   {"DVBS2", "abc", false, false, 0},
        {"DVBS2_RX2", "0.3", true, true, 30},  {"DVBS2", "0.3", true, false, 0},
        {"DVBS2_RX2", "0.3", false, false, 0},
    };
    for (const Case& c : cases) {
        Options options;
        // The extra key makes the group exist even when the adjustment is left out, so that case
        // tests a missing key and not a missing group.
        options.SetValue(c.group, "other", "1");
        if (c.value) options.SetValue(c.group, "rolloff_snr_adjust", c.value);
        m_estimator.Reload(&options, c.second);
        EXPECT_EQ(m_estimator.IsAdjustmentPresent(), c.present) << c.group << " " << c.value;
        for (int32_t sample : {700, 710, 690, 705}) {
            m_estimator.AddSample(sample);
            m_estimator.UpdateAverage();
        }
        EXPECT_EQ(m_estimator.GetAverage(), 701 + c.added) << c.group << " " << c.value;
    }
}

// The delta compares the newest average with the one at the reference index, and the reference
// moves on by one slot each time a delta is taken. After a reset it points at slot 24, whose value
// and time are both 0.
TEST_F(Estimator, TheDeltaTakesTheWholeFirstAverageThenWaitsFiveSeconds) {
    m_estimator.Reload(&m_options, false);
    for (int i = 0; i < 3; ++i) Tick(1000);
    EXPECT_EQ(m_estimator.GetDelta(), 0);
    EXPECT_EQ(m_estimator.GetReferenceIndex(), 24);
    Tick(1000);  // the first average, against the empty slot 24
    EXPECT_EQ(m_estimator.GetDelta(), 1000);
    EXPECT_EQ(m_estimator.GetReferenceIndex(), 0);
    // Averages 2 to 20 lie less than 5000 ms after the first.
    for (int n = 2; n <= 20; ++n) {
        // The samples keep rising so that the averages really differ; a delta of 0 then comes from
        // the wait, not from equal values. Average 20 is stamped 19 * 250 = 4750 ms after the
        // first.
        Tick(1000 + n * 4);
        EXPECT_EQ(m_estimator.GetDelta(), 0) << n;
    }
    Tick(1200);  // the 21st average, 5000 ms after slot 0
    const int32_t first = m_estimator.AverageAt(0).m_value;
    EXPECT_EQ(m_estimator.GetDelta(), m_estimator.GetAverage() - first);
    EXPECT_EQ(m_estimator.GetReferenceIndex(), 1);
    // Average 22 is again exactly 5000 ms after its reference, slot 1, so from here on the two
    // indices advance together.
    Tick(1200);
    EXPECT_EQ(m_estimator.GetDelta(), m_estimator.GetAverage() - m_estimator.AverageAt(1).m_value);
    EXPECT_EQ(m_estimator.GetReferenceIndex(), 2);
}

TEST_F(Estimator, TheDeltaIsZeroWhenTheFirstAverageIsStampedBelowFiveSeconds) {
    m_clock.SetTime(0, 3000000);  // 3000 ms since the epoch
    m_estimator.Reload(&m_options, false);
    // The first average comes with the fourth tick, at 3750 ms. That is under 5000 ms from slot
    // 24's time of 0, so the reference stays where it is.
    for (int i = 0; i < 4; ++i) Tick(900);
    EXPECT_EQ(m_estimator.GetDelta(), 0);
    EXPECT_EQ(m_estimator.GetReferenceIndex(), 24);
}

TEST_F(Estimator, TheSlopeWeighsTheThreeNewestAverages) {
    struct Case {
        int32_t averages[3];  // oldest first
        int32_t slope;
    };
    // The cases fit weights of -24, 8 and 16 from oldest to newest, divided by 10. For 600, 650,
    // 700 that is (-14400 + 5200 + 11200) / 10 = 200. The weights add up to 0, so a level signal
    // has no slope.
    const Case cases[] = {
        {{600, 650, 700}, 200},
        {{700, 650, 600}, -200},
        {{600, 600, 601}, 1},   // 16 / 10
        {{601, 600, 600}, -2},  // -24 / 10
    };
    for (const Case& c : cases) {
        m_estimator.Reload(&m_options, false);
        for (int k = 0; k < 3; ++k) {
            // Four equal samples make the mean the sample itself.
            for (int i = 0; i < 4; ++i) m_estimator.AddSample(c.averages[k]);
            // Called once per group of four: an update after each sample would store means that
            // mix two groups, and the slope would be taken over those.
            m_estimator.UpdateAverage();
            m_estimator.UpdateSlope();
            if (k < 2) {
                EXPECT_EQ(m_estimator.GetSlope(), 0) << "two averages give no slope";
            }
        }
        EXPECT_EQ(m_estimator.GetAverage(), c.averages[2]);
        EXPECT_EQ(m_estimator.GetSlope(), c.slope) << c.averages[0];
    }
}

// The conversion as the receive chain does it, written out here.
int32_t ExpectedDb(int32_t hundredths) {
    // The steps between float and double are part of the expected result. Another precision could
    // land just across a whole hundredth and truncate to the neighbouring value.
    const float ratio = static_cast<float>(hundredths / 100.0);
    const float db = log10f(ratio) * 10.0f;
    return static_cast<int32_t>(static_cast<double>(db) * 100.0);
}

TEST_F(Estimator, LinearSamplesOfTheSecondAlgorithmOnFamilyOneAreConverted) {
    for (int32_t x : {1, 100, 250, 1000, 2500, 3162, 12345, 99999, 2000000}) {
        EXPECT_EQ(ACMSnrEstimator::LinearToDb(x), ExpectedDb(x)) << x;
    }
    // Fixed values, so that a mistake shared by LinearToDb and ExpectedDb would still show: a
    // ratio of 10 is 10 dB, a ratio of 1 is 0 dB.
    EXPECT_EQ(ACMSnrEstimator::LinearToDb(1000), 1000);
    EXPECT_EQ(ACMSnrEstimator::LinearToDb(100), 0);
    for (int32_t x : {0, -1, -10000, INT32_MIN})
        EXPECT_EQ(ACMSnrEstimator::LinearToDb(x), ACMSnrEstimator::kNonPositiveLinearDb) << x;

    struct Case {
        int family;
        int32_t algorithm;
        bool converted;
    };
    // Conversion needs both family 1 and algorithm 2; the other rows each break one of the two
    // conditions.
    const Case cases[] = {{1, 2, true}, {1, 1, false}, {2, 2, false}, {4, 2, false}};
    const int32_t samples[] = {1000, 2500, 1200, 3000};
    for (const Case& c : cases) {
        Options options;
        options.SetUInt("OPTIONS_FILE", "did", DidOfFamily(c.family));
        // Set before Reload on purpose: the converted case passes only if Reload leaves the
        // algorithm alone.
        m_estimator.SetAlgorithm(c.algorithm);
        m_estimator.Reload(&options, false);
        EXPECT_EQ(m_estimator.GetBoardFamily(), c.family);
        for (int32_t sample : samples) m_estimator.AddSample(sample);
        m_estimator.UpdateAverage();
        int32_t sum = 0;
        // Each sample is converted before averaging. Here that gives (1000 + 1397 + 1079 + 1477) /
        // 4 = 1238, whereas converting the linear mean of 1925 would give 1284.
        for (int32_t sample : samples) sum += c.converted ? ExpectedDb(sample) : sample;
        EXPECT_EQ(m_estimator.GetAverage(), sum / 4) << c.family << "/" << c.algorithm;
    }
}

TEST_F(Estimator, CorrectionRowsApplyUpToAndIncludingTheirBounds) {
    struct Case {
        float d;
        float correction;
    };
    // Bounds are probed in pairs, on the bound and 0.001 above it: 2.71 still gets -0.21, 2.711
    // already the next row's -0.22. The corrections do not rise steadily, so a row cannot be
    // inferred from its neighbours.
    const Case cases[] = {
        {-100.0f, -0.24f}, {-2.76f, -0.24f}, {-2.759f, -0.23f}, {-1.26f, -0.24f}, {0.22f, -0.22f},
        {0.221f, -0.22f},  {2.71f, -0.21f},  {2.711f, -0.22f},  {10.16f, -0.16f}, {10.161f, -0.17f},
        {15.06f, -0.06f},  {16.51f, -0.01f}, {16.99f, 0.01f},   {16.991f, 0.0f},  {17.5f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(ACMSnrEstimator::Correction(c.d), c.correction) << c.d;
}

TEST_F(Estimator, TheMovingAverageStartsFromTheSecondAndThirdSlotsAndCorrects) {
    Family(1);
    m_options.SetValue("DVBS2", "ma_sample_average", "1");
    // Alpha is a percentage and weighs the newest sample: 20 means 0.2 of the new one and 0.8 of
    // the previous average.
    m_options.SetValue("DVBS2", "ma_alpha", "20");
    m_estimator.Reload(&m_options, false);
    EXPECT_TRUE(m_estimator.IsMovingAverage());
    const int32_t samples[] = {100, 200, 5000, 6000};
    for (int32_t sample : samples) m_estimator.AddSample(sample);
    m_estimator.UpdateAverage();
    // m = 0.8 * 5000 + 0.2 * 6000 = 5200.
    auto expected = [](int32_t m) {
        // The correction is added in decibels, before scaling to hundredths. 5200 is 17.16 dB and
        // gets none, while 4360 is 16.39 dB and falls within the table.
        float d = log10f(static_cast<float>(m / 100.0)) * 10.0f;
        d += ACMSnrEstimator::Correction(d);
        return static_cast<int32_t>(static_cast<double>(d) * 100.0);
    };
    EXPECT_EQ(m_estimator.GetAverage(), expected(5200));
    m_estimator.AddSample(1000);
    m_estimator.UpdateAverage();
    EXPECT_EQ(m_estimator.GetAverage(), expected(4360));  // 0.8 * 5200 + 0.2 * 1000

    // A reset keeps the moving average going from its previous value.
    m_estimator.Reset();
    // Four samples are needed again after the reset, but only the newest enters the moving
    // average. Starting afresh from 1000 and 2000 would give 1200 instead of 3888.
    for (int32_t sample : {1000, 1000, 1000, 2000}) m_estimator.AddSample(sample);
    m_estimator.UpdateAverage();
    EXPECT_EQ(m_estimator.GetAverage(), expected(3888));  // 0.8 * 4360 + 0.2 * 2000
}

TEST_F(Estimator, ExactlySixteenNinetyNineGetsTheLastCorrectionAndAboveNone) {
    Family(1);
    m_options.SetValue("DVBS2", "ma_sample_average", "1");
    m_options.SetValue("DVBS2", "ma_alpha", "100");  // the moving average is the newest sample
    // 10^1.699 * 100 and 10^1.75 * 100, hundredths of the linear ratio.
    const int32_t at_bound = 5000;  // 16.9897 dB, within the last row
    const int32_t above = 5624;     // 17.50 dB
    for (int32_t m : {at_bound, above}) {
        // Reload keeps the previous moving average, but at alpha 100 it has weight 0, so the first
        // value does not affect the second.
        m_estimator.Reload(&m_options, false);
        for (int i = 0; i < 4; ++i) m_estimator.AddSample(m);
        m_estimator.UpdateAverage();  // first use: samples 2 and 3
        const float d = log10f(static_cast<float>(m / 100.0)) * 10.0f;
        const float corr = m == at_bound ? 0.01f : 0.0f;
        EXPECT_EQ(m_estimator.GetAverage(),
                  static_cast<int32_t>(static_cast<double>(d + corr) * 100.0))
            << m;
    }
}

TEST_F(Estimator, MovingAverageOptionsCountOnlyOnFamilyOne) {
    struct Case {
        int family;
        bool group;
        bool moving;
        int32_t alpha;
    };
    const Case cases[] = {{1, true, true, 30}, {2, true, false, 10}, {1, false, false, 10}};
    for (const Case& c : cases) {
        Options options;
        options.SetUInt("OPTIONS_FILE", "did", DidOfFamily(c.family));
        if (c.group) {
            options.SetValue("DVBS2", "ma_sample_average", "5");
            options.SetValue("DVBS2", "ma_alpha", "30");
        }
        // The same estimator serves all cases, so the second also shows that Reload puts alpha
        // back from 30 to the default 10.
        m_estimator.Reload(&options, false);
        EXPECT_EQ(m_estimator.IsMovingAverage(), c.moving) << c.family;
        EXPECT_EQ(m_estimator.GetAlpha(), c.alpha) << c.family;
    }
}

TEST_F(Estimator, SamplesAndAveragesPrintInStorageOrder) {
    m_estimator.Reload(&m_options, false);
    for (int32_t sample : {700, 710, 690, 705, 1234}) {
        m_estimator.AddSample(sample);
        m_estimator.UpdateAverage();
    }
    // Five samples make two averages, one short of what a slope needs, which is why 0.00 is
    // printed as the fade slope below.
    m_estimator.UpdateSlope();
    Morvane::Testing::RecordingWritable out;
    m_estimator.PrintSamples(&out);
    // The index in the heading counts from 0 and the rows from 1, so the fifth sample is "4" above
    // and row 5 below. Unused slots print as 0.00.
    std::string want =
        "\tLast sample = 4\n\t 1\t7.00\n\t 2\t7.10\n\t 3\t6.90\n\t 4\t7.05\n\t 5\t12.34\n";
    for (int i = 6; i <= 25; ++i)
        want += "\t" + std::string(i < 10 ? " " : "") + std::to_string(i) + "\t0.00\n";
    EXPECT_EQ(out.Take(), want);

    m_estimator.PrintAverages(&out);
    // 701, then (710 + 690 + 705 + 1234) / 4 = 834.
    want = "\tLast Ave = 1[4-Sample Algo]\n\t 1\t7.01\n\t 2\t8.34\n";
    for (int i = 3; i <= 25; ++i)
        want += "\t" + std::string(i < 10 ? " " : "") + std::to_string(i) + "\t0.00\n";
    want += "\tCurrent Fade Slope = 0.00\n";
    EXPECT_EQ(out.Take(), want);
}

}  // namespace

#include "board/b_calibration.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Morvane::BCalibration;

TEST(BCalibration, LinearInterpolate) {
    const struct {
        int32_t x1, y1, x2, y2, x, y;
    } cases[] = {
        {1000, 10, 2000, 20, 1500, 15},
        {1000, 10, 2000, 20, 1999, 19},
        {1000, 10, 2000, 20, 3000, 30},
        {1000, 20, 2000, 10, 1001, 20},
        {1000, 0, 2000, -10, 1500, -5},
        // Far outside the records the product passes 32 bits: formed in 64.
        {0, 0, 100000, 100000, 50000, 50000},
        {10000, 500, 11000, 600, 2000000000, 199999500},
        // Equal keys answer the first value rather than divide by zero.
        {1000, 7, 1000, 9, 5000, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BCalibration::LinearInterpolate(c.x1, c.y1, c.x2, c.y2, c.x), c.y)
            << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2 << " " << c.x;
}

TEST(BCalibration, BilinearInterpolate) {
    // ALC 1000 -> -10 dB and 5000 -> 5 dB at 100 MHz; 1000 -> -9, 5000 -> 6 at
    // 110 MHz: at 105 MHz the points are (1000, -950) and (5000, 550).
    EXPECT_EQ(BCalibration::BilinearInterpolate(1000, 1000, -1000, 5000, 500, 1100, 1000, -900,
                                                5000, 600, 1050, 3000),
              -200);
    // Extrapolated along the second coordinate too.
    EXPECT_EQ(BCalibration::BilinearInterpolate(1000, 1000, -1000, 5000, 500, 1100, 1000, -900,
                                                5000, 600, 1050, 9000),
              2050);
    // The two points meet at x: B, no fault.
    EXPECT_EQ(
        BCalibration::BilinearInterpolate(1000, 100, 7, 200, 9, 1100, 200, 8, 100, 10, 1050, 999),
        7);
}

class Bare : public BCalibration {
  public:
    bool Reload(Options*) override { return true; }
    bool LoadXml(const Morvane::TreeOptions&) override { return true; }
};

TEST(BCalibration, BaseAnswers) {
    Bare bare;
    EXPECT_STREQ(bare.ToString().c_str(), "Unimplemented");
    EXPECT_FALSE(bare.LoadFile());
    EXPECT_EQ(bare.GetRefClockDac(), 0);
    EXPECT_EQ(bare.GetFreqBandCrossover(), 0u);
    EXPECT_EQ(bare.GetModError(0), 0.0f);
    EXPECT_EQ(bare.GetAtten2(), -1);
    uint32_t a1 = 5, a2 = 6;
    uint8_t half = 7;
    EXPECT_EQ(bare.GetAttenuation(1000.0, 0.0, a1, a2, half, 0), 0.0);
    bare.ComputeAtten(1000000000, 0.0, a1, a2, 0);
    EXPECT_EQ((std::vector<uint32_t>{a1, a2, half}), (std::vector<uint32_t>{5, 6, 7}));
}

}  // namespace

#include "mobility/mobility_location.h"

#include <gtest/gtest.h>

namespace Morvane {
namespace {

TEST(MobilityLocationTest, KeepsTheLastPositionAndCountsLosses) {
    MobilityLocation& location = GetMobilityLocation();
    location.ResetForTest();
    EXPECT_EQ(&location, &GetMobilityLocation());
    EXPECT_FALSE(location.HasPosition());
    const float first[3] = {45.5f, -73.25f, 120.0f};
    location.SetLocation(first, true);
    const float second[3] = {1.0f, 2.0f, 3.0f};
    location.SetLocation(second, false);
    location.SetLocation(nullptr, true);  // nothing to keep
    EXPECT_TRUE(location.HasPosition());
    EXPECT_EQ(location.PositionCount(), 2u);
    EXPECT_EQ(location.Position()[0], 1.0f);
    EXPECT_EQ(location.Position()[2], 3.0f);
    EXPECT_FALSE(location.SkewDebug());
    location.OnNetworkLost();
    location.OnNetworkLost();
    EXPECT_EQ(location.NetworkLossCount(), 2u);
    EXPECT_FALSE(BeamSwitchInProgress());
    location.ResetForTest();
}

}  // namespace
}  // namespace Morvane

#include "dbenums/carrier_enums.h"

#include <gtest/gtest.h>

#include "dbenums/db_enum_test_util.h"
#include "foundation/core/string.h"

namespace {

// The rows as the NMS database defines them, in stored order.
const GoldenRow kCarrierType[] = {
    {0, ""},
    {1, "Single Channel SCPC"},
    {2, "Single Channel TDMA"},
    {3, "Multiple Channel SCPC"},
    {4, "Multiple Channel TDMA"},
    {5, "Single Channel TDMA (Adaptive)"},
    {6, "Multiple Wide Channel TDMA"},
    {7, ""},
};
const GoldenRow kPolarization[] = {
    {0, "Horizontal"},
    {1, "Vertical"},
    {2, "Right-Hand Circular"},
    {3, "Left-Hand Circular"},
    {4, "Inherit from Spacecraft"},
    {5, "Inherit from Spacecraft (Inverted)"},
};
const GoldenRow kMobilityType[] = {
    {0, "Maritime"},
    {1, "Vehicular"},
    {2, "Railway"},
    {3, "Avionics"},
};
const GoldenRow kPolarizationWithCrossPol[] = {
    {0, "Horizontal"},
    {1, "Vertical"},
    {2, "Right-Hand Circular"},
    {3, "Left-Hand Circular"},
    {4, "Cross-pol"},
    {5, "Inherit from Spacecraft"},
    {6, "Inherit from Spacecraft (Inverted)"},
};
const GoldenRow kGeoRegion[] = {
    {0, "West"},
    {1, "Europe"},
    {2, "America"},
};
const GoldenRow kBurstType[] = {
    {0, "TDMA"},
    {1, "ACQ"},
    {2, "SCPC"},
    {3, "SUPER_BURST"},
};
const GoldenRow kTdmaAcquisitionMode[] = {
    {0, "TDMA_No_ACQ"},
    {1, "TDMA_ACQ"},
    {2, "TDMA_Super_Burst"},
    {3, "SS_TDMA_ACQ"},
};
const GoldenRow kNetworkTopology[] = {
    {0, "Star"},
    {1, "Star Mesh"},
};
const GoldenRow kLinkDirection[] = {
    {0, "Inroute"},
    {1, "Outroute"},
};
const GoldenRow kTpcBlockSize[] = {
    {0, "TPC-512"},
    {1, "TPC-128"},
};
const GoldenRow kRateType[] = {
    {0, "TransmissionBitRate"},
    {1, "InformationBitRate"},
    {2, "SymbolRate"},
    {3, "ChipRate"},
};
const GoldenRow kStarMeshMode[] = {
    {0, "StarOnly"},
    {1, "StarMesh"},
    {2, "MeshOnly"},
};
const GoldenRow kRoutePreference[] = {
    {0, "Star_only"},
    {1, "Mesh_then_Star"},
    {2, "Star_then_Mesh"},
    {3, "Mesh_only"},
};
const GoldenRow kDataPath[] = {
    {0, "StarData"},
    {1, "MeshData"},
};

}  // namespace

TEST(CarrierEnumsTest, CarrierType) { ExpectTableMatches<ECarrierType>(kCarrierType); }
TEST(CarrierEnumsTest, Polarization) { ExpectTableMatches<EPolarization>(kPolarization); }
TEST(CarrierEnumsTest, MobilityType) { ExpectTableMatches<EMobilityType>(kMobilityType); }
TEST(CarrierEnumsTest, PolarizationWithCrossPol) {
    ExpectTableMatches<EPolarizationWithCrossPol>(kPolarizationWithCrossPol);
}
TEST(CarrierEnumsTest, GeoRegion) { ExpectTableMatches<EGeoRegion>(kGeoRegion); }
TEST(CarrierEnumsTest, BurstType) { ExpectTableMatches<EBurstType>(kBurstType); }
TEST(CarrierEnumsTest, TdmaAcquisitionMode) {
    ExpectTableMatches<ETdmaAcquisitionMode>(kTdmaAcquisitionMode);
}
TEST(CarrierEnumsTest, NetworkTopology) { ExpectTableMatches<ENetworkTopology>(kNetworkTopology); }
TEST(CarrierEnumsTest, LinkDirection) { ExpectTableMatches<ELinkDirection>(kLinkDirection); }
TEST(CarrierEnumsTest, TpcBlockSize) { ExpectTableMatches<ETpcBlockSize>(kTpcBlockSize); }
TEST(CarrierEnumsTest, RateType) { ExpectTableMatches<ERateType>(kRateType); }
TEST(CarrierEnumsTest, StarMeshMode) { ExpectTableMatches<EStarMeshMode>(kStarMeshMode); }
TEST(CarrierEnumsTest, RoutePreference) { ExpectTableMatches<ERoutePreference>(kRoutePreference); }
TEST(CarrierEnumsTest, DataPath) { ExpectTableMatches<EDataPath>(kDataPath); }

TEST(CarrierEnumsTest, EmptyNamesShareTheUnknownText) {
    // Two rows carry "": the later wins the exact lookup, the earlier the scan.
    EXPECT_EQ(DbEnum<ECarrierType>::ValueOf(""), 7);
    EXPECT_EQ(DbEnum<ECarrierType>::ValueOfNoCase("", -5), 0);
    EXPECT_STREQ(DbEnum<ECarrierType>::NameOf(0), "");
    EXPECT_STREQ(DbEnum<ECarrierType>::NameOf(7), "");
    EXPECT_STREQ(DbEnum<ECarrierType>::NameOf(8), "");
    // A stored empty name is a known value: the fallback is not used.
    const Morvane::string fallback("unknown");
    EXPECT_STREQ(DbEnum<ECarrierType>::NameOf(0, fallback), "");
    EXPECT_STREQ(DbEnum<ECarrierType>::NameOf(8, fallback), "unknown");
}

TEST(CarrierEnumsTest, EachInstanceAnswersFromItsOwnRows) {
    EXPECT_EQ(DbEnum<EPolarization>::ValueOf("Inherit from Spacecraft"), 4);
    EXPECT_EQ(DbEnum<EPolarizationWithCrossPol>::ValueOf("Inherit from Spacecraft"), 5);
    EXPECT_EQ(DbEnum<EPolarization>::ValueOf("Cross-pol"), -1);
    EXPECT_EQ(DbEnum<EPolarizationWithCrossPol>::ValueOf("Cross-pol"), 4);

    // Spaces count, with and without case.
    EXPECT_EQ(DbEnum<ENetworkTopology>::ValueOf("Star Mesh"), 1);
    EXPECT_EQ(DbEnum<ENetworkTopology>::ValueOf("StarMesh"), -1);
    EXPECT_EQ(DbEnum<ENetworkTopology>::ValueOfNoCase("starmesh", -5), -5);
    EXPECT_EQ(DbEnum<EStarMeshMode>::ValueOf("StarMesh"), 1);
    EXPECT_EQ(DbEnum<EStarMeshMode>::ValueOf("Star Mesh"), -1);
    EXPECT_EQ(DbEnum<EStarMeshMode>::ValueOfNoCase("star mesh", -5), -5);
}

TEST(CarrierEnumsTest, BurstTypeCase) {
    EXPECT_EQ(DbEnum<EBurstType>::ValueOf("super_burst"), -1);
    EXPECT_EQ(DbEnum<EBurstType>::ValueOfNoCase("super_burst", -5), 3);
    EXPECT_EQ(DbEnum<EBurstType>::ValueOf("SUPER_BURST"), 3);
    // A timeslot's mode outside the table prints as an empty name.
    EXPECT_STREQ(DbEnum<EBurstType>::NameOf(4), "");
    EXPECT_STREQ(DbEnum<EBurstType>::NameOf(-1), "");
}

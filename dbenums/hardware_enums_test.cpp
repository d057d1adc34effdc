#include "dbenums/hardware_enums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dbenums/db_enum_test_util.h"

namespace {

// The rows as the NMS database defines them, in stored order, one a line.
// clang-format off
const GoldenRow kAdcType[] = {
    {0, "65 Mhz ADC"},
    {1, "120 Mhz ADC"},
};
const GoldenRow kDacType[] = {
    {0, "8-bit DAC @ 120 Mhz"},
    {1, "10-Bit DAC @ 120 Mhz"},
};
const GoldenRow kFpgaType[] = {
    {0, "No FPGA"},
    {1, "XC 3S-400 FPGA"},
    {2, "XC 3S-1000 FPGA"},
    {3, "Reserved for future use"},
};
const GoldenRow kIgcNumber[] = {
    {1, "IGC#1"},
    {2, "IGC#2"},
    {3, "IGC#3"},
    {4, "IGC#4"},
    {5, "IGC#5"},
    {6, "IGC#6"},
    {7, "IGC#7"},
    {8, "IGC#8"},
};
const GoldenRow kNetworkElementType[] = {
    {0, "Remote"},
    {1, "Line Card"},
    {2, "Blade"},
};
const GoldenRow kRefClockType[] = {
    {0, "Disabled"},
    {1, "10 MHz"},
    {2, "50 MHz"},
};
const GoldenRow kVlanMode[] = {
    {0, "VLAN"},
    {1, "QinQ"},
    {2, "Access"},
};
const GoldenRow kL2VpnType[] = {
    {0, "VPLS"},
    {1, "VPWSEPC"},
    {2, "VPWS"},
};
const GoldenRow kSimpleAdvancedMode[] = {
    {0, "Disable"},
    {1, "Simple"},
    {2, "Advanced"},
};
const GoldenRow kNetworkLayerMode[] = {
    {0, "L3"},
    {1, "L2"},
    {2, "L2/L3 Hybrid"},
};
const GoldenRow kLoginType[] = {
    {1, "User Login"},
    {2, "Remote Login"},
    {4, "Protocol Processor Login"},
    {8, "Linecard Login"},
    {15, "All Login"},
};
const GoldenRow kSortOrder[] = {
    {0, "None"},
    {1, "Ascending"},
    {2, "Descending"},
};
const GoldenRow kStartStopAction[] = {
    {0, "Start"},
    {1, "Stop"},
};
const GoldenRow kIpVersion[] = {
    {0, "IPV4"},
    {1, "IPV6"},
};
const GoldenRow kSubAddressFamily[] = {
    {0, "Both"},
    {1, "VPN"},
    {2, "Multicast"},
    {3, "Unicast"},
};
const GoldenRow kBgpAggregateType[] = {
    {1, "None"},
    {2, "Summary"},
    {3, "ASSet"},
    {4, "Summary AS Set"},
    {5, "AS Append"},
    {6, "Summary AS Append"},
};
const GoldenRow kBgpPeerType[] = {
    {1, "IBGP"},
    {2, "EBGP"},
    {3, "ConfederatedEBGP"},
};
const GoldenRow kDropWarnAction[] = {
    {1, "Drop"},
    {2, "Warn"},
};
// clang-format on

}  // namespace

TEST(HardwareEnumsTest, AdcType) { ExpectTableMatches<EAdcType>(kAdcType); }
TEST(HardwareEnumsTest, DacType) { ExpectTableMatches<EDacType>(kDacType); }
TEST(HardwareEnumsTest, FpgaType) { ExpectTableMatches<EFpgaType>(kFpgaType); }
TEST(HardwareEnumsTest, IgcNumber) { ExpectTableMatches<EIgcNumber>(kIgcNumber); }
TEST(HardwareEnumsTest, NetworkElementType) {
    ExpectTableMatches<ENetworkElementType>(kNetworkElementType);
}
TEST(HardwareEnumsTest, RefClockType) { ExpectTableMatches<ERefClockType>(kRefClockType); }
TEST(HardwareEnumsTest, VlanMode) { ExpectTableMatches<EVlanMode>(kVlanMode); }
TEST(HardwareEnumsTest, L2VpnType) { ExpectTableMatches<EL2VpnType>(kL2VpnType); }
TEST(HardwareEnumsTest, SimpleAdvancedMode) {
    ExpectTableMatches<ESimpleAdvancedMode>(kSimpleAdvancedMode);
}
TEST(HardwareEnumsTest, NetworkLayerMode) {
    ExpectTableMatches<ENetworkLayerMode>(kNetworkLayerMode);
}
TEST(HardwareEnumsTest, LoginType) { ExpectTableMatches<ELoginType>(kLoginType); }
TEST(HardwareEnumsTest, SortOrder) { ExpectTableMatches<ESortOrder>(kSortOrder); }
TEST(HardwareEnumsTest, StartStopAction) { ExpectTableMatches<EStartStopAction>(kStartStopAction); }
TEST(HardwareEnumsTest, IpVersion) { ExpectTableMatches<EIpVersion>(kIpVersion); }
TEST(HardwareEnumsTest, SubAddressFamily) {
    ExpectTableMatches<ESubAddressFamily>(kSubAddressFamily);
}
TEST(HardwareEnumsTest, BgpAggregateType) {
    ExpectTableMatches<EBgpAggregateType>(kBgpAggregateType);
}
TEST(HardwareEnumsTest, BgpPeerType) { ExpectTableMatches<EBgpPeerType>(kBgpPeerType); }
TEST(HardwareEnumsTest, DropWarnAction) { ExpectTableMatches<EDropWarnAction>(kDropWarnAction); }

TEST(HardwareEnumsTest, EveryTableIsUniqueAndEndsBeforeTheEndRow) {
    ExpectUniqueAndClosed<EAdcType>("EAdcType");
    ExpectUniqueAndClosed<EDacType>("EDacType");
    ExpectUniqueAndClosed<EFpgaType>("EFpgaType");
    ExpectUniqueAndClosed<EIgcNumber>("EIgcNumber");
    ExpectUniqueAndClosed<ENetworkElementType>("ENetworkElementType");
    ExpectUniqueAndClosed<ERefClockType>("ERefClockType");
    ExpectUniqueAndClosed<EVlanMode>("EVlanMode");
    ExpectUniqueAndClosed<EL2VpnType>("EL2VpnType");
    ExpectUniqueAndClosed<ESimpleAdvancedMode>("ESimpleAdvancedMode");
    ExpectUniqueAndClosed<ENetworkLayerMode>("ENetworkLayerMode");
    ExpectUniqueAndClosed<ELoginType>("ELoginType");
    ExpectUniqueAndClosed<ESortOrder>("ESortOrder");
    ExpectUniqueAndClosed<EStartStopAction>("EStartStopAction");
    ExpectUniqueAndClosed<EIpVersion>("EIpVersion");
    ExpectUniqueAndClosed<ESubAddressFamily>("ESubAddressFamily");
    ExpectUniqueAndClosed<EBgpAggregateType>("EBgpAggregateType");
    ExpectUniqueAndClosed<EBgpPeerType>("EBgpPeerType");
    ExpectUniqueAndClosed<EDropWarnAction>("EDropWarnAction");
}

TEST(HardwareEnumsTest, ValuesWithoutRows) {
    ExpectNoRows<EIgcNumber>({0, 9});
    ExpectNoRows<EBgpAggregateType>({0, 7});
    ExpectNoRows<EBgpPeerType>({0, 4});
    ExpectNoRows<EDropWarnAction>({0, 3});
    // Only the single bits and all four together have a name.
    std::vector<int32_t> unnamed_logins;
    for (int32_t bits = 0; bits <= 31; ++bits) {
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 15) {
            unnamed_logins.push_back(bits);
        }
    }
    ExpectNoRows<ELoginType>(unnamed_logins);
    EXPECT_STREQ(DbEnum<ELoginType>::NameOf(15), "All Login");
}

TEST(HardwareEnumsTest, ExactAndCaseFreeMatching) {
    EXPECT_EQ(DbEnum<EIpVersion>::ValueOf("IPV4"), 0);
    EXPECT_EQ(DbEnum<EIpVersion>::ValueOf("ipv4"), -1);
    EXPECT_EQ(DbEnum<EIpVersion>::ValueOfNoCase("ipv4", kFallback), 0);
    EXPECT_EQ(DbEnum<ENetworkLayerMode>::ValueOf("l2/l3 hybrid"), -1);
    EXPECT_EQ(DbEnum<ENetworkLayerMode>::ValueOfNoCase("l2/l3 hybrid", kFallback), 2);

    // Spelling is kept as stored: "Mhz" beside "MHz", "8-bit" beside "10-Bit".
    EXPECT_EQ(DbEnum<EAdcType>::ValueOf("65 Mhz ADC"), 0);
    EXPECT_EQ(DbEnum<EAdcType>::ValueOf("65 MHz ADC"), -1);
    EXPECT_EQ(DbEnum<ERefClockType>::ValueOf("10 MHz"), 1);
    EXPECT_EQ(DbEnum<ERefClockType>::ValueOf("10 Mhz"), -1);
    EXPECT_EQ(DbEnum<EDacType>::ValueOf("10-bit DAC @ 120 Mhz"), -1);
    EXPECT_EQ(DbEnum<EDacType>::ValueOfNoCase("10-bit DAC @ 120 Mhz", kFallback), 1);
    EXPECT_EQ(DbEnum<EDacType>::ValueOf("8-bit DAC @ 120 Mhz"), 0);
}

TEST(HardwareEnumsTest, WholeNamesNeverPrefixes) {
    EXPECT_EQ(DbEnum<EBgpAggregateType>::ValueOf("Summary"), 2);
    EXPECT_EQ(DbEnum<EBgpAggregateType>::ValueOf("AS Append"), 5);
    EXPECT_EQ(DbEnum<EBgpAggregateType>::ValueOf("Summary AS"), -1);
    EXPECT_EQ(DbEnum<EL2VpnType>::ValueOf("VPWS"), 2);
    EXPECT_EQ(DbEnum<EL2VpnType>::ValueOf("VPW"), -1);
    EXPECT_EQ(DbEnum<ENetworkLayerMode>::ValueOf("L2"), 1);
    EXPECT_EQ(DbEnum<ENetworkLayerMode>::ValueOfNoCase("l2/", kFallback), kFallback);
}

TEST(HardwareEnumsTest, NearNamesInOtherTablesStayApart) {
    EXPECT_EQ(DbEnum<ESimpleAdvancedMode>::ValueOf("Disable"), 0);
    EXPECT_EQ(DbEnum<ESimpleAdvancedMode>::ValueOf("Disabled"), -1);
    EXPECT_EQ(DbEnum<ESimpleAdvancedMode>::ValueOfNoCase("Disabled", kFallback), kFallback);
    EXPECT_EQ(DbEnum<ERefClockType>::ValueOf("Disabled"), 0);
    EXPECT_EQ(DbEnum<ERefClockType>::ValueOf("Disable"), -1);
    EXPECT_EQ(DbEnum<ESortOrder>::ValueOf("None"), 0);
    EXPECT_EQ(DbEnum<EBgpAggregateType>::ValueOf("None"), 1);
    EXPECT_EQ(DbEnum<ENetworkElementType>::ValueOf("Remote"), 0);
}

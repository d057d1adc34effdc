#include "dbenums/routing_enums.h"

#include <gtest/gtest.h>

#include "dbenums/db_enum_test_util.h"
#include "dbenums/hardware_enums.h"

namespace {

// The rows as the NMS database defines them, in stored order, one a line.
// clang-format off
const GoldenRow kVlanMode2[] = {
    {0, "VLAN"},
    {1, "QinQ"},
    {2, "Access"},
    {3, "CE-TT"},
};
const GoldenRow kLocalRemoteType[] = {
    {0, "None"},
    {1, "Local"},
    {2, "Remote"},
};
const GoldenRow kIpVersion2[] = {
    {0, "IPV4"},
    {1, "IPV6"},
};
const GoldenRow kSubAddressFamily2[] = {
    {0, "Both"},
    {1, "VPN"},
    {2, "Multicast"},
    {3, "Unicast"},
};
const GoldenRow kCommunityAction[] = {
    {0, "Do Nothing"},
    {1, "Remove All"},
    {2, "Remove Matched Se_Community"},
    {3, "Append Matched Se_Community"},
    {4, "Completely Replace With Matched Se_Community"},
};
const GoldenRow kCommunityAction2[] = {
    {0, "Do Nothing"},
    {1, "Remove All"},
    {2, "Remove Matched Se_Community"},
    {3, "Append Matched Se_Community"},
    {4, "Completely Replace With Matched Se_Community"},
};
const GoldenRow kSetAction[] = {
    {0, "Ignore"},
    {1, "SET"},
    {2, "REM_MATCH"},
    {3, "REM_MATCH_AND_SET"},
};
const GoldenRow kBgpOrigin[] = {
    {0, "IBGP"},
    {1, "EBGP"},
    {2, "Incomplete"},
};
const GoldenRow kMatchAddressType[] = {
    {1, "Match NLRI Address"},
    {2, "Match Source Address"},
    {3, "Match Next Hop Address"},
};
const GoldenRow kPermitDenyAction[] = {
    {0, "Deny"},
    {1, "Permit"},
};
const GoldenRow kRouteFilterType[] = {
    {1, "Community-Based"},
    {2, "ExtendedCommunity-Based"},
    {3, "Prefix-Based"},
};
const GoldenRow kSendReceiveType[] = {
    {1, "Receive"},
    {2, "Send"},
    {3, "Both"},
};
const GoldenRow kDuplexMode[] = {
    {0, "Full"},
    {1, "Half"},
    {2, "Auto"},
};
const GoldenRow kLinkSpeed[] = {
    {1, "10 Mbps"},
    {2, "100 Mbps"},
    {3, "1000 Mbps"},
    {4, "Auto"},
};
const GoldenRow kTagProtocolId[] = {
    {0, "n/a"},
    {1, "0x8100"},
    {2, "0x88A8"},
    {3, "0x9100"},
};
const GoldenRow kTagProtocolId2[] = {
    {0, "n/a"},
    {1, "0x8100"},
};
// clang-format on

}  // namespace

TEST(RoutingEnumsTest, VlanMode2) { ExpectTableMatches<EVlanMode2>(kVlanMode2); }
TEST(RoutingEnumsTest, LocalRemoteType) { ExpectTableMatches<ELocalRemoteType>(kLocalRemoteType); }
TEST(RoutingEnumsTest, IpVersion2) { ExpectTableMatches<EIpVersion2>(kIpVersion2); }
TEST(RoutingEnumsTest, SubAddressFamily2) {
    ExpectTableMatches<ESubAddressFamily2>(kSubAddressFamily2);
}
TEST(RoutingEnumsTest, CommunityAction) { ExpectTableMatches<ECommunityAction>(kCommunityAction); }
TEST(RoutingEnumsTest, CommunityAction2) {
    ExpectTableMatches<ECommunityAction2>(kCommunityAction2);
}
TEST(RoutingEnumsTest, SetAction) { ExpectTableMatches<ESetAction>(kSetAction); }
TEST(RoutingEnumsTest, BgpOrigin) { ExpectTableMatches<EBgpOrigin>(kBgpOrigin); }
TEST(RoutingEnumsTest, MatchAddressType) {
    ExpectTableMatches<EMatchAddressType>(kMatchAddressType);
}
TEST(RoutingEnumsTest, PermitDenyAction) {
    ExpectTableMatches<EPermitDenyAction>(kPermitDenyAction);
}
TEST(RoutingEnumsTest, RouteFilterType) { ExpectTableMatches<ERouteFilterType>(kRouteFilterType); }
TEST(RoutingEnumsTest, SendReceiveType) { ExpectTableMatches<ESendReceiveType>(kSendReceiveType); }
TEST(RoutingEnumsTest, DuplexMode) { ExpectTableMatches<EDuplexMode>(kDuplexMode); }
TEST(RoutingEnumsTest, LinkSpeed) { ExpectTableMatches<ELinkSpeed>(kLinkSpeed); }
TEST(RoutingEnumsTest, TagProtocolId) { ExpectTableMatches<ETagProtocolId>(kTagProtocolId); }
TEST(RoutingEnumsTest, TagProtocolId2) { ExpectTableMatches<ETagProtocolId2>(kTagProtocolId2); }

TEST(RoutingEnumsTest, EveryTableIsUniqueAndEndsBeforeTheEndRow) {
    ExpectUniqueAndClosed<EVlanMode2>("EVlanMode2");
    ExpectUniqueAndClosed<ELocalRemoteType>("ELocalRemoteType");
    ExpectUniqueAndClosed<EIpVersion2>("EIpVersion2");
    ExpectUniqueAndClosed<ESubAddressFamily2>("ESubAddressFamily2");
    ExpectUniqueAndClosed<ECommunityAction>("ECommunityAction");
    ExpectUniqueAndClosed<ECommunityAction2>("ECommunityAction2");
    ExpectUniqueAndClosed<ESetAction>("ESetAction");
    ExpectUniqueAndClosed<EBgpOrigin>("EBgpOrigin");
    ExpectUniqueAndClosed<EMatchAddressType>("EMatchAddressType");
    ExpectUniqueAndClosed<EPermitDenyAction>("EPermitDenyAction");
    ExpectUniqueAndClosed<ERouteFilterType>("ERouteFilterType");
    ExpectUniqueAndClosed<ESendReceiveType>("ESendReceiveType");
    ExpectUniqueAndClosed<EDuplexMode>("EDuplexMode");
    ExpectUniqueAndClosed<ELinkSpeed>("ELinkSpeed");
    ExpectUniqueAndClosed<ETagProtocolId>("ETagProtocolId");
    ExpectUniqueAndClosed<ETagProtocolId2>("ETagProtocolId2");
}

TEST(RoutingEnumsTest, ValuesWithoutRows) {
    ExpectNoRows<EMatchAddressType>({0, 4});
    ExpectNoRows<ERouteFilterType>({0, 4});
    ExpectNoRows<ESendReceiveType>({0, 4});
    ExpectNoRows<ELinkSpeed>({0, 5});
    ExpectNoRows<EVlanMode2>({4});
    ExpectNoRows<ETagProtocolId2>({2, 3});
}

TEST(RoutingEnumsTest, ExactAndCaseFreeMatching) {
    EXPECT_EQ(DbEnum<ESetAction>::ValueOf("SET"), 1);
    EXPECT_EQ(DbEnum<ESetAction>::ValueOf("set"), -1);
    EXPECT_EQ(DbEnum<ESetAction>::ValueOfNoCase("set", kFallback), 1);
    EXPECT_EQ(DbEnum<ESetAction>::ValueOf("REM_MATCH"), 2);
    EXPECT_EQ(DbEnum<ETagProtocolId>::ValueOf("0x88a8"), -1);
    EXPECT_EQ(DbEnum<ETagProtocolId>::ValueOfNoCase("0x88a8", kFallback), 2);
    EXPECT_EQ(DbEnum<EIpVersion2>::ValueOf("ipv6"), -1);
    EXPECT_EQ(DbEnum<EIpVersion2>::ValueOfNoCase("ipv6", kFallback), 1);
    EXPECT_EQ(DbEnum<ECommunityAction>::ValueOf("Remove Matched Se_Community"), 2);
    EXPECT_EQ(DbEnum<ECommunityAction>::ValueOf("Remove Matched"), -1);
}

TEST(RoutingEnumsTest, EachInstanceAnswersFromItsOwnRows) {
    EXPECT_EQ(DbEnum<ESubAddressFamily2>::ValueOf("Both"), 0);
    EXPECT_EQ(DbEnum<ESendReceiveType>::ValueOf("Both"), 3);
    EXPECT_EQ(DbEnum<EDuplexMode>::ValueOf("Auto"), 2);
    EXPECT_EQ(DbEnum<ELinkSpeed>::ValueOf("Auto"), 4);
    EXPECT_EQ(DbEnum<EBgpOrigin>::ValueOf("IBGP"), 0);
    EXPECT_EQ(DbEnum<EBgpOrigin>::ValueOf("EBGP"), 1);
    EXPECT_EQ(DbEnum<EBgpPeerType>::ValueOf("IBGP"), 1);
    EXPECT_EQ(DbEnum<EBgpPeerType>::ValueOf("EBGP"), 2);
    EXPECT_EQ(DbEnum<EVlanMode2>::ValueOf("CE-TT"), 3);
    EXPECT_EQ(DbEnum<EVlanMode>::ValueOf("CE-TT"), -1);
    EXPECT_EQ(DbEnum<ELocalRemoteType>::ValueOf("Remote"), 2);
}

TEST(RoutingEnumsTest, RepeatedTablesAreSeparateInstances) {
    // Same rows, own storage: the names are not shared between the instances.
    EXPECT_STREQ(DbEnum<ECommunityAction>::NameOf(4), DbEnum<ECommunityAction2>::NameOf(4));
    EXPECT_NE(DbEnum<ECommunityAction>::NameOf(4), DbEnum<ECommunityAction2>::NameOf(4));
    EXPECT_NE(DbEnum<EIpVersion>::NameOf(0), DbEnum<EIpVersion2>::NameOf(0));
    EXPECT_NE(DbEnum<ESubAddressFamily>::NameOf(3), DbEnum<ESubAddressFamily2>::NameOf(3));
    EXPECT_NE(static_cast<const void*>(&DbEnum<ECommunityAction>::Entries()),
              static_cast<const void*>(&DbEnum<ECommunityAction2>::Entries()));
}

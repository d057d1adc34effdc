#include "net/multicast/igmp_layer.h"

#include <gtest/gtest.h>

namespace {

using Morvane::IGMP::Layer;

const IpAddr kGroup{0xEFC00000u};  // 239.192.0.0
const IpAddr kOther{0xEF010203u};

TEST(IgmpLayer, KeepsOneMembershipPerVlanAndGroup) {
    Layer igmp(nullptr);
    EXPECT_FALSE(igmp.IsMember(1, kGroup));

    EXPECT_TRUE(igmp.Join(1, kGroup));
    EXPECT_TRUE(igmp.Join(1, kGroup));
    EXPECT_TRUE(igmp.Join(20, kGroup));
    EXPECT_TRUE(igmp.IsMember(1, kGroup));
    EXPECT_TRUE(igmp.IsMember(20, kGroup));
    EXPECT_FALSE(igmp.IsMember(3, kGroup));
    EXPECT_FALSE(igmp.IsMember(1, kOther));
    EXPECT_EQ(igmp.MemberCount(), 2u);

    EXPECT_TRUE(igmp.Leave(1, kGroup));
    EXPECT_FALSE(igmp.IsMember(1, kGroup));
    EXPECT_TRUE(igmp.IsMember(20, kGroup));
    // Leaving a group never joined changes nothing.
    EXPECT_TRUE(igmp.Leave(1, kOther));
    EXPECT_EQ(igmp.MemberCount(), 1u);
    EXPECT_EQ(igmp.m_joins, 3);
    EXPECT_EQ(igmp.m_leaves, 2);
}

TEST(IgmpLayer, AFailingCallChangesNoMembership) {
    Layer igmp(nullptr);
    ASSERT_TRUE(igmp.Join(1, kGroup));
    igmp.m_fail = true;
    EXPECT_FALSE(igmp.Join(1, kOther));
    EXPECT_FALSE(igmp.Leave(1, kGroup));
    EXPECT_TRUE(igmp.IsMember(1, kGroup));
    EXPECT_FALSE(igmp.IsMember(1, kOther));
    EXPECT_EQ(igmp.m_joins, 2);
    EXPECT_EQ(igmp.m_leaves, 1);
}

}  // namespace

/*
 * Fills the link table through its test entry and reads it back through each public getter,
 * covering checked, unchecked, failed and out-of-range ports.
 */
#include "net/lan/ethernet_link.h"

#include <gtest/gtest.h>

namespace {

using Morvane::Ethernet::Link;

TEST(EthernetLinkTest, PortsReadAsTheirLastCheckLeftThem) {
    Link link;
    EXPECT_EQ(link.GetPortCount(), 0);
    // The count is separate from the results: it says 3 while no port is valid yet.
    link.SetPhyCount(3);
    EXPECT_EQ(link.GetPortCount(), 3);

    Link::PortState fast;
    fast.m_speed = 100;
    fast.m_full_duplex = true;
    fast.m_auto_neg_enabled = true;
    fast.m_auto_neg_complete = true;
    fast.m_link_up = true;
    ASSERT_TRUE(link.SetPortStateForTest(0, fast));
    // A port whose check succeeded but whose link is down, so validity and link state have to be
    // told apart.
    Link::PortState slow;
    slow.m_speed = 10;
    ASSERT_TRUE(link.SetPortStateForTest(2, slow));

    // One row per port with the answer expected from each getter.
    struct Case {
        int port;
        bool valid, link_up, full_duplex, auto_neg_enabled, auto_neg_complete;
        uint32_t speed;
    };
    const Case cases[] = {
        {0, true, true, true, true, true, 100},
        {1, false, false, false, false, false, 0},  // never checked
        {2, true, false, false, false, false, 10},
        {-1, false, false, false, false, false, 0},
        {Link::kMaxPorts, false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(link.IsPortValid(c.port), c.valid);
        EXPECT_EQ(link.IsLinkUp(c.port), c.link_up);
        EXPECT_EQ(link.IsFullDuplex(c.port), c.full_duplex);
        EXPECT_EQ(link.IsAutoNegEnabled(c.port), c.auto_neg_enabled);
        EXPECT_EQ(link.IsAutoNegComplete(c.port), c.auto_neg_complete);
        EXPECT_EQ(link.GetSpeed(c.port), c.speed);
    }

    // A failed check clears what the port had; no slot exists past the table.
    ASSERT_TRUE(link.SetPortStateForTest(0, fast, false));
    EXPECT_FALSE(link.IsPortValid(0));
    EXPECT_FALSE(link.IsLinkUp(0));
    EXPECT_EQ(link.GetSpeed(0), 0u);
    EXPECT_FALSE(link.SetPortStateForTest(Link::kMaxPorts, fast));
    EXPECT_FALSE(link.SetPortStateForTest(-1, fast));
}

}  // namespace

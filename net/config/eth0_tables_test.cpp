// The tables the stack managers read from the "ETH0" and "ROUTE" groups.
#include <gtest/gtest.h>

#include "foundation/options/options.h"
#include "net/config/rip_interface.h"
#include "net/config/route_list.h"
#include "net/config/static_mcast_addr.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"

namespace {

using namespace Morvane::Config;

Options Load(const char* text) {
    Options options;
    EXPECT_TRUE(options.Parse(text, false)) << text;
    return options;
}

TEST(VLANListTest, HoldsEachVlanOnceWithVlanOneFirst) {
    VLANList list;
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetVlanId(0), 1);

    Options options = Load(
        "[ETH0]\naddress = 10.0.0.1\n[ETH0_5]\nx = 1\n[ETH0_5_b]\nx = 1\n[ETH0_7]\nx = 1\n"
        "[ETH0_1]\nx = 1\n");
    list.Reset();
    EXPECT_TRUE(list.Parse("ETH0", &options));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetVlanId(0), 1);
    EXPECT_EQ(list.GetVlanId(1), 5);
    EXPECT_EQ(list.GetVlanId(2), 7);

    // Parse does not clear: without Reset a second parse adds nothing new.
    EXPECT_TRUE(list.Parse("ETH0", &options));
    EXPECT_EQ(list.GetCount(), 3);
    // Reset keeps the old positions until they are overwritten.
    list.Reset();
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetVlanId(1), 5);
    EXPECT_TRUE(list.Add(9));
    EXPECT_EQ(list.GetVlanId(1), 9);
    EXPECT_TRUE(list.Add(1));
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(VLANListTest, RefusesPositionsBeyondTheTable) {
    VLANList list;
    EXPECT_EQ(list.GetVlanId(5000), 1);
    EXPECT_FALSE(list.SetVlanId(4096, 3));
    EXPECT_EQ(list.Table().EntryCount(), 0u);
    // Fill every position: the next new VLAN cannot be added, and the next
    // group fails before anything is looked at.
    for (uint32_t vlan = 2; vlan <= 4096; ++vlan)
        ASSERT_TRUE(list.Add(static_cast<uint16_t>(vlan)));
    EXPECT_EQ(list.GetCount(), 4096);
    EXPECT_FALSE(list.Add(5000));
    EXPECT_TRUE(list.Add(17));  // already listed
    Options options = Load("[ETH0]\nx = 1\n");
    EXPECT_FALSE(list.Parse("ETH0", &options));
}

TEST(VLANInterfaceTest, ReadsTheAddressesOfEachVlan) {
    VLANInterface vlans;
    Options options = Load(
        "[ETH0]\naddress = 10.0.0.1\nnetmask = 255.255.255.0\ngateway = 10.0.0.254\n"
        "[ETH0_20]\naddress = 10.20.0.1\n");
    EXPECT_TRUE(vlans.Parse("ETH0", &options));
    EXPECT_EQ(vlans.GetAddress(1), IpAddr(0x0A000001u));
    EXPECT_EQ(vlans.GetNetmask(1), IpAddr(0xFFFFFF00u));
    EXPECT_EQ(vlans.GetGateway(1), IpAddr(0x0A0000FEu));
    EXPECT_EQ(vlans.GetAddress(20), IpAddr(0x0A140001u));
    EXPECT_EQ(vlans.GetNetmask(20), IpAddr());
    EXPECT_EQ(vlans.GetAddress(3), IpAddr());

    // Each parse starts from an empty table.
    Options other = Load("[ETH0_3]\naddress = 10.3.0.1\n");
    EXPECT_TRUE(vlans.Parse("ETH0", &other));
    EXPECT_EQ(vlans.GetAddress(1), IpAddr());
    EXPECT_EQ(vlans.GetAddress(20), IpAddr());
    EXPECT_EQ(vlans.GetAddress(3), IpAddr(0x0A030001u));
}

TEST(VLANInterfaceTest, OnlyTheLastKeyPresentDecidesTheAnswer) {
    struct Case {
        const char* text;
        bool answer;
        uint32_t address;
        uint32_t netmask;
    };
    const Case cases[] = {
        // A malformed address is skipped; a good netmask after it wins.
        {"[ETH0]\naddress = bad\nnetmask = 255.0.0.0\n", true, 0, 0xFF000000u},
        {"[ETH0]\naddress = 10.0.0.1\nnetmask = bad\n", false, 0x0A000001u, 0},
        {"[ETH0]\naddress = bad\ngateway = 10.0.0.2\n", true, 0, 0},
        {"[ETH0]\naddress = 10.0.0.1\ngateway = bad\n", false, 0x0A000001u, 0},
        {"[ETH0]\nx = 1\n", true, 0, 0},
    };
    for (const Case& c : cases) {
        VLANInterface vlans;
        Options options = Load(c.text);
        EXPECT_EQ(vlans.Parse("ETH0", &options), c.answer) << c.text;
        EXPECT_EQ(vlans.GetAddress(1), IpAddr(c.address)) << c.text;
        EXPECT_EQ(vlans.GetNetmask(1), IpAddr(c.netmask)) << c.text;
    }
}

TEST(VLANInterfaceTest, IdsBeyondTheTableCreateNothing) {
    VLANInterface vlans;
    EXPECT_EQ(vlans.GetAddress(5000), IpAddr());
    EXPECT_EQ(vlans.GetGateway(4096), IpAddr());
    EXPECT_EQ(vlans.Table().EntryCount(), 0u);
    EXPECT_FALSE(vlans.SetAddress(5000, IpAddr(1u)));
    EXPECT_FALSE(vlans.SetNetmask(4096, IpAddr(1u)));
    EXPECT_FALSE(vlans.SetGateway(0x10001u, IpAddr(1u)));  // not VLAN 1 cut to 16 bits
    EXPECT_EQ(vlans.GetGateway(1), IpAddr());
    EXPECT_EQ(vlans.Table().PageCount(), 1u);
    // An in-range read makes the entry with its defaults.
    EXPECT_EQ(vlans.GetAddress(4095), IpAddr());
    EXPECT_EQ(vlans.Table().EntryCount(), 2u);
}

TEST(RIPInterfaceTest, RipIsOffWhereNatRuns) {
    struct Case {
        const char* text;
        bool answer;
        bool enabled;
    };
    const Case cases[] = {
        {"[ETH0_4]\nrip_enabled = 1\n", true, true},
        {"[ETH0_4]\nrip_enabled = 1\nnat_enabled = 0\n", true, true},
        {"[ETH0_4]\nrip_enabled = 1\nnat_enabled = 1\n", true, false},
        {"[ETH0_4]\nrip_enabled = 0\n", true, false},
        // Without "rip_enabled" nothing is read, not even a bad NAT flag.
        {"[ETH0_4]\nnat_enabled = yes\n", true, false},
        {"[ETH0_4]\nrip_enabled = yes\n", false, false},
        {"[ETH0_4]\nrip_enabled = 1\nnat_enabled = 2\n", false, true},
    };
    for (const Case& c : cases) {
        RIPInterface rip;
        Options options = Load(c.text);
        EXPECT_EQ(rip.Parse("ETH0", &options), c.answer) << c.text;
        EXPECT_EQ(rip.IsEnabled(4), c.enabled) << c.text;
        EXPECT_FALSE(rip.IsEnabled(1)) << c.text;
    }
}

TEST(RIPInterfaceTest, ParseClearsAndBigIdsAreRefused) {
    RIPInterface rip;
    EXPECT_TRUE(rip.SetEnabled(7, true));
    EXPECT_TRUE(rip.IsEnabled(7));
    Options options = Load("[SAT0]\nrip_enabled = 1\n");
    EXPECT_TRUE(rip.Parse("ETH0", &options));
    EXPECT_FALSE(rip.IsEnabled(7));
    EXPECT_FALSE(rip.SetEnabled(5000, true));
    EXPECT_FALSE(rip.IsEnabled(5000));
    EXPECT_EQ(rip.Table().EntryCount(), 1u);
}

TEST(RouteListTest, ReadsCompleteRoutesInGroupOrder) {
    RouteList routes;
    Options options = Load(
        "[ROUTE_1_a]\ninterface = eth0\nnetwork = 192.168.5.0\nnetmask = 255.255.255.0\n"
        "gateway = 10.0.0.9\nmetric = 3\n"
        "[ROUTE_20]\ninterface = a_very_long_interface\nnetwork = 0.0.0.0\n"
        "netmask = 0.0.0.0\ngateway = 10.20.0.1\nmetric = 255\n");
    EXPECT_TRUE(routes.Parse("ROUTE", &options));
    ASSERT_EQ(routes.GetCount(), 2);
    EXPECT_EQ(routes.GetId(0), 1);
    EXPECT_STREQ(routes.GetInterface(0), "eth0");
    EXPECT_EQ(routes.GetNetwork(0), IpAddr(0xC0A80500u));
    EXPECT_EQ(routes.GetNetmask(0), IpAddr(0xFFFFFF00u));
    EXPECT_EQ(routes.GetGateway(0), IpAddr(0x0A000009u));
    EXPECT_EQ(routes.GetMetric(0), 3);
    EXPECT_EQ(routes.GetId(1), 20);
    EXPECT_STREQ(routes.GetInterface(1), "a_very_long_int");  // 15 characters
    EXPECT_EQ(routes.GetMetric(1), 255);
}

TEST(RouteListTest, AnIncompleteRouteIsNotCountedAndStopsTheParse) {
    const char* kGood =
        "[ROUTE_9]\ninterface = sat0\nnetwork = 10.9.0.0\nnetmask = 255.255.0.0\n"
        "gateway = 10.0.0.1\nmetric = 2\n";
    const char* kBad[] = {
        "[ROUTE_1]\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\nmetric = 1\n",
        "[ROUTE_1]\ninterface = eth0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\nmetric = 1\n",
        "[ROUTE_1]\ninterface = eth0\nnetwork = 1.0.0.0\ngateway = 1.1.1.1\nmetric = 1\n",
        "[ROUTE_1]\ninterface = eth0\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\nmetric = 1\n",
        "[ROUTE_1]\ninterface = eth0\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\n",
        "[ROUTE_1]\ninterface = eth0\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\n"
        "metric = 256\n",
        "[ROUTE_1]\ninterface = eth0\nnetwork = 1.0.0.0\nnetmask = 255.0.0.0\ngateway = 1.1.1.1\n"
        "metric = 1x\n",
    };
    for (const char* bad : kBad) {
        RouteList routes;
        // ROUTE_1 comes before ROUTE_9 in the options' order.
        Options options = Load((std::string(bad) + kGood).c_str());
        EXPECT_FALSE(routes.Parse("ROUTE", &options)) << bad;
        EXPECT_EQ(routes.GetCount(), 0) << bad;
    }

    // What a failing group set stays in its position until the next group
    // overwrites it.
    RouteList routes;
    Options options = Load(kBad[4]);
    EXPECT_FALSE(routes.Parse("ROUTE", &options));
    EXPECT_EQ(routes.GetCount(), 0);
    EXPECT_STREQ(routes.GetInterface(0), "eth0");
    EXPECT_EQ(routes.GetNetmask(0), IpAddr(0xFF000000u));
    Options good = Load(kGood);
    EXPECT_TRUE(routes.Parse("ROUTE", &good));
    EXPECT_EQ(routes.GetCount(), 1);
    EXPECT_STREQ(routes.GetInterface(0), "sat0");
    EXPECT_EQ(routes.GetId(0), 9);
    // Reset only sets the count.
    routes.Reset();
    EXPECT_EQ(routes.GetCount(), 0);
    EXPECT_EQ(routes.GetMetric(0), 2);
}

TEST(RouteListTest, PositionsBeyondTheTable) {
    RouteList routes;
    EXPECT_EQ(routes.GetInterface(4096), nullptr);
    EXPECT_EQ(routes.GetId(5000), 1);
    EXPECT_EQ(routes.GetMetric(5000), 1);
    EXPECT_EQ(routes.GetNetwork(5000), IpAddr());
    EXPECT_FALSE(routes.SetInterface(5000, "eth0"));
    EXPECT_FALSE(routes.SetMetric(4096, 1));
    EXPECT_FALSE(routes.SetId(4096, 1));
    EXPECT_EQ(routes.Table().EntryCount(), 0u);
    // A new position shows the defaults.
    EXPECT_STREQ(routes.GetInterface(4095), "");
    EXPECT_EQ(routes.GetMetric(4095), 1);
    EXPECT_EQ(routes.GetId(4095), 1);
}

TEST(StaticMcastAddrTest, EveryGroupKeyAddsOneGroupOnItsVlan) {
    StaticMcastAddr groups;
    Options options = Load(
        "[ETH0]\ngroup = 239.1.1.1\naddress = 10.0.0.1\n"
        "[ETH0_5]\nGroup1 = 239.5.5.1\ngroup_a = 239.5.5.2\nmygroup = 239.9.9.9\n");
    EXPECT_TRUE(groups.Parse("ETH0", &options));
    ASSERT_EQ(groups.GetCount(), 3);
    EXPECT_EQ(groups.GetVlanId(0), 1);
    EXPECT_EQ(groups.GetGroup(0), IpAddr(0xEF010101u));
    // Keys come in the group's order, ignoring case.
    EXPECT_EQ(groups.GetVlanId(1), 5);
    EXPECT_EQ(groups.GetGroup(1), IpAddr(0xEF050501u));
    EXPECT_EQ(groups.GetVlanId(2), 5);
    EXPECT_EQ(groups.GetGroup(2), IpAddr(0xEF050502u));

    // A bad address fails without counting; the VLAN was already set.
    StaticMcastAddr bad;
    Options broken = Load("[ETH0_8]\ngroup = 239.1.1\n");
    EXPECT_FALSE(bad.Parse("ETH0", &broken));
    EXPECT_EQ(bad.GetCount(), 0);
    EXPECT_EQ(bad.GetVlanId(0), 8);
    EXPECT_EQ(bad.GetGroup(0), IpAddr());
}

}  // namespace

#include "net/router/vlan_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "net/router/route.h"
#include "net/router/route_table.h"
#include "net/router/router_interface.h"

namespace {

using Morvane::Router::Interface;
using Morvane::Router::Route;
using Morvane::Router::SlowTable;
using Morvane::Router::Table;
using Morvane::Router::VLANTable;

// The factory is a plain function: its tallies are process-wide.
int g_tables_made = 0;
int g_routes_destroyed = 0;

Table* MakeSlowTable() {
    ++g_tables_made;
    return new SlowTable();
}
Table* MakeNothing() {
    ++g_tables_made;
    return nullptr;
}

// 10.0.0.0/8 directly through the interface; counts its destruction.
struct CountedRoute : Route {
    explicit CountedRoute(Interface* iface, uint32_t network = 0x0A000000u) : Route(iface) {
        SetNetwork(network);
        SetNetmask(0xFF000000u);
    }
    ~CountedRoute() override { ++g_routes_destroyed; }
};

class Root : public Morvane::Timer::Manager {
  public:
    Root() : Manager("root", 0) {}
    bool OnNextChanged() override { return true; }
};

class VlanTable : public ::testing::Test {
  protected:
    void SetUp() override {
        g_tables_made = 0;
        g_routes_destroyed = 0;
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&m_clock);
        AdjustTickOffset(0);
        m_eth0.SetActive(true);
    }
    void TearDown() override { Morvane::ResetTickDefaults(); }

    Morvane::ManualClock m_clock;
    Interface m_eth0{"eth0", 0};
};

TEST_F(VlanTable, IsATailQueuedTimerGroupNamedRouter) {
    VLANTable vlans(&MakeSlowTable);
    EXPECT_STREQ(vlans.GetName(), "router");
    EXPECT_STREQ(vlans.GetType(), "Group");
    EXPECT_EQ(vlans.GetKind(), 1);
    EXPECT_EQ(vlans.m_queue, &vlans.m_tail_queue);
    EXPECT_EQ(g_tables_made, 0);
    for (uint16_t vid : {0, 1, 4095, 4096, 65535}) EXPECT_EQ(vlans.GetTable(vid), nullptr) << vid;
}

TEST_F(VlanTable, RefusesVlan4096AndAboveAndServesZeroTo4095) {
    VLANTable vlans(&MakeSlowTable);
    for (uint16_t vid : {4096, 4097, 65535}) {
        CountedRoute route(&m_eth0);
        EXPECT_FALSE(vlans.Add(vid, &route)) << vid;  // the route stays ours
        EXPECT_EQ(vlans.GetTable(vid), nullptr);
        EXPECT_EQ(vlans.Lookup(vid, 0x0A000001u), nullptr);
        EXPECT_EQ(vlans.Find(vid, route), nullptr);
        EXPECT_FALSE(vlans.Delete(vid, route));
        EXPECT_FALSE(vlans.IsValidSource(vid, 0x0A000001u, &m_eth0));
    }
    EXPECT_EQ(g_tables_made, 0);

    for (uint16_t vid : {0, 4095}) {
        auto* route = new CountedRoute(&m_eth0);
        ASSERT_TRUE(vlans.Add(vid, route)) << vid;
        EXPECT_EQ(vlans.Lookup(vid, 0x0A000001u), route);
        EXPECT_TRUE(vlans.IsValidSource(vid, 0x0A000001u, &m_eth0));
        EXPECT_EQ(vlans.Find(vid, *route), route);
    }
    EXPECT_EQ(g_tables_made, 2);
}

TEST_F(VlanTable, AVlanWithoutTableAnswersNothing) {
    VLANTable vlans(&MakeSlowTable);
    ASSERT_TRUE(vlans.Add(1, new CountedRoute(&m_eth0)));
    const CountedRoute key(&m_eth0);
    int visits = 0;
    auto visit = [](Route*, void* context) { ++*static_cast<int*>(context); };
    auto select = [](Route*, uint8_t*, void* context) {
        ++*static_cast<int*>(context);
        return true;
    };

    EXPECT_EQ(vlans.Lookup(2, 0x0A000001u), nullptr);
    EXPECT_FALSE(vlans.IsValidSource(2, 0x0A000001u, &m_eth0));
    EXPECT_EQ(vlans.Find(2, key), nullptr);
    EXPECT_FALSE(vlans.Delete(2, key));
    vlans.ForEach(2, visit, &visits);
    vlans.ForEachBest(2, select, &visits);
    vlans.ForEachDownStatic(2, select, &visits, "eth0");
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(vlans.GetTable(2), nullptr);

    // VLAN 1 sees its route through every operation.
    vlans.ForEach(1, visit, &visits);
    vlans.ForEachBest(1, select, &visits);
    EXPECT_EQ(visits, 2);
    EXPECT_TRUE(vlans.Delete(1, key));
    EXPECT_EQ(g_routes_destroyed, 1);  // the stored route, not the key
    EXPECT_EQ(vlans.Lookup(1, 0x0A000001u), nullptr);
    // Left empty, the table stays.
    EXPECT_NE(vlans.GetTable(1), nullptr);
}

TEST_F(VlanTable, MakesEachTableOnceNamedAfterItsVlanAndTicksItEverySecond) {
    Root root;
    VLANTable vlans(&MakeSlowTable);
    vlans.SetManager(&root);

    ASSERT_TRUE(vlans.Add(7, new CountedRoute(&m_eth0)));
    ASSERT_TRUE(vlans.Add(7, new CountedRoute(&m_eth0, 0x14000000u)));
    ASSERT_TRUE(vlans.Add(1, new CountedRoute(&m_eth0)));
    EXPECT_EQ(g_tables_made, 2);

    Table* vlan7 = vlans.GetTable(7);
    ASSERT_NE(vlan7, nullptr);
    EXPECT_STREQ(vlan7->GetName(), "vlan7");
    EXPECT_STREQ(vlans.GetTable(1)->GetName(), "vlan1");
    EXPECT_STREQ(vlan7->GetType(), "Periodic");
    EXPECT_EQ(vlan7->GetManager(), &vlans);
    EXPECT_TRUE(vlan7->IsActive());
    EXPECT_EQ(vlan7->m_interval, 1000u);
    // A random phase, but within the first period; the set waits in its
    // parent's queue for its earliest table.
    EXPECT_LE(vlans.TimeToNext(), 1000u);
    EXPECT_TRUE(vlans.IsActive());
    EXPECT_LE(root.TimeToNext(), 1000u);
}

TEST_F(VlanTable, ATableMadeForAFailedAddStaysAndANullFactoryRefuses) {
    VLANTable vlans(&MakeSlowTable);
    EXPECT_FALSE(vlans.Add(5, nullptr));
    EXPECT_NE(vlans.GetTable(5), nullptr);
    CountedRoute duplicate(&m_eth0);
    ASSERT_TRUE(vlans.Add(5, new CountedRoute(&m_eth0)));
    EXPECT_FALSE(vlans.Add(5, &duplicate));
    EXPECT_EQ(g_tables_made, 1);

    VLANTable none(&MakeNothing);
    CountedRoute route(&m_eth0);
    EXPECT_FALSE(none.Add(1, &route));
    EXPECT_EQ(none.GetTable(1), nullptr);
    // Each new attempt asks the factory again.
    EXPECT_FALSE(none.Add(1, &route));
    EXPECT_EQ(g_tables_made, 3);

    VLANTable no_factory(nullptr);
    EXPECT_FALSE(no_factory.Add(1, &route));
    EXPECT_EQ(g_routes_destroyed, 0);
}

TEST_F(VlanTable, DestructionDestroysEveryTableWithItsRoutes) {
    Root root;
    {
        VLANTable vlans(&MakeSlowTable);
        vlans.SetManager(&root);
        for (uint16_t vid : {1, 2, 4095})
            for (uint32_t network : {0x0A000000u, 0x14000000u})
                ASSERT_TRUE(vlans.Add(vid, new CountedRoute(&m_eth0, network)));
    }
    EXPECT_EQ(g_routes_destroyed, 6);
    EXPECT_EQ(root.TimeToNext(), Morvane::Timer::kNoTimer);
}

TEST_F(VlanTable, TheSetsTimerAgesEachTableOncePerSecond) {
    Root root;
    VLANTable vlans(&MakeSlowTable);
    vlans.SetManager(&root);
    auto* route = new CountedRoute(&m_eth0);
    route->SetDynamic(true);
    route->SetAge(1);
    ASSERT_TRUE(vlans.Add(3, route));
    const CountedRoute key(&m_eth0);

    // Up to the random first tick, then a second apart.
    m_clock.AdvanceMs(root.TimeToNext());
    root.RunExpired();
    EXPECT_EQ(route->GetAge(), 0);
    m_clock.AdvanceMs(999);
    root.RunExpired();
    EXPECT_EQ(route->GetAge(), 0);
    m_clock.AdvanceMs(1);
    root.RunExpired();
    EXPECT_EQ(route->GetAge(), -1);
    EXPECT_EQ(vlans.Lookup(3, 0x0A000001u), nullptr);
    EXPECT_EQ(vlans.Find(3, key), route);

    // Added with age 1: deleted at the 62nd tick.
    for (int tick = 3; tick < 62; ++tick) {
        m_clock.AdvanceMs(1000);
        root.RunExpired();
    }
    EXPECT_EQ(vlans.Find(3, key), route);
    EXPECT_EQ(route->GetAge(), -60);
    m_clock.AdvanceMs(1000);
    root.RunExpired();
    EXPECT_EQ(vlans.Find(3, key), nullptr);
    EXPECT_EQ(g_routes_destroyed, 1);
    ASSERT_NE(vlans.GetTable(3), nullptr);
    EXPECT_EQ(vlans.GetTable(3)->GetLog().Newest()->GetReason(), Morvane::Router::Log::kTimeout);
    EXPECT_TRUE(vlans.GetTable(3)->IsActive());
}

}  // namespace

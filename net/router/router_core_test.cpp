#include "net/router/router_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/router/route_table.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using Morvane::Router::Core;
using Morvane::Router::FastTable;
using Morvane::Router::Layer;
using Morvane::Router::SlowTable;
using Morvane::Router::Table;
using Morvane::Router::VLANTable;

// A factory in the manner of the stack manager's: the kind and the two flags
// come from its context, and it counts what it made.
struct FactoryState {
    bool trie = true;
    bool log = false;
    bool fast_rip = false;
    bool refuse = false;
    int made = 0;
    int* deleted = nullptr;
};

class CountedTable : public SlowTable {
  public:
    explicit CountedTable(int* deleted) : m_deleted(deleted) {}
    ~CountedTable() override {
        if (m_deleted) ++*m_deleted;
    }
    int* m_deleted;
};

Table* MakeTable(void* context) {
    auto* state = static_cast<FactoryState*>(context);
    if (state->refuse) return nullptr;
    ++state->made;
    Table* table = nullptr;
    if (state->deleted) {
        table = new CountedTable(state->deleted);
    } else if (state->trie) {
        table = new FastTable(0x80000000u, 0);
    } else {
        table = new SlowTable();
    }
    table->SetLogEnabled(state->log);
    table->SetFastRipFailover(state->fast_rip);
    return table;
}

IpAddr Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

TEST(RouterVLANTable, MakesEachVlansTableOnceThroughTheFactory) {
    VLANTable vlans;
    FactoryState state;
    state.log = true;
    vlans.SetFactory(MakeTable, &state);

    EXPECT_EQ(vlans.GetTable(7), nullptr);
    Table* seven = vlans.CreateTable(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(vlans.CreateTable(7), seven);
    EXPECT_EQ(vlans.GetTable(7), seven);
    EXPECT_EQ(state.made, 1);
    EXPECT_STREQ(seven->GetTypeName(), "FastTable");
    EXPECT_STREQ(seven->GetName(), "vlan7");
    EXPECT_TRUE(seven->IsLogEnabled());
    EXPECT_FALSE(seven->IsFastRipFailover());

    // A factory changed later makes the later tables only.
    state.trie = false;
    state.log = false;
    state.fast_rip = true;
    Table* last = vlans.CreateTable(4095);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->GetTypeName(), "SlowTable");
    EXPECT_STREQ(last->GetName(), "vlan4095");
    EXPECT_TRUE(last->IsFastRipFailover());
    EXPECT_STREQ(vlans.GetTable(7)->GetTypeName(), "FastTable");
    EXPECT_TRUE(vlans.GetTable(7)->IsLogEnabled());
    EXPECT_EQ(state.made, 2);

    EXPECT_EQ(vlans.CreateTable(4096), nullptr);
    EXPECT_EQ(vlans.GetTable(4096), nullptr);
    EXPECT_EQ(vlans.CreateTable(0xFFFF), nullptr);
    EXPECT_EQ(state.made, 2);
}

TEST(RouterVLANTable, MakesNothingWithoutAFactoryOrWhenTheFactoryFails) {
    VLANTable vlans;
    EXPECT_EQ(vlans.CreateTable(1), nullptr);

    FactoryState state;
    state.refuse = true;
    vlans.SetFactory(MakeTable, &state);
    EXPECT_EQ(vlans.CreateTable(1), nullptr);
    EXPECT_EQ(vlans.GetTable(1), nullptr);

    // A refused VLAN is asked for again next time.
    state.refuse = false;
    EXPECT_NE(vlans.CreateTable(1), nullptr);
    EXPECT_EQ(state.made, 1);
}

TEST(RouterVLANTable, OwnsItsTablesAndDeletesThemWithItself) {
    int deleted = 0;
    FactoryState state;
    state.deleted = &deleted;
    {
        VLANTable vlans;
        vlans.SetFactory(MakeTable, &state);
        vlans.CreateTable(1);
        vlans.CreateTable(1);
        vlans.CreateTable(20);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(state.made, 2);
    EXPECT_EQ(deleted, 2);
}

TEST(RouterVLANTable, TimerGroupIsNamedVLANTable) {
    VLANTable vlans;
    EXPECT_STREQ(vlans.Timers().GetName(), "VLANTable");
}

class RouterCore : public ::testing::Test {
  protected:
    RouterCore() : m_core(m_vlans) { m_vlans.SetFactory(MakeTable, &m_state); }

    bool Add(uint16_t vid, IpAddr dest, IpAddr mask, IpAddr gateway, Layer* layer,
             uint8_t metric = 1, const char* origin = "A") {
        return m_core.AddRoute(vid, dest, mask, gateway, layer, metric, 0, origin);
    }
    size_t Count() const { return m_core.Routes().size(); }

    FactoryState m_state;
    VLANTable m_vlans;
    Core m_core;
    Layer m_int0{"int0"};
    Layer m_eth0{"eth0"};
    const IpAddr m_host = Ip(10, 1, 1, 1);
    const IpAddr m_all = Ip(255, 255, 255, 255);
    const IpAddr m_net = Ip(10, 1, 1, 0);
    const IpAddr m_mask24 = Ip(255, 255, 255, 0);
};

TEST_F(RouterCore, AddRouteKeepsEveryFieldAndMakesTheVlansTableOnFirstUse) {
    EXPECT_EQ(m_vlans.GetTable(3), nullptr);
    ASSERT_TRUE(m_core.AddRoute(3, m_host, m_all, m_host, &m_int0, 1, 0, "A"));
    ASSERT_NE(m_vlans.GetTable(3), nullptr);
    EXPECT_EQ(m_state.made, 1);
    ASSERT_TRUE(m_core.AddRoute(3, m_net, m_mask24, IpAddr(), &m_eth0, 5, 2, "S"));
    EXPECT_EQ(m_state.made, 1);  // the same VLAN's table
    ASSERT_TRUE(Add(4, m_net, m_mask24, IpAddr(), &m_eth0));
    EXPECT_EQ(m_state.made, 2);

    ASSERT_EQ(Count(), 3u);
    const Core::RouteRecord& net = m_core.Routes()[1];
    EXPECT_EQ(net.vid, 3);
    EXPECT_EQ(net.dest, m_net);
    EXPECT_EQ(net.mask, m_mask24);
    EXPECT_EQ(net.gateway, IpAddr());
    EXPECT_EQ(net.layer, &m_eth0);
    EXPECT_EQ(net.metric, 5);
    EXPECT_EQ(net.flag, 2);
    EXPECT_EQ(net.origin, "S");
    EXPECT_EQ(m_core.Routes()[0].layer, &m_int0);
    EXPECT_EQ(m_core.Routes()[2].vid, 4);
}

TEST_F(RouterCore, AddingTheSameRouteAgainUpdatesItInPlace) {
    ASSERT_TRUE(Add(1, m_net, m_mask24, IpAddr(), &m_eth0, 1, "A"));
    ASSERT_TRUE(Add(1, m_host, m_all, m_host, &m_int0, 1, "A"));
    ASSERT_TRUE(m_core.AddRoute(1, m_net, m_mask24, IpAddr(), &m_eth0, 9, 1, "D"));
    ASSERT_EQ(Count(), 2u);
    const Core::RouteRecord& net = m_core.Routes()[0];
    EXPECT_EQ(net.metric, 9);
    EXPECT_EQ(net.flag, 1);
    EXPECT_EQ(net.origin, "D");
    EXPECT_EQ(m_core.Routes()[1].metric, 1);
}

TEST_F(RouterCore, RoutesDifferingInAnyKeyFieldAreDistinct) {
    struct Case {
        const char* field;
        uint16_t vid;
        IpAddr dest, mask, gateway;
        Layer* layer;
    };
    const Case cases[] = {
        {"vid", 2, m_net, m_mask24, IpAddr(), &m_eth0},
        {"dest", 1, Ip(10, 1, 2, 0), m_mask24, IpAddr(), &m_eth0},
        {"mask", 1, m_net, Ip(255, 255, 0, 0), IpAddr(), &m_eth0},
        {"gateway", 1, m_net, m_mask24, Ip(10, 1, 1, 254), &m_eth0},
        {"layer", 1, m_net, m_mask24, IpAddr(), &m_int0},
    };
    for (const Case& c : cases) {
        Core core(m_vlans);
        ASSERT_TRUE(core.AddRoute(1, m_net, m_mask24, IpAddr(), &m_eth0, 1, 0, "S"));
        ASSERT_TRUE(core.AddRoute(c.vid, c.dest, c.mask, c.gateway, c.layer, 3, 0, "S")) << c.field;
        ASSERT_EQ(core.Routes().size(), 2u) << c.field;
        EXPECT_EQ(core.Routes()[0].metric, 1) << c.field;
    }
}

TEST_F(RouterCore, AddRouteRefusesAVlanIdOf4096OrMoreAndAVlanWithoutATable) {
    EXPECT_FALSE(Add(4096, m_net, m_mask24, IpAddr(), &m_eth0));
    EXPECT_FALSE(Add(0xFFFF, m_net, m_mask24, IpAddr(), &m_eth0));
    EXPECT_EQ(m_state.made, 0);
    EXPECT_TRUE(Add(4095, m_net, m_mask24, IpAddr(), &m_eth0));

    m_state.refuse = true;
    EXPECT_FALSE(Add(5, m_net, m_mask24, IpAddr(), &m_eth0));
    EXPECT_EQ(Count(), 1u);
}

TEST_F(RouterCore, DeleteRouteRemovesExactlyTheMatchingRoute) {
    const IpAddr gw1 = Ip(10, 1, 1, 253), gw2 = Ip(10, 1, 1, 254);
    ASSERT_TRUE(Add(1, Ip(0, 0, 0, 0), Ip(0, 0, 0, 0), gw1, &m_eth0));
    ASSERT_TRUE(Add(1, Ip(0, 0, 0, 0), Ip(0, 0, 0, 0), gw2, &m_eth0));
    ASSERT_TRUE(Add(2, Ip(0, 0, 0, 0), Ip(0, 0, 0, 0), gw1, &m_eth0));

    EXPECT_TRUE(m_core.DeleteRoute(1, Ip(0, 0, 0, 0), Ip(0, 0, 0, 0), gw1, &m_eth0));
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(m_core.Routes()[0].gateway, gw2);
    EXPECT_EQ(m_core.Routes()[1].vid, 2);

    EXPECT_FALSE(m_core.DeleteRoute(1, Ip(0, 0, 0, 0), Ip(0, 0, 0, 0), gw1, &m_eth0));
    EXPECT_FALSE(m_core.DeleteRoute(1, Ip(0, 0, 0, 0), Ip(0, 0, 0, 0), gw2, &m_int0));
    EXPECT_EQ(Count(), 2u);
}

TEST_F(RouterCore, DeleteRoutesViaRemovesAllOfOneVlanThroughOneLayer) {
    ASSERT_TRUE(Add(1, m_host, m_all, m_host, &m_int0));
    ASSERT_TRUE(Add(1, m_net, m_mask24, IpAddr(), &m_eth0));
    ASSERT_TRUE(Add(1, Ip(192, 168, 0, 0), Ip(255, 255, 0, 0), m_host, &m_eth0, 2, "S"));
    ASSERT_TRUE(Add(2, m_net, m_mask24, IpAddr(), &m_eth0));

    EXPECT_TRUE(m_core.DeleteRoutesVia(1, &m_eth0));
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(m_core.Routes()[0].layer, &m_int0);
    EXPECT_EQ(m_core.Routes()[1].vid, 2);

    // Nothing left to remove is no failure; an impossible VLAN id is.
    EXPECT_TRUE(m_core.DeleteRoutesVia(1, &m_eth0));
    EXPECT_TRUE(m_core.DeleteRoutesVia(9, &m_int0));
    EXPECT_FALSE(m_core.DeleteRoutesVia(4096, &m_int0));
    EXPECT_EQ(Count(), 2u);
}

TEST_F(RouterCore, FailureSwitchRefusesEveryChange) {
    ASSERT_TRUE(Add(1, m_net, m_mask24, IpAddr(), &m_eth0));
    m_core.m_fail = true;
    EXPECT_FALSE(m_core.AddRoute(1, m_net, m_mask24, IpAddr(), &m_eth0, 7, 0, "S"));
    EXPECT_FALSE(Add(2, m_net, m_mask24, IpAddr(), &m_eth0));
    EXPECT_FALSE(m_core.DeleteRoute(1, m_net, m_mask24, IpAddr(), &m_eth0));
    EXPECT_FALSE(m_core.DeleteRoutesVia(1, &m_eth0));
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(m_core.Routes()[0].metric, 1);
    EXPECT_EQ(m_vlans.GetTable(2), nullptr);
    EXPECT_EQ(m_core.m_adds, 3);
    EXPECT_EQ(m_core.m_deletes, 1);
    EXPECT_EQ(m_core.m_deletes_via, 1);
}

TEST_F(RouterCore, HearsTheChangesOfTheInterfacesItHandles) {
    m_eth0.SetHandler(&m_core);
    m_eth0.SetActive(true);
    m_eth0.SetMetric(3);
    m_int0.SetActive(true);  // not handled by the core
    EXPECT_EQ(m_core.m_interface_changes, 2);
    EXPECT_EQ(m_core.m_last_changed, &m_eth0);
}

}  // namespace

/*
 * Checks the routing core with the same cases on list and trie tables, and then with special
 * factories and bare interfaces. The Recording tables note in a global list what the core asks to
 * be logged and whether the route was stored at that moment, which makes the order of storing,
 * logging and deleting visible. Heard stands in for the core's two listeners and keeps what it is
 * told. Tests add routes through the core, change or delete them, and compare lookups, walks and
 * those records.
 */
#include "net/router/router_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "net/router/fast_table.h"
#include "net/router/route_table.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane::Router;

// The first octet becomes the top byte: Ip(10, 0, 0, 1) is 0x0A000001. The cast to unsigned 32
// bits comes before the shift, since an octet of 128 or more shifted by 24 would not fit a signed
// int.
IpAddr Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

// What the core asked a table to log, and whether the route was stored then.
struct LogCall {
    uint32_t network;
    uint32_t netmask;
    uint32_t gateway;
    const Interface* iface;
    bool added;
    uint8_t reason;
    bool stored;
};

// Global because the factories are plain functions and their tables have no link to the test; the
// fixture empties it, or records of one test would count in the next.
std::vector<LogCall> g_log_calls;

template <typename Base>
class Recording : public Base {
  public:
    using Base::Base;
    void Log(const Route& route, bool added, uint8_t reason) override {
        // Find runs while the log call is in progress, so stored is true when an add has already
        // been stored or a deletion has not yet been carried out.
        g_log_calls.push_back({route.GetNetwork().ToU32(), route.GetNetmask().ToU32(),
                               route.GetGateway().ToU32(), route.GetInterface(), added, reason,
                               this->Find(route) != nullptr});
        Base::Log(route, added, reason);
    }
};

Table* MakeSlow() { return new Recording<SlowTable>(); }
Table* MakeFast() { return new Recording<FastTable>(FastTable::kRootBit, nullptr); }
Table* MakeNone() { return nullptr; }

using Manager = Morvane::Testing::TestTimerManager;

struct Heard : Interface::Handler, RouteListener {
    void OnInterfaceChange(Interface* iface) override { changes.push_back(iface); }
    // A LogCall serves as a plain holder here: added and stored are fixed at false and mean
    // nothing.
    void OnRouteDeleted(const Route& route) override {
        deleted.push_back({route.GetNetwork().ToU32(), route.GetNetmask().ToU32(),
                           route.GetGateway().ToU32(), route.GetInterface(), false,
                           route.GetMetric(), false});
        vids.push_back(route.GetVlanId());
    }
    std::vector<Interface*> changes;
    std::vector<LogCall> deleted;  // reason holds the metric told
    std::vector<uint16_t> vids;
};

// Both table kinds give the core the same answers.
class RouterCore : public ::testing::TestWithParam<VLANTable::Factory> {
  protected:
    // The factory under test comes from the parameter. Both interfaces start active, so a test
    // that needs one down has to switch it off.
    RouterCore() : vlans(GetParam()), core(&vlans), eth0("eth0", 1), sat0("sat0", 1) {
        vlans.SetManager(&timers);
        g_log_calls.clear();
        eth0.SetActive(true);
        sat0.SetActive(true);
    }
    // Declared first so that it outlives the table set, which is given its address.
    Manager timers;
    VLANTable vlans;
    Core core;
    Interface eth0;
    Interface sat0;
};

// Each TEST_P below runs once per factory; the lambda turns the factory into the Slow or Fast
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, RouterCore, ::testing::Values(&MakeSlow, &MakeFast),
                         [](const ::testing::TestParamInfo<VLANTable::Factory>& info) {
                             return std::string(info.param == &MakeSlow ? "Slow" : "Fast");
                         });

TEST_P(RouterCore, LookupAnswersTheInterfaceWithGatewayOrDestinationAsNextHop) {
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A"));
    ASSERT_TRUE(core.AddRoute(1, Ip(192, 168, 0, 0), Ip(255, 255, 0, 0), Ip(10, 0, 0, 254), &sat0,
                              1, 0, "S"));

    IpAddr next_hop;
    EXPECT_EQ(core.Lookup(1, Ip(10, 1, 2, 3), &next_hop), &eth0);
    EXPECT_EQ(next_hop, Ip(10, 1, 2, 3));
    EXPECT_EQ(core.Lookup(1, Ip(192, 168, 7, 9), &next_hop), &sat0);
    EXPECT_EQ(next_hop, Ip(10, 0, 0, 254));
    // No next hop asked for.
    EXPECT_EQ(core.Lookup(1, Ip(192, 168, 7, 9)), &sat0);

    // No route, no table, an id beyond the table set: null, next hop untouched.
    for (uint16_t vid : {uint16_t{1}, uint16_t{2}, uint16_t{4096}}) {
        // Set anew each round, so that a next hop written by a failing lookup would show.
        next_hop = Ip(1, 2, 3, 4);
        IpAddr destination = vid == 1 ? Ip(11, 0, 0, 1) : Ip(10, 1, 2, 3);
        EXPECT_EQ(core.Lookup(vid, destination, &next_hop), nullptr) << vid;
        EXPECT_EQ(next_hop, Ip(1, 2, 3, 4)) << vid;
    }

    // A route through an interface that is down leads nowhere.
    eth0.SetActive(false);
    EXPECT_EQ(core.Lookup(1, Ip(10, 1, 2, 3), &next_hop), nullptr);
    // Forcing the interface makes its route usable again while it is still inactive.
    eth0.SetForced(true);
    EXPECT_EQ(core.Lookup(1, Ip(10, 1, 2, 3), &next_hop), &eth0);
}

// A source is accepted only when a covering route leads through the very interface asked about:
// the second check fails on the interface, the third on the address, and the last two for want of
// routes under that id.
TEST_P(RouterCore, VerifySourceChecksTheInterfaceOfACoveringRoute) {
    ASSERT_TRUE(core.AddRoute(5, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A"));
    EXPECT_TRUE(core.VerifySource(5, Ip(10, 9, 9, 9), &eth0));
    EXPECT_FALSE(core.VerifySource(5, Ip(10, 9, 9, 9), &sat0));
    EXPECT_FALSE(core.VerifySource(5, Ip(11, 9, 9, 9), &eth0));
    EXPECT_FALSE(core.VerifySource(1, Ip(10, 9, 9, 9), &eth0));
    EXPECT_FALSE(core.VerifySource(4096, Ip(10, 9, 9, 9), &eth0));
}

TEST_P(RouterCore, AddRouteUpdatesAStoredRouteInPlaceAndLogsOnlyNewOnes) {
    ASSERT_TRUE(
        core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 1), &eth0, 3, 180, "D"));
    Route* route = core.FindRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 1), &eth0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetVlanId(), 1);
    EXPECT_EQ(route->GetMetric(), 3);
    EXPECT_EQ(route->GetAge(), 180);
    EXPECT_STREQ(route->GetSource(), "D");
    EXPECT_TRUE(route->IsDynamic());
    ASSERT_EQ(g_log_calls.size(), 1u);
    EXPECT_TRUE(g_log_calls[0].added);
    // The number is compared, not the name, which pins the value of Log::kRip; other tests pin
    // Log::kConfig to 1 in the same way.
    EXPECT_EQ(g_log_calls[0].reason, 2);
    EXPECT_TRUE(g_log_calls[0].stored);
    EXPECT_EQ(g_log_calls[0].iface, &eth0);

    // The same route again: metric, age, tag and flag change on the stored object.
    ASSERT_TRUE(
        core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 1), &eth0, 7, 30, "S"));
    // The same pointer, not just equal contents: a caller holding the route sees the update.
    EXPECT_EQ(core.FindRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 1), &eth0), route);
    EXPECT_EQ(route->GetMetric(), 7);
    EXPECT_EQ(route->GetAge(), 30);
    EXPECT_STREQ(route->GetSource(), "S");
    EXPECT_FALSE(route->IsDynamic());
    EXPECT_EQ(g_log_calls.size(), 1u);

    // Another gateway or another interface is another route.
    ASSERT_TRUE(
        core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 2), &eth0, 1, 0, "S"));
    ASSERT_TRUE(
        core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 1), &sat0, 1, 0, "S"));
    // One record became three: each of the two new routes differs from the first one's key in one
    // part only.
    EXPECT_EQ(g_log_calls.size(), 3u);
    int count = 0;
    core.ForEachRoute(
        1, [](Route*, void* c) { ++*static_cast<int*>(c); }, &count);
    EXPECT_EQ(count, 3);
}

TEST_P(RouterCore, TheSourceTagDecidesTheDynamicFlagAndTheLogReason) {
    struct Case {
        const char* source;
        bool dynamic;
    };
    // "SA" shows that the whole tag is compared, not its first letter, and null stands for a route
    // without a tag.
    const Case cases[] = {{"A", false}, {"S", false}, {"D", true},
                          {"M", true},  {"SA", true}, {nullptr, true}};
    uint8_t host = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source ? c.source : "(none)");
        g_log_calls.clear();
        const IpAddr network = Ip(10, 0, 0, host++);
        ASSERT_TRUE(
            core.AddRoute(9, network, Ip(255, 255, 255, 255), IpAddr(), &eth0, 2, 5, c.source));
        Route* route = core.FindRoute(9, network, Ip(255, 255, 255, 255), IpAddr(), &eth0);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->IsDynamic(), c.dynamic);
        ASSERT_EQ(g_log_calls.size(), 1u);
        EXPECT_EQ(g_log_calls[0].reason, c.dynamic ? 2 : 1);
    }
}

TEST_P(RouterCore, AddRouteFailsForIdsBeyondTheSetAndForADuplicateTheTableRefuses) {
    EXPECT_FALSE(
        core.AddRoute(4096, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "S"));
    EXPECT_FALSE(
        core.AddRoute(0xFFFF, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "S"));
    // Logging follows a successful store, so a refused add leaves no record.
    EXPECT_TRUE(g_log_calls.empty());
    // The first and the last id work.
    EXPECT_TRUE(core.AddRoute(0, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "S"));
    EXPECT_TRUE(core.AddRoute(4095, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "S"));
    EXPECT_NE(core.Lookup(4095, Ip(10, 0, 0, 1)), nullptr);
}

TEST(RouterCoreFactory, AFactoryWithoutTableMakesAddRouteFail) {
    VLANTable vlans(&MakeNone);
    Core core(&vlans);
    Interface eth0("eth0", 1);
    EXPECT_FALSE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "S"));
    // The failed add must not leave an entry that later calls take for a table.
    EXPECT_EQ(vlans.GetTable(1), nullptr);
}

TEST_P(RouterCore, DeleteRouteLogsFirstWhetherOrNotTheRouteIsThere) {
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "D"));
    // Drops the record of the add, so the sizes below count deletions only.
    g_log_calls.clear();

    EXPECT_TRUE(core.DeleteRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0));
    EXPECT_EQ(core.FindRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0), nullptr);
    // Logged before it went, as configuration, though it was learned.
    ASSERT_EQ(g_log_calls.size(), 1u);
    EXPECT_FALSE(g_log_calls[0].added);
    EXPECT_EQ(g_log_calls[0].reason, 1);
    // True because the log call comes before the table deletes; the reverse order would give false
    // here.
    EXPECT_TRUE(g_log_calls[0].stored);
    EXPECT_EQ(g_log_calls[0].network, Ip(10, 0, 0, 0).ToU32());
    EXPECT_EQ(g_log_calls[0].netmask, Ip(255, 0, 0, 0).ToU32());
    EXPECT_EQ(g_log_calls[0].iface, &eth0);

    // Absent now: logged all the same, and refused.
    EXPECT_FALSE(core.DeleteRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0));
    ASSERT_EQ(g_log_calls.size(), 2u);
    EXPECT_FALSE(g_log_calls[1].stored);
    EXPECT_EQ(g_log_calls[1].reason, 1);

    // Without a table there is no log to write.
    EXPECT_FALSE(core.DeleteRoute(2, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0));
    EXPECT_FALSE(core.DeleteRoute(4096, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0));
    EXPECT_EQ(g_log_calls.size(), 2u);
}

TEST_P(RouterCore, TheRouteListenerHearsOfEachRouteDeletedWithMetric255) {
    Heard heard;
    core.SetRouteListener(&heard);
    ASSERT_TRUE(
        core.AddRoute(3, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 9), &sat0, 4, 0, "M"));

    EXPECT_FALSE(core.DeleteRoute(3, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 8), &sat0));
    EXPECT_TRUE(heard.deleted.empty());

    EXPECT_TRUE(core.DeleteRoute(3, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 9), &sat0));
    ASSERT_EQ(heard.deleted.size(), 1u);
    EXPECT_EQ(heard.deleted[0].network, Ip(10, 0, 0, 0).ToU32());
    EXPECT_EQ(heard.deleted[0].netmask, Ip(255, 0, 0, 0).ToU32());
    EXPECT_EQ(heard.deleted[0].gateway, Ip(10, 0, 0, 9).ToU32());
    EXPECT_EQ(heard.deleted[0].iface, &sat0);
    // The stored metric was 4; the listener gets a copy with 255 in its place, built before the
    // route was deleted.
    EXPECT_EQ(heard.deleted[0].reason, 255);
    EXPECT_EQ(heard.vids[0], 3);

    // Without a listener the core goes straight to the table set's Delete, and the count heard
    // stays at one.
    core.SetRouteListener(nullptr);
    ASSERT_TRUE(core.AddRoute(3, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &sat0, 4, 0, "M"));
    EXPECT_TRUE(core.DeleteRoute(3, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &sat0));
    EXPECT_EQ(heard.deleted.size(), 1u);
}

TEST_P(RouterCore, DropInterfaceRoutesDeletesEveryRouteThroughItInThatVlanOnly) {
    Heard heard;
    core.SetRouteListener(&heard);
    // Shared prefixes, a prefix of eth0 alone (its list empties mid-walk) and
    // another VLAN.
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A"));
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &sat0, 1, 0, "A"));
    ASSERT_TRUE(
        core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), Ip(10, 0, 0, 1), &eth0, 1, 0, "S"));
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 1, 0, 0), Ip(255, 255, 0, 0), IpAddr(), &eth0, 1, 9, "D"));
    ASSERT_TRUE(
        core.AddRoute(1, Ip(0, 0, 0, 0), Ip(0, 0, 0, 0), Ip(10, 0, 0, 1), &sat0, 1, 0, "S"));
    ASSERT_TRUE(core.AddRoute(2, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A"));
    // Three of the five routes in VLAN 1 lead through eth0, which gives the counts of three below;
    // the sixth, in VLAN 2, must stay.
    g_log_calls.clear();

    core.DropInterfaceRoutes(1, &eth0);

    EXPECT_EQ(g_log_calls.size(), 3u);
    for (const LogCall& call : g_log_calls) {
        EXPECT_EQ(call.iface, &eth0);
        EXPECT_FALSE(call.added);
        EXPECT_EQ(call.reason, 1);
    }
    EXPECT_EQ(heard.deleted.size(), 3u);
    std::vector<const Interface*> left;
    core.ForEachRoute(
        1,
        [](Route* route, void* c) {
            static_cast<std::vector<const Interface*>*>(c)->push_back(route->GetInterface());
        },
        &left);
    EXPECT_EQ(left, (std::vector<const Interface*>{&sat0, &sat0}));
    IpAddr next_hop;
    EXPECT_EQ(core.Lookup(1, Ip(10, 1, 2, 3), &next_hop), &sat0);
    EXPECT_EQ(next_hop, Ip(10, 1, 2, 3));
    EXPECT_EQ(core.Lookup(2, Ip(10, 1, 2, 3)), &eth0);

    // Nothing left through eth0, and no VLAN or an id beyond the set: no effect.
    core.DropInterfaceRoutes(1, &eth0);
    core.DropInterfaceRoutes(3, &eth0);
    core.DropInterfaceRoutes(4096, &eth0);
    EXPECT_EQ(g_log_calls.size(), 3u);
}

TEST_P(RouterCore, WalksReachTheVlansTable) {
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "S"));
    ASSERT_TRUE(core.AddRoute(1, Ip(11, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &sat0, 1, 0, "S"));
    // sat0 goes down after its route is stored. The best-route walk still visits both prefixes,
    // while the down-static walk picks just the static route through the named interface.
    sat0.SetActive(false);
    int best = 0;
    core.ForEachBestRoute(
        1,
        [](Route*, uint8_t* advertised, void* c) {
            EXPECT_NE(advertised, nullptr);
            ++*static_cast<int*>(c);
            return true;
        },
        &best);
    EXPECT_EQ(best, 2);
    std::vector<Route*> down;
    core.ForEachDownStaticRoute(
        1,
        [](Route* route, uint8_t*, void* c) {
            static_cast<std::vector<Route*>*>(c)->push_back(route);
            return true;
        },
        &down, "sat0");
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0]->GetInterface(), &sat0);
    // VLANs without tables are walked as empty.
    core.ForEachBestRoute(
        7,
        [](Route*, uint8_t*, void*) {
            ADD_FAILURE();
            return true;
        },
        nullptr);
    core.ForEachDownStaticRoute(
        4096,
        [](Route*, uint8_t*, void*) {
            ADD_FAILURE();
            return true;
        },
        nullptr, "sat0");
}

Table* MakeLogging() {
    Table* table = new SlowTable();
    // Switched on in the factory, before the first route is stored, so that its record is not
    // lost.
    table->SetLogEnabled(true);
    return table;
}

TEST(RouterCoreLog, TheTableKeepsNewRoutesAndEveryDeletionAsked) {
    Manager timers;
    VLANTable vlans(&MakeLogging);
    vlans.SetManager(&timers);
    Core core(&vlans);
    Interface eth0("eth0", 1);

    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 30, "D"));
    Table* table = vlans.GetTable(1);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetLog().Count(), 1u);
    const Morvane::Router::Log::Instance* record = table->GetLog().Newest();
    EXPECT_TRUE(record->IsAdded());
    EXPECT_EQ(record->GetReason(), Morvane::Router::Log::kRip);
    EXPECT_STREQ(record->GetInterfaceName(), "eth0");

    // Updated in place: no record.
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 2, 30, "S"));
    EXPECT_EQ(table->GetLog().Count(), 1u);
    ASSERT_TRUE(core.AddRoute(1, Ip(11, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0, 1, 0, "A"));
    EXPECT_EQ(table->GetLog().Count(), 2u);
    EXPECT_EQ(table->GetLog().Newest()->GetReason(), Morvane::Router::Log::kConfig);

    // Every deletion asked for is kept, done or not.
    EXPECT_FALSE(core.DeleteRoute(1, Ip(12, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &eth0));
    core.DropInterfaceRoutes(1, &eth0);
    ASSERT_EQ(table->GetLog().Count(), 5u);
    // The oldest record is still the first add, so nothing was pushed out.
    EXPECT_EQ(table->GetLog().Oldest()->GetNetwork(), Ip(10, 0, 0, 0));
    record = table->GetLog().Newest();
    EXPECT_FALSE(record->IsAdded());
    EXPECT_EQ(record->GetReason(), Morvane::Router::Log::kConfig);
    EXPECT_EQ(core.Lookup(1, Ip(11, 0, 0, 1)), nullptr);
}

TEST(RouterCoreInterfaces, ChangesPassToTheInterfaceListenerWhenOneIsSet) {
    VLANTable vlans(&MakeSlow);
    Core core(&vlans);
    Interface eth0("eth0", 1);
    eth0.SetHandler(&core);
    // No listener yet: the change goes nowhere.
    eth0.SetActive(true);

    Heard heard;
    // From here on changes reach the listener; the activation above came too early and is not
    // replayed.
    core.SetInterfaceListener(&heard);
    EXPECT_EQ(core.GetInterfaceListener(), &heard);
    eth0.SetMetric(5);
    eth0.SetActive(false);
    eth0.SetActive(false);
    // Three calls, two reports: the second SetActive(false) repeats a state already set.
    EXPECT_EQ(heard.changes, (std::vector<Interface*>{&eth0, &eth0}));
    // The core passes the pointer on without looking at it, null included.
    core.OnInterfaceChange(nullptr);
    EXPECT_EQ(heard.changes.size(), 3u);
}

TEST(RouterCoreCount, CountsStaticOrDynamicAndUsableAndReachable) {
    Interface up("up", 1), down("down", 1), forced("forced", 1);
    up.SetActive(true);
    forced.SetForced(true);
    struct Case {
        const char* what;
        Interface* iface;
        bool dynamic;
        int32_t age;
        uint8_t metric;
        uint32_t expected[Core::kRouteCounters];  // static, dynamic, unusable, usable
    };
    // Usable and reachable are joined here: an inactive interface, a negative age, a missing
    // interface or metric 16 each put a route into the unusable count, while metric 15 is still
    // within reach.
    const Case cases[] = {
        {"static, up", &up, false, 0, 1, {1, 0, 0, 1}},
        {"dynamic, up", &up, true, 30, 15, {0, 1, 0, 1}},
        {"interface down", &down, false, 0, 1, {1, 0, 1, 0}},
        {"interface forced", &forced, true, 0, 1, {0, 1, 0, 1}},
        {"expired", &up, true, -1, 1, {0, 1, 1, 0}},
        {"metric 16", &up, true, 10, 16, {0, 1, 1, 0}},
        {"no interface", nullptr, false, 0, 1, {1, 0, 1, 0}},
    };
    // Gathers all seven cases, whereas counters starts from zero for each one. The totals show
    // that CountRoute adds to what is there rather than overwriting it.
    uint32_t totals[Core::kRouteCounters] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Route route(c.iface);
        route.SetDynamic(c.dynamic);
        route.SetAge(c.age);
        route.SetMetric(c.metric);
        uint32_t counters[Core::kRouteCounters] = {};
        Core::CountRoute(route, counters);
        for (int i = 0; i < Core::kRouteCounters; ++i) EXPECT_EQ(counters[i], c.expected[i]) << i;
        Core::CountRoute(route, totals);
    }
    // The counters add up.
    EXPECT_EQ(totals[0], 3u);
    // A route raises one counter of each pair, so both pairs sum to the seven cases: 3 + 4 and 4 +
    // 3.
    EXPECT_EQ(totals[1], 4u);
    EXPECT_EQ(totals[2], 4u);
    EXPECT_EQ(totals[3], 3u);
}

}  // namespace

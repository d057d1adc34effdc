/*
 * Checks routes, prefix lists, the scanning table and the ageing pass against real objects,
 * without a timer or event loop. Helpers build heap routes from short descriptions and separate
 * keys for finding them again; a successful insert hands the route over, so the tests delete only
 * what was refused. Walks take plain function pointers, so visitors report through a context
 * structure that the test reads afterwards. Time passes by calling the timer handler directly, one
 * call for one tick.
 */
#include "net/router/route_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "net/router/route.h"
#include "net/router/router_interface.h"

namespace {

using Morvane::Router::Interface;
using Morvane::Router::Route;
using Morvane::Router::SlowList;
using Morvane::Router::SlowTable;
using Morvane::Router::Table;

// A text that does not parse fails the test but still returns an address. EXPECT is used because
// the fatal ASSERT macros return without a value and do not compile in a function that returns
// one.
IpAddr Ip(const char* text) {
    IpAddr address;
    EXPECT_TRUE(ParseIpv4(text, address)) << text;
    return address;
}

struct Spec {
    const char* network = "10.0.0.0";
    const char* netmask = "255.0.0.0";
    const char* gateway = "0.0.0.0";
    uint8_t metric = 1;
    int32_t age = 0;
    const char* source = "S";
    bool dynamic = false;
};

// The caller owns the result until a list or table accepts it. Metric, age, source and the dynamic
// flag do not take part in route equality, so two calls that differ in nothing else make
// duplicates.
Route* Make(Interface* iface, const Spec& spec) {
    auto* route = new Route(iface);
    route->SetNetwork(Ip(spec.network));
    route->SetNetmask(Ip(spec.netmask));
    route->SetGateway(Ip(spec.gateway));
    route->SetMetric(spec.metric);
    route->SetAge(spec.age);
    route->SetSource(spec.source);
    route->SetDynamic(spec.dynamic);
    return route;
}

// A key as the core builds one: prefix, gateway and interface only.
struct Key : Route {
    // The default gateway equals the one in Spec, so a key without a gateway finds a route made
    // without one. The remaining fields stay as the Route constructor sets them, which is harmless
    // because equality ignores them.
    Key(Interface* iface, const char* network, const char* netmask, const char* gateway = "0.0.0.0")
        : Route(iface) {
        SetNetwork(Ip(network));
        SetNetmask(Ip(netmask));
        SetGateway(Ip(gateway));
    }
};

// Interfaces of the tests: active unless asked otherwise.
struct Ifaces {
    // Routes hold plain pointers to these interfaces, so a test declares its Ifaces before the
    // list or table that uses them, and they are destroyed after it. All have metric 0, so a
    // route's cost equals its own metric.
    Ifaces() {
        eth0.SetActive(true);
        sat0.SetActive(true);
    }
    Interface eth0{"eth0", 0};
    Interface sat0{"sat0", 0};
    Interface down{"down", 0};  // neither active nor forced
};

TEST(Route, StartsAsAStaticDefaultOfVlanOne) {
    Interface eth0("eth0", 3);
    Route route(&eth0);
    EXPECT_EQ(route.GetInterface(), &eth0);
    EXPECT_EQ(route.GetSource(), nullptr);
    EXPECT_EQ(route.GetVlanId(), 1);
    EXPECT_EQ(route.GetNetwork(), IpAddr());
    EXPECT_EQ(route.GetNetmask(), IpAddr());
    EXPECT_EQ(route.GetGateway(), IpAddr());
    EXPECT_EQ(route.GetAge(), 0);
    EXPECT_EQ(route.GetMetric(), 1);
    EXPECT_FALSE(route.IsDynamic());
    EXPECT_TRUE(route.IsReachable());
    // The default route metric 1 plus the interface metric 3.
    EXPECT_EQ(route.GetCost(), 4);
}

TEST(Route, CostIsAnEightBitSumAndSixteenIsUnreachable) {
    struct Case {
        uint8_t metric, iface_metric, cost;
        bool reachable;
    };
    // The sum is taken modulo 256: 250 + 10 = 260 gives 4, and 255 + 1 gives 0. Reachability looks
    // at the route's own metric before any sum, so 250 stays unreachable at cost 4 while 5 + 250
    // stays reachable at cost 255.
    const Case cases[] = {
        {250, 10, 4, false}, {255, 1, 0, false},  {15, 0, 15, true},
        {16, 0, 16, false},  {5, 250, 255, true}, {0, 0, 0, true},
    };
    for (const Case& c : cases) {
        Interface iface("x", c.iface_metric);
        Route route(&iface);
        route.SetMetric(c.metric);
        EXPECT_EQ(route.GetCost(), c.cost) << int(c.metric) << "+" << int(c.iface_metric);
        EXPECT_EQ(route.IsReachable(), c.reachable) << int(c.metric);
    }
}

TEST(Route, KeepsAPrivateCopyOfItsSourceEvenWhenGivenItsOwn) {
    Interface eth0("eth0", 0);
    Route route(&eth0);
    char text[] = "S";
    route.SetSource(text);
    // Changing the caller's buffer after the call shows whether the route kept the pointer or the
    // text.
    text[0] = 'D';
    EXPECT_STREQ(route.GetSource(), "S");
    // Its own text: freeing before copying would read freed memory.
    route.SetSource(route.GetSource());
    EXPECT_STREQ(route.GetSource(), "S");
    route.SetSource(nullptr);
    EXPECT_EQ(route.GetSource(), nullptr);
}

TEST(Route, IsUsableThroughAnActiveOrForcedInterfaceUntilItsAgeIsNegative) {
    struct Case {
        bool active, forced;
        int32_t age;
        bool usable;
    };
    // Zero is the last usable age and -1 the first expired one. Forcing an interface replaces
    // being active, but it does not revive an expired route, as the last row shows.
    const Case cases[] = {
        {true, false, 0, true},   {false, true, 0, true},   {true, true, 5, true},
        {false, false, 0, false}, {true, false, -1, false}, {false, true, -60, false},
    };
    for (const Case& c : cases) {
        Interface iface("x", 0);
        iface.SetActive(c.active);
        iface.SetForced(c.forced);
        Route route(&iface);
        route.SetAge(c.age);
        EXPECT_EQ(route.IsUsable(), c.usable)
            << "active " << c.active << " forced " << c.forced << " age " << c.age;
    }
    // A route without an interface must answer false rather than follow the null pointer.
    Route orphan(nullptr);
    EXPECT_FALSE(orphan.IsUsable());
}

TEST(Route, SameRouteComparesPrefixGatewayAndInterfaceObjectOnly) {
    Ifaces i;
    Interface eth0_twin("eth0", 0);
    const Key base(&i.eth0, "10.0.0.0", "255.0.0.0", "192.168.1.1");

    // Every field that equality ignores is given another value here, so a comparison that begins
    // to include one of them fails.
    Key other_details(&i.eth0, "10.0.0.0", "255.0.0.0", "192.168.1.1");
    other_details.SetVlanId(7);
    other_details.SetMetric(9);
    other_details.SetAge(-5);
    other_details.SetSource("D");
    other_details.SetDynamic(true);
    EXPECT_TRUE(base.SameRoute(other_details));

    // Each key differs from the base in exactly one compared part: network, netmask, gateway, and
    // twice the interface object.
    const Key differing[] = {
        Key(&i.eth0, "10.1.0.0", "255.0.0.0", "192.168.1.1"),
        Key(&i.eth0, "10.0.0.0", "255.255.0.0", "192.168.1.1"),
        Key(&i.eth0, "10.0.0.0", "255.0.0.0", "192.168.1.2"),
        Key(&i.sat0, "10.0.0.0", "255.0.0.0", "192.168.1.1"),
        // Same name, another object.
        Key(&eth0_twin, "10.0.0.0", "255.0.0.0", "192.168.1.1"),
    };
    for (const Key& route : differing) EXPECT_FALSE(base.SameRoute(route));
}

TEST(SlowList, BestIsTheUsableRouteOfLowestCostTheEarlierOnATie) {
    Ifaces i;
    Interface ten("ten", 10);
    ten.SetActive(true);

    SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
    // Both routes cost 3 + 0, so only the order of insertion can decide between them.
    Route* first = Make(&i.eth0, {.gateway = "1.1.1.1", .metric = 3});
    Route* second = Make(&i.sat0, {.gateway = "1.1.1.2", .metric = 3});
    ASSERT_TRUE(list.Insert(first));
    ASSERT_TRUE(list.Insert(second));
    EXPECT_EQ(list.Best(), first);

    // The earlier one expires: the other answers.
    first->SetAge(-1);
    EXPECT_EQ(list.Best(), second);
    first->SetAge(0);

    // 250 + 10 wraps to 4, which beats 5 + 0; reachability is not asked.
    Route* wrapped = Make(&ten, {.gateway = "1.1.1.3", .metric = 250});
    Route* five = Make(&i.eth0, {.gateway = "1.1.1.4", .metric = 5});
    // The route of cost 5 goes in first, so the wrapped one cannot win by being earlier, only by
    // its lower cost.
    SlowList costs(Ip("10.0.0.0"), Ip("255.0.0.0"));
    ASSERT_TRUE(costs.Insert(five));
    ASSERT_TRUE(costs.Insert(wrapped));
    EXPECT_EQ(costs.Best(), wrapped);

    // Only unusable routes: none.
    SlowList dead(Ip("10.0.0.0"), Ip("255.0.0.0"));
    // The two routes are unusable for different reasons: the first has a down interface, the
    // second a negative age through an active one.
    ASSERT_TRUE(dead.Insert(Make(&i.down, {})));
    ASSERT_TRUE(dead.Insert(Make(&i.eth0, {.gateway = "1.1.1.5", .age = -1})));
    EXPECT_EQ(dead.Best(), nullptr);
}

TEST(SlowList, InsertRefusesTheSameRouteAndRemoveDestroysOnlyTheStoredOne) {
    Ifaces i;
    SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
    EXPECT_EQ(list.GetAdvertisedMetric(), 255);

    Route* stored = Make(&i.eth0, {.metric = 2});
    ASSERT_TRUE(list.Insert(stored));
    // The metric differs from the stored 2, which does not make it another route.
    Route* again = Make(&i.eth0, {.metric = 9});
    EXPECT_FALSE(list.Insert(again));  // same prefix, gateway, interface
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Find(*again), stored);
    delete again;  // still ours

    // The same prefix and interface with another gateway is a different route, so both fit in one
    // list.
    Route* via_gateway = Make(&i.eth0, {.gateway = "10.9.9.9"});
    ASSERT_TRUE(list.Insert(via_gateway));
    EXPECT_EQ(list.Find(Key(&i.sat0, "10.0.0.0", "255.0.0.0")), nullptr);

    // Absent: nothing changes, not even the advertised metric.
    EXPECT_FALSE(list.Remove(Key(&i.sat0, "10.0.0.0", "255.0.0.0")));
    EXPECT_EQ(list.GetAdvertisedMetric(), 255);
    EXPECT_EQ(list.Count(), 2u);

    // A separate key leaves itself alone and takes the stored twin.
    const Key key(&i.eth0, "10.0.0.0", "255.0.0.0");
    EXPECT_TRUE(list.Remove(key));
    // A removal sets the byte to 0 even though a route is left in the list, which tells it apart
    // from the initial 255.
    EXPECT_EQ(list.GetAdvertisedMetric(), 0);
    EXPECT_EQ(list.First(), via_gateway);
    EXPECT_EQ(key.GetInterface(), &i.eth0);

    // The stored route as its own key (the sanitizer watches the order).
    EXPECT_TRUE(list.Remove(*via_gateway));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(SlowList, ForEachLetsTheVisitorDeleteTheRouteItIsGiven) {
    Ifaces i;
    SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
    for (const char* gateway : {"1.0.0.1", "1.0.0.2", "1.0.0.3"})
        ASSERT_TRUE(list.Insert(Make(&i.eth0, {.gateway = gateway})));
    // The visitor is a lambda without captures, since it must convert to a function pointer. The
    // list and the results therefore travel through the context.
    struct Walk {
        SlowList* list;
        std::vector<std::string> seen;
    } walk{&list, {}};
    list.ForEach(
        [](Route* route, void* context) {
            auto* w = static_cast<Walk*>(context);
            w->seen.push_back(route->GetGateway().ToString().c_str());
            // Removing the first and third routes but keeping the second makes the walk step on
            // from a deleted route as well as from a kept one.
            if (route->GetGateway() != Ip("1.0.0.2")) {
                EXPECT_TRUE(w->list->Remove(*route));
            }
        },
        &walk);
    EXPECT_EQ(walk.seen, (std::vector<std::string>{"1.0.0.1", "1.0.0.2", "1.0.0.3"}));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.First()->GetGateway(), Ip("1.0.0.2"));
}

// What ForBest offered: the route's gateway, and whether the advertised byte
// came with it.
struct Offer {
    std::string gateway;
    bool with_byte;
    // EXPECT_EQ on the vectors of offers needs this comparison.
    bool operator==(const Offer&) const = default;
};

// Serves as both the script and the record of a selector: a test sets the answer and the byte to
// write, then reads the offers in the order they came.
struct Selection {
    bool accept = false;  // the selector's answer
    uint8_t write = 0;    // written through the byte when nonzero
    std::vector<Offer> offers{};
};

// Stores the gateway as text instead of the route pointer, so the record stays readable after the
// list is gone. The byte pointer is null for any route but the best, hence the check before
// writing through it.
bool Select(Route* route, uint8_t* advertised, void* context) {
    auto* s = static_cast<Selection*>(context);
    s->offers.push_back({route->GetGateway().ToString().c_str(), advertised != nullptr});
    if (advertised && s->write) *advertised = s->write;
    return s->accept;
}

std::ostream& operator<<(std::ostream& out, const Offer& offer) {
    return out << offer.gateway << (offer.with_byte ? "+byte" : "");
}

TEST(SlowList, ForBestOffersTheBestThenTheAlternativeWhenDeclined) {
    Ifaces i;
    Interface ten("ten", 10);
    ten.SetActive(true);
    struct R {
        Interface* iface;
        const char* gateway;
        uint8_t metric;
        int32_t age;
    };
    struct Case {
        const char* what;
        std::vector<R> routes;
        bool accept;
        std::vector<Offer> offers;
    };
    const std::vector<Case> cases = {
        {"a single unusable route is still offered, once",
         {{&i.down, "1.0.0.1", 1, 0}},
         false,
         {{"1.0.0.1", true}}},
        {"a lower cost takes over; the last route that did not is the alternative",
         {{&i.eth0, "1.0.0.1", 5, 0}, {&i.eth0, "1.0.0.2", 3, 0}, {&i.eth0, "1.0.0.3", 7, 0}},
         false,
         {{"1.0.0.2", true}, {"1.0.0.3", false}}},
        {"the first route overtaken is not the alternative",
         {{&i.eth0, "1.0.0.1", 5, 0}, {&i.eth0, "1.0.0.2", 3, 0}},
         false,
         {{"1.0.0.2", true}}},
        {"an accepted best ends the offer",
         {{&i.eth0, "1.0.0.1", 3, 0}, {&i.eth0, "1.0.0.2", 5, 0}},
         true,
         {{"1.0.0.1", true}}},
        {"an equal cost does not take over",
         {{&i.eth0, "1.0.0.1", 3, 0}, {&i.sat0, "1.0.0.2", 3, 0}},
         false,
         {{"1.0.0.1", true}, {"1.0.0.2", false}}},
        {"an unusable first route costs 16: a usable later one takes over",
         {{&i.down, "1.0.0.1", 1, 0}, {&i.eth0, "1.0.0.2", 15, 0}},
         false,
         {{"1.0.0.2", true}}},
        {"no alternative while the best costs 16 or more",
         {{&i.down, "1.0.0.1", 1, 0}, {&i.eth0, "1.0.0.2", 16, 0}, {&i.eth0, "1.0.0.3", 1, -1}},
         false,
         {{"1.0.0.1", true}}},
        {"an unreachable route whose cost wraps low never becomes the best",
         {{&i.eth0, "1.0.0.1", 5, 0}, {&ten, "1.0.0.2", 250, 0}},
         false,
         {{"1.0.0.1", true}, {"1.0.0.2", false}}},
        {"an expired route is the alternative, not the best",
         {{&i.eth0, "1.0.0.1", 5, 0}, {&i.eth0, "1.0.0.2", 1, -1}},
         false,
         {{"1.0.0.1", true}, {"1.0.0.2", false}}},
    };
    for (const Case& c : cases) {
        // A new list for each case, since the order of insertion decides ties and the alternative.
        SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
        for (const R& r : c.routes) {
            ASSERT_TRUE(list.Insert(
                Make(r.iface, {.gateway = r.gateway, .metric = r.metric, .age = r.age})));
        }
        // The byte to write stays 0, so the selector leaves the advertised metric alone here.
        Selection selection{.accept = c.accept};
        list.ForBest(&Select, &selection);
        EXPECT_EQ(selection.offers, c.offers) << c.what;
    }

    SlowList empty(Ip("10.0.0.0"), Ip("255.0.0.0"));
    Selection none;
    // Without a first route there is nothing to offer, so the selector must not be called at all.
    empty.ForBest(&Select, &none);
    EXPECT_TRUE(none.offers.empty());
}

TEST(SlowList, ForBestHandsOverTheAdvertisedMetricByteUntilARemoval) {
    Ifaces i;
    SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
    ASSERT_TRUE(list.Insert(Make(&i.eth0, {.gateway = "1.0.0.1", .metric = 4})));
    ASSERT_TRUE(list.Insert(Make(&i.eth0, {.gateway = "1.0.0.2", .metric = 6})));
    // Writes 5 and declines, so a second offer follows with a null byte pointer. The 5 must have
    // gone through the first offer, the best route of cost 4.
    Selection selection{.accept = false, .write = 5};
    list.ForBest(&Select, &selection);
    EXPECT_EQ(list.GetAdvertisedMetric(), 5);

    // Inserting does not touch it; removing clears it.
    ASSERT_TRUE(list.Insert(Make(&i.eth0, {.gateway = "1.0.0.3"})));
    EXPECT_EQ(list.GetAdvertisedMetric(), 5);
    // The removed route is not the one for which the byte was written; the byte is cleared all the
    // same.
    ASSERT_TRUE(list.Remove(Key(&i.eth0, "10.0.0.0", "255.0.0.0", "1.0.0.3")));
    EXPECT_EQ(list.GetAdvertisedMetric(), 0);
}

TEST(SlowList, ForDownStaticOffersOnlyAFirstRouteThatIsADownStaticOfTheInterface) {
    Ifaces i;
    Interface eth1("eth1", 0);  // inactive
    struct Case {
        const char* what;
        Interface* iface;
        const char* source;
        bool dynamic;
        int32_t age;
        const char* asked;
        bool offered;
    };
    // Down means not usable, not merely an inactive interface: the third row is offered because
    // its age is -1, although eth0 is active. The source is judged by its first letter, and a
    // dynamic route is left out even when its source says "S".
    const Case cases[] = {
        {"static through the named interface, down", &eth1, "S", false, 0, "eth1", true},
        {"any text beginning with S", &eth1, "Static", false, 0, "eth1", true},
        {"expired through an active interface", &i.eth0, "S", false, -1, "eth0", true},
        {"the name is compared exactly", &eth1, "S", false, 0, "ETH1", false},
        {"another interface", &eth1, "S", false, 0, "eth0", false},
        {"usable", &i.eth0, "S", false, 0, "eth0", false},
        {"dynamic", &eth1, "S", true, 0, "eth1", false},
        {"attached", &eth1, "A", false, 0, "eth1", false},
        {"no source", &eth1, nullptr, false, 0, "eth1", false},
    };
    for (const Case& c : cases) {
        SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
        ASSERT_TRUE(
            list.Insert(Make(c.iface, {.age = c.age, .source = c.source, .dynamic = c.dynamic})));
        Selection selection;
        list.ForDownStatic(&Select, &selection, c.asked);
        EXPECT_EQ(selection.offers.size(), c.offered ? 1u : 0u) << c.what;
        // This walk passes no advertised-metric pointer, so a selector used with it must accept
        // null.
        for (const Offer& offer : selection.offers) EXPECT_FALSE(offer.with_byte) << c.what;
    }

    // Only the first route is looked at, however well a later one fits.
    SlowList list(Ip("10.0.0.0"), Ip("255.0.0.0"));
    // The first route is usable through eth0 and so does not qualify. The second, through the
    // inactive eth1, would qualify if it stood first.
    ASSERT_TRUE(list.Insert(Make(&i.eth0, {.gateway = "1.0.0.1"})));
    ASSERT_TRUE(list.Insert(Make(&eth1, {.gateway = "1.0.0.2"})));
    Selection selection;
    list.ForDownStatic(&Select, &selection, "eth1");
    EXPECT_TRUE(selection.offers.empty());
}

TEST(SlowTable, LookupTakesTheLongestCoveringPrefixThatHasAUsableRoute) {
    Ifaces i;
    SlowTable table;
    EXPECT_STREQ(table.GetTypeName(), "SlowTable");
    // An empty table answers null instead of failing.
    EXPECT_EQ(table.Lookup(Ip("10.1.2.3")), nullptr);

    Route* wide = Make(&i.eth0, {.network = "10.0.0.0", .netmask = "255.0.0.0"});
    Route* narrow = Make(&i.sat0, {.network = "10.1.0.0", .netmask = "255.255.0.0"});
    Route* host = Make(&i.eth0, {.network = "10.1.2.4", .netmask = "255.255.255.255"});
    Route* fallback = Make(&i.sat0, {.network = "0.0.0.0", .netmask = "0.0.0.0"});
    // Shorter prefixes first and last: the order of the lists must not matter.
    ASSERT_TRUE(table.Add(wide));
    ASSERT_TRUE(table.Add(narrow));
    ASSERT_TRUE(table.Add(host));
    ASSERT_TRUE(table.Add(fallback));

    struct Case {
        const char* address;
        Route* expected;
    };
    const Case cases[] = {
        {"10.1.2.3", narrow},   {"10.1.2.4", host},       {"10.2.0.1", wide},
        {"11.0.0.1", fallback}, {"10.255.255.255", wide},
    };
    for (const Case& c : cases) EXPECT_EQ(table.Lookup(Ip(c.address)), c.expected) << c.address;

    // The /16 has no usable route: the /8 answers; then nothing covering but
    // the default.
    i.sat0.SetActive(false);
    EXPECT_EQ(table.Lookup(Ip("10.1.2.3")), wide);
    // The default route also leads through the inactive sat0, so once the /8 has expired no
    // covering prefix has a usable route.
    wide->SetAge(-1);
    EXPECT_EQ(table.Lookup(Ip("10.1.2.3")), nullptr);
    // Nothing was removed while the interface was down, so reactivating it brings the /16 back
    // without adding a route.
    i.sat0.SetActive(true);
    EXPECT_EQ(table.Lookup(Ip("10.1.2.3")), narrow);
}

TEST(SlowTable, LookupPrefersTheLargerMaskAsANumber) {
    // Not contiguous: 255.0.255.255 holds more bits, 255.255.0.0 is the larger number.
    Ifaces i;
    SlowTable table;
    Route* more_bits = Make(&i.eth0, {.network = "10.0.2.3", .netmask = "255.0.255.255"});
    Route* larger = Make(&i.eth0, {.network = "10.1.0.0", .netmask = "255.255.0.0"});
    ASSERT_TRUE(table.Add(more_bits));
    ASSERT_TRUE(table.Add(larger));
    EXPECT_EQ(table.Lookup(Ip("10.1.2.3")), larger);
}

TEST(SlowTable, BestRouteOfThePrefixAnswersAndAnUnforcedDownInterfaceHidesItsRoutes) {
    Ifaces i;
    SlowTable table;
    // Equal costs in one prefix list: eth0 answers while usable because it was added first, and it
    // takes over again as soon as it is forced.
    Route* via_eth = Make(&i.eth0, {.gateway = "1.0.0.1", .metric = 3});
    Route* via_sat = Make(&i.sat0, {.gateway = "1.0.0.2", .metric = 3});
    ASSERT_TRUE(table.Add(via_eth));
    ASSERT_TRUE(table.Add(via_sat));
    EXPECT_EQ(table.Lookup(Ip("10.0.0.1")), via_eth);

    // Neither active nor forced: unusable but kept; forced: usable at once.
    i.eth0.SetActive(false);
    EXPECT_EQ(table.Lookup(Ip("10.0.0.1")), via_sat);
    // Find does not ask whether a route is usable, unlike Lookup and IsValidSource.
    EXPECT_EQ(table.Find(*via_eth), via_eth);
    EXPECT_FALSE(table.IsValidSource(Ip("10.0.0.1"), &i.eth0));
    i.eth0.SetForced(true);
    EXPECT_EQ(table.Lookup(Ip("10.0.0.1")), via_eth);
    EXPECT_TRUE(table.IsValidSource(Ip("10.0.0.1"), &i.eth0));
}

TEST(SlowTable, IsValidSourceAsksEveryCoveringPrefixForARouteThroughTheInterface) {
    Ifaces i;
    SlowTable table;
    EXPECT_FALSE(table.IsValidSource(Ip("10.1.2.3"), &i.eth0));
    ASSERT_TRUE(table.Add(Make(&i.eth0, {.network = "10.0.0.0", .netmask = "255.0.0.0"})));
    ASSERT_TRUE(table.Add(Make(&i.sat0, {.network = "10.1.0.0", .netmask = "255.255.0.0"})));
    // This route covers its addresses through an active interface, so its negative age is the one
    // reason for the refusal below.
    ASSERT_TRUE(
        table.Add(Make(&i.sat0, {.network = "20.0.0.0", .netmask = "255.0.0.0", .age = -1})));

    struct Case {
        const char* address;
        Interface* iface;
        bool valid;
    };
    const Case cases[] = {
        {"10.1.2.3", &i.eth0, true},   // through the /8, though the /16 is longer
        {"10.1.2.3", &i.sat0, true},   // through the /16
        {"10.2.0.1", &i.sat0, false},  // the /16 does not cover it
        {"20.0.0.1", &i.sat0, false},  // expired
        {"30.0.0.1", &i.eth0, false},  // nothing covers it
        {"10.1.2.3", nullptr, false},
    };
    // The message must handle the row without an interface, whose name cannot be read.
    for (const Case& c : cases)
        EXPECT_EQ(table.IsValidSource(Ip(c.address), c.iface), c.valid)
            << c.address << " via " << (c.iface ? c.iface->GetName() : "(none)");
}

TEST(SlowTable, AddRefusesADuplicateAndDeleteDropsEmptyPrefixLists) {
    Ifaces i;
    SlowTable table;
    EXPECT_FALSE(table.Add(nullptr));
    EXPECT_EQ(table.ListCount(), 0u);

    Route* first = Make(&i.eth0, {.metric = 2});
    ASSERT_TRUE(table.Add(first));
    Route* duplicate = Make(&i.eth0, {.metric = 7});
    EXPECT_FALSE(table.Add(duplicate));
    delete duplicate;  // the caller keeps a refused route
    // Metric 2 shows that the refused duplicate of metric 7 neither replaced nor changed the
    // stored route.
    EXPECT_EQ(table.Find(Key(&i.eth0, "10.0.0.0", "255.0.0.0"))->GetMetric(), 2);

    ASSERT_TRUE(table.Add(Make(&i.sat0, {})));
    ASSERT_TRUE(table.Add(Make(&i.eth0, {.network = "10.1.0.0", .netmask = "255.255.0.0"})));
    EXPECT_EQ(table.ListCount(), 2u);

    // Absent prefix, absent route of a present prefix.
    EXPECT_FALSE(table.Delete(Key(&i.eth0, "10.2.0.0", "255.255.0.0")));
    EXPECT_FALSE(table.Delete(Key(&i.eth0, "10.0.0.0", "255.0.0.0", "1.2.3.4")));
    EXPECT_EQ(table.Find(Key(&i.eth0, "10.2.0.0", "255.255.0.0")), nullptr);

    EXPECT_TRUE(table.Delete(Key(&i.eth0, "10.0.0.0", "255.0.0.0")));
    // The route through sat0 keeps the /8 list alive after its eth0 route is gone.
    EXPECT_EQ(table.ListCount(), 2u);
    // The stored route as its own key, the last of its list.
    Route* last = table.Find(Key(&i.sat0, "10.0.0.0", "255.0.0.0"));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(table.Delete(*last));
    EXPECT_EQ(table.ListCount(), 1u);
    EXPECT_EQ(table.Lookup(Ip("10.9.9.9")), nullptr);

    // A new route of the dropped prefix makes a new list behind the others.
    ASSERT_TRUE(table.Add(Make(&i.sat0, {})));
    EXPECT_EQ(table.ListCount(), 2u);
}

// Every route of the table, in walk order, as "network/gateway".
std::vector<std::string> Walk(SlowTable& table) {
    std::vector<std::string> seen;
    table.ForEach(
        [](Route* route, void* context) {
            // The text is copied out during the visit, so the result does not depend on the routes
            // afterwards.
            static_cast<std::vector<std::string>*>(context)->push_back(
                std::string(route->GetNetwork().ToString().c_str()) + "/" +
                route->GetGateway().ToString().c_str());
        },
        &seen);
    return seen;
}

TEST(SlowTable, WalksGoListByListInCreationOrderAndSurviveDeletingVisitors) {
    Ifaces i;
    SlowTable table;
    ASSERT_TRUE(table.Add(Make(&i.eth0, {.network = "10.0.0.0", .gateway = "1.0.0.1"})));
    ASSERT_TRUE(table.Add(Make(&i.eth0, {.network = "20.0.0.0", .gateway = "2.0.0.1"})));
    ASSERT_TRUE(table.Add(Make(&i.eth0, {.network = "10.0.0.0", .gateway = "1.0.0.2"})));
    ASSERT_TRUE(table.Add(Make(&i.eth0, {.network = "30.0.0.0", .gateway = "3.0.0.1"})));
    EXPECT_EQ(Walk(table), (std::vector<std::string>{"10.0.0.0/1.0.0.1", "10.0.0.0/1.0.0.2",
                                                     "20.0.0.0/2.0.0.1", "30.0.0.0/3.0.0.1"}));

    // The selector deletes what it is offered, emptying lists as it goes.
    struct Deleting {
        SlowTable* table;
        std::vector<std::string> offered;
    } deleting{&table, {}};
    // Returning false after deleting the best route asks for the alternative, so the walk must go
    // on although the best is gone. Deleting the last route of a prefix also destroys its list and
    // node, so the table needs the next node beforehand.
    table.ForEachBest(
        [](Route* route, uint8_t*, void* context) {
            auto* d = static_cast<Deleting*>(context);
            d->offered.push_back(route->GetGateway().ToString().c_str());
            EXPECT_TRUE(d->table->Delete(*route));
            return false;
        },
        &deleting);
    // 10/8: best 1.0.0.1, then the alternative 1.0.0.2, both deleted.
    EXPECT_EQ(deleting.offered,
              (std::vector<std::string>{"1.0.0.1", "1.0.0.2", "2.0.0.1", "3.0.0.1"}));
    EXPECT_EQ(table.ListCount(), 0u);

    // The visitor deletes every route; the down-static walk then one per list.
    Interface eth1("eth1", 0);
    for (const char* network : {"10.0.0.0", "20.0.0.0", "30.0.0.0"})
        ASSERT_TRUE(table.Add(Make(&eth1, {.network = network})));
    // These routes share the default gateway, so the networks are recorded here to tell them
    // apart.
    Deleting statics{&table, {}};
    table.ForEachDownStatic(
        [](Route* route, uint8_t* advertised, void* context) {
            auto* d = static_cast<Deleting*>(context);
            EXPECT_EQ(advertised, nullptr);
            d->offered.push_back(route->GetNetwork().ToString().c_str());
            EXPECT_TRUE(d->table->Delete(*route));
            // Accepting makes no difference here: each list holds one route, and this walk offers
            // nothing but the first.
            return true;
        },
        &statics, "eth1");
    EXPECT_EQ(statics.offered, (std::vector<std::string>{"10.0.0.0", "20.0.0.0", "30.0.0.0"}));
    EXPECT_EQ(table.ListCount(), 0u);

    // Two lists of two routes: the first deletion in each leaves the list standing, the second
    // destroys it while the table walk is at its node.
    for (const char* network : {"10.0.0.0", "20.0.0.0"})
        for (const char* gateway : {"9.0.0.1", "9.0.0.2"})
            ASSERT_TRUE(table.Add(Make(&i.eth0, {.network = network, .gateway = gateway})));
    table.ForEach(
        [](Route* route, void* context) {
            EXPECT_TRUE(static_cast<SlowTable*>(context)->Delete(*route));
        },
        &table);
    EXPECT_EQ(table.ListCount(), 0u);
    EXPECT_TRUE(Walk(table).empty());
}

// Ticks the table until the route of the key is gone (or max ticks): the tick
// at which it stopped being the lookup's answer and the one that deleted it.
struct Ageing {
    int unusable_at = 0;
    int deleted_at = 0;
};

// Expects the key's route to be the only one that covers the destination, or Lookup would not turn
// null when it expires. The key must be a separate object, because it is compared again after the
// stored route is destroyed. A field still 0 at the end means that the event did not come within
// max_ticks.
Ageing Age(Table& table, const Route& key, IpAddr destination, int max_ticks = 1000) {
    Ageing result;
    for (int tick = 1; tick <= max_ticks && result.deleted_at == 0; ++tick) {
        // The handler ignores its time argument, so zero serves for each tick.
        table.OnTimeout(0);
        // Asked before the deletion check, so a route deleted while still usable gets the same
        // tick for both events.
        if (result.unusable_at == 0 && table.Lookup(destination) == nullptr)
            result.unusable_at = tick;
        if (table.Find(key) == nullptr) result.deleted_at = tick;
    }
    return result;
}

TEST(TableAgeing, DynamicRoutesLeaveSixtyTicksAfterExpiringOrEarlierThroughSat0) {
    // The upper-case twin is there because the interface name is compared with its case.
    Interface eth0("eth0", 0), sat0("sat0", 0), sat0_upper("SAT0", 0);
    for (Interface* iface : {&eth0, &sat0, &sat0_upper}) iface->SetActive(true);
    struct Case {
        const char* what;
        Interface* iface;
        bool fast_failover;
        int32_t age;
        uint8_t metric;
        const char* source;
        bool dynamic;
        int unusable_at, deleted_at;  // 0: never within 1000 ticks
    };
    // Age 180 is -1 after 181 ticks and unusable; after 240 it is -60 and still kept, and tick 241
    // deletes it. Under fast failover the age is 145 after 35 ticks and tick 36 deletes the route
    // while it is still usable, so both numbers agree. An age of 146 survives one tick, 145 none.
    // Metric 16 makes a static route unreachable, and so it ages like a dynamic one.
    const Case cases[] = {
        {"dynamic, age 180", &eth0, false, 180, 1, "D", true, 181, 241},
        {"through sat0 without fast failover", &sat0, false, 180, 1, "D", true, 181, 241},
        {"through sat0 with fast failover", &sat0, true, 180, 1, "D", true, 36, 36},
        {"fast failover needs the exact name", &sat0_upper, true, 180, 1, "D", true, 181, 241},
        {"fast failover elsewhere", &eth0, true, 180, 1, "D", true, 181, 241},
        {"fast failover, age 145: the first tick", &sat0, true, 145, 1, "D", true, 1, 1},
        {"fast failover, age 146", &sat0, true, 146, 1, "D", true, 2, 2},
        {"expired already", &eth0, false, -60, 1, "M", true, 1, 1},
        {"dynamic, age 0", &eth0, false, 0, 1, "D", true, 1, 61},
        {"static", &eth0, false, 180, 1, "S", false, 0, 0},
        {"attached, metric 15", &eth0, false, 0, 15, "A", false, 0, 0},
        {"static, metric 16, ages like a dynamic one", &eth0, false, 180, 16, "S", false, 181, 241},
        {"dynamic, metric 16", &eth0, false, 0, 16, "D", true, 1, 61},
    };
    for (const Case& c : cases) {
        // A new table for each row keeps one route per run and leaves the fast failover setting of
        // the last row behind.
        SlowTable table;
        table.SetFastFailover(c.fast_failover);
        Route* route = Make(
            c.iface, {.metric = c.metric, .age = c.age, .source = c.source, .dynamic = c.dynamic});
        const Key key(c.iface, "10.0.0.0", "255.0.0.0");
        ASSERT_TRUE(table.Add(route));
        const Ageing ageing = Age(table, key, Ip("10.1.2.3"));
        EXPECT_EQ(ageing.unusable_at, c.unusable_at) << c.what;
        EXPECT_EQ(ageing.deleted_at, c.deleted_at) << c.what;
        // A route that must not age has to keep its exact age after 1000 ticks; merely still being
        // found would not show that.
        if (c.deleted_at == 0) {
            EXPECT_EQ(table.Find(key)->GetAge(), c.age) << c.what;
        }
    }
}

TEST(TableAgeing, TheLowestAgeLeavesWithoutOverflowingAndALongOneCountsDown) {
    Interface eth0("eth0", 0);
    eth0.SetActive(true);
    SlowTable table;
    // INT32_MIN - 1 does not fit in 32 bits. Computed in 64 bits it is -2147483649, below -60, so
    // the route leaves on the first tick. INT32_MAX covers the other end and simply loses one.
    ASSERT_TRUE(table.Add(Make(&eth0, {.network = "10.0.0.0", .age = INT32_MIN, .dynamic = true})));
    ASSERT_TRUE(table.Add(Make(&eth0, {.network = "20.0.0.0", .age = INT32_MAX, .dynamic = true})));
    table.OnTimeout(0);
    EXPECT_EQ(table.Find(Key(&eth0, "10.0.0.0", "255.0.0.0")), nullptr);
    EXPECT_EQ(table.Find(Key(&eth0, "20.0.0.0", "255.0.0.0"))->GetAge(), INT32_MAX - 1);
}

TEST(TableAgeing, EachRemovalIsLoggedAsATimeoutWhileTheLogIsOn) {
    Interface eth0("eth0", 0);
    eth0.SetActive(true);
    // The second round repeats the ageing with the log off: the routes must leave on the same
    // ticks, without records.
    for (bool log : {true, false}) {
        SlowTable table;
        table.SetLogEnabled(log);
        // Age -60 leaves on the first tick. Age -59 becomes -60, which is still within the limit,
        // and leaves on the second. The static route of age 5 stays, so the list count goes 3, 2,
        // 1.
        ASSERT_TRUE(table.Add(Make(
            &eth0, {.network = "10.0.0.0", .gateway = "10.0.0.9", .age = -60, .dynamic = true})));
        ASSERT_TRUE(table.Add(Make(&eth0, {.network = "20.0.0.0", .age = -59, .dynamic = true})));
        ASSERT_TRUE(table.Add(Make(&eth0, {.network = "30.0.0.0", .age = 5})));
        table.OnTimeout(0);
        EXPECT_EQ(table.ListCount(), 2u);
        table.OnTimeout(0);
        EXPECT_EQ(table.ListCount(), 1u);
        if (!log) {
            EXPECT_EQ(table.GetLog().Count(), 0u);
            continue;
        }
        ASSERT_EQ(table.GetLog().Count(), 2u);
        // The route was destroyed by the ageing pass, so its gateway and interface name must come
        // from the record's own copies. The records stand in the order of the removals.
        const Morvane::Router::Log::Instance* first = table.GetLog().Oldest();
        EXPECT_EQ(first->GetNetwork(), Ip("10.0.0.0"));
        EXPECT_EQ(first->GetGateway(), Ip("10.0.0.9"));
        EXPECT_STREQ(first->GetInterfaceName(), "eth0");
        EXPECT_FALSE(first->IsAdded());
        EXPECT_EQ(first->GetReason(), Morvane::Router::Log::kTimeout);
        EXPECT_EQ(table.GetLog().Newest()->GetNetwork(), Ip("20.0.0.0"));
    }
}

// Records how the ageing pass reaches the routes: the trie kind relies on its
// own walk and its own Delete being used.
class WatchedTable : public SlowTable {
  public:
    // Counts how deep the walk is, so Delete can tell whether it runs inside one. The base version
    // is named explicitly, since a plain call would come back here without end.
    void ForEach(Morvane::Router::RouteVisitor visitor, void* context) override {
        ++m_walking;
        SlowTable::ForEach(visitor, context);
        --m_walking;
    }
    bool Delete(const Route& key) override {
        // Noted before the base call, so an attempt that finds no route would show up in the
        // record too.
        m_deletes.push_back(m_walking > 0);
        return SlowTable::Delete(key);
    }
    int m_walking = 0;
    std::vector<bool> m_deletes;  // whether each came from inside a walk
};

TEST(TableAgeing, DeletesThroughTheTablesOwnDeleteInsideItsOwnWalk) {
    Interface eth0("eth0", 0);
    eth0.SetActive(true);
    // The handler is called on the base class contract, so it reaches these overrides through
    // virtual dispatch. A pass that worked on the lists directly would leave m_deletes empty.
    WatchedTable table;
    // Two routes of one prefix and one alone: lists emptied during the walk.
    for (const char* gateway : {"1.0.0.1", "1.0.0.2"})
        ASSERT_TRUE(table.Add(Make(&eth0, {.gateway = gateway, .age = -60, .dynamic = true})));
    ASSERT_TRUE(table.Add(Make(&eth0, {.network = "20.0.0.0", .age = -60, .dynamic = true})));
    ASSERT_TRUE(table.Add(Make(&eth0, {.network = "30.0.0.0", .age = 3, .dynamic = true})));
    table.OnTimeout(0);
    // One entry for each of the three expired routes, each made during the walk. The route of age
    // 3 is not deleted and only counts down to 2.
    EXPECT_EQ(table.m_deletes, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(table.ListCount(), 1u);
    EXPECT_EQ(table.Find(Key(&eth0, "30.0.0.0", "255.0.0.0"))->GetAge(), 2);
}

}  // namespace

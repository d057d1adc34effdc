// The trie route table: placement with push-down, pruning at once and after
// walks, the walk order, counts, the dump and console texts, the debugging
// step, and one seeded random run beside the list table.
#include "net/router/fast_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"
#include "net/router/route_table.h"
#include "net/router/router_interface.h"

namespace Morvane::Router {

// Breaks a count, which no table operation ever does, to reach the failure
// paths of the check, the dump and the debugging step.
struct FastTableTestAccess {
    static void SetCount(const FastTable* node, int32_t count) {
        const_cast<FastTable*>(node)->m_count = count;
    }
};

}  // namespace Morvane::Router

namespace {

using Morvane::Router::FastTable;
using Morvane::Router::FastTableTestAccess;
using Morvane::Router::Interface;
using Morvane::Router::Route;
using Morvane::Router::SlowTable;

uint32_t Ip(const char* text) {
    uint32_t value = 0;
    EXPECT_TRUE(ParseIpv4(text, &value)) << text;
    return value;
}

uint32_t Mask(int length) { return length == 0 ? 0 : 0xFFFFFFFFu << (32 - length); }

Route* NewRoute(Interface* iface, uint32_t network, int length, uint32_t gateway = 0,
                uint8_t metric = 1) {
    Route* route = new Route(iface);
    route->SetNetwork(IpAddr(network));
    route->SetNetmask(IpAddr(Mask(length)));
    route->SetGateway(IpAddr(gateway));
    route->SetMetric(metric);
    route->SetSource("S");
    return route;
}

using Capture = Morvane::Testing::RecordingWritable;

// The node at a path of '0' and '1' from the root; null when it is missing.
const FastTable* NodeAt(const FastTable* root, const std::string& path) {
    const FastTable* node = root;
    for (char c : path) {
        if (node == nullptr) return nullptr;
        node = node->GetChild(c == '1' ? 1 : 0);
    }
    return node;
}

std::string Pad(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// One dump line: path, network and netmask in their columns, then the counts
// and check as the dump spells them.
std::string Line(const std::string& path, const char* network, const char* netmask,
                 const char* counts) {
    return Pad(path, 32) + " " + Pad(network, 16) + " " + Pad(netmask, 16) + " " + counts + "\n";
}

std::string DumpText(const FastTable& table) { return FastTable::Dump(&table, nullptr).c_str(); }

class FastTableTest : public ::testing::Test {
  protected:
    FastTableTest() {
        m_eth0.SetActive(true);
        m_sat0.SetActive(true);
    }

    void Add(const char* network, int length, Interface* iface = nullptr, uint32_t gateway = 0) {
        Route* route = NewRoute(iface ? iface : &m_eth0, Ip(network), length, gateway);
        ASSERT_TRUE(m_trie.Add(route)) << network << "/" << length;
        ASSERT_TRUE(FastTable::SanityCheck(&m_trie, true));
    }

    bool Delete(const char* network, int length, Interface* iface = nullptr, uint32_t gateway = 0) {
        Route key(iface ? iface : &m_eth0);
        key.SetNetwork(IpAddr(Ip(network)));
        key.SetNetmask(IpAddr(Mask(length)));
        key.SetGateway(IpAddr(gateway));
        const bool deleted = m_trie.Delete(key);
        EXPECT_TRUE(FastTable::SanityCheck(&m_trie, true));
        return deleted;
    }

    Interface m_eth0{"eth0", 0};
    Interface m_sat0{"sat0", 0};
    FastTable m_trie{FastTable::kRootBit, nullptr};
};

constexpr const char* kOne = "TT(   1) RT( 1) L(   0) R(   0) [OK ]";
// 10.0.0.0 and its first 31 bits, the path of host routes 10.0.0.2 and .3.
const std::string k10 = "00001010";
const std::string kHost31 = "0000101000000000000000000000001";

TEST_F(FastTableTest, ListsSitAsHighAsTheirPathAllowsAndArePushedDownWhenNeeded) {
    Add("10.0.0.0", 8);
    EXPECT_EQ(DumpText(m_trie), Line("", "10.0.0.0", "255.0.0.0", kOne));
    EXPECT_EQ(m_trie.GetNodeNetwork(), Ip("10.0.0.0"));

    // The /8 goes down to depth 8, the /16 to the first empty node below it.
    Add("10.1.0.0", 16);
    EXPECT_EQ(DumpText(m_trie),
              Line(k10, "10.0.0.0", "255.0.0.0", "TT(   2) RT( 1) L(   1) R(   0) [OK ]") +
                  Line(k10 + "0", "10.1.0.0", "255.255.0.0", kOne));
    EXPECT_EQ(m_trie.GetList(), nullptr);
    EXPECT_EQ(m_trie.GetNodeNetwork(), 0u);
    EXPECT_EQ(m_trie.GetNodeNetmask(), 0u);
    EXPECT_EQ(m_trie.GetCount(), 2);
    const FastTable* natural = NodeAt(&m_trie, k10);
    ASSERT_NE(natural, nullptr);
    EXPECT_EQ(natural->GetBit(), 0x00800000u);
    EXPECT_EQ(natural->GetParent(), NodeAt(&m_trie, "0000101"));

    // A second route of a prefix joins its list; every count on the way rises.
    Add("10.1.0.0", 16, &m_sat0, Ip("10.0.0.9"));
    EXPECT_EQ(
        DumpText(m_trie),
        Line(k10, "10.0.0.0", "255.0.0.0", "TT(   3) RT( 1) L(   2) R(   0) [OK ]") +
            Line(k10 + "0", "10.1.0.0", "255.255.0.0", "TT(   2) RT( 2) L(   0) R(   0) [OK ]"));
    EXPECT_EQ(m_trie.GetCount(), 3);
    EXPECT_EQ(NodeAt(&m_trie, "0")->GetCount(), 3);
}

TEST_F(FastTableTest, DefaultRouteStaysAtTheRootAndAnswersWhenNothingLongerIsUsable) {
    Add("0.0.0.0", 0);
    Add("10.0.0.0", 8, &m_sat0);
    EXPECT_EQ(DumpText(m_trie),
              Line("", "0.0.0.0", "0.0.0.0", "TT(   2) RT( 1) L(   1) R(   0) [OK ]") +
                  Line("0", "10.0.0.0", "255.0.0.0", kOne));

    const Route* fallback = m_trie.Lookup(IpAddr(Ip("192.0.2.1")));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->GetNetmask().ToU32(), 0u);
    const Route* longer = m_trie.Lookup(IpAddr(Ip("10.2.3.4")));
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->GetInterface(), &m_sat0);

    m_sat0.SetActive(false);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.2.3.4"))), fallback);
    m_sat0.SetForced(true);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.2.3.4"))), longer);
}

TEST_F(FastTableTest, HostRoutesDifferingInTheLastBitEndAtDepth32) {
    Add("10.0.0.2", 32);
    Add("10.0.0.3", 32, &m_sat0);
    EXPECT_EQ(DumpText(m_trie), Line(kHost31 + "0", "10.0.0.2", "255.255.255.255", kOne) +
                                    Line(kHost31 + "1", "10.0.0.3", "255.255.255.255", kOne));
    ASSERT_NE(NodeAt(&m_trie, kHost31), nullptr);
    EXPECT_EQ(NodeAt(&m_trie, kHost31)->GetBit(), 1u);
    EXPECT_EQ(NodeAt(&m_trie, kHost31 + "1")->GetBit(), 0u);

    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.0.0.3")))->GetInterface(), &m_sat0);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.0.0.2")))->GetInterface(), &m_eth0);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.0.0.4"))), nullptr);
}

TEST_F(FastTableTest, LookupTakesTheLongestUsablePrefixAndCompressedListsStillMatchTheirPrefix) {
    // Compressed at the root, the /16 must not answer for addresses outside it.
    Add("10.1.0.0", 16, &m_sat0);
    EXPECT_NE(m_trie.Lookup(IpAddr(Ip("10.1.255.255"))), nullptr);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("11.1.0.1"))), nullptr);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.0.0.1"))), nullptr);

    Add("10.0.0.0", 8);
    Route* wide = m_trie.Lookup(IpAddr(Ip("10.200.0.1")));
    ASSERT_NE(wide, nullptr);
    Route* narrow = m_trie.Lookup(IpAddr(Ip("10.1.2.3")));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->GetInterface(), &m_sat0);

    // An expired /16 route, then an inactive interface, fall back to the /8.
    narrow->SetAge(-1);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.1.2.3"))), wide);
    narrow->SetAge(0);
    m_sat0.SetActive(false);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.1.2.3"))), wide);
    m_eth0.SetActive(false);
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.1.2.3"))), nullptr);
}

TEST_F(FastTableTest, SourceCheckAndFindFollowTheAddressPath) {
    Add("10.0.0.0", 8);
    Add("10.1.0.0", 16, &m_sat0, Ip("10.0.0.1"));

    struct SourceCase {
        const char* address;
        Interface* iface;
        bool valid;
    };
    const SourceCase cases[] = {
        {"10.1.2.3", &m_eth0, true},   // the covering /8 answers before the /16
        {"10.1.2.3", &m_sat0, true},   // the /16 deeper on the path
        {"10.2.0.1", &m_sat0, false},  // only the /8 covers it
        {"11.0.0.1", &m_eth0, false},
    };
    for (const SourceCase& c : cases) {
        EXPECT_EQ(m_trie.IsValidSource(IpAddr(Ip(c.address)), c.iface), c.valid)
            << c.address << " via " << c.iface->GetName();
    }
    m_eth0.SetActive(false);
    EXPECT_FALSE(m_trie.IsValidSource(IpAddr(Ip("10.1.2.3")), &m_eth0));

    Route key(&m_sat0);
    key.SetNetwork(IpAddr(Ip("10.1.0.0")));
    key.SetNetmask(IpAddr(Mask(16)));
    key.SetGateway(IpAddr(Ip("10.0.0.1")));
    const Route* stored = m_trie.Find(key);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &key);
    key.SetGateway(IpAddr(Ip("10.0.0.2")));
    EXPECT_EQ(m_trie.Find(key), nullptr);
    key.SetGateway(IpAddr(Ip("10.0.0.1")));
    key.SetNetmask(IpAddr(Mask(12)));
    key.SetNetwork(IpAddr(Ip("10.0.0.0")));
    EXPECT_EQ(m_trie.Find(key), nullptr);
}

// The same source and destination packet after packet, while the trie
// changes shape under them and the routes' state changes in place: every
// answer is the one a fresh walk gives.
TEST_F(FastTableTest, RepeatedLookupsOfOneAddressFollowEveryChange) {
    const IpAddr host(Ip("10.1.2.3"));
    auto lookup_via = [&]() -> Interface* {
        Route* route = m_trie.Lookup(host);
        return route ? route->GetInterface() : nullptr;
    };
    EXPECT_EQ(lookup_via(), nullptr);
    EXPECT_FALSE(m_trie.IsValidSource(host, &m_eth0));

    Add("10.0.0.0", 8);
    EXPECT_EQ(lookup_via(), &m_eth0);
    EXPECT_TRUE(m_trie.IsValidSource(host, &m_eth0));
    EXPECT_FALSE(m_trie.IsValidSource(host, &m_sat0));

    // A longer prefix pushes the /8 down a new path: both lists answer.
    Add("10.1.0.0", 16, &m_sat0);
    EXPECT_EQ(lookup_via(), &m_sat0);
    EXPECT_TRUE(m_trie.IsValidSource(host, &m_sat0));
    EXPECT_TRUE(m_trie.IsValidSource(host, &m_eth0));

    // Usability is read afresh: an inactive interface, then an expired route.
    m_sat0.SetActive(false);
    EXPECT_EQ(lookup_via(), &m_eth0);
    EXPECT_FALSE(m_trie.IsValidSource(host, &m_sat0));
    m_sat0.SetActive(true);
    EXPECT_EQ(lookup_via(), &m_sat0);
    Route* narrow = m_trie.Lookup(host);
    ASSERT_NE(narrow, nullptr);
    narrow->SetAge(-1);
    EXPECT_EQ(lookup_via(), &m_eth0);
    narrow->SetAge(0);

    // A second route in a list already on the path, at a lower cost.
    Route* cheaper = NewRoute(&m_eth0, Ip("10.1.0.0"), 16, Ip("10.0.0.9"), 0);
    ASSERT_TRUE(m_trie.Add(cheaper));
    EXPECT_EQ(lookup_via(), &m_eth0);
    EXPECT_TRUE(Delete("10.1.0.0", 16, &m_eth0, Ip("10.0.0.9")));
    EXPECT_EQ(lookup_via(), &m_sat0);

    // Deleting the /8 pulls the /16 up as the nodes are pruned; then nothing.
    EXPECT_TRUE(Delete("10.0.0.0", 8));
    EXPECT_EQ(lookup_via(), &m_sat0);
    EXPECT_FALSE(m_trie.IsValidSource(host, &m_eth0));
    EXPECT_TRUE(Delete("10.1.0.0", 16, &m_sat0));
    EXPECT_EQ(lookup_via(), nullptr);
    EXPECT_FALSE(m_trie.IsValidSource(host, &m_sat0));

    // A visitor deleting during a walk: the prune waits for the walk's end,
    // and the look-ups in between and after see what is left.
    Add("10.0.0.0", 8);
    Add("10.1.2.0", 24, &m_sat0);
    EXPECT_EQ(lookup_via(), &m_sat0);
    struct Walk {
        FastTable* trie;
        const IpAddr* host;
        Interface* during = nullptr;
    } walk{&m_trie, &host};
    m_trie.ForEach(
        [](Route* route, void* context) {
            Walk* w = static_cast<Walk*>(context);
            if (route->GetNetmask().ToU32() != Mask(24)) return;
            EXPECT_TRUE(w->trie->Delete(*route));
            Route* now = w->trie->Lookup(*w->host);
            w->during = now ? now->GetInterface() : nullptr;
        },
        &walk);
    EXPECT_EQ(walk.during, &m_eth0);
    EXPECT_EQ(lookup_via(), &m_eth0);
    EXPECT_TRUE(FastTable::SanityCheck(&m_trie, true));
}

TEST_F(FastTableTest, RefusedAdditionsLeaveTheRouteWithTheCallerAndTheCountsAlone) {
    Add("10.0.0.0", 8);
    EXPECT_FALSE(m_trie.Add(nullptr));

    struct Refusal {
        const char* what;
        uint32_t network;
        uint8_t metric;
    };
    // Same prefix, gateway and interface with another metric; and a prefix with
    // host bits that ends at the node of the stored /8.
    const Refusal refusals[] = {{"duplicate", Ip("10.0.0.0"), 7}, {"host bits", Ip("10.0.0.1"), 1}};
    for (const Refusal& r : refusals) {
        std::unique_ptr<Route> route(NewRoute(&m_eth0, r.network, 8, 0, r.metric));
        EXPECT_FALSE(m_trie.Add(route.get())) << r.what;
        EXPECT_EQ(m_trie.GetCount(), 1) << r.what;
        EXPECT_TRUE(FastTable::SanityCheck(&m_trie, true)) << r.what;
        EXPECT_NE(m_trie.Find(*route), route.get()) << r.what;
    }
    EXPECT_EQ(m_trie.Lookup(IpAddr(Ip("10.9.9.9")))->GetMetric(), 1);
}

// Each step's whole dump after it: placement, push-down and every way of
// pruning (a leaf alone, a leaf with its sibling kept, a list pulled up
// through single-child nodes, a climb to an empty root).
TEST_F(FastTableTest, ShapeAfterEachAdditionAndDeletion) {
    struct Step {
        bool add;
        const char* network;
        int length;
        std::string dump;
    };
    const std::string two8 = "TT(   2) RT( 1) L(   1) R(   0) [OK ]";
    const std::vector<Step> steps = {
        {true, "10.0.0.0", 8, Line("", "10.0.0.0", "255.0.0.0", kOne)},
        {true, "11.0.0.0", 8,
         Line(k10, "10.0.0.0", "255.0.0.0", kOne) +
             Line("00001011", "11.0.0.0", "255.0.0.0", kOne)},
        // The emptied leaf goes; its sibling stays where it is.
        {false, "11.0.0.0", 8, Line(k10, "10.0.0.0", "255.0.0.0", kOne)},
        {true, "10.1.0.0", 16,
         Line(k10, "10.0.0.0", "255.0.0.0", two8.c_str()) +
             Line(k10 + "0", "10.1.0.0", "255.255.0.0", kOne)},
        // The emptied leaf under a list goes; the /8 stays at depth 8.
        {false, "10.1.0.0", 16, Line(k10, "10.0.0.0", "255.0.0.0", kOne)},
        {true, "10.1.0.0", 16,
         Line(k10, "10.0.0.0", "255.0.0.0", two8.c_str()) +
             Line(k10 + "0", "10.1.0.0", "255.255.0.0", kOne)},
        // The /8's node with a single leaf child pulls the /16 up, and so does
        // every single-child node above it.
        {false, "10.0.0.0", 8, Line("", "10.1.0.0", "255.255.0.0", kOne)},
        {false, "10.1.0.0", 16, ""},
        {true, "10.0.0.0", 16, Line("", "10.0.0.0", "255.255.0.0", kOne)},
        {true, "10.128.0.0", 16,
         Line(k10 + "0", "10.0.0.0", "255.255.0.0", kOne) +
             Line(k10 + "1", "10.128.0.0", "255.255.0.0", kOne)},
        {true, "10.0.1.0", 24,
         Line(k10 + "00000000", "10.0.0.0", "255.255.0.0", two8.c_str()) +
             Line(k10 + "000000000", "10.0.1.0", "255.255.255.0", kOne) +
             Line(k10 + "1", "10.128.0.0", "255.255.0.0", kOne)},
        // The /24 climbs up to below the fork.
        {false, "10.0.0.0", 16,
         Line(k10 + "0", "10.0.1.0", "255.255.255.0", kOne) +
             Line(k10 + "1", "10.128.0.0", "255.255.0.0", kOne)},
        {false, "10.0.1.0", 24, Line(k10 + "1", "10.128.0.0", "255.255.0.0", kOne)},
        // The last route: every node up to the root goes.
        {false, "10.128.0.0", 16, ""},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.add) {
            Add(s.network, s.length);
        } else {
            EXPECT_TRUE(Delete(s.network, s.length)) << "step " << i;
        }
        EXPECT_EQ(DumpText(m_trie), s.dump) << "step " << i;
    }
    EXPECT_EQ(m_trie.GetChild(0), nullptr);
    EXPECT_EQ(m_trie.GetChild(1), nullptr);
    EXPECT_EQ(m_trie.GetCount(), 0);
}

TEST_F(FastTableTest, DeleteFailsQuietlyAndTakesTheStoredRouteAsItsKey) {
    Add("10.0.0.0", 8);
    Add("10.0.0.0", 8, &m_sat0);
    EXPECT_FALSE(Delete("10.0.0.0", 8, &m_eth0, Ip("10.0.0.1")));  // no such gateway
    EXPECT_FALSE(Delete("10.0.0.0", 9));                           // no such prefix
    EXPECT_FALSE(Delete("192.168.0.0", 16));
    EXPECT_EQ(m_trie.GetCount(), 2);

    // The key is destroyed by the deletion (the address sanitizer watches).
    for (Interface* iface : {&m_eth0, &m_sat0}) {
        Route key(iface);
        key.SetNetwork(IpAddr(Ip("10.0.0.0")));
        key.SetNetmask(IpAddr(Mask(8)));
        Route* stored = m_trie.Find(key);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(m_trie.Delete(*stored));
    }
    EXPECT_EQ(m_trie.GetCount(), 0);
    EXPECT_EQ(m_trie.GetList(), nullptr);
}

struct Visit {
    std::vector<std::string> seen;
};

std::string Name(const Route* route) {
    char text[48];
    snprintf(text, sizeof text, "%s/%u %s", route->GetNetwork().ToString().c_str(),
             static_cast<unsigned>(__builtin_popcount(route->GetNetmask().ToU32())),
             route->GetInterface()->GetName());
    return text;
}

TEST_F(FastTableTest, WalksVisitListsInPreOrder) {
    Add("0.0.0.0", 0);
    Add("192.168.0.0", 16);
    Add("10.1.0.0", 16);
    Add("10.0.0.0", 8);
    Add("128.0.0.0", 1);
    Add("10.0.0.0", 8, &m_sat0);
    const std::vector<std::string> order = {"0.0.0.0/0 eth0",   "10.0.0.0/8 eth0",
                                            "10.0.0.0/8 sat0",  "10.1.0.0/16 eth0",
                                            "128.0.0.0/1 eth0", "192.168.0.0/16 eth0"};

    Visit all;
    m_trie.ForEach([](Route* r, void* c) { static_cast<Visit*>(c)->seen.push_back(Name(r)); },
                   &all);
    EXPECT_EQ(all.seen, order);

    // One best route per prefix, in the same order; the advertised-metric byte
    // goes with it.
    Visit best;
    m_trie.ForEachBest(
        [](Route* r, uint8_t* advertised, void* c) {
            EXPECT_NE(advertised, nullptr);
            static_cast<Visit*>(c)->seen.push_back(Name(r));
            return true;
        },
        &best);
    EXPECT_EQ(best.seen,
              (std::vector<std::string>{order[0], order[1], order[3], order[4], order[5]}));

    // Down static routes: the first route of each list, when it is an "S" route
    // through the named interface that is not usable.
    m_eth0.SetActive(false);
    Visit down;
    m_trie.ForEachDownStatic(
        [](Route* r, uint8_t*, void* c) {
            static_cast<Visit*>(c)->seen.push_back(Name(r));
            return true;
        },
        &down, "eth0");
    EXPECT_EQ(down.seen,
              (std::vector<std::string>{order[0], order[1], order[3], order[4], order[5]}));
    EXPECT_FALSE(FastTable::IsWalking());
}

// Lists on their own path, children only under natural lists, no empty leaf
// but the root: what placement and pruning promise beyond the counts.
void ExpectPlacement(const FastTable* node, uint32_t path, uint32_t depth) {
    if (const Morvane::Router::FastList* list = node->GetList()) {
        const uint32_t netmask = list->GetNetmask().ToU32();
        const uint32_t length = static_cast<uint32_t>(__builtin_popcount(netmask));
        EXPECT_LE(depth, length);
        EXPECT_EQ(list->GetNetwork().ToU32() & Mask(static_cast<int>(depth)), path);
        if (node->GetChild(0) || node->GetChild(1)) {
            EXPECT_EQ(depth, length);
        }
        EXPECT_GT(list->Count(), 0u);
    } else if (node->GetParent()) {
        EXPECT_TRUE(node->GetChild(0) || node->GetChild(1)) << "empty leaf at depth " << depth;
    }
    for (int side = 0; side < 2; ++side) {
        if (const FastTable* child = node->GetChild(side)) {
            EXPECT_EQ(child->GetParent(), node);
            EXPECT_EQ(child->GetBit(), node->GetBit() >> 1);
            ExpectPlacement(child, path | (side ? node->GetBit() : 0), depth + 1);
        }
    }
}

// Every node's path, empty nodes included, in pre-order.
void CollectPaths(const FastTable* node, const std::string& path, std::vector<std::string>* out) {
    out->push_back(path);
    for (int side = 0; side < 2; ++side) {
        if (node->GetChild(side))
            CollectPaths(node->GetChild(side), path + (side ? "1" : "0"), out);
    }
}

std::vector<std::string> NodePaths(const FastTable& trie) {
    std::vector<std::string> paths;
    CollectPaths(&trie, "", &paths);
    return paths;
}

// The dump's node lines without their paths, sorted: which lists the trie
// holds, wherever they sit.
std::vector<std::string> ListLines(const FastTable& trie) {
    std::vector<std::string> lines;
    const std::string text = DumpText(trie);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at + 33, end - at - 33));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A visitor deletes routes of the walked trie; the trie keeps its shape for
// the rest of the walk and ends as if each deletion had pruned at once.
TEST_F(FastTableTest, DeletionsDuringAWalkArePrunedWhenItEnds) {
    const struct {
        const char* network;
        int length;
    } prefixes[] = {{"0.0.0.0", 0},   {"10.0.0.0", 8},   {"10.1.0.0", 16},
                    {"10.1.2.0", 24}, {"10.128.0.0", 9}, {"192.168.0.0", 16}};
    constexpr unsigned kCount = sizeof prefixes / sizeof prefixes[0];

    struct Walker {
        FastTable* trie;
        unsigned doomed;  // bit i: delete the routes of prefix i
        std::vector<uint32_t> networks;
        std::vector<std::string> nodes;  // every node's path before the walk
    };
    for (unsigned doomed = 1; doomed < (1u << kCount); ++doomed) {
        FastTable walked(FastTable::kRootBit, nullptr);
        FastTable direct(FastTable::kRootBit, nullptr);
        std::vector<uint32_t> networks;
        for (const auto& p : prefixes) {
            for (Interface* iface : {&m_eth0, &m_sat0}) {
                ASSERT_TRUE(walked.Add(NewRoute(iface, Ip(p.network), p.length)));
                ASSERT_TRUE(direct.Add(NewRoute(iface, Ip(p.network), p.length)));
            }
            networks.push_back(Ip(p.network));
        }

        Walker walker{&walked, doomed, networks, NodePaths(walked)};
        walked.ForEach(
            [](Route* route, void* context) {
                Walker* w = static_cast<Walker*>(context);
                EXPECT_TRUE(FastTable::IsWalking());
                for (unsigned i = 0; i < w->networks.size(); ++i) {
                    if ((w->doomed & (1u << i)) && route->GetNetwork().ToU32() == w->networks[i]) {
                        EXPECT_TRUE(w->trie->Delete(*route));
                        break;
                    }
                }
                EXPECT_TRUE(FastTable::SanityCheck(w->trie, true));
                // No node is freed while the walk goes on.
                EXPECT_EQ(NodePaths(*w->trie), w->nodes);
            },
            &walker);
        EXPECT_FALSE(FastTable::IsWalking());
        EXPECT_EQ(FastTable::PendingPrunes(), 0u);

        for (unsigned i = 0; i < kCount; ++i) {
            if (!(doomed & (1u << i))) continue;
            for (Interface* iface : {&m_eth0, &m_sat0}) {
                Route key(iface);
                key.SetNetwork(IpAddr(Ip(prefixes[i].network)));
                key.SetNetmask(IpAddr(Mask(prefixes[i].length)));
                ASSERT_TRUE(direct.Delete(key));
            }
        }
        // Held back, the prunes may fold the trie further than deletions one by
        // one would have (they see every deletion at once), but the lists are
        // the same and nothing useless is left; with one deletion it is the
        // same trie.
        EXPECT_TRUE(FastTable::SanityCheck(&walked, true));
        ExpectPlacement(&walked, 0, 0);
        EXPECT_EQ(ListLines(walked), ListLines(direct)) << "doomed " << doomed;
        if ((doomed & (doomed - 1)) == 0) {
            EXPECT_EQ(DumpText(walked), DumpText(direct)) << "doomed " << doomed;
        }
        EXPECT_EQ(walked.GetCount(), direct.GetCount());
        if (doomed == (1u << kCount) - 1) {
            EXPECT_EQ(walked.GetChild(0), nullptr);
            EXPECT_EQ(walked.GetChild(1), nullptr);
        }
    }
}

// A walk inside a walk, and deletions in another trie than the walked one: the
// prunes wait for the outermost walk and happen in their own trie.
TEST_F(FastTableTest, PrunesWaitForTheOutermostWalkAndStayInTheirTrie) {
    FastTable other(FastTable::kRootBit, nullptr);
    Add("10.0.0.0", 8);
    Add("10.1.0.0", 16);
    ASSERT_TRUE(other.Add(NewRoute(&m_eth0, Ip("172.16.0.0"), 12)));
    ASSERT_TRUE(other.Add(NewRoute(&m_eth0, Ip("172.16.1.0"), 24)));

    struct Context {
        FastTable* trie;
        FastTable* other;
        Interface* iface;
        bool nested_done = false;
        uint32_t pending_after_inner = 0;
        bool walking_after_inner = false;
    } context{&m_trie, &other, &m_eth0};
    m_trie.ForEach(
        [](Route*, void* c) {
            Context* ctx = static_cast<Context*>(c);
            if (ctx->nested_done) return;
            ctx->nested_done = true;
            // The first route is the /8: an inner walk deletes it (it is gone
            // once that walk returns), and a route of the other trie goes too.
            ctx->trie->ForEach(
                [](Route* inner, void* c2) {
                    Context* ctx2 = static_cast<Context*>(c2);
                    if (inner->GetNetmask().ToU32() == Mask(8)) ctx2->trie->Delete(*inner);
                },
                ctx);
            ctx->pending_after_inner = FastTable::PendingPrunes();
            ctx->walking_after_inner = FastTable::IsWalking();
            Route key(ctx->iface);
            key.SetNetwork(IpAddr(Ip("172.16.0.0")));
            key.SetNetmask(IpAddr(Mask(12)));
            EXPECT_TRUE(ctx->other->Delete(key));
        },
        &context);
    EXPECT_EQ(context.pending_after_inner, 1u);
    EXPECT_TRUE(context.walking_after_inner);
    EXPECT_FALSE(FastTable::IsWalking());
    EXPECT_EQ(FastTable::PendingPrunes(), 0u);
    EXPECT_EQ(DumpText(m_trie), Line("", "10.1.0.0", "255.255.0.0", kOne));
    EXPECT_EQ(DumpText(other), Line("", "172.16.1.0", "255.255.255.0", kOne));
}

TEST_F(FastTableTest, ABrokenCountShowsInTheCheckTheDumpAndTheConsole) {
    Add("10.0.0.0", 8);
    Add("10.1.0.0", 16);
    FastTableTestAccess::SetCount(NodeAt(&m_trie, k10), 5);
    EXPECT_FALSE(FastTable::SanityCheck(&m_trie, true));
    EXPECT_TRUE(FastTable::SanityCheck(&m_trie, false));
    EXPECT_FALSE(FastTable::SanityCheck(NodeAt(&m_trie, k10), false));

    // The parent without a list fails its own check and shows with X for
    // network and netmask.
    Capture out;
    EXPECT_EQ(FastTable::Dump(&m_trie, &out).Length(), 0u);
    EXPECT_EQ(out.m_text,
              "FastTable Sanity Check Failed\n" +
                  Line("0000101", "X", "X", "TT(   2) RT( 0) L(   5) R(   0) [BAD]") +
                  Line(k10, "10.0.0.0", "255.0.0.0", "TT(   5) RT( 1) L(   1) R(   0) [BAD]") +
                  Line(k10 + "0", "10.1.0.0", "255.255.0.0", kOne));

    Capture console;
    const char* const argv[] = {"trie", "sanity"};
    EXPECT_EQ(FastTable::ConsoleCommand(&m_trie, &console, 2, argv), 0);
    EXPECT_EQ(console.m_text, "FastTable Sanity Check Failed\r\n");
}

TEST_F(FastTableTest, ConsoleSubCommands) {
    Add("0.0.0.0", 0);
    const std::string dump = "FastTable Sanity Check Succeed\n" + std::string(32, ' ') +
                             " 0.0.0.0          0.0.0.0          TT(   1) RT( 1) L(   0) R(   0) "
                             "[OK ]\n";
    const std::string usage = "trie dump|sanity\n";
    struct Case {
        std::vector<const char*> argv;
        bool table;
        std::string text;
        bool debugging;  // the mode after the command, from off
    };
    const Case cases[] = {
        {{"trie", "dump"}, true, dump, false},
        {{"trie", "sanity"}, true, "FastTable Sanity Check Succeed\r\n", false},
        {{"trie", "bug"}, true, "", true},
        {{"trie", "bug", "off"}, true, "", false},
        {{"trie", "bug", "on"}, true, "", true},
        {{"trie", "bug", "off", "now"}, true, "", true},
        {{"trie"}, true, usage, false},
        {{"trie", "Dump"}, true, usage, false},
        {{"trie", "sanity "}, true, usage, false},
        {{"trie", "dump"}, false, usage, false},
    };
    for (const Case& c : cases) {
        Capture out;
        ASSERT_FALSE(m_trie.IsDebugging());
        EXPECT_EQ(FastTable::ConsoleCommand(c.table ? &m_trie : nullptr, &out,
                                            static_cast<int>(c.argv.size()), c.argv.data()),
                  0);
        EXPECT_EQ(out.m_text, c.text) << c.argv.size() << " " << c.argv.back();
        EXPECT_EQ(m_trie.IsDebugging(), c.debugging) << c.argv.back();
        const char* const off[] = {"trie", "bug", "off"};
        FastTable::ConsoleCommand(&m_trie, &out, 3, off);
    }

    // "bug" then "bug off" leaves the mode off.
    const char* const on[] = {"trie", "bug"};
    const char* const off[] = {"trie", "bug", "off"};
    FastTable::ConsoleCommand(&m_trie, nullptr, 2, on);
    EXPECT_TRUE(m_trie.IsDebugging());
    FastTable::ConsoleCommand(&m_trie, nullptr, 3, off);
    EXPECT_FALSE(m_trie.IsDebugging());
}

std::string g_trace;

int CaptureTrace(const char* fmt, va_list args) {
    char text[4096];
    const int n = vsnprintf(text, sizeof text, fmt, args);
    g_trace.append(text);
    return n;
}

int CaptureLevelTrace(int, const char* fmt, va_list args) { return CaptureTrace(fmt, args); }

class FastTableDebugTest : public FastTableTest {
  protected:
    FastTableDebugTest() {
        g_trace.clear();
        SetTraceHooks(&CaptureTrace, &CaptureLevelTrace);
    }
    ~FastTableDebugTest() override { Morvane::ResetTraceDefaults(); }
};

TEST_F(FastTableDebugTest, EachLoggedChangeSnapshotsTheTrieAndTheFirstFailureTracesAndStops) {
    m_trie.SetLogEnabled(false);  // no record to name: the trace starts at "From:"
    Add("10.0.0.0", 8);
    const char* const on[] = {"trie", "bug"};
    FastTable::ConsoleCommand(&m_trie, nullptr, 2, on);
    Route* route = m_trie.Lookup(IpAddr(Ip("10.0.0.1")));
    ASSERT_NE(route, nullptr);

    m_trie.Log(*route, true, Morvane::Router::Log::kConfig);
    EXPECT_EQ(g_trace, "");
    const std::string first = DumpText(m_trie);
    EXPECT_EQ(m_trie.GetSnapshot().c_str(), first);

    Add("10.1.0.0", 16);
    const std::string second = DumpText(m_trie);
    FastTableTestAccess::SetCount(NodeAt(&m_trie, k10 + "0"), 3);
    m_trie.Log(*route, false, Morvane::Router::Log::kConfig);
    const std::string broken = DumpText(m_trie);
    EXPECT_NE(broken, second);
    EXPECT_EQ(g_trace, "\r\nFrom:\r\n" + first + "\r\nTo:\r\n" + broken);
    EXPECT_FALSE(m_trie.IsDebugging());
    EXPECT_EQ(m_trie.GetSnapshot().c_str(), broken);

    // Debugging mode is over: nothing more is checked or traced.
    g_trace.clear();
    m_trie.Log(*route, true, Morvane::Router::Log::kConfig);
    EXPECT_EQ(g_trace, "");
    EXPECT_EQ(m_trie.GetSnapshot().c_str(), broken);
    FastTableTestAccess::SetCount(NodeAt(&m_trie, k10 + "0"), 1);
}

TEST_F(FastTableDebugTest, TheFailureTraceNamesTheNewestChangeLogRecord) {
    Add("10.0.0.0", 8);
    Add("10.1.0.0", 16);
    const char* const on[] = {"trie", "bug"};
    FastTable::ConsoleCommand(&m_trie, nullptr, 2, on);
    Route* route = m_trie.Lookup(IpAddr(Ip("10.0.0.1")));
    ASSERT_NE(route, nullptr);
    m_trie.Log(*route, true, Morvane::Router::Log::kConfig);
    const std::string before = DumpText(m_trie);

    FastTableTestAccess::SetCount(NodeAt(&m_trie, k10 + "0"), 4);
    Route* narrow = m_trie.Lookup(IpAddr(Ip("10.1.0.1")));
    m_trie.Log(*narrow, false, Morvane::Router::Log::kRip);
    // The record before this change's own: the check runs first.
    EXPECT_EQ(g_trace,
              "\r\nFastTable Manipulation Fail after Add 10.0.0.0         255.0.0.0        "
              "0.0.0.0          eth0       by Config\r\n"
              "\r\nFrom:\r\n" +
                  before + "\r\nTo:\r\n" + DumpText(m_trie));
    EXPECT_FALSE(m_trie.IsDebugging());
    EXPECT_EQ(m_trie.GetLog().Count(), 2u);
    FastTableTestAccess::SetCount(NodeAt(&m_trie, k10 + "0"), 1);
}

// The ageing pass walks the trie: what it deletes leaves the shape alone until
// the pass ends, then the emptied nodes are pruned.
TEST_F(FastTableTest, TheAgeingPassKeepsTheShapeAndPrunesAfter) {
    Add("10.1.0.0", 16);
    Add("10.0.0.0", 8);
    Add("192.168.0.0", 16);
    const struct {
        const char* network;
        int length;
    } expiring[] = {{"10.0.0.0", 8}, {"192.168.0.0", 16}};
    for (const auto& e : expiring) {
        Route key(&m_eth0);
        key.SetNetwork(IpAddr(Ip(e.network)));
        key.SetNetmask(IpAddr(Mask(e.length)));
        Route* route = m_trie.Find(key);
        ASSERT_NE(route, nullptr) << e.network;
        route->SetDynamic(true);
        route->SetAge(-60);  // deleted at the next tick
    }
    ASSERT_EQ(DumpText(m_trie),
              Line(k10, "10.0.0.0", "255.0.0.0", "TT(   2) RT( 1) L(   1) R(   0) [OK ]") +
                  Line(k10 + "0", "10.1.0.0", "255.255.0.0", kOne) +
                  Line("1", "192.168.0.0", "255.255.0.0", kOne));

    // Debugging mode snapshots the trie at every logged change, so the last
    // snapshot shows it between the two deletions.
    const char* const on[] = {"trie", "bug"};
    FastTable::ConsoleCommand(&m_trie, nullptr, 2, on);
    m_trie.OnTimeout(0);
    EXPECT_EQ(m_trie.GetSnapshot().c_str(), Line(k10 + "0", "10.1.0.0", "255.255.0.0", kOne) +
                                                Line("1", "192.168.0.0", "255.255.0.0", kOne));
    EXPECT_TRUE(m_trie.IsDebugging());
    EXPECT_EQ(DumpText(m_trie), Line("0", "10.1.0.0", "255.255.0.0", kOne));
    EXPECT_EQ(m_trie.GetChild(1), nullptr);
    EXPECT_EQ(FastTable::PendingPrunes(), 0u);
    EXPECT_EQ(m_trie.GetLog().Count(), 2u);
}

// The ageing of one dynamic route of age 180 through the trie's walk, beside
// the list table: usable through the 180th tick, gone at the 241st, or at the
// 36th through "sat0" with fast failover.
TEST(FastTableAgeing, ADynamicRouteExpiresAndGoesAtTheSameTicksAsInTheListTable) {
    Interface sat0("sat0", 0);
    sat0.SetActive(true);
    struct Case {
        bool fast_failover;
        int expired;  // first tick without a usable route
        int deleted;
    };
    const Case cases[] = {{false, 181, 241}, {true, 36, 36}};
    for (const Case& c : cases) {
        FastTable fast(FastTable::kRootBit, nullptr);
        SlowTable slow;
        for (Morvane::Router::Table* table : {static_cast<Morvane::Router::Table*>(&fast),
                                              static_cast<Morvane::Router::Table*>(&slow)}) {
            table->SetFastFailover(c.fast_failover);
            ASSERT_TRUE(table->Add(NewRoute(&sat0, Ip("10.1.0.0"), 16)));
            Route* route = NewRoute(&sat0, Ip("10.1.2.0"), 24, Ip("10.1.0.1"));
            route->SetDynamic(true);
            route->SetAge(180);
            ASSERT_TRUE(table->Add(route));
        }
        Route key(&sat0);
        key.SetNetwork(IpAddr(Ip("10.1.2.0")));
        key.SetNetmask(IpAddr(Mask(24)));
        key.SetGateway(IpAddr(Ip("10.1.0.1")));
        for (int tick = 1; tick <= c.deleted; ++tick) {
            fast.OnTimeout(0);
            slow.OnTimeout(0);
            const Route* answer = fast.Lookup(IpAddr(Ip("10.1.2.3")));
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(answer->GetNetmask().ToU32(), tick < c.expired ? Mask(24) : Mask(16))
                << "tick " << tick;
            EXPECT_EQ(fast.Find(key) != nullptr, tick < c.deleted) << "tick " << tick;
            EXPECT_EQ(fast.Find(key) != nullptr, slow.Find(key) != nullptr) << "tick " << tick;
        }
        // The emptied leaf went; the /16 keeps its natural node.
        EXPECT_EQ(DumpText(fast), Line(k10 + "00000001", "10.1.0.0", "255.255.0.0", kOne));
        EXPECT_EQ(NodeAt(&fast, k10 + "00000001")->GetChild(0), nullptr);
    }
}

// The route as both tables see it, with what selection reads.
using RouteKey = std::tuple<uint32_t, uint32_t, uint32_t, const Interface*, int, int>;

RouteKey KeyOf(const Route* route) {
    if (route == nullptr) return RouteKey{0, 0, 0, nullptr, -1, 0};
    return RouteKey{route->GetNetwork().ToU32(), route->GetNetmask().ToU32(),
                    route->GetGateway().ToU32(), route->GetInterface(),
                    route->GetMetric(),          route->GetAge()};
}

std::vector<RouteKey> Walked(Morvane::Router::Table& table) {
    std::vector<RouteKey> keys;
    table.ForEach(
        [](Route* r, void* c) { static_cast<std::vector<RouteKey>*>(c)->push_back(KeyOf(r)); },
        &keys);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(FastTableRandom, AnswersAsTheListTableDoesThroughAddsDeletesWalksAndLookups) {
    std::mt19937 rng(20261227u);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };

    Interface ifaces[] = {{"eth0", 0}, {"sat0", 1}, {"lan1", 2}, {"lan2", 0}};
    ifaces[0].SetActive(true);
    ifaces[1].SetActive(true);
    ifaces[3].SetForced(true);

    // Nested and neighbouring prefixes around a few seeds, so paths share and
    // fork at every depth; contiguous masks, no host bits.
    const uint32_t seeds[] = {0x0A000000u, 0x0A010200u, 0xC0A80000u,
                              0xAC100000u, 0x0A000002u, 0x80000000u};
    std::vector<std::pair<uint32_t, int>> prefixes;
    for (int i = 0; i < 64; ++i) {
        const uint32_t seed = seeds[pick(6)];
        const uint32_t noise = static_cast<uint32_t>(rng()) & (pick(2) ? 0xFFu : 0xFFFFFu);
        const int length = static_cast<int>(pick(33));
        prefixes.push_back({(seed ^ noise) & Mask(length), length});
    }
    const uint32_t gateways[] = {0, 0x0A000001u, 0x0A000002u};

    FastTable fast(FastTable::kRootBit, nullptr);
    SlowTable slow;
    auto make_key = [&](Route& key, const std::pair<uint32_t, int>& prefix) {
        key.SetNetwork(IpAddr(prefix.first));
        key.SetNetmask(IpAddr(Mask(prefix.second)));
        key.SetGateway(IpAddr(gateways[pick(3)]));
    };
    auto address_near = [&]() {
        if (pick(4) == 0) return static_cast<uint32_t>(rng());
        const auto& prefix = prefixes[pick(static_cast<uint32_t>(prefixes.size()))];
        return prefix.first | (static_cast<uint32_t>(rng()) & ~Mask(prefix.second));
    };

    struct Doom {
        Morvane::Router::Table* table;
        uint32_t salt;
    };
    auto doomed = [](Route* r, void* c) {
        Doom* d = static_cast<Doom*>(c);
        if (((r->GetNetwork().ToU32() >> 8) ^ r->GetMetric() ^ d->salt) % 3 == 0) {
            EXPECT_TRUE(d->table->Delete(*r));
        }
    };

    for (int step = 0; step < 4000; ++step) {
        const uint32_t op = pick(100);
        if (op < 45) {
            const auto& prefix = prefixes[pick(static_cast<uint32_t>(prefixes.size()))];
            Interface* iface = &ifaces[pick(4)];
            const uint32_t gateway = gateways[pick(3)];
            const uint8_t metric = static_cast<uint8_t>(pick(20));
            const int32_t age = pick(10) == 0 ? -1 : 100;
            Route* a = NewRoute(iface, prefix.first, prefix.second, gateway, metric);
            Route* b = NewRoute(iface, prefix.first, prefix.second, gateway, metric);
            a->SetAge(age);
            b->SetAge(age);
            const bool added = fast.Add(a);
            ASSERT_EQ(added, slow.Add(b)) << "step " << step;
            if (!added) {
                delete a;
                delete b;
            }
        } else if (op < 70) {
            const auto& prefix = prefixes[pick(static_cast<uint32_t>(prefixes.size()))];
            Route key(&ifaces[pick(4)]);
            make_key(key, prefix);
            if (pick(2)) {
                Route* in_fast = fast.Find(key);
                Route* in_slow = slow.Find(key);
                ASSERT_EQ(in_fast == nullptr, in_slow == nullptr) << "step " << step;
                if (in_fast) {
                    ASSERT_TRUE(fast.Delete(*in_fast));
                    ASSERT_TRUE(slow.Delete(*in_slow));
                }
            } else {
                ASSERT_EQ(fast.Delete(key), slow.Delete(key)) << "step " << step;
            }
        } else if (op < 74) {
            Interface& iface = ifaces[pick(4)];
            iface.SetActive(!iface.IsActive());
        } else if (op < 77) {
            const uint32_t salt = static_cast<uint32_t>(rng());
            Doom on_fast{&fast, salt};
            Doom on_slow{&slow, salt};
            fast.ForEach(doomed, &on_fast);
            slow.ForEach(doomed, &on_slow);
            ASSERT_EQ(FastTable::PendingPrunes(), 0u);
        } else {
            for (int i = 0; i < 8; ++i) {
                const IpAddr address(address_near());
                ASSERT_EQ(KeyOf(fast.Lookup(address)), KeyOf(slow.Lookup(address)))
                    << "step " << step << " " << address.ToString().c_str();
                for (const Interface& iface : ifaces) {
                    ASSERT_EQ(fast.IsValidSource(address, &iface),
                              slow.IsValidSource(address, &iface))
                        << "step " << step << " " << address.ToString().c_str() << " "
                        << iface.GetName();
                }
                Route key(&ifaces[pick(4)]);
                make_key(key, prefixes[pick(static_cast<uint32_t>(prefixes.size()))]);
                ASSERT_EQ(KeyOf(fast.Find(key)), KeyOf(slow.Find(key))) << "step " << step;
            }
        }
        ASSERT_TRUE(FastTable::SanityCheck(&fast, true)) << "step " << step;
        const std::vector<RouteKey> walked = Walked(fast);
        ASSERT_EQ(walked, Walked(slow)) << "step " << step;
        ASSERT_EQ(fast.GetCount(), static_cast<int32_t>(walked.size()));
        ExpectPlacement(&fast, 0, 0);
        if (::testing::Test::HasFailure()) FAIL() << "step " << step;
    }
}

}  // namespace

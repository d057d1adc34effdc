// Long runs of a two-level group-QoS tree on a driven tick: a top unit that
// plays the pull engine, relays that play distributor cores (each hands its
// offer on to its own children through its own priority groups), and
// scripted leaves. One run keeps every leaf saturated and checks the rate
// limits, the order of the loops and of the priority groups, and the shares
// by cost; the other mixes random demands with reloads and checks that the
// key tables and the queued flags never part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/core/random_below.h"
#include "foundation/options/group.h"
#include "qos/groupqos/priority_group.h"
#include "qos/groupqos/s_table.h"
#include "qos/groupqos/unit.h"
#include "qos/testing/scripted_unit.h"

namespace Morvane::GroupQoS {
namespace {

using Testing::ScriptedTop;
using Testing::ScriptedUnit;

// One unit per tick stands for 8000 bit/s: a byte per millisecond tick.
constexpr uint32_t kUnitBps = 8000;

class GrantObserver {
  public:
    virtual ~GrantObserver() = default;
    virtual void OnGrant(Unit* unit, int loop, int32_t amount) = 0;
};

class Leaf : public ScriptedUnit {
  public:
    Leaf(const char* name, GrantObserver* observer) : ScriptedUnit(name), m_observer(observer) {}

    int32_t Allocate(int32_t offer) override {
        const int loop = CurrentLoop();
        const int32_t g = ScriptedUnit::Allocate(offer);
        if (g > 0 && m_observer) m_observer->OnGrant(this, loop, g);
        return g;
    }

  private:
    GrantObserver* m_observer;
};

// An interior node: what it is offered as a requester it hands out through
// its own priority groups, and it answers what its children took. The one
// counter m_available is both what it took this tick and what it has to
// hand out, so the first is kept aside while the offer is distributed.
class Relay : public Unit {
  public:
    Relay(const char* name, GrantObserver* observer) : Unit(string(name)), m_observer(observer) {}

    void StartTick(int32_t cir_demand, int32_t be_demand) {
        TickRates();
        SetAvailable(0);
        GetCirLoop().m_loopDemand = cir_demand;
        GetBeLoop().m_loopDemand = be_demand;
        EnterTables();
    }

    int32_t Allocate(int32_t offer) override {
        const int loop = CurrentLoop();
        const int32_t taken = GetAvailable();
        const int64_t lacking = std::max<int64_t>(int64_t{GetLoopDemand()} - taken, 0);
        const int32_t cut = static_cast<int32_t>(
            std::min<int64_t>({std::max(offer, 0), lacking, int64_t{GetLimit()}}));
        if (cut <= 0) return 0;
        SetAvailable(cut);
        DistributeToPriorityGroups();
        const int32_t g = cut - GetAvailable();
        SetAvailable(taken + g);
        SelectLoop(loop);
        if (g > 0) {
            if (loop >= 0) m_totals[loop] += g;
            if (m_observer) m_observer->OnGrant(this, loop, g);
        }
        return g;
    }

    int64_t Total(int loop) const { return m_totals[loop]; }
    int64_t Total() const { return m_totals[kCirLoop] + m_totals[kRtLoop] + m_totals[kBeLoop]; }

  private:
    GrantObserver* m_observer;
    int64_t m_totals[kLoopCount] = {};
};

// What a unit would still take in a loop this tick, from its fields (no
// SelectLoop: a requester waiting in a tie list must keep its loop).
int64_t Request(Unit& u, int loop) {
    int64_t limit = kUnlimited;
    const RateCtrl& cir = u.GetCirRate();
    const RateCtrl& mir = u.GetMirRate();
    if (loop == kCirLoop && cir.m_rate != -1) limit = std::max(cir.m_credit, 0);
    if (mir.m_rate != -1) limit = std::min<int64_t>(limit, std::max(mir.m_credit, 0));
    const int32_t demand =
        loop == kCirLoop ? u.GetCirLoop().m_loopDemand : u.GetBeLoop().m_loopDemand;
    return std::max<int64_t>(0, std::min<int64_t>(limit, int64_t{demand} - u.GetAvailable()));
}

// Whether a unit is still owed CIR this tick. In sticky mode a requester
// leaves the CIR table when it is served, and a pass cut short by the
// resource leaves the rest of its CIR to the next tick.
bool OwedCir(Unit& u) {
    if (!u.HasCirDemand()) return false;
    return !(u.GetParent() && u.GetParent()->IsStickyCir()) || u.GetCirLoop().m_queued;
}

// What a unit could still take in any loop: its own request in its CIR
// loop (when it is owed CIR) or its BE loop; for a relay held to what its
// children could take.
int64_t CouldTake(Unit& u);

int64_t Below(Unit& u) {
    int64_t below = 0;
    for (auto* n = u.GetChildren().First(); n; n = u.GetChildren().Next(n)) {
        below += CouldTake(*n->m_value);
    }
    return below;
}

int64_t CouldTake(Unit& u) {
    int64_t own = Request(u, kBeLoop);
    if (OwedCir(u)) own = std::max(own, Request(u, kCirLoop));
    return u.IsLeaf() ? own : std::min(own, Below(u));
}

int64_t CirRemaining(Unit& u) {
    const int64_t own = Request(u, kCirLoop);
    return u.IsLeaf() ? own : std::min(own, Below(u));
}

Unit* AsUnit(Requester* r) { return dynamic_cast<Unit*>(r); }

// At every grant: a BE grant comes only when no unit of the same priority
// group has CIR left to take, and any grant only when no unit of a higher
// priority group under the same parent could take more.
class OrderChecker : public GrantObserver {
  public:
    void OnGrant(Unit* unit, int loop, int32_t /*amount*/) override {
        PriorityGroup* own = unit->GetPriorityGroup();
        Unit* parent = unit->GetParent();
        if (own == nullptr || parent == nullptr) return Fail(unit, "granted outside a group");
        if (loop == kBeLoop) {
            for (auto* n = own->GetRequesters().First(); n; n = own->GetRequesters().Next(n)) {
                Unit* peer = AsUnit(n->m_value);
                if (OwedCir(*peer) && CirRemaining(*peer) > 0)
                    Fail(unit, std::string("BE before the CIR of ") + peer->GetName());
            }
        }
        for (auto* g = parent->GetPriorityGroups().First(); g && g->m_value != own;
             g = parent->GetPriorityGroups().Next(g)) {
            const Dlist<Requester*>& higher = g->m_value->GetRequesters();
            for (auto* n = higher.First(); n; n = higher.Next(n)) {
                if (CouldTake(*AsUnit(n->m_value)) > 0)
                    Fail(unit, std::string("served while the higher ") + n->m_value->GetName() +
                                   " still lacked");
            }
        }
        ++m_grants;
    }

    uint64_t m_grants = 0;
    uint64_t m_violations = 0;
    std::string m_first;
    uint32_t m_tick = 0;

  private:
    void Fail(Unit* unit, const std::string& what) {
        if (m_violations++ == 0)
            m_first = "tick " + std::to_string(m_tick) + ", " + unit->GetName() + ": " + what;
    }
};

struct UnitParams {
    int32_t priority = 0;
    double cost = 1.0;
    int64_t cir_bps = 0;
    int64_t max_bps = -1;
    int32_t sticky = 0;
    int32_t legacy = 0;
};

void ReloadWith(Unit& u, const UnitParams& p) {
    Group group(u.GetName());
    group.SetValue("priority", std::to_string(p.priority).c_str());
    group.SetValue("cost", std::to_string(p.cost).c_str());
    group.SetValue("cir_bps", std::to_string(p.cir_bps).c_str());
    group.SetValue("max_bps", std::to_string(p.max_bps).c_str());
    group.SetValue("sticky_cir_enabled", std::to_string(p.sticky).c_str());
    group.SetValue("legacy_fairness", std::to_string(p.legacy).c_str());
    ASSERT_TRUE(u.Reload(&group));
}

// The same draw for every run of a test, whatever ran before it.
std::mt19937 g_phases(7);
int PhaseDraw() { return static_cast<int>(g_phases() % 2147483648u); }

class TreeLongRun : public ::testing::Test {
  protected:
    void SetUp() override {
        g_phases.seed(7);
        SetRandomDraw(&PhaseDraw);
    }
    void TearDown() override {
        // Children first: a unit's destructor leaves its parent.
        m_leaves.clear();
        m_relays.clear();
        SetRandomDraw(nullptr);
    }

    Relay& AddRelay(const char* name, const UnitParams& p) {
        m_relays.push_back(std::make_unique<Relay>(name, &m_checker));
        Relay& relay = *m_relays.back();
        ReloadWith(relay, p);
        EXPECT_TRUE(m_top.AddChild(&relay));
        return relay;
    }

    Leaf& AddLeaf(Relay& parent, const char* name, const UnitParams& p, int32_t cir_demand,
                  int32_t be_demand) {
        m_leaves.push_back(std::make_unique<Leaf>(name, &m_checker));
        Leaf& leaf = *m_leaves.back();
        ReloadWith(leaf, p);
        EXPECT_TRUE(parent.AddChild(&leaf));
        leaf.SetDemands(cir_demand, 0, be_demand);
        return leaf;
    }

    Leaf& LeafNamed(const char* name) {
        for (auto& leaf : m_leaves) {
            if (std::string(leaf->GetName()) == name) return *leaf;
        }
        ADD_FAILURE() << "no leaf " << name;
        return *m_leaves.front();
    }

    // One tick as the pull engine drives it: credits and demands first, then
    // the top's budget handed down. A relay asks for what its children ask.
    void Tick(int32_t budget) {
        ++m_checker.m_tick;
        for (auto& leaf : m_leaves) {
            leaf->StartTick();
            Credit(*leaf);
        }
        for (auto& relay : m_relays) {
            int32_t cir = 0;
            int32_t be = 0;
            for (auto* n = relay->GetChildren().First(); n; n = relay->GetChildren().Next(n)) {
                cir += n->m_value->GetCirLoop().m_loopDemand;
                be += n->m_value->GetBeLoop().m_loopDemand;
            }
            relay->StartTick(cir, be);
            Credit(*relay);
        }
        m_top.SetAvailable(budget);
        m_top.DistributeToPriorityGroups();
    }

    void Credit(Unit& unit) {
        const int32_t credit = unit.GetMirRate().m_credit;
        if (credit < 0) ++m_overdrafts;
        m_mirCredits[&unit] += std::max(credit, 0);
    }

    ScriptedTop m_top{"top", kUnitBps};
    OrderChecker m_checker;
    std::vector<std::unique_ptr<Relay>> m_relays;
    std::vector<std::unique_ptr<Leaf>> m_leaves;
    // Per unit, its MIR credits after each TickRates (an unlimited one adds
    // 0x7FFFFFFF a tick and so bounds nothing).
    std::map<Unit*, int64_t> m_mirCredits;
    // Ticks that began in debt: a grant had passed the credit.
    uint32_t m_overdrafts = 0;
};

TEST_F(TreeLongRun, SaturatedTreeKeepsRatesPrioritiesAndShares) {
    constexpr int32_t kBudget = 1000;
    constexpr uint32_t kTicks = 3000;
    constexpr int32_t kFlood = 5000;  // more than any tick's budget

    // Top groups: 3 {c, capped at 150 a tick}, 2 {a cost 1, b cost 2 with a
    // CIR of 200 a tick}, 1 {d}, which the others leave nothing.
    Relay& c = AddRelay("core_c", {.priority = 3, .max_bps = 150 * kUnitBps});
    Relay& a = AddRelay("core_a", {.priority = 2});
    Relay& b = AddRelay("core_b", {.priority = 2, .cost = 2.0, .cir_bps = 200 * kUnitBps});
    Relay& d = AddRelay("core_d", {.priority = 1});
    AddLeaf(c, "c_fast", {.priority = 1, .cir_bps = 50 * kUnitBps}, 80, kFlood);
    // 12.5 units a tick: the half unit comes every other tick.
    AddLeaf(c, "c_slow", {.priority = 1, .max_bps = 100000}, 0, kFlood);
    AddLeaf(a, "a_voice", {.priority = 3, .cir_bps = 100 * kUnitBps, .max_bps = 100 * kUnitBps},
            150, 150);
    AddLeaf(a, "a_bulk1", {.priority = 1}, 0, kFlood);
    AddLeaf(a, "a_bulk2", {.priority = 1, .cost = 2.0}, 0, kFlood);
    AddLeaf(a, "a_bulk4", {.priority = 1, .cost = 4.0}, 0, kFlood);
    AddLeaf(b, "b_1", {.cir_bps = 200 * kUnitBps}, 300, kFlood);
    AddLeaf(b, "b_3", {.cost = 3.0}, 0, kFlood);
    AddLeaf(d, "d_1", {}, 0, kFlood);
    m_top.SetUnitBpsTree(kUnitBps);

    for (uint32_t t = 0; t < kTicks; ++t) {
        Tick(kBudget);
        // Saturated: the whole budget goes every tick.
        ASSERT_EQ(m_top.GetAvailable(), 0) << "tick " << t;
    }
    EXPECT_EQ(m_checker.m_violations, 0u) << m_checker.m_first;

    // Nothing lost on the way down, nothing made up.
    int64_t handed = 0;
    for (auto& relay : m_relays) {
        int64_t below = 0;
        for (auto* n = relay->GetChildren().First(); n; n = relay->GetChildren().Next(n)) {
            below += static_cast<ScriptedUnit*>(n->m_value)->Total();
        }
        EXPECT_EQ(below, relay->Total()) << relay->GetName();
        handed += relay->Total();
    }
    EXPECT_EQ(handed, int64_t{kBudget} * kTicks);

    // No unit takes more than its MIR credits, and a capped unit that always
    // lacks takes all of them. The credits themselves add up to the rate
    // (the random phase may add one unit).
    for (Unit* capped : {static_cast<Unit*>(&c), static_cast<Unit*>(&LeafNamed("c_slow")),
                         static_cast<Unit*>(&LeafNamed("a_voice"))}) {
        SCOPED_TRACE(capped->GetName());
        const int64_t credits = m_mirCredits[capped];
        const int64_t taken = capped->IsLeaf() ? static_cast<Leaf*>(capped)->Total()
                                               : static_cast<Relay*>(capped)->Total();
        EXPECT_EQ(taken, credits);
        const int64_t rate_units = capped->GetMirRate().m_rate * kTicks / kUnitBps;
        EXPECT_GE(credits, rate_units);
        EXPECT_LE(credits, rate_units + 1);
    }
    for (auto& leaf : m_leaves) {
        EXPECT_LE(leaf->Total(), m_mirCredits[leaf.get()]) << leaf->GetName();
    }

    // CIR first: each CIR unit had its committed units every tick.
    EXPECT_EQ(b.Total(kCirLoop), 200 * int64_t{kTicks});
    EXPECT_EQ(LeafNamed("b_1").Total(kCirLoop), 200 * int64_t{kTicks});
    EXPECT_EQ(LeafNamed("c_fast").Total(kCirLoop), 50 * int64_t{kTicks});
    EXPECT_EQ(LeafNamed("a_voice").Total(kCirLoop), 100 * int64_t{kTicks});
    EXPECT_EQ(d.Total(), 0);

    // Best effort in inverse proportion to cost: cost x units is how far a
    // unit's BE key moved, and the keys of saturated members of one table
    // never part by more than one slice, at most one tick's budget times the
    // largest cost, however long the run. Over 3000 ticks that is well under
    // 1 % of the shares (they part by a few units in
    // fact).
    struct Share {
        const char* what;
        std::vector<std::pair<int64_t, double>> members;  // BE units, cost
    };
    const Share shares[] = {
        {"top, priority 2", {{a.Total(kBeLoop), 1.0}, {b.Total(kBeLoop), 2.0}}},
        {"core_a, priority 1",
         {{LeafNamed("a_bulk1").Total(kBeLoop), 1.0},
          {LeafNamed("a_bulk2").Total(kBeLoop), 2.0},
          {LeafNamed("a_bulk4").Total(kBeLoop), 4.0}}},
        {"core_b",
         {{LeafNamed("b_1").Total(kBeLoop), 1.0}, {LeafNamed("b_3").Total(kBeLoop), 3.0}}},
    };
    for (const Share& share : shares) {
        SCOPED_TRACE(share.what);
        double largest_cost = 0;
        double low = 1e300;
        double high = 0;
        for (const auto& [units, cost] : share.members) {
            EXPECT_GT(units, 0);
            largest_cost = std::max(largest_cost, cost);
            low = std::min(low, units * cost);
            high = std::max(high, units * cost);
        }
        EXPECT_LE(high - low, kBudget * largest_cost) << "key spread " << low << " to " << high;
    }
}

// Every table of every group against the flags: a requester stands in the
// table of a class exactly when its loop of that class is queued, once, under
// its own key, and only in the tables of its own group; every group's list
// holds the parent's children of its priority.
void ExpectTablesMatchFlags(Unit& unit, const std::string& when) {
    SCOPED_TRACE(std::string(unit.GetName()) + " " + when);
    std::map<Requester*, int> listed;
    for (auto* g = unit.GetPriorityGroups().First(); g; g = unit.GetPriorityGroups().Next(g)) {
        PriorityGroup* group = g->m_value;
        EXPECT_GT(group->RequesterCount(), 0u) << "an empty group lives on";
        for (auto* n = group->GetRequesters().First(); n; n = group->GetRequesters().Next(n)) {
            Unit* r = AsUnit(n->m_value);
            ++listed[r];
            EXPECT_EQ(r->GetPriorityGroup(), group) << r->GetName();
            EXPECT_EQ(static_cast<uint32_t>(r->GetPriority()), group->GetPriority())
                << r->GetName();
            EXPECT_EQ(r->GetParent(), &unit) << r->GetName();
        }
        for (int c = 0; c < kLoopCount; ++c) {
            std::map<Requester*, int> seen;
            for (const auto& [key, r] : group->GetTable(c).GetEntries()) {
                ++seen[r];
                Unit* u = AsUnit(r);
                EXPECT_EQ(u->GetPriorityGroup(), group) << u->GetName() << " in " << c;
                const int was = u->CurrentLoop();
                u->SelectLoop(c);
                EXPECT_TRUE(u->IsQueued()) << u->GetName() << " listed in " << c << " unflagged";
                EXPECT_EQ(u->GetKey(), key) << u->GetName() << " in " << c;
                u->SelectLoop(was);
            }
            for (auto* n = group->GetRequesters().First(); n; n = group->GetRequesters().Next(n)) {
                Unit* u = AsUnit(n->m_value);
                const int was = u->CurrentLoop();
                u->SelectLoop(c);
                const bool queued = u->IsQueued();
                u->SelectLoop(was);
                EXPECT_EQ(seen[u], queued ? 1 : 0) << u->GetName() << " in " << c;
            }
            for (const auto& [r, count] : seen) {
                EXPECT_TRUE(group->HasRequester(r)) << r->GetName() << " in " << c;
            }
        }
    }
    for (auto* n = unit.GetChildren().First(); n; n = unit.GetChildren().Next(n)) {
        EXPECT_EQ(listed[n->m_value], 1) << n->m_value->GetName();
    }
    EXPECT_EQ(listed.size(), unit.GetChildren().Count());
}

TEST_F(TreeLongRun, RandomDemandsAndReloadsKeepTablesAndFlagsInStep) {
    constexpr uint32_t kTicks = 2000;
    std::mt19937 rng(2026);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Rates of whole and half units a tick; a cost of 0 or below is
    // repaired by the reload.
    auto random_params = [&pick]() {
        static const double kCosts[] = {0.5, 1.0, 1.0, 2.0, 3.0, 0.0, -1.0};
        UnitParams p;
        p.priority = pick(4);
        p.cost = kCosts[pick(7)];
        p.cir_bps = pick(3) == 0 ? 0 : pick(40) * int64_t{kUnitBps} + pick(2) * kUnitBps / 2;
        p.max_bps =
            pick(3) == 0 ? -1 : (pick(120) + 1) * int64_t{kUnitBps} + pick(2) * kUnitBps / 2;
        p.sticky = pick(3) == 0;
        p.legacy = pick(3) == 0;
        return p;
    };

    for (int i = 0; i < 3; ++i) AddRelay(("core_" + std::to_string(i)).c_str(), random_params());
    for (int i = 0; i < 12; ++i) {
        AddLeaf(*m_relays[i % 3], ("leaf_" + std::to_string(i)).c_str(), random_params(), 0, 0);
    }
    ReloadWith(m_top, random_params());
    m_top.SetUnitBpsTree(kUnitBps);

    auto check_all = [this](const std::string& when) {
        ExpectTablesMatchFlags(m_top, when);
        for (auto& relay : m_relays) ExpectTablesMatchFlags(*relay, when);
    };
    uint32_t moves = 0;
    uint32_t detaches = 0;
    for (uint32_t t = 0; t < kTicks && !HasFailure(); ++t) {
        const std::string when = "tick " + std::to_string(t);
        for (int changes = pick(4); changes > 0; --changes) {
            Leaf& leaf = *m_leaves[pick(static_cast<int>(m_leaves.size()))];
            Relay& relay = *m_relays[pick(static_cast<int>(m_relays.size()))];
            switch (pick(10)) {
                case 0:
                case 1:
                case 2:
                case 3:
                case 4:
                    // Detached, it would answer no unit rate and keep stale
                    // rates per tick.
                    if (leaf.GetParent()) ReloadWith(leaf, random_params());
                    break;
                case 5:
                case 6:
                    ReloadWith(relay, random_params());
                    break;
                case 7:
                    ReloadWith(m_top, random_params());
                    break;
                case 8:
                    // To another parent: the old one lets it go.
                    if (leaf.GetParent() && leaf.GetParent() != &relay) {
                        ASSERT_TRUE(relay.AddChild(&leaf));
                        ++moves;
                    }
                    break;
                default:
                    if (Unit* parent = leaf.GetParent()) {
                        parent->RemoveChild(&leaf);
                        EXPECT_EQ(leaf.GetPriorityGroup(), nullptr);
                        ++detaches;
                    } else {
                        ASSERT_TRUE(relay.AddChild(&leaf));
                    }
                    break;
            }
        }
        check_all(when + ", after the reloads");
        for (auto& leaf : m_leaves) {
            const int32_t cir = pick(4) == 0 ? 0 : pick(40);
            const int32_t rt = pick(8) == 0 ? pick(20) : 0;
            const int32_t be = pick(5) == 0 ? 0 : cir + pick(80);
            leaf->SetDemands(cir, rt, be);
        }
        Tick(pick(700));
        EXPECT_GE(m_top.GetAvailable(), 0) << when;
        check_all(when + ", after the pass");
    }
    EXPECT_GT(moves, 10u);
    EXPECT_GT(detaches, 10u);
    EXPECT_EQ(m_checker.m_violations, 0u) << m_checker.m_first;
    EXPECT_GT(m_checker.m_grants, kTicks);
    EXPECT_EQ(m_overdrafts, 0u) << "a grant passed a MIR credit";
    for (auto& leaf : m_leaves) {
        EXPECT_LE(leaf->Total(), m_mirCredits[leaf.get()]) << leaf->GetName();
    }
}

}  // namespace
}  // namespace Morvane::GroupQoS

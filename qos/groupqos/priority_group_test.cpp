#include "qos/groupqos/priority_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/random_below.h"
#include "qos/testing/scripted_unit.h"

namespace Morvane::GroupQoS {
namespace {

using Testing::ReloadWith;
using Testing::ScriptedTop;
using Testing::ScriptedUnit;
using Grants = std::vector<int32_t>;

// One unit of allocation per tick stands for 8000 bit/s.
constexpr uint32_t kUnitBps = 8000;

class PriorityGroupTest : public ::testing::Test {
  protected:
    PriorityGroupTest() {
        SetRandomDraw([] { return 0; });
    }
    ~PriorityGroupTest() override { SetRandomDraw(nullptr); }

    ScriptedUnit& Leaf(const char* name,
                       std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
        m_leaves.push_back(std::make_unique<ScriptedUnit>(name));
        ScriptedUnit& leaf = *m_leaves.back();
        ReloadWith(leaf, keys);
        EXPECT_TRUE(top.AddChild(&leaf));
        leaf.ConfigureRates(kUnitBps);
        return leaf;
    }
    void StartTick() {
        for (auto& leaf : m_leaves) leaf->StartTick();
    }
    static Grants Amounts(const ScriptedUnit& leaf) {
        Grants amounts;
        for (const auto& g : leaf.Grants()) amounts.push_back(g.amount);
        return amounts;
    }
    PriorityGroup& OnlyGroup() {
        EXPECT_EQ(top.GetPriorityGroups().Count(), 1u);
        return *top.GetPriorityGroups().First()->m_value;
    }
    static bool Queued(Unit& u, int c) {
        u.SelectLoop(c);
        return u.IsQueued();
    }
    static uint32_t Key(Unit& u, int c) {
        u.SelectLoop(c);
        return u.GetKey();
    }

    ScriptedTop top{"top", kUnitBps};
    std::vector<std::unique_ptr<ScriptedUnit>> m_leaves;
};

TEST_F(PriorityGroupTest, FairSlicesFollowTheInverseCost) {
    // The heavier first in the tie, so a slice that ignored the cost would
    // give it everything it asks.
    ScriptedUnit& b = Leaf("b", {{"cost", "2.0"}});
    ScriptedUnit& a = Leaf("a");
    a.SetDemands(0, 0, 1000);
    b.SetDemands(0, 0, 1000);
    StartTick();
    // One tie at key 0: normalized total 1.5, slice 200.
    EXPECT_EQ(top.Pass(300), 0);
    EXPECT_EQ(Amounts(b), Grants{100});
    EXPECT_EQ(Amounts(a), Grants{200});
    // Both keys moved 200: they tie again at the next pass.
    EXPECT_EQ(Key(a, kBeLoop), 200u);
    EXPECT_EQ(Key(b, kBeLoop), 200u);
}

TEST_F(PriorityGroupTest, AClippedTotalOffersOneUnitEachUntilNothingIsLeft) {
    std::vector<ScriptedUnit*> leaves;
    for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"}) {
        leaves.push_back(&Leaf(name));
        leaves.back()->SetDemands(0, 0, 50);
    }
    StartTick();
    EXPECT_EQ(top.Pass(4), 0);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Amounts(*leaves[i]), i < 4 ? Grants{1} : Grants{});
        // Those offered nothing went back at their key; all still queued.
        EXPECT_TRUE(Queued(*leaves[i], kBeLoop));
        EXPECT_EQ(Key(*leaves[i], kBeLoop), i < 4 ? 1u : 0u);
    }
    EXPECT_EQ(OnlyGroup().GetTable(kBeLoop).Count(), 10u);
    // The next pass serves those left at key 0 first.
    for (auto* leaf : leaves) leaf->ClearGrants();
    EXPECT_EQ(top.Pass(6), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(leaves[i]->Total(), i < 4 ? 0 : 1) << i;
}

TEST_F(PriorityGroupTest, TheSliceStopsAtTheNextKeyGroup) {
    ScriptedUnit& a = Leaf("a");
    ScriptedUnit& b = Leaf("b");
    a.SetDemands(0, 0, 1000);
    b.SetDemands(0, 0, 1000);
    StartTick();
    OnlyGroup().AdjustKey(kBeLoop, &a, 100);
    OnlyGroup().AdjustKey(kBeLoop, &b, 130);
    EXPECT_EQ(top.Pass(1000), 0);
    // a alone at 100 may move 30 to meet b; then the two share the rest.
    EXPECT_EQ(Amounts(a), (Grants{30, 485}));
    EXPECT_EQ(Amounts(b), Grants{485});
}

TEST_F(PriorityGroupTest, ACostOfZeroWeighsTheNormalizedTotal) {
    ScriptedUnit& a = Leaf("a");
    ScriptedUnit& b = Leaf("b");
    a.SetDemands(0, 0, 1000);
    b.SetDemands(0, 0, 1000);
    // Only a run-time change gets a cost of 0 past the reload's repair.
    a.GetParams().SetValue(Unit::kCost, Value(0.0));
    StartTick();
    EXPECT_EQ(top.Pass(100), 0);
    // normalized_total 1 (b alone), slice 100: a weighs 1 and takes it all.
    EXPECT_EQ(Amounts(a), Grants{100});
    EXPECT_EQ(Amounts(b), Grants{});
    EXPECT_TRUE(Queued(b, kBeLoop));
}

TEST_F(PriorityGroupTest, StickyCirServesInListOrderAndMovesIdleRequestersBack) {
    ReloadWith(top, {{"sticky_cir_enabled", "1"}});
    // 50 units of CIR credit a tick each.
    ScriptedUnit& a = Leaf("a", {{"cir_bps", "400000"}});
    ScriptedUnit& b = Leaf("b", {{"cir_bps", "400000"}});
    ScriptedUnit& c = Leaf("c", {{"cir_bps", "400000"}});
    a.SetDemands(0, 0, 0);
    b.SetDemands(80, 0, 0);
    c.SetDemands(80, 0, 0);
    StartTick();
    EXPECT_EQ(top.Pass(60), 0);
    EXPECT_EQ(Amounts(a), Grants{});
    EXPECT_EQ(Amounts(b), Grants{50});  // all its credit before c is offered anything
    EXPECT_EQ(Amounts(c), Grants{10});
    std::vector<std::string> order;
    for (auto* n = OnlyGroup().GetRequesters().First(); n; n = OnlyGroup().GetRequesters().Next(n))
        order.push_back(n->m_value->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
    // Served in sticky mode, they left the CIR table until the next tick.
    EXPECT_FALSE(Queued(b, kCirLoop));
    EXPECT_FALSE(Queued(c, kCirLoop));

    // The same demands without sticky mode: one fair tie of two.
    ReloadWith(top, {});
    for (auto& leaf : m_leaves) leaf->ClearGrants();
    StartTick();
    EXPECT_EQ(top.Pass(60), 0);
    EXPECT_EQ(Amounts(b), Grants{30});
    EXPECT_EQ(Amounts(c), Grants{30});
}

TEST_F(PriorityGroupTest, TheRtLoopGrantsNothing) {
    ScriptedUnit& a = Leaf("a");
    a.SetDemands(0, 100, 0);
    StartTick();
    EXPECT_TRUE(Queued(a, kRtLoop));
    EXPECT_EQ(top.Pass(100), 100);
    EXPECT_EQ(a.Total(), 0);
}

TEST_F(PriorityGroupTest, OneRequesterAStepDropsOneThatTakesNothing) {
    top.SetFairShare(false);
    ScriptedUnit& a = Leaf("a");
    ScriptedUnit& b = Leaf("b");
    a.SetDemands(0, 0, 5);
    b.SetDemands(0, 0, 50);
    StartTick();
    EXPECT_EQ(top.Pass(100), 45);
    EXPECT_EQ(Amounts(a), Grants{5});
    EXPECT_EQ(Amounts(b), Grants{50});
    EXPECT_FALSE(Queued(a, kBeLoop));
    EXPECT_FALSE(Queued(b, kBeLoop));
    EXPECT_TRUE(OnlyGroup().GetTable(kBeLoop).IsEmpty());
}

TEST_F(PriorityGroupTest, HigherPrioritiesComeFirstAndEachLoopIsEnteredOnce) {
    ScriptedUnit& low = Leaf("low", {{"priority", "1"}});
    ScriptedUnit& high = Leaf("high", {{"priority", "7"}});
    ScriptedUnit& mid = Leaf("mid", {{"priority", "3"}});
    std::vector<uint32_t> priorities;
    for (auto* n = top.GetPriorityGroups().First(); n; n = top.GetPriorityGroups().Next(n))
        priorities.push_back(n->m_value->GetPriority());
    EXPECT_EQ(priorities, (std::vector<uint32_t>{7, 3, 1}));
    for (ScriptedUnit* leaf : {&low, &high, &mid}) leaf->SetDemands(0, 0, 40);
    StartTick();
    StartTick();  // already queued: not entered twice
    EXPECT_EQ(high.GetPriorityGroup()->GetTable(kBeLoop).Count(), 1u);
    EXPECT_EQ(top.Pass(70), 0);
    EXPECT_EQ(high.Total(), 40);
    EXPECT_EQ(mid.Total(), 30);
    EXPECT_EQ(low.Total(), 0);
}

TEST_F(PriorityGroupTest, TheLastRequesterGoneDeletesTheGroup) {
    ScriptedUnit& a = Leaf("a", {{"priority", "2"}});
    ScriptedUnit& b = Leaf("b", {{"priority", "5"}});
    a.SetDemands(10, 0, 10);
    StartTick();
    top.RemoveChild(&a);
    EXPECT_EQ(top.GetPriorityGroups().Count(), 1u);
    EXPECT_EQ(top.GetPriorityGroups().First()->m_value, b.GetPriorityGroup());
    EXPECT_EQ(a.GetPriorityGroup(), nullptr);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_FALSE(Queued(a, kBeLoop));  // its loops were reset
    EXPECT_FALSE(top.IsLeaf());
    top.RemoveChild(&b);
    EXPECT_TRUE(top.GetPriorityGroups().IsEmpty());
    EXPECT_FALSE(top.IsLeaf());
}

TEST_F(PriorityGroupTest, StatusTextNamesTheGroupAndItsRunningKeys) {
    ScriptedUnit& a = Leaf("a", {{"priority", "4"}});
    a.SetDemands(0, 0, 25);
    StartTick();
    top.Pass(25);
    // Nothing left: the idle head is popped (the running key moves to its
    // key, 25) and dropped, as its demand is met.
    EXPECT_STREQ(OnlyGroup().StatusText().c_str(),
                 "PriGrp(4) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[25] ");
    EXPECT_FALSE(Queued(a, kBeLoop));
    // It enters again at the running key.
    a.StartTick();
    EXPECT_EQ(Key(a, kBeLoop), 25u);
    top.Pass(25);
    EXPECT_STREQ(OnlyGroup().StatusText().c_str(),
                 "PriGrp(4) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[50] ");
}

}  // namespace
}  // namespace Morvane::GroupQoS

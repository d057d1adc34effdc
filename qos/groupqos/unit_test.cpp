/*
 * Tests a unit's rates, credits, keys, demands and its links to parents and priority groups. The
 * usual path is to attach a leaf to top, reload its parameters so that bps values become units per
 * tick, tick to fill the credits, select a loop and then allocate or consume. That order matters:
 * the unit rate comes from the parent, and keys and limits belong to the selected loop. The random
 * draw is fixed at 0, so the credits can be worked out by hand.
 */
#include "qos/groupqos/unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/random_below.h"
#include "foundation/testing/test_support.h"
#include "qos/testing/scripted_unit.h"

namespace Morvane::GroupQoS {
namespace {

using Morvane::Testing::RecordingWritable;
using Testing::ReloadWith;
using Testing::ScriptedTop;
using Testing::ScriptedUnit;

// One unit per tick equals 8000 bps, so a cir_bps of 160000 reads as 20 units a tick throughout
// these tests.
constexpr uint32_t kUnitBps = 8000;

class UnitTest : public ::testing::Test {
  protected:
    UnitTest() {
        SetRandomDraw([] { return 0; });
    }
    // The draw is shared beyond this object, so it is cleared to keep it from reaching other
    // tests.
    ~UnitTest() override { SetRandomDraw(nullptr); }

    // A leaf under top with these keys; its rates per tick set.
    ScriptedUnit& Leaf(const char* name,
                       std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
        // The units are held by pointer so that the references handed out stay valid when the
        // vector grows.
        m_leaves.push_back(std::make_unique<ScriptedUnit>(name));
        ScriptedUnit& leaf = *m_leaves.back();
        // Must come before the reload, which needs the parent's unit rate to work out the amounts
        // per tick.
        EXPECT_TRUE(top.AddChild(&leaf));
        ReloadWith(leaf, keys);
        return leaf;
    }
    // Copies the texts in list order, the oldest first.
    static std::vector<std::string> Warnings(const Unit& u) {
        std::vector<std::string> texts;
        for (auto* n = u.GetWarnings().First(); n; n = u.GetWarnings().Next(n))
            texts.emplace_back(n->m_value.c_str());
        return texts;
    }

    // Declared before the leaves, so the leaves are destroyed first and detach from a parent that
    // still exists.
    ScriptedTop top{"top", kUnitBps};
    std::vector<std::unique_ptr<ScriptedUnit>> m_leaves;
};

TEST_F(UnitTest, ConstructionAndDefaults) {
    Unit u(string("u"));
    EXPECT_STREQ(u.GetName(), "u");
    EXPECT_TRUE(u.IsLeaf());
    EXPECT_FALSE(u.IsRoot());
    EXPECT_EQ(u.GetUnitType(), -1);
    EXPECT_EQ(u.GetCirRate().m_rate, 0);
    EXPECT_EQ(u.GetRtRate().m_rate, -1);  // the RT controller is unlimited
    EXPECT_EQ(u.GetMirRate().m_rate, 0);  // until a reload reads max_bps -1
    EXPECT_EQ(u.GetParams().GetInt(Unit::kMaxBps), -1);
    EXPECT_DOUBLE_EQ(u.GetCost(), 1.0);
    EXPECT_EQ(u.CurrentLoop(), -1);
    EXPECT_EQ(u.GetKey(), 0u);
    EXPECT_FALSE(u.IsQueued());
    EXPECT_EQ(u.GetLoopDemand(), 0);
    // The value is dropped, not kept for later: the BE key still reads 0 once that loop is
    // selected.
    u.SetKey(9);  // no loop selected: nothing
    u.SelectLoop(kBeLoop);
    EXPECT_EQ(u.GetKey(), 0u);
    // 3 names no loop, so the selection falls back to none instead of keeping BE.
    u.SelectLoop(3);
    EXPECT_EQ(u.CurrentLoop(), -1);
    EXPECT_EQ(u.GetUnitBps(), 0u);  // no parent
}

TEST_F(UnitTest, LimitsComeFromBothCreditsInTheCirLoopAndTheMirAloneElsewhere) {
    // 20 units of CIR and 30 of MIR a tick.
    ScriptedUnit& u = Leaf("u", {{"cir_bps", "160000"}, {"max_bps", "240000"}});
    u.StartTick();
    struct Case {
        int loop;
        int32_t cir_credit, mir_credit, limit;
    };
    // The CIR loop takes the smaller of the two credits, so 40 and 30 give 30. The other loops
    // look at the MIR credit alone, and so the CIR credit of 10 in the last case doesn't help. A
    // negative credit gives 0, never a negative limit.
    const Case cases[] = {
        {kCirLoop, 20, 30, 20}, {kCirLoop, 40, 30, 30}, {kCirLoop, -5, 30, 0},
        {kRtLoop, 0, 30, 30},   {kBeLoop, 0, 30, 30},   {kBeLoop, 10, -7, 0},
    };
    for (const Case& c : cases) {
        u.GetCirRate().m_credit = c.cir_credit;
        u.GetMirRate().m_credit = c.mir_credit;
        u.SelectLoop(c.loop);
        EXPECT_EQ(u.GetLimit(), c.limit) << c.loop << " " << c.cir_credit << " " << c.mir_credit;
    }
    // Unlimited MIR: the BE loop has no limit and a grant is cut to the
    // loop demand still lacking.
    ReloadWith(u, {});
    // With no rate limit the demand of 70 is the only bound: 50, then the remaining 20, then 0,
    // for a total of 70.
    u.GetBeLoop().m_loopDemand = 70;
    u.SelectLoop(kBeLoop);
    EXPECT_EQ(u.GetLimit(), kUnlimited);
    EXPECT_EQ(u.Allocate(50), 50);
    EXPECT_EQ(u.Allocate(50), 20);
    EXPECT_EQ(u.Allocate(50), 0);
    EXPECT_EQ(u.GetAvailable(), 70);
    // cir_bps 0: no CIR demand whatever the loop demand, and no CIR limit.
    u.GetCirLoop().m_loopDemand = 10;
    // The reload without keys put cir_bps back to 0, and that alone rules out CIR demand, though
    // the loop demand is 10.
    EXPECT_FALSE(u.HasCirDemand());
    u.SelectLoop(kCirLoop);
    u.TickRates();
    EXPECT_EQ(u.GetLimit(), 0);
}

TEST_F(UnitTest, AMirDebtIsCarriedAndHoldsTheLimitAtZero) {
    ScriptedUnit& u = Leaf("u", {{"max_bps", "80000"}});  // 10 a tick
    u.TickRates();
    u.SelectLoop(kBeLoop);
    // Consume doesn't stop at the credit: 10 - 25 leaves -15. Each tick pays back 10, so the
    // credit goes to -5 and then 5, and the unit can be granted something again only after the
    // second tick.
    u.Consume(25);
    EXPECT_EQ(u.GetMirRate().m_credit, -15);
    EXPECT_EQ(u.GetLimit(), 0);
    u.TickRates();
    EXPECT_EQ(u.GetLimit(), 0);  // -5
    u.TickRates();
    EXPECT_EQ(u.GetLimit(), 5);
}

TEST_F(UnitTest, AllocateGrantsNothingForNothingAndTracesOnlyGrants) {
    ScriptedUnit& u = Leaf("u");
    RecordingWritable own, parent;
    u.GetChannel().AddMember(7, &own);
    // The parent listens too, since a grant is traced on both channels; the two texts must be
    // equal.
    top.GetChannel().AddMember(7, &parent);
    u.SelectLoop(kBeLoop);
    u.GetBeLoop().m_loopDemand = 10;
    // Zero and negative amounts must leave no trace line and no change in what is available.
    EXPECT_EQ(u.Allocate(0), 0);
    EXPECT_EQ(u.Allocate(-4), 0);
    EXPECT_EQ(u.GetAvailable(), 0);
    EXPECT_EQ(own.m_text, "");
    u.SetKey(12);
    EXPECT_EQ(u.Allocate(6), 6);
    // Cut to 4, as 6 of the 10 are already granted. Both trace lines show key 12, so allocating by
    // itself doesn't move the key.
    EXPECT_EQ(u.Allocate(6), 4);
    EXPECT_EQ(u.Allocate(6), 0);  // the loop demand is met
    EXPECT_EQ(own.m_text, "\nu [Key=12] Allocated 6\nu [Key=12] Allocated 4");
    EXPECT_EQ(parent.m_text, own.m_text);
    EXPECT_EQ(u.GetRequest(), 0);
}

TEST_F(UnitTest, ConsumeAdvancesTheKeyAndChargesTheCredits) {
    ScriptedUnit& u = Leaf("u", {{"cir_bps", "160000"}, {"max_bps", "240000"}, {"cost", "0.25"}});
    u.TickRates();
    u.SelectLoop(kCirLoop);
    u.Consume(6);
    // The key moves by amount times cost, 6 * 0.25 = 1.5, and reads as 1. The fraction is kept: 2
    // more units add 0.5 and bring it to 2.
    EXPECT_EQ(u.GetKey(), 1u);  // 1.5
    EXPECT_EQ(u.GetCirRate().m_credit, 14);
    // A grant in the CIR loop is charged to both credits, 20 - 6 = 14 and 30 - 6 = 24.
    EXPECT_EQ(u.GetMirRate().m_credit, 24);
    u.Consume(2);
    EXPECT_EQ(u.GetKey(), 2u);
    u.SelectLoop(kBeLoop);
    u.Consume(4);
    // BE keeps a key of its own, so this is 4 * 0.25 = 1 and not a continuation of the CIR key.
    // The MIR credit has paid for all three grants, 30 - 6 - 2 - 4 = 18.
    EXPECT_EQ(u.GetKey(), 1u);
    EXPECT_EQ(u.GetCirRate().m_credit, 12);  // only a CIR grant charges CIR
    EXPECT_EQ(u.GetMirRate().m_credit, 18);
}

TEST_F(UnitTest, LegacyFairnessOnTheParentMovesTheOtherKeys) {
    // The switch is read from the parent, so it is set on top and not on the leaves.
    ReloadWith(top, {{"legacy_fairness", "1"}});
    ScriptedUnit& u = Leaf("u", {{"cir_bps", "160000"}});
    ScriptedUnit& v = Leaf("v", {{"cir_bps", "160000"}});
    // Demand in all three loops, so that the leaves are queued in the RT table as well and a moved
    // key has an entry to keep in order.
    for (ScriptedUnit* leaf : {&u, &v}) leaf->SetDemands(100, 100, 100);
    u.StartTick();
    v.StartTick();
    u.SelectLoop(kCirLoop);
    // A CIR grant moves the RT and BE keys by the same 30. That visits the other loops, so the
    // selection has to be put back afterwards.
    u.Consume(30);
    EXPECT_EQ(u.CurrentLoop(), kCirLoop);  // made current again
    EXPECT_EQ(u.GetKey(), 30u);
    u.SelectLoop(kRtLoop);
    EXPECT_EQ(u.GetKey(), 30u);
    EXPECT_TRUE(u.IsQueued());  // moved inside its table, still in it
    u.SelectLoop(kBeLoop);
    EXPECT_EQ(u.GetKey(), 30u);
    // An RT grant moves the BE key and makes the CIR loop current.
    u.SelectLoop(kRtLoop);
    u.Consume(5);
    EXPECT_EQ(u.CurrentLoop(), kCirLoop);
    u.SelectLoop(kBeLoop);
    // 30 from the CIR grant plus 5 from this one. The CIR key stays at 30: a grant doesn't reach
    // back to it from the RT loop.
    EXPECT_EQ(u.GetKey(), 35u);
    u.SelectLoop(kCirLoop);
    EXPECT_EQ(u.GetKey(), 30u);
    // Without it only the charged loop moves.
    ReloadWith(top, {});
    // The reload without keys has switched the option off, so v's BE key stays at 0 after a CIR
    // grant of 30.
    v.SelectLoop(kCirLoop);
    v.Consume(30);
    v.SelectLoop(kBeLoop);
    EXPECT_EQ(v.GetKey(), 0u);
}

TEST_F(UnitTest, ReloadReadsTheRatesAndRepairsTheCost) {
    struct Case {
        const char* cost;
        double expect;
        bool warns;
    };
    // A cost of zero or less would let a unit take grants without its key moving forward, so it
    // becomes 1 with a warning. NaN needs its own case because it compares false with every
    // number, and a plain test for cost <= 0 would let it through.
    for (const Case& c : {Case{"0.5", 0.5, false}, Case{"0", 1.0, true}, Case{"-2", 1.0, true},
                          Case{"nan", 1.0, true}}) {
        ScriptedUnit u("u");
        ReloadWith(u, {{"cost", c.cost}});
        EXPECT_DOUBLE_EQ(u.GetCost(), c.expect) << c.cost;
        EXPECT_EQ(Warnings(u), c.warns ? std::vector<std::string>{"Configuration for cost negative"}
                                       : std::vector<std::string>{})
            << c.cost;
    }
    ScriptedUnit& u = Leaf("u", {{"cir_bps", "1000000"}, {"max_bps", "-1"}, {"name", "renamed"}});
    EXPECT_STREQ(u.GetName(), "renamed");
    EXPECT_EQ(u.GetCirRate().m_rate, 1000000);
    EXPECT_EQ(u.GetMirRate().m_rate, -1);
    EXPECT_EQ(u.GetStoredUnitBps(), kUnitBps);
    // 1000000 / 8000 = 125 units a tick, with no fraction.
    EXPECT_EQ(u.GetCirRate().m_wholePerTick, 125);
    // A key left out returns to its default at the next reload.
    ReloadWith(u, {{"max_bps", "64000"}});
    EXPECT_EQ(u.GetCirRate().m_rate, 0);
    EXPECT_EQ(u.GetMirRate().m_wholePerTick, 8);
    Group same("G");
    same.SetValue("max_bps", "64000");
    // The group names only max_bps; keys it leaves out are compared as their defaults, so nothing
    // differs until priority is set.
    EXPECT_FALSE(u.ParamsDiffer(&same));
    same.SetValue("priority", "2");
    EXPECT_TRUE(u.ParamsDiffer(&same));
}

TEST_F(UnitTest, ARunTimeParameterChangeActsWhereItIsReadOnUse) {
    ScriptedUnit& u = Leaf("u", {{"max_bps", "80000"}});
    const char* set_cost[] = {"set", "cost", "3"};
    const char* set_max[] = {"set", "max_bps", "800000"};
    const char* set_priority[] = {"set", "priority", "4"};
    RecordingWritable out;
    // Sets the values directly in the parameter set, with no reload. Cost is looked up when it is
    // used and acts at once, whereas the MIR rate and the group membership were fixed at the last
    // reload and stay.
    u.GetParams().HandleCommand(&out, 3, set_cost);
    u.GetParams().HandleCommand(&out, 3, set_max);
    u.GetParams().HandleCommand(&out, 3, set_priority);
    EXPECT_DOUBLE_EQ(u.GetCost(), 3.0);
    EXPECT_EQ(u.GetMirRate().m_rate, 80000);  // until the next reload
    EXPECT_EQ(u.GetPriorityGroup()->GetPriority(), 0u);
    u.SelectLoop(kBeLoop);
    u.AdvanceKey(2);
    // 2 units at the new cost of 3.
    EXPECT_EQ(u.GetKey(), 6u);
}

TEST_F(UnitTest, AReloadOfANewPriorityMovesTheChildToItsGroup) {
    ScriptedUnit& a = Leaf("a", {{"priority", "1"}});
    ScriptedUnit& b = Leaf("b", {{"priority", "1"}});
    // Kept for comparison only: the group is destroyed once its last child leaves, so the pointer
    // must not be followed after b has moved.
    PriorityGroup* one = a.GetPriorityGroup();
    EXPECT_EQ(b.GetPriorityGroup(), one);
    ReloadWith(a, {{"priority", "1"}, {"cost", "2"}});
    EXPECT_EQ(a.GetPriorityGroup(), one);  // same priority: stays
    ReloadWith(a, {{"priority", "6"}});
    ASSERT_NE(a.GetPriorityGroup(), nullptr);
    EXPECT_NE(a.GetPriorityGroup(), one);
    EXPECT_EQ(a.GetPriorityGroup()->GetPriority(), 6u);
    // Groups are kept with the highest priority first, so the new group 6 goes ahead of group 1.
    EXPECT_EQ(top.GetPriorityGroups().First()->m_value, a.GetPriorityGroup());
    EXPECT_EQ(a.GetParent(), &top);
    // b moves too: its old group, now empty, is gone.
    ReloadWith(b, {{"priority", "6"}});
    EXPECT_EQ(b.GetPriorityGroup(), a.GetPriorityGroup());
    EXPECT_EQ(top.GetPriorityGroups().Count(), 1u);
    std::vector<std::string> names;
    for (auto* n = top.GetChildren().First(); n; n = top.GetChildren().Next(n))
        names.emplace_back(n->m_value->GetName());
    // Moving a made the order b, a; moving b then put it last again.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));  // the re-add appends
}

TEST_F(UnitTest, AChildOfAnotherParentMovesWithAWarning) {
    ScriptedTop other("other", kUnitBps);
    ScriptedUnit child("child");
    EXPECT_FALSE(top.AddChild(nullptr));
    EXPECT_TRUE(other.AddChild(&child));
    // Adding a child to the parent it already has succeeds and leaves no warning.
    EXPECT_TRUE(other.AddChild(&child));  // already there
    EXPECT_TRUE(Warnings(child).empty());
    // The new parent wins: the call succeeds, and the warning on the child is the only sign that
    // it was taken from another unit.
    EXPECT_TRUE(top.AddChild(&child));
    EXPECT_EQ(Warnings(child),
              std::vector<std::string>{"AddChild fail: differnt parent already control"});
    EXPECT_EQ(child.GetParent(), &top);
    EXPECT_TRUE(other.GetChildren().IsEmpty());
    EXPECT_TRUE(other.GetPriorityGroups().IsEmpty());
    // Losing its last child doesn't turn the old parent back into a leaf.
    EXPECT_FALSE(other.IsLeaf());
    EXPECT_EQ(child.GetPriorityGroup(), top.FindPriorityGroup(0));
}

TEST_F(UnitTest, DestroyingUnitsDetachesBothWays) {
    auto mid = std::make_unique<ScriptedTop>("mid", kUnitBps);
    ScriptedUnit a("a"), b("b");
    ASSERT_TRUE(top.AddChild(mid.get()));
    ASSERT_TRUE(mid->AddChild(&a));
    ASSERT_TRUE(mid->AddChild(&b));
    a.SetDemands(0, 0, 9);
    // Queues a in a loop table of mid, so that destroying mid has an entry to clear.
    a.StartTick();
    {
        // A child that dies first takes itself out of its parent's list, leaving a and b.
        auto gone = std::make_unique<ScriptedUnit>("gone");
        ASSERT_TRUE(mid->AddChild(gone.get()));
    }
    EXPECT_EQ(mid->GetChildren().Count(), 2u);
    // Now the parent goes first while its children live on. They must end up with no parent, no
    // group and no place in a queue, or they would keep pointers into freed memory.
    mid.reset();
    EXPECT_TRUE(top.GetChildren().IsEmpty());
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(a.GetPriorityGroup(), nullptr);
    a.SelectLoop(kBeLoop);
    EXPECT_FALSE(a.IsQueued());  // the group reset its loops as it went
}

TEST_F(UnitTest, WarningsKeepTheLatestElevenAndCountOn) {
    Unit u(string("u"));
    // The list holds eleven, so the 12th and 13th push out 1 and 2. The counter goes on to 13: it
    // tells how many were raised, not how many are held.
    for (int i = 1; i <= 13; ++i) u.AddWarning(std::to_string(i).c_str());
    std::vector<std::string> expect;
    for (int i = 3; i <= 13; ++i) expect.push_back(std::to_string(i));
    EXPECT_EQ(Warnings(u), expect);
    EXPECT_EQ(u.GetStats().GetInt(Unit::kNumWarning), 13);
    u.ClearWarnings();
    EXPECT_TRUE(Warnings(u).empty());
    EXPECT_EQ(u.GetStats().GetInt(Unit::kNumWarning), 0);
}

TEST_F(UnitTest, ConfigureRatesSplitsTheRateAndZeroOnlyStores) {
    ScriptedUnit& u = Leaf("u", {{"cir_bps", "1000000"}, {"max_bps", "100"}});
    // 1000000 / 64000 = 15.625 is split into 15 whole units and a fraction of 0.625. For max_bps
    // 100 there is no whole unit at all, only the fraction.
    u.ConfigureRates(64000);
    EXPECT_EQ(u.GetCirRate().m_wholePerTick, 15);
    EXPECT_DOUBLE_EQ(u.GetCirRate().m_fractionPerTick, 0.625);
    EXPECT_EQ(u.GetMirRate().m_wholePerTick, 0);
    EXPECT_DOUBLE_EQ(u.GetMirRate().m_fractionPerTick, 100.0 / 64000);
    // There is nothing to divide by at zero, so the value is stored and the earlier split stays in
    // force.
    u.ConfigureRates(0);
    EXPECT_EQ(u.GetStoredUnitBps(), 0u);
    EXPECT_EQ(u.GetCirRate().m_wholePerTick, 15);
    EXPECT_DOUBLE_EQ(u.GetCirRate().m_fractionPerTick, 0.625);
    // The statistics show the stored value and the whole units per tick.
    EXPECT_EQ(u.GetStats().GetInt(Unit::kStatUnitBps), 0);
    EXPECT_EQ(u.GetStats().GetInt(Unit::kCirSlice), 15);
    EXPECT_EQ(u.GetStats().GetInt(Unit::kMirSlice), 0);
    // Down the tree from the top.
    top.SetUnitBpsTree(8000);
    EXPECT_EQ(u.GetStoredUnitBps(), 8000u);
    EXPECT_EQ(u.GetCirRate().m_wholePerTick, 125);
    // The phase is drawn through the seam: half way.
    SetRandomDraw([] { return 1073741823; });
    u.ConfigureRates(64000);
    EXPECT_NEAR(u.GetCirRate().m_fractionAcc, 0.5, 1e-9);
}

TEST_F(UnitTest, DemandSettersStoreUnlimitedForNegativeValues) {
    Unit u(string("u"));
    u.SetDemand(-1);
    EXPECT_EQ(u.GetDemand(), kUnlimited);
    u.SetRtDemand(-3);
    EXPECT_EQ(u.GetRtDemand(), kUnlimited);
    // 5 below the top plus 10 would go past kUnlimited, so the sum stops there.
    u.SetDemand(kUnlimited - 5);
    u.AddDemand(10);
    EXPECT_EQ(u.GetDemand(), kUnlimited);
    u.SetDemand(10);
    // 10 - 20 is negative, and a negative sum is stored as unlimited in the same way as a negative
    // value that is set directly.
    u.AddDemand(-20);
    EXPECT_EQ(u.GetDemand(), kUnlimited);
    u.AddDemand(0);
    u.SetDemand(4);
    u.AddDemand(3);
    EXPECT_EQ(u.GetDemand(), 7);
}

TEST_F(UnitTest, DistributeWithNothingAvailableRunsNoGroup) {
    ScriptedUnit& u = Leaf("u");
    u.SetDemands(0, 0, 10);
    u.StartTick();
    RecordingWritable out;
    top.GetChannel().AddMember(7, &out);
    // With zero or less to share, the amount comes back unchanged, even when negative, and the
    // listener at level 7 sees no group start.
    EXPECT_EQ(top.Pass(0), 0);
    EXPECT_EQ(top.Pass(-3), -3);
    EXPECT_EQ(out.m_text, "");
    EXPECT_EQ(u.Total(), 0);
}

TEST_F(UnitTest, BonusIsBoundedByEveryMirOnTheWayUp) {
    // The chain is leaf, mid, top, with 100 and 50 units a tick on the two lower levels and no
    // limit at top.
    ScriptedTop mid("mid", kUnitBps);
    ASSERT_TRUE(top.AddChild(&mid));
    ReloadWith(mid, {{"max_bps", "400000"}});  // 50 a tick
    ScriptedUnit leaf("leaf");
    ASSERT_TRUE(mid.AddChild(&leaf));
    ReloadWith(leaf, {{"max_bps", "800000"}});  // 100 a tick
    mid.TickRates();
    leaf.TickRates();
    EXPECT_EQ(leaf.GetBonusLimit(), 50);
    EXPECT_EQ(top.GetBonusLimit(), kUnlimited);
    // The 80 asked for is cut to mid's 50. Both credits pay for it, so the leaf goes from 100 to
    // 50 and mid from 50 to 0.
    EXPECT_EQ(leaf.GrantBonus(80), 50);
    EXPECT_EQ(leaf.GetMirRate().m_credit, 50);
    EXPECT_EQ(mid.GetMirRate().m_credit, 0);
    EXPECT_EQ(leaf.GetAvailable(), 50);
    EXPECT_EQ(mid.GetAvailable(), 50);
    EXPECT_EQ(leaf.GetStats().GetInt(Unit::kNumBonus), 50);
    EXPECT_EQ(top.GetStats().GetInt(Unit::kNumBonus), 50);
    // The leaf still has 50 of its own, but mid is down to 0 and the lowest credit on the way up
    // decides.
    EXPECT_EQ(leaf.GetBonusLimit(), 0);
    EXPECT_TRUE(leaf.AddBonusMember(&mid));
    // Adding a member twice and removing it twice must both do no harm.
    EXPECT_TRUE(leaf.AddBonusMember(&mid));
    leaf.RemoveBonusMember(&mid);
    leaf.RemoveBonusMember(&mid);
}

// A derived class's answer reaches a priority group through the resource
// side too.
class Drained : public ScriptedTop {
  public:
    Drained() : ScriptedTop("drained") {}
    bool HasAvailable() const override { return false; }
};

TEST_F(UnitTest, OverridesAnswerOnTheResourceSide) {
    Drained d;
    // The same object seen through its Resource base, where the override must still be the one
    // called.
    Resource* side = &d;
    d.SetAvailable(50);
    EXPECT_FALSE(side->HasAvailable());
    EXPECT_EQ(side->GetAvailable(), 50);
    ScriptedUnit leaf("leaf");
    ASSERT_TRUE(d.AddChild(&leaf));
    ReloadWith(leaf, {});
    leaf.SetDemands(0, 0, 10);
    leaf.StartTick();
    d.Pass(50);
    // The leaf wants 10 and 50 are offered, yet nothing is granted, as HasAvailable says no.
    EXPECT_EQ(leaf.Total(), 0);
}

TEST_F(UnitTest, CloneFromCopiesNameParametersStatisticsAndRates) {
    ScriptedUnit& u = Leaf("u", {{"cir_bps", "80000"}, {"cost", "2"}});
    u.AddWarning("w");
    u.TickRates();
    Unit clone(string("x"));
    clone.CloneFrom(&u);
    EXPECT_STREQ(clone.GetName(), "u_Clone");
    EXPECT_DOUBLE_EQ(clone.GetCost(), 2.0);
    EXPECT_EQ(clone.GetParams().GetInt(Unit::kCirBps), 80000);
    EXPECT_EQ(clone.GetStats().GetInt(Unit::kNumWarning), 1);
    // The credit itself is copied, not just the rate: one tick at 80000 / 8000 had given 10.
    EXPECT_EQ(clone.GetCirRate().m_credit, 10);
    EXPECT_EQ(clone.GetRtRate().m_rate, -1);
    // The statistics still count one warning, but the texts stay with the source unit.
    EXPECT_TRUE(Warnings(clone).empty());
}

}  // namespace
}  // namespace Morvane::GroupQoS

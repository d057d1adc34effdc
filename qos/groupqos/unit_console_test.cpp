/*
 * Sends command lines to a small tree of units and compares the text they write, character for
 * character. The fixture builds the tree with a fixed random draw and ticks the rates once, so
 * credits and slices come out the same in each test. Run passes the words to Console, empties the
 * shared recorder and masks the addresses, the one part that varies between runs. Reports that
 * Console can't reach, such as the parameter tree, are called directly and read from the same
 * recorder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/random_below.h"
#include "foundation/testing/test_support.h"
#include "qos/groupqos/unit.h"
#include "qos/testing/scripted_unit.h"

namespace Morvane::GroupQoS {
namespace {

using Morvane::Testing::RecordingWritable;
using Testing::ReloadWith;
using Testing::ScriptedTop;
using Testing::ScriptedUnit;

// A tree of three levels: top, two middle units of priorities 2 and 1, and
// leaves under them.
class UnitConsoleTest : public ::testing::Test {
  protected:
    // The draw is fixed before the first Attach because configuring a rate draws a random phase.
    // Parents are attached before their own children, so the unit rate of top is within reach at
    // each reload. The closing tick fills the credits: b gets 16000 / 8000 = 2 of CIR, and a gets
    // 80000 / 8000 = 10 of MIR.
    UnitConsoleTest() {
        SetRandomDraw([] { return 0; });
        Attach(top, ps1, {{"priority", "2"}});
        Attach(top, ps2, {{"priority", "1"}});
        Attach(ps1, a, {{"max_bps", "80000"}});
        Attach(ps1, b, {{"priority", "3"}, {"cir_bps", "16000"}});
        Attach(ps2, c, {{"cost", "2.5"}});
        for (Unit* u : std::initializer_list<Unit*>{&top, &ps1, &ps2, &a, &b, &c}) u->TickRates();
    }
    // The draw is set outside the fixture object, so it has to be cleared here or it would carry
    // over into later tests.
    ~UnitConsoleTest() override { SetRandomDraw(nullptr); }

    // Joins first and reloads second: a unit without a parent has a unit rate of 0, and its bps
    // values could not be turned into amounts per tick.
    static void Attach(Unit& parent, Unit& child,
                       std::initializer_list<std::pair<const char*, const char*>> keys) {
        ASSERT_TRUE(parent.AddChild(&child));
        ReloadWith(child, keys);
    }
    // The transcript of one command line, the units' addresses masked.
    std::string Run(Unit& unit, std::vector<const char*> words) {
        unit.Console(&out, static_cast<int>(words.size()), words.data());
        std::string text = out.Take();
        // The match starts at the space, so at + 2 is the first character of the address and end -
        // at - 2 its length: in " [0x7f10]" that is 6 characters, replaced to give " [PTR]". The
        // brackets stay, and the masked text can't match again.
        for (size_t at = text.find(" [0x"); at != std::string::npos;
             at = text.find(" [0x", at + 1)) {
            const size_t end = text.find(']', at);
            if (end != std::string::npos) text.replace(at + 2, end - at - 2, "PTR");
        }
        return text;
    }

    // Declared ahead of the units, so it is destroyed after them.
    RecordingWritable out;
    ScriptedTop top{"top", 8000};
    Unit ps1{string("ps 1")};
    Unit ps2{string("ps2")};
    ScriptedUnit a{"leaf a"};
    ScriptedUnit b{"b"};
    ScriptedUnit c{"c"};
};

const char kUsage[] =
    "Usage:\tparams|gparams|stats|gstats|status|gstatus|alloc|NMSGQoSstats|debug {level|off}";

TEST_F(UnitConsoleTest, UsageForNoWordOrAnUnknownOne) {
    // No words means argc 0, which Console answers before it looks at argv[0].
    EXPECT_EQ(Run(top, {}), kUsage);
    EXPECT_EQ(Run(top, {"bogus"}), kUsage);
    // Local sets and status: none in a plain unit.
    EXPECT_EQ(Run(top, {"params"}), "");
    // With no local set the words after the command are dropped without a message.
    EXPECT_EQ(Run(top, {"stats", "show"}), "");
    EXPECT_EQ(Run(top, {"status"}), "");
}

TEST_F(UnitConsoleTest, GparamsShowSetAndReset) {
    const std::string defaults =
        "cir_bps = 0\nmax_bps = -1\npriority = 0\ncost = 1.000000\nsticky_cir_enabled = 0\n"
        "legacy_fairness = 0\n";
    // Here max_bps prints as the signed -1; the parameter tree shows the same value as unsigned.
    EXPECT_EQ(Run(top, {"gparams"}), defaults);
    EXPECT_EQ(Run(top, {"GParams", "show", "cost"}), "cost = 1.000000\n");
    EXPECT_EQ(Run(top, {"gparams", "set", "sticky_cir_enabled", "1"}), "sticky_cir_enabled = 1\n");
    // The flag follows the set at once, with no reload in between.
    EXPECT_TRUE(top.IsStickyCir());
    EXPECT_EQ(Run(top, {"gparams", "set", "nothing", "1"}),
              "set: value \"nothing\" not found in map\n");
    EXPECT_EQ(Run(top, {"gparams", "reset"}), defaults);
    EXPECT_FALSE(top.IsStickyCir());
    EXPECT_EQ(Run(top, {"gparams", "drop"}),
              "drop: unknown command\nusage:\n show ...\n set ...\n reset ...\n");
}

TEST_F(UnitConsoleTest, GstatsRefreshesTheRateFigures) {
    a.AddWarning("one");
    EXPECT_EQ(Run(a, {"gstats"}),
              "num_requested = 0\nnum_requested_rt = 0\nnum_no_bonus = 0\nnum_bonus = 0\n"
              "num_cir_not_met = 0\nnum_request_not_met = 0\nnum_warning = 1\nunit_bps = 8000\n"
              "cir_slice = 0\nmir_slice = 10\n");
    // cir_slice is the whole units per tick, 16000 / 8000 = 2.
    EXPECT_EQ(Run(b, {"gstats", "show", "cir_slice"}), "cir_slice = 2\n");
}

// b comes before "leaf a" although it was attached later, because its group has priority 3 and the
// groups run from the highest down. The figures after CIR and MIR are credits after the fixture's
// single tick.
TEST_F(UnitConsoleTest, GstatusPrintsTheTreeWithItsIndents) {
    const std::string expect =
        "top [PTR] Root[N] Leaf[N] Children[2] Bonus[0] <Lmt, Key> CIR[0, 0] RT[N/A, 0] "
        "MIR[Unlimited, 0] \n"
        " PriGrp(2) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[0] \n"
        "  ps 1 [PTR] Root[N] Leaf[N] Children[2] Bonus[0] <Lmt, Key> CIR[0, 0] RT[N/A, 0] "
        "MIR[Unlimited, 0] \n"
        "   PriGrp(3) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[0] \n"
        "    b [PTR] Root[N] Leaf[Y] Children[0] Bonus[0] <Lmt, Key> CIR[2, 0] RT[N/A, 0] "
        "MIR[Unlimited, 0] \n"
        "   PriGrp(0) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[0] \n"
        "    leaf a [PTR] Root[N] Leaf[Y] Children[0] Bonus[0] <Lmt, Key> CIR[0, 0] RT[N/A, 0] "
        "MIR[10, 0] \n"
        " PriGrp(1) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[0] \n"
        "  ps2 [PTR] Root[N] Leaf[N] Children[1] Bonus[0] <Lmt, Key> CIR[0, 0] RT[N/A, 0] "
        "MIR[Unlimited, 0] \n"
        "   PriGrp(0) - 1 Requesters, CIR_Key[0], RT_Key[0], MIR_Key[0] \n"
        "    c [PTR] Root[N] Leaf[Y] Children[0] Bonus[0] <Lmt, Key> CIR[0, 0] RT[N/A, 0] "
        "MIR[Unlimited, 0] \n";
    EXPECT_EQ(Run(top, {"gstatus"}), expect);
    EXPECT_EQ(Run(top, {"GSTATUS"}), expect);
}

TEST_F(UnitConsoleTest, AllocParamsTreeAndNmsStats) {
    // This walk ignores priority, so "leaf a" is back ahead of b.
    EXPECT_EQ(Run(top, {"alloc"}),
              "top: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n"
              " ps 1: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n"
              "  leaf a: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n"
              "  b: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n"
              " ps2: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n"
              "  c: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n");
    top.PrintParamsTree("", &out);
    EXPECT_EQ(out.Take(),
              " top 0/0/0/0/0/4294967295/0/1.000000\n"
              "  ps 1 0/0/0/0/0/4294967295/2/1.000000\n"
              "   leaf a 0/0/0/0/0/80000/0/1.000000\n"
              "   b 0/0/0/0/16000/4294967295/3/1.000000\n"
              "  ps2 0/0/0/0/0/4294967295/1/1.000000\n"
              "   c 0/0/0/0/0/4294967295/0/2.500000\n");
    // The console word reports on one unit; the recursive form is reached only by the direct call
    // below, and it indents by two spaces a level.
    EXPECT_EQ(Run(top, {"NMSGQoSstats"}), "top========================\nNo NMS GQoS stats\n");
    top.PrintNmsStats("", true, &out);
    EXPECT_EQ(out.Take(),
              "top========================\nNo NMS GQoS stats\n"
              "  ps 1========================\n  No NMS GQoS stats\n"
              "    leaf a========================\n    No NMS GQoS stats\n"
              "    b========================\n    No NMS GQoS stats\n"
              "  ps2========================\n  No NMS GQoS stats\n"
              "    c========================\n    No NMS GQoS stats\n");
}

TEST_F(UnitConsoleTest, WarningsShownAndReset) {
    EXPECT_EQ(Run(ps2, {"warning"}), "No warnings, ps2 runs clean\n");
    // c moves from ps2 to ps1.
    ASSERT_TRUE(ps1.AddChild(&c));
    // The move has already left one warning on c, so this one is listed as number 2.
    c.AddWarning("second");
    EXPECT_EQ(Run(c, {"Warning"}),
              "[1]\tAddChild fail: differnt parent already control\n[2]\tsecond\n");
    // An unknown word after "warning" neither prints nor clears.
    EXPECT_EQ(Run(c, {"warning", "other"}), "");
    EXPECT_EQ(Run(c, {"warning", "RESET"}), "");
    EXPECT_EQ(Run(c, {"warning"}), "No warnings, c runs clean\n");
    // The reset clears the counter in the statistics along with the list.
    EXPECT_EQ(c.GetStats().GetInt(Unit::kNumWarning), 0);
}

TEST_F(UnitConsoleTest, ArrowReachesAChildByItsTypedName) {
    // Two arrows in one line: top uses up two words, "ps 1" two more, and "leaf a" is left with
    // "warning" alone.
    EXPECT_EQ(Run(top, {"->", "ps_1", "->", "leaf_a", "warning"}),
              "No warnings, leaf a runs clean\n");
    EXPECT_EQ(Run(top, {"->", "ps2", "alloc"}),
              "ps2: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n"
              " c: Demand[0] RTDemand [0] Allocation[0] Bonus[0] \n");
    EXPECT_EQ(Run(top, {"->", "ps 1", "->", "b"}), kUsage);  // a space typed matches too
    // An underscore stands for a space and can't be skipped: ps_2 has four characters and ps2
    // three, so the length test rejects it.
    EXPECT_EQ(Run(top, {"->", "ps_2", "alloc"}), "No Child ps_2\n");
    // Child names keep their case, unlike command words.
    EXPECT_EQ(Run(top, {"->", "PS2", "alloc"}), "No Child PS2\n");
    EXPECT_EQ(Run(top, {"->"}), "Usage:\t-> Child_name <Console Command>");
    EXPECT_EQ(Run(top, {"->", "leaf_a", "alloc"}), "No Child leaf_a\n");  // children only
    EXPECT_TRUE(Unit::NameMatches("ps 1", "ps_1"));
    EXPECT_TRUE(Unit::NameMatches("ps 1", "ps 1"));
    EXPECT_FALSE(Unit::NameMatches("ps_1", "ps 1"));
    EXPECT_FALSE(Unit::NameMatches("ps 1", "ps_1x"));
    EXPECT_FALSE(Unit::NameMatches("ps 1", "ps_"));
}

TEST_F(UnitConsoleTest, DebugLevelsReceiveTheirLines) {
    ScriptedTop pass("pass", 8000);
    ScriptedUnit x("x"), y("y");
    Attach(pass, x, {});
    Attach(pass, y, {});
    RecordingWritable top7, top5, x5, y7;
    const char* on7[] = {"debug", "7"};
    const char* on5[] = {"debug", "5"};
    pass.Console(&top7, 2, on7);
    pass.Console(&top5, 2, on5);
    x.Console(&x5, 2, on5);
    y.Console(&y7, 2, on7);
    EXPECT_TRUE(pass.IsDebugOn());
    // Demand is given to the BE loop alone, which is why the trace shows no CIR requesters and two
    // BE ones. StartTick then enters the units in the loop tables, and without it the pass would
    // find nobody to serve.
    x.SetDemands(0, 0, 50);
    y.SetDemands(0, 0, 50);
    x.StartTick();
    y.StartTick();
    // Two requesters of cost 1 give a normalized total of 2, so the fair slice is 100 / 2 = 50.
    // Both demands are met in full and nothing is left over.
    EXPECT_EQ(pass.Pass(100), 0);
    EXPECT_EQ(top7.m_text,
              "\n\n[PriGrp(0)] START\n"
              "\n[CIR Loop] START, 0 Requesters, Sticky Mode OFF"
              "\n\n[RT  Loop] Disabled in GQoS"
              "\n\n[BE  Loop] START, 2 Requesters"
              "\nBE table with running key 0\n0: x [0] 0: y [0] \n"
              "PriGrp(0) fair slice: 50 total: 100 normalized_total: 2.000000\n"
              "\nx [Key=0] Allocated 50"
              "\ny [Key=0] Allocated 50");
    EXPECT_EQ(top5.m_text, "");  // the top is granted nothing
    // A unit's own grant is shown at level 5, while the top needed level 7 to see the grants of
    // its children.
    EXPECT_EQ(x5.m_text, "\nx [Key=0] Allocated 50");
    EXPECT_EQ(y7.m_text, "\ny [Key=0] Allocated 50");
    // Off leaves the channel; a bare "debug" does nothing, a bad word prints
    // the usage.
    const char* off[] = {"debug", "OFF"};
    // Each writable has to leave by itself; debugging counts as on until the last one has gone.
    pass.Console(&top7, 2, off);
    pass.Console(&top5, 2, off);
    EXPECT_FALSE(pass.IsDebugOn());
    EXPECT_EQ(Run(pass, {"debug"}), "");
    EXPECT_EQ(Run(pass, {"debug", "loud"}), kUsage);
    // The rejected level must not have added the recorder to the channel.
    EXPECT_FALSE(pass.IsDebugOn());
}

}  // namespace
}  // namespace Morvane::GroupQoS

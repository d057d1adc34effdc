/*
 * Checks a map of features keyed by category, module and version, first standing alone and then as
 * nodes of a tree. The standalone tests pin down return codes, states and the sequence number,
 * which moves when a change counts, and compare console output as exact text. The tree tests hang
 * nodes below a fixture root and check which calls climb to the root, which run down to the
 * descendants and which stay in one node. Some calls go through a FeaturesMap reference, because
 * that interface need not act like the node's own methods.
 */
#include "link/features_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/testing/dfoe_support.h"

namespace Morvane {
namespace {

using Testing::CountingRandomScope;
using Testing::Screen;

Feature F(uint8_t c, uint16_t m, uint16_t v, uint8_t s, const char* text = "t") {
    return Feature(c, m, v, s, Morvane::string(text));
}

TEST(FeaturesMapTest, InsertEraseAddRemoveCountOnlyWhatIsNotDisabled) {
    // The scope has to stand before the map is built: the map draws its first sequence number from
    // the random source, here the seed itself.
    CountingRandomScope random(0x01020304u);
    FeaturesMap map;
    EXPECT_EQ(map.GetSequenceNumber(), 0x01020304u);
    const uint32_t s0 = 0x01020304u;
    // Insert answers 1 for a new feature that is not DISABLED, 0 for a new DISABLED one and -1
    // when the key is taken. The key alone decides; a different state and text do not make it new.
    EXPECT_EQ(map.Insert(F(1, 1, 1, kFeatureEnabled)), 1);
    EXPECT_EQ(map.GetSequenceNumber(), s0);  // Insert alone never counts
    EXPECT_EQ(map.Insert(F(1, 1, 1, kFeatureOff, "other")), -1);
    EXPECT_EQ(map.Insert(F(1, 1, 2, kFeatureDisabled)), 0);
    // Erase uses the same three codes: 0 for a DISABLED feature, -1 once it is gone, 1 for an
    // ENABLED one.
    EXPECT_EQ(map.Erase(FeatureKey(1, 1, 2)), 0);
    EXPECT_EQ(map.Erase(FeatureKey(1, 1, 2)), -1);
    EXPECT_EQ(map.Erase(FeatureKey(1, 1, 1)), 1);
    EXPECT_EQ(map.GetSequenceNumber(), s0);

    // Add and Remove count a change only for a feature that is not DISABLED.
    EXPECT_TRUE(map.AddFeature(2, 5, 1, kFeatureOff, Morvane::string("off")));
    EXPECT_EQ(map.GetSequenceNumber(), s0 + 1);
    EXPECT_FALSE(map.AddFeature(2, 5, 1, kFeatureEnabled, Morvane::string("again")));
    EXPECT_EQ(map.GetSequenceNumber(), s0 + 1);
    EXPECT_EQ(map.GetFeatureState(2, 5, 1), kFeatureOff);
    EXPECT_STREQ(map.FindOwn(FeatureKey(2, 5, 1))->m_text.c_str(), "off");
    // True tells that the map changed, not that the change was counted: a DISABLED feature comes
    // and goes while the number stays at s0 + 1.
    EXPECT_TRUE(map.AddFeature(2, 6, 1, kFeatureDisabled, Morvane::string("d")));
    EXPECT_EQ(map.GetSequenceNumber(), s0 + 1);
    EXPECT_TRUE(map.RemoveFeature(2, 6, 1));
    EXPECT_EQ(map.GetSequenceNumber(), s0 + 1);
    EXPECT_FALSE(map.RemoveFeature(2, 6, 1));
    // An absent feature reads as DISABLED, so this call cannot tell the two apart.
    EXPECT_EQ(map.GetFeatureState(9, 9, 9), kFeatureDisabled);

    // Clear counts once, also on an empty map.
    map.Clear();
    EXPECT_EQ(map.GetSequenceNumber(), s0 + 2);
    map.Clear();
    EXPECT_EQ(map.GetSequenceNumber(), s0 + 3);
}

// Both calls answer 1 when the state changed, 0 when the feature is there but stays as it was, and
// -1 when it is absent; the sequence number moves in the first case alone.
TEST(FeaturesMapTest, EnableAndDisable) {
    struct Case {
        int from;  // -1: absent
        bool enable;
        int result;
        uint8_t after;
        uint32_t counted;
    } cases[] = {
        {-1, true, -1, kFeatureDisabled, 0},
        {-1, false, -1, kFeatureDisabled, 0},
        {kFeatureDisabled, true, 1, kFeatureEnabled, 1},
        {kFeatureOff, true, 0, kFeatureOff, 0},  // OFF is not switched on
        {kFeatureEnabled, true, 0, kFeatureEnabled, 0},
        {kFeatureDisabled, false, 0, kFeatureDisabled, 0},
        {kFeatureOff, false, 1, kFeatureDisabled, 1},
        {kFeatureEnabled, false, 1, kFeatureDisabled, 1},
    };
    for (const Case& c : cases) {
        FeaturesMap map;
        if (c.from >= 0) map.Insert(F(3, 4, 5, static_cast<uint8_t>(c.from)));
        // Read after the insert, so the difference below covers just the call under test. The
        // unsigned subtraction holds from whatever number the map started at: from 0xFFFFFFFF to 0
        // it still gives 1.
        const uint32_t before = map.GetSequenceNumber();
        const int r = c.enable ? map.EnableFeature(3, 4, 5) : map.DisableFeature(3, 4, 5);
        EXPECT_EQ(r, c.result) << c.from << " " << c.enable;
        EXPECT_EQ(map.GetFeatureState(3, 4, 5), c.after) << c.from << " " << c.enable;
        EXPECT_EQ(map.GetSequenceNumber() - before, c.counted) << c.from << " " << c.enable;
    }
}

TEST(FeaturesMapTest, DumpAndConsole) {
    FeaturesMap map;
    // Category 44 goes in first but comes out last: the dump follows the keys, not the order of
    // insertion, and numbers its rows from 0.
    map.Insert(F(44, 1, 1, kFeatureDisabled, "cat 44"));
    map.Insert(F(1, 2, 3, kFeatureEnabled, "spoof"));
    map.Insert(F(7, 4, 38, kFeatureOff, "off one"));
    map.Insert(F(7, 4, 39, 9, "odd state"));
    auto console = [&](Writable* s, int argc, const char* const* argv) {
        return map.HandleCommand(s, argc, argv);
    };
    EXPECT_EQ(Screen(console, {"dump"}),
              "   0  <cat=1  ,mod=2   ,ver=3   >  ENABLED  spoof\n"
              "   1  <cat=7  ,mod=4   ,ver=38  >  OFF      off one\n"
              "   2  <cat=7  ,mod=4   ,ver=39  >  -----    odd state\n"
              "   3  <cat=44 ,mod=1   ,ver=1   >  DISABLED cat 44\n");
    const std::string usage = "Usage: <enable|disalbe> <category,module,ver> | dump\n\n";
    EXPECT_EQ(Screen(console, {}), usage);
    EXPECT_EQ(Screen(console, {"enable"}), usage);
    EXPECT_EQ(Screen(console, {"enable", "1,2"}), usage);
    EXPECT_EQ(Screen(console, {"enable", "1,,2"}), usage);  // empty tokens skipped
    EXPECT_EQ(Screen(console, {"disable", "9,9,9"}), "Features not in the features map\n");
    // 300 addresses category 44.
    EXPECT_EQ(Screen(console, {"enable", "300,1,1"}), "");
    // 300 is 0x12C and the category keeps its low eight bits, 0x2C or 44, so the feature inserted
    // as DISABLED above is now ENABLED.
    EXPECT_EQ(map.GetFeatureState(44, 1, 1), kFeatureEnabled);
    // The empty token is dropped and 1, 2, 3 remain, which makes a full key; "1,,2" above leaves
    // just two numbers.
    EXPECT_EQ(Screen(console, {"disable", "1,,2,3"}), "");
    EXPECT_EQ(map.GetFeatureState(1, 2, 3), kFeatureDisabled);
    EXPECT_EQ(Screen(console, {"dump"}).find("   0  <cat=1  ,mod=2   ,ver=3   >  DISABLED spoof\n"),
              0u);
}

// Shared root for the tree tests. The random scope is declared first so that it stands when the
// root draws its sequence number and is destroyed after it. Nodes that a test hangs below the root
// live in the test body and go before the root does.
class FeaturesTreeTest : public ::testing::Test {
  protected:
    CountingRandomScope m_random{100};
    FeaturesMapNode m_root{Morvane::string("root"), nullptr};  // sequence 100
};

TEST_F(FeaturesTreeTest, AChildCopiesItsParentEnabledAndStatesComeThroughTheAncestors) {
    m_root.AddFeature(1, 1, 1, kFeatureOff, Morvane::string("a"));
    m_root.AddFeature(1, 1, 2, kFeatureDisabled, Morvane::string("b"));
    m_root.AddFeature(1, 1, 3, kFeatureEnabled, Morvane::string("c"));
    FeaturesMapNode child(Morvane::string("child"), &m_root);
    FeaturesMapNode grandchild(Morvane::string("grandchild"), &child);
    // Copies hold state 0 in the own map...
    for (uint16_t v : {1, 2, 3})
        EXPECT_EQ(child.FindOwn(FeatureKey(1, 1, v))->m_state, kFeatureEnabled);
    // ...but the effective state is the most restrictive of the ancestors'.
    EXPECT_EQ(grandchild.GetFeatureState(1, 1, 1), kFeatureOff);
    EXPECT_EQ(grandchild.GetFeatureState(1, 1, 2), kFeatureDisabled);
    EXPECT_EQ(grandchild.GetFeatureState(1, 1, 3), kFeatureEnabled);
    // A disable stays at the node it is called on: the grandchild below sees it through its
    // ancestors, the root above does not.
    child.DisableFeature(1, 1, 3);
    EXPECT_EQ(grandchild.GetFeatureState(1, 1, 3), kFeatureDisabled);
    EXPECT_EQ(m_root.GetFeatureState(1, 1, 3), kFeatureEnabled);
    EXPECT_EQ(grandchild.GetFeatureState(5, 5, 5), kFeatureDisabled);
}

TEST_F(FeaturesTreeTest, AddAndRemoveActAtTheRootAndChangesRunDown) {
    FeaturesMapNode child(Morvane::string("child"), &m_root);
    FeaturesMapNode grandchild(Morvane::string("grandchild"), &child);
    const uint32_t r0 = m_root.GetSequenceNumber();
    const uint32_t c0 = child.GetSequenceNumber();
    const uint32_t g0 = grandchild.GetSequenceNumber();

    // Added through the grandchild's map view: it lands at the root and in
    // every descendant, and every sequence number moves once.
    FeaturesMap& view = grandchild;
    EXPECT_TRUE(view.AddFeature(2, 3, 4, kFeatureEnabled, Morvane::string("x")));
    // FindOwn looks in one node's own map, so these three checks show separate copies and not one
    // entry seen through the ancestors.
    EXPECT_NE(m_root.FindOwn(FeatureKey(2, 3, 4)), nullptr);
    EXPECT_NE(child.FindOwn(FeatureKey(2, 3, 4)), nullptr);
    EXPECT_NE(grandchild.FindOwn(FeatureKey(2, 3, 4)), nullptr);
    EXPECT_EQ(m_root.GetSequenceNumber(), r0 + 1);
    EXPECT_EQ(child.GetSequenceNumber(), c0 + 1);
    EXPECT_EQ(grandchild.GetSequenceNumber(), g0 + 1);

    // Removed at the root: the descendants keep their copies, yet their
    // sequence numbers still move.
    EXPECT_TRUE(child.RemoveFeature(FeatureKey(2, 3, 4)));
    EXPECT_EQ(m_root.FindOwn(FeatureKey(2, 3, 4)), nullptr);
    EXPECT_NE(child.FindOwn(FeatureKey(2, 3, 4)), nullptr);
    EXPECT_NE(grandchild.FindOwn(FeatureKey(2, 3, 4)), nullptr);
    // One step for the add and one for the removal, although the grandchild still holds its copy.
    EXPECT_EQ(grandchild.GetSequenceNumber(), g0 + 2);

    // The node's own erase runs down; the map view's touches the own map only.
    EXPECT_EQ(child.EraseInTree(FeatureKey(2, 3, 4)), 1);
    EXPECT_EQ(grandchild.FindOwn(FeatureKey(2, 3, 4)), nullptr);
    // An insert at the root runs down as well: the child's erase below returns 1, so a copy had
    // reached it.
    m_root.Insert(F(2, 3, 5, kFeatureEnabled));
    FeaturesMap& child_view = child;
    EXPECT_EQ(child_view.Erase(FeatureKey(2, 3, 5)), 1);
    EXPECT_NE(grandchild.FindOwn(FeatureKey(2, 3, 5)), nullptr);
}

TEST_F(FeaturesTreeTest, ParentsChildrenClearAndDump) {
    FeaturesMapNode child(Morvane::string("child"), &m_root);
    const uint32_t c0 = child.GetSequenceNumber();
    // The same parent again: false, nothing counted.
    EXPECT_FALSE(child.SetParent(&m_root));
    EXPECT_EQ(child.GetSequenceNumber(), c0);

    m_root.AddFeature(1, 2, 3, kFeatureOff, Morvane::string("spoof"));
    Testing::RecordingWritable out;
    // The feature was added after the child was built, and the child's dump still lists it, with
    // the root's state OFF.
    child.Dump(&out);
    EXPECT_EQ(out.Take(),
              "this:    child\n"
              "Parent:  root\n"
              "Children:\n"
              "SN:  " +
                  std::to_string(child.GetSequenceNumber()) +
                  "\n\n"
                  "   0  <cat=1  ,mod=2   ,ver=3   >  OFF      spoof\n");
    m_root.Dump(&out);
    EXPECT_EQ(out.Take(),
              "this:    root\n"
              "Parent:\n"
              "Children:  child\n"
              "SN:  " +
                  std::to_string(m_root.GetSequenceNumber()) +
                  "\n\n"
                  "   0  <cat=1  ,mod=2   ,ver=3   >  OFF      spoof\n");
    auto console = [&](Writable* s, int argc, const char* const* argv) {
        return child.HandleCommand(s, argc, argv);
    };
    EXPECT_EQ(Screen(console, {"bogus"}), "Usage: features|bounce_all\n\n");
    EXPECT_EQ(Screen(console, {"bounce_all"}), "");
    // The map console's dump is the node's.
    EXPECT_EQ(Screen(console, {"features", "dump"}),
              Screen([&](Writable* s, int, const char* const*) { child.Dump(s); }, {}));

    // Clear through the map view is the node's Detach: it leaves its parent
    // and its map empties.
    FeaturesMapNode grandchild(Morvane::string("grandchild"), &child);
    FeaturesMap& view = child;
    view.Clear();
    // The child is cut loose on both sides. The grandchild lives on without a parent and is not
    // handed to the root.
    EXPECT_EQ(child.GetParent(), nullptr);
    EXPECT_TRUE(child.GetChildren().empty());
    EXPECT_EQ(grandchild.GetParent(), nullptr);
    EXPECT_EQ(child.Size(), 0u);
    EXPECT_TRUE(m_root.GetChildren().empty());
}

TEST_F(FeaturesTreeTest, ANodeDestroyedLeavesTheTree) {
    auto child = std::make_unique<FeaturesMapNode>(Morvane::string("child"), &m_root);
    FeaturesMapNode grandchild(Morvane::string("grandchild"), child.get());
    child.reset();
    EXPECT_TRUE(m_root.GetChildren().empty());
    EXPECT_EQ(grandchild.GetParent(), nullptr);
    // The grandchild did not move up to the root when its parent went, so an add at the root no
    // longer reaches it.
    m_root.AddFeature(1, 1, 1, kFeatureEnabled, Morvane::string("x"));
    EXPECT_EQ(grandchild.FindOwn(FeatureKey(1, 1, 1)), nullptr);
}

}  // namespace
}  // namespace Morvane

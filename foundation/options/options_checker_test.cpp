/*
 * Runs Morvane::OptionsChecker over option sets parsed from literal text and judges what is left,
 * as rendered text or as the answer of IsEqual. The table tests turn each row into a fresh checker
 * and set through AddRule and Parse, and compare the outcome with the row. Later tests build their
 * checker directly to cover several rules at once, rules loaded from a group, and DiffText.
 * Expected texts are mostly in rendered form: groups and keys sorted by name ignoring case, not in
 * source order.
 */
#include "foundation/options/options_checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace {

using Morvane::OptionsChecker;

// Selects the Add method a table row goes through, so one table can mix rule kinds.
enum RuleKind { kGroup, kKey, kPrefixGroup, kPrefixKey };

// There is no default case: a RuleKind added without a case here would leave the checker empty,
// and its rows would be judged as if they had no rule.
void AddRule(OptionsChecker& checker, RuleKind kind, const char* text) {
    switch (kind) {
        case kGroup:
            checker.AddGroupRule(text);
            break;
        case kKey:
            checker.AddKeyRule(text);
            break;
        case kPrefixGroup:
            checker.AddPrefixGroupRule(text);
            break;
        case kPrefixKey:
            checker.AddPrefixKeyRule(text);
            break;
    }
}

// Returns a value, so it can use only EXPECT: ASSERT needs a void function. A text that does not
// parse is reported with its source and the test goes on. The false keeps inline comments as part
// of the values.
Options Parse(const char* text) {
    Options options;
    EXPECT_TRUE(options.Parse(text, false)) << text;
    return options;
}

// The set after applying one rule, as text.
std::string After(RuleKind kind, const char* rule, const char* text) {
    OptionsChecker checker;
    AddRule(checker, kind, rule);
    Options options = Parse(text);
    // Apply accepts null for either set, which lets one set go through the rules alone.
    checker.Apply(&options, nullptr);
    // Converting to std::string copies the characters before options is destroyed.
    return options.GetText(false).c_str();
}

// The SAT0 names differ in structure: SAT0 is the prefix itself, SAT0_1 a direct sub-group,
// SAT0_1_2 a deeper one, and SAT01 shares the letters but has no '_' after them. Within SAT0_1,
// tx_power, TX_POWER2 and rx_freq separate a matching key from one in another case and one with
// another beginning. A change here needs the same change in the expected texts of the first test.
const char kBase[] =
    "[ANTENNA]\n"
    "size = 1.2\n"
    "[MODEM_PARAMETERS]\n"
    "x = 1\n"
    "y = 2\n"
    "[SAT0]\n"
    "tx_power = 5\n"
    "[SAT0_1]\n"
    "tx_power = 6\n"
    "TX_POWER2 = 7\n"
    "rx_freq = 8\n"
    "[SAT0_1_2]\n"
    "tx_power = 9\n"
    "[SAT01]\n"
    "tx_power = 10\n";

// In the table of rules that change nothing, expected is null and is not read; that test compares
// with the rendering of kBase instead.
struct ApplyCase {
    RuleKind kind;
    const char* rule;
    const char* expected;  // the rendered text of kBase after the rule
};

// Each row starts from a new parse of kBase, so rows do not build on each other. In rendered text
// a key line begins with a tab and a blank line closes each group. SAT01 comes before SAT0_1
// because '1' sorts below '_'.
TEST(OptionsCheckerTest, EachRuleKindRemovesItsPart) {
    const ApplyCase cases[] = {
        // A group rule removes that group only, matched ignoring case.
        {kGroup, "antenna",
         "[MODEM_PARAMETERS]\n\tx = 1\n\ty = 2\n\n[SAT0]\n\ttx_power = 5\n\n"
         "[SAT01]\n\ttx_power = 10\n\n[SAT0_1]\n\trx_freq = 8\n\ttx_power = 6\n\t"
         "TX_POWER2 = 7\n\n[SAT0_1_2]\n\ttx_power = 9\n\n"},
        // A key rule removes one key of one group.
        {kKey, "MODEM_PARAMETERS:x",
         "[ANTENNA]\n\tsize = 1.2\n\n[MODEM_PARAMETERS]\n\ty = 2\n\n[SAT0]\n\ttx_power = 5\n\n"
         "[SAT01]\n\ttx_power = 10\n\n[SAT0_1]\n\trx_freq = 8\n\ttx_power = 6\n\t"
         "TX_POWER2 = 7\n\n[SAT0_1_2]\n\ttx_power = 9\n\n"},
        // A run of ':' separates as one; text after a further ':' is not part of the key.
        {kKey, "MODEM_PARAMETERS:::y:junk",
         "[ANTENNA]\n\tsize = 1.2\n\n[MODEM_PARAMETERS]\n\tx = 1\n\n[SAT0]\n\ttx_power = 5\n\n"
         "[SAT01]\n\ttx_power = 10\n\n[SAT0_1]\n\trx_freq = 8\n\ttx_power = 6\n\t"
         "TX_POWER2 = 7\n\n[SAT0_1_2]\n\ttx_power = 9\n\n"},
        // A prefix-group rule removes SAT0_1 and SAT0_1_2, keeps SAT0 and SAT01.
        {kPrefixGroup, "SAT0",
         "[ANTENNA]\n\tsize = 1.2\n\n[MODEM_PARAMETERS]\n\tx = 1\n\ty = 2\n\n"
         "[SAT0]\n\ttx_power = 5\n\n[SAT01]\n\ttx_power = 10\n\n"},
        // A prefix-key rule: only direct sub-groups, only the exact letter case.
        {kPrefixKey, "SAT0:tx_",
         "[ANTENNA]\n\tsize = 1.2\n\n[MODEM_PARAMETERS]\n\tx = 1\n\ty = 2\n\n"
         "[SAT0]\n\ttx_power = 5\n\n[SAT01]\n\ttx_power = 10\n\n[SAT0_1]\n\trx_freq = 8\n\t"
         "TX_POWER2 = 7\n\n[SAT0_1_2]\n\ttx_power = 9\n\n"},
    };
    for (const ApplyCase& c : cases) {
        EXPECT_EQ(After(c.kind, c.rule, kBase), c.expected) << c.rule;
    }
}

// Three sorts of rule without effect: those lacking a non-empty part on one side of the ':', those
// naming an absent group or key, and prefix rules whose prefix has no sub-groups. SAT0_1_2 exists
// but has nothing below it, and ANTENNA:s would reach size only in a group such as ANTENNA_x, not
// in ANTENNA itself.
TEST(OptionsCheckerTest, RulesThatDoNotSplitOrNameNothingChangeNothing) {
    // The reference goes through the same parse and rendering as After. kBase itself has no tabs
    // or blank lines and would not compare equal.
    const std::string untouched = Parse(kBase).GetText(false).c_str();
    const ApplyCase cases[] = {
        {kKey, "MODEM_PARAMETERS", nullptr},
        {kKey, ":x", nullptr},
        {kKey, "MODEM_PARAMETERS:", nullptr},
        {kKey, "MODEM_PARAMETERS:::", nullptr},
        {kKey, "", nullptr},
        {kPrefixKey, "SAT0", nullptr},
        {kPrefixKey, ":tx_", nullptr},
        {kPrefixKey, "SAT0:", nullptr},
        {kGroup, "NO_SUCH_GROUP", nullptr},
        {kKey, "NO_SUCH_GROUP:x", nullptr},
        {kKey, "ANTENNA:no_such_key", nullptr},
        {kPrefixGroup, "NOPE", nullptr},
        {kPrefixGroup, "SAT0_1_2", nullptr},
        {kPrefixKey, "ANTENNA:s", nullptr},
    };
    for (const ApplyCase& c : cases) {
        EXPECT_EQ(After(c.kind, c.rule, kBase), untouched) << c.rule;
    }
}

// a and b are source texts; equal is the answer expected once the rule has been applied to a copy
// of each.
struct EqualCase {
    RuleKind kind;
    const char* rule;
    const char* a;
    const char* b;
    bool equal;
};

// A difference inside the excluded part must vanish and one outside it must still count. A whole
// group may be missing from one side when a group rule covers it. A key rule leaves the emptied
// group standing, so MODEM_PARAMETERS without its x equals a MODEM_PARAMETERS that had no key at
// all.
TEST(OptionsCheckerTest, IsEqualIgnoresOnlyTheExcludedParts) {
    const EqualCase cases[] = {
        {kGroup, "ANTENNA", "[ANTENNA]\nsize = 1\n[ODU]\nlo = 1\n",
         "[ANTENNA]\nsize = 2\nextra = 3\n[ODU]\nlo = 1\n", true},
        {kGroup, "ANTENNA", "[ANTENNA]\nsize = 1\n[ODU]\nlo = 1\n",
         "[ANTENNA]\nsize = 1\n[ODU]\nlo = 2\n", false},
        {kGroup, "ANTENNA", "[ANTENNA]\nsize = 1\n[ODU]\nlo = 1\n", "[ODU]\nlo = 1\n", true},
        {kKey, "MODEM_PARAMETERS:x", "[MODEM_PARAMETERS]\nx = 1\ny = 2\n",
         "[MODEM_PARAMETERS]\nx = 9\ny = 2\n", true},
        {kKey, "MODEM_PARAMETERS:x", "[MODEM_PARAMETERS]\nx = 1\ny = 2\n",
         "[MODEM_PARAMETERS]\nx = 1\ny = 3\n", false},
        {kKey, "modem_parameters:X", "[MODEM_PARAMETERS]\nx = 1\n", "[MODEM_PARAMETERS]\n", true},
        {kPrefixGroup, "SAT0", "[SAT0_1]\na = 1\n[SAT0_1_2]\nb = 1\n[SAT0]\nc = 1\n",
         "[SAT0_1]\na = 2\n[SAT0]\nc = 1\n", true},
        {kPrefixGroup, "SAT0", "[SAT0]\nc = 1\n", "[SAT0]\nc = 2\n", false},
        {kPrefixKey, "SAT0:tx_", "[SAT0_1]\ntx_power = 1\nrx = 1\n",
         "[SAT0_1]\ntx_power = 2\nrx = 1\n", true},
        {kPrefixKey, "SAT0:tx_", "[SAT0]\ntx_power = 1\n", "[SAT0]\ntx_power = 2\n", false},
        {kPrefixKey, "SAT0:tx_", "[SAT0_1]\nTX_POWER = 1\n", "[SAT0_1]\nTX_POWER = 2\n", false},
        {kPrefixKey, "SAT0:tx_", "[SAT0_1_2]\ntx_power = 1\n", "[SAT0_1_2]\ntx_power = 2\n", false},
    };
    for (const EqualCase& c : cases) {
        // New for each row, because the Add methods append and a rule from an earlier row would
        // still apply.
        OptionsChecker checker;
        AddRule(checker, c.kind, c.rule);
        Options a = Parse(c.a);
        Options b = Parse(c.b);
        const std::string a_before = a.GetText(false).c_str();
        EXPECT_EQ(checker.IsEqual(a, b), c.equal) << c.rule << "\n" << c.a << "--\n" << c.b;
        EXPECT_EQ(a.GetText(false).c_str(), a_before);  // the arguments stay as they were
    }
}

// Each rule touches a different group, so the order of the Add calls does not show in the result.
// ANTENNA goes from a and is absent from b, ODU loses lo but keeps hi, BEAM_1 and BEAM_9 go.
// SAT0_2 loses tx_a and tx_b yet stays as an empty group, which still renders its header and blank
// line.
TEST(OptionsCheckerTest, RulesApplyInKindOrderToBothSets) {
    OptionsChecker checker;
    checker.AddPrefixKeyRule("SAT0:tx_");
    checker.AddKeyRule("ODU:lo");
    checker.AddGroupRule("ANTENNA");
    checker.AddPrefixGroupRule("BEAM");
    Options a =
        Parse("[ANTENNA]\ns = 1\n[ODU]\nlo = 1\nhi = 1\n[BEAM_1]\nx = 1\n[SAT0_2]\ntx_a = 1\n");
    Options b = Parse("[ODU]\nlo = 5\nhi = 1\n[BEAM_9]\ny = 1\n[SAT0_2]\ntx_b = 2\n");
    checker.Apply(&a, &b);
    EXPECT_STREQ(a.GetText(false).c_str(), "[ODU]\n\thi = 1\n\n[SAT0_2]\n\n");
    EXPECT_STREQ(b.GetText(false).c_str(), "[ODU]\n\thi = 1\n\n[SAT0_2]\n\n");
    EXPECT_TRUE(a == b);
}

// Load visits keys in name order and looks at how each name begins: group1 and group2 give A and
// then F, while pgroup1 does not begin with "group" and so reaches its own list. The value of
// "other" is dropped.
TEST(OptionsCheckerTest, LoadReadsRuleKindsFromKeyNames) {
    Group group("FAST_BEAM_OPTIONS");
    group.SetValue("group1", "A");
    group.SetValue("key1", "B:c");
    group.SetValue("other", "D");
    group.SetValue("pgroup1", "SAT0");
    group.SetValue("pkeypgroup1", "SAT0:tx_");
    group.SetValue("Groupx", "E");  // the kind test is case-sensitive
    group.SetValue("group2", "F");

    OptionsChecker checker;
    // Must be gone after Load, which clears first; otherwise the count below would be 3.
    checker.AddGroupRule("stale");
    checker.Load(&group);
    // ASSERT ends the test on a wrong count, before First() and Last() are followed.
    ASSERT_EQ(checker.GroupRules().Count(), 2u);
    EXPECT_STREQ(checker.GroupRules().First()->m_value.c_str(), "A");
    EXPECT_STREQ(checker.GroupRules().Last()->m_value.c_str(), "F");
    ASSERT_EQ(checker.KeyRules().Count(), 1u);
    EXPECT_STREQ(checker.KeyRules().First()->m_value.c_str(), "B:c");
    ASSERT_EQ(checker.PrefixGroupRules().Count(), 1u);
    EXPECT_STREQ(checker.PrefixGroupRules().First()->m_value.c_str(), "SAT0");
    ASSERT_EQ(checker.PrefixKeyRules().Count(), 1u);
    EXPECT_STREQ(checker.PrefixKeyRules().First()->m_value.c_str(), "SAT0:tx_");

    // The checker still holds the rules loaded above, so the empty lists show the clearing and not
    // just a fresh state.
    checker.Load(nullptr);
    EXPECT_TRUE(checker.GroupRules().IsEmpty());
    EXPECT_TRUE(checker.KeyRules().IsEmpty());
}

TEST(OptionsCheckerTest, LoadWithGroupAndKeyOnly) {
    Group group("G");
    group.SetValue("group1", "A");
    group.SetValue("key1", "B:c");
    group.SetValue("other", "D");
    OptionsChecker checker;
    checker.Load(&group);
    EXPECT_EQ(checker.GroupRules().Count(), 1u);
    EXPECT_EQ(checker.KeyRules().Count(), 1u);
    EXPECT_EQ(checker.PrefixGroupRules().Count(), 0u);
    EXPECT_EQ(checker.PrefixKeyRules().Count(), 0u);
}

TEST(OptionsCheckerTest, DiffTextShowsBothRemainders) {
    OptionsChecker checker;
    checker.AddGroupRule("ANTENNA");
    // The rule removes ANTENNA from the copy of a, so that half of the diff is rendered anew, with
    // a tab and a closing blank line.
    Options a = Parse("[ANTENNA]\ns = 1\n[ODU]\nlo = 1\n");
    Options b = Parse("[ODU]\nlo = 2\n");
    // Filled beforehand to show that DiffText replaces the text and does not append to it.
    Morvane::string out("old");
    checker.DiffText(out, a, b);
    // A copy that no rule changed renders its parsed source text as it was.
    EXPECT_STREQ(out.c_str(), "[ODU]\n\tlo = 1\n\n[ODU]\nlo = 2\n");

    checker.Clear();
    checker.DiffText(out, Options(), Options());
    EXPECT_STREQ(out.c_str(), "");
}

}  // namespace

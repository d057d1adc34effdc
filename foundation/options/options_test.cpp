/*
 * Exercises the option store: sets are filled from literal text or by setters and read back as
 * name lists, values or rendered text. Much of it concerns the text cache: a parsed set renders
 * anew, a copy of a freshly parsed one gives back the source text, and a change made through the
 * set or through one of its groups outdates what was cached. The compact-store switch is static
 * state shared by the tests, so the test that turns it on turns it off again. The last test
 * compares FindGroup with a plain walk over a long random run of operations.
 */
#include "foundation/options/options.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Puts a space after each name, so groups A and B give "A B " and an empty set gives "".
std::string GroupNames(const Options& options) {
    Dlist<Group*> groups;
    options.GetGroupList(groups);
    std::string names;
    for (auto* node = groups.First(); node; node = groups.Next(node)) {
        names += node->m_value->GetName();
        names += ' ';
    }
    return names;
}

std::string SubGroups(const Options& options, const char* prefix, bool one_level,
                      bool include_self) {
    Dlist<Group*> groups;
    options.ListSubGroups(prefix, groups, one_level, include_self);
    std::string names;
    for (auto* node = groups.First(); node; node = groups.Next(node)) {
        names += node->m_value->GetName();
        names += ' ';
    }
    return names;
}

// GetText can fill the set's cache, so in the cache tests a call here is a step with an effect and
// its place matters. The false asks for "\n" line ends, which counts only when the text is built
// by this call.
std::string Text(Options& options) { return options.GetText(false).c_str(); }

Options Parsed(const char* text) {
    Options options;
    EXPECT_TRUE(options.Parse(text, false)) << options.GetError();
    return options;
}

TEST(OptStore, LookupsIgnoreCaseAndMarkWhatWasRead) {
    Options options;
    ASSERT_TRUE(options.SetValue("MODEM_PARAMETERS", "rx_freq", "1200"));
    EXPECT_STREQ(options.GetValue("modem_parameters", "RX_FREQ"), "1200");
    Group* group = options.FindGroup("Modem_Parameters");
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->GetName(), "MODEM_PARAMETERS");
    // The mark on the group and on its key comes from the GetValue call above.
    EXPECT_EQ(group->m_used, 1);
    EXPECT_EQ(group->FindKey("rx_freq")->m_used, 1);

    // A null key only marks the group.
    ASSERT_TRUE(options.SetValue("OTHER", "k", "v"));
    EXPECT_EQ(options.GetValue("other", nullptr), nullptr);
    EXPECT_EQ(options.FindGroup("OTHER")->m_used, 1);
    // FindKey itself leaves the mark alone, so looking the key up here still reads 0.
    EXPECT_EQ(options.FindGroup("OTHER")->FindKey("k")->m_used, 0);
    EXPECT_EQ(options.GetValue("other", "missing"), nullptr);
    EXPECT_EQ(options.GetValue("absent", "k"), nullptr);

    EXPECT_EQ(options.GetGroup("NEW", false), nullptr);
    Group* created = options.GetGroup("NEW", true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(options.GetGroup("new", true), created);
    // Only the first 3 characters are taken as the name, which makes it NEW.
    EXPECT_EQ(options.GetGroupN("NEW_AND_MORE", 3, false), created);
    // MODEM_PARAMETERS, OTHER and NEW: neither the lookups of "absent" nor the second creating
    // call for "new" added a group.
    EXPECT_EQ(options.GroupCount(), 3u);
}

TEST(OptStore, NullNamesAreRefusedQuietly) {
    Options options;
    options.SetValue("G", "k", "v");
    EXPECT_EQ(options.FindGroup(nullptr), nullptr);
    EXPECT_EQ(options.GetGroup(nullptr, true), nullptr);
    EXPECT_EQ(options.GetValue(nullptr, "k"), nullptr);
    EXPECT_FALSE(options.SetValue(nullptr, "k", "v"));
    EXPECT_FALSE(options.SetValue("G", nullptr, "v"));
    // A null value is not refused as a null name is: the key is created with the empty text.
    EXPECT_TRUE(options.SetValue("G", "empty", nullptr));
    EXPECT_STREQ(options.GetValue("G", "empty"), "");
    EXPECT_FALSE(options.SetGroup(nullptr));
    options.RemoveGroup(nullptr);
    options.RemoveKey(nullptr, "k");
    options.RemoveKey("G", nullptr);
    options.RenameGroup(nullptr, "x");
    options.RenameGroup("G", nullptr);
    options.RenameKey("G", nullptr, "x");
    options.RenameKey(nullptr, "k", "x");
    Dlist<Group*> list;
    options.ListSubGroups(nullptr, list, false, true);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(options.FindGroupForId(nullptr, 1), nullptr);
    EXPECT_EQ(GroupNames(options), "G ");
    EXPECT_STREQ(options.GetValue("G", "k"), "v");
}

TEST(OptStore, GroupOperations) {
    Options options = Parsed(
        "[A]\na1 = 1\na2 = 2\n"
        "[B]\nb1 = 1\n"
        "[C]\nc1 = 1\n");

    // SetGroup replaces the keys of the target with the source's.
    Group source("ignored");
    source.SetValue("x", "9");
    // The name passed in wins over the source's own. It finds A ignoring case, A keeps its
    // spelling, and a1 and a2 are gone because the keys are replaced, not merged.
    ASSERT_TRUE(options.SetGroup(&source, "a"));
    EXPECT_EQ(Text(options), "[A]\n\tx = 9\n\n[B]\n\tb1 = 1\n\n[C]\n\tc1 = 1\n\n");
    // A source that is itself the target stays as it is.
    ASSERT_TRUE(options.SetGroup(options.FindGroup("B")));
    // Source and target were one object, so emptying the target before copying would have lost b1.
    EXPECT_STREQ(options.GetValue("B", "b1"), "1");

    options.RemoveKey("b", "B1");
    options.RemoveKey("b", "absent");
    // Removing the last key leaves the group in the set.
    EXPECT_EQ(options.FindGroup("B")->Count(), 0u);

    options.RemoveGroup("c");
    options.RemoveGroup("absent");
    EXPECT_EQ(GroupNames(options), "A B ");

    // Renaming onto an existing name deletes the renamed group.
    options.SetValue("D", "d1", "1");
    options.RenameGroup("D", "a");
    EXPECT_EQ(GroupNames(options), "A B ");
    EXPECT_STREQ(options.GetValue("A", "x"), "9");
    options.RenameGroup("A", "a");  // equal ignoring case: nothing happens
    EXPECT_EQ(GroupNames(options), "A B ");
    options.RenameGroup("A", "Z");
    // The order follows the new name: the former A now comes after B.
    EXPECT_EQ(GroupNames(options), "B Z ");
    EXPECT_STREQ(options.GetValue("z", "x"), "9");

    options.RenameKey("Z", "x", "y");
    EXPECT_STREQ(options.GetValue("Z", "y"), "9");
    EXPECT_EQ(options.GetValue("Z", "x"), nullptr);

    Options other;
    options.MoveGroup("z", other);
    EXPECT_EQ(GroupNames(options), "B ");
    EXPECT_EQ(GroupNames(other), "Z ");
    EXPECT_STREQ(other.GetValue("Z", "y"), "9");
    other.MoveGroup("Z", other);  // into itself: nothing
    EXPECT_EQ(GroupNames(other), "Z ");
}

TEST(OptStore, TypedSettersWriteTheirFormats) {
    Options options;
    options.SetInt("G", "int", -5);
    // Spells the lowest 32-bit value without the literal 2147483648, which does not fit a 32-bit
    // int.
    options.SetLong("G", "long", -2147483647 - 1);
    options.SetULong("G", "ulong", 4294967295u);
    options.SetUInt("G", "uint", 7);
    options.SetFloat("G", "float", 1.5f);
    // The float nearest to 1e30 prints with 31 digits, a point and six decimals, 38 characters in
    // all.
    options.SetFloat("G", "big", 1e30f);  // a long "%f" text is never cut short
    options.SetUShort("G", "ushort", 65535);
    options.SetBool("G", "on", true);
    options.SetBool("G", "off", false);
    EXPECT_EQ(Text(options),
              "[G]\n"
              "\tbig = 1000000015047466219876688855040.000000\n"
              "\tfloat = 1.500000\n"
              "\tint = -5\n"
              "\tlong = -2147483648\n"
              "\toff = 0\n"
              "\ton = 1\n"
              "\tuint = 7\n"
              "\tulong = 4294967295\n"
              "\tushort = 65535\n"
              "\n");
}

TEST(OptStore, EnumerationsRunInNameOrder) {
    // Comparing with case would give Alpha, GAMMA, alpha_2, beta, since capitals sort before small
    // letters in ASCII.
    Options options = Parsed("[beta]\n[Alpha]\n[GAMMA]\n[alpha_2]\n");
    EXPECT_EQ(GroupNames(options), "Alpha alpha_2 beta GAMMA ");
    std::vector<Group*> vector;
    options.GetGroupVector(vector);
    ASSERT_EQ(vector.size(), 4u);
    EXPECT_STREQ(vector[3]->GetName(), "GAMMA");

    struct Recorder {
        void OnGroup(Group* group) { seen += std::string(group->GetName()) + " "; }
        // The walk reads stop after the call, so the group that sets it is still recorded: alpha_2
        // appears, beta does not.
        void OnGroupUntil(bool& stop, Group* group) {
            seen += std::string(group->GetName()) + " ";
            stop = std::string(group->GetName()) == "alpha_2";
        }
        std::string seen;
    } recorder;
    options.ForEachGroup(MakeCallback(&recorder, &Recorder::OnGroup));
    EXPECT_EQ(recorder.seen, "Alpha alpha_2 beta GAMMA ");
    recorder.seen.clear();
    options.ForEachGroupUntil(MakeCallback(&recorder, &Recorder::OnGroupUntil));
    EXPECT_EQ(recorder.seen, "Alpha alpha_2 ");
}

// A sub-group's name begins with the prefix and a '_', which leaves out SAT, SAT01 and SAT0:1. At
// one level the rest may begin with a further '_' (SAT0__3) but may not have one later on
// (SAT0_1_2, SAT0_4_).
TEST(OptStore, SubGroups) {
    Options options = Parsed(
        "[SAT0]\n[SAT0_1]\n[sat0_2]\n[SAT0_1_2]\n[SAT01]\n[SAT0__3]\n[SAT0_4_]\n[SAT]\n"
        "[SAT0:1]\n[SAT1_1]\n");
    EXPECT_EQ(SubGroups(options, "SAT0", true, false), "SAT0_1 sat0_2 SAT0__3 ");
    EXPECT_EQ(SubGroups(options, "sat0", true, true), "SAT0 SAT0_1 sat0_2 SAT0__3 ");
    EXPECT_EQ(SubGroups(options, "SAT0", false, false), "SAT0_1 SAT0_1_2 sat0_2 SAT0_4_ SAT0__3 ");
    EXPECT_EQ(SubGroups(options, "SAT0_1", true, true), "SAT0_1 SAT0_1_2 ");
    EXPECT_EQ(SubGroups(options, "NONE", false, true), "");
    // The defaults list every level and the prefix group itself.
    Dlist<Group*> list;
    // SAT1 itself does not exist, so asking for the prefix group adds nothing to the list.
    options.ListSubGroups("SAT1", list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_STREQ(list.First()->m_value->GetName(), "SAT1_1");

    options.SetValue("SAT0_1", "vlan", "12");
    options.SetValue("sat0_2", "vlan", "0x14");  // "%d" reads this as 0
    options.SetValue("SAT0__3", "vlan", "20");
    // Finds SAT0__3 although sat0_2 comes earlier in name order and its 0x14 is 20 in hexadecimal:
    // "%d" stops at the x and reads 0, which is why the next search, for 0, returns sat0_2.
    EXPECT_EQ(options.FindSubGroupByKey("SAT0", "vlan", 20, true, false),
              options.FindGroup("SAT0__3"));
    EXPECT_EQ(options.FindSubGroupByKey("SAT0", "vlan", 0, true, false),
              options.FindGroup("sat0_2"));
    EXPECT_EQ(options.FindSubGroupByKey("SAT0", "vlan", 99, true, false), nullptr);
    // The searches read the key in groups that do not match too: no search returned SAT0_1, whose
    // vlan is 12, yet its key is marked used.
    EXPECT_EQ(options.FindGroup("SAT0_1")->FindKey("vlan")->m_used, 1);
}

// The ids follow the base name, each after a ':'. A:1:3 answers for 1 and for 3, and A:2 for 2. No
// instance group has 5, so the plain A answers, and B gives null because no name begins with it.
TEST(OptStore, FindGroupForId) {
    Options options = Parsed("[A]\nk = plain\n[A:1:3]\nk = one-three\n[A:2]\nk = two\n");
    EXPECT_STREQ(options.FindGroupForId("A", 3)->GetName(), "A:1:3");
    EXPECT_STREQ(options.FindGroupForId("a", 1)->GetName(), "A:1:3");
    EXPECT_STREQ(options.FindGroupForId("A", 2)->GetName(), "A:2");
    EXPECT_STREQ(options.FindGroupForId("A", 5)->GetName(), "A");
    EXPECT_EQ(options.FindGroupForId("B", 1), nullptr);
    // Any name beginning with the text is considered; the last plain one is the fallback.
    options.GetGroup("AB", true);
    EXPECT_STREQ(options.FindGroupForId("A", 5)->GetName(), "AB");
    EXPECT_EQ(options.GroupCount(), 4u);  // nothing changed
}

TEST(OptStore, SelectIdGroupsResolvesInstanceGroups) {
    Options options = Parsed(
        "[A]\nplain = 1\n[A:1:3]\nk = one-three\n[A:2]\nk = two\n"
        "[B:3]\nk = b-three\n"
        "[C:3]\nk = first\n[c:4:3]\nk = last\n"
        "[D]\nkeep = 1\n");
    // With id 3, A:1:3 replaces the plain A along with its key, and B:3 becomes B though no plain
    // B existed. C:3 and c:4:3 both match; the later in name order wins, so C ends with k = last.
    // A:2 matches nothing and is dropped, and D is left alone.
    options.SelectIdGroups(3);
    EXPECT_EQ(Text(options),
              "[A]\n\tk = one-three\n\n"
              "[B]\n\tk = b-three\n\n"
              "[C]\n\tk = last\n\n"
              "[D]\n\tkeep = 1\n\n");

    // Long names keep at most 255 characters of their base.
    std::string base(300, 'N');
    Options long_names;
    long_names.SetValue((base + ":7").c_str(), "k", "v");
    // The base is cut from 300 to 255 characters, yet the id after it is still read: without a
    // match for 7 no group would be left.
    long_names.SelectIdGroups(7);
    ASSERT_EQ(long_names.GroupCount(), 1u);
    EXPECT_EQ(std::string(GroupNames(long_names)), std::string(255, 'N') + " ");
}

TEST(OptStore, SelectIdGroupsMarksModifiedOnlyWhenInstanceGroupsExisted) {
    const char* source = "# verbatim\n[A]\nk = 1\n";
    Options parsed = Parsed(source);
    Options copy(parsed);
    copy.SelectIdGroups(1);
    EXPECT_EQ(Text(copy), source);  // no ':' group: still the cached text

    Options with_instances = Parsed("# verbatim\n[A:1]\nk = 1\n");
    Options instance_copy(with_instances);
    // Turning A:1 into A outdates the source text, whose header still reads [A:1], so the set is
    // rendered anew and the comment line is lost.
    instance_copy.SelectIdGroups(1);
    EXPECT_EQ(Text(instance_copy), "[A]\n\tk = 1\n\n");
}

TEST(OptStore, EqualityNamesIgnoreCaseValuesExactly) {
    Options a = Parsed("[G]\nKey = Value\n[H]\n");
    Options b = Parsed("[g]\nKEY = Value\n[h]\n");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    Options c = Parsed("[G]\nKey = VALUE\n[H]\n");
    EXPECT_FALSE(a == c);  // a value that changed only in letter case has changed
    EXPECT_TRUE(a != c);

    Options d = Parsed("[G]\nKey = Value\n");
    // Compared both ways round: a walk over only the left set's groups would miss H when d stands
    // on the left.
    EXPECT_FALSE(a == d);
    EXPECT_FALSE(d == a);
    // Has as many groups as a, so only the names, H against I, tell them apart.
    Options e = Parsed("[G]\nKey = Value\n[I]\n");
    EXPECT_FALSE(a == e);
}

TEST(OptStore, MergeOverwritesSameKeysAndKeepsTheRest) {
    Options target = Parsed("[A]\nx = 1\ny = 2\n[B]\nb = 1\n");
    Options source = Parsed("[a]\nX = 10\nz = 3\n[C]\nc = 1\n");
    // Names already in the target keep their spelling: X = 10 from [a] lands in x of [A]. y and B,
    // which the source lacks, stay, and z and C are added.
    ASSERT_TRUE(target.Merge(source));
    EXPECT_EQ(Text(target), "[A]\n\tx = 10\n\ty = 2\n\tz = 3\n\n[B]\n\tb = 1\n\n[C]\n\tc = 1\n\n");
    EXPECT_EQ(target.GetError(), nullptr);
}

TEST(OptStore, ErrorTextSurvivesClearButNotCopying) {
    Options options;
    EXPECT_EQ(options.GetError(), nullptr);
    options.SetError("Unable to open file.");
    options.Clear();
    EXPECT_STREQ(options.GetError(), "Unable to open file.");
    Options copy(options);
    EXPECT_EQ(copy.GetError(), nullptr);
    // Setting the empty text takes the error away: GetError then gives null, not "".
    options.SetError("");
    EXPECT_EQ(options.GetError(), nullptr);
}

// ---- the text cache ----

TEST(OptStore, NewSetHasNoTextUntilChanged) {
    // ToText tells a set that never had a text (null) from one whose text is empty (""), while
    // GetText gives "" for both. Copying keeps the difference.
    Options options;
    EXPECT_EQ(Text(options), "");
    EXPECT_EQ(options.ToText(), nullptr);
    Options copy(options);
    EXPECT_EQ(copy.ToText(), nullptr);

    options.SetValue("G", "k", "v");
    char* text = options.ToText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "[G]\n\tk = v\n\n");
    // The buffer ToText returns belongs to the caller, who releases it with free.
    free(text);

    options.Clear();
    text = options.ToText();
    ASSERT_NE(text, nullptr);  // a cleared set gives the empty text, not none
    EXPECT_STREQ(text, "");
    free(text);
}

TEST(OptStore, CopyOfAParsedSetReturnsTheSourceTextVerbatim) {
    // Groups out of order and uneven spacing, so verbatim and rendered text cannot be confused.
    // The header comment belongs to no key and lives only in the verbatim text, while "# note" is
    // part of the value of k, since inline comments are not stripped.
    const char* source = "# header comment\n[b]\n  z=1\n[A]\nk = v   # note\n";
    Options parsed;
    ASSERT_TRUE(parsed.Parse(source, false));
    Options copy(parsed);
    EXPECT_EQ(Text(copy), source);
    char* text = copy.ToText();
    EXPECT_STREQ(text, source);
    free(text);

    // The parsed set itself renders anew.
    EXPECT_EQ(Text(parsed), "[A]\n\tk = v   # note\n\n[b]\n\tz = 1\n\n");

    // Changing the copy through its own operations ends the verbatim text.
    copy.SetValue("A", "k", "w");
    EXPECT_EQ(Text(copy), "[A]\n\tk = w\n\n[b]\n\tz = 1\n\n");

    Options assigned;
    // Assigning from a parsed set carries its source text over, as copy construction does.
    assigned = Parsed(source);
    EXPECT_EQ(Text(assigned), source);
}

TEST(OptStore, CopyOfAChangedSetRendersTheCurrentContent) {
    Options source = Parsed("[G]\nk = old\n");
    EXPECT_EQ(Text(source), "[G]\n\tk = old\n\n");  // cache filled
    source.SetValue("G", "k", "new");               // and now stale

    Options copy(source);
    EXPECT_EQ(Text(copy), "[G]\n\tk = new\n\n");
    Options assigned;
    assigned.SetValue("X", "y", "z");
    // Assign replaces the content, so X is gone, and the outdated text of the source is not taken
    // along.
    ASSERT_TRUE(assigned.Assign(source));
    EXPECT_EQ(Text(assigned), "[G]\n\tk = new\n\n");

    // Parsed, changed before any rendering, then copied.
    Options parsed = Parsed("# comment\n[G]\nk = old\n");
    parsed.RemoveKey("G", "k");
    Options parsed_copy(parsed);
    EXPECT_EQ(Text(parsed_copy), "[G]\n\n");

    // Changed without ever having had a text.
    Options fresh;
    fresh.SetValue("G", "k", "v");
    Options fresh_copy(fresh);
    EXPECT_EQ(Text(fresh_copy), "[G]\n\tk = v\n\n");
}

TEST(OptStore, ChangesMadeThroughAGroupAlsoRefreshTheText) {
    Options options = Parsed("[G]\nk = old\n");
    EXPECT_EQ(Text(options), "[G]\n\tk = old\n\n");
    // This change bypasses the methods of Options, so the set has to notice it by the time the
    // next text is asked for.
    options.FindGroup("G")->SetValue("k", "new");
    EXPECT_EQ(Text(options), "[G]\n\tk = new\n\n");
    options.GetGroup("G", false)->RemoveKey("k");
    EXPECT_EQ(Text(options), "[G]\n\n");

    // Reading is not a change: the cached text stays.
    Options unchanged = Parsed("[G]\nk = v\n");
    Morvane::string first = unchanged.GetText(false);
    unchanged.GetValue("G", "k");
    Morvane::string second = unchanged.GetText(false);
    // Both sides are const char*, so EXPECT_EQ compares addresses: the two strings share one
    // buffer and are not merely equal.
    EXPECT_EQ(first.c_str(), second.c_str());  // the same shared text
}

TEST(OptStore, CachedTextKeepsItsLineEnds) {
    Options options;
    options.SetValue("G", "k", "v");
    // The flag for "\r\n" counts only when the text is built. The first call builds and caches it,
    // so the next one gets "\r\n" despite asking for "\n"; only after SetValue has outdated the
    // cache is the flag heeded again.
    EXPECT_STREQ(options.GetText(true).c_str(), "[G]\r\n\tk = v\r\n\r\n");
    EXPECT_STREQ(options.GetText(false).c_str(), "[G]\r\n\tk = v\r\n\r\n");
    options.SetValue("G", "k", "w");
    EXPECT_STREQ(options.GetText(false).c_str(), "[G]\n\tk = w\n\n");
}

TEST(OptStore, SelfAssignmentChangesNothing) {
    const char* source = "# kept\n[G]\nk = v\n";
    Options options = Parsed(source);
    Options copy(options);
    // Reaches the same object without a literal copy = copy, which can draw a compiler warning.
    Options& alias = copy;
    copy = alias;
    // The source text survives as well, so self-assignment may neither clear the set nor count as
    // a change.
    EXPECT_EQ(Text(copy), source);
    EXPECT_TRUE(copy.Assign(alias));
    EXPECT_STREQ(copy.GetValue("G", "k"), "v");
}

// ALL_READ and EMPTY have no unread key and leave no trace in the report, not even a header.
TEST(OptStore, UnusedReportListsOnlyKeysNothingRead) {
    Options options = Parsed(
        "[ALL_READ]\na = 1\n"
        "[EMPTY]\n"
        "[PART]\nread = 1\nunread = 2\nAlso_Unread = 3\n"
        "[UNTOUCHED]\nx = 1\n");
    options.GetValue("ALL_READ", "a");
    int32_t value;
    // Reading through the group marks the key just as Options::GetValue does, and READ finds read.
    GroupGetInt(options.FindGroup("PART"), "READ", &value, 0);
    const char* expected =
        "[PART]\n\tAlso_Unread = 3\n\tunread = 2\n\n"
        "[UNTOUCHED]\n\tx = 1\n\n";
    EXPECT_STREQ(options.GetTextUnused().c_str(), expected);
    char* text = options.ToTextUnused(true);
    EXPECT_STREQ(text,
                 "[PART]\r\n\tAlso_Unread = 3\r\n\tunread = 2\r\n\r\n"
                 "[UNTOUCHED]\r\n\tx = 1\r\n\r\n");
    free(text);
    // The report neither uses nor fills the cache.
    EXPECT_EQ(Text(options),
              "[ALL_READ]\n\ta = 1\n\n[EMPTY]\n\n"
              "[PART]\n\tAlso_Unread = 3\n\tread = 1\n\tunread = 2\n\n[UNTOUCHED]\n\tx = 1\n\n");
}

TEST(OptStore, WipeLeavesAnEmptyModifiedSet) {
    Options options = Parsed("[SECURITY]\npassword = secret\n");
    EXPECT_EQ(Text(options), "[SECURITY]\n\tpassword = secret\n\n");
    options.Wipe();
    EXPECT_EQ(options.GroupCount(), 0u);
    // A wiped set counts as changed, not as new: ToText gives "" rather than null, and the text
    // cached above is no longer returned.
    char* text = options.ToText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);
}

TEST(OptStore, RemoveGroupWipesTheGroupBeforeDeletingIt) {
    // A group detached from a set behaves like RemoveGroup's victim: its text is
    // overwritten by Wipe. RemoveGroup relies on exactly that.
    Group group("SECURITY");
    group.SetValue("password", "secret");
    group.Wipe();
    // Wipe leaves 0xFF in each character of the name; any other character would make the search
    // return its position instead of npos.
    EXPECT_EQ(std::string(group.GetName()).find_first_not_of('\xFF'), std::string::npos);
    Options options = Parsed("[SECURITY]\npassword = secret\n[OTHER]\n");
    options.RemoveGroup("security");
    EXPECT_EQ(GroupNames(options), "OTHER ");
    EXPECT_EQ(Text(options), "[OTHER]\n\n");
}

TEST(OptStore, CompactStoreModeKeepsNoCache) {
    // The switch is static, so it also governs sets made elsewhere while it is on. The inner block
    // destroys both sets before it is turned off.
    Options::SetCompactStore(true);
    {
        const char* source = "# comment\n[G]\nb = 2\na = 1\n";
        Options parsed = Parsed(source);
        // A non-null cast shows that groups in this mode keep their keys in a GroupStoreVector.
        EXPECT_NE(dynamic_cast<GroupStoreVector*>(parsed.FindGroup("G")->m_store), nullptr);
        Options copy(parsed);
        EXPECT_EQ(Text(copy), "[G]\n\ta = 1\n\tb = 2\n\n");  // rendered, not the source text
        copy.FindGroup("G")->SetValue("c", "3");
        EXPECT_EQ(Text(copy), "[G]\n\ta = 1\n\tb = 2\n\tc = 3\n\n");
    }
    // An ASSERT failing inside the block would return before this line and leave the mode on for
    // later tests.
    Options::SetCompactStore(false);
}

}  // namespace

// FindGroup answers from an index beside the ordered map: every change of the
// set's groups must reach both alike, and the order of the text stays the
// map's.
TEST(OptStore, FindGroupFollowsEveryChangeOfTheGroups) {
    Options options;
    // The reference answer: a linear search over the listed groups, ignoring case, that does not
    // go through FindGroup.
    auto by_walk = [&](const char* name) -> Group* {
        std::vector<Group*> groups;
        options.GetGroupVector(groups);
        for (Group* group : groups)
            if (strcasecmp(group->GetName(), name) == 0) return group;
        return nullptr;
    };
    const char* names[] = {"SAT0", "sat0_1", "MODEM_PARAMETERS_1", "modem_parameters_2",
                           "B",    "b_1"};
    // With a fixed seed mt19937 yields the same sequence on each run, so a failure reported at
    // some step can be repeated.
    std::mt19937 random(5);
    Options elsewhere;
    for (int step = 0; step < 3000; ++step) {
        const char* name = names[random() % 6];
        const char* other = names[random() % 6];
        switch (random() % 8) {
            // SetValue has two of the eight draws and also creates a missing group, as case 5
            // does, so three draws in eight can refill what the others take out.
            case 0:
            case 1:
                options.SetValue(name, "k", "1");
                break;
            case 2:
                options.RemoveGroup(name);
                break;
            case 3:
                options.RenameGroup(name, other);
                break;
            case 4:
                // Groups moved out collect in elsewhere, and case 7 can bring them back by
                // assignment.
                options.MoveGroup(name, elsewhere);
                break;
            case 5:
                options.GetGroup(name, true);
                break;
            case 6:
                // One draw in 20 of one case in 8 is about 19 clearings in 3000 steps; far more of
                // them would keep the set nearly empty.
                if (random() % 20 == 0) options.Clear();
                break;
            case 7:
                if (random() % 20 == 0) options = Options(elsewhere);
                break;
        }
        for (const char* probe : names) {
            std::string upper = probe;
            // The cast matters because toupper is undefined for negative values other than EOF,
            // which a plain char may hold.
            for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
            // Compares pointers, so both searches must give the same Group object or both null.
            // The probe is in upper case, so the index has to ignore case as the walk does. ASSERT
            // stops at the first mismatch, before later steps build on it.
            ASSERT_EQ(options.FindGroup(upper.c_str()), by_walk(probe))
                << probe << " at step " << step;
        }
    }
    // Parse replaces whatever the random steps left: only the three parsed groups appear below, in
    // name order.
    options.Parse("[b]\nx = 1\n[A]\ny = 2\n[c_1]\nz = 3\n", false);
    EXPECT_EQ(Text(options), "[A]\n\ty = 2\n\n[b]\n\tx = 1\n\n[c_1]\n\tz = 3\n\n");
    EXPECT_STREQ(options.GetValue("C_1", "Z"), "3");
    options.Wipe();
    // Wipe has to empty the index too, or this lookup would return a pointer to a deleted group.
    EXPECT_EQ(options.FindGroup("b"), nullptr);
}

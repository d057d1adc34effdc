/*
 * Checks groups and their typed readers through the public calls. The group cases run against both
 * key containers: the fixture selects the container before a body builds its groups, then the body
 * changes the keys and compares the listed names, the rendered text or single keys with what is
 * expected. Where the two containers are meant to differ, the case branches on the test parameter.
 * The reader cases run once, driven by a table of value texts whose results are turned into
 * strings, so that readers of different types can share one comparison.
 */
#include "foundation/options/group.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/options/options.h"

namespace {

// Runs each case once with the map container and once with the sorted array.
class OptGroup : public ::testing::TestWithParam<bool> {
  protected:
    // The switch has to be set before the test body constructs a group, because a group's store is
    // already in place once it is constructed.
    void SetUp() override { Options::SetCompactStore(GetParam()); }
    // The switch is static and outlives the test, so it is put back to the map; otherwise the
    // reader tests, which choose no mode, would inherit the array.
    void TearDown() override { Options::SetCompactStore(false); }
};

// Joins the key names in list order with a blank after each one, the last included. Expected
// strings therefore end in a blank, and a group without keys gives an empty string.
std::string Names(const Group& group) {
    Dlist<Key*> keys;
    group.ListKeys(keys);
    std::string names;
    for (auto* node = keys.First(); node; node = keys.Next(node)) {
        names += node->m_value->GetName();
        names += ' ';
    }
    return names;
}

std::string Text(const Group& group, const char* filter = nullptr, const char* name = nullptr,
                 bool unused_only = false) {
    Morvane::string out;
    group.ToText(out, filter, "\n", name, unused_only);
    // The text is copied into the returned std::string before the local buffer behind c_str() is
    // destroyed.
    return out.c_str();
}

TEST_P(OptGroup, StoreIsChosenByCompactMode) {
    Group group("G");
    ASSERT_NE(group.m_store, nullptr);
    // The parameter is true for the array and false for the map. The dynamic casts tell them apart
    // because both derive from the polymorphic GroupStoreBase.
    if (GetParam()) {
        EXPECT_NE(dynamic_cast<GroupStoreVector*>(group.m_store), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<GroupStoreMap*>(group.m_store), nullptr);
    }
}

// Keys that come in name order are placed at the end; the last key's own
// name in another case, a name sorting before it and a prefix of it must
// still find their places.
TEST_P(OptGroup, KeysSetInNameOrderAndAroundTheLastKeepTheOrder) {
    Group group("G");
    // Leaves a1, a2, b, b1 in the store, with b1 last. The next four calls in turn overwrite the
    // last key, insert in the middle, overwrite a key before the last and append: two new keys, so
    // six in all.
    for (const char* name : {"a1", "a2", "b", "b1"}) ASSERT_TRUE(group.SetValue(name, name));
    ASSERT_TRUE(group.SetValue("B1", "again"));  // the last key, overwritten
    ASSERT_TRUE(group.SetValue("a10", "between"));
    ASSERT_TRUE(group.SetValue("B", "b again"));  // a prefix of the last
    ASSERT_TRUE(group.SetValue("b10", "last"));
    EXPECT_EQ(Names(group), "a1 a10 a2 b b1 b10 ");
    EXPECT_EQ(group.Count(), 6u);
    EXPECT_STREQ(group.FindKey("b1")->GetValue(), "again");
    EXPECT_STREQ(group.FindKey("b1")->GetName(), "b1");
    EXPECT_STREQ(group.FindKey("b")->GetValue(), "b again");

    Group copy("G");
    ASSERT_TRUE(copy.CopyKeys(group));
    // Comparing the rendered text covers names, values and order at once. The copy also receives
    // its keys in sorted order, so each new one belongs at the end.
    EXPECT_EQ(Text(copy), Text(group));
}

TEST_P(OptGroup, KeysAreFoundIgnoringCaseAndKeepTheirFirstSpelling) {
    Group group("Modem");
    ASSERT_TRUE(group.SetValue("rx_freq", "1200"));
    Key* key = group.FindKey("RX_FREQ");
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key->GetName(), "rx_freq");

    ASSERT_TRUE(group.SetValue("RX_Freq", "1300"));
    EXPECT_EQ(group.Count(), 1u);
    EXPECT_EQ(group.FindKey("rx_freq"), key);  // the same key, overwritten
    EXPECT_STREQ(key->GetName(), "rx_freq");
    EXPECT_STREQ(key->GetValue(), "1300");

    // Neither a shorter nor a longer name may match: the lookup compares the whole name, not just
    // the part the two have in common.
    EXPECT_EQ(group.FindKey("rx_fre"), nullptr);
    EXPECT_EQ(group.FindKey("rx_freqq"), nullptr);
    // Only the first 7 characters count, so the text is cut to RX_FREQ and the trailing _X is
    // never compared.
    EXPECT_EQ(group.FindKey("RX_FREQ_X", 7), key);  // pointer and length
    EXPECT_EQ(group.FindKey(nullptr), nullptr);
    EXPECT_FALSE(group.SetValue(nullptr, "x"));
}

TEST_P(OptGroup, KeysComeInCaseInsensitiveNameOrder) {
    Group group("G");
    for (const char* name : {"zeta", "Alpha", "beta", "a_b", "ALPHA2", "aZ"}) {
        ASSERT_TRUE(group.SetValue(name, "1"));
    }
    // The underscore comes before the letters, so names compare as if in lower case: '_' is 0x5F
    // and 'l' is 0x6C. Folding to upper case would put Alpha first, since 'L' is 0x4C. The stored
    // spelling is still what gets listed.
    EXPECT_EQ(Names(group), "a_b Alpha ALPHA2 aZ beta zeta ");

    // These two listings are reached through the store, as Group itself forwards only the Dlist
    // one. They must follow the same name order.
    std::vector<Key*> keys;
    group.m_store->GetKeys(keys);
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_STREQ(keys[0]->GetName(), "a_b");
    std::list<Key*> linked;
    group.m_store->ListKeysLinked(linked);
    EXPECT_STREQ(linked.back()->GetName(), "zeta");
}

TEST_P(OptGroup, GetValueMarksTheKeyUsed) {
    Group group("G");
    group.SetValue("a", "1");
    group.SetValue("b", "2");
    EXPECT_FALSE(group.AllKeysUsed());
    // A miss returns null and marks nothing, so the unused count is unchanged.
    EXPECT_EQ(group.GetValue("missing"), nullptr);
    EXPECT_STREQ(group.GetValue("A"), "1");
    // FindKey only looks the key up and leaves the flag alone, which is why it can be used here to
    // inspect both keys.
    EXPECT_TRUE(group.FindKey("a")->m_used);
    EXPECT_FALSE(group.FindKey("b")->m_used);
    EXPECT_FALSE(group.AllKeysUsed());
    int32_t value;
    // Typed readers mark the key as GetValue does. b was the last unused key, so the whole group
    // now counts as used.
    EXPECT_TRUE(GroupGetInt(&group, "b", &value, 0));
    EXPECT_TRUE(group.AllKeysUsed());
    // With no keys there is none left unused, so the answer is true.
    EXPECT_TRUE(Group("empty").AllKeysUsed());
}

TEST_P(OptGroup, RemoveClearAndRename) {
    Group group("G");
    group.SetValue("one", "1");
    group.SetValue("two", "2");
    group.SetValue("three", "3");
    group.RemoveKey("TWO");
    // Removing an absent name or a null one is a silent no-op; the listing below shows that the
    // other keys survive.
    group.RemoveKey("absent");
    group.RemoveKey(nullptr);
    EXPECT_EQ(Names(group), "one three ");

    EXPECT_FALSE(group.RenameKey(nullptr, "x"));
    EXPECT_FALSE(group.RenameKey("one", nullptr));
    EXPECT_FALSE(group.RenameKey("one", "ONE"));  // equal ignoring case
    EXPECT_FALSE(group.RenameKey("absent", "x"));
    EXPECT_TRUE(group.RenameKey("one", "uno"));
    // The renamed key moves to the place its new name demands: one stood before three, uno comes
    // after it. Changing the name in place would break the sorted array's binary search.
    EXPECT_EQ(Names(group), "three uno ");
    EXPECT_STREQ(group.GetValue("uno"), "1");

    group.Clear();
    EXPECT_EQ(group.Count(), 0u);
    EXPECT_EQ(Names(group), "");
}

TEST_P(OptGroup, RenameOntoAnExistingKeyDependsOnTheContainer) {
    Group group("G");
    group.SetValue("old", "renamed value");
    group.SetValue("new", "existing value");
    // NEW matches the existing key new ignoring case, so the two collapse into one entry that
    // keeps the existing spelling. Only the surviving value depends on the container.
    EXPECT_TRUE(group.RenameKey("old", "NEW"));
    EXPECT_EQ(group.Count(), 1u);
    EXPECT_EQ(group.FindKey("old"), nullptr);
    ASSERT_NE(group.FindKey("new"), nullptr);
    EXPECT_STREQ(group.FindKey("new")->GetName(), "new");
    if (GetParam()) {
        EXPECT_STREQ(group.GetValue("new"), "renamed value");  // array: the existing key takes it
    } else {
        EXPECT_STREQ(group.GetValue("new"), "existing value");  // map: the renamed key is dropped
    }
}

TEST_P(OptGroup, AssignCopyAndCopyKeys) {
    Group source("Source");
    source.SetValue("a", "1");
    source.SetValue("b", "2");
    Group target("Target");
    target.SetValue("stale", "x");

    // Assignment takes over the name and clears the target first, so the stale key must be gone
    // afterwards.
    target = source;
    EXPECT_STREQ(target.GetName(), "Source");
    EXPECT_EQ(Names(target), "a b ");
    EXPECT_TRUE(target == source);

    // Because assignment clears the target before copying, a group assigned to itself would lose
    // its keys if that case were not caught.
    target = target;  // self-assignment keeps everything
    EXPECT_EQ(Names(target), "a b ");

    Group copy(source);
    EXPECT_STREQ(copy.GetName(), "Source");
    EXPECT_TRUE(copy == source);
    source.SetValue("a", "changed");
    EXPECT_STREQ(copy.GetValue("a"), "1");  // a deep copy

    Group merged("M");
    merged.SetValue("a", "old");
    merged.SetValue("keep", "k");
    // Unlike assignment, CopyKeys does not clear: a is overwritten, b is added, and keep stays
    // because the source has no such key.
    EXPECT_TRUE(merged.CopyKeys(source));
    EXPECT_EQ(Names(merged), "a b keep ");
    EXPECT_STREQ(merged.GetValue("a"), "changed");
}

TEST_P(OptGroup, EqualityNamesIgnoreCaseValuesDoNot) {
    Group a("A");
    a.SetValue("Key", "Value");
    a.SetValue("other", "x");
    Group b("a");
    b.SetValue("KEY", "Value");
    b.SetValue("OTHER", "x");
    EXPECT_TRUE(a == b);

    b.SetValue("key", "VALUE");
    EXPECT_FALSE(a == b);  // only the letter case of a value changed: still a change
    b.SetValue("key", "Value");
    b.SetValue("extra", "1");
    // Every key of a still has an equal partner in b, so only the comparison of the key counts
    // makes this false. In the other direction extra has no partner as well.
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);

    // The loose flag of the left group is handed to both keys.
    Group c("c");
    c.SetValue("key", "Value # note");
    c.SetValue("other", "x");
    // The flag is still 0, so values must match in full and the note after the # counts as a
    // difference.
    EXPECT_FALSE(a == c);
    a.m_compare_loosely = 1;
    // With the flag set, the trailing note no longer counts. The group names A and c differ too,
    // which shows that they take no part in equality.
    EXPECT_TRUE(a == c);
    // Comparing has a side effect: the flag written into the right group's keys stays there after
    // the call.
    EXPECT_EQ(c.FindKey("key")->m_compare_loosely, 1);
}

TEST_P(OptGroup, ToTextWithFilterNameAndUnusedOnly) {
    Group group("Radio");
    group.SetValue("tx_power", "-10");
    group.SetValue("rx_freq", "1200");
    group.SetValue("mode", "auto");
    // The keys were set in another order; the text follows name order.
    EXPECT_EQ(Text(group), "[Radio]\n\tmode = auto\n\trx_freq = 1200\n\ttx_power = -10\n");
    // An empty filter keeps every key, just as a null one does. The name argument replaces the
    // heading only for this call.
    EXPECT_EQ(Text(group, "", "Other"),
              "[Other]\n\tmode = auto\n\trx_freq = 1200\n\ttx_power = -10\n");
    // Keys whose names occur in the filter text.
    EXPECT_EQ(Text(group, "rx_freq,tx_power"), "[Radio]\n\trx_freq = 1200\n\ttx_power = -10\n");
    // Marks mode as used so that the unused-only text drops it. The other two keys are still
    // listed, so rendering them earlier did not mark them.
    group.GetValue("mode");
    EXPECT_EQ(Text(group, nullptr, nullptr, true), "[Radio]\n\trx_freq = 1200\n\ttx_power = -10\n");
}

TEST_P(OptGroup, EnumerationCallbacks) {
    Group group("G");
    for (const char* name : {"c", "a", "b"}) group.SetValue(name, name);

    struct Recorder {
        void OnKey(Key* key) { seen += key->GetName(); }
        void OnKeyUntil(bool& stop, Key* key) {
            seen += key->GetName();
            // The flag is raised after the name has been recorded, so b is still part of the
            // result and c is never visited.
            if (std::string(key->GetName()) == "b") stop = true;
        }
        std::string seen;
    } recorder;
    group.ForEachKey(MakeCallback(&recorder, &Recorder::OnKey));
    EXPECT_EQ(recorder.seen, "abc");
    recorder.seen.clear();
    group.ForEachKeyUntil(MakeCallback(&recorder, &Recorder::OnKeyUntil));
    EXPECT_EQ(recorder.seen, "ab");
}

TEST_P(OptGroup, WipeOverwritesNameKeysAndValues) {
    Group group("Secrets");
    group.SetValue("password", "$mrv2$salt12$hash");
    group.Wipe();
    // Wiping keeps the lengths: 7 bytes for the group name, and below 8 for the key name and 17
    // for its value.
    EXPECT_EQ(std::string(group.GetName()), std::string(7, '\xFF'));
    std::vector<Key*> keys;
    // The key can no longer be looked up by its old name once that is overwritten, so it is
    // fetched by listing the store.
    group.m_store->GetKeys(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(std::string(keys[0]->GetName()), std::string(8, '\xFF'));
    EXPECT_EQ(std::string(keys[0]->GetValue()), std::string(17, '\xFF'));
}

INSTANTIATE_TEST_SUITE_P(Stores, OptGroup, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The returned text becomes the suffix of each test name, which must
                             // be made of letters, digits or underscores and be unique within the
                             // suite.
                             return info.param ? "Vector" : "Map";
                         });

// ---- typed readers: one table of value texts and results ----

enum class Reader { Int, UInt, Long, ULong, UShort, UInt8, Float, Double, Bool, Ipv4 };

// Runs the reader on key "k" of the group; "found" is its result and "stored" the
// value it left, as text. Defaults are chosen to be recognisable.
std::string Read(Reader reader, Group* group, const char* key, bool* found) {
    char text[64];
    switch (reader) {
        case Reader::Int: {
            // Starts at a value other than the default, here and in the cases below. A reader that
            // fails without storing anything then shows 1 instead of -7.
            int32_t v = 1;
            *found = GroupGetInt(group, key, &v, -7);
            snprintf(text, sizeof(text), "%d", v);
            break;
        }
        case Reader::UInt: {
            uint32_t v = 1;
            *found = GroupGetUInt(group, key, &v, 7);
            snprintf(text, sizeof(text), "%u", v);
            break;
        }
        case Reader::Long: {
            int32_t v = 1;
            *found = GroupGetLong(group, key, &v, -8);
            snprintf(text, sizeof(text), "%d", v);
            break;
        }
        case Reader::ULong: {
            uint32_t v = 1;
            *found = GroupGetULong(group, key, &v, 8);
            snprintf(text, sizeof(text), "%u", v);
            break;
        }
        case Reader::UShort: {
            uint16_t v = 1;
            *found = GroupGetUShort(group, key, &v, 9);
            snprintf(text, sizeof(text), "%u", v);
            break;
        }
        case Reader::UInt8: {
            uint8_t v = 1;
            *found = GroupGetUInt8(group, key, &v, 10);
            snprintf(text, sizeof(text), "%u", v);
            break;
        }
        case Reader::Float: {
            float v = 1;
            *found = GroupGetFloat(group, key, &v, 0.5f);
            // %g drops trailing zeros, so 1e3 comes back as 1000 and 1.25 stays 1.25.
            snprintf(text, sizeof(text), "%g", static_cast<double>(v));
            break;
        }
        case Reader::Double: {
            double v = 1;
            *found = GroupGetDouble(group, key, &v, 0.25);
            snprintf(text, sizeof(text), "%g", v);
            break;
        }
        case Reader::Bool: {
            // Starts as the opposite of the default, so a text such as yes, which does not
            // convert, must visibly turn it to true.
            bool v = false;
            *found = GroupGetBool(group, key, &v, true);
            snprintf(text, sizeof(text), "%s", v ? "true" : "false");
            break;
        }
        case Reader::Ipv4: {
            IpAddr v(0x01010101u);
            *found = GroupGetIpv4(group, key, &v, IpAddr(0x09090909u));
            snprintf(text, sizeof(text), "%u.%u.%u.%u", v.m_bytes[0], v.m_bytes[1], v.m_bytes[2],
                     v.m_bytes[3]);
            break;
        }
    }
    return text;
}

TEST(OptReaders, ValueTextsAndResults) {
    struct Row {
        Reader reader;
        const char* value;  // null: the key is absent
        bool found;
        const char* stored;
    };
    // Narrow readers cut where the 32-bit ones saturate: as uint16_t 65536 keeps its low 16 bits
    // and gives 0, and as uint8_t 300 gives 300 - 256 = 44. A minus sign wraps for unsigned
    // readers, so -2 becomes 4294967296 - 2 = 4294967294. The number readers skip leading blanks,
    // but the address reader refuses them and stores its default.
    const Row rows[] = {
        {Reader::Int, "42", true, "42"},
        {Reader::Int, " \t-17", true, "-17"},
        {Reader::Int, "+5", true, "5"},
        {Reader::Int, "12abc", true, "12"},  // trailing text is ignored
        {Reader::Int, "0x1F", true, "0"},    // decimal only: the x ends the number
        {Reader::Int, "abc", false, "-7"},
        {Reader::Int, "", false, "-7"},
        {Reader::Int, "- 5", false, "-7"},
        {Reader::Int, nullptr, false, "-7"},
        {Reader::Int, "2147483648", true, "2147483647"},  // saturates as on the board
        {Reader::Int, "-2147483649", true, "-2147483648"},
        {Reader::UInt, "4294967295", true, "4294967295"},
        {Reader::UInt, "-1", true, "4294967295"},  // a minus sign wraps
        {Reader::UInt, "-2", true, "4294967294"},
        {Reader::UInt, "4294967296", true, "4294967295"},
        {Reader::UInt, "99999999999999999999", true, "4294967295"},
        {Reader::UInt, "7 days", true, "7"},
        {Reader::UInt, "x7", false, "7"},
        {Reader::Long, "-123456", true, "-123456"},
        {Reader::Long, "3000000000", true, "2147483647"},
        {Reader::Long, "q", false, "-8"},
        {Reader::ULong, "-1", true, "4294967295"},
        {Reader::ULong, "123", true, "123"},
        {Reader::ULong, "", false, "8"},
        {Reader::UShort, "65535", true, "65535"},
        {Reader::UShort, "65536", true, "0"},
        {Reader::UShort, "-1", true, "65535"},
        {Reader::UShort, "none", false, "9"},
        {Reader::UInt8, "300", true, "44"},
        {Reader::UInt8, "255", true, "255"},
        {Reader::UInt8, "256", true, "0"},
        {Reader::UInt8, "x", false, "10"},
        {Reader::Float, "1.25", true, "1.25"},
        {Reader::Float, "1e3", true, "1000"},
        {Reader::Float, " -2.5dB", true, "-2.5"},
        {Reader::Float, "dB", false, "0.5"},
        {Reader::Double, "3.5xyz", true, "3.5"},
        {Reader::Double, "12", true, "12"},
        {Reader::Double, ".", false, "0.25"},
        {Reader::Bool, "2", true, "true"},
        {Reader::Bool, "1", true, "true"},
        {Reader::Bool, "0", true, "false"},
        {Reader::Bool, "-1", true, "true"},
        {Reader::Bool, "4294967296", true, "true"},  // saturates, so stays non-zero
        {Reader::Bool, "yes", false, "true"},
        {Reader::Bool, "false", false, "true"},
        {Reader::Ipv4, "10.1.2.3", true, "10.1.2.3"},
        {Reader::Ipv4, "10.1.2.3;80 trailing", true, "10.1.2.3"},
        {Reader::Ipv4, "1.2.3.300", true, "1.2.3.44"},
        {Reader::Ipv4, "10.1.2", false, "9.9.9.9"},
        {Reader::Ipv4, " 10.1.2.3", false, "9.9.9.9"},
        {Reader::Ipv4, "host", false, "9.9.9.9"},
    };
    for (const Row& row : rows) {
        // A new group for each row, so neither a value nor a used mark carries over from the row
        // before.
        Group group("G");
        // An absent key and an empty value are different inputs, though both end in the default;
        // only the empty value leaves a key behind to be marked used.
        if (row.value) group.SetValue("k", row.value);
        // Starts as the opposite of the expected result, so the check below passes only if the
        // reader's own result was stored.
        bool found = !row.found;
        std::string stored = Read(row.reader, &group, "k", &found);
        SCOPED_TRACE(::testing::Message() << "reader " << static_cast<int>(row.reader) << " value '"
                                          << (row.value ? row.value : "(absent)") << "'");
        EXPECT_EQ(found, row.found);
        EXPECT_EQ(stored, row.stored);
        if (row.value) {
            // The mark is set even when the text does not convert, as with abc for an integer:
            // reading counts, not success.
            EXPECT_TRUE(group.FindKey("k")->m_used);
        }
    }
}

TEST(OptReaders, NullGroupOrKeyGivesTheDefault) {
    for (Reader reader :
         {Reader::Int, Reader::UInt, Reader::Long, Reader::ULong, Reader::UShort, Reader::UInt8,
          Reader::Float, Reader::Double, Reader::Bool, Reader::Ipv4}) {
        bool found = true;
        std::string null_group = Read(reader, nullptr, "k", &found);
        EXPECT_FALSE(found);
        Group group("G");
        group.SetValue("k", "5");
        // Reset because the first read left it false, which would hide a second read that reported
        // nothing.
        found = true;
        std::string null_key = Read(reader, &group, nullptr, &found);
        EXPECT_FALSE(found);
        // Both reads must have fallen back to the same default, so their texts agree whatever the
        // type is.
        EXPECT_EQ(null_group, null_key);
    }
    int32_t value = 1;
    // The loop only compares two results with each other; this pins the stored value to the
    // default that was passed in.
    EXPECT_FALSE(GroupGetInt(nullptr, "k", &value, 33));
    EXPECT_EQ(value, 33);
    EXPECT_FALSE(GroupGetInt(nullptr, "k", nullptr, 33));  // nowhere to store: no crash
}

TEST(OptReaders, TextReadersAndReferenceForms) {
    Group group("G");
    group.SetValue("name", "talvor");
    EXPECT_STREQ(GroupGetValue(&group, "NAME"), "talvor");
    EXPECT_EQ(GroupGetValue(&group, "missing"), nullptr);
    EXPECT_EQ(GroupGetValue(nullptr, "name"), nullptr);
    EXPECT_STREQ(GroupGetText(&group, "name", "dflt"), "talvor");
    EXPECT_STREQ(GroupGetText(&group, "missing", "dflt"), "dflt");
    EXPECT_STREQ(GroupGetText(nullptr, "name", "dflt"), "dflt");
    // The default is handed back as it is, so a null default gives null.
    EXPECT_EQ(GroupGetText(&group, "missing", nullptr), nullptr);

    group.SetValue("n", "12");
    int32_t i = 0;
    uint32_t u = 0;
    bool b = false;
    // Passing the variable itself instead of its address selects the inline reference overloads,
    // which forward to the pointer forms.
    EXPECT_TRUE(GroupGetInt(&group, "n", i, 0));
    EXPECT_TRUE(GroupGetUInt(&group, "n", u, 0));
    EXPECT_TRUE(GroupGetBool(&group, "n", b, false));
    EXPECT_EQ(i, 12);
    EXPECT_EQ(u, 12u);
    // 12 is read as an unsigned number and any non-zero one is true; the variable and the default
    // were both false, so true can only come from the text.
    EXPECT_TRUE(b);
}

}  // namespace

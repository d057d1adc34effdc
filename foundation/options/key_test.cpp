/*
 * Checks the text storage, equality and name ordering behind option keys. The KeyString tests push
 * one object across the limit between inline and heap storage in both directions and check that
 * its text stays correct. The Key tests then treat names as case-insensitive and values as exact,
 * unless a key asks for loose comparison. The last two tests hold CompareOptionNames to the sign
 * of strcasecmp, because code that finds names with it must agree with maps ordered by strcasecmp.
 */
#include "foundation/options/key.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <string>

namespace {

// Fifteen characters are the longest inline text and sixteen the shortest on the heap, so the pair
// sits on either side of the limit. A null pointer counts as empty text, and c_str() still returns
// a readable "".
TEST(OptKeyString, ShortTextsStayInsideLongerOnesGoToTheHeap) {
    KeyString fifteen("123456789012345");
    EXPECT_TRUE(fifteen.IsInline());
    EXPECT_EQ(fifteen.Length(), 15u);
    EXPECT_STREQ(fifteen.c_str(), "123456789012345");

    KeyString sixteen("1234567890123456");
    EXPECT_FALSE(sixteen.IsInline());
    EXPECT_EQ(sixteen.Length(), 16u);
    EXPECT_STREQ(sixteen.c_str(), "1234567890123456");

    KeyString empty;
    EXPECT_TRUE(empty.IsInline());
    EXPECT_STREQ(empty.c_str(), "");
    KeyString null_text(nullptr);
    EXPECT_STREQ(null_text.c_str(), "");
}

TEST(OptKeyString, HeapBufferIsReusedOnlyWhileTheTextDoesNotGrow) {
    KeyString text("a text of twenty-six chars");
    ASSERT_FALSE(text.IsInline());
    const char* buffer = text.c_str();

    // Sixteen characters is the shortest text that stays on the heap, so this shrinks the text as
    // far as possible without moving it inline.
    ASSERT_TRUE(text.Assign("sixteen chars!!!"));
    EXPECT_EQ(text.c_str(), buffer);  // shorter: same buffer
    EXPECT_STREQ(text.c_str(), "sixteen chars!!!");
    EXPECT_EQ(text.Length(), 16u);

    // These 34 characters exceed both the stored 16 and the first 26, so the old buffer can't hold
    // them. The address isn't compared, since an allocator may hand out the same one again.
    ASSERT_TRUE(text.Assign("now longer than the stored sixteen"));
    EXPECT_FALSE(text.IsInline());
    EXPECT_STREQ(text.c_str(), "now longer than the stored sixteen");

    ASSERT_TRUE(text.Assign("short"));
    EXPECT_TRUE(text.IsInline());
    EXPECT_STREQ(text.c_str(), "short");
}

TEST(OptKeyString, AssignFromItsOwnTextAndCountedSpans) {
    KeyString text("a text of twenty-six chars");
    // Sixteen characters from offset 2 still need the heap, so source and target may be one buffer
    // shifted by two. Freeing or terminating it before the characters have moved would spoil the
    // text.
    ASSERT_TRUE(text.Assign(text.c_str() + 2, 16));  // overlaps its own buffer
    EXPECT_STREQ(text.c_str(), "text of twenty-s");
    // Offset 5 of "text of twenty-s" gives "of t". The characters must be read before the heap
    // buffer they live in is released.
    ASSERT_TRUE(text.Assign(text.c_str() + 5, 4));  // from the heap into the inline area
    EXPECT_STREQ(text.c_str(), "of t");
    EXPECT_TRUE(text.IsInline());

    // A counted span stops at an embedded NUL, so the length stays the strlen.
    ASSERT_TRUE(text.Assign("ab\0cd", 5));
    EXPECT_EQ(text.Length(), 2u);

    KeyString copy(text);
    EXPECT_STREQ(copy.c_str(), "ab");
    KeyString long_copy;
    // The temporary dies at the end of this statement, so the text checked next must not depend on
    // its buffer.
    long_copy = KeyString("a text of twenty-six chars");
    EXPECT_STREQ(long_copy.c_str(), "a text of twenty-six chars");
}

TEST(OptKeyString, WipeOverwritesEveryCharacter) {
    for (const char* original : {"short", "a much longer value on the heap"}) {
        KeyString text(original);
        uint32_t length = text.Length();
        text.Wipe();
        EXPECT_EQ(text.Length(), length);
        // The terminator must survive the wipe, or c_str() would run on past the text. "short"
        // becomes five 0xFF bytes, and the second value covers the heap case.
        EXPECT_EQ(std::string(text.c_str()), std::string(length, '\xFF')) << original;
    }
}

// Only the name is folded: "Rx_Freq" equals "RX_FREQ", while "On" and "on" as values stay
// different.
TEST(OptKey, NamesCompareIgnoringCaseValuesExactly) {
    Key a("Rx_Freq", "1200");
    Key same("RX_FREQ", "1200");
    Key other_name("rx_freq2", "1200");
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a == other_name);

    // A password hash or a key that changes only in letter case is a change.
    Key hash("password", "$mrv2$AbCdEf$abcdefghijklmnopqrstuvwxyzA");
    Key hash_upper("password", "$mrv2$ABCDEF$ABCDEFGHIJKLMNOPQRSTUVWXYZA");
    EXPECT_FALSE(hash == hash_upper);
    EXPECT_TRUE(hash != hash_upper);
    Key on("mode", "On");
    Key on_lower("mode", "on");
    EXPECT_FALSE(on == on_lower);
}

TEST(OptKey, LooseComparisonIgnoresCommentsAndBlanks) {
    struct Row {
        const char* left;
        const char* right;
        bool equal;
    };
    // Blanks around the value and a trailing comment drop out, so "5#" matches "  5  # other
    // comment". A '#' as the very first character differs: such a value doesn't equal an empty
    // one, yet two of them match each other.
    const Row rows[] = {
        {"5 # five", "5", true},
        {" \t5\r", "5 \n", true},
        {"5#", "  5  # other comment", true},
        {"abc", "ABC", false},  // letter case still counts
        {"5 # five", "6 # five", false},
        {"  # only a comment", "", true},
        {"#starts with a comment", "", false},
        {"#one", "#two", true},
        {"", "", true},
    };
    for (const Row& row : rows) {
        Key left("k", row.left);
        Key right("k", row.right);
        left.m_compare_loosely = 1;
        EXPECT_EQ(left == right, row.equal) << "'" << row.left << "' vs '" << row.right << "'";
        // The flag of the left key decides.
        EXPECT_EQ(right == left, strcmp(row.left, row.right) == 0);
    }
}

TEST(OptKey, ToTextAndWipe) {
    Key key("Name", "a value");
    // Starting from "x" shows that ToText appends to the text it is given instead of replacing it.
    // The line ending is the caller's choice.
    Morvane::string out("x");
    key.ToText(out, "\r\n");
    EXPECT_STREQ(out.c_str(), "x\tName = a value\r\n");

    key.Wipe();
    EXPECT_EQ(std::string(key.GetName()), std::string(4, '\xFF'));
    EXPECT_EQ(std::string(key.GetValue()), std::string(7, '\xFF'));
}

TEST(OptKey, NameOrderIsCaseInsensitiveAndShorterFirst) {
    EXPECT_EQ(CompareOptionNames("abc", 3, "ABC", 3), 0);
    EXPECT_LT(CompareOptionNames("ab", 2, "abc", 3), 0);
    EXPECT_LT(CompareOptionNames("B", 1, "c", 1), 0);
    EXPECT_GT(CompareOptionNames("b", 1, "A", 1), 0);
    // Letters fold to lower case before comparing, as strcasecmp does: '_' sorts
    // before 'Z' and ':' before '_'.
    EXPECT_LT(CompareOptionNames("a_", 2, "aZ", 2), 0);
    EXPECT_LT(CompareOptionNames("SAT0:1", 6, "SAT0_1", 6), 0);
    // A NUL inside the span ends it early, so a length of 4 here compares like the length of 2 on
    // the other side.
    EXPECT_EQ(CompareOptionNames("ab\0x", 4, "ab", 2), 0);
}

// The sign must be strcasecmp's for every mix of equal bytes, case-only
// differences, real differences and span ends, whichever side is longer.
TEST(OptKey, NameOrderMatchesStrcasecmp) {
    // The list mixes prefixes, case-only pairs and late differences, such as "tx_level" and
    // "tx_levem", which part at the eighth byte. "\x80" catches comparison through signed char,
    // which would sort it before the letters.
    const char* const names[] = {"",       "a",      "A",        "ab",        "aB",
                                 "abc",    "SAT_1",  "sat_1",    "SAT_10",    "Sat_2",
                                 "SAT0:1", "sat0_1", "MODEM_P1", "modem_p12", "MODEM_Q",
                                 "z",      "\x80",   "tx_level", "TX_LEVEL_", "tx_levem"};
    // Only the sign is specified for such comparisons, so results are reduced to -1, 0 or 1 first;
    // -7 gives 0 - 1 = -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const char* a : names) {
        for (const char* b : names) {
            const int expected = sign(strcasecmp(a, b));
            // With UINT32_MAX as the length the terminating NUL alone ends each name; the second
            // check below passes the exact lengths.
            EXPECT_EQ(sign(CompareOptionNames(a, UINT32_MAX, b, UINT32_MAX)), expected)
                << a << " vs " << b;
            const uint32_t la = uint32_t(strlen(a));
            const uint32_t lb = uint32_t(strlen(b));
            EXPECT_EQ(sign(CompareOptionNames(a, la, b, lb)), expected) << a << " vs " << b;
            // A span cut short compares as the text cut there.
            if (la > 0) {
                // The byte after the cut is still a letter or digit and not a NUL, so only the
                // length can stop the comparison. "ab" cut to length 1 must equal "a".
                const std::string cut(a, la - 1);
                EXPECT_EQ(sign(CompareOptionNames(a, la - 1, b, lb)),
                          sign(strcasecmp(cut.c_str(), b)))
                    << cut << " vs " << b;
            }
        }
    }
}

}  // namespace

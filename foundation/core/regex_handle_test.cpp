#include "foundation/core/regex_handle.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <set>
#include <string>

namespace {

std::string Std(const Morvane::string& s) { return s.c_str(); }

TEST(RegexHandle, MatchesInBasicSyntax) {
    RegexHandle re;
    ASSERT_TRUE(re.SetPattern("^eth[0-9]\\{1,2\\} up$"));
    EXPECT_TRUE(re.IsValid());
    EXPECT_EQ(Std(re.GetPattern()), "^eth[0-9]\\{1,2\\} up$");
    EXPECT_TRUE(re.Match("eth12 up"));
    EXPECT_FALSE(re.Match("eth123 up"));
    EXPECT_FALSE(re.Match("ETH1 up"));  // case-sensitive
    EXPECT_EQ(Std(re.GetError()), "");

    // Basic syntax: '+' and '|' are plain characters.
    ASSERT_TRUE(re.SetPattern("a+b|c"));
    EXPECT_TRUE(re.Match("xa+b|cx"));
    EXPECT_FALSE(re.Match("aab"));

    // An empty handle text is the empty string.
    ASSERT_TRUE(re.SetPattern("^$"));
    EXPECT_TRUE(re.Match(Morvane::string()));
}

TEST(RegexHandle, FailuresKeepTheirText) {
    RegexHandle re;
    EXPECT_FALSE(re.IsValid());
    EXPECT_EQ(Std(re.GetPattern()), "");
    EXPECT_FALSE(re.Match("anything"));
    EXPECT_EQ(Std(re.GetError()), "No pattern Set");

    EXPECT_FALSE(re.SetPattern("a\\(b"));
    regex_t probe;
    int code = regcomp(&probe, "a\\(b", 0);
    ASSERT_NE(code, 0);
    char expected[256];
    regerror(code, &probe, expected, sizeof(expected));
    EXPECT_EQ(Std(re.GetError()), expected);
    EXPECT_FALSE(re.IsValid());
    EXPECT_EQ(Std(re.GetPattern()), "a\\(b");  // the object stays, not compiled
    EXPECT_EQ(re.GetRefs(), 1u);

    EXPECT_FALSE(re.Match("a(b"));
    EXPECT_EQ(Std(re.GetError()), "Pattern Invalid");

    re.Clear();
    EXPECT_EQ(re.GetRefs(), 0u);
    EXPECT_FALSE(re.Match("x"));
    EXPECT_EQ(Std(re.GetError()), "No pattern Set");
}

TEST(RegexHandle, CopiesShareOneObject) {
    RegexHandle a;
    ASSERT_TRUE(a.SetPattern("x"));
    EXPECT_EQ(a.GetRefs(), 1u);
    {
        RegexHandle b(a);
        RegexHandle c;
        c = b;
        EXPECT_EQ(a.GetRefs(), 3u);
        EXPECT_TRUE(c.Match("axb"));
        RegexHandle& same = c;
        c = same;  // self-assignment keeps the count
        EXPECT_EQ(a.GetRefs(), 3u);
        b.Release();
        EXPECT_EQ(b.GetRefs(), 0u);
        EXPECT_EQ(a.GetRefs(), 2u);
        // A new pattern on one copy leaves the others on the old object.
        ASSERT_TRUE(c.SetPattern("y"));
        EXPECT_EQ(c.GetRefs(), 1u);
        EXPECT_EQ(a.GetRefs(), 1u);
        EXPECT_TRUE(a.Match("x"));
        EXPECT_FALSE(c.Match("x"));
    }
    EXPECT_EQ(a.GetRefs(), 1u);
    RegexHandle empty;
    a = empty;
    EXPECT_EQ(a.GetRefs(), 0u);
    EXPECT_FALSE(a.IsValid());
}

TEST(RegexHandle, Ordering) {
    RegexHandle none, a, b, b2;
    ASSERT_TRUE(a.SetPattern("a"));
    ASSERT_TRUE(b.SetPattern("b"));
    ASSERT_TRUE(b2.SetPattern("b"));
    EXPECT_TRUE(none < a);
    EXPECT_FALSE(a < none);
    EXPECT_FALSE(none < RegexHandle());
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(b < b2);
    EXPECT_FALSE(b2 < b);

    std::set<RegexHandle> sorted{b, none, a, b2};
    ASSERT_EQ(sorted.size(), 3u);
    auto it = sorted.begin();
    EXPECT_EQ(Std((it++)->GetPattern()), "");
    EXPECT_EQ(Std((it++)->GetPattern()), "a");
    EXPECT_EQ(Std((it++)->GetPattern()), "b");
}

}  // namespace

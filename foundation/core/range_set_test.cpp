#include "foundation/core/range_set.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/string.h"

namespace {

// The set as "low-high" items joined by ',' (a range of one as its address).
std::string Text(const RangeSet<IpAddr>& set) {
    std::string text;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node)) {
        if (!text.empty()) text += ',';
        text += node->m_value.m_low.ToString().c_str();
        if (!(node->m_value.m_low == node->m_value.m_high))
            text += std::string("-") + node->m_value.m_high.ToString().c_str();
    }
    return text;
}

std::string Text(const RangeSet<int>& set) {
    std::string text;
    for (auto* node = set.First(); node != nullptr; node = set.Next(node)) {
        if (!text.empty()) text += ',';
        text += std::to_string(node->m_value.m_low) + "-" + std::to_string(node->m_value.m_high);
    }
    return text;
}

struct ParseCase {
    const char* text;
    bool ok;
    const char* set;  // what the set holds afterwards
};

TEST(ParseRangeset, ReadsMergesAndRefusesAsTheTextSays) {
    const ParseCase cases[] = {
        {"10.0.0.1", true, "10.0.0.1"},
        {"10.0.0.1-10.0.0.9", true, "10.0.0.1-10.0.0.9"},
        {"10.0.0.9-10.0.0.1", true, "10.0.0.1-10.0.0.9"},  // reversed: swapped
        // Sorted whatever the order of the items.
        {"239.2.0.0,224.1.1.1,230.0.0.0-230.0.0.5", true,
         "224.1.1.1,230.0.0.0-230.0.0.5,239.2.0.0"},
        // Overlapping and touching ranges become one; a gap of one address keeps two.
        {"10.0.0.1-10.0.0.5,10.0.0.3-10.0.0.8", true, "10.0.0.1-10.0.0.8"},
        {"10.0.0.1-10.0.0.5,10.0.0.6", true, "10.0.0.1-10.0.0.6"},
        {"10.0.0.6,10.0.0.1-10.0.0.5", true, "10.0.0.1-10.0.0.6"},
        {"10.0.0.1-10.0.0.5,10.0.0.7", true, "10.0.0.1-10.0.0.5,10.0.0.7"},
        {"10.0.0.255,10.0.1.0", true, "10.0.0.255-10.0.1.0"},
        // One item bridging several ranges swallows them all.
        {"1.0.0.1,1.0.0.3,1.0.0.5,1.0.0.9,1.0.0.2-1.0.0.6", true, "1.0.0.1-1.0.0.6,1.0.0.9"},
        {"0.0.0.0,255.255.255.255,0.0.0.1", true, "0.0.0.0-0.0.0.1,255.255.255.255"},
        // Blanks around items and the dash.
        {" \t10.0.0.1 - 10.0.0.3 ,\r\n10.0.0.7\n", true, "10.0.0.1-10.0.0.3,10.0.0.7"},
        // The whole text must be read, every item an address.
        {"10.0.0.1,", false, "10.0.0.1"},
        {"", false, ""},
        {"   ", false, ""},
        {"10.0.0", false, ""},
        {"10.0.0.1 10.0.0.2", false, "10.0.0.1"},
        {"10.0.0.1-", false, ""},
        {"10.0.0.1-x", false, ""},
        {"10.0.0.1;10.0.0.2", false, "10.0.0.1"},
        {"10.0.0.1x", false, "10.0.0.1"},
        {"a.b.c.d", false, ""},
        {"10.0.0.1,,10.0.0.2", false, "10.0.0.1"},
    };
    for (const ParseCase& c : cases) {
        RangeSet<IpAddr> set;
        // A set that held something is emptied first.
        RangeSetInsert(set, IpAddr(0x01010101u), IpAddr(0x01010101u));
        EXPECT_EQ(parse_rangeset(set, c.text, 0), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(Text(set), c.set) << '"' << c.text << '"';
    }
    RangeSet<IpAddr> set;
    EXPECT_FALSE(parse_rangeset(set, nullptr, 0));
}

TEST(RangeSetContains, FindsTheValueOnlyInsideARange) {
    RangeSet<IpAddr> set;
    ASSERT_TRUE(
        parse_rangeset(set, "239.252.0.0-239.255.255.255,224.0.0.5,230.1.0.0-230.1.0.9", 0));
    const std::pair<uint32_t, bool> probes[] = {
        {0xE0000004u, false}, {0xE0000005u, true},  {0xE0000006u, false}, {0xE6010000u, true},
        {0xE6010009u, true},  {0xE601000Au, false}, {0xEFFBFFFFu, false}, {0xEFFC0000u, true},
        {0xEFFFFFFFu, true},  {0xF0000000u, false}, {0x00000000u, false},
    };
    for (const auto& [address, in] : probes)
        EXPECT_EQ(RangeSetContains(set, IpAddr(address)), in) << FormatIpv4(address).c_str();
    RangeSet<IpAddr> empty;
    EXPECT_FALSE(RangeSetContains(empty, IpAddr(0u)));
}

TEST(RangeSetInsert, WorksForIntegersUpToTheTypesEnd) {
    RangeSet<int> set;
    RangeSetInsert(set, 10, 20);
    RangeSetInsert(set, 30, 25);
    RangeSetInsert(set, 21, 24);  // touches both sides: one range
    RangeSetInsert(set, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() - 1);
    RangeSetInsert(set, 1, 1);
    EXPECT_EQ(Text(set), "1-1,10-30,2147483646-2147483647");
    EXPECT_TRUE(RangeSetContains(set, 30));
    EXPECT_FALSE(RangeSetContains(set, 31));
    EXPECT_TRUE(RangeSetContains(set, std::numeric_limits<int>::max()));
    EXPECT_FALSE(RangeFollows(std::numeric_limits<int>::max(), std::numeric_limits<int>::min()));
    EXPECT_FALSE(RangeFollows(IpAddr(0xFFFFFFFFu), IpAddr(0u)));
}

}  // namespace

namespace {

TEST(RangeListTextTest, SingleValuesAndRangesJoinedByCommas) {
    Dlist<range_t<int>> list;
    EXPECT_TRUE(RangeListIsEmpty(list));
    EXPECT_STREQ(RangeListText(list).c_str(), "");
    list.PushBack(new Dlist<range_t<int>>::Node(range_t<int>{3, 3}));
    list.PushBack(new Dlist<range_t<int>>::Node(range_t<int>{44, 2}));
    list.PushBack(new Dlist<range_t<int>>::Node(range_t<int>{7, 9}));
    EXPECT_FALSE(RangeListIsEmpty(list));
    EXPECT_STREQ(RangeListText(list).c_str(), "3,44-2,7-9");
}

}  // namespace

namespace {

std::string RangesOf(const Dlist<range_t<int>>& list) { return RangeListText(list).c_str(); }

TEST(RangeListParse, ReadsNumbersAndRangesInEitherOrder) {
    struct Case {
        const char* text;
        bool ok;
        const char* ranges;
    };
    const Case cases[] = {
        {"80, 8000-8080,443", true, "80,443,8000-8080"},
        {"8080-8000", true, "8000-8080"},
        {"", true, ""},
        {" 1 ,\t2\r\n,3", true, "1-3"},
        {"1 2 5", true, "1-2,5"},
        {"80-", false, ""},
        {"80,x", false, "80"},
        {"99999999999", false, ""},
    };
    for (const Case& c : cases) {
        Dlist<range_t<int>> list;
        RangeListInsert(list, 7);  // emptied first
        EXPECT_EQ(RangeListParse(list, c.text), c.ok) << c.text;
        EXPECT_EQ(RangesOf(list), c.ranges) << c.text;
    }
    Dlist<range_t<int>> list;
    EXPECT_FALSE(RangeListParse(list, nullptr));
}

TEST(RangeList, InsertMergesAndRemoveSplits) {
    Dlist<range_t<int>> list;
    RangeListInsertRange(list, 82, 90);
    RangeListInsert(list, 80);
    RangeListInsert(list, 81);
    EXPECT_EQ(RangesOf(list), "80-90");
    RangeListRemove(list, 85);
    EXPECT_EQ(RangesOf(list), "80-84,86-90");
    RangeListRemove(list, 80);
    RangeListRemove(list, 90);
    RangeListRemove(list, 200);
    EXPECT_EQ(RangesOf(list), "81-84,86-89");
    EXPECT_TRUE(RangeListContains(list, 86));
    EXPECT_FALSE(RangeListContains(list, 85));
    EXPECT_FALSE(RangeListContains(list, 90));
    RangeListInsertRange(list, 0, 100);
    EXPECT_EQ(RangesOf(list), "0-100");
    RangeListRemove(list, 0);
    RangeListRemove(list, 1);
    EXPECT_EQ(RangesOf(list), "2-100");
}

TEST(RangeList, FirstFreeSkipsTheRangesInUse) {
    Dlist<range_t<int>> list;
    EXPECT_EQ(RangeListFirstFree(list, 3), 3);
    RangeListInsertRange(list, 0, 4);
    RangeListInsert(list, 6);
    EXPECT_EQ(RangeListFirstFree(list, 0), 5);
    EXPECT_EQ(RangeListFirstFree(list, 6), 7);
    EXPECT_EQ(RangeListFirstFree(list, 100), 100);
}

}  // namespace

/*
 * Checks the prefix walk, the value readers and IdTable with googletest. The walk tests load
 * Options from text, run a Recorder over them and compare what it was handed, in order, with what
 * is expected. The walk follows the options' sorted order and not that of the text, so the
 * expected lists depend on how names compare. Where an output must survive a refused text, it is
 * given a known value first.
 */
#include "net/config/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "net/config/id_table.h"

namespace {

using Morvane::Config::IdTable;
using Morvane::Config::Parser;
using Morvane::Config::ReadBool;
using Morvane::Config::ReadIpAddr;
using Morvane::Config::ReadRange;
using Morvane::Config::ReadUnsigned;

// Records what the walk hands on; a group with "fail = 1" answers false.
class Recorder : public Parser {
  public:
    // Replaces the base's empty Clear with a counter and keeps m_seen, so a test can tell how
    // often Parse called it.
    void Clear() override { ++m_clears; }
    // The group is recorded before the answer is made, so a failing group still appears in m_seen.
    bool ParseEntry(uint16_t id, Group* group) override {
        m_seen.emplace_back(group->GetName(), id);
        return group->GetValue("fail") == nullptr;
    }

    std::vector<std::pair<std::string, uint16_t>> m_seen;
    int m_clears = 0;
};

Options Load(const char* text) {
    Options options;
    EXPECT_TRUE(options.Parse(text, false)) << text;
    return options;
}

TEST(ParserTest, NamesOfThePrefixGiveTheirIds) {
    // Groups come in the options' order: ignoring case, ':' before '_'.
    Options options = Load(
        "[ETH0]\nx = 1\n[eth0_20]\nx = 1\n[ETH0:7_x]\nx = 1\n[SAT0_5]\nx = 1\n"
        "[ETH0_4095:b]\nx = 1\n[ETH0_0]\nx = 1\n[ETH0_007]\nx = 1\n");
    Recorder recorder;
    EXPECT_TRUE(recorder.Parse("ETH0", &options));
    EXPECT_EQ(recorder.m_clears, 1);
    // SAT0_5 has another prefix and is left out. ETH0:7_x and ETH0_007 both give 7, since leading
    // zeros add nothing to the number.
    const std::vector<std::pair<std::string, uint16_t>> expected = {
        {"ETH0", 1},     {"ETH0:7_x", 7}, {"ETH0_0", 0},
        {"ETH0_007", 7}, {"eth0_20", 20}, {"ETH0_4095:b", 4095},
    };
    EXPECT_EQ(recorder.m_seen, expected);

    // The prefix itself compares ignoring case.
    Recorder lower;
    EXPECT_TRUE(lower.Parse("sat0", &options));
    // ASSERT ends the test on a wrong size, so the next line does not index an empty vector.
    ASSERT_EQ(lower.m_seen.size(), 1u);
    EXPECT_EQ(lower.m_seen[0].second, 5);
}

// The text after the second separator only tells the names apart. The walk neither merges nor
// drops groups by id, which lets a list such as RouteList keep several routes for one VLAN.
TEST(ParserTest, GroupsWithTheSameIdAreAllHandedOn) {
    Options options = Load("[ROUTE_1_a]\nx = 1\n[ROUTE_1_b]\nx = 1\n");
    Recorder recorder;
    EXPECT_TRUE(recorder.Parse("ROUTE", &options));
    ASSERT_EQ(recorder.m_seen.size(), 2u);
    EXPECT_EQ(recorder.m_seen[0].second, 1);
    EXPECT_EQ(recorder.m_seen[1].second, 1);
}

TEST(ParserTest, BadIdsStopTheWalkAndStraysOnlySpoilTheAnswer) {
    struct Case {
        const char* text;
        bool answer;
        std::vector<std::string> seen;
    };
    // Sorting decides what a bad id cuts off: ETH0_4096 comes before ETH0_5, so nothing is seen,
    // while the long run of nines comes after ETH0_5, which has already been handed on. ETH0X also
    // sorts after ETH0_5, so its false is the last word.
    const Case cases[] = {
        // An id of 4096 or more, digits running into other text, and a run of
        // digits that would wrap 32 bits all stop the walk.
        {"[ETH0_4096]\nx=1\n[ETH0_5]\nx=1\n", false, {}},
        {"[ETH0_12a]\nx=1\n[ETH0_5]\nx=1\n", false, {}},
        {"[ETH0_4294967297]\nx=1\n[ETH0_5]\nx=1\n", false, {}},
        {"[ETH0_99999999999999999999]\nx=1\n[ETH0_5]\nx=1\n", false, {"ETH0_5"}},
        {"[ETH0_5]\nx=1\n[ETH0_60a]\nx=1\n[ETH0_7]\nx=1\n", false, {"ETH0_5"}},
        // A stray that only shares the prefix is skipped; a later group of the
        // prefix that parses makes the answer true again.
        {"[ETH0X]\nx=1\n", false, {}},
        {"[ETH0_]\nx=1\n", false, {}},
        {"[ETH0_x]\nx=1\n", false, {}},
        {"[ETH0_]\nx=1\n[ETH0_5]\nx=1\n", true, {"ETH0_5"}},
        {"[ETH0_5]\nx=1\n[ETH0X]\nx=1\n", false, {"ETH0_5"}},
        // A failing entry stops the walk.
        {"[ETH0_5]\nfail=1\n[ETH0_6]\nx=1\n", false, {"ETH0_5"}},
        // No group of the prefix at all.
        {"[SAT0]\nx=1\n", true, {}},
    };
    for (const Case& c : cases) {
        Options options = Load(c.text);
        Recorder recorder;
        EXPECT_EQ(recorder.Parse("ETH0", &options), c.answer) << c.text;
        std::vector<std::string> seen;
        for (const auto& entry : recorder.m_seen) seen.push_back(entry.first);
        EXPECT_EQ(seen, c.seen) << c.text;
    }
}

TEST(ParserTest, NullArgumentsFailAfterClearing) {
    Options options = Load("[ETH0]\nx=1\n");
    Recorder recorder;
    EXPECT_FALSE(recorder.Parse("ETH0", nullptr));
    EXPECT_FALSE(recorder.Parse(nullptr, &options));
    // Both calls count, since Parse clears before it looks at its arguments.
    EXPECT_EQ(recorder.m_clears, 2);
    EXPECT_TRUE(recorder.m_seen.empty());
}

TEST(ReadersTest, Bool) {
    bool value = true;
    EXPECT_TRUE(ReadBool("0", value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(ReadBool("1", value));
    EXPECT_TRUE(value);
    for (const char* text : {"", "yes", "true", "2", "01", "1 ", " 1", "10"}) {
        // Set to true again for each text, so that a refused text that stored false would show.
        value = true;
        EXPECT_FALSE(ReadBool(text, value)) << text;
        EXPECT_TRUE(value) << text;
    }
    EXPECT_FALSE(ReadBool(nullptr, value));
}

TEST(ReadersTest, Unsigned) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"30000", true, 30000},
        {"4294967295", true, 4294967295u},
        // The board's 32-bit conversion: out of range gives the largest value,
        // a negative number wraps.
        {"4294967296", true, 4294967295u},
        {"99999999999999999999", true, 4294967295u},
        {"-1", true, 4294967295u},
        {"-4294967295", true, 1},
        {"-4294967296", true, 4294967295u},
        {"+7", true, 7},
        {"  12", true, 12},
        {"", true, 0},
        // The number is stored even when text follows it.
        {"12x", false, 12},
        {"12 ", false, 12},
        {"0x10", false, 0},
        {"x", false, 0},
        {" ", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        // 777 is none of the expected values, so a reader that stored nothing would fail the
        // second check even where 0 is expected.
        uint32_t value = 777;
        EXPECT_EQ(ReadUnsigned(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    uint32_t value = 777;
    EXPECT_FALSE(ReadUnsigned(nullptr, value));
    EXPECT_EQ(value, 777u);
}

TEST(ReadersTest, IpAddr) {
    IpAddr address;
    EXPECT_TRUE(ReadIpAddr("10.1.2.3", address));
    EXPECT_EQ(address, IpAddr(0x0A010203u));
    // Each part modulo 256; text after the fourth part is not looked at.
    EXPECT_TRUE(ReadIpAddr("256.1.2.300xyz", address));
    // 256 becomes 0 and 300 becomes 44, hex 2C, so the parts 0, 1, 2 and 44 make 0x0001022C.
    EXPECT_EQ(address, IpAddr(0x0001022Cu));
    for (const char* text : {"", "10.1.2", "10,1,2,3", "a.b.c.d", " 10.1.2.3"}) {
        IpAddr kept(0x01020304u);
        EXPECT_FALSE(ReadIpAddr(text, kept)) << text;
        EXPECT_EQ(kept, IpAddr(0x01020304u)) << text;
    }
    EXPECT_FALSE(ReadIpAddr(nullptr, address));
}

TEST(ReadersTest, Range) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t first;
        uint32_t last;
    };
    // "90-80" passes because the reader does not compare the two ends; a caller that needs them in
    // order checks that itself.
    const Case cases[] = {
        {"80", true, 80, 80},
        {"1-70000", true, 1, 70000},
        {"90-80", true, 90, 80},
        {"0-0", true, 0, 0},
        {"99999999999-1", true, 4294967295u, 1},
        {"80-", false, 0, 0},
        {"80:90", false, 0, 0},
        {"80-90x", false, 0, 0},
        {"-80", false, 0, 0},
        {"", false, 0, 0},
        {"80 - 90", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t first = 0;
        uint32_t last = 0;
        EXPECT_EQ(ReadRange(c.text, first, last), c.ok) << c.text;
        // On failure the outputs are not compared: "80-" has already stored 80 in first, so the
        // zeros in those rows are only fillers.
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.text;
            EXPECT_EQ(last, c.last) << c.text;
        }
    }
    uint32_t first = 0;
    uint32_t last = 0;
    EXPECT_FALSE(ReadRange(nullptr, first, last));
}

// The non-zero default shows that a new entry is built by its initialisers and is not just zeroed
// memory.
struct Probe {
    int m_value = 42;
};

TEST(IdTableTest, PagesAndEntriesAppearOnFirstTouch) {
    IdTable<Probe> table;
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_EQ(table.PageCount(), 0u);

    Probe* entry = table.Touch(5);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_value, 42);
    entry->m_value = 7;
    // A second touch must answer the same entry; a new one would lose the 7.
    EXPECT_EQ(table.Touch(5), entry);
    EXPECT_EQ(table.Find(5)->m_value, 7);
    // Id 63 shares the page, 64 opens the next.
    table.Touch(63);
    EXPECT_EQ(table.PageCount(), 1u);
    table.Touch(64);
    table.Touch(4095);
    // Ids 5 and 63 lie in page 0, 64 in page 1 and 4095 in page 63: three pages and, with one
    // entry per id, four entries.
    EXPECT_EQ(table.PageCount(), 3u);
    EXPECT_EQ(table.EntryCount(), 4u);

    for (uint32_t id : {4096u, 5000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(table.Touch(id), nullptr) << id;
        EXPECT_EQ(table.Find(id), nullptr) << id;
    }
    EXPECT_EQ(table.EntryCount(), 4u);

    table.Release();
    EXPECT_EQ(table.PageCount(), 0u);
    // The 7 went with Release and a new entry starts at 42. The pointer in entry dangles from
    // Release on, so the test asks Touch again.
    EXPECT_EQ(table.Touch(5)->m_value, 42);
}

}  // namespace

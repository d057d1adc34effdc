extern "C" {
#include "kernel/common/common_proc.h"
}

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

// A register block that records every access.
struct Block {
    std::map<uint32_t, uint32_t> words;
    std::vector<std::string> calls;
};
Block block;

uint32_t BlockGet(uint32_t offset) {
    char text[32];
    snprintf(text, sizeof text, "get %#x", offset);
    block.calls.push_back(text);
    return block.words[offset];
}

void BlockPut(uint32_t offset, uint32_t value) {
    char text[48];
    snprintf(text, sizeof text, "put %#x %#x", offset, value);
    block.calls.push_back(text);
    block.words[offset] = value;
}

const common_port kBlockPort = {BlockGet, BlockPut};

class CommonProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        block = Block();
    }
};

// port_get and port_put against the register's masks and shadow.
TEST_F(CommonProcTest, FieldsGoThroughTheShadowByTheMasks) {
    struct Case {
        const char* name;
        uint32_t shadow, read_mask, write_mask;  // the register
        uint32_t mask, shift;                    // the field
        uint32_t hardware;
        bool write;
        uint32_t value;  // written
        uint32_t got;    // read
        uint32_t shadow_after;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a read refreshes only the field's bits of the shadow",
         0xaaaa0000,
         0xffffffff,
         0xffffffff,
         0xff00,
         8,
         0x12345678,
         false,
         0,
         0x56,
         0xaaaa5600,
         {"get 0x40"}},
        {"read mask 0: the shadow, never the hardware",
         0x30,
         0,
         0xffffffff,
         0xf0,
         4,
         0xffffffff,
         false,
         0,
         0x3,
         0x30,
         {}},
        {"read mask narrower than the field",
         0,
         0xffff,
         0xff,
         0xffffffff,
         0,
         0xabcd1234,
         false,
         0,
         0x1234,
         0x1234,
         {"get 0x40"}},
        {"write mask 0: nothing changes, nothing is written",
         0x5,
         0xffffffff,
         0,
         0xff,
         0,
         0,
         true,
         0x77,
         0,
         0x5,
         {}},
        {"a write keeps the other fields' shadow bits",
         0x00ff00ff,
         0xffffffff,
         0xffffffff,
         0xff00,
         8,
         0,
         true,
         0x12,
         0,
         0x00ff12ff,
         {"put 0x40 0xff12ff"}},
        {"write mask narrower than the field",
         0,
         0xffffffff,
         0xffffff,
         0xfff0000,
         16,
         0,
         true,
         0xfff,
         0,
         0x00ff0000,
         {"put 0x40 0xff0000"}},
        {"a write-only bit over a starting shadow",
         0x2000,
         0,
         0x8000,
         0x8000,
         15,
         0,
         true,
         1,
         0,
         0xa000,
         {"put 0x40 0xa000"}},
        {"clearing it writes the starting bits back",
         0xa000,
         0,
         0x8000,
         0x8000,
         15,
         0,
         true,
         0,
         0,
         0x2000,
         {"put 0x40 0x2000"}},
        {"a value wider than the field is cut to it",
         0,
         0xffffffff,
         0xffffffff,
         0xf0,
         4,
         0,
         true,
         0x1ff,
         0,
         0xf0,
         {"put 0x40 0xf0"}},
        {"a shift of 32 reads 0",
         0xffffffff,
         0,
         0xffffffff,
         0xffffffff,
         32,
         0,
         false,
         0,
         0,
         0xffffffff,
         {}},
        {"a shift of 32 writes 0",
         0xffffffff,
         0,
         0xffffffff,
         0xffffffff,
         32,
         0,
         true,
         5,
         0,
         0,
         {"put 0x40 0"}},
        {"only the shift's low byte counts",
         0,
         0,
         0xffffffff,
         0xff00,
         0x108,
         0,
         true,
         0x3c,
         0,
         0x3c00,
         {"put 0x40 0x3c00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block = Block();
        block.words[0x40] = c.hardware;
        common_reg reg = {&kBlockPort, 0x40, c.shadow, c.read_mask, c.write_mask, c.shadow};
        common_field field = {&reg, c.mask, c.shift};
        if (c.write)
            port_put(&field, c.value);
        else
            EXPECT_EQ(port_get(&field), c.got);
        EXPECT_EQ(reg.shadow, c.shadow_after);
        EXPECT_EQ(block.calls, c.calls);
    }
}

// Fields that share a register share its shadow: each write carries the
// others' last values.
TEST_F(CommonProcTest, FieldsOfOneRegisterShareItsShadow) {
    common_reg reg = {&kBlockPort, 0x8, 0, 0xffffffff, 0xffffffff, 0};
    common_field low = {&reg, 0x00ff, 0};
    common_field high = {&reg, 0xff00, 8};
    block.words[0x8] = 0x4321;
    EXPECT_EQ(port_get(&high), 0x43u);
    port_put(&low, 0x99);
    EXPECT_EQ(block.words[0x8], 0x4399u);
    port_put(&high, 0x11);
    EXPECT_EQ(block.words[0x8], 0x1199u);
}

TEST_F(CommonProcTest, NumberTextsInEveryBase) {
    struct Case {
        const char* text;
        int result;
        uint32_t value;
    };
    const Case cases[] = {
        {"0x10\n", 0, 16},     {"020", 0, 16},
        {"16", 0, 16},         {"0X1f", 0, 31},
        {"0xABcd", 0, 0xabcd}, {"0", 0, 0},
        {"0\n", 0, 0},         {"4294967295", 0, 0xffffffff},
        {"16 ", -EINVAL, 0},   {"abc", -EINVAL, 0},
        {"", -EINVAL, 0},      {"\n", -EINVAL, 0},
        {"0x", -EINVAL, 0},    {"08", -EINVAL, 0},
        {"0x1g", -EINVAL, 0},  {"-1", -EINVAL, 0},
        {" 1", -EINVAL, 0},    {"1\r\n", -EINVAL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 12345;
        EXPECT_EQ(common_proc_ston(c.text, nullptr, &value), c.result);
        EXPECT_EQ(value, c.result == 0 ? c.value : 12345u);
    }
}

TEST_F(CommonProcTest, ConversionsPrintAndRefuse) {
    common_reg reg = {&kBlockPort, 0x0, 0, 0xffffffff, 0xffffffff, 0};
    common_reg read_only = {&kBlockPort, 0x4, 0, 0xffffffff, 0, 0};
    common_field all = {&reg, 0xffffffff, 0};
    common_field fixed = {&read_only, 0xffffffff, 0};
    char page[64];

    block.words[0x0] = 0x12345678;
    EXPECT_EQ(proc_get_long(page, sizeof page, &all), 10);
    EXPECT_EQ(std::string(page), "305419896\n");
    EXPECT_EQ(proc_get_word(page, sizeof page, &all), 6);
    EXPECT_EQ(std::string(page), "22136\n");
    // A page too small for the text: what fits, never more.
    EXPECT_EQ(proc_get_long(page, 4, &all), 3);
    EXPECT_EQ(std::string(page), "305");

    block.calls.clear();
    EXPECT_EQ(proc_put_long("16 ", 3, &all), -EINVAL);
    EXPECT_EQ(proc_put_word("abc", 3, &all), -EINVAL);
    EXPECT_EQ(proc_put_long("7", 1, &fixed), -EACCES);
    EXPECT_EQ(proc_put_ncr_disable("x", 1, &all), -EINVAL);
    EXPECT_TRUE(block.calls.empty());
    EXPECT_EQ(reg.shadow, 0x12345678u);

    // A word write is not cut to 16 bits.
    EXPECT_EQ(proc_put_word("0x10000\n", 8, &all), 8);
    EXPECT_EQ(block.words[0x0], 0x10000u);

    EXPECT_EQ(proc_put_ncr_disable("3", 1, &all), 1);
    EXPECT_EQ(block.words[0x0], 0xffffffffu);
    EXPECT_EQ(proc_get_ncr_disable(page, sizeof page, &all), 2);
    EXPECT_EQ(std::string(page), "1\n");
    EXPECT_EQ(proc_put_ncr_disable("0", 1, &all), 1);
    EXPECT_EQ(block.words[0x0], 0u);
    EXPECT_EQ(proc_get_ncr_disable(page, sizeof page, &all), 2);
    EXPECT_EQ(std::string(page), "0\n");
}

// A fixture table in a directory of its own, as the module's creators make them.
struct Fixture {
    common_reg reg = {&kBlockPort, 0x10, 0, 0xffffffff, 0xffffffff, 0};
    common_reg read_only = {&kBlockPort, 0x14, 0, 0xffffffff, 0, 0};
    common_field low = {&reg, 0xffff, 0};
    common_field high = {&reg, 0xffff0000, 16};
    common_field fixed = {&read_only, 0xffffffff, 0};
};

int PutOnly(const char*, unsigned long count, void*) { return static_cast<int>(count); }

TEST_F(CommonProcTest, EntriesGetModesAndHandlersByTheirConversions) {
    Fixture f;
    common_entry table[] = {
        {{proc_get_long, proc_put_long}, &f.low, "a/low", 0},
        {{proc_get_long, nullptr}, &f.high, "a/high", 0},
        {{nullptr, PutOnly}, nullptr, "clear", 0},
        {{proc_get_long, proc_put_long}, &f.fixed, "fixed", 0},
        {{nullptr, nullptr}, nullptr, nullptr, 0},
    };
    ASSERT_EQ(common_proc_table_create("/proc/test/", table, nullptr), 0);

    std::vector<Kapi::ProcNode> top, a;
    ASSERT_TRUE(Kapi::ProcList("test", &top));
    ASSERT_TRUE(Kapi::ProcList("test/a", &a));
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].name, "a");
    EXPECT_TRUE(top[0].directory);
    EXPECT_EQ(top[1].name, "clear");
    EXPECT_EQ(top[1].mode, 0220u);
    EXPECT_EQ(top[2].name, "fixed");
    // Its register is never written: no write bits, and a write is refused.
    EXPECT_EQ(top[2].mode, 0444u);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].name, "low");
    EXPECT_EQ(a[0].mode, 0664u);
    EXPECT_EQ(a[1].name, "high");
    EXPECT_EQ(a[1].mode, 0444u);

    block.words[0x10] = 0x00070009;
    std::string text;
    EXPECT_EQ(Kapi::ProcRead("test/a/high", &text), 2);
    EXPECT_EQ(text, "7\n");
    // The whole text comes in one read; the next one, at its end, gets nothing.
    EXPECT_EQ(Kapi::ProcRead("test/a/low", &text, 0), 2);
    EXPECT_EQ(text, "9\n");
    EXPECT_EQ(Kapi::ProcRead("test/a/low", &text, 2), 0);
    EXPECT_EQ(text, "");

    EXPECT_EQ(Kapi::ProcWrite("test/a/low", "0x20\n"), 5);
    EXPECT_EQ(block.words[0x10], 0x00070020u);
    EXPECT_EQ(Kapi::ProcWrite("test/a/high", "1"), -EIO);  // no write handler
    EXPECT_EQ(Kapi::ProcWrite("test/fixed", "1"), -EACCES);
    EXPECT_EQ(Kapi::ProcWrite("test/clear", "anything"), 8);
    EXPECT_EQ(Kapi::ProcRead("test/clear", &text), -EIO);

    common_proc_table_remove("/proc/test/", table);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());
}

// The written text reaches the conversion with its terminating zero, one page at most.
TEST_F(CommonProcTest, WritesHandOverOnePageOfText) {
    static std::string seen;
    static unsigned long seen_count;
    auto record = [](const char* text, unsigned long count, void*) {
        seen = text;
        seen_count = count;
        return static_cast<int>(count);
    };
    common_entry table[] = {
        {{nullptr, record}, nullptr, "sink", 0},
        {{nullptr, nullptr}, nullptr, nullptr, 0},
    };
    ASSERT_EQ(common_proc_table_create("/proc/test/", table, nullptr), 0);
    EXPECT_EQ(Kapi::ProcWrite("test/sink", "12\n"), 3);
    EXPECT_EQ(seen, "12\n");
    const std::string big(5000, '7');
    EXPECT_EQ(Kapi::ProcWrite("test/sink", big), 4096);
    EXPECT_EQ(seen, std::string(4096, '7'));
    EXPECT_EQ(seen_count, 4096u);
    // No memory for the copy: refused, nothing handed over.
    seen.clear();
    Kapi::FailCall(1);
    EXPECT_EQ(Kapi::ProcWrite("test/sink", "1"), -ENOMEM);
    EXPECT_EQ(seen, "");
    common_proc_table_remove("/proc/test/", table);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());
}

TEST_F(CommonProcTest, PathsHaveLimitsAndAStoppedWalkStops) {
    Fixture f;
    // "/proc/t/" and the relative part: 127 characters in all, then 128.
    const std::string longest = std::string(119, 'x');
    const std::string too_long = std::string(120, 'x');
    // 16 separators (the directory's three and 13 more), then 17.
    const std::string deepest = "a/b/c/d/e/f/g/h/i/j/k/l/m/n";
    const std::string too_deep = "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o";
    common_entry longest_entry = {{proc_get_long, nullptr}, &f.low, longest.c_str(), 0};
    common_entry long_entry = {{proc_get_long, nullptr}, &f.low, too_long.c_str(), 0};
    common_entry deepest_entry = {{proc_get_long, nullptr}, &f.low, deepest.c_str(), 0};
    common_entry deep_entry = {{proc_get_long, nullptr}, &f.low, too_deep.c_str(), 0};
    EXPECT_EQ(proc_entry_create("/proc/t/", &longest_entry), 0);
    EXPECT_EQ(proc_entry_create("/proc/t/", &long_entry), -ENODEV);
    EXPECT_EQ(proc_entry_create("/proc/t/", &deepest_entry), 0);
    EXPECT_EQ(proc_entry_create("/proc/t/", &deep_entry), -ENODEV);
    EXPECT_TRUE(Kapi::ProcExists("t/" + longest));
    EXPECT_TRUE(Kapi::ProcExists("t/" + deepest));
    EXPECT_FALSE(Kapi::ProcExists("t/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o"));
    proc_entry_remove("/proc/t/", &longest_entry);
    proc_entry_remove("/proc/t/", &deepest_entry);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());

    // A file cannot stand for a directory, nor a directory for a file.
    common_entry file = {{proc_get_long, nullptr}, &f.low, "x", 0};
    common_entry under_file = {{proc_get_long, nullptr}, &f.low, "x/y", 0};
    common_entry dir_as_file = {{proc_get_long, nullptr}, &f.low, "", 0};
    EXPECT_EQ(proc_entry_create("/proc/t/", &file), 0);
    EXPECT_EQ(proc_entry_create("/proc/t/", &under_file), -ENODEV);
    EXPECT_EQ(proc_entry_create("/proc/t", &dir_as_file), -ENODEV);
    proc_entry_remove("/proc/t/", &file);

    common_entry table[] = {
        {{proc_get_long, nullptr}, &f.low, "first", 0},
        {{proc_get_long, nullptr}, &f.low, too_long.c_str(), 0},
        {{proc_get_long, nullptr}, &f.low, "third", 0},
        {{nullptr, nullptr}, nullptr, nullptr, 0},
    };
    common_entry* failed = nullptr;
    EXPECT_EQ(common_proc_table_create("/proc/t/", table, &failed), -ENODEV);
    EXPECT_EQ(failed, &table[1]);
    EXPECT_TRUE(Kapi::ProcExists("t/first"));
    EXPECT_FALSE(Kapi::ProcExists("t/third"));

    // The layer refusing the file ends the walk the same way.
    common_proc_table_remove("/proc/t/", table);
    Kapi::FailCall(2);  // "t" is made, "first" is not
    EXPECT_EQ(common_proc_table_create("/proc/t/", table, &failed), -ENODEV);
    EXPECT_EQ(failed, &table[0]);
    common_proc_table_remove("/proc/t/", table);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());
}

TEST_F(CommonProcTest, ARepeatedPathServesTheLaterEntry) {
    Fixture f;
    common_entry table[] = {
        {{proc_get_long, proc_put_long}, &f.low, "v", 0},
        {{proc_get_long, nullptr}, &f.high, "v", 0},
        {{nullptr, nullptr}, nullptr, nullptr, 0},
    };
    block.words[0x10] = 0x00050006;
    ASSERT_EQ(common_proc_table_create("/proc/t/", table, nullptr), 0);
    std::vector<Kapi::ProcNode> nodes;
    ASSERT_TRUE(Kapi::ProcList("t", &nodes));
    ASSERT_EQ(nodes.size(), 1u);
    // The bits add up; the later record's handlers serve it.
    EXPECT_EQ(nodes[0].mode, 0664u);
    std::string text;
    Kapi::ProcRead("t/v", &text);
    EXPECT_EQ(text, "5\n");
    EXPECT_EQ(Kapi::ProcWrite("t/v", "1"), -EIO);
    common_proc_table_remove("/proc/t/", table);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());
}

TEST_F(CommonProcTest, RemovalPrunesEmptyDirectoriesUpwards) {
    Fixture f;
    common_entry deep = {{proc_get_long, nullptr}, &f.low, "a/b/c", 0};
    common_entry side = {{proc_get_long, nullptr}, &f.low, "a/d", 0};
    common_entry other = {{proc_get_long, nullptr}, &f.low, "e", 0};
    ASSERT_EQ(proc_entry_create("/proc/top/mid/", &deep), 0);
    ASSERT_EQ(proc_entry_create("/proc/top/mid/", &side), 0);
    ASSERT_EQ(proc_entry_create("/proc/top/", &other), 0);

    EXPECT_EQ(proc_entry_remove("/proc/top/mid/", &deep), 0);
    EXPECT_FALSE(Kapi::ProcExists("top/mid/a/b"));
    EXPECT_TRUE(Kapi::ProcExists("top/mid/a/d"));
    EXPECT_EQ(proc_entry_remove("/proc/top/mid/", &side), 0);
    EXPECT_FALSE(Kapi::ProcExists("top/mid"));
    EXPECT_TRUE(Kapi::ProcExists("top/e"));
    // Missing components end the walk quietly.
    EXPECT_EQ(proc_entry_remove("/proc/top/mid/", &side), 0);
    EXPECT_EQ(proc_entry_remove("/proc/top/", &other), 0);
    EXPECT_FALSE(Kapi::ProcExists("top"));
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());
}

// An MCD channel entry addresses its channel in the top byte while it is
// served, and takes the channel's register as the shadow before a write.
TEST_F(CommonProcTest, ChannelEntriesAddressTheirChannel) {
    common_reg reg = {&kBlockPort, 0x40, 0, 0xffffffff, 0xffffffff, 0};
    common_field low = {&reg, 0xff, 0};
    common_entry table[] = {
        {{proc_get_long, proc_put_long}, &low, "demod/gain", 5},
        {{proc_get_long, proc_put_long}, &low, "plain", 5},
        {{nullptr, nullptr}, nullptr, nullptr, 0},
    };
    ASSERT_EQ(common_proc_table_create("/proc/fpga/mcd/scpc/", table, nullptr), 0);
    block.words[0x05000040] = 0x1234;
    block.words[0x40] = 0x5678;

    std::string text;
    Kapi::ProcRead("fpga/mcd/scpc/demod/gain", &text);
    EXPECT_EQ(text, "52\n");
    EXPECT_EQ(reg.addr, 0x40u);
    block.calls.clear();
    EXPECT_EQ(Kapi::ProcWrite("fpga/mcd/scpc/demod/gain", "0x99"), 4);
    EXPECT_EQ(block.calls, (std::vector<std::string>{"get 0x5000040", "put 0x5000040 0x1299"}));
    EXPECT_EQ(reg.addr, 0x40u);

    // The same channel word outside the channel paths means nothing.
    block.calls.clear();
    Kapi::ProcRead("fpga/mcd/scpc/plain", &text);
    EXPECT_EQ(text, "120\n");
    EXPECT_EQ(block.calls, (std::vector<std::string>{"get 0x40"}));
    common_proc_table_remove("/proc/fpga/mcd/scpc/", table);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());
}

// Which paths are channel paths: the five families, wherever they stand in the path.
TEST_F(CommonProcTest, ChannelPathsAreTheFiveFamilies) {
    struct Case {
        const char* dir;
        bool channel;
    };
    const Case cases[] = {
        {"/proc/fpga/mcd/scpc/demod/", true},      {"/proc/fpga/mcd/tdma/demod/", true},
        {"/proc/fpga/mcd/tdma/channel/", true},    {"/proc/fpga/mcd/scpc/be/channel/", true},
        {"/proc/fpga/mcd/tdma/be/channel/", true}, {"/proc/fpga/mcd/scpc/be/", false},
        {"/proc/fpga/mcd/scpc/channel/", false},   {"/proc/fpga/mcd/interrupt/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        common_reg reg = {&kBlockPort, 0x40, 0, 0xffffffff, 0xffffffff, 0};
        common_field all = {&reg, 0xffffffff, 0};
        common_entry entry = {{proc_get_long, nullptr}, &all, "x", 9};
        ASSERT_EQ(proc_entry_create(c.dir, &entry), 0);
        block.calls.clear();
        std::string text;
        Kapi::ProcRead(std::string(c.dir + 6) + "x", &text);
        EXPECT_EQ(block.calls, std::vector<std::string>{c.channel ? "get 0x9000040" : "get 0x40"});
        proc_entry_remove(c.dir, &entry);
    }
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>());
}

}  // namespace

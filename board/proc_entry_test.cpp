#include "board/proc_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::Put;
using Morvane::Testing::Slurp;
using Morvane::Testing::TraceCapture;

// A simulated root of its own: MORVANE_SYSROOT points at a fresh folder.
class ProcEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/proc_entry_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        setenv(Morvane::kSysRootVariable, m_root.c_str(), 1);
        std::filesystem::create_directories(m_root + "/proc/fpga");
    }
    void TearDown() override {
        unsetenv(Morvane::kSysRootVariable);
        std::filesystem::remove_all(m_root);
    }
    std::string Board(const std::string& path) { return m_root + path; }

    std::string m_root;
};

TEST_F(ProcEntryTest, SetWritesPlainDecimalAndCaches) {
    TraceCapture trace;
    Put(Board("/proc/fpga/mode-change"), "7\n");
    ProcEntry field("mode-change");
    ASSERT_TRUE(field.Set("/proc/fpga/", 0xFFFFFFFFu));
    EXPECT_EQ(Slurp(Board("/proc/fpga/mode-change")), "4294967295");
    EXPECT_TRUE(field.Written());
    EXPECT_EQ(field.Value(), 0xFFFFFFFFu);
    uint32_t value = 0;
    ASSERT_TRUE(field.Get("/proc/fpga/", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(trace.tagged(),
              "[4]PROC_DEBUG Set = file_name =/proc/fpga/mode-change && val =ffffffff \n"
              "[4]PROC_DEBUG Get = file_name =/proc/fpga/mode-change && val =ffffffff \n");
    trace.Clear();
    field.Print();
    EXPECT_EQ(trace.tagged(), "[1]name mode-change && val =ffffffff \n");
}

TEST_F(ProcEntryTest, UntracedSetLeavesNoTraceAndNoCache) {
    TraceCapture trace;
    Put(Board("/proc/fpga/seed"), "0");
    ProcEntry field("seed");
    ASSERT_TRUE(field.SetUntraced("/proc/fpga/", 0xA1B2C3D4u));
    EXPECT_EQ(Slurp(Board("/proc/fpga/seed")), "2712847316");
    EXPECT_FALSE(field.Written());
    EXPECT_EQ(field.Value(), 0u);
    field.Print();
    EXPECT_EQ(trace.tagged(), "");
    EXPECT_FALSE(field.SetUntraced("/proc/fpga/missing/", 1));
}

TEST_F(ProcEntryTest, ReadsConvertAsTheBoard) {
    struct {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"12\n", true, 12},        {"  0005", true, 5},
        {"-1", true, 0xFFFFFFFFu}, {"99999999999", true, 0xFFFFFFFFu},
        {"", false, 77},           {"none\n", false, 77},
    };
    ProcEntry field("agc-control/en");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Put(Board("/proc/fpga/agc-control/en"), c.text);
        uint32_t value = 77;
        EXPECT_EQ(field.Get("/proc/fpga/", value), c.ok);
        EXPECT_EQ(value, c.value);
    }
    Put(Board("/proc/fpga/agc-control/en"), "1f\n");
    uint32_t value = 0;
    ASSERT_TRUE(field.GetHex("/proc/fpga/", value));
    EXPECT_EQ(value, 0x1Fu);
    EXPECT_FALSE(field.Written());  // reads never touch the cache
}

TEST_F(ProcEntryTest, MissingFileLeavesOutputAndCacheButTraces) {
    TraceCapture trace;
    ProcEntry field("absent");
    uint32_t value = 42;
    EXPECT_FALSE(field.Get("/proc/fpga/", value));
    EXPECT_EQ(value, 42u);
    EXPECT_FALSE(field.GetHex("/proc/fpga/", value));
    EXPECT_FALSE(field.GetAbsolute(value));
    EXPECT_EQ(value, 42u);

    Put(Board("/proc/fpga/kept"), "");
    ProcEntry kept("kept");
    ASSERT_TRUE(kept.Set("/proc/fpga/", 3));
    // A directory that is not there: the write fails, the cache keeps 3.
    EXPECT_FALSE(kept.Set("/proc/nothing/", 9));
    EXPECT_TRUE(kept.Written());
    EXPECT_EQ(kept.Value(), 3u);
    EXPECT_EQ(trace.texts(4).size(), 3u);
    EXPECT_EQ(trace.texts(4)[2], "PROC_DEBUG Set = file_name =/proc/nothing/kept && val =9 \n");
    trace.Clear();
    field.Print();
    EXPECT_TRUE(trace.empty());  // never written
}

TEST_F(ProcEntryTest, NullNameTouchesNothing) {
    TraceCapture trace;
    ProcEntry field(nullptr);
    uint32_t value = 5;
    char bytes[4] = {};
    EXPECT_FALSE(field.Get("/proc/fpga/", value));
    EXPECT_FALSE(field.Set("/proc/fpga/", 1));
    EXPECT_FALSE(field.GetHex("/proc/fpga/", value));
    EXPECT_FALSE(field.GetAbsolute(value));
    EXPECT_FALSE(field.SetAbsolute(1));
    EXPECT_FALSE(field.WriteRaw("/proc/fpga/", "x", 1));
    EXPECT_EQ(field.ReadRaw("/proc/fpga/", bytes, sizeof bytes), -1);
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(trace.empty());
}

TEST_F(ProcEntryTest, EmptyNameAddressesTheDirectoryItself) {
    TraceCapture trace;
    ProcEntry field;
    uint32_t value = 0;
    EXPECT_FALSE(field.Set("/proc/fpga/", 1));  // a directory does not open for writing
    EXPECT_EQ(trace.texts(4),
              std::vector<std::string>{"PROC_DEBUG Set = file_name =/proc/fpga/ && val =1 \n"});
    EXPECT_FALSE(field.Get("/proc/fpga/", value));  // opens, but holds no number
}

TEST_F(ProcEntryTest, LongPathsAreCutAt255BoardCharacters) {
    TraceCapture trace;
    std::string directory = "/proc/fpga/" + std::string(240, 'd') + "/";
    std::string name(40, 'n');
    std::string cut = (directory + name).substr(0, 255);
    Put(Board(cut), "");
    ProcEntry field(name.c_str());
    ASSERT_TRUE(field.Set(directory.c_str(), 8));
    EXPECT_EQ(Slurp(Board(cut)), "8");
    EXPECT_EQ(trace.texts(4)[0], "PROC_DEBUG Set = file_name =" + cut + " && val =8 \n");
}

TEST_F(ProcEntryTest, AbsoluteFormsUseTheNameAsPath) {
    Put(Board("/proc/cpld/tx/external-disable"), "0\n");
    ProcEntry field("/proc/cpld/tx/external-disable");
    ASSERT_TRUE(field.SetAbsolute(1));
    EXPECT_EQ(Slurp(Board("/proc/cpld/tx/external-disable")), "1");
    uint32_t value = 0;
    ASSERT_TRUE(field.GetAbsolute(value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(field.Written());
}

TEST_F(ProcEntryTest, RawForms) {
    ProcEntry field("ram/addr0");
    EXPECT_FALSE(field.WriteRaw("/proc/fpga/", "abc", 3));  // never creates
    EXPECT_FALSE(std::filesystem::exists(Board("/proc/fpga/ram/addr0")));
    Put(Board("/proc/fpga/ram/addr0"), "0123456789");
    ASSERT_TRUE(field.WriteRaw("/proc/fpga/", "abc", 3));
    EXPECT_EQ(Slurp(Board("/proc/fpga/ram/addr0")), "abc3456789");  // no truncation
    char bytes[16] = {};
    EXPECT_EQ(field.ReadRaw("/proc/fpga/", bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "abc3");
    Put(Board("/proc/fpga/ram/addr0"), "");
    EXPECT_EQ(field.ReadRaw("/proc/fpga/", bytes, sizeof bytes), 0);
    EXPECT_EQ(ProcEntry("ram/none").ReadRaw("/proc/fpga/", bytes, 4), -1);
}

}  // namespace

#include "tools/diag/fips_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "tools/testing/run_program.h"

namespace Morvane::Diag {
namespace {

using Testing::TempFolder;
using Testing::WriteText;

bool Parse(const std::string& text) { return ParseOptions(text.data(), text.size()); }

TEST(FipsOptions, OnlyOneAfterTheGroupLineIsFipsMode) {
    struct Case {
        const char* m_text;
        bool m_fips;
    };
    const Case cases[] = {
        {"[FIPS]\non = 1\n", true},
        {"[FIPS]\non=1", true},
        {"  \t[FIPS]  trailing\n\t on \t=\t 1x\n", true},
        {"[FIPS]\r\non = 1\r\n", true},
        {"[FIPS]\non = 0\n", false},
        {"[FIPS]\non = \n", false},
        {"[FIPS]\non = 10\n", true},
        {"", false},
        {"[SECURITY]\non = 1\n", false},
        // No group: the key elsewhere does not count.
        {"on = 1\n", false},
        // The group must stand first on its line; a later one that does counts.
        {"x[FIPS]\non = 1\n", false},
        {"x [FIPS]\non = 1\n[FIPS]\non = 1\n", true},
        {"#[FIPS]\n[FIPS]\non = 1\n", true},
        // The first key "on" decides, other keys and lines without "=" are passed over.
        {"[FIPS]\nmode = 1\nnothing here\non = 1\non = 0\n", true},
        {"[FIPS]\non = 0\non = 1\n", false},
        {"[FIPS]\nON = 1\nonly = 1\n o n = 1\n", false},
        // The next group ends the search, even when its line starts with blanks.
        {"[FIPS]\n  [CONSOLE]\non = 1\n", false},
        {"[FIPS]\nkey = [x]\non = 1\n", true},
        // A group line with nothing after it.
        {"[FIPS]", false},
        {"on = 1\n[FIPS]", false},
        {"[FIPS]\n", false},
        {"[fips]\non = 1\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.m_text), c.m_fips) << c.m_text;
}

TEST(FipsOptions, TextNeedNotEndWithANul) {
    const std::string text = "[FIPS]\non = 1";
    EXPECT_FALSE(ParseOptions(text.data(), text.size() - 1));
    EXPECT_TRUE(ParseOptions(text.data(), text.size()));
}

TEST(FipsOptions, SpaceTrimmingStopsAtTheText) {
    const std::string text = " \t\nab \n";
    const char* end = text.data() + text.size();
    EXPECT_EQ(RemoveLeadingSpace(text.data(), end), text.data() + 3);
    EXPECT_EQ(RemoveTrailingSpace(text.data(), end), text.data() + 5);
    const std::string blank = "  ";
    EXPECT_EQ(RemoveLeadingSpace(blank.data(), blank.data() + 2), blank.data() + 2);
    EXPECT_EQ(RemoveTrailingSpace(blank.data(), blank.data() + 2), blank.data());
}

class FipsGate : public ::testing::Test {
  protected:
    void SetUp() override { setenv(kSysRootVariable, m_root.Dir().c_str(), 1); }
    void TearDown() override { unsetenv(kSysRootVariable); }
    void Options(const std::string& text) {
        std::filesystem::create_directories(m_root / "etc/morvane/talvor");
        WriteText(m_root / "etc/morvane/talvor/talvor.opt", text);
    }
    // The gate over the arguments and the answer; what it wrote on err.
    bool Gate(std::vector<std::string> args, const std::string& answer, std::string& err,
              int* argc_after = nullptr) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        FILE* in = fmemopen(const_cast<char*>(answer.data()), answer.size() + 1, "r");
        char* err_text = nullptr;
        size_t err_size = 0;
        FILE* err_stream = open_memstream(&err_text, &err_size);
        const bool passed = PassFipsGate(argc, argv.data(), in, err_stream);
        fclose(err_stream);
        fclose(in);
        err.assign(err_text, err_size);
        free(err_text);
        if (argc_after) *argc_after = argc;
        return passed;
    }
    TempFolder m_root;
};

TEST_F(FipsGate, OptionFileDecidesTheMode) {
    EXPECT_FALSE(IsFIPS());  // no file
    Options("[FIPS]\non = 0\n");
    EXPECT_FALSE(IsFIPS());
    Options("[FIPS]\non = 1\n");
    EXPECT_TRUE(IsFIPS());
    // There but unreadable as a whole: taken as FIPS mode.
    std::filesystem::remove(m_root / "etc/morvane/talvor/talvor.opt");
    std::filesystem::create_directories(m_root / "etc/morvane/talvor/talvor.opt");
    EXPECT_TRUE(IsFIPS());
}

TEST_F(FipsGate, AnswersInFipsMode) {
    Options("[FIPS]\non = 1\n");
    const std::string asked = std::string(warning) + "\n";
    struct Case {
        std::string m_answer;
        bool m_passes;
    };
    const Case cases[] = {
        {"yes\n", true},
        {"Y\n", true},
        {"  yEs  trailing\n", true},
        {"no\n", false},
        {"yess\n", false},
        {"", false},
        {"ye\n", false},
        {std::string(255, 'y') + "\n", false},
        // A word longer than 255 characters is cut there, and no yes.
        {"yes" + std::string(300, 's') + "\n", false},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Gate({"peek", "0x10"}, c.m_answer, err), c.m_passes) << c.m_answer;
        EXPECT_EQ(err, c.m_passes ? asked : asked + "CSP enable is not confirmed.\n") << c.m_answer;
    }
}

TEST_F(FipsGate, LastCspenableSkipsTheQuestionAndIsDropped) {
    Options("[FIPS]\non = 1\n");
    std::string err;
    int argc = 0;
    EXPECT_TRUE(Gate({"peek", "0x10", "cspenable"}, "", err, &argc));
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(err, "");
    // Anywhere but last it is an argument like another.
    EXPECT_FALSE(Gate({"peek", "cspenable", "0x10"}, "no\n", err, &argc));
    EXPECT_EQ(argc, 3);
}

TEST_F(FipsGate, OutsideFipsModeNothingIsAsked) {
    Options("[FIPS]\non = 0\n");
    std::string err;
    EXPECT_TRUE(Gate({"peek", "0x10"}, "no\n", err));
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace Morvane::Diag

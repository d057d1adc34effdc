/*
 * Checks the mode flag and the error state through their public functions. The fixture resets the
 * shared process state around each test, so the tests can run in any order. Tables drive the
 * option and status cases, with a start state per row and a comparison of the flag or of the exact
 * text written.
 */
#include "crypto/fips/fips_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/program_name.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/version.h"
#include "foundation/testing/test_support.h"

namespace {

// Resets on both sides: SetUp shields a test from state left earlier in the process, and TearDown
// keeps its error state from reaching other suites in the same binary.
class FipsMode : public ::testing::Test {
  protected:
    void SetUp() override { ResetFipsDefaults(); }
    void TearDown() override { ResetFipsDefaults(); }
};

TEST_F(FipsMode, StartsOffWithoutError) {
    EXPECT_FALSE(IsFipsMode());
    EXPECT_FALSE(IsFipsErrorState());
    EXPECT_STREQ(GetFipsErrorText().c_str(), "");
}

TEST_F(FipsMode, ModeIsSetAndClearedAndReadOnEveryCall) {
    SetFipsMode(true);
    EXPECT_TRUE(IsFipsMode());
    EXPECT_TRUE(IsFipsMode());
    SetFipsMode(false);
    EXPECT_FALSE(IsFipsMode());
    // The mode and the error state are independent flags.
    SetFipsErrorState("x");
    EXPECT_FALSE(IsFipsMode());
    SetFipsMode(true);
    EXPECT_TRUE(IsFipsErrorState());
}

TEST_F(FipsMode, ErrorStateCollectsReasonsWithoutSeparator) {
    SetFipsErrorState("SHA512 KAT Failed!!");
    EXPECT_TRUE(IsFipsErrorState());
    Morvane::string before = GetFipsErrorText();
    // Expands to "3DES Init Failed:bad key (7)" and lands directly after the first reason; the
    // null call that follows adds no text.
    SetFipsErrorStatef("3DES Init Failed:%s (%d)", "bad key", 7);
    SetFipsErrorState(nullptr);
    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_STREQ(GetFipsErrorText().c_str(), "SHA512 KAT Failed!!3DES Init Failed:bad key (7)");
    // The copy handed out earlier does not follow later reasons.
    EXPECT_STREQ(before.c_str(), "SHA512 KAT Failed!!");
}

TEST_F(FipsMode, ReadingChangesNothing) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(IsFipsErrorState());
        EXPECT_FALSE(IsFipsMode());
    }
    EXPECT_STREQ(GetFipsErrorText().c_str(), "");
    SetFipsErrorState("");
    // An empty reason still enters the error state.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsFipsErrorState());
    EXPECT_STREQ(GetFipsErrorText().c_str(), "");
}

TEST_F(FipsMode, ResetReturnsToStartState) {
    SetFipsMode(true);
    SetFipsErrorState("reason");
    ResetFipsDefaults();
    EXPECT_FALSE(IsFipsMode());
    EXPECT_FALSE(IsFipsErrorState());
    EXPECT_STREQ(GetFipsErrorText().c_str(), "");
}

TEST_F(FipsMode, LoadFipsModeReadsTheOnKeyOfTheFipsGroup) {
    struct Case {
        const char* text;
        bool start;
        bool expected;
    };
    // start differs from expected wherever the load has to change the flag: the [OTHER] row begins
    // on and must end off, so a missing group has to write false and not leave the mode alone. The
    // [fips] row shows that names match in either case.
    const Case cases[] = {
        {"[FIPS]\non = 1\n", false, true},  {"[fips]\nON = 1\n", false, true},
        {"[FIPS]\non = 2\n", false, false}, {"[FIPS]\non = yes\n", true, false},
        {"[FIPS]\non = 0\n", true, false},  {"[FIPS]\nother = 1\n", true, false},
        {"[OTHER]\non = 1\n", true, false}, {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Options options;
        ASSERT_TRUE(options.Parse(c.text, false));
        SetFipsMode(c.start);
        LoadFipsMode(&options);
        EXPECT_EQ(IsFipsMode(), c.expected);
        Group* group = options.FindGroup("FIPS");
        // Rows without the key have nothing that could be marked used, so they skip this check.
        if (group && group->FindKey("on")) {
            EXPECT_TRUE(group->AllKeysUsed());
        }
    }
    // Starts on, because a null store that wrongly cleared the mode would go unnoticed from off.
    SetFipsMode(true);
    LoadFipsMode(nullptr);
    EXPECT_TRUE(IsFipsMode());
}

TEST_F(FipsMode, PrintFipsStatusWritesNameVersionModeAndError) {
    ASSERT_TRUE(Morvane::BuildSoftwareVersion());
    Morvane::string version;
    Morvane::GetSoftwareVersion(version);
    // Built from the same getters the printer calls, so the expectation follows the current name
    // and version.
    const std::string head = std::string(GetProgramName()) + " " + version.c_str() + "\n";
    struct Case {
        bool mode;
        const char* error;  // null: no error state
        std::string expected;
    };
    const Case cases[] = {
        {false, nullptr, head + "Not in FIPS mode\n"},
        {true, nullptr, head + "FIPS mode on\n"},
        {true, "SHA512 KAT Failed!!",
         head + "FIPS mode on\nError Status mode: SHA512 KAT Failed!!"},
        {false, "", head + "Not in FIPS mode\nError Status mode: "},
    };
    for (const Case& c : cases) {
        // Error reasons append, so without this reset a row would also print those of earlier
        // rows.
        ResetFipsDefaults();
        SetFipsMode(c.mode);
        if (c.error) SetFipsErrorState(c.error);
        Morvane::Testing::RecordingWritable sink;
        PrintFipsStatus(&sink);
        EXPECT_EQ(sink.m_text, c.expected);
    }
    PrintFipsStatus(nullptr);
}

}  // namespace

/*
 * Checks the FIPS mode flag, the error flag and the collected error text through their public
 * functions. All three are process-wide, so the fixture resets them before and after each test,
 * and no test depends on the order they run in.
 */
#include "pki/fips/fips_mode.h"

#include <gtest/gtest.h>

namespace {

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
    // Taken between two reasons, so the last check can tell a copy from a view of the live text.
    Morvane::string before = GetFipsErrorText();
    SetFipsErrorStatef("3DES Init Failed:%s (%d)", "bad key", 7);
    // A null reason adds nothing to the text, yet the error state stays on.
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
    // Text and flag are separate: the text is still empty after this call, so an empty text does
    // not prove that there was no error.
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

}  // namespace

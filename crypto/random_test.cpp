#include "crypto/random.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/password_hash.h"

namespace {

int g_failures = 0;
void CountFailure() { ++g_failures; }

// A stuck source: the same block every time.
bool StuckSource(uint8_t* buffer, size_t length) {
    std::memset(buffer, 0x5a, length);
    return true;
}

TEST(Random, FillsAndDiffers) {
    ASSERT_TRUE(CreateGlobalRng(nullptr));
    uint8_t a[37] = {};
    uint8_t b[37] = {};
    ASSERT_TRUE(RandomBytes(a, sizeof a));
    ASSERT_TRUE(RandomBytes(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    uint8_t big[9000];
    EXPECT_TRUE(RandomBytes(big, sizeof big));
    EXPECT_TRUE(RandomBytes(nullptr, 0));
}

TEST(Random, StuckSourceTripsTheContinuousTestOnceAcrossCalls) {
    g_failures = 0;
    SetRngFailureHandler(CountFailure);
    SetRngSourceForTest(StuckSource);
    uint8_t block[16];
    // One block alone has nothing before it to repeat.
    EXPECT_TRUE(RandomBytes(block, sizeof block));
    EXPECT_EQ(g_failures, 0);
    EXPECT_FALSE(RandomBytes(block, 3));
    EXPECT_EQ(g_failures, 1);
    EXPECT_FALSE(RandomBytes(block, sizeof block));
    EXPECT_STREQ(HashNewPassword("secret", kPasswordHashV3).c_str(), "");
    EXPECT_EQ(g_failures, 1);

    SetRngSourceForTest(nullptr);
    EXPECT_FALSE(RandomBytes(block, sizeof block));
    ASSERT_TRUE(CreateGlobalRng(nullptr));
    EXPECT_TRUE(RandomBytes(block, sizeof block));
    EXPECT_STRNE(HashNewPassword("secret", kPasswordHashV3).c_str(), "");
    EXPECT_EQ(g_failures, 1);
    SetRngFailureHandler(nullptr);
}

TEST(Random, RepeatInsideOneDrawFails) {
    g_failures = 0;
    SetRngFailureHandler(CountFailure);
    SetRngSourceForTest(StuckSource);
    uint8_t two[32];
    EXPECT_FALSE(RandomBytes(two, sizeof two));
    EXPECT_EQ(g_failures, 1);
    SetRngSourceForTest(nullptr);
    SetRngFailureHandler(nullptr);
    ASSERT_TRUE(CreateGlobalRng(nullptr));
}

}  // namespace

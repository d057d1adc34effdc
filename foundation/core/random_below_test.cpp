#include "foundation/core/random_below.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

int g_value = 0;
int Fixed() { return g_value; }

class RandomBelowTest : public ::testing::Test {
  protected:
    ~RandomBelowTest() override { Morvane::SetRandomDraw(nullptr); }
};

TEST_F(RandomBelowTest, ScalesTheDrawOntoTheWholeRange) {
    Morvane::SetRandomDraw(&Fixed);
    struct Case {
        int draw;
        uint32_t n;
        uint32_t want;
    };
    const int64_t span = int64_t(RAND_MAX) + 1;
    const Case cases[] = {
        {0, 100, 0},
        {RAND_MAX, 100, 99},
        {RAND_MAX, 1, 0},
        // The product needs 64 bits. With glibc's RAND_MAX of 2^31 - 1 the
        // scale skips values above 2^31, and the top draw lands two below n.
        {RAND_MAX, 0xFFFFFFFFu, 0xFFFFFFFDu},
        {static_cast<int>(span / 2), 100, 50},
        {static_cast<int>(span / 2 - 1), 100, 49},
        {RAND_MAX, 0, 0},
        // Out-of-range draws of a replaced source count as the nearer end.
        {-5, 100, 0},
    };
    for (const Case& c : cases) {
        g_value = c.draw;
        EXPECT_EQ(RandomBelow(c.n), c.want) << "draw " << c.draw << " n " << c.n;
    }
}

TEST_F(RandomBelowTest, StaysBelowTheBoundWithRand) {
    srand(29);
    bool seen_low = false, seen_high = false;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t r = RandomBelow(10);
        ASSERT_LT(r, 10u);
        seen_low |= r == 0;
        seen_high |= r == 9;
    }
    EXPECT_TRUE(seen_low);
    EXPECT_TRUE(seen_high);
}

}  // namespace

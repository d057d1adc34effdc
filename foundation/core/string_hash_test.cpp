#include "foundation/core/string_hash.h"

#include <gtest/gtest.h>

namespace {

TEST(StringHash, Values) {
    EXPECT_EQ(StringHash(nullptr), 0u);
    EXPECT_EQ(StringHash(""), 0u);
    EXPECT_EQ(StringHash("a"), 0x61u);
    EXPECT_EQ(StringHash("ab"), 0x672u);
    // From the eighth character on, the nibble shifted out at the top comes
    // back in at the bottom.
    EXPECT_EQ(StringHash("abcdefg"), 0x67452307u);
    EXPECT_EQ(StringHash("abcdefgh"), 0x7452301Eu);
    EXPECT_EQ(StringHash("abcdefghi"), 0x4523018Eu);
    EXPECT_EQ(StringHash("\xff"), 0xFFu);  // characters are unsigned
}

}  // namespace

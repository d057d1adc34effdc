#include "foundation/core/number_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(NumberHelpers, ParseDecimal) {
    struct {
        const char* text;
        bool ok;
        int value;
        int used;  // characters the cursor moves on
    } cases[] = {
        {"42", true, 42, 2},
        {"-17,x", true, -17, 3},
        {"  8 9", true, 8, 3},
        {"007", true, 7, 3},
        {"0x10", true, 0, 1},
        {"+5", true, 5, 2},
        {"abc", false, 99, 0},
        {"", false, 99, 0},
        {"-", false, 99, 0},
        {"99999999999", true, INT_MAX, 11},
        {"-99999999999", true, INT_MIN, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text(c.text);
        char* cursor = text.data();
        int out = 99;
        EXPECT_EQ(ParseDecimal(&out, &cursor), c.ok);
        EXPECT_EQ(out, c.value);
        EXPECT_EQ(cursor - text.data(), c.used);
    }
    int out = 1;
    char* null_text = nullptr;
    EXPECT_FALSE(ParseDecimal(&out, &null_text));
    EXPECT_FALSE(ParseDecimal(&out, nullptr));
    char digits[] = "12";
    char* cursor = digits;
    EXPECT_FALSE(ParseDecimal(nullptr, &cursor));
    EXPECT_EQ(cursor, digits);
}

TEST(NumberHelpers, IntToStringAndFitsInByte) {
    int values[] = {0, -1, 255, INT_MIN, INT_MAX};
    const char* texts[] = {"0", "-1", "255", "-2147483648", "2147483647"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(IntToString(&values[i]).c_str(), texts[i]);
    EXPECT_STREQ(IntToString(nullptr).c_str(), "");

    EXPECT_TRUE(FitsInByte(0));
    EXPECT_TRUE(FitsInByte(255));
    EXPECT_FALSE(FitsInByte(256));
    EXPECT_FALSE(FitsInByte(0xFFFFFFFFu));
}

}  // namespace

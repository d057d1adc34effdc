/*
 * Pins the number helpers to exact results, mostly through tables of inputs and expected outputs.
 * Output variables start at a value that a failing row expects back, so a parser that writes on
 * failure is caught as surely as one that returns the wrong flag. The rows lean on the edges:
 * empty text, a lone sign, overflow, base prefixes, and fields as wide as the word.
 */
#include "foundation/core/number_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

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
        // The cursor is a pointer to writable characters, so the literal is copied first.
        std::string text(c.text);
        char* cursor = text.data();
        int out = 99;
        EXPECT_EQ(ParseDecimal(&out, &cursor), c.ok);
        EXPECT_EQ(out, c.value);
        // Leading blanks and the sign count as used: "  8 9" moves the cursor 3. On overflow all
        // digits are still consumed, and on failure it stays at the start.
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
    // INT_MIN is the delicate one: its magnitude does not fit in an int, so negating it before
    // printing would overflow.
    int values[] = {0, -1, 255, INT_MIN, INT_MAX};
    const char* texts[] = {"0", "-1", "255", "-2147483648", "2147483647"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(IntToString(&values[i]).c_str(), texts[i]);
    EXPECT_STREQ(IntToString(nullptr).c_str(), "");

    EXPECT_TRUE(FitsInByte(0));
    EXPECT_TRUE(FitsInByte(255));
    EXPECT_FALSE(FitsInByte(256));
    EXPECT_FALSE(FitsInByte(0xFFFFFFFFu));
}

TEST(NumberHelpers, ParseLongAndIntValueReadAsTheBoard) {
    struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"26", true, 26},
        {"0x1A", true, 26},
        {"0X1a", true, 26},
        {"120x5", true, 5},  // "0x" inside: read from the third character, as hex
        {"  -42", true, -42},
        {"+7z", true, 7},
        {"2147483647", true, INT32_MAX},
        {"2147483648", true, INT32_MAX},  // clamped, as the 32-bit strtol does
        {"-2147483649", true, INT32_MIN},
        {"0xFFFFFFFF", true, -1},
        {"0x1FFFFFFFF", true, -1},  // 32-bit strtoul saturates
        {"0xzz", false, 99},
        {"abc", false, 99},
        {"", false, 99},
        {"-", false, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t out = 99;
        EXPECT_EQ(ParseLongValue(c.text, out), c.ok);
        EXPECT_EQ(out, c.value);
        // Set back to 99, or a value left by ParseLongValue could hide that ParseIntValue wrote
        // nothing.
        out = 99;
        EXPECT_EQ(ParseIntValue(c.text, out), c.ok);
        EXPECT_EQ(out, c.value);
    }
    int32_t out = 5;
    EXPECT_FALSE(ParseLongValue(nullptr, out));
    EXPECT_EQ(out, 5);
}

TEST(NumberHelpers, ScanUnsigned32WrapsNegativesAndSaturates) {
    // The sign is applied modulo 2^32 after the magnitude is read: -4294967295 gives 4294967296 -
    // 4294967295 = 1. One more and the magnitude itself overflows, so the result saturates and the
    // sign is ignored. "0xg" succeeds with 0, since the zero before the x is a number by itself.
    struct {
        const char* text;
        int base;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"4294967295", 10, true, 4294967295u},
        {"4294967296", 10, true, 4294967295u},
        {"-1", 10, true, 4294967295u},
        {"-4294967295", 10, true, 1u},
        {"-4294967296", 10, true, 4294967295u},
        {" 17\n", 10, true, 17u},
        {"ff", 16, true, 255u},
        {"0xff", 16, true, 255u},
        {"0xg", 16, true, 0u},
        {"x", 16, false, 7u},
        {"\n", 10, false, 7u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t out = 7;
        EXPECT_EQ(ScanUnsigned32(c.text, c.base, &out), c.ok);
        EXPECT_EQ(out, c.value);
    }
}

TEST(NumberHelpers, ParseDoubleValue) {
    double out = 1.5;
    EXPECT_TRUE(ParseDoubleValue("-12.25dBm", out));
    EXPECT_EQ(out, -12.25);
    EXPECT_FALSE(ParseDoubleValue("dBm", out));
    // Still the value from the parse before: a failure leaves the output alone.
    EXPECT_EQ(out, -12.25);
    EXPECT_FALSE(ParseDoubleValue(nullptr, out));
}

TEST(NumberHelpers, SignExtendField) {
    EXPECT_EQ(SignExtendField(0x1F, 5), -1);
    EXPECT_EQ(SignExtendField(0x0F, 5), 15);
    // Bit 4 is the sign of a 5-bit field, so 0x10 becomes 16 - 32 = -16, while 0x0F stays 15.
    EXPECT_EQ(SignExtendField(0x10, 5), -16);
    EXPECT_EQ(SignExtendField(0x800, 12), -2048);
    EXPECT_EQ(SignExtendField(0xFFFFFFFF, 32), -1);
    EXPECT_EQ(SignExtendField(0x7FFFFFFF, 32), INT32_MAX);
    // A value wider than its field that reads negative as a 32-bit word stays
    // as it is: the comparison is signed.
    EXPECT_EQ(SignExtendField(0xFFFFFFF0, 5), static_cast<int32_t>(0xFFFFFFF0));
}

}  // namespace

TEST(NumberHelpers, IndexOfTopBit) {
    // Zero has no top bit and yields 28, the same answer as 0x10000000, so the result alone cannot
    // tell the two apart.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 28},          {1, 0},           {2, 1},           {3, 1},
        {0x0FFFFFFF, 27}, {0x10000000, 28}, {0x80000000, 31}, {0xFFFFFFFF, 31},
    };
    for (const auto& [value, index] : cases) EXPECT_EQ(IndexOfTopBit(value), index) << value;
}

#include "foundation/core/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

TEST(PrefixMatchNoCaseTest, Table) {
    struct Case {
        const char* prefix;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"dhcp", "DHCP_12", true}, {"DHCP", "dhcp", true},
        {"", "anything", true},    {"", "", true},
        {"dhcpx", "dhcp", false},  {"dns", "dhcp", false},
        {"a", "", false},          {nullptr, "x", true},
        {"x", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrefixMatchNoCase(c.prefix, c.text), c.match)
            << (c.prefix ? c.prefix : "(null)") << " / " << (c.text ? c.text : "(null)");
    }
}

TEST(TrimWhitespaceTest, Table) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  name \t", "name"},
        {"\r\n\tinner text\r\n", "inner text"},
        {"a  b", "a  b"},
        {" \t\r\n ", ""},
        {"", ""},
        {"x", "x"},
        {"\vx\f", "\vx\f"},  // only tab, space, CR and LF are blanks
    };
    for (const Case& c : cases) {
        Morvane::string text(c.text);
        EXPECT_STREQ(TrimWhitespace(text).c_str(), c.trimmed);
        EXPECT_STREQ(text.c_str(), c.text);
        // The bounds alone move the same way, over a span that is no C text.
        const std::string padded = std::string(c.text) + "!";
        const char* begin = padded.data();
        const char* end = begin + strlen(c.text);
        TrimBlanks(&begin, &end);
        EXPECT_EQ(std::string(begin, end), c.trimmed);
    }
    EXPECT_STREQ(TrimWhitespace(Morvane::string()).c_str(), "");
}

TEST(ExpandNewlinesTest, EveryLineFeedGetsACarriageReturn) {
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"none", "none"}, {"", ""},
        {"x\r\n", "x\r\r\n"},
    };
    for (const Case& c : cases) {
        Morvane::string text(c.text);
        Morvane::string shared(text);
        ExpandNewlines(text);
        EXPECT_STREQ(text.c_str(), c.expanded);
        EXPECT_EQ(text.Length(), strlen(c.expanded));
        EXPECT_STREQ(shared.c_str(), c.text);
    }
    Morvane::string null_handle;
    ExpandNewlines(null_handle);
    EXPECT_STREQ(null_handle.c_str(), "");
}

TEST(HexTextTest, DigitsAndBytes) {
    const char* text = "aF9z";
    const char* cursor = text;
    EXPECT_EQ(HexDigitValue(&cursor), 0x0a);
    EXPECT_EQ(HexDigitValue(&cursor), 0x0f);
    EXPECT_EQ(HexDigitValue(&cursor), 0x09);
    EXPECT_EQ(HexDigitValue(&cursor), 0);  // not a digit, still moves on
    EXPECT_EQ(cursor, text + 4);
    // The terminator is never passed.
    EXPECT_EQ(HexDigitValue(&cursor), 0);
    EXPECT_EQ(cursor, text + 4);

    cursor = "7Ec";
    EXPECT_EQ(HexByteValue(&cursor), 0x7e);
    EXPECT_EQ(HexByteValue(&cursor), 0xc0);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(HexDigitValue(nullptr), 0);
}

TEST(HexTextTest, HexToBytesTable) {
    struct Case {
        const char* text;
        size_t count;
        uint8_t bytes[4];
    };
    const Case cases[] = {
        {"0aFf", 2, {0x0a, 0xff}},
        {"abc", 2, {0xab, 0x0c}},
        {"z1g2", 2, {0x01, 0x02}},
        {"7", 1, {0x07}},
        {"", 0, {}},
        {"DeadBeef", 4, {0xde, 0xad, 0xbe, 0xef}},
    };
    for (const Case& c : cases) {
        uint8_t out[6];
        memset(out, 0x5a, sizeof(out));
        HexToBytes(out, c.text);
        EXPECT_EQ(memcmp(out, c.bytes, c.count), 0) << c.text;
        EXPECT_EQ(out[c.count], 0x5a) << c.text;
    }
}

TEST(EvalPolynomialTest, Horner) {
    const float constant[] = {2.5f};
    EXPECT_FLOAT_EQ(EvalPolynomial(1, constant, 100), 2.5f);
    // 1 - 2x + 3x^2 at x = -2: 1 + 4 + 12
    const float quadratic[] = {1.0f, -2.0f, 3.0f};
    EXPECT_FLOAT_EQ(EvalPolynomial(3, quadratic, -2), 17.0f);
    EXPECT_FLOAT_EQ(EvalPolynomial(3, quadratic, 0), 1.0f);
    EXPECT_FLOAT_EQ(EvalPolynomial(0, quadratic, 5), 0.0f);
}

TEST(NowSecondsTest, FollowsTheCalendarClock) {
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    uint32_t now = NowSeconds();
    uint32_t after = static_cast<uint32_t>(time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

}  // namespace

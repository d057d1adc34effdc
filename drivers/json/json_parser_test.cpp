/*
 * Checks the JSON parser and writer against fixed texts and against each other. Tables of short
 * texts go through CheckCases, which parses a text and compares the kind and the compact form, so
 * those rows depend on the writer as well. The writer tests therefore start from values built
 * directly and compare the bytes with literals and with printf. Nesting depth, texts given by
 * length and the closeness of reals have checks of their own.
 */
#include "drivers/json/json_parser.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/json/json_value.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

JsonValue Parse(const std::string& text) { return JsonParser::Parse(text.c_str()); }

// One text, and either the kind and compact text it reads as, or nullptr
// for a JsonParseException.
struct ParseCase {
    const char* text;
    // Looked at only for a text that parses; the failing rows put TypeNull here as a filler.
    JsonValue::Type type;
    const char* compact;
};

void CheckCases(const ParseCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ParseCase& c = cases[i];
        if (!c.compact) {
            EXPECT_THROW(JsonParser::Parse(c.text), JsonParseException) << c.text;
            continue;
        }
        try {
            const JsonValue value = JsonParser::Parse(c.text);
            // The kind is compared apart from the text because the text alone does not give it: a
            // real 0 and an unsigned 0 are both written as 0.
            EXPECT_EQ(value.GetType(), c.type) << c.text;
            EXPECT_EQ(value.ToCompactText(), c.compact) << c.text;
        } catch (const JsonException& e) {
            ADD_FAILURE() << c.text << ": " << e.what();
        }
    }
}

// A comma may come after an element but not instead of one: [1,2,] passes since ParseArray looks
// for the bracket before each element, and [1,,2] fails as the second comma reaches ParseValue.
// The last rows hold a whole value followed by more text, which Parse refuses once the value is
// read.
TEST(JsonParser, Containers) {
    const ParseCase cases[] = {
        {"[1,2,]", JsonValue::TypeArray, "[1,2]"},
        {"{'a':1,}", JsonValue::TypeObject, "{\"a\":1}"},
        {"[]", JsonValue::TypeArray, "[]"},
        {" [ ] ", JsonValue::TypeArray, "[]"},
        {"{ }", JsonValue::TypeObject, "{}"},
        {"[[],{},[[1]]]", JsonValue::TypeArray, "[[],{},[[1]]]"},
        {"{\"a\" : [1, {\"b\" :null}] , 'c':'d'}", JsonValue::TypeObject,
         "{\"a\":[1,{\"b\":null}],\"c\":\"d\"}"},
        // A repeated name takes the later value and keeps its first place.
        {"{\"b\":1,\"a\":2,\"b\":3}", JsonValue::TypeObject, "{\"b\":3,\"a\":2}"},
        // A name ends at its first zero byte, so these two are one.
        {"{\"a\\u0000b\":1,\"a\":2}", JsonValue::TypeObject, "{\"a\":2}"},
        {"[,]", JsonValue::TypeNull, nullptr},
        {"[,1]", JsonValue::TypeNull, nullptr},
        {"[1,,2]", JsonValue::TypeNull, nullptr},
        {"[1 2]", JsonValue::TypeNull, nullptr},
        {"[1", JsonValue::TypeNull, nullptr},
        {"[1,", JsonValue::TypeNull, nullptr},
        {"[", JsonValue::TypeNull, nullptr},
        {"]", JsonValue::TypeNull, nullptr},
        {"{,}", JsonValue::TypeNull, nullptr},
        {"{a:1}", JsonValue::TypeNull, nullptr},
        {"{\"a\" 1}", JsonValue::TypeNull, nullptr},
        {"{\"a\":}", JsonValue::TypeNull, nullptr},
        {"{\"a\":1 \"b\":2}", JsonValue::TypeNull, nullptr},
        {"{\"a\":1", JsonValue::TypeNull, nullptr},
        {"{1:1}", JsonValue::TypeNull, nullptr},
        {"[1]]", JsonValue::TypeNull, nullptr},
        {"[1] [2]", JsonValue::TypeNull, nullptr},
    };
    CheckCases(cases, std::size(cases));
}

TEST(JsonParser, LiteralsBlanksAndComments) {
    const ParseCase cases[] = {
        {"true", JsonValue::TypeBool, "true"},
        {"false", JsonValue::TypeBool, "false"},
        {"null", JsonValue::TypeNull, "null"},
        {"\t\n\v\f\r null \r\n", JsonValue::TypeNull, "null"},
        {"// line\n5", JsonValue::TypeUInt, "5"},
        {"// line\r5", JsonValue::TypeUInt, "5"},
        {"5 /* block */", JsonValue::TypeUInt, "5"},
        {"/* a */ /* b */ 5 // end", JsonValue::TypeUInt, "5"},
        {"[1 /* in */ , // there\n 2 ]", JsonValue::TypeArray, "[1,2]"},
        {"/***/5/**//**/", JsonValue::TypeUInt, "5"},
        {"5 /* open", JsonValue::TypeNull, nullptr},
        {"5 /* open *", JsonValue::TypeNull, nullptr},
        {"/*/ 5", JsonValue::TypeNull, nullptr},
        {"/5", JsonValue::TypeNull, nullptr},
        {"5 /", JsonValue::TypeNull, nullptr},
        {"5 / 5", JsonValue::TypeNull, nullptr},
        {"// only a comment", JsonValue::TypeNull, nullptr},
        {"", JsonValue::TypeNull, nullptr},
        {" \n ", JsonValue::TypeNull, nullptr},
        {"truex", JsonValue::TypeNull, nullptr},
        {"[truex]", JsonValue::TypeNull, nullptr},
        {"tru", JsonValue::TypeNull, nullptr},
        {"nul", JsonValue::TypeNull, nullptr},
        {"True", JsonValue::TypeNull, nullptr},
        {"fals e", JsonValue::TypeNull, nullptr},
        {"undefined", JsonValue::TypeNull, nullptr},
        {"bare", JsonValue::TypeNull, nullptr},
    };
    CheckCases(cases, std::size(cases));
}

TEST(JsonParser, Strings) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"\"a'b\"", "a'b"},
        {"'a\"b'", "a\"b"},
        {"\"\\\"\\'\\/\\\\\"", "\"'/\\"},
        {"'\\b\\f\\n\\r\\t'", "\b\f\n\r\t"},
        {"\"\\u0041\"", "A"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u07FF\"", "\xDF\xBF"},
        {"\"\\u0800\"", "\xE0\xA0\x80"},
        {"\"\\u20ac\"", "\xE2\x82\xAC"},
        {"\"\\uFFFF\"", "\xEF\xBF\xBF"},
        // Surrogates one by one, never joined.
        {"\"\\ud83d\\ude00\"", "\xED\xA0\xBD\xED\xB8\x80"},
        {"\"\\u0000x\"", std::string("\0x", 2)},
        // Control bytes and high bytes as they are.
        {"\"\x01\t\x7f\xff\"", "\x01\t\x7f\xff"},
        {"\"\"", ""},
    };
    for (const auto& c : cases) {
        const JsonValue value = JsonParser::Parse(c.text);
        ASSERT_EQ(value.GetType(), JsonValue::TypeString) << c.text;
        EXPECT_EQ(value.AsString(), c.bytes) << c.text;
    }
    const ParseCase failures[] = {
        {"\"abc", JsonValue::TypeNull, nullptr},
        {"'abc\"", JsonValue::TypeNull, nullptr},
        {"\"\\x\"", JsonValue::TypeNull, nullptr},
        {"\"\\U0041\"", JsonValue::TypeNull, nullptr},
        {"\"\\u12g4\"", JsonValue::TypeNull, nullptr},
        {"\"\\u12\"", JsonValue::TypeNull, nullptr},
        {"\"\\", JsonValue::TypeNull, nullptr},
        {"\"\\u00", JsonValue::TypeNull, nullptr},
    };
    CheckCases(failures, std::size(failures));
}

TEST(JsonParser, Numbers) {
    // The kind matters as much as the value. A number that comes out whole and in range becomes an
    // integer, so 2.0 and 1.5e1 are UInt; a negative one is Int, and -0 falls back to UInt. Past
    // the integer range it turns Real: 1e19 still fits 64 bits unsigned, while 2e19 and -1e19 do
    // not fit their side.
    const ParseCase cases[] = {
        {"0", JsonValue::TypeUInt, "0"},
        {"+5", JsonValue::TypeUInt, "5"},
        {"-5", JsonValue::TypeInt, "-5"},
        {"-0", JsonValue::TypeUInt, "0"},
        {"-0.0", JsonValue::TypeUInt, "0"},
        {"007", JsonValue::TypeUInt, "7"},
        {"0x1F", JsonValue::TypeUInt, "31"},
        {"0X1f", JsonValue::TypeUInt, "31"},
        {"-0x10", JsonValue::TypeInt, "-16"},
        {"0x", JsonValue::TypeUInt, "0"},
        {"0xFFFFFFFFFFFFFFFF", JsonValue::TypeUInt, "18446744073709551615"},
        {"0x10000000000000001", JsonValue::TypeUInt, "1"},  // higher bits shifted out
        {"-0x8000000000000000", JsonValue::TypeInt, "-9223372036854775808"},
        {"-0xFFFFFFFFFFFFFFFF", JsonValue::TypeUInt, "1"},
        {"0x1p", JsonValue::TypeNull, nullptr},
        {"2.0", JsonValue::TypeUInt, "2"},
        {"1e2", JsonValue::TypeUInt, "100"},
        {"1.5e1", JsonValue::TypeUInt, "15"},
        {"100e-2", JsonValue::TypeUInt, "1"},
        {"-2.5E+1", JsonValue::TypeInt, "-25"},
        {"2.50", JsonValue::TypeReal, "2.5"},
        {"1e-2", JsonValue::TypeReal, "0.01"},
        {"15e-1", JsonValue::TypeReal, "1.5"},
        {"1e19", JsonValue::TypeUInt, "10000000000000000000"},
        {"1e20", JsonValue::TypeReal, "1e20"},
        {"2e19", JsonValue::TypeReal, "2e19"},
        {"-1e18", JsonValue::TypeInt, "-1000000000000000000"},
        {"-1e19", JsonValue::TypeReal, "-1e19"},
        // 2^64 - 1: its twentieth digit meets a full mantissa and is lost.
        {"18446744073709551615", JsonValue::TypeReal, "1.844674407370955e19"},
        {"18446744073709551610", JsonValue::TypeUInt, "18446744073709551610"},
        {"-9223372036854775808", JsonValue::TypeInt, "-9223372036854775808"},
        {"-9223372036854775809", JsonValue::TypeReal, "-9.223372036854776e18"},
        {"184467440737095516150000", JsonValue::TypeReal, "1.844674407370955e23"},
        {"0.00000000000000000000000", JsonValue::TypeUInt, "0"},
        {"0e999", JsonValue::TypeUInt, "0"},
        {"1e400", JsonValue::TypeReal, "9e999"},
        {"-1e400", JsonValue::TypeReal, "-9e999"},
        {"1e-400", JsonValue::TypeReal, "0"},
        // Exponent digits saturate at 999 rather than overflow.
        {"1e99999999999999999999999", JsonValue::TypeReal, "9e999"},
        {"1e-99999999999999999999999", JsonValue::TypeReal, "0"},
        {"1e0000000000000000000000002", JsonValue::TypeUInt, "100"},
        {"1e308", JsonValue::TypeReal, "1e308"},
        // Below 1e-290 the scale is applied in two steps, which costs this one an ulp.
        {"1e-300", JsonValue::TypeReal, "9.999999999999999e-301"},
        {"1e-290", JsonValue::TypeReal, "1e-290"},
        {"2.2250738585072014e-308", JsonValue::TypeReal, "2.225073858507201e-308"},
        {"[-]", JsonValue::TypeArray, "[0]"},
        {"[+]", JsonValue::TypeArray, "[0]"},
        {"[1e]", JsonValue::TypeArray, "[1]"},
        {"[1e+,2]", JsonValue::TypeArray, "[1,2]"},
        {"-", JsonValue::TypeUInt, "0"},
        {"1ex", JsonValue::TypeNull, nullptr},
        {"1e", JsonValue::TypeNull, nullptr},
        {"1e-", JsonValue::TypeNull, nullptr},
        {"1.2.3", JsonValue::TypeNull, nullptr},
        {"1..", JsonValue::TypeNull, nullptr},
        {"--1", JsonValue::TypeNull, nullptr},
        {"1 2", JsonValue::TypeNull, nullptr},
        {".5", JsonValue::TypeNull, nullptr},
    };
    // Rows such as [1e+,2] need the brackets: the parser wants one more byte after the exponent
    // mark and its sign, and the comma serves as it. 1e- alone has none and throws.
    CheckCases(cases, std::size(cases));

    // Reals exactly where the one pow gives the correctly rounded result.
    const std::pair<const char*, double> reals[] = {
        {"0.1", 0.1},   {"0.5", 0.5},    {"-2.75", -2.75},  {"1e-20", 1e-20},
        {"1e22", 1e22}, {"1e400", kInf}, {"-1e400", -kInf},
    };
    // Exact equality is asked of short mantissas, which take a single product: 1e22 is 1 * 10^22,
    // the last power of ten a double holds exactly. The two 1e400 rows never reach pow, since
    // their exponent is past 308.
    for (const auto& [text, expected] : reals) {
        const JsonValue value = JsonParser::Parse(text);
        EXPECT_EQ(value.GetType(), JsonValue::TypeReal) << text;
        EXPECT_EQ(value.AsDouble(), expected) << text;
    }
    const std::pair<const char*, double> near[] = {
        {"123456.789", 123456.789},
        {"3.141592653589793", 3.141592653589793},
        {"-1.7976931348623157e308", -1.7976931348623157e308},
        {"1e300", 1e300},
        {"1e308", 1e308},
        {"0.30000000000000000000000000000000000001", 0.3},
    };
    // These take more than one rounding, so the last bits may differ: 123456.789 is summed from
    // two parts, and 1e300 is scaled in two steps. The tolerance is relative, 1e-15 of the value,
    // as no fixed one could suit both 0.3 and 1e308.
    for (const auto& [text, expected] : near) {
        const double got = JsonParser::Parse(text).AsDouble();
        EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-15) << text;
    }
}

// Arrays and objects share one depth count, so 256 is tried with each alone and then with one
// array around 256 objects, which makes 257.
TEST(JsonParser, NestingIsBounded) {
    const std::string deepest = std::string(256, '[') + std::string(256, ']');
    EXPECT_EQ(Parse(deepest).GetType(), JsonValue::TypeArray);
    const std::string deeper = std::string(257, '[') + std::string(257, ']');
    EXPECT_THROW(Parse(deeper), JsonParseException);
    std::string objects;
    for (int i = 0; i < 256; ++i) objects += "{'a':";
    EXPECT_EQ(Parse(objects + "1" + std::string(256, '}')).GetType(), JsonValue::TypeObject);
    EXPECT_THROW(Parse("[" + objects + "1" + std::string(256, '}') + "]"), JsonParseException);
    // The bound is on depth, not on count.
    std::string wide = "[";
    // Each element goes two levels down and comes back. If the closing brackets did not lower the
    // count, it would pass 256 within the first 128 elements.
    for (int i = 0; i < 1000; ++i) wide += "[[]],";
    EXPECT_EQ(Parse(wide + "]").Size(), 1000u);
    // Far beyond the bound: an exception, not a stack overflow.
    EXPECT_THROW(Parse(std::string(1000000, '[')), JsonParseException);
}

TEST(JsonParser, ParseWithLength) {
    // The length decides where these texts end, and bytes after it must not count: with length 3,
    // 0x12 is 0x1, or 1.
    EXPECT_EQ(JsonParser::Parse("[1] trailing", 3).ToCompactText(), "[1]");
    EXPECT_EQ(JsonParser::Parse("12", 1).AsInt(), 1);
    EXPECT_EQ(JsonParser::Parse("0x12", 3).AsInt(), 1);
    EXPECT_THROW(JsonParser::Parse("1e5", 2), JsonParseException);  // ends right after the e
    EXPECT_EQ(JsonParser::Parse("'ab' ", 5).AsString(), "ab");
    EXPECT_EQ(JsonParser::Parse("1 // c", 6).AsInt(), 1);
    EXPECT_THROW(JsonParser::Parse("'ab'", 3), JsonParseException);
    // Length 8 cuts off the final slash, so the block comment is still open; a line comment, as
    // above, may simply run out.
    EXPECT_THROW(JsonParser::Parse("1 /* c */", 8), JsonParseException);
    EXPECT_THROW(JsonParser::Parse("", 0), JsonParseException);
    // A zero byte ends the text; what it leaves unread is left over.
    EXPECT_THROW(JsonParser::Parse("1\0", 2), JsonParseException);
    EXPECT_THROW(JsonParser::Parse("[1\0]", 4), JsonParseException);
    EXPECT_THROW(JsonParser::Parse(nullptr), JsonParseException);
}

TEST(JsonParser, FailureLeavesTheTextAlone) {
    // The text fails only at nope, after numbers and an escape have been read, so any decoding
    // done in place would show up in the comparison.
    char text[] = "{\"a\": [1, 2, \"\\u00e9\", nope]}";
    const std::string before = text;
    EXPECT_THROW(JsonParser::Parse(text), JsonParseException);
    EXPECT_EQ(before, text);
}

TEST(JsonWriter, ScalarsByteForByte) {
    // Scalars with the exact bytes they are written as. JSON has no infinity or not-a-number, so
    // the writer uses numbers too large for a double: 9e999 has an exponent past 308 and reads
    // back as infinity. -0.0 keeps its sign and 2.0 loses its point, so the latter reads back as
    // an integer.
    const std::pair<JsonValue, const char*> cases[] = {
        {JsonValue(), "null"},
        {JsonValue(true), "true"},
        {JsonValue(false), "false"},
        {JsonValue(0u), "0"},
        {JsonValue(UINT64_MAX), "18446744073709551615"},
        {JsonValue(INT64_MIN), "-9223372036854775808"},
        {JsonValue(-1), "-1"},
        {JsonValue(1e20), "1e20"},
        {JsonValue(1e100), "1e100"},
        {JsonValue(-1.5e300), "-1.5e300"},
        {JsonValue(1e-5), "1e-05"},
        {JsonValue(1.25e-300), "1.25e-300"},
        {JsonValue(0.5), "0.5"},
        {JsonValue(0.1), "0.1"},
        {JsonValue(-0.0), "-0"},
        {JsonValue(2.0), "2"},
        {JsonValue(1.0 / 3.0), "0.3333333333333333"},
        {JsonValue(123456789012345678.0), "1.234567890123457e17"},
        {JsonValue(std::nan("")), "8e888"},
        {JsonValue(kInf), "9e999"},
        {JsonValue(-kInf), "-9e999"},
        {JsonValue(std::string("\t\x01")), "\"\\t\\u0001\""},
        {JsonValue("\"\\/\b\f\n\r\t\x1f\x7f\xc3\xa9"),
         "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u001f\x7f\xc3\xa9\""},
        {JsonValue("\x0b\x1a"), "\"\\u000b\\u001a\""},
        {JsonValue(std::string("a\0b", 3)), "\"a\""},  // up to the first zero byte
        {JsonValue(""), "\"\""},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(value.ToCompactText(), text);
        EXPECT_EQ(value.ToPrettyText(), text);
    }
    EXPECT_EQ(JsonQuoteText("say \"hi\"\n"), "\"say \\\"hi\\\"\\n\"");
    EXPECT_EQ(JsonQuoteText(""), "\"\"");
    // Not-a-number comes back as plus infinity.
    EXPECT_EQ(JsonParser::Parse(JsonValue(std::nan("")).ToCompactText().c_str()).AsDouble(), kInf);
}

TEST(JsonWriter, CompactAndIndentedForms) {
    // Empty containers stand next to filled ones, as the two are laid out differently, and the
    // nesting of arrays in objects and objects in arrays shows that the indent follows the depth
    // and not the kind.
    const JsonValue value = JsonParser::Parse(
        "{'a': 1, 'b': [true], 'empty': [], 'none': {}, "
        "'nested': {'list': [[1, 2], [], {'x': 'y'}], 'n': -0.5}}");
    EXPECT_EQ(value.ToCompactText(),
              "{\"a\":1,\"b\":[true],\"empty\":[],\"none\":{},"
              "\"nested\":{\"list\":[[1,2],[],{\"x\":\"y\"}],\"n\":-0.5}}");
    const char* pretty =
        "{\n"
        "\t\"a\": 1,\n"
        "\t\"b\": [\n"
        "\t\ttrue\n"
        "\t],\n"
        "\t\"empty\": [ ],\n"
        "\t\"none\": { },\n"
        "\t\"nested\": {\n"
        "\t\t\"list\": [\n"
        "\t\t\t[\n"
        "\t\t\t\t1,\n"
        "\t\t\t\t2\n"
        "\t\t\t],\n"
        "\t\t\t[ ],\n"
        "\t\t\t{\n"
        "\t\t\t\t\"x\": \"y\"\n"
        "\t\t\t}\n"
        "\t\t],\n"
        "\t\t\"n\": -0.5\n"
        "\t}\n"
        "}";
    EXPECT_EQ(value.ToPrettyText(), pretty);

    // The example of the format: a = 1 and b = [true].
    EXPECT_EQ(JsonParser::Parse("{\"a\":1,\"b\":[true]}").ToPrettyText(),
              "{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue\n\t]\n}");
    EXPECT_EQ(JsonValue(JsonValue::TypeArray).ToPrettyText(), "[ ]");
    EXPECT_EQ(JsonValue(JsonValue::TypeObject).ToPrettyText(), "{ }");
    EXPECT_EQ(JsonValue(JsonValue::TypeArray).ToCompactText(), "[]");
    EXPECT_EQ(JsonParser::Parse("[[]]").ToPrettyText(), "[\n\t[ ]\n]");
    // Names are escaped as strings are.
    EXPECT_EQ(JsonParser::Parse("{'a\"\\n':0}").ToCompactText(), "{\"a\\\"\\n\":0}");

    std::ostringstream compact, indented;
    value.WriteCompact(compact);
    value.WritePretty(indented);
    EXPECT_EQ(compact.str(), value.ToCompactText());
    EXPECT_EQ(indented.str(), pretty);
}

TEST(JsonWriter, WrittenTextsReadBackEqual) {
    // Integers at the limits are in here: 18446744073709551610 is the largest one the parser keeps
    // whole from decimal digits, and -9223372036854775808 the smallest. Sixteen digits do not tell
    // every double apart, so a real added here may read back as its neighbour.
    const char* texts[] = {
        "{'name': 'modem', 'asn': 65001, 'peers': [{'ip': '10.0.0.1', 'weight': -3}], "
        "'ratio': 0.25, 'big': 18446744073709551610, 'small': -9223372036854775808, "
        "'on': true, 'off': false, 'nothing': null, 'esc': '\\t\\u0001\\u00e9\"', "
        "'deep': [[[[{}]]]], 'empty': ''}",
        "[1e300, -1e-300, 0.1, 123456.789, 1e20, 3.5e-7]",
        "[]",
        "'just a string'",
    };
    for (const char* text : texts) {
        const JsonValue value = JsonParser::Parse(text);
        // The temporary string lives until the end of the full expression, so c_str() stays good
        // while the parser reads it.
        EXPECT_TRUE(JsonParser::Parse(value.ToCompactText().c_str()) == value) << text;
        EXPECT_TRUE(JsonParser::Parse(value.ToPrettyText().c_str()) == value) << text;
        EXPECT_EQ(JsonParser::Parse(value.ToPrettyText().c_str()).ToCompactText(),
                  value.ToCompactText())
            << text;
    }
}

}  // namespace

// The real form is "%.16lg" with the exponent's plus sign removed: checked
// against the C library's own printf over doubles of every exponent.
TEST(JsonWriter, RealsAsPrintfWritesThem) {
    // A fixed seed makes each run test the same values, so a failure can be repeated.
    std::mt19937_64 random(8122);
    // %.16lg changes form where the decimal exponent reaches 16 or falls below -4, so 1e15 and
    // 1e16, 1e-4 and 1e-5 stand on either side. 5e-324 is the smallest double above zero, and
    // 9007199254740993, which is 2^53 + 1, has no double of its own.
    std::vector<double> values = {0.0,     -0.0,     1.0,
                                  0.1,     1e15,     1e16,
                                  1e17,    1e-4,     1e-5,
                                  123.456, 5e-324,   2.2250738585072014e-308,
                                  DBL_MAX, -DBL_MAX, 9007199254740993.0};
    for (int i = 0; i < 20000; ++i) {
        // Random bits spread the values over all exponents, which a random range would not do.
        const uint64_t bits = random();
        double value;
        memcpy(&value, &bits, sizeof value);
        // Infinities and not-a-number have forms of their own in the writer, unlike printf's.
        if (std::isfinite(value)) values.push_back(value);
        // Adds short everyday numbers from 0 to 1999.999, which random bits hardly ever give.
        values.push_back(double(random() % 2000000) / 1000.0);
    }
    for (const double value : values) {
        char text[64];
        snprintf(text, sizeof text, "%.16lg", value);
        std::string expected = text;
        // The one plus sign this format can write is the exponent's: 1e+20 becomes 1e20, while the
        // minus in 1e-05 stays.
        const size_t plus = expected.find('+');
        if (plus != std::string::npos) expected.erase(plus, 1);
        ASSERT_EQ(JsonValue(value).ToCompactText(), expected) << text;
    }
}

/*
 * Checks what predicate texts become: the intervals on the rule, the trace lines and the return
 * value. Load runs a single processor over a group with one key and gathers these three results,
 * which the table tests compare case by case. The remaining tests cover matching through masked
 * intervals on a fully loaded rule, the 400-character limit, and the helper functions called
 * directly at their limits.
 */
#include "qos/classify/rule_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "qos/classify/mssg_processor.h"
#include "qos/classify/rule.h"

namespace Morvane {
namespace {

// The intervals one predicate holds, joined by " | ".
std::string IntervalsOf(const Rule& rule, int predicate) {
    // The order of the list is kept, so a comparison also checks that intervals ascend and that
    // neighbours were merged.
    std::string text;
    for (const IntervalIntf* interval : rule.GetIntervals(predicate)) {
        if (!text.empty()) text += " | ";
        text += interval->ToString().c_str();
    }
    return text;
}

struct Loaded {
    // What the processor's Reload returned; true does not mean that an interval was added, since
    // skipped keys and items also succeed.
    bool ok;
    std::string intervals;  // of the asked predicate
    std::string traces;     // every trace line, "[level]text"
};

// Runs the predicate's processor over a group holding one key.
Loaded Load(int predicate, const char* key, const char* value) {
    // The capture has to exist before the processor runs, or its trace lines would be missed.
    Testing::TraceCapture capture;
    Group group("RULE_1");
    group.SetValue(key, value);
    Rule rule(true, false, 1, kUndefined);
    Loaded out;
    // Calls the processor directly and not Rule::Reload, so other predicates stay out of it and a
    // rule left without intervals is no failure.
    out.ok = GetProcessor(predicate, false)->Reload(&rule, &group);
    out.intervals = IntervalsOf(rule, predicate);
    out.traces = capture.tagged();
    return out;
}

// These texts must load without a trace line. The numeric cases go through both mask forms: 100
// under 0xFFFFFFF0 is a prefix and becomes the range [96, 111], whereas 0x10 under 0xF0 stays a
// masked interval. For SVN_ID, 5 under 0xFFFF0001 keeps only bit 0 and reads "1 & 0XFFFF0001", and
// 40000_1 gives 40000 * 65536 + 1 = 2621440001, which needs the top bit of the unsigned value.
TEST(RuleParser, ItemsBecomeIntervals) {
    struct Case {
        int predicate;
        const char* key;
        const char* value;
        // Expected text in the form of IntervalsOf. For a key that mixes families, it names only
        // the addresses of the processor's own family.
        const char* intervals;
    } cases[] = {
        {kDestPort, "DEST_PORT", "EQUAL 1-5,7,10-20", "[1, 5] | 7 | [10, 20]"},
        {kDestPort, "DEST_PORT", "eQuAl 80", "80"},
        {kDestPort, "DEST_PORT", "EQUAL 0,1", "< 2"},  // [0, 1]: no order check behind 0
        {kDestPort, "DEST_PORT", "EQUAL\t0x10,030\n", "16 | 24"},  // hex and octal, blanks
        {kDestPort, "DEST_PORT", "EQUAL 1, 2", "0 & 0X2"},         // the blank ends the list
        {kDestPort, "DEST_PORT", "NOT_EQUAL 80", "< 80 | > 80"},
        {kDestPort, "DEST_PORT", "NOT_EQUAL 0-9,4000000000-4294967295", "[10, 3999999999]"},
        {kDestPort, "DEST_PORT", "EQUAL 9-3", "[3, 9]"},
        {kDestPort, "DEST_PORT", "EQUAL 0x10 0xF0", "16 & 0XF0"},
        {kDestPort, "DEST_PORT", "NOT_EQUAL 0x10 0xF0", "16 & 0XF0"},   // the flag negates
        {kDestPort, "DEST_PORT", "EQUAL 100 0xFFFFFFF0", "[96, 111]"},  // a prefix mask
        {kDestPort, "DEST_PORT", "EQUAL 5 0", "all space"},
        {kDestPort, "DEST_PORT", "EQUAL 5 0xFFFFFFFF", "5"},
        // Unsigned 32-bit conversion: the top bit set reads as written, beyond
        // 32 bits as 0xFFFFFFFF, negative texts as their two's complement.
        {kSvnId, "SVN_ID", "EQUAL 0x80000000", "2147483648"},
        {kSvnId, "SVN_ID", "EQUAL 0x00050000 0xFFFF0000", "[327680, 393215]"},
        {kSvnId, "SVN_ID", "EQUAL 5 0xFFFF0001", "1 & 0XFFFF0001"},
        {kSvnId, "SVN_ID", "EQUAL 99999999999", "4294967295"},
        {kSvnId, "SVN_ID", "EQUAL -16", "4294967280"},
        {kSvnId, "SVN_ID", "EQUAL 5_100", "327780"},
        {kSvnId, "SVN_ID", "EQUAL 40000_1", "2621440001"},
        {kSvnId, "SVN_ID", "EQUAL 1_2,3_4", "65538 | 196612"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3 255.255.255.0", "[10.1.2.0, 10.1.2.255]"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3", "10.1.2.3"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL INET;10.1.2.3,10.9.0.0 INET;255.255.0.0",
         "[10.1.0.0, 10.1.255.255] | [10.9.0.0, 10.9.255.255]"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3,2001:db8::1", "10.1.2.3"},
        {kSrcIpv6, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3,2001:db8::1",
         "0x20010db8000000000000000000000001"},
        {kSrcIpv6, "SOURCE_IP_ADDR", "EQUAL 2001:db8::1 64",
         "[0x20010db8000000000000000000000000, 0x20010db80000000000000000ffffffff]"
         "" /* placeholder replaced below */},
        {kSrcIpv6, "SOURCE_IP_ADDR", "EQUAL INET6;2001:db8::5 ffff:ffff::",
         "[0x20010db8000000000000000000000000, 0x20010db8ffffffffffffffffffffffff]"},
        {kDestMac, "DEST_MAC_ADDR", "EQUAL 00:11:22:33:44:55 ff:ff:ff:00:00:00",
         "00:11:22:00:00:00 & ff:ff:ff:00:00:00"},
        {kDestMac, "DEST_MAC_ADDR", "EQUAL 0:1:2:3:4:5,a:b:c:d:e:f",
         "00:01:02:03:04:05 | 0a:0b:0c:0d:0e:0f"},
        // A MAC mask is 48 bits of a 64-bit value, so it always masks.
        {kDestMac, "DEST_MAC_ADDR", "EQUAL 0:1:2:3:4:5 ff:ff:ff:ff:ff:ff",
         "00:01:02:03:04:05 & ff:ff:ff:ff:ff:ff"},
    };
    for (Case& c : cases) {
        std::string want = c.intervals;
        // Prefix length 64 fixes the upper half of the address and frees the lower one, so the
        // upper bound ends in sixteen f digits.
        if (std::string(c.value) == "EQUAL 2001:db8::1 64")
            want = "[0x20010db8000000000000000000000000, 0x20010db800000000ffffffffffffffff]";
        const Loaded got = Load(c.predicate, c.key, c.value);
        EXPECT_TRUE(got.ok) << c.value << "\n" << got.traces;
        // Also proves that addresses of the other family are skipped silently.
        EXPECT_EQ(got.traces, "") << c.value;
        EXPECT_EQ(got.intervals, want) << c.value;
    }
}

// Both operators print the same "16 & 0XF0", so only asking the intervals for values shows that
// the flag differs.
TEST(RuleParser, MaskedIntervalsMatchAsTheOperatorSays) {
    Group group("RULE_1");
    group.SetValue("DEST_PORT", "EQUAL 0x10 0xF0");
    group.SetValue("SOURCE_PORT", "NOT_EQUAL 0x10 0xF0");
    Rule rule(false, false, 1, kUndefined);
    // Must stop the test on failure, because front() on an empty list below would be undefined.
    ASSERT_TRUE(rule.Reload(&group));
    const IntervalIntf* equal = rule.GetIntervals(kDestPort).front();
    const IntervalIntf* not_equal = rule.GetIntervals(kSrcPort).front();
    // Under 0xF0 these give 0x10: 16 and 31 differ only in the low four bits, and 0x1F10 adds bits
    // above the mask.
    for (uint32_t v : {16u, 31u, 0x1F10u}) {
        EXPECT_TRUE(equal->ContainsValue(&v));
        EXPECT_FALSE(not_equal->ContainsValue(&v));
    }
    // The values next to the matching block: 15 & 0xF0 is 0 and 32 & 0xF0 is 0x20.
    for (uint32_t v : {15u, 32u}) {
        EXPECT_FALSE(equal->ContainsValue(&v));
        EXPECT_TRUE(not_equal->ContainsValue(&v));
    }
}

// Numbers out of order are stopped by the parser's own check, addresses by Rule::AddPredicate,
// hence the two different texts. Each failure inside the list ends with the "syntax error in loop"
// line of MssgProcessor::Reload, while a bad operator or a missing list is reported before the
// loop starts. The address cases come in pairs to show that a malformed item fails only the
// processor of the family it resembles.
TEST(RuleParser, FailuresAndTheirTexts) {
    const std::string not_defined = "[0]Rule is not well defined\n";
    struct Case {
        int predicate;
        const char* key;
        const char* value;
        bool ok;  // state 3 keeps loading, everything else fails the rule
        // Compared as a whole, so the order of the lines and their level tags count too: lines
        // from TracePrintf carry [-1], the parser's error reports [0].
        std::string traces;
    } cases[] = {
        {kDestPort, "DEST_PORT", "EQUAL 1-5,6", false,
         "[-1]Incorrect option files: ranges should be asending and non-consecutive, 5, 6\n"
         "[0]syntax error in loop DEST_PORT\n"},
        {kDestPort, "DEST_PORT", "EQUAL 10,5", false,
         "[-1]Incorrect option files: ranges should be asending and non-consecutive, 10, 5\n"
         "[0]syntax error in loop DEST_PORT\n"},
        {kDestPort, "DEST_PORT", "EQUALS 80", false, not_defined},
        {kDestPort, "DEST_PORT", "EQUAL", false, not_defined},
        {kDestPort, "DEST_PORT", "", false, not_defined},
        {kDestPort, "DEST_PORT", "EQUAL 80x", false, "[0]syntax error in loop DEST_PORT\n"},
        {kDestPort, "DEST_PORT", "EQUAL 80-", false, "[0]syntax error in loop DEST_PORT\n"},
        {kDestPort, "DEST_PORT", "EQUAL http", false, "[0]syntax error in loop DEST_PORT\n"},
        {kDestPort, "DEST_PORT", "EQUAL 1,,2", false, "[0]syntax error in loop DEST_PORT\n"},
        {kDestPort, "DEST_PORT", "EQUAL ,1", false, "[0]syntax error in loop DEST_PORT\n"},
        {kDestPort, "DEST_PORT", "EQUAL 1,", true, ""},
        // A non-digit side leaves the text before the underscore.
        {kSvnId, "SVN_ID", "EQUAL 5_x", true,
         "[-1]RuleParser::GetCombinedId: non-digit in token\n"},
        {kSvnId, "SVN_ID", "EQUAL _5", false,
         "[-1]RuleParser::GetCombinedId: non-digit in token\n"
         "[0]syntax error in loop SVN_ID\n"},
        // The IPv4 pass over an IPv4 mask with a non-prefix form.
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3 255.0.255.0", false,
         "[0]syntax error in loop SOURCE_IP_ADDR\n"},
        // The IPv6 pass ignores a key with an IPv4 mask, the IPv4 pass one with a prefix length.
        {kSrcIpv6, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3 255.255.255.0", true, not_defined},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 2001:db8::1 64", true, not_defined},
        {kSrcIpv4, "SOURCE_IP_ADDR", "BOGUS 10.1.2.3 64", true, not_defined},
        // Malformed address items fail in the pass of their family and are
        // skipped silently in the other.
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.0.0.1-10.0.0.5", false,
         "[0]syntax error in loop SOURCE_IP_ADDR\n"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.0.0.1;80", false,
         "[0]syntax error in loop SOURCE_IP_ADDR\n"},
        {kSrcIpv6, "SOURCE_IP_ADDR", "EQUAL 10.0.0.1-10.0.0.5", true, ""},
        {kSrcIpv6, "SOURCE_IP_ADDR", "EQUAL 2001:db8::zz", false,
         "[0]syntax error in loop SOURCE_IP_ADDR\n"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 2001:db8::zz", true, ""},
        {kSrcIpv6, "SOURCE_IP_ADDR", "EQUAL 2001:db8::1 ffff::ffff", false,
         "[0]syntax error in loop SOURCE_IP_ADDR\n"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3 255.255.0.0junk", false,
         "[0]syntax error in loop SOURCE_IP_ADDR\n"},
        {kSrcIpv4, "SOURCE_IP_ADDR", "EQUAL 10.1.2.3,10.1.2.2", false,
         "[-1]Rule::AddPredicate failed: intervals or values should be in asending non "
         "consecutive order Tail = 10.1.2.3, interval = 10.1.2.2\n"
         "[0]syntax error in loop SOURCE_IP_ADDR\n"},
    };
    for (const Case& c : cases) {
        const Loaded got = Load(c.predicate, c.key, c.value);
        EXPECT_EQ(got.ok, c.ok) << c.value;
        EXPECT_EQ(got.traces, c.traces) << c.value;
    }
}

TEST(RuleParser, ReadsOnlyTheFirst400Characters) {
    // 80 items of "1xxx," (5 characters each) fill exactly 400 characters; the
    // text behind them would fail the order check if it were read.
    std::string value = "EQUAL ";
    // The operator takes 6 characters and 78 items of five follow, 1000 to 1770, which makes 396;
    // one more would pass 400.
    for (int i = 0; static_cast<int>(value.size()) + 5 <= 400; ++i) {
        value += std::to_string(1000 + 10 * i) + ",";
    }
    // Start of the last item, at offset 396, with four characters left for it.
    const size_t cut = value.size();
    value += "5";  // character 400 or beyond
    // Fills the item up to "5999", which is above 1771 and so passes the order check. A cut one
    // character earlier would leave 599 and fail.
    value.resize(400, '9');
    // Lies behind the limit: if it were read, 1 would be refused as coming after 5999.
    value += ",1";
    ASSERT_GT(value.size(), 400u);
    const Loaded got = Load(kDestPort, "DEST_PORT", value.c_str());
    // The last item read is the one cut at character 400.
    EXPECT_TRUE(got.ok) << got.traces;
    const std::string last = value.substr(cut, 400 - cut);
    // The size test comes first because the subtraction behind it would wrap on a shorter text and
    // give compare a position out of range.
    EXPECT_TRUE(got.intervals.size() > last.size() &&
                got.intervals.compare(got.intervals.size() - last.size(), last.size(), last) == 0)
        << got.intervals << " / " << last;
}

TEST(RuleParser, HelpersOnTheirEdges) {
    // The kind matters here: ClassifyAddress reads addresses only for the two address kinds.
    RuleParser parser("EQUAL 1", kKindIpv6, GetProcessor(kSrcIpv6, false));
    uint32_t length = 0;
    EXPECT_TRUE(parser.IsIPv6Prefixlength("128", &length));
    EXPECT_EQ(length, 128u);
    EXPECT_FALSE(parser.IsIPv6Prefixlength("129", &length));
    EXPECT_FALSE(parser.IsIPv6Prefixlength("64x", &length));
    EXPECT_FALSE(parser.IsIPv6Prefixlength("+64", &length));
    {
        // The inner scope limits the capture to the one call with a null text.
        Testing::TraceCapture capture;
        EXPECT_FALSE(parser.IsIPv6Prefixlength(nullptr, &length));
        EXPECT_EQ(capture.text(), "RuleParser::IsIPv6Prefixlength: NULL \n");
    }
    SocketAddr address;
    EXPECT_EQ(parser.ClassifyAddress("::1", address), 2u);
    EXPECT_EQ(parser.ClassifyAddress("10.0.0.1", address), 1u);
    EXPECT_EQ(parser.ClassifyAddress("INET6;::1", address), 2u);
    // A bare number up to 128 reads as a prefix length, and the address receives the mask, not the
    // number.
    EXPECT_EQ(parser.ClassifyAddress("48", address), 2u);
    EXPECT_TRUE(address.m_ipv6_value == MakeIPv6Mask(48));
    EXPECT_EQ(parser.ClassifyAddress("host", address), 4u);
    RuleParser numbers("EQUAL 1", kKindNumber, GetProcessor(kDestPort, false));
    // For a number parser the answer is its own kind, 0, and the text is not looked at.
    EXPECT_EQ(numbers.ClassifyAddress("::1", address), 0u);

    EXPECT_TRUE(MakeIPv6Mask(0) == UINT128_ZERO);
    EXPECT_TRUE(MakeIPv6Mask(128) == UINT128_ALL_ONES);
    EXPECT_TRUE(MakeIPv6Mask(64) == UInt128(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
    // The words are the upper and lower half of m_low, then those of m_high. Length 65 puts its
    // extra bit on top of m_low, so it shows in the first word; length 1 below shows in the third.
    EXPECT_TRUE(MakeIPv6Mask(65) == UInt128(0x80000000u, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_TRUE(MakeIPv6Mask(1) == UInt128(0, 0, 0x80000000u, 0));
    EXPECT_EQ(ParseMacAddress("00:11:22:33:44:55"), 0x001122334455ull);
    // Five fields are too few, and the result falls back to 0.
    EXPECT_EQ(ParseMacAddress("00:11:22:33:44"), 0u);

    const char* end = nullptr;
    EXPECT_EQ(ConvertNumber("0xFFFFFFFF", &end), 0xFFFFFFFFu);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(ConvertNumber("4294967296", nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ConvertNumber("-1", nullptr), 0xFFFFFFFFu);
    // The magnitude 0x80000000 is its own two's complement in 32 bits.
    EXPECT_EQ(ConvertNumber("-2147483648", nullptr), 0x80000000u);
    // The limit applies to the magnitude before the sign, so this gives the same value as a
    // positive overflow.
    EXPECT_EQ(ConvertNumber("-99999999999", nullptr), 0xFFFFFFFFu);
    // The leading 0 selects octal: 1 * 8 + 7 = 15.
    EXPECT_EQ(ConvertNumber("017", nullptr), 15u);
    const char* text = "--5";
    EXPECT_EQ(ConvertNumber(text, &end), 0u);
    // Compares pointers: nothing was consumed, so end is the start of the text, not the place
    // behind the first sign.
    EXPECT_EQ(end, text);
}

}  // namespace
}  // namespace Morvane

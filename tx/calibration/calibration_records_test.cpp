/*
 * Checks the calibration parser, the number readers, both frequency records and the two bracket
 * lookups against worked values. The record tests send a small XML text through Parse and then
 * look at the loaded fields, so text handling and record arithmetic are tested together. The
 * bracket tests use plain sets of integers, since the templates need no more than an ordered set.
 */
#include "tx/calibration/calibration_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "foundation/options/tree_options.h"
#include "tx/calibration/calibration_xml.h"

namespace {

using Morvane::IQOffsetFrequencyRecord;
using Morvane::PowerFrequencyRecord;
using Morvane::TreeOptions;

// EXPECT_TRUE notes a parse failure without stopping the test, so the tree comes back either way
// and later checks run on whatever was read.
TreeOptions Parse(const std::string& text) {
    TreeOptions root;
    Morvane::string error;
    EXPECT_TRUE(Morvane::ParseCalibrationText(text.c_str(), root, error)) << error.c_str();
    return root;
}

TEST(CalibrationXml, ValuesKeepTheirCharacterData) {
    // The comment inside w splits its text, whose pieces must join to 1234; the leading space in v
    // must survive.
    TreeOptions root = Parse(
        "<whatever a='1'><v> 0x1234</v><w>12<!-- c -->34</w><x/><r>1</r><r>2</r><r>3</r>"
        "</whatever>");
    EXPECT_STREQ(root.GetName().c_str(), "whatever");
    EXPECT_STREQ(Morvane::CalXml::Text(*Morvane::CalXml::Child(root, "v")), " 0x1234");
    EXPECT_STREQ(Morvane::CalXml::Text(*Morvane::CalXml::Child(root, "w")), "1234");
    EXPECT_STREQ(Morvane::CalXml::Text(*Morvane::CalXml::Child(root, "x")), "");
    EXPECT_STREQ(Morvane::CalXml::Text(*Morvane::CalXml::Child(root, "r", 2)), "3");
    EXPECT_EQ(Morvane::CalXml::Child(root, "r", 3), nullptr);
    TreeOptions broken;
    Morvane::string error;
    EXPECT_FALSE(Morvane::ParseCalibrationText("<a><b></a>", broken, error));
    EXPECT_FALSE(error.IsEmpty());
}

TEST(CalibrationXml, NumberReaders) {
    using namespace Morvane::CalXml;
    // Hex, decimal and octal spellings of one value: 0100443 is 32768 + 256 + 32 + 3.
    for (const char* text : {"0x8123", "33059", "0100443", " 0x8123"})
        EXPECT_EQ(AnyBase(text), 33059) << text;
    EXPECT_EQ(HexOrDecimal("0x1234"), 4660u);
    EXPECT_EQ(HexOrDecimal("0X1234"), 4660u);
    EXPECT_EQ(HexOrDecimal("4660"), 4660u);
    // White space before the prefix makes the text decimal: 0.
    EXPECT_EQ(HexOrDecimal(" 0x1234"), 0u);
    // The signed scan gives -1, and the cast to unsigned wraps it to all ones.
    EXPECT_EQ(HexOrDecimal("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(HexPrefixOptional("4002FFFE"), 0x4002FFFEu);
    EXPECT_EQ(HexPrefixOptional("0x4002FFFE"), 0x4002FFFEu);
    // Base 10 is fixed, so the leading zero does not switch to octal, which would give 8.
    EXPECT_EQ(Decimal("010"), 10);
    EXPECT_EQ(ScanLong(" 12abc"), 12);
    EXPECT_DOUBLE_EQ(ScanDouble("1450.5"), 1450.5);
    // Texts that are no number read 0.
    for (const char* text : {"", "xyz", "-", " "}) {
        EXPECT_EQ(ScanLong(text), 0) << text;
        EXPECT_EQ(ScanDouble(text), 0.0) << text;
        EXPECT_EQ(HexOrDecimal(text), 0u) << text;
        EXPECT_EQ(HexPrefixOptional(text), 0u) << text;
        EXPECT_EQ(AnyBase(text), 0) << text;
    }
    EXPECT_EQ(Trunc32(1e30), INT32_MAX);
    EXPECT_EQ(Trunc32(-1e30), INT32_MIN);
    EXPECT_EQ(Trunc32(std::nan("")), 0);
    // Truncation goes toward zero; rounding down would give -3.
    EXPECT_EQ(Trunc32(-2.9), -2);
}

TEST(CalibrationRecords, PowerFrequencyRecord) {
    PowerFrequencyRecord record;
    EXPECT_EQ((std::vector<int32_t>{record.m_frequency, record.m_power_delta}),
              (std::vector<int32_t>{10000, -400}));
    EXPECT_EQ(PowerFrequencyRecord(1450500000u).m_frequency, 145050);
    EXPECT_TRUE(
        record.Load(Parse("<p><frequency>1450.5</frequency><power_delta>-1.25"
                          "</power_delta></p>")));
    EXPECT_EQ((std::vector<int32_t>{record.m_frequency, record.m_power_delta}),
              (std::vector<int32_t>{145050, -125}));
    // A text that is no number still counts as present: the load succeeds and 0 replaces the
    // earlier -125.
    EXPECT_TRUE(
        record.Load(Parse("<p><frequency>1000</frequency><power_delta>x</power_delta></p>")));
    EXPECT_EQ(record.m_power_delta, 0);
    // Without the frequency the power delta is not read.
    PowerFrequencyRecord missing;
    EXPECT_FALSE(missing.Load(Parse("<p><power_delta>2</power_delta></p>")));
    EXPECT_EQ(missing.m_power_delta, -400);
    // The frequency is stored before the missing power delta stops the load, so the failed record
    // holds 90000.
    EXPECT_FALSE(missing.Load(Parse("<p><frequency>900</frequency></p>")));
    EXPECT_EQ(missing.m_frequency, 90000);
    EXPECT_STREQ(record.ToString(1).c_str(),
                 "\t[FREQUENCY_SETTINGS]\n\t\tfrequency = 100000\n\t\tpower_delta = 0\n");
    // First one wins in the set.
    std::set<PowerFrequencyRecord> set{record};
    // Ordering looks at the frequency alone, so a copy with another delta is a duplicate and
    // insert keeps the stored 0.
    PowerFrequencyRecord again = record;
    again.m_power_delta = 7;
    EXPECT_FALSE(set.insert(again).second);
    EXPECT_EQ(set.begin()->m_power_delta, 0);
}

TEST(CalibrationRecords, IQOffsetWords) {
    // In 0x03FF0201 the upper field is 0x3FF, 1023 - 1024 = -1, and the lower is 0x201, 513 - 1024
    // = -511. 65537 is 0x00010001 written in decimal.
    const struct {
        const char* text;
        int q, i;
    } cases[] = {
        // bits 25..16 all ones, bits 9..0 the sign bit and bit 0.
        {"0x03FF0201", -1, -511},
        {"0x00010001", 1, 1},
        {"65537", 1, 1},
        // Bits 31..26 and 15..10 are ignored.
        {"0xFC01FC01", 1, 1},
        // Decimal after a space: 0.
        {" 0x00010001", 0, 0},
    };
    for (const auto& c : cases) {
        IQOffsetFrequencyRecord record(1000000000u);
        ASSERT_TRUE(record.Load(Parse(std::string("<f><frequency>1450.5</frequency><iq_offset>") +
                                      c.text + "</iq_offset></f>")));
        // Load replaces the constructor's 100000, and the .5 that a power record would keep is
        // dropped.
        EXPECT_EQ(record.m_frequency, 145000) << c.text;
        EXPECT_EQ((std::vector<int>{record.m_q_offset, record.m_i_offset}),
                  (std::vector<int>{c.q, c.i}))
            << c.text;
    }
    IQOffsetFrequencyRecord record;
    EXPECT_FALSE(record.Load(Parse("<f><iq_offset>1</iq_offset></f>")));
    EXPECT_FALSE(record.Load(Parse("<f><frequency>1</frequency></f>")));
    // The last failed load had already set the frequency to 100, which is why the printed text
    // shows it.
    record.m_q_offset = -3;
    record.m_i_offset = 2;
    EXPECT_STREQ(record.ToString(0).c_str(),
                 "[FREQUENCY_SETTINGS]\n\tfrequency = 100\n\tq_offset = -3\n\ti_offset = 2\n");
}

TEST(CalibrationRecords, Brackets) {
    std::set<int> empty;
    EXPECT_EQ(Morvane::NearestBracket(empty, 5).first, empty.end());
    EXPECT_EQ(Morvane::ExtrapolatingBracket(empty, 5).first, empty.end());
    std::set<int> one{10};
    for (int k : {5, 10, 15}) {
        auto [a, b] = Morvane::ExtrapolatingBracket(one, k);
        EXPECT_EQ((std::vector<int>{*a, *b}), (std::vector<int>{10, 10}));
    }
    std::set<int> keys{10, 20, 30};
    // At 35 the nearest bracket holds the last key twice, while the extrapolating one keeps 20 and
    // 30 so that a slope exists. An exact key such as 20 starts its bracket, because upper_bound
    // looks for the first greater key.
    const struct {
        int k, near_a, near_b, ext_a, ext_b;
    } cases[] = {{5, 10, 10, 10, 20},  {10, 10, 20, 10, 20}, {15, 10, 20, 10, 20},
                 {20, 20, 30, 20, 30}, {30, 30, 30, 20, 30}, {35, 30, 30, 20, 30}};
    for (const auto& c : cases) {
        auto [na, nb] = Morvane::NearestBracket(keys, c.k);
        auto [ea, eb] = Morvane::ExtrapolatingBracket(keys, c.k);
        EXPECT_EQ((std::vector<int>{*na, *nb, *ea, *eb}),
                  (std::vector<int>{c.near_a, c.near_b, c.ext_a, c.ext_b}))
            << c.k;
    }
}

}  // namespace

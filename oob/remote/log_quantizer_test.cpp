/*
 * Checks the breaks, slopes, codes and decoded values of LogQuantizer against fixed figures,
 * mostly for the range 2048. It also covers use before a range is set, ranges that are ignored or
 * reach the segment limit, and that quantizers with the same range do not share tables.
 */
#include "oob/remote/log_quantizer.h"

#include <gtest/gtest.h>

namespace Morvane {
namespace {

TEST(LogQuantizerTest, DefaultRangeSegments) {
    LogQuantizer quantizer;
    quantizer.SetDefaultRange();
    ASSERT_EQ(quantizer.SegmentsForTest(), 4);
    const int codes[] = {128, 192, 224, 240, 256};
    const float values[] = {128, 256, 512, 1024, 2048};
    const float slopes[] = {2, 8, 32, 64};
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(quantizer.CodeBreakForTest(i), codes[i]) << i;
        EXPECT_EQ(quantizer.ValueBreakForTest(i), values[i]) << i;
        // Five breaks enclose only four slopes. The last two segments have 16 codes each, so the
        // slope merely doubles from 32 to 64 there.
        if (i < 4) {
            EXPECT_EQ(quantizer.SlopeForTest(i), slopes[i]) << i;
        }
    }
}

// Halves round up: 131 is 3 / 2 + 128 - 1 = 128.5, which becomes 129. A value equal to an inner
// break stays in the lower segment, so 256 is 191.
TEST(LogQuantizerTest, DefaultRangeEncodeAndDecode) {
    LogQuantizer quantizer;
    quantizer.SetDefaultRange();
    struct Case {
        int value;
        int code;
    };
    // The first segment starts one code lower, so 128 shares 127's code.
    const Case encodes[] = {{0, 0},      {1, 1},      {127, 127},  {128, 127},
                            {129, 128},  {130, 128},  {131, 129},  {256, 191},
                            {257, 191},  {264, 192},  {512, 223},  {1024, 239},
                            {2047, 255}, {2048, 255}, {5000, 255}, {-1, 0}};
    for (const Case& c : encodes) EXPECT_EQ(quantizer.Encode(c.value), c.code) << c.value;
    struct Back {
        int code;
        int value;
    };
    const Back decodes[] = {{0, 0},      {127, 127},  {128, 130}, {129, 132},
                            {191, 256},  {192, 264},  {223, 512}, {224, 544},
                            {239, 1024}, {240, 1088}, {255, 2048}};
    for (const Back& c : decodes) EXPECT_EQ(quantizer.Decode(c.code), c.value) << c.code;
    // Codes wrap at one byte.
    EXPECT_EQ(quantizer.Decode(256 + 128), 130);
    // Every code comes back: a decoded value encodes to its code.
    for (int code = 0; code < 256; ++code) {
        // The reverse does not hold, as several values share a code: 129 and 130 both give 128,
        // which decodes to 130.
        EXPECT_EQ(quantizer.Encode(quantizer.Decode(code)), code) << code;
    }
}

TEST(LogQuantizerTest, RangesAndNoTables) {
    LogQuantizer quantizer;
    EXPECT_EQ(quantizer.Encode(100), 0);
    EXPECT_EQ(quantizer.Decode(100), 0);
    quantizer.SetRange(2048);
    const uint8_t* table = quantizer.ValueTableForTest();
    quantizer.SetRange(2048);
    // The same pointer shows that setting the present range again rebuilds nothing.
    EXPECT_EQ(quantizer.ValueTableForTest(), table);
    // A small range is the identity over its values and all 256 codes.
    quantizer.SetRange(100);
    EXPECT_EQ(quantizer.SegmentsForTest(), 0);
    for (int v = 0; v <= 100; ++v) EXPECT_EQ(quantizer.Encode(v), v);
    EXPECT_EQ(quantizer.Encode(101), 100);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(quantizer.Decode(c), c);
    // Ranges of 0 or less keep what was set.
    quantizer.SetRange(0);
    quantizer.SetRange(-5);
    EXPECT_EQ(quantizer.SegmentsForTest(), 0);
    EXPECT_EQ(quantizer.Encode(50), 50);
    // Past the segment limit the count stops at 6.
    LogQuantizer wide;
    // log2(2^20 / 128) is 13, so the limit applies; the first segment then covers 128 to 32768
    // with 64 codes.
    wide.SetRange(1 << 20);
    EXPECT_EQ(wide.SegmentsForTest(), 6);
    EXPECT_EQ(wide.Encode(1 << 20), 255);
    EXPECT_EQ(wide.Decode(255), 1 << 20);
}

TEST(LogQuantizerTest, EachQuantizerHoldsItsOwnTablesAcrossRangeChanges) {
    LogQuantizer first;
    first.SetDefaultRange();
    LogQuantizer small;
    small.SetRange(100);
    LogQuantizer second;
    second.SetDefaultRange();
    // Same contents, separate tables: one quantizer's range change leaves the
    // other's untouched.
    ASSERT_NE(first.ValueTableForTest(), second.ValueTableForTest());
    for (int v = 0; v <= LogQuantizer::kDefaultRange; ++v)
        ASSERT_EQ(first.Encode(v), second.Encode(v)) << v;
    // This also replaces the per-thread set that the others were copied from, so they must live on
    // their own copies.
    first.SetRange(1 << 20);
    EXPECT_EQ(second.SegmentsForTest(), 4);
    EXPECT_EQ(second.Encode(264), 192);
    EXPECT_EQ(second.Decode(240), 1088);
    EXPECT_EQ(small.Encode(101), 100);
    EXPECT_EQ(small.Decode(200), 200);
    EXPECT_EQ(first.Decode(255), 1 << 20);
    // Going back from six segments to four has to replace the break and slope arrays as well as
    // the tables.
    first.SetDefaultRange();
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(first.Decode(code), second.Decode(code)) << code;
        EXPECT_EQ(first.Encode(first.Decode(code)), code) << code;
    }
    EXPECT_EQ(first.SlopeForTest(3), 64);
}

}  // namespace
}  // namespace Morvane

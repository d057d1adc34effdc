#include "rx/phy/phy_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Morvane {
namespace {

TEST(PhyTables, RolloffsByIndexWithTheMiddleOneBeyond) {
    EXPECT_FLOAT_EQ(RolloffFromIndex(0), 0.35f);
    EXPECT_FLOAT_EQ(RolloffFromIndex(1), 0.25f);
    EXPECT_FLOAT_EQ(RolloffFromIndex(2), 0.20f);
    EXPECT_FLOAT_EQ(RolloffFromIndex(3), 0.15f);
    EXPECT_FLOAT_EQ(RolloffFromIndex(4), 0.20f);
}

TEST(PhyTables, FecBlockBitsFixedForTpcDerivedForTheRest) {
    struct Case {
        int32_t m_type;
        uint32_t m_n;
        uint32_t m_k;
    };
    const Case cases[] = {
        {5, 1024, 676},    {15, 4096, 3249}, {18, 4096, 2028}, {19, 16384, 14400},
        {20, 1024, 546},   {21, 1024, 441},  {23, 2400, 800},  // 100 bytes at 1/3
        {30, 914, 800},                                        // 100 bytes at 7/8, rounded
        {31, 4080, 1360},                                      // 170 bytes at 1/3
        {32, 2720, 1360},                                      // 170 bytes at 1/2
        {39, 10512, 3504},                                     // 438 bytes at 1/3
        {0, 8, 8},                                             // no such type: one byte at rate 1
    };
    for (const Case& c : cases) {
        uint32_t n = 0, k = 0;
        FecBlockBits(c.m_type, n, k);
        EXPECT_EQ(n, c.m_n) << c.m_type;
        EXPECT_EQ(k, c.m_k) << c.m_type;
    }
}

TEST(PhyTables, FecTypeParamsOfKx4rAndOtherTypes) {
    FecParams first = FecTypeParams(23);
    EXPECT_DOUBLE_EQ(first.m_code_rate, 1.0 / 3.0);
    EXPECT_EQ(first.m_rate_index, 1);
    EXPECT_EQ(first.m_rate_milli, 333);
    EXPECT_EQ(first.m_block_bytes, 100);
    EXPECT_TRUE(first.m_kx4r);
    FecParams last = FecTypeParams(46);
    EXPECT_EQ(last.m_rate_index, 8);
    EXPECT_EQ(last.m_rate_milli, 875);
    EXPECT_EQ(last.m_block_bytes, 438);
    EXPECT_TRUE(last.m_kx4r);
    FecParams tpc = FecTypeParams(5);
    EXPECT_DOUBLE_EQ(tpc.m_code_rate, 1.0);
    EXPECT_EQ(tpc.m_rate_index, 9);
    EXPECT_FALSE(tpc.m_kx4r);
}

TEST(PhyTables, PayloadSizeClasses) {
    const std::pair<uint32_t, uint32_t> cases[] = {{100, 1}, {128, 1}, {170, 2}, {256, 2},
                                                   {438, 3}, {512, 3}, {0, 1},   {171, 1}};
    for (const auto& [bytes, size_class] : cases) EXPECT_EQ(PayloadSizeClass(bytes), size_class);
}

TEST(PhyTables, ModcodTextsByModcodNumber) {
    const char* const expected[] = {
        "Dummy PLframe", "QPSK 1/4",   "QPSK 1/3",   "QPSK 2/5",   "QPSK 1/2",    "QPSK 3/5",
        "QPSK 2/3",      "QPSK 3/4",   "QPSK 4/5",   "QPSK 5/6",   "QPSK 8/9",    "QPSK 9/10",
        "8PSK 3/5",      "8PSK 2/3",   "8PSK 3/4",   "8PSK 5/6",   "8PSK 8/9",    "8PSK 9/10",
        "16APSK 2/3",    "16APSK 3/4", "16APSK 4/5", "16APSK 5/6", "16APSK 8/9",  "16APSK 9/10",
        "32APSK 3/4",    "32APSK 4/5", "32APSK 5/6", "32APSK 8/9", "32APSK 9/10", "reserved",
    };
    for (uint32_t i = 0; i < kModcodTextCount; ++i) EXPECT_STREQ(ModcodText(i), expected[i]) << i;
    EXPECT_STREQ(ModcodText(30), "reserved");
}

TEST(PhyTables, AtdmaThresholdIsTheNoRowValueAndTheRateTerm) {
    EXPECT_EQ(AtdmaModcodCnThreshold(0, 1, 1, 1, 1000000), 5600);
    EXPECT_EQ(AtdmaModcodCnThreshold(0, 1, 1, 0, 1000000), 5600);  // spreading 0 counts as 1
    EXPECT_EQ(AtdmaModcodCnThreshold(2, 2, 4, 4, 2500000), 5700);
    EXPECT_EQ(AtdmaModcodCnThreshold(0, 1, 1, 1, 3000000), 5647);  // 647.7 cut
    EXPECT_EQ(AtdmaModcodCnThreshold(0, 1, 1, 1, 0), 5000);
}

}  // namespace
}  // namespace Morvane

/*
 * Checks the 128-bit value half by half, with most expected results built directly from two 64-bit
 * halves so that they do not depend on the arithmetic under test. The cases sit at the edges where
 * the halves meet: a carry out of the low half, a borrow from the high half and the wrap at both
 * ends of the range. Byte order, bit operations, ordering and the printed form are covered as
 * well.
 */
#include "foundation/core/uint128.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using Morvane::UInt128;
using Morvane::UINT128_ALL_ONES;
using Morvane::UINT128_ZERO;

// Copying the value as raw bytes stays valid only while this holds.
static_assert(std::is_trivially_copyable_v<UInt128>);
// Two 64-bit halves and no padding.
static_assert(sizeof(UInt128) == 16);

// Takes the high half first, as a number is written; the four-word constructor takes the low pair
// first.
UInt128 Make(uint64_t high, uint64_t low) {
    UInt128 v;
    v.m_high = high;
    v.m_low = low;
    return v;
}

constexpr uint64_t kOnes = ~uint64_t{0};

TEST(UInt128Test, Construction) {
    UInt128 zero;
    EXPECT_EQ(zero.m_low, 0u);
    EXPECT_EQ(zero.m_high, 0u);
    UInt128 small(0x89abcdefu);
    EXPECT_EQ(small.m_low, 0x89abcdefu);
    EXPECT_EQ(small.m_high, 0u);
    // From words: low = w1:w2, high = w3:w4.
    UInt128 words(0x00000001u, 0x00000002u, 0x00000003u, 0x00000004u);
    EXPECT_EQ(words.m_low, 0x0000000100000002u);
    EXPECT_EQ(words.m_high, 0x0000000300000004u);
    UInt128 copy(words);
    EXPECT_EQ(copy, words);

    EXPECT_EQ(UINT128_ZERO, Make(0, 0));
    EXPECT_EQ(UINT128_ALL_ONES, Make(kOnes, kOnes));
}

TEST(UInt128Test, SetBytesFromAnIpv6Address) {
    // 2001:db8::1
    const uint8_t address[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    UInt128 v;
    v.SetBytes(address);
    EXPECT_EQ(v.m_high, 0x20010db800000000u);
    EXPECT_EQ(v.m_low, 1u);
    // 1 + 0xFFFFFFFF is 2^32, which still fits the low half, so the high half must stay as it was.
    v += 0xFFFFFFFFu;
    EXPECT_EQ(v.m_low, uint64_t{1} << 32);
    EXPECT_EQ(v.m_high, 0x20010db800000000u);

    const uint8_t mixed[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                               0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    // Reuses v on purpose: SetBytes has to replace both halves and leave nothing of the earlier
    // address.
    v.SetBytes(mixed);
    EXPECT_EQ(v.m_high, 0x0123456789abcdefu);
    EXPECT_EQ(v.m_low, 0xfedcba9876543210u);
    EXPECT_STREQ(v.ToString().c_str(), "0x0123456789abcdeffedcba9876543210");
}

TEST(UInt128Test, CarryAndBorrow) {
    // A full low half plus one becomes zero and moves 1 into the high half; the next line stops
    // one short and must not carry.
    EXPECT_EQ(Make(5, kOnes) + 1u, Make(6, 0));
    EXPECT_EQ(Make(5, kOnes - 1) + 1u, Make(5, kOnes));
    EXPECT_EQ(UINT128_ALL_ONES + 1u, UINT128_ZERO);
    EXPECT_EQ(UINT128_ZERO - 1u, UINT128_ALL_ONES);
    EXPECT_EQ(Make(6, 0) - 1u, Make(5, kOnes));
    EXPECT_EQ(Make(6, 3) - 3u, Make(6, 0));

    UInt128 v = Make(0, kOnes);
    // 2^64 - 1 + 2 is 2^64 + 1: high 1, low 1. Taking 2 away again has to borrow back.
    v += 2u;
    EXPECT_EQ(v, Make(1, 1));
    v -= 2u;
    EXPECT_EQ(v, Make(0, kOnes));

    // 128-bit difference with the borrow from the high half.
    EXPECT_EQ(Make(1, 0) - Make(0, 1), Make(0, kOnes));
    EXPECT_EQ(Make(7, 9) - Make(2, 4), Make(5, 5));
    EXPECT_EQ(UINT128_ZERO - Make(0, 1), UINT128_ALL_ONES);
    UInt128 w = Make(3, 0);
    // The low half wraps from 0 to all ones and borrows, so the high half is 3 - 1 - 1 = 1.
    w -= Make(1, 1);
    EXPECT_EQ(w, Make(1, kOnes));
}

TEST(UInt128Test, BitsAndOrder) {
    UInt128 a = Make(0xff00ff00ff00ff00u, 0x0f0f0f0f0f0f0f0fu);
    UInt128 b = Make(0x0ff00ff00ff00ff0u, 0xffff0000ffff0000u);
    EXPECT_EQ(a & b, Make(0x0f000f000f000f00u, 0x0f0f00000f0f0000u));
    EXPECT_EQ(a | b, Make(0xfff0fff0fff0fff0u, 0xffff0f0fffff0f0fu));
    EXPECT_EQ(~a, Make(0x00ff00ff00ff00ffu, 0xf0f0f0f0f0f0f0f0u));
    UInt128 c = a;
    c &= b;
    EXPECT_EQ(c, a & b);
    c = a;
    c |= b;
    EXPECT_EQ(c, a | b);
    // A prefix mask: ((m - 1) | m) is all ones.
    UInt128 mask = ~(Make(0, kOnes));
    // The low half of the mask is zero, so subtracting 1 borrows: the low half turns to ones and
    // the high half loses its lowest bit, which the OR restores.
    EXPECT_EQ((mask - 1u) | mask, UINT128_ALL_ONES);

    // The high half decides first; a full low half does not outweigh it.
    EXPECT_TRUE(Make(0, kOnes) < Make(1, 0));
    EXPECT_FALSE(Make(1, 0) < Make(0, kOnes));
    EXPECT_TRUE(Make(1, 1) < Make(1, 2));
    EXPECT_FALSE(Make(1, 2) < Make(1, 2));
    EXPECT_FALSE(Make(1, 2) == Make(2, 1));
}

TEST(UInt128Test, ToString) {
    EXPECT_STREQ(UInt128(1u).ToString().c_str(), "0x00000000000000000000000000000001");
    EXPECT_STREQ(UINT128_ALL_ONES.ToString().c_str(), "0xffffffffffffffffffffffffffffffff");
    EXPECT_STREQ(UINT128_ZERO.ToString().c_str(), "0x00000000000000000000000000000000");
    // The zeros of the low half must be printed, or 0xabc in the high half would read as a small
    // number.
    EXPECT_STREQ(Make(0xabc, 0).ToString().c_str(), "0x0000000000000abc0000000000000000");
}

}  // namespace

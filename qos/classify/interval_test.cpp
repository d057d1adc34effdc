/*
 * Pins down how intervals print, match and change at 32, 64 and 128 bits. Results are mostly
 * checked through the printed text, so a wrong bound shows up as a wrong string. The 32-bit tests
 * cover the interface operation by operation, and the wide ones check only what depends on the
 * width, such as carry, borrow and value size.
 */
#include "qos/classify/interval.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Morvane {
namespace {

// The intervals keep a pointer to these type objects, so they live at namespace scope and outlast
// every test.
const UInt32 kNumber(0, 0xFFFFFFFFu);
const IPv4UtilOp kIpv4(0, 0xFFFFFFFFu);
const MACUtilOp kMac(0, ~0ull);

// Copies the characters into a std::string before the temporary that owns them is destroyed.
std::string Text(const IntervalIntf& interval) { return interval.ToString().c_str(); }

TEST(IntervalText, EachFormAtEachWidth) {
    struct Case {
        std::unique_ptr<IntervalIntf> interval;
        const char* text;
    };
    const UInt128 one(1u);
    const UInt128 ff(0xFFu);
    // A one-sided interval prints its exclusive bound, so [0, 79] gives "< 80" and [81, max] gives
    // "> 80". Equal bounds are tested first and print as a single value. An all-ones mask counts
    // as no mask and is left out, and the match flag does not appear in the text.
    Case cases[] = {
        {std::make_unique<Interval32>(0, 0xFFFFFFFFu, &kNumber), "all space"},
        {std::make_unique<Interval32>(0, 79, &kNumber), "< 80"},
        {std::make_unique<Interval32>(81, 0xFFFFFFFFu, &kNumber), "> 80"},
        {std::make_unique<Interval32>(10, 20, &kNumber), "[10, 20]"},
        {std::make_unique<Interval32>(7, 7, &kNumber), "7"},
        {std::make_unique<Interval32>(0x0A010200, 0x0A0102FF, &kIpv4), "[10.1.2.0, 10.1.2.255]"},
        {std::make_unique<Interval32>(0, 0x0A0102FF, &kIpv4), "< 10.1.3.0"},
        {std::make_unique<Interval64>(0x001122334455ull, 0x001122334455ull, &kMac),
         "00:11:22:33:44:55"},
        {std::make_unique<Interval64>(0x001122000000ull, 0x001122FFFFFFull, &kMac),
         "[00:11:22:00:00:00, 00:11:22:ff:ff:ff]"},
        {std::make_unique<Interval64>(0, ~0ull, &kMac), "all space"},
        {std::make_unique<Interval128>(one, ff, &kUInt128Type),
         "[0x00000000000000000000000000000001, 0x000000000000000000000000000000ff]"},
        {std::make_unique<Interval128>(UINT128_ZERO, UINT128_ALL_ONES, &kUInt128Type), "all space"},
        {std::make_unique<MaskedInterval32>(16, 16, &kNumber, 0xF0, true), "16 & 0XF0"},
        {std::make_unique<MaskedInterval32>(16, 16, &kNumber, 0xFFFFFFFFu, true), "16"},
        {std::make_unique<MaskedInterval64>(0x001122000000ull, 0x001122000000ull, &kMac,
                                            0xFFFFFF000000ull, false),
         "00:11:22:00:00:00 & ff:ff:ff:00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(*c.interval), c.text);
}

TEST(MaskedInterval, MatchesTheMaskedBitsOnly) {
    MaskedInterval32 in(16, 16, &kNumber, 0xF0, true);
    MaskedInterval32 out(16, 16, &kNumber, 0xF0, false);
    EXPECT_TRUE(in.IsMasked());
    // Each value has 16 left after the mask 0xF0: 31 is 0x1F, 272 is 0x110 and 287 is 0x11F.
    for (uint32_t v : {16u, 31u, 272u, 287u, 0xFFFFFF1Fu}) {
        EXPECT_TRUE(in.ContainsValue(&v)) << v;
        EXPECT_FALSE(out.ContainsValue(&v)) << v;
    }
    // Here the mask leaves 0 for 0 and 15, and 32 for 32 and 288 (0x120), all outside [16, 16].
    for (uint32_t v : {0u, 15u, 32u, 288u}) {
        EXPECT_FALSE(in.ContainsValue(&v)) << v;
        EXPECT_TRUE(out.ContainsValue(&v)) << v;
    }
    // Bounds nest, but a plain interval never contains a masked one.
    Interval32 wide(0, 100, &kNumber);
    EXPECT_FALSE(wide.Contains(in));
    EXPECT_TRUE(wide.Contains(Interval32(16, 16, &kNumber)));
    // Clone keeps mask and flag; Create gives a plain interval.
    std::unique_ptr<IntervalIntf> clone(out.Clone());
    // The mask survives the copy only because MaskedInterval overrides Clone; the base version
    // would build a plain interval.
    EXPECT_TRUE(clone->IsMasked());
    uint32_t v = 32;
    // 32 & 0xF0 is 32, outside [16, 16], so only a copied false flag makes this a match.
    EXPECT_TRUE(clone->ContainsValue(&v));
    std::unique_ptr<IntervalIntf> plain(in.Create(1, 2));
    EXPECT_FALSE(plain->IsMasked());
    EXPECT_FALSE(plain->ContainsValue(&v));
}

TEST(Interval32Operations, InSlotOrder) {
    Interval32 a(3, 9, &kNumber);
    // The selectors pick 9 and then 3; Create swaps them to keep lower <= upper.
    std::unique_ptr<IntervalIntf> created(a.Create(2, 1));
    EXPECT_EQ(Text(*created), "[3, 9]");
    created.reset(a.Create(0, 3));
    EXPECT_EQ(Text(*created), "all space");
    created.reset(a.Create(7, 2));  // an unknown selector means min
    EXPECT_EQ(Text(*created), "< 10");

    Interval32 first(0, 0, &kNumber), second(0, 0, &kNumber);
    // [5, 5] touches neither end, so both outputs are filled: [0, 4] below and [6, max] above.
    EXPECT_EQ(Interval32(5, 5, &kNumber).Complement(&first, &second), 2);
    EXPECT_EQ(Text(first), "< 5");
    EXPECT_EQ(Text(second), "> 5");
    // With nothing left over, neither output is written.
    EXPECT_EQ(Interval32(0, 0xFFFFFFFFu, &kNumber).Complement(&first, &second), 0);
    // A single piece goes into the first output, even when it is the one above the interval.
    EXPECT_EQ(Interval32(0, 7, &kNumber).Complement(&first, &second), 1);
    EXPECT_EQ(Text(first), "> 7");
    EXPECT_EQ(Interval32(8, 0xFFFFFFFFu, &kNumber).Complement(&first, &second), 1);
    EXPECT_EQ(Text(first), "< 8");

    Interval32 b(10, 20, &kNumber);
    b.SetAllSpace();
    EXPECT_EQ(Text(b), "all space");
    EXPECT_EQ(a.ValueSize(), 4u);
    EXPECT_FALSE(a.IsSingle());
    EXPECT_TRUE(Interval32(4, 4, &kNumber).IsSingle());
    EXPECT_TRUE(a.IsValid());
    // The constructor stores the bounds as given and, unlike Create, does not order them, so a
    // reversed pair has to be caught by IsValid.
    EXPECT_FALSE(Interval32(9, 3, &kNumber).IsValid());
    EXPECT_TRUE(a.Contains(Interval32(3, 9, &kNumber)));
    EXPECT_FALSE(a.Contains(Interval32(2, 9, &kNumber)));
    EXPECT_TRUE(a.Equals(Interval32(3, 9, &kNumber)));
    EXPECT_TRUE(a.HiLess(Interval32(0, 10, &kNumber)));
    EXPECT_FALSE(a.HiLess(Interval32(0, 9, &kNumber)));
    EXPECT_TRUE(a.LoLess(Interval32(4, 4, &kNumber)));
    EXPECT_TRUE(a.Precedes(Interval32(10, 11, &kNumber)));
    EXPECT_FALSE(a.Precedes(Interval32(9, 11, &kNumber)));
    // The selectors compare 3 with 3, then 9 with 4, then 3 with 4.
    EXPECT_EQ(a.CompareBound(Interval32(3, 4, &kNumber), 0, 0), 0);
    EXPECT_EQ(a.CompareBound(Interval32(3, 4, &kNumber), 1, 1), 1);
    EXPECT_EQ(a.CompareBound(Interval32(3, 4, &kNumber), 0, 1), -1);
    EXPECT_TRUE(a.IsAdjacent(Interval32(10, 12, &kNumber)));
    EXPECT_TRUE(a.IsAdjacent(Interval32(0, 2, &kNumber)));
    EXPECT_FALSE(a.IsAdjacent(Interval32(11, 12, &kNumber)));
    // The size test comes before the cast to the interval's own type, so a 64-bit object is not
    // read as a 32-bit one.
    EXPECT_FALSE(a.IsAdjacent(Interval64(10, 12, &kMac)));  // widths differ

    Interval32 m(3, 9, &kNumber);
    // 9 + 1 is 10, so the upper bound moves; in the next merge 2 + 1 is 3 and the lower one does.
    EXPECT_TRUE(m.MergeAdjacent(Interval32(10, 12, &kNumber)));
    EXPECT_EQ(Text(m), "[3, 12]");
    EXPECT_TRUE(m.MergeAdjacent(Interval32(1, 2, &kNumber)));
    EXPECT_EQ(Text(m), "[1, 12]");
    // A gap makes the merge fail and leaves the bounds alone.
    EXPECT_FALSE(m.MergeAdjacent(Interval32(20, 22, &kNumber)));

    EXPECT_TRUE(a.HasAbove());
    EXPECT_TRUE(a.HasBelow());
    // At the type's maximum IncrementHi would wrap to 0, so HasAbove tells whether a step is
    // possible; HasBelow does the same for DecrementLo.
    EXPECT_FALSE(Interval32(0, 0xFFFFFFFFu, &kNumber).HasAbove());
    EXPECT_FALSE(Interval32(0, 0xFFFFFFFFu, &kNumber).HasBelow());

    Interval32 c(3, 9, &kNumber);
    c.IncrementHi();
    c.DecrementLo();
    EXPECT_EQ(Text(c), "[2, 10]");
    c.Assign(Interval32(5, 6, &kNumber));
    EXPECT_EQ(Text(c), "[5, 6]");
    // Each setter takes just its own bound from the argument, so two calls are needed for [1,
    // 100].
    c.SetLo(Interval32(1, 100, &kNumber));
    c.SetHi(Interval32(1, 100, &kNumber));
    EXPECT_EQ(Text(c), "[1, 100]");
    // The bounds come from the far side of each argument: 50 - 1 is the new upper, 10 + 1 the new
    // lower.
    c.SetHiBelow(Interval32(50, 60, &kNumber));
    c.SetLoAbove(Interval32(5, 10, &kNumber));
    EXPECT_EQ(Text(c), "[11, 49]");
    c.ExtendToMax();
    EXPECT_EQ(Text(c), "> 10");
    // Neighbours such as [3, 9] and [10, 11] share no value, while [9, 11] shares 9.
    EXPECT_TRUE(a.IsDisjoint(Interval32(10, 11, &kNumber)));
    EXPECT_FALSE(a.IsDisjoint(Interval32(9, 11, &kNumber)));
    EXPECT_FALSE(a.IsMasked());
    uint32_t v = 9, w = 10;
    EXPECT_TRUE(a.ContainsValue(&v));
    EXPECT_FALSE(a.ContainsValue(&w));
}

TEST(WideIntervals, ArithmeticCarriesAndWraps) {
    // 64 bits: adjacency across the 32-bit boundary; the MAC type's maximum is 2^64 - 1.
    Interval64 lo(0, 0xFFFFFFFFull, &kMac);
    // 0xFFFFFFFF + 1 must carry into bit 32; in 32-bit arithmetic it would wrap to 0 and the two
    // would not be adjacent.
    EXPECT_TRUE(lo.IsAdjacent(Interval64(0x100000000ull, 0x100000000ull, &kMac)));
    EXPECT_TRUE(lo.HasAbove());
    EXPECT_EQ(lo.ValueSize(), 8u);
    // 128 bits: the borrow and carry between the halves.
    const UInt128 half(0, 0, 0, 1);  // 2^64: high half 1
    Interval128 top(half, UINT128_ALL_ONES, &kUInt128Type);
    Interval128 first(UINT128_ZERO, UINT128_ZERO, &kUInt128Type);
    Interval128 second = first;
    // The interval reaches the maximum, so the one piece is [0, 2^64 - 1], and computing 2^64 - 1
    // borrows from the high half.
    EXPECT_EQ(top.Complement(&first, &second), 1);
    EXPECT_EQ(Text(first), "< 0x00000000000000010000000000000000");
    // Looks at the stored bound itself, since the text above shows it plus one.
    EXPECT_EQ(first.Upper(), UInt128(0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0));
    EXPECT_EQ(top.ValueSize(), 16u);
    const UInt128 inside = half + 5u;
    EXPECT_TRUE(top.ContainsValue(&inside));
    EXPECT_FALSE(first.ContainsValue(&inside));
}

}  // namespace
}  // namespace Morvane

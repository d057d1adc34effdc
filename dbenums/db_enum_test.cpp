#include "dbenums/db_enum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbenums/db_enum_test_util.h"
#include "dbenums/equipment_enums.h"
#include "dbenums/modcod_enums.h"
#include "foundation/core/string.h"

namespace {

enum ETestMix : int32_t {};
enum ETestEmpty : int32_t {};
enum ETestPlain : int32_t {};

// Duplicate values and names (in both cases), an empty name, a byte above
// 0x7F, then a named -1 row and rows behind it that loading never reaches.
const DbEnumEntry kMixRows[] = {
    {3, "Three"}, {1, "one"},         {3, "Drei"}, {2, "One"},   {5, "one"},
    {-7, ""},     {6, "caf\xc3\xa9"}, {-1, "All"}, {9, "After"}, {-1, ""},
};

// The first row already ends the load.
const DbEnumEntry kEmptyRows[] = {{-1, "Ignored"}, {1, "Hidden"}, {-1, ""}};

const DbEnumEntry kPlainRows[] = {{0, "Zero"}, {1, "One"}, {-1, ""}};

}  // namespace

MRV_DBENUM_DEFINE(ETestMix, kMixRows);
MRV_DBENUM_DEFINE(ETestEmpty, kEmptyRows);
MRV_DBENUM_DEFINE(ETestPlain, kPlainRows);

namespace {

TEST(DbEnumTest, LoadsUpToTheFirstMinusOneRow) {
    const std::vector<std::pair<ETestMix, std::string>> expected = {
        {ETestMix{3}, "Three"},       {ETestMix{1}, "one"}, {ETestMix{3}, "Drei"},
        {ETestMix{2}, "One"},         {ETestMix{5}, "one"}, {ETestMix{-7}, ""},
        {ETestMix{6}, "caf\xc3\xa9"},
    };
    EXPECT_EQ(DbEnum<ETestMix>::Entries(), expected);
    EXPECT_EQ(DbEnum<ETestMix>::Names(),
              (std::vector<std::string>{"Three", "one", "Drei", "One", "one", "", "caf\xc3\xa9"}));
    EXPECT_EQ(DbEnum<ETestMix>::Count(), 7u);

    // Neither the named -1 row nor anything behind it is known.
    const Morvane::string fallback("fb");
    EXPECT_STREQ(DbEnum<ETestMix>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<ETestMix>::NameOf(-1, fallback), fallback.c_str());
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("All"), -1);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase("all", 42), 42);
    EXPECT_STREQ(DbEnum<ETestMix>::NameOf(9), "");
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("After"), -1);

    EXPECT_EQ(DbEnum<ETestEmpty>::Count(), 0u);
    EXPECT_TRUE(DbEnum<ETestEmpty>::Entries().empty());
    EXPECT_TRUE(DbEnum<ETestEmpty>::Names().empty());
    EXPECT_STREQ(DbEnum<ETestEmpty>::NameOf(1), "");
    EXPECT_EQ(DbEnum<ETestEmpty>::ValueOf("Hidden"), -1);
    EXPECT_EQ(DbEnum<ETestEmpty>::ValueOf("Ignored"), -1);
    EXPECT_EQ(DbEnum<ETestEmpty>::ValueOfNoCase("", 3), 3);
}

TEST(DbEnumTest, WhichDuplicateWins) {
    // By value and by exact name the later row wins; the scan without case
    // stops at the earliest match.
    EXPECT_STREQ(DbEnum<ETestMix>::NameOf(3), "Drei");
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("Three"), 3);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("Drei"), 3);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("one"), 5);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("One"), 2);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("ONE"), -1);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase("ONE", -9), 1);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase("One", -9), 1);
    // Only ASCII letters fold; other bytes must match exactly.
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("caf\xc3\xa9"), 6);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase("CAF\xc3\xa9", -9), 6);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase("caf\xc3\x89", -9), -9);
    // A prefix or an extension is not a match.
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("Thre"), -1);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf("Three "), -1);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase("Thre", -9), -9);
}

TEST(DbEnumTest, NullNameIsUnknown) {
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf(nullptr), -1);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase(nullptr, 42), 42);
    EXPECT_EQ(GetEntryValue(nullptr, kMixRows, true, 42), 42);
    EXPECT_EQ(GetEntryValue(nullptr, kMixRows, false, 42), 42);
}

TEST(DbEnumTest, EmptyNameAndNegativeValue) {
    const Morvane::string fallback("fb");
    EXPECT_STREQ(DbEnum<ETestMix>::NameOf(-7), "");
    // A stored empty name is found, so the fallback is not used.
    EXPECT_NE(DbEnum<ETestMix>::NameOf(-7, fallback), fallback.c_str());
    EXPECT_EQ(DbEnum<ETestMix>::ValueOf(""), -7);
    EXPECT_EQ(DbEnum<ETestMix>::ValueOfNoCase("", 0), -7);
}

TEST(DbEnumTest, NamePointersStayPut) {
    // Callers keep the returned text; it must not move between calls.
    const Morvane::string fallback("x");
    const char* first = DbEnum<ETestPlain>::NameOf(1);
    EXPECT_STREQ(first, "One");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DbEnum<ETestPlain>::NameOf(1), first);
        EXPECT_EQ(DbEnum<ETestPlain>::NameOf(ETestPlain{1}, fallback), first);
    }
    const char* unknown = DbEnum<ETestPlain>::NameOf(2);
    EXPECT_EQ(DbEnum<ETestPlain>::NameOf(3), unknown);
    EXPECT_STREQ(unknown, "");
}

TEST(DbEnumTest, GoldenCheckOfLocalTable) {
    const GoldenRow rows[] = {
        {3, "Three"}, {1, "one"}, {3, "Drei"}, {2, "One"}, {5, "one"}, {-7, ""}, {6, "caf\xc3\xa9"},
    };
    ExpectTableMatches<ETestMix>(rows);
}

TEST(DbEnumTest, NamedMinusOneRowsOfRealTablesAreNotLoaded) {
    const Morvane::string fallback("fb");
    EXPECT_STREQ(DbEnum<ELogLevel>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<ELogLevel>::NameOf(-1, fallback), fallback.c_str());
    EXPECT_EQ(DbEnum<ELogLevel>::ValueOf("All"), -1);
    EXPECT_EQ(DbEnum<ELogLevel>::ValueOfNoCase("All", 77), 77);
    EXPECT_STREQ(DbEnum<ELogCategory>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<ELogCategory>::ValueOf("All"), -1);
    EXPECT_EQ(DbEnum<ELogCategory>::ValueOfNoCase("all", 77), 77);
    EXPECT_EQ(DbEnum<EModemStackType>::Count(), 7u);
    EXPECT_EQ(DbEnum<EModemStackType>::ValueOf("No Modem"), -1);
    EXPECT_STREQ(DbEnum<EModemStackType>::NameOf(-1), "");
}

// Subsystem 7's roll-off factor names.
const DbEnumEntry kRollOffRows[] = {
    {0, "0.35"}, {1, "0.25"}, {2, "0.20"}, {3, "0.15"}, {4, "0.10"}, {-1, ""},
};

// A named -1 row is ordinary for the raw walks; so is everything behind it.
const DbEnumEntry kRawRows[] = {
    {1, "Alpha"}, {2, "beta"}, {1, "Again"}, {3, "BETA"}, {-1, "All"}, {-2, "Tail"}, {-1, ""},
};

const DbEnumEntry kOnlyEnd[] = {{-1, ""}};

TEST(DbEnumTest, RawArrayWalks) {
    EXPECT_STREQ(GetEntryName(4, kRollOffRows, ""), "0.10");
    EXPECT_STREQ(GetEntryName(0, kRollOffRows, ""), "0.35");
    EXPECT_STREQ(GetEntryName(7, kRollOffRows, ""), "");
    EXPECT_STREQ(GetEntryName(-1, kRollOffRows, "fb"), "fb");
    EXPECT_EQ(GetEntryCount(kRollOffRows), 5);

    EXPECT_STREQ(GetEntryName(1, kRawRows, "fb"), "Alpha");  // the first row wins
    EXPECT_STREQ(GetEntryName(-1, kRawRows, "fb"), "All");
    EXPECT_STREQ(GetEntryName(-2, kRawRows, "fb"), "Tail");
    EXPECT_STREQ(GetEntryName(4, kRawRows, "fb"), "fb");
    EXPECT_EQ(GetEntryCount(kRawRows), 6);

    EXPECT_EQ(GetEntryValue("BETA", kRawRows, true, 99), 3);
    EXPECT_EQ(GetEntryValue("BETA", kRawRows, false, 99), 2);
    EXPECT_EQ(GetEntryValue("alpha", kRawRows, true, 99), 99);
    EXPECT_EQ(GetEntryValue("alpha", kRawRows, false, 99), 1);
    EXPECT_EQ(GetEntryValue("All", kRawRows, true, 99), -1);
    EXPECT_EQ(GetEntryValue("tail", kRawRows, false, 99), -2);
    // The end row's empty name is not a row of its own.
    EXPECT_EQ(GetEntryValue("", kRawRows, true, 99), 99);
    EXPECT_EQ(GetEntryValue("", kRawRows, false, 99), 99);

    EXPECT_EQ(GetEntryCount(kOnlyEnd), 0);
    EXPECT_STREQ(GetEntryName(-1, kOnlyEnd, "fb"), "fb");
    EXPECT_EQ(GetEntryValue("", kOnlyEnd, false, 7), 7);
}

TEST(DbEnumTest, EntryEquality) {
    const std::string copy = "Alpha";  // equal bytes at another address
    const DbEnumEntry a{1, "Alpha"};
    const struct {
        DbEnumEntry other;
        bool equal;
    } cases[] = {
        {{1, copy.c_str()}, true}, {{2, "Alpha"}, false}, {{1, "alpha"}, false},
        {{1, "Alph"}, false},      {{1, ""}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a == c.other, c.equal) << c.other.value << " " << c.other.name;
        EXPECT_EQ(a != c.other, !c.equal) << c.other.value << " " << c.other.name;
    }
    EXPECT_TRUE((DbEnumEntry{-1, ""} == DbEnumEntry{-1, ""}));
}

struct IntCase {
    int32_t in;
    int32_t out;
};

TEST(DbEnumHelpersTest, IntegerConversions) {
    for (IntCase c : {IntCase{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 1}, {-1, 1}, {11, 1}}) {
        EXPECT_EQ(GetBitsPerSymbol(EModulationType{c.in}), c.out) << c.in;
    }
    for (IntCase c : {IntCase{0, 100}, {1, 170}, {2, 438}, {3, 8}, {4, 1}, {-1, 1}}) {
        EXPECT_EQ(GetFecPayloadBytes(EFecBlockSize{c.in}), c.out) << c.in;
    }
    for (IntCase c : {IntCase{100, 0}, {170, 1}, {438, 2}, {8, 3}, {1, 4}, {0, 4}, {-100, 4}}) {
        EXPECT_EQ(GetFecBlockSizeOfBytes(c.in), c.out) << c.in;
    }
    for (IntCase c : {IntCase{22, 1},
                      {23, 100},
                      {30, 100},
                      {47, 100},
                      {31, 170},
                      {38, 170},
                      {48, 170},
                      {39, 438},
                      {46, 438},
                      {49, 438},
                      {50, 1},
                      {-1, 1}}) {
        EXPECT_EQ(GetFecTypePayloadBytes(EFecType{c.in}), c.out) << c.in;
    }
    for (IntCase c : {IntCase{22, 4},
                      {23, 0},
                      {30, 0},
                      {47, 0},
                      {31, 1},
                      {38, 1},
                      {48, 1},
                      {39, 2},
                      {46, 2},
                      {49, 2},
                      {50, 4},
                      {0, 4}}) {
        EXPECT_EQ(GetFecTypeBlockSize(EFecType{c.in}), c.out) << c.in;
    }
    for (IntCase c : {IntCase{22, 9},
                      {23, 1},
                      {27, 5},
                      {30, 8},
                      {31, 1},
                      {38, 8},
                      {39, 1},
                      {45, 7},
                      {46, 8},
                      {47, 9},
                      {48, 9},
                      {49, 9},
                      {-1, 9}}) {
        EXPECT_EQ(GetFecTypeCodeRate(EFecType{c.in}), c.out) << c.in;
    }
    for (IntCase c :
         {IntCase{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 4}, {8, 8}, {16, 16}, {32, 1}, {-2, 1}}) {
        EXPECT_EQ(GetSpreadingFactorNumber(ECotmSpreadingFactor{c.in}), c.out) << c.in;
    }
    for (IntCase c : {IntCase{0, 0}, {1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 0}, {-2, 0}}) {
        EXPECT_EQ(GetSpreadingFactorLog2(ECotmSpreadingFactor{c.in}), c.out) << c.in;
    }
    for (IntCase c : {IntCase{0, 2}, {1, 1}, {2, 3}, {3, 4}, {4, 4}, {-1, 4}}) {
        EXPECT_EQ(MapZeroBasedCode(c.in), c.out) << c.in;
    }
    for (IntCase c : {IntCase{0, 0}, {1, 1}, {2, 0}, {3, 2}, {4, 0}, {5, 0}, {-1, 0}}) {
        EXPECT_EQ(MapOneBasedCode(c.in), c.out) << c.in;
    }
}

TEST(DbEnumHelpersTest, Kx4rFecTypeAndModcods) {
    const struct {
        int32_t block_size;
        int32_t code_rate;
        int32_t fec_type;
    } kx4r[] = {{0, 1, 23}, {0, 8, 30}, {1, 1, 31},  {1, 4, 34}, {2, 8, 46}, {5, 9, 31},
                {0, 0, 23}, {2, 9, 39}, {-1, 3, 33}, {4, 8, 38}, {2, -1, 39}};
    for (const auto& c : kx4r) {
        EXPECT_EQ(GetKx4rFecType(EFecBlockSize{c.block_size}, ECodeRate{c.code_rate}), c.fec_type)
            << c.block_size << "," << c.code_rate;
    }

    for (IntCase c : {IntCase{0, 1},
                      {10, 1},
                      {11, 2},
                      {16, 2},
                      {17, 3},
                      {22, 3},
                      {23, 11},
                      {28, 11},
                      {29, 0},
                      {36, 0},
                      {37, 0},
                      {38, 0},
                      {39, 0},
                      {43, 0},
                      {44, 11},
                      {-1, 11}}) {
        EXPECT_EQ(GetModcodModulation(EDvbs2Modcod{c.in}), c.out) << c.in;
    }
    // The rate written in each MODCOD name; 9 where the code rates lack it.
    const int32_t rates[44] = {9, 1, 9, 2, 9, 3, 4, 5, 6, 9, 9,  // QPSK 1/4 .. 9/10
                               9, 3, 4, 6, 9, 9,                 // 8PSK 3/5 .. 9/10
                               3, 4, 5, 6, 9, 9,                 // 16APSK 2/3 .. 9/10
                               4, 5, 6, 9, 9,                    // 32APSK 3/4 .. 9/10
                               9,                                // no MODCOD
                               1, 2, 3, 4, 5, 6, 7, 8,           // BPSK 1/3 .. 7/8
                               7, 8,                             // QPSK 6/7, 7/8
                               1, 2, 5, 7, 8};                   // 8PSK 1/3 .. 7/8
    for (int32_t modcod = 0; modcod < 44; ++modcod) {
        EXPECT_EQ(GetModcodCodeRate(EDvbs2Modcod{modcod}), rates[modcod]) << modcod;
    }
    for (int32_t outside : {-1, 44, 1000}) {
        EXPECT_EQ(GetModcodCodeRate(EDvbs2Modcod{outside}), 9) << outside;
    }
}

TEST(DbEnumHelpersTest, ModcodCodeRateIsTheRateInTheName) {
    // Every MODCOD row ends in "-<rate>"; the code rate table names the rates.
    ASSERT_EQ(DbEnum<EDvbs2Modcod>::Count(), 43u);
    for (const auto& [modcod, name] : DbEnum<EDvbs2Modcod>::Entries()) {
        const size_t dash = name.rfind('-');
        ASSERT_NE(dash, std::string::npos) << name;
        int32_t rate = DbEnum<ECodeRate>::ValueOf(name.c_str() + dash + 1);
        if (rate == -1) rate = 9;
        EXPECT_EQ(GetModcodCodeRate(modcod), rate) << name;
    }
}

TEST(DbEnumHelpersTest, RealConversions) {
    const struct {
        int32_t code;
        double rate;
    } rates[] = {{1, 1.0 / 3}, {2, 0.5},   {3, 2.0 / 3}, {4, 0.75}, {5, 0.8}, {6, 5.0 / 6},
                 {7, 6.0 / 7}, {8, 0.875}, {9, 1.0},     {0, 1.0},  {-1, 1.0}};
    for (const auto& c : rates) {
        EXPECT_DOUBLE_EQ(GetCodeRateValue(ECodeRate{c.code}), c.rate) << c.code;
    }
    const struct {
        int32_t fec_type;
        double rate;
    } fec_rates[] = {{22, 1.0},   {23, 1.0 / 3}, {24, 0.5}, {30, 0.875}, {31, 1.0 / 3},
                     {46, 0.875}, {47, 1.0},     {49, 1.0}, {0, 1.0}};
    for (const auto& c : fec_rates) {
        EXPECT_DOUBLE_EQ(GetFecTypeCodeRateValue(EFecType{c.fec_type}), c.rate) << c.fec_type;
    }
    const struct {
        int32_t code;
        double value;
    } quad[] = {{0, 30.0}, {1, 150.0}, {2, 150.0}, {3, 700.0}, {4, 150.0}, {-1, 150.0}};
    for (const auto& c : quad) EXPECT_EQ(QuadCodeToReal(c.code), c.value) << c.code;
    EXPECT_EQ(ZeroReal(), 0.0);
    EXPECT_FALSE(std::signbit(ZeroReal()));
}

TEST(DbEnumHelpersTest, SelectBySpreading) {
    const struct {
        int32_t code;
        int32_t spreading;
        int32_t result;
    } cases[] = {{0, 1, 128}, {5, 2, 128}, {0, 4, 128}, {-3, 8, 128}, {2, 16, 128}, {0, 0, 52},
                 {1, 0, 32},  {2, 0, 64},  {3, 0, 1},   {-1, 0, 1},   {0, 32, 52},  {1, 32, 32},
                 {2, 32, 64}, {7, 32, 1},  {0, 3, 1},   {0, 64, 1},   {1, -1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(SelectBySpreading(c.code, c.spreading), c.result) << c.code << "," << c.spreading;
    }
}

TEST(DbEnumHelpersTest, Code16PackAndSplit) {
    const struct {
        int32_t high;
        int32_t low;
        int16_t packed;
    } packs[] = {{1, 2, 130},   {0, 0x7F, 0x7F},      {0x1FF, 0x7F, -1},          {0x200, 0, 0},
                 {-1, 0, -128}, {0, 0x12345, 0x2345}, {0xFF, 0x80, 0x7F80 | 0x80}};
    for (const auto& c : packs) {
        EXPECT_EQ(PackCode16(c.high, c.low), c.packed) << c.high << "," << c.low;
    }
    const struct {
        uint16_t code;
        int16_t high;
        int16_t low;
    } splits[] = {{0x1234, 0x24, 0x34}, {0xFFFF, -2, 0xFF}, {0x7F80, 254, 0x80},
                  {0x0080, 0, 0x80},    {0x8000, -256, 0},  {0x0100, 2, 0}};
    for (const auto& c : splits) {
        int16_t high = 77;
        int16_t low = 77;
        SplitCode16(static_cast<int16_t>(c.code), &high, &low);
        EXPECT_EQ(high, c.high) << std::hex << c.code;
        EXPECT_EQ(low, c.low) << std::hex << c.code;
    }
}

bool IsIn(int32_t model, std::initializer_list<int32_t> set) {
    for (int32_t m : set) {
        if (m == model) return true;
    }
    return false;
}

TEST(DbEnumHelpersTest, ModelSets) {
    const std::initializer_list<int32_t> set_a = {140, 141, 145, 146, 147, 148, 149,
                                                  154, 156, 157, 160, 161, 163, 164};
    const std::initializer_list<int32_t> set_b = {144, 153};
    const std::initializer_list<int32_t> set_c = {144, 153, 161, 163, 164};
    const std::initializer_list<int32_t> set_d = {148, 149, 154};
    for (int32_t model = -2; model <= 1100; ++model) {
        const EQuadruneVersionType m{model};
        ASSERT_EQ(IsModelSetA(m), IsIn(model, set_a)) << model;
        ASSERT_EQ(IsModelSetB(m), IsIn(model, set_b)) << model;
        ASSERT_EQ(IsModelSetAOrB(m), IsIn(model, set_a) || IsIn(model, set_b)) << model;
        ASSERT_EQ(IsModelSetC(m), IsIn(model, set_c)) << model;
        ASSERT_EQ(IsModelSetD(m), IsIn(model, set_d)) << model;
    }
}

TEST(DbEnumHelpersTest, ModelTopBitsAndMask) {
    const std::initializer_list<int32_t> wide = {-1,  140, 141, 143, 144, 145, 146, 147, 148, 149,
                                                 152, 153, 154, 156, 157, 160, 161, 163, 164};
    const std::initializer_list<int32_t> wide_any = {-1,  140, 141, 143, 144, 145, 146,
                                                     147, 148, 149, 150, 151, 152, 153,
                                                     154, 156, 157, 160, 161, 163, 164};
    for (int32_t model = -3; model <= 1100; ++model) {
        const EQuadruneVersionType m{model};
        const int32_t top = model >= 165 ? -1 : (IsIn(model, wide) ? 26 : 21);
        ASSERT_EQ(GetModelTopBit(m), top) << model;
        ASSERT_EQ(GetModelTopBitAny(m), IsIn(model, wide_any) ? 26 : 21) << model;
        const uint64_t mask = (uint64_t{1} << (GetModelTopBit(m) + 1)) - 1;
        ASSERT_EQ(GetModelBitMask(m), mask) << model;
    }
    EXPECT_EQ(GetModelBitMask(EQuadruneVersionType{140}), 0x07FFFFFFu);
    EXPECT_EQ(GetModelBitMask(EQuadruneVersionType{142}), 0x003FFFFFu);
    EXPECT_EQ(GetModelBitMask(EQuadruneVersionType{165}), 0u);
    EXPECT_EQ(GetModelTopBit(EQuadruneVersionType{INT32_MAX}), -1);
    EXPECT_EQ(GetModelTopBit(EQuadruneVersionType{INT32_MIN}), 21);
    EXPECT_EQ(GetModelTopBitAny(EQuadruneVersionType{INT32_MAX}), 21);
}

TEST(DbEnumHelpersTest, SkipInterval) {
    for (int32_t model : {104, 105, 128, 129, 132, 133}) {
        EXPECT_EQ(GetSkipInteval(EQuadruneVersionType{model}), 40500) << model;
    }
    for (int32_t model :
         {139, 140, 141, 145, 146, 147, 148, 149, 154, 156, 157, 160, 161, 163, 164}) {
        EXPECT_EQ(GetSkipInteval(EQuadruneVersionType{model}), 18900) << model;
    }
}

TEST(DbEnumHelpersDeathTest, SkipIntervalOfUnlistedModelAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* message =
        "dbenums:[0-9]+: int GetSkipInteval\\(EQuadruneVersionType\\): Assertion .* failed";
    for (int32_t model : {-1, 0, 103, 142, 144, 150, 153, 165}) {
        EXPECT_DEATH(GetSkipInteval(EQuadruneVersionType{model}), message) << model;
    }
}

}  // namespace

#include "foundation/core/nmdid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A small stand-in for the device-type name table.
Morvane::string FakeNameOf(uint32_t type) {
    switch (type) {
        case 0:
            return "Small";
        case 156:
            return "Vorna";
        case 1024:
            return "Wide";
        default:
            return "";
    }
}

uint32_t FakeValueOf(const char* name) {
    if (std::strcmp(name, "Small") == 0) return 0;
    if (std::strcmp(name, "Vorna") == 0) return 156;
    if (std::strcmp(name, "Wide") == 0) return 1024;
    return NMDID::kUnknownType;
}

int FakeFamilyOf(uint32_t type) { return type == 156 ? 6 : 0; }

class NmdidTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNmdidNameOps({&FakeNameOf, &FakeValueOf, &FakeFamilyOf});
        SetLocalNMDID(NMDID());
    }
    void TearDown() override {
        ResetNmdidNameDefaults();
        SetLocalNMDID(NMDID());
    }
};

struct PackCase {
    uint32_t type;
    int32_t number;
    uint32_t resolved_type;
    uint32_t packed;
};

TEST_F(NmdidTest, PacksTypeAndNumber) {
    const PackCase cases[] = {
        {1025, 5, 0, 5},                    // automatic: 1..3000 is type 0
        {1025, 3000, 0, 0x00000BB8},        //
        {1025, 3001, 1, 0x00040BB9},        // above 3000 is type 1
        {1025, 0, 1, 0x00040000},           // and so is 0
        {0, 5, 0, 0x00000005},              //
        {127, 5, 127, 0x01FC0005},          // last short-form type
        {128, 5, 128, 0x02000005},          // first long-form type
        {1024, 5, 1024, 0x10000005},        // short form although above 127
        {156, 123456, 156, 0x1E01E240},     //
        {0, 300000, 0, 0x000093E0},         // only the low 18 bits of the number
        {156, 0x1234567, 156, 0x1E234567},  // only the low 24 bits
        {1, 4000, 1, 0x00040FA0},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " number " << c.number);
        EXPECT_EQ(NMDID::Pack(c.type, c.number), c.packed);
        const NMDID id(c.number, c.type);
        EXPECT_EQ(id.GetType(), c.resolved_type);
        EXPECT_EQ(id.GetNumber(), c.number);
        EXPECT_EQ(id.GetDID(), c.packed);
        EXPECT_EQ(id.GetValue(), c.packed);
        EXPECT_EQ(static_cast<unsigned>(id), c.packed);
    }
}

struct UnpackCase {
    uint32_t packed;
    uint32_t type;
    int32_t number;
};

TEST_F(NmdidTest, DecodesBothFormsAndTheWideShortType) {
    const UnpackCase cases[] = {
        {0x00000005, 0, 5},          {0x000093E0, 0, 37856},
        {0x01FC0005, 127, 5},        {0x01000000, 64, 0},  // bits 31-25 clear: short form
        {0x02000005, 128, 5},        {0x10000005, 1024, 5},
        {0x1003FFFF, 1024, 0x3FFFF},  // top byte 0x10, number below 2^18: type 1024
        {0x10040000, 142, 0x40000},   // number of 2^18 or more: type 142
        {0x1E01E240, 156, 123456},   {0xFF000001, 381, 1},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "packed 0x" << c.packed);
        uint32_t type = 99;
        int32_t number = 99;
        NMDID::Unpack(c.packed, type, number);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(NMDID::TypeOfPacked(c.packed), c.type);

        const NMDID id(c.packed);
        EXPECT_EQ(id.GetType(), c.type);
        EXPECT_EQ(id.GetNumber(), c.number);
        EXPECT_EQ(id.GetDID(), c.packed);  // every decodable value packs back to itself
    }
}

TEST_F(NmdidTest, EmptyIdIsNotPacked) {
    const NMDID id;
    EXPECT_EQ(id.GetType(), NMDID::kTypeAuto);
    EXPECT_EQ(id.GetNumber(), 0);
    EXPECT_EQ(id.GetDID(), 0u);
    EXPECT_FALSE(id.IsValid());
}

TEST_F(NmdidTest, SettersRepack) {
    NMDID id(5, 0);
    id.SetType(156);
    EXPECT_EQ(id.GetDID(), 0x1E000005u);
    id.SetNumber(7);
    EXPECT_EQ(id.GetDID(), 0x1E000007u);
    id.SetType(NMDID::kTypeAuto);
    EXPECT_EQ(id.GetType(), 0u);
    EXPECT_EQ(id.GetDID(), 7u);

    id.SetPacked(0x10000005);
    EXPECT_EQ(id.GetType(), 1024u);
    EXPECT_EQ(id.GetNumber(), 5);

    id.SetPackedRaw(0x0004000A);
    EXPECT_EQ(id.GetDID(), 0x0004000Au);
    EXPECT_EQ(id.GetType(), 1u);
    EXPECT_EQ(id.GetNumber(), 10);
}

TEST_F(NmdidTest, SetByNameAndNamedConstructor) {
    NMDID id(5, 0);
    EXPECT_FALSE(id.SetByName(9, "Nope"));
    EXPECT_EQ(id.GetDID(), 5u);
    EXPECT_TRUE(id.SetByName(9, "Vorna"));
    EXPECT_EQ(id.GetType(), 156u);
    EXPECT_EQ(id.GetDID(), 0x1E000009u);

    EXPECT_EQ(NMDID::NMDIDNamed(9, "Wide").GetDID(), 0x10000009u);
    EXPECT_EQ(NMDID(9, "Nope").GetType(), NMDID::kUnknownType);
}

TEST_F(NmdidTest, Validity) {
    EXPECT_TRUE(NMDID(3000, 0).IsValid());
    EXPECT_FALSE(NMDID(3001, 0).IsValid());
    EXPECT_TRUE(NMDID(3001, 1).IsValid());
    EXPECT_FALSE(NMDID(3000, 1).IsValid());
    EXPECT_TRUE(NMDID(0, 156).IsValid());
    EXPECT_FALSE(NMDID(-1, 156).IsValid());
}

TEST_F(NmdidTest, FamilyComesFromTheTable) {
    EXPECT_EQ(NMDID(5, 156).GetFamily(), 6);
    EXPECT_EQ(NMDID(5, 0).GetFamily(), 0);
    ResetNmdidNameDefaults();
    EXPECT_EQ(NMDID(5, 156).GetFamily(), 0);
}

TEST_F(NmdidTest, EqualityAndOrderUseThePackedValue) {
    EXPECT_EQ(NMDID(5, 0), NMDID(5, NMDID::kTypeAuto));
    EXPECT_TRUE(NMDID(5, 0) == 5u);
    EXPECT_TRUE(NMDID(5, 0) == 5);
    EXPECT_FALSE(NMDID(5, 0) == NMDID(6, 0));
    // 0xFF000001 lies above 1 although a signed difference would say otherwise.
    EXPECT_LT(NMDID(1, 0), NMDID(0xFF000001u));
    EXPECT_GT(NMDID(0xFF000001u), 1u);
}

TEST_F(NmdidTest, TextForms) {
    EXPECT_EQ(std::string(NMDID(7, 156).ToString().c_str()), "Vorna.7");
    EXPECT_EQ(std::string(NMDID(7, 156).TypeName().c_str()), "Vorna");
    EXPECT_EQ(std::string(NMDID(7, 156).GetTypeName().c_str()), "Vorna");
    EXPECT_EQ(std::string(NMDID(7, 200).ToString().c_str()), ".7");  // no name
    EXPECT_EQ(std::string(NMDID::PackedToString(0x10000005).c_str()), "Wide.5");
    EXPECT_EQ(std::string(NMDID::FormatId(-3, 0).c_str()), "Small.-3");

    ResetNmdidNameDefaults();  // no table: numeric names
    EXPECT_EQ(std::string(NMDID(7, 156).ToString().c_str()), "156.7");
    NMDID back;
    ASSERT_TRUE(NMDID::Parse("156.7", back));
    EXPECT_EQ(back.GetDID(), 0x1E000007u);
}

struct ParseCase {
    const char* text;
    bool ok;
    uint32_t packed;  // of the result; the previous value when refused
};

TEST_F(NmdidTest, ParseIsTheInverseOfToString) {
    const uint32_t before = 0x1E000063;  // Vorna.99
    const ParseCase cases[] = {
        {"12345", true, 12345},           {"", true, 0},  // no characters: all digits
        {"4294967295", true, 0xFFFFFFFF}, {"4294967296", false, before},  // beyond 32 bits
        {"Vorna.7", true, 0x1E000007},    {"Vorna.", true, 0x1E000000},
        {"Wide.5", true, 0x10000005},     {".5", false, before},
        {"Vorna", false, before},         {"Vorna.7x", false, before},
        {"Vorna.-7", false, before},      {"Vorna.2147483648", false, before},
        {"Nope.7", false, before},        {"12a", false, before},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        NMDID out(99, 156u);
        EXPECT_EQ(NMDID::Parse(c.text, out), c.ok);
        EXPECT_EQ(out.GetDID(), c.packed);
    }
    NMDID out(99, 156u);
    EXPECT_FALSE(NMDID::Parse(nullptr, out));

    NMDID packed;
    ASSERT_TRUE(NMDID::Parse("12345", packed));
    EXPECT_EQ(packed.GetType(), 0u);
    EXPECT_EQ(packed.GetNumber(), 12345);
    for (const uint32_t v : {0x00000005u, 0x10000005u, 0x1E01E240u}) {
        NMDID back;
        ASSERT_TRUE(NMDID::Parse(NMDID(v).ToString().c_str(), back));
        EXPECT_EQ(back.GetDID(), v);
    }
}

struct LenientCase {
    std::string text;
    bool ok;
    uint32_t type;
    int32_t number;
};

TEST_F(NmdidTest, ParseLenient) {
    const LenientCase cases[] = {
        {"", false, 0, 0},
        {"0x1E000007", true, 156, 7},  // packed, in hexadecimal
        {"017", true, 0, 15},          // packed, in octal
        {"12345", true, 0, 12345},
        {"268435461", true, 1024, 5},
        {"0x100000000", false, 0, 0},
        {"Vorna.7", true, 156, 7},
        {"Vorna-0x10", true, 156, 16},
        {"Vorna 010", true, 156, 8},
        {"Vorna.7x", false, 0, 0},  // number not wholly consumed
        {"Vorna.", false, 0, 0},    // a separator needs something after it
        {"Vorna", false, 0, 0},
        {"Nope.7", false, 0, 0},
        {".7", false, 0, 0},
        {"Vorna." + std::string(249, '0') + "7", true, 156, 7},  // 256 characters
        {"Vorna." + std::string(250, '0') + "7", false, 0, 0},   // 257
    };
    for (const LenientCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        uint32_t type = 0;
        int32_t number = 0;
        EXPECT_EQ(NMDID::ParseLenient(c.text.c_str(), type, number), c.ok);
        if (c.ok) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(number, c.number);
        }
    }
    uint32_t type = 0;
    int32_t number = 0;
    EXPECT_FALSE(NMDID::ParseLenient(nullptr, type, number));
}

TEST_F(NmdidTest, TextConstructor) {
    EXPECT_EQ(NMDID::NMDIDText("Vorna.7").GetDID(), 0x1E000007u);
    EXPECT_EQ(NMDID("0x10000005").GetType(), 1024u);
    const NMDID bad("junk");
    EXPECT_EQ(bad.GetType(), NMDID::kTypeAuto);
    EXPECT_EQ(bad.GetNumber(), 0);
    EXPECT_EQ(bad.GetDID(), 0u);
}

TEST_F(NmdidTest, LocalId) {
    EXPECT_EQ(GetLocalDid(), 0u);
    EXPECT_EQ(GetLocalNMDID().GetType(), NMDID::kTypeAuto);

    SetLocalNMDID(NMDID(123456, 156u));
    EXPECT_EQ(GetLocalDid(), 0x1E01E240u);
    NMDID copy;
    GetLocalNMDID(copy);
    EXPECT_EQ(copy.GetType(), 156u);
    EXPECT_EQ(copy.GetNumber(), 123456);
    EXPECT_EQ(copy.GetDID(), 0x1E01E240u);
}

}  // namespace

#include "dbenums/nmdid_names.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/nmdid.h"

namespace {

class NmdidNamesTest : public ::testing::Test {
  protected:
    void SetUp() override { InstallNmdidModelNames(); }
    void TearDown() override { ResetNmdidNameDefaults(); }
};

TEST_F(NmdidNamesTest, IdsTakeTheModelNames) {
    EXPECT_EQ(std::string(NMDID(123456, 156u).ToString().c_str()), "Vorna 156.123456");
    EXPECT_EQ(std::string(NMDID(5, 1024u).ToString().c_str()), "Model 1024.5");
    EXPECT_EQ(std::string(NMDID(7, 0).GetTypeName().c_str()), "Model 0");
    EXPECT_EQ(std::string(NMDID(7, 999u).ToString().c_str()), ".7");  // no name
    EXPECT_EQ(std::string(NMDID::PackedToString(0x1E01E240).c_str()), "Vorna 156.123456");
}

TEST_F(NmdidNamesTest, NamesReadBack) {
    NMDID id;
    ASSERT_TRUE(NMDID::Parse("Vorna 156.123456", id));
    EXPECT_EQ(id.GetDID(), 0x1E01E240u);
    ASSERT_TRUE(NMDID::Parse("Yltra 103.9", id));
    EXPECT_EQ(id.GetDID(), 0x019C0009u);            // 103 is a short-form type
    EXPECT_FALSE(NMDID::Parse("vorna 156.1", id));  // names match exactly

    EXPECT_TRUE(id.SetByName(3, "Kelvra 128"));
    EXPECT_EQ(id.GetDID(), 0x02000003u);

    // The lenient reader splits at the first blank, so it takes only names
    // without one.
    uint32_t type = 0;
    int32_t number = 0;
    EXPECT_FALSE(NMDID::ParseLenient("Vorna 156.7", type, number));
    EXPECT_TRUE(NMDID::ParseLenient("0x1E000007", type, number));
    EXPECT_EQ(type, 156u);
}

TEST_F(NmdidNamesTest, Families) {
    EXPECT_EQ(NMDID(1, 103u).GetFamily(), 1);
    EXPECT_EQ(NMDID(1, 100u).GetFamily(), 2);
    EXPECT_EQ(NMDID(1, 133u).GetFamily(), 4);
    EXPECT_EQ(NMDID(1, 156u).GetFamily(), 6);
    EXPECT_EQ(NMDID(1, 140u).GetFamily(), 0);
    EXPECT_EQ(NMDID(1, 161u).GetFamily(), 0);
    EXPECT_EQ(NMDID(5, 0).GetFamily(), 0);
}

}  // namespace

#include "foundation/core/program_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ProgramNameTest : public ::testing::Test {
  protected:
    void SetUp() override { m_saved = GetProgramName(); }
    void TearDown() override { SetProgramName(m_saved.c_str()); }

    std::string m_saved;
};

TEST_F(ProgramNameTest, UnnamedUntilSetAndAfterClearing) {
    SetProgramName(nullptr);
    EXPECT_STREQ(GetProgramName(), "XXUnnamedApplicationXX");
    SetProgramName("talvor");
    EXPECT_STREQ(GetProgramName(), "talvor");
    SetProgramName("");
    EXPECT_STREQ(GetProgramName(), "XXUnnamedApplicationXX");
}

TEST_F(ProgramNameTest, KeepsItsOwnCopy) {
    char buffer[] = "talvor";
    SetProgramName(buffer);
    buffer[0] = 'X';
    EXPECT_STREQ(GetProgramName(), "talvor");
}

}  // namespace

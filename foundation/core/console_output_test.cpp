#include "foundation/core/console_output.h"

#include <gtest/gtest.h>

#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::RecordingWritable;

class ConsoleOutputTest : public ::testing::Test {
  protected:
    void TearDown() override { SetConsoleOutput(nullptr); }
};

// Answers a fixed result so the test sees ConsolePrintf pass it through.
class FixedResultWritable : public Writable {
  public:
    int Write(const char*, uint32_t) override { return -7; }
};

TEST_F(ConsoleOutputTest, WritesToTheInstalledSinkAndReturnsItsResult) {
    RecordingWritable sink;
    SetConsoleOutput(&sink);
    EXPECT_EQ(GetConsoleOutput(), &sink);
    EXPECT_EQ(ConsolePrintf("MssgBuf's Remaining: %lu out of %ld\n\n", 10ul, 20l), 35);
    EXPECT_EQ(sink.m_text, "MssgBuf's Remaining: 10 out of 20\n\n");

    FixedResultWritable fixed;
    SetConsoleOutput(&fixed);
    EXPECT_EQ(ConsolePrintf("x"), -7);
}

TEST_F(ConsoleOutputTest, StderrUntilAConsoleIsInstalledAndAfterItLeaves) {
    Writable* initial = GetConsoleOutput();
    ASSERT_NE(initial, nullptr);
    RecordingWritable sink;
    SetConsoleOutput(&sink);
    SetConsoleOutput(nullptr);
    EXPECT_EQ(GetConsoleOutput(), initial);
    ConsolePrintf("%s", "");  // reaches stderr without trouble
    EXPECT_TRUE(sink.m_text.empty());
}

}  // namespace

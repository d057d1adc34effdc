// peek and poke in the test's process, where a test chooses the streams and
// the device's answers.
#include "tools/diag/peek_poke.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "tools/diag/raw_io.h"
#include "tools/testing/run_program.h"

namespace Morvane::Diag {
namespace {

// Refuses every write at or past this address.
uint32_t g_refuse_from = 0;
std::vector<uint32_t>* g_written = nullptr;

int RefusingRequest(int, unsigned long request, uint8_t* record) {
    const uint32_t address = (uint32_t{record[0]} << 24) | (uint32_t{record[1]} << 16) |
                             (uint32_t{record[2]} << 8) | record[3];
    if (!(request & 0x80)) return 0;
    if (address >= g_refuse_from) {
        errno = EIO;
        return -1;
    }
    g_written->push_back(address);
    return 0;
}

class PeekPokeRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(m_root / "dev");
        Testing::WriteBytes(m_root / "dev/rawio", {0x12, 0x34});
        setenv(kSysRootVariable, m_root.Dir().c_str(), 1);
        m_err = open_memstream(&m_err_text, &m_err_size);
    }
    void TearDown() override {
        fclose(m_err);
        free(m_err_text);
        SetRawIORequest(nullptr);
        unsetenv(kSysRootVariable);
    }
    std::vector<char*> Argv(std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return argv;
    }
    std::string Err() {
        fflush(m_err);
        return std::string(m_err_text, m_err_size);
    }
    Testing::TempFolder m_root;
    FILE* m_err = nullptr;
    char* m_err_text = nullptr;
    size_t m_err_size = 0;
};

TEST_F(PeekPokeRun, PeekThatCannotWriteItsOutputEnds) {
    SetRawIORequest(&RawIOImageRequest);
    std::vector<std::string> args = {"peek", "1", "2"};
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(PeekRun(3, Argv(args).data(), full, m_err), 1);
    fclose(full);
    EXPECT_EQ(Err(), "peek: could not write to stdout\n");
}

TEST_F(PeekPokeRun, RefusedWriteEndsPokeAndKeepsTheItemsBefore) {
    std::vector<uint32_t> written;
    g_written = &written;
    g_refuse_from = 0x4004;
    SetRawIORequest(&RefusingRequest);
    std::vector<std::string> args = {"poke", "-w", "0x4000", "1", "2", "3", "4"};
    EXPECT_EQ(PokeRun(7, Argv(args).data(), stdin, stdout, m_err), 1);
    EXPECT_EQ(written, (std::vector<uint32_t>{0x4000, 0x4002}));
    EXPECT_EQ(Err(), "poke: write at 0x00004004 refused: Input/output error\n");

    // From standard input alike.
    written.clear();
    std::string input("\x01\x02\x03", 3);
    FILE* in = fmemopen(input.data(), input.size(), "r");
    std::vector<std::string> from_input = {"poke", "0x4003"};
    EXPECT_EQ(PokeRun(2, Argv(from_input).data(), in, stdout, m_err), 1);
    fclose(in);
    EXPECT_EQ(written, (std::vector<uint32_t>{0x4003}));
    g_written = nullptr;
}

TEST_F(PeekPokeRun, PokeThatCannotReadItsInputSaysSo) {
    SetRawIORequest(&RawIOImageRequest);
    // A stream open for writing only fails every read.
    FILE* in = fopen((m_root / "input").c_str(), "w");
    ASSERT_NE(in, nullptr);
    std::vector<std::string> args = {"poke", "0x10"};
    EXPECT_EQ(PokeRun(2, Argv(args).data(), in, stdout, m_err), 1);
    fclose(in);
    EXPECT_EQ(Err(), "poke: could not read from stdin\n");
}

}  // namespace
}  // namespace Morvane::Diag

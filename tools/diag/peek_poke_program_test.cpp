// The built peek and poke on a simulated root, whose /dev/rawio they take as
// a memory image. They start no process of their own, so they run without a
// namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "platform/sim/sim_board.h"
#include "tools/testing/run_program.h"

namespace {

using Morvane::Testing::Bytes;
using Morvane::Testing::ProgramResult;
using Morvane::Testing::ReadBytes;
using Morvane::Testing::RunBuiltProgram;
using Morvane::Testing::TempFolder;
using Morvane::Testing::WriteBytes;
using Morvane::Testing::WriteText;

const std::string kPeek = std::string(MRV_DIAG_DIR) + "/peek";
const std::string kPoke = std::string(MRV_DIAG_DIR) + "/poke";

const std::string kPeekUsageStart =
    "Usage: " + kPeek +
    " [options] <address> [#] [cspenable]\n\n\toptions:\n\t\t-t\ttext mode (default is "
    "binary)\n\n\t\t-b\tbyte (default)\n\t\t-w\tword\n\t\t-l\tlong\n\n\t\t-a\taddress "
    "(default)\n\t\t-p\tport\n\n\taddress: I/O Address(port)\n\t#: Number of items (default: "
    "1)\n\tcspenable: to skip csp confirmation in FIPS mode\n\n\t(";
const std::string kPokeUsageStart =
    "Usage: " + kPoke +
    " [options] <address> [#...] [cspenable]\n\n\toptions:\n\t\t-b\tbyte "
    "(default)\n\t\t-w\tword\n\t\t-l\tlong\n\n\t\t-a\taddress (default)\n\t\t-p\tport\n\n\t"
    "address: I/O Address(port)\n\t#...: Items (default: stdin)\n\tcspenable: to skip csp "
    "confirmation in FIPS mode\n\n\t(";

// The usage text: its fixed start, then the build's date and time and ")\n".
bool IsUsage(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0 && text.size() > start.size() + 2 &&
           text.compare(text.size() - 2, 2, ")\n") == 0 &&
           text.find('\n', start.size()) == text.size() - 1;
}

class PeekPoke : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root.Dir(), 133, 1, &error)) << error;
        setenv(Morvane::kSysRootVariable, m_root.Dir().c_str(), 1);
    }
    void TearDown() override { unsetenv(Morvane::kSysRootVariable); }
    std::string Image() const { return m_root / "dev/rawio"; }
    void Memory(uint32_t address, const Bytes& bytes) {
        Bytes image = ReadBytes(Image());
        if (image.size() < address + bytes.size()) image.resize(address + bytes.size());
        std::copy(bytes.begin(), bytes.end(), image.begin() + address);
        WriteBytes(Image(), image);
    }
    Bytes MemoryAt(uint32_t address, size_t count) {
        Bytes image = ReadBytes(Image());
        image.resize(std::max(image.size(), address + count));
        return Bytes(image.begin() + address, image.begin() + address + count);
    }
    void Fips(bool on) {
        WriteText(m_root / "etc/morvane/talvor/talvor.opt",
                  std::string("[FIPS]\non = ") + (on ? "1" : "0") + "\n");
    }
    ProgramResult Run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "", long limit = -1) {
        return RunBuiltProgram(program, args, m_root.Dir(), input, limit);
    }
    TempFolder m_root;
};

TEST_F(PeekPoke, PokeWritesItemsInAddressAndPortMode) {
    ProgramResult run = Run(kPoke, {"-w", "0x4000", "0x1234", "0x5678"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(MemoryAt(0x4000, 4), (Bytes{0x12, 0x34, 0x56, 0x78}));

    // Port mode: every item at the same address, the last one stays.
    EXPECT_EQ(Run(kPoke, {"-lp", "0x100", "0x11223344", "0x55667788"}).status, 0);
    EXPECT_EQ(MemoryAt(0x100, 8), (Bytes{0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0}));
    // Bytes by default, numbers in each base, the low bits only.
    EXPECT_EQ(Run(kPoke, {"0x200", "0x1FF", "010", "9"}).status, 0);
    EXPECT_EQ(MemoryAt(0x200, 4), (Bytes{0xFF, 0x08, 0x09, 0x00}));
}

TEST_F(PeekPoke, PokeReadsItemsFromStandardInputAndDropsAnIncompleteOne) {
    EXPECT_EQ(Run(kPoke, {"-w", "0x300"}, std::string("\xAA\xBB\xCC\xDD\xEE", 5)).status, 0);
    EXPECT_EQ(MemoryAt(0x300, 6), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x00}));
    EXPECT_EQ(Run(kPoke, {"-l", "0x310"}, std::string("\x01\x02\x03\x04", 4)).status, 0);
    EXPECT_EQ(MemoryAt(0x310, 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Run(kPoke, {"-p", "0x320"}, "abc").status, 0);
    EXPECT_EQ(MemoryAt(0x320, 2), (Bytes{'c', 0}));
}

TEST_F(PeekPoke, PeekTextLinesHoldSixteenBytesLabelledByAddress) {
    Memory(0x4000, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                    0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                    0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10});
    struct Case {
        std::vector<std::string> m_args;
        std::string m_out;
    };
    const Case cases[] = {
        {{"-t", "-l", "0x4000", "8"},
         "00004000: 00112233 44556677 8899AABB CCDDEEFF\n"
         "00004010: 01020304 05060708 090A0B0C 0D0E0F10\n"},
        {{"-tw", "0x4000", "9"},
         "00004000: 0011 2233 4455 6677 8899 AABB CCDD EEFF\n00004010: 0102\n"},
        {{"-t", "0x4001", "3"}, "00004001: 11 22 33\n"},
        {{"-t", "0x4000"}, "00004000: 00\n"},
        {{"-t", "0x4000", "0"}, ""},
        // Port mode: every item from the one address, every line labelled with it.
        {{"-t", "-p", "-l", "0x4004", "5"},
         "00004004: 44556677 44556677 44556677 44556677\n00004004: 44556677\n"},
        {{"-t", "0x5000", "2", "extra"}, "00005000: 00 00\n"},
    };
    for (const Case& c : cases) {
        ProgramResult run = Run(kPeek, c.m_args);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(c.m_args);
        EXPECT_EQ(run.out, c.m_out) << testing::PrintToString(c.m_args);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(PeekPoke, PeekBinaryOutputIsTheItemsMostSignificantFirst) {
    Memory(0x40, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(Run(kPeek, {"-w", "0x40", "2"}).out, "\x12\x34\x56\x78");
    EXPECT_EQ(Run(kPeek, {"-l", "0x40"}).out, "\x12\x34\x56\x78");
    EXPECT_EQ(Run(kPeek, {"-pw", "0x42", "3"}).out, "\x56\x78\x56\x78\x56\x78");
    EXPECT_EQ(Run(kPeek, {"0x43", "02"}).out, std::string("\x78\x00", 2));
}

TEST_F(PeekPoke, UsagePaths) {
    struct Case {
        const std::string* m_program;
        std::vector<std::string> m_args;
        bool m_on_stdout;
    };
    const Case cases[] = {
        {&kPeek, {}, false},
        {&kPeek, {"0"}, false},
        {&kPeek, {"-x", "1"}, false},
        {&kPeek, {"-", "1"}, false},
        {&kPeek, {"0x10", "zz"}, false},
        {&kPoke, {}, true},
        {&kPoke, {"0"}, true},
        {&kPoke, {"-q", "1"}, true},
        {&kPoke, {"0x10", "1", "zz"}, false},
    };
    for (const Case& c : cases) {
        ProgramResult run = Run(*c.m_program, c.m_args);
        const std::string& start = c.m_program == &kPeek ? kPeekUsageStart : kPokeUsageStart;
        EXPECT_EQ(run.status, 1) << testing::PrintToString(c.m_args);
        EXPECT_TRUE(IsUsage(c.m_on_stdout ? run.out : run.err, start))
            << testing::PrintToString(c.m_args) << "\n"
            << run.out << run.err;
        EXPECT_EQ(c.m_on_stdout ? run.err : run.out, "");
    }
    // The item before the bad one is written.
    EXPECT_EQ(MemoryAt(0x10, 1), Bytes{1});
}

TEST_F(PeekPoke, MissingDeviceAndRefusedWrites) {
    std::filesystem::remove(Image());
    ProgramResult peek = Run(kPeek, {"0x10"});
    EXPECT_EQ(peek.status, 1);
    EXPECT_EQ(peek.err, kPeek + ": Unable to access /dev/rawio...\n");
    ProgramResult poke = Run(kPoke, {"0x10", "1"});
    EXPECT_EQ(poke.status, 1);
    EXPECT_EQ(poke.err, kPoke + ": Unable to access /dev/rawio...\n");
}

TEST_F(PeekPoke, FipsModeAsksBeforeTheDeviceIsOpened) {
    Fips(true);
    const std::string asked = std::string(
        "WARNING: This command is for developer use only. You can check/change the value of "
        "memory. You may reveal Critical Security Parameter (CSP). Use at your own risk!!! "
        "Invalid memory will crash the program!!!Type yes to continue, no to quit.\n");
    std::filesystem::remove(Image());
    for (const char* answer : {"no\n", "", "yesno\n"}) {
        ProgramResult run = Run(kPeek, {"-t", "0x10"}, answer);
        EXPECT_EQ(run.status, 1) << answer;
        EXPECT_EQ(run.err, asked + "CSP enable is not confirmed.\n") << answer;
    }
    WriteBytes(Image(), {0x00, 0x42});
    ProgramResult yes = Run(kPeek, {"-t", "1"}, "YES\n");
    EXPECT_EQ(yes.status, 0);
    EXPECT_EQ(yes.err, asked);
    EXPECT_EQ(yes.out, "00000001: 42\n");
    ProgramResult skipped = Run(kPoke, {"1", "0x43", "cspenable"});
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.err, "");
    EXPECT_EQ(MemoryAt(1, 1), Bytes{0x43});
    // Off: no question.
    Fips(false);
    ProgramResult off = Run(kPeek, {"-t", "1"});
    EXPECT_EQ(off.err, "");
    EXPECT_EQ(off.out, "00000001: 43\n");
}

}  // namespace

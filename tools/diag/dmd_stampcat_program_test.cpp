// The built dmdread, dmdwrite and stampcat: the register tools on a simulated
// root's register files, stampcat on files of a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "platform/sim/sim_board.h"
#include "tools/testing/run_program.h"

namespace {

using Morvane::Testing::ProgramResult;
using Morvane::Testing::ReadText;
using Morvane::Testing::RunBuiltProgram;
using Morvane::Testing::TempFolder;
using Morvane::Testing::WriteText;

// MRV_DIAG_DIR is a string macro that the build must define as the folder of the built programs.
const std::string kDmdread = std::string(MRV_DIAG_DIR) + "/dmdread";
const std::string kDmdwrite = std::string(MRV_DIAG_DIR) + "/dmdwrite";
const std::string kStampcat = std::string(MRV_DIAG_DIR) + "/stampcat";

// Gives each test a fresh simulated root and points the system root variable at it, so that the
// programs started by Run open register files there instead of the machine's own /proc.
class DmdPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root.Dir(), 133, 1, &error)) << error;
        // The environment is inherited by child processes, so this has to be set before the first
        // Run.
        setenv(Morvane::kSysRootVariable, m_root.Dir().c_str(), 1);
    }
    // Unset before m_root is destroyed, so later tests in this process do not inherit the path of
    // a root that is gone.
    void TearDown() override { unsetenv(Morvane::kSysRootVariable); }
    ProgramResult Run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "") {
        return RunBuiltProgram(program, args, m_root.Dir(), input);
    }
    TempFolder m_root;
};

TEST_F(DmdPrograms, ReadAndWriteTheRootsRegisterFiles) {
    const std::string mid = m_root / "proc/st/stv0900/sys/RSTV0900_MID";
    // The file holds decimal text while the tool prints hexadecimal: 32 is read back as 0x20.
    WriteText(mid, "32\n");
    ProgramResult read = Run(kDmdread, {"f100"});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out, "0xf100: 0x20\n");
    EXPECT_EQ(read.err, "");

    // The simulated tuner reports its lock bit.
    ProgramResult tuner = Run(kDmdread, {"0", "3"});
    EXPECT_EQ(tuner.out, "0x0: 0x1\n0x1: 0x0\n0x2: 0x0\n");

    ProgramResult write = Run(kDmdwrite, {"f100", "1ff"});
    EXPECT_EQ(write.status, 0);
    // 0x1ff is cut to its low 8 bits, so the tool reports 0xff and the file receives the decimal
    // text 255, without a newline.
    EXPECT_EQ(write.out, "0xf100 setto 0xff\n");
    EXPECT_EQ(ReadText(mid), "255");
    // The same register is reached with the 0x prefix as without it.
    EXPECT_EQ(Run(kDmdread, {"0xf100"}).out, "0xf100: 0xff\n");

    // The built-in table on the root's files: the count walks the table's
    // order, from the last of the demodulator block to the next register.
    ProgramResult next = Run(kDmdread, {"f525", "2"});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(next.out, "0xf525: 0x0\n0xf532: 0x0\n");
    EXPECT_EQ(next.err, "");
    ProgramResult moved = Run(kDmdread, {"ff11", "2"});
    // 0xff11 is the highest address but not the last entry, so a count of 2 goes on to 0xf493, a
    // lower address.
    EXPECT_EQ(moved.out, "0xff11: 0x0\n0xf493: 0x0\n");
    // The published definitions end at TSTRES0.
    ProgramResult above = Run(kDmdread, {"ff45"});
    EXPECT_EQ(above.status, 1);
    EXPECT_EQ(above.err,
              "dmdread: error.  Address out of range min[0x0] addr[0xff45] max[0xff11]\n");
}

TEST_F(DmdPrograms, FipsGateComesFirst) {
    WriteText(m_root / "etc/morvane/talvor/talvor.opt", "[FIPS]\non = 1\n");
    // The gate reads its answer from standard input; "n" refuses.
    ProgramResult refused = Run(kDmdwrite, {"f100", "1"}, "n\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("CSP enable is not confirmed.\n"), std::string::npos);
    // The register file still holds its starting text, which shows that the refusal came before
    // the write.
    EXPECT_EQ(ReadText(m_root / "proc/st/stv0900/sys/RSTV0900_MID"), "0\n");
    ProgramResult skipped = Run(kDmdread, {"f100", "cspenable"});
    EXPECT_EQ(skipped.status, 0);
    // With cspenable the gate passes without input, and the word is not taken for the count, which
    // would have ended in the usage text.
    EXPECT_EQ(skipped.out, "0xf100: 0x0\n");
    EXPECT_EQ(skipped.err, "");
    ProgramResult usage = Run(kDmdread, {"cspenable"});
    EXPECT_EQ(usage.status, 1);
    // rfind from position 0 is a prefix check; the rest of the text is the build's date and time,
    // which changes from build to build.
    EXPECT_EQ(usage.err.rfind("Usage: " + kDmdread + " <address> [#] [cspenable]\n\n\t(", 0), 0u);
}

TEST(StampcatProgram, PrintsTheModificationTimeOfTheFileALinkNames) {
    TempFolder folder;
    const std::string file = folder / "file";
    WriteText(file, "x");
    // Access and modification time differ, so the printed number shows which of the two is read.
    // They are set after WriteText, since writing would renew the modification time.
    utimbuf times = {1000000000, 1234567890};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    std::filesystem::create_symlink(file, folder / "link");
    // The link was created just now, so it has a recent time of its own; printing 1234567890 for
    // it proves that the link is followed.
    for (const std::string& path : {file, folder / "link"}) {
        ProgramResult run = RunBuiltProgram(kStampcat, {path}, folder.Dir());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "1234567890\n");
        EXPECT_EQ(run.err, "");
    }
    ProgramResult missing = RunBuiltProgram(kStampcat, {folder / "none"}, folder.Dir());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "Failed to stat \"" + folder / "none" + "\": No such file or directory\n");
    // No argument and two arguments are both refused: exactly one file name is accepted.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {file, file}}) {
        ProgramResult usage = RunBuiltProgram(kStampcat, args, folder.Dir());
        EXPECT_EQ(usage.status, 1);
        EXPECT_EQ(usage.out, "");
        EXPECT_EQ(usage.err, "usage: stampcat filename\n");
    }
}

}  // namespace

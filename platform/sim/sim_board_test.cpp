/*
 * Builds simulated board roots in a temporary folder and checks them file by file against the
 * tables for models 104, 133 and 160. Most cases share one pattern: CreateRoot lays out the root
 * for a model and serial, then fs::exists checks which paths belong to that model and Slurp
 * compares their exact bytes, trailing newline included. Because CreateRoot replaces what is
 * there, loops over the models reuse one root path, and what is read back belongs to the model
 * created last. Other cases run the stub programs through a shell and read the log they leave in
 * the root, drive the command-line tool, or check that unsuitable folders are refused.
 */
#include "platform/sim/sim_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/testing/descriptors.h"
#include "foundation/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using Morvane::Testing::Put;
using Morvane::Testing::Slurp;

// Gives each test a temporary folder of its own. The root inside it is only named here, not made:
// a test must call CreateRoot first, and the refusal test relies on the path not existing until
// then.
class SimBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the chosen name in place of the six X characters; a
        // string literal could not be changed.
        char pattern[] = "/tmp/sim_board_XXXXXX";
        // On failure this returns from SetUp before either member is set, so both paths stay
        // empty.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_root = m_dir + "/root";
    }
    // remove_all deletes a symbolic link itself and not its target, so the host paths the root
    // links to are left alone.
    void TearDown() override { fs::remove_all(m_dir); }

    // Every file, link and stub of the root by board path.
    std::set<std::string> Listing() const {
        // Directories are not listed, so an empty or surplus directory does not show in a
        // comparison; only files and links do.
        std::set<std::string> paths;
        for (auto it = fs::recursive_directory_iterator(m_root); it != fs::end(it); ++it) {
            // Links have to be tested first, because is_regular_file follows a link: one to a host
            // file would count as a plain file, and one to a device or directory would be left
            // out.
            if (it->is_symlink()) {
                // Keeps the walk on the link and out of the host directory it may point to.
                it.disable_recursion_pending();
                // Cutting off the root's length leaves the board path with its leading slash:
                // "/tmp/sim_board_ab12cd/root/sbin/reboot" becomes "/sbin/reboot". This needs
                // m_root to have no trailing slash.
                paths.insert(it->path().string().substr(m_root.size()));
            } else if (it->is_regular_file()) {
                paths.insert(it->path().string().substr(m_root.size()));
            }
        }
        return paths;
    }

    std::string m_dir;
    std::string m_root;
};

// Collects the paths of the three tables (files, host links, stubs) into one set and compares it
// with the listing. Set equality fails on a surplus path as well as on a missing one, so a file
// left from the model before it in the loop would show too.
TEST_F(SimBoard, EachModelHoldsExactlyItsTable) {
    for (const Morvane::Sim::BoardModel& model : Morvane::Sim::Models()) {
        SCOPED_TRACE(model.m_name);
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model.m_number, 4711, &error)) << error;
        std::set<std::string> expected;
        // The serial has to be the one given to CreateRoot, as the expected texts are made from
        // it.
        for (const auto& file : Morvane::Sim::FilesOf(model.m_number, 4711)) {
            expected.insert(file.m_path);
            EXPECT_EQ(Slurp(m_root + file.m_path), file.m_value) << file.m_path;
        }
        for (const std::string& link : Morvane::Sim::HostLinks()) {
            expected.insert(link);
            // A host link points to the same absolute path on the host that it has on the board,
            // so its target equals its own board path without the root in front.
            EXPECT_EQ(fs::read_symlink(m_root + link), link);
        }
        for (const std::string& stub : Morvane::Sim::StubPrograms()) expected.insert(stub);
        EXPECT_EQ(Listing(), expected);
        EXPECT_EQ(Slurp(m_root + "/proc/board_info/model_number"),
                  std::to_string(model.m_number) + "\n");
        // Comparing two truth values checks both directions at once: the file must be there on
        // model 160 and must be absent on the others.
        EXPECT_EQ(fs::exists(m_root + "/proc/board_info/sub_functional_id"), model.m_number == 160);
    }
}

TEST_F(SimBoard, BoardInfoAndOptionTexts) {
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 133, 99, nullptr));
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/serial_number"), "99\n");
    // No newline here, unlike the serial number above: a reader of the root sees these bytes
    // exactly, so the difference is part of what is checked.
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/eeprom/status"), "unlocked");
    // The module keeps no receive counters of its own: the Kelvra root has none.
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/pci/rx1/received-cnt"), "<missing>");
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/pci/rx1/address"), "0");
    EXPECT_EQ(Slurp(m_root + "/etc/morvane/talvor/talvor.opt"),
              "[FIPS]\non = 0\n[SECURITY]\nlocaltelnet_only = 1\n[CONSOLE]\nlisten_port = 2323\n");
}

// The fields in the inner list exist on all three models and start at "0"; the two gain-related
// paths after it belong to model 104 alone.
TEST_F(SimBoard, PeripheralFieldsAtResetAndAgcOnTheYltraOnly) {
    for (int model : {104, 133, 160}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model, 1, nullptr));
        for (const char* path :
             {"/proc/fpga/hdlc/ram/addr0", "/proc/fpga/hdlc/ram/addr7", "/proc/fpga/hdlc/ram/clear",
              "/proc/fpga/ap/period", "/proc/fpga/ap/width", "/proc/fpga/ap/active"})
            EXPECT_EQ(Slurp(m_root + path), "0") << path;
        EXPECT_EQ(fs::exists(m_root + "/proc/fpga/pcibrd/fe-min-max-atten/max"), model == 104);
        EXPECT_EQ(fs::exists(m_root + "/proc/fpga/pcibrd/agc/en"), model == 104);
        // CreateRoot does not make the memory file; it comes only from a separate call to
        // AddPhysicalMemory.
        EXPECT_FALSE(fs::exists(m_root + "/dev/mem"));
    }
}

// The TRANSEC engines' known-answer results are FIPS 197's AES-256 example
// (key 00 01 .. 1f) both ways; the fast path's stay zero.
TEST_F(SimBoard, TransecKnownAnswerResultsHoldTheExampleVector) {
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 104, 1, nullptr));
    // The length is given because the first byte is zero: built from the pointer alone, the string
    // would end there and be empty.
    const std::string plain("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
    const std::string cipher("\x8e\xa2\xb7\xca\x51\x67\x45\xbf\xea\xfc\x49\x90\x4b\x49\x60\x89",
                             16);
    // Each direction holds its own output, as raw bytes and not as hex text: the decrypt side the
    // plain text, the encrypt side the cipher text.
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/dvbs2/demod/hestral/transec/decrypt/kat-plain-txt"),
              plain);
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/atdma/tx/transec/encrypt/kat-cipher-txt"), cipher);
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/dvbs2/demod/hestral/transec/decrypt/kat-rdy"), "1");
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/atdma/tx/transec/encrypt/kat-enc-ready"), "1");
    // Sixteen zero bytes, which differs from an empty file and from the one-character text "0"
    // that most fields hold.
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/dvbs2/demod/mcfp-enc/dec-kat-results"),
              std::string(16, '\0'));
}

TEST_F(SimBoard, OutdoorUnitAndLedFieldsOfEachModel) {
    // One row names a path, the models that have it and its text after creation. The loops check
    // all 14 rows on the 3 models, 42 pairs, so a row also states where the path must not exist:
    // "/proc/cpld/led/front/status" lists 104 and 133 and therefore has to be absent on 160.
    struct Case {
        const char* path;
        std::vector<int> models;
        const char* value;
    } cases[] = {
        {"/proc/cpld/tx/ifl-pwr-en", {104, 133, 160}, "0"},
        {"/proc/cpld/tx/ref-50-on", {104, 133, 160}, "0"},
        {"/proc/cpld/rx/ifl-osc-mux", {104, 133, 160}, "0"},
        {"/sys/bus/i2c/drivers/a8287/0-0008/png", {104}, "0"},
        {"/proc/cpld/led/front/crypto", {104}, "0"},
        {"/proc/cpld/led/front/status", {104, 133}, "0"},
        {"/proc/lnb16sp/llc", {133}, "0"},
        {"/proc/lnb9492isl/rx2/sr2-tone", {160}, "40"},
        {"/proc/lnb9492isl/rx1/sr4-control", {160}, "96"},
        {"/proc/cpld/power-good-status/24v-pg", {160}, "1"},
        {"/proc/cpld/power-good-status/48v-pg", {160}, "0"},
        {"/proc/fpga/pci/brd-ctrl/ook-debug/en", {160}, "0"},
        {"/proc/cpld/led/led2/bd-pwr", {160}, "0"},
        {"/proc/cpld/led/lnb-buc/rx2-led-debug-en", {160}, "0"},
    };
    for (int model : {104, 133, 160}) {
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model, 1, nullptr));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << model << " " << c.path);
            const bool own = std::find(c.models.begin(), c.models.end(), model) != c.models.end();
            // A wrong presence ends the whole test, including the models still to come, whereas a
            // wrong value below is only recorded. The trace names the model and path in either
            // case.
            ASSERT_EQ(fs::exists(m_root + c.path), own);
            if (own) {
                EXPECT_EQ(Slurp(m_root + c.path), c.value);
            }
        }
    }
}

// The fan status fields sit under different directories on 104 and 160, and 133 has neither set,
// while the diagnostic converter fields are common to all three.
TEST_F(SimBoard, FanAndDiagnosticFieldsOfEachModel) {
    struct Case {
        const char* path;
        std::vector<int> models;
    } cases[] = {
        {"/proc/fpga/pcibrd/fan-stat1", {104}},
        {"/proc/fpga/pcibrd/fan-stat3", {104}},
        {"/proc/fpga/pci/brd-ctrl/fan-stat1", {160}},
        {"/proc/fpga/pci/brd-ctrl/fan-stat3", {160}},
        {"/proc/cpld/fan-pwm-control", {160}},
        {"/proc/fpga/pci/brd-ctrl/common-control/diag-adc-en", {104, 133, 160}},
        {"/proc/fpga/pci/brd-ctrl/diag-adc-ctrl1/ctrl1-lsb", {104, 133, 160}},
        {"/proc/fpga/pci/brd-ctrl/diag-adc-conv/adt7411-rd-data", {104, 133, 160}},
    };
    for (int model : {104, 133, 160}) {
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model, 1, nullptr));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << model << " " << c.path);
            const bool own = std::find(c.models.begin(), c.models.end(), model) != c.models.end();
            ASSERT_EQ(fs::exists(m_root + c.path), own);
            if (own) {
                EXPECT_EQ(Slurp(m_root + c.path), "0");
            }
        }
    }
    // Reads the root left by the last pass of the loop, so this checks model 160 only.
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/fan/fan1_counts_per_rotation"), "2\n");
}

// The rows need no model list, since all ten paths belong to 104. The fields ending in "lck" start
// at "1", so a program waiting for lock finds it at once; the others start at "0".
TEST_F(SimBoard, PllFieldsOfTheYltraModelOnly) {
    struct Case {
        const char* path;
        const char* value;
    } cases[] = {
        {"/proc/fpga/pll/tx/busy_flag", "0"},
        {"/proc/fpga/pll/tx/read_result", "0"},
        {"/proc/fpga/pll/rx1/reconfig", "0"},
        {"/proc/fpga/pll/rx1/recon_reset", "0"},
        {"/proc/fpga/pcibrd/common-status/tx-mdm-pll-lck", "1"},
        {"/proc/fpga/pcibrd/common-status/tx-dds-pll-lck", "1"},
        {"/proc/fpga/pcibrd/common-control/tx-dds-rst-en", "0"},
        {"/proc/fpga/pcibrd/common-control/tx_pll_reset", "0"},
        {"/proc/fpga/common-status/rx-ad-clk-lck", "1"},
        {"/proc/fpga/common-control/rx-dds-rst-n", "0"},
    };
    for (int model : {104, 133, 160}) {
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model, 1, nullptr));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << model << " " << c.path);
            ASSERT_EQ(fs::exists(m_root + c.path), model == 104);
            if (model == 104) {
                EXPECT_EQ(Slurp(m_root + c.path), c.value);
            }
        }
    }
}

// The DDS, synthesizer and modulator fields: each model its own, the lock
// flags locked and the modulator a revision-3 chip.
TEST_F(SimBoard, SynthesizerFieldsOfEachModel) {
    // The same kind of field can sit at a different path on each model: "max2150-config" is under
    // pcibrd on 104 and under pci/brd-ctrl on 133, and 160 has neither.
    struct Case {
        const char* path;
        std::vector<int> models;
        const char* value;
    } cases[] = {
        {"/proc/fpga/pcibrd/common-control/tx-dds-en", {104}, "0"},
        {"/proc/fpga/pcibrd/common-control/tx-dds-int-rst-en", {104}, "0"},
        {"/proc/fpga/pcibrd/dds-freq-word-tx", {104}, "0"},
        {"/proc/fpga/brd/common-control/rx-dds-en", {104}, "0"},
        {"/proc/fpga/brd/common-control/rx-dds-int-rst-en", {104}, "0"},
        {"/proc/fpga/brd/common-status/rx-dds-pll-lck", {104}, "1"},
        {"/proc/fpga/brd/dds-freq-word-rx", {104}, "0"},
        {"/proc/fpga/scpc/tx/sym-dds-phase", {104, 133, 160}, "0"},
        {"/proc/fpga/atdma/tx/sym-dds-phase-msb", {160}, "0"},
        {"/proc/fpga/atdma/tx/sym-dds-phase-lsb", {160}, "0"},
        {"/proc/fpga/pcibrd/max2150-config", {104}, "0"},
        {"/proc/fpga/pcibrd/common-status/max2150-lck", {104}, "1"},
        {"/proc/fpga/pci/brd-ctrl/max2150-config", {133}, "0"},
        {"/proc/fpga/adrf6755/fractional-word4", {160}, "0"},
        {"/proc/fpga/adrf6755/attenuator", {160}, "0"},
        {"/proc/fpga/adrf6755/reserved/cr04", {160}, "0"},
        {"/proc/fpga/adrf6755/revision-code", {160}, "3"},
        {"/proc/fpga/pci/brd-ctrl/common-status/adrf-lock", {160}, "1"},
    };
    for (int model : {104, 133, 160}) {
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model, 1, nullptr));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << model << " " << c.path);
            bool own = std::find(c.models.begin(), c.models.end(), model) != c.models.end();
            ASSERT_EQ(fs::exists(m_root + c.path), own);
            if (own) {
                EXPECT_EQ(Slurp(m_root + c.path), c.value);
            }
        }
        // Every one of the modulator's 31 control registers.
        size_t registers = 0;
        // The guard is needed because the iterator throws on a directory that does not exist, as
        // on 104 and 133. The walk goes into subdirectories since some registers lie under
        // "reserved". Each entry adds 1 or 0: with "revision-code" left out, 32 plain files on
        // model 160 count as 31.
        if (fs::exists(m_root + "/proc/fpga/adrf6755/"))
            for (const auto& entry :
                 fs::recursive_directory_iterator(m_root + "/proc/fpga/adrf6755/"))
                registers += entry.is_regular_file() && entry.path().filename() != "revision-code";
        EXPECT_EQ(registers, model == 160 ? 31u : 0u);
    }
}

// Each path belongs to a single model and none to 160, so the pass for 160 checks only that all
// eight are absent.
TEST_F(SimBoard, TxPowerFieldsOfEachModel) {
    struct Case {
        const char* path;
        int model;
    } cases[] = {
        {"/proc/fpga/pcibrd/tx-atten/atten", 104},
        {"/proc/fpga/pcibrd/tx-atten/backoff-halfdb", 104},
        {"/proc/fpga/pcibrd/alc-dac", 104},
        {"/proc/fpga/scpc/tx/var-atten/a", 104},
        {"/proc/fpga/scpc/tx/var-atten/b", 104},
        {"/proc/fpga/scpc/tx/var-atten/backoff-halfdb", 104},
        {"/proc/fpga/pci/brd-ctrl/tx-atten/a", 133},
        {"/proc/fpga/pci/brd-ctrl/tx-atten/b", 133},
    };
    for (int model : {104, 133, 160}) {
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model, 1, nullptr));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << model << " " << c.path);
            ASSERT_EQ(fs::exists(m_root + c.path), model == c.model);
            if (model == c.model) {
                EXPECT_EQ(Slurp(m_root + c.path), "0");
            }
        }
    }
}

// The two demod-status fields are shared by 104 and 133; the remaining rows belong to one of these
// two, and 160 has none of them.
TEST_F(SimBoard, FllFieldsOfEachModel) {
    struct Case {
        const char* path;
        std::vector<int> models;
    } cases[] = {
        {"/proc/fpga/brd/common-control/en-fll", {104}},
        {"/proc/fpga/brd/skip-hold-status", {104}},
        {"/proc/fpga/brd/ref-clk-data", {104}},
        {"/proc/fpga/scpc/rx1/demod-status/tdm", {104, 133}},
        {"/proc/fpga/scpc/rx1/demod-status/acq", {104, 133}},
        {"/proc/fpga/pci/brd-ctrl/fll-param/delay-timer-t1", {133}},
        {"/proc/fpga/pci/brd-ctrl/fll-param/skip-hold-check-timer-t2", {133}},
        {"/proc/fpga/pci/brd-ctrl/common-control/fll-en", {133}},
        {"/proc/fpga/pci/brd-ctrl/common-control/fast-fll-algo-en", {133}},
        {"/proc/fpga/pci/brd-ctrl/ref-dac-data/msb", {133}},
        {"/proc/fpga/pci/brd-ctrl/ref-dac-data/lsb", {133}},
        {"/proc/fpga/pci/brd-ctrl/skip-hold-stat/lsb", {133}},
        {"/proc/fpga/pci/brd-ctrl/skip-hold-stat/msb", {133}},
        {"/proc/fpga/pci/brd-ctrl/skip-hold-stat/status", {133}},
    };
    for (int model : {104, 133, 160}) {
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, model, 1, nullptr));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << model << " " << c.path);
            const bool here = std::find(c.models.begin(), c.models.end(), model) != c.models.end();
            ASSERT_EQ(fs::exists(m_root + c.path), here);
            if (here) {
                EXPECT_EQ(Slurp(m_root + c.path), "0");
            }
        }
    }
}

TEST_F(SimBoard, PhysicalMemoryIsASparseFourGibibyteFile) {
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 160, 1, nullptr));
    std::string error;
    ASSERT_TRUE(Morvane::Sim::AddPhysicalMemory(m_root, &error)) << error;
    // The size and the space really used are checked apart: st_size is the apparent length,
    // 4294967296 bytes, while st_blocks counts units of 512 bytes, so fewer than 64 means less
    // than 32 KiB on disk.
    struct stat status;
    ASSERT_EQ(::stat((m_root + "/dev/mem").c_str(), &status), 0);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), 1ull << 32);
    EXPECT_LT(status.st_blocks, 64);  // nothing written
    // A plain file in the place of the root is an absolute path but cannot hold a dev directory,
    // so the call gets as far as making the file and fails there with its own message.
    Put(m_dir + "/plain", "x");
    EXPECT_FALSE(Morvane::Sim::AddPhysicalMemory(m_dir + "/plain", &error));
    EXPECT_EQ(error, "cannot make /dev/mem");
}

TEST_F(SimBoard, CreatingOverARootReplacesIt) {
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 160, 1, nullptr));
    Put(m_root + "/left/over", "x");
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 104, 1, nullptr));
    EXPECT_FALSE(fs::exists(m_root + "/left/over"));
    // Only model 160 has this file, so its absence shows that the earlier model's files are
    // removed and not merely written over.
    EXPECT_FALSE(fs::exists(m_root + "/proc/board_info/sub_functional_id"));
}

TEST_F(SimBoard, OtherModelsAreRefusedByName) {
    std::string error;
    EXPECT_FALSE(Morvane::Sim::CreateRoot(m_root, 129, 1, &error));
    EXPECT_EQ(error, "model 129 is not a remote model here (104 Yltra, 133 Kelvra, 160 Vorna)");
    // SetUp never makes the root, so this shows that the model is refused before anything is
    // created.
    EXPECT_FALSE(fs::exists(m_root));
}

TEST_F(SimBoard, StubLogsItsCallAndExitsWithTheCodeLeftForIt) {
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 104, 1, nullptr));
    // After the shell's quoting the stub gets three arguments: talvor, it's and an empty one. The
    // apostrophe and the empty word are the hard cases for a log that has to keep arguments apart.
    std::string command = "'" + m_root + "/sbin/service' talvor 'it'\"'\"'s' ''";
    int status = std::system(command.c_str());
    // The exit code means something only if the program ended normally, so this has to hold before
    // WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The log names the stub by its board path without the root, and quotes each argument again
    // for a shell. The apostrophe is written as '\'' there, a different spelling of the same word
    // from the command above, and the empty argument stays visible as ''.
    EXPECT_EQ(Slurp(m_root + Morvane::Sim::kStubLog), "/sbin/service 'talvor' 'it'\\''s' ''\n");

    // The file is found by the program's bare name and read when the stub runs. Without one the
    // stub exits with 0, as the call above shows.
    Put(m_root + Morvane::Sim::StubExitCodePath("reboot"), "3\n");
    status = std::system(("'" + m_root + "/sbin/reboot'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // Calls are appended in order, and one without arguments leaves no trailing space.
    EXPECT_EQ(Slurp(m_root + Morvane::Sim::kStubLog),
              "/sbin/service 'talvor' 'it'\\''s' ''\n/sbin/reboot\n");
}

// The listing stub logs like the others and names what it inherited: a
// descriptor left open across exec shows, a close-on-exec one does not.
TEST_F(SimBoard, ListingStubNamesTheDescriptorsItWasStartedWith) {
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 104, 1, nullptr));
    std::string error;
    ASSERT_TRUE(Morvane::Sim::AddDescriptorListingStub(m_root, "/bin/ps", &error)) << error;
    // Taken before the two opens, so that it holds only what the test process itself was started
    // with; the stub inherits those too, and they are taken out of its list below.
    const std::set<int> before = Morvane::Testing::InheritableDescriptors();
    const int kept = open("/dev/null", O_RDONLY);
    const int closed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Had a standard descriptor been closed, open could return 0, 1 or 2, and the result could not
    // be told from the stub's own standard streams.
    ASSERT_GE(kept, 3);
    ASSERT_GE(closed, 3);
    const int status = std::system(("'" + m_root + "/bin/ps' ax").c_str());
    // Both stay open until the command has ended, since the stub can only inherit what is open
    // when the shell starts.
    close(kept);
    close(closed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(m_root + Morvane::Sim::kStubLog), "/bin/ps 'ax'\n");
    const std::string listing = Slurp(m_root + Morvane::Sim::StubDescriptorsPath("ps"));
    std::set<int> listed = Morvane::Testing::ListedDescriptors(listing);
    // The expected set keeps 0, 1 and 2, so the set taken earlier must not contain them. With kept
    // at 3 and closed at 4, what remains is 0, 1, 2 and 3; a 4 would mean that close-on-exec had
    // no effect.
    for (int fd : before) listed.erase(fd);
    EXPECT_EQ(listed, (std::set<int>{0, 1, 2, kept})) << listing;
}

TEST_F(SimBoard, Tool) {
    // Exit code 2 stands for a command line that cannot be understood and 1 for a root that could
    // not be made. The last row gives a relative folder as well, which CreateRoot also refuses,
    // yet the message is about the model.
    struct {
        std::vector<const char*> words;
        int code;
        std::string out;
    } cases[] = {
        {{"simboard"}, 2, "Usage: simboard create --model N [--serial S] DIR\n"},
        {{"simboard", "create", "--model", "x1", "d"},
         2,
         "simboard: --model needs a decimal number\n"},
        {{"simboard", "create", "d"}, 2, "Usage: simboard create --model N [--serial S] DIR\n"},
        {{"simboard", "create", "--model", "147", "d"},
         1,
         "simboard: model 147 is not a remote model here (104 Yltra, 133 Kelvra, 160 Vorna)\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        // The word list has no closing null pointer as a real argv has, so the tool must go by the
        // count.
        EXPECT_EQ(Morvane::Sim::SimboardMain(static_cast<int>(c.words.size()), c.words.data(), out),
                  c.code);
        EXPECT_EQ(out, c.out);
    }
    std::string out;
    const char* words[] = {"simboard", "create", "--model",     "160",
                           "--serial", "42",     m_root.c_str()};
    EXPECT_EQ(Morvane::Sim::SimboardMain(7, words, out), 0);
    EXPECT_EQ(out, "simboard: Vorna model 160 in " + m_root + "\n");
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/serial_number"), "42\n");
}

// A test whose temporary folder could not be made hands on an empty path: no
// file of the board may then land among the host's own.
TEST(SimBoardRoot, OnlyAFolderOfItsOwnTakesTheBoard) {
    // Put before a board path, the empty string, "/", "//" and "/tmp/.." all lead to the host's
    // own tree, the last because it resolves to "/". A relative path would depend on the current
    // directory.
    for (const std::string root : {"", "/", "//", "/tmp/..", "relative/root"}) {
        std::string error;
        EXPECT_FALSE(Morvane::Sim::CreateRoot(root, 104, 1, &error)) << root;
        EXPECT_FALSE(error.empty()) << root;
        // Cleared so that the text compared below can only come from the stub call and not from
        // CreateRoot.
        error.clear();
        EXPECT_FALSE(Morvane::Sim::AddStubProgram(root, "/usr/sbin/never_made", &error)) << root;
        EXPECT_EQ(error, "not a root of its own: \"" + root + "\"");
        EXPECT_FALSE(Morvane::Sim::AddDescriptorListingStub(root, "/usr/sbin/never_made", &error));
        EXPECT_FALSE(Morvane::Sim::AddPhysicalMemory(root, &error)) << root;
    }
    // With an empty root the stub's full path would be exactly this host path, so its absence
    // shows that the refusals wrote nothing.
    EXPECT_FALSE(std::filesystem::exists("/usr/sbin/never_made"));
}

}  // namespace

TEST_F(SimBoard, SoftProcessorSeedsAndTheDecompressorStandIn) {
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 133, 5, nullptr));
    const std::string rx1 = m_root + "/proc/fpga/dvbs2/rx1/hestral/";
    // The two ids have to agree; the next check rules out that they do so only by both being left
    // at "0".
    EXPECT_EQ(Slurp(rx1 + "syslib-sysid"), Slurp(rx1 + "fpga-hw-sysid"));
    EXPECT_NE(Slurp(rx1 + "syslib-sysid"), "0");
    EXPECT_EQ(Slurp(rx1 + "swReset"), "1");  // held in reset until an image is loaded
    EXPECT_EQ(Slurp(rx1 + "mc/mc_27"), std::string(20, '\0'));
    EXPECT_EQ(Slurp(m_root + "/proc/fpga/pci/brd-ctrl/ssram-memtest/finished"), "1\n");
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/fpga1_type"), "0\n");
    EXPECT_FALSE(fs::exists(m_root + "/proc/fpga/dvbs2/rx2"));
    std::string out;
    // The root can stand unquoted, because the temporary folder's name has only letters, digits,
    // underscores and slashes.
    std::string command = m_root + "/usr/bin/bzcat /opt/x/img.hestral.bin.bz2";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // The output is read to its end before pclose, so the stub is not cut off while writing.
    // pclose returns the wait status, and 0 means a normal exit with code 0.
    EXPECT_EQ(pclose(pipe), 0);
    // The stub prints the last part of the path it was given and not any unpacked content, so a
    // caller can tell which image was asked for.
    EXPECT_EQ(out, "img.hestral.bin.bz2\n");
    EXPECT_EQ(Slurp(m_root + Morvane::Sim::kStubLog),
              "/usr/bin/bzcat '/opt/x/img.hestral.bin.bz2'\n");

    // Replaces the 133 root, so the values below are those of 160: a named fpga type where 133 had
    // "0", and a second receiver that 133 lacks.
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root, 160, 5, nullptr));
    EXPECT_EQ(Slurp(m_root + "/proc/board_info/fpga1_type"), "EP4CGX75\n");
    EXPECT_TRUE(fs::exists(m_root + "/proc/fpga/dvbs2/rx2/hestral/stats/scratch"));
    EXPECT_EQ(Slurp(m_root + "/var/lib/simboard/outbound/rx2"), "1\n");
}

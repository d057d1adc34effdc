/*
 * Pins how the three CryptConfig families turn a device ID and a key slot into field paths, writes
 * and answers. Field accesses are watched by a RecordingFieldPort, whose Take() hands over the
 * writes made since the last Take() and whose m_reads lists the reads; raw key and result files
 * live under a temporary root instead. Refused slots must leave both lists empty. Because Take()
 * drains its list, the order of seeding, taking and acting decides what a comparison sees.
 */
#include "rx/crypt_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::CryptConfig;
using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;

// One ID can lead to different directories: DEV_RX2_CRYPT gives demod for Yltra, rx1 for Kelvra
// and rx2 for Vorna. ID 10 is the unknown one, where Vorna falls back to the bare /proc/fpga/.
TEST(CryptConfig, DirectoriesByPathBitsAndTableSizes) {
    struct Case {
        uint32_t id;
        const char* yltra;
        const char* kelvra;
        const char* vorna;
    } cases[] = {
        {DEV_TX_CRYPT, "/proc/fpga/atdma/tx/", "/proc/fpga/atdma/tx/", "/proc/fpga/atdma/tx/"},
        {DEV_RX1_CRYPT, "/proc/fpga/dvbs2/demod/", "/proc/fpga/dvbs2/rx1/",
         "/proc/fpga/dvbs2/rx1/"},
        {DEV_RX2_CRYPT, "/proc/fpga/dvbs2/demod/", "/proc/fpga/dvbs2/rx1/",
         "/proc/fpga/dvbs2/rx2/"},
        {10, "/proc/fpga/dvbs2/demod/", "/proc/fpga/dvbs2/rx1/", "/proc/fpga/"},
    };
    for (const Case& c : cases) {
        // A new capture per row, so a message traced for one ID cannot count for the next.
        Morvane::Testing::TraceCapture traces;
        EXPECT_STREQ(Morvane::YltraCryptConfig(c.id).GetProcDir(), c.yltra) << c.id;
        EXPECT_STREQ(Morvane::KelvraCryptConfig(c.id).GetProcDir(), c.kelvra) << c.id;
        EXPECT_STREQ(Morvane::VornaCryptConfig(c.id).GetProcDir(), c.vorna) << c.id;
        // Comparing two truth values checks both ways: the message must appear for 10 and stay
        // absent for the known IDs.
        EXPECT_EQ(traces.Has(0, "Unknown crypt device ID 10\n"), c.id == 10) << c.id;
    }
    EXPECT_EQ(Morvane::YltraCryptConfig::FieldCount(), 89u);
    EXPECT_EQ(Morvane::KelvraCryptConfig::FieldCount(), 45u);
    EXPECT_EQ(Morvane::VornaCryptConfig::FieldCount(), 64u);
}

// Vorna keeps one validity bit per slot in a shared register, so a set reads it, changes bit 1 <<
// slot and writes the whole word back. From 5 (slots 0 and 2), setting slot 1 gives 7, and
// clearing slot 2 then gives 3.
TEST(CryptConfig, VornaValidBitsReadChangeAndWriteTheWholeRegister) {
    RecordingFieldPort port;
    const std::string kFlags = "/proc/fpga/dvbs2/rx1/decrypt/valid_flag";
    const std::string kIvFlags = "/proc/fpga/dvbs2/rx1/encrypt/valid_flags";
    Morvane::VornaCryptConfig config(DEV_RX1_CRYPT);
    // Writing through the port seeds the value that later reads see; the Take() after it drops
    // this write, so the comparison below holds just the two sets.
    port.Write(kFlags.c_str(), 0x5);
    port.Take();
    EXPECT_TRUE(config.SetKeyIdValid(1, true));
    EXPECT_TRUE(config.SetKeyIdValid(2, false));
    EXPECT_EQ(port.Take(), (Writes{{kFlags, 7}, {kFlags, 3}}));
    EXPECT_EQ(config.GetKeyIdValid(0), 1u);
    EXPECT_EQ(config.GetKeyIdValid(2), 0u);
    // A slot past the four touches nothing.
    port.m_reads.clear();
    // Slot 4 is the first past the end, while 32 and 33 exceed the width of a 32-bit register, so
    // the bound has to be tested before a mask is shifted.
    EXPECT_FALSE(config.SetKeyIdValid(4, true));
    EXPECT_FALSE(config.SetKeyIdValid(32, true));
    EXPECT_FALSE(config.SetIVKeyIdValid(7, true));
    EXPECT_EQ(config.GetKeyIdValid(5), CryptConfig::kNoSlot);
    EXPECT_EQ(config.GetIVKeyIdValid(33), CryptConfig::kNoSlot);
    EXPECT_TRUE(port.Take().empty());
    EXPECT_TRUE(port.m_reads.empty());
    // The IV slots' register: set-ok, so a missing field answers false.
    port.Missing("/proc/fpga/dvbs2/rx2/encrypt/valid_flags");
    EXPECT_FALSE(Morvane::VornaCryptConfig(DEV_RX2_CRYPT).SetIVKeyIdValid(0, true));
    port.Write(kIvFlags.c_str(), 0x8);
    EXPECT_TRUE(config.SetIVKeyIdValid(0, true));
    EXPECT_EQ(config.GetIVKeyIdValid(3), 1u);
    // The seed of 8 was not taken, so it comes first; setting slot 0 then writes 8 | 1 = 9. The
    // failed write to rx2 leaves no entry.
    EXPECT_EQ(port.Take(), (Writes{{kIvFlags, 8}, {kIvFlags, 9}}));
}

TEST(CryptConfig, SlotsAboveTheFourAreRefused) {
    RecordingFieldPort port;
    Morvane::YltraCryptConfig yltra(DEV_RX1_CRYPT);
    Morvane::KelvraCryptConfig kelvra(DEV_RX1_CRYPT);
    const uint8_t key[240] = {};
    // Calling through the base pointer puts both families' overrides to the same out-of-range
    // slots.
    for (CryptConfig* config :
         {static_cast<CryptConfig*>(&yltra), static_cast<CryptConfig*>(&kelvra)}) {
        EXPECT_FALSE(config->SetKeyIdValid(7, true));
        EXPECT_FALSE(config->SetMcFpKeyIdValid(4, true));
        EXPECT_FALSE(config->SetMcFpIVKeyIdValid(4, true));
        EXPECT_EQ(config->GetKeyIdValid(7), CryptConfig::kNoSlot);
        EXPECT_EQ(config->GetMcFpKeyIdValid(4), CryptConfig::kNoSlot);
        EXPECT_FALSE(config->ExportKeyToFw(7, 0, key, sizeof key));
        EXPECT_FALSE(config->McFpExportKeyToFw(4, 0, key, sizeof key));
    }
    EXPECT_FALSE(yltra.SetAccKeyIdValid(4, true));
    EXPECT_EQ(yltra.GetAccKeyIdValid(4), CryptConfig::kNoSlot);
    EXPECT_TRUE(port.Take().empty());
    EXPECT_TRUE(port.m_reads.empty());
    // In range, the "true" operations answer true whether or not the field was written.
    EXPECT_TRUE(yltra.SetKeyIdValid(3, true));
    EXPECT_TRUE(kelvra.SetKeyIdValid(0, false));
    EXPECT_EQ(port.Take(),
              (Writes{{"/proc/fpga/dvbs2/demod/hestral/transec/decrypt/dcc-key3-valid", 1},
                      {"/proc/fpga/dvbs2/rx1/mcfp-enc/dec-key0-valid", 0}}));
    // Unlike Vorna's IV register, where a missing field gives false, this set still answers true.
    port.Missing("/proc/fpga/dvbs2/demod/hestral/transec/decrypt/acc-key1-valid");
    EXPECT_TRUE(yltra.SetAccKeyIdValid(1, true));
}

TEST(CryptConfig, IvSeedIsFourBigEndianWordsUntraced) {
    RecordingFieldPort port;
    Morvane::Testing::TraceCapture traces;
    Morvane::YltraCryptConfig config(DEV_TX_CRYPT);
    // The seventeenth byte, 0x99, lies beyond a valid seed and must not show up in a word. The
    // bytes from 0xF1 to 0xF4 would reveal a sign extension while the words are put together.
    const uint8_t seed[17] = {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14, 0x21,
                              0x22, 0x23, 0x24, 0xF1, 0xF2, 0xF3, 0xF4, 0x99};
    EXPECT_FALSE(config.SetIVSeed(seed, 15));
    EXPECT_FALSE(config.SetIVSeed(seed, 17));
    EXPECT_FALSE(config.SetIVSeed(nullptr, 16));
    EXPECT_TRUE(port.Take().empty());
    EXPECT_TRUE(config.SetIVSeed(seed, 16));
    // All four words go to the same field, so their order matters: bytes 01 02 03 04 become
    // 0x01020304 and are written first.
    const std::string kSeed = "/proc/fpga/atdma/tx/transec/encrypt/iv-seed";
    EXPECT_EQ(
        port.Take(),
        (Writes{
            {kSeed, 0x01020304}, {kSeed, 0x11121314}, {kSeed, 0x21222324}, {kSeed, 0xF1F2F3F4}}));
    // The capture has been open since before the refused calls, so neither they nor the accepted
    // seed may leave a trace.
    EXPECT_TRUE(traces.empty());
    // The families without the encryptor answer false and touch nothing.
    EXPECT_FALSE(Morvane::KelvraCryptConfig(DEV_TX_CRYPT).SetIVSeed(seed, 16));
    EXPECT_FALSE(Morvane::VornaCryptConfig(DEV_TX_CRYPT).SetIVSeed(seed, 16));
    EXPECT_TRUE(port.Take().empty());
}

TEST(CryptConfig, KeyExportsAndKatResultsAreRawFiles) {
    Morvane::Testing::TempSysRoot root;
    // An export does not create its field, so a test must put the file there first, parent
    // directories included.
    auto put = [&](const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(root.Dir() + path).parent_path());
        std::ofstream(root.Dir() + path, std::ios::binary) << bytes;
    };
    auto slurp = [&](const std::string& path) {
        std::ifstream in(root.Dir() + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string kelvra_dir = "/proc/fpga/dvbs2/rx1/";
    put(kelvra_dir + "mcfp-enc/dec-key2", "");
    // Nineteen bytes for a 16-byte buffer: the read has to stop before XYZ.
    put(kelvra_dir + "mcfp-enc/dec-kat-results", std::string("0123456789abcdefXYZ"));
    Morvane::KelvraCryptConfig kelvra(DEV_RX1_CRYPT);
    // The TRANSEC and the fast path's slot 2 are one field.
    EXPECT_TRUE(kelvra.ExportKeyToFw(2, 0, "first", 5));
    EXPECT_EQ(slurp(kelvra_dir + "mcfp-enc/dec-key2"), "first");
    EXPECT_TRUE(kelvra.McFpExportKeyToFw(2, 0, "SECOND", 6));
    EXPECT_EQ(slurp(kelvra_dir + "mcfp-enc/dec-key2"), "SECOND");
    // A missing field is never created.
    EXPECT_FALSE(kelvra.ExportKeyToFw(1, 0, "x", 1));
    EXPECT_FALSE(std::filesystem::exists(root.Dir() + kelvra_dir + "mcfp-enc/dec-key1"));

    char result[16] = {};
    EXPECT_EQ(kelvra.GetKatDecPlainText(result, sizeof result), 16);
    EXPECT_EQ(std::string(result, 16), "0123456789abcdef");
    EXPECT_EQ(kelvra.GetMcFpKatDecPlainText(result, sizeof result), 16);
    // No encryption result file was put under the root, so this read fails with -1, as does
    // Vorna's below.
    EXPECT_EQ(kelvra.GetKatEncCipherText(result, sizeof result), -1);
    EXPECT_EQ(Morvane::VornaCryptConfig(DEV_RX1_CRYPT).GetKatDecPlainText(result, 16), -1);
    // Yltra has no receive-side cipher-text result: 0, nothing read.
    EXPECT_EQ(Morvane::YltraCryptConfig(DEV_RX1_CRYPT).GetKatEncCipherText(result, 16), 0);
}

TEST(CryptConfig, FixedAnswersAndResetAndRead) {
    RecordingFieldPort port;
    Morvane::VornaCryptConfig vorna(DEV_RX1_CRYPT);
    Morvane::KelvraCryptConfig kelvra(DEV_RX1_CRYPT);
    EXPECT_TRUE(vorna.GetEncFlag());
    EXPECT_EQ(vorna.GetMcfpDecryStatus(), 1u);
    EXPECT_TRUE(vorna.SetEncFlag(true));
    EXPECT_TRUE(kelvra.SetEncFlag(true));
    EXPECT_FALSE(kelvra.SetTxEncFlag(true));
    EXPECT_EQ(Morvane::YltraCryptConfig(DEV_RX1_CRYPT).GetAccRxPktCount(), 1u);
    // The calls above answer with constants of their family and may not touch a register.
    EXPECT_TRUE(port.m_reads.empty());
    EXPECT_TRUE(port.Take().empty());
    // Reset-and-read answers what the counter shows after the write.
    const std::string kCount = "/proc/fpga/dvbs2/rx1/decrypt/integ-dec-err";
    // One scripted read: the first reset writes 0 and then reads 12; the second finds the script
    // used up and answers 0.
    port.Script(kCount, {12});
    EXPECT_EQ(vorna.RstMcastfpEncIKEC(), 12u);
    EXPECT_EQ(port.Take(), (Writes{{kCount, 0}}));
    EXPECT_EQ(vorna.RstMcastfpEncIKEC(), 0u);
}

}  // namespace

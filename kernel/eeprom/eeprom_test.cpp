/*
 * Drives the EEPROM module against a simulated DS2704 and a fake kernel, and checks what it
 * publishes under /proc, what it returns through its device files and what reaches the chip. The
 * usual path is to prepare the device memory, load the module, which reads and decodes that memory
 * once, then look at the proc files or open a minor. Minor 0 is the 128-byte main area, minor 1
 * the 32-byte OTP area at 128 and minor 2 the 32-byte RF-lock block at 64, which lies inside the
 * main area. Writes collect in a cache and go to the device at Close, whose return value is the
 * result of the save. Tests that load more than once unload in between, and memory has to be set
 * before the load that should see it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/eeprom/eeprom_fixture.h"

namespace Morvane::Testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Every file of /proc/board_info in the order the module makes them.
std::vector<std::string> Names(const std::string& dir = "board_info") {
    // Recurses through directories and gives paths relative to the starting one, each file
    // followed by its mode in decimal. A directory shows up through its files, so an empty one
    // leaves no trace, and a listing that fails gives an empty result just as an empty directory
    // does.
    std::vector<Kapi::ProcNode> children;
    std::vector<std::string> names;
    if (!Kapi::ProcList(dir, &children)) return names;
    for (const auto& child : children) {
        if (child.directory) {
            for (const auto& name : Names(dir + "/" + child.name))
                names.push_back(child.name + "/" + name);
        } else {
            names.push_back(child.name + " " + std::to_string(child.mode));
        }
    }
    return names;
}

TEST_F(EepromModule, LoadPublishesTheBoard) {
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Kapi::Log(), "");
    const std::vector<std::string> files = {"model_number 292",
                                            "serial_number 292",
                                            "assembly_part_number 292",
                                            "cpu_type 292",
                                            "board_revision 292",
                                            "manufacturer_code 292",
                                            "manufacturer_year 292",
                                            "manufacturer_week 292",
                                            "usb2.0 292",
                                            "mom_type 292",
                                            "buc_support 292",
                                            "rx_fpga 292",
                                            "pci_fpga 292",
                                            "uid 292",
                                            "pcb_rev 292",
                                            "eeprom/lock 436",
                                            "eeprom/status 436",
                                            "eeprom1/lock 436",
                                            "eeprom1/status 436",
                                            "sw_compat 292"};
    // 292 is 0444 and 436 is 0664; the directories come where their first
    // file does.
    std::vector<std::string> expected_order = files;
    EXPECT_EQ(Names(), expected_order);
    const std::vector<std::pair<std::string, std::string>> values = {
        {"model_number", "133\n"},
        {"serial_number", "99\n"},
        {"assembly_part_number", "1234-ABCD-5678\n"},
        {"cpu_type", "ixp425\n"},
        {"board_revision", "01\n"},
        {"manufacturer_code", "MV\n"},
        {"manufacturer_year", "2020\n"},
        {"manufacturer_week", "18\n"},
        {"usb2.0", "1\n"},
        {"mom_type", "Ulko.Legacy/DVB-S2(STV0900)capable\n"},
        {"buc_support", "3\n"},
        {"rx_fpga", "3C40-I7\n"},
        {"pci_fpga", "3S1600E-I4\n"},
        {"uid", "2C0123456789ABCD\n"},
        {"pcb_rev", "A\n"},
        {"eeprom/lock", ""},
        {"eeprom/status", "unlocked"},
        {"eeprom1/lock", ""},
        {"eeprom1/status", "unlocked"},
        {"sw_compat", "0\n"},
    };
    for (const auto& [name, text] : values) EXPECT_EQ(Proc(name), text) << name;
    EXPECT_EQ(Bytes(quendal_get_mac_addr(0), quendal_get_mac_addr(0) + 6),
              (Bytes{0x02, 0x51, 0x4c, 0x12, 0x34, 0x56}));
    // One address on this board: the second keeps its default.
    EXPECT_EQ(Bytes(quendal_get_mac_addr(1), quendal_get_mac_addr(1) + 6),
              (Bytes{0x02, 0x51, 0x4c, 0x00, 0x00, 0x01}));
    // The two slots are 0 and 1. An index past the end and a negative one both give null, so a
    // caller has to check the pointer before it reads six bytes.
    EXPECT_EQ(quendal_get_mac_addr(2), nullptr);
    EXPECT_EQ(quendal_get_mac_addr(-1), nullptr);
    EXPECT_EQ(Kapi::Param(kapi_module_eeprom, "major"), 254);
    EXPECT_EQ(Major(), 254u);
}

// The fault is armed before the load because the module reads the whole device there. There is no
// unload between cases: a failed load has to clean up after itself, which the missing board_info
// directory and the empty list of leftovers confirm.
TEST_F(EepromModule, ReadFailuresAtLoadFailIt) {
    // The reads go ROM, OTP, RF-lock block, main; each memory read has a
    // command CRC and a data CRC.
    struct Case {
        unsigned crc;
        const char* text;
    };
    for (const Case& c :
         {Case{2, "<3>ds2704: OTP Data Read Error\n"}, Case{4, "<3>ds2704: OTP Data Read Error\n"},
          Case{6, "<3>ds2704: MEM Data Read Error\n"}}) {
        SCOPED_TRACE(c.crc);
        Kapi::ClearLog();
        device_->CorruptCrc(c.crc);
        EXPECT_EQ(Load(), -EIO);
        const std::string log = Kapi::Log();
        EXPECT_NE(log.find(c.text), std::string::npos) << log;
        EXPECT_NE(log.find("<3>ds2704: can't load cache from device\n"), std::string::npos);
        EXPECT_FALSE(Kapi::ProcExists("board_info"));
        EXPECT_TRUE(Kapi::Leftovers().empty());
    }
}

// An absent device is not a load error, unlike a device that answers with a bad CRC. The load
// returns 0, logs the problem and publishes the same fallback values as an image with a bad
// checksum.
TEST_F(EepromModule, ADeviceThatNeverAnswersLeavesABlankBoard) {
    device_->SetAbsent(true);
    ASSERT_EQ(Load(), 0);
    EXPECT_NE(Kapi::Log().find("<3>EEPROM device not found\n"), std::string::npos);
    EXPECT_EQ(Proc("model_number"), "0\n");
    EXPECT_EQ(Proc("cpu_type"), "unknown\n");
    EXPECT_EQ(Proc("manufacturer_code"), "20\n");
    EXPECT_EQ(Proc("uid"), "\n");
    // The status reads as 0 without a device: nothing is writable.
    EXPECT_EQ(Proc("eeprom/status"), "locked");
    // Without data the address keeps the 02:51:4c prefix and ends in its index: 0 here, as the
    // unused second address ends in 1 on a programmed board.
    EXPECT_EQ(Bytes(quendal_get_mac_addr(0), quendal_get_mac_addr(0) + 6),
              (Bytes{0x02, 0x51, 0x4c, 0x00, 0x00, 0x00}));
}

// Both images must load and decode to fallbacks instead of stray values. The blank one fails on
// its checksum: 127 bytes of 0xff sum to 0x7e81, the inverted low byte is 0x7e, and byte 127 holds
// 0xff.
TEST_F(EepromModule, BlankAndCorruptImagesDecodeAsInvalid) {
    for (bool blank : {true, false}) {
        SCOPED_TRACE(blank);
        if (blank) {
            device_->Memory().fill(0xff);
        } else {
            // The first pass overwrote the memory, so the good image is put back. Flipping one bit
            // in each checksum byte leaves the data intact, which shows that the checksum alone
            // decides. Both are needed: byte 127 guards the main area, byte 159 the OTP area that
            // holds the serial number.
            device_->Memory() = BoardImage();
            device_->Memory()[127] ^= 0x01;
            device_->Memory()[159] ^= 0x01;
        }
        ASSERT_EQ(Load(), 0);
        EXPECT_EQ(Proc("model_number"), "0\n");
        EXPECT_EQ(Proc("cpu_type"), "unknown\n");
        EXPECT_EQ(Proc("rx_fpga"), "unknown\n");
        EXPECT_EQ(Proc("pci_fpga"), "unknown\n");
        EXPECT_EQ(Proc("assembly_part_number"), "unknown\n");
        EXPECT_EQ(Proc("board_revision"), "00\n");
        EXPECT_EQ(Proc("mom_type"), "\n");
        EXPECT_EQ(Proc("usb2.0"), "0\n");
        EXPECT_EQ(Proc("manufacturer_year"), "0\n");
        EXPECT_EQ(Proc("serial_number"), "0\n");
        EXPECT_EQ(Proc("manufacturer_code"), "20\n");
        EXPECT_EQ(quendal_get_mac_addr(0)[5], 0x00);
        Unload();
    }
}

// Two checksum forms pass on reading: the folded one and the inverted low byte of the plain sum.
// Saving writes only the folded form, so a board with the plain one changes over at its first
// save.
TEST_F(EepromModule, ThePlainSumChecksumIsAcceptedAndRewrittenFolded) {
    auto& m = device_->Memory();
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += m[i];
    m[127] = static_cast<uint8_t>(~(sum & 0xff));
    // If both forms happened to give the same byte, this test would pass without showing that the
    // plain one is accepted.
    ASSERT_NE(m[127], FoldedChecksum(m.data(), 128));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Proc("model_number"), "133\n");

    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(0, &file), 0);
    const uint8_t revision[] = {'0', '2'};
    // The revision sits in bytes 0 and 1, where a fresh open starts. m refers to the device memory
    // itself, so after Close it shows what the save stored, not the module's cache.
    EXPECT_EQ(file->Write(revision, 2), 2);
    EXPECT_EQ(file->Close(), 128);
    EXPECT_EQ(m[1], '2');
    EXPECT_EQ(m[127], FoldedChecksum(m.data(), 128));
    EXPECT_EQ(Proc("board_revision"), "02\n");
}

// One main area with the decoded fields set, checksummed.
std::array<uint8_t, 160> WithMain(uint8_t byte16, uint8_t byte17) {
    auto m = BoardImage();
    m[16] = byte16;
    m[17] = byte17;
    // This comes last because the sum covers bytes 16 and 17. With a stale checksum the decode
    // would drop the area and the tables would not be tested at all.
    m[127] = FoldedChecksum(m.data(), 128);
    return m;
}

// One counter feeds several fields at once, so each load checks a code in four tables. Code 2
// gives byte 16 = 0x80 | 0x08 | 0x01 = 0x89 and byte 17 = 0, which decode to ixp425, USB 0,
// 3C55-C6 and, with PCI code (1 << 1) | 0 = 2, 3C40-C8.
TEST_F(EepromModule, EveryCodeOfTheDecodeTables) {
    const char* cpus[] = {"ixp420", "ixp422", "ixp425", "ixp425"};
    const char* rx[] = {"None",     "3C40-I7", "3C55-C6", "3C55-I7",
                        "3C120-I7", "unknown", "unknown", "unknown"};
    const char* pci[] = {"None",    "3S1600E-I4", "3C40-C8", "unknown",
                         "unknown", "unknown",    "unknown", "unknown"};
    for (unsigned code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        // Byte 16: cpu in 7..6, USB in 5, receive FPGA in 4..2, PCI FPGA bits 9..8 in 1..0.
        const uint8_t b16 =
            static_cast<uint8_t>(((code & 3) << 6) | ((code & 1) << 5) | (code << 2) | (code >> 1));
        // The PCI FPGA code straddles two bytes: its low bit is bit 7 here, and its upper two are
        // the lowest bits of byte 16.
        const uint8_t b17 = static_cast<uint8_t>((code & 1) << 7);
        device_->Memory() = WithMain(b16, b17);
        ASSERT_EQ(Load(), 0);
        EXPECT_EQ(Proc("cpu_type"), std::string(cpus[code & 3]) + "\n");
        EXPECT_EQ(Proc("usb2.0"), std::to_string(code & 1) + "\n");
        EXPECT_EQ(Proc("rx_fpga"), std::string(rx[code]) + "\n");
        EXPECT_EQ(Proc("pci_fpga"), std::string(pci[code]) + "\n");
        Unload();
    }
    const std::vector<std::string> options = {
        "Ulko.Legacy only", "Ulko.Legacy/DVB-S2(STV0900)capable",
        "unknown",          "unknown",
        "unknown",          "unknown",
        "unknown",          "unknown",
        "POE.Legacy only",  "POE.Legacy/DVB-S2(STV0900)capable",
        "unknown",          "unknown",
        "unknown",          "unknown",
        "unknown",          "N/A"};
    for (unsigned code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        // Byte 17 holds the mom_type code in bits 6 to 3 and buc_support in bits 2 to 0. Code 9
        // gives 0x48 | 0x01 = 0x49, read back as the second POE.Legacy text and 1. Byte 16 stays
        // fixed, since neither field uses it.
        device_->Memory() = WithMain(0xa4, static_cast<uint8_t>((code << 3) | (code & 7)));
        ASSERT_EQ(Load(), 0);
        EXPECT_EQ(Proc("mom_type"), options[code] + "\n");
        EXPECT_EQ(Proc("buc_support"), std::to_string(code & 7) + "\n");
        Unload();
    }
}

TEST_F(EepromModule, ProductTypeAndManufacturingDate) {
    auto m = BoardImage();
    // With bytes 32 and 33 at 0xff the model number comes from bytes 14 and 15, high byte first:
    // 0x01 * 256 + 0x23 = 291.
    m[32] = m[33] = 0xff;
    m[14] = 0x01;
    m[15] = 0x23;
    m[127] = FoldedChecksum(m.data(), 128);
    m[128] = 0x05;
    m[129] = 0x12;
    // The OTP area has a checksum of its own in its last byte, so changing the date bytes leaves
    // byte 127 alone and needs this one renewed.
    m[159] = FoldedChecksum(m.data() + 128, 32);
    device_->Memory() = m;
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Proc("model_number"), "291\n");
    EXPECT_EQ(Proc("manufacturer_year"), "2020\n");
    EXPECT_EQ(Proc("manufacturer_week"), "18\n");
}

// Reads stop short at the end of the area and then return 0, while a write there fails with
// -ENOSPC. Seeks may land from 0 up to the end itself.
TEST_F(EepromModule, AreaBoundsForReadWriteAndSeek) {
    ASSERT_EQ(Load(), 0);
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(0, &file), 0);
    uint8_t buffer[16];
    EXPECT_EQ(file->Llseek(120, 0), 120);
    EXPECT_EQ(file->Read(buffer, 16), 8);
    EXPECT_EQ(Bytes(buffer, buffer + 8),
              Bytes(device_->Memory().begin() + 120, device_->Memory().begin() + 128));
    EXPECT_EQ(file->Read(buffer, 16), 0);
    EXPECT_EQ(file->Write(buffer, 1), -ENOSPC);
    EXPECT_EQ(file->Llseek(129, 0), -EINVAL);
    EXPECT_EQ(file->Llseek(-1, 2), 127);
    // The position is 127 here, so this would land on -1. The refused seek must leave the position
    // alone: the next one moves back 127 and arrives at exactly 0.
    EXPECT_EQ(file->Llseek(-128, 1), -EINVAL);
    EXPECT_EQ(file->Llseek(-127, 1), 0);
    EXPECT_EQ(file->Llseek(0, 3), -EINVAL);
    EXPECT_EQ(file->Read(nullptr, 4), -EFAULT);
    EXPECT_EQ(file->Write(nullptr, 4), -EFAULT);
    EXPECT_EQ(file->Close(), 0);  // nothing written: nothing saved
    EXPECT_TRUE(device_->Copies().empty());

    std::unique_ptr<Kapi::File> otp;
    ASSERT_EQ(Open(1, &otp), 0);
    // Seeking to the end shows the size of the area, here 32 and not the 128 of minor 0.
    EXPECT_EQ(otp->Llseek(0, 2), 32);
    EXPECT_EQ(otp->Close(), 0);
}

TEST_F(EepromModule, ReleaseSavesTheWrittenAreaInBlocks) {
    ASSERT_EQ(Load(), 0);
    // Loading may leave records behind; clearing them makes Copies list this save alone.
    device_->ClearRecords();
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(0, &file), 0);
    const uint8_t part[] = {'9', '9', '9', '9'};
    EXPECT_EQ(file->Llseek(2, 0), 2);
    EXPECT_EQ(file->Write(part, 4), 4);
    EXPECT_EQ(file->Close(), 128);
    // Twelve blocks, the RF-lock block's four skipped.
    EXPECT_EQ(device_->Copies(),
              (std::vector<uint16_t>{0, 8, 16, 24, 32, 40, 48, 56, 96, 104, 112, 120}));
    EXPECT_EQ(device_->Memory()[2], '9');
    EXPECT_EQ(Proc("assembly_part_number"), "9999-ABCD-5678\n");
    EXPECT_NE(Kapi::Log().find("<7>ds2704: In eeprom_save...\n"), std::string::npos);

    // The RF-lock block: its own four blocks, then the main area carrying it.
    device_->ClearRecords();
    ASSERT_EQ(Open(2, &file), 0);
    const uint8_t cal[] = {0xc0, 0xde};
    EXPECT_EQ(file->Write(cal, 2), 2);
    // The area has 32 bytes, yet the result is 128: the main area is saved second, because its
    // checksum covers bytes 64 to 95, and its count is what Close returns.
    EXPECT_EQ(file->Close(), 128);
    EXPECT_EQ(device_->Copies(), (std::vector<uint16_t>{64, 72, 80, 88, 0, 8, 16, 24, 32, 40, 48,
                                                        56, 96, 104, 112, 120}));
    EXPECT_EQ(device_->Memory()[64], 0xc0);
    EXPECT_EQ(device_->Memory()[127], FoldedChecksum(device_->Memory().data(), 128));
    // Read back through the main area.
    ASSERT_EQ(Open(0, &file), 0);
    uint8_t back[2];
    // Offset 64 of minor 0 is offset 0 of minor 2, so the bytes written there must show up here.
    EXPECT_EQ(file->Llseek(64, 0), 64);
    EXPECT_EQ(file->Read(back, 2), 2);
    EXPECT_EQ(Bytes(back, back + 2), Bytes(cal, cal + 2));
}

// The read back fails on the first block, before anything is copied, so the device keeps its old
// bytes. The proc files keep the old revision too: they follow a save that worked, not the write
// into the cache.
TEST_F(EepromModule, ASaveTheDeviceRefusesIsReportedAndLeavesTheIdentity) {
    ASSERT_EQ(Load(), 0);
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(0, &file), 0);
    const uint8_t revision[] = {'7', '7'};
    EXPECT_EQ(file->Write(revision, 2), 2);
    device_->FailReadBackOnce();
    EXPECT_EQ(file->Close(), -EIO);
    const std::string log = Kapi::Log();
    EXPECT_NE(log.find("<3>DS2704: Readback failed at location 0x0 - 0x0\n"), std::string::npos);
    EXPECT_NE(log.find("<3>ds2704: can't save cache to device\n"), std::string::npos);
    EXPECT_EQ(Proc("board_revision"), "01\n");
    EXPECT_EQ(device_->Memory()[0], '0');
}

TEST_F(EepromModule, LocksAreTakenByTheirWordAndHoldForLaterOpens) {
    ASSERT_EQ(Load(), 0);
    // The terminating NUL is part of the word, so the length is given explicitly; built from a
    // plain C string, it would end after four characters. A newline in its place or no fifth byte
    // gives -EINVAL.
    const std::string lock("lock\0", 5);
    EXPECT_EQ(ProcWrite("eeprom1/lock", "lock\n"), -EINVAL);
    EXPECT_EQ(ProcWrite("eeprom1/lock", "lock"), -EINVAL);
    EXPECT_EQ(ProcWrite("eeprom1/status", lock), -EINVAL);
    EXPECT_EQ(ProcWrite("eeprom/status", lock), -EINVAL);
    EXPECT_EQ(Proc("eeprom1/status"), "unlocked");

    device_->IgnoreNextStatusWrite();
    // The write reports its five bytes as taken even though the device ignored the lock. The
    // failure shows only in the log and in the status file, and a second attempt may still
    // succeed.
    EXPECT_EQ(ProcWrite("eeprom1/lock", lock), 5);
    EXPECT_NE(Kapi::Log().find("failed to lock eeprom1 \n"), std::string::npos);
    EXPECT_EQ(Proc("eeprom1/status"), "unlocked");
    EXPECT_EQ(ProcWrite("eeprom1/lock", lock), 5);
    EXPECT_EQ(Proc("eeprom1/status"), "locked");
    // A lock clears its bit in the status byte: 0xff without 0x04 is 0xfb for the RF-lock block.
    // Locking the main area below also clears 0x02, which gives 0xf9.
    EXPECT_EQ(device_->Status(), 0xfb);

    std::unique_ptr<Kapi::File> file;
    for (int round = 0; round < 2; ++round) {
        // A locked area can still be opened; it is the write that is refused. The second round
        // shows that this does not wear off after a close.
        ASSERT_EQ(Open(2, &file), 0);
        EXPECT_EQ(file->Write("x", 1), -EACCES);
        EXPECT_EQ(file->Close(), 0);
    }

    // The two areas take different words, so the one that locks eeprom1 must not lock the main
    // area by mistake.
    EXPECT_EQ(ProcWrite("eeprom/lock", lock), -EINVAL);
    EXPECT_EQ(ProcWrite("eeprom/lock", std::string("TallowMint")), -EINVAL);
    EXPECT_EQ(ProcWrite("eeprom/lock", std::string("TallowMint\0", 11)), 11);
    EXPECT_EQ(Proc("eeprom/status"), "locked");
    EXPECT_EQ(device_->Status(), 0xf9);
    ASSERT_EQ(Open(0, &file), 0);
    EXPECT_EQ(file->Write("x", 1), -EACCES);
    EXPECT_EQ(file->Close(), 0);

    // The status texts come from the device at the next load.
    Unload();
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Proc("eeprom/status"), "locked");
    EXPECT_EQ(Proc("eeprom1/status"), "locked");
}

TEST_F(EepromModule, TheLockWordIsASetting) {
    // The setting replaces the default word instead of adding to it, so the default is refused
    // from then on.
    ASSERT_EQ(Load({{"lock_word", "GrayHeron7"}}), 0);
    EXPECT_EQ(ProcWrite("eeprom/lock", std::string("TallowMint\0", 11)), -EINVAL);
    EXPECT_EQ(ProcWrite("eeprom/lock", std::string("GrayHeron7\0", 11)), 11);
    EXPECT_EQ(Proc("eeprom/status"), "locked");
}

TEST_F(EepromModule, ALockedAreaRefusesItsSaveToo) {
    ASSERT_EQ(Load(), 0);
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(0, &file), 0);
    EXPECT_EQ(file->Write("x", 1), 1);
    // Locked behind the open's back: the save finds it locked.
    EXPECT_EQ(ProcWrite("eeprom/lock", std::string("TallowMint\0", 11)), 11);
    // The lock is tested again at save time, before the first block is copied. The write above was
    // accepted while the area was open for writing, so only this second test keeps the device
    // unchanged.
    EXPECT_EQ(file->Close(), -1);
    EXPECT_NE(Kapi::Log().find("<3>ds2704: can't save cache to device\n"), std::string::npos);
    EXPECT_TRUE(device_->Copies().empty());
}

// The main area's checksum covers the RF-lock block, and locking the main
// area freezes that checksum for good.
TEST_F(EepromModule, AnRfLockSaveAfterTheMainLockKeepsTheIdentityValid) {
    auto image = BoardImage();
    // Two different nonzero bytes give the test a pair that can be swapped without changing the
    // sum.
    image[64] = 0x11;
    image[65] = 0x22;
    image[127] = FoldedChecksum(image.data(), 128);
    device_->Memory() = image;
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(ProcWrite("eeprom/lock", std::string("TallowMint\0", 11)), 11);
    ASSERT_EQ(device_->Status(), 0xfd);

    // A block the frozen checksum would no longer match: refused whole.
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(2, &file), 0);
    // The old pair sums to 0x33 and this one to 0x19e, so the frozen main checksum could not match
    // any more.
    const uint8_t cal[] = {0xc0, 0xde};
    EXPECT_EQ(file->Write(cal, 2), 2);
    device_->ClearRecords();
    Kapi::ClearLog();
    EXPECT_EQ(file->Close(), -EROFS);
    const std::string log = Kapi::Log();
    EXPECT_NE(log.find("<3>ds2704: main EEPROM locked, RF-lock block refused: it would break the "
                       "main checksum\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("<3>ds2704: can't save cache to device\n"), std::string::npos);
    EXPECT_TRUE(device_->Copies().empty());
    EXPECT_EQ(device_->Memory(), image);
    // The area reads as the device holds it, not as refused.
    ASSERT_EQ(Open(2, &file), 0);
    uint8_t back[2];
    EXPECT_EQ(file->Read(back, 2), 2);
    EXPECT_EQ(Bytes(back, back + 2), (Bytes{0x11, 0x22}));

    // The same bytes in another order keep the sum: the block alone is saved.
    const uint8_t swapped[] = {0x22, 0x11};
    // The read above moved the position to 2, and the swapped pair has to replace the bytes at 0
    // and 1.
    EXPECT_EQ(file->Llseek(0, 0), 0);
    EXPECT_EQ(file->Write(swapped, 2), 2);
    // The result is 32 here and not 128, because the main area is locked and needs no rewrite.
    EXPECT_EQ(file->Close(), 32);
    EXPECT_EQ(device_->Copies(), (std::vector<uint16_t>{64, 72, 80, 88}));
    EXPECT_EQ(device_->Memory()[64], 0x22);
    EXPECT_EQ(device_->Memory()[127], image[127]);

    Unload();
    // A fresh load checks the checksum again. Had it been broken, the model number would read 0
    // and the part number unknown.
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Proc("model_number"), "133\n");
    EXPECT_EQ(Proc("assembly_part_number"), "1234-ABCD-5678\n");
}

// The refused bytes must not linger in the cache. If the later main save summed "xy" while the
// device still held its old block, the stored checksum would be wrong and the next load would drop
// the whole identity.
TEST_F(EepromModule, AMainSaveAfterARefusedRfLockSaveSumsTheDevicesBlock) {
    ASSERT_EQ(Load(), 0);
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(2, &file), 0);
    EXPECT_EQ(file->Write("xy", 2), 2);
    ASSERT_EQ(ProcWrite("eeprom1/lock", std::string("lock\0", 5)), 5);
    EXPECT_EQ(file->Close(), -1);

    ASSERT_EQ(Open(0, &file), 0);
    EXPECT_EQ(file->Write("02", 2), 2);
    EXPECT_EQ(file->Close(), 128);
    EXPECT_EQ(device_->Memory()[64], 0x00);
    Unload();
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Proc("board_revision"), "02\n");
    EXPECT_EQ(Proc("model_number"), "133\n");
}

// The device loses a copy without saying so, and only the comparison afterwards can notice. The
// locations in the messages are the starts of the areas: 0x0, 0x40 = 64 and 0x80 = 128.
TEST_F(EepromModule, ACopyTheDeviceMissedFailsTheSave) {
    struct Case {
        unsigned minor;
        const char* message;
    };
    for (const Case& c :
         {Case{0, "<3>DS2704: Readback failed at location 0x0 - 0x0\n"},
          Case{2, "<3>ds2704_write_memory_eeprom1: Readback failed at location 0x40 - 0x0\n"},
          Case{1, "<3>ds2704_write_memory_lock: Readback failed at location 0x80 - 0x0\n"}}) {
        SCOPED_TRACE(c.minor);
        ASSERT_EQ(Load(), 0);
        std::unique_ptr<Kapi::File> file;
        ASSERT_EQ(Open(c.minor, &file), 0);
        EXPECT_EQ(file->Write("z", 1), 1);
        device_->DropNextCopy();
        Kapi::ClearLog();
        EXPECT_EQ(file->Close(), -EIO);
        const std::string log = Kapi::Log();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_NE(log.find("<3>ds2704: can't save cache to device\n"), std::string::npos);
        // The save stops at the block that was lost. For minor 2 this also means that the main
        // area is not rewritten with a checksum for bytes the device never took.
        EXPECT_EQ(device_->Memory(), BoardImage());
        EXPECT_EQ(device_->Status(), 0xff);  // the OTP area was not locked over its old bytes
        ASSERT_EQ(Open(c.minor, &file), 0);
        uint8_t back = 0;
        EXPECT_EQ(file->Read(&back, 1), 1);
        // After a failed save the cache goes back to what the device holds, so a new open does not
        // read the lost byte.
        EXPECT_NE(back, 'z');
        EXPECT_EQ(file->Close(), 0);
        Unload();
    }
}

TEST_F(EepromModule, SavingTheOtpAreaLocksIt) {
    ASSERT_EQ(Load(), 0);
    device_->ClearRecords();
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(1, &file), 0);
    // Offset 4 of this area is device byte 132. The middle byte of the three counts 256, hence the
    // serial number expected below.
    const uint8_t serial[] = {0x00, 0x01, 0x00};
    EXPECT_EQ(file->Llseek(4, 0), 4);
    EXPECT_EQ(file->Write(serial, 3), 3);
    EXPECT_EQ(file->Close(), 32);
    EXPECT_EQ(device_->Copies(), (std::vector<uint16_t>{128, 136, 144, 152}));
    // Clearing 0x10 from 0xff gives 0xef. The lock follows the four copies in the same save, so an
    // OTP area gets one successful save, and later writes fail with -EACCES.
    EXPECT_EQ(device_->Status(), 0xef);
    EXPECT_NE(Kapi::Log().find("<6>ds2704_write_memory_lock: status=0xef\n"), std::string::npos);
    EXPECT_EQ(Proc("serial_number"), "256\n");
    EXPECT_EQ(device_->Memory()[159], FoldedChecksum(device_->Memory().data() + 128, 32));
    ASSERT_EQ(Open(1, &file), 0);
    EXPECT_EQ(file->Write("x", 1), -EACCES);
    EXPECT_EQ(file->Close(), 0);

    // A lock that fails is reported as the failure it is.
    Unload();
    // The first save left the area locked, and the write below would be refused. The status is
    // reset before the load so that the module starts from an open area.
    device_->SetStatus(0xff);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(Open(1, &file), 0);
    EXPECT_EQ(file->Write("x", 1), 1);
    device_->IgnoreNextStatusWrite();
    // Here a lock that did not take is an error of the save, unlike a lock through the proc file,
    // which still returns its byte count.
    EXPECT_EQ(file->Close(), -EIO);
}

// The opener is exclusive across the minors, not per minor. A non-blocking open gets -EAGAIN,
// while a blocking one sleeps until the holder closes or a signal ends the wait.
TEST_F(EepromModule, OneOpenerAtATime) {
    ASSERT_EQ(Load(), 0);
    std::unique_ptr<Kapi::File> first;
    ASSERT_EQ(Open(0, &first), 0);
    std::unique_ptr<Kapi::File> second;
    EXPECT_EQ(Open(1, &second, true), -EAGAIN);

    // Declared before the process that fills it, so it is destroyed after that process. Waiting
    // until each opener sleeps fixes the order; otherwise the close below could come before they
    // queue.
    std::unique_ptr<Kapi::File> waiter_file;
    Kapi::Process waiter([&] { return static_cast<long>(Open(2, &waiter_file)); });
    ASSERT_TRUE(waiter.WaitSleeping());
    Kapi::Process interrupted([&] {
        std::unique_ptr<Kapi::File> file;
        return static_cast<long>(Open(0, &file));
    });
    ASSERT_TRUE(interrupted.WaitSleeping());
    interrupted.Signal();
    ASSERT_TRUE(interrupted.WaitDone());
    EXPECT_EQ(interrupted.Result(), -ERESTARTSYS);
    {
        Kapi::KernelLock hold;
        // The signal ends one sleeper only. The other must go on waiting while the first file is
        // open.
        EXPECT_FALSE(waiter.Done());
    }
    EXPECT_EQ(first->Close(), 0);
    ASSERT_TRUE(waiter.WaitDone());
    EXPECT_EQ(waiter.Result(), 0);
    EXPECT_EQ(waiter_file->Close(), 0);

    // A failed open leaves the device free.
    EXPECT_EQ(Open(3, &second, true), -ENODEV);
    Kapi::FailCall(1);  // the record
    EXPECT_EQ(Open(0, &second, true), -ENOMEM);
    // This open succeeds only if both failures before it gave up the exclusive hold, and the use
    // count of 0 at the end shows that they gave back their references as well.
    EXPECT_EQ(Open(0, &second, true), 0);
    EXPECT_EQ(second->Close(), 0);
    EXPECT_EQ(Kapi::UseCount(), 0);
}

TEST_F(EepromModule, MajorZeroTakesAFreeOne) {
    ASSERT_EQ(Kapi::Load(kapi_module_eeprom, {{"major", 0}}), 0);
    // The module is loaded directly to pass a major of 0, so the fixture's flag is set by hand.
    loaded_ = true;
    EXPECT_NE(Kapi::Param(kapi_module_eeprom, "major"), 0);
    // The module writes the number it was given back into its parameter, so what was 0 at load now
    // names the registered major.
    EXPECT_EQ(Kapi::Param(kapi_module_eeprom, "major"), Kapi::ChrdevMajor("ds2704"));
}

// A first, good load finds the place of register_chrdev among the counted kernel calls; a second
// one is then made to fail at exactly that call.
TEST_F(EepromModule, ARefusedMajorFailsTheLoadAndUndoesIt) {
    ASSERT_EQ(Load(), 0);
    Unload();
    const std::vector<std::string> calls = Kapi::CountedCalls();
    const auto it = std::find(calls.begin(), calls.end(), "register_chrdev ds2704");
    ASSERT_NE(it, calls.end());
    // The same load again from a fresh kernel makes the same calls.
    Kapi::Reset();
    device_ = std::make_unique<Kapi::Ds2704>();
    device_->Memory() = BoardImage();
    // FailCall counts from 1 and the iterator distance from 0, hence the added one: a call at
    // index 4 is the fifth.
    Kapi::FailCall(static_cast<int>(it - calls.begin()) + 1);
    EXPECT_LT(Load(), 0);
    EXPECT_NE(Kapi::Log().find("<4>ds2704: can't get major 254\n"), std::string::npos);
    EXPECT_FALSE(Kapi::ProcExists("board_info"));
}

}  // namespace
}  // namespace Morvane::Testing

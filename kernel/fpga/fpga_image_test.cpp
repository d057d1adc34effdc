extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kRx1 = "fpga/dvbs2/rx1/";

class FpgaImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
        ASSERT_EQ(Kapi::File::Open(major_, FPGA_MINOR_NIOS_PROG, true, &prog_), 0);
    }
    void TearDown() override {
        prog_.reset();
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    static Bytes Program(uint32_t offset, size_t n) {
        const uint8_t* window = Kapi::Window(KELVRA_PROG_BASE);
        return Bytes(window + offset, window + offset + n);
    }
    static uint16_t Rx1(uint32_t offset) {
        return uint16_t(fpga_io_get16(fpga_platform_rec->rx1, offset));
    }
    std::string Proc(const std::string& path, int count = 4096) {
        std::string text;
        Kapi::ProcRead(path, &text, 0, count);
        return text;
    }
    long Write(const Bytes& data) { return prog_->Write(data.data(), data.size()); }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::unique_ptr<Kapi::File> prog_;
    unsigned major_ = 0;
};

// The window's bytes as two 16-bit stores of each reversed group leave them.
Bytes Stored(const Bytes& group) {
    Bytes out(4);
    const uint16_t first = uint16_t(group[3] << 8 | group[2]);
    const uint16_t second = uint16_t(group[1] << 8 | group[0]);
    uint8_t* a = out.data();
    kapi_write16(a, first);
    kapi_write16(a + 2, second);
    return out;
}

TEST_F(FpgaImageTest, AHestralImageOverSeveralWrites) {
    EXPECT_EQ(Kapi::ProcWrite("fpga/image_type", std::string("\x02zz", 3)), 3);
    EXPECT_EQ(Proc("fpga/image_type"), "\x02");

    // Ten bytes: three groups, the last completed with zeros.
    EXPECT_EQ(Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10);
    Bytes expected = Stored({1, 2, 3, 4});
    for (const Bytes& g : {Bytes{5, 6, 7, 8}, Bytes{9, 10, 0, 0}}) {
        const Bytes s = Stored(g);
        expected.insert(expected.end(), s.begin(), s.end());
    }
    EXPECT_EQ(Program(0, 12), expected);
    EXPECT_EQ(fpga_io_get16(fpga_platform_rec->extra->prog, 0), 0x0403u);
    EXPECT_EQ(fpga_io_get16(fpga_platform_rec->extra->prog, 2), 0x0201u);

    // The next write goes on at offset 10, where the last one ended.
    EXPECT_EQ(Write({0xa1, 0xa2, 0xa3, 0xa4}), 4);
    EXPECT_EQ(Program(10, 4), Stored({0xa1, 0xa2, 0xa3, 0xa4}));

    // Over-long, or past the window's end: refused, nothing stored.
    EXPECT_EQ(Write(Bytes(64001, 1)), -1);
    Kapi::ProcWrite("fpga/image_type", "\x02");
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Write(Bytes(64000, 0x5a)), 64000);
    const Bytes tail = Program(384000, 409600 - 384000);
    EXPECT_EQ(Write(Bytes(25601, 0x77)), -1);
    EXPECT_EQ(Program(384000, 409600 - 384000), tail);
    EXPECT_EQ(Write(Bytes(25600, 0x77)), 25600);
    EXPECT_EQ(Write(Bytes(1, 0x77)), -1);

    EXPECT_EQ(prog_->Write(nullptr, 4), -1);
}

TEST_F(FpgaImageTest, OtherImageTypesStoreNothing) {
    const Bytes before = Program(0, 16);
    struct Case {
        char type;
        long result;
    };
    for (const Case& c : {Case{1, 0}, Case{3, 0}, Case{0, -1}, Case{4, -1}}) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(Kapi::ProcWrite("fpga/image_type", std::string(1, c.type)), 1);
        EXPECT_EQ(Write(Bytes(16, 0x33)), c.result);
    }
    EXPECT_EQ(Program(0, 16), before);

    // Any number of openers.
    std::unique_ptr<Kapi::File> second;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_NIOS_PROG, true, &second), 0);
}

TEST_F(FpgaImageTest, BlockEntries) {
    // A read takes the region's length at most, 16-bit values high byte first.
    for (uint32_t i = 0; i < 20; i += 2)
        fpga_io_put16(fpga_platform_rec->rx1, 0x1084 + 0x14 * 5 + i, 0x0100u * i + i + 1);
    const std::string mc5 = Proc(kRx1 + "hestral/mc/mc_5");
    ASSERT_EQ(mc5.size(), 20u);
    EXPECT_EQ(uint8_t(mc5[0]), 0x00);
    EXPECT_EQ(uint8_t(mc5[1]), 0x01);
    EXPECT_EQ(uint8_t(mc5[2]), 0x02);
    EXPECT_EQ(uint8_t(mc5[3]), 0x03);
    EXPECT_EQ(Proc(kRx1 + "hestral/mc/mc_5", 6).size(), 6u);
    std::string text;
    EXPECT_LT(Kapi::ProcRead(kRx1 + "hestral/mc/mc_5", &text, 0, 7), 0);

    // Key writes: the whole region at most, an even count.
    std::string key(240, '\0');
    for (size_t i = 0; i < key.size(); ++i) key[i] = char(i);
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "mcfp-enc/enc-key1", key), 240);
    EXPECT_EQ(Rx1(0x2100), 0x0001u);
    EXPECT_EQ(Rx1(0x2100 + 238), 0xeeefu);
    EXPECT_EQ(Proc(kRx1 + "mcfp-enc/enc-key1"), key);
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "mcfp-enc/enc-key0", key + "x"), -1);
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "mcfp-enc/enc-key0", key.substr(0, 3)), -1);
    EXPECT_EQ(Rx1(0x2000), 0u);
}

TEST_F(FpgaImageTest, NumberedProgramBlocks) {
    // Block 2 of a 12-byte write: its 8 bytes at 2 x 12 = 24.
    const std::string block = {0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "hestral/prog", block), 12);
    Bytes expected = Stored({1, 2, 3, 4});
    const Bytes second = Stored({5, 6, 7, 8});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Program(24, 8), expected);
    EXPECT_EQ(Program(0, 24), Bytes(24, 0));

    // A block that would pass the window's end stores nothing.
    const Bytes tail = Program(409600 - 16, 16);
    const std::string past = {0, 0, char(0x85), 0x55, 9, 9, 9, 9, 9, 9, 9, 9};  // 34133 x 12
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "hestral/prog", past), -1);
    const std::string huge = {char(0xff), char(0xff), char(0xff), char(0xff), 9, 9, 9, 9};
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "hestral/prog", huge), -1);
    EXPECT_EQ(Program(409600 - 16, 16), tail);
    const std::string last = {0, 0, char(0x85), 0x54, 9, 9, 9, 9, 9, 9, 9, 9};  // 34132 x 12
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "hestral/prog", last), 12);
    EXPECT_EQ(Kapi::ProcWrite(kRx1 + "hestral/prog", "ab"), -1);
}

}  // namespace

/*
 * Plays the program against the burst-event node: asks for the info record, maps the area at the
 * address it names, hands a page over and lets Consume take it. Writes go through one side's
 * mapping and are checked through the other's, which shows that the two share memory.
 */
#include "platform/sim/sim_fpga_rcs_mac.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "uapi/fpga/fpga_if.h"

namespace {

using Morvane::Sim::FpgaModule;
using Morvane::Sim::FpgaRcsMacNode;

TEST(SimRcsMac, TheRecordNamesTheAreaAndTheMappingSharesIt) {
    FpgaModule module;
    auto* node = static_cast<FpgaRcsMacNode*>(
        module.AddNode("/dev/rcs-mac", std::make_unique<FpgaRcsMacNode>()));
    const int fd = module.Open("/dev/rcs-mac", O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t record[20];
    std::memset(record, 0xEE, sizeof record);
    ASSERT_EQ(module.Ioctl(fd, 0xAA, reinterpret_cast<unsigned long>(record)), 0);
    // Address twice, then size 0x00010020, then two zero words, all big-endian.
    const uint8_t expected[20] = {0x5A, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x01,
                                  0x00, 0x20, 0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
    EXPECT_EQ(module.Ioctl(fd, 0x55, 0), 0);
    EXPECT_EQ(node->ControlWrites(), 1u);
    errno = 0;
    EXPECT_EQ(module.Ioctl(fd, 0xAB, 0), -1);
    EXPECT_EQ(errno, ENOTTY);

    // Only the named address maps, at most the area.
    EXPECT_EQ(module.Mmap(0x10020, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0x1000), MAP_FAILED);
    // The right address, but more than the 0x10020 bytes of the area.
    EXPECT_EQ(module.Mmap(0x11000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0x5A000000), MAP_FAILED);
    void* area = module.Mmap(0x10020, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0x5A000000);
    ASSERT_NE(area, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(area);
    // Pages 0 and 1 free as the module leaves them, 2 and 3 as allocated.
    EXPECT_EQ(node->Header(0), 0x40000000u);
    EXPECT_EQ(node->Header(1), 0x40000000u);
    EXPECT_EQ(node->Header(2), 0u);
    const uint8_t free_word[4] = {0x40, 0, 0, 0};
    // Page 1 starts 0x4008 bytes in.
    EXPECT_EQ(std::memcmp(bytes + 0x4008, free_word, 4), 0);

    // A page handed over: header A001_0003 and two event words.
    const uint8_t handed[12] = {0xA0, 0x01, 0x00, 0x03, 0x80, 0x00, 0x04, 0x20, 0, 0, 0, 7};
    std::memcpy(bytes + 0x8010, handed, sizeof handed);
    EXPECT_TRUE(node->Consume());
    EXPECT_EQ(node->Consumed(), 1u);
    // The count 3 in the low half of the header includes the header itself, so words 0 to 2 are
    // kept.
    EXPECT_EQ(node->LastPage(), (std::vector<uint32_t>{0xA0010003, 0x80000420, 7}));
    // Its free bit set again, seen through the program's mapping.
    EXPECT_EQ(bytes[0x8010], 0xE0);
    // Consume turned the first byte from 0xA0 into 0xE0, so the page no longer counts as handed
    // over.
    EXPECT_FALSE(node->Consume());
    EXPECT_EQ(module.Munmap(area, 0x10020), 0);
    EXPECT_EQ(module.Close(fd), 0);
}

}  // namespace

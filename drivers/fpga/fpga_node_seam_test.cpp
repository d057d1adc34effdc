#include "drivers/fpga/fpga_node_seam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::TempSysRoot;

TEST(FpgaNodeSeamTest, TheSimulatedModuleStandsInUnderASimulatedRoot) {
    SetDefaultFpgaNodes(nullptr);
    {
        TempSysRoot root;
        ASSERT_FALSE(root.Dir().empty());
        EXPECT_NE(dynamic_cast<SimFpgaNodes*>(DefaultFpgaNodes()), nullptr);
        SetDefaultFpgaNodes(nullptr);
        // The system calls reach the board's paths through the root.
        ASSERT_EQ(mkdir((root.Dir() + "/dev").c_str(), 0755), 0);
        std::ofstream(root.Dir() + "/dev/fpga-rx1") << "x";
        LibcFpgaNodes libc;
        const int fd = libc.Open("/dev/fpga-rx1", O_RDONLY);
        ASSERT_GE(fd, 0);
        char byte = 0;
        EXPECT_EQ(libc.Read(fd, &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        EXPECT_EQ(libc.Close(fd), 0);
    }
    if (getenv("MORVANE_SYSROOT") == nullptr) {
        EXPECT_NE(dynamic_cast<LibcFpgaNodes*>(DefaultFpgaNodes()), nullptr);
    }
    SetDefaultFpgaNodes(nullptr);
}

}  // namespace
}  // namespace Morvane

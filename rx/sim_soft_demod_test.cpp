/*
 * Reads and writes fields through a ChipFieldPort over a temporary root and checks that the lock
 * fields follow the reset field and the outbound file. The steps build on each other: the outbound
 * part needs the reset released earlier.
 */
#include "rx/sim_soft_demod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "board/field_port.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"

namespace {

TEST(SimSoftDemod, LockReadingsFollowTheResetAndTheOutbound) {
    Morvane::Testing::TempSysRoot root;
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), 104, 7, &error)) << error;
    Morvane::SimSoftDemodChip chip;
    Morvane::ChipFieldPort port;
    port.AddChip(&chip);
    auto read = [&](const char* path) {
        // 99 is none of the expected readings 0, 1 and 19, so a read that leaves the value alone
        // is noticed.
        uint32_t value = 99;
        EXPECT_TRUE(port.Read(path, 10, value)) << path;
        return value;
    };
    const char* kSync = "/proc/fpga/dvbs2/demod/globalStat/plFrameInSync,";
    const char* kState = "/proc/fpga/dvbs2/demod/plSyncStatus";
    const char* kNcr = "/proc/fpga/pcibrd/ncr-lock";
    const char* kReset = "/proc/fpga/dvbs2/demod/globalCrtl/swReset";
    // The root starts in reset.
    EXPECT_EQ(read(kReset), 1u);
    EXPECT_EQ(read(kSync), 0u);
    EXPECT_EQ(read(kState), 0u);
    EXPECT_EQ(read(kNcr), 0u);
    // The chip does not own swReset; it only looks at this field when it works out the lock.
    ASSERT_TRUE(port.Write(kReset, 0));
    EXPECT_EQ(read(kSync), 1u);
    EXPECT_EQ(read(kState), 19u);
    EXPECT_EQ(read(kNcr), 1u);
    for (const char* name :
         {"globalStat/xgcInRange", "globalStat/bgcInRange", "globalStat/strInLock"})
        EXPECT_EQ(read((std::string("/proc/fpga/dvbs2/demod/") + name).c_str()), 1u) << name;
    // Another field stays its file.
    EXPECT_EQ(read("/proc/fpga/dvbs2/demod/bgc/status"), 0u);
    // The outbound switched off takes every lock away.
    std::filesystem::create_directories(root.Dir() + Morvane::Sim::kSimOutboundDir);
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the next read.
    std::ofstream(root.Dir() + Morvane::Sim::kSimOutboundDir + "rx1") << "0";
    EXPECT_EQ(read(kSync), 0u);
    EXPECT_EQ(read(kNcr), 0u);
    std::ofstream(root.Dir() + Morvane::Sim::kSimOutboundDir + "rx1") << "1";
    EXPECT_EQ(read(kSync), 1u);
}

}  // namespace

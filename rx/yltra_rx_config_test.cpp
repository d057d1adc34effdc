#include "rx/yltra_rx_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "board/device_ids.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;

const std::string kDir = "/proc/fpga/dvbs2/demod/";

TEST(YltraRxConfig, WritesItsFieldsInTheDemodulatorsDirectory) {
    RecordingFieldPort port;
    Morvane::Testing::RecordedWaits waits;
    Morvane::YltraRxConfig config(DEV_RX1_RXCTRL);
    EXPECT_STREQ(config.GetProcDir(), kDir.c_str());

    config.SetModCodMask(0x12345678);
    config.SoftReset();
    config.SetXgcTarget(0.35, 0.0);
    config.SetXgcTarget(0.35, 2.0);
    config.SetBgc(0.375, -1);
    EXPECT_EQ(port.Take(), (Writes{
                               {kDir + "modCodMask07_00", 0x78},
                               {kDir + "modCodMask15_08", 0x56},
                               {kDir + "modCodMask23_16", 0x34},
                               {kDir + "modCodMask31_24", 0x12},
                               {kDir + "softReset", 0},
                               {kDir + "softReset", 1},
                               {kDir + "itdyn", 1},
                               {kDir + "itStop", 1},
                               {kDir + "rifXgc/target", 22937},  // 0.35 in 16 fraction bits
                               {kDir + "rifXgc/target", 131072},
                               {kDir + "bgc/coarseTarget", 24576},
                               {kDir + "bgc/fineTarget", 24576},
                               {kDir + "bgc/enable", 1},
                               {kDir + "bgc/fineLoopGain", 6},
                               {kDir + "bgc/fineLockThres", 20},
                               {kDir + "qe/dcEstTC", 10},
                               {kDir + "qe/ampEstTC", 10},
                               {kDir + "qe/phaseEstTC,", 10},
                               {kDir + "tr/lockTime", 128},
                               {kDir + "tr/lockThreshold", 150},
                           }));
    EXPECT_EQ(Morvane::Testing::RecordedWaits::Waits(), (std::vector<uint32_t>{1}));

    // A negative NCO word keeps its 28 bits.
    config.SetNcoWord(-1);
    config.SetIfInput(true, 300);
    const Writes writes = port.Take();
    ASSERT_EQ(writes.size(), 12u);
    EXPECT_EQ(writes[0], (FieldWrite{kDir + "rif_ifBCoarseFreqOffset", 0x0FFFFFFF}));
    EXPECT_EQ(writes[4], (FieldWrite{kDir + "cr/inverSpec", 1}));
    EXPECT_EQ(writes[11], (FieldWrite{kDir + "cnirWinSize", 300}));
}

TEST(YltraRxConfig, ReadingsAndTheResetLine) {
    RecordingFieldPort port;
    Morvane::YltraRxConfig config(DEV_RX1_RXCTRL);
    // Nothing readable: held in reset, out of sync, every reading 0.
    EXPECT_FALSE(config.IsRxEnabled());
    EXPECT_FALSE(config.IsPlFrameInSync());
    EXPECT_EQ(config.GetPlSyncStatus(), 0u);
    port.Write((kDir + "globalCrtl/swReset").c_str(), 0);
    EXPECT_TRUE(config.IsRxEnabled());
    port.Write((kDir + "globalCrtl/swReset").c_str(), 1);
    EXPECT_FALSE(config.IsRxEnabled());
    port.Write((kDir + "globalStat/plFrameInSync,").c_str(), 1);
    EXPECT_TRUE(config.IsPlFrameInSync());
    port.Write((kDir + "rif_ifBCoarseFreqStatus").c_str(), 0xFFFFFFFF);
    EXPECT_EQ(config.GetCoarseFreqStatus(), 0x0FFFFFFFu);
    // Tracking narrows the timing loop from its current coefficients.
    port.Write((kDir + "tr/loopK1Coef").c_str(), 253);
    port.Write((kDir + "tr/loopK2Coef").c_str(), 80);
    port.Take();
    config.SetTrackingLoops();
    const Writes writes = port.Take();
    ASSERT_EQ(writes.size(), 13u);
    EXPECT_EQ(writes[10], (FieldWrite{kDir + "tr/loopK1Coef", 126}));
    EXPECT_EQ(writes[11], (FieldWrite{kDir + "tr/loopK2Coef", 20}));
    EXPECT_EQ(writes[12], (FieldWrite{kDir + "rifXgc/loopGain", 10}));
}

}  // namespace

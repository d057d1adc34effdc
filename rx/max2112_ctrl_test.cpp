#include "rx/max2112_ctrl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_devices.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/rx_chain.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

const std::string kRx1 = "/sys/bus/i2c/devices/0-0060/";
const std::string kRx2 = "/sys/bus/i2c/devices/0-0061/";

TEST(Max2112Config, DirectoryFollowsThePathBits) {
    EXPECT_STREQ(Morvane::YltraMax2112Config(DEV_RX1_SYNTH).GetProcDir(), kRx1.c_str());
    EXPECT_STREQ(Morvane::YltraMax2112Config(49).GetProcDir(), kRx2.c_str());
    EXPECT_STREQ(Morvane::YltraMax2112Config(DEV_TX_SYNTH).GetProcDir(), kRx2.c_str());
    EXPECT_EQ(Morvane::YltraMax2112Config(DEV_RX1_SYNTH).GetRefClockHz(), 20000000u);
}

class Max2112Test : public ::testing::Test {
  protected:
    void Make(uint32_t family, uint32_t id = DEV_RX1_SYNTH) {
        m_device = std::make_unique<Morvane::Max2112Device>(nullptr, id, family);
        m_created = m_device->Create(&m_options);
        m_device->RegisterEvents();
        m_device->SubscribeEvents();
        m_device->Reload(&m_options);
    }

    Options m_options;
    RecordingFieldPort m_port;
    std::unique_ptr<Morvane::Max2112Device> m_device;
    bool m_created = false;
};

TEST_F(Max2112Test, TuningWritesTheTenAttributesInOrder) {
    struct Case {
        uint32_t frequency;
        uint32_t bandwidth;
        uint32_t n;
        uint32_t fraction;
        uint32_t programmed;
        uint32_t pll;
        uint32_t lpf;
    } cases[] = {
        {1500000000, 27000000, 75, 0, 1500000000, 64, 92},
        {1000010000, 4000000, 50, 524, 1000009994, 192, 12},
        {1125000000, 4000000, 56, 262144, 1125000000, 192, 12},  // "at most" keeps 192
        {1125000001, 4000001, 56, 262144, 1125000000, 192, 13},  // the fraction truncates
        {1140000000, 10000000, 57, 0, 1140000000, 64, 33},
        {950000000, 3000000, 47, 524288, 950000000, 192, 12},
        {0, 0, 0, 0, 0, 192, 12},
    };
    Make(1);
    ASSERT_TRUE(m_created);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        Args::Max2112TuneRequest request{c.frequency, c.bandwidth, 7, 0.2f};
        EXPECT_TRUE(m_device->HandleEvent(E_Event_ProgramTuner, &request));
        EXPECT_EQ(request.m_programmed_frequency, c.programmed);
        EXPECT_EQ(request.m_frequency, c.frequency);
        EXPECT_EQ(m_port.Take(), (Writes{
                                     {kRx1 + "pll_config", c.pll},
                                     {kRx1 + "ndivider", c.n},
                                     {kRx1 + "baseband_gain", 11},
                                     {kRx1 + "baseband_lpf_3db", c.lpf},
                                     {kRx1 + "nsynthesizer_mode", c.fraction != 0 ? 1u : 0u},
                                     {kRx1 + "cdrd", 1},
                                     {kRx1 + "vco_control", 204},
                                     {kRx1 + "test_modes", 8},
                                     {kRx1 + "ndivider_frac_ratio", c.fraction},
                                     {kRx1 + "charge_pump", 1},
                                 }));
    }
    EXPECT_TRUE(m_port.m_reads.empty());
}

TEST_F(Max2112Test, AMissingAttributeStillAnswersTheComputedFrequency) {
    Make(1);
    m_port.Missing(kRx1 + "ndivider");
    m_port.Missing(kRx1 + "charge_pump");
    Args::Max2112TuneRequest request{1000010000, 4000000, 0, 0};
    EXPECT_TRUE(m_device->HandleEvent(E_Event_ProgramTuner, &request));
    EXPECT_EQ(request.m_programmed_frequency, 1000009994u);
    EXPECT_EQ(m_port.Take().size(), 8u);
}

TEST_F(Max2112Test, FamiliesAndUnknownEvents) {
    Args::Max2112TuneRequest request{1500000000, 27000000, 0, 0};
    Make(1);
    EXPECT_FALSE(m_device->HandleEvent(E_Event_GetSynthLock, &request));
    EXPECT_TRUE(m_device->RegisterCommands());

    // Kelvra tunes through its own tuner: no table, the event refused.
    Make(4);
    EXPECT_FALSE(m_created);
    EXPECT_TRUE(m_device->Configure());
    EXPECT_FALSE(m_device->HandleEvent(E_Event_ProgramTuner, &request));
    EXPECT_EQ(request.m_programmed_frequency, 0u);

    // Vorna has no MAX2112: everything accepted, nothing touched.
    Make(6);
    EXPECT_TRUE(m_created);
    EXPECT_TRUE(m_device->Configure());
    EXPECT_TRUE(m_device->RegisterCommands());
    EXPECT_TRUE(m_device->HandleEvent(E_Event_ProgramTuner, &request));
    EXPECT_EQ(request.m_programmed_frequency, 0u);
    EXPECT_TRUE(m_port.Take().empty());

    Morvane::Max2112Device bare(nullptr, DEV_RX1_SYNTH, 1);
    EXPECT_FALSE(bare.Configure());
    EXPECT_FALSE(bare.RegisterCommands());
    EXPECT_FALSE(bare.HandleEvent(E_Event_ProgramTuner, &request));
}

// On a simulated Yltra root the board controller makes the tuner, whose
// attributes the root holds.
TEST(Max2112OnBoard, TuningASimulatedYltraRoot) {
    Morvane::Testing::TempSysRoot root;
    Morvane::Testing::RecordedWaits waits;
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), 104, 0x51234, &error)) << error;
    Morvane::Testing::FixedBoardQueries queries(1, 104);
    Morvane::SetBoardQueries(&queries);
    Morvane::InstallBoardDevices();
    Morvane::InstallRxChain();
    Options options;
    Morvane::MdmCtrl* mdm = Morvane::CreateYltraMdmCtrl(&options);
    ASSERT_NE(mdm, nullptr);
    EXPECT_TRUE(mdm->Init());
    BoardCtrl* board = mdm->Board();
    Morvane::Device* device = board->GetDevice(DEV_RX1_SYNTH);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(typeid(*device), typeid(Morvane::Max2112Device));
    Args::Max2112TuneRequest request{1000010000, 4000000, 0, 0};
    EXPECT_TRUE(board->SendEvent(E_Event_ProgramTuner, DEV_RX1_RXCTRL, DEV_RX1_SYNTH, &request));
    EXPECT_EQ(request.m_programmed_frequency, 1000009994u);
    auto field = [&](const std::string& name) {
        std::ifstream in(root.Dir() + kRx1 + name);
        std::string text;
        std::getline(in, text);
        return text;
    };
    EXPECT_EQ(field("ndivider"), "50");
    EXPECT_EQ(field("ndivider_frac_ratio"), "524");
    EXPECT_EQ(field("charge_pump"), "1");
    mdm->Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::SetBoardQueries(nullptr);
}

}  // namespace

#include "tx/dds/dds_ctrl.h"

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
#include "tx/carrier/tx_chain_install.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
using Lines = std::vector<std::string>;
namespace Args = Morvane::EventArgs;

constexpr uint32_t kScpc = 1;
constexpr uint32_t kTdma = 2;
const std::string kPci = "/proc/fpga/pcibrd/";
const std::string kBrd = "/proc/fpga/brd/";

class DdsTest : public ::testing::Test {
  protected:
    void Make(uint32_t family, uint32_t id, uint32_t mode) {
        m_config.reset();
        if (family == 1) m_config = std::make_unique<Morvane::YltraDDSConfig>(id, mode);
        if (family == 4) m_config = std::make_unique<Morvane::KelvraDDSConfig>(id, mode);
        if (family == 6) m_config = std::make_unique<Morvane::VornaDDSConfig>(id, mode);
        m_ctrl = std::make_unique<Morvane::DDSCtrl>(nullptr, id);
        m_ctrl->SetConfig(m_config.get());
        m_ctrl->RegisterEvents();
    }
    bool Word(uint32_t event, uint32_t value) {
        Args::Word word{value};
        return m_ctrl->HandleEvent(event, &word);
    }

    RecordingFieldPort m_port;
    RecordedWaits m_waits;
    std::unique_ptr<Morvane::DDSConfig> m_config;
    std::unique_ptr<Morvane::DDSCtrl> m_ctrl;
};

TEST(DdsWords, BothFormulasMatchTheWorkedExamples) {
    EXPECT_EQ(Morvane::DDSCtrl::ProgrammableWord(4000000), 42949672u);
    EXPECT_EQ(Morvane::DDSCtrl::ProgrammableWord(400000000), 0u);  // 2^32 wraps as it is converted
    EXPECT_EQ(Morvane::DDSCtrl::ProgrammableWord(200000000), 0x80000000u);
    EXPECT_EQ(Morvane::DDSCtrl::FixedWord(27000000), 67108864u);
    EXPECT_EQ(Morvane::DDSCtrl::FixedWord(108000000), 268435456u);
    EXPECT_EQ(Morvane::DDSCtrl::FixedWord(1), 2u);  // 2.48 truncated
}

TEST(DdsConfig, DirectoriesFollowFamilyIdAndMode) {
    struct Case {
        uint32_t family, id, mode;
        const char* directory;
    } cases[] = {
        {1, DEV_TX_DDS, kTdma, "/proc/fpga/pcibrd/"},
        {1, DEV_RX1_DDS, kTdma, "/proc/fpga/brd/"},
        {1, DEV_RX2_DDS, kTdma, "/proc/fpga/pcibrd/"},
        {1, DEV_TX_DDS, kScpc, "/proc/fpga/pcibrd/"},
        {1, DEV_RX1_DDS, kScpc, "/proc/fpga/"},
        {1, DEV_TX_DDS, 3, "/proc/fpga/"},
        {4, DEV_TX_DDS, kTdma, "/proc/fpga/atdma/tx/"},
        {4, DEV_TX_DDS, kScpc, "/proc/fpga/scpc/tx/"},
        {4, DEV_RX1_DDS, kTdma, "/proc/fpga/"},
        {6, DEV_TX_DDS, kTdma, "/proc/fpga/atdma/tx/"},
        {6, DEV_TX_DDS, kScpc, "/proc/fpga/scpc/tx/"},
        {6, DEV_RX1_DDS, kScpc, "/proc/fpga/"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Morvane::DDSConfig> config;
        if (c.family == 1) config = std::make_unique<Morvane::YltraDDSConfig>(c.id, c.mode);
        if (c.family == 4) config = std::make_unique<Morvane::KelvraDDSConfig>(c.id, c.mode);
        if (c.family == 6) config = std::make_unique<Morvane::VornaDDSConfig>(c.id, c.mode);
        EXPECT_STREQ(config->GetProcDir(), c.directory) << c.family << " " << c.id << " " << c.mode;
    }
}

TEST_F(DdsTest, YltraProgramsTheWordBetweenDisableAndTheCheckedEnable) {
    Make(1, DEV_TX_DDS, kTdma);
    Args::ProgramDds request;
    request.m_chip_rate = 1000000;
    request.m_multiplier = 4;
    request.m_unused1 = 77;
    request.m_unused3 = 77;
    EXPECT_TRUE(m_ctrl->HandleEvent(E_Event_ProgramDDS, &request));
    EXPECT_EQ(request.m_frequency_hz, 4000000u);
    EXPECT_EQ(m_port.Take(), (Writes{
                                 {kPci + "common-control/tx-dds-int-rst-en", 0},
                                 {kPci + "common-control/tx-dds-en", 0},
                                 {kPci + "dds-freq-word-tx", 42949672},
                                 {kPci + "common-control/tx-dds-en", 1},
                                 {kPci + "common-control/tx-dds-int-rst-en", 0},
                                 {kPci + "common-control/tx-dds-int-rst-en", 1},
                             }));
    EXPECT_EQ(RecordedWaits::Waits(), std::vector<uint32_t>{1});
    EXPECT_EQ(m_port.m_reads.back(), kPci + "common-status/tx-dds-pll-lck");
}

TEST_F(DdsTest, AnUnlockedYltraPllIsLoggedWithTheDeviceId) {
    Make(1, DEV_RX1_DDS, kTdma);
    m_port.Script(kBrd + "common-status/rx-dds-pll-lck", {0, 1});
    TraceCapture trace;
    Args::ProgramDds request;
    request.m_chip_rate = 2000000;
    request.m_multiplier = 2;
    m_ctrl->HandleEvent(E_Event_ProgramDDS, &request);
    EXPECT_TRUE(trace.Has(0, "38 DDS PLL is not locked\n")) << trace.tagged();
    EXPECT_EQ(m_port.m_log[2], (FieldWrite{kBrd + "dds-freq-word-rx", 42949672}));
    trace.Clear();
    m_ctrl->HandleEvent(E_Event_ProgramDDS, &request);  // locked now
    EXPECT_TRUE(trace.texts(0).empty()) << trace.tagged();
    // An unreadable lock is not reported as unlocked.
    m_port.Missing(kBrd + "common-status/rx-dds-pll-lck");
    m_ctrl->HandleEvent(E_Event_ProgramDDS, &request);
    EXPECT_TRUE(trace.texts(0).empty()) << trace.tagged();
    // The transmit line names its path, 16.
    Make(1, DEV_TX_DDS, kTdma);
    m_port.Script(kPci + "common-status/tx-dds-pll-lck", {0});
    m_ctrl->HandleEvent(E_Event_ProgramDDS, &request);
    EXPECT_EQ(trace.texts(0), Lines{"16 DDS PLL is not locked\n"});
}

TEST_F(DdsTest, YltraScpcTakesThePhaseWordAndOtherModesNothing) {
    Make(1, DEV_TX_DDS, kScpc);
    EXPECT_TRUE(Word(E_Event_ProgramFixedDDS, 27000000));
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/scpc/tx/sym-dds-phase", 67108864}}));
    Make(1, DEV_TX_DDS, 3);
    EXPECT_FALSE(m_config->SetFreqWord(5));
    EXPECT_TRUE(m_port.Take().empty());
    TraceCapture trace;
    Make(1, DEV_TX_SYNTH, kTdma);
    EXPECT_FALSE(m_config->SetFreqWord(5));
    m_config->Enable(true);
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_TRUE(RecordedWaits::Waits().empty());
    EXPECT_EQ(trace.texts(0), Lines{"Unknown DDS Device\n"});
}

TEST_F(DdsTest, KelvraWritesOnlyItsScpcTransmitWord) {
    TraceCapture trace;
    Make(4, DEV_TX_DDS, kTdma);
    EXPECT_TRUE(Word(E_Event_ProgramFixedDDSWord, 1234));
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_EQ(trace.texts(0), Lines{"Unknown DDS Device\n"});
    trace.Clear();
    Make(4, DEV_TX_DDS, kScpc);
    Args::ProgramDds request;
    request.m_chip_rate = 1000000;
    request.m_multiplier = 4;
    m_ctrl->HandleEvent(E_Event_ProgramDDS, &request);
    // No enable fields on this family: the word alone.
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/scpc/tx/sym-dds-phase", 42949672}}));
    EXPECT_EQ(trace.texts(0), Lines{"M_SCPC DDS Device =  42949672\n"});
    EXPECT_TRUE(RecordedWaits::Waits().empty());
    trace.Clear();
    Make(4, DEV_RX1_DDS, kScpc);
    Word(E_Event_ProgramFixedDDSWord, 1);
    EXPECT_EQ(trace.texts(0), Lines{"Unknown DDS Device\n"});
}

TEST_F(DdsTest, VornaSplitsTheTdmaWordAndDropsItsTopBits) {
    Make(6, DEV_TX_DDS, kTdma);
    EXPECT_TRUE(Word(E_Event_ProgramFixedDDSWord, 305419896));  // 0x12345678
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/atdma/tx/sym-dds-phase-lsb", 22136},
                                     {"/proc/fpga/atdma/tx/sym-dds-phase-msb", 564}}));
    TraceCapture trace;
    Make(6, DEV_TX_DDS, kScpc);
    Word(E_Event_ProgramFixedDDSWord, 305419896);
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/scpc/tx/sym-dds-phase", 305419896}}));
    EXPECT_EQ(trace.texts(0), Lines{"M_SCPC DDS Device\n"});
    trace.Clear();
    Make(6, DEV_RX1_DDS, kTdma);
    Word(E_Event_ProgramFixedDDSWord, 7);
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_EQ(trace.texts(0), Lines{"Unknown DDS Device\n"});
}

TEST_F(DdsTest, ClockAnswerAndUnknownCodes) {
    Make(6, DEV_TX_DDS, kTdma);
    Args::Word clock;
    EXPECT_TRUE(m_ctrl->HandleEvent(E_Event_GetClockDDS, &clock));
    EXPECT_EQ(clock.m_value, 108000000u);
    EXPECT_FALSE(m_ctrl->HandleEvent(E_Event_ProgSynth, &clock));
    // Null records change nothing.
    for (uint32_t event : {E_Event_ProgramDDS, E_Event_ProgramFixedDDS, E_Event_ProgramFixedDDSWord,
                           E_Event_GetClockDDS})
        EXPECT_TRUE(m_ctrl->HandleEvent(event, nullptr)) << event;
    EXPECT_TRUE(m_port.m_log.empty());
}

TEST(DdsDevice, OnlyTheThreeFamiliesHaveATable) {
    Options options;
    for (uint32_t family : {1u, 4u, 6u}) {
        Morvane::DDSDevice device(nullptr, DEV_TX_DDS, family);
        EXPECT_TRUE(device.Create(&options)) << family;
        EXPECT_TRUE(device.RegisterEvents());
        EXPECT_TRUE(device.Configure());
        EXPECT_TRUE(device.RegisterCommands());
        Args::Word clock;
        EXPECT_TRUE(device.HandleEvent(E_Event_GetClockDDS, &clock));
    }
    Morvane::DDSDevice other(nullptr, DEV_TX_DDS, 2);
    EXPECT_FALSE(other.Create(&options));
    Morvane::DDSDevice bare(nullptr, DEV_TX_DDS, 1);
    EXPECT_FALSE(bare.Configure());
    EXPECT_FALSE(bare.RegisterCommands());
    EXPECT_FALSE(bare.RegisterEvents());
    EXPECT_FALSE(bare.HandleEvent(E_Event_GetClockDDS, nullptr));
}

// On a simulated Yltra root the board makes both DDS devices, which find
// their fields there and their PLLs locked.
TEST(DdsOnBoard, ASimulatedYltraRootTakesBothWords) {
    Morvane::Testing::TempSysRoot root;
    RecordedWaits waits;
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), 104, 0x51234, &error)) << error;
    Morvane::Testing::FixedBoardQueries queries(1, 104);
    Morvane::SetBoardQueries(&queries);
    Morvane::InstallBoardDevices();
    Morvane::InstallTxChain();
    Options options;
    Morvane::MdmCtrl* mdm = Morvane::CreateYltraMdmCtrl(&options);
    ASSERT_NE(mdm, nullptr);
    EXPECT_TRUE(mdm->Init());
    BoardCtrl* board = mdm->Board();
    for (uint32_t id : {DEV_TX_DDS, DEV_RX1_DDS}) {
        Morvane::Device* device = board->GetDevice(id);
        ASSERT_NE(device, nullptr) << id;
        EXPECT_EQ(typeid(*device), typeid(Morvane::DDSDevice)) << id;
    }
    auto field = [&](const std::string& path) {
        std::ifstream in(root.Dir() + path);
        std::string text;
        std::getline(in, text);
        return text;
    };
    TraceCapture trace;
    Args::ProgramDds request;
    request.m_chip_rate = 1000000;
    request.m_multiplier = 4;
    EXPECT_TRUE(board->SendEvent(E_Event_ProgramDDS, DEV_TX_TXCTRL, DEV_TX_DDS, &request));
    EXPECT_TRUE(board->SendEvent(E_Event_ProgramDDS, DEV_RX1_RXCTRL, DEV_RX1_DDS, &request));
    EXPECT_EQ(field(kPci + "dds-freq-word-tx"), "42949672");
    EXPECT_EQ(field(kPci + "common-control/tx-dds-en"), "1");
    EXPECT_EQ(field(kBrd + "dds-freq-word-rx"), "42949672");
    EXPECT_EQ(field(kBrd + "common-control/rx-dds-int-rst-en"), "1");
    EXPECT_EQ(trace.Count(0, "16 DDS PLL is not locked\n"), 0) << trace.tagged();
    EXPECT_EQ(trace.Count(0, "38 DDS PLL is not locked\n"), 0) << trace.tagged();
    mdm->Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::SetBoardQueries(nullptr);
}

}  // namespace

#include "tx/scpc/tx_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "board/board_devices.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/carrier/tx_chain_install.h"
#include "tx/ctrl/tx_config.h"
#include "tx/scpc/kelvra_scpc_tx_ctrl.h"
#include "tx/scpc/scpc_tx_test_fixture.h"
#include "tx/scpc/vorna_scpc_tx_ctrl.h"

namespace Morvane {
namespace {

using Testing::ScpcBoardTest;

class StandInTdmaCtrl : public TxCtrl {
  public:
    using TxCtrl::TxCtrl;
    uint32_t GetMode() override { return kModeTdma; }
};

TxCtrl* MakeStandIn(BoardCtrl* owner, uint32_t id) { return new StandInTdmaCtrl(owner, id); }

class TxDeviceTest : public ScpcBoardTest {};

TEST_F(TxDeviceTest, ControllerComesFromTheModeAndFamilyTable) {
    struct Case {
        const char* upstream;
        int family;
        bool tdma_entry;
        const char* made;  // null: FATAL
    };
    const Case cases[] = {
        {"morvane_scpc", 1, false, "yltra scpc"},  {"morvane_tdma", 1, false, nullptr},
        {"morvane_tdma", 1, true, "stand-in"},     {"morvane_scpc", 2, false, nullptr},
        {"morvane_scpc", 4, false, "kelvra scpc"}, {"morvane_scpc", 6, false, "vorna scpc"},
        {"morvane_scpc", 5, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.upstream) + " " + std::to_string(c.family));
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", c.upstream);
        if (c.tdma_entry) SetTxCtrlCreator(kUpstreamTdma, 1, &MakeStandIn);
        Testing::TraceCapture capture;
        MakeBoard(c.family);
        TxDevice* device = Device();
        ASSERT_NE(device, nullptr);
        if (!c.made) {
            EXPECT_EQ(Testing::CountOf(capture.tagged(), "[0]FATAL:No Tx Ctrl Invoked\n"), 1u);
            EXPECT_EQ(device->GetCtrl(), nullptr);
            EXPECT_FALSE(device->Create(&m_options));
            EXPECT_FALSE(device->Configure());
            EXPECT_FALSE(device->RegisterCommands());
            EXPECT_FALSE(device->RegisterEvents());
            EXPECT_FALSE(device->SubscribeEvents());
            EXPECT_FALSE(device->ActivateTimer());
            EXPECT_FALSE(device->HandleEvent(E_Event_GetTxFreq, nullptr));
        } else if (std::string(c.made) == "yltra scpc") {
            EXPECT_NE(dynamic_cast<YltraScpcTxCtrl*>(device->GetCtrl()), nullptr);
            ASSERT_NE(dynamic_cast<YltraTxConfig*>(device->GetConfig()), nullptr);
            EXPECT_EQ(device->GetConfig()->GetUpstreamMode(), kUpstreamScpc);
            EXPECT_EQ(device->GetCtrl()->GetConfig(), device->GetConfig());
            EXPECT_EQ(device->Control(), device->GetCtrl());
        } else if (std::string(c.made) == "kelvra scpc") {
            EXPECT_NE(dynamic_cast<KelvraScpcTxCtrl*>(device->GetCtrl()), nullptr);
            ASSERT_NE(dynamic_cast<KelvraTxConfig*>(device->GetConfig()), nullptr);
            EXPECT_EQ(device->GetConfig()->GetUpstreamMode(), kUpstreamScpc);
        } else if (std::string(c.made) == "vorna scpc") {
            EXPECT_NE(dynamic_cast<VornaScpcTxCtrl*>(device->GetCtrl()), nullptr);
            ASSERT_NE(dynamic_cast<VornaTxConfig*>(device->GetConfig()), nullptr);
            EXPECT_EQ(device->GetConfig()->GetUpstreamMode(), kUpstreamScpc);
        } else {
            EXPECT_NE(dynamic_cast<StandInTdmaCtrl*>(device->GetCtrl()), nullptr);
            EXPECT_EQ(device->GetConfig()->GetUpstreamMode(), kUpstreamTdma);
        }
        m_board->Release();
        m_board = nullptr;
        m_modem->Release();
        m_modem = nullptr;
        ResetTxCreatorsForTest();
        InstallScpcTx();
    }
}

TEST_F(TxDeviceTest, TheChainGivesEveryBoardTheTransmitDevice) {
    InstallTxChain();
    BoardCtrl::DeviceCreator creator = BoardCtrl::GetDeviceCreator(DEV_TX_TXCTRL);
    for (const char* upstream : {"morvane_scpc", "morvane_tdma"}) {
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", upstream);
        MakeBoard();
        for (uint32_t family : {1u, 2u, 4u, 6u}) {
            std::unique_ptr<Morvane::Device> device(creator(m_board, DEV_TX_TXCTRL, family));
            EXPECT_NE(dynamic_cast<TxDevice*>(device.get()), nullptr) << upstream << " " << family;
        }
        m_board->Release();
        m_board = nullptr;
        m_modem->Release();
        m_modem = nullptr;
    }
}

TEST_F(TxDeviceTest, TablesRefuseModesAndFamiliesTheyDoNotHold) {
    EXPECT_FALSE(SetTxCtrlCreator(0, 1, &MakeStandIn));
    EXPECT_FALSE(SetTxCtrlCreator(3, 1, &MakeStandIn));
    EXPECT_FALSE(SetTxCtrlCreator(1, 8, &MakeStandIn));
    EXPECT_FALSE(SetTxConfigCreator(8, nullptr));
    EXPECT_TRUE(SetTxCtrlCreator(2, 6, &MakeStandIn));
}

TEST_F(TxDeviceTest, ControllerRegistersWithTheFacadeAndReleasesAtTheEnd) {
    StartBoard();
    EXPECT_TRUE(Device()->ActivateTimer());
    // A second controller of its own, so that the facade's peer is still there
    // when it goes.
    auto* ctrl = new YltraScpcTxCtrl(m_board, DEV_TX_TXCTRL);
    ctrl->RegisterCommands();
    EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"112 to 1: ?"}));
    delete ctrl;
    EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"113 to 1: 7"}));
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

std::string FieldOf(const std::string& root, const std::string& path) {
    std::ifstream in(root + path);
    std::string text;
    std::getline(in, text);
    return text;
}

// On a simulated model-104 root the board makes the transmit device of the
// SCPC return with the chain's other devices, holds the carrier at 2000 MHz
// for the start-up hold and then programs the configured one into the
// root's fields.
TEST(TxDeviceOnBoard, YltraScpcCarrierOnASimulatedRoot) {
    Testing::TempSysRoot root;
    std::string error;
    ASSERT_TRUE(Sim::CreateRoot(root.Dir(), 104, 0x51234, &error)) << error;
    Testing::FixedBoardQueries queries(1, 104);
    SetBoardQueries(&queries);
    SetBoardWait([](uint32_t) {});
    Console::Testing::AcceptEveryLogin();
    ConsoleClearCommands();
    InstallBoardDevices();
    InstallTxChain();
    Options options;
    options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
    options.SetValue("OPTIONS_FILE", "modem_type", "Remote");
    options.SetValue("MODEM_PARAMETERS", "tx_freq", "1450000000");
    options.SetValue("MODEM_PARAMETERS", "freq_power_init_timer", "2");
    MdmCtrl* mdm = CreateYltraMdmCtrl(&options);
    ASSERT_NE(mdm, nullptr);
    mdm->Reload(&options);
    ASSERT_TRUE(mdm->Init());
    auto* device = dynamic_cast<TxDevice*>(mdm->Board()->GetDevice(DEV_TX_TXCTRL));
    ASSERT_NE(device, nullptr);
    auto* ctrl = dynamic_cast<YltraScpcTxCtrl*>(device->GetCtrl());
    ASSERT_NE(ctrl, nullptr);
    {
        Console::Testing::FakeTransport transport;
        Console::Session session(nullptr, &transport, Console::Mode::kPlain, true, "admin");
        session.Start();
        Console::Testing::Type(session, "admin\nx\n");
        transport.Take();
        EXPECT_EQ(Console::Testing::RunLine(session, transport, "tx freq"),
                  "Tx Frequency = 2000.0000 MHz\n");
        EXPECT_EQ(Console::Testing::RunLine(session, transport, "tx stats"),
                  "Tx Packets          =   0\n");
        uint32_t now = 50000;
        ctrl->OnTick(now += 1000);
        ctrl->OnTick(now += 1000);
        EXPECT_EQ(Console::Testing::RunLine(session, transport, "tx freq"),
                  "Tx Frequency = 1450.0000 MHz\n");
    }
    const std::string p = "/proc/fpga/scpc/tx/";
    EXPECT_EQ(FieldOf(root.Dir(), p + "mode-change"), "40960");
    EXPECT_EQ(FieldOf(root.Dir(), p + "mod-control/octave"), "8");
    EXPECT_EQ(FieldOf(root.Dir(), p + "tpc-blocks"), "4084");
    EXPECT_EQ(FieldOf(root.Dir(), p + "watchdog-control/cnt"), "80");
    EXPECT_EQ(FieldOf(root.Dir(), "/proc/fpga/pcibrd/common-control/alc-cal-sel"), "1");
    mdm->Release();
    ConsoleClearCommands();
    BoardCtrl::ResetDeviceCreatorsForTest();
    ResetTxCreatorsForTest();
    SetBoardQueries(nullptr);
    SetBoardWait(nullptr);
}

}  // namespace
}  // namespace Morvane

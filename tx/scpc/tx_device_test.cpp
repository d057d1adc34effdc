#include "tx/scpc/tx_device.h"

#include <gtest/gtest.h>

#include "foundation/testing/test_support.h"
#include "tx/ctrl/tx_config.h"
#include "tx/scpc/scpc_tx_test_support.h"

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
        {"morvane_scpc", 1, false, "yltra scpc"}, {"morvane_tdma", 1, false, nullptr},
        {"morvane_tdma", 1, true, "stand-in"},    {"morvane_scpc", 2, false, nullptr},
        {"morvane_scpc", 4, false, nullptr},  // entered by the area that builds it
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

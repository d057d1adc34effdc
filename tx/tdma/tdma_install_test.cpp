/*
 * Checks that TxDevice builds each board family's own TDMA controller and config once
 * InstallTxChain has run and the upstream mode is set to TDMA, and that creating a burst-event
 * controller also brings the carrier group into being. Both tests call InstallTxChain before they
 * ask for a device or a creator. The first releases its board and modem after each family; the
 * second resets the carrier group before and after, since that group is shared state.
 */
#include <gtest/gtest.h>

#include <memory>

#include "board/burst_event_intf.h"
#include "tx/carrier/carrier_group_intf.h"
#include "tx/carrier/tx_chain_install.h"
#include "tx/ctrl/tx_config.h"
#include "tx/scpc/scpc_tx_test_fixture.h"
#include "tx/scpc/tx_device.h"
#include "tx/tdma/tdma_families.h"

namespace Morvane {
namespace {

class TdmaInstallTest : public Testing::ScpcBoardTest {};

TEST_F(TdmaInstallTest, TheTransmitDeviceMakesEachFamilysTdmaController) {
    InstallTxChain();
    m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_tdma");
    struct Case {
        int family, model;
    };
    for (const Case& c : {Case{1, 104}, Case{4, 160}, Case{6, 150}}) {
        SCOPED_TRACE(c.family);
        MakeBoard(c.family, c.model);
        TxDevice* device = Device();
        ASSERT_NE(device, nullptr);
        TxCtrl* ctrl = device->GetCtrl();
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->GetMode(), TxCtrl::kModeTdma);
        EXPECT_EQ(device->GetConfig()->GetUpstreamMode(), kUpstreamTdma);
        if (c.family == 1) {
            EXPECT_NE(dynamic_cast<YltraTdmaTxCtrl*>(ctrl), nullptr);
            EXPECT_NE(dynamic_cast<YltraTxConfig*>(device->GetConfig()), nullptr);
        } else if (c.family == 4) {
            EXPECT_NE(dynamic_cast<KelvraTdmaTxCtrl*>(ctrl), nullptr);
            EXPECT_NE(dynamic_cast<KelvraTxConfig*>(device->GetConfig()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<VornaTdmaTxCtrl*>(ctrl), nullptr);
            EXPECT_NE(dynamic_cast<VornaTxConfig*>(device->GetConfig()), nullptr);
        }
        // The next round calls MakeBoard again, so this round's board and modem are given up here
        // and no pointer to a released object stays in the fixture.
        m_board->Release();
        m_board = nullptr;
        m_modem->Release();
        m_modem = nullptr;
    }
}

// The burst-event controller's reload re-creates the carrier group through
// the access point, which has none until the first is made: making the
// controller makes it, so its reload and the SI tables reach one.
TEST(TdmaInstallCarrierGroup, MakingTheBurstEventControllerMakesTheCarrierGroup) {
    CarrierGroupIntf::ResetForTest();
    InstallTxChain();
    // Starts at 7 so that the 0 expected further down must have been written by GetBandCode and
    // cannot be a leftover initial value.
    uint8_t band = 7;
    EXPECT_FALSE(CarrierGroupIntf::GetBandCode(band, 1));
    std::unique_ptr<BurstEventIntf> burst(GetBurstEventCreator()(1, nullptr));
    ASSERT_NE(burst, nullptr);
    EXPECT_TRUE(CarrierGroupIntf::GetBandCode(band, 1));
    EXPECT_EQ(band, 0) << "an inroute it does not hold yet";
    burst.reset();
    CarrierGroupIntf::ResetForTest();
}

}  // namespace
}  // namespace Morvane

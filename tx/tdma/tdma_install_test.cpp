#include <gtest/gtest.h>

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
        m_board->Release();
        m_board = nullptr;
        m_modem->Release();
        m_modem = nullptr;
    }
}

}  // namespace
}  // namespace Morvane

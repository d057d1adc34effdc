#include "oob/remote/remote_hardware.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"

namespace {

using Morvane::MdmCtrl;
using Morvane::OOB::FacadeRemoteHardware;

// The transmit controller's Tx-enable command status, as its device answers it.
uint8_t g_tx_en_cmd_status = 0;

class Transmitter : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event != E_Event_GetTxEnCmdStatus || argument == nullptr) return false;
        static_cast<Morvane::EventArgs::PaddedByte*>(argument)->m_value = g_tx_en_cmd_status;
        return true;
    }
};

Morvane::Device* MakeTransmitter(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Transmitter(owner, id, family);
}

// A modem controller of the family factory over the real facade, its
// transmit device a stand-in.
class FacadeRemoteHardwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_tx_en_cmd_status = 0;
        Morvane::SetBoardQueries(&m_queries);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeTransmitter);
    }
    void TearDown() override {
        if (m_mdm) m_mdm->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    Morvane::ExtIntf* Make(const std::string& text) {
        EXPECT_TRUE(m_options.Parse(text.c_str(), false));
        m_mdm = Morvane::CreateYltraMdmCtrl(&m_options);
        return m_mdm ? m_mdm->Ext() : nullptr;
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    MdmCtrl* m_mdm = nullptr;
};

// The mode that lets the LFO seconds counter run is the board's product
// mode: 2 in DVB-S2 only.
TEST_F(FacadeRemoteHardwareTest, TheModemModeIsTheProductMode) {
    const struct {
        const char* m_options;
        uint32_t m_mode;
    } cases[] = {
        {"[OPTIONS_FILE]\nproduct_mode = dvbs2\n", 2},
        {"[OPTIONS_FILE]\nproduct_mode = dvbs\n", 1},
        {"[MODEM_PARAMETERS]\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_options);
        Morvane::ExtIntf* facade = Make(c.m_options);
        ASSERT_NE(facade, nullptr);
        FacadeRemoteHardware hardware(facade);
        EXPECT_EQ(hardware.GetModemMode(), c.m_mode);
        m_mdm->Release();
        m_mdm = nullptr;
        m_options = Options();
    }
    EXPECT_EQ(FacadeRemoteHardware(nullptr).GetModemMode(), 0u);
}

// The flag byte is the transmit controller's answer to E_Event_GetTxEnCmdStatus.
TEST_F(FacadeRemoteHardwareTest, TheTxControlFlagIsTheTransmittersTxEnableCommandStatus) {
    FacadeRemoteHardware hardware(Make("[OPTIONS_FILE]\nproduct_mode = dvbs2\n"));
    EXPECT_EQ(hardware.GetTxCtrlFlag(), 0);
    g_tx_en_cmd_status = 1;
    EXPECT_EQ(hardware.GetTxCtrlFlag(), 1);
    g_tx_en_cmd_status = 0xA5;
    EXPECT_EQ(hardware.GetTxCtrlFlag(), 0xA5);
    EXPECT_EQ(FacadeRemoteHardware(nullptr).GetTxCtrlFlag(), 0);
}

TEST_F(FacadeRemoteHardwareTest, TxSetupAgainSetsTheModemControllersFlag) {
    // Without a modem controller there is nothing to set, and nothing breaks.
    FacadeRemoteHardware(nullptr).SetTxSetupAgain();
    FacadeRemoteHardware hardware(Make("[OPTIONS_FILE]\nproduct_mode = dvbs2\n"));
    ASSERT_NE(m_mdm, nullptr);
    EXPECT_FALSE(m_mdm->IsTxSetupAgain());
    hardware.SetTxSetupAgain();
    EXPECT_TRUE(m_mdm->IsTxSetupAgain());
}

}  // namespace

/*
 * Runs RX-only requests against a board whose outdoor unit is the Odu class below, to see when the
 * installed veto holds the mode. A test sets the input through g_tx_ext_disable and reads from
 * g_asked how often the unit was queried.
 */
#include "oob/remote/rx_only_veto.h"

#include <gtest/gtest.h>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/state/rx_only_mode.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

uint32_t g_tx_ext_disable = 0;
int g_asked = 0;

// The outdoor unit: answers the Tx-disable input query.
class Odu : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event != E_Event_Odu_GetTxExtDisStatus || argument == nullptr) return false;
        ++g_asked;
        *static_cast<uint32_t*>(argument) = g_tx_ext_disable;
        return true;
    }
};

Device* MakeOdu(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Odu(owner, id, family);
}

class KestromVetoTest : public ::testing::Test {
  protected:
    // The creators must be registered before Init and ReloadDevices build the devices, and the
    // facade can be fetched only after that.
    void SetUp() override {
        g_tx_ext_disable = 0;
        g_asked = 0;
        GetRxOnlyModeState() = RxOnlyModeState();
        SetBoardQueries(&m_queries);
        BoardCtrl::SetDeviceCreator(DEV_TX_ODU, &MakeOdu);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice);
        m_board = BoardCtrl::GetInstance(nullptr);
        m_board->Init(&m_options);
        m_board->ReloadDevices();
        m_facade = static_cast<ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
        GetRxOnlyModeState().m_registered = true;
    }
    void TearDown() override {
        // Dropping the state first also drops the veto, which points to the facade, before the
        // board is released.
        GetRxOnlyModeState() = RxOnlyModeState();
        m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        SetBoardQueries(nullptr);
    }

    Testing::FixedBoardQueries m_queries{1, 129};
    Options m_options;
    BoardCtrl* m_board = nullptr;
    ExtIntf* m_facade = nullptr;
};

TEST_F(KestromVetoTest, ActiveInputKeepsTheRemoteInRxOnlyMode) {
    Testing::TraceCapture trace;
    OOB::InstallKestromReleaseVeto(m_facade);
    RxOnlyModeState& state = GetRxOnlyModeState();
    RequestRxOnlyMode(true, kRxOnlyOwnerRemoteOob);
    g_tx_ext_disable = 1;
    RequestRxOnlyMode(false, kRxOnlyOwnerRemoteOob);
    EXPECT_TRUE(state.m_rx_only);
    EXPECT_NE(trace.text().find("\nRemote can not exit from Rx Only Mode\n"), std::string::npos);
    g_tx_ext_disable = 0;
    RequestRxOnlyMode(false, kRxOnlyOwnerToggle);
    EXPECT_FALSE(state.m_rx_only);
    // One query for each of the two release requests; entering the mode asks nothing.
    EXPECT_EQ(g_asked, 2);
}

TEST_F(KestromVetoTest, OtherModelsAreNeverAskedAndNullRemovesTheVeto) {
    // Model 104 is not a Kestrom, so the release goes through although the input is active.
    m_queries.m_model = 104;
    OOB::InstallKestromReleaseVeto(m_facade);
    g_tx_ext_disable = 1;
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    EXPECT_FALSE(GetRxOnlyModeState().m_rx_only);
    EXPECT_EQ(g_asked, 0);

    // Back to the Kestrom model with the input still active, so only the removed veto can explain
    // the release below.
    m_queries.m_model = 129;
    OOB::InstallKestromReleaseVeto(nullptr);
    EXPECT_FALSE(GetRxOnlyModeState().m_release_veto);
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    EXPECT_FALSE(GetRxOnlyModeState().m_rx_only);
    EXPECT_EQ(g_asked, 0);
}

}  // namespace
}  // namespace Morvane

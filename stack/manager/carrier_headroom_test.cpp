#include "stack/manager/carrier_headroom.h"

#include <gtest/gtest.h>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/options/options.h"
#include "tx/carrier/carrier_group_intf.h"
#include "tx/carrier/carrier_group_test_support.h"

namespace {

using Morvane::CarrierHeadroom;
using Morvane::Testing::GroupHardware;
using Morvane::Testing::MakeTables;

class CarrierHeadroomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TxMuteCtrl::ResetForTest();
        CarrierGroupIntf::ResetForTest();
        Morvane::SetBoardQueries(&m_queries);
    }
    void TearDown() override {
        CarrierGroupIntf::ResetForTest();
        Morvane::SetBoardQueries(nullptr);
        TxMuteCtrl::ResetForTest();
    }

    Morvane::Testing::FixedBoardQueries m_queries{4, 133};
    GroupHardware m_hardware;
    Options m_options;
    CarrierHeadroom m_source;
};

// The source asks the group in use each time: none, a reloaded one without
// a current carrier, one whose inroute is current, and the next reload's.
TEST_F(CarrierHeadroomTest, AnswersTheCarrierGroupInUse) {
    EXPECT_EQ(m_source.GetPowerHeadroom(), 255);
    CarrierGroupIntf::GetInstance();
    ASSERT_TRUE(CarrierGroupIntf::Reload(&m_options));
    EXPECT_EQ(m_source.GetPowerHeadroom(), 255);

    // Inroute 1 at 1.1 GHz, its C/N threshold 70 dB; the reference's is 560.
    auto tables = MakeTables(0, {1}, {{1, 11000000, 10, {1}}}, {{1, 0}});
    ASSERT_TRUE(CarrierGroupIntf::AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    ASSERT_TRUE(CarrierGroupIntf::SetTxReferencePower(480));  // inroute 1 at -10 dBm
    ASSERT_TRUE(CarrierGroupIntf::UpdateInrouteCarrier(1, -5, 0, 0));
    EXPECT_EQ(m_source.GetPowerHeadroom(), 34);  // 2 x floor(7 - -10.5)

    ASSERT_TRUE(CarrierGroupIntf::Reload(&m_options));
    EXPECT_EQ(m_source.GetPowerHeadroom(), 255);
}

}  // namespace

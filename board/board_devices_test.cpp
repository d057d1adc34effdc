/*
 * Builds a modem controller over a temporary directory tree that stands in for the board, once per
 * model number, and compares the exact class in each filled device slot. The root, the board
 * answers and the creators are put in place before the controller is made and initialised.
 * Afterwards the test writes through the facade and reads the resulting files back as text.
 * Creators, answers, field port and wait hook are process-wide, so the fixture undoes them after
 * each model.
 */
#include "board/board_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

#include "board/agc_ctrl.h"
#include "board/antenna_pointer.h"
#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/diag_ctrl.h"
#include "board/ext_intf.h"
#include "board/fan_ctrl.h"
#include "board/hdlc_ctrl.h"
#include "board/mdm_ctrl.h"
#include "board/odu_ctrl.h"
#include "board/sim_adt7411.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"

namespace {

using Morvane::Testing::Slurp;

class BoardDevices : public ::testing::TestWithParam<int> {
  protected:
    // Also runs after a failed ASSERT, when the controller may not exist yet, hence the null
    // check.
    void TearDown() override {
        if (m_mdm) m_mdm->Release();
        Morvane::SetFieldPort(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }

    Morvane::Testing::TempSysRoot m_root;
    // Being a member, the recorder is in place before the test body starts and outlives TearDown,
    // so waits during Init and Release are logged, not slept.
    Morvane::Testing::RecordedWaits m_waits;
    Options m_options;
    Morvane::MdmCtrl* m_mdm = nullptr;
};

// The modem controller of each simulated model holds board/'s classes where
// the board puts them and placeholders elsewhere; the facade's writes land in
// the root's fields.
TEST_P(BoardDevices, ModemControllerOnASimulatedRoot) {
    const Morvane::Sim::BoardModel* model = Morvane::Sim::FindModel(GetParam());
    ASSERT_NE(model, nullptr);
    // The board monitor chip as talvor installs it on a simulated root.
    Morvane::AddSimulatedAdt7411().Reset();
    Morvane::InstallSimulatedBoardChips();
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root.Dir(), model->m_number, 0x51234, &error)) << error;
    Morvane::Testing::FixedBoardQueries queries(model->m_family, model->m_number);
    // The same serial that CreateRoot was given, so the tree and the board answers agree.
    queries.m_serial = 0x51234;
    Morvane::SetBoardQueries(&queries);
    Morvane::InstallBoardDevices();
    // Families 1 and 4 have their own factory; any other family takes the Vorna one.
    m_mdm = model->m_family == 1   ? Morvane::CreateYltraMdmCtrl(&m_options)
            : model->m_family == 4 ? Morvane::CreateKelvraMdmCtrl(&m_options)
                                   : Morvane::CreateVornaMdmCtrl(&m_options);
    ASSERT_NE(m_mdm, nullptr);
    ASSERT_TRUE(m_mdm->Init());
    BoardCtrl* board = m_mdm->Board();

    // Only its dynamic type is compared below, so a null owner and id 0 will do.
    std::unique_ptr<Morvane::Device> placeholder(
        Morvane::CreatePlaceholderDevice(nullptr, 0, model->m_family));
    bool agc = model->m_family != 6;
    for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id) {
        Morvane::Device* device = board->GetDevice(id);
        // Empty slots pass here unchecked; the DeviceExists checks after the loop cover the ids
        // that must be present or absent.
        if (!device) continue;
        SCOPED_TRACE(id);
        if (id == DEV_COMMON_EXT) {
            EXPECT_EQ(typeid(*device), typeid(Morvane::ExtDevice));
        } else if (id == DEV_COMMON_HDLC) {
            EXPECT_EQ(typeid(*device), typeid(Morvane::HdlcDevice));
        } else if (id == DEV_RX1_AGC || id == DEV_RX1_AGCFE) {
            EXPECT_TRUE(agc);
            EXPECT_EQ(typeid(*device), typeid(Morvane::AgcDevice));
            EXPECT_EQ(device->Control() != nullptr, model->m_family == 1);
        } else if (id == DEV_RX1_DIAG) {
            EXPECT_EQ(typeid(*device), typeid(Morvane::DiagDevice));
            // DiagDevice::Create picks this control class without looking at the family, so one
            // expectation serves all models.
            EXPECT_EQ(typeid(*device->Control()), typeid(Morvane::KelvraDiagCtrl));
        } else if (id == DEV_COMMON_FAN) {
            EXPECT_EQ(typeid(*device), typeid(Morvane::FanDevice));
            EXPECT_EQ(typeid(*device->Control()), model->m_family == 6
                                                      ? typeid(Morvane::VornaFanCtrl)
                                                      : typeid(Morvane::FanCtrl));
        } else if (id == DEV_TX_ODU || id == DEV_RX1_ODU || id == DEV_RX2_ODU) {
            EXPECT_EQ(typeid(*device), typeid(Morvane::OduDevice));
            EXPECT_NE(device->Control(), nullptr);
        } else {
            EXPECT_EQ(typeid(*device), typeid(*placeholder));
        }
    }
    EXPECT_TRUE(board->DeviceExists(DEV_COMMON_HDLC));
    EXPECT_EQ(board->DeviceExists(DEV_RX1_AGC), agc);
    EXPECT_FALSE(board->DeviceExists(DEV_COMMON_ANTENNA));

    Morvane::ExtIntf* ext = m_mdm->Ext();
    ASSERT_NE(ext, nullptr);
    EXPECT_TRUE(ext->SetUnicastHdlcAddr(0x1234));
    // 37428 is 0x9234, the address 0x1234 with bit 15 set as well.
    EXPECT_EQ(Slurp(m_root.Dir() + "/proc/fpga/hdlc/ram/addr4"), "37428");

    EXPECT_TRUE(board->DeviceExists(DEV_TX_ODU));
    EXPECT_TRUE(board->DeviceExists(DEV_RX1_ODU));

    // A pointing request makes the pointer and resets the pulse output.
    std::vector<uint32_t> setup = m_waits.Waits();
    // Three registers, each written and read back with a 10 ms wait after both steps, make 3 x 2 =
    // 6; a single retry would add two more.
    EXPECT_EQ(std::count(setup.begin(), setup.end(), 10u), 6) << "the monitor chip's set-up";
    m_waits.Waits().clear();
    // A value other than 100, so that the check below proves the pointing request wrote the field.
    Morvane::Testing::Put(m_root.Dir() + "/proc/fpga/ap/period", "7");
    ext->SetPointing(1, false);
    ASSERT_TRUE(board->DeviceExists(DEV_COMMON_ANTENNA));
    EXPECT_EQ(typeid(*board->GetDevice(DEV_COMMON_ANTENNA)), typeid(Morvane::AntennaPointerDevice));
    EXPECT_EQ(Slurp(m_root.Dir() + "/proc/fpga/ap/period"), "100");
    EXPECT_EQ(Slurp(m_root.Dir() + "/proc/fpga/ap/width"), "0");
    EXPECT_EQ(m_waits.Waits(), std::vector<uint32_t>{500});

    // The monitor chip answered the set-up at once, and the reset root's
    // converters read 0 degrees.
    EXPECT_EQ(ext->GetTemperature(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Models, BoardDevices, ::testing::Values(104, 133, 160));

}  // namespace

#include "rx/sim_stv0900.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/field_port.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "platform/sim/sim_board.h"
#include "rx/dvbs2/kelvra_rx_ctrl.h"
#include "rx/dvbs2/vorna_rx_ctrl.h"
#include "rx/rx_test_support.h"
#include "rx/stb6100_ctrl.h"
#include "rx/stv6111_ctrl.h"

namespace Morvane {
namespace {

using State = Dvbs2RxCtrl::AcqState;
using Testing::RxBoard;

// Shared by the tests in this file and not reset between them; the Kelvra tests only need it to
// stand still.
uint32_t g_bb_count = 0;

// The soft processor's BB count, which the test moves.
class CountingDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // Other events report success and leave their record untouched.
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event == E_Event_GetHestralBBPktsRx && argument)
            static_cast<EventArgs::Word*>(argument)->m_value = g_bb_count;
        return true;
    }
};

Device* CreateCounting(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new CountingDevice(owner, id, family);
}

class SimKelvraTest : public ::testing::Test {
  protected:
    // The chip and the port are installed before the board starts, because the start already
    // drives the demodulator through them.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(m_root.Dir(), 133, 4242, &error)) << error;
        m_port.AddChip(&m_chip);
        SetFieldPort(&m_port);
        SetStv0900Chip(&m_chip);
        m_board = std::make_unique<RxBoard>(4, false);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &CreateCounting);
        BoardCtrl::SetDeviceCreator(DEV_RX1_STV0900, &CreateStv0900Device);
        BoardCtrl::SetDeviceCreator(DEV_RX1_STB6100, &CreateStb6100Device);
        BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &CreateRxDevice);
        RxDevice::SetFamilySlot(4, &CreateKelvraRxCtrl, &CreateKelvraRxConfig);
        ASSERT_TRUE(m_board->Start());
        // Set before Reload, which hands these options to the controller. The offset and delay
        // checks below count on 5000000.
        m_board->m_options.GetGroup("MODEM_PARAMETERS", true)->SetValue("rx_symrate", "5000000");
        ASSERT_TRUE(m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Reload(&m_board->m_options));
    }
    // The board goes first, while the chip and port it uses are still installed. Then the global
    // pointers are cleared, because m_chip and m_port end with the fixture.
    void TearDown() override {
        m_board.reset();
        SetStv0900Chip(nullptr);
        SetFieldPort(nullptr);
        ConsoleClearCommands();
    }
    KelvraDvbs2RxCtrl& Ctrl() {
        return *static_cast<KelvraDvbs2RxCtrl*>(
            m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Control());
    }
    // Each pass sends one acquisition check, and the tests count state changes in these passes.
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            m_board->Send(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL, nullptr);
    }
    void Input(const std::string& name, const std::string& value) {
        Testing::Put(m_root.Dir() + "/var/lib/simboard/demod/rx1/" + name, value + "\n");
    }
    void Outbound(const char* value) {
        Testing::Put(m_root.Dir() + "/var/lib/simboard/outbound/rx1", std::string(value) + "\n");
    }

    // Members are destroyed in reverse order, so the temporary root, declared first, outlives the
    // chip, port and board that use its files.
    Testing::TempSysRoot m_root;
    Testing::RecordedWaits m_waits;
    Testing::RecordedMicroWaits m_micro_waits;
    SimStv0900Chip m_chip;
    ChipFieldPort m_port;
    std::unique_ptr<RxBoard> m_board;
};

TEST_F(SimKelvraTest, LocksOnTheSimulatedChipAndFollowsTheOutbound) {
    // The start in SetUp has released the reset line, without which the chip would report no lock.
    EXPECT_EQ(Testing::Slurp(m_root.Dir() + "/proc/fpga/pci/brd-ctrl/common-control/stv-resetb"),
              "1");
    Tick(2);  // search, then the lock
    EXPECT_EQ(Ctrl().m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    Tick(2);  // BB-frame CRC lock, then the NCR lock of the outbound
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    EXPECT_TRUE(Ctrl().m_network_lock);

    // Both go on the same pass.
    Outbound("0");
    // One switch takes away both the PL-frame lock and the NCR field, since both come from Locked;
    // hence one count of each after a single pass.
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    EXPECT_EQ(Ctrl().m_ncr_lost_count, 1u);
    EXPECT_EQ(Ctrl().m_demod_unlock_count, 1u);
    EXPECT_FALSE(Ctrl().m_network_lock);
    Outbound("1");
    // One pass is enough here, against two at the start: the chip still has its search flag, so
    // only the lock has to be seen.
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);

    // Without BB-frame CRC lock the path waits in the checker.
    Input("bbcrc-lock", "0");
    Tick(3);
    EXPECT_EQ(Ctrl().m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    Input("bbcrc-lock", "1");
    Tick(2);
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
}

TEST_F(SimKelvraTest, TsLockUpWithAFrozenCountResetsTheLine) {
    Tick(4);
    ASSERT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    // The BB count stands still over the three checks, and together with the lost line status this
    // leads to exactly one reset.
    Input("ts-status", "0");
    for (int i = 0; i < 3; ++i) m_board->Send(E_Event_CheckTSFifoStatus, DEV_RX1_RXCTRL, nullptr);
    EXPECT_EQ(Ctrl().m_ts_resets, 1u);
}

TEST_F(SimKelvraTest, PagesReadTheInputs) {
    Tick(4);
    // The chip replies 5000000 - 250 = 4999750, and the page has to turn this back into a signed
    // difference.
    Input("symrate-offset", "-250");
    Input("modcod", "13");
    Input("carrier-offset", "-3000");
    Input("chip-id", "48");
    Input("snr-tenths", "125");
    Testing::RecordingWritable out;
    const char* demod[] = {"demod"};
    Ctrl().DemodCommand(out, false, 1, demod);
    const std::string page = out.Take();
    EXPECT_NE(page.find("SymRate Offset:\t\t-250 sym/s \n"), std::string::npos) << page;
    EXPECT_NE(page.find("ModCod:\t\t\t13, 8PSK 2/3\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("NCR State:\t\tlocked\n"), std::string::npos);
    // The parts add up to 927911 at the symbol rate of 5000000.
    EXPECT_EQ(Ctrl().GetGroundDelay(), 318000u + 609600u + 311u);
    // At a rate of 1 the delay is expected to stop at the largest 32-bit value. The rate is put
    // back before the test goes on.
    Ctrl().m_symbol_rate = 1;
    EXPECT_EQ(Ctrl().GetGroundDelay(), UINT32_MAX);
    Ctrl().m_symbol_rate = 5000000;
    EventArgs::FloatReply snr;
    m_board->Send(E_Event_GetSnr, DEV_RX1_RXCTRL, &snr);
    // 125 tenths become 12.5.
    EXPECT_FLOAT_EQ(snr.m_value, 12.5f);
}

TEST_F(SimKelvraTest, ARefusedStartRepliesZeroAndLeavesTheGuardBusy) {
    Input("init-refused", "1");
    EventArgs::DemodInit init;
    // The handle ties the record to the controller's activity, which the chip marks ready when it
    // accepts the start.
    init.m_activity = Ctrl().Activity().GetHandle();
    // Clears the mark left by the start in SetUp, so that the refused start begins from a guard
    // that is not ready.
    Ctrl().Activity().SetDemodReady(false);
    m_board->Send(E_Event_FESTV0900Init, DEV_RX1_STV0900, &init);
    EXPECT_EQ(init.m_reply, 0u);
    Input("init-refused", "0");
    m_board->Send(E_Event_FESTV0900Init, DEV_RX1_STV0900, &init);
    EXPECT_EQ(init.m_reply, 1u);
    // A stopped path holds no lock.
    m_board->Send(E_Event_FESTV0900StartSearch, DEV_RX1_STV0900, nullptr);
    EXPECT_TRUE(m_chip.Locked(4, 0));
    m_board->Send(E_Event_FESTV0900StopDemod, DEV_RX1_STV0900, nullptr);
    EXPECT_FALSE(m_chip.Locked(4, 0));
}

// Checks that the two paths are independent: the second one restarts on a standing frame count and
// loses its outbound while the first can still lock.
TEST(SimVornaTest, SecondPathKicksWhenItsFramesStandStill) {
    Testing::TempSysRoot root;
    std::string error;
    ASSERT_TRUE(Sim::CreateRoot(root.Dir(), 160, 4242, &error)) << error;
    Testing::RecordedWaits waits;
    Testing::RecordedMicroWaits micro_waits;
    SimStv0900Chip chip;
    ChipFieldPort port;
    port.AddChip(&chip);
    SetFieldPort(&port);
    SetStv0900Chip(&chip);
    {
        // The inner block ends the board's life before the chip and port are uninstalled below.
        RxBoard board(6, true);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &CreateCounting);
        for (uint32_t id : {DEV_RX1_STV0900, DEV_RX2_STV0900})
            BoardCtrl::SetDeviceCreator(id, &CreateStv0900Device);
        for (uint32_t id : {DEV_RX1_STV6111, DEV_RX2_STV6111})
            BoardCtrl::SetDeviceCreator(id, &CreateStv6111Device);
        for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
            BoardCtrl::SetDeviceCreator(id, &CreateRxDevice);
        RxDevice::SetFamilySlot(6, &CreateVornaRxCtrl, &CreateVornaRxConfig);
        ASSERT_TRUE(board.Start());
        for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
            ASSERT_TRUE(board.m_board->GetDevice(id)->Reload(&board.m_options));
        auto& rx2 =
            *static_cast<VornaDvbs2RxCtrl*>(board.m_board->GetDevice(DEV_RX2_RXCTRL)->Control());
        auto tick = [&] { board.Send(E_Event_CheckAcqStatus, DEV_RX2_RXCTRL, nullptr); };
        // The first pass starts the search, the second sees the lock.
        tick();
        tick();
        ASSERT_EQ(rx2.m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
        // The second path's own reset line is out of reset after the start.
        EXPECT_EQ(Testing::Slurp(root.Dir() + "/proc/fpga/pci/brd-ctrl/common-control/stv2-resetb"),
                  "1");
        // The count jumps to 100 once and then stands for the rest of the test.
        g_bb_count = 100;
        // The decision falls on pass 240: after 239 passes the state must be unchanged, and one
        // more brings the kick. With 240 passes to the minute, a pass stands for 250 ms.
        for (int i = 0; i < 239; ++i) tick();
        EXPECT_EQ(rx2.m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
        tick();  // 100 frames in the minute, below 1440
        EXPECT_EQ(rx2.m_acq_state, State::DEMOD_INIT);
        EXPECT_EQ(rx2.m_bb_freeze_kicks, 1u);
        // Its outbound going away drops the second path's lock alone.
        Testing::Put(root.Dir() + "/var/lib/simboard/outbound/rx2", "0\n");
        // Locked reads the switch file when called, so no pass is needed in between.
        EXPECT_FALSE(chip.Locked(6, 1));
        // The first path was started but has had no acquisition check yet; this one sends its
        // search, which the chip needs before it can report lock.
        board.Send(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL, nullptr);  // its search
        EXPECT_TRUE(chip.Locked(6, 0));
    }
    // Both globals point at objects local to this test and must be cleared before it returns.
    SetStv0900Chip(nullptr);
    SetFieldPort(nullptr);
    ConsoleClearCommands();
}

}  // namespace
}  // namespace Morvane

/*
 * Drives the receive controllers of both paths on a simulated board and checks the events they
 * send, the states they reach and the console text they print. The chip and the tuner-side devices
 * are fakes sharing one record, which supplies their replies and logs each event, so a test sets a
 * reply, sends status passes and then reads the log or the controller's fields. The fixture builds
 * the board, loads the options and clears the log before each test body. Work put on the global
 * event loop moves on when a test runs a loop pass itself.
 */
#include "rx/dvbs2/vorna_rx_ctrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/loop/activity.h"
#include "foundation/loop/event_loop.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mobility/lock_lists.h"
#include "rx/rx_family_config.h"
#include "rx/rx_test_support.h"
#include "rx/stv0900_device.h"

namespace Morvane {
namespace {

using Testing::RecordingFieldPort;
using Testing::RecordingWritable;
using Testing::RxBoard;
using Testing::SentEvent;
using Testing::TraceRecorder;
using State = Dvbs2RxCtrl::AcqState;

constexpr const char* kBrd = "/proc/fpga/pci/brd-ctrl/";

// Arrays are indexed by path, 0 for the first and 1 for the second. The starting values describe a
// healthy receiver: frames locked, CRC locked, starts accepted and tuning successful, so a test
// changes just the reply it is about.
struct Chip {
    std::vector<SentEvent> m_log;
    uint8_t m_pl[2] = {1, 1};
    uint8_t m_crc = 1;
    // 1 accepts a demodulator start and frees the guard; another value refuses it and leaves the
    // guard as it was.
    uint32_t m_init_reply = 1;
    uint32_t m_rf_reg = 17;
    uint32_t m_regbb = 15000;
    uint32_t m_bb_count[2] = {};
    // 9 is neither of the port values the tests expect, 0 and 1, so a port that was never
    // programmed shows up as a mismatch.
    uint8_t m_port[2] = {9, 9};
    uint8_t m_tuned = 1;
    // Matches both the event code and the receiver, since the two paths send the same codes to
    // different devices.
    size_t Count(uint32_t code, uint32_t to) const {
        size_t n = 0;
        for (const SentEvent& sent : m_log) n += sent.m_code == code && sent.m_to == to;
        return n;
    }
    size_t CountTo(uint32_t to) const {
        size_t n = 0;
        for (const SentEvent& sent : m_log) n += sent.m_to == to;
        return n;
    }
};

// The devices are built through plain creator functions that have no fixture argument, so they
// reach the shared record through this function. It outlives a single test, which is why SetUp
// assigns a fresh value to it.
Chip& TheChip() {
    static Chip chip;
    return chip;
}

// Stands in for the chip that both demodulator devices talk to. It turns the path index back into
// a device id before logging, so chip traffic and device traffic can be counted with the same
// calls.
class FakeChip : public Stv0900Chip {
  public:
    bool Handle(uint32_t, uint32_t path, uint32_t event, void* record) override {
        Chip& c = TheChip();
        c.m_log.push_back({event, path ? DEV_RX2_STV0900 : DEV_RX1_STV0900});
        switch (event) {
            case E_Event_GetPLFrameLock:
                static_cast<EventArgs::PaddedByte*>(record)->m_value = c.m_pl[path];
                break;
            case E_Event_FESTV0900GetBBFrameCRCLock:
                static_cast<EventArgs::PaddedByte*>(record)->m_value = c.m_crc;
                break;
            case E_Event_FESTV0900Init: {
                // As the chip's driver does: a start it takes frees the guard.
                auto* init = static_cast<EventArgs::DemodInit*>(record);
                init->m_reply = c.m_init_reply;
                if (c.m_init_reply == 1) Dvbs2RxActivity::SetDemodReadyOf(init->m_activity, true);
                break;
            }
            case E_Event_GetAgcIqValue:
                static_cast<EventArgs::Word*>(record)->m_value = c.m_regbb;
                break;
            case E_Event_FESTV0900GetFilterCounts: {
                auto* counts = static_cast<EventArgs::FilterCounts*>(record);
                counts->m_snr_outliers = 11;
                counts->m_bad_unlocks = 22;
                break;
            }
            default:
                break;
        }
        return true;
    }
};

// Used for the slots that are neither a demodulator nor a receive controller. It logs under its
// own id and answers the few queries whose values matter here.
class PathDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        Chip& c = TheChip();
        c.m_log.push_back({event, m_id});
        // Ids with both bits of 0x30 set belong to the second path; the others count as the first.
        // The port and frame count are kept apart by this index.
        const int path = (m_id & 0x30) == 0x30 ? 1 : 0;
        switch (event) {
            case E_Event_GetRegRF:
                static_cast<EventArgs::Word*>(argument)->m_value = c.m_rf_reg;
                break;
            case E_Event_GetRegBB:
                // Here the value travels from caller to device: the byte in the request is the
                // tuner port, which the port test reads back later.
                c.m_port[path] = static_cast<EventArgs::PaddedByte*>(argument)->m_value;
                break;
            case E_Event_ProgramStvTuner:
                static_cast<EventArgs::StvTuneRequest*>(argument)->m_result = c.m_tuned;
                break;
            case E_Event_GetHestralBBPktsRx:
                static_cast<EventArgs::Word*>(argument)->m_value = c.m_bb_count[path];
                break;
            default:
                break;
        }
        // Unknown events are also reported as handled, with their record left as the caller filled
        // it.
        return true;
    }
};

Device* CreatePath(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new PathDevice(owner, id, family);
}

// Owns a complete two-path board. Each test starts after one reload, with both controllers in
// their search state and an empty log.
class VornaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TheChip() = Chip();
        DemodLockList().Reset();
        NetworkLockList().Reset();
        SetStv0900Chip(&m_chip);
        m_board = std::make_unique<RxBoard>(6, true);
        // The general creator goes into each slot first; the two loops after it then replace the
        // entries for the demodulators and the controllers. Run in the other order, the general
        // one would overwrite them.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &CreatePath);
        for (uint32_t id : {DEV_RX1_STV0900, DEV_RX2_STV0900})
            BoardCtrl::SetDeviceCreator(id, &CreateStv0900Device);
        for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
            BoardCtrl::SetDeviceCreator(id, &CreateRxDevice);
        // The slot number matches the family given to the board above, and it must be set before
        // Start, which creates the devices.
        RxDevice::SetFamilySlot(6, &CreateVornaRxCtrl, &CreateVornaRxConfig);
        ASSERT_TRUE(m_board->Start());
        Set("MODEM_PARAMETERS", "rx_freq", "1000000000");
        Set("MODEM_PARAMETERS", "rx2_freq", "1700000000");
        Reload();
    }
    // Activities still queued on the global loop are taken off while their controllers exist,
    // because the loop outlives the board and would otherwise keep pointers into it.
    void TearDown() override {
        for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
            if (Ctrl(id).DemodActivity())
                GlobalEventLoop().RemoveActivity(Ctrl(id).DemodActivity());
        for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
            if (Ctrl(id).TunerActivity())
                GlobalEventLoop().RemoveActivity(Ctrl(id).TunerActivity());
        // The board goes before the chip is unregistered, so anything its devices do while being
        // destroyed still finds a chip.
        m_board.reset();
        SetStv0900Chip(nullptr);
        DemodLockList().Reset();
        NetworkLockList().Reset();
        ConsoleClearCommands();
    }
    // The cast holds because SetUp registered the Vorna creator for this family.
    VornaDvbs2RxCtrl& Ctrl(uint32_t id = DEV_RX1_RXCTRL) {
        return *static_cast<VornaDvbs2RxCtrl*>(m_board->m_board->GetDevice(id)->Control());
    }
    void Set(const char* group, const char* key, const char* value) {
        m_board->m_options.GetGroup(group, true)->SetValue(key, value);
    }
    // Both reset lines are written high before the controllers reload. Clearing the log at the end
    // means a test counts what its own steps caused, without the start-up traffic.
    void Reload() {
        m_port.Write((std::string(kBrd) + "common-control/stv1-resetb").c_str(), 1);
        m_port.Write((std::string(kBrd) + "common-control/stv2-resetb").c_str(), 1);
        for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
            ASSERT_TRUE(m_board->m_board->GetDevice(id)->Reload(&m_board->m_options));
        TheChip().m_log.clear();
    }
    // One pass stands for 250 ms, so 240 of them make the minute used by the second path's frame
    // check.
    void Tick(uint32_t id, int times = 1) {
        for (int i = 0; i < times; ++i) m_board->Send(E_Event_CheckAcqStatus, id, nullptr);
    }
    // The second path from the reload's search to the BB-frame check.
    void Rx2ToBbFrameCheck() {
        // The limit of 100 passes makes a controller that never gets there fail the assertion
        // below instead of hanging the test.
        for (int i = 0;
             i < 100 && Ctrl(DEV_RX2_RXCTRL).m_acq_state != State::WAIT_FOR_BBFRAME_CHECKER; ++i)
            Tick(DEV_RX2_RXCTRL);
        ASSERT_EQ(Ctrl(DEV_RX2_RXCTRL).m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    }

    FakeChip m_chip;
    RecordingFieldPort m_port;
    Testing::RecordedWaits m_waits;
    Testing::RecordedMicroWaits m_micro_waits;
    // Declared last so that it is destroyed first, while the chip, the field port and the recorded
    // waits it may use still exist.
    std::unique_ptr<RxBoard> m_board;
};

// Each row sets both gain registers and the frequency, then compares with the formula. For
// register 1 and 39999 the sum is 2 - 14.7 + 22.4 - 9.873625 = -0.173625, which gives about
// -6.126. The first two rows differ by exactly the 2 of the front end, which is gone at 1700 MHz
// itself.
TEST_F(VornaTest, ReceivePowerFromTheGainRegisters) {
    struct Case {
        uint32_t m_rf;
        uint32_t m_regbb;
        const char* m_freq;
        float m_power;
    };
    // -6.3 - (fe + rfgain + 22.4 + bb_gain); fe 2 below 1700 MHz.
    const Case cases[] = {
        {17, 15000, "1000000000", -55.3f},
        {17, 15000, "1700000000", -53.3f},
        {17, 0, "1000000000", -60.8f},
        {17, 40000, "1000000000", -20.9f},
        {1, 39999, "1000000000", -6.3f - (2 - 14.7f + 22.4f - 9.8736250f)},
        {31, 1000, "1000000000", -6.3f - (2 + 17.4f + 22.4f + 24.4f + 0.37333334f * 14.0f)},
    };
    EXPECT_FLOAT_EQ(Ctrl().m_last_rx_power, -100.0f);
    TheChip().m_rf_reg = 0;
    EXPECT_FLOAT_EQ(Ctrl().GetRxPower(), -100.0f);  // no table entry: unchanged
    for (const Case& c : cases) {
        Set("MODEM_PARAMETERS", "rx_freq", c.m_freq);
        // The controller takes its frequency from the options on a reload, so setting the option
        // alone would leave the previous row's value in use.
        Reload();
        TheChip().m_rf_reg = c.m_rf;
        TheChip().m_regbb = c.m_regbb;
        EXPECT_NEAR(Ctrl().GetRxPower(), c.m_power, 1e-4) << c.m_rf << " " << c.m_regbb;
    }
    const float last = Ctrl().m_last_rx_power;
    // 31 is the highest register value used in the rows above; 32 has no entry, so the reading
    // must stay at the last good power instead of falling back to -100.
    TheChip().m_rf_reg = 32;
    EXPECT_FLOAT_EQ(Ctrl().GetRxPower(), last);
    // Busy: the tuner is not read and the last power stands.
    Ctrl().Activity().SetDemodReady(false);
    TheChip().m_rf_reg = 17;
    TheChip().m_log.clear();
    EXPECT_FLOAT_EQ(Ctrl().GetRxPower(), last);
    EXPECT_EQ(TheChip().Count(E_Event_GetRegRF, DEV_RX1_STV6111), 0u);
    Ctrl().Activity().SetDemodReady(true);
}

// Covers both sides of the limit of 1440 frames per 240 passes: exactly 1440 keeps the state, 1439
// restarts the demodulator.
TEST_F(VornaTest, SecondPathChecksItsFramesEveryMinute) {
    Rx2ToBbFrameCheck();
    VornaDvbs2RxCtrl& rx2 = Ctrl(DEV_RX2_RXCTRL);
    const uint32_t start = TheChip().m_bb_count[1];
    TheChip().m_bb_count[1] = start + 1440;
    Tick(DEV_RX2_RXCTRL, 240);
    EXPECT_EQ(rx2.m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    TraceRecorder trace;
    TheChip().m_bb_count[1] += 1439;
    // One pass short of the minute nothing may be judged yet, although the count is already known
    // to be too low.
    Tick(DEV_RX2_RXCTRL, 239);
    EXPECT_EQ(rx2.m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    Tick(DEV_RX2_RXCTRL);
    EXPECT_EQ(rx2.m_acq_state, State::DEMOD_INIT);
    EXPECT_EQ(rx2.m_consecutive_inits, 6u);
    EXPECT_EQ(rx2.m_bb_freeze_kicks, 1u);
    EXPECT_TRUE(
        TraceRecorder::Has(3, "Rx2: Received good BBFrames not enough for 60 seconds: 1439\n"));
    EXPECT_TRUE(
        TraceRecorder::Has(3, "Rx2: Demod Kicked - BBFrame packet count frozen for 60 seconds\n"));
    // A count that went back counts by its absolute difference.
    rx2.m_bb_count = 5000;
    // With 239 passes counted, the next call is the one that judges. The count goes from 5000 to
    // 3000, a difference of 2000, which is above 1440.
    rx2.m_bbframe_ticks = 239;
    TheChip().m_bb_count[1] = 3000;
    EXPECT_TRUE(rx2.CheckBbFrames());
    // The second path never waits for the NCR.
    EXPECT_NE(rx2.m_acq_state, State::NCR_WAIT_LOCK);
}

// A single pass without frame lock must not drop the network lock. The first one sets a pending
// flag, a good pass clears it, and two bad passes in a row lead back to the wait for the
// demodulator.
TEST_F(VornaTest, NcrLockUnlocksOnTheSecondBadPass) {
    m_port.Write((std::string(kBrd) + "ncr-lock").c_str(), 1);
    for (int i = 0; i < 100 && Ctrl().m_acq_state != State::NCR_LOCK; ++i) Tick(DEV_RX1_RXCTRL);
    ASSERT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    TheChip().m_pl[0] = 0;
    Tick(DEV_RX1_RXCTRL);
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    EXPECT_TRUE(Ctrl().m_ncr_unlock_pending);
    // Only leaving the state is delayed; the demodulator's own lock flag follows the frame at
    // once.
    EXPECT_FALSE(Ctrl().m_demod_lock);
    TheChip().m_pl[0] = 1;
    Tick(DEV_RX1_RXCTRL);
    EXPECT_FALSE(Ctrl().m_ncr_unlock_pending);
    TheChip().m_pl[0] = 0;
    // The good pass before this cleared the flag, so two fresh bad passes are needed.
    Tick(DEV_RX1_RXCTRL, 2);
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    EXPECT_FALSE(Ctrl().m_network_lock);
}

// The monitor is on by default at 2 and 3 Msym/s and off at 5 Msym/s. The second reload swaps
// which path is slow, so a default kept from the earlier reload, or taken from the other path's
// rate, would fail.
TEST_F(VornaTest, FalseLockDefaultFollowsEachPathsRateOfThisReload) {
    Set("MODEM_PARAMETERS", "rx_symrate", "2000000");
    Set("MODEM_PARAMETERS", "rx2_symrate", "5000000");
    Reload();
    EXPECT_TRUE(Ctrl().m_false_lock_monitor);
    EXPECT_FALSE(Ctrl(DEV_RX2_RXCTRL).m_false_lock_monitor);
    Set("MODEM_PARAMETERS", "rx_symrate", "5000000");
    Set("MODEM_PARAMETERS", "rx2_symrate", "3000000");
    Reload();
    EXPECT_FALSE(Ctrl().m_false_lock_monitor);
    EXPECT_TRUE(Ctrl(DEV_RX2_RXCTRL).m_false_lock_monitor);
}

// The second path loses its frame while the first keeps it, and the list must still say locked.
// Only the first path's own loss changes the answer.
TEST_F(VornaTest, OnlyTheFirstPathFeedsTheLockLists) {
    Tick(DEV_RX1_RXCTRL, 2);
    EXPECT_TRUE(DemodLockList().Last());
    TheChip().m_pl[1] = 0;
    Tick(DEV_RX2_RXCTRL, 3);
    EXPECT_TRUE(DemodLockList().Last());
    TheChip().m_pl[0] = 0;
    Tick(DEV_RX1_RXCTRL);
    EXPECT_FALSE(DemodLockList().Last());
}

// Neither the chip nor another device may see an event from these passes, and the state stays
// where the reload left it.
TEST_F(VornaTest, SecondPathIsSilentWhileItsDemodulatorIsOff) {
    m_board->m_queries.m_demod2 = false;
    TheChip().m_log.clear();
    Tick(DEV_RX2_RXCTRL, 5);
    EXPECT_TRUE(TheChip().m_log.empty());
    EXPECT_EQ(Ctrl(DEV_RX2_RXCTRL).m_acq_state, State::DEMOD_SEARCH);
}

// Follows one refused start to its end: it is queued, refused, kept on the loop with the guard
// held, then accepted. Meanwhile the first path must keep off the chip, and a stop asked in that
// time must be delayed but not lost.
TEST_F(VornaTest, SecondPathStartsOnTheLoopWhileTheFirstIsHeldOff) {
    VornaDvbs2RxCtrl& rx2 = Ctrl(DEV_RX2_RXCTRL);
    rx2.m_acq_state = State::DEMOD_INIT;
    TheChip().m_init_reply = 0;
    // This pass only queues the start and moves the state on; the chip is first asked when the
    // loop runs.
    Tick(DEV_RX2_RXCTRL);
    ASSERT_TRUE(rx2.DemodActivity()->IsQueued());
    EXPECT_EQ(rx2.m_acq_state, State::DEMOD_SEARCH);
    // A refused start holds the guard: both paths' chip accesses wait.
    GlobalEventLoop().RunPass();
    EXPECT_FALSE(Ctrl().Activity().IsIdle());
    EXPECT_TRUE(rx2.DemodActivity()->IsQueued());
    RecordingWritable out;
    const char* demod[] = {"demod"};
    Ctrl().VornaDemodCommand(out, false, 1, demod);
    EXPECT_EQ(out.Take(), "Demod/Tuner reprograming activity in progress, please try again\n");
    Ctrl().FiltersCommand(out);
    EXPECT_EQ(out.Take(), "Demod/tuner reprogramming activity in progress, please try again\n");
    // Emptied here so that the counts below cover the time the guard is held and the retry, but
    // not the refused start.
    TheChip().m_log.clear();
    Tick(DEV_RX1_RXCTRL);
    EXPECT_EQ(TheChip().Count(E_Event_GetPLFrameLock, DEV_RX1_STV0900), 0u);
    // A stop asked now waits for the guard, and the pass holds.
    Ctrl().StopDemod();
    EXPECT_EQ(TheChip().Count(E_Event_FESTV0900StopDemod, DEV_RX1_STV0900), 0u);
    // The path counts as stopped at once, even though the stop has not reached the chip.
    EXPECT_TRUE(Ctrl().m_stopped);
    // Once the chip takes the start the guard is free and the stop goes out.
    TheChip().m_init_reply = 1;
    // This pass retries the queued start. The fake frees the guard when it accepts, and the
    // activity then leaves the loop.
    GlobalEventLoop().RunPass();
    EXPECT_FALSE(rx2.DemodActivity()->IsQueued());
    EXPECT_TRUE(Ctrl().Activity().IsIdle());
    const auto inits = TheChip().Count(E_Event_FESTV0900Init, DEV_RX2_STV0900);
    EXPECT_EQ(inits, 1u);  // the retry, after the log was cleared
    // The delayed stop is sent by the first path's next status pass, not by the guard becoming
    // free.
    Tick(DEV_RX1_RXCTRL);
    EXPECT_EQ(TheChip().Count(E_Event_FESTV0900StopDemod, DEV_RX1_STV0900), 1u);
    EXPECT_TRUE(Ctrl().m_stopped);
    Ctrl().FiltersCommand(out);
    EXPECT_EQ(out.Take(), "Rx SNR Outlier Count: 11\nRx Bad Unlock Count:  22\n");
}

// Without the option the first path uses port 0 and the second port 1; with it the two are
// exchanged.
TEST_F(VornaTest, TunerPortFollowsTheSecondPortOption) {
    EXPECT_EQ(TheChip().m_port[0], 0);
    EXPECT_EQ(TheChip().m_port[1], 1);
    Set("MODEM_PARAMETERS", "rx2_port_enable", "1");
    Reload();
    EXPECT_EQ(TheChip().m_port[0], 1);
    EXPECT_EQ(TheChip().m_port[1], 0);
    // The second path tunes to its own frequency.
    EXPECT_EQ(Ctrl(DEV_RX2_RXCTRL).m_rx_frequency, 1700000000u);
}

TEST_F(VornaTest, FillFrameStatsAndReset) {
    const std::pair<const char*, uint32_t> fields[] = {
        {"fillframe/last-modcod-stats/modcod", 12},
        {"fillframe/last-modcod-stats/count", 3400},
        {"fillframe/last-modcod-stats/crc8err", 3},
        {"fillframe/last-modcod-stats/crc32err", 4},
        {"fillframe/last-modcod-stats/sequence-error", 5},
    };
    for (const auto& [name, value] : fields)
        m_port.Write((std::string(kBrd) + name).c_str(), value);
    // Drops the writes made while preparing the fields, so that the later comparison sees the
    // reset's single write alone.
    m_port.Take();
    RecordingWritable out;
    const char* stats[] = {"fillframe", "stats"};
    Ctrl().FillFrameCommand(out, 2, stats);
    EXPECT_EQ(out.Take(),
              "Modcod:          12\n"
              "Count:           3400\n"
              "CRC8 Errors:     3\n"
              "CRC32 Errors:    4\n"
              "Sequence Errors: 5\n");
    const char* reset[] = {"fillframe", "reset"};
    Ctrl().FillFrameCommand(out, 2, reset);
    EXPECT_EQ(out.Take(), "Fillframe stats reset successful\n");
    EXPECT_EQ(m_port.Take(),
              (std::vector<Testing::FieldWrite>{{std::string(kBrd) + "fillframe/reset", 1}}));
    // With one argument there is no subcommand, and with two, "statsx" shows that the word must
    // match in full, not just begin with "stats".
    for (int argc : {1, 2}) {
        const char* other[] = {"fillframe", "statsx"};
        Ctrl().FillFrameCommand(out, argc, other);
        EXPECT_EQ(out.Take(), "Usage: rx fillframe stats | reset\n");
    }
}

TEST_F(VornaTest, SecondPathPagesAndTexts) {
    RecordingWritable out;
    const char* snr[] = {"snr", "help"};
    Ctrl(DEV_RX2_RXCTRL).VornaSnrCommand(out, 2, snr);
    EXPECT_EQ(out.Take(), "Usage: rx2 snr\n");
    const char* demod[] = {"demod"};
    Ctrl(DEV_RX2_RXCTRL).VornaDemodCommand(out, false, 1, demod);
    const std::string page = out.Take();
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // page begins with the second path's frequency.
    EXPECT_EQ(page.rfind("Rx2 Frequency = \t\t1700.0000 MHz\n", 0), 0u) << page;
    for (const char* line : {"Demod Unlock Count Rx1:\t0\n", "Demod Unlock Count Rx2:\t0\n",
                             "Roll Off Factor:\t0.200000\nFill Frame Count:\t0\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line;
    // This counter belongs to the debug lines, which were not asked for.
    EXPECT_EQ(page.find("CheckTSFifoResetCount"), std::string::npos);
}

// Compares the page as a whole, so order, tabs and line ends are fixed too. The rate offset fits a
// measured rate of 0, which the fake never fills in: 0 - 10000000 = -10000000.
TEST_F(VornaTest, SecondPathDemodPageWholeWithDebugLines) {
    RecordingWritable out;
    const char* demod[] = {"demod"};
    Ctrl(DEV_RX2_RXCTRL).VornaDemodCommand(out, true, 1, demod);
    EXPECT_EQ(out.Take(),
              "Rx2 Frequency = \t\t1700.0000 MHz\n"
              "Configured SymRate:\t10000000 sym/s \n"
              "SymRate Offset:\t\t-10000000 sym/s \n"
              "NCR State:\t\tunlocked\n"
              "Frame Length:\t\tlong\n"
              "Pilot:              \tdisabled\n"
              "ModCod:\t\t\t0, Dummy PLframe\r\n"
              "Demod Lock:\t\tlocked\n"
              "Demod Lock Time:\t0 ms\n"
              "Carrier Lock:\t\tunlocked\n"
              "COF: \t\t\t0\n"
              "Demod Unlock Count Rx1:\t0\n"
              "Demod Unlock Count Rx2:\t0\n"
              "Raw AGC: \t\t0\n"
              "BBFRAME\n  CRC Lock:\t\tlocked \n  Delta CRC Errors:\t0\n"
              "  Cumulative CRC Errs:\t0\n"
              "Symbol Timing Lock: \tunlocked\n"
              "Active ModCods \t\t0x0\n"
              "Demod Kick Count:\t0\n"
              "Demod Init Count:\t0\n"
              "Roll Off Factor:\t0.200000\n"
              "Fill Frame Count:\t0\n"
              "CheckTSFifoResetCount:\t0\n"
              "No_bb_frames_60sec:\t0\n");
    const char* help[] = {"demod", "help"};
    Ctrl(DEV_RX2_RXCTRL).VornaDemodCommand(out, false, 2, help);
    EXPECT_EQ(out.Take(), "Usage: rx2 demod\n");
    const char* snr[] = {"snr"};
    Ctrl(DEV_RX2_RXCTRL).VornaSnrCommand(out, 1, snr);
    EXPECT_EQ(out.Take(), "Rx2 SNR: 0.000000\nRx2 raw reg: 0\nRx2 raw reg lookup: 0\n");
    TheChip().m_pl[0] = 0;  // no SNR without the PL frame
    Ctrl().VornaSnrCommand(out, 1, snr);
    EXPECT_EQ(out.Take(), "Rx SNR: -100.000000\nRx raw reg: 0\nRx raw reg lookup: 0\n");
}

}  // namespace
}  // namespace Morvane

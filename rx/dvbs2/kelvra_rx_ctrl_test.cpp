/*
 * Runs the receive controller against a fake demodulator chip and fake path devices, with no
 * hardware and no real waiting. Both fakes answer from one shared Board object and append every
 * event they get to its log, so a test sets Board fields or writes a field file, sends ticks, and
 * then checks the state, the log, the trace lines and the field writes. The fixture builds a board
 * around the controller, loads its options and clears the log, so a test starts with acquisition
 * about to search. The shared Board, the listener lists and the chip pointer outlive a test, so
 * the fixture sets them anew before each one and detaches the chip and lists afterwards.
 */
#include "rx/dvbs2/kelvra_rx_ctrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/report_event.h"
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

// A 1 here releases the receiver. While it reads 0 the acquisition state machine does not run, so
// SetUp writes 1 before the first tick.
constexpr const char* kReset = "/proc/fpga/pci/brd-ctrl/common-control/stv-resetb";
constexpr const char* kNcrLock = "/proc/fpga/dvbs2/rx1/ncr-lock";
// The pointing voltage goes out through this field as a number from 0 to 4095.
constexpr const char* kDetector = "/proc/fpga/pci/brd-ctrl/ext-pwr-det";

// The demodulator and the path's other devices as the controller sees them.
struct Board {
    // Both fakes append here, so the order of events sent to different devices can be compared in
    // one list.
    std::vector<SentEvent> m_log;
    uint8_t m_pl = 0;
    uint8_t m_crc = 0;
    uint8_t m_carrier = 1;
    uint8_t m_ts = 1;
    // 32 is the highest chip number in these tests for which the start still sends SetMgr; with 33
    // it does not.
    uint32_t m_chip_id = 32;
    uint32_t m_rf_level = 100;
    // In tenths of a dB: 100 is shown as 10.000000 on the "rx snr" page.
    int32_t m_snr_tenths = 100;
    uint32_t m_bb_count = 0;
    uint8_t m_pointing = 0;
    uint8_t m_tuner = 1;
    uint32_t m_program_flags[2] = {};  // ProgramDemod with 0 and with 1
    uint32_t m_locked = 0;
    uint32_t m_unlocked = 0;
    size_t Count(uint32_t code) const {
        size_t n = 0;
        for (const SentEvent& sent : m_log) n += sent.m_code == code;
        return n;
    }
};

// The fake devices are made by plain creator functions that carry no test context, so they reach
// the shared state through this function. SetUp assigns a new Board to it, which also clears the
// log and the counters.
Board& TheBoard() {
    static Board board;
    return board;
}

class FakeDemod : public Stv0900Chip {
  public:
    // The event is logged before it is answered, and events without a case still return true with
    // their record untouched. The byte and word helpers accept a null record; the SNR and
    // ProgramDemod cases write or read through it directly and need a real one.
    bool Handle(uint32_t, uint32_t, uint32_t event, void* record) override {
        Board& b = TheBoard();
        b.m_log.push_back({event, DEV_RX1_STV0900});
        auto byte = [&](uint8_t value) {
            if (record) static_cast<EventArgs::PaddedByte*>(record)->m_value = value;
        };
        auto word = [&](uint32_t value) {
            if (record) static_cast<EventArgs::Word*>(record)->m_value = value;
        };
        switch (event) {
            case E_Event_GetPLFrameLock:
                byte(b.m_pl);
                break;
            case E_Event_FESTV0900GetBBFrameCRCLock:
                byte(b.m_crc);
                break;
            case E_Event_FESTV0900GetCarrierLock:
                byte(b.m_carrier);
                break;
            case E_Event_FESTV0900GetTSLineStatus:
                byte(b.m_ts);
                break;
            case E_Event_GetSTChipID:
                word(b.m_chip_id);
                break;
            case E_Event_FESTV0900GetRFLevel:
                word(b.m_rf_level);
                break;
            case E_Event_FESTV0900CarrierGetSNR:
                static_cast<EventArgs::CarrierSnr*>(record)->m_snr_tenths = b.m_snr_tenths;
                // Two 16-bit values in one word: the SNR page prints the low half, 5, as the raw
                // register and the high half, 7, as the lookup value.
                static_cast<EventArgs::CarrierSnr*>(record)->m_raw = 0x00070005;
                break;
            case E_Event_ProgramDemod:
                ++b.m_program_flags[static_cast<EventArgs::PaddedByte*>(record)->m_value ? 1 : 0];
                break;
            case E_Event_FESTV0900GetSymRate:
                // 1000 below the 5000000 that SetUp configures, so the "rx demod" page must show
                // an offset of -1000 sym/s.
                word(4999000);
                break;
            case E_Event_FESTV0900GetModCod:
                word(6);
                break;
            case E_Event_FESTV0900GetPilotStatus:
                byte(1);
                break;
            case E_Event_FESTV0900GetFrameLength:
                byte(0);
                break;
            case E_Event_GetDemodLockTime:
                word(120);
                break;
            case E_Event_FESTV0900GetCarrierFrequencyOffset:
                // The negative offset travels as an unsigned word and has to come back signed: the
                // page prints -1500, not 4294965796.
                word(static_cast<uint32_t>(-1500));
                break;
            case E_Event_FESTV0900GetAGCRaw:
                word(777);
                break;
            case E_Event_FESTV0900GetSymTimingLck:
                word(1);
                break;
            case E_Event_FESTV0900GetBBFrameCRCErrors:
                word(4);
                break;
            default:
                break;
        }
        return true;
    }
};

// Stands in for the path's devices other than the demodulator and the controller itself. One class
// serves them all, and m_id in the log tells them apart.
class PathDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        Board& b = TheBoard();
        b.m_log.push_back({event, m_id});
        switch (event) {
            case E_Event_GetPointing:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = b.m_pointing;
                break;
            case E_Event_ComputeRxPower: {
                auto* power = static_cast<EventArgs::ComputeRxPower*>(argument);
                // A simple slope that is easy to check: the RF level of 100 gives -50 dBm, before
                // the controller makes its own correction for the chip.
                power->m_power_db = -static_cast<float>(power->m_agc) / 2.0f;
                break;
            }
            case E_Event_ModemIsLocked:
                // This check sits inside the fake, so a lock notice with any value but 1 fails
                // whichever test is running.
                EXPECT_EQ(static_cast<EventArgs::Byte*>(argument)->m_value, 1);
                ++b.m_locked;
                break;
            case E_Event_ModemIsUnlocked:
                ++b.m_unlocked;
                break;
            case E_Event_GetHestralBBPktsRx:
                static_cast<EventArgs::Word*>(argument)->m_value = b.m_bb_count;
                break;
            case E_Event_ProgramTuner:
                // With 0 the controller sees a tuner that did not lock, tries once more and then
                // reports it.
                static_cast<EventArgs::TuneRequest*>(argument)->m_result = b.m_tuner;
                break;
            default:
                break;
        }
        return true;
    }
};

Device* CreatePath(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new PathDevice(owner, id, family);
}

// Keeps each call rather than the last state, so a change that is reported twice shows up as an
// extra entry.
struct ListenerLog {
    void OnDemod(bool state) { m_demod.push_back(state); }
    void OnNetwork(bool state) { m_network.push_back(state); }
    std::vector<bool> m_demod, m_network;
};

using State = Dvbs2RxCtrl::AcqState;

// Milliseconds, moved only by the tests. A minute of frozen BB count therefore passes in one
// assignment.
uint32_t g_now = 0;
uint32_t DrivenClock() { return g_now; }

class KelvraTest : public ::testing::Test {
  protected:
    // The order matters. The static state and the chip pointer are set before the board starts,
    // because starting already sends events to the fakes. The clock is installed after the start,
    // since the controller it belongs to does not exist earlier, and the last Reload brings the
    // options into effect.
    void SetUp() override {
        TheBoard() = Board();
        DemodLockList().Reset();
        NetworkLockList().Reset();
        SetStv0900Chip(&m_chip);
        m_board = std::make_unique<RxBoard>(4, false);
        // Every slot first gets the generic fake; the two calls after the loop then replace the
        // demodulator and the controller with the real devices, so they must stay below it.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &CreatePath);
        BoardCtrl::SetDeviceCreator(DEV_RX1_STV0900, &CreateStv0900Device);
        BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &CreateRxDevice);
        RxDevice::SetFamilySlot(4, &CreateKelvraRxCtrl, &CreateKelvraRxConfig);
        ASSERT_TRUE(m_board->Start());
        m_port.Script(kReset, {});
        m_port.Write(kReset, 1);
        DemodLockList().Push(
            new MemberCallback1<ListenerLog, bool>(&m_listeners, &ListenerLog::OnDemod));
        NetworkLockList().Push(
            new MemberCallback1<ListenerLog, bool>(&m_listeners, &ListenerLog::OnNetwork));
        // The clock starts 65536 ms below 0x80000000. The two steps of 59999 ms in the
        // frozen-count test carry it past the largest signed 32-bit value, so the elapsed time
        // must come out right across that point too.
        g_now = 0x7FFF0000;
        Ctrl().m_clock = &DrivenClock;
        Set("MODEM_PARAMETERS", "rx_symrate", "5000000");
        Set("MODEM_PARAMETERS", "rx_freq", "1200000000");
        Reload();
    }
    // The board goes first, while the chip it talks to is still installed. The lists are static
    // and hold callbacks into m_listeners, so they have to be emptied before the fixture is
    // destroyed.
    void TearDown() override {
        m_board.reset();
        SetStv0900Chip(nullptr);
        DemodLockList().Reset();
        NetworkLockList().Reset();
        ConsoleClearCommands();
    }
    // The cast holds because SetUp registers CreateKelvraRxCtrl as the creator for this family.
    KelvraDvbs2RxCtrl& Ctrl() {
        return *static_cast<KelvraDvbs2RxCtrl*>(
            m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Control());
    }
    // Changes the stored option only; the controller takes it up at the next Reload.
    void Set(const char* group, const char* key, const char* value) {
        m_board->m_options.GetGroup(group, true)->SetValue(key, value);
    }
    // The log is cleared after the reload, so later counts leave out the start sequence. The other
    // Board counters keep their values. Tests that want to see the start sequence call the
    // device's Reload themselves.
    void Reload() {
        ASSERT_TRUE(m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Reload(&m_board->m_options));
        TheBoard().m_log.clear();
    }
    // One event is one pass of the state machine. At four passes a second in operation, 40 passes
    // stand for the 10 seconds named in the time-out message.
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i)
            m_board->Send(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL, nullptr);
    }
    void TsTick(int times = 1) {
        for (int i = 0; i < times; ++i)
            m_board->Send(E_Event_CheckTSFifoStatus, DEV_RX1_RXCTRL, nullptr);
    }
    // Ticks with the demodulator locked until WAIT_LOCK finds the lock (after
    // a reload while locked that takes the time-out first).
    void ToBbFrameCheck() {
        // The limit of 100 passes leaves room for a full time-out, a new INIT and SEARCH and the
        // lock, and still ends the loop if the state is never reached. A failed ASSERT here
        // returns from this helper only, not from the test that called it.
        TheBoard().m_pl = 1;
        for (int i = 0; i < 100 && Ctrl().m_acq_state != State::WAIT_FOR_BBFRAME_CHECKER; ++i)
            Tick();
        ASSERT_EQ(Ctrl().m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    }
    // The first tick sees the CRC lock and moves to NCR_WAIT_LOCK, the second sees the NCR field
    // at 1 and moves to NCR_LOCK. The three lock inputs stay set afterwards, so a test that wants
    // a loss must clear one.
    void ToNcrLock() {
        ToBbFrameCheck();
        TheBoard().m_crc = 1;
        Tick();
        m_port.Write(kNcrLock, 1);
        Tick();
        ASSERT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    }

    FakeDemod m_chip;
    RecordingFieldPort m_port;
    Testing::RecordedWaits m_waits;
    ListenerLog m_listeners;
    std::unique_ptr<RxBoard> m_board;
};

TEST_F(KelvraTest, StartsTheReceiverInOrder) {
    // A tuner that never locks makes the second attempt visible: ProgramTuner stands twice in the
    // expected list.
    TheBoard().m_tuner = 0;
    TraceRecorder trace;
    m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Reload(&m_board->m_options);
    std::vector<SentEvent> firsts;
    for (const SentEvent& sent : TheBoard().m_log) {
        // Only the steps whose order matters are kept; status queries in between may come and go
        // without failing the test.
        if (sent.m_code == E_Event_SetStvReset || sent.m_code == E_Event_LoadHestral ||
            sent.m_code == E_Event_ProgramDemod || sent.m_code == E_Event_ProgramTuner ||
            sent.m_code == E_Event_SetHestralDID || sent.m_code == E_Event_GetSTChipID ||
            sent.m_code == E_Event_SetMgr)
            firsts.push_back(sent);
    }
    const std::vector<SentEvent> expected = {
        {E_Event_SetStvReset, DEV_RX1_STV0900},
        {E_Event_LoadHestral, DEV_RX1_HESTRAL},
        {E_Event_ProgramDemod, DEV_RX1_STV0900},
        {E_Event_ProgramTuner, DEV_RX1_STB6100},
        {E_Event_ProgramTuner, DEV_RX1_STB6100},
        {E_Event_ProgramDemod, DEV_RX1_STV0900},
        {E_Event_SetHestralDID, DEV_RX1_HESTRAL},
        {E_Event_GetSTChipID, DEV_RX1_STV0900},
        {E_Event_SetMgr, DEV_RX1_GDC},
    };
    EXPECT_EQ(firsts, expected);
    EXPECT_TRUE(TraceRecorder::Has(0, "Tuner is not locked!!!!\n"));
    // The kick's reference-clock words and the detector, as the board logic takes them.
    const std::vector<Testing::FieldWrite> writes = m_port.Take();
    // Looks for the path and value anywhere among the writes, so the order of these field writes
    // is not checked.
    auto has = [&](const std::string& path, uint32_t value) {
        for (const auto& write : writes)
            if (write.m_path == path && write.m_value == value) return true;
        return false;
    };
    EXPECT_TRUE(has("/proc/fpga/pci/brd-ctrl/common-control/stv-resetb", 1));
    EXPECT_TRUE(has("/proc/fpga/pci/brd-ctrl/ncr-ref-clk-phase-inc/msb", 4));
    EXPECT_TRUE(has("/proc/fpga/pci/brd-ctrl/ncr-ref-clk-phase-inc/lsb", 36700));
    EXPECT_TRUE(has("/proc/fpga/pci/brd-ctrl/ncr-ref-clk-init/din", 32768));
    EXPECT_TRUE(has("/proc/fpga/pci/brd-ctrl/ncr-ref-clk-init/rt-n", 0));
    EXPECT_TRUE(has("/proc/fpga/pci/brd-ctrl/common-control/ext-pwr-det-en", 1));

    // A newer chip keeps the monitor on its own timer.
    TheBoard().m_chip_id = 33;
    // Cleared by hand, and the device reloaded directly, because the events of this very reload
    // are what is counted.
    TheBoard().m_log.clear();
    m_board->m_board->GetDevice(DEV_RX1_RXCTRL)->Reload(&m_board->m_options);
    EXPECT_EQ(TheBoard().Count(E_Event_SetMgr), 0u);
}

TEST_F(KelvraTest, AcquiresThroughEveryStateWithItsLines) {
    TraceRecorder trace;
    // The reload restarted the demodulator: acquisition begins with the search.
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_SEARCH);
    // The SEARCH pass starts one search and moves on without waiting for its result.
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    EXPECT_EQ(TheBoard().Count(E_Event_FESTV0900StartSearch), 1u);
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    TheBoard().m_pl = 1;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    EXPECT_EQ(TheBoard().Count(E_Event_FESTV0900TrackingOptimization), 1u);
    EXPECT_EQ(TheBoard().Count(E_Event_ActivateGdComp), 1u);
    // The frame lock alone is not enough: without the CRC lock the state stays where it is.
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    TheBoard().m_crc = 1;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    m_port.Write(kNcrLock, 1);
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    EXPECT_TRUE(Ctrl().m_network_lock);
    // Three more passes in NCR_LOCK must not repeat the lock notice, hence a count of 1 after
    // them.
    Tick(3);
    EXPECT_EQ(TheBoard().m_locked, 1u);
    EXPECT_EQ(TheBoard().m_unlocked, 0u);

    std::vector<std::string> lines;
    // A recorded line is the trace level, a colon and the text. Levels 3 and 4 are compared,
    // without the PROC_DEBUG lines.
    for (const std::string& line : TraceRecorder::Lines())
        if ((line[0] == '3' || line[0] == '4') && line.find("PROC_DEBUG") == std::string::npos)
            lines.push_back(line);
    // The time stamp stands before the lock line; its digits vary.
    for (std::string& line : lines)
        if (line.size() == 17 && line[2] == '[') line = "3:[stamp] ";
    // Each pass first prints the state it began in, then what it found. The pass that finds the
    // lock is therefore still headed DEMOD_WAIT_LOCK, and the new state's name appears one pass
    // later.
    const std::vector<std::string> expected = {
        "4:CheckAcqStatus::DEMOD_SEARCH\n",
        "4:CheckAcqStatus::DEMOD_WAIT_LOCK\n",
        "4:CheckAcqStatus::DEMOD_WAIT_LOCK\n",
        "3:Modem Demod is locked - DEMOD_WAIT_LOCK\n",
        "4:CheckAcqStatus::WAIT_FOR_BBFRAME_CHECKER\n",
        "4:CheckAcqStatus::WAIT_FOR_BBFRAME_CHECKER\n",
        "3:Modem Demod and BBFrame CRC are locked\n",
        "4:CheckAcqStatus::NCR_WAIT_LOCK\n",
        "4:CheckAcqStatus::NCR_WAIT_LOCK - NCR[0]\n",
        "4:CheckAcqStatus::NCR_WAIT_LOCK\n",
        "4:CheckAcqStatus::NCR_WAIT_LOCK - NCR[1]\n",
        "3:[stamp] ",
        "3:Modem NCR & Frame are locked\n",
        "4:CheckAcqStatus::NCR_LOCK\n",
        "4:CheckAcqStatus::NCR_LOCK\n",
        "4:CheckAcqStatus::NCR_LOCK\n",
    };
    EXPECT_EQ(lines, expected);
    // The listeners heard each change once.
    EXPECT_EQ(m_listeners.m_demod, (std::vector<bool>{true}));
    EXPECT_EQ(m_listeners.m_network, (std::vector<bool>{true}));
}

TEST_F(KelvraTest, TimesOutAndKicksOnTheSixthReturn) {
    Tick();  // SEARCH
    // The first wait counts from 0, so after 41 passes the counter stands at 41 and only the next
    // pass finds it above 40.
    Tick(41);
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    TraceRecorder trace;
    Tick();  // the 42nd pass finds the counter above 40
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_INIT);
    EXPECT_TRUE(
        TraceRecorder::Has(3, "CheckAcqStatus::DEMOD_WAIT_LOCK - Kick Demod after 10 seconds\n"));
    EXPECT_EQ(Ctrl().m_consecutive_inits, 1u);
    for (int round = 2; round <= 6; ++round) {
        // Later waits begin at 1 instead of 0, so they take 41 passes where the first took 42.
        // With INIT and SEARCH a round is 43 ticks.
        Tick(2 + 41);  // INIT, SEARCH, then 41 passes from 1 to the time-out
        ASSERT_EQ(Ctrl().m_acq_state, State::DEMOD_INIT) << round;
    }
    EXPECT_EQ(Ctrl().m_consecutive_inits, 6u);
    // Six time-outs have been counted, but the chip is re-programmed by the DEMOD_INIT pass
    // itself, which has not run yet.
    EXPECT_EQ(Ctrl().m_demod_kick_count, 0u);
    // Earlier starts have already programmed the chip, so the test compares with this figure
    // instead of a fixed number.
    const uint32_t reprograms = TheBoard().m_program_flags[0];
    Tick();
    EXPECT_EQ(TheBoard().m_program_flags[0], reprograms + 1);
    EXPECT_EQ(Ctrl().m_demod_kick_count, 1u);
    EXPECT_EQ(Ctrl().m_consecutive_inits, 0u);
}

TEST_F(KelvraTest, KeepsALockFoundOnTheTimeOutPass) {
    // Leaves the counter at 41, so the next pass would time out. The lock is looked at first and
    // wins, and no start is counted.
    Tick(1 + 41);
    TheBoard().m_pl = 1;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::WAIT_FOR_BBFRAME_CHECKER);
    EXPECT_EQ(Ctrl().m_consecutive_inits, 0u);
}

TEST_F(KelvraTest, FrozenBbCountKicksAfterAMinute) {
    ToBbFrameCheck();
    TheBoard().m_crc = 1;
    // One pass to leave the BB-frame check and one in NCR_WAIT_LOCK. The clock stands still for
    // both, so the minute is measured from here.
    Tick(2);
    ASSERT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    // One millisecond short of kBbFreezeMs, so nothing may happen yet.
    g_now += 59999;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    TheBoard().m_bb_count = 5;  // it moved: the minute starts again
    Tick();
    g_now += 59999;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    // Now exactly 60000 ms have passed since the count last moved, and that is already enough for
    // the kick.
    g_now += 1;
    TraceRecorder trace;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_INIT);
    EXPECT_TRUE(TraceRecorder::Has(4, "Demod Kicked - BBFrame packet count froze\n"));
    EXPECT_EQ(Ctrl().m_bb_freeze_kicks, 1u);
    // The freeze sets the counter straight to kInitsPerKick, so the very next DEMOD_INIT pass
    // re-programs the chip instead of waiting for six time-outs.
    EXPECT_EQ(Ctrl().m_consecutive_inits, 6u);
    Tick();
    EXPECT_EQ(Ctrl().m_demod_kick_count, 1u);

    // Never with the kick switched off.
    Set("DVBS2", "enable_demod_kick_no_bb_packet", "0");
    Reload();
    ToBbFrameCheck();
    Tick(2);
    // Twice the limit, with the BB count still at 5 and the CRC lock still set from before.
    g_now += 120000;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
}

TEST_F(KelvraTest, NcrAndDemodulatorLossesGoBack) {
    ToNcrLock();
    TraceRecorder trace;
    // Losing only the NCR sends an unlocked notice and steps back one state; the demodulator is
    // not searched again.
    m_port.Write(kNcrLock, 0);
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_WAIT_LOCK);
    EXPECT_TRUE(TraceRecorder::Has(3, "NCR_LOCK - Modem NCR[0] unlocked\n"));
    EXPECT_EQ(Ctrl().m_ncr_lost_count, 1u);
    EXPECT_EQ(TheBoard().m_unlocked, 1u);
    EXPECT_TRUE(Ctrl().m_network_lock);  // kept until the demodulator goes too
    m_port.Write(kNcrLock, 1);
    Tick();
    ASSERT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
    TheBoard().m_pl = 0;
    Tick();
    EXPECT_EQ(Ctrl().m_acq_state, State::DEMOD_WAIT_LOCK);
    EXPECT_TRUE(TraceRecorder::Has(3, "Modem Demod is unlocked - NCR_LOCK\n"));
    EXPECT_FALSE(Ctrl().m_network_lock);
    EXPECT_EQ(m_listeners.m_demod, (std::vector<bool>{true, false}));
    // One true and one false: neither the NCR loss in the middle nor the lock after it reached the
    // network listeners.
    EXPECT_EQ(m_listeners.m_network, (std::vector<bool>{true, false}));

    // A receiver held in reset runs no state machine and reports the loss once.
    ToNcrLock();
    // The losses above have already been counted, so the counter starts again for the reset case.
    TheBoard().m_unlocked = 0;
    m_port.Write(kReset, 0);
    Tick(3);
    EXPECT_EQ(TheBoard().m_unlocked, 1u);
    EXPECT_TRUE(TraceRecorder::Has(3, "Modem Demod is unlocked - NO_FSM\n"));
    EXPECT_EQ(Ctrl().m_acq_state, State::NCR_LOCK);
}

TEST_F(KelvraTest, ResetsTheTsLineOnTheThirdBadPass) {
    std::vector<std::string> posted;
    // The sink captures nothing and finds the vector through this static pointer, which leads to a
    // local of this test. The default sinks must therefore be back before the test returns.
    static std::vector<std::string>* s_posted = nullptr;
    s_posted = &posted;
    SetEventReportSinks(
        {nullptr, [](uint32_t first, uint32_t, uint32_t, const char* fmt, va_list args) {
             char text[256];
             vsnprintf(text, sizeof text, fmt, args);
             s_posted->push_back(std::to_string(first) + ":" + text);
         }});
    ToNcrLock();
    TheBoard().m_ts = 0;
    TraceRecorder trace;
    // The BB count stands still and the TS line is bad. Two such passes are below the limit of 3,
    // and the third resets the line.
    TsTick(2);
    EXPECT_EQ(Ctrl().m_ts_resets, 0u);
    TsTick();
    EXPECT_EQ(Ctrl().m_ts_resets, 1u);
    EXPECT_TRUE(TraceRecorder::Has(4, "CheckTSFifoResetCount: TS Line Reset: 1\n"));
    // Posting the event is an option that is off by default; the trace line is written either way.
    EXPECT_TRUE(posted.empty());

    // A moving BB count holds the reset off; a good pass starts the count again.
    Set("DVBS2", "send_nms_event_on_ts_lockup", "1");
    Reload();
    ToNcrLock();
    // Four bad passes, one more than the limit, but the count moves before each of them, so no
    // reset follows. The total of 1 has also survived the reload.
    for (int i = 0; i < 4; ++i) {
        ++TheBoard().m_bb_count;
        TsTick();
    }
    EXPECT_EQ(Ctrl().m_ts_resets, 1u);
    TheBoard().m_ts = 1;
    // A single good pass clears the faults, so three new bad ones are needed: two leave the total
    // at 1, the third makes it 2.
    TsTick();
    TheBoard().m_ts = 0;
    TsTick(2);
    EXPECT_EQ(Ctrl().m_ts_resets, 1u);
    TsTick();
    EXPECT_EQ(Ctrl().m_ts_resets, 2u);
    EXPECT_EQ(posted,
              (std::vector<std::string>{"4:CheckTSFifoResetCount: Reset TS line. Count = 2\n"}));
    ResetEventReportDefaults();

    // Outside the NCR states nothing is checked.
    TheBoard().m_pl = 0;
    Tick();
    TsTick(5);
    EXPECT_EQ(Ctrl().m_ts_resets, 2u);
}

TEST_F(KelvraTest, PointingFollowsTheSnr) {
    struct Case {
        uint8_t m_pl;
        int32_t m_snr_tenths;
        uint32_t m_value;
    };
    // The values fit 2048 plus 1024 for each 10 dB: 10.0 dB gives 3072, and 20.0 dB would give
    // 4096 and is held at 4095. An SNR of 0 or less stays at 2048, and without a frame lock the
    // value is 0.
    const Case cases[] = {{0, 100, 0},    {1, 0, 2048},   {1, -30, 2048},
                          {1, 100, 3072}, {1, 200, 4095}, {1, 350, 4095}};
    ToNcrLock();
    for (const Case& c : cases) {
        TheBoard().m_pl = c.m_pl;
        TheBoard().m_snr_tenths = c.m_snr_tenths;
        // Empties the record, so that the last write found below belongs to this one pass.
        m_port.Take();
        Tick();
        const auto writes = m_port.Take();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), (Testing::FieldWrite{kDetector, c.m_value})) << c.m_snr_tenths;
        // The case without a lock has dropped the receiver out of NCR_LOCK; the next case needs it
        // acquired again.
        if (!c.m_pl) ToNcrLock();
    }
    // When the pointing query answers 1, the controller leaves the detector field alone for that
    // pass.
    TheBoard().m_pointing = 1;
    m_port.Take();
    Tick();
    for (const auto& write : m_port.Take()) EXPECT_NE(write.m_path, kDetector);
}

TEST_F(KelvraTest, GroundDelayAndPowerByChip) {
    struct Case {
        uint32_t m_chip;
        uint32_t m_delay;
        float m_power;
    };
    // 1 Msym/s: 1590 us of symbols plus 311, and 3048 more above chip 47;
    // power -50 dBm from the facade, 2 dB less above chip 31.
    const Case cases[] = {
        {31, 1590311, -50.0f}, {32, 1590311, -52.0f}, {47, 1590311, -52.0f}, {48, 4638311, -52.0f}};
    Set("MODEM_PARAMETERS", "rx_symrate", "1000000");
    Reload();
    // No reload between the cases: the chip number is asked for again on each call. For chip 48
    // the delay is 1590000 + 3048000 + 311 = 4638311.
    for (const Case& c : cases) {
        TheBoard().m_chip_id = c.m_chip;
        EXPECT_EQ(Ctrl().GetGroundDelay(), c.m_delay) << c.m_chip;
        EXPECT_FLOAT_EQ(Ctrl().GetRxPower(), c.m_power) << c.m_chip;
    }
    // Each term is truncated by itself: 1590 / 3 and 3048 / 3 ms.
    Set("MODEM_PARAMETERS", "rx_symrate", "3000000");
    Reload();
    // The chip is still 48 from the last case, which is why the 3048 term is part of the sum.
    EXPECT_EQ(Ctrl().GetGroundDelay(), 530000u + 1016000u + 311u);
}

// The rates alternate so that a default worked out from the previous reload's rate would be wrong
// at every step: 5, 2, 5 and 3 Msym/s in turn, with the monitor on at 2 and 3 and off at 5.
TEST_F(KelvraTest, FalseLockDefaultFollowsThisReloadsRate) {
    Set("MODEM_PARAMETERS", "rx_symrate", "2000000");
    Reload();
    EXPECT_TRUE(Ctrl().m_false_lock_monitor);
    Set("MODEM_PARAMETERS", "rx_symrate", "5000000");
    Reload();
    EXPECT_FALSE(Ctrl().m_false_lock_monitor);
    Set("MODEM_PARAMETERS", "rx_symrate", "3000000");
    Reload();
    EXPECT_TRUE(Ctrl().m_false_lock_monitor);
}

TEST_F(KelvraTest, ModeWordsChooseAcm) {
    // Only the exact lower-case word "ccm" turns ACM off. Another case or a longer word that
    // begins with it selects ACM.
    const std::pair<const char*, bool> cases[] = {
        {"ccm", false}, {"CCM", true}, {"ccmx", true}, {"acm", true}};
    for (const auto& [mode, acm] : cases) {
        Set("DVBS2", "mode", mode);
        Reload();
        EXPECT_EQ(Ctrl().m_acm, acm) << mode;
    }
}

TEST_F(KelvraTest, DemodAndSnrPagesWhole) {
    // The page is compared whole, so its lock lines need a fully acquired receiver; the numbers
    // come from the fixed answers of FakeDemod.
    ToNcrLock();
    RecordingWritable out;
    const char* demod[] = {"demod"};
    Ctrl().DemodCommand(out, true, 1, demod);
    EXPECT_EQ(out.Take(),
              "Rx Frequency = \t\t1200.0000 MHz\n"
              "Configured SymRate:\t5000000 sym/s \n"
              "SymRate Offset:\t\t-1000 sym/s \n"
              "NCR State:\t\tlocked\n"
              "Frame Length:\t\tlong\n"
              "Pilot:              \tenabled\n"
              "ModCod:\t\t\t6, QPSK 2/3\r\n"
              "Demod Lock:\t\tlocked\n"
              "Demod Lock Time:\t120 ms\n"
              "Carrier Lock:\t\tlocked\n"
              "COF: \t\t\t-1500\n"
              "Demod Unlock Count:\t0\n"
              "Raw AGC: \t\t777\n"
              "BBFRAME\n  CRC Lock:\t\tlocked \n  Delta CRC Errors:\t4\n"
              "  Cumulative CRC Errs:\t4\n"
              "Symbol Timing Lock: \tlocked\n"
              "Active ModCods \t\t0x0\n"
              "Demod Kick Count:\t0\n"
              "Demod Init Count:\t0\n"
              "Roll Off Factor:\t0.200000\n"
              "CheckTSFifoResetCount:\t0\n"
              "No_bb_frames_60sec:\t0\n");
    const char* help[] = {"demod", "help"};
    Ctrl().DemodCommand(out, false, 2, help);
    EXPECT_EQ(out.Take(), "Usage: rx demod\n");
    // An unknown word prints nothing, not even the usage line.
    const char* other[] = {"demod", "kicks"};
    Ctrl().DemodCommand(out, false, 2, other);
    EXPECT_EQ(out.Take(), "");

    const char* snr[] = {"snr"};
    Ctrl().SnrCommand(out, 1, snr);
    EXPECT_EQ(out.Take(), "Rx SNR: 10.000000\nRx raw reg: 5\nRx raw reg lookup: 7\n");
    const char* snr_help[] = {"snr", "help"};
    Ctrl().SnrCommand(out, 2, snr_help);
    EXPECT_EQ(out.Take(), "Usage: rx snr\n");
}

TEST(Stv0900DeviceTest, WithoutAChipAnswersUnlockedOrZeroAndSaysSoOnce) {
    RecordingFieldPort port;
    TraceRecorder trace;
    SetStv0900Chip(nullptr);
    Stv0900Device device(nullptr, DEV_RX1_STV0900, 4);
    // The replies start at 1, 99 and 1, so one that the device left untouched would fail the
    // checks for 0.
    EventArgs::PaddedByte lock{1, {}};
    EXPECT_TRUE(device.HandleEvent(E_Event_GetPLFrameLock, &lock));
    EXPECT_EQ(lock.m_value, 0);
    EventArgs::Word id{99};
    EXPECT_TRUE(device.HandleEvent(E_Event_GetSTChipID, &id));
    EXPECT_EQ(id.m_value, 0u);
    EventArgs::DemodInit init;
    init.m_reply = 1;
    EXPECT_TRUE(device.HandleEvent(E_Event_FESTV0900Init, &init));
    EXPECT_EQ(init.m_reply, 0u);
    // An event the demodulator device does not handle is refused, whereas the three above are
    // accepted even without a chip.
    EXPECT_FALSE(device.HandleEvent(E_Event_ProgramTuner, nullptr));
    // Three requests went unanswered by a chip, yet the message appears once.
    EXPECT_EQ(TraceRecorder::Count("no demodulator driver is built"), 1u);

    // The reset line is the board logic's, by family and path.
    EventArgs::Word reset{1};
    device.HandleEvent(E_Event_SetStvReset, &reset);
    // The second receive path of family 6 has its own reset field, stv2-resetb. Both resets work
    // with no chip installed, and the queries above wrote no field.
    Stv0900Device second(nullptr, DEV_RX2_STV0900, 6);
    second.HandleEvent(E_Event_SetStvReset, &reset);
    EXPECT_EQ(port.Take(), (std::vector<Testing::FieldWrite>{
                               {"/proc/fpga/pci/brd-ctrl/common-control/stv-resetb", 1},
                               {"/proc/fpga/pci/brd-ctrl/common-control/stv2-resetb", 1}}));
}

}  // namespace
}  // namespace Morvane

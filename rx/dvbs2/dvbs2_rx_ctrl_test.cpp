/*
 * Drives the shared receive controller on a fake board and checks what it stores, what it calls in
 * its family subclass and which events it sends. Most tests start a board, set options or fields,
 * send an event or call a method, then compare two separate logs: the family calls kept by the
 * test controller and the events kept by the neighbours' recorder. Taking a log also empties it,
 * so each check sees just what happened since the last one. The second path's activity guard is
 * switched to busy to show that the first path then leaves the chips alone. The console tests at
 * the end type command lines into a logged-in session and compare the replies character by
 * character.
 */
#include "rx/dvbs2/dvbs2_rx_ctrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/loop/event_loop.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"
#include "rx/rx_test_support.h"

namespace Morvane {
namespace {

using Testing::RecordedWaits;
using Testing::RxBoard;
using Testing::SentEvent;
using Testing::TestRxCtrl;
using Testing::TheNeighbours;
using Testing::TraceRecorder;
using Events = std::vector<SentEvent>;
using Calls = std::vector<std::string>;

// Works on a freshly built Options too, so a test can push a record that holds a single key.
void Set(Options& options, const char* group, const char* key, const char* value) {
    options.GetGroup(group, true)->SetValue(key, value);
}

// Base fixture: owns the board and hands out its controllers. A test must call Start itself, since
// the family and the number of paths differ between tests.
class RxCtrlTest : public ::testing::Test {
  protected:
    // The old board is destroyed before the new one is built, so a test may call Start twice
    // without two boards existing at once. The neighbours' log is cleared last, which keeps the
    // events of the board's own start out of a test's expectations.
    void Start(int family = 6, bool two_paths = true) {
        m_board.reset();
        m_board = std::make_unique<RxBoard>(family, two_paths);
        ASSERT_TRUE(m_board->Start());
        ASSERT_NE(Rx1(), nullptr);
        TheNeighbours().Clear();
    }
    // The board goes first and the command table after it, so the next test registers its commands
    // into an empty table.
    void TearDown() override {
        m_board.reset();
        ConsoleClearCommands();
    }
    TestRxCtrl* Rx1() { return m_board->Ctrl(DEV_RX1_RXCTRL); }
    // Null on a board started with one path.
    TestRxCtrl* Rx2() { return m_board->Ctrl(DEV_RX2_RXCTRL); }
    Options& Opts() { return m_board->m_options; }

    // Declared before the board so that it is built first and destroyed last; the recorder is
    // therefore still there while the board shuts down.
    TraceRecorder m_trace;
    std::unique_ptr<RxBoard> m_board;
};

// Runs with no keys set, so each value is the controller's own default. The kick timeout of 240 is
// 60 seconds at four checks a second, and the peak error of 20 is 0.20 dB.
TEST_F(RxCtrlTest, ReloadDefaultsAndTheEventsItSendsInOrder) {
    Start();
    ASSERT_TRUE(Rx1()->Reload(&Opts()));
    TestRxCtrl& rx = *Rx1();
    EXPECT_EQ(rx.m_rx_frequency, 1500000000u);
    EXPECT_EQ(rx.m_symbol_rate, 10000000u);
    EXPECT_EQ(rx.m_acq_range, 10000u);
    EXPECT_FALSE(rx.m_spectral_inversion);
    EXPECT_FALSE(rx.m_rx2_port_enable);
    EXPECT_TRUE(rx.m_demod_agc);
    EXPECT_FALSE(rx.m_ber_enabled);
    EXPECT_FALSE(rx.m_override_acm_mon);
    EXPECT_EQ(rx.m_one_sided_peak_err, 20);
    EXPECT_TRUE(rx.m_force_in_range);
    EXPECT_TRUE(rx.m_kick_no_bb_packet);
    EXPECT_EQ(rx.m_demod_kick_timeout, 240u);
    EXPECT_FALSE(rx.m_rx_only);
    EXPECT_FALSE(rx.m_acm);  // no mode key: CCM
    EXPECT_FALSE(rx.m_pointing_by_console);
    EXPECT_FALSE(rx.m_fe_agc_mode);
    EXPECT_FLOAT_EQ(rx.m_rolloff, 0.20f);
    EXPECT_EQ(rx.m_receiver, 1u);
    EXPECT_EQ(rx.TakeCalls(), Calls{"ReloadFamily"});
    // The soft processor hears DVB-S2 first and the BTP queue last; no receive-only notice.
    EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_IsDvbs2, DEV_RX1_HESTRAL},
                                              {E_Event_SetupBtpRxQueue, DEV_RX1_HESTRAL}}));
    EXPECT_EQ(TheNeighbours().m_is_dvbs2, 1);
    EXPECT_TRUE(TraceRecorder::Has(0, "demod kick timeout value:240\n"));
}

// The switches are set to the opposite of their defaults and the numbers to other values, so a key
// that was not read would show up as a mismatch. The negative peak error shows that this key is
// read as signed.
TEST_F(RxCtrlTest, ReloadReadsEveryKey) {
    Start();
    Set(Opts(), "MODEM_PARAMETERS", "rx_freq", "1234567890");
    Set(Opts(), "MODEM_PARAMETERS", "rx_symrate", "30000000");
    Set(Opts(), "MODEM_PARAMETERS", "rx_acqrange", "500000");
    Set(Opts(), "MODEM_PARAMETERS", "rx_specinv", "1");
    Set(Opts(), "MODEM_PARAMETERS", "rx2_port_enable", "1");
    Set(Opts(), "MODEM_PARAMETERS", "fe_agc_mode", "1");
    Set(Opts(), "DVBS2", "demod_agc", "0");
    Set(Opts(), "DVBS2", "ber_enabled", "1");
    Set(Opts(), "DVBS2", "override_acm_mon", "1");
    Set(Opts(), "DVBS2", "one_sided_peak_err", "-35");
    Set(Opts(), "DVBS2", "force_in_range", "0");
    Set(Opts(), "DVBS2", "enable_demod_kick_no_bb_packet", "0");
    Set(Opts(), "DVBS2", "mode", "acm");
    Set(Opts(), "DVBS2", "rc_roll_off", "0.35");
    // This key sits in another group and feeds the pointing mode: with the transmit PWM disabled,
    // pointing starts out under console control.
    Set(Opts(), "ODU", "odu_disable_tx_pwm", "1");
    ASSERT_TRUE(Rx1()->Reload(&Opts()));
    TestRxCtrl& rx = *Rx1();
    EXPECT_EQ(rx.m_rx_frequency, 1234567890u);
    EXPECT_EQ(rx.m_symbol_rate, 30000000u);
    EXPECT_EQ(rx.m_acq_range, 500000u);
    EXPECT_TRUE(rx.m_spectral_inversion);
    EXPECT_TRUE(rx.m_rx2_port_enable);
    EXPECT_TRUE(rx.m_fe_agc_mode);
    EXPECT_FALSE(rx.m_demod_agc);
    EXPECT_TRUE(rx.m_ber_enabled);
    EXPECT_TRUE(rx.m_override_acm_mon);
    EXPECT_EQ(rx.m_one_sided_peak_err, -35);
    EXPECT_FALSE(rx.m_force_in_range);
    EXPECT_FALSE(rx.m_kick_no_bb_packet);
    EXPECT_TRUE(rx.m_acm);
    EXPECT_FLOAT_EQ(rx.m_rolloff, 0.35f);
    EXPECT_TRUE(rx.m_pointing_by_console);
}

// Milliseconds are cut to whole seconds before being multiplied by four. 1999 gives 1 second and
// so 4 checks, where multiplying first would give 7; 999 gives 0.
TEST_F(RxCtrlTest, KickTimeoutCountsWholeSecondsOfChecks) {
    Start();
    const std::pair<const char*, uint32_t> cases[] = {
        {"1999", 4}, {"999", 0}, {"2000", 8}, {"0", 0}};
    for (const auto& [ms, checks] : cases) {
        Set(Opts(), "DVBS2", "demod_kick_timeout", ms);
        Rx1()->Reload(&Opts());
        EXPECT_EQ(Rx1()->m_demod_kick_timeout, checks) << ms;
    }
}

// The comparison is exact, so a capital letter, a trailing blank or an empty value selects ACM.
// Only an absent key is treated like "ccm", as the defaults test shows.
TEST_F(RxCtrlTest, OnlyTheLowerCaseWordSelectsCcm) {
    Start();
    const std::pair<const char*, bool> cases[] = {{"ccm", false}, {"CCM", true}, {"Ccm", true},
                                                  {"ccm ", true}, {"acm", true}, {"", true}};
    for (const auto& [mode, acm] : cases) {
        Set(Opts(), "DVBS2", "mode", mode);
        Rx1()->Reload(&Opts());
        EXPECT_EQ(Rx1()->m_acm, acm) << "'" << mode << "'";
    }
}

// Both paths read the same options, yet the second leaves its flag false and sends no state
// notice. On the first path the notice goes out ahead of the two soft processor events.
TEST_F(RxCtrlTest, ReceiveOnlyIsReadAndAnnouncedOnTheFirstPathOnly) {
    Start();
    Set(Opts(), "MODEM_PARAMETERS", "rx_only", "1");
    Rx1()->Reload(&Opts());
    EXPECT_TRUE(Rx1()->m_rx_only);
    EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_NewState, DEV_COMMON_EXT},
                                              {E_Event_IsDvbs2, DEV_RX1_HESTRAL},
                                              {E_Event_SetupBtpRxQueue, DEV_RX1_HESTRAL}}));
    EXPECT_EQ(TheNeighbours().m_new_state, 1);
    Rx2()->Reload(&Opts());
    EXPECT_FALSE(Rx2()->m_rx_only);
    EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_IsDvbs2, DEV_RX2_HESTRAL},
                                              {E_Event_SetupBtpRxQueue, DEV_RX2_HESTRAL}}));
    // The base's own entry for the code answers the same flag.
    EventArgs::Byte reply{7};
    ASSERT_TRUE(m_board->Send(E_Event_GetRxOnlyMode, DEV_RX1_RXCTRL, &reply));
    EXPECT_EQ(reply.m_value, 1);
}

// The text is read as hexadecimal with or without a 0x prefix. The top index is the position of
// the highest set bit: 0x7f has bits 0 to 6, giving 6. A bitmap of 0 has no such bit and gives 28,
// one past the last index of 27.
TEST_F(RxCtrlTest, ReloadDfoeStoresTheBitmapAndItsTopIndex) {
    Start();
    struct Case {
        const char* m_text;
        uint32_t m_bitmap;
        uint16_t m_top;
    };
    const Case cases[] = {
        {"0", 0, 28}, {"0FFFFFFF", 0x0FFFFFFF, 27}, {"0x7f", 0x7F, 6}, {"1", 1, 0}};
    // The controller's own options name another bitmap: the record's count.
    Set(Opts(), "REMOTE_DEFINITION", "allowed_modcod_bitmap", "3c");
    Rx1()->Reload(&Opts());
    for (const Case& c : cases) {
        Options pushed;
        Set(pushed, "REMOTE_DEFINITION", "allowed_modcod_bitmap", c.m_text);
        TheNeighbours().Clear();
        // The reply starts at 0, so the 1 checked below must have been written by the handler.
        EventArgs::ReloadDfoe record{0, &pushed};
        ASSERT_TRUE(m_board->Send(E_Event_ReloadDfoe, DEV_RX1_RXCTRL, &record));
        EXPECT_EQ(record.m_reply, 1);
        EXPECT_EQ(Rx1()->m_allowed_modcods, c.m_bitmap) << c.m_text;
        EXPECT_EQ(Rx1()->m_highest_modcod, c.m_top) << c.m_text;
        EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_SetConfModcodBitMap, DEV_RX1_HESTRAL}}));
        EXPECT_EQ(TheNeighbours().m_conf_bitmap, c.m_bitmap);
    }
    EXPECT_TRUE(TraceRecorder::Has(0, "Dvbs2RxCtrl::ReloadDfoe::configured modcod bitmap:7f\n"));
    // A record without options changes nothing but still answers.
    TheNeighbours().Clear();
    EventArgs::ReloadDfoe none;
    ASSERT_TRUE(m_board->Send(E_Event_ReloadDfoe, DEV_RX1_RXCTRL, &none));
    EXPECT_EQ(none.m_reply, 1);
    EXPECT_EQ(Rx1()->m_allowed_modcods, 1u);
    EXPECT_TRUE(TheNeighbours().Take().empty());
}

// The second path prefers its own key and falls back to the common one; the first path ignores the
// rx2 key and stays at ff. With neither key present the bitmap and its top index (7 for ff) are
// kept, and the soft processor is not told again.
TEST_F(RxCtrlTest, ReloadDfoeSecondPathKeyFallsBackAndAMissingKeyKeepsTheBitmap) {
    Start();
    Set(Opts(), "REMOTE_DEFINITION", "allowed_modcod_bitmap", "ff");
    Rx2()->Reload(&Opts());
    Rx2()->ReloadDfoe(&Opts());
    EXPECT_EQ(Rx2()->m_allowed_modcods, 0xFFu);
    Set(Opts(), "REMOTE_DEFINITION", "rx2_allowed_modcod_bitmap", "3");
    Rx2()->ReloadDfoe(&Opts());
    EXPECT_EQ(Rx2()->m_allowed_modcods, 3u);
    Rx1()->ReloadDfoe(&Opts());
    EXPECT_EQ(Rx1()->m_allowed_modcods, 0xFFu);

    Options empty;
    TheNeighbours().Clear();
    Rx1()->ReloadDfoe(&empty);
    EXPECT_EQ(Rx1()->m_allowed_modcods, 0xFFu);
    EXPECT_EQ(Rx1()->m_highest_modcod, 7);
    EXPECT_TRUE(TheNeighbours().Take().empty());
    EXPECT_TRUE(TraceRecorder::Has(0, "Dvbs2RxCtrl::ReloadDfoe::no modcod bitmap, keeping ff\n"));
}

// Prepares the first path for the ACM monitor: all 28 MODCODs allowed and the peak error zeroed,
// so that the bare thresholds decide. They run from -250 for index 0 to 2450 for index 27, in
// hundredths of a dB.
class AcmMonitor : public RxCtrlTest {
  protected:
    void SetUp() override {
        Start();
        Set(Opts(), "DVBS2", "mode", "acm");
        Set(Opts(), "DVBS2", "one_sided_peak_err", "0");
        Set(Opts(), "REMOTE_DEFINITION", "allowed_modcod_bitmap", "0FFFFFFF");
        Rx1()->Reload(&Opts());
        Rx1()->ReloadDfoe(&Opts());
        // Index i needs more than 100 * i; the lowest MODCODs' thresholds are below 0.
        for (int32_t i = 0; i < 28; ++i) TheNeighbours().m_thresholds[i] = 100 * i - 250;
        TheNeighbours().Clear();
    }
    // The event carries a pointer to the SNR, in hundredths of a dB.
    void Monitor(int32_t snr) {
        ASSERT_TRUE(m_board->Send(E_Event_MonitorACM, DEV_RX1_RXCTRL, &snr));
    }
};

// Bit i stands for DVB-S2 MODCOD i + 1, so the 9/10 rates are bits 10, 16, 22 and 27. They stay
// out however high the SNR is, which is why the 32APSK enable adds bits 23 to 26 but not 27.
TEST_F(AcmMonitor, BitsAboveTheirThresholdLeavingOutTheNineTenthsRates) {
    Monitor(5000);  // above every threshold
    // Bits 0-22 less 10, 16 and 22; no 32APSK without the enable.
    uint32_t expected = 0x003FFFFF & ~(1u << 10) & ~(1u << 16);
    ASSERT_EQ(Rx1()->m_maps, std::vector<uint32_t>{expected});
    // Thresholds are asked for every index up to the highest allowed one, including those that are
    // left out of the result.
    EXPECT_EQ(TheNeighbours().m_threshold_asks, 28u);
    Rx1()->m_enable_32apsk = true;
    Monitor(5000);
    EXPECT_EQ(Rx1()->m_maps.back(), 0x07FFFFFFu & ~(1u << 10) & ~(1u << 16) & ~(1u << 22));
    // The one-sided peak error is added to each threshold; negative thresholds count.
    Rx1()->m_one_sided_peak_err = 50;
    Monitor(-150);  // index 0 needs > -200, index 1 > -100
    EXPECT_EQ(Rx1()->m_maps.back(), 1u);
    // Equality is not enough: index 0 has the limit -250 + 50 = -200, and an SNR of exactly -200
    // leaves it off.
    Monitor(-200);
    EXPECT_EQ(Rx1()->m_maps.back(), 0u);
}

// At 300 the indexes 0 to 5 pass, since index 5 needs more than 250 and index 6 more than 350,
// giving 0x3F. A second equal result is not programmed again. CCM and the override skip the
// thresholds' result and program all ones on each call, so the saving applies to the normal ACM
// case alone.
TEST_F(AcmMonitor, UnchangedBitmapCallsNothingButCcmAndOverrideCallEveryTime) {
    Monitor(300);
    Monitor(300);
    EXPECT_EQ(Rx1()->m_maps.size(), 1u);
    Rx1()->m_acm = false;
    Monitor(300);
    Monitor(300);
    Rx1()->m_acm = true;
    Rx1()->m_override_acm_mon = true;
    Monitor(300);
    EXPECT_EQ(Rx1()->m_maps, (std::vector<uint32_t>{0x3Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    Rx1()->m_override_acm_mon = false;
    // Without PL frame lock the map is programmed as 0, again on each call. The flag here belongs
    // to the controller's own lock query, not to the neighbours' one that the false-lock tests
    // change.
    Rx1()->m_pl_lock = false;
    Monitor(300);
    Monitor(300);
    EXPECT_EQ(Rx1()->m_maps.size(), 6u);
    EXPECT_EQ(Rx1()->m_maps.back(), 0u);
}

// 1f has bit 4 as its highest, so indexes 0 to 4 are asked, five in all, and the loop stops there
// even though the SNR would pass every threshold.
TEST_F(AcmMonitor, OnlyUpToTheHighestAllowedModcodIsAsked) {
    Set(Opts(), "REMOTE_DEFINITION", "allowed_modcod_bitmap", "1f");
    Rx1()->ReloadDfoe(&Opts());
    TheNeighbours().m_threshold_asks = 0;
    Monitor(5000);
    EXPECT_EQ(TheNeighbours().m_threshold_asks, 5u);
    EXPECT_EQ(Rx1()->m_maps.back(), 0x1Fu);
}

// The second path marks itself busy and the first path's monitor must return before asking for a
// threshold or programming a map. Not even a zero map is sent, so the active MODCODs stay as they
// were.
TEST_F(AcmMonitor, BusyGuardDoesNothing) {
    Rx2()->Activity().SetDemodReady(false);  // the second path reprogramming the shared chips
    Monitor(5000);
    EXPECT_TRUE(Rx1()->m_maps.empty());
    EXPECT_EQ(TheNeighbours().m_threshold_asks, 0u);
}

// Both controllers of a board reach one guard state, so a flag cleared through one path makes the
// other busy. The tuner flag alone is enough to do that; the ACM and false-lock tests use the
// demodulator flag.
TEST_F(RxCtrlTest, GuardIsSharedByTheBoardsPathsAndDisabledWithoutASecond) {
    Start();
    EXPECT_TRUE(Rx1()->Activity().IsIdle());
    EXPECT_EQ(Rx1()->Activity().GetHandle(), Rx2()->Activity().GetHandle());
    EXPECT_NE(Rx1()->Activity().GetHandle(), 0u);
    Rx1()->Activity().SetTunerReady(false);
    EXPECT_FALSE(Rx2()->Activity().IsIdle());
    Rx1()->Activity().SetTunerReady(true);
    EXPECT_TRUE(Rx2()->Activity().IsIdle());

    // With a single path there is nobody to share the chips with. The guard is disabled and
    // reports idle even after the demodulator is marked not ready, so the first path can never be
    // blocked by it.
    Start(6, false);
    ASSERT_EQ(Rx2(), nullptr);
    EXPECT_FALSE(Rx1()->Activity().IsEnabled());
    Rx1()->Activity().SetDemodReady(false);
    EXPECT_TRUE(Rx1()->Activity().IsIdle());
}

// Sets up a locked first path whose carrier offset may reach half of the symbol rate plus
// acquisition range, here 505000 Hz, before the lock counts as false.
class FalseLock : public RxCtrlTest {
  protected:
    void SetUp() override {
        Start();
        Rx1()->m_false_lock_monitor = true;
        Rx1()->m_effective_symbol_rate = 1000000;
        Rx1()->m_acq_range = 10000;  // limit (1000000 + 10000) / 2 = 505000
        Rx1()->m_acq_state = Dvbs2RxCtrl::NCR_LOCK;
    }
    // Each event is one step of the countdown.
    void Tick(int count) {
        for (int i = 0; i < count; ++i)
            m_board->Send(E_Event_MonitorFalseLock, DEV_RX1_RXCTRL, nullptr);
    }
};

// An offset just 1 Hz past the limit, and negative, must kick, so the size of the offset is
// compared and not its sign. The first 15 ticks only bring the countdown to 0 without asking for
// the lock; the 16th does the check, returns the state machine to its start and sets the wait to
// 60.
TEST_F(FalseLock, CountsDownFifteenThenKicksAndWaitsSixty) {
    Rx1()->m_carrier_offset = -505001;
    Tick(15);
    EXPECT_EQ(Rx1()->m_false_lock_countdown, 0u);
    EXPECT_EQ(TheNeighbours().Count(E_Event_GetPLFrameLock), 0u);
    Tick(1);
    EXPECT_EQ(Rx1()->m_acq_state, Dvbs2RxCtrl::DEMOD_INIT);
    EXPECT_EQ(Rx1()->m_demod_kick_count, 1u);
    EXPECT_EQ(Rx1()->m_false_lock_countdown, 60u);
    EXPECT_TRUE(TraceRecorder::Has(4, "MonitorFalseLock Kick Demod after 60 seconds\r\n"));
    // Within the limit after the kick's wait: back to checks every 15.
    Rx1()->m_carrier_offset = 505000;
    // Sixty ticks empty the longer wait and the 61st checks. An offset equal to the limit is still
    // accepted, so nothing is kicked and the normal interval of 15 returns.
    Tick(61);
    EXPECT_EQ(Rx1()->m_false_lock_countdown, 15u);
    EXPECT_EQ(Rx1()->m_demod_kick_count, 1u);
}

// While the PL frame is unlocked the countdown stays at 0, so each tick asks for the lock again.
// The stopped, switched-off and busy ticks must not rearm it either: the last tick kicks at once,
// which it could not do if one of them had started a new wait.
TEST_F(FalseLock, UnlockedRepeatsStoppedOffAndBusyDoNothing) {
    Rx1()->m_carrier_offset = 900000;
    Rx1()->m_false_lock_countdown = 0;
    TheNeighbours().m_pl_lock = 0;
    Tick(3);
    EXPECT_EQ(TheNeighbours().Count(E_Event_GetPLFrameLock), 3u);
    EXPECT_EQ(Rx1()->m_false_lock_countdown, 0u);
    TheNeighbours().m_pl_lock = 1;
    Rx1()->m_stopped = true;
    Tick(1);
    EXPECT_EQ(Rx1()->m_demod_kick_count, 0u);
    EXPECT_EQ(Rx1()->m_acq_state, Dvbs2RxCtrl::NCR_LOCK);
    Rx1()->m_stopped = false;
    Rx1()->m_false_lock_monitor = false;
    Tick(1);
    EXPECT_EQ(Rx1()->m_demod_kick_count, 0u);
    Rx1()->m_false_lock_monitor = true;
    Rx2()->Activity().SetDemodReady(false);
    Tick(1);
    EXPECT_EQ(Rx1()->m_demod_kick_count, 0u);
    Rx2()->Activity().SetDemodReady(true);
    Tick(1);
    EXPECT_EQ(Rx1()->m_demod_kick_count, 1u);
}

// A receiver that is not enabled is retuned and started without a stop before it; an enabled one
// is stopped first. While the guard is busy the new frequency is not even stored, so the field
// keeps matching what was last tuned, here 1300000000.
TEST_F(RxCtrlTest, SetRxFrequencyStopsOnlyAnEnabledReceiver) {
    Start();
    EventArgs::Word hz{1200000000};
    ASSERT_TRUE(m_board->Send(E_Event_SetRxFreq, DEV_RX1_RXCTRL, &hz));
    EXPECT_EQ(Rx1()->m_rx_frequency, 1200000000u);
    EXPECT_EQ(Rx1()->TakeCalls(), (Calls{"RestartSearch", "TuneToRxFrequency", "StartDemod"}));
    EXPECT_TRUE(TraceRecorder::Has(3, "SetRxFrequency freq=1200000000\n"));
    m_board->Config(DEV_RX1_RXCTRL)->m_enabled = true;
    Rx1()->SetRxFrequency(1300000000);
    EXPECT_EQ(Rx1()->TakeCalls(),
              (Calls{"StopDemod", "RestartSearch", "TuneToRxFrequency", "StartDemod"}));
    Rx2()->Activity().SetDemodReady(false);
    Rx1()->SetRxFrequency(1400000000);
    EXPECT_EQ(Rx1()->m_rx_frequency, 1300000000u);
    EXPECT_TRUE(Rx1()->TakeCalls().empty());
    EXPECT_TRUE(TraceRecorder::Has(
        3, "Demod/tuner reprogramming activity in progress, please try again\n"));
}

// The first path programs the chips at once, in the order listed: NCR DAC, TS line reset,
// demodulator programming, then its init. The retune lands in the other log, so its place among
// these events is not checked here.
TEST_F(RxCtrlTest, FirstPathKickRetunesResetsTheTsLineAndRestartsTheDemod) {
    Start();
    Rx1()->m_symbol_rate = 5000000;
    Rx1()->m_acm = true;
    Rx1()->m_rolloff = 0.25f;
    ASSERT_TRUE(m_board->Send(E_Event_GetDemodKick, DEV_RX1_RXCTRL, nullptr));
    EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_SetNcrDac, DEV_RX1_HESTRAL},
                                              {E_Event_FESTV0900ResetTSLine, DEV_RX1_STV0900},
                                              {E_Event_ProgramDemod, DEV_RX1_STV0900},
                                              {E_Event_FESTV0900Init, DEV_RX1_STV0900}}));
    EXPECT_EQ(Rx1()->TakeCalls(), Calls{"TuneToRxFrequency"});
    // The init record carries the controller's current settings, so they must be in place before
    // the kick. It also hands over the guard's handle, the same value on both paths of the board.
    const EventArgs::DemodInit& init = TheNeighbours().m_init;
    EXPECT_EQ(init.m_symbol_rate, 5000000u);
    EXPECT_EQ(init.m_acm, 1);
    EXPECT_FLOAT_EQ(init.m_rolloff, 0.25f);
    EXPECT_EQ(init.m_activity, Rx1()->Activity().GetHandle());
    EXPECT_EQ(Rx1()->m_acq_state, Dvbs2RxCtrl::DEMOD_SEARCH);
    EXPECT_EQ(m_board->Config(DEV_RX1_RXCTRL)->m_kicks, 1u);
}

// The second path must not touch the shared chips inside the kick. Only its NCR DAC is set
// directly; the parameters are stored in the guard and the tuner and demodulator work is queued
// for the event loop.
TEST_F(RxCtrlTest, SecondPathKickHandsTheParametersToTheGuardAndQueuesBothActivities) {
    Start();
    Rx2()->m_symbol_rate = 7000000;
    Rx2()->m_rx_frequency = 1100000000;
    Rx2()->m_rx2_port_enable = true;
    Rx2()->m_effective_symbol_rate = 7000000;
    Rx2()->SetNcoPlacement(false, 2000000);  // offset 2 MHz + 3.5 MHz
    ASSERT_TRUE(m_board->Send(E_Event_GetDemodKick, DEV_RX2_RXCTRL, nullptr));
    EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_SetNcrDac, DEV_RX2_HESTRAL}}));
    const Dvbs2RxActivity& guard = Rx2()->Activity();
    EXPECT_EQ(guard.DemodSymbolRate(), 7000000u);
    EXPECT_EQ(guard.TuneRxFrequency(), 1100000000u);
    EXPECT_TRUE(guard.TuneSecondPort());
    // The tuner is placed below the wanted carrier by the NCO offset: 1100000000 - (2000000 +
    // 3500000) = 1094500000 Hz.
    EXPECT_EQ(guard.TuneFrequency(), 1100000000u - 5500000u);
    EXPECT_TRUE(Rx2()->TunerActivity()->IsQueued());
    EXPECT_TRUE(Rx2()->DemodActivity()->IsQueued());
    EXPECT_EQ(m_board->Config(DEV_RX2_RXCTRL)->m_kicks, 1u);
    // The loop does not run in this test, so the queued callbacks are invoked by hand. A true
    // result means the step is done.
    EXPECT_TRUE(Rx2()->TunerActivity()->m_callback.invoke());
    EXPECT_TRUE(Rx2()->DemodActivity()->m_callback.invoke());
    EXPECT_EQ(Rx2()->TakeCalls(), (Calls{"TunerActivity", "DemodActivity"}));
    // The loop is shared by the whole process, so the test takes its two activities out again
    // before the board that owns them is destroyed.
    GlobalEventLoop().RemoveActivity(Rx2()->TunerActivity());
    GlobalEventLoop().RemoveActivity(Rx2()->DemodActivity());
}

// The repeater is switched on and off once, then on again for the tuner access, and off after the
// offset has been read. Both the programming and the offset query fall inside the second window.
TEST_F(RxCtrlTest, ProgramTunerTogglesTheRepeaterAroundItsWait) {
    Start(4, false);
    // Records waits while it is in scope, so it has to exist before the tuner is programmed.
    RecordedWaits waits;
    Rx1()->m_rx_frequency = 1450000000;
    Rx1()->m_symbol_rate = 20000000;
    Rx1()->m_rolloff = 0.2f;
    // The offset is cut towards zero when it is stored as whole Hz: -1234.9 becomes -1234, not
    // -1235.
    TheNeighbours().m_pgm_offset = -1234.9;
    TheNeighbours().m_tuner_result = 1;
    EXPECT_EQ(Rx1()->ProgramTuner(1449000000), 1);
    EXPECT_EQ(RecordedWaits::Waits(), std::vector<uint32_t>{3});
    EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_EnableI2CRep, DEV_RX1_STV0900},
                                              {E_Event_DisableI2CRep, DEV_RX1_STV0900},
                                              {E_Event_EnableI2CRep, DEV_RX1_STV0900},
                                              {E_Event_ProgramTuner, DEV_RX1_STB6100},
                                              {E_Event_GetPgmOffset, DEV_RX1_STB6100},
                                              {E_Event_DisableI2CRep, DEV_RX1_STV0900}}));
    const EventArgs::TuneRequest& tune = TheNeighbours().m_tune;
    EXPECT_EQ(tune.m_rx_frequency, 1450000000u);
    EXPECT_EQ(tune.m_tune_frequency, 1449000000u);
    EXPECT_EQ(tune.m_result, 0);  // cleared before the tuner answers
    EXPECT_EQ(tune.m_symbol_rate, 20000000u);
    EXPECT_EQ(tune.m_bb_gain, 12u);
    EXPECT_STREQ(tune.m_standard, "dvbs2");
    EXPECT_FLOAT_EQ(tune.m_rolloff, 0.2f);
    EXPECT_EQ(Rx1()->m_tuner_offset, -1234);
}

TEST_F(RxCtrlTest, LpfCutoffAndNcoOffset) {
    Start();
    EXPECT_EQ(Rx1()->GetLpfCutoff(1000000, 3000001, false, 0), 3125000u);  // (1e6 + 1500000) * 1.25
    EXPECT_EQ(Rx1()->GetLpfCutoff(0, 10000000, false, 500000), 8000000u);
    // The harmonic case comes out higher than the line above by exactly the tune step, 500000 Hz.
    EXPECT_EQ(Rx1()->GetLpfCutoff(0, 10000000, true, 500000), 8500000u);
    // A centred NCO has no offset, whatever the symbol rate is.
    EXPECT_EQ(Rx1()->GetNcoOffset(), 0u);
    // Off centre, the offset is the guard band plus half the effective symbol rate, rounded down:
    // 100 + 1500000. The configured symbol rate plays no part.
    Rx1()->m_effective_symbol_rate = 3000001;
    Rx1()->SetNcoPlacement(false, 100);
    EXPECT_EQ(Rx1()->GetNcoOffset(), 1500100u);
}

// The demodulator reports tenths of a dB, so 125 reads as 12.5, while the running average is kept
// in hundredths. Without a lock, or while the guard is busy, the answer is -100.0 and the raw
// value is set to 0; callers must take -100.0 as no reading.
TEST_F(RxCtrlTest, SnrReadingsAndTheirNoValue) {
    Start();
    TheNeighbours().m_raw_snr = 77;
    TheNeighbours().m_snr_tenths = 125;
    uint32_t raw = 9;
    EXPECT_FLOAT_EQ(Rx1()->GetSnrWithRaw(raw), 12.5f);
    EXPECT_EQ(raw, 77u);
    EXPECT_FLOAT_EQ(Rx1()->GetSnrDb(raw), 12.5f);
    Rx1()->m_demod_locked = 0;
    EXPECT_FLOAT_EQ(Rx1()->GetSnrWithRaw(raw), -100.0f);
    EXPECT_EQ(raw, 0u);
    TheNeighbours().m_pl_lock = 0;
    EXPECT_FLOAT_EQ(Rx1()->GetSnrDb(raw), -100.0f);
    TheNeighbours().m_pl_lock = 1;
    Rx1()->m_demod_locked = 1;
    Rx2()->Activity().SetDemodReady(false);
    // A stale value is planted so that the later check for 0 proves the output was overwritten.
    raw = 9;
    EXPECT_FLOAT_EQ(Rx1()->GetSnrWithRaw(raw), -100.0f);
    EXPECT_FLOAT_EQ(Rx1()->GetSnrDb(raw), -100.0f);
    EXPECT_EQ(raw, 0u);
    // The busy guard turns the lock query into 0 although the demodulator still reports lock, and
    // the averaged SNR, which depends on that lock, falls back to -100.0 with it.
    EXPECT_EQ(Rx1()->QueryPlFrameLock(), 0);
    EXPECT_FLOAT_EQ(Rx1()->GetAveragedSnrDb(), -100.0f);
    Rx2()->Activity().SetDemodReady(true);
    int32_t average = 1234;
    m_board->Send(E_Event_UpdateAveSNR, DEV_RX1_RXCTRL, &average);
    EXPECT_FLOAT_EQ(Rx1()->GetAveragedSnrDb(), 12.34f);
}

// The average of -250 hundredths is returned as -2.5 dB with a raw value of 0, and the demodulator
// is never asked. No carrier lock is needed for this reading.
TEST_F(RxCtrlTest, SnrIsTheAverageOnABoardWithoutTheDemodulatorDevice) {
    Start(1, false);  // the Yltra path has its own demodulator, no STV0900 device
    int32_t average = -250;
    m_board->Send(E_Event_UpdateAveSNR, DEV_RX1_RXCTRL, &average);
    uint32_t raw = 9;
    EXPECT_FLOAT_EQ(Rx1()->GetSnrWithRaw(raw), -2.5f);
    EXPECT_EQ(raw, 0u);
    EXPECT_EQ(TheNeighbours().Count(E_Event_FESTV0900CarrierGetSNR), 0u);
}

// Each read takes the demodulator's count as the delta and resets it, so 5 and then 3 add up to 8.
// Without the reset the first 5 would be counted again in the second read.
TEST_F(RxCtrlTest, CrcErrorsAccumulateAndResetTheDemodCounter) {
    Start();
    uint32_t delta = 0, total = 0;
    TheNeighbours().m_crc_errors = 5;
    Rx1()->GetCrcErrorCounts(delta, total);
    TheNeighbours().m_crc_errors = 3;
    Rx1()->GetCrcErrorCounts(delta, total);
    EXPECT_EQ(delta, 3u);
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(TheNeighbours().Count(E_Event_FESTV0900ResetBBFrameCRCErrors), 2u);
    Rx2()->Activity().SetDemodReady(false);
    Rx1()->GetCrcErrorCounts(delta, total);
    EXPECT_EQ(delta, 0u);
    EXPECT_EQ(total, 0u);
    // The busy reply of two zeros goes to the caller only; the stored total survives and counting
    // goes on from 8.
    EXPECT_EQ(Rx1()->m_crc_errors, 8u);
}

TEST_F(RxCtrlTest, ReplyEventsAndTheBaseCodes) {
    Start();
    Rx1()->m_rx_frequency = 987654321;
    Rx1()->m_symbol_rate = 4000000;
    Rx1()->m_demod_unlock_count = 6;
    Rx1()->m_ncr_lost_count = 7;
    Rx1()->m_demod_timeout = 8;
    Rx1()->m_active_modcods = 0x55;
    struct Case {
        uint32_t m_code;
        uint32_t m_value;
    };
    const Case words[] = {{E_Event_GetRxFreq, 987654321}, {E_Event_GetRxSR, 4000000},
                          {E_Event_GetPLLostCount, 6},    {E_Event_GetTDMLstCount, 7},
                          {E_Event_GetDemodTimeout, 8},   {E_Event_GetModCodMap, 0x55},
                          {E_Event_RxGetBitRate, 0},      {E_Event_GetNcrRefClkDAC, 1}};
    for (const Case& c : words) {
        // Seeded with a value no case expects, so that even the bit rate's 0 must have been
        // written by the handler.
        EventArgs::Word reply{0xDEAD};
        ASSERT_TRUE(m_board->Send(c.m_code, DEV_RX1_RXCTRL, &reply)) << c.m_code;
        EXPECT_EQ(reply.m_value, c.m_value) << c.m_code;
    }
    // The two PWM events use opposite senses: setting 1 selects the console, after which the mode
    // query answers 0, and 1 means PWM.
    EventArgs::Byte pwm{9};
    m_board->Send(E_Event_GetPWMMode, DEV_RX1_RXCTRL, &pwm);
    EXPECT_EQ(pwm.m_value, 1);
    EventArgs::Byte console{1};
    m_board->Send(E_Event_SetPWMDMode, DEV_RX1_RXCTRL, &console);
    m_board->Send(E_Event_GetPWMMode, DEV_RX1_RXCTRL, &pwm);
    EXPECT_EQ(pwm.m_value, 0);
    EventArgs::FloatReply rolloff{0.15f};
    m_board->Send(E_Event_SetRollOff, DEV_RX1_RXCTRL, &rolloff);
    // Cleared before reading back, so the value must come from the controller and not from the
    // record that was sent.
    rolloff.m_value = 0;
    m_board->Send(E_Event_GetRollOff, DEV_RX1_RXCTRL, &rolloff);
    EXPECT_FLOAT_EQ(rolloff.m_value, 0.15f);
    EventArgs::Byte inversion{1};
    m_board->Send(E_Event_SetRxSpectralInv, DEV_RX1_RXCTRL, &inversion);
    inversion.m_value = 0;
    m_board->Send(E_Event_GetRxSpectralInv, DEV_RX1_RXCTRL, &inversion);
    EXPECT_EQ(inversion.m_value, 1);
    EventArgs::FloatReply power;
    m_board->Send(E_Event_GetRxPwr, DEV_RX1_RXCTRL, &power);
    EXPECT_FLOAT_EQ(power.m_value, -45.5f);
    EventArgs::Word symbols{3000000};
    m_board->Send(E_Event_RxSetSymbolRate, DEV_RX1_RXCTRL, &symbols);
    m_board->Send(E_Event_RxOn, DEV_RX1_RXCTRL, nullptr);
    m_board->Send(E_Event_RxOff, DEV_RX1_RXCTRL, nullptr);
    m_board->Send(E_Event_CheckAcqStatus, DEV_RX1_RXCTRL, nullptr);
    m_board->Send(E_Event_CheckTSFifoStatus, DEV_RX1_RXCTRL, nullptr);
    EXPECT_EQ(Rx1()->TakeCalls(), (Calls{"SetSymbolRate 3000000", "StartDemod", "StopDemod",
                                         "CheckAcqStatus", "CheckTSFifoStatus"}));
    Testing::TestTimerManager manager;
    EventArgs::TimerManager record{&manager};
    ASSERT_TRUE(m_board->Send(E_Event_SetMgr, DEV_RX1_RXCTRL, &record));
    EXPECT_EQ(Rx1()->GetManager(), &manager);
    // A code that neither the controller nor its base handles is reported as false.
    EXPECT_FALSE(m_board->Send(E_Event_LoadHestral, DEV_RX1_RXCTRL, nullptr));
}

// The timeout is passed on to the common device as a single tick event, with no chip access.
TEST_F(RxCtrlTest, TickTellsTheFacade) {
    Start();
    Rx1()->OnTimeout(0);
    EXPECT_EQ(TheNeighbours().Take(), (Events{{E_Event_TimerTick, DEV_COMMON_EXT}}));
}

// ---- Console ----

class RxConsole : public RxCtrlTest {
  protected:
    // The command table is emptied before the board registers its own commands, so leftovers from
    // elsewhere cannot answer a line.
    void SetUp() override {
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Start();
        m_board->m_board->RegisterCommands();
        Rx1()->m_rx_frequency = 1450500000;
        Rx2()->m_rx_frequency = 1200000000;
        Rx1()->m_symbol_rate = 10000000;
        Rx2()->m_symbol_rate = 2000000;
    }
    // The session goes first because it holds a pointer to the transport and its commands act on
    // the board. The password check is process-wide and has to be reset for later tests.
    void TearDown() override {
        m_session.reset();
        Console::SetPasswordCheck(nullptr);
        RxCtrlTest::TearDown();
    }
    // Replaces the current session, which lets a test change user or debug mode halfway. The
    // password is arbitrary since the fixture accepts every login, and the login output is thrown
    // away so that the next reply stands alone.
    void LogIn(const char* user, bool debug = false) {
        m_session = std::make_unique<Console::Session>(nullptr, &m_transport, Console::Mode::kPlain,
                                                       true, "t");
        m_session->Start();
        Console::Testing::Type(*m_session, std::string(user) + "\nx\n");
        m_session->SetDebugMode(debug);
        m_transport.Take();
    }
    std::string Run(const std::string& line) {
        return Console::Testing::RunLine(*m_session, m_transport, line);
    }

    // Must stay declared before the session, which keeps its address and is thus destroyed first.
    Console::Testing::FakeTransport m_transport;
    std::unique_ptr<Console::Session> m_session;
};

// The argument is in MHz and is stored in Hz, so 4294.967295 is the largest that fits 32 bits; it
// prints as 4294.9673 after rounding to four decimals. The ordinary user may only read: a number
// or "help" brings a shorter usage line and the frequency stays.
TEST_F(RxConsole, FreqOnBothPathsAndLevels) {
    LogIn("admin");
    EXPECT_EQ(Run("rx freq"), "Rx Frequency = 1450.5000 MHz\n");
    EXPECT_EQ(Run("rx2 freq"), "Rx2 Frequency = 1200.0000 MHz\n");
    EXPECT_EQ(Run("rx freq help"), "Usage: rx freq <freq(MHz)>\n");
    EXPECT_EQ(Run("rx2 freq help"), "Usage: rx2 freq <freq(MHz)>\n");
    EXPECT_EQ(Run("rx freq 1450.5"), "Rx Frequency = 1450.5000 MHz\n");
    EXPECT_EQ(Rx1()->m_rx_frequency, 1450500000u);
    EXPECT_EQ(Run("rx2 freq 1100.25"), "Rx2 Frequency = 1100.2500 MHz\n");
    EXPECT_EQ(Rx2()->m_rx_frequency, 1100250000u);
    EXPECT_EQ(Run("rx freq 4294.967295"), "Rx Frequency = 4294.9673 MHz\n");
    EXPECT_EQ(Rx1()->m_rx_frequency, 4294967295u);
    // Words that do not parse and frequencies beyond 32 bits of Hz change nothing.
    for (const char* word : {"abc", "12x", "-1", "4294.967296", "nan", "inf"}) {
        EXPECT_EQ(Run(std::string("rx freq ") + word), "Usage: rx freq <freq(MHz)>\n") << word;
        EXPECT_EQ(Rx1()->m_rx_frequency, 4294967295u) << word;
    }
    LogIn("user");
    EXPECT_EQ(Run("rx freq 1000"), "Usage: rx freq\n");
    EXPECT_EQ(Run("rx freq help"), "Usage: rx freq\n");
    EXPECT_EQ(Rx1()->m_rx_frequency, 4294967295u);
    EXPECT_EQ(Run("rx2 freq"), "Rx2 Frequency = 1100.2500 MHz\n");
}

// Numbers may be decimal or 0x hexadecimal, and the whole word has to parse, so "12q" and "-5"
// change nothing. The replies are compared exactly, including their spelling and the blank after
// the ground delay that is read back.
TEST_F(RxConsole, SymrateAndGroundDelay) {
    LogIn("admin", true);
    Rx1()->m_ground_delay = 250;
    EXPECT_EQ(Run("rx symrate"), "Rx Symrate = 10000000 sym/s\n");
    EXPECT_EQ(Run("rx2 symrate"), "Rx2 Symrate = 2000000 sym/s\n");
    EXPECT_EQ(Run("rx symrate help"), "Usage: rx symrate\n");
    EXPECT_EQ(Run("rx symrate 0x100"), "Rx SymbolRate = 256 sym/s\n");
    EXPECT_EQ(Run("rx2 symrate 3000000"), "Rx2 SymbolRate = 3000000 sym/s\n");
    EXPECT_EQ(Run("rx symrate fast"), "Usage: rx symrate\n");
    EXPECT_EQ(Run("rx symrate -5"), "Usage: rx symrate\n");
    EXPECT_EQ(Rx1()->m_symbol_rate, 256u);
    EXPECT_EQ(Run("rx grounddelay"), "Rx Ground Delay = 250 \n");
    EXPECT_EQ(Run("rx grounddelay help"), "Usage: rx groundelay <value>\n");
    EXPECT_EQ(Run("rx2 grounddelay 0x10"), "Rx2 Ground Delay = 16\n");
    EXPECT_EQ(Rx2()->m_ground_delay, 16u);
    EXPECT_EQ(Run("rx grounddelay 12q"), "Usage: rx groundelay <value>\n");
    EXPECT_EQ(Rx1()->m_ground_delay, 250u);
    // The ground delay command exists only in debug mode; the same admin without it gets the
    // unknown-command reply.
    LogIn("admin", false);
    EXPECT_NE(Run("rx grounddelay").find("Unknown"), std::string::npos);
}

// A single wrong word is answered with a usage line that names the receiver's present state: "off"
// while it is disabled, "on" once it is enabled. Matching is case-sensitive, so "On" counts as a
// wrong word and starts nothing.
TEST_F(RxConsole, EnableForms) {
    LogIn("admin");
    EXPECT_EQ(Run("rx enable"), "Usage: rx enable on/off\n");
    EXPECT_EQ(Run("rx enable help"), "Usage: rx enable on/off\n");
    EXPECT_EQ(Run("rx enable on off"), "Usage: rx enable on/off\n");
    EXPECT_EQ(Run("rx enable maybe"), "Usage: rx enable off\n");
    m_board->Config(DEV_RX2_RXCTRL)->m_enabled = true;
    EXPECT_EQ(Run("rx2 enable maybe"), "Usage: rx2 enable on\n");
    EXPECT_EQ(Run("rx enable on"), "");
    EXPECT_EQ(Run("rx2 enable off"), "");
    EXPECT_EQ(Run("rx enable On"), "Usage: rx enable off\n");
    EXPECT_EQ(Rx1()->TakeCalls(), Calls{"StartDemod"});
    EXPECT_EQ(Rx2()->TakeCalls(), Calls{"StopDemod"});
}

// Switching on is refused until "enable" has been given, and the refusal sends no pointing event.
// "disable" withdraws the permission, so the next "on" is refused again. Unlike the enable
// command, these words are matched in either case.
TEST_F(RxConsole, PointingNeedsEnableFirst) {
    LogIn("admin");
    TheNeighbours().Clear();
    EXPECT_EQ(Run("rx pointing on"),
              "rx pointing command disabled.\nuse \"rx pointing enable first\" & then \"rx "
              "pointing on\" to enable command\n\nPlease make sure the Tx cable is removed from "
              "the BUC \r\n and that the antenna azimuth is at least 20 degrees from the "
              "proposed angle\n");
    EXPECT_EQ(TheNeighbours().Count(E_Event_SetPointing), 0u);
    EXPECT_EQ(Run("rx pointing"), "pointing = off\n");
    EXPECT_EQ(Run("rx pointing ENABLE"),
              "Please make sure the Tx cable is removed from the BUC \r\n and that the antenna "
              "azimuth is at least 20 degrees from the proposed angle\n");
    EXPECT_EQ(Run("rx pointing On"), "pointing = on\n");
    EXPECT_EQ(TheNeighbours().Count(E_Event_SetPointing), 1u);
    EXPECT_EQ(Run("rx2 pointing off"), "pointing = off\n");
    EXPECT_EQ(Run("rx pointing disable"), "");
    EXPECT_EQ(Run("rx pointing on"),
              "rx pointing command disabled.\nuse \"rx pointing enable first\" & then \"rx "
              "pointing on\" to enable command\n\nPlease make sure the Tx cable is removed from "
              "the BUC \r\n and that the antenna azimuth is at least 20 degrees from the "
              "proposed angle\n");
    EXPECT_EQ(TheNeighbours().m_pointing, 0);
    EXPECT_EQ(Run("rx pointing sideways"), "usage: pointing [enable|disable|on|off]\n");
}

// The mode changes the reminder as well: under console control it no longer mentions the Tx cable
// and keeps just the azimuth warning. Setting a mode prints nothing, and an unknown one brings the
// longer usage text.
TEST_F(RxConsole, PointingMode) {
    LogIn("admin");
    EXPECT_EQ(Run("rx pointing mode"), "Pointing mode is PWM\n");
    EXPECT_EQ(Run("rx pointing mode Console"), "");
    EXPECT_EQ(Run("rx pointing mode"), "Pointing mode is Console\n");
    EXPECT_EQ(Run("rx pointing enable"),
              "Please make sure the antenna azimuth is at least 20 degrees from the proposed "
              "angle\n");
    EXPECT_EQ(Run("rx pointing mode pwm"), "");
    EXPECT_FALSE(Rx1()->m_pointing_by_console);
    EXPECT_EQ(Run("rx2 pointing mode dish"),
              "usage: pointing [enable|disable|on|off|mode <pwm,console>]\n");
}

// The guard is asked before the arguments are looked at, so reading a value is refused just like
// changing it, on both paths. The session is in debug mode because the list includes the ground
// delay command. The false-lock switch is only a flag and needs no chip, so it still answers.
TEST_F(RxConsole, BusyGuardRefusesEveryCommandButFlm) {
    LogIn("admin", true);
    Rx2()->Activity().SetDemodReady(false);
    const std::string busy = "Demod/tuner reprogramming activity in progress, please try again\n";
    for (const char* line : {"rx freq", "rx freq 1000", "rx symrate", "rx enable on",
                             "rx grounddelay", "rx pointing on", "rx2 freq"})
        EXPECT_EQ(Run(line), busy) << line;
    EXPECT_EQ(Run("rx flm"), "Rx False Lock Monitor: off\n");
    EXPECT_TRUE(Rx1()->TakeCalls().empty());
}

// The false-lock switch is kept per path: turning it on for the first leaves the second off. Power
// is printed with two decimals from each controller's own reading.
TEST_F(RxConsole, FlmAndPower) {
    LogIn("admin");
    EXPECT_EQ(Run("rx flm"), "Rx False Lock Monitor: off\n");
    EXPECT_EQ(Run("rx flm on"), "");
    EXPECT_TRUE(Rx1()->m_false_lock_monitor);
    EXPECT_EQ(Run("rx2 flm"), "Rx2 False Lock Monitor: off\n");
    EXPECT_EQ(Run("rx flm maybe"), "Usage: rx flm on/off\n");
    EXPECT_EQ(Run("rx flm off"), "");
    EXPECT_FALSE(Rx1()->m_false_lock_monitor);
    EXPECT_EQ(Run("rx power"), "Rx Power = -45.50 dBm\n");
    Rx2()->m_power = -60.0f;
    EXPECT_EQ(Run("rx2 power"), "Rx2 Power = -60.00 dBm\n");
}

}  // namespace
}  // namespace Morvane

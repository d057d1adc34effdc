/*
 * Drives the monitor one OnTimer call at a time against scripted peers and checks its states,
 * timer periods, trace lines and carfreq1 writes. The fixture installs the fake peers, starts a
 * board and reloads it with the monitor enabled; a test then sets the peers' answers, activates,
 * ticks and compares. Answers and recorded requests meet in one process-wide Peers object that
 * SetUp resets. Tick counts matter: after entering Initiated, Stability, Coarse Correction or
 * Synchronization the first tick only settles, so an answer changed one tick early or late tests
 * something else.
 */
#include "rx/gd_comp_monitor.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "rx/rx_test_support.h"

namespace Morvane {
namespace {

using Testing::RecordingWritable;
using Testing::RxBoard;
using Testing::TraceRecorder;

// The demodulator, receive controller and soft processor as the monitor sees them.
struct Peers {
    // The defaults describe a good link: locks held, no fine offset, SNR above the -1.5 floor, and
    // 100 frames, which is exactly the smallest count that passes with bbframe_count_per_poll at
    // 20.
    uint8_t m_pl = 1;
    uint8_t m_carrier = 1;
    uint8_t m_crc = 1;
    // One entry is used up per fine-offset query, whatever state asks. Stability queries the
    // offset too, so tests fill the script only after the monitor has reached a correcting state.
    std::deque<int32_t> m_carfreq2_script;
    int32_t m_carfreq2 = 0;  // after the script
    // A set event overwrites this value, so corrections build on each other: 10000 becomes 9250,
    // and the next correction starts from 9250.
    int32_t m_carfreq1 = 10000;
    std::vector<int32_t> m_carfreq1_writes;
    float m_snr = 8.0f;
    uint32_t m_packets = 100;
    uint32_t m_crc8 = 0;
    uint32_t m_crc32 = 0;
    uint32_t m_inits = 0;
    uint32_t m_kicks = 0;
    // Holds the id of the peer that received the kick, not of its sender: the handler stores its
    // own m_id.
    uint32_t m_kick_from = 0;
};

// A function-local static because device creators are plain function pointers and cannot carry a
// pointer to the fixture. It outlives each test, so without the reset in SetUp writes and counts
// would leak into the next one.
Peers& ThePeers() {
    static Peers peers;
    return peers;
}

// One class plays all three peers. Each query is answered by writing into the record the caller
// passed, so the cast in a case must match the record type the monitor sends with that event.
class PeerDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        Peers& p = ThePeers();
        switch (event) {
            case E_Event_GetPLFrameLock:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = p.m_pl;
                // A query sent to the wrong peer is reported as unhandled, although the value has
                // been written by then. The SNR and packet queries check their addressee in the
                // same way.
                return m_id == DEV_RX1_STV0900;
            case E_Event_FESTV0900GetCarrierLock:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = p.m_carrier;
                return true;
            case E_Event_FESTV0900GetBBFrameCRCLock:
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = p.m_crc;
                return true;
            case E_Event_GetCarFreq2Val: {
                int32_t value = p.m_carfreq2;
                // front() on an empty deque is undefined, hence the test; once the script has run
                // out, the steady m_carfreq2 answers.
                if (!p.m_carfreq2_script.empty()) {
                    value = p.m_carfreq2_script.front();
                    p.m_carfreq2_script.pop_front();
                }
                static_cast<EventArgs::SignedWord*>(argument)->m_value = value;
                return true;
            }
            case E_Event_GetCarFreq1Val:
                static_cast<EventArgs::SignedWord*>(argument)->m_value = p.m_carfreq1;
                return true;
            case E_Event_SetCarFreq1Val:
                p.m_carfreq1 = static_cast<EventArgs::SignedWord*>(argument)->m_value;
                // Records a write even when it repeats the present value, so a correction by 0
                // leaves an entry as well.
                p.m_carfreq1_writes.push_back(p.m_carfreq1);
                return true;
            case E_Event_InitCompMonitor:
                ++p.m_inits;
                return true;
            case E_Event_GetSnr:
                static_cast<EventArgs::FloatReply*>(argument)->m_value = p.m_snr;
                return m_id == DEV_RX1_RXCTRL;
            case E_Event_GetHestralBBPktsRx:
                static_cast<EventArgs::Word*>(argument)->m_value = p.m_packets;
                return m_id == DEV_RX1_HESTRAL;
            case E_Event_GetHsrlCrcErrCnt: {
                auto* record = static_cast<EventArgs::CrcErrCount*>(argument);
                EXPECT_EQ(record->m_crc8, 0u);  // cleared by the sender
                record->m_crc8 = p.m_crc8;
                record->m_crc32 = p.m_crc32;
                return true;
            }
            case E_Event_GetDemodKick:
                EXPECT_EQ(argument, nullptr);
                ++p.m_kicks;
                p.m_kick_from = m_id;
                return true;
            default:
                return false;
        }
    }
};

Device* CreatePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new PeerDevice(owner, id, family);
}

using State = GdCompMonitorCtrl::State;

class GdcTest : public ::testing::Test {
  protected:
    // The creators are set before Start so that the board is built with the fakes. The options are
    // changed after Start and need the explicit Reload to take effect. The trace member joins
    // last, so lines from the set-up do not reach m_trace.
    void SetUp() override {
        ThePeers() = Peers();
        m_board = std::make_unique<RxBoard>(4, false);
        for (uint32_t id : {DEV_RX1_STV0900, DEV_RX1_HESTRAL, DEV_RX1_RXCTRL})
            BoardCtrl::SetDeviceCreator(id, &CreatePeer);
        BoardCtrl::SetDeviceCreator(DEV_RX1_GDC, &CreateGdCompMonitorDevice);
        ASSERT_TRUE(m_board->Start());
        Set("MODEM_PARAMETERS", "rx_symrate", "5000000");
        Set("GDC", "gdc_enable", "1");
        Reload();
        // Level 9 is above the level 5 of the "GdC is Deactivated" line, which a member at level 3
        // does not receive.
        Ctrl().TraceChannel().AddMember(9, &m_trace);
    }
    void TearDown() override {
        // The board must go while m_trace still exists, since its trace channel holds the address
        // of m_trace. Left to the destructor, the members would die in reverse order, m_trace
        // first.
        m_board.reset();
        ConsoleClearCommands();
    }
    // The cast is unchecked; it holds because SetUp registers CreateGdCompMonitorDevice for this
    // id.
    GdCompMonitorDevice& Device() {
        return *static_cast<GdCompMonitorDevice*>(m_board->m_board->GetDevice(DEV_RX1_GDC));
    }
    GdCompMonitorCtrl& Ctrl() { return *Device().Controller(); }
    void Set(const char* group, const char* key, const char* value) {
        m_board->m_options.GetGroup(group, true)->SetValue(key, value);
    }
    void Reload() { ASSERT_TRUE(Device().Reload(&m_board->m_options)); }
    void Activate() { ASSERT_TRUE(m_board->Send(E_Event_ActivateGdComp, DEV_RX1_GDC, nullptr)); }
    // Calls the handler directly, so one tick is one timer expiry whatever the period is. Periods
    // are checked separately through Period().
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) Ctrl().OnTimer();
    }
    int32_t Stat(const char* name) { return Ctrl().Stats().GetInt(name); }
    // From Initiated through one passing Stability evaluation.
    void ToCoarseCorrection() {
        // Activation restarts the monitor from any state these tests leave it in, so the helper
        // can be called twice in one test. A failed ASSERT here leaves only the helper, not the
        // calling test.
        Activate();
        Tick(2);  // settle, then the demodulator's monitor set-up
        ASSERT_EQ(Ctrl().GetState(), State::kStability);
        Tick(1 + 20);  // settle, then 20 polls to the evaluation
        ASSERT_EQ(Ctrl().GetState(), State::kCoarseCorrection);
    }

    std::unique_ptr<RxBoard> m_board;
    RecordingWritable m_trace;
};

TEST_F(GdcTest, DerivesLimitsFromTheSymbolRate) {
    // With 5 MHz, 150 ppm gives the tolerance 5 x 150 = 750 and 300 ppm the step 5 x 300 = 1500.
    // The poll counts are timeouts divided by the 250 ms poll period: 5000 / 250 = 20 and 1000 /
    // 250 = 4.
    EXPECT_EQ(Ctrl().m_coarse_limit, 150);
    EXPECT_EQ(Ctrl().m_fine_tolerance, 750);
    EXPECT_EQ(Ctrl().m_sweep_step, 1500);
    EXPECT_EQ(Ctrl().m_polls_per_evaluation, 20);
    EXPECT_EQ(Ctrl().m_polls_per_crc8_window, 4);

    // Rounded up; the symbol rate counts in whole MHz.
    Set("MODEM_PARAMETERS", "rx_symrate", "5999999");
    // 5999999 still counts as 5 MHz, so the tolerance stays 750. 5001 / 250 is just above 20 and
    // becomes 21; 900 / 250 = 3.6 becomes 4.
    Set("GDC", "plqm_evaluate_timeout", "5001");
    Set("GDC", "sync_crc8_timeout", "900");
    Reload();
    EXPECT_EQ(Ctrl().m_fine_tolerance, 750);
    EXPECT_EQ(Ctrl().m_polls_per_evaluation, 21);
    EXPECT_EQ(Ctrl().m_polls_per_crc8_window, 4);
}

TEST_F(GdcTest, ZeroDivisorsKeepTheirPreviousValue) {
    TraceRecorder trace;
    Set("GDC", "plqm_poll_timeout", "100");
    Reload();
    EXPECT_EQ(Ctrl().m_polls_per_evaluation, 50);
    // The fallback has to be the 100 of the previous reload, not the default 250; that is why the
    // evaluation stays at 5000 / 100 = 50 polls.
    Set("GDC", "plqm_poll_timeout", "0");
    Set("GDC", "gdc_poll_timeout", "-5");
    Set("GDC", "num_carfreq2_samples", "0");
    Reload();
    EXPECT_EQ(Ctrl().Params().GetInt("plqm_poll_timeout"), 100);
    EXPECT_EQ(Ctrl().Params().GetInt("gdc_poll_timeout"), 250);
    EXPECT_EQ(Ctrl().Params().GetInt("num_carfreq2_samples"), 2);
    EXPECT_EQ(Ctrl().m_polls_per_evaluation, 50);
    EXPECT_TRUE(TraceRecorder::Has(0, "GdCompMonitor: plqm_poll_timeout 0 refused, keeping 100\n"));
    EXPECT_TRUE(TraceRecorder::Has(0, "GdCompMonitor: gdc_poll_timeout -5 refused, keeping 250\n"));
    EXPECT_TRUE(
        TraceRecorder::Has(0, "GdCompMonitor: num_carfreq2_samples 0 refused, keeping 2\n"));
}

TEST_F(GdcTest, DisabledMonitorIgnoresActivation) {
    Set("GDC", "gdc_enable", "0");
    Reload();
    // Activate() also asserts that the event was handled: a disabled monitor accepts it and simply
    // stays Deactivated. Each later tick then traces one line and sends no set-up request.
    Activate();
    EXPECT_EQ(Ctrl().GetState(), State::kDeactivated);
    Tick(3);
    EXPECT_EQ(m_trace.Take(), "GdC is Deactivated\nGdC is Deactivated\nGdC is Deactivated\n");
    EXPECT_EQ(ThePeers().m_inits, 0u);
}

TEST_F(GdcTest, WalksFromInitiatedThroughCoarseCorrectionToSynchronization) {
    Activate();
    EXPECT_EQ(Ctrl().GetState(), State::kInitiated);
    EXPECT_EQ(Ctrl().Period(), 5000u);
    Tick();
    EXPECT_EQ(ThePeers().m_inits, 0u);
    Tick();
    EXPECT_EQ(ThePeers().m_inits, 1u);
    EXPECT_EQ(Ctrl().GetState(), State::kStability);
    EXPECT_EQ(Ctrl().Period(), 250u);
    // A fine offset of exactly the tolerance passes.
    ThePeers().m_carfreq2 = -750;
    Tick(20);  // settle and 19 polls
    EXPECT_EQ(Ctrl().GetState(), State::kStability);
    Tick();
    EXPECT_EQ(Ctrl().GetState(), State::kCoarseCorrection);
    EXPECT_EQ(Ctrl().Period(), 250u);
    EXPECT_EQ(Stat("bbframe_packet_counter"), 100);

    // An average of 2000 corrects by the fine tolerance, 750.
    ThePeers().m_carfreq2_script = {1500, 2500};
    // The average is limited first and then subtracted: (1500 + 2500) / 2 = 2000, cut to 750, so
    // 10000 - 750 = 9250. The restart then uses carfreq1_dwell_period, 1000 ms, instead of the
    // poll period.
    Tick(3);  // settle, two samples
    EXPECT_EQ(ThePeers().m_carfreq1_writes, (std::vector<int32_t>{9250}));
    EXPECT_EQ(Stat("carfreq2_avg"), 2000);
    EXPECT_EQ(Stat("carfreq1_val"), 9250);
    EXPECT_EQ(Ctrl().Period(), 1000u);
    Tick();
    EXPECT_EQ(Ctrl().GetState(), State::kCoarseCorrection);
    Tick();
    EXPECT_EQ(Ctrl().GetState(), State::kStability);
    // After the two dwell ticks Stability has to pass a full evaluation again: one tick to settle
    // and 20 polls. With the coarse correction done, that pass leads on to Synchronization instead
    // of a second coarse round.
    Tick(21);
    EXPECT_EQ(Ctrl().GetState(), State::kSynchronization);

    // In Synchronization the same average corrects by the coarse limit, 150.
    ThePeers().m_carfreq2_script = {2000, 2000};
    // Same average, tighter limit: 2000 is cut to 150, giving 9250 - 150 = 9100. The state and the
    // 250 ms period stay, as Synchronization keeps correcting while it polls.
    Tick(3);
    EXPECT_EQ(ThePeers().m_carfreq1_writes, (std::vector<int32_t>{9250, 9100}));
    EXPECT_EQ(Ctrl().GetState(), State::kSynchronization);
    EXPECT_EQ(Ctrl().Period(), 250u);

    const std::string lines = m_trace.Take();
    // Looks for each line anywhere in the output, so neither order nor repetition is checked here.
    for (const char* line : {
             "GdCompMonitor::Changed to INITIATED\n",
             "GdCompMonitor::Changed to STABILITY\n",
             "Evaluating BBFrame CRC\n",
             "Evaluating BBFrame Packets\n",
             "Evaluating Frame Error rate\n",
             "GdCompMonitor::Changed to COARSE CORRECTION\n",
             "Carfreq2 Value = 1500\n",
             "Carfreq1 = 10000, Carfreq2 Avg = 2000, CarFreq1 After Correction = 9250\n",
             "GdCompMonitor::Changed to SYNCHRONIZATION\n",
             "Carfreq1 = 9250, Carfreq2 Avg = 2000, CarFreq1 After Correction = 9100\n",
         })
        EXPECT_NE(lines.find(line), std::string::npos) << line;
}

TEST_F(GdcTest, StabilityFailuresEnterManualSweeping) {
    struct Case {
        const char* m_what;
        void (*m_break)(Peers&);
        const char* m_line;
        const char* m_stat;  // cleared to 0, or null
    };
    // 751 is one above the tolerance; exactly 750 in magnitude still passes.
    const Case cases[] = {
        {"fine offset", [](Peers& p) { p.m_carfreq2 = 751; }, "Carfreq2 > Tolerance\n", nullptr},
        {"carrier", [](Peers& p) { p.m_carrier = 0; }, "Rx Carrier is Unlocked\n", "carrier_lock"},
        {"crc", [](Peers& p) { p.m_crc = 0; }, "Evaluating BBFrame CRC\nBBFrame CRC is Unlocked\n",
         "bbframecrc_lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        ThePeers() = Peers();
        Ctrl().Stats().Reset();
        Activate();
        // Ends just after Stability has settled. The answer broken next must then fail on the very
        // first poll, without waiting for the 20-poll evaluation.
        Tick(3);
        c.m_break(ThePeers());
        // Leaves only the lines of the failing poll for the exact comparison below, which also
        // shows that a fine-offset or carrier failure ends the poll before the CRC evaluation.
        m_trace.Clear();
        Tick();
        EXPECT_EQ(Ctrl().GetState(), State::kManualSweeping);
        EXPECT_EQ(m_trace.Take(),
                  std::string(c.m_line) + "GdCompMonitor::Changed to MANUAL_SWEEPING\n");
        if (c.m_stat) {
            EXPECT_EQ(Stat(c.m_stat), 0);
        }
    }

    // Below the SNR floor the CRC lock is not asked at all.
    ThePeers() = Peers();
    ThePeers().m_snr = -2.0f;
    ThePeers().m_crc = 0;
    Activate();
    Tick(3);
    EXPECT_EQ(Ctrl().GetState(), State::kStability);
}

TEST_F(GdcTest, FrameEvaluationCountsFramesAndErrors) {
    struct Case {
        const char* m_what;
        uint32_t m_packets, m_crc8, m_crc32;
        const char* m_threshold;  // bbframe_count_per_poll
        State m_next;
        int32_t m_rate;
    };
    // With 20 set, 100 frames are enough and 99 are not. 199 errors over 100 frames give a rate of
    // 1; 300 give 3, and a rate equal to frame_error_rate already fails.
    const Case cases[] = {
        {"enough frames", 100, 100, 99, "20", State::kCoarseCorrection, 1},
        {"one frame short", 99, 0, 0, "20", State::kManualSweeping, 0},
        {"rate at the limit", 100, 200, 100, "20", State::kManualSweeping, 3},
        // No frames fails even when none are expected.
        {"zero of zero", 0, 0, 0, "0", State::kManualSweeping, 0},
        {"some of zero", 5, 0, 0, "0", State::kCoarseCorrection, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        ThePeers() = Peers();
        ThePeers().m_packets = c.m_packets;
        ThePeers().m_crc8 = c.m_crc8;
        ThePeers().m_crc32 = c.m_crc32;
        Ctrl().Stats().Reset();
        Set("GDC", "bbframe_count_per_poll", c.m_threshold);
        Reload();
        Activate();
        // Two ticks for Initiated, one to settle in Stability, then the 20 polls up to the
        // evaluation.
        Tick(3 + 20);
        EXPECT_EQ(Ctrl().GetState(), c.m_next);
        EXPECT_EQ(Stat("bbframe_packet_counter"), static_cast<int32_t>(c.m_packets));
        EXPECT_EQ(Stat("frame_error_rate"), c.m_rate);
    }

    // With the SNR below the floor the evaluation passes unasked.
    ThePeers() = Peers();
    // The threshold is still "0" from the last case, where zero frames failed. Passing here is
    // therefore due to the SNR alone: -1.6 is below the -1.5 floor.
    ThePeers().m_packets = 0;
    ThePeers().m_snr = -1.6f;
    Activate();
    Tick(23);
    EXPECT_EQ(Ctrl().GetState(), State::kCoarseCorrection);
}

TEST_F(GdcTest, SweepAlternatesAroundTheCentreAndKicksAfterTheLastRound) {
    Activate();
    Tick(3);
    ThePeers().m_carfreq2 = 5000;  // every Stability trial fails at once
    Tick();
    ASSERT_EQ(Ctrl().GetState(), State::kManualSweeping);
    // The bound only stops a monitor that never gives up. The expected 32 values take four ticks
    // each, about 128 in all.
    for (int i = 0; i < 400 && Ctrl().GetState() != State::kDeactivated; ++i) Tick();
    ASSERT_EQ(Ctrl().GetState(), State::kDeactivated);

    // Centre 10000, step 1500, reach 10000 + 5 x 1500.
    const std::vector<int32_t> first = {8500,  11500, 7000,  13000, 5500,
                                        14500, 4000,  16000, 2500,  17500};
    std::vector<int32_t> expected = first;
    // The first round leaves out the centre, because Stability has just failed there; each later
    // round starts with it. Three rounds, the manual_max_sweeps setting, make 10 + 11 + 11 = 32
    // writes.
    for (int round = 0; round < 2; ++round) {
        expected.push_back(10000);
        expected.insert(expected.end(), first.begin(), first.end());
    }
    EXPECT_EQ(ThePeers().m_carfreq1_writes, expected);
    EXPECT_EQ(ThePeers().m_kicks, 1u);
    EXPECT_EQ(ThePeers().m_kick_from, DEV_RX1_RXCTRL);
    EXPECT_FALSE(Ctrl().IsActive());
    const std::string lines = m_trace.Take();
    EXPECT_NE(lines.find("Current Carfreq1 = 10000, Carfreq1 step size = 1500, Max Carfreq1 = "
                         "17500\n"),
              std::string::npos);
    EXPECT_EQ(Testing::CountOf(lines, "Reached Max Sweep Range \n"), 3u);
    EXPECT_EQ(Testing::CountOf(lines, "Max Manual Sweeps.. Demod kick Initiated\n"), 1u);
    // Each value is tried in Stability (step, settle, Stability's settle, its
    // check), after the first Stability from Initiated.
    EXPECT_EQ(Testing::CountOf(lines, "GdCompMonitor::Changed to STABILITY\n"),
              expected.size() + 1);

    // A stopped monitor stays stopped until it is activated again.
    Tick(5);
    EXPECT_EQ(ThePeers().m_kicks, 1u);
    Activate();
    EXPECT_EQ(Ctrl().GetState(), State::kInitiated);
}

TEST_F(GdcTest, SynchronizationFailureSweepsFromTheCentreItself) {
    ToCoarseCorrection();
    Tick(3);  // settle, two samples of 0: carfreq1 stays 10000
    // Two dwell ticks back to Stability, then one to settle and 20 polls to pass it again.
    Tick(2 + 21);
    ASSERT_EQ(Ctrl().GetState(), State::kSynchronization);
    // 32 polls in a row with the carrier unlocked fail the lock check.
    ThePeers().m_carrier = 0;
    // One tick to settle and 31 polls. The unlocks passed the limit of 15 long before, but they
    // are judged only when the 32-poll window is full.
    Tick(1 + 31);
    EXPECT_EQ(Ctrl().GetState(), State::kSynchronization);
    Tick();
    ASSERT_EQ(Ctrl().GetState(), State::kManualSweeping);
    EXPECT_NE(m_trace.Take().find("Rx Carrier Unlocks > Max count\n"), std::string::npos);
    ThePeers().m_carfreq1_writes.clear();  // the corrections by 0 so far
    ThePeers().m_carrier = 1;
    ThePeers().m_carfreq2 = 5000;
    // Twelve ticks are three values of four ticks each. The centre comes first here, unlike after
    // a Stability failure, because it was Synchronization and not a trial of 10000 in Stability
    // that failed.
    for (int i = 0; i < 12; ++i) Tick();
    EXPECT_EQ(ThePeers().m_carfreq1_writes, (std::vector<int32_t>{10000, 8500, 11500}));
}

TEST_F(GdcTest, SynchronizationWindowsCountUnlocksAndCrc8Errors) {
    ToCoarseCorrection();
    Tick(3 + 2 + 21);
    ASSERT_EQ(Ctrl().GetState(), State::kSynchronization);
    Tick();  // settle

    // Unlocks below the limit within 32 polls are forgiven.
    ThePeers().m_crc = 0;
    // 14 is one below plqm_unlock_count, 15. The 18 locked polls after it complete the window of
    // 32, so the next part starts with fresh counts.
    Tick(14);
    ThePeers().m_crc = 1;
    Tick(18);
    EXPECT_EQ(Ctrl().GetState(), State::kSynchronization);
    EXPECT_NE(m_trace.Take().find("Unlocks are < Specified limit\n"), std::string::npos);

    // CRC unlocks at the limit fail only with the SNR at or above the floor.
    ThePeers().m_crc = 0;
    ThePeers().m_snr = -3.0f;
    // Exactly one window again. The same 32 unlocks are ignored at an SNR of -3 and fail the link
    // at 3 in the following window, so the SNR decides, not the count.
    Tick(32);
    EXPECT_EQ(Ctrl().GetState(), State::kSynchronization);
    EXPECT_NE(m_trace.Take().find("BBFrame Unlock > Max Count is ignored since Rx snr < -1.5dB\n"),
              std::string::npos);
    ThePeers().m_snr = 3.0f;
    Tick(32);
    EXPECT_EQ(Ctrl().GetState(), State::kManualSweeping);
    EXPECT_NE(m_trace.Take().find("BBFrame Unlock > Max Count and Rx snr >= -1.5dB\n"),
              std::string::npos);
}

TEST_F(GdcTest, Crc8WindowFailsAboveTheLimit) {
    ToCoarseCorrection();
    Tick(3 + 2 + 21);
    ASSERT_EQ(Ctrl().GetState(), State::kSynchronization);
    // The opening poll only notes the error count, and four more polls follow it, so a window
    // spans five ticks.
    Tick(2);  // settle; the first poll opens a window at 0 errors
    ThePeers().m_crc8 = 30;
    Tick(4);  // the window's four polls: 30 is not above the limit
    EXPECT_EQ(Ctrl().GetState(), State::kSynchronization);
    // The count may fall between windows, since only the growth within one window is compared with
    // the limit.
    ThePeers().m_crc8 = 5;  // the next window starts at 5
    Tick();
    // Growth is 36 - 5 = 31, one above crc8_errors_count. It is judged at the window's fourth
    // poll, so three polls still leave the state alone.
    ThePeers().m_crc8 = 36;
    Tick(3);
    EXPECT_EQ(Ctrl().GetState(), State::kSynchronization);
    Tick();
    EXPECT_EQ(Ctrl().GetState(), State::kManualSweeping);
    EXPECT_NE(m_trace.Take().find("Crc8 Errors > Max errors and Rx snr >= -1.5dB\n"),
              std::string::npos);
}

TEST_F(GdcTest, ChangedSampleCountFlushesCollectedSamples) {
    ToCoarseCorrection();
    Tick();  // settle
    ThePeers().m_carfreq2_script = {400, 100, 200, 300};
    // Takes the 400 while two samples are asked for. Raising the count to 3 must drop it, leaving
    // (100 + 200 + 300) / 3 = 200 and the single write 10000 - 200 = 9800.
    Tick();
    Ctrl().Params().SetInt("num_carfreq2_samples", 3);
    Tick(3);
    EXPECT_EQ(ThePeers().m_carfreq1_writes, (std::vector<int32_t>{9800}));
    EXPECT_NE(m_trace.Take().find(
                  "Collected Carfreq2 samples are flushed and new samples are collected\n"),
              std::string::npos);

    // A console value of 0 takes the last good setting, never a division by 0.
    ToCoarseCorrection();
    // Settling and two samples are enough for the write, so the count in force is the 2 from the
    // reload, not the 3 set above. The average of 10 and 30 is 20.
    Ctrl().Params().SetInt("num_carfreq2_samples", 0);
    ThePeers().m_carfreq2_script = {10, 30};
    Tick(3);
    EXPECT_EQ(ThePeers().m_carfreq1_writes.back(), 9800 - 20);
}

TEST_F(GdcTest, DemodulatorUnlockClearsTheWorkButKeepsTheState) {
    ToCoarseCorrection();
    Tick();
    ThePeers().m_carfreq2_script = {1000};
    Tick();  // one of two samples
    ThePeers().m_pl = 0;
    m_trace.Clear();
    Tick();
    EXPECT_EQ(m_trace.Take(), "Demod unlocked. GDC Waiting for Demod to lock....\n");
    EXPECT_EQ(Ctrl().GetState(), State::kCoarseCorrection);
    ThePeers().m_pl = 1;
    ThePeers().m_carfreq2_script = {3000};
    // No settling tick is needed after the relock: this tick already takes a sample. Had the 1000
    // been kept, it would have been the second sample and carfreq1 would have been written here.
    Tick();
    EXPECT_TRUE(ThePeers().m_carfreq1_writes.empty());  // the first sample was dropped
    ThePeers().m_carfreq2_script = {3000};
    Tick();
    // Both samples are 3000, and the coarse correction limits their average to 750.
    EXPECT_EQ(ThePeers().m_carfreq1_writes, (std::vector<int32_t>{10000 - 750}));
}

class GdcConsoleTest : public GdcTest {
  protected:
    // Puts the command word in front, as Command expects it in argv[0] and counts it in argc. The
    // words are taken by value, so the insertion does not affect the caller.
    std::string Run(std::vector<const char*> words) {
        RecordingWritable out;
        words.insert(words.begin(), "gdc");
        Ctrl().Command(out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }
};

TEST_F(GdcConsoleTest, ShowsParametersStatisticsAndStatus) {
    EXPECT_EQ(Run({"params"}),
              "gdc_enable = 1\n"
              "demod_wait_lock_timeout = 5000\n"
              "plqm_rxsnr_min = -1.500000\n"
              "plqm_poll_timeout = 250\n"
              "bbframe_count_per_poll = 20\n"
              "plqm_evaluate_timeout = 5000\n"
              "carfreq2_tolerance_ppm = 150\n"
              "frame_error_rate = 3\n"
              "gdc_poll_timeout = 250\n"
              "num_carfreq2_samples = 2\n"
              "plqm_unlock_count = 15\n"
              "crc8_errors_count = 30\n"
              "sync_crc8_timeout = 1000\n"
              "carfreq1_dwell_period = 1000\n"
              "carfreq1_max_sweep_order = 5\n"
              "manual_max_sweeps = 3\n"
              "carfreq1_step_size_ppm = 300\n");
    // No tick has run yet, so these are the initial values: the three locks start at 1, not 0.
    EXPECT_EQ(Run({"stats"}),
              "carfreq2_val = 0\n"
              "carrier_lock = 1\n"
              "demod_lock = 1\n"
              "bbframecrc_lock = 1\n"
              "bbframe_packet_counter = 0\n"
              "crc8_errors = 0\n"
              "crc32_errors = 0\n"
              "frame_error_rate = 0\n"
              "carfreq2_avg = 0\n"
              "carfreq1_val = 0\n");
    EXPECT_EQ(Run({"params", "set", "plqm_rxsnr_min", "2.25"}), "plqm_rxsnr_min = 2.250000\n");
    EXPECT_EQ(Run({"params", "show", "manual_max_sweeps"}), "manual_max_sweeps = 3\n");

    const char* const names[] = {"Invalid State",     "Initiated",       "Stability",
                                 "Coarse Correction", "Synchronization", "Manual_Sweeping"};
    // The Deactivated state is shown to the operator as "Invalid State".
    EXPECT_EQ(Run({"status"}), "GDC Status     : Invalid State\n");
    Activate();
    EXPECT_EQ(Run({"status"}), std::string("GDC Status     : ") + names[1] + "\n");
    for (uint32_t state = 0; state < 6; ++state)
        EXPECT_STREQ(GdCompMonitorCtrl::StatusName(state), names[state]);
}

TEST_F(GdcConsoleTest, DebugAttachesTheSessionToTheTraceChannel) {
    RecordingWritable session;
    const char* on[] = {"gdc", "debug", "ON"};
    // "ON" stands for level 3. The word is matched without regard to case, as "Off" below shows,
    // while the subcommands are not: "Status" only gets the usage text.
    Ctrl().Command(session, 3, on);
    EXPECT_EQ(session.Take(), "GDC Trace Level is set 3 \n");
    EXPECT_EQ(Ctrl().TraceChannel().GetLevel(&session), 3);
    Set("GDC", "gdc_enable", "0");
    Reload();
    Tick();  // level 5: not shown at 3
    EXPECT_EQ(session.Take(), "");

    // A number sets the level directly. At 7 the level 5 line passes, which at 3 was held back.
    const char* seven[] = {"gdc", "debug", "7"};
    Ctrl().Command(session, 3, seven);
    EXPECT_EQ(session.Take(), "GDC Trace Level is set 7 \n");
    Tick();
    EXPECT_EQ(session.Take(), "GdC is Deactivated\n");

    const char* off[] = {"gdc", "debug", "Off"};
    Ctrl().Command(session, 3, off);
    EXPECT_EQ(session.Take(), "GDC Trace Level is set OFF  \n");
    // -1 means the session is no longer a member, so the channel keeps no pointer to this local
    // object once the test returns.
    EXPECT_EQ(Ctrl().TraceChannel().GetLevel(&session), -1);
}

TEST_F(GdcConsoleTest, AnythingElsePrintsTheUsage) {
    const std::string usage = "Usage: rx gdc < params|stats|status|debug{on|off|<level>} >\r\n";
    EXPECT_EQ(Run({}), usage);
    EXPECT_EQ(Run({"Status"}), usage);
    EXPECT_EQ(Run({"debug"}), usage);
    EXPECT_EQ(Run({"debug", "on", "5"}), usage);
    EXPECT_EQ(Run({"debug", "loud"}), usage);
    EXPECT_EQ(Run({"bogus"}), usage);
}

TEST_F(GdcConsoleTest, RegistersTheDebugCommand) {
    // The command tree is global, which is why TearDown clears it after every test.
    ASSERT_TRUE(Device().RegisterCommands());
    RecordingWritable out;
    Console::Caller caller{&out, nullptr, 4, true};
    Console::GlobalCommandTree().Execute({"rx", "gdc", "status"}, caller);
    EXPECT_EQ(out.Take(), "GDC Status     : Invalid State\n");
    // Differs from the first caller only in the last field; with false there, the same words do
    // not reach the monitor's status output.
    Console::Caller plain{&out, nullptr, 4, false};
    Console::GlobalCommandTree().Execute({"rx", "gdc", "status"}, plain);
    EXPECT_EQ(out.Take().find("GDC Status"), std::string::npos);
}

TEST_F(GdcTest, ActivateTimerStartsTheWaitPeriod) {
    TraceRecorder trace;
    EXPECT_TRUE(Device().ActivateTimer());
    EXPECT_TRUE(TraceRecorder::Has(0, "GdCompMonitorDevice ActivateTimer\n\n"));
    EXPECT_EQ(Ctrl().Period(), 5000u);
    // Create was not called on this device, so it has no controller; both calls have to report
    // failure instead of using it.
    GdCompMonitorDevice bare(nullptr, DEV_RX1_GDC, 4);
    EXPECT_FALSE(bare.ActivateTimer());
    EXPECT_FALSE(bare.Configure());
}

}  // namespace
}  // namespace Morvane

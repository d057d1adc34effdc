/*
 * Drives an ACMRemote on a manual clock and checks when it reports, when it enters and leaves the
 * fast fade state, and what bytes it sends. Scripted receive devices answer its SNR and counter
 * queries out of g_rx and log there the averages they are told. The Acm fixture connects the
 * remote to an OpportunisticSending manager, which may collect a pending report, and to a
 * recording lower protocol, which catches forced sends. A typical test calls Start(), changes g_rx
 * between calls to Ticks(), then reads back lists, timers, stats, traces and messages.
 */
#include "link/acm/acm_remote.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "mobility/antenna_client.h"
#include "qos/pull/opportunistic_sending.h"

namespace {

using Morvane::ACMRemote;
using Morvane::ExtIntf;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
namespace Args = Morvane::EventArgs;

// What the scripted receive control and soft processor answer, and what they
// were told.
struct Receive {
    uint32_t locked = 1;
    float snr = 12.0f;  // GetRawSnr
    // The halves of raw and raw2 differ, so a trace reveals which word it was built from:
    // 0x00560078 gives the 86 and 120 seen in the fade traces, while 0x00120034 would give 18 and
    // 52.
    uint32_t raw = 0x00120034;
    float snr2 = 11.0f;  // GetRawSnr2
    uint32_t raw2 = 0x00560078;
    uint32_t modcod[ACMRemote::kModCodWords] = {};
    uint32_t bb_bytes = 0, dovk_bytes = 0, dovk_packets = 0;
    std::vector<std::pair<uint32_t, int32_t>> updates;   // (device, average)
    std::vector<std::pair<uint32_t, int32_t>> monitors;  // (device, average)
};
// Global because the board creates the devices through a plain function pointer that carries no
// test state. Answers are read at the moment of the event, so a test can change them between
// ticks.
Receive g_rx;

class ScriptedReceive : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        // An event without an argument counts as handled but is not logged, and the casts below
        // can rely on a non-null pointer.
        if (argument == nullptr) return true;
        switch (event) {
            case E_Event_GetDmdLckStatus:
                static_cast<Args::Word*>(argument)->m_value = g_rx.locked;
                break;
            case E_Event_GetRawSnr:
                *static_cast<Args::RawSnr*>(argument) = {g_rx.snr, 0, g_rx.raw};
                break;
            case E_Event_GetRawSnr2:
                *static_cast<Args::RawSnr*>(argument) = {g_rx.snr2, 0, g_rx.raw2};
                break;
            case E_Event_UpdateAveSNR:
                // Logging m_id along with the average lets a test check which receiver's device
                // was addressed.
                g_rx.updates.push_back({m_id, static_cast<Args::AverageSnr*>(argument)->m_value});
                break;
            case E_Event_MonitorACM:
                g_rx.monitors.push_back({m_id, static_cast<Args::AverageSnr*>(argument)->m_value});
                break;
            case E_Event_GetModCodStat:
                // Copies the whole array, so the caller's buffer must have room for kModCodWords
                // words.
                std::memcpy(static_cast<Args::ModcodStatBuffer*>(argument)->m_buffer, g_rx.modcod,
                            sizeof g_rx.modcod);
                break;
            case E_Event_GetHsrlBBBytesRx:
                static_cast<Args::Word*>(argument)->m_value = g_rx.bb_bytes;
                break;
            case E_Event_GetHsrlDovkBytesRx:
                static_cast<Args::Word*>(argument)->m_value = g_rx.dovk_bytes;
                break;
            case E_Event_GetHsrlDovkPktsRx:
                static_cast<Args::Word*>(argument)->m_value = g_rx.dovk_packets;
                break;
            default:
                break;
        }
        return true;
    }
};

Morvane::Device* MakeReceive(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new ScriptedReceive(owner, id, family);
}

class Headroom : public Morvane::PowerHeadroomSource {
  public:
    uint8_t GetPowerHeadroom() override { return m_value; }
    // Expected at byte 10 of the status message, which reads 0xFF once the source is set to null.
    uint8_t m_value = 0x2A;
};

class SkewClient : public Morvane::AntennaClient {
  public:
    // Expected at byte 11 of the status message, which reads 0 while no antenna client is current.
    uint8_t GetSkewCnAdjustment() override { return 7; }
};

// The remote is given pointers to the timers, headroom source, lower protocol and manager. These
// are declared before m_acm, so they outlive it whatever the way a test ends.
class Acm : public ::testing::Test {
  protected:
    void SetUp() override {
        g_rx = Receive();
        TxMuteCtrl::ResetForTest();
        // The history of sent counters is shared between remotes. Without this reset the first
        // message of a test would carry differences against the counters of an earlier test.
        ACMRemote::ResetCounterHistoryForTest();
        Morvane::SetClock(&m_clock);
        Morvane::SetBoardQueries(&m_queries);
        // The creators have to be registered before Facade() builds the board, which happens on
        // its first call and not here.
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL, DEV_RX1_HESTRAL})
            BoardCtrl::SetDeviceCreator(id, &MakeReceive);
        m_outstanding = Morvane::Testing::Outstanding();
    }
    void TearDown() override {
        // The remote goes first, while the manager and board it was given still exist. The
        // messages kept by m_lower are dropped before the final count, which has to match the
        // figure taken in SetUp().
        m_acm.reset();
        m_lower.Clear();
        m_manager.reset();
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        TxMuteCtrl::ResetForTest();
        Morvane::ResetTickDefaults();
        EXPECT_EQ(Morvane::Testing::Outstanding(), m_outstanding);
    }

    ExtIntf* Facade() {
        // The board is built once per test, so later Start() calls meet the same devices, and
        // board queries must be set before the first one.
        if (!m_board) {
            m_board = BoardCtrl::GetInstance(nullptr);
            m_board->Init(&m_board_options);
            m_board->ReloadDevices();
        }
        return static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
    }
    // The remote in network with the options' text, sampling from now on.
    ACMRemote& Start(const std::string& text = "[DVBS2]\n", bool second = false,
                     bool in_network = true) {
        // This destroys the previous manager, so a test that calls Start() again has to reset
        // m_acm beforehand; otherwise the old remote would outlive the manager it was built with.
        m_manager =
            std::make_unique<Morvane::OpportunisticSending::Manager>(Morvane::string("test-oobc"));
        // A remote for the second receiver gets no manager, so nothing can collect a report from
        // it.
        m_acm = std::make_unique<ACMRemote>(second ? nullptr : m_manager.get(), second);
        m_acm->SetLower(&m_lower);
        m_acm->SetHdlcAddress(0x0123);
        m_acm->SetPowerHeadroomSource(&m_headroom);
        EXPECT_TRUE(m_options.Parse(text.c_str(), false));
        m_acm->Init(&m_timers, &m_options, Facade());
        m_acm->SetInNetwork(in_network);
        return *m_acm;
    }
    void Ticks(int n) {
        // Timers run after each step of 250 ms, so a grace of 1000 ms spans four ticks and the
        // steady interval of 5000 ms spans 20.
        for (int i = 0; i < n; ++i) {
            m_clock.AdvanceMs(250);
            m_timers.RunExpired();
        }
    }
    int Stat(int i) { return m_acm->GetStats()->GetInt(i); }
    // Looks for the current remote by address. The tests follow a report by watching the remote
    // move between the manager's inactive, opportunistic and active lists.
    bool IsIn(const Dlist<Morvane::OpportunisticSending::Requester*>& list) {
        for (auto* node = list.First(); node; node = list.Next(node))
            if (node->m_value == m_acm.get()) return true;
        return false;
    }

    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    Morvane::Testing::FixedBoardQueries m_queries{4, 133};
    Options m_board_options;
    Options m_options;
    BoardCtrl* m_board = nullptr;
    Headroom m_headroom;
    RecordingProtocol m_lower{"oobc", RecordingProtocol::kDown};
    std::unique_ptr<Morvane::OpportunisticSending::Manager> m_manager;
    std::unique_ptr<ACMRemote> m_acm;
    uint32_t m_outstanding = 0;
};

TEST_F(Acm, SteadyReportsEveryTwentiethTickEscalatingToAForcedSend) {
    ACMRemote& acm = Start();
    Ticks(19);
    EXPECT_TRUE(g_rx.monitors.empty());
    // The device is told an average on each tick, even on the first three, when four samples have
    // not yet come together.
    EXPECT_EQ(g_rx.updates.size(), 19u);
    EXPECT_TRUE(IsIn(m_manager->GetInactiveList()));
    Ticks(1);
    ASSERT_EQ(g_rx.monitors.size(), 1u);
    // SNR is handled in hundredths of a decibel, so a reading of 12.0 is reported as 1200.
    EXPECT_EQ(g_rx.monitors[0], (std::pair<uint32_t, int32_t>{DEV_RX1_RXCTRL, 1200}));
    EXPECT_EQ(acm.GetReportedSnr(), 1200);
    EXPECT_TRUE(IsIn(m_manager->GetOpportunisticList()));
    EXPECT_TRUE(acm.GetOpportunisticGraceTimer().IsActive());

    Ticks(4);  // the opportunistic grace of 1000 ms
    EXPECT_TRUE(IsIn(m_manager->GetActiveList()));
    EXPECT_FALSE(acm.GetOpportunisticGraceTimer().IsActive());
    EXPECT_TRUE(acm.GetActiveGraceTimer().IsActive());
    EXPECT_TRUE(m_lower.m_taken.empty());
    Ticks(4);  // the active grace
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_TRUE(IsIn(m_manager->GetInactiveList()));
    EXPECT_EQ(Stat(ACMRemote::kNumForceSending), 1);
    // A forced message carries kLinkControlFlag as well; one collected by the manager has kAccFlag
    // alone.
    EXPECT_EQ(m_lower.m_taken[0]->m_flags, ACMRemote::kAccFlag | ACMRemote::kLinkControlFlag);

    Ticks(12);  // the next report, tick 40
    EXPECT_EQ(g_rx.monitors.size(), 2u);
    // Ticks 60, 80, 100, 120 and 140 add five reports to the two so far.
    Ticks(100);
    EXPECT_EQ(g_rx.monitors.size(), 7u);
    EXPECT_EQ(g_rx.updates.size(), 140u);
    EXPECT_EQ(acm.GetReportInterval(), 5000);
    EXPECT_FALSE(acm.IsFastFade());
}

TEST_F(Acm, TheManagerCollectsThePeriodicReportAndStopsTheGraceTimers) {
    ACMRemote& acm = Start();
    Ticks(20);
    // Collected at tick 20, before the first grace has run out. That settles the request, so both
    // grace timers must be idle and the remote back on the inactive list.
    MssgBuf* message = m_manager->PullOpportunistic();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Stat(ACMRemote::kNumOpportunistic), 1);
    EXPECT_EQ(message->m_length, ACMRemote::kMessageSize);
    EXPECT_EQ(message->m_flags, ACMRemote::kAccFlag);
    EXPECT_EQ(message->m_service_level, 0u);
    EXPECT_FALSE(acm.GetOpportunisticGraceTimer().IsActive());
    EXPECT_FALSE(acm.GetActiveGraceTimer().IsActive());
    EXPECT_TRUE(IsIn(m_manager->GetInactiveList()));
    MssgBuf::Release(message, "test");

    // Tick 40 raises the report and tick 44 ends its first grace, which moves the request to the
    // active list, where PullActive() finds it.
    Ticks(24);  // the next report, then its opportunistic grace
    message = m_manager->PullActive();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Stat(ACMRemote::kNumActiveSending), 1);
    MssgBuf::Release(message, "test");
    // Eight ticks cover both graces, so a timer left running would show up as a forced message.
    Ticks(8);
    EXPECT_TRUE(m_lower.m_taken.empty()) << "nothing forced once collected";
}

// Samples from a locked demodulator only from the given tick on: the first
// average then carries a delta of the whole average.
TEST_F(Acm, ARelockedFirstAverageOnAReportTickEntersTheFade) {
    struct Case {
        const char* text;
        int locked_from;  // the tick of the first sample
        float snr;
        bool fade;
    };
    // Entry on a report tick takes an average below 1500 and a delta above fast_threshold. A
    // reading of 14.0 gives a delta of 1400, so a threshold of 1400 blocks the fade and 1399 lets
    // it through.
    const Case cases[] = {
        {"[DVBS2]\n", 17, 14.0f, true},   // first average at report tick 20
        {"[DVBS2]\n", 15, 14.0f, false},  // at tick 18, a monitoring tick
        {"[DVBS2]\n", 17, 15.0f, false},  // 1500 is not below the limit
        {"[DVBS2]\nignore_fast_fade = 1\n", 17, 14.0f, false},
        {"[DVBS2]\nfast_threshold = 1400\n", 17, 14.0f, false},
        {"[DVBS2]\nfast_threshold = 1399\n", 17, 14.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + std::to_string(c.locked_from));
        m_options.Clear();
        g_rx = Receive();
        g_rx.snr = c.snr;
        g_rx.locked = 0;
        ACMRemote& acm = Start(c.text);
        TraceCapture trace;
        // With locked_from 17 the four samples fall on ticks 17 to 20 and complete the average on
        // the report tick. With 15 they complete it at tick 18, and by tick 20 the delta is 0
        // again, since its next reference is less than 5000 ms old.
        Ticks(c.locked_from - 1);
        g_rx.locked = 1;
        Ticks(20 - c.locked_from + 1);
        EXPECT_EQ(acm.IsFastFade(), c.fade);
        EXPECT_EQ(acm.GetFadeEntries(), c.fade ? 1 : 0);
        EXPECT_EQ(acm.GetReportInterval(), c.fade ? 1000 : 5000);
        // Entering forces the report at once; otherwise it waits for the manager.
        EXPECT_EQ(m_lower.m_taken.size(), c.fade ? 1u : 0u);
        EXPECT_EQ(IsIn(m_manager->GetOpportunisticList()), !c.fade);
        if (c.fade) {
            const int32_t avg = int32_t(c.snr * 100);
            EXPECT_TRUE(trace.Has(
                3, "ACM: Entered Fast Fade state.  RawSNR=86 Interpolated=120 avgSnr=" +
                       std::to_string(avg) + " delta=" + std::to_string(avg) + " slope=0\n"))
                << trace.tagged();
        }
        m_acm.reset();
        // The next case counts m_taken from zero, so this case's messages must go.
        m_lower.Clear();
    }
}

TEST_F(Acm, ASlopeBelowTheThresholdEntersOnAMonitoringTickAndEightQuietTicksLeave) {
    g_rx.snr = 14.0f;
    // Only the slope decides here: no delta passes this threshold.
    ACMRemote& acm = Start("[DVBS2]\nfast_threshold = 100000\n");
    // Tick 24 lies between the reports at 20 and 40, so an entry at tick 25 cannot come from the
    // report path.
    Ticks(24);
    EXPECT_EQ(m_lower.m_taken.size(), 0u);
    // One sample of 13.00 dB: averages 1400, 1400, 1375 give a slope of -40.
    g_rx.snr = 13.0f;
    TraceCapture trace;
    Ticks(1);
    // 8 * (2 * 1375 + 1400 - 3 * 1400) / 10 = -40, which is below the limit of -30.
    EXPECT_EQ(acm.GetPrimary().GetSlope(), -40);
    EXPECT_TRUE(acm.IsFastFade());
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    // The first of the two came with the steady report at tick 20.
    EXPECT_EQ(g_rx.monitors.size(), 2u) << "the change is reported to the receive control";
    EXPECT_EQ(acm.GetFadeHoldCount(), 0);
    // The slope stays below -30 for four more ticks (-100, -100, -100, -60).
    int quiet = 0;
    int ticks = 0;
    size_t forced_before = 0;
    // The bound of 40 ends the loop should the fade persist.
    while (acm.IsFastFade() && ticks < 40) {
        // Taken anew before each tick, so that after the loop it holds the count just before the
        // leaving tick and earlier sends do not blur the comparison.
        forced_before = m_lower.m_taken.size();
        Ticks(1);
        ++ticks;
        // Mirrors the remote's own hold count: a slope below -30 restarts it and a quiet tick adds
        // one. A count of 7 still holds the fade; the next quiet tick ends it.
        quiet = acm.GetPrimary().GetSlope() < -30 ? 0 : quiet + 1;
        if (acm.IsFastFade()) {
            EXPECT_EQ(acm.GetFadeHoldCount(), quiet);
        }
    }
    // Four ticks with a falling slope and then eight quiet ones.
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(quiet, 8) << "left at the eighth quiet tick";
    EXPECT_FALSE(acm.IsFastFade());
    EXPECT_EQ(acm.GetReportInterval(), 5000);
    EXPECT_EQ(acm.GetFadeEntries(), 1);
    EXPECT_TRUE(
        trace.Has(3, "ACM: Left Fast Fade state.  RawSNR=86 Interpolated=120 avgSnr=1300\n"))
        << trace.tagged();
    EXPECT_EQ(m_lower.m_taken.size(), forced_before + 1) << "the leave is forced at once";
}

TEST_F(Acm, FadeReportsComeEveryFourthTick) {
    g_rx.snr = 14.0f;
    g_rx.locked = 0;
    ACMRemote& acm = Start();
    // Locking from tick 17 puts the first average on report tick 20, where its large delta starts
    // the fade. Other tests below use the same way in.
    Ticks(16);
    g_rx.locked = 1;
    Ticks(4);  // fade entered at tick 20
    ASSERT_TRUE(acm.IsFastFade());
    const size_t before = g_rx.monitors.size();
    // In the fade the interval is 1000 ms, so four ticks bring one report. Unlike the entry
    // itself, this report waits for the manager.
    Ticks(4);
    EXPECT_EQ(g_rx.monitors.size(), before + 1);
    EXPECT_TRUE(IsIn(m_manager->GetOpportunisticList()));
}

TEST_F(Acm, NothingIsSentOnTheSecondReceiverOutOfNetworkOrInCcm) {
    struct Case {
        const char* text;
        bool second;
        bool in_network;
        uint32_t device;
    };
    // Set ahead of the first Start(), because that call builds the board.
    m_queries.m_demod2 = true;
    const Case cases[] = {
        {"[DVBS2_RX2]\n", true, true, DEV_RX2_RXCTRL},
        {"[DVBS2]\n", false, false, DEV_RX1_RXCTRL},
        {"[DVBS2]\nmode = ccm\n", false, true, DEV_RX1_RXCTRL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_options.Clear();
        g_rx = Receive();
        g_rx.snr = 14.0f;
        g_rx.locked = 0;
        ACMRemote& acm = Start(c.text, c.second, c.in_network);
        // Averages, fade tracking and monitor events go on in these three setups; what is held
        // back is the request to the manager and the message to m_lower.
        Ticks(16);
        g_rx.locked = 1;
        Ticks(4);
        EXPECT_TRUE(acm.IsFastFade()) << "entered at tick 20";
        // A constant 14.0 gives a slope of 0, so ticks 21 to 28 are the eight quiet ticks that end
        // the fade.
        Ticks(20);  // fade reports, the leave at tick 28 and a steady report
        EXPECT_FALSE(acm.IsFastFade());
        EXPECT_TRUE(m_lower.m_taken.empty());
        EXPECT_FALSE(acm.GetOpportunisticGraceTimer().IsActive());
        EXPECT_FALSE(m_manager->GetOpportunisticList().First() != nullptr);
        EXPECT_EQ(g_rx.updates.size(), 40u);
        ASSERT_FALSE(g_rx.monitors.empty());
        EXPECT_EQ(g_rx.monitors[0].first, c.device);
        EXPECT_EQ(g_rx.updates[0].first, c.device);
        m_acm.reset();
    }
}

TEST_F(Acm, TheStatusMessageAndItsCounterGroups) {
    // The current client is global state. It is cleared here for the start of the test and again
    // below, before the local skew goes out of scope.
    Morvane::AntennaClientManager::Instance().SetCurrentClient(nullptr);
    SkewClient skew;
    ACMRemote& acm = Start();
    // Words 1 to 28 are the ones sent; word 0 has no place in the four groups.
    for (int w = 1; w <= 28; ++w) g_rx.modcod[w] = 10u * w;
    g_rx.bb_bytes = 1000;
    g_rx.dovk_bytes = 2000;
    g_rx.dovk_packets = 30;
    Ticks(4);  // one average: 1200
    Morvane::AntennaClientManager::Instance().SetCurrentClient(&skew);
    // One send carries a group of eight counters and moves on to the next group. Four sends
    // therefore cover the 28 modcod words, the three HSRL counters and a closing 0.
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(acm.SendACMStatusMssg());
    Morvane::AntennaClientManager::Instance().SetCurrentClient(nullptr);
    ASSERT_EQ(m_lower.m_taken.size(), 4u);
    // Bytes 8 and 9 hold the average, 0x04B0 = 1200, followed by the headroom and skew bytes. The
    // lambda below appends the group number, a zero byte and the counters in big-endian order.
    const Bytes prefix = {0x81, 0x23, 0x7F, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x04, 0xB0, 0x2A, 0x07};
    auto message = [&](uint8_t group, std::vector<uint32_t> counters) {
        Bytes bytes = prefix;
        bytes.push_back(group);
        bytes.push_back(0);
        for (uint32_t c : counters)
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(c >> shift));
        return bytes;
    };
    EXPECT_EQ(DataOf(m_lower.m_taken[0]), message(0, {10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(DataOf(m_lower.m_taken[1]), message(1, {90, 100, 110, 120, 130, 140, 150, 160}));
    EXPECT_EQ(DataOf(m_lower.m_taken[2]), message(2, {170, 180, 190, 200, 210, 220, 230, 240}));
    EXPECT_EQ(DataOf(m_lower.m_taken[3]), message(3, {250, 260, 270, 280, 1000, 2000, 30, 0}));
    EXPECT_EQ(acm.GetPowerHeadroomByte(), 0x2A);

    // The fifth carries group 0 again with the change since the first; a
    // counter that went back shows a negative change.
    g_rx.modcod[1] = 15;
    // From 20 back to 5 is -15, sent as 0xFFFFFFF1. Counters left alone since the first message
    // give 0.
    g_rx.modcod[2] = 5;
    g_rx.modcod[8] = 0xFFFFFFFFu;
    m_acm->SetPowerHeadroomSource(nullptr);
    ASSERT_TRUE(acm.SendACMStatusMssg());
    Bytes fifth = message(0, {5, 0xFFFFFFF1u, 0, 0, 0, 0, 0, 0xFFFFFFFFu - 80});
    fifth[10] = 0xFF;  // no headroom source
    fifth[11] = 0x00;  // no antenna client
    EXPECT_EQ(DataOf(m_lower.m_taken[4]), fifth);
    // The group number wrapped from 3 to 0 for the fifth message, so group 1 is next.
    EXPECT_EQ(acm.GetCounterGroup(), 1);
}

TEST_F(Acm, TheChannelFollowsTheOptionAndTransec) {
    struct Case {
        const char* text;
        bool transec;
        bool acc;
        int32_t channel;
    };
    // Channel 0 follows transec: ACC while it is down, DCC while it is up. Channel 1 gives ACC
    // even with transec up, and 2 and -1 give DCC even with it down.
    const Case cases[] = {
        {"[DVBS2]\n", false, true, 0},
        {"[DVBS2]\n", true, false, 0},
        {"[DVBS2]\nacm_message_channel = 1\n", true, true, 1},
        {"[DVBS2]\nacm_message_channel = 2\n", false, false, 2},
        {"[DVBS2]\nacm_message_channel = -1\n", false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared so that a setting of the previous case cannot carry over into this one.
        m_options.Clear();
        ACMRemote& acm = Start(c.text);
        acm.SetTransecState(c.transec);
        EXPECT_EQ(acm.GetMessageChannel(), c.channel);
        TraceCapture trace;
        ASSERT_TRUE(acm.SendACMStatusMssg());
        EXPECT_EQ(m_lower.m_taken.back()->m_flags,
                  (c.acc ? ACMRemote::kAccFlag : 0u) | ACMRemote::kLinkControlFlag);
        EXPECT_TRUE(trace.Has(
            3, std::string("ACM message to be sent in ") + (c.acc ? "ACC" : "DCC") + " channel\n"));
        m_acm.reset();
        m_lower.Clear();
    }

    // A value above 2 leaves the earlier setting: "1" stays.
    m_options.Clear();
    ACMRemote& acm = Start("[DVBS2]\nacm_message_channel = 1\n");
    m_options.SetValue("DVBS2", "acm_message_channel", "7");
    acm.Init(&m_timers, &m_options, Facade());
    // With transec up a channel of 0 would choose DCC, so the ACC flag below proves that the 1 was
    // kept.
    acm.SetTransecState(true);
    EXPECT_EQ(acm.GetMessageChannel(), 1);
    ASSERT_TRUE(acm.SendACMStatusMssg());
    EXPECT_EQ(m_lower.m_taken.back()->m_flags, ACMRemote::kAccFlag | ACMRemote::kLinkControlFlag);
}

TEST_F(Acm, ARefusedForcedSendIsCountedLoggedAndReleased) {
    g_rx.snr = 14.0f;
    g_rx.locked = 0;
    ACMRemote& acm = Start();
    // Set before the fade begins, so the send forced on entry at tick 20 is the one refused.
    m_lower.m_refuse = true;
    Ticks(16);
    g_rx.locked = 1;
    TraceCapture trace;
    Ticks(4);
    ASSERT_TRUE(acm.IsFastFade());
    EXPECT_EQ(m_lower.m_refused.size(), 1u);
    // A refused message still belongs to the remote, which has to release it, or the count in
    // TearDown() would not match.
    EXPECT_TRUE(m_lower.m_refused[0]->m_free) << "released";
    EXPECT_EQ(Stat(ACMRemote::kNumFailForceSending), 1);
    EXPECT_EQ(acm.GetSendFailures(), 1);
    EXPECT_TRUE(trace.Has(3, "ACMRemote: Failed to push message down\n"));

    // Having no lower protocol counts as the same kind of failure: the call returns false and the
    // stat goes from 1 to 2.
    m_acm->SetLower(nullptr);
    EXPECT_FALSE(acm.SendACMStatusMssg());
    EXPECT_EQ(Stat(ACMRemote::kNumFailForceSending), 2);
}

TEST_F(Acm, OptionsAndTheMissingGroup) {
    RecordingWritable debug;
    m_acm = std::make_unique<ACMRemote>(nullptr, false);
    // The writable has to join the channel before Init(), which prints the message about the
    // missing group. Start() would leave no room for that.
    m_acm->GetChannel().AddMember(0, &debug);
    m_acm->Init(&m_timers, &m_options, Facade());
    EXPECT_EQ(debug.Take(),
              "DVBS2 group does not exist in option file use default settings instead\n");
    EXPECT_EQ(m_acm->GetFadeHoldLimit(), 6);
    EXPECT_EQ(m_acm->GetMode(), ACMRemote::kModeAcm);
    EXPECT_TRUE(m_acm->GetSteadyStateTimer().IsActive());
    // The remote's channel points to the local debug writable, so the remote must go before the
    // test returns.
    m_acm.reset();

    ACMRemote& acm = Start(
        "[DVBS2]\nmode = ccm\nfast_fade_timer = 500\nfast_fade_monitoring_timer = 3000\n"
        "opportunistic_grace_period_timeout = 300\nsnr_sense_timer = x\n");
    EXPECT_EQ(acm.GetMode(), ACMRemote::kModeCcm);
    // 3000 / 500 = 6, and the limit is one more. The defaults give 5000 / 1000 = 5 and so a limit
    // of 6.
    EXPECT_EQ(acm.GetFadeHoldLimit(), 7);
    EXPECT_EQ(acm.GetParams()->GetInt(ACMRemote::kOpportunisticGracePeriodTimeout), 300);
    EXPECT_EQ(acm.GetParams()->GetInt(ACMRemote::kActiveGracePeriodTimeout), 1000);
    Ticks(1);
    EXPECT_EQ(g_rx.updates.size(), 1u) << "a malformed sense period takes 250";
    m_acm.reset();
    m_options.Clear();

    // A fade interval of 0 would divide by zero: it takes 1000.
    ACMRemote& zero = Start("[DVBS2]\nfast_fade_timer = 0\nsnr_sense_timer = 0\n");
    EXPECT_EQ(zero.GetFadeHoldLimit(), 6);
    Ticks(1);
    // g_rx is not renewed within this test, so this is the earlier update plus one: a sense period
    // of 0 also yields one update per tick.
    EXPECT_EQ(g_rx.updates.size(), 2u);
}

TEST_F(Acm, TheFamilyOneAlgorithmOneRemoteTakesTheSecondEstimateAsPrimary) {
    // Replaced before Start(), because the board family is worked out from did while the options
    // are loaded.
    SetNmdidNameOps({nullptr, nullptr, [](uint32_t type) { return type == 101 ? 1 : 0; }});
    ACMRemote& acm = Start(std::string("[OPTIONS_FILE]\ndid = ") +
                           std::to_string(NMDID(5, 101u).GetDID()) + "\n[DVBS2]\n");
    g_rx.snr = 20.0f;   // linear on this family: 13.01 dB
    g_rx.snr2 = 11.0f;  // decibels
    Ticks(4);
    EXPECT_EQ(acm.GetPrimary().GetAverage(), 1100);
    // 20.0 is stored as 2000 hundredths, and 10 * log10(20) = 13.01 makes 1301. The primary's 11.0
    // is taken unconverted.
    EXPECT_EQ(acm.GetSecondary().GetAverage(), Morvane::ACMSnrEstimator::LinearToDb(2000));
    // TearDown() does not restore the name functions, so it is done here. The checks above are
    // EXPECTs, which let the test run on to this line even when they fail.
    ResetNmdidNameDefaults();
}

TEST_F(Acm, ConsoleTranscripts) {
    ACMRemote& acm = Start("[DVBS2]\nfast_threshold = 75\n");
    Ticks(20);
    RecordingWritable out;
    auto run = [&](std::vector<const char*> words) {
        // The command's arguments start after word 0, so a run with no words prints the usage
        // text.
        words.insert(words.begin(), "rx1");
        ACMRemote::Command(&acm, &out, int(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ(run({}), "Usage: stats|params|debug [on|off] | snr_samples | ave_samples\r\n");
    EXPECT_EQ(run({"Params"}),
              "Usage: stats|params|debug [on|off] | snr_samples | ave_samples\r\n");
    // Thresholds are held in hundredths, so 75 prints as 0.75. The 5 in brackets is 5000 / 1000.
    EXPECT_EQ(run({"params"}),
              "DVBS-2 Mode: ACM\n"
              "current_snr = 12.00\tother_algo_snr = 11.00\n"
              "steady_state_timer = 5000\n"
              "fast_fade_timer = 1000\n"
              "fast_fade_monitoring_timer = 5000 [5]\n"
              "fast_fade_threshold = 0.75\n"
              "fade_slope_threshold = 0.30\n");
    EXPECT_EQ(run({"debug"}), "Usage debug on|off [level=3]\r\n");
    EXPECT_EQ(run({"debug", "maybe"}), "Usage debug on|off [level=3]\r\n");
    EXPECT_EQ(run({"debug", "on"}), "ACM Debug on with trace level 3\n");
    EXPECT_EQ(acm.GetChannel().GetLevel(&out), 3);
    EXPECT_EQ(run({"debug", "on", "5"}), "ACM Debug on with trace level 5\n");
    EXPECT_EQ(acm.GetChannel().GetLevel(&out), 5);
    // Takes out off the channel again; it is a local that is destroyed before TearDown() resets
    // the remote.
    EXPECT_EQ(run({"debug", "off"}), "");
    EXPECT_TRUE(acm.GetChannel().IsEmpty());
    EXPECT_EQ(run({"snr"}), "");
    EXPECT_EQ(run({"snr", "-250"}), "");
    EXPECT_EQ(acm.GetTestSnr(), -250);

    RecordingWritable samples;
    // The expected text comes from the estimator's own printing, so these checks cover the
    // command's choice of output and not the figures.
    acm.GetPrimary().PrintSamples(&samples);
    EXPECT_EQ(run({"snr_samples"}), samples.m_text);
    RecordingWritable averages;
    acm.GetPrimary().PrintAverages(&averages);
    EXPECT_EQ(run({"ave_samples"}), averages.m_text);

    std::string history;
    // The stats text ends its history with 25 rows, their numbers padded to two places.
    for (int i = 1; i <= 25; ++i)
        history += std::string("\t") + (i < 10 ? " " : "") + std::to_string(i) + "\t0.00\n";
    acm.SetTransecState(true);
    EXPECT_EQ(run({"stats"}),
              "DVBS-2 Mode: ACM\nSNR History\n\tRunning SNR samples set\n" + samples.m_text +
                  "\tRunning Average SNR set\n" + averages.m_text + history +
                  "Fast Fade Condition = 0\nStatus Tx Mssg Failed = 0\nTransec Up\n");
}

}  // namespace

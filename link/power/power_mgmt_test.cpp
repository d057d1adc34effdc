/*
 * Runs the power management layer against a board controller whose transmit devices are replaced
 * by recorders, with a manual clock and a test timer manager in place of real time. Reports and
 * board events are collected as text in two global lists, so a test reads as a sequence of ticks,
 * packets and expected strings. The lists outlive a test and are cleared in SetUp. One Tick is 5
 * s; with a timeout of 10 it takes two ticks to count, a third to report and a fourth to mute.
 * TearDown also checks that the packet buffers went back to the pool.
 */
#include "link/power/power_mgmt.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::PowerMgmt;
using Morvane::Testing::BufferOf;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;

// "<device>:<event> <first word>" of every event the board sent.
std::vector<std::string> g_board;
// "<category>/<level> <text>" of every event reported.
std::vector<std::string> g_events;

// Notes each event instead of acting on it. The argument is read as a uint32_t, so this suits only
// devices whose events pass a pointer to one, or null.
class Recorder : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        std::string note = std::to_string(m_id) + ":" + std::to_string(event);
        if (argument) note += " " + std::to_string(*static_cast<uint32_t*>(argument));
        g_board.push_back(note);
        return true;
    }
};

Morvane::Device* MakeRecorder(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Recorder(owner, id, family);
}

// Receives the reports in place of the event log. The third argument is ignored, and text over 255
// characters is cut.
void PostEvent(uint32_t first, uint32_t second, uint32_t, const char* fmt, va_list args) {
    char text[256];
    vsnprintf(text, sizeof text, fmt, args);
    g_events.push_back(std::to_string(first) + "/" + std::to_string(second) + " " + text);
}
int NoConsole(const char*, ...) { return 0; }

const std::string kOff = "16:384 0";  // the ODU's Tx 10 MHz off
const std::string kOn = "16:384 1";
const std::string kSleep = "4/11 REMOTE GOES TO SLEEP MODE FOR POWER SAVING";
const std::string kBack = "4/11 REMOTE COMES BACK TO WAKEUP MODE";
const std::string kRolledBack = "4/11 REMOTE ROLLED BACK FROM SLEEP MODE, DUE TO TRAFFIC";

class Power : public ::testing::Test {
  protected:
    void SetUp() override {
        g_board.clear();
        g_events.clear();
        TxMuteCtrl::ResetForTest();
        Morvane::SetClock(&m_clock);
        Morvane::SetBoardQueries(&m_queries);
        SetEventReportSinks({&NoConsole, &PostEvent});
        // Registered before the board is set up, so that it makes recorders for the two transmit
        // devices.
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        BoardCtrl::SetDeviceCreator(DEV_TX_ODU, &MakeRecorder);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeRecorder);
        // These options are the board's own; the layer gets its options from each test through
        // Reload.
        m_board_options.SetValue("POWER_MANAGEMENT", "enable", "1");
        m_board_options.SetValue("ODU", "odu_tx_10_mhz", "1");
        m_board = BoardCtrl::GetInstance(nullptr);
        m_board->Init(&m_board_options);
        m_board->ReloadDevices();
        m_facade = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
        // Drops the events of bringing the board up, so that tests see only what the layer causes.
        g_board.clear();
        m_outstanding = Morvane::Testing::Outstanding();
        m_layer = std::make_unique<PowerMgmt>();
        m_layer->SetFacade(m_facade);
        m_layer->SetManager(&m_timers);
        m_layer->SetLower(&m_lower);
    }
    void TearDown() override {
        // The layer goes first: its destructor stops its timer and frees the requester through the
        // facade, which comes from the board released below.
        m_layer.reset();
        // The lower layer still holds the packets it was given; they must go back before the
        // count.
        m_lower.Clear();
        EXPECT_EQ(Morvane::Testing::Outstanding(), m_outstanding);
        m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        ResetEventReportDefaults();
        TxMuteCtrl::ResetForTest();
        Morvane::ResetTickDefaults();
    }
    // The options die at the end of this call, so the layer has to work from its own set
    // afterwards. A failed assertion here ends only this helper, not the test that called it.
    void Reload(const std::string& text) {
        Options options;
        ASSERT_TRUE(options.Parse(text.c_str(), false));
        ASSERT_TRUE(m_layer->Reload(&options));
    }
    // Enabled with the 10 MHz reference, acquired, with the sleep timeout given.
    void Enabled(int timeout = 10) {
        Reload("[POWER_MANAGEMENT]\nenable = 1\nsleep_timeout = " + std::to_string(timeout) +
               "\n[ODU]\nodu_tx_10_mhz = 1\n");
        // Without acquisition each tick would set the count back to 0.
        m_layer->SetAcquired(true);
    }
    void Tick() {
        // Exactly one period, so each call stands for one tick of the layer.
        m_clock.AdvanceMs(PowerMgmt::kTickMs);
        m_timers.RunExpired();
    }
    int32_t Stat(int i) { return m_layer->GetStats().GetInt(i); }
    // A packet down; true when it went below.
    bool Down(bool wakeup, size_t length = 100) {
        MssgBuf* buffer = BufferOf(Morvane::Testing::Bytes(length, 0x5A));
        if (wakeup) buffer->m_flags |= PowerMgmt::kWakeupFlag;
        // PushDown also answers true for a dropped packet, so the number taken below tells the two
        // apart.
        const size_t before = m_lower.m_taken.size();
        EXPECT_TRUE(m_layer->PushDown(buffer));
        return m_lower.m_taken.size() == before + 1;
    }
    // Asleep after the timeout of 10: three ticks to report, one to mute.
    void Asleep() {
        Enabled(10);
        for (int i = 0; i < 4; ++i) Tick();
        ASSERT_FALSE(m_layer->IsAwake());
    }

    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_board_options;
    BoardCtrl* m_board = nullptr;
    Morvane::ExtIntf* m_facade = nullptr;
    RecordingProtocol m_lower{"stats", RecordingProtocol::kDown};
    std::unique_ptr<PowerMgmt> m_layer;
    uint32_t m_outstanding = 0;
};

TEST_F(Power, SleepTimeoutIsRoundedUpToFiveSecondSteps) {
    struct Case {
        const char* text;
        int32_t timeout;
    };
    // 7 + 3 = 10 and 11 + 4 = 15, while 10 is a multiple of 5 and stays. Zero, negative and absent
    // values give the default.
    const Case cases[] = {
        {"[POWER_MANAGEMENT]\nsleep_timeout = 0\n", 300},
        {"[POWER_MANAGEMENT]\nsleep_timeout = 7\n", 10},
        {"[POWER_MANAGEMENT]\nsleep_timeout = 10\n", 10},
        {"[POWER_MANAGEMENT]\nsleep_timeout = 11\n", 15},
        {"[POWER_MANAGEMENT]\nsleep_timeout = -4\n", 300},
        {"[POWER_MANAGEMENT]\n", 300},
        {"[OTHER]\n", 300},
    };
    for (const Case& c : cases) {
        Reload(c.text);
        EXPECT_EQ(m_layer->GetParams().GetInt(PowerMgmt::kSleepTimeout), c.timeout) << c.text;
    }
}

// Checks at each step that the next one has not happened yet: first a full count with no report,
// then a report with no mute, and only then the mute.
TEST_F(Power, AnIdleRemoteReportsThenMutesOneTickLater) {
    TraceCapture trace;
    Enabled(10);
    Tick();
    Tick();
    EXPECT_EQ(Stat(PowerMgmt::kTimeoutValue), 10);
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(Down(false)) << "ordinary traffic passes";
    EXPECT_EQ(Stat(PowerMgmt::kTimeoutValue), 10) << "and does not reset the count";
    Tick();
    EXPECT_EQ(g_events, std::vector<std::string>{kSleep});
    EXPECT_TRUE(m_layer->IsSleepPending());
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_TRUE(g_board.empty());
    Tick();
    EXPECT_FALSE(m_layer->IsAwake());
    EXPECT_TRUE(m_layer->IsMuted());
    EXPECT_EQ(g_board, std::vector<std::string>{kOff});
    // The mask equals the layer's own bit, so nobody else is muting.
    EXPECT_EQ(m_facade->MuteRequests()->GetMask(), m_layer->GetRequesterId());
    EXPECT_TRUE(trace.Has(4, "PowerMgmt::SetWakeupMode::Tx::Muted\n"));
    EXPECT_EQ(Stat(PowerMgmt::kTimeoutValue), 0);

    // Asleep: ticks do nothing, ordinary traffic is dropped and counted.
    Tick();
    EXPECT_EQ(g_events.size(), 1u);
    // Dropped, so Down gives false; 100 + 60 bytes make the 160 below.
    EXPECT_FALSE(Down(false, 100));
    EXPECT_FALSE(Down(false, 60));
    EXPECT_EQ(Stat(PowerMgmt::kDroppedPackets), 2);
    EXPECT_EQ(Stat(PowerMgmt::kDroppedBytes), 160);
}

// The wake report state is 1 at the wake-up, 2 after the first tick, and back to 0 with the report
// at the second.
TEST_F(Power, WakeupTrafficWakesAndTheWakeIsReportedTwoTicksLater) {
    Asleep();
    // Asleep left a mute and a sleep report in the lists.
    g_board.clear();
    g_events.clear();
    TraceCapture trace;
    EXPECT_TRUE(Down(true)) << "the waking packet goes down";
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_FALSE(m_layer->IsMuted());
    EXPECT_EQ(g_board, std::vector<std::string>{kOn});
    EXPECT_TRUE(trace.Has(4, "PowerMgmt::SetWakeupMode::Tx::UnMuted\n"));
    EXPECT_EQ(m_facade->MuteRequests()->GetMask(), 0u);
    Tick();
    EXPECT_TRUE(g_events.empty());
    Tick();
    EXPECT_EQ(g_events, std::vector<std::string>{kBack});
    EXPECT_EQ(m_layer->GetWakeReportState(), 0u);
}

// Three ticks leave the sleep reported and pending. The packet clears that and the count, so the
// fourth tick, which would have muted, counts to 5 instead.
TEST_F(Power, WakeupTrafficBetweenTheReportAndTheMuteRollsBack) {
    Enabled(10);
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_TRUE(m_layer->IsSleepPending());
    EXPECT_TRUE(Down(true));
    EXPECT_EQ(g_events, (std::vector<std::string>{kSleep, kRolledBack}));
    EXPECT_FALSE(m_layer->IsSleepPending());
    Tick();
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_TRUE(g_board.empty()) << "never muted";
    EXPECT_EQ(Stat(PowerMgmt::kTimeoutValue), 5) << "counting again from 0";
    // Wake-up traffic while awake and counting only resets the count.
    EXPECT_TRUE(Down(true));
    EXPECT_EQ(Stat(PowerMgmt::kTimeoutValue), 0);
    EXPECT_EQ(g_events.size(), 2u);
}

// Sleep by request takes the usual path: the count jumps from 5 to 300, so the next tick reports
// and the one after mutes.
TEST_F(Power, TheHubsRequests) {
    Enabled(300);
    Tick();
    m_layer->RequestSleep();  // the hub's sleep request
    Tick();
    EXPECT_EQ(g_events, std::vector<std::string>{kSleep});
    Tick();
    EXPECT_FALSE(m_layer->IsAwake());
    m_layer->Wakeup();  // the hub's wakeup request
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_EQ(g_board, (std::vector<std::string>{kOff, kOn}));

    // Disabling while asleep unmutes at once and tells the callback.
    std::vector<bool> told;
    struct Sink {
        std::vector<bool>* told;
        void On(bool enabled) { told->push_back(enabled); }
    } sink{&told};
    m_layer->SetEnableCallback(MakeCallback(&sink, &Sink::On));
    m_layer->RequestSleep();
    Tick();
    Tick();
    ASSERT_FALSE(m_layer->IsAwake());
    g_board.clear();
    // Asleep and muted at this point. The kOn event below depends on SetEnable lifting the mute
    // before it tells the mute set that power management is off.
    m_layer->SetEnable(false);
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_FALSE(m_layer->IsMuted());
    EXPECT_EQ(g_board, std::vector<std::string>{kOn});
    EXPECT_FALSE(m_facade->MuteRequests()->PowerManagementEnabled());
    EXPECT_TRUE(Down(false)) << "disabled: plain pass-through";
    m_layer->SetEnable(true);
    EXPECT_TRUE(m_facade->MuteRequests()->PowerManagementEnabled());
    // One callback for each SetEnable, in the order of the calls.
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_layer->GetParams().GetInt(PowerMgmt::kEnable), 1);
}

// If SetEnable(false) left the sleep pending, the tick after enabling again would skip the count
// and mute at once.
TEST_F(Power, DisablingBetweenTheReportAndTheMuteLeavesNoMuteBehind) {
    Enabled(10);
    for (int i = 0; i < 3; ++i) Tick();
    ASSERT_TRUE(m_layer->IsSleepPending());
    m_layer->SetEnable(false);
    m_layer->SetEnable(true);
    Tick();
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_TRUE(g_board.empty());
}

// The rows are, in turn: no ODU group, reference off, layer disabled, remote not acquired. Each
// asks for sleep and then runs six ticks, where two would be enough to mute an active, acquired
// remote.
TEST_F(Power, NothingHappensWithoutTheReferenceTheFlagOrAcquisition) {
    struct Case {
        const char* text;
        bool acquired;
    };
    const Case cases[] = {
        {"[POWER_MANAGEMENT]\nenable = 1\nsleep_timeout = 5\n", true},
        {"[POWER_MANAGEMENT]\nenable = 1\nsleep_timeout = 5\n[ODU]\nodu_tx_10_mhz = 0\n", true},
        {"[POWER_MANAGEMENT]\nenable = 0\nsleep_timeout = 5\n[ODU]\nodu_tx_10_mhz = 1\n", true},
        {"[POWER_MANAGEMENT]\nenable = 1\nsleep_timeout = 5\n[ODU]\nodu_tx_10_mhz = 1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_layer->SetAcquired(c.acquired);
        Reload(c.text);
        m_layer->RequestSleep();
        for (int i = 0; i < 6; ++i) Tick();
        EXPECT_TRUE(m_layer->IsAwake());
        EXPECT_TRUE(g_events.empty());
        EXPECT_TRUE(Down(false));
        // Tells two ways of doing nothing apart: an inactive layer returns before it touches the
        // count, which stays at the requested 5, while an active one that is not acquired sets it
        // to 0.
        EXPECT_EQ(Stat(PowerMgmt::kTimeoutValue), c.acquired ? 5 : 0);
        m_layer->GetStats().SetInt(PowerMgmt::kTimeoutValue, 0);
    }
    EXPECT_TRUE(g_board.empty());
    m_layer->SetLower(nullptr);
    MssgBuf* buffer = BufferOf({1});
    EXPECT_FALSE(m_layer->PushDown(buffer)) << "no lower layer";
    // The answer false left the buffer with the caller, so the test releases it.
    MssgBuf::Release(buffer, "test");
}

TEST_F(Power, OneRequesterAcrossReloadsFreedAtDestruction) {
    TraceCapture trace;
    Enabled();
    const uint32_t id = m_layer->GetRequesterId();
    EXPECT_NE(id, 0u);
    Enabled();
    Enabled();
    EXPECT_EQ(m_layer->GetRequesterId(), id);
    // Only one bit is allocated, although Reload ran three times and logged each time.
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), id);
    EXPECT_EQ(trace.Count(0, "PowerMgmt Reload m_evt =" + std::to_string(id) + "\n"), 3);
    m_layer->RequestSleep();
    Tick();
    Tick();
    ASSERT_TRUE(m_layer->IsMuted());
    // Destroyed while muted: the destructor does not call Unmute, so the mask is cleared by
    // freeing the requester.
    m_layer.reset();
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), 0u);
    EXPECT_EQ(m_facade->MuteRequests()->GetMask(), 0u) << "its mute goes with it";
}

// With every requester bit taken the layer holds none: it sleeps without
// muting, since a mute without a bit could never be lifted again.
TEST_F(Power, WithoutARequesterBitSleepLeavesTheTransmitterAlone) {
    // 0 means no bit is left. This must come before Asleep, whose Reload would otherwise get one.
    while (m_facade->MuteRequests()->AllocRequester() != 0) {
    }
    Asleep();
    EXPECT_EQ(m_layer->GetRequesterId(), 0u);
    EXPECT_FALSE(m_layer->IsMuted());
    EXPECT_TRUE(g_board.empty()) << "the Tx 10 MHz stays on";
    // The wake-up still works; Unmute returns early because nothing was muted, so no board event
    // follows.
    EXPECT_TRUE(Down(true));
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_TRUE(g_board.empty());
}

TEST_F(Power, ConsoleTranscripts) {
    Enabled(10);
    RecordingWritable out;
    // Puts the command word in front as argv[0], which Console skips, and returns what this one
    // command printed.
    auto run = [&](std::vector<const char*> words) {
        words.insert(words.begin(), "powermgmt");
        PowerMgmt::Command(m_layer.get(), &out, int(words.size()), words.data());
        return out.Take();
    };
    const std::string usage = "Usage: powermgmt params|stats|status|mode|enable|disable\r\n";
    EXPECT_EQ(run({}), usage);
    EXPECT_EQ(run({"help"}), usage);
    // An unknown word prints nothing; only a missing word or help gives the usage.
    EXPECT_EQ(run({"other"}), "");
    EXPECT_EQ(run({"params"}), "enable = 1\nsleep_timeout = 10\n");
    EXPECT_EQ(run({"params", "show", "sleep_timeout"}), "sleep_timeout = 10\n");
    EXPECT_EQ(run({"params", "set"}), "set: unknown command\nusage:\n show ...\n");
    EXPECT_EQ(run({"stats"}), "dropped_packets = 0\ndropped_bytes = 0\ntimeout_value = 0\n");
    EXPECT_EQ(run({"status"}), "Power Mgmt Feature: enabled\r\nPower Mgmt Mode   : wakeup\r\n");
    const std::string mode_usage = "Usage: mode set [sleep|wakeup]\r\n";
    // Each of these lacks what Console looks for: set followed by sleep or wakeup.
    EXPECT_EQ(run({"mode"}), mode_usage);
    EXPECT_EQ(run({"mode", "set"}), mode_usage);
    EXPECT_EQ(run({"mode", "get", "sleep"}), mode_usage);
    EXPECT_EQ(run({"mode", "set", "nap"}), mode_usage);
    EXPECT_EQ(run({"mode", "set", "wakeup"}), "Remote is already in wakeup mode\n");
    m_layer->SetAcquired(false);
    EXPECT_EQ(run({"mode", "set", "sleep"}), "Remote is not acquired\n");
    m_layer->SetAcquired(true);
    // The request prints nothing and only fills the count to the timeout of 10. The status changes
    // after the two ticks below, one to report and one to mute.
    EXPECT_EQ(run({"mode", "set", "sleep"}), "");
    EXPECT_EQ(Stat(PowerMgmt::kTimeoutValue), 10);
    Tick();
    Tick();
    EXPECT_EQ(run({"status"}), "Power Mgmt Feature: enabled\r\nPower Mgmt Mode   : sleep\r\n");
    EXPECT_EQ(run({"mode", "set", "sleep"}), "Remote is already in sleep mode\n");
    EXPECT_EQ(run({"mode", "set", "wakeup"}), "");
    EXPECT_TRUE(m_layer->IsAwake());
    EXPECT_EQ(run({"disable"}), "enable = 0\nsleep_timeout = 10\n");
    EXPECT_EQ(run({"status"}), "Power Mgmt Feature: disabled\r\nPower Mgmt Mode   : wakeup\r\n");
    // Words after enable are handled as a parameter command, here a show of one entry.
    EXPECT_EQ(run({"enable", "show", "enable"}), "enable = 1\n");

    std::vector<const char*> words = {"powermgmt", "status"};
    PowerMgmt::Command(nullptr, &out, 2, words.data());
    EXPECT_EQ(out.Take(), "Invalid power management\r\n");
}

}  // namespace

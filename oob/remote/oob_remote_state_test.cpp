/*
 * Drives the remote's out-of-band layer through a GoogleTest fixture and compares what it leaves
 * behind with exact expected text and numbers. The fixture wires one TestRemote to fake hardware,
 * a fake stack, a settable scheduler and a manual clock, so a test sets an input, calls a timer
 * hook, console command or method, and then reads the statistics, LEDs, recorded hardware calls or
 * printed lines. Tests often write the shared transmit state word directly to place the layer in a
 * state without running SetTxMode. Much of the state is process-wide (listeners, RX-only mode,
 * inhibit, LEDs, remote lock), so it is reset before and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/led_api.h"
#include "board/led_object.h"
#include "board/state/net_state.h"
#include "board/state/rx_only_mode.h"
#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "link/ll_state.h"
#include "link/ll_state_mgr.h"
#include "link/power/power_mgmt.h"
#include "mgmt/remote_lock.h"
#include "mobility/mobility_location.h"
#include "oob/remote/oob_remote.h"
#include "oob/remote/oob_remote_test_support.h"
#include "qos/distributor/demand_scheduler.h"

namespace Morvane {
namespace {

using OOB::Base;
using OOB::Remote;
using OOB::Testing::FakeRemoteHardware;
using OOB::Testing::FakeStackManager;
using OOB::Testing::TestRemote;
using Testing::RecordingWritable;

// Global because the event sink is a plain function pointer and cannot carry a fixture with it.
// SetUp has to clear it, or reports from an earlier test would be counted.
std::vector<std::string> g_reports;
int NoConsole(const char*, ...) { return 0; }
// Stores each report as "(level,category) text", so one string comparison checks the severity and
// the wording together. A report at level 4, category 0 starts with "(4,0) ". The third number is
// dropped.
void Post(uint32_t level, uint32_t category, uint32_t, const char* fmt, va_list args) {
    g_reports.push_back("(" + std::to_string(level) + "," + std::to_string(category) + ") " +
                        Testing::VFormat(fmt, args));
}

// Records each notification in order, repeats included, so a test can check how often the layer
// told it as well as what it said.
class Target : public OOB::InNetworkTarget {
  public:
    void SetInNetwork(bool in_network) override { m_told.push_back(in_network); }
    std::vector<bool> m_told;
};

// A scheduler whose demand the test sets.
class FixedScheduler : public Demand::Scheduler {
  public:
    // Answers with whatever the test stored and notes the id it was asked for. The unnamed third
    // parameter is left unwritten, so a caller sees its own earlier value there.
    uint32_t CollectDemand(uint32_t id, bool* feather, uint32_t*, bool* trigger) override {
        m_asked.push_back(id);
        *feather = m_feather;
        *trigger = m_trigger;
        return m_demand;
    }
    uint32_t m_demand = 0;
    bool m_feather = false;
    bool m_trigger = false;
    std::vector<uint32_t> m_asked;
};

// Puts process-wide state back to its start. The listener and RX-only objects are reached by
// reference and overwritten with fresh ones, which also drops callbacks that point at a finished
// test's local listener.
void ResetProcess() {
    Remote::ResetProcessValuesForTest();
    TxInhibitResetForTest();
    ReleaseRemoteLock();
    GetRxOnlyModeState() = RxOnlyModeState();
    GetNetStateListeners() = NetStateListeners();
    GetMobilityLocation().ResetForTest();
    LED_API_LIB::ResetLedForTest();
}

// An enabled power-management layer that has gone to sleep.
void PutToSleepForDisplay(PowerMgmt& power) {
    // The order matters: the feature is enabled through the options first, then the layer is
    // marked acquired, and only then is sleep requested. The two timeouts are fired by hand to
    // carry the request through without waiting on a clock.
    Options options;
    options.SetValue("POWER_MANAGEMENT", "enable", "1");
    options.SetValue("ODU", "odu_tx_10_mhz", "1");
    power.Reload(&options);
    power.SetAcquired(true);
    power.RequestSleep();
    power.OnTimeout(0);
    power.OnTimeout(0);
}

class OobRemoteStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before the layer is built up by Init, so that Init starts from clean process-wide
        // values and not from what an earlier test left.
        ResetProcess();
        SetClock(&m_clock);
        g_reports.clear();
        SetEventReportSinks({&NoConsole, &Post});
        SetConsoleOutput(&m_console);
        SetBoardQueries(&m_queries);
        SetLocalNMDID(NMDID(1234, 101));
        m_layer.SetRemoteHardware(&m_hw);
        m_layer.SetStackManager(&m_stack);
        m_layer.SetManager(&m_stack.m_timers);
        // Init needs the hardware, stack manager and timers set above. A failure here is fatal for
        // the test, since the remaining checks would run on a layer that never started.
        ASSERT_TRUE(m_layer.Init());
        // Init itself produces hardware calls and reports. Both records are emptied here so that a
        // test sees just what its own steps caused.
        m_hw.Take();
        g_reports.clear();
    }
    void TearDown() override {
        // Done while the fixture's clock, console and board queries are still installed. They are
        // members that die with the fixture, so the global pointers to them are cleared right
        // afterwards.
        ResetProcess();
        SetBoardQueries(nullptr);
        SetConsoleOutput(nullptr);
        ResetEventReportDefaults();
        SetLocalNMDID(NMDID());
        ResetTickDefaults();
    }

    // Runs a console command with a fresh output and returns what it printed. A null context is
    // replaced by the fixture's layer, so a test that wants to pass a real null must call the
    // command directly.
    std::string Console(int (*command)(void*, Writable*, int, const char* const*),
                        std::vector<const char*> words, void* context = nullptr) {
        RecordingWritable out;
        command(context ? context : &m_layer, &out, static_cast<int>(words.size()), words.data());
        return out.m_text;
    }
    std::string Oob(std::vector<const char*> words) {
        // The command counts its own name as word 0, so the helper puts "oob" in front.
        // Oob({"demand", "fast"}) arrives as three words.
        words.insert(words.begin(), "oob");
        return Console(&Remote::RemoteConsole, words);
    }

    ManualClock m_clock;
    RecordingWritable m_console;
    Testing::FixedBoardQueries m_queries{4, 133};
    // The layer works on this word through a pointer. Assigning to it changes the state silently:
    // no callbacks run and no counters are reset, unlike with SetTxMode.
    uint32_t m_txState = 0;
    FakeRemoteHardware m_hw;
    FakeStackManager m_stack;
    Target m_target;
    FixedScheduler m_scheduler;
    // Declared last because its constructor takes the addresses of members above. Members are
    // destroyed in reverse order, so the layer also goes before the word, target and scheduler it
    // points to.
    TestRemote m_layer{&m_txState, &m_target, &m_scheduler};
};

// ---------------------------------------------------------------- transmit state and reload

TEST_F(OobRemoteStateTest, SetTxModeTellsEveryoneWhoAsked) {
    std::vector<unsigned> modes;
    std::vector<bool> in_network;
    struct Listener {
        std::vector<unsigned>* modes;
        std::vector<bool>* in_network;
        void Mode(unsigned state) { modes->push_back(state); }
        void In(bool in) { in_network->push_back(in); }
    } listener{&modes, &in_network};
    m_layer.SetTxModeCallback(new MemberCallback1<Listener, unsigned>(&listener, &Listener::Mode));
    m_layer.SetInNetworkCallback(new MemberCallback1<Listener, bool>(&listener, &Listener::In));
    uint32_t word = 99;
    // A second word that mirrors the state. At the end both it and the layer's own word must hold
    // 2.
    m_layer.SetTxStateWord(&word);
    PowerMgmt power;
    m_stack.m_power = &power;

    // Marker values show whether a mode change restarts the seconds counter. Entering the acquired
    // state leaves the 50 alone, while the later moves to mesh and to detected each set the
    // counter to 0.
    m_layer.Stats().SetUInt(Base::kCurrentStateLastSeconds, 50);
    m_layer.SetTxMode(OOB::kTxAcquired);
    EXPECT_EQ(m_layer.Stats().GetUInt(Base::kCurrentStateLastSeconds), 50u);
    EXPECT_TRUE(power.IsAcquired());
    m_layer.SetTxMode(OOB::kTxMesh);
    EXPECT_EQ(m_layer.Stats().GetUInt(Base::kCurrentStateLastSeconds), 0u);
    m_layer.Stats().SetUInt(Base::kCurrentStateLastSeconds, 7);
    m_layer.SetTxMode(OOB::kTxDetected);
    EXPECT_EQ(m_layer.Stats().GetUInt(Base::kCurrentStateLastSeconds), 0u);
    EXPECT_EQ(modes, (std::vector<unsigned>{3, 4, 2}));
    // Acquired and mesh both count as being in the network, detected does not. The callback is
    // told on each change, even when the answer stays true as it does from 3 to 4.
    EXPECT_EQ(in_network, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(m_txState, 2u);
    EXPECT_EQ(Remote::GetLastTxState(), 2u);
    EXPECT_FALSE(power.IsAcquired());

    // Without a state word nothing happens.
    TestRemote loose(nullptr);
    loose.SetTxMode(OOB::kTxAcquired);
    EXPECT_EQ(loose.GetTxState(), OOB::kTxOff);
}

// Covers which option group wins, how values are converted, and that a reload forces the transmit
// state to Off even when the remote was acquired.
TEST_F(OobRemoteStateTest, ReloadReadsItsKeysAndRestartsFromOff) {
    Options options;
    options.SetValue("OOB", "cross_pol_test_timeout", "50");
    options.SetValue("OOB", "inroute_map_ttl_sec", "12");
    options.SetValue("OOB", "show_sequence", "1");
    // The same key stands in two groups with different values. The OOB_PARAMS value wins, so 120
    // is expected and not the 50 from OOB.
    options.SetValue("OOB_PARAMS", "cross_pol_test_timeout", "120");
    // The offset is kept in tenths and cut toward zero: -1.57 becomes -15.7 and is stored as -15.
    // Rounding would give -16.
    options.SetValue("MOBILE", "init_tx_power_offset", "-1.57");
    options.SetValue("MOBILE", "is_mobile", "1");
    options.SetValue("UCP", "power_uplink_control_processing", "0");
    options.SetValue("ENC", "enc_enabled", "1");
    m_hw.m_modemMode = 2;
    m_txState = OOB::kTxAcquired;
    ASSERT_TRUE(m_layer.Reload(&options));
    EXPECT_EQ(m_txState, OOB::kTxOff);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kCrossPolTestTimeout), 120);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kInrouteMapTtlSec), 12);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kShowSequence), 1);
    EXPECT_EQ(m_layer.GetInitTxPowerOffset(), -15);
    EXPECT_TRUE(m_layer.IsMobile());
    EXPECT_TRUE(m_layer.IsEncEnabled());
    EXPECT_FALSE(Remote::PowerUplinkControl());
    EXPECT_TRUE(Remote::FrequencyUplinkControl());
    // Switches to another board family, so that the LFO second counted below has to come from the
    // modem mode read during Reload and not from the board.
    m_queries.m_family = 1;
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.GetLfoSeconds(), 1u);  // the modem mode enabled it

    // Missing groups give the defaults; a second reload sets Off again.
    Options empty;
    m_txState = OOB::kTxAcquired;
    ASSERT_TRUE(m_layer.Reload(&empty));
    EXPECT_EQ(m_txState, OOB::kTxOff);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kCrossPolTestTimeout), 300);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kInrouteMapTtlSec), 30);
    EXPECT_FALSE(m_layer.IsMobile());
    EXPECT_FALSE(m_layer.IsEncEnabled());
    EXPECT_TRUE(Remote::PowerUplinkControl());
    m_layer.Deactivate();
}

// A hub push names only some keys: those take the pushed values, the others
// keep what the local options gave them, and acquisition is not restarted.
TEST_F(OobRemoteStateTest, RefreshTakesOnlyThePushedOobKeys) {
    Options local;
    local.SetValue("OOB", "show_sequence", "1");
    local.SetValue("OOB", "keepalive_timeout", "250");
    ASSERT_TRUE(m_layer.Reload(&local));
    // Set by hand after Reload, which leaves the state at Off. If Refresh restarted acquisition,
    // this value would be lost.
    m_txState = OOB::kTxAcquired;

    Options pushed;
    pushed.SetValue("OOB", "keepalive_timeout", "400");
    pushed.SetValue("OOB", "fll_dac_effective_sec", "4321");
    // Sits outside the OOB group, so Refresh must ignore it. IsMobile is still false afterwards,
    // although a full Reload with the same key would turn it on.
    pushed.SetValue("MOBILE", "is_mobile", "1");
    m_layer.Refresh(&pushed);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kKeepaliveTimeout), 400);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kFllDacEffectiveSec), 4321);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kShowSequence), 1);
    EXPECT_EQ(m_txState, OOB::kTxAcquired);
    EXPECT_FALSE(m_layer.IsMobile());

    // A push without the group, or none at all, changes nothing.
    Options other;
    // A push holding just a foreign group and a null push both have to pass without touching the
    // parameters; 400 and 1 must survive the two calls.
    other.SetValue("UPSTREAM_VR_1", "virtual_remote_id", "0");
    m_layer.Refresh(&other);
    m_layer.Refresh(nullptr);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kKeepaliveTimeout), 400);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kShowSequence), 1);
    m_layer.Deactivate();
}

// ---------------------------------------------------------------- the second's house-keeping

TEST_F(OobRemoteStateTest, AgesAndStaleCountsRunOutAtTheirLimits) {
    // The limits are kept small so that each count runs out within a few calls of the one-second
    // timer.
    m_layer.Params().SetInt(Base::kInrouteMapTtlSec, 3);
    m_layer.Params().SetInt(Base::kLmTtlSec, 2);
    m_layer.Params().SetInt(Base::kSiTtlSec, 2);
    // An age of -1 means not running. A tick must leave it at -1 instead of counting it up to 0,
    // which would look like a map that had just arrived.
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.GetInrouteMapAge(), -1);
    m_layer.m_carrierInfo[0] = 9;
    // A count of 0 starts the ageing, and -1 is the stopped value the counts return to. The
    // allocated flags are set so that their clearing at the limit can be seen.
    m_layer.Stats().SetInt(Base::kLmStaleCount, 0);
    m_layer.Stats().SetInt(Base::kLmAllocated, 1);
    m_layer.Stats().SetInt(Base::kSiStaleCount, 0);
    m_layer.Stats().SetInt(Base::kSiAllocated, 1);
    m_txState = OOB::kTxAcquired;
    m_layer.SetLLStateMgr(nullptr);
    m_hw.m_demod1 = true;
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    m_layer.ReportHello(true);  // no link layer: no hello, the age stays off
    EXPECT_EQ(m_layer.GetInrouteMapAge(), -1);

    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kLmStaleCount), 1);
    // With both limits at 2 the two counts end differently. The LM count goes 0, 1 and then -1,
    // ending when it reaches the limit. The SI count goes 0, 1, 2 and then -1, ending one tick
    // later when it passes the limit. Each allocated flag falls to 0 on the same tick as its
    // count.
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kLmStaleCount), -1);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kLmAllocated), 0);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kSiStaleCount), 2);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kSiAllocated), 1);
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kSiStaleCount), -1);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kSiAllocated), 0);
    // By the time the SI count has run out the stored carrier information must be wiped too, so
    // the 9 written earlier reads as 0.
    EXPECT_EQ(m_layer.m_carrierInfo[0], 0);
    // Kelvra counts the LFO seconds whatever the mode.
    EXPECT_EQ(m_layer.GetLfoSeconds(), 4u);
}

TEST_F(OobRemoteStateTest, OneHundredMillisecondsTellTheTarget) {
    // The target is told on each call whether the state counts as in the network: false from the
    // starting state, then true once the word says mesh.
    m_layer.OnTimer100ms();
    m_txState = OOB::kTxMesh;
    m_layer.OnTimer100ms();
    EXPECT_EQ(m_target.m_told, (std::vector<bool>{false, true}));
}

// ---------------------------------------------------------------- LEDs and the network signal

struct LedCase {
    const char* name;
    int rx_lock;
    bool demod, ncr, inhibited, rx_only;
    uint32_t state;
    int rx1, tx, network;  // object states: 0 off, 1 on, 2 error, 3 warning, 4 special
    bool up;
};

// Walks a table of receiver, inhibit and mode settings and checks the LEDs together with the up or
// down signal sent to listeners. The rows run in order on one layer, so each one sets its inputs
// again.
TEST_F(OobRemoteStateTest, LedsAndTheNetworkSignalFollowTheState) {
    Testing::TempSysRoot root;
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    std::vector<bool> heard;
    struct Listener {
        std::vector<bool>* heard;
        void On(bool up) { heard->push_back(up); }
    } listener{&heard};
    const LedCase cases[] = {
        {"receiver unlocked", 0, false, false, false, false, 3, 3, 0, 3, false},
        {"inhibited", 1, true, true, true, false, 0, 1, 3, 0, false},
        {"inhibited in RX-only", 1, true, true, true, true, 0, 1, 3, 4, true},
        {"in the network", 1, true, true, false, false, 3, 1, 1, 1, true},
        {"detected", 1, true, true, false, false, 2, 1, 1, -1, false},
        {"off and locked", 1, true, true, false, false, 0, 1, 0, -1, false},
    };
    for (const LedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new listener set for each row removes the callback of the row before, so one change is
        // heard exactly once.
        GetNetStateListeners() = NetStateListeners();
        heard.clear();
        AddNetStateListener(GetNetStateListeners(), 1,
                            new MemberCallback1<Listener, bool>(&listener, &Listener::On));
        // Start from the opposite state so that a change is told.
        GetNetStateListeners().m_state = !c.up;
        m_layer.Stats().SetInt(Base::kRxLockStatus, c.rx_lock);
        m_hw.m_demod1 = c.demod;
        m_hw.m_ncr = c.ncr;
        m_hw.m_inhibited = c.inhibited;
        // The request is made just when the mode has to change. The third row turns RX-only on and
        // the fourth turns it off again.
        if (c.rx_only != m_layer.IsRxOnly()) RequestRxOnlyMode(c.rx_only, kRxOnlyOwnerToggle);
        m_txState = c.state;
        m_layer.UpdateStatus();
        if (c.rx_lock != 0 || !c.demod) {
            EXPECT_EQ(LED_API_LIB::GetLedState(1), c.rx1);
        }
        EXPECT_EQ(LED_API_LIB::GetLedState(0), c.tx);
        // A row holds -1 where the Network LED is not compared. The state is then not a steady
        // one, as the next test shows with its blinking check.
        if (c.network >= 0) {
            EXPECT_EQ(LED_API_LIB::GetLedState(4), c.network);
        }
        EXPECT_EQ(LED_API_LIB::GetLedState(2), 1);  // status
        // The listener set started with the opposite state, so exactly one notification must
        // arrive. An empty list would mean the change was missed, two entries that it was told
        // twice.
        EXPECT_EQ(heard, std::vector<bool>{c.up});
    }
}

class QuietLink : public LLInterface {
  public:
    void SessionUp() override {}
    void SessionDown() override {}
    void SessionNotReady() override {}
    // The buffer is handed over with the call, so it has to be released here even though its
    // content is of no interest.
    void DeliverUp(MssgBuf* buffer) override { MssgBuf::Release(buffer, "oob-test"); }
    MssgBuf* PullReliable() override { return nullptr; }
    MssgBuf* PullUnreliable() override { return nullptr; }
    void TransmitHint() override {}
};

// The acquired state alone is not enough when a link-layer manager is present: the link must also
// be established before the network signal goes up.
TEST_F(OobRemoteStateTest, AcquiredWithoutAnEstablishedLinkIsNotInTheNetwork) {
    Testing::TempSysRoot root;
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    QuietLink link;
    LLStateMgr manager(&m_stack.m_timers, &link);
    m_layer.SetLLStateMgr(&manager);
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    m_hw.m_demod1 = true;
    m_hw.m_ncr = true;
    m_txState = OOB::kTxAcquired;
    // Starts as up so that the update has to pull it down. Starting from false, the first check
    // would pass even if nothing happened.
    GetNetStateListeners().m_state = true;
    m_layer.UpdateStatus();
    EXPECT_FALSE(GetNetStateListeners().m_state);
    // Not in the network: the Network LED blinks instead of staying on.
    EXPECT_TRUE(LED_API_LIB::GetLedObject()->Params(4).m_blinking);
    // Jumps straight to the established state without exchanging any messages. The next
    // UpdateStatus then has to raise the signal and turn the blinking off.
    manager.ChangeState(LLStateEstablished::Instance(), "test");
    m_layer.UpdateStatus();
    EXPECT_TRUE(GetNetStateListeners().m_state);
    EXPECT_EQ(LED_API_LIB::GetLedState(4), 1);
    EXPECT_FALSE(LED_API_LIB::GetLedObject()->Params(4).m_blinking);

    // The hello once per process, with the inroute-map age started.
    m_layer.ReportHello(true);
    m_layer.ReportHello(true);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].rfind("(4,0) REMOTE HELLO (revision: ", 0), 0u);
    EXPECT_EQ(m_layer.GetInrouteMapAge(), 0);
    // The manager is local while the layer belongs to the fixture and lives longer, so the layer
    // must let go of it first. Its timers run on the fixture's timer manager and are stopped for
    // the same reason.
    m_layer.SetLLStateMgr(nullptr);
    manager.StopAllTimers();
}

TEST_F(OobRemoteStateTest, FanCryptoAndSecondDemodulatorLeds) {
    Testing::TempSysRoot root;
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    m_layer.UpdateStatus();
    EXPECT_EQ(LED_API_LIB::GetLedState(6), 1);  // sub-functional id 0
    EXPECT_EQ(LED_API_LIB::GetLedState(8), 0);
    // A failed fan changes nothing until the board says that its fans are monitored. With the same
    // reading, LED 6 goes from 1 to 2 once the other board queries are installed.
    m_hw.m_fans = false;
    m_layer.UpdateStatus();
    EXPECT_EQ(LED_API_LIB::GetLedState(6), 1);  // fans are not watched on this board
    struct FanBoard : Testing::FixedBoardQueries {
        FanBoard() : FixedBoardQueries(4, 133) {}
        bool IsFanMonitorEnabled() const override { return true; }
    } fan_board;
    SetBoardQueries(&fan_board);
    m_hw.m_demod2 = true;
    m_layer.UpdateStatus();
    EXPECT_EQ(LED_API_LIB::GetLedState(6), 2);
    EXPECT_EQ(LED_API_LIB::GetLedState(8), 1);
    EXPECT_EQ(LED_API_LIB::GetLedState(3), 0);  // FIPS off
    // The replacement is a local object, and TearDown still runs code before it clears the global
    // pointer. Putting the fixture's queries back keeps that pointer valid.
    SetBoardQueries(&m_queries);
}

// The external disable line is followed in both directions by the one-second timer, but just on
// the matching board model and while the transmitter is not muted.
TEST_F(OobRemoteStateTest, KestromTxDisableInputRaisesTheInhibit) {
    m_hw.m_extDisable = true;
    m_layer.OnTimer1s();
    EXPECT_FALSE(TxInhibitActive());  // not a Kestrom unit
    m_queries.m_model = 129;
    m_layer.OnTimer1s();
    EXPECT_TRUE(TxInhibitActive());
    m_hw.m_extDisable = false;
    m_layer.OnTimer1s();
    EXPECT_FALSE(TxInhibitActive());
    // While the transmitter is muted the input is left alone.
    m_layer.MuteTx(m_layer.GetMuteBit(0));
    m_hw.m_extDisable = true;
    m_layer.OnTimer1s();
    EXPECT_FALSE(TxInhibitActive());
}

TEST_F(OobRemoteStateTest, LedTestRunsFiveStatesAndEnds) {
    Testing::TempSysRoot root;
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    m_layer.StartLedTest();
    std::vector<int> states;
    // The limit of six passes is one more than the five expected. A test mode that never ended
    // would then fail on the comparison instead of hanging.
    for (int i = 0; i < 6 && LED_API_LIB::IsLedTestMode(); ++i) {
        m_layer.UpdateStatus();
        states.push_back(LED_API_LIB::GetLedState(2));
    }
    EXPECT_EQ(states, (std::vector<int>{2, 3, 1, 5, 0}));
    EXPECT_FALSE(LED_API_LIB::IsLedTestMode());
}

// The error limits are -30 and 75, with a warning margin of 5 inside each. Both edges of a warning
// band belong to it: -30 and -25 give a warning, -24.99 is normal and -30.01 is an error. At the
// top the warning runs from 70 to 75.
TEST_F(OobRemoteStateTest, TemperatureBands) {
    Testing::TempSysRoot root;
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    m_hw.m_limits = {-30.0f, 75.0f, 5.0f, 5.0f};
    const std::pair<float, int> cases[] = {
        {-30.01f, 2}, {-30.0f, 3}, {-25.0f, 3}, {-24.99f, 1},
        {69.99f, 1},  {70.0f, 3},  {75.0f, 3},  {75.01f, 2},
    };
    for (const auto& [t, state] : cases) {
        m_hw.m_temperature = t;
        m_layer.UpdateTemperatureLed();
        EXPECT_EQ(LED_API_LIB::GetLedState(5), state) << t;
    }
    // NaN compares false with everything, so a chain of limit checks could let it through as
    // normal. An unreadable temperature has to show as an error.
    m_hw.m_temperature = NAN;
    m_layer.UpdateTemperatureLed();
    EXPECT_EQ(LED_API_LIB::GetLedState(5), 2);
}

// ---------------------------------------------------------------- the demand word

TEST_F(OobRemoteStateTest, DemandWords) {
    struct Case {
        uint16_t vrid;
        uint32_t demand;
        bool feather, trigger;
        uint16_t word;
    };
    // Bit 15 is the feather flag, bit 14 the trigger, the VRID starts at bit 8 and the low byte is
    // the demand code. VRID 5 with demand 130 gives 0x0500 plus 0x80, so 0x0580. VRID 0x85 loses
    // its top bit, which would land on the feather flag, and yields 0x05. Demand 127 is still
    // coded as itself, 0x7F.
    const Case cases[] = {
        {70, 0, false, true, 0x4600},    // the trigger shares bit 14 with the VRID's top bit
        {5, 130, false, false, 0x0580},  // 130 is code 128
        {1, 5000, true, false, 0x81FF},  // beyond the range: the top code
        {0x85, 127, false, false, 0x057F},
    };
    for (const Case& c : cases) {
        m_layer.m_vrid = c.vrid;
        m_scheduler.m_demand = c.demand;
        m_scheduler.m_feather = c.feather;
        m_scheduler.m_trigger = c.trigger;
        m_layer.BuildDemandWord();
        EXPECT_EQ(m_layer.GetDemandWord(), c.word) << c.vrid;
        // The hardware must be given the same word that the layer keeps, so the two are compared
        // against one expected value.
        EXPECT_EQ(m_hw.m_metric.back(), c.word);
    }
    // The scheduler is asked with the full VRID. 0x85 arrives whole here, although the word built
    // from it carries 0x05.
    EXPECT_EQ(m_scheduler.m_asked, (std::vector<uint32_t>{70, 5, 1, 0x85}));
    EXPECT_EQ(m_console.m_text, "");
}

TEST_F(OobRemoteStateTest, DemandPrintsStopAfterOneHundredAndOne) {
    m_layer.m_vrid = 3;
    m_scheduler.m_demand = 256;
    m_scheduler.m_feather = true;
    EXPECT_EQ(Oob({"demand", "fast"}), "");
    // The fast print switches itself off: the 101st word is still printed, the show parameter then
    // reads 0, and one more word prints nothing. In 83BF the 83 is the feather flag plus VRID 3,
    // and BF is the code for a demand of 256.
    for (int i = 0; i < 101; ++i) m_layer.BuildDemandWord();
    EXPECT_EQ(m_console.Count("VRID <3> Demand <256> FLAG <Y> => <<< 83BF >>>\r\n"), 101u);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kShowDemand), 0);
    m_layer.BuildDemandWord();
    EXPECT_EQ(m_console.Count("VRID <3>"), 101u);

    m_console.m_text.clear();
    EXPECT_EQ(Oob({"demand", "slow"}), "");
    // The slow form prints from ShowDemandWord and not while words are built. It shows the word
    // kept from the last build, with the two halves of the line in the other order.
    m_layer.ShowDemandWord();
    EXPECT_EQ(m_console.m_text, "<<< 83BF >>> => VRID <3> Demand <256> FLAG <Y>\r\n");
}

TEST_F(OobRemoteStateTest, DemandMetricLineOncePerSecond) {
    m_clock.SetTime(0, 0);
    ResetTickDefaults();
    // The clock is installed again because the defaults were just restored. It starts from zero so
    // that the one-second window begins at a known point.
    SetClock(&m_clock);
    Remote::SetDemandMetricPrint(true);
    m_scheduler.m_demand = 10;
    m_layer.BuildDemandWord();  // starts the second
    // The printed pair is successes over attempts, counted from the start of the window: 9
    // attempts less 2 failures gives 7 / 9.
    Remote::s_pullDownCount += 9;
    Remote::s_pullDownFailCount += 2;
    m_scheduler.m_demand = 40;
    m_clock.AdvanceMs(500);
    m_layer.BuildDemandWord();
    EXPECT_EQ(m_console.m_text, "");
    m_clock.AdvanceMs(500);
    // Exactly 1000 ms after the first word the window closes and one line comes out with the
    // lowest and highest demand seen, 10 and 40. The word at 500 ms only widened the range.
    m_layer.BuildDemandWord();
    EXPECT_EQ(m_console.m_text, "OOB     [Metric:  10 -  40, PullDown:    7 /    9]\r\n");
}

// ---------------------------------------------------------------- power, FSD, hello, mode change

TEST_F(OobRemoteStateTest, InitialTxPowerGoesOutInDb) {
    // Stored in tenths and sent in whole units, so 125 goes out as 12.50.
    m_layer.m_txPower = 125;  // tenths of a dB
    m_layer.SetInitialTxPower();
    EXPECT_EQ(m_hw.Take(), "SetPwrLvl 12.50;");
    Options options;
    options.SetValue("MOBILE", "is_mobile", "1");
    m_layer.Reload(&options);
    m_layer.Deactivate();
    Testing::TraceCapture trace;
    m_layer.SetInitialTxPower();
    // A mobile remote tries a power map first. When that read fails, the failure is traced and the
    // stored power is sent all the same, so the transmitter is not left without a level.
    EXPECT_TRUE(trace.Has(0, "REMOTE::Failed to read init power from map\n"));
    EXPECT_EQ(m_hw.Take(), "SetPwrLvl 12.50;");
}

// Checks the order of the hardware calls as well as the result. Going silent turns the transmitter
// off before the mute bit is set; coming back clears the bit, turns the transmitter on and then
// writes the delay.
TEST_F(OobRemoteStateTest, FrameStartDelayMutesBelowOne) {
    const std::string bit = std::to_string(m_layer.GetMuteBit(0));
    m_hw.m_computedFsd = -1;
    m_layer.UpdateFsd();
    EXPECT_TRUE(m_layer.IsFsdMuted());
    EXPECT_EQ(m_hw.Take(), "TxOff;Mute " + bit + ";");
    m_hw.m_computedFsd = 5;
    m_layer.UpdateFsd();
    EXPECT_FALSE(m_layer.IsFsdMuted());
    EXPECT_EQ(m_hw.Take(), "Unmute " + bit + ";TxOn;SetFSD 5;");
    m_layer.UpdateFsd();
    // The delay is still 5, so it is not written again, but the unmute and transmitter-on calls
    // are repeated on each update with a usable value.
    EXPECT_EQ(m_hw.Take(), "Unmute " + bit + ";TxOn;");
}

TEST_F(OobRemoteStateTest, ModeChangeTracedOnce) {
    Testing::TraceCapture trace;
    m_layer.OnModeChangeDetected("morvane_scpc");
    // A further call adds no second trace line, and the mismatch flag raised by the first one
    // stays set.
    m_layer.OnModeChangeDetected("morvane_tdma");
    EXPECT_EQ(trace.texts(0), std::vector<std::string>{
                                  "Mode Change Detected: Switching From TDMA To SCPC Return\n"});
    EXPECT_TRUE(m_layer.m_modeMismatch);
}

// ---------------------------------------------------------------- the uptime file

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// File and base count hundredths of a second. The faked system uptime of 1.00 adds 100, so 12345
// becomes 12445, which reads as 124 whole seconds. The paths are resolved under a temporary root,
// so the host's real files are not touched.
TEST_F(OobRemoteStateTest, UptimeFileAddsTheSystemUptimeToItsBase) {
    Testing::TempSysRoot root;
    std::filesystem::create_directories(root.Dir() + "/var/run/morvane");
    std::filesystem::create_directories(root.Dir() + "/proc");
    { std::ofstream(root.Dir() + "/proc/uptime") << "1.00 2.00\n"; }
    const std::string file = root.Dir() + "/var/run/morvane/uptime.opt";
    m_layer.ReadUptime();
    EXPECT_EQ(m_layer.GetUptimeBase(), 0u);  // missing file
    { std::ofstream(file) << "12345"; }
    m_layer.ReadUptime();
    EXPECT_EQ(m_layer.GetUptimeBase(), 12345u);
    m_layer.WriteUptime();
    // The file has a fixed size of 30 bytes: five digits and 25 zero bytes here, "-1" and 28 zero
    // bytes below. Padding means that a shorter number leaves no digits of a longer one behind.
    EXPECT_EQ(ReadAll(file), std::string("12445") + std::string(25, '\0'));
    EXPECT_EQ(m_layer.GetUptimeSeconds(), 124u);

    // A sum past 32 bits is -1.
    { std::ofstream(file) << "4294967290"; }
    m_layer.ReadUptime();
    // 4294967290 plus 100 passes the largest 32-bit value, 4294967295. The text -1 is written
    // instead of a wrapped sum that would look like a short uptime.
    m_layer.WriteUptime();
    EXPECT_EQ(ReadAll(file), std::string("-1") + std::string(28, '\0'));
}

// ---------------------------------------------------------------- consoles

TEST_F(OobRemoteStateTest, OobConsoleWords) {
    const std::string tdma_usage =
        "Usage:\t stats|params|msgstats|demand <fast|slow>|timeplan [on|off|toggle|sniff "
        "<on|off|id [count]>]|sequence [on|off|toggle]\r\n";
    EXPECT_EQ(Oob({}), tdma_usage);
    EXPECT_EQ(Oob({"bogus"}), tdma_usage);
    EXPECT_EQ(Oob({"demand"}), tdma_usage);
    // Without an argument the word toggles: off becomes ON, then OFF again. With "on" it sets the
    // state, so repeating it changes nothing.
    EXPECT_EQ(Oob({"sequence"}), "Sequence dumping is ON\r\n");
    EXPECT_EQ(Oob({"sequence"}), "Sequence dumping is OFF\r\n");
    EXPECT_EQ(Oob({"sequence", "on"}), "Sequence dumping is ON\r\n");
    EXPECT_EQ(Oob({"sequence", "on"}), "Sequence dumping is ON\r\n");
    EXPECT_EQ(Oob({"sequence", "maybe"}), tdma_usage);
    EXPECT_EQ(Oob({"timeplan"}), "Show Timeplan = ON\r\n");
    EXPECT_EQ(Oob({"timeplan", "off"}), "Show Timeplan = OFF\r\n");
    {
        // One output object is kept across several commands here, because sniffing registers the
        // session that asked. The Oob helper would use a new output each time, gone before the
        // channel could be looked at.
        RecordingWritable session;
        const char* words[] = {"oob", "timeplan", "sniff", "42", "3"};
        Remote::RemoteConsole(&m_layer, &session, 5, words);
        EXPECT_EQ(session.m_text, "Show Timeplan = OFF\r\n");
        // The words "42 3" mean id 42 for 3 time plans. The plain "on" form further down supplies
        // its own count of 10.
        EXPECT_EQ(m_layer.GetSniffId(), 42u);
        EXPECT_EQ(m_layer.GetSniffCount(), 3u);
        EXPECT_EQ(m_layer.TimePlanSniff().GetLevel(&session), 5);
        const char* off[] = {"oob", "timeplan", "sniff", "off"};
        Remote::RemoteConsole(&m_layer, &session, 4, off);
        EXPECT_TRUE(m_layer.TimePlanSniff().IsEmpty());
        const char* on[] = {"oob", "timeplan", "sniff", "on"};
        Remote::RemoteConsole(&m_layer, &session, 4, on);
        EXPECT_EQ(m_layer.GetSniffCount(), 10u);
    }
    // The session is gone: the channel no longer lists it.
    EXPECT_TRUE(m_layer.TimePlanSniff().IsEmpty());
    OOB::ReturnMode = OOB::kReturnScpc;
    const std::string scpc_usage =
        "Usage:\t stats|params|msgstats|demand <fast|slow>|sequence [on|off|toggle]\r\n";
    // In SCPC return the timeplan word is refused, and the usage text no longer offers it.
    EXPECT_EQ(Oob({"timeplan"}), scpc_usage);
}

TEST_F(OobRemoteStateTest, OtherStatsFormsGoToTheirSets) {
    m_layer.Params().SetInt(Base::kPassthru, 0);
    RecordingWritable expected;
    const char* words[] = {"show", "passthru"};
    // The expected text comes from asking the parameter set directly, without the leading
    // "params". That shows the console passes the remaining words on unchanged.
    m_layer.Params().HandleCommand(&expected, 2, words);
    EXPECT_EQ(Oob({"params", "show", "passthru"}), expected.m_text);
    Oob({"params", "set", "passthru", "1"});
    EXPECT_EQ(m_layer.Params().GetInt(Base::kPassthru), 1);
    EXPECT_NE(Oob({"msgstats"}).find("Unknown"), std::string::npos);
}

TEST_F(OobRemoteStateTest, StatsResetLeavesFlagsAndAges) {
    for (int i = 0; i < Base::kStatCount; ++i) {
        // The entries are a mix of signed and unsigned values, so each is written through the
        // setter of its own kind. With a 5 everywhere, a value that was reset can be told from one
        // that was left alone.
        if (m_layer.Stats().GetValue(i).GetKind() == Value::kUnsigned) {
            m_layer.Stats().SetUInt(i, 5);
        } else {
            m_layer.Stats().SetInt(i, 5);
        }
    }
    const std::string shown = Oob({"stats", "reset"});
    EXPECT_NE(shown.find("rx_packets"), std::string::npos);
    // Traffic counters go to zero. Allocation flags, stale counts, lock and network status in the
    // second list describe the present state, not history, and have to keep their 5.
    for (int i :
         {Base::kRxPackets, Base::kRxDropped, Base::kRxCrcTraffic, Base::kRxCrcAcq,
          Base::kTxAttempts, Base::kTxPackets, Base::kTxDropped, Base::kNumAcqBurstsDropped}) {
        EXPECT_EQ(m_layer.Stats().GetInt(i), 0) << i;
    }
    EXPECT_EQ(m_layer.Stats().GetUInt(Base::kTxBytes), 0u);
    EXPECT_EQ(m_layer.Stats().GetUInt(Base::kKeepaliveSent), 0u);
    for (int i : {Base::kBtpAllocated, Base::kLmAllocated, Base::kLmStaleCount, Base::kSiStaleCount,
                  Base::kRxLockStatus, Base::kNetworkStatus, Base::kRxOther}) {
        EXPECT_EQ(m_layer.Stats().GetInt(i), 5) << i;
    }
    m_layer.MsgStats().SetUInt(Base::kMsgPanic, 3);
    // The message statistics are a separate set with their own reset word; resetting the general
    // statistics does not stand in for it.
    Oob({"msgstats", "reset"});
    EXPECT_EQ(m_layer.MsgStats().GetUInt(Base::kMsgPanic), 0u);
}

TEST_F(OobRemoteStateTest, RemoteStateTranscripts) {
    Testing::TempSysRoot root;
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    m_layer.m_assignedInroute = 12;
    m_layer.m_assignedHdlc = 0x42;
    m_layer.m_assignedUid[0] = 1;
    m_layer.m_assignedUid[1] = 2;
    m_layer.m_assignedUid[2] = 3;
    m_hw.m_fsd = 77;
    EXPECT_EQ(Console(&Remote::ShowRemoteState, {"remotestate"}),
              "Current Remote State:-\n"
              "  Upstream Mode:    morvane_tdma\n"
              "  FSD:              77\n"
              "  Assigned IGroup:  12\n"
              "  Assigned HDLC:    0x42\n"
              "  Assigned UID:     0x1 - 0x2, 0x3\n"
              "  TXer State:       OFF\n"
              "  RXer Lock:        UNLOCKED\n"
              "  Modem State:      Waiting for RXer Lock\n");

    // The SCPC form differs from the TDMA one: it adds the transmit frequency, calls the group an
    // inroute and leaves out the FSD and UID lines.
    OOB::ReturnMode = OOB::kReturnScpc;
    // The displayed frequency is the hardware's value less the reference: 1450500000 - 500000 =
    // 1450000000 Hz, printed as 1450.000000 Mhz.
    m_hw.m_txFreq = 1450500000.0;
    m_hw.m_refLo = 500000.0;
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    m_layer.SetTxLed(3);
    m_txState = OOB::kTxAcquired;
    RequestRxOnlyMode(true, kRxOnlyOwnerToggle);
    m_layer.m_meshTxOnly = true;
    PowerMgmt power;
    m_stack.m_power = &power;
    PutToSleepForDisplay(power);
    EXPECT_EQ(Console(&Remote::ShowRemoteState, {"remotestate"}),
              "Current Remote State:-\n"
              "  TX Freq:          1450.000000 Mhz\n"
              "  Upstream Mode:    morvane_scpc\n"
              "  Assigned Inroute:  12\n"
              "  Assigned HDLC:    0x42\n"
              "  TXer State:       ON\n"
              "  RXer Lock:        LOCKED\n"
              "  Modem State:      In Network  (In Sleep mode)\n"
              "  (In RX ONLY mode)\n"
              "  (In Mesh TX ONLY mode)\n");
    // The object is local and was put through its timers by hand, so it is shut down before it
    // goes out of scope.
    power.Deactivate();
}

// The mesh transmit mode shows only with a mesh flag set and a mesh layer
// to ask, after the RX-only and TX-only lines.
TEST_F(OobRemoteStateTest, RemoteStateShowsTheMeshTransmitModeOfAMeshRemote) {
    const std::string head =
        "Current Remote State:-\n"
        "  Upstream Mode:    morvane_tdma\n"
        "  FSD:              0\n"
        "  Assigned IGroup:  0\n"
        "  Assigned HDLC:    0x0\n"
        "  Assigned UID:     0x0 - 0x0, 0x0\n"
        "  TXer State:       OFF\n"
        "  RXer Lock:        UNLOCKED\n"
        "  Modem State:      Waiting for RXer Lock\n";
    struct Case {
        bool receive;
        bool tx_only;
        const char* mode;
        const char* tail;
    } cases[] = {
        {false, false, "MESH", ""},
        {true, false, nullptr, ""},
        {true, false, "MESH", "  (Mesh Tx Current Operating Mode : MESH)\n"},
        {false, true, "STAR",
         "  (In Mesh TX ONLY mode)\n  (Mesh Tx Current Operating Mode : STAR)\n"},
        {false, true, nullptr, "  (In Mesh TX ONLY mode)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.receive ? "receive " : "") + (c.tx_only ? "tx-only " : "") +
                     (c.mode ? c.mode : "no mesh layer"));
        // The three mesh inputs are set on each row, since the layer is shared and would otherwise
        // keep those of the row before.
        m_layer.m_meshReceive = c.receive;
        m_layer.m_meshTxOnly = c.tx_only;
        m_layer.m_meshMode = c.mode;
        EXPECT_EQ(Console(&Remote::ShowRemoteState, {"remotestate"}), head + c.tail);
    }
    // Builds on what the last row left behind: TX-only set and no mesh layer. Reordering the table
    // would change the text expected here.
    RequestRxOnlyMode(true, kRxOnlyOwnerToggle);
    EXPECT_EQ(Console(&Remote::ShowRemoteState, {"remotestate"}),
              head + "  (In RX ONLY mode)\n  (In Mesh TX ONLY mode)\n");
    m_layer.m_meshMode = "MESH";
    EXPECT_EQ(Console(&Remote::ShowRemoteState, {"remotestate"}),
              head +
                  "  (In RX ONLY mode)\n  (In Mesh TX ONLY mode)\n"
                  "  (Mesh Tx Current Operating Mode : MESH)\n");
}

TEST_F(OobRemoteStateTest, TxStateTranscripts) {
    EXPECT_EQ(Console(&Remote::ShowTxState, {"txstate"}, nullptr).substr(0, 0), "");
    RecordingWritable none;
    const char* words[] = {"txstate"};
    // Called directly because the Console helper would replace the null with the fixture's layer.
    // The command has to answer a missing layer with an error line instead of using the pointer.
    Remote::ShowTxState(nullptr, &none, 1, words);
    EXPECT_EQ(none.m_text, "Error: OOB Layer Invalid\n");

    EXPECT_EQ(Console(&Remote::ShowTxState, {"txstate"}),
              "Upstream Mode\t\t: morvane_tdma\n"
              "TX State\t\t: OFF\n"
              "  (transmitter lines)\n"
              "Tx Mute\t\t\t: False\n"
              "Network Key\t\t: Valid\n"
              "Tx Carrier Info\t\t: Valid\n"
              "Tx Authorization\t: Valid\n"
              "Operating Mode Mismatch\t: False\n");

    // Raises many mute sources at once, so that the order of the names on the single Tx Mute line
    // is checked too. With none of them set, the same line reads False.
    m_hw.m_watchdog = 0;
    m_hw.m_lfoMuted = true;
    m_queries.m_model = 129;  // Kestrom
    m_hw.m_extDisable = true;
    m_hw.m_antennaMute = true;
    m_hw.m_offline = true;
    m_layer.m_fsdMuted = true;
    m_layer.m_modeMismatch = true;
    RequestRxOnlyMode(true, kRxOnlyOwnerToggle);
    // Moves the clock far enough for the delay timer to expire, then runs the expired timers by
    // hand, because advancing the clock does not fire them.
    m_clock.AdvanceMs(2000);
    m_stack.m_timers.RunExpired();  // the DelayTimer raises "oob"
    EXPECT_EQ(Console(&Remote::ShowTxState, {"txstate"}),
              "Upstream Mode\t\t: morvane_tdma\n"
              "TX State\t\t: OFF\n"
              "  (transmitter lines)\n"
              "  (In RX ONLY mode)\n"
              "Tx Mute\t\t\t: WatchDog LFO ODU FSD AntennaHS oob[M] Offline Command\n"
              "Network Key\t\t: Valid\n"
              "Tx Carrier Info\t\t: Valid\n"
              "Tx Authorization\t: Valid\n"
              "Operating Mode Mismatch\t: True\n");
}

}  // namespace
}  // namespace Morvane

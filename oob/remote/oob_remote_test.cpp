/*
 * Drives the remote out-of-band layer with hand-built frames and compares what it counts,
 * forwards, reports and asks of the hardware. The fixture initialises one layer over fake
 * hardware, a fake stack manager and a manual clock; most tests push a frame in and then read the
 * statistics, the g_reports list and the call log that m_hw.Take() returns. The event sinks,
 * device id, remote lock, RX-only state and return mode live outside the layer, so SetUp clears
 * process state before Init and empties the logs after it. Later tests cover Init, RX-only muting,
 * outgoing control frames and the saved copy of the options.
 */
#include "oob/remote/oob_remote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/led_api.h"
#include "board/state/net_state.h"
#include "board/state/rx_only_mode.h"
#include "crypto/rmt_lock.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/options/file_options.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_rx_only.h"
#include "link/power/power_mgmt.h"
#include "messages/hub_control/hub_control_messages.h"
#include "mgmt/remote_lock.h"
#include "mobility/mobility_location.h"
#include "oob/remote/oob_remote_test_support.h"
#include "qos/distributor/demand_scheduler.h"

namespace Morvane {
namespace {

using OOB::Base;
using OOB::Remote;
using OOB::Testing::BufferOf;
using OOB::Testing::FakeRemoteHardware;
using OOB::Testing::FakeStackManager;
using OOB::Testing::Frame;
using OOB::Testing::RecordingNeighbour;
using OOB::Testing::TestRemote;
using OOB::Testing::Xdr;
using Testing::RecordingWritable;

// Filled by Post as "(level,category) text", so a test can compare level, category and wording in
// one string. It outlives each fixture, which is why SetUp clears it.
std::vector<std::string> g_reports;
int NoConsole(const char*, ...) { return 0; }
// The third argument is left out of the string, so no test here depends on it. The text is
// expanded at once because the va_list is valid only during the call.
void Post(uint32_t level, uint32_t category, uint32_t, const char* fmt, va_list args) {
    g_reports.push_back("(" + std::to_string(level) + "," + std::to_string(category) + ") " +
                        Testing::VFormat(fmt, args));
}

// Records each call in order, so a test can tell "told once" from "told twice".
class Target : public OOB::InNetworkTarget {
  public:
    void SetInNetwork(bool in_network) override { m_told.push_back(in_network); }
    std::vector<bool> m_told;
};

// Clears what lives outside any one layer: values kept by Remote, the transmit inhibit, the remote
// lock, RX-only state, listeners, location and LED state. Tests that build their own layer call it
// again to begin without the lock that SetUp's Init created.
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
void PutToSleep(PowerMgmt& power) {
    // Sleep is reached in steps: options enable the feature, the layer is marked acquired, sleep
    // is requested, and two timeouts carry it through pending to asleep. With one timeout it would
    // still be pending. The closing ASSERT leaves this helper but does not stop the calling test,
    // which would go on with an awake layer.
    Options options;
    options.SetValue("POWER_MANAGEMENT", "enable", "1");
    options.SetValue("ODU", "odu_tx_10_mhz", "1");
    power.Reload(&options);
    power.SetAcquired(true);
    power.RequestSleep();
    power.OnTimeout(0);  // pending
    power.OnTimeout(0);  // asleep
    ASSERT_FALSE(power.IsAwake());
}

constexpr int32_t kSerial = 1234;
constexpr int kModel = 101;

class OobRemoteTest : public ::testing::Test {
  protected:
    // Order matters here. Process state is cleared first, the sinks and the device id are in place
    // before Init because Init needs an id to bind the lock, and the hardware log and reports are
    // emptied last, so that a test sees just what it caused itself.
    void SetUp() override {
        ResetProcess();
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
        SetClock(&m_clock);
        g_reports.clear();
        SetEventReportSinks({&NoConsole, &Post});
        SetConsoleOutput(&m_console);
        SetLocalNMDID(NMDID(kSerial, kModel));
        m_did = NMDID(kSerial, kModel).GetDID();
        m_layer.SetRemoteHardware(&m_hw);
        m_layer.SetStackManager(&m_stack);
        m_layer.SetUpper(&m_upper);
        ASSERT_TRUE(m_layer.Init());
        m_hw.Take();
        g_reports.clear();
    }
    // The console and the clock are members of this fixture, so the process-wide pointers to them
    // are taken back before they are destroyed. The pool check catches buffer misuse anywhere in
    // the test, even where the test itself did not look.
    void TearDown() override {
        EXPECT_FALSE(Testing::PoolComplained());
        SetConsoleOutput(nullptr);
        ResetEventReportDefaults();
        SetLocalNMDID(NMDID());
        ResetTickDefaults();
    }

    // The free count is read after the test buffer has been taken from the pool, so a correct run
    // ends exactly one higher. A leak would leave it equal and an extra buffer kept would lower
    // it. PushUp is expected to return true even for a frame it drops.
    void Push(const std::vector<uint8_t>& bytes) {
        MssgBuf* buffer = BufferOf(bytes);
        ASSERT_NE(buffer, nullptr);
        const uint32_t free_before = MssgBuf::FreeCount();
        EXPECT_TRUE(m_layer.PushUp(buffer));
        // Every path ends with the buffer back in the pool, once.
        EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
    }
    // Wraps a message as a control frame to 0x8005 on channel 0x7FFC0000, which reaches the
    // message dispatch. The device id that decides whether a command applies is inside the
    // message, not in this address.
    void PushMessage(const std::vector<uint8_t>& message, uint16_t address = 0x8005) {
        Push(Frame(address, 0x7FFC0000, message));
    }
    int Stat(int i) { return m_layer.Stats().GetInt(i); }
    uint32_t Msg(int i) { return m_layer.MsgStats().GetUInt(i); }

    ManualClock m_clock;
    RecordingWritable m_console;
    uint32_t m_did = 0;
    uint32_t m_txState = 0;
    FakeRemoteHardware m_hw;
    FakeStackManager m_stack;
    RecordingNeighbour m_upper;
    Target m_target;
    // Declared last so that it is destroyed first: it holds pointers to the state word, the
    // target, the fakes and the clock-driven timers declared above it.
    TestRemote m_layer{&m_txState, &m_target};
};

// ---------------------------------------------------------------- PushUp's paths

struct FrameCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t tx_state;
    // The next three are the expected values of kRxDropped, kRxOther and kL2Broadcast after one
    // frame. A control message raises none of them; it shows up in msg_stat instead.
    int dropped;
    int other;
    int l2_broadcast;
    int msg_stat;  // -1: none
    // Number of frames each neighbour should have received, 0 or 1.
    int upper, l2, mcast;
    std::vector<uint8_t> delivered;  // what the one receiver got
};

TEST_F(OobRemoteTest, FramesGoByAddressAndChannel) {
    // A frame starts with a two-byte address and a four-byte channel, high byte first. Five bytes
    // are therefore too short for control, multicast and link traffic, and are dropped. Layer-2
    // broadcast is the exception: {FF FF E0 00} carries just the upper half of the channel, yet is
    // recognised and delivered whole, while a full frame is delivered without its six header
    // bytes. Multicast and link traffic keep their header. A control message too short to hold a
    // type counts as unknown, not as dropped.
    const std::vector<FrameCase> cases = {
        {"test data on the broadcast address",
         Frame(0xFFFF, 0x7FF90000, {0, 0, 0, 1}),
         0,
         1,
         0,
         0,
         -1,
         0,
         0,
         0,
         {}},
        {"short layer-2 broadcast keeps its length",
         {0xFF, 0xFF, 0xE0, 0x00},
         0,
         0,
         0,
         1,
         -1,
         0,
         1,
         0,
         {0xFF, 0xFF, 0xE0, 0x00}},
        {"layer-2 broadcast loses its header",
         Frame(0x7FFF, 0xE0000000, {1, 2}),
         0,
         0,
         0,
         1,
         -1,
         0,
         1,
         0,
         {1, 2}},
        {"control to this remote",
         Frame(0x8005, 0x7FFE0000, Xdr(0, 4711)),
         0,
         0,
         0,
         0,
         Base::kMsgUnknown,
         0,
         0,
         0,
         {}},
        {"control on the broadcast address",
         Frame(0xFFFF, 0, Xdr(1, 355, {1, 0})),
         0,
         0,
         0,
         0,
         Base::kMsgStopTx,
         0,
         0,
         0,
         {}},
        {"control too short for a type",
         Frame(0x8005, 0x7FFC0000, {0, 0}),
         0,
         0,
         0,
         0,
         Base::kMsgUnknown,
         0,
         0,
         0,
         {}},
        {"multicast", Frame(0x7FFD, 0x12340000, {5}), 0, 0, 0, 0, -1, 0, 0, 1,
         Frame(0x7FFD, 0x12340000, {5})},
        {"link traffic", Frame(0x8005, 0x00010000, {9}), 0, 0, 1, 0, -1, 1, 0, 0,
         Frame(0x8005, 0x00010000, {9})},
        {"one byte", {0x80}, 0, 1, 0, 0, -1, 0, 0, 0, {}},
        {"three bytes of link traffic", {0x80, 0x05, 0x00}, 0, 1, 0, 0, -1, 0, 0, 0, {}},
        {"broadcast control of five bytes",
         {0xFF, 0xFF, 0x7F, 0xFC, 0x00},
         0,
         1,
         0,
         0,
         -1,
         0,
         0,
         0,
         {}},
        {"multicast of five bytes", {0x7F, 0xFD, 0x7F, 0xDC, 0x00}, 0, 1, 0, 0, -1, 0, 0, 0, {}},
        {"link traffic of five bytes", {0x80, 0x05, 0x00, 0x01, 0x00}, 0, 1, 0, 0, -1, 0, 0, 0, {}},
    };
    // Each case gets its own layer and neighbours, so the expected counters are absolute values
    // and not differences. Init is not called: sorting frames by address and channel needs neither
    // hardware nor a stack manager. The neighbours are declared before the layer and so outlive
    // it.
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProcess();
        uint32_t state = c.tx_state;
        RecordingNeighbour upper, l2, mcast;
        TestRemote layer(&state);
        layer.SetUpper(&upper);
        layer.SetL2BroadcastSink(&l2);
        layer.SetMulticastSink(&mcast);
        MssgBuf* buffer = BufferOf(c.bytes);
        ASSERT_NE(buffer, nullptr);
        const uint32_t free_before = MssgBuf::FreeCount();
        layer.PushUp(buffer);
        EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
        EXPECT_EQ(layer.Stats().GetInt(Base::kRxPackets), 1);
        EXPECT_EQ(layer.Stats().GetInt(Base::kRxDropped), c.dropped);
        EXPECT_EQ(layer.Stats().GetInt(Base::kRxOther), c.other);
        EXPECT_EQ(layer.Stats().GetInt(Base::kL2Broadcast), c.l2_broadcast);
        // Walks every message statistic, so a message counted under a second index as well fails,
        // not just one missing from the expected index.
        for (int i = 0; i < Base::kMsgStatCount; ++i) {
            EXPECT_EQ(layer.MsgStats().GetUInt(i), i == c.msg_stat ? 1u : 0u) << i;
        }
        EXPECT_EQ(upper.m_frames.size(), size_t(c.upper));
        EXPECT_EQ(l2.m_frames.size(), size_t(c.l2));
        EXPECT_EQ(mcast.m_frames.size(), size_t(c.mcast));
        for (auto* got : {&upper, &l2, &mcast}) {
            if (!got->m_frames.empty()) {
                EXPECT_EQ(got->m_frames[0], c.delivered);
            }
        }
        // m_flags has an entry only if the sink was called, so the flag is read just for cases
        // that expect a layer-2 frame.
        if (c.l2) {
            EXPECT_EQ(l2.m_flags[0] & Remote::kL2BroadcastFlag, Remote::kL2BroadcastFlag);
        }
    }
}

// A missing receiver and a receiver that refuses come to the same result: the buffer is released
// and kRxDropped rises. Layer-2 frames raise kL2BcastDropped in addition, so the two here are also
// part of the four drops. The refused link frame still counts in kRxOther, which means the
// counters overlap and do not add up to kRxPackets.
TEST_F(OobRemoteTest, RefusedFramesAreDroppedAndCounted) {
    RecordingNeighbour l2;
    l2.m_take = false;
    m_upper.m_take = false;
    Push(Frame(0xFFFF, 0xE0000000, {1}));
    EXPECT_EQ(Stat(Base::kL2BcastDropped), 1);
    m_layer.SetL2BroadcastSink(&l2);
    Push(Frame(0xFFFF, 0xE0000000, {1}));
    EXPECT_EQ(Stat(Base::kL2BcastDropped), 2);
    Push(Frame(0x7FFD, 0x00000001));  // no multicast sink
    Push(Frame(0x8005, 0x00010000));  // upper refuses
    EXPECT_EQ(Stat(Base::kRxOther), 1);
    EXPECT_EQ(Stat(Base::kRxDropped), 4);
    EXPECT_EQ(Stat(Base::kRxPackets), 4);
}

// Address 0x7FFD is the multicast address, but channel 0x7FDC0000 sends the frame to the DFOE
// receiver. In the acquired and mesh states the receiver counts it as rejected; in the detected
// state it is processed. Rejection is the receiver's own count and leaves kRxDropped at 0.
TEST_F(OobRemoteTest, DfoeRxOnlyFramesInAndOutOfTheNetwork) {
    DfoeRxOnly receiver("dfoe", m_did);
    m_layer.SetDfoeRxOnly(&receiver);
    const std::vector<uint8_t> frame = Frame(0x7FFD, 0x7FDC0000, {0, 0, 0, 0});
    m_txState = OOB::kTxAcquired;
    Push(frame);
    EXPECT_EQ(receiver.Counters().GetInt(DfoeRxOnly::kPacketsRejected), 1);
    m_txState = OOB::kTxMesh;
    Push(frame);
    EXPECT_EQ(receiver.Counters().GetInt(DfoeRxOnly::kPacketsRejected), 2);
    m_txState = OOB::kTxDetected;
    Push(frame);
    EXPECT_EQ(receiver.Counters().GetInt(DfoeRxOnly::kPacketsRejected), 2);
    // The sum accepts either outcome for this payload, received or in error. What is tested is
    // that the frame got past the rejection exactly once.
    EXPECT_EQ(receiver.Counters().GetInt(DfoeRxOnly::kPacketsReceived) +
                  receiver.Counters().GetInt(DfoeRxOnly::kPacketsErrors),
              1);
    EXPECT_EQ(Stat(Base::kRxDropped), 0);
    // Without a receiver the frame is dropped.
    m_layer.SetDfoeRxOnly(nullptr);
    Push(frame);
    EXPECT_EQ(Stat(Base::kRxDropped), 1);
}

// The sequence is the low half of the payload's first word. While the parameter is off, 5 and 9
// pass in silence and leave nothing to compare with later. Once it is on, 5 sets the start, 6
// follows, 0 is skipped without moving the expectation, and 8 is reported against an expected 7.
// Test data ends as a drop whether checked or not: 2 + 4 + 1 frames give 7.
TEST_F(OobRemoteTest, TestDataSequenceIsCheckedOnlyWhenAsked) {
    auto data = [](uint16_t sequence) {
        return Frame(0x8005, 0x7FF80000, {0, 0, uint8_t(sequence >> 8), uint8_t(sequence)});
    };
    Push(data(5));
    Push(data(9));
    EXPECT_EQ(m_console.m_text, "");
    m_layer.Params().SetInt(Base::kShowSequence, 1);
    m_clock.SetTime(0, 0);
    ResetTickDefaults();
    SetClock(&m_clock);
    Push(data(5));
    Push(data(6));
    Push(data(0));  // 0 is no sequence
    Push(data(8));
    // Too short for the sequence word: dropped unread.
    Push(Frame(0x8005, 0x7FFB0000, {0}));
    EXPECT_EQ(m_console.Count("-Data: Expected(0x0007) - Received(0x0008)\n"), 1u);
    EXPECT_EQ(m_console.Count("-Data:"), 1u);
    EXPECT_EQ(Stat(Base::kRxDropped), 7);
}

// ---------------------------------------------------------------- the dispatch table

struct GateCase {
    const char* name;
    uint16_t type;
    // Statistic that must rise whether or not the handler runs.
    int stat;
    // What TestRemote records when the gate is open. The second TCT form, 282, shares kMsgTct with
    // 274 but is expected to run no recorded handler.
    const char* ran;
};

TEST_F(OobRemoteTest, GatedMessagesAreCountedButHeldDuringACrossPolTestOrTestSignal) {
    const std::vector<GateCase> cases = {
        {"time plan", 222, Base::kMsgTimePlan, "TimePlan;"},
        {"link maintenance", 281, Base::kMsgLinkMaintenance, "LinkMaintenance;"},
        {"SCT", 272, Base::kMsgSct, "SCT;"},
        {"FCT", 273, Base::kMsgFct, "FCT;"},
        {"TCT", 274, Base::kMsgTct, "TCT;"},
        {"second TCT form", 282, Base::kMsgTct, ""},
        {"OOB info", 64, Base::kMsgOobInfo, "OobInfo;"},
        {"geo-location", 69, Base::kMsgOobGeoInfo, "GeoLocation;"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gate 0 is the open case; 1 sets a cross-pol state, 2 the CW signal and 3 the PN signal.
        // Each pass writes all three settings, so the one before is switched off again: with gate
        // 2 the cross-pol state is 0, m_cw is true and m_pn is false. One condition alone must be
        // enough to hold the message.
        for (int gate = 0; gate < 4; ++gate) {
            m_layer.m_crossPolState = gate == 1 ? 3 : 0;
            m_hw.m_cw = gate == 2;
            m_hw.m_pn = gate == 3;
            m_layer.m_ran.clear();
            const uint32_t before = Msg(c.stat);
            PushMessage(Xdr(0, c.type));
            EXPECT_EQ(Msg(c.stat), before + 1);
            EXPECT_EQ(m_layer.m_ran, gate == 0 ? c.ran : "") << gate;
        }
    }
    // A held message has still been counted and consumed, so it must not appear as a dropped
    // frame.
    EXPECT_EQ(Stat(Base::kRxDropped), 0);
}

// The statistic reaches 2 although the handler has run once by then, because counting comes before
// the sleep check. With no stack manager there is no power-management layer to ask, and the plan
// is processed.
TEST_F(OobRemoteTest, TimePlanWaitsWhileThePowerManagementLayerSleeps) {
    PowerMgmt power;
    m_stack.m_power = &power;
    PushMessage(Xdr(0, 222));
    EXPECT_EQ(m_layer.m_ran, "TimePlan;");
    m_layer.m_ran.clear();
    PutToSleep(power);
    PushMessage(Xdr(0, 222));
    EXPECT_EQ(m_layer.m_ran, "");
    EXPECT_EQ(Msg(Base::kMsgTimePlan), 2u);
    m_layer.m_ran.clear();
    m_layer.SetStackManager(nullptr);
    PushMessage(Xdr(0, 222));
    EXPECT_EQ(m_layer.m_ran, "TimePlan;");
    power.Deactivate();
}

// Types 1000 and 1001 run in the mesh state or with the transmit-only flag. Type 1002 looks at the
// flags instead: either one is enough, but the mesh state alone is not. All three are counted in
// each of the four cases, which gives the 4 at the end.
TEST_F(OobRemoteTest, MeshUpdatesNeedMeshStateOrFlags) {
    struct Case {
        uint32_t state;
        bool receive, tx_only;
        const char* ran;
    };
    const Case cases[] = {
        {OOB::kTxAcquired, false, false, ""},
        {OOB::kTxMesh, false, false, "ArpUpdate;MeshrpUpdate;"},
        {OOB::kTxAcquired, false, true, "ArpUpdate;MeshrpUpdate;MeshTxmodeUpdate;"},
        {OOB::kTxAcquired, true, false, "MeshTxmodeUpdate;"},
    };
    for (const Case& c : cases) {
        m_txState = c.state;
        m_layer.m_meshReceive = c.receive;
        m_layer.m_meshTxOnly = c.tx_only;
        m_layer.m_ran.clear();
        for (uint16_t type : {1000, 1001, 1002}) PushMessage(Xdr(0, type));
        EXPECT_EQ(m_layer.m_ran, c.ran) << c.state << c.receive << c.tx_only;
    }
    EXPECT_EQ(Msg(Base::kMsgArpUpdate), 4u);
    EXPECT_EQ(Msg(Base::kMsgMeshrpUpdate), 4u);
    EXPECT_EQ(Msg(Base::kMsgMeshTxmodeUpdate), 4u);
}

// The messages carry a header and no fields, so most of them cannot be decoded. They are counted
// all the same, because the dispatch counts by type before a handler reads the body.
TEST_F(OobRemoteTest, EveryTypeCountsUnderItsStatistic) {
    const std::pair<uint16_t, int> types[] = {
        {355, Base::kMsgStopTx},          {310, Base::kMsgEnc},
        {306, Base::kMsgTxOdu},           {312, Base::kMsgRxOdu},
        {307, Base::kMsgTxPower},         {309, Base::kMsgReset},
        {311, Base::kMsgFlashDac},        {65535, Base::kMsgPanic},
        {358, Base::kMsgCrossPolTest},    {253, Base::kMsgHubOffset},
        {254, Base::kMsgNetKey},          {359, Base::kMsgPowerMgmt},
        {183, Base::kMsgPowerOffsetSync}, {380, Base::kMsgRouterPriority},
    };
    Testing::TraceCapture trace;
    for (const auto& [type, stat] : types) {
        const uint32_t before = Msg(stat);
        PushMessage(Xdr(0, type));
        EXPECT_EQ(Msg(stat), before + 1) << type;
    }
    // These two are the handlers in the list that TestRemote records; the others run the layer's
    // own code and leave no mark in m_ran.
    EXPECT_EQ(m_layer.m_ran, "CrossPolTest;NetKey;");
    EXPECT_EQ(Msg(Base::kMsgUnknown), 0u);
    PushMessage(Xdr(0, 4711));
    EXPECT_EQ(Msg(Base::kMsgUnknown), 1u);
    char line[96];
    // The line starts with this remote's device id, padded to five places. It is built here
    // because the id is derived from the serial and model.
    std::snprintf(line, sizeof line, "[%5u] Unknown Broadcast Message: XDR-ID = 4711\r\n",
                  static_cast<unsigned>(m_did));
    EXPECT_TRUE(trace.Has(5, line));
}

// ---------------------------------------------------------------- the handlers

TEST_F(OobRemoteTest, UndecodableCommandsReportAndDoNothing) {
    Testing::TraceCapture trace;
    const std::pair<uint16_t, const char*> types[] = {
        {355, "(0,11) ERROR Decoding StopTx Message"},
        {306, "(0,11) ERROR Decoding TxODUMsg"},
        {312, "(0,11) ERROR Decoding RxODUMsg"},
        {307, "(0,11) ERROR Decoding TxPowerMsg"},
        {309, "(0,11) ERROR Decoding ResetMsg"},
        {311, "(0,11) ERROR Decoding FlashDACMsg"},
        {65535, "(0,11) ERROR Decoding PanicMsg"},
        {359, "(0,11) ERROR Decoding PowerMgmtMsg"},
        {183, "(0,11) ERROR Decoding PowerOffsetSyncMsg"},
        {380, "(0,11) ERROR Decoding RouterPriorityMsg"},
    };
    for (const auto& [type, text] : types) {
        // Clearing per type makes the comparison exact: one report, with nothing after it that
        // would show the handler carried on with unread fields.
        g_reports.clear();
        PushMessage(Xdr(0, type));  // the header and no field
        EXPECT_EQ(g_reports, std::vector<std::string>{text}) << type;
    }
    // Not even the reset of a message that could not say whose it is.
    EXPECT_TRUE(m_stack.m_resets.empty());
    EXPECT_EQ(m_hw.Take(), "");
    // This type reports its decoding error through the trace and not as an event, so it cannot
    // share the table above.
    PushMessage(Xdr(0, 310));
    EXPECT_TRUE(trace.Has(-1, "ERROR XDR Decoding ENCMsg\n"));
}

// The two commands treat device id 0 differently. Reset acts on an exact match, so 0 is ignored;
// panic takes 0 as addressed to everyone. Reset therefore adds one modem reset and panic two, for
// 0 and for the own id, which makes three in all.
TEST_F(OobRemoteTest, ResetAndPanicByDid) {
    PushMessage(Xdr(0, 309, {m_did + 1}));
    PushMessage(Xdr(0, 309, {0}));
    EXPECT_TRUE(m_stack.m_resets.empty());
    PushMessage(Xdr(0, 309, {m_did}));
    EXPECT_EQ(g_reports, std::vector<std::string>{"(4,11) Resetting Modem (OTA Command)"});
    EXPECT_EQ(m_stack.m_resets, std::vector<bool>{false});
    g_reports.clear();
    PushMessage(Xdr(0, 65535, {m_did + 1}));
    PushMessage(Xdr(0, 65535, {0}));
    PushMessage(Xdr(0, 65535, {m_did}));
    EXPECT_EQ(g_reports, std::vector<std::string>(
                             2, "(4,11) Resetting Modem (OTA Command) (firmware support failed)"));
    EXPECT_EQ(m_stack.m_resets.size(), 3u);
}

// Entering the network first gives the command something to leave. A command for another id must
// leave the transmit state alone. The target's list holds a single false, so entering tells it
// nothing and leaving tells it once.
TEST_F(OobRemoteTest, StopTxStopsAndLeavesTheNetworkOnce) {
    m_txState = OOB::kTxAcquired;
    m_layer.EnterNetwork();
    PushMessage(Xdr(1, 355, {m_did + 1, 0}));
    EXPECT_EQ(m_txState, OOB::kTxAcquired);
    // Time restarts at 0 and the manual clock is installed again after the tick defaults are
    // reset, so that advancing 42 ms yields exactly the t:000000000042 in the report.
    m_clock.SetTime(0, 0);
    ResetTickDefaults();
    SetClock(&m_clock);
    m_clock.AdvanceMs(42);
    PushMessage(Xdr(1, 355, {m_did, 0}));
    EXPECT_EQ(g_reports, std::vector<std::string>{"(0,11) STOP_TX cmd ---- t:000000000042 "});
    EXPECT_EQ(m_txState, OOB::kTxOff);
    EXPECT_EQ(m_target.m_told, std::vector<bool>{false});
    EXPECT_TRUE(m_layer.IsNetworkLost());
    EXPECT_FALSE(m_layer.IsInNetwork());
    EXPECT_EQ(GetMobilityLocation().NetworkLossCount(), 1u);
    // Leaving again before a new entry does nothing more.
    PushMessage(Xdr(1, 355, {m_did, 0}));
    EXPECT_EQ(GetMobilityLocation().NetworkLossCount(), 1u);
    // A new entry arms the loss count again. LeaveNetwork called directly counts just like STOP_TX
    // does, taking the count from 1 to 2.
    m_layer.EnterNetwork();
    m_layer.LeaveNetwork();
    EXPECT_EQ(GetMobilityLocation().NetworkLossCount(), 2u);
}

TEST_F(OobRemoteTest, TxPowerByReturnModeAndState) {
    // The float 125.0 is in tenths, so both the report and the hardware call show 12.50. While
    // acquired, the first request is reported as ignored and never reaches the hardware. With
    // transmit off, the next two do reach it, and the second fails because the fake says so. In
    // SCPC mode the power goes through SetPwrLvl instead, even while acquired. The last message is
    // for another id and leaves no trace, so four reports match three hardware calls.
    const uint32_t power = 0x42FA0000;  // 125.0f, tenths of a dB
    m_txState = OOB::kTxAcquired;
    PushMessage(Xdr(0, 307, {m_did, power}));
    m_txState = OOB::kTxOff;
    PushMessage(Xdr(0, 307, {m_did, power}));
    m_hw.m_refPowerOk = false;
    PushMessage(Xdr(0, 307, {m_did, power}));
    OOB::ReturnMode = OOB::kReturnScpc;
    m_txState = OOB::kTxAcquired;
    PushMessage(Xdr(0, 307, {m_did, power}));
    PushMessage(Xdr(0, 307, {m_did + 1, power}));
    EXPECT_EQ(g_reports,
              (std::vector<std::string>{
                  "(0,11) Set reference carrier power to 12.50: ignored while in Acquired state",
                  "(0,11) Set reference carrier power to 12.50: success",
                  "(0,11) Set reference carrier power to 12.50: failed",
                  "(0,11) Set reference carrier power to 12.50: success"}));
    EXPECT_EQ(m_hw.Take(), "SetRefCarrierPower 12.50;SetRefCarrierPower 12.50;SetPwrLvl 12.50;");
}

// The second field picks the switch: 0 is DC, 1 is 10 MHz, and 2 matches neither and does nothing.
// Repeating a setting writes the hardware again but adds no report, hence two OduSetTxDc calls and
// one DC line. A message for another id touches neither.
TEST_F(OobRemoteTest, OduSwitchesReportOnlyChanges) {
    PushMessage(Xdr(0, 306, {m_did, 0, 1}));
    PushMessage(Xdr(0, 306, {m_did, 0, 1}));
    PushMessage(Xdr(0, 306, {m_did, 1, 1}));
    PushMessage(Xdr(0, 306, {m_did, 2, 1}));
    PushMessage(Xdr(0, 306, {m_did + 1, 0, 0}));
    PushMessage(Xdr(0, 312, {m_did, 0, 1}));
    PushMessage(Xdr(0, 312, {m_did, 1, 1}));
    EXPECT_EQ(g_reports, (std::vector<std::string>{
                             "(0,11) Tx IFL DC Changed to On because TxODUMsg Received",
                             "(0,11) Tx IFL 10M Changed to On because TxODUMsg Received",
                             "(0,11) Rx IFL DC Changed to On because RxODUMsg Received",
                             "(0,11) Rx IFL 10M Changed to On because RxODUMsg Received"}));
    EXPECT_EQ(m_hw.Take(),
              "OduSetTxDc 1;OduSetTxDc 1;OduSetTx10Mhz 1;OduSetRxDc 1;OduSetRx10Mhz 1;");
}

// Unlike the other commands, one meant for a different id is reported, with that id in the text.
// For the own id the answer is a refusal.
TEST_F(OobRemoteTest, FlashDacForAnotherRemoteIsReported) {
    PushMessage(Xdr(0, 311, {77}));
    EXPECT_EQ(g_reports, std::vector<std::string>{"(4,11) Ignore FlashDACMsg, id = 77"});
    g_reports.clear();
    PushMessage(Xdr(0, 311, {m_did}));
    EXPECT_EQ(g_reports, std::vector<std::string>{"(0,0) FLL/DAC Flash Not Allowed"});
}

TEST_F(OobRemoteTest, PowerManagementRequests) {
    PowerMgmt power;
    // Request types are 0 sleep, 1 wake-up, 2 enable and 3 disable; 9 stands for anything outside
    // that range.
    auto request = [&](uint32_t type) { PushMessage(Xdr(0, 359, {m_did, type})); };
    m_stack.m_power = nullptr;
    request(0);
    EXPECT_EQ(g_reports.back(), "(4,11) Error in processing PowerMgmtMsg request");
    // The transmit state is still 0 here, so sleep is refused as not acquired, while wake-up is
    // judged by the power layer alone and finds it awake already.
    m_stack.m_power = &power;
    request(0);
    EXPECT_EQ(g_reports.back(),
              "(4,11) PowerMgmtMsg received with request type SLEEP - Remote is not acquired, "
              "discarding PowerMgmtMsg");
    request(1);
    EXPECT_EQ(g_reports.back(),
              "(4,11) PowerMgmtMsg received with request type WAKEUP - Remote is already in "
              "wakeup mode");
    m_txState = OOB::kTxAcquired;
    request(0);
    EXPECT_EQ(g_reports.back(), "(4,11) PowerMgmtMsg received with request type SLEEP");
    // The accepted sleep request above is not relied on to finish the change; the helper takes the
    // power layer all the way to asleep before the "already in sleep" answer is tested.
    PutToSleep(power);
    request(0);
    EXPECT_EQ(g_reports.back(),
              "(4,11) PowerMgmtMsg received with request type SLEEP - Remote is already in sleep "
              "mode");
    request(1);
    EXPECT_EQ(g_reports.back(), "(4,11) PowerMgmtMsg received with request type WAKEUP");
    EXPECT_TRUE(power.IsAwake());
    request(2);
    EXPECT_EQ(g_reports.back(), "(4,11) PowerMgmtMsg received with request type ENABLE");
    request(3);
    EXPECT_EQ(g_reports.back(), "(4,11) PowerMgmtMsg received with request type DISABLE");
    request(9);
    EXPECT_EQ(g_reports.back(), "(4,11) Error: Mode is not specified");
    // A message for another id is passed over without even a report, so the number of reports must
    // not move.
    const size_t count = g_reports.size();
    PushMessage(Xdr(0, 359, {m_did + 1, 0}));
    EXPECT_EQ(g_reports.size(), count);
    power.Deactivate();
}

TEST_F(OobRemoteTest, HubOffsetRouterPriorityAndPowerOffsetSync) {
    PushMessage(Xdr(0, 253, {1, 2, 0, 1}));
    EXPECT_EQ(m_stack.m_hubOffset, -1);  // only with the mesh receiver
    m_layer.m_meshReceive = true;
    PushMessage(Xdr(0, 253, {1, 2, 0, 1}));
    EXPECT_EQ(m_stack.m_hubOffset, 1);

    // Declared before the listener that points to it. The listener stores the message's entry
    // count: in {id, 1, 10, 3} that is the 1, and the message for another id must add nothing.
    std::vector<uint32_t> heard;
    struct Listener {
        std::vector<uint32_t>* heard;
        void On(const RouterPriorityMsg& message) { heard->push_back(message.m_count); }
    } listener{&heard};
    m_layer.SetRouterPriorityListener(
        new MemberCallback1<Listener, const RouterPriorityMsg&>(&listener, &Listener::On));
    PushMessage(Xdr(0, 380, {m_did + 1, 0}));
    PushMessage(Xdr(0, 380, {m_did, 1, 10, 3}));
    EXPECT_EQ(heard, std::vector<uint32_t>{1});

    // Of the four messages one gets through: inroute 8 is not the assigned 7, the next carries
    // another id, the third matches both, and the last matches too but arrives in SCPC mode.
    m_layer.m_assignedInroute = 7;
    PushMessage(Xdr(0, 183, {m_did, 8, 0}));
    PushMessage(Xdr(0, 183, {m_did + 1, 7, 0}));
    PushMessage(Xdr(0, 183, {m_did, 7, 0}));
    OOB::ReturnMode = OOB::kReturnScpc;
    PushMessage(Xdr(0, 183, {m_did, 7, 0}));
    EXPECT_EQ(m_hw.Take(), "SetPowerOffsetSync;");
}

TEST_F(OobRemoteTest, EncMsgIsIgnoredBeyondItsChecks) {
    Testing::TraceCapture trace;
    // With the stack manager gone, a body that decodes must stop at the next check. The trace text
    // tells this apart from the decoding error of an empty body.
    m_layer.SetStackManager(nullptr);
    PushMessage(Xdr(0, 310, {1}));
    EXPECT_TRUE(trace.Has(-1, "ERROR Applying ENCMsg: no stack to apply to\n"));
}

TEST_F(OobRemoteTest, TimePlanCheckInTheBaseLayer) {
    // The Remote:: prefix calls the base version directly, bypassing the TestRemote override that
    // merely records. Without a valid network key the function returns before reading its data, so
    // a null pointer with length 0 is allowed here and no decoding report appears.
    m_layer.m_isNetKeyValid = false;
    EXPECT_FALSE(m_layer.Remote::ProcessTimePlanMsg(nullptr, 0));
    m_layer.m_isNetKeyValid = true;
    const std::vector<uint8_t> bad = Xdr(0, 222);
    EXPECT_FALSE(m_layer.Remote::ProcessTimePlanMsg(bad.data(), uint32_t(bad.size())));
    EXPECT_EQ(g_reports, std::vector<std::string>{"(0,11) ERROR Decoding Timeplan Message"});
    // An empty OOB info message is accepted and counts as one allocation, whereas geo-location is
    // refused in SCPC mode.
    EXPECT_TRUE(m_layer.Remote::ProcessOobInfoMsg(nullptr, 0));
    EXPECT_EQ(Stat(Base::kOobAllocated), 1);
    OOB::ReturnMode = OOB::kReturnScpc;
    EXPECT_FALSE(m_layer.Remote::ProcessGeoLocationMsg(nullptr, 0));
}

// ---------------------------------------------------------------- Init and RX-only

TEST_F(OobRemoteTest, InitFailsWithoutADeviceIdForTheLock) {
    // Releases the lock that SetUp's layer created. Init then has to create one without a device
    // id and fails at that step, before any binding.
    ResetProcess();
    SetLocalNMDID(NMDID());
    Testing::TraceCapture trace;
    uint32_t state = 0;
    TestRemote layer(&state);
    EXPECT_FALSE(layer.Init());
    EXPECT_TRUE(trace.Has(-1, "Remote lock init failed: cannot allocate.\n"));
}

TEST_F(OobRemoteTest, InitFailsWhenTheLockCannotBeBound) {
    // The lock exists already, but this remote has no device id to bind it to.
    SetLocalNMDID(NMDID());
    Testing::TraceCapture trace;
    uint32_t state = 0;
    TestRemote layer(&state);
    EXPECT_FALSE(layer.Init());
    EXPECT_TRUE(trace.Has(-1, "Remote lock init failed: RmtLock: no device id to bind\n"));
}

// Starts from a cleared process so that Init itself must create the lock. The lock is bound to the
// local id but not locked, and the two mute bits must differ so that one cause of muting can be
// lifted without lifting the other.
TEST_F(OobRemoteTest, InitBindsTheLockAndCopiesTheLayer2Mode) {
    ResetProcess();
    Testing::TraceCapture trace;
    uint32_t state = 0;
    FakeRemoteHardware hw;
    TestRemote layer(&state);
    layer.SetRemoteHardware(&hw);
    layer.SetStackManager(&m_stack);
    ASSERT_TRUE(layer.Init());
    EXPECT_EQ(layer.GetDid(), m_did);
    ASSERT_NE(GetRemoteLock(m_did), nullptr);
    EXPECT_EQ(GetRemoteLock(m_did)->GetDid(), m_did);
    EXPECT_FALSE(GetRemoteLock(m_did)->IsLocked());
    EXPECT_TRUE(layer.m_isNetKeyValid);
    EXPECT_NE(layer.GetMuteBit(0), 0u);
    EXPECT_NE(layer.GetMuteBit(1), layer.GetMuteBit(0));
    EXPECT_NE(layer.GetInhibitBit(), 0u);
    // The expected text contains the number 377 as part of the message, so rewording this trace in
    // Init breaks the test.
    EXPECT_TRUE(trace.Has(0, "*** remote:Init:377 m_l2_mode = 3 \n\n"));
    EXPECT_TRUE(GetRxOnlyModeState().m_registered);
}

TEST_F(OobRemoteTest, ASecondInitAndAnOlderLayerGoneKeepWhatIsCurrent) {
    // Remembered to show that a repeated Init keeps the mute bits it already has and does not take
    // new ones.
    const uint32_t bits[] = {m_layer.GetMuteBit(0), m_layer.GetMuteBit(1)};
    ASSERT_TRUE(m_layer.Init());
    EXPECT_EQ(m_layer.GetMuteBit(0), bits[0]);
    EXPECT_EQ(m_layer.GetMuteBit(1), bits[1]);
    {
        // A layer replaced by a newer one leaves the newer one's callback.
        uint32_t state = 0;
        auto older = std::make_unique<TestRemote>(&state);
        older->SetStackManager(&m_stack);
        // The older layer registers its callback here and m_layer's Init on the following line
        // replaces it. Destroying the older one must then compare before it unregisters, or the
        // request below would reach nobody.
        ASSERT_TRUE(older->Init());
        ASSERT_TRUE(m_layer.Init());
        older.reset();
        EXPECT_TRUE(GetRxOnlyModeState().m_registered);
        RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
        EXPECT_TRUE(m_layer.IsRxOnly());
        RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    }
    // The current layer gone, requests are ignored again.
    {
        uint32_t state = 0;
        // Takes the registration over from m_layer. When it is destroyed the slot is left empty;
        // it does not fall back to m_layer, although that layer still exists.
        TestRemote last(&state);
        last.SetStackManager(&m_stack);
        ASSERT_TRUE(last.Init());
    }
    EXPECT_FALSE(GetRxOnlyModeState().m_registered);
    EXPECT_FALSE(GetRxOnlyModeState().m_change_callback);
}

// The layer counts as RX-only at once, but the transmitter is muted 2000 ms later: nothing happens
// at 1999, and one more millisecond fires the timer. Muting turns the transmitter off and then
// sets the mute bit; leaving undoes this in reverse order, so the mute is lifted before the
// transmitter comes on.
TEST_F(OobRemoteTest, RxOnlyMutesAfterTheDelayAndUnmutesOnLeaving) {
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    EXPECT_TRUE(m_layer.IsRxOnly());
    EXPECT_EQ(g_reports, std::vector<std::string>{"(4,0) Remote goes into RxOnly Mode"});
    EXPECT_TRUE(m_layer.GetDelayTimer().IsActive());
    EXPECT_FALSE(TxInhibitActive());
    m_clock.AdvanceMs(1999);
    m_stack.m_timers.RunExpired();
    EXPECT_EQ(m_hw.Take(), "");
    m_clock.AdvanceMs(1);
    m_stack.m_timers.RunExpired();
    EXPECT_TRUE(TxInhibitActive());
    const std::string bit = std::to_string(m_layer.GetMuteBit(1));
    EXPECT_EQ(m_hw.Take(), "TxOff;Mute " + bit + ";");

    g_reports.clear();
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    EXPECT_FALSE(m_layer.IsRxOnly());
    EXPECT_FALSE(TxInhibitActive());
    EXPECT_EQ(m_hw.Take(), "Unmute " + bit + ";TxOn;");
    EXPECT_EQ(g_reports, std::vector<std::string>{"(4,0) Remote exits from  RxOnly Mode"});
}

TEST_F(OobRemoteTest, LeavingRxOnlyBeforeTheDelayStopsTheTimer) {
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    // Discards the calls made by leaving the mode, so the empty log further down speaks for the
    // timer alone.
    m_hw.Take();
    EXPECT_FALSE(m_layer.GetDelayTimer().IsActive());
    m_clock.AdvanceMs(5000);
    m_stack.m_timers.RunExpired();
    EXPECT_EQ(m_hw.Take(), "");
    EXPECT_FALSE(TxInhibitActive());
    // A timer that fires anyway after the exit mutes nothing.
    m_layer.OnDelayTimer(0, nullptr);
    EXPECT_EQ(m_hw.Take(), "");
    EXPECT_FALSE(m_hw.IsMuted());
}

TEST_F(OobRemoteTest, ListenersAreToldAfterTheLayer) {
    std::vector<std::string> seen;
    struct Listener {
        std::vector<std::string>* seen;
        TestRemote* layer;
        // Reads the layer and the stored mode at the moment of the call, which proves the order:
        // both already hold the new value when a listener hears of it.
        void On(bool on) {
            seen->push_back(std::string(on ? "on" : "off") +
                            (layer->IsRxOnly() ? " layer-on" : " layer-off") +
                            (GetRxOnlyModeState().m_rx_only ? " stored-on" : " stored-off"));
        }
    } listener{&seen, &m_layer};
    AddRxOnlyModeListener(NewStateListenerKey(),
                          new MemberCallback1<Listener, bool>(&listener, &Listener::On));
    RequestRxOnlyMode(true, kRxOnlyOwnerBeamSelector);
    RequestRxOnlyMode(false, kRxOnlyOwnerBeamSelector);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"on layer-on stored-on", "off layer-off stored-off"}));
}

// The enable's listener hears each change, and only a change.
TEST_F(OobRemoteTest, TransmitterEnableFollowsRxOnly) {
    struct Told {
        std::vector<bool> m_flags;
        void On(bool on) { m_flags.push_back(on); }
    } told;
    m_layer.SetTxEnableCallback(MakeCallback(&told, &Told::On));
    // Enabling and RX-only use the same mute bit, index 1, so either path can set or clear what
    // the other did.
    const std::string bit = std::to_string(m_layer.GetMuteBit(1));
    m_layer.SetTransmitterEnabled(true);
    EXPECT_TRUE(m_layer.IsTxEnabled());
    EXPECT_EQ(m_hw.Take(), "Unmute " + bit + ";TxOn;");
    m_layer.SetTransmitterEnabled(true);
    EXPECT_EQ(m_hw.Take(), "");
    EXPECT_EQ(told.m_flags, std::vector<bool>{true});
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    m_hw.Take();
    Testing::TraceCapture trace;
    // In RX-only the hardware is switched off but the enable flag keeps its value, and since the
    // flag has not changed the listener is not called. After RX-only ends, STOP_TX does clear the
    // flag, and the listener hears false.
    m_layer.SetTransmitterEnabled(false);
    EXPECT_TRUE(m_layer.IsTxEnabled());  // unchanged in RX-only
    EXPECT_EQ(m_hw.Take(), "TxOff;Mute " + bit + ";");
    EXPECT_TRUE(trace.Has(4, "Transmitter Disabled\n"));
    EXPECT_EQ(told.m_flags, std::vector<bool>{true});

    // STOP_TX with the transmitter flag clear, out of RX-only.
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    PushMessage(Xdr(1, 355, {m_did, 0}));
    EXPECT_FALSE(m_layer.IsTxEnabled());
    EXPECT_EQ(told.m_flags, (std::vector<bool>{true, false}));
    // A null callback switches the notice off. The enable that follows is a real change from false
    // to true, so the unchanged list shows that nobody was called.
    m_layer.SetTxEnableCallback(nullptr);
    m_layer.SetTransmitterEnabled(true);
    EXPECT_EQ(told.m_flags, (std::vector<bool>{true, false}));
}

// ---------------------------------------------------------------- control frames and network entry

uint32_t EncodeThree(void*, uint8_t* data, uint32_t room) {
    // An encoder returns the number of bytes it wrote, and 0 when the room is too small.
    if (room < 3) return 0;
    data[0] = 0xA1;
    data[1] = 0xB2;
    data[2] = 0xC3;
    return 3;
}
uint32_t EncodeNothing(void*, uint8_t*, uint32_t) { return 0; }
// Claims one byte more than it was given without writing any, to show that the builder checks the
// returned length and does not trust it.
uint32_t EncodeTooMuch(void*, uint8_t*, uint32_t room) { return room + 1; }

// The address goes out with its top bit set: 0x1234 | 0x8000 gives 92 34. The channel follows as
// four bytes, high byte first, and the encoder's three bytes start at offset 6.
TEST_F(OobRemoteTest, ControlFramesCarryTheHdlcAddressAndChannel) {
    const uint16_t hdlc = 0x1234;
    m_layer.SetHdlcAddress(&hdlc);
    MssgBuf* frame = m_layer.BuildControlFrame(&EncodeThree, nullptr, 0x7FF40000);
    ASSERT_NE(frame, nullptr);
    const std::vector<uint8_t> bytes(frame->Data(), frame->Data() + frame->m_length);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x92, 0x34, 0x7F, 0xF4, 0x00, 0x00, 0xA1, 0xB2, 0xC3}));
    EXPECT_STREQ(frame->m_owner, "remote-oob");
    // The finished frame belongs to the caller, who has to release it. When encoding fails the
    // builder returns its buffer to the pool itself, which the unchanged free count below
    // confirms.
    MssgBuf::Release(frame, "oob-test");
    const uint32_t free_before = MssgBuf::FreeCount();
    EXPECT_EQ(m_layer.BuildControlFrame(&EncodeNothing, nullptr, 1), nullptr);
    EXPECT_EQ(m_layer.BuildControlFrame(&EncodeTooMuch, nullptr, 1), nullptr);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(OobRemoteTest, EnterNetworkKeepsAKnownGoodCopyOfTheOptions) {
    // Gives the test a temporary system root, so the option files are created and read below it.
    Testing::TempSysRoot root;
    const std::string dir = root.Dir() + "/etc/morvane/talvor";
    std::filesystem::create_directories(dir);
    Options current;
    current.SetValue("OOB", "passthru", "1");
    m_stack.m_options = &current;
    // No main option file: nothing is kept.
    m_layer.EnterNetwork();
    EXPECT_FALSE(std::filesystem::exists(dir + "/talvor.opt.bak"));
    EXPECT_TRUE(m_layer.IsInNetwork());

    { std::ofstream(dir + "/talvor.opt") << "[OOB]\npassthru = 1\n"; }
    // Entering again without leaving still looks at the copy each time. Now that the main file
    // exists, the copy is written.
    m_layer.EnterNetwork();
    const std::string saved = ReadAll(dir + "/talvor.opt.bak");
    EXPECT_NE(saved.find("passthru"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat((dir + "/talvor.opt.bak").c_str(), &info), 0);
    // The mask removes the file type bits. The copy must be readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An equal copy is left as it is, however it is written.
    { std::ofstream(dir + "/talvor.opt.bak") << "[OOB]\n  passthru=1\n"; }
    // The copy is compared by its options and not by its text, so different spacing alone must not
    // cause a rewrite.
    m_layer.EnterNetwork();
    EXPECT_EQ(ReadAll(dir + "/talvor.opt.bak"), "[OOB]\n  passthru=1\n");
    // The main file still says 1, as does the copy. The rewrite that follows therefore shows that
    // the copy is compared with the options in memory.
    current.SetValue("OOB", "passthru", "0");
    m_layer.EnterNetwork();
    EXPECT_NE(ReadAll(dir + "/talvor.opt.bak"), "[OOB]\n  passthru=1\n");
}

}  // namespace
}  // namespace Morvane

/*
 * Drives link layers with frames given as plain bytes and checks the frames, callbacks, counters,
 * console text and trace lines that come back. The first group of tests works on one Layer inside
 * a LinkFixture: frames are pushed in, answers are pulled out, and console commands run against
 * the same session. A fresh fixture's session is already Opening, so a test that needs traffic
 * first brings it to Established. The later tests join two real layers and move frames between
 * them by hand, on a clock that advances only when told to, with and without loss.
 */
#include "link/link_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/testing/session_fixture.h"

namespace Morvane::Testing {
namespace {

// Bytes 0 and 1 hold the address (0x80 plus address 0), byte 2 the control code, and the last
// three stay zero, so N(R) is 0. This answers the layer's SABME and takes Opening to Established;
// in Closing it leads back to Opening.
const Bytes kUa = {0x80, 0x00, 0xC6, 0x00, 0x00, 0x00};
// Ends an established session from the peer's side. The session does not stay closed: it passes
// through Closed and is Opening again, so a test can establish it a second time.
const Bytes kDm = {0x80, 0x00, 0xC4, 0x00, 0x00, 0x00};

// Runs one "ll" command line and returns what it printed.
std::string Ll(LinkFixture& f, std::vector<const char*> words, RecordingWritable* console) {
    // Command expects the command word in argv[0], so it goes in front of the caller's words. An
    // empty list therefore still gives argc 1.
    words.insert(words.begin(), "ll");
    console->Clear();
    EXPECT_EQ(Layer::Command(&f.L(), console, static_cast<int>(words.size()), words.data()), 0);
    return console->Take();
}

// Logs each callback as a slot number and value in one shared list, so a test sees the order
// across the slots and not just each slot's last value.
struct LinkEvents {
    void On0(bool up) { m_events.emplace_back(0, up); }
    void On1(bool up) { m_events.emplace_back(1, up); }
    void On2(bool up) { m_events.emplace_back(2, up); }
    std::vector<std::pair<int, bool>> m_events;
};

TEST(LinkLayerTest, NothingIsPushedDownIntoTheLayer) {
    LinkFixture f;
    MssgBuf* buffer = BufferOf({1, 2, 3});
    // A false return leaves the buffer with the caller, which is why the test releases it itself
    // below.
    EXPECT_FALSE(f.L().PushDown(buffer));
    EXPECT_STREQ(f.L().GetName().c_str(), "Link");
    MssgBuf::Release(buffer, "test");
}

TEST(LinkLayerTest, PullRecordCopiesTheRequestAndMirrorsTheSession) {
    LinkFixture f;
    // State after construction: byte 1 (reliable traffic allowed) and byte 9 (session up) are both
    // 0, because the session is only Opening.
    EXPECT_EQ(Bytes(f.L().GetPullRecord().m_bytes, f.L().GetPullRecord().m_bytes + 10),
              (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The 0xEE values at 2 and 9 are markers: those positions belong to the layer and must not
    // reach the layer above. Byte 1 asks for reliable traffic, which the layer grants only while
    // the session is up.
    uint8_t request[10] = {7, 1, 0xEE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE};
    MssgBuf* frame = f.L().PullDown(request);  // the SABME; the layer above is asked next
    ASSERT_NE(frame, nullptr);
    MssgBuf::Release(frame, "lower");
    EXPECT_EQ(f.L().PullDown(request), nullptr);
    // Bytes 0 and 3-8 copied; 1 is the layer's (unreliable only), 2 and 9 its own.
    EXPECT_EQ(f.m_upper.m_requests.back(), (Bytes{7, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0}));
    // A null request does not keep the previous caller's values: byte 0 goes from 7 back to 1 and
    // bytes 3-8 return to zero.
    EXPECT_EQ(f.L().PullDown(nullptr), nullptr);
    EXPECT_EQ(f.m_upper.m_requests.back(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    f.Push(kUa);
    EXPECT_TRUE(f.L().GetPullRecord().SessionUp());
    // The same request as before now passes with byte 1 set and byte 9 showing the session up. The
    // result is null only because the layer above has nothing queued.
    EXPECT_EQ(f.L().PullDown(request), nullptr);
    EXPECT_EQ(f.m_upper.m_requests.back(), (Bytes{7, 1, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 1}));
    // Losing the session must clear both flags at once, without waiting for another pull to
    // refresh the record.
    f.Push(kDm);
    EXPECT_FALSE(f.L().GetPullRecord().SessionUp());
    EXPECT_FALSE(f.L().GetPullRecord().ReliableAllowed());
}

TEST(LinkLayerTest, LinkStateCallbacksFollowTheSession) {
    LinkFixture f;
    LinkEvents events;
    f.L().SetLinkStateCallback(0, MakeCallback(&events, &LinkEvents::On0));
    f.L().SetLinkStateCallback(1, MakeCallback(&events, &LinkEvents::On1));
    f.L().SetLinkStateCallback(2, MakeCallback(&events, &LinkEvents::On2));
    f.Establish();
    using E = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(events.m_events, (E{{0, true}, {1, true}, {2, true}}));
    events.m_events.clear();
    // Closed reports the link down and not ready, and Opening not ready again.
    f.Push(kDm);
    EXPECT_EQ(events.m_events, (E{{0, false}, {2, false}, {2, false}, {2, false}}));
    events.m_events.clear();
    // Emptying slots 0 and 2 leaves slot 1 as the only listener, so the second Establish must log
    // a single event. Slot 1 also had no false event above, as it reports only the session coming
    // up.
    f.L().SetLinkStateCallback(0, nullptr);
    f.L().SetLinkStateCallback(2, nullptr);
    f.Establish();
    EXPECT_EQ(events.m_events, (E{{1, true}}));
}

TEST(LinkLayerTest, SessionDownDropsWhatTheLayerAboveHadReady) {
    LinkFixture f;
    f.Establish();
    // Both payloads are unreliable traffic. When the session goes down the layer takes one payload
    // from above and discards it, so {1} is gone and {2} is still waiting.
    f.m_upper.Queue({1}, false);
    f.m_upper.Queue({2}, false);
    f.Push(kDm);
    ASSERT_EQ(f.m_upper.m_waiting.size(), 1u);
    EXPECT_EQ(f.m_upper.m_waiting.front().bytes, Bytes{2});
}

TEST(LinkLayerTest, PayloadsTheLayerAboveRefusesAreReleased) {
    // The fixture's pool check shows they went back.
    LinkFixture f;
    f.Establish();
    f.m_upper.m_refuse = true;
    f.Push(IFrame(0, 0, {1}));
    f.Push(UFrame(0xC1, 0, {2}));
    f.L().SetUpper(nullptr);
    // With no upper layer there is nobody to take the payload, so the layer has to release it just
    // as it does after a refusal.
    f.Push(IFrame(1, 0, {3}));
    f.Push(UFrame(0xE0, 0, {4}));
    EXPECT_EQ(f.Mgr().m_vr, 2u);
    EXPECT_EQ(f.L().PullReliable(), nullptr);
    EXPECT_EQ(f.L().PullUnreliable(), nullptr);
}

TEST(LinkLayerTest, ReloadIssuesOpenWhileTheSessionIsNotUp) {
    LinkFixture f;
    f.Watch(3);
    EXPECT_TRUE(f.L().Reload(nullptr));
    // The trace line proves that Open was issued: a session already in Opening ignores it but says
    // so. The Established case below shows no such line, since Reload then only loads the
    // parameters.
    EXPECT_EQ(f.m_trace.Take(), "LLState(Opening) - Unexpected Open issued, ignoring\n");
    f.Establish();
    f.m_trace.Clear();
    EXPECT_TRUE(f.L().Reload(nullptr));
    EXPECT_EQ(f.m_trace.Take(), "LLState(Established): Reloading params\n");
}

TEST(LinkLayerTest, ReloadFromGroupTakesTheLlGroupOrDefaults) {
    LinkFixture f;
    Options options;
    ASSERT_TRUE(options.Parse("[LL]\nll_tx_window=77\n[OTHER]\nll_rx_window=5\n", false));
    EXPECT_TRUE(f.L().ReloadFromGroup(&options));
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kTxWindow), 77);
    // The 5 stands under [OTHER], so it must not leak in and the receive window keeps its default.
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kRxWindow), 1024);
    Options other;
    ASSERT_TRUE(other.Parse("[OTHER]\nll_tx_window=5\n", false));
    // A reload replaces the whole set instead of merging into it: without an [LL] group the
    // earlier 77 falls back to 1024.
    f.L().OptionsUpdated(&other);
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kTxWindow), 1024);
    f.L().OptionsUpdated(&options);
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kTxWindow), 77);
    EXPECT_TRUE(f.L().ReloadFromGroup(nullptr));
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kTxWindow), 1024);
}

TEST(LinkLayerTest, WindowChangesRestartAnEstablishedSessionOthersDoNot) {
    struct Case {
        const char* group;
        const char* restart;  // "" for none
    };
    // The first figure marks a changed ll_tx_window or ll_max_rx_srej_holes, the second a changed
    // ll_rx_window or ll_max_oos_track_holes. Timeouts are taken over without a restart, and
    // setting a window to the value it already has, 1024, is no change.
    const Case cases[] = {
        {"[LL]\nll_tx_window=512\n", "(1/0)"},
        {"[LL]\nll_max_rx_srej_holes=11\n", "(1/0)"},
        {"[LL]\nll_rx_window=512\n", "(0/1)"},
        {"[LL]\nll_max_oos_track_holes=3\n", "(0/1)"},
        {"[LL]\nll_tx_window=2\nll_rx_window=2\n", "(1/1)"},
        {"[LL]\nll_ack_timeout_msec=10\nll_retransmit_timeout_msec=5\n", ""},
        {"[LL]\nll_tx_window=1024\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        LinkFixture f;
        // Establish comes before Watch so that the lines of the opening stay out of the trace
        // compared below. Each case needs its own fixture, because a restart leaves the session in
        // Closing.
        f.Establish();
        f.Watch(3);
        f.Load(c.group);
        std::string expected = "LLState(Established): Reloading params\n";
        if (*c.restart != '\0') {
            expected += Format(
                "LLState(Established): Param change requires session restart %s\n"
                "LL state change from Established to Closing (Bounce command "
                "issued)\n",
                c.restart);
        }
        EXPECT_EQ(f.m_trace.Take(), expected);
        EXPECT_EQ(f.State(), *c.restart != '\0' ? "Closing" : "Established");
    }
}

TEST(LinkLayerTest, UsageForNothingAndUnknownWords) {
    LinkFixture f;
    RecordingWritable console;
    const std::string usage = "Usage: stats|params|debug|bounce|hdlc [set 0xXXXX]\n";
    EXPECT_EQ(Ll(f, {}, &console), usage);
    EXPECT_EQ(Ll(f, {"status"}, &console), usage);
    // Subcommand words are case-sensitive.
    EXPECT_EQ(Ll(f, {"Stats"}, &console), usage);
    EXPECT_EQ(Ll(f, {"set"}, &console), usage);
    console.Clear();
    const char* argv[] = {"ll", "stats"};
    // Without a Layer as context even a valid subcommand gives only the usage text.
    Layer::Command(nullptr, &console, 2, argv);
    EXPECT_EQ(console.Take(), usage);
}

TEST(LinkLayerTest, StatsShowsEveryCounterWithTheStateOfTheMoment) {
    LinkFixture f;
    RecordingWritable console;
    // Takes the SABME out first, which accounts for the two counters that are 1 below: numTxSABME
    // and numTxOp.
    ASSERT_FALSE(f.Pull().empty());
    EXPECT_EQ(Ll(f, {"stats"}, &console),
              "CurrentState = \"Opening\"\n"
              "Peer_last_acked_I = 0\n"
              "Next_Ns_Tx = 0\n"
              "Next_Ns_Rx = 0\n"
              "UnackedCount = 0\n"
              "OOSCount = 0\n"
              "numRxDISC = 0\n"
              "numRxSABME = 0\n"
              "numRxFRMR = 0\n"
              "numRxUA = 0\n"
              "numRxDM = 0\n"
              "numRxPASSTHRU = 0\n"
              "numRxUI = 0\n"
              "numTxDISC = 0\n"
              "numTxSABME = 1\n"
              "numTxFRMR = 0\n"
              "numTxUA = 0\n"
              "numTxDM = 0\n"
              "numTxPASSTHRU = 0\n"
              "numTxUI = 0\n"
              "numRxSREJ = 0\n"
              "numTxSREJ = 0\n"
              "numRxRNR = 0\n"
              "numRxRR = 0\n"
              "numTxRNR = 0\n"
              "numTxRR = 0\n"
              "numRxIPackets = 0\n"
              "numTxIPackets = 0\n"
              "numRetransmitTimeouts = 0\n"
              "numAckTimeouts = 0\n"
              "numDisconnectTimeouts = 0\n"
              "numSrejRetransmitTimeouts = 0\n"
              "numSrejSendTimeouts = 0\n"
              "numRxOutsideWin = 0\n"
              "numRxOos = 0\n"
              "numIPacketPeerBusy = 0\n"
              "numNrFailures = 0\n"
              "numRetx = 0\n"
              "numRetxQEmpty = 0\n"
              "numIPacketWinFull = 0\n"
              "numRetxForSREJ = 0\n"
              "numTxOp = 1\n"
              "numHolesMade = 0\n"
              "NumHoles = 0\n"
              "aveNumHoles = 0\n"
              "NumSREJRefused = 0\n"
              "numRxEth = 0\n"
              "numTxEth = 0\n"
              "numRxUnknownSFrame = 0\n"
              "numRxUnknownUFrame = 0\n"
              "numRxUnknown = 0\n");

    f.Push(kUa);
    f.m_upper.Queue({1});
    f.m_upper.Queue({2});
    ASSERT_FALSE(f.Pull().empty());
    ASSERT_FALSE(f.Pull().empty());
    f.Push(IFrame(0, 1));
    EXPECT_EQ(Ll(f, {"stats", "show", "CurrentState"}, &console),
              "CurrentState = \"Established\"\n");
    EXPECT_EQ(Ll(f, {"stats", "show", "Next_Ns_Tx"}, &console), "Next_Ns_Tx = 2\n");
    EXPECT_EQ(Ll(f, {"stats", "show", "Peer_last_acked_I"}, &console), "Peer_last_acked_I = 1\n");
    EXPECT_EQ(Ll(f, {"stats", "show", "Next_Ns_Rx"}, &console), "Next_Ns_Rx = 1\n");
    EXPECT_EQ(Ll(f, {"stats", "show", "UnackedCount"}, &console), "UnackedCount = 1\n");
    EXPECT_EQ(Ll(f, {"stats", "show", "numTxOp"}, &console), "numTxOp = 3\n");
    EXPECT_EQ(Ll(f, {"stats", "set", "numTxOp", "9"}, &console), "numTxOp = 9\n");
    // The output of reset is not refilled from the live session: the state name is blank although
    // the session is Established, and Peer_last_acked_I drops from 1 to 0. The 39 characters cover
    // the first two lines without the last newline.
    const std::string reset = Ll(f, {"stats", "reset"}, &console);
    EXPECT_EQ(reset.substr(0, 39), "CurrentState = \"\"\nPeer_last_acked_I = 0");
    EXPECT_NE(reset.find("numTxOp = 0\n"), std::string::npos);
}

TEST(LinkLayerTest, ParamsShowsTheSixteenParameters) {
    LinkFixture f;
    RecordingWritable console;
    EXPECT_EQ(Ll(f, {"params"}, &console),
              "ll_open_active = 1\n"
              "ll_tx_window = 1024\n"
              "ll_rx_window = 1024\n"
              "ll_retransmit_timeout_msec = 8000\n"
              "ll_ack_timeout_msec = 1000\n"
              "ll_disconnect_timeout_msec = 10000\n"
              "ll_srej_retransmit_timeout_msec = 1000\n"
              "ll_srej_send_timeout_msec = 30\n"
              "ll_retransmit_retry_limit = 50\n"
              "ll_rx_window_backoff = 1000\n"
              "ll_max_rx_srej_holes = 10\n"
              "ll_max_consec_srej_count = 4\n"
              "ll_max_oos_track_holes = 10\n"
              "ll_check_nr = 0\n"
              "ll_max_consec_nr_failures = 10\n"
              "network_id = 0\n");
    EXPECT_EQ(Ll(f, {"params", "set", "ll_check_nr", "1"}, &console), "ll_check_nr = 1\n");
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kCheckNr), 1);
    EXPECT_EQ(Ll(f, {"params", "show", "nope"}, &console),
              "show: value \"nope\" not found in map\n");
}

TEST(LinkLayerTest, HdlcShowsAndSetsTheAddress) {
    LinkFixture f;
    RecordingWritable console;
    const std::string usage =
        "ll hdlc subcommand:\nShow HDLC address:   ll hdlc\nChange HDLC address: ll hdlc set "
        "0x1234\n";
    EXPECT_EQ(Ll(f, {"hdlc"}, &console), "HDLC Address: 0x0000   (0)\n");
    // Only the low 16 bits are kept, so 0x12345 becomes 0x2345.
    EXPECT_EQ(Ll(f, {"hdlc", "set", "0x12345"}, &console),
              "Changing HDLC Address: 0x0000 to 0x2345\n");
    EXPECT_EQ(Ll(f, {"hdlc"}, &console), "HDLC Address: 0x2345   (9029)\n");
    // The new address appears in the next frame: 0x80 | 0x23 gives 0xA3, followed by 0x45.
    EXPECT_EQ(f.Pull(), (Bytes{0xA3, 0x45, 0xF6, 0x00, 0x00, 0x00}));
    // The number's prefix picks its base: 010 is octal and gives 8, while 300 is decimal and gives
    // 0x012C.
    EXPECT_EQ(Ll(f, {"hdlc", "set", "010"}, &console), "Changing HDLC Address: 0x2345 to 0x0008\n");
    EXPECT_EQ(Ll(f, {"hdlc", "set", "300"}, &console), "Changing HDLC Address: 0x0008 to 0x012C\n");
    for (std::vector<const char*> bad :
         std::vector<std::vector<const char*>>{{"hdlc", "set"},
                                               {"hdlc", "show"},
                                               {"hdlc", "set", "1", "2"},
                                               {"hdlc", "get", "1"},
                                               {"hdlc", "set", "zz"},
                                               {"hdlc", "set", "12zz"},
                                               {"hdlc", "set", ""}}) {
        EXPECT_EQ(Ll(f, bad, &console), usage) << bad.size();
    }
    // None of the rejected lines touched the address; it is still the 300 set last.
    EXPECT_EQ(f.Mgr().GetHdlcAddress(), 0x012C);
}

TEST(LinkLayerTest, DebugAttachesTheConsoleAtItsLevel) {
    LinkFixture f;
    RecordingWritable console;
    const std::string usage = "Usage: stats|params|debug|bounce|hdlc [set 0xXXXX]\n";
    EXPECT_EQ(Ll(f, {"debug", "on"}, &console), "Enabling LL Debug output (DebugLevel:3)\n");
    EXPECT_EQ(f.Mgr().Trace().GetLevel(&console), 3);
    EXPECT_EQ(Ll(f, {"debug", "9"}, &console), "Enabling LL Debug output (DebugLevel:9)\n");
    EXPECT_EQ(f.Mgr().Trace().GetLevel(&console), 9);
    EXPECT_EQ(Ll(f, {"debug", "off"}, &console), "Quenching LL Debug output\n");
    // GetLevel gives -1 for a console that is not attached, and "debug -1" is refused below, so
    // the two cannot be confused.
    EXPECT_EQ(f.Mgr().Trace().GetLevel(&console), -1);
    EXPECT_EQ(Ll(f, {"debug"}, &console), usage);
    EXPECT_EQ(Ll(f, {"debug", "on", "9"}, &console), usage);
    EXPECT_EQ(Ll(f, {"debug", "loud"}, &console), usage);
    EXPECT_EQ(Ll(f, {"debug", "-1"}, &console), usage);
    EXPECT_TRUE(f.Mgr().Trace().IsEmpty());
    // Attached, the console gets the session's lines.
    Ll(f, {"debug", "on"}, &console);
    // Closing from Opening does not end in Closed: the session issues Open by itself, hence the
    // second trace line.
    f.Mgr().GetState()->Close(f.Ctx());
    EXPECT_EQ(console.Take(),
              "LL state change from Opening to Closed (Close command issued)\n"
              "LL state change from Closed to Opening (Open command issued)\n");
}

TEST(LinkLayerTest, BounceRestartsTheSession) {
    LinkFixture f;
    RecordingWritable console;
    f.Establish();
    EXPECT_EQ(Ll(f, {"bounce"}, &console), "bouncing the link layer\n");
    EXPECT_EQ(f.State(), "Closing");
    // The session says goodbye with a disconnect frame (0xC2) and waits in Closing. Only the
    // peer's UA lets it go on to Opening, where the next pull gives a new SABME (0xF6).
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0xC2, 0x00, 0x00, 0x00}));
    f.Push(kUa);
    EXPECT_EQ(f.State(), "Opening");
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0xF6, 0x00, 0x00, 0x00}));
}

// Two layers back to back on one driven clock: the lower end between them
// hands every frame one can send now to the other at once.
class BackToBack : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so both layers go first, while the timer manager and
    // the upper layers they point to still exist.
    struct Ends {
        TestTimerManager timers;
        FakeUpper upper_a;
        FakeUpper upper_b;
        Layer a{&timers};
        Layer b{&timers};
        Ends() {
            a.SetUpper(&upper_a);
            b.SetUpper(&upper_b);
        }
    };

    BackToBack() { Morvane::SetClock(&m_clock); }
    ~BackToBack() override {
        // The layers must go before the buffers are counted, as frames still held in their queues
        // return to the pool only then; they also go before the driven clock is taken away.
        m_ends.reset();
        Morvane::ResetTickDefaults();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    // With drop_every n, every n-th frame carried is lost on the way.
    int Carry(Layer& from, Layer& to, int drop_every = 0) {
        int moved = 0;
        uint8_t request[10] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        while (MssgBuf* frame = from.PullDown(request)) {
            // The count runs on across calls, so with 23 the 23rd, 46th and so on are lost however
            // the frames are split into batches. Calls without loss do not advance it, and lost
            // frames are missing from the returned number.
            if (drop_every != 0 && ++m_carried % drop_every == 0) {
                MssgBuf::Release(frame, "lost");
                continue;
            }
            // PushUp takes the frame whatever the session does with it, so it must not be released
            // or used here afterwards.
            to.PushUp(frame);
            ++moved;
        }
        return moved;
    }
    void Advance(uint32_t ms) {
        // Timers fire only here, after the clock has moved, which makes each run repeat exactly.
        m_clock.AdvanceMs(ms);
        m_ends->timers.RunExpired();
    }

    // Declared ahead of m_ends so that the pool is counted before the layers exist; the destructor
    // compares against this figure.
    const uint32_t m_outstanding = Outstanding();
    ManualClock m_clock;
    std::unique_ptr<Ends> m_ends = std::make_unique<Ends>();
    int m_carried = 0;
};

TEST_F(BackToBack, OpenAndCarryFramesInOrder) {
    Layer& a = m_ends->a;
    Layer& b = m_ends->b;
    FakeUpper& upper_a = m_ends->upper_a;
    FakeUpper& upper_b = m_ends->upper_b;
    Options passive;
    ASSERT_TRUE(passive.Parse("[LL]\nll_open_active=0\n", false));
    // The passive end sends no SABME of its own and only answers, so exactly one frame travels
    // each way to open the link.
    b.ReloadFromGroup(&passive);

    EXPECT_EQ(Carry(a, b), 1);  // SABME
    EXPECT_EQ(Carry(b, a), 1);  // UA
    ASSERT_STREQ(a.GetStateMgr().GetState()->GetName(), "Established");
    ASSERT_STREQ(b.GetStateMgr().GetState()->GetName(), "Established");

    std::vector<Bytes> sent_a;
    std::vector<Bytes> sent_b;
    for (int i = 0; i < 300; ++i) {
        const Bytes pa = {uint8_t(i), uint8_t(i >> 8), 0xA};
        const Bytes pb = {uint8_t(i), uint8_t(i >> 8), 0xB};
        upper_a.Queue(pa);
        upper_b.Queue(pb);
        sent_a.push_back(pa);
        sent_b.push_back(pb);
        // Adds 43 unreliable payloads (i = 0, 7, ... 294) between the reliable ones. On a link
        // without loss they must arrive in their queued place too.
        if (i % 7 == 0) {
            upper_a.Queue({0xEE}, false);
            sent_a.push_back({0xEE});
        }
        if (i % 3 == 0) {
            Carry(a, b);
            Carry(b, a);
        }
        Advance(7);
    }
    // Flushes what is still queued and lets the last acknowledgements out: each step equals the
    // default ll_ack_timeout_msec of 1000. The whole run takes 7.1 s of driven time, less than the
    // 8000 ms retransmit timeout, so no frame may be sent twice.
    for (int round = 0; round < 5; ++round) {
        Carry(a, b);
        Carry(b, a);
        Advance(1000);
    }
    EXPECT_EQ(upper_b.m_received, sent_a);
    EXPECT_EQ(upper_a.m_received, sent_b);
    EXPECT_TRUE(a.GetStateMgr().m_unacked.IsEmpty());
    EXPECT_TRUE(b.GetStateMgr().m_unacked.IsEmpty());
    EXPECT_EQ(a.GetStateMgr().Stats().GetInt(Mgr::kNumRetx), 0);
    EXPECT_EQ(a.GetStateMgr().Stats().GetInt(Mgr::kNumTxIPackets), 300);
}

TEST_F(BackToBack, RecoverLostFramesBySelectiveReject) {
    Layer& a = m_ends->a;
    Layer& b = m_ends->b;
    // Both ends open actively: b answers a's SABME, its own never leaves.
    ASSERT_EQ(Carry(a, b), 1);
    ASSERT_EQ(Carry(b, a), 1);
    ASSERT_STREQ(a.GetStateMgr().GetState()->GetName(), "Established");
    ASSERT_STREQ(b.GetStateMgr().GetState()->GetName(), "Established");

    std::vector<Bytes> sent;
    for (int i = 0; i < 300; ++i) {
        const Bytes payload = {uint8_t(i), uint8_t(i >> 8)};
        m_ends->upper_a.Queue(payload);
        sent.push_back(payload);
        if (i % 5 == 0) {
            // Loss hits only the direction from a to b; the rejects and acknowledgements coming
            // back always arrive.
            Carry(a, b, 23);
            Carry(b, a);
        }
        Advance(10);
    }
    // From here on nothing is lost, so the gaps left can be filled. The 10 ms steps let the 30 ms
    // ll_srej_send_timeout_msec expire within a few rounds, and the limit of 200 keeps a stuck
    // session from looping forever.
    for (int round = 0; round < 200 && m_ends->upper_b.m_received.size() < sent.size(); ++round) {
        Carry(a, b);
        Carry(b, a);
        Advance(10);
    }
    // Equality covers order and duplicates as well as loss: a frame sent again must reach the
    // layer above once, in its old place.
    EXPECT_EQ(m_ends->upper_b.m_received, sent);
    // Shows which path did the repair. The run lasts at most 5 s of driven time, short of the 8000
    // ms retransmit timeout, so the recovery has to come from b's SREJ frames.
    EXPECT_GT(a.GetStateMgr().Stats().GetInt(Mgr::kNumRetxForSREJ), 0);
    EXPECT_GT(b.GetStateMgr().Stats().GetInt(Mgr::kNumTxSREJ), 0);
    EXPECT_STREQ(a.GetStateMgr().GetState()->GetName(), "Established");
}

}  // namespace
}  // namespace Morvane::Testing

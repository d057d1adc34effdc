/*
 * Exercises the session manager through LinkFixture, which supplies the layer, the clock and the
 * peer's side. Tests pull and push frames, advance ticks or run console commands, then compare
 * frame bytes, manager fields and trace text. A new fixture is already in Opening, because
 * construction enters Closed, which issues Open at once. Take hands over the trace gathered since
 * the previous Take, so the order of actions and Takes matters, and the level given to Watch
 * decides which lines the expected text must contain.
 */
#include "link/ll_state_mgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "link/testing/session_fixture.h"

namespace Morvane::Testing {
namespace {

TEST(LLStateMgrTest, TemplateHoldsTheAddressAndEndsOnAFourByteBoundary) {
    LinkFixture f;
    MssgBuf* header = f.Mgr().m_template;
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->m_owner, "llsession");
    EXPECT_EQ(header->m_length, 6u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(header->Data()) % 4, 2u);
    // The alignment step adds at most 3 bytes to the requested 128, so the headroom lies between
    // 128 and 131.
    EXPECT_GE(header->m_headroom, 128u);
    EXPECT_LT(header->m_headroom, 132u);
    EXPECT_EQ(DataOf(header), (Bytes{0x80, 0x00, 0, 0, 0, 0}));

    f.Mgr().SetHdlcAddress(0x1234);
    EXPECT_EQ(f.Mgr().GetHdlcAddress(), 0x1234);
    // 0x8000 | 0x1234 is 0x9234, high byte first; the other four bytes stay untouched.
    EXPECT_EQ(DataOf(header), (Bytes{0x92, 0x34, 0, 0, 0, 0}));
    // Every frame built from it carries the address with bit 15 set.
    EXPECT_EQ(f.Pull(), (Bytes{0x92, 0x34, 0xF6, 0, 0, 0}));
}

TEST(LLStateMgrTest, ChangeStateTracesAndRefusesNullAndTheSameState) {
    LinkFixture f;
    ASSERT_EQ(f.Pull(), UFrame(0xF6));  // the retransmit timer now runs
    f.Watch(9);
    ASSERT_TRUE(f.Mgr().m_retransmit_timer.IsActive());

    // The session is in Opening, so the first call is the null case and the second the same-state
    // case. The exact text below also proves that no state change line was traced, although level
    // 9 would show it.
    f.Mgr().ChangeState(nullptr, "why");
    f.Mgr().ChangeState(LLStateOpening::Instance(), "again");
    EXPECT_EQ(f.m_trace.Take(),
              "Invalid transition to NULL state from state Opening (why)\n"
              "Invalid transition to same state - Opening (again)\n");
    // Neither ran Exit, which would have stopped the timer.
    EXPECT_TRUE(f.Mgr().m_retransmit_timer.IsActive());
    EXPECT_EQ(f.State(), "Opening");

    // Levels: the refusals at 0 and 2, a change at 3.
    RecordingWritable level1;
    // A listener at level 1 gets messages of level 0 and 1. Of the next three calls it sees only
    // "a": "b" is refused at level 2 and "c" is a real change traced at 3.
    f.Mgr().Trace().AddMember(1, &level1);
    f.Mgr().ChangeState(nullptr, "a");
    f.Mgr().ChangeState(LLStateOpening::Instance(), "b");
    f.Mgr().ChangeState(LLStateClosing::Instance(), "c");
    EXPECT_EQ(level1.Take(), "Invalid transition to NULL state from state Opening (a)\n");
    f.Mgr().Trace().AddMember(2, &level1);
    // Call "c" moved the session to Closing, so this is now the same-state refusal, visible at
    // level 2. "e" is a valid change back to Opening and stays hidden at level 3.
    f.Mgr().ChangeState(LLStateClosing::Instance(), "d");
    f.Mgr().ChangeState(LLStateOpening::Instance(), "e");
    EXPECT_EQ(level1.Take(), "Invalid transition to same state - Closing (d)\n");
    EXPECT_FALSE(f.Mgr().m_retransmit_timer.IsActive());  // Exit stopped it
}

// The timer rules, on an ordinary tick and just below the 32-bit wrap.
class LLStateMgrTimerTest : public ::testing::TestWithParam<uint32_t> {};

// The SREJ send timer suits this test because Opening does not override its handler: expiry only
// leaves the "Unexpected" line and changes nothing else.
TEST_P(LLStateMgrTimerTest, StartWithoutRestartKeepsTheFirstExpiry) {
    LinkFixture f(GetParam());
    f.Watch(6);
    Timer::CallbackTimer* timer = &f.Mgr().m_srej_send_timer;
    f.Mgr().StartTimer(timer, 100, false);
    f.Advance(60);
    f.Mgr().StartTimer(timer, 100, false);  // keeps its expiry at 100
    EXPECT_EQ(f.m_trace.Take(), "LLState(Opening) -- Starting timer LL SREJ Send (100)\n");
    // 60 + 39 = 99 ticks after the first start, one short of the expiry. Had the second start
    // counted, the timer would still be running after the next tick too, until 160.
    f.Advance(39);
    EXPECT_TRUE(timer->IsActive());
    f.Advance(1);
    EXPECT_FALSE(timer->IsActive());
    EXPECT_EQ(f.m_trace.Take(), "Unexpected srej send timer expiration in state Opening\n");

    f.Mgr().StartTimer(timer, 100, false);
    f.Advance(60);
    // Restarted 60 ticks in, so it is still active 99 ticks later, at 159, and fires at 160.
    f.Mgr().StartTimer(timer, 100, true);  // starts over: due 100 from now
    f.Advance(99);
    EXPECT_TRUE(timer->IsActive());
    f.Advance(1);
    EXPECT_FALSE(timer->IsActive());
    // Two start lines this time, because a restart is traced like a first start, whereas the
    // ignored start above left none.
    EXPECT_EQ(f.m_trace.Take(),
              "LLState(Opening) -- Starting timer LL SREJ Send (100)\n"
              "LLState(Opening) -- Starting timer LL SREJ Send (100)\n"
              "Unexpected srej send timer expiration in state Opening\n");

    // Stopping traces only a running timer; StopAllTimers traces nothing.
    f.Mgr().StopTimer(timer);
    f.Mgr().StartTimer(timer, 5, false);
    f.Mgr().StopTimer(timer);
    f.Mgr().StartTimer(&f.Mgr().m_ack_timer, 5, false);
    f.Mgr().StopAllTimers();
    EXPECT_FALSE(f.Mgr().m_ack_timer.IsActive());
    EXPECT_EQ(f.m_trace.Take(),
              "LLState(Opening) -- Starting timer LL SREJ Send (5)\n"
              "LLState(Opening) -- Stopping timer LL SREJ Send\n"
              "LLState(Opening) -- Starting timer LL Ack (5)\n");
}

// Checks that no two timers are wired to each other's handlers: each expected line names the
// operation that ran. Level 2 lets these lines through and hides the start lines at level 6.
TEST_P(LLStateMgrTimerTest, EachTimerCallsItsStateOperation) {
    LinkFixture f(GetParam());
    f.Watch(2);
    Mgr& mgr = f.Mgr();
    // The retransmit timer is left out because Opening handles it itself and would not report it
    // as unexpected; only its name is checked below.
    Timer::CallbackTimer* timers[] = {&mgr.m_ack_timer, &mgr.m_disconnect_timer,
                                      &mgr.m_srej_retransmit_timer, &mgr.m_srej_send_timer};
    // All four share one period, so they expire within the same Advance, and the expected text
    // lists them in the order they were started.
    for (Timer::CallbackTimer* timer : timers) mgr.StartTimer(timer, 10, false);
    f.Advance(10);
    EXPECT_EQ(f.m_trace.Take(),
              "Unexpected ack timer expiration in state Opening\n"
              "Unexpected disconnect timer expiration in state Opening\n"
              "Unexpected srej retransmit timer expiration in state Opening\n"
              "Unexpected srej send timer expiration in state Opening\n");
    EXPECT_STREQ(mgr.m_retransmit_timer.GetName(), "LL Retransmit");
    EXPECT_STREQ(mgr.m_ack_timer.GetName(), "LL Ack");
    EXPECT_STREQ(mgr.m_disconnect_timer.GetName(), "LL Disconnect");
    EXPECT_STREQ(mgr.m_srej_retransmit_timer.GetName(), "LL SREJ Retransmit");
    EXPECT_STREQ(mgr.m_srej_send_timer.GetName(), "LL SREJ Send");
}

// 0xFFFFFF00 is 256 ticks below the wrap. In the restart test the second timer is restarted at
// tick 160 and due at 260, so its expiry lies past the wrap, at tick value 4, and a plain
// comparison of ticks would fire it too early.
INSTANTIATE_TEST_SUITE_P(Ticks, LLStateMgrTimerTest, ::testing::Values(5000u, 0xFFFFFF00u));

TEST(LLStateMgrTest, ReloadStartsFromDefaultsAndLoadsTheGroup) {
    LinkFixture f;
    f.Load("[LL]\nll_ack_timeout_msec=250\nnetwork_id=7\n");
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kAckTimeoutMsec), 250);
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kNetworkId), 7);
    // The second load no longer has the ack timeout, which must return to its default 1000 instead
    // of staying at 250.
    f.Load("[LL]\nnetwork_id=8\n");
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kAckTimeoutMsec), 1000);
    // Without an [LL] group nothing is loaded, so network_id falls back to 0, not to the 8 of the
    // previous load.
    f.Load("[OTHER]\nnetwork_id=9\n");
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kNetworkId), 0);
}

TEST(LLStateMgrTest, ReloadHoldsWindowsAndHoleLimitsInRange) {
    struct Case {
        const char* key;
        const char* given;
        int32_t used;
        const char* line;  // "" when in range
    };
    // Values on the limits must pass silently and values outside must move to the nearer limit:
    // 8192 stays, 8193 becomes 8192; 323 stays, 324 becomes 323.
    const Case cases[] = {
        {"ll_tx_window", "0", 1, "LL: ll_tx_window 0 out of range, using 1\n"},
        {"ll_tx_window", "8192", 8192, ""},
        {"ll_tx_window", "8193", 8192, "LL: ll_tx_window 8193 out of range, using 8192\n"},
        {"ll_rx_window", "-5", 1, "LL: ll_rx_window -5 out of range, using 1\n"},
        {"ll_rx_window", "1", 1, ""},
        {"ll_rx_window", "20000", 8192, "LL: ll_rx_window 20000 out of range, using 8192\n"},
        {"ll_max_oos_track_holes", "0", 1, "LL: ll_max_oos_track_holes 0 out of range, using 1\n"},
        {"ll_max_oos_track_holes", "323", 323, ""},
        {"ll_max_oos_track_holes", "324", 323,
         "LL: ll_max_oos_track_holes 324 out of range, using 323\n"},
        {"ll_max_rx_srej_holes", "0", 1, "LL: ll_max_rx_srej_holes 0 out of range, using 1\n"},
        {"ll_max_rx_srej_holes", "100000", 323,
         "LL: ll_max_rx_srej_holes 100000 out of range, using 323\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.given);
        // Created anew for each case, so the counts below cover one load only.
        TraceCapture process;
        LinkFixture f;
        f.Watch(0);
        f.Load(("[LL]\n" + std::string(c.key) + "=" + c.given + "\n").c_str());
        // The index comes from the key's name, while the clamp uses the enum constant. For these
        // four settings, a parameter table out of step with the enum would therefore show up here.
        const int i = f.Mgr().Params().FindIndex(c.key);
        EXPECT_EQ(f.Mgr().Params().GetInt(i), c.used);
        // Compares the whole text, so an in-range value must leave the channel silent, and an
        // out-of-range one must produce its single line with no other setting adjusted.
        EXPECT_EQ(f.m_trace.Take(), c.line);
        if (*c.line == '\0') {
            EXPECT_EQ(process.Count(0, c.line), 0);
        } else {
            EXPECT_EQ(process.Count(0, c.line), 1);
        }
        // What ll params shows is the value in use.
        RecordingWritable console;
        const char* argv[] = {"ll", "params", "show", c.key};
        Layer::Command(&f.L(), &console, 4, argv);
        EXPECT_EQ(console.Take(), Format("%s = %d\n", c.key, c.used));
    }
}

// Setting a value from the console does not go through Reload, so the 0 stays in place until the
// session starts. Establish must then correct both the parameter and m_tx_window, the copy the
// session works with.
TEST(LLStateMgrTest, AWindowSetFromTheConsoleIsBoundedAtTheNextSessionStart) {
    LinkFixture f;
    f.Watch(0);
    RecordingWritable console;
    const char* argv[] = {"ll", "params", "set", "ll_tx_window", "0"};
    Layer::Command(&f.L(), &console, 5, argv);
    f.Establish();
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kTxWindow), 1);
    EXPECT_EQ(f.Mgr().m_tx_window, 1u);
    // Counts this line instead of comparing all the text, so other lines traced while establishing
    // do not matter, but a second correction would fail.
    EXPECT_EQ(CountOf(f.m_trace.Take(), "LL: ll_tx_window 0 out of range, using 1\n"), 1u);
}

TEST(LLStateMgrTest, RefreshStatsFillsInTheCountersShownOnDemand) {
    LinkFixture f;
    f.Establish();
    f.m_upper.Queue({1});
    f.m_upper.Queue({2});
    ASSERT_FALSE(f.Pull().empty());
    ASSERT_FALSE(f.Pull().empty());
    // The two pulled frames took N(S) 0 and 1, so the next is 2. This frame has N(S) 0 and N(R) 1:
    // it acknowledges frame 0, which leaves one unacknowledged and moves the oldest to 1, and
    // being in order it raises the next expected number to 1 with nothing held out of sequence.
    f.Push(IFrame(0, 1, {9}));
    ParamSet& stats = f.Mgr().RefreshStats();
    EXPECT_STREQ(stats.GetValue(Mgr::kCurrentState).AsString(), "Established");
    EXPECT_EQ(stats.GetInt(Mgr::kPeerLastAckedI), 1);
    EXPECT_EQ(stats.GetInt(Mgr::kNextNsTx), 2);
    EXPECT_EQ(stats.GetInt(Mgr::kNextNsRx), 1);
    EXPECT_EQ(stats.GetInt(Mgr::kUnackedCount), 1);
    EXPECT_EQ(stats.GetInt(Mgr::kOOSCount), 0);
}

TEST(LLStateMgrTest, DestructionReleasesEveryHeldBuffer) {
    // The fixture checks the pool: unacknowledged frames and the template
    // go back when the layer does.
    LinkFixture f;
    f.Establish();
    for (uint8_t i = 0; i < 5; ++i) f.m_upper.Queue({i});
    // The peer acknowledges nothing, so all five frames stay in the unacknowledged queue and are
    // still there when the fixture is destroyed, which is when the release is really tested.
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(f.Pull().empty());
    EXPECT_EQ(f.Mgr().m_unacked.Count(), 5u);
}

}  // namespace
}  // namespace Morvane::Testing

#include "link/ll_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "link/testing/session_fixture.h"

namespace Morvane::Testing {
namespace {

const Bytes kSabme = {0x80, 0x00, 0xF6, 0x00, 0x00, 0x00};
const Bytes kUa = {0x80, 0x00, 0xC6, 0x00, 0x00, 0x00};
const Bytes kDisc = {0x80, 0x00, 0xC2, 0x00, 0x00, 0x00};
const Bytes kDm = {0x80, 0x00, 0xC4, 0x00, 0x00, 0x00};
const Bytes kFrmr = {0x80, 0x00, 0xE1, 0x00, 0x00, 0x00};
const Bytes kPassthru = {0x80, 0x00, 0xC3, 0x00, 0x00, 0x00};

std::string Change(const char* from, const char* to, const char* reason) {
    return Format("LL state change from %s to %s (%s)\n", from, to, reason);
}
// A session that reaches Closed goes on to Opening at once.
std::string Reopen(const char* from, const char* reason) {
    return Change(from, "Closed", reason) + Change("Closed", "Opening", "Open command issued");
}

void ToEstablished(LinkFixture& f) { f.Establish(); }
void ToPassthru(LinkFixture& f) {
    f.Establish();
    f.Mgr().GetState()->Passthru(f.Ctx());
    EXPECT_EQ(f.Pull(), kPassthru);
    EXPECT_EQ(f.State(), "Passthru");
}
void ToClosing(LinkFixture& f) {
    f.Establish();
    f.Mgr().GetState()->Bounce(f.Ctx());
    EXPECT_EQ(f.Pull(), kDisc);
    EXPECT_EQ(f.State(), "Closing");
}

struct Transition {
    const char* name;
    const char* options;  // loaded before the start state is reached
    std::function<void(LinkFixture&)> reach;
    std::function<void(LinkFixture&)> event;
    std::string lines;  // level 3
    const char* end;
};

std::vector<Transition> Transitions() {
    auto close = [](LinkFixture& f) { f.Mgr().GetState()->Close(f.Ctx()); };
    auto bounce = [](LinkFixture& f) { f.Mgr().GetState()->Bounce(f.Ctx()); };
    auto push = [](Bytes frame) { return [frame](LinkFixture& f) { f.Push(frame); }; };
    auto nothing = [](LinkFixture&) {};
    return {
        {"CloseFromOpening", nullptr, nothing, close, Reopen("Opening", "Close command issued"),
         "Opening"},
        {"CloseFromEstablished", nullptr, ToEstablished, close,
         Reopen("Established", "Close command issued"), "Opening"},
        {"CloseFromClosing", nullptr, ToClosing, close, Reopen("Closing", "Close command issued"),
         "Opening"},
        {"CloseFromPassthru", nullptr, ToPassthru, close,
         Reopen("Passthru", "Close command issued"), "Opening"},
        {"BounceFromOpening", nullptr, nothing, bounce,
         Change("Opening", "Closing", "Bounce command issued"), "Closing"},
        {"BounceFromEstablished", nullptr, ToEstablished, bounce,
         Change("Established", "Closing", "Bounce command issued"), "Closing"},
        {"BounceFromPassthru", nullptr, ToPassthru, bounce,
         Change("Passthru", "Closing", "Bounce command issued"), "Closing"},
        {"UaSentInOpening", "[LL]\nll_open_active=0\n", nothing,
         [](LinkFixture& f) {
             f.Push(kSabme);
             EXPECT_EQ(f.Pull(), kUa);
         },
         Change("Opening", "Established", "UA sent"), "Established"},
        {"UaReceivedInOpening", nullptr, nothing, push(kUa),
         Change("Opening", "Established", "UA received"), "Established"},
        {"PassthruSentInOpening", nullptr, nothing,
         [](LinkFixture& f) {
             f.Mgr().GetState()->Passthru(f.Ctx());
             EXPECT_EQ(f.Pull(), kPassthru);
         },
         "LLState(Opening) - Passthru command issued\n" +
             Change("Opening", "Passthru", "PASSTHRU sent"),
         "Passthru"},
        {"PassthruSentInEstablished", nullptr, ToEstablished,
         [](LinkFixture& f) {
             f.Mgr().GetState()->Passthru(f.Ctx());
             EXPECT_EQ(f.Pull(), kPassthru);
         },
         "LLState(Established) - Passthru command issued\n" +
             Change("Established", "Passthru", "PASSTHRU sent"),
         "Passthru"},
        {"FrmrSentInEstablished", "[LL]\nll_check_nr=1\nll_max_consec_nr_failures=2\n",
         ToEstablished,
         [](LinkFixture& f) {
             f.Push(SFrame(0x80, 5));
             f.Push(SFrame(0x80, 5));
             EXPECT_EQ(f.Pull(), kFrmr);
         },
         "ValidateNr() failed (0|5|0)\nValidateNr() failed (0|5|0)\n"
         "Consecutive Nr failure limit (2) exceeded\n" +
             Change("Established", "Closing", "FRMR sent"),
         "Closing"},
        {"RetransmitLimitInEstablished", "[LL]\nll_retransmit_retry_limit=2\n", ToEstablished,
         [](LinkFixture& f) {
             f.m_upper.Queue({1});
             EXPECT_EQ(f.Pull(), IFrame(0, 0, {1}));
             f.Advance(8000);
             EXPECT_EQ(f.Pull(), IFrame(0, 0, {1}));
             f.Advance(8000);
             EXPECT_EQ(f.Pull(), kDisc);
         },
         Change("Established", "Closing", "I frame retransmit limit reached"), "Closing"},
        {"SrejRetransmitLimitInEstablished", "[LL]\nll_retransmit_retry_limit=2\n", ToEstablished,
         [](LinkFixture& f) {
             for (int i = 0; i < 2; ++i) {
                 f.Mgr().StartTimer(&f.Mgr().m_srej_retransmit_timer, 1000, false);
                 f.Advance(1000);
             }
             EXPECT_EQ(f.Pull(), kDisc);
         },
         Change("Established", "Closing", "SREJ retransmit limit reached"), "Closing"},
        {"DiscReceivedInEstablished", nullptr, ToEstablished, push(kDisc),
         Change("Established", "Closing", "DISC received"), "Closing"},
        {"DiscReceivedInPassthru", nullptr, ToPassthru, push(kDisc),
         Change("Passthru", "Closing", "DISC received"), "Closing"},
        {"FrmrReceivedInEstablished", nullptr, ToEstablished, push(kFrmr),
         Change("Established", "Closing", "FRMR received"), "Closing"},
        {"DmReceivedInEstablished", nullptr, ToEstablished, push(kDm),
         Reopen("Established", "DM received"), "Opening"},
        {"DmReceivedInPassthru", nullptr, ToPassthru, push(kDm), Reopen("Passthru", "DM received"),
         "Opening"},
        {"SabmeReceivedInEstablished", nullptr, ToEstablished, push(kSabme),
         Reopen("Established", "SABME received"), "Opening"},
        {"UaReceivedInClosing", nullptr, ToClosing, push(kUa), Reopen("Closing", "UA received"),
         "Opening"},
        {"SabmeReceivedInClosing", nullptr, ToClosing, push(kSabme),
         Reopen("Closing", "SABME received"), "Opening"},
        {"DiscRetryLimitInClosing", "[LL]\nll_retransmit_retry_limit=3\n", ToClosing,
         [](LinkFixture& f) {
             // One pull after each expiry: each resends DISC.
             for (int i = 0; i < 2; ++i) {
                 f.Advance(8000);
                 EXPECT_EQ(f.Pull(), kDisc);
             }
             f.Advance(8000);
         },
         Reopen("Closing", "DISC retransmit limit reached"), "Opening"},
        {"DisconnectTimeoutInClosing", nullptr, ToClosing,
         [](LinkFixture& f) {
             EXPECT_EQ(f.Pull(), Bytes{});  // starts the disconnect timer
             f.Advance(9999);
             EXPECT_EQ(f.State(), "Closing");
             f.Advance(1);
         },
         Reopen("Closing", "disconnect timeout"), "Opening"},
    };
}

void PrintTo(const Transition& t, std::ostream* out) { *out << t.name; }

class LLTransitionTest : public ::testing::TestWithParam<Transition> {};

TEST_P(LLTransitionTest, ChangesStateWithItsReason) {
    const Transition& t = GetParam();
    LinkFixture f(5000, t.options);
    t.reach(f);
    f.Watch(3);
    t.event(f);
    EXPECT_EQ(f.m_trace.Take(), t.lines);
    EXPECT_EQ(f.State(), t.end);
}

INSTANTIATE_TEST_SUITE_P(Table, LLTransitionTest, ::testing::ValuesIn(Transitions()),
                         [](const ::testing::TestParamInfo<Transition>& info) {
                             return std::string(info.param.name);
                         });

TEST(LLStateTest, StatesAreSharedSingletonsWithNamesAndIds) {
    const LLState* states[] = {LLStateClosed::Instance(), LLStateOpening::Instance(),
                               LLStateEstablished::Instance(), LLStateClosing::Instance(),
                               LLStatePassthru::Instance()};
    const char* names[] = {"Closed", "Opening", "Established", "Closing", "Passthru"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(states[i]->GetName(), names[i]);
        EXPECT_EQ(states[i]->GetId(), i);
    }
    EXPECT_EQ(LLStateOpening::Instance(), states[1]);
    // Two sessions in different states share them.
    LinkFixture b;
    LinkFixture a;
    a.Establish();
    EXPECT_EQ(a.State(), "Established");
    EXPECT_EQ(b.State(), "Opening");
    b.m_upper.Queue({1});
    a.m_upper.Queue({2});
    EXPECT_EQ(a.Pull(), IFrame(0, 0, {2}));
    EXPECT_EQ(b.Mgr().m_vs, 0u);
}

// Timer cases on an ordinary tick and just below the 32-bit wrap.
class LLStateTimerTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LLStateTimerTest, OpeningRepeatsSabmeEveryPeriodWithoutLimit) {
    LinkFixture f(GetParam(), "[LL]\nll_retransmit_timeout_msec=300\n");
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(f.Pull(), kSabme) << i;
        EXPECT_EQ(f.Pull(), Bytes{});
        f.Advance(299);
        EXPECT_EQ(f.Pull(), Bytes{});
        f.Advance(1);
    }
    EXPECT_EQ(f.State(), "Opening");
    EXPECT_EQ(f.Stat(Mgr::kNumTxSABME), 60);
    EXPECT_EQ(f.Stat(Mgr::kNumRetransmitTimeouts), 60);
}

TEST_P(LLStateTimerTest, FiftiethRetransmitTimeoutSendsDisc) {
    LinkFixture f(GetParam());
    f.Establish();
    f.m_upper.Queue({0x55});
    ASSERT_EQ(f.Pull(), IFrame(0, 0, {0x55}));
    for (int i = 1; i < 50; ++i) {
        f.Advance(8000);
        // The oldest unacknowledged frame again, one per expiry.
        ASSERT_EQ(f.Pull(), IFrame(0, 0, {0x55})) << i;
        ASSERT_EQ(f.Pull(), Bytes{});
    }
    EXPECT_EQ(f.Stat(Mgr::kNumRetx), 49);
    f.Advance(8000);
    EXPECT_EQ(f.State(), "Closing");
    EXPECT_EQ(f.Pull(), kDisc);
    EXPECT_EQ(f.Stat(Mgr::kNumRetransmitTimeouts), 50);
}

TEST_P(LLStateTimerTest, ValidNrRestartsTheRetransmitTimerAndNrAtVaLeavesIt) {
    LinkFixture f(GetParam());
    f.Establish();
    for (uint8_t i = 0; i < 3; ++i) f.m_upper.Queue({i});
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(f.Pull(), IFrame(i, 0, {uint8_t(i)}));
    f.Advance(4000);
    f.Push(SFrame(0x80, 0));  // N(R) = V(A): nothing acknowledged
    EXPECT_EQ(f.Mgr().m_unacked.Count(), 3u);
    f.Advance(3999);
    EXPECT_EQ(f.Stat(Mgr::kNumRetransmitTimeouts), 0);
    f.Advance(1);  // still due 8000 after the first frame
    EXPECT_EQ(f.Stat(Mgr::kNumRetransmitTimeouts), 1);
    EXPECT_EQ(f.Pull(), IFrame(0, 0, {0}));

    f.Advance(2000);
    f.Push(SFrame(0x80, 1));  // acknowledges frame 0: the full period from now
    EXPECT_EQ(f.Mgr().m_unacked.Count(), 2u);
    EXPECT_EQ(f.Mgr().m_va, 1u);
    f.Advance(7999);
    EXPECT_EQ(f.Stat(Mgr::kNumRetransmitTimeouts), 1);
    f.Advance(1);
    EXPECT_EQ(f.Stat(Mgr::kNumRetransmitTimeouts), 2);

    f.Push(SFrame(0x80, 3));  // N(R) = V(S): everything acknowledged
    EXPECT_TRUE(f.Mgr().m_unacked.IsEmpty());
    EXPECT_FALSE(f.Mgr().m_retransmit_timer.IsActive());
    EXPECT_EQ(f.Pull(), Bytes{});  // the RETX asked for finds the queue empty
    EXPECT_EQ(f.Stat(Mgr::kNumRetxQEmpty), 1);
}

TEST_P(LLStateTimerTest, AckTimerSendsRrWithTheCurrentNr) {
    LinkFixture f(GetParam(), "[LL]\nll_ack_timeout_msec=200\n");
    f.Establish();
    f.Push(IFrame(0, 0, {7}));
    f.Push(IFrame(1, 0, {8}));
    EXPECT_EQ(f.m_upper.m_received, (std::vector<Bytes>{{7}, {8}}));
    EXPECT_EQ(f.Pull(), Bytes{});
    f.Advance(199);
    EXPECT_EQ(f.Pull(), Bytes{});
    f.Advance(1);
    EXPECT_EQ(f.Stat(Mgr::kNumAckTimeouts), 1);
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0x80, 0x00, 0x00, 0x02}));
    EXPECT_EQ(f.Stat(Mgr::kNumTxRR), 1);
    EXPECT_EQ(f.Pull(), Bytes{});

    // An I frame sent before the timer expires carries the N(R) and stops it.
    f.Push(IFrame(2, 0, {9}));
    EXPECT_TRUE(f.Mgr().m_ack_timer.IsActive());
    f.m_upper.Queue({1});
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01}));
    EXPECT_FALSE(f.Mgr().m_ack_timer.IsActive());
}

TEST_P(LLStateTimerTest, DiscInEstablishedGivesUaThenClosedAfterTheDisconnectTimeout) {
    LinkFixture f(GetParam());
    f.Establish();
    f.Push(kDisc);
    EXPECT_EQ(f.State(), "Closing");
    EXPECT_EQ(f.Pull(), kUa);
    f.Advance(9999);
    EXPECT_EQ(f.State(), "Closing");
    f.Advance(1);
    EXPECT_EQ(f.Stat(Mgr::kNumDisconnectTimeouts), 1);
    EXPECT_EQ(f.State(), "Opening");
    EXPECT_EQ(f.Pull(), kSabme);
}

INSTANTIATE_TEST_SUITE_P(Ticks, LLStateTimerTest, ::testing::Values(5000u, 0xFFFFFF00u));

TEST(LLStateTest, PassiveEndAnswersSabmeAndIgnoresUa) {
    // Built under the defaults, the layer entered Opening asking for SABME; the
    // load that makes it passive takes the request back.
    LinkFixture f(5000, "[LL]\nll_open_active=0\n");
    EXPECT_EQ(f.Pull(), Bytes{});
    EXPECT_EQ(f.Stat(Mgr::kNumTxSABME), 0);
    f.Push(kUa);
    EXPECT_EQ(f.State(), "Opening");
    f.Push(kSabme);
    EXPECT_EQ(f.State(), "Opening");
    EXPECT_EQ(f.Pull(), kUa);
    EXPECT_EQ(f.State(), "Established");
    EXPECT_EQ(f.Stat(Mgr::kNumRxUA), 1);
    EXPECT_EQ(f.Stat(Mgr::kNumRxSABME), 1);
    EXPECT_EQ(f.Stat(Mgr::kNumTxUA), 1);
}

TEST(LLStateTest, IFrameBeforeTheSessionIsAnsweredWithDm) {
    LinkFixture f;
    f.Watch(2);
    f.Push(IFrame(0, 0, {1, 2}));
    EXPECT_EQ(f.m_trace.Take(), "LLState(Opening) - Received unexpected I-frame\n");
    EXPECT_TRUE(f.m_upper.m_received.empty());
    EXPECT_EQ(f.Pull(), kDm);  // ahead of the SABME
    EXPECT_EQ(f.Pull(), kSabme);
    EXPECT_EQ(f.Stat(Mgr::kNumTxDM), 1);
}

TEST(LLStateTest, UnreliableDataOutsideTheSessionGoesAsUdWithZeroedBytes) {
    LinkFixture f;
    f.Mgr().SetHdlcAddress(0x0123);
    ASSERT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0xF6, 0, 0, 0}));
    f.m_upper.Queue({0xDD}, true);
    f.m_upper.Queue({0xEE}, false);
    f.m_upper.Queue({0xFF}, false, true);
    EXPECT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0xC1, 0x00, 0x00, 0x00, 0xEE}));
    EXPECT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0xE0, 0x00, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(f.Pull(), Bytes{});  // the reliable payload waits above
    EXPECT_EQ(f.m_upper.m_requests.back()[1], 0);
    EXPECT_EQ(f.Stat(Mgr::kNumTxUI), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumTxEth), 1);

    // A layer above that hands out reliable traffic anyway: sent unreliable.
    f.Watch(0);
    f.m_upper.m_return_reliable_anyway = true;
    EXPECT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0xC1, 0x00, 0x00, 0x00, 0xDD}));
    EXPECT_EQ(f.m_trace.Take(),
              " CRITICAL ERROR : requested an unreliable packet only, but received a reliable "
              "packet\n");
}

TEST(LLStateTest, EstablishedStampsNrOnIAndUiButNotOnEthu) {
    LinkFixture f;
    f.Mgr().SetHdlcAddress(0x0123);
    ASSERT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0xF6, 0, 0, 0}));
    f.Push(kUa);
    for (uint32_t i = 0; i < 5; ++i) f.Push(IFrame(i, 0, {0x10}));
    ASSERT_EQ(f.Mgr().m_vr, 5u);
    f.m_upper.Queue({0xA1});
    f.m_upper.Queue({0xA2}, true, true);
    f.m_upper.Queue({0xA3}, false);
    f.m_upper.Queue({0xA4}, false, true);
    // I: N(S) 0, N(R) 5.
    EXPECT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0x00, 0x00, 0x00, 0x05, 0xA1}));
    // Ethernet I: control 0x20, N(S) 1 (bit 14), N(R) 5.
    EXPECT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0x20, 0x00, 0x40, 0x05, 0xA2}));
    EXPECT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0xC0, 0x00, 0x00, 0x05, 0xA3}));
    EXPECT_EQ(f.Pull(), (Bytes{0x81, 0x23, 0xE0, 0x00, 0x00, 0x00, 0xA4}));
    EXPECT_EQ(f.Mgr().m_last_nr_sent, 5u);
    EXPECT_EQ(f.Stat(Mgr::kNumTxIPackets), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumTxUI), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumTxEth), 2);
    // The queued frames keep their N(S) in the sequence word.
    ASSERT_EQ(f.Mgr().m_unacked.Count(), 2u);
    EXPECT_EQ(f.Mgr().m_unacked.First()->m_sequence, 0u);
    EXPECT_EQ(f.Mgr().m_unacked.Last()->m_sequence, 1u);
}

TEST(LLStateTest, RetransmissionCarriesTheNrOfItsOwnTime) {
    LinkFixture f;
    f.Establish();
    f.m_upper.Queue({0x61});
    ASSERT_EQ(f.Pull(), IFrame(0, 0, {0x61}));
    f.Push(IFrame(0, 0));
    f.Push(IFrame(1, 0));
    f.Advance(8000);
    EXPECT_EQ(f.Pull(), IFrame(0, 2, {0x61}));
}

TEST(LLStateTest, FullWindowPassesOnlyUnreliableTraffic) {
    LinkFixture f(5000, "[LL]\nll_tx_window=2\n");
    f.Establish();
    f.m_upper.Queue({1});
    f.m_upper.Queue({2});
    f.m_upper.Queue({3});
    ASSERT_EQ(f.Pull(), IFrame(0, 0, {1}));
    ASSERT_EQ(f.Pull(), IFrame(1, 0, {2}));
    f.Watch(2);
    EXPECT_EQ(f.Pull(), Bytes{});  // V(S) = V(A) + 2
    EXPECT_EQ(f.m_upper.m_requests.back()[1], 0);
    EXPECT_EQ(f.m_trace.Take(), "Tx Window full -- requested unreliable, got (nil)\n");
    f.m_upper.Queue({4}, false);
    f.m_upper.Queue({5}, false, true);
    EXPECT_EQ(f.Pull(), UFrame(0xC0, 0, {4}));
    EXPECT_EQ(f.Pull(), UFrame(0xE0, 0, {5}));
    EXPECT_EQ(f.Stat(Mgr::kNumIPacketWinFull), 3);

    // A reliable payload handed out anyway leaves as UI.
    f.m_upper.m_return_reliable_anyway = true;
    f.m_trace.Clear();
    EXPECT_EQ(f.Pull(), UFrame(0xC0, 0, {3}));
    EXPECT_TRUE(
        f.m_trace.Has(" Warning: requested unreliable but got reliable.  Sending as unreliable\n"));
    f.m_upper.m_return_reliable_anyway = false;

    f.m_upper.Queue({6});
    f.Push(SFrame(0x80, 1));  // one place opens
    EXPECT_EQ(f.Pull(), IFrame(2, 0, {6}));
    EXPECT_EQ(f.Pull(), Bytes{});
}

TEST(LLStateTest, RxWindowRunningPastTheAckPointForcesRr) {
    // Backoff 1000 is lowered to window - 1 = 9: the ack point is N(R) sent + 1.
    LinkFixture f(5000, "[LL]\nll_rx_window=10\n");
    f.Establish();
    EXPECT_EQ(f.Mgr().Params().GetInt(Mgr::kRxWindowBackoff), 9);
    f.Watch(5);
    f.Push(IFrame(0, 0));
    f.Push(IFrame(1, 0));
    EXPECT_FALSE(f.Ctx().IsPending(kPendingACK));
    f.Push(IFrame(2, 0));
    EXPECT_TRUE(
        f.m_trace.Has("LLState(Established) -- Need send RR becase Rx Window exceeded (0/2/1)\n"));
    EXPECT_EQ(f.Pull(), SFrame(0x80, 3));
    EXPECT_EQ(f.Mgr().m_ack_point, 4u);
}

// Frames the session must count and drop, staying intact.
struct BadFrame {
    const char* name;
    Bytes frame;
    int counter;
    const char* line;  // expected among the traces, "" for none
};

void PrintTo(const BadFrame& c, std::ostream* out) { *out << c.name; }

class LLBadInputTest : public ::testing::TestWithParam<BadFrame> {};

TEST_P(LLBadInputTest, IsCountedAndDroppedWithTheSessionIntact) {
    const BadFrame& c = GetParam();
    LinkFixture f;
    f.Establish();
    f.Watch(9);
    f.Push(c.frame);
    EXPECT_EQ(f.Stat(c.counter), 1);
    if (*c.line != '\0') {
        EXPECT_TRUE(f.m_trace.Has(c.line)) << f.m_trace.m_text;
    }
    if (c.frame.size() < 6) {
        EXPECT_EQ(f.m_trace.m_text, "");  // not even read
    }
    EXPECT_TRUE(f.m_upper.m_received.empty());
    EXPECT_EQ(f.State(), "Established");
    f.Push(IFrame(0, 0, {0x42}));
    EXPECT_EQ(f.m_upper.m_received, std::vector<Bytes>{{0x42}});
}

INSTANTIATE_TEST_SUITE_P(
    Table, LLBadInputTest,
    ::testing::Values(
        BadFrame{"Kind01",
                 {0x80, 0x00, 0x40, 0x00, 0x00, 0x00},
                 Mgr::kNumRxUnknown,
                 "LLState(Established) - Unknown frame type received (0x40)\n"},
        BadFrame{"UnknownS",
                 {0x80, 0x00, 0x90, 0x00, 0x00, 0x00},
                 Mgr::kNumRxUnknownSFrame,
                 "LLState(Established) - Unknown S-frame subtype (0x90)\n"},
        BadFrame{"UnknownU",
                 {0x80, 0x00, 0xC5, 0x00, 0x00, 0x00},
                 Mgr::kNumRxUnknownUFrame,
                 "LLState(Established) - Unknown U-frame subtype (0xC5)\n"},
        BadFrame{"Empty", {}, Mgr::kNumRxUnknown, ""},
        BadFrame{"OneByte", {0x80}, Mgr::kNumRxUnknown, ""},
        BadFrame{"ThreeBytes", {0x80, 0x00, 0x00}, Mgr::kNumRxUnknown, ""},
        BadFrame{"FiveBytes", {0x80, 0x00, 0xC6, 0x00, 0x00}, Mgr::kNumRxUnknown, ""},
        BadFrame{"SrejWithoutRecord",
                 {0x80, 0x00, 0xB0, 0x00, 0x00, 0x00},
                 Mgr::kNumSREJRefused,
                 "LLState(Established) -- SREJ refused: SREJHandler::ProcessV2Srej, frame size "
                 "too small\n"},
        BadFrame{"NsOutsideTheWindow", IFrame(2000, 0, {1}), Mgr::kNumRxIPackets,
                 "Result of OOS Queue Insert -- OUT_OF_WINDOW\n"},
        // Nothing was sent, so no hole can be asked for.
        BadFrame{"SrejHoleOutOfRange",
                 {0x80, 0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00},
                 Mgr::kNumSREJRefused,
                 "SREJ refused: SREJHandler::ProcessV2Srej, hole #0 is out "
                 "of range"}),
    [](const ::testing::TestParamInfo<BadFrame>& info) { return std::string(info.param.name); });

TEST(LLStateTest, InvalidNrIsIgnoredUnlessCheckedThenEndsTheSessionWithFrmr) {
    {
        LinkFixture f;
        f.Establish();
        f.Push(IFrame(0, 100, {1}));  // V(A) = V(S) = 0
        EXPECT_EQ(f.m_upper.m_received, std::vector<Bytes>{{1}});
        EXPECT_EQ(f.Stat(Mgr::kNumNrFailures), 0);
        EXPECT_EQ(f.Mgr().m_va, 0u);
    }
    LinkFixture f(5000, "[LL]\nll_check_nr=1\nll_max_consec_nr_failures=3\n");
    f.Establish();
    f.Watch(3);
    f.Push(IFrame(0, 100, {1}));  // counted, still taken
    f.Push(SFrame(0x80, 0));      // a valid N(R) starts the count again
    f.Push(SFrame(0x80, 7));
    f.Push(UFrame(0xC0, 9, {2}));  // UI: its N(R) counts, the payload still goes up
    EXPECT_EQ(f.Stat(Mgr::kNumNrFailures), 3);
    EXPECT_EQ(f.m_upper.m_received, (std::vector<Bytes>{{1}, {2}}));
    f.Push(IFrame(1, 100, {3}));  // the third since the valid one: dropped, FRMR asked for
    EXPECT_EQ(f.m_upper.m_received.size(), 2u);
    EXPECT_EQ(f.m_trace.Take(),
              "ValidateNr() failed (0|100|0)\n"
              "ValidateNr() failed (0|7|0)\n"
              "ValidateNr() failed (0|9|0)\n"
              "ValidateNr() failed (0|100|0)\n"
              "Consecutive Nr failure limit (3) exceeded\n");
    EXPECT_EQ(f.Pull(), kFrmr);
    EXPECT_EQ(f.State(), "Closing");
    EXPECT_EQ(f.Stat(Mgr::kNumTxFRMR), 1);
}

TEST(LLStateTest, ReceivedPayloadsAreMarkedAndCounted) {
    LinkFixture f;
    f.Establish();
    f.Push(IFrame(0, 0, {1}));
    f.Push(Cat({Header(0, 0x20000000u | 1u << 14), {2}}));  // Ethernet I frame
    f.Push(UFrame(0xC8, 0, {3}));                           // UI, bit 3 ignored
    f.Push(UFrame(0xC1, 0, {4}));
    f.Push(UFrame(0xE0, 0, {5}));
    EXPECT_EQ(f.m_upper.m_received, (std::vector<Bytes>{{1}, {2}, {3}, {4}, {5}}));
    const std::vector<uint32_t> flags = {0, kMssgEthernet, kMssgUnreliable, kMssgUnreliable,
                                         kMssgUnreliable | kMssgEthernet};
    EXPECT_EQ(f.m_upper.m_received_flags, flags);
    EXPECT_EQ(f.Stat(Mgr::kNumRxIPackets), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumRxEth), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumRxUI), 3);
}

TEST(LLStateTest, RxAndTxLinesAtLevelFour) {
    LinkFixture f;
    f.Establish();
    f.Watch(4);
    f.Push(IFrame(3, 0, {1, 2, 3}));
    f.m_upper.Queue({9, 9});
    ASSERT_FALSE(f.Pull().empty());
    EXPECT_EQ(f.m_trace.Take(),
              "LL RX I        len=3     Ns=3     Nr=0    \n"
              "LL TX I        len=2     Ns=0     Nr=0    \n");
}

TEST(LLStateTest, DuplicateIFrameIsRefusedAndTheWindowKeepsItsFrames) {
    LinkFixture f;
    f.Establish();
    f.Watch(5);
    f.Push(IFrame(0, 0, {0}));
    f.Push(IFrame(2, 0, {2}));
    f.Push(IFrame(2, 0, {2}));
    EXPECT_TRUE(f.m_trace.Has("Result of OOS Queue Insert -- DUPLICATE_REFUSED\n"));
    f.Push(IFrame(0, 0, {0}));  // already delivered: behind the window now
    f.Push(IFrame(1, 0, {1}));
    EXPECT_EQ(f.m_upper.m_received, (std::vector<Bytes>{{0}, {1}, {2}}));
    EXPECT_EQ(f.Mgr().m_vr, 3u);
}

TEST(LLStateTest, HolesAreReportedBySrejAfterTheSendDelay) {
    LinkFixture f;
    f.Establish();
    f.Push(IFrame(1, 0, {1}));
    f.Push(IFrame(3, 0, {3}));
    EXPECT_EQ(f.Stat(Mgr::kNumHolesMade), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumHoles), 2);
    EXPECT_EQ(f.Stat(Mgr::kAveNumHoles), 1);  // (1 + 2) / 2
    EXPECT_EQ(f.Pull(), Bytes{});
    f.Advance(29);
    EXPECT_EQ(f.Pull(), Bytes{});
    f.Advance(1);
    EXPECT_EQ(f.Stat(Mgr::kNumSrejSendTimeouts), 1);
    // Holes 0..0 and 2..2, tags 0, then the terminator and four bytes.
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x02,
                               0x00, 0x90, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(f.Stat(Mgr::kNumTxSREJ), 1);
    EXPECT_TRUE(f.Mgr().m_srej_retransmit_timer.IsActive());
    // Unanswered, it is asked again at the SREJ retransmit timeout.
    f.Advance(1000);
    EXPECT_EQ(f.Stat(Mgr::kNumSrejRetransmitTimeouts), 1);
    EXPECT_EQ(f.Pull().size(), 17u);

    f.Push(IFrame(0, 0, {0}));
    f.Push(IFrame(2, 0, {2}));
    EXPECT_EQ(f.m_upper.m_received, (std::vector<Bytes>{{0}, {1}, {2}, {3}}));
    EXPECT_EQ(f.Stat(Mgr::kNumHoles), 0);
    EXPECT_FALSE(f.Mgr().m_srej_retransmit_timer.IsActive());
    // The delayed acknowledgement still goes as RR with N(R) 4.
    f.Advance(1000);
    EXPECT_EQ(f.Pull(), SFrame(0x80, 4));
}

TEST(LLStateTest, SrejTakesThePlaceOfAPendingAck) {
    LinkFixture f(5000, "[LL]\nll_ack_timeout_msec=10\n");
    f.Establish();
    f.Watch(5);
    f.Push(IFrame(0, 0, {0}));
    f.Push(IFrame(2, 0, {2}));
    f.Advance(30);  // the ack timer at 10, the SREJ send timer at 30
    EXPECT_TRUE(f.Ctx().IsPending(kPendingACK));
    f.m_trace.Clear();
    // Record 0 carries N(R) 1, the first missing frame.
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0xB0, 0x00, 0x00, 0x01, 0x00, 0x90, 0, 0, 0, 0}));
    EXPECT_TRUE(f.m_trace.Has("Cancel ACK flag due to SREJ transmission\n"));
    EXPECT_EQ(f.Pull(), Bytes{});
}

TEST(LLStateTest, AcceptedSrejResendsItsHoleAheadOfNewData) {
    LinkFixture f;
    f.Establish();
    for (uint8_t i = 0; i < 4; ++i) f.m_upper.Queue({i});
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(f.Pull(), IFrame(i, 0, {uint8_t(i)}));
    f.m_upper.Queue({4});
    f.Watch(8);
    // The peer lost frames 1 and 2: one hole 1..2 (length 1), tag 0.
    f.Push({0x80, 0x00, 0xB0, 0x00, 0x40, 0x01, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(f.Stat(Mgr::kNumRxSREJ), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumSREJRefused), 0);
    EXPECT_EQ(f.Mgr().m_va, 1u);  // frame 0 acknowledged by the N(R) of record 0
    EXPECT_TRUE(
        f.m_trace.Has("LL Recv'd SREJ. 1 holes. 0 is active hole\n"
                      "\t hole 0, seq=0 (not done)\n"
                      "\t      1-2\n"));
    EXPECT_EQ(f.Pull(), IFrame(1, 0, {1}));
    EXPECT_EQ(f.Pull(), IFrame(2, 0, {2}));
    EXPECT_EQ(f.Pull(), IFrame(4, 0, {4}));
    EXPECT_EQ(f.Stat(Mgr::kNumRetxForSREJ), 2);
    EXPECT_EQ(f.Pull(), Bytes{});
}

TEST(LLStateTest, MalformedSrejIsRefusedAndClearsTheHoles) {
    LinkFixture f;
    f.Establish();
    for (uint8_t i = 0; i < 4; ++i) f.m_upper.Queue({i});
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(f.Pull(), IFrame(i, 0, {uint8_t(i)}));
    f.Watch(2);
    // Record 1's control byte is RNR's.
    f.Push({0x80, 0x00, 0xB0, 0x00, 0x00, 0x01, 0x00, 0xA0, 0x00, 0x00, 0x02, 0x00, 0x90, 0x00,
            0x00, 0x00, 0x00});
    EXPECT_EQ(f.m_trace.Take(),
              "LLState(Established) -- SREJ refused: SREJHandler::ProcessV2Srej, hole #1 has "
              "invalid header control: 160\n");
    // A hole reaching past V(S).
    f.Push({0x80, 0x00, 0xB0, 0x01, 0x40, 0x01, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00});
    EXPECT_TRUE(
        f.m_trace.Has("LLState(Established) -- SREJ refused: SREJHandler::ProcessV2Srej, "
                      "hole #0 is out of range"));
    EXPECT_EQ(f.Stat(Mgr::kNumSREJRefused), 2);
    EXPECT_EQ(f.Stat(Mgr::kNumRxSREJ), 2);
    EXPECT_EQ(f.Mgr().m_srej_handler.HoleCount(), 0u);
    EXPECT_EQ(f.Pull(), Bytes{});  // nothing resent
    EXPECT_EQ(f.State(), "Established");
}

TEST(LLStateTest, WithoutTemplateNoControlFrameIsBuiltButTheSessionMovesOn) {
    LinkFixture f;
    Mgr& mgr = f.Mgr();
    MssgBuf::Release(mgr.m_template, "test");
    mgr.m_template = nullptr;
    f.Ctx().m_template = nullptr;
    f.Ctx().m_header = nullptr;
    mgr.SetHdlcAddress(0x0042);
    EXPECT_EQ(f.Pull(), Bytes{});  // no SABME, but its timer runs
    EXPECT_EQ(f.Stat(Mgr::kNumTxSABME), 0);
    EXPECT_TRUE(mgr.m_retransmit_timer.IsActive());
    f.Advance(8000);
    EXPECT_TRUE(f.Ctx().IsPending(kPendingSABME));
    f.Push(UFrame(0xF6));
    EXPECT_EQ(f.Pull(), Bytes{});  // the UA cannot be built; the session is up all the same
    EXPECT_EQ(f.State(), "Established");
    EXPECT_FALSE(f.Ctx().IsPending(kPendingUA));
    // Payload frames need no template.
    f.m_upper.Queue({5});
    EXPECT_EQ(f.Pull(), IFrame(0, 0, {5}, 0x0042));
    f.Push(IFrame(0, 1));
    f.Push(IFrame(2, 1));
    f.Advance(1000);  // SREJ and ACK asked for: neither can be built
    EXPECT_EQ(f.Pull(), Bytes{});
    EXPECT_EQ(f.Pull(), Bytes{});
    EXPECT_EQ(f.Stat(Mgr::kNumTxSREJ) + f.Stat(Mgr::kNumTxRR), 0);
}

TEST(LLStateTest, PassthruCarriesPayloadsWithoutSequenceNumbers) {
    LinkFixture f;
    ToPassthru(f);
    f.m_upper.Queue({0x31});
    f.m_upper.Queue({0x32}, false);
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31}));
    // Whatever the layer above hands out, reliable or not, goes the same way.
    EXPECT_EQ(f.Pull(), (Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32}));
    f.Push(IFrame(77, 12, {0x41}));
    EXPECT_EQ(f.m_upper.m_received, std::vector<Bytes>{{0x41}});
    // SABME reports the session up and is answered, the state staying.
    f.Push(kSabme);
    EXPECT_EQ(f.Pull(), kUa);
    EXPECT_EQ(f.State(), "Passthru");
    EXPECT_TRUE(f.L().GetPullRecord().SessionUp());
}

}  // namespace
}  // namespace Morvane::Testing

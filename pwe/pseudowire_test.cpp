/*
 * Drives the pseudowire handshake between a requesting remote and a responding hub over an
 * in-memory pair and checks the exact bytes, state names and log lines of each step. Link up sends
 * the remote from Idle through Ready to Requested and the hub to Ready; a Request, a Reply and a
 * Connected then take both to Established. Messages wait in recorders until a test delivers, reads
 * or drops them, and time moves only when a test advances it, so each step can be looked at alone
 * or replaced by hand-written bytes. The last part sends a frame across with compression type 0.
 */
#include "pwe/pseudowire.h"

#include <gtest/gtest.h>

#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/spwp.h"
#include "pwe/testing/spwp_bytes.h"
#include "pwe/testing/spwp_pair.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::RecordingWritable;
using Testing::SpwpPair;

// An id without a pseudowire gives "none", so that a comparison fails with a readable text instead
// of dereferencing null.
std::string StateOf(SPWP& layer, int id) {
    PseudoWire* pw = layer.Pw(id);
    return pw ? pw->State()->Name() : "none";
}

// Feeds hand-written bytes to the layer as if they came from below.
void Feed(SPWP& layer, const Bytes& bytes) {
    MssgBuf* buffer = Testing::BufferOf(bytes, 64);
    ASSERT_NE(buffer, nullptr);
    // PushUp returns true when the layer has taken the buffer over. Otherwise it still belongs to
    // the caller and is released here, or TearDown would report it as leaked.
    if (!layer.PushUp(buffer)) MssgBuf::Release(buffer, "test");
}

// Unlike a fixture that connects both ends first, this one leaves the link down, so each test
// decides which end comes up and can stop the handshake at any step.
class PseudowireTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pair.Remote().DebugChannel().AddMember(9, &remote_log);
        pair.Hub().DebugChannel().AddMember(9, &hub_log);
    }
    void TearDown() override {
        pair.m_remote_sat.Clear();
        pair.m_hub_sat.Clear();
        EXPECT_EQ(pair.Leaked(), 0);
    }
    // Everything the remote sent since the last call, as bytes.
    std::vector<Bytes> RemoteSent() {
        // Reading also drops the messages: they will not reach the other end afterwards. Tests use
        // this both to check what was sent and to lose a message on purpose.
        auto packets = pair.m_remote_sat.Packets();
        pair.m_remote_sat.Clear();
        return packets;
    }
    std::vector<Bytes> HubSent() {
        auto packets = pair.m_hub_sat.Packets();
        pair.m_hub_sat.Clear();
        return packets;
    }
    // Hub PW 1 accepted the remote's request for SVN 10 and waits in Replied.
    void HubReplied() {
        // Only the hub's link comes up, so the remote stays out of the exchange and the request is
        // the hand-written one. The reply is dropped unchecked, which leaves a clean recorder for
        // the test that follows.
        pair.m_hub->SetLinkState(true);
        Feed(pair.Hub(), Testing::PwRequestBytes(1, 0, 1, 1, 10, 0, 1, 0));
        ASSERT_EQ(StateOf(pair.Hub(), 1), "Replied");
        HubSent();
    }

    SpwpPair pair;
    RecordingWritable remote_log;
    RecordingWritable hub_log;
};

TEST_F(PseudowireTest, LinkUpTakesBothEndsToEstablishedWithHandWrittenMessages) {
    pair.LinkUp();
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Requested");
    EXPECT_EQ(StateOf(pair.Remote(), 0), "Established");
    // The hub sends nothing of its own accord: a responder waits in Ready until a request arrives.
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Ready");
    ASSERT_EQ(pair.m_remote_sat.Count(), 1u);
    EXPECT_STREQ(pair.m_remote_sat.m_held[0]->m_owner, "Ready") << "the sending state's name";
    // Of the two bits in the mask, 0x800 must be set and 0x001 clear.
    EXPECT_EQ(pair.m_remote_sat.m_held[0]->m_flags & 0x801u, 0x800u);
    // version 0, hardware type 1, PW 1, SVN 10, PW type 0, compression 1, no flags
    EXPECT_EQ(RemoteSent(),
              (std::vector<Bytes>{{0xF1, 0x00, 0x00, 0x00, 0x05, 0xAA, 0x00, 0x00, 0x01, 0x01, 0x00,
                                   0x00, 0x00, 0x0A, 0x00, 0x01, 0x00}}));

    // The request taken above is repeated at the reply time-out.
    pair.Advance(2000);
    // Exactly one packet, so the request was repeated once within the 2000 milliseconds. Only this
    // copy reaches the hub, because the first was taken out of the recorder above.
    ASSERT_EQ(pair.m_remote_sat.Count(), 1u);
    SpwpPair::Deliver(pair.m_remote_sat, pair.Hub());
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Replied");
    // The SVN is registered as soon as the request is accepted, before the handshake is complete.
    EXPECT_EQ(pair.Hub().FindPwIdBySvn(10), 1);
    EXPECT_EQ(pair.Hub().Pw(1)->Svn(), 10u);
    EXPECT_EQ(pair.m_hub_sat.Packets(),
              (std::vector<Bytes>{{0xF1, 0x00, 0x00, 0x00, 0x05, 0xAB, 0x00, 0x01, 0x00}}));
    SpwpPair::Deliver(pair.m_hub_sat, pair.Remote());
    // The requester is established when it sends Connected; the responder only when it receives
    // it. Until the Pump below the hub is therefore still in Replied.
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Established");
    EXPECT_EQ(pair.m_remote_sat.Packets(),
              (std::vector<Bytes>{{0xF1, 0x00, 0x00, 0x00, 0x05, 0xAC, 0x00, 0x01, 0x00}}));
    pair.Pump();
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Established");
    EXPECT_FALSE(pair.Remote().Pw(1)->IsActive()) << "no reply timer once established";
    EXPECT_TRUE(
        remote_log.Has("PW(1) state change from Requested to Established (Sent Connected "
                       "(success))\n"));
    EXPECT_TRUE(hub_log.Has(
        "PW(1) state change from Replied to Established (Received Connected (success))"));
}

TEST_F(PseudowireTest, UnansweredRequestRepeatsAtEveryReplyTimeoutWithoutLimit) {
    // A time-out of 500 makes the unit visible: in seconds, none of the steps below would be long
    // enough to bring a repeat.
    ASSERT_TRUE(pair.ReloadRemote("[SPWP]\npw_reply_timeout_sec=500\n[SVN_10]\n"));
    pair.m_remote->SetLinkState(true);
    pair.RunActivities();
    EXPECT_EQ(RemoteSent().size(), 1u);
    pair.Advance(499);
    EXPECT_TRUE(RemoteSent().empty()) << "the value is milliseconds";
    // Each round is 1 + 499 milliseconds, one full time-out. The single millisecond takes the
    // clock to the limit, 500, 1000 and so on, and the 499 after it must stay silent. The log
    // counts time-outs from 0, so attempt 0 goes with the second request on the wire.
    for (int attempt = 0; attempt < 5; ++attempt) {
        pair.Advance(1);
        EXPECT_EQ(RemoteSent().size(), 1u) << attempt;
        EXPECT_TRUE(remote_log.Has("PW_1(Requested) PW-Reply Timeout (PW: 1, SVN: 10, Attempt: " +
                                   std::to_string(attempt) + ")\n"));
        pair.Advance(499);
        EXPECT_TRUE(RemoteSent().empty());
    }
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Requested");
}

// One request as the hub receives it and the code it should answer with; code 0 means the request
// was accepted.
struct RequestCase {
    const char* name;
    uint8_t version;
    uint16_t hw;
    uint8_t pw_id;
    uint8_t pw_type;
    uint8_t compression;
    uint8_t code;
};

// A request may fail several checks, but the reply has room for one code, and a later check
// overwrites the result of an earlier one. The last row fails in all five fields and is answered
// with 5, for the PW id; PW type 4 with compression 3 is answered with 6, not 7.
TEST_F(PseudowireTest, ResponderAnswersWithTheLastFailingCheckInItsOrder) {
    const RequestCase cases[] = {
        {"all good", 0, 1, 1, 0, 1, 0},
        {"pw type 3 and compression 2 are good", 0, 1, 1, 3, 2, 0},
        {"compression 3", 0, 1, 1, 0, 3, 7},
        {"pw type 4", 0, 1, 1, 4, 1, 6},
        {"pw type beats compression", 0, 1, 1, 4, 3, 6},
        {"hardware type 2", 0, 2, 1, 0, 1, 4},
        {"version 1", 1, 1, 1, 0, 1, 3},
        {"version 1 and wrong PW id", 1, 1, 2, 0, 1, 5},
        {"everything wrong", 9, 7, 4, 9, 9, 5},
    };
    pair.m_hub->SetLinkState(true);
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(pair.Hub(),
             Testing::PwRequestBytes(1, c.version, c.hw, c.pw_id, 20, c.pw_type, c.compression, 0));
        // The reply carries the version from the request, even one that is not accepted, and the
        // hub's own PW id 1, not the id that was asked for.
        EXPECT_EQ(HubSent(), (std::vector<Bytes>{Testing::PwReplyBytes(1, c.version, 1, c.code)}));
        EXPECT_EQ(StateOf(pair.Hub(), 1), c.code == 0 ? "Replied" : "Ready");
        // A refused request must leave no trace in the SVN table, where -1 means that no
        // pseudowire holds the SVN.
        EXPECT_EQ(pair.Hub().FindPwIdBySvn(20), c.code == 0 ? 1 : -1);
        // Back to Ready for the next case.
        pair.m_hub->SetLinkState(false);
        // SVN 20 has to be free again before the next case: the refused requests that follow an
        // accepted one expect the lookup to give -1.
        pair.Hub().ReinitPwForSvn(20);
        pair.m_hub->SetLinkState(true);
    }
}

TEST_F(PseudowireTest, RequestForAnSvnHeldByAnotherPseudowireReinitialisesThatOne) {
    pair.m_hub->SetLinkState(true);
    // PW 2 gets SVN 30 first, so that the request for PW 1 below finds it taken. The last argument
    // sets the flags byte to 1, which is read back as CE tag transparency.
    Feed(pair.Hub(), Testing::PwRequestBytes(2, 0, 1, 2, 30, 0, 1, 1));
    ASSERT_EQ(StateOf(pair.Hub(), 2), "Replied");
    EXPECT_EQ(pair.Hub().Pw(2)->CeTagTransparency(), 1) << "flags bit 0";
    HubSent();
    Feed(pair.Hub(), Testing::PwRequestBytes(1, 0, 1, 1, 30, 0, 1, 0));
    // Code 1 still accepts the request while telling the requester that the SVN was already
    // registered. The newest request wins: PW 2 loses the SVN and goes back to Ready, and the
    // lookup leads to PW 1.
    EXPECT_EQ(HubSent(), (std::vector<Bytes>{Testing::PwReplyBytes(1, 0, 1, 1)}));
    EXPECT_EQ(StateOf(pair.Hub(), 2), "Ready");
    EXPECT_EQ(pair.Hub().Pw(2)->Svn(), 0u);
    EXPECT_EQ(pair.Hub().FindPwIdBySvn(30), 1);
    EXPECT_TRUE(hub_log.Has("PW(2) state change from Replied to Ready (reinitializing pw)"));
    EXPECT_TRUE(hub_log.Has("PW request received for a pre-registered SVN: 30"));
}

TEST_F(PseudowireTest, RepliedAnswersARepeatWithCode2AndANewRequestByGoingBackToReady) {
    HubReplied();
    // The same bytes as in HubReplied, which is what a requester sends when the reply to its first
    // request was lost. Code 2 answers it without leaving Replied.
    Feed(pair.Hub(), Testing::PwRequestBytes(1, 0, 1, 1, 10, 0, 1, 0));
    EXPECT_EQ(HubSent(), (std::vector<Bytes>{Testing::PwReplyBytes(1, 0, 1, 2)}));
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Replied");
    EXPECT_TRUE(hub_log.Has("PW_1(Replied) received a repeat Request, re-sending Reply\n"));

    // Another compression type is a new request: not answered, the requester repeats it.
    Feed(pair.Hub(), Testing::PwRequestBytes(1, 0, 1, 1, 10, 0, 0, 0));
    // The changed request only moves the hub back to Ready. Since an unanswered requester repeats
    // without limit, the next copy finds the hub ready to judge it afresh.
    EXPECT_TRUE(HubSent().empty());
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Ready");
    EXPECT_TRUE(hub_log.Has("PW_1(Replied) received a new Request msg\n"));
}

// Shared by two tests: reply is the message fed in, a Reply for the remote in the first and a
// Connected for the hub in the second, and state is where the receiver should end up.
struct ReplyCase {
    const char* name;
    Bytes reply;
    std::vector<Bytes> sent;  // by the requester, besides a new request
    const char* state;
};

// The requester answers with Connected when it accepts a reply and also when its own checks fail,
// then with code 1 for the version or 2 for the PW id. A refusal by the hub is not answered. A
// reply cut off after its type byte leads to a new request as well, without a Connected.
TEST_F(PseudowireTest, RequesterActsOnTheReplyCodeAndItsOwnChecks) {
    const ReplyCase cases[] = {
        {"accepted",
         Testing::PwReplyBytes(1, 0, 1, 0),
         {Testing::PwConnectedBytes(1, 0, 1, 0)},
         "Established"},
        {"accepted, SVN known",
         Testing::PwReplyBytes(1, 0, 1, 1),
         {Testing::PwConnectedBytes(1, 0, 1, 0)},
         "Established"},
        {"bad version in the reply",
         Testing::PwReplyBytes(1, 2, 1, 0),
         {Testing::PwConnectedBytes(1, 2, 1, 1)},
         "Requested"},
        {"bad PW id in the reply",
         Testing::PwReplyBytes(1, 0, 7, 0),
         {Testing::PwConnectedBytes(1, 0, 1, 2)},
         "Requested"},
        {"refused", Testing::PwReplyBytes(1, 0, 1, 3), {}, "Requested"},
        {"undecodable reply keeps code 8", {0xF1, 0x00, 0x00, 0x00, 0x05, 0xAB}, {}, "Requested"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taking the link down and up again brings the remote to Requested whichever state the
        // previous case ended in. The request this sends is dropped, so that only reactions to the
        // reply are compared.
        pair.m_remote->SetLinkState(false);
        pair.m_remote->SetLinkState(true);
        pair.RunActivities();
        ASSERT_EQ(StateOf(pair.Remote(), 1), "Requested");
        RemoteSent();
        Feed(pair.Remote(), c.reply);
        std::vector<Bytes> sent = c.sent;
        // A failure goes back to Ready, which sends the next request at once.
        if (std::string(c.state) == "Requested")
            sent.push_back(Testing::PwRequestBytes(1, 0, 1, 1, 10, 0, 1, 0));
        // The repeated request is sent by the pending activity of the Ready state, not from within
        // Feed, so it has to run before the bytes are read. A Connected, where there is one, comes
        // first in the list.
        pair.RunActivities();
        EXPECT_EQ(RemoteSent(), sent);
        EXPECT_EQ(StateOf(pair.Remote(), 1), c.state);
    }
}

// A Connected that fails the hub's own checks is answered with Terminate, code 1 for the version
// and 2 for the PW id, and ends in Idle. One that merely reports a failure at the requester is not
// answered and ends in Ready, where a new request can be taken.
TEST_F(PseudowireTest, RepliedActsOnTheConnectedCodeAndItsOwnChecks) {
    const ReplyCase cases[] = {
        {"success", Testing::PwConnectedBytes(1, 0, 1, 0), {}, "Established"},
        {"wrong PW id",
         Testing::PwConnectedBytes(1, 0, 5, 0),
         {Testing::PwTerminateBytes(1, 1, 2)},
         "Idle"},
        {"bad version",
         Testing::PwConnectedBytes(1, 1, 1, 0),
         {Testing::PwTerminateBytes(1, 1, 1)},
         "Idle"},
        {"failure code", Testing::PwConnectedBytes(1, 0, 1, 1), {}, "Ready"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a hub in Replied, and the earlier ones leave it in Established, Idle or
        // Ready. Link down gives them a common starting point.
        pair.m_hub->SetLinkState(false);
        HubReplied();
        Feed(pair.Hub(), c.reply);
        EXPECT_EQ(HubSent(), c.sent);
        EXPECT_EQ(StateOf(pair.Hub(), 1), c.state);
    }
}

TEST_F(PseudowireTest, TerminateForItsIdEndsAtIdleAndOthersAreIgnored) {
    pair.LinkUp();
    pair.Pump();
    ASSERT_EQ(StateOf(pair.Remote(), 1), "Established");
    // The message reaches PW 1 but names PW 4 in its body. The two must agree before a Terminate
    // is obeyed.
    Feed(pair.Remote(), Testing::PwTerminateBytes(1, 4, 3));
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Established");
    EXPECT_TRUE(
        remote_log.Has("PW_1(Established): Received Terminate msg with invalid PW id: 4\n"));
    // Code 3 has a text of its own in the log, while the 9 sent to the hub below is printed as a
    // number. The hub is still established at this point: the remote ends without telling its
    // peer, so each end needs its own Terminate here.
    Feed(pair.Remote(), Testing::PwTerminateBytes(1, 1, 3));
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Idle");
    EXPECT_TRUE(remote_log.Has("Received Terminate msg with state mismatch alert\n"));
    Feed(pair.Hub(), Testing::PwTerminateBytes(1, 1, 9));
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Idle");
    EXPECT_TRUE(hub_log.Has("PW_1(Established): Received Terminate msg with Error code: 9\n"));
    EXPECT_EQ(pair.Hub().FindPwIdBySvn(10), -1) << "the responder's exit unregisters the SVN";
    // Together with the lookup this shows both sides of the release: the table no longer knows SVN
    // 10, and the pseudowire is back at the management SVN.
    EXPECT_EQ(pair.Hub().Pw(1)->Svn(), kSpwpManagementSvn);
    // Idle and Ready ignore it.
    Feed(pair.Remote(), Testing::PwTerminateBytes(1, 1, 3));
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Idle");
    pair.m_hub->SetLinkState(true);
    Feed(pair.Hub(), Testing::PwTerminateBytes(1, 1, 3));
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Ready");
    RemoteSent();
    EXPECT_TRUE(HubSent().empty());
}

TEST_F(PseudowireTest, UnexpectedHandshakeMessagesTearDownWithCode3) {
    pair.LinkUp();
    // Drops the request, so the hub never replies and the remote stays in Requested.
    RemoteSent();
    // Requested does not expect a PW Connected.
    Feed(pair.Remote(), Testing::PwConnectedBytes(1, 0, 1, 0));
    // Connected travels only from the requester to the responder, so a requester that gets one
    // must be out of step with its peer. It says so with code 3, state mismatch, and gives up its
    // own state.
    EXPECT_EQ(RemoteSent(), (std::vector<Bytes>{Testing::PwTerminateBytes(1, 1, 3)}));
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Idle");
    EXPECT_TRUE(remote_log.Has("PW_1(Requested) discarding unexpected PW Connected msg\n"));

    // Idle ignores every handshake message.
    Feed(pair.Remote(), Testing::PwRequestBytes(1, 0, 1, 1, 10, 0, 1, 0));
    Feed(pair.Remote(), Testing::PwReplyBytes(1, 0, 1, 0));
    EXPECT_TRUE(RemoteSent().empty());

    // Idle takes no handshake message, so only the link can bring the pseudowire back. It is taken
    // down first to make the next link up a real change.
    pair.m_remote->SetLinkState(false);
    pair.LinkUp();
    pair.Pump();
    ASSERT_EQ(StateOf(pair.Hub(), 1), "Established");
    Feed(pair.Hub(), Testing::PwReplyBytes(1, 0, 1, 0));
    EXPECT_EQ(HubSent(), (std::vector<Bytes>{Testing::PwTerminateBytes(1, 1, 3)}));
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Idle");
}

TEST_F(PseudowireTest, DebugModeSendsNothingAndPrintsWhatArrives) {
    RecordingWritable out;
    // Debug mode is set per pseudowire, so both ends have to be switched.
    const char* on[] = {"debug_msg", "1"};
    pair.Remote().Pw(1)->HandleCommand(&out, 2, on);
    pair.Hub().Pw(1)->HandleCommand(&out, 2, on);
    pair.LinkUp();
    EXPECT_TRUE(RemoteSent().empty());
    EXPECT_TRUE(remote_log.Has("PW_1(Ready): is in Debug mode... Not sending request\n"));

    pair.m_hub->SetLinkState(true);
    Feed(pair.Hub(), Testing::PwRequestBytes(1, 0, 1, 1, 10, 0, 1, 0));
    // The request is decoded and printed in full, but it neither gets an answer nor moves the hub
    // out of Ready.
    EXPECT_TRUE(HubSent().empty());
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Ready");
    EXPECT_TRUE(hub_log.Has(
        "PW_1(Ready): is in debug mode, not sending reply... Received request follows:\n- Version "
        "Requested: 0\n- Hardware Type:1\n- PW Type: 0\n- Compression Type: 1\n- PW ID: 1\n- SVN "
        "ID:10\n"));

    // The console's request still goes, without a reply timer.
    const char* send[] = {"send", "request"};
    // Without further fields the command sends one request and moves to Requested. No timer runs,
    // so nothing is repeated, and the pseudowire stays there until the console or the link moves
    // it.
    pair.Remote().Pw(1)->HandleCommand(&out, 2, send);
    EXPECT_EQ(RemoteSent().size(), 1u);
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Requested");
    EXPECT_FALSE(pair.Remote().Pw(1)->IsActive());
    // In normal mode this reply would bring a Connected and the Established state; here it is only
    // printed.
    Feed(pair.Remote(), Testing::PwReplyBytes(1, 0, 1, 0));
    EXPECT_TRUE(RemoteSent().empty());
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Requested");
    EXPECT_TRUE(remote_log.Has("- Version supported:0\n- PW ID:1\n- Code:0\n"));
    // Everything printed above went to the debug channel; the console that gave the commands saw
    // none of it.
    EXPECT_TRUE(out.m_text.empty());
}

TEST_F(PseudowireTest, LinkEventsMoveOnlyBetweenIdleAndTheWorkingStates) {
    pair.LinkUp();
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Requested");
    remote_log.Clear();
    // A second link up must not start the handshake again, or a request already under way would be
    // abandoned.
    pair.m_remote->SetLinkState(true);
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Requested") << "LL Up while Requested";
    pair.Pump();
    ASSERT_EQ(StateOf(pair.Remote(), 1), "Established");
    pair.LinkDown();
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Idle");
    EXPECT_EQ(StateOf(pair.Hub(), 1), "Idle");
    // PW 0 follows the link too, but through its own event, so the log gives it another reason
    // than PW 1.
    EXPECT_EQ(StateOf(pair.Remote(), 0), "Idle");
    EXPECT_TRUE(remote_log.Has("PW(1) state change from Established to Idle (LL Down)\n"));
    EXPECT_TRUE(
        remote_log.Has("PW(0) state change from Established to Idle (Mgmt PW Tear Down)\n"));
    // Cleared because the next check is for the absence of a line, and the first link down has
    // already logged the same text.
    remote_log.Clear();
    pair.LinkDown();
    EXPECT_FALSE(remote_log.Has("state change")) << "LL Down in Idle";
    // A disabled layer takes every pseudowire down even on link up.
    RecordingWritable out;
    const char* off[] = {"off"};
    pair.Remote().HandleCommand(&out, 1, off);
    pair.m_remote->SetLinkState(true);
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Idle");
    EXPECT_EQ(StateOf(pair.Remote(), 0), "Idle");
    RemoteSent();
    HubSent();
}

// PW 0 needs no handshake: one call takes it from Idle to Established. On any other pseudowire the
// same calls only write a log line, since those may get there only by exchanging messages.
TEST_F(PseudowireTest, ManagementEventsApplyOnlyToPseudowireZero) {
    PseudoWire& pw0 = *pair.Remote().Pw(0);
    pw0.InitMgmt();
    EXPECT_EQ(std::string(pw0.State()->Name()), "Established");
    EXPECT_TRUE(remote_log.Has("PW(0) state change from Idle to Established (Mgmt PW Init)\n"));
    // A change to the state already held is refused and logged, so calling this twice does no more
    // than add the line.
    pw0.InitMgmt();
    EXPECT_TRUE(
        remote_log.Has("PW(0) Invalid transition to same state - Established (Mgmt PW "
                       "Init)\n"));
    pair.Remote().Pw(1)->InitMgmt();
    EXPECT_TRUE(remote_log.Has("PW_1(Idle) - invalid InitMgmt request\n"));
    pair.Remote().Pw(1)->TearDownMgmt();
    EXPECT_TRUE(remote_log.Has("PW_1(Idle) - invalid TearDownMgmt request\n"));
    EXPECT_EQ(StateOf(pair.Remote(), 1), "Idle");
    pw0.TearDownMgmt();
    EXPECT_EQ(std::string(pw0.State()->Name()), "Idle");
    // The null state is caught before it is stored. The log line still names Idle as the state,
    // which the pseudowire keeps.
    pw0.ChangeState(nullptr, "why");
    EXPECT_TRUE(remote_log.Has("PW(0) Invalid transition to NULL state from state Idle (why)\n"));
}

TEST_F(PseudowireTest, ConsoleSendersWriteTheGivenFields) {
    pair.m_hub->SetLinkState(true);
    RecordingWritable out;
    PseudoWire& pw = *pair.Hub().Pw(3);
    // The words are version, hardware type, PW id, SVN, PW type and compression type, in the order
    // of the message. 70000 does not fit into 16 bits, so a shortened SVN field would change the
    // bytes.
    const char* request[] = {"send", "request", "1", "2", "3", "70000", "1", "2"};
    pw.HandleCommand(&out, 8, request);
    // Here the console's order is not that of the message: the code comes first on the command
    // line and last in the bytes. Terminate below takes only the code and fills in the
    // pseudowire's own id.
    const char* reply[] = {"send", "reply", "6", "0", "3"};
    pw.HandleCommand(&out, 5, reply);
    const char* connected[] = {"send", "connected", "1", "0", "3"};
    pw.HandleCommand(&out, 5, connected);
    const char* terminate[] = {"send", "terminate", "4"};
    pw.HandleCommand(&out, 3, terminate);
    EXPECT_EQ(HubSent(), (std::vector<Bytes>{Testing::PwRequestBytes(3, 1, 2, 3, 70000, 1, 2, 0),
                                             Testing::PwReplyBytes(3, 0, 3, 6),
                                             Testing::PwConnectedBytes(3, 0, 3, 1),
                                             Testing::PwTerminateBytes(3, 3, 4)}));
    // Requests and replies with all fields given are sent as they are, values the handshake would
    // refuse included, and leave the state alone.
    EXPECT_EQ(std::string(pw.State()->Name()), "Idle");
    // Three incomplete or unknown commands give two lines of output: the missing fields bring the
    // usage of "send reply" itself, and the other two bring the general usage once between them.
    // None may send anything.
    const char* wrong[] = {"send", "reply", "6"};
    pw.HandleCommand(&out, 3, wrong);
    const char* unknown[] = {"send", "bogus"};
    pw.HandleCommand(&out, 2, unknown);
    const char* alone[] = {"send"};
    pw.HandleCommand(&out, 1, alone);
    EXPECT_EQ(out.Take(),
              "Usage: send reply <code> <version> <pw_id>\nUsage: stats | conn <list|#>\n");
    EXPECT_TRUE(HubSent().empty());
}

TEST_F(PseudowireTest, PseudowireConsoleTranscript) {
    pair.LinkUp();
    pair.Pump();
    RecordingWritable out;
    PseudoWire& pw = *pair.Remote().Pw(1);
    const char* none[] = {""};
    // A count of 0 asks for the default output. The array has one element only because an empty
    // one cannot be declared.
    pw.HandleCommand(&out, 0, none);
    const char* reverse[] = {"reverse"};
    pw.HandleCommand(&out, 1, reverse);
    // The ob flag is false in the first line printed and true in the second, while ib stays false:
    // the word after "reverse" picks one direction. Any other word, such as "up", gives the usage
    // text.
    const char* ob[] = {"reverse", "ob"};
    pw.HandleCommand(&out, 2, ob);
    pw.HandleCommand(&out, 1, reverse);
    const char* bad[] = {"reverse", "up"};
    pw.HandleCommand(&out, 2, bad);
    // A number that matches no connection and a word that is no number are told apart: the first
    // is reported as not found, the second brings the usage text.
    const char* conn[] = {"conn", "7"};
    pw.HandleCommand(&out, 2, conn);
    const char* conn_word[] = {"conn", "x"};
    pw.HandleCommand(&out, 2, conn_word);
    // One handshake without a lost message brings exactly one reply, hence the 1.
    const char* stats[] = {"stats", "show", "num_rx_pw_reply"};
    pw.HandleCommand(&out, 3, stats);
    EXPECT_EQ(out.Take(),
              "Available Connections\n"
              "reverse ob = false ib = false\n"
              "reverse ob = true ib = false\n"
              "Usage: stats | conn <list|#>\n"
              "Connection 7 not found\n"
              "Usage: stats | conn <list|#>\n"
              "num_rx_pw_reply = 1\n");
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

// Runs without the fixture, because the remote's options differ by case and have to be there when
// the pair is built. Each case therefore has a pair of its own and checks for leaks itself.
TEST(PseudowireCompression, TheRequestedCompressionTypeChoosesHowFramesTravel) {
    struct Case {
        const char* compression;
        const char* state;
        const char* describe;
    };
    const Case cases[] = {
        {"0", "Established", "[0 connections]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        const std::string options =
            std::string("[SPWP]\ncompression=") + c.compression + "\n[SVN_10]\n";
        Testing::SpwpPair pair(options.c_str());
        pair.LinkUp();
        pair.Pump();
        ASSERT_EQ(std::string(pair.Remote().Pw(1)->State()->Name()), c.state);
        ASSERT_EQ(std::string(pair.Hub().Pw(1)->State()->Name()), c.state);
        // Reads the type from the first character, which holds as long as the compression types in
        // the table have a single digit.
        EXPECT_EQ(pair.Hub().Pw(1)->Context().m_compression_type, c.compression[0] - '0');
        PseudoWire& pw = *pair.Remote().Pw(1);
        EXPECT_EQ(std::string(pw.State()->Describe(pw.Context()).c_str()), c.describe);
        // A unicast IPv4 frame goes whole, as format-0 data.
        const Bytes frame =
            Testing::Frame(Testing::kMacB, Testing::kMacA, 0x0800, Testing::Ipv4Packet());
        MssgBuf* buffer = Testing::BufferOf(frame, 64);
        // The VLAN word has to equal the configured SVN, 10, for the frame to find PW 1.
        buffer->m_vlan_word = 10;
        ASSERT_TRUE(pair.Remote().PushDown(buffer));
        pair.RunActivities();
        // The frame is unchanged behind two header bytes: 0xC1, and a 0 for the buffer's priority,
        // which was not set.
        EXPECT_EQ(pair.m_remote_sat.Packets(),
                  (std::vector<Bytes>{Testing::Cat({{0xC1, 0x00}, frame})}));
        EXPECT_EQ(pw.Counters().GetUInt(PseudoWire::kNumTxUncompressed), 1u);
        pair.Pump();
        EXPECT_EQ(pair.m_hub_lan.Packets(), (std::vector<Bytes>{frame}));
        // The delivered buffer is still held by the recorder and would otherwise count as leaked
        // on the next line.
        pair.m_hub_lan.Clear();
        EXPECT_EQ(pair.Leaked(), 0);
    }
}

}  // namespace
}  // namespace Morvane

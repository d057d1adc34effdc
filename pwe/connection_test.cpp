#include "pwe/connection.h"

#include <gtest/gtest.h>

#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/pseudowire.h"
#include "pwe/spwp.h"
#include "pwe/testing/spwp_bytes.h"
#include "pwe/testing/spwp_pair.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Cat;
using Testing::Frame;
using Testing::Ipv4Packet;
using Testing::kMacA;
using Testing::kMacB;
using Testing::kMacC;
using Testing::RecordingWritable;
using Testing::SpwpPair;

constexpr uint16_t kIpv4 = 0x0800;

void Feed(SPWP& layer, const Bytes& bytes) {
    MssgBuf* buffer = Testing::BufferOf(bytes, 64);
    ASSERT_NE(buffer, nullptr);
    if (!layer.PushUp(buffer)) MssgBuf::Release(buffer, "test");
}

// A frame from the LAN side, as the bridge hands it down.
bool Send(SPWP& layer, const Bytes& frame, uint32_t svn_word, uint32_t priority = 0) {
    MssgBuf* buffer = Testing::BufferOf(frame, 64);
    if (buffer == nullptr) return false;
    buffer->m_vlan_word = svn_word;
    buffer->m_priority = priority;
    const bool taken = layer.PushDown(buffer);
    if (!taken) MssgBuf::Release(buffer, "test");
    return taken;
}

class ConnectionTest : public ::testing::Test {
  protected:
    explicit ConnectionTest(const char* remote = "[SVN_10]\n") : pair(remote) {}
    void SetUp() override {
        pair.Remote().DebugChannel().AddMember(9, &remote_log);
        pair.Hub().DebugChannel().AddMember(9, &hub_log);
        pair.LinkUp();
        pair.Pump();
        ASSERT_EQ(std::string(RemotePw().State()->Name()), "Established");
        ASSERT_EQ(std::string(HubPw().State()->Name()), "Established");
    }
    void TearDown() override {
        pair.m_remote_sat.Clear();
        pair.m_hub_sat.Clear();
        pair.m_remote_lan.Clear();
        pair.m_hub_lan.Clear();
        EXPECT_EQ(pair.Leaked(), 0);
    }
    PseudoWire& RemotePw() { return *pair.Remote().Pw(1); }
    PseudoWire& HubPw() { return *pair.Hub().Pw(1); }
    std::vector<Bytes> RemoteSent() {
        auto packets = pair.m_remote_sat.Packets();
        pair.m_remote_sat.Clear();
        return packets;
    }
    std::vector<Bytes> HubSent() {
        auto packets = pair.m_hub_sat.Packets();
        pair.m_hub_sat.Clear();
        return packets;
    }
    Connection* RemoteConn(int id) {
        auto& table = RemotePw().Context().m_connections;
        auto it = table.find(id);
        return it == table.end() ? nullptr : it->second.get();
    }
    Connection* HubConn(int id) {
        auto& table = HubPw().Context().m_connections;
        auto it = table.find(id);
        return it == table.end() ? nullptr : it->second.get();
    }
    std::string Pool(PseudoWire& pw) { return RangeListText(pw.Context().m_id_pool).c_str(); }

    SpwpPair pair;
    RecordingWritable remote_log;
    RecordingWritable hub_log;
};

TEST_F(ConnectionTest, FirstFramesTravelWholeAndLaterOnesThirteenBytesShorter) {
    const Bytes ip = Ipv4Packet();
    const Bytes frame = Frame(kMacB, kMacA, kIpv4, ip);
    ASSERT_TRUE(Send(pair.Remote(), frame, 10, 5));
    pair.RunActivities();
    // The frame whole (format 0, PW 1, priority 5), then the connection request.
    EXPECT_EQ(pair.m_remote_sat.Packets(),
              (std::vector<Bytes>{Cat({{0xC1, 0x05}, frame}),
                                  Testing::ConnRequestBytes(1, 1, kMacB, kMacA, 0)}));
    ASSERT_NE(RemoteConn(1), nullptr);
    EXPECT_EQ(std::string(RemoteConn(1)->State()->Name()), "RequestSent");
    EXPECT_EQ(RemotePw().Counters().GetUInt(PseudoWire::kNumConnectionsCreated), 1u);
    EXPECT_EQ(pair.Remote().Stats().GetInt(SPWP::kBytesSaved), -2);

    SpwpPair::Deliver(pair.m_remote_sat, pair.Hub());
    EXPECT_EQ(pair.m_hub_lan.Packets(), (std::vector<Bytes>{frame}));
    EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_vlan_word, 10u);
    EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_priority, 5u);
    EXPECT_EQ(pair.m_hub_sat.Packets(), (std::vector<Bytes>{Testing::ConnReplyBytes(1, 1, 0)}));
    ASSERT_NE(HubConn(1), nullptr);
    EXPECT_EQ(std::string(HubConn(1)->State()->Name()), "ReplySent");
    SpwpPair::Deliver(pair.m_hub_sat, pair.Remote());
    EXPECT_EQ(pair.m_remote_sat.Packets(),
              (std::vector<Bytes>{Testing::ConnConnectedBytes(1, 1, 0)}));
    pair.Pump();
    EXPECT_EQ(std::string(RemoteConn(1)->State()->Name()), "Established");
    EXPECT_EQ(std::string(HubConn(1)->State()->Name()), "Established");

    pair.m_hub_lan.Clear();
    ASSERT_TRUE(Send(pair.Remote(), frame, 10, 3));
    ASSERT_EQ(pair.m_remote_sat.Count(), 1u);
    const Bytes sent = pair.m_remote_sat.Packets()[0];
    EXPECT_EQ(sent, Cat({{0xD1, 0x03, 0x01}, ip}));
    EXPECT_EQ(sent.size() - 2, frame.size() - 13);
    EXPECT_EQ(pair.Remote().Stats().GetInt(SPWP::kBytesSaved), -2 + 11);
    EXPECT_EQ(RemotePw().Counters().GetUInt(PseudoWire::kNumUseExistingConnection), 1u);
    EXPECT_EQ(RemoteConn(1)->Counters().GetUInt(Connection::kNumTxCompressed), 1u);
    pair.Pump();
    EXPECT_EQ(pair.m_hub_lan.Packets(), (std::vector<Bytes>{frame}));
    EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_vlan_word, 10u);
    EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_priority, 3u);
    EXPECT_EQ(HubConn(1)->Counters().GetUInt(Connection::kNumRxIpv4), 1u);
}

TEST_F(ConnectionTest, OnlyUnicastIpFramesUseConnections) {
    struct Case {
        const char* name;
        Bytes frame;
        bool connection;
    };
    Bytes ipv6 = Ipv4Packet();
    ipv6[0] = 0x60;
    Bytes wrong_version = Ipv4Packet();
    wrong_version[0] = 0x65;
    const Case cases[] = {
        {"unicast IPv4", Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), true},
        {"unicast IPv6", Frame(kMacB, kMacC, 0x86DD, ipv6), true},
        {"broadcast", Frame(Testing::kBroadcast, kMacA, kIpv4, Ipv4Packet()), false},
        {"group bit", Frame({0x01, 0, 0x5E, 0, 0, 1}, kMacA, kIpv4, Ipv4Packet()), false},
        {"ARP", Frame(kMacB, kMacA, 0x0806, Bytes(28, 0)), false},
        {"IPv4 type, version 6", Frame(kMacB, kMacA, kIpv4, ipv6), false},
        {"IPv4 type, version 6 nibble off", Frame(kMacB, kMacA, kIpv4, wrong_version), false},
        {"header only", Frame(kMacB, kMacA, kIpv4, {}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = RemotePw().Context().m_connections.size();
        ASSERT_TRUE(Send(pair.Remote(), c.frame, 10));
        EXPECT_EQ(RemotePw().Context().m_connections.size(), before + (c.connection ? 1 : 0));
        EXPECT_EQ(pair.m_remote_sat.Packets()[0], Cat({{0xC1, 0x00}, c.frame}));
        RemoteSent();
    }
}

TEST_F(ConnectionTest, EachSideOpensItsFlowsInItsOwnRangeAndSpotsAReverseFlow) {
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    ASSERT_TRUE(Send(pair.Hub(), Frame(kMacA, kMacB, kIpv4, Ipv4Packet()), 10));
    pair.Pump();
    ASSERT_NE(RemoteConn(1), nullptr);
    ASSERT_NE(RemoteConn(128), nullptr);
    EXPECT_EQ(std::string(RemoteConn(128)->State()->Name()), "Established");
    EXPECT_EQ(Pool(RemotePw()), "1,128");
    EXPECT_EQ(Pool(HubPw()), "1,128");
    // The hub's frame B->A now goes by its own connection 128.
    HubSent();
    ASSERT_TRUE(Send(pair.Hub(), Frame(kMacA, kMacB, kIpv4, Ipv4Packet()), 10));
    EXPECT_EQ(HubSent(), (std::vector<Bytes>{Cat({{0xD1, 0x00, 0x80}, Ipv4Packet()})}));

    // A frame with the MACs of the remote's flow, seen at the hub, is that flow reversed.
    Testing::TraceCapture traces;
    ASSERT_TRUE(Send(pair.Hub(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    EXPECT_EQ(traces.texts(-1),
              (std::vector<std::string>{
                  "Received packet flow in the reverse direction from 00:11:22:33:44:55 to "
                  "00:66:77:88:99:aa for DID 0.0. Allowing it to create a new flow in correct "
                  "direction\n"}));
    EXPECT_EQ(HubPw().Counters().GetUInt(PseudoWire::kNumReverseFlow), 1u);
    EXPECT_NE(HubConn(129), nullptr);
    pair.Pump();
    EXPECT_EQ(std::string(HubConn(129)->State()->Name()), "Established");
}

TEST_F(ConnectionTest, TerminateZeroReturnsToIdleAndOtherCodesDeleteAfterTheHandler) {
    const Bytes frame = Frame(kMacB, kMacA, kIpv4, Ipv4Packet());
    ASSERT_TRUE(Send(pair.Remote(), frame, 10));
    pair.Pump();
    ASSERT_EQ(std::string(RemoteConn(1)->State()->Name()), "Established");

    Feed(pair.Remote(), Testing::ConnTerminateBytes(1, 1, 0));
    EXPECT_EQ(std::string(RemoteConn(1)->State()->Name()), "Idle");
    EXPECT_TRUE(
        remote_log.Has("Connection(1_1) state change from Established to Idle (Received "
                       "conn terminate)\n"));
    // Its frames go whole and, without an init event, no new request follows.
    ASSERT_TRUE(Send(pair.Remote(), frame, 10));
    pair.RunActivities();
    EXPECT_EQ(RemoteSent(), (std::vector<Bytes>{Cat({{0xC1, 0x00}, frame})}));

    Feed(pair.Remote(), Testing::ConnTerminateBytes(1, 1, 4));
    ASSERT_NE(RemoteConn(1), nullptr) << "not deleted inside its own handler";
    EXPECT_TRUE(RemotePw().DeleteConnectionsActivity().IsQueued());
    pair.RunActivities();
    EXPECT_EQ(RemoteConn(1), nullptr);
    EXPECT_EQ(Pool(RemotePw()), "");
    EXPECT_TRUE(remote_log.Has("PW_1 deleting connection 1\n"));
    // The id is free again for the next flow.
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacC, kMacA, kIpv4, Ipv4Packet()), 10));
    EXPECT_NE(RemoteConn(1), nullptr);
    // Terminate for no connection is only logged.
    Feed(pair.Remote(), Testing::ConnTerminateBytes(1, 99, 4));
    EXPECT_TRUE(
        remote_log.Has("PW_1(Established) - Conn Terminate - No connection found for conn "
                       "id 99\n"));
}

TEST_F(ConnectionTest, MessagesForUnknownOrSurprisedConnectionsAreAnswered) {
    // A reply or connected for no connection: terminate code 2.
    Feed(pair.Remote(), Testing::ConnReplyBytes(1, 5, 0));
    Feed(pair.Remote(), Testing::ConnConnectedBytes(1, 6, 0));
    EXPECT_EQ(RemoteSent(), (std::vector<Bytes>{Testing::ConnTerminateBytes(1, 5, 2),
                                                Testing::ConnTerminateBytes(1, 6, 2)}));
    // A request for an established connection: terminate code 1, which deletes it.
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    pair.Pump();
    Feed(pair.Hub(), Testing::ConnRequestBytes(1, 1, kMacB, kMacA, 0));
    EXPECT_TRUE(
        hub_log.Has("PW_1(Established) - Received Conn request for existing connection 1\n"));
    EXPECT_EQ(HubSent(), (std::vector<Bytes>{Testing::ConnTerminateBytes(1, 1, 1)}));
    pair.RunActivities();
    EXPECT_EQ(HubConn(1), nullptr);
    // A connection message where the pseudowire is not established is discarded.
    pair.m_hub->SetLinkState(false);
    Feed(pair.Hub(), Testing::ConnRequestBytes(1, 1, kMacB, kMacA, 0));
    EXPECT_TRUE(hub_log.Has("PW_1(Idle) discarding unexpected Conn Request msg\n"));
    EXPECT_TRUE(HubSent().empty());
}

TEST_F(ConnectionTest, ReceivedConnectionDataIsCheckedBeforeItIsRebuilt) {
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    pair.Pump();
    pair.m_hub_lan.Clear();
    const uint32_t other = pair.Hub().Stats().GetUInt(SPWP::kNumOther);
    Testing::TraceCapture traces;
    // Flag bits in header byte 1 are not read in connection mode.
    Feed(pair.Hub(), Cat({{0xD1, 0xF8, 0x01}, Ipv4Packet()}));
    EXPECT_EQ(pair.m_hub_lan.Packets(),
              (std::vector<Bytes>{Frame(kMacB, kMacA, kIpv4, Ipv4Packet())}));
    // The hub's own range, a peer id without connection, no id, no payload, not IP.
    Feed(pair.Hub(), Cat({{0xD1, 0x00, 0x80}, Ipv4Packet()}));
    Feed(pair.Hub(), Cat({{0xD1, 0x00, 0x07}, Ipv4Packet()}));
    Feed(pair.Hub(), {0xD1, 0x00});
    Feed(pair.Hub(), {0xD1, 0x00, 0x01});
    Feed(pair.Hub(), {0xD1, 0x00, 0x01, 0x21, 0x00});
    EXPECT_EQ(pair.m_hub_lan.m_taken.size(), 1u);
    EXPECT_EQ(HubPw().Counters().GetUInt(PseudoWire::kNumInvalidConnId), 1u);
    EXPECT_EQ(HubConn(1)->Counters().GetUInt(Connection::kNumRxOther), 2u);
    EXPECT_EQ(HubConn(1)->Counters().GetUInt(Connection::kNumRxIpv4), 1u);
    EXPECT_EQ(traces.texts(-1),
              (std::vector<std::string>{
                  "Received L2 SVN Packet with invalid connection ID 128 on Terminal 0.0 PW 1\n",
                  "PW_1(Established) Dropping the bad packet on terminal 0.0\n"}));
    EXPECT_TRUE(hub_log.Has("PW_1(Established) - No connection found for conn id 7\n"));
    EXPECT_TRUE(hub_log.Has(" - Connection ID: 1 received non-IP data: 2\n"));
    EXPECT_EQ(pair.Hub().Stats().GetUInt(SPWP::kNumOther) - other, 5u);
    // The initiator's text for an id of its own range.
    Feed(pair.Remote(), Cat({{0xD1, 0x00, 0x02}, Ipv4Packet()}));
    EXPECT_EQ(traces.texts(-1).back(),
              "Received L2 SVN Packet with invalid connection ID 2 on PW 1\n");
}

TEST_F(ConnectionTest, AUsedUpRangeSendsNewFlowsWholeUntilAnIdIsFreed) {
    // 127 flows of the remote, each with a station of its own, never answered.
    for (int i = 0; i < 127; ++i) {
        const Bytes smac = {0x00, 0x10, 0x00, 0x00, uint8_t(i >> 8), uint8_t(i)};
        ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, smac, kIpv4, Ipv4Packet()), 10));
    }
    EXPECT_EQ(Pool(RemotePw()), "1-127");
    RemoteSent();
    const Bytes frame = Frame(kMacB, kMacC, kIpv4, Ipv4Packet());
    ASSERT_TRUE(Send(pair.Remote(), frame, 10));
    EXPECT_EQ(RemoteSent(), (std::vector<Bytes>{Cat({{0xC1, 0x00}, frame})}));
    EXPECT_EQ(RemotePw().Context().m_connections.size(), 127u);
    EXPECT_EQ(RemotePw().Counters().GetUInt(PseudoWire::kNumTxUncompressed), 1u);
    EXPECT_EQ(pair.Remote().Stats().GetUInt(SPWP::kNumPushDownFailed), 0u);
    EXPECT_TRUE(remote_log.Has("PW_1(Established) - no available connection ids from the pool\n"));
    pair.RunActivities();
    RemoteSent();
    // A refusal from the peer frees id 40; the next new flow takes it.
    Feed(pair.Remote(), Testing::ConnReplyBytes(1, 40, 5));
    pair.RunActivities();
    ASSERT_TRUE(Send(pair.Remote(), frame, 10));
    ASSERT_NE(RemoteConn(40), nullptr);
    EXPECT_TRUE(RemoteConn(40)->Matches(frame.data(), 0));
}

TEST_F(ConnectionTest, LeavingEstablishedDeletesEveryConnection) {
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacC, kMacA, kIpv4, Ipv4Packet()), 10));
    pair.Pump();
    ASSERT_EQ(Pool(HubPw()), "1-2");
    // Within one pass of the loop: a deletion becomes pending, the pseudowire
    // goes down and comes back, and the peer opens a connection with that id.
    Feed(pair.Hub(), Testing::ConnTerminateBytes(1, 2, 4));
    Feed(pair.Hub(), Testing::PwTerminateBytes(1, 1, 3));
    EXPECT_TRUE(HubPw().Context().m_connections.empty());
    EXPECT_EQ(Pool(HubPw()), "");
    pair.m_hub->SetLinkState(true);
    Feed(pair.Hub(), Testing::PwRequestBytes(1, 0, 1, 1, 10, 0, 1, 0));
    Feed(pair.Hub(), Testing::PwConnectedBytes(1, 0, 1, 0));
    Feed(pair.Hub(), Testing::ConnRequestBytes(1, 2, kMacC, kMacA, 0));
    pair.RunActivities();
    // The old pending id does not take the new connection 2 with it.
    EXPECT_NE(HubConn(2), nullptr);
    EXPECT_EQ(std::string(HubPw().State()->Describe(HubPw().Context()).c_str()), "[1 connections]");
    HubSent();
}

TEST_F(ConnectionTest, DebugModeLeavesConnectionsWhereTheyAre) {
    RecordingWritable out;
    const char* on[] = {"debug_msg", "1"};
    RemotePw().HandleCommand(&out, 2, on);
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    pair.RunActivities();
    EXPECT_EQ(RemoteSent().size(), 1u) << "the frame, no request";
    EXPECT_TRUE(remote_log.Has("Connection_1_1(Idle) is in debug mode, not sending request...\n"));
    HubPw().HandleCommand(&out, 2, on);
    Feed(pair.Hub(), Testing::ConnRequestBytes(1, 3, kMacB, kMacA, 0));
    EXPECT_TRUE(HubSent().empty());
    EXPECT_TRUE(
        hub_log.Has(" - Conn ID: 3\n - DST MAC: 00:66:77:88:99:aa\n - SRC MAC: "
                    "00:11:22:33:44:55\n"));
}

TEST_F(ConnectionTest, ConnectionConsoleTranscript) {
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    pair.Pump();
    RecordingWritable out;
    const char* list[] = {"pw", "1", "conn"};
    pair.Remote().HandleCommand(&out, 3, list);
    const char* stats[] = {"pw", "1", "conn", "1", "stats", "show", "num_tx_uncompressed"};
    pair.Remote().HandleCommand(&out, 7, stats);
    const char* bad[] = {"pw", "1", "conn", "1", "bogus"};
    pair.Remote().HandleCommand(&out, 5, bad);
    const char* wrong[] = {"pw", "1", "conn", "1", "send", "request", "7"};
    pair.Remote().HandleCommand(&out, 7, wrong);
    const char* missing[] = {"pw", "1", "conn", "9"};
    pair.Remote().HandleCommand(&out, 4, missing);
    EXPECT_EQ(out.Take(),
              "Available Connections\n"
              "[  1]: State: Established; DMAC: 00:66:77:88:99:aa; SMAC: 00:11:22:33:44:55\n"
              "num_tx_uncompressed = 1\n"
              "Usage: stats\n"
              "Usage: send request <conn_id> <DST_MAC> <SRC_MAC> <CE_ID>(ignored if NOT CE Tag "
              "Transparency) <protocol> <compressed_protocol>\n"
              "Connection 9 not found\n");
    RemoteSent();
    const char* send[] = {
        "pw", "1", "conn", "1", "send", "request", "9", "00:66:77:88:99:aa", "02:00:00:00:00:0c",
        "300"};
    pair.Remote().HandleCommand(&out, 10, send);
    const char* terminate[] = {"pw", "1", "conn", "1", "send", "terminate", "0"};
    pair.Remote().HandleCommand(&out, 7, terminate);
    // The CE id travels as its low eight bits: 300 as 44.
    EXPECT_EQ(RemoteSent(), (std::vector<Bytes>{Testing::ConnRequestBytes(1, 9, kMacB, kMacC, 44),
                                                Testing::ConnTerminateBytes(1, 1, 0)}));
    EXPECT_EQ(std::string(RemoteConn(1)->Describe().c_str()),
              "State: Idle; CE_ID: 300; DMAC: 00:66:77:88:99:aa; SMAC: 02:00:00:00:00:0c");
    // The old flow is no longer connection 1's: its next frame opens connection 2.
    ASSERT_TRUE(Send(pair.Remote(), Frame(kMacB, kMacA, kIpv4, Ipv4Packet()), 10));
    EXPECT_NE(RemoteConn(2), nullptr);
    EXPECT_EQ(RemotePw().Counters().GetUInt(PseudoWire::kNumUseExistingConnection), 0u);
    RemoteSent();
}

// CE tag transparency on SVN 10: the customer's VLAN id rides in the SVN word.
class CeTagConnectionTest : public ConnectionTest {
  protected:
    CeTagConnectionTest() : ConnectionTest("[SVN_10]\nce_tag_transparency=1\n") {}
};

TEST_F(CeTagConnectionTest, CustomerTagTravelsInTheFrameUntilTheConnectionCarriesIt) {
    ASSERT_EQ(RemotePw().CeTagTransparency(), 1);
    ASSERT_EQ(HubPw().CeTagTransparency(), 1) << "from the request's flags";
    const Bytes ip = Ipv4Packet();
    const Bytes frame = Frame(kMacB, kMacA, kIpv4, ip);
    ASSERT_TRUE(Send(pair.Remote(), frame, 10 << 16 | 5));
    pair.RunActivities();
    const Bytes tagged = Cat({kMacB, kMacA, {0x81, 0x00, 0x00, 0x05, 0x08, 0x00}, ip});
    EXPECT_EQ(pair.m_remote_sat.Packets(),
              (std::vector<Bytes>{Cat({{0xC1, 0x00}, tagged}),
                                  Testing::ConnRequestBytes(1, 1, kMacB, kMacA, 5)}));
    pair.Pump();
    // The hub takes the tag back into the SVN word.
    ASSERT_EQ(pair.m_hub_lan.m_taken.size(), 1u);
    EXPECT_EQ(pair.m_hub_lan.Packets()[0], frame);
    EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_vlan_word, uint32_t{10 << 16 | 5});
    EXPECT_EQ(HubConn(1)->CeId(), 5u);
    pair.m_hub_lan.Clear();
    RemoteSent();
    ASSERT_TRUE(Send(pair.Remote(), frame, 10 << 16 | 5));
    EXPECT_EQ(pair.m_remote_sat.Packets(), (std::vector<Bytes>{Cat({{0xD1, 0x00, 0x01}, ip})}));
    pair.Pump();
    EXPECT_EQ(pair.m_hub_lan.Packets(), (std::vector<Bytes>{frame}));
    EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_vlan_word, uint32_t{10 << 16 | 5});
    // The same stations on another customer VLAN are another flow.
    ASSERT_TRUE(Send(pair.Remote(), frame, 10 << 16 | 6));
    EXPECT_NE(RemoteConn(2), nullptr);
}

TEST_F(CeTagConnectionTest, OnePartSvnWordsAreRefusedOrTravelUntagged) {
    // Not a connection frame: refused and counted.
    ASSERT_TRUE(Send(pair.Remote(), Frame(Testing::kBroadcast, kMacA, 0x0806, Bytes(28, 0)), 10));
    EXPECT_EQ(pair.m_remote_sat.Count(), 0u);
    EXPECT_EQ(pair.Remote().Stats().GetUInt(SPWP::kNumPushDownFailed), 1u);
    EXPECT_TRUE(remote_log.Has("[ProcessOutgoingData] SVN format error. Drop packet\n"));
    // A connection frame goes untagged with a warning while the connection is not up.
    const Bytes frame = Frame(kMacB, kMacA, kIpv4, Ipv4Packet());
    ASSERT_TRUE(Send(pair.Remote(), frame, 10));
    EXPECT_TRUE(remote_log.Has("PW_1(Established) - bad CE-id\n"));
    EXPECT_TRUE(remote_log.Has("Connection_1_1(Idle) WARNING: svn(10) NOT a two-part svn.\n"));
    EXPECT_EQ(pair.m_remote_sat.Packets()[0], Cat({{0xC1, 0x00}, frame}));
    pair.RunActivities();
    // Its request carries CE id 0, which the hub refuses with code 5 and deletes.
    SpwpPair::Deliver(pair.m_remote_sat, pair.Hub());
    EXPECT_EQ(pair.m_hub_sat.Packets(), (std::vector<Bytes>{Testing::ConnReplyBytes(1, 1, 5)}));
    EXPECT_NE(HubConn(1), nullptr);
    pair.RunActivities();
    EXPECT_EQ(HubConn(1), nullptr);
    // The remote gets no Connected out of it and drops its connection too.
    SpwpPair::Deliver(pair.m_hub_sat, pair.Remote());
    pair.RunActivities();
    EXPECT_TRUE(RemoteSent().empty());
    EXPECT_EQ(RemoteConn(1), nullptr);
}

TEST_F(ConnectionTest, ANonZeroCeIdWithoutTransparencyIsRefused) {
    Feed(pair.Hub(), Testing::ConnRequestBytes(1, 4, kMacB, kMacA, 7));
    EXPECT_EQ(HubSent(), (std::vector<Bytes>{Testing::ConnReplyBytes(1, 4, 5)}));
    pair.RunActivities();
    EXPECT_EQ(HubConn(4), nullptr);
}

}  // namespace
}  // namespace Morvane

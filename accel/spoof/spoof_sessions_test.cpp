#include <gtest/gtest.h>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "net/icmp/icmp_intercept.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Segment;
using Testing::SpoofPair;

SpoofSession* Only(SpoofMgr& spoof) {
    return spoof.Sessions().Count() == 1 ? spoof.Sessions().First()->m_value : nullptr;
}

Bytes TemplateOf(const uint8_t* bytes) { return Bytes(bytes, bytes + 40); }

TEST(SpoofSessions, ASynFromTheLanMakesASessionWithBothTemplates) {
    SpoofPair pair;
    Segment syn;
    syn.tos = 0x20;
    ASSERT_TRUE(pair.Remote().PushDown(syn.Buffer()));  // taken: the session holds it
    SpoofSession* session = Only(pair.Remote());
    ASSERT_NE(session, nullptr);
    // Far host 192.0.2.9:80 to the client 10.0.0.2:4000; TOS copied, length
    // 40, DF, TTL 127, TCP, ACK with data offset 5; the SYN taken, the
    // acknowledgement is 1001.
    const Bytes to_local = {0x45, 0x20, 0x00, 0x28, 0x00, 0x00, 0x40, 0x00, 0x7f, 0x06,
                            0x2f, 0xa5, 0xc0, 0x00, 0x02, 0x09, 0x0a, 0x00, 0x00, 0x02,
                            0x00, 0x50, 0x0f, 0xa0, 0,    0,    0,    0,    0,    0,
                            0x03, 0xe9, 0x50, 0x10, 0,    0,    0,    0,    0,    0};
    Bytes expected = to_local;
    const uint16_t sum = Testing::IpChecksumOf(expected.data());
    EXPECT_EQ(sum, 0x2fa5);
    EXPECT_EQ(TemplateOf(session->ToLocalIp()), to_local);
    const Bytes to_remote = {0x45, 0x20, 0x00, 0x28, 0x00, 0x00, 0x40, 0x00, 0x7f, 0x06,
                             0x2f, 0xa5, 0x0a, 0x00, 0x00, 0x02, 0xc0, 0x00, 0x02, 0x09,
                             0x0f, 0xa0, 0x00, 0x50, 0,    0,    0,    0,    0,    0,
                             0,    0,    0x50, 0x10, 0,    0,    0,    0,    0,    0};
    EXPECT_EQ(TemplateOf(session->ToRemoteIp()), to_remote);
    EXPECT_EQ(session->m_vlan, 5u);
    EXPECT_EQ(session->m_tx_cid, 0u);
    EXPECT_EQ(session->m_rx_cid, 0xFFFFFFFFu);
    EXPECT_EQ(session->m_con_up_local, 0);
    EXPECT_EQ(session->m_detect_mss, 1460);
    // The SYN set the congestion window to its MSS; the peer's allowance is
    // an eighth of its buffer beside the global set's 32240.
    EXPECT_EQ(session->m_cwnd, 1460);
    EXPECT_DOUBLE_EQ(session->m_rate_weight, 0.125);
    EXPECT_EQ(session->m_client_retx_buffer_size, 25000u + 32240u);
    EXPECT_STREQ(session->m_not_on_queue_reason, "nothing to send");
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::SessionCount), 1);
    EXPECT_EQ(pair.Remote().Flows().Count(), 1u);
    EXPECT_TRUE(pair.Remote().ProbeTimer().IsActive());
    EXPECT_EQ(pair.Remote().ProbeTimer().m_kind, uint32_t{SpoofTimer::kProbeSlq});
    // The reply direction finds the same session without making another.
    Segment reply = syn.Reply();
    reply.flags = Testing::kAck;
    reply.payload = {1};
    ASSERT_TRUE(pair.Remote().PushDown(reply.Reply().Buffer()));
    EXPECT_EQ(pair.Remote().Sessions().Count(), 1u);
    EXPECT_EQ(pair.Remote().SessionsCreated(), 1u);
}

TEST(SpoofSessions, DataFromTheLanResurrectsAConnectionUnlessItsPortIsAccelerated) {
    SpoofPair pair;
    Segment data;
    data.flags = Testing::kAck | Testing::kPsh;
    data.seq = 7000;
    data.ack = 9000;
    data.payload = {1, 2, 3};
    ASSERT_TRUE(pair.Remote().PushDown(data.Buffer(70)));
    SpoofSession* session = Only(pair.Remote());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::RessurectedLocalPacket), 1);
    EXPECT_EQ(session->m_con_up_local + session->m_con_up_remote, 2);
    EXPECT_EQ(session->Ns(), 9000u);
    EXPECT_EQ(session->m_Va, 9000u);
    // The three bytes were then taken and sent on, not yet acknowledged by
    // the peer: the session waits on its reap timer.
    EXPECT_EQ(session->Nr(), 7003u);
    EXPECT_EQ(session->m_rmt_Va, 7000u);
    EXPECT_EQ(session->m_oos_Nr, 7003u);
    EXPECT_EQ(session->m_service_level, 6u);
    EXPECT_EQ(session->m_slq, &pair.Remote().Slq(6));
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kReap});
    EXPECT_EQ(pair.Remote().IdleSessions().Count(), 1u);

    SpoofPair accelerated(0, "[SPOOF]\nspoof_passthru=0\nspoof_accel_connect=1\n");
    Testing::RecordingWritable trace;
    accelerated.Remote().Trace().AddMember(3, &trace);
    MssgBuf* buffer = data.Buffer();
    EXPECT_FALSE(accelerated.Remote().PushDown(buffer));
    MssgBuf::Release(buffer, "test");
    EXPECT_TRUE(trace.Has(" Cannot resurrect accelerated session\n"));
    EXPECT_TRUE(accelerated.Remote().Sessions().IsEmpty());
    EXPECT_TRUE(accelerated.Remote().UsedCids().IsEmpty());
    EXPECT_EQ(accelerated.Remote().Flows().Count(), 0u);
    EXPECT_EQ(accelerated.Remote().SessionsCreated(), 1u);
    EXPECT_EQ(accelerated.Remote().SessionsDestroyed(), 1u);
    // A SYN on the same port still makes its session.
    data.flags = Testing::kSyn;
    data.payload.clear();
    ASSERT_TRUE(accelerated.Remote().PushDown(data.Buffer()));
    EXPECT_EQ(accelerated.Remote().Sessions().Count(), 1u);
}

// A segment from the far host as the peer spoofer sends it, with its CID.
Segment FromFar(uint32_t cid, uint8_t flags) {
    Segment far;
    far.src = 0xC0000209;
    far.dst = 0x0A000002;
    far.sport = 80;
    far.dport = 4000;
    far.seq = 50000;
    far.ack = 1001;
    far.flags = flags;
    far.checksum_field = static_cast<int32_t>(cid);
    return far;
}

TEST(SpoofSessions, SegmentsFromTheSatelliteMakeRemoteSessions) {
    SpoofPair pair;
    ASSERT_TRUE(pair.Hub().PushUp(FromFar(7, Testing::kSyn).Buffer()));
    SpoofSession* session = Only(pair.Hub());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->m_rx_cid, 7u);
    // The SYN went on to the client.
    EXPECT_EQ(session->Ns(), 50001u);
    EXPECT_EQ(session->m_con_up_remote, 1);
    EXPECT_EQ(pair.Hub().Cids().Count(), 1u);
    EXPECT_EQ(pair.Hub().Flows().Count(), 1u);
    // The to-local template is the packet's direction.
    EXPECT_EQ(session->ToLocalIp()[12], 0xC0);
    EXPECT_EQ(session->ToLocalTcp()[1], 80);

    SpoofPair resurrect;
    Segment data = FromFar(9, Testing::kAck);
    data.payload = {1, 2};
    ASSERT_TRUE(resurrect.Hub().PushUp(data.Buffer()));
    session = Only(resurrect.Hub());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(resurrect.Hub().Counter(SpoofMgr::RessurectedRemotePacket), 1);
    EXPECT_EQ(session->m_client_window, 4000);
    EXPECT_EQ(session->m_Va, 50000u);
    EXPECT_EQ(session->Nr(), 1001u);
    EXPECT_EQ(session->m_oos_Nr, 1001u);
    // Its data is on the retransmission queue: reaped unless acknowledged.
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kReap});

    // A reset of an unknown flow makes nothing and reaches the client whole.
    SpoofPair reset;
    Segment rst = FromFar(11, Testing::kRst | Testing::kAck);
    ASSERT_TRUE(reset.Hub().PushUp(rst.Buffer()));
    EXPECT_TRUE(reset.Hub().Sessions().IsEmpty());
    rst.checksum_field = -1;
    EXPECT_EQ(reset.m_hub_lan.Only(), rst.Wire());
}

TEST(SpoofSessions, ALocalSessionTakesThePeersCidOnItsFirstSegment) {
    SpoofPair pair;
    Testing::RecordingWritable trace;
    pair.Remote().Trace().AddMember(2, &trace);
    ASSERT_TRUE(pair.Remote().PushDown(Segment().Buffer()));
    ASSERT_TRUE(pair.Remote().PushUp(FromFar(12, Testing::kSyn | Testing::kAck).Buffer()));
    SpoofSession* session = Only(pair.Remote());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->m_rx_cid, 12u);
    EXPECT_TRUE(trace.Has("Associating rx cid 12 with Session:\n"));
    EXPECT_TRUE(trace.Has("10.0.0.2.4000 --> 192.0.2.9.80\n"));
}

TEST(SpoofSessions, TheSessionLimit) {
    SpoofPair none(0, "[SPOOF]\nspoof_passthru=0\nspoof_max_sessions=0\n");
    MssgBuf* buffer = Segment().Buffer();
    EXPECT_FALSE(none.Remote().PushDown(buffer));
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(none.Remote().Counter(SpoofMgr::SessionLimitExceeded), 1);
    EXPECT_EQ(none.Remote().SessionsCreated(), 0u);
    SpoofPair two(0, "[SPOOF]\nspoof_passthru=0\nspoof_max_sessions=2\n");
    SpoofPair unlimited;
    for (uint16_t port = 1; port <= 3; ++port) {
        Segment syn;
        syn.sport = port;
        MssgBuf* a = syn.Buffer();
        if (!two.Remote().PushDown(a)) MssgBuf::Release(a, "test");
        ASSERT_TRUE(unlimited.Remote().PushDown(syn.Buffer()));
    }
    EXPECT_EQ(two.Remote().Sessions().Count(), 2u);
    EXPECT_EQ(two.Remote().Counter(SpoofMgr::SessionLimitExceeded), 1);
    EXPECT_EQ(unlimited.Remote().Sessions().Count(), 3u);
    // CIDs rise from 0.
    uint32_t cid = 0;
    for (auto* node = unlimited.Remote().Sessions().First(); node;
         node = unlimited.Remote().Sessions().Next(node))
        EXPECT_EQ(node->m_value->m_tx_cid, cid++);
}

TEST(SpoofSessions, TransmitCidsRotateAndRunOut) {
    SpoofPair pair;
    SpoofMgr& spoof = pair.Remote();
    Testing::RecordingWritable trace;
    spoof.Trace().AddMember(3, &trace);
    RangeListInsertRange(spoof.UsedCids(), 0, 4);
    RangeListInsert(spoof.UsedCids(), 65523);
    spoof.NextCidBase() = 65523;
    EXPECT_EQ(spoof.AllocateTxCid(), 5);
    EXPECT_TRUE(trace.Has("CID ROTATE\n"));
    EXPECT_TRUE(trace.Has("New transmit CID: 5, (base 65523)\n"));
    EXPECT_EQ(spoof.NextCidBase(), 6u);
    RangeListInsertRange(spoof.UsedCids(), 0, 65523);
    EXPECT_EQ(spoof.AllocateTxCid(), -1);
    SpoofLinkRecord link;
    EXPECT_EQ(spoof.AllocSession(pair.Now(), link), nullptr);
    EXPECT_EQ(spoof.SessionsCreated(), 1u);
    EXPECT_EQ(spoof.SessionsDestroyed(), 1u);
    EXPECT_TRUE(spoof.Sessions().IsEmpty());
}

TEST(SpoofSessions, AKnownCidFromAnotherFlowResetsTheOldSession) {
    SpoofPair pair;
    ASSERT_TRUE(pair.Hub().PushUp(FromFar(7, Testing::kSyn).Buffer()));
    SpoofSession* old = Only(pair.Hub());
    ASSERT_NE(old, nullptr);
    Segment other = FromFar(7, Testing::kSyn);
    other.dport = 4001;
    ASSERT_TRUE(pair.Hub().PushUp(other.Buffer()));
    EXPECT_EQ(pair.Hub().Counter(SpoofMgr::CidRecycleReset), 1);
    EXPECT_EQ(old->m_rst_needed, 1);
    EXPECT_EQ(old->m_rx_cid, 0xFFFFFFFFu);
    EXPECT_STREQ(old->m_reset_reason, "CidRecycleReset");
    EXPECT_STREQ(old->m_reset_cause.c_str(),
                 "Received packet from a new session in existing CID:(1) Spoof cid 7");
    ASSERT_EQ(pair.Hub().Sessions().Count(), 2u);
    SpoofSession* fresh = pair.Hub().Sessions().Last()->m_value;
    EXPECT_EQ(fresh->m_rx_cid, 7u);
    EXPECT_EQ(pair.Hub().Cids().Count(), 1u);
    // The old session's SYN, its reset, then the new session's SYN reached
    // the clients.
    ASSERT_EQ(pair.m_hub_lan.m_taken.size(), 3u);
    EXPECT_EQ(pair.m_hub_lan.Packets()[0][37], 0x02);
    EXPECT_EQ(pair.m_hub_lan.Packets()[1][37], 0x14);
    EXPECT_EQ(pair.m_hub_lan.Packets()[2][37], 0x02);
}

// Thousands of sessions, every third CID then taken over by another flow:
// each CID and each flow still finds its own session, without making one.
TEST(SpoofSessions, ManySessionsAreFoundByCidAndFlowAfterCidsAreRetaken) {
    SpoofPair pair;
    SpoofMgr& hub = pair.Hub();
    constexpr uint32_t kCount = 3000;
    auto flow = [](uint32_t cid, uint16_t dport) {
        Segment far = FromFar(cid, Testing::kSyn);
        far.dst = 0x0A000000u + 2 + cid / 1000;
        far.dport = dport;
        return far;
    };
    std::vector<uint16_t> dports(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        dports[i] = static_cast<uint16_t>(1024 + i % 1000);
        ASSERT_TRUE(hub.PushUp(flow(i, dports[i]).Buffer()));
    }
    ASSERT_EQ(hub.Cids().Count(), kCount);
    for (uint32_t i = 0; i < kCount; i += 3) {
        dports[i] = static_cast<uint16_t>(30000 + i);
        ASSERT_TRUE(hub.PushUp(flow(i, dports[i]).Buffer()));
    }
    EXPECT_EQ(hub.Counter(SpoofMgr::CidRecycleReset), static_cast<int>(kCount / 3));
    EXPECT_EQ(hub.Cids().Count(), kCount);
    const uint32_t created = hub.SessionsCreated();
    for (uint32_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        MssgBuf* buffer = flow(i, dports[i]).Buffer();
        uint8_t* ip = buffer->Data() + 4;
        CidTable::Node* entry = hub.FindRemoteSession(0, i, buffer, ip, ip + 20);
        ASSERT_NE(entry, nullptr);
        auto* session = static_cast<SpoofSession*>(entry->m_value.m_session);
        EXPECT_EQ(session->m_rx_cid, i);
        // The client's side of the same flow: addresses and ports turned.
        Segment local = flow(i, dports[i]).Reply();
        MssgBuf* from_lan = local.Buffer();
        uint8_t* lan_ip = from_lan->Data() + 4;
        EXPECT_EQ(hub.FindLocalSession(0, false, from_lan, lan_ip, lan_ip + 20), session);
        MssgBuf::Release(buffer, "test");
        MssgBuf::Release(from_lan, "test");
    }
    EXPECT_EQ(hub.SessionsCreated(), created);
}

TEST(SpoofSessions, AKnownFlowUnderAnotherCidIsResetAndRefused) {
    SpoofPair pair;
    ASSERT_TRUE(pair.Hub().PushUp(FromFar(7, Testing::kSyn).Buffer()));
    SpoofSession* session = Only(pair.Hub());
    Segment again = FromFar(9, Testing::kAck);
    ASSERT_TRUE(pair.Hub().PushUp(again.Buffer()));  // passed up unspoofed
    EXPECT_EQ(pair.Hub().Counter(SpoofMgr::RecycleReset), 1);
    EXPECT_EQ(session->m_rst_needed, 1);
    EXPECT_STREQ(session->m_reset_cause.c_str(),
                 "Session addr/port matched in different rxCID:(2) m_rx_cid = 7, cid = 9");
    EXPECT_EQ(pair.Hub().Sessions().Count(), 1u);
    again.checksum_field = -1;
    EXPECT_EQ(pair.m_hub_lan.Last(), again.Wire());
}

TEST(SpoofSessions, IcmpMtuReports) {
    struct Case {
        uint16_t current;
        uint16_t reported;
        uint16_t expected;
    };
    const Case cases[] = {
        {1500, 40, 512}, {300, 40, 68}, {1500, 1600, 1500}, {1500, 1400, 1400}, {1500, 68, 68},
    };
    for (const Case& c : cases) {
        SpoofPair pair;
        ASSERT_TRUE(pair.Remote().PushDown(Segment().Buffer()));
        SpoofSession* session = Only(pair.Remote());
        session->m_tx_mtu = c.current;
        ICMP_mtu_exceeded report;
        report.m_key = pair.Remote().Flows().BucketAt(0).First()
                           ? pair.Remote().Flows().BucketAt(0).First()->m_value
                           : AddrPrtSession();
        pair.Remote().Flows().ForEach([&](FlowTable::Node* node) { report.m_key = node->m_value; });
        report.m_mtu = c.reported;
        report.m_handled = true;
        pair.Remote().OnIcmpMtuExceeded(&report);
        EXPECT_EQ(session->m_tx_mtu, c.expected) << c.current << " " << c.reported;
        EXPECT_FALSE(report.m_handled);
        EXPECT_EQ(pair.Remote().Counter(SpoofMgr::NumICMP_mtu_exceeded), 1);
    }
    SpoofPair empty;
    ICMP_mtu_exceeded report;
    empty.Remote().OnIcmpMtuExceeded(&report);
    EXPECT_EQ(empty.Remote().Counter(SpoofMgr::NumICMP_mtu_exceeded), 1);
}

TEST(SpoofSessions, LayerTwoSessionsAddressEachDirection) {
    SpoofPair pair(1);
    Segment syn;
    syn.frame = true;
    syn.vlan_word = 300;
    ASSERT_TRUE(pair.Remote().PushDown(syn.Buffer()));
    SpoofSession* session = Only(pair.Remote());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->m_vlan, 300u);
    const Bytes to_local(session->m_to_local_link.m_header, session->m_to_local_link.m_header + 14);
    const Bytes to_remote(session->m_to_remote_link.m_header,
                          session->m_to_remote_link.m_header + 14);
    // The client 02:..:0a, the far side 02:..:0b.
    EXPECT_EQ(to_local, (Bytes{2, 0, 0, 0, 0, 0x0A, 2, 0, 0, 0, 0, 0x0B, 0x08, 0x00}));
    EXPECT_EQ(to_remote, (Bytes{2, 0, 0, 0, 0, 0x0B, 2, 0, 0, 0, 0, 0x0A, 0x08, 0x00}));
}

TEST(SpoofSessions, ReloadKeepsTheSessions) {
    SpoofPair pair;
    ASSERT_TRUE(pair.Remote().PushDown(Segment().Buffer()));
    ASSERT_TRUE(pair.Load("[SPOOF]\nspoof_passthru=0\nspoof_fade_timeout=5\n"));
    EXPECT_EQ(pair.Remote().Sessions().Count(), 1u);
}

}  // namespace
}  // namespace Morvane

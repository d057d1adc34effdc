#include <gtest/gtest.h>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "foundation/core/byte_order.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Segment;
using Testing::SpoofPair;

// A session of a connection already open: sequence numbers from 1000 on
// both counts, nothing outstanding.
SpoofSession* OpenSession(SpoofPair& pair, uint16_t sport = 4000, uint32_t level = 0) {
    Segment data;
    data.sport = sport;
    data.flags = Testing::kAck;
    data.seq = 1000;
    data.ack = 5000;
    data.payload = {1};
    return Testing::SessionOf(pair.Remote(), data, level);
}

// Puts a segment of the client's data on the session's queue, as the local
// side holds it for the peer.
void Queue(SpoofPair& pair, SpoofSession* session, uint32_t seq, size_t length,
           uint16_t sport = 4000, uint8_t flags = Testing::kAck | Testing::kPsh) {
    Segment data;
    data.sport = sport;
    data.seq = seq;
    data.ack = 5000;
    data.flags = flags;
    data.payload.assign(length, static_cast<uint8_t>(seq));
    MssgBuf* buffer = data.Buffer(session->m_service_level);
    session->m_oos.PushBack(buffer);
    pair.Remote().BufferedBytes() += buffer->m_length - 4;
    session->m_in_order_bytes += buffer->m_length - 4;
    if (seq + length > session->Nr()) session->SetNr(static_cast<uint32_t>(seq + length));
}

uint32_t SeqOf(const Bytes& wire) { return LoadBe32(wire.data() + 28); }

// A pass-through reset tagged by its source port.
MssgBuf* Bypass(uint16_t tag, uint32_t level = 0) {
    Segment reset;
    reset.sport = tag;
    reset.flags = Testing::kRst;
    reset.checksum_field = 0xFFFF;
    return reset.Buffer(level);
}

TEST(SpoofQueues, TheEleventhPassThroughPacketOnAClosedLevelReleasesTheFirst) {
    SpoofPair pair;
    pair.m_remote_sat.m_refuse_all = true;
    const uint32_t outstanding = Testing::Outstanding();
    for (uint16_t tag = 1; tag <= 11; ++tag)
        pair.Remote().PushRemoteSlq(pair.Now(), 0, Bypass(tag));
    ServiceLevelQueue& level = pair.Remote().Slq(0);
    EXPECT_EQ(level.m_open, 0);
    ASSERT_EQ(level.m_bypass_packets.Count(), 10u);
    EXPECT_EQ(Testing::Outstanding(), outstanding + 10);
    EXPECT_EQ(LoadBe16(level.m_bypass_packets.First()->Data() + 24), 2);
    pair.m_remote_sat.m_refuse_all = false;
    pair.Remote().ResumeServiceLevel(0);
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 10u);
    for (uint16_t i = 0; i < 10; ++i)
        EXPECT_EQ(LoadBe16(pair.m_remote_sat.Held()[i].data() + 24), i + 2);
}

TEST(SpoofQueues, ARefusedBypassPacketStaysFirstAndHoldsTheLevelsSessions) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    pair.m_remote_sat.RefuseLevel(0);
    pair.Remote().PushRemoteSlq(pair.Now(), 0, Bypass(1));
    Queue(pair, session, 1000, 100);
    pair.Remote().KickSession(pair.Now(), session);
    EXPECT_EQ(pair.m_remote_sat.m_refusals, 1u);  // the session was not served
    EXPECT_EQ(session->m_oos.Count(), 1u);
    pair.m_remote_sat.RefuseLevel(0, false);
    pair.Remote().ResumeServiceLevel(0);
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 2u);
    EXPECT_EQ(LoadBe16(pair.m_remote_sat.Held()[0].data() + 24), 1);
    EXPECT_EQ(SeqOf(pair.m_remote_sat.Held()[1]), 1000u);
}

TEST(SpoofQueues, TwoSessionsOnALevelAlternateSegmentBySegment) {
    SpoofPair pair;
    SpoofSession* a = OpenSession(pair, 4000);
    SpoofSession* b = OpenSession(pair, 4001);
    pair.m_remote_sat.m_refuse_all = true;
    Queue(pair, a, 1000, 10, 4000);
    Queue(pair, a, 1010, 10, 4000);
    Queue(pair, b, 1000, 10, 4001);
    Queue(pair, b, 1010, 10, 4001);
    pair.Remote().KickSession(pair.Now(), a);
    pair.Remote().KickSession(pair.Now(), b);
    pair.m_remote_sat.m_refuse_all = false;
    pair.Remote().ResumeServiceLevel(0);
    const std::vector<Bytes> sent = pair.m_remote_sat.Held();
    ASSERT_EQ(sent.size(), 4u);
    const uint16_t ports[] = {4000, 4001, 4000, 4001};
    const uint32_t seqs[] = {1000, 1000, 1010, 1010};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LoadBe16(sent[i].data() + 24), ports[i]) << i;
        EXPECT_EQ(SeqOf(sent[i]), seqs[i]) << i;
    }
    EXPECT_FALSE(a->IsRegistered());
    EXPECT_STREQ(a->m_not_on_queue_reason, "nothing to send");
    EXPECT_EQ(pair.Remote().BufferedBytes(), 0u);
}

TEST(SpoofQueues, ResumeTakesTheLevelModulo64AndTheProbeReopensEveryLevel) {
    SpoofPair pair;
    OpenSession(pair);  // a session keeps the probe running
    pair.Remote().Slq(6).m_open = 0;
    pair.Remote().ResumeServiceLevel(70);
    EXPECT_EQ(pair.Remote().Slq(6).m_open, 1);
    pair.m_remote_sat.RefuseLevel(3);
    pair.Remote().PushRemoteSlq(pair.Now(), 3, Bypass(9, 3));
    EXPECT_EQ(pair.Remote().Slq(3).m_open, 0);
    pair.m_remote_sat.RefuseLevel(3, false);
    pair.Advance(3999);
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    pair.Advance(1);
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);
    EXPECT_TRUE(pair.Remote().ProbeTimer().IsActive());
}

TEST(SpoofQueues, DemandFollowsTheAllowanceAndReportsInPackets) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair, 4000, 2);
    uint32_t first = 9;
    uint32_t packets = 9;
    EXPECT_EQ(pair.Remote().ReportDemand(nullptr, nullptr, &first, &packets), 0u);
    EXPECT_EQ(packets, 0u);
    pair.m_remote_sat.m_refuse_all = true;
    Queue(pair, session, 1000, 1461);  // 1501 bytes held
    pair.Remote().KickSession(pair.Now(), session);
    EXPECT_EQ(pair.Remote().TotalDemandBytes(), 1501u);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::TotalDemand), 1501);
    EXPECT_EQ(pair.Remote().ReportDemand(nullptr, nullptr, &first, &packets), 1501u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(packets, 2u);
    Demand::ServiceLevelDepthQuery query{2, 0};
    pair.Remote().AddSlqDepth(&query);
    pair.Hub().AddSlqDepth(&query);
    EXPECT_EQ(query.m_depth, 1501u);
    Demand::ServiceLevelDepthQuery beyond{64, 0};
    pair.Remote().AddSlqDepth(&beyond);
    pair.Remote().AddSlqDepth(nullptr);
    EXPECT_EQ(beyond.m_depth, 0u);
    // The peer allows 1000 bytes more only.
    session->m_client_retx_buffer_size = 1000;
    pair.Remote().UpdateDemand(session);
    EXPECT_EQ(pair.Remote().TotalDemandBytes(), 1000u);
    pair.Remote().KillSession(pair.Now(), session, "x", Morvane::string(""));
    EXPECT_EQ(pair.Remote().TotalDemandBytes(), 0u);
}

// A pool of 10 in all, of which the session may already hold a part: what
// it holds is its own to take again, so a lone session can use the whole pool.
TEST(SpoofRate, TheWindowDecidesTheReservation) {
    struct Case {
        uint32_t bytes_in_window;
        uint32_t held;  // the session's reservation before; the free pool is 10 - held
        bool allowed;
        uint32_t reserved;
        uint32_t pool;
        uint32_t wait;
    };
    const Case cases[] = {
        {6000, 0, true, 3, 7, 0},      {30000, 0, false, 0, 10, 778},
        {0, 0, false, 0, 10, 1200},  // nothing to scale: one window
        {12000, 6, true, 6, 4, 0},   // needs 6: more than the 4 free, within the 10
        {30000, 6, false, 0, 10, 778},
    };
    for (const Case& c : cases) {
        SpoofPair pair;
        SpoofSession* session = OpenSession(pair);
        session->m_rate_weight = 1.0;
        pair.Remote().RatePool() = 10 - c.held;
        session->m_rate.m_reserved_rate = c.held;
        const uint32_t now = pair.Now();
        SpoofRateControl& rate = session->m_rate;
        rate.m_last = now - 600;
        rate.m_window_start = now - 1800;
        rate.m_bytes = c.bytes_in_window;
        if (c.bytes_in_window == 0) session->m_rate_weight = 20.0;  // 1460 x 20 / 1200 > 10
        EXPECT_EQ(rate.CanSend(&pair.Remote(), session, now, 1460), c.allowed);
        EXPECT_EQ(rate.m_reserved_rate, c.reserved);
        EXPECT_EQ(pair.Remote().RatePool(), c.pool);
        EXPECT_EQ(rate.IsOvershot(), !c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(session->m_rate_timer.m_kind, uint32_t{SpoofTimer::kRateControl});
            EXPECT_EQ(session->m_rate_timer.Remaining(now), c.wait);
            // Overshot: refused, and AddSent fails too.
            EXPECT_FALSE(rate.CanSend(&pair.Remote(), session, now, 1));
            EXPECT_FALSE(rate.AddSent(now, 1));
            pair.Advance(c.wait);
            EXPECT_FALSE(rate.IsOvershot());
        }
    }
}

TEST(SpoofRate, AnEmptyWindowAllowsAndAddSentDecays) {
    SpoofRateControl rate;
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    const uint32_t now = pair.Now();
    EXPECT_TRUE(rate.IsEmpty(now));
    rate.m_reserved_rate = 4;
    const uint32_t pool = pair.Remote().RatePool();
    EXPECT_TRUE(rate.CanSend(&pair.Remote(), session, now, 100000));
    EXPECT_EQ(pair.Remote().RatePool(), pool + 4);
    EXPECT_TRUE(rate.AddSent(now, 1000));
    EXPECT_EQ(rate.m_bytes, 1000u);
    EXPECT_TRUE(rate.AddSent(now + 600, 100));
    EXPECT_EQ(rate.m_bytes, 600u);  // 1000 x 600 / 1200 + 100
    EXPECT_TRUE(rate.IsEmpty(now + 600 + 1200));
    EXPECT_TRUE(rate.IsEmpty(now - 5000));  // the clock went back
}

TEST(SpoofSend, ASegmentGoesWithTheCidAndTheTranslatedAck) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    session->m_Va = 9000;
    session->m_rmt_seq_offset = 100;
    Queue(pair, session, 1000, 20);
    pair.Remote().KickSession(pair.Now(), session);
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    const Bytes sent = pair.m_remote_sat.Held()[0];
    EXPECT_EQ(LoadBe16(sent.data() + 40), session->m_tx_cid);
    EXPECT_EQ(LoadBe32(sent.data() + 32), 8900u);
    EXPECT_EQ(sent[37] & Testing::kAck, Testing::kAck);
    EXPECT_EQ(session->m_oos_Nr, 1020u);
    EXPECT_EQ(pair.Remote().BufferedBytes(), 0u);
    EXPECT_EQ(session->m_in_order_bytes, 0u);
    // The peer takes it as a segment of a session with that CID.
    pair.DeliverToHub();
    EXPECT_EQ(pair.Hub().Sessions().Count(), 1u);
    EXPECT_EQ(pair.Hub().Sessions().First()->m_value->m_rx_cid, session->m_tx_cid);
}

TEST(SpoofSend, AStaleSegmentIsDroppedAndAHoleStopsTheSend) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    session->m_oos_Nr = 200;
    session->m_rmt_Va = 200;
    Queue(pair, session, 100, 10);
    Queue(pair, session, 300, 10);
    pair.Remote().KickSession(pair.Now(), session);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::OutOfWindowInOOS), 1);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::HoleInOOS), 1);
    EXPECT_STREQ(session->m_not_on_queue_reason, "hole in oos queue");
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    EXPECT_EQ(session->m_oos.Count(), 1u);
    EXPECT_EQ(pair.Remote().BufferedBytes(), 50u);
    EXPECT_FALSE(session->IsRegistered());
}

TEST(SpoofSend, BeyondThePeersAllowanceNothingGoesAndTheTraceIsWrittenOnce) {
    SpoofPair pair;
    Testing::RecordingWritable trace;
    pair.Remote().Trace().AddMember(3, &trace);
    SpoofSession* session = OpenSession(pair);
    session->m_client_retx_buffer_size = 15;
    Queue(pair, session, 1000, 20);
    pair.Remote().KickSession(pair.Now(), session);
    pair.Remote().KickSession(pair.Now(), session);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::RemoteNotReady), 2);
    EXPECT_EQ(trace.Count("Remote Not Ready"), 1u);
    EXPECT_STREQ(session->m_not_on_queue_reason, "remote peer window full");
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    EXPECT_FALSE(session->IsRegistered());
    session->m_client_retx_buffer_size = 20;
    pair.Remote().KickSession(pair.Now(), session);
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);
    EXPECT_EQ(session->m_peer_window_flag, 0);
}

TEST(SpoofSend, ARefusedSegmentGoesBackFirstAsItWas) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    session->m_Va = 9000;
    Queue(pair, session, 1000, 20);
    const Bytes before = Testing::DataOf(session->m_oos.First());
    pair.m_remote_sat.m_refuse_all = true;
    pair.Remote().KickSession(pair.Now(), session);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::LLRejectedPushRemote), 1);
    ASSERT_EQ(session->m_oos.Count(), 1u);
    Bytes after = Testing::DataOf(session->m_oos.First());
    EXPECT_EQ(LoadBe32(after.data() + 32), LoadBe32(before.data() + 32));
    EXPECT_EQ(after[37], before[37]);
    EXPECT_EQ(pair.Remote().BufferedBytes(), 60u);
    EXPECT_EQ(pair.Remote().Slq(0).m_open, 0);
    EXPECT_TRUE(session->IsRegistered());
    pair.m_remote_sat.m_refuse_all = false;
    pair.Remote().ResumeServiceLevel(0);
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);
}

TEST(SpoofSend, AFinIsCountedOnceSent) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    Queue(pair, session, 1000, 0, 4000, Testing::kAck | Testing::kFin);
    session->SetNr(1001);
    pair.Remote().KickSession(pair.Now(), session);
    EXPECT_EQ(session->m_fins & SpoofSession::kFinLocalToRemote, SpoofSession::kFinLocalToRemote);
    EXPECT_EQ(session->m_local_fin_seq, 1001u);
}

// The client's ACK of the peer's data, as the local side hands it on.
MssgBuf* LocalAck(uint32_t ack, uint32_t seq = 1001) {
    Segment segment;
    segment.flags = Testing::kAck;
    segment.seq = seq;
    segment.ack = ack;
    return segment.Buffer();
}

TEST(SpoofForwardAck, ABurstBecomesOneFullAckThenTenByteRecords) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    session->SetNr(1001);
    session->m_oos_Nr = 1001;
    const uint32_t acks[] = {6000, 6100, 6200};
    for (uint32_t ack : acks) {
        MssgBuf* buffer = LocalAck(ack);
        pair.Remote().SetFwdAckTimer(pair.Now(), session, buffer, buffer->Data() + 24);
        pair.Advance(50);
    }
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    pair.Advance(49);
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    pair.Advance(1);  // 200 ms after the first
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    Bytes full = pair.m_remote_sat.Held()[0];
    EXPECT_EQ(full.size(), 44u);
    EXPECT_EQ(LoadBe32(full.data() + 32), 6200u);
    EXPECT_EQ(LoadBe16(full.data() + 40), session->m_tx_cid);
    EXPECT_EQ(session->m_full_fwd_ack_sent, 1);
    pair.m_remote_sat.Clear();
    // From now on a 10-byte record, the newest ack overwriting in place.
    for (uint32_t ack : {6300u, 6400u}) {
        MssgBuf* buffer = LocalAck(ack, ack == 6400u ? 1000u : 1001u);
        pair.Remote().SetFwdAckTimer(pair.Now(), session, buffer, buffer->Data() + 24);
    }
    pair.Advance(200);
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    // Prefix, 0x89, 1 (the client answered a probe: seq + 1 == Nr), CID 0,
    // ack 6400, window 32240 throttled by nothing.
    const Bytes record = {0x00, 0x05, 0x08, 0x00, 0x89, 0x01, 0x00,
                          0x00, 0x00, 0x00, 0x19, 0x00, 0x7d, 0xf0};
    EXPECT_EQ(pair.m_remote_sat.Held()[0], record);
    const MssgBuf* sent = pair.m_remote_sat.m_held.front();
    EXPECT_STREQ(sent->m_owner, "SpoofSetFwdAckTimer");
    EXPECT_FALSE(sent->m_flags & kSpoofFlagPassThru);
    EXPECT_TRUE(sent->m_flags & kSpoofFlagAccelerate);
    // The peer consumes it.
    pair.DeliverToHub();
    EXPECT_TRUE(pair.m_hub_lan.m_taken.empty());
}

// The peer may send spoof_peer_retx_buffer_size (here 64000) beyond what the
// last forward acknowledgement acknowledged: an acknowledgement that frees a
// thirty-second of that goes at once instead of after the hold.
TEST(SpoofForwardAck, AnAckFreeingPartOfThePeersAllowanceGoesAtOnce) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\nspoof_peer_retx_buffer_size=64000\n");
    SpoofSession* session = OpenSession(pair);
    session->SetNr(1001);
    session->m_oos_Nr = 1001;
    const auto ack = [&](uint32_t number) {
        MssgBuf* buffer = LocalAck(number);
        pair.Remote().SetFwdAckTimer(pair.Now(), session, buffer, buffer->Data() + 24);
    };
    ack(6000);
    pair.Advance(200);  // the first is held as always
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    pair.m_remote_sat.Clear();
    const struct {
        uint32_t ack;
        bool at_once;
    } steps[] = {
        {7000, false},  // 1000 freed
        {7999, false},  // 1999
        {8000, true},   // 2000, a thirty-second
        {8100, false},  // 100 since that one went
        {8200, false},
    };
    for (const auto& step : steps) {
        ack(step.ack);
        const std::vector<Bytes> sent = pair.m_remote_sat.Held();
        ASSERT_EQ(sent.size(), step.at_once ? 1u : 0u) << step.ack;
        if (step.at_once) {
            // Prefix, 0x89, 4, CID 0, the ack.
            EXPECT_EQ(
                Bytes(sent[0].begin(), sent[0].begin() + 12),
                Bytes({0x00, 0x05, 0x08, 0x00, 0x89, 0x04, 0x00, 0x00, 0x00, 0x00, 0x1f, 0x40}));
            EXPECT_EQ(session->m_fwd_ack_due, 0);
            EXPECT_FALSE(session->m_fwd_ack_timer.IsActive());
            pair.m_remote_sat.Clear();
        }
    }
    // The rest waits the hold from the first held after the last sent.
    pair.Advance(199);
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    pair.Advance(1);
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    EXPECT_EQ(LoadBe32(pair.m_remote_sat.Held()[0].data() + 8), 8200u);
}

TEST(SpoofForwardAck, ARefusedForwardAckStaysDue) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    MssgBuf* buffer = LocalAck(6000);
    pair.Remote().SetFwdAckTimer(pair.Now(), session, buffer, buffer->Data() + 24);
    pair.m_remote_sat.m_refuse_all = true;
    pair.Advance(200);
    EXPECT_EQ(session->m_fwd_ack_due, 1);
    EXPECT_NE(session->m_pending_fwd_ack, nullptr);
    EXPECT_EQ(pair.Remote().Slq(0).m_open, 0);
    pair.m_remote_sat.m_refuse_all = false;
    pair.Remote().ResumeServiceLevel(0);
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);
    EXPECT_EQ(session->m_fwd_ack_due, 0);
}

TEST(SpoofForwardAck, ARemoteResetStaysPendingAfterARefusal) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair, 4000, 5);
    pair.m_remote_sat.RefuseLevel(5);
    pair.Remote().KillSession(pair.Now(), session, "x", MakeResetCause(4, kCauseReap, "(4)"));
    EXPECT_EQ(session->m_rst_to_remote, 1);
    EXPECT_NE(session->m_fins, SpoofSession::kAllFins);
    pair.m_remote_sat.RefuseLevel(5, false);
    pair.Remote().ResumeServiceLevel(5);
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    EXPECT_EQ(session->m_rst_to_remote, 0);
    EXPECT_EQ(session->m_fins, SpoofSession::kAllFins);
    // Off level 0: sent without the pass-through mark.
    EXPECT_FALSE(pair.m_remote_sat.m_held.front()->m_flags & kSpoofFlagPassThru);
    const Bytes got = pair.m_remote_sat.Held()[0];
    EXPECT_EQ(std::string(got.begin() + 44, got.end()), "Reap timer expire:(4)");
}

TEST(SpoofQueues, RegisteringTwiceIsReportedAndIgnored) {
    SpoofPair pair;
    SpoofSession* session = OpenSession(pair);
    Testing::TraceCapture capture;
    pair.Remote().RegisterSession(session->m_slq, session);
    pair.Remote().RegisterSession(session->m_slq, session);
    pair.Remote().UnregisterSession(session->m_slq, session);
    pair.Remote().UnregisterSession(session->m_slq, session);
    EXPECT_TRUE(capture.Has(0,
                            "Spoof Critical error: tried to register already registered session "
                            "to a service level!\n"));
    EXPECT_TRUE(capture.Has(0,
                            "Spoof Critical error: tried to unregister unregistered session from "
                            "a service level!\n"));
    EXPECT_EQ(pair.Remote().Slq(0).m_sessions.Count(), 0u);
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

TEST(SpoofSend, ASessionIsKickedOnlyWhenSomethingIsDue) {
    SpoofPair pair;
    Testing::RecordingWritable trace;
    pair.Remote().Trace().AddMember(6, &trace);
    SpoofSession* session = OpenSession(pair);
    session->SetNr(session->m_oos_Nr);
    pair.Remote().CheckIfNeedSendRemote(pair.Now(), session);
    EXPECT_TRUE(trace.Has("CheckIfNeedSendRemote: Dont Need\n"));
    Queue(pair, session, session->m_oos_Nr, 10);
    pair.Remote().CheckIfNeedSendRemote(pair.Now(), session);
    EXPECT_TRUE(trace.Has("CheckIfNeedSendRemote: Need\n"));
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);
}

TEST(SpoofSend, ACompressedAckOfAKnownCidIsCountedAndConsumed) {
    SpoofPair pair;
    Segment far;
    far.src = 0xC0000209;
    far.dst = 0x0A000002;
    far.sport = 80;
    far.dport = 4000;
    far.checksum_field = 0x0102;
    ASSERT_TRUE(pair.Hub().PushUp(far.Buffer()));
    // Acknowledging nothing of the client's yet (0), window 0x7d00.
    const Bytes record = {0x00, 0x05, 0x08, 0x00, 0x89, 0x04, 0x01,
                          0x02, 0x00, 0x00, 0x00, 0x00, 0x7d, 0x00};
    ASSERT_TRUE(pair.Hub().PushUp(Testing::BufferOf(record, 128)));
    EXPECT_EQ(pair.Hub().Counter(SpoofMgr::RxCompressedAck), 1);
    SpoofSession* session = pair.Hub().Sessions().First()->m_value;
    EXPECT_EQ(session->m_peer_window, 0x7d00);
    EXPECT_EQ(session->m_rst_needed, 0);
    // The record is gone; the SYN waits on the retransmission queue and its
    // copy reached the client.
    pair.m_hub_lan.Clear();
    EXPECT_EQ(pair.Leaked(), static_cast<int32_t>(session->m_retx_queue.Count()));
    EXPECT_EQ(session->m_retx_queue.Count(), 1u);
}

}  // namespace
}  // namespace Morvane

#include <gtest/gtest.h>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Segment;
using Testing::SpoofPair;

// A session of the remote manager made by the client's SYN.
SpoofSession* MakeSession(SpoofPair& pair, Segment syn = Segment()) {
    return Testing::SessionOf(pair.Remote(), syn);
}

// The bytes with the TCP checksum field zeroed, once it is shown correct.
Bytes CheckedAndBlanked(Bytes bytes, size_t ip_at = 4) {
    EXPECT_EQ(Testing::IpChecksumOf(bytes.data() + ip_at),
              (bytes[ip_at + 10] << 8) | bytes[ip_at + 11]);
    EXPECT_EQ(Testing::TcpChecksumOf(bytes.data() + ip_at),
              (bytes[ip_at + 36] << 8) | bytes[ip_at + 37]);
    bytes[ip_at + 36] = bytes[ip_at + 37] = 0;
    return bytes;
}

TEST(SpoofForged, ALocalAckAndAProbeFromTheTemplates) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    session->SetNs(0x01020304);
    session->SetNr(0x0A0B0C0D);
    session->m_oos_Nr = 0x0A0B0C0D - 100;
    pair.Remote().SendLocalAck(session, false);
    pair.Remote().SendLocalAck(session, true);
    ASSERT_EQ(pair.m_remote_lan.m_taken.size(), 2u);
    // From the far host to the client, identification 1, window 32240 - 100.
    const Bytes ack = {0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40,
                       0x00, 0x7f, 0x06, 0x2f, 0xc4, 0xc0, 0x00, 0x02, 0x09, 0x0a, 0x00,
                       0x00, 0x02, 0x00, 0x50, 0x0f, 0xa0, 0x01, 0x02, 0x03, 0x04, 0x0a,
                       0x0b, 0x0c, 0x0d, 0x50, 0x10, 0x7d, 0x8c, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(CheckedAndBlanked(pair.m_remote_lan.Packets()[0]), ack);
    Bytes probe = ack;
    probe[9] = 0x02;   // identification 2
    probe[15] = 0xc3;  // its header checksum
    probe[31] = 0x03;  // sequence one below
    EXPECT_EQ(CheckedAndBlanked(pair.m_remote_lan.Packets()[1]), probe);
    EXPECT_EQ(session->Ns(), 0x01020304u);
    const MssgBuf* built = pair.m_remote_lan.m_taken[0];
    EXPECT_FALSE(built->m_flags & kSpoofFlagPassThru);
    EXPECT_TRUE(built->m_flags & kSpoofFlagAccelerate);
}

TEST(SpoofForged, AfterTheClientsFinOnlyTheFirstWindowUpdateGoes) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    session->m_local_fin_taken = 1;
    pair.Remote().SendLocalAck(session, false);
    pair.Remote().SendLocalAck(session, false);
    pair.Remote().SendLocalAck(session, true);
    EXPECT_EQ(pair.m_remote_lan.m_taken.size(), 2u);
}

TEST(SpoofForged, EverySecondSegmentIsAcknowledgedAtOnceAndASingleOneLater) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    pair.Remote().ScheduleFakeAck(pair.Now(), session);
    EXPECT_TRUE(pair.m_remote_lan.m_taken.empty());
    pair.Remote().ScheduleFakeAck(pair.Now(), session);
    EXPECT_EQ(pair.m_remote_lan.m_taken.size(), 1u);
    EXPECT_FALSE(session->m_fake_ack_timer.IsActive());
    pair.Remote().ScheduleFakeAck(pair.Now(), session);
    pair.Advance(24);
    EXPECT_EQ(pair.m_remote_lan.m_taken.size(), 1u);
    pair.Advance(1);
    EXPECT_EQ(pair.m_remote_lan.m_taken.size(), 2u);
    EXPECT_EQ(session->m_fake_ack_count, 0u);
}

TEST(SpoofForged, AFakeSynAckWithInsertedOptions) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    session->SetNs(100);
    session->SetNr(1001);
    MssgBuf* synack = pair.Remote().MakeFakeSynAck(session);
    ASSERT_NE(synack, nullptr);
    uint8_t* ip = synack->Data() + 4;
    ASSERT_TRUE(pair.Remote().InsertTcpOption(1, 1460, synack, ip, ip + 20));
    ASSERT_TRUE(pair.Remote().InsertTcpOption(2, 3, synack, ip, ip + 20));
    const Bytes expected = {0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x30, 0x00, 0x00, 0x40,
                            0x00, 0x7f, 0x06, 0x2f, 0xbd, 0xc0, 0x00, 0x02, 0x09, 0x0a, 0x00,
                            0x00, 0x02, 0x00, 0x50, 0x0f, 0xa0, 0x00, 0x00, 0x00, 0x64, 0x00,
                            0x00, 0x03, 0xe9, 0x70, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x02, 0x04, 0x05, 0xb4, 0x01, 0x03, 0x03, 0x03};
    EXPECT_EQ(CheckedAndBlanked(Testing::DataOf(synack)), expected);
    MssgBuf::Release(synack, "test");
}

TEST(SpoofForged, OptionWalksThatWouldOverrunFail) {
    struct Case {
        const char* what;
        Bytes options;
        bool ok;
    };
    const Case cases[] = {
        {"length 0", {2, 0, 0, 0}, false},         {"length 1", {3, 1, 0, 0}, false},
        {"past the header", {2, 8, 0, 0}, false},  {"nop and end", {1, 0, 0, 0}, true},
        {"a whole option", {2, 4, 5, 0xb4}, true},
    };
    for (const Case& c : cases) {
        Segment syn;
        syn.options = c.options;
        MssgBuf* buffer = syn.Buffer();
        uint8_t* ip = buffer->Data() + 4;
        SpoofPair pair;
        EXPECT_EQ(pair.Remote().InsertTcpOption(1, 1400, buffer, ip, ip + 20), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(buffer->m_length, 4u + 48u) << c.what;
        }
        MssgBuf::Release(buffer, "test");
    }
    // No room for 4 bytes more.
    Segment big;
    big.payload.assign(1756 - 128 - 44, 0);
    MssgBuf* buffer = big.Buffer();
    ASSERT_NE(buffer, nullptr);
    SpoofPair pair;
    EXPECT_FALSE(
        pair.Remote().InsertTcpOption(1, 1400, buffer, buffer->Data() + 4, buffer->Data() + 24));
    MssgBuf::Release(buffer, "test");
}

TEST(SpoofForged, ResetsUnderEachReportMethod) {
    struct Case {
        int method;
        uint16_t window;
        std::string payload;
    };
    const Case cases[] = {
        {0, 0, ""}, {1, 10118, ""}, {2, 0, ""}, {3, 0, "10118"}, {4, 0, "Retry limit reached:(9)"},
    };
    for (const Case& c : cases) {
        SpoofPair pair(0, ("[SPOOF]\nspoof_passthru=0\nspoof_error_report_method=" +
                           std::to_string(c.method) + "\n")
                              .c_str());
        Testing::TraceCapture capture;
        SpoofSession* session = MakeSession(pair);
        session->SetNs(500);
        session->SetNr(1001);
        pair.Remote().KillSession(pair.Now(), session, "Retry limit",
                                  MakeResetCause(c.method, kCauseRetryLimit, "(%d)", 9));
        ASSERT_EQ(pair.m_remote_lan.m_taken.size(), 1u) << c.method;
        const Bytes got = pair.m_remote_lan.Last();
        ASSERT_EQ(got.size(), 44u + c.payload.size()) << c.method;
        EXPECT_EQ(got[37], 0x14) << c.method;  // RST + ACK
        EXPECT_EQ((got[38] << 8) | got[39], c.window) << c.method;
        EXPECT_EQ(std::string(got.begin() + 44, got.end()), c.payload) << c.method;
        EXPECT_EQ((got[6] << 8) | got[7], 40 + static_cast<int>(c.payload.size()));
        CheckedAndBlanked(got);
        EXPECT_EQ(capture.Has(0, "tcp session reset: 10118\n") ||
                      capture.Has(0, "tcp session reset: Retry limit reached:(9)\n"),
                  c.method == 2)
            << c.method;
        EXPECT_EQ(session->ToLocalTcp()[13], 0x10);  // the template back to ACK
    }
}

TEST(SpoofForged, TheResetTowardThePeerCarriesTheCidAndWindow10101) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\nspoof_error_report_method=1\n");
    SpoofSession* session = MakeSession(pair);
    session->m_oos_Nr = 1001;
    session->m_Va = 700;
    session->m_rmt_seq_offset = 200;
    pair.Remote().KillSession(pair.Now(), session, "x", Morvane::string(""));
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    const Bytes got = pair.m_remote_sat.Held()[0];
    const Bytes expected = {0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x28, 0x00, 0x00, 0x40,
                            0x00, 0x7f, 0x06, 0x2f, 0xc5, 0x0a, 0x00, 0x00, 0x02, 0xc0, 0x00,
                            0x02, 0x09, 0x0f, 0xa0, 0x00, 0x50, 0x00, 0x00, 0x03, 0xe9, 0x00,
                            0x00, 0x01, 0xf4, 0x50, 0x14, 0x27, 0x75, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 40), Bytes(expected.begin(), expected.begin() + 40));
    EXPECT_EQ(got[40], 0x00);  // transmit CID 0 in the checksum field
    EXPECT_EQ(got[41], 0x00);
    // Service level 0 too: the peer's spoofer takes it by the CID.
    EXPECT_FALSE(pair.m_remote_sat.m_held.front()->m_flags & kSpoofFlagPassThru);
    EXPECT_TRUE(pair.m_remote_sat.m_held.front()->m_flags & kSpoofFlagAccelerate);
    // The reset went out and no local one is pending: closed, zombie armed.
    EXPECT_EQ(session->m_rst_to_remote, 0);
    EXPECT_EQ(session->m_fins, SpoofSession::kAllFins);
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kZombie});
}

TEST(SpoofForged, AKilledSessionIsNotKilledTwice) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    pair.Remote().KillSession(pair.Now(), session, "first", MakeResetCause(4, kCauseReap, "(1)"));
    pair.Remote().KillSession(pair.Now(), session, "second", MakeResetCause(4, kCauseReap, "(2)"));
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::NumSessionRemoved), 1);
    EXPECT_STREQ(session->m_reset_reason, "first");
    EXPECT_EQ(pair.m_remote_lan.m_taken.size(), 1u);
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);
}

TEST(SpoofForged, AdvertisedWindows) {
    SpoofPair pair(0,
                   "[SPOOF]\nspoof_passthru=0\nspoof_cfg_oos_buffer_size=262144\n"
                   "spoof_oos_buffer_size=64240\n");
    SpoofSession* session = MakeSession(pair);
    pair.Remote().SetRcvWindowShift(session);
    EXPECT_EQ(session->m_rcv_wscale, 3);
    session->m_wscale_ok = 1;
    EXPECT_EQ(pair.Remote().AdvertisedWindow(session, false, false), 32768);
    EXPECT_EQ(pair.Remote().AdvertisedWindow(session, false, true), 64240);
    // More held than the buffer: shut, never negative.
    session->SetNr(session->m_oos_Nr + 300000);
    EXPECT_EQ(pair.Remote().AdvertisedWindow(session, false, false), 0);
    EXPECT_EQ(pair.Remote().AdvertisedWindow(session, false, true), 0);
    session->SetNr(session->m_oos_Nr);
    pair.Remote().RetransmittedPackets() = 50001;
    EXPECT_EQ(pair.Remote().AdvertisedWindow(session, true, true), 64240 / 8);
}

TEST(SpoofForged, TheSessionLine) {
    SpoofPair pair;
    Testing::RecordingWritable trace;
    pair.Remote().Trace().AddMember(3, &trace);
    MakeSession(pair);
    EXPECT_TRUE(trace.Has("10.0.0.2.4000 --> 192.0.2.9.80\n"));
}

// ---- timers on the driven clock, at an ordinary tick and below the wrap

class SpoofTimers : public ::testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Ticks, SpoofTimers, ::testing::Values(5000u, 0xFFFFFFF0u - 120000u));

// A session of a connection already open, so its SYN-idle timer runs.
SpoofSession* Resurrected(SpoofPair& pair) {
    Segment data;
    data.flags = Testing::kAck;
    data.payload = {1};
    return MakeSession(pair, data);
}

TEST_P(SpoofTimers, SynIdleResetsTheSidesWhoseSynWasSeen) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    session->m_local_syn_seen = 1;
    session->m_remote_syn_seen = 1;
    pair.Advance(119999);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::SynIdleReaped), 0);
    pair.Advance(1);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::SynIdleReaped), 1);
    EXPECT_EQ(pair.m_remote_lan.m_taken.size(), 1u);  // RST to the client
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);   // RST to the peer
    const Bytes to_peer = pair.m_remote_sat.Held()[0];
    EXPECT_EQ(std::string(to_peer.begin() + 44, to_peer.end()), "Syn Idle expired:(3)");
    EXPECT_STREQ(session->m_reset_reason, "Syn Idle expire");
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kZombie});
    pair.Advance(10000);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
    EXPECT_EQ(pair.Remote().Flows().Count(), 0u);
    EXPECT_TRUE(pair.Remote().UsedCids().IsEmpty());
}

TEST_P(SpoofTimers, ASynIdleResetThePeerCannotTakeEndsAtTheZombieTime) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    session->m_remote_syn_seen = 1;
    pair.m_remote_sat.m_refuse_all = true;
    pair.Advance(120000);
    EXPECT_EQ(session->m_rst_to_remote, 1);
    pair.Advance(9999);
    EXPECT_EQ(pair.Remote().Sessions().Count(), 1u);
    pair.Advance(1);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
}

TEST_P(SpoofTimers, SynIdleWithoutSynsClosesQuietly) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    pair.Advance(120000);
    EXPECT_TRUE(pair.m_remote_lan.m_taken.empty());
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    EXPECT_EQ(session->m_fins, SpoofSession::kAllFins);
    pair.Advance(10000);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
}

// The far host never answered: the client's reset goes, nothing is owed
// to the peer, so the session closes and its flow is free again.
TEST_P(SpoofTimers, SynIdleWithOnlyTheClientsSynResetsItAndEnds) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    session->m_local_syn_seen = 1;
    pair.Advance(120000);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::SynIdleReaped), 1);
    ASSERT_EQ(pair.m_remote_lan.m_taken.size(), 1u);
    EXPECT_EQ(pair.m_remote_lan.Last()[37], 0x14);  // RST + ACK to the client
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    EXPECT_EQ(session->m_fins, SpoofSession::kAllFins);
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kZombie});
    pair.Advance(10000);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
    EXPECT_EQ(pair.Remote().Flows().Count(), 0u);
}

// No progress and the peer out of reach: the reaper resets the client, and
// the reset the peer cannot take does not keep the session past the zombie
// time.
TEST_P(SpoofTimers, AStuckSessionIsReapedAndEndsThoughItsPeerIsOutOfReach) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    session->m_rmt_Va = session->Nr() - 10;
    session->m_rate.m_reserved_rate = 7;
    const uint32_t pool = pair.Remote().RatePool();
    pair.Remote().SetIdleTimer(pair.Now(), session);
    pair.m_remote_sat.m_refuse_all = true;
    pair.Advance(480000);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::Reaped), 1);
    ASSERT_EQ(pair.m_remote_lan.m_taken.size(), 1u);
    EXPECT_EQ(pair.m_remote_lan.Last()[37], 0x14);
    EXPECT_EQ(session->m_rst_to_remote, 1);         // still owed
    EXPECT_EQ(pair.Remote().RatePool(), pool + 7);  // given back at the kill
    pair.Advance(9999);
    EXPECT_EQ(pair.Remote().Sessions().Count(), 1u);
    EXPECT_GT(pair.m_remote_sat.m_refusals, 1u);  // tried again by the probe
    pair.Advance(1);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
    EXPECT_EQ(pair.Remote().Flows().Count(), 0u);
    EXPECT_TRUE(pair.Remote().UsedCids().IsEmpty());
    EXPECT_EQ(pair.Remote().RatePool(), pool + 7);
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
    pair.m_remote_lan.Clear();
    EXPECT_EQ(pair.Leaked(), 0);
}

TEST_P(SpoofTimers, AnIdleAcknowledgedSessionFadesWithoutReset) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    session->m_rate.m_reserved_rate = 7;
    const uint32_t pool = pair.Remote().RatePool();
    pair.Remote().SetIdleTimer(pair.Now(), session);
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kFade});
    EXPECT_EQ(pair.Remote().RatePool(), pool + 7);
    EXPECT_TRUE(pair.Remote().IdleSessions().IsEmpty());
    pair.Advance(120000);  // the session dies inside its own timer's expiry
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::Faded), 1);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
    EXPECT_EQ(pair.Remote().SessionsDestroyed(), 1u);
    EXPECT_TRUE(pair.m_remote_lan.m_taken.empty());
    EXPECT_TRUE(pair.m_remote_sat.m_held.empty());
}

TEST_P(SpoofTimers, AnOutstandingSessionIsReapedThenDestroyed) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    session->m_rmt_Va = session->Nr() - 10;
    pair.Remote().SetIdleTimer(pair.Now(), session);
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kReap});
    pair.Advance(480000);
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::Reaped), 1);
    EXPECT_EQ(pair.m_remote_lan.m_taken.size(), 1u);
    EXPECT_EQ(pair.m_remote_sat.Held().size(), 1u);
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kZombie});
    pair.Advance(9999);
    EXPECT_EQ(pair.Remote().Sessions().Count(), 1u);
    pair.Advance(1);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
}

TEST_P(SpoofTimers, ClosingArmsTheZombieTimer) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = Resurrected(pair);
    session->m_rate.m_reserved_rate = 7;
    const uint32_t pool = pair.Remote().RatePool();
    pair.Remote().AddFins(pair.Now(), session, 8 | 2);
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kSynIdle});
    EXPECT_EQ(pair.Remote().RatePool(), pool);
    pair.Remote().AddFins(pair.Now(), session, 1 | 4);
    EXPECT_EQ(session->m_stall_timer.m_kind, uint32_t{SpoofTimer::kZombie});
    // A closed session sends no more: its rate is free for the others now,
    // not at the end of the zombie time.
    EXPECT_EQ(pair.Remote().RatePool(), pool + 7);
    EXPECT_TRUE(pair.Remote().IdleSessions().IsEmpty());
    pair.Advance(10000);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
}

TEST_P(SpoofTimers, AKindChangeLeavesTheOldQueue) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    SpoofSession* session = MakeSession(pair);
    SpoofTimerGroupSet& set = pair.Remote().TimerSet();
    ASSERT_TRUE(session->m_retx_timer.Start(SpoofTimer::kChop, pair.Now(), 1000));
    EXPECT_EQ(session->m_retx_timer.GetManager(), set.GroupFor(SpoofTimer::kChop));
    ASSERT_TRUE(session->m_retx_timer.Start(SpoofTimer::kRetx, pair.Now(), 3000));
    EXPECT_EQ(session->m_retx_timer.GetManager(), set.GroupFor(SpoofTimer::kRetx));
    EXPECT_EQ(set.GroupFor(SpoofTimer::kChop)->TimeToNext(), Timer::kNoTimer);
    EXPECT_EQ(set.GroupFor(SpoofTimer::kRetx)->TimeToNext(), 3000u);
    session->m_retx_timer.Stop();
    EXPECT_EQ(session->m_retx_timer.m_kind, uint32_t{SpoofTimer::kNone});
    EXPECT_FALSE(session->m_retx_timer.IsActive());
}

TEST_P(SpoofTimers, TheIdleListFollowsTheArmingOrder) {
    SpoofPair pair(0, "[SPOOF]\nspoof_passthru=0\n", GetParam());
    Segment a;
    Segment b;
    b.sport = 4001;
    SpoofSession* first = MakeSession(pair, a);
    SpoofSession* second = MakeSession(pair, b);
    const uint32_t now = pair.Now();
    pair.Remote().SetSynIdleTimer(now, first);
    pair.Remote().SetReapTimer(now, second);
    pair.Remote().SetSynIdleTimer(now, first);
    Dlist<SpoofSession*>& idle = pair.Remote().IdleSessions();
    ASSERT_EQ(idle.Count(), 2u);
    EXPECT_EQ(idle.First()->m_value, second);
    EXPECT_EQ(idle.Last()->m_value, first);
    pair.Remote().SetFadeTimer(now, second);
    pair.Remote().SetZombieTimer(now, first);
    EXPECT_TRUE(idle.IsEmpty());
}

TEST(SpoofTimerNames, KindsAndQueues) {
    EXPECT_STREQ(SpoofTimer::KindName(0).c_str(), "SPOOF_TIMER_FWD_ACK");
    EXPECT_STREQ(SpoofTimer::KindName(8).c_str(), "SPOOF_TIMER_ZOMBIE");
    EXPECT_STREQ(SpoofTimer::KindName(9).c_str(), "UNKNOWN TIMER TYPE!!!");
    EXPECT_STREQ(SpoofTimer::KindName(12).c_str(), "SPOOF_TIMER_RATECONTROL");
    SpoofTimerGroupSet set;
    const char* names[] = {"Forward Ack List", "Retx Tree",         "Chop List",
                           "Keepalive List",   "Fake Ack List",     "Syn Idle List",
                           "Fade List",        "Reap List",         "Zombie List",
                           "Rate Control",     "SpoofTimerGroupSet"};
    for (int i = 0; i < SpoofTimerGroupSet::kGroupCount; ++i) {
        EXPECT_STREQ(set.GroupAt(i).GetName(), names[i]);
        EXPECT_EQ(set.GroupAt(i).GetKind(), i == 1 || i == 10 ? 2 : 1);
    }
    EXPECT_EQ(set.GroupFor(9), &set.Top());
    EXPECT_EQ(set.GroupFor(12), &set.GroupAt(9));
    EXPECT_EQ(set.GroupAt(3).GetManager(), &set.Top());
}

}  // namespace
}  // namespace Morvane

namespace Morvane {
namespace {

class RefuseAll : public Filter {
  public:
    bool Match(const void*) const override { return false; }
    string ToString() const override { return string("none"); }
};

TEST(SpoofTeardown, KillAllResetsEveryOpenSessionAndTheFilterGatesTraces) {
    SpoofPair pair;
    Testing::TraceCapture capture;
    Testing::RecordingWritable trace;
    pair.Remote().Trace().AddMember(3, &trace);
    pair.Remote().SetFilter(new RefuseAll());
    SpoofSession* open = MakeSession(pair);
    Segment other;
    other.sport = 4001;
    SpoofSession* closed = MakeSession(pair, other);
    EXPECT_FALSE(trace.Has(" --> "));  // the filter refuses both sessions
    pair.Remote().SetFins(pair.Now(), closed, SpoofSession::kAllFins);
    pair.Remote().KillAllSessions();
    EXPECT_EQ(open->m_rst_needed, 1);
    EXPECT_STREQ(open->m_reset_reason, "Killed by console");
    EXPECT_STREQ(open->m_reset_cause.c_str(), "Killed by console:(5)");
    EXPECT_EQ(closed->m_rst_needed, 0);
    EXPECT_TRUE(capture.Has(0, "Killed by console: Killed by console:(5)\n"));
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::NumSessionRemoved), 1);
}

TEST(SpoofTeardown, DestroyingASessionLeavesNoTraceOfItInTheTables) {
    SpoofPair pair;
    Segment far;
    far.src = 0xC0000209;
    far.dst = 0x0A000002;
    far.sport = 80;
    far.dport = 4000;
    far.checksum_field = 7;
    ASSERT_TRUE(pair.Hub().PushUp(far.Buffer()));
    SpoofSession* session = pair.Hub().Sessions().First()->m_value;
    Segment data;
    data.seq = 1;
    data.payload = {1, 2, 3};
    session->m_oos.PushBack(data.Buffer());
    pair.Hub().BufferedBytes() += 43;
    session->m_retx_queue.PushBack(data.Buffer());
    session->m_retx_packets = 3;
    pair.Hub().RetransmittedPackets() = 2;
    EXPECT_EQ(pair.Hub().TotalOosPackets(), 1u);
    pair.Hub().KickSession(pair.Now(), session);
    pair.Hub().DestroySession(session);
    EXPECT_TRUE(pair.Hub().Sessions().IsEmpty());
    EXPECT_EQ(pair.Hub().Flows().Count(), 0u);
    EXPECT_EQ(pair.Hub().Cids().Count(), 0u);
    EXPECT_TRUE(pair.Hub().UsedCids().IsEmpty());
    EXPECT_EQ(pair.Hub().BufferedBytes(), 0u);
    EXPECT_EQ(pair.Hub().RetransmittedPackets(), 0u);
    EXPECT_EQ(pair.Hub().Counter(SpoofMgr::SessionCount), 0);
    EXPECT_EQ(pair.Hub().SessionsDestroyed(), 1u);
    EXPECT_EQ(pair.Hub().Slq(0).m_sessions.Count(), 0u);
    // The CID is free again and the next session may take it.
    EXPECT_EQ(RangeListFirstFree(pair.Hub().UsedCids(), 0), 0);
}

}  // namespace
}  // namespace Morvane

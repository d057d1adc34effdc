#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/core/byte_order.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Segment;
using Testing::SpoofPair;

using Testing::Cat;
using Testing::Hex;
using Testing::Link;
using Testing::Numbered;
using Testing::Seen;

TEST(SpoofConnection, ThePlainHandshakeCrossesAndEachHostIsAnsweredByItsSpoofer) {
    Link link;
    Segment syn = link.Client(1000, 0, Testing::kSyn);
    syn.options = {0x02, 0x04, 0x05, 0xb4};
    ASSERT_TRUE(link.FromClient(syn));
    EXPECT_TRUE(link.ToClient().empty());
    link.pair.Settle();
    const std::vector<Seen> syn_out = link.ToFar();
    ASSERT_EQ(syn_out.size(), 1u);
    // The SYN reaches the far host as the client sent it but for the
    // window, which is the hub's buffer (32240), and the checksum.
    Bytes expected = {0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x40, 0x00,
                      0x40, 0x06, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x02, 0xc0, 0x00, 0x02, 0x09,
                      0x0f, 0xa0, 0x00, 0x50, 0x00, 0x00, 0x03, 0xe8, 0x00, 0x00, 0x00, 0x00,
                      0x60, 0x02, 0x7d, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x05, 0xb4};
    Bytes got = syn_out[0].b;
    got[14] = got[15] = got[40] = got[41] = 0;
    EXPECT_EQ(Hex(got), Hex(expected));

    Segment synack = link.Far(70000, 1001, Testing::kSyn | Testing::kAck);
    synack.options = {0x02, 0x04, 0x05, 0x78};
    ASSERT_TRUE(link.FromFar(synack));
    // The hub acknowledges the far host's SYN-ACK at once.
    const std::vector<Seen> far_ack = link.ToFar();
    ASSERT_EQ(far_ack.size(), 1u);
    EXPECT_EQ(far_ack[0].Flags(), Testing::kAck);
    EXPECT_EQ(far_ack[0].Seq(), 1001u);
    EXPECT_EQ(far_ack[0].Ack(), 70001u);
    link.pair.Settle();
    const std::vector<Seen> to_client = link.ToClient();
    ASSERT_EQ(to_client.size(), 1u);
    expected = {0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x40, 0x00,
                0x40, 0x06, 0x00, 0x00, 0xc0, 0x00, 0x02, 0x09, 0x0a, 0x00, 0x00, 0x02,
                0x00, 0x50, 0x0f, 0xa0, 0x00, 0x01, 0x11, 0x70, 0x00, 0x00, 0x03, 0xe9,
                0x60, 0x12, 0x7d, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x05, 0x78};
    got = to_client[0].b;
    got[14] = got[15] = got[40] = got[41] = 0;
    EXPECT_EQ(Hex(got), Hex(expected));
    SpoofSession* terminal = link.Terminal();
    EXPECT_EQ(terminal->m_con_up_remote, 1);
    EXPECT_EQ(terminal->m_con_up_local, 0);

    ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck)));
    EXPECT_EQ(terminal->m_con_up_local, 1);
    EXPECT_EQ(terminal->m_Va, 70001u);
    EXPECT_TRUE(terminal->m_retx_queue.IsEmpty());
    link.pair.Settle();
    // The client's ACK ended at its spoofer: nothing more for the far host.
    EXPECT_TRUE(link.ToFar().empty());
    EXPECT_EQ(link.Hub()->m_con_up_local + link.Hub()->m_con_up_remote, 2);
    EXPECT_EQ(link.pair.Leaked(), 0);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofConnection, EverySecondSegmentIsAcknowledgedAtOnceAndALoneOneAfterTheFakeAckTime) {
    Link link;
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck, Numbered(500))));
    EXPECT_TRUE(link.ToClient().empty());
    ASSERT_TRUE(link.FromClient(link.Client(1501, 70001, Testing::kAck, Numbered(500, 100))));
    std::vector<Seen> acks = link.ToClient();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].Ack(), 2001u);
    EXPECT_EQ(acks[0].Seq(), 70001u);
    EXPECT_EQ(acks[0].Flags(), Testing::kAck);
    EXPECT_EQ(acks[0].Window(), 32240 - 0);  // both segments already went on

    ASSERT_TRUE(link.FromClient(link.Client(2001, 70001, Testing::kAck, Numbered(10))));
    EXPECT_TRUE(link.ToClient().empty());
    link.pair.Advance(24);
    EXPECT_TRUE(link.ToClient().empty());
    link.pair.Advance(1);
    acks = link.ToClient();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].Ack(), 2011u);

    // At the far host the bytes arrive in order, each segment once, as its
    // window allows (1460 bytes until it acknowledges).
    link.pair.Settle();
    const std::vector<Seen> data = link.ToFar();
    ASSERT_EQ(data.size(), 3u);
    const uint32_t seqs[] = {1001, 1501, 2001};
    const Bytes payloads[] = {Numbered(500), Numbered(500, 100), Numbered(10)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(data[i].Seq(), seqs[i]) << i;
        EXPECT_EQ(data[i].Ack(), 70001u) << i;
        EXPECT_EQ(data[i].Payload(), payloads[i]) << i;
    }
    ASSERT_TRUE(link.FromFar(link.Far(70001, 2011, Testing::kAck)));
    link.pair.Advance(200);  // the forward acknowledgement falls due
    link.pair.Settle();
    // The far host's acknowledgements went back: the terminal holds nothing.
    EXPECT_EQ(link.Terminal()->m_rmt_Va, 2011u);
    EXPECT_TRUE(link.Terminal()->m_oos.IsEmpty());
    EXPECT_TRUE(link.ToFar().empty());
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofConnection, TheFourFinMarksCloseBothSessionsAndTheZombieTimeEndsThem) {
    Link link;
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck | Testing::kFin)));
    link.pair.Settle();
    std::vector<Seen> fin = link.ToFar();
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_EQ(fin[0].Flags() & Testing::kFin, Testing::kFin);
    EXPECT_EQ(fin[0].Seq(), 1001u);
    EXPECT_EQ(link.Terminal()->m_fins, SpoofSession::kFinLocalToRemote);
    EXPECT_EQ(link.Hub()->m_fins, SpoofSession::kFinRemoteToLocal);
    // The far host acknowledges the FIN and sends its own.
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1002, Testing::kAck)));
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1002, Testing::kAck | Testing::kFin)));
    link.pair.Advance(200);  // the forward acknowledgement falls due
    link.pair.Settle();
    std::vector<Seen> to_client = link.ToClient();
    ASSERT_FALSE(to_client.empty());
    const Seen& far_fin = to_client.back();
    EXPECT_EQ(far_fin.Flags() & Testing::kFin, Testing::kFin);
    EXPECT_EQ(far_fin.Seq(), 70001u);
    EXPECT_EQ(far_fin.Ack(), 1002u);
    EXPECT_EQ(link.Terminal()->m_fins & SpoofSession::kRxRemoteFinAck,
              SpoofSession::kRxRemoteFinAck);
    ASSERT_TRUE(link.FromClient(link.Client(1002, 70002, Testing::kAck)));
    link.pair.Advance(200);
    link.pair.Settle();
    link.pair.Advance(200);
    link.pair.Settle();
    EXPECT_EQ(link.Terminal()->m_fins, SpoofSession::kAllFins);
    EXPECT_EQ(link.Hub()->m_fins, SpoofSession::kAllFins);
    EXPECT_EQ(link.Terminal()->m_stall_timer.m_kind, uint32_t{SpoofTimer::kZombie});
    link.pair.Advance(10000);
    EXPECT_TRUE(link.pair.Remote().Sessions().IsEmpty());
    EXPECT_TRUE(link.pair.Hub().Sessions().IsEmpty());
    link.ToClient();
    link.ToFar();
    EXPECT_EQ(link.pair.Leaked(), 0);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofConnection, TheAcceleratedConnectAnswersAtOnceAndTranslatesTheFarHostsData) {
    Link link("[SPOOF]\nspoof_passthru=0\nspoof_accel_connect=1\nspoof_accel_mss=1200\n");
    ASSERT_TRUE(link.FromClient(link.Client(1000, 0, Testing::kSyn)));
    const std::vector<Seen> synack = link.ToClient();
    ASSERT_EQ(synack.size(), 1u);
    // SYN-ACK 123456, acknowledging 1001, with MSS 1200; the window is the
    // buffer less the SYN still held.
    Bytes expected = {0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x40, 0x00,
                      0x7f, 0x06, 0x00, 0x00, 0xc0, 0x00, 0x02, 0x09, 0x0a, 0x00, 0x00, 0x02,
                      0x00, 0x50, 0x0f, 0xa0, 0x00, 0x01, 0xe2, 0x40, 0x00, 0x00, 0x03, 0xe9,
                      0x60, 0x12, 0x7d, 0xef, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x04, 0xb0};
    Bytes got = synack[0].b;
    got[14] = got[15] = got[40] = got[41] = 0;
    EXPECT_EQ(Hex(got), Hex(expected));
    // The client is up and sends before the far host has answered at all.
    ASSERT_TRUE(link.FromClient(link.Client(1001, 123457, Testing::kAck)));
    EXPECT_EQ(link.Terminal()->m_con_up_local, 1);
    ASSERT_TRUE(link.FromClient(link.Client(1001, 123457, Testing::kAck, Numbered(20))));
    EXPECT_TRUE(link.ToFar().empty());
    link.pair.Settle();
    std::vector<Seen> far = link.ToFar();
    ASSERT_EQ(far.size(), 1u);  // the SYN; the data waits for the far host's window
    EXPECT_EQ(far[0].Flags(), Testing::kSyn);
    ASSERT_TRUE(link.FromFar(link.Far(5000, 1001, Testing::kSyn | Testing::kAck)));
    link.pair.Settle();
    EXPECT_TRUE(link.ToClient().empty());  // the client had its SYN-ACK
    far = link.ToFar();
    ASSERT_FALSE(far.empty());
    EXPECT_EQ(far.back().Seq(), 1001u);
    EXPECT_EQ(far.back().Payload(), Numbered(20));
    EXPECT_EQ(link.Terminal()->m_no_ack, 0);
    EXPECT_EQ(link.Terminal()->m_rmt_seq_offset, 123456u - 5000u);
    // The far host's first byte, 5001, reaches the client as 123457.
    ASSERT_TRUE(link.FromFar(link.Far(5001, 1021, Testing::kAck, Numbered(30))));
    link.pair.Settle();
    const std::vector<Seen> data = link.ToClient();
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.back().Seq(), 123457u);
    EXPECT_EQ(data.back().Ack(), 1021u);
    EXPECT_EQ(data.back().Payload(), Numbered(30));
    // The client's acknowledgement is carried back into the far host's space.
    ASSERT_TRUE(link.FromClient(link.Client(1021, 123487, Testing::kAck)));
    link.pair.Advance(200);
    link.pair.Settle();
    EXPECT_EQ(link.Hub()->m_rmt_Va, 5031u);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofConnection, EachAcceleratedConnectDrawsItsOwnInitialSequenceNumber) {
    Link link("[SPOOF]\nspoof_passthru=0\nspoof_accel_connect=1\n");
    link.pair.Remote().FixAcceleratedIsn(false);
    ASSERT_TRUE(link.FromClient(link.Client(1000, 0, Testing::kSyn)));
    Segment second = link.Client(1000, 0, Testing::kSyn);
    second.sport = 4001;
    ASSERT_TRUE(link.FromClient(second));
    const std::vector<Seen> synacks = link.ToClient();
    ASSERT_EQ(synacks.size(), 2u);
    EXPECT_NE(synacks[0].Seq(), synacks[1].Seq());
    EXPECT_EQ(synacks[0].Seq(), link.pair.Remote().Sessions().First()->m_value->m_rmt_seq_offset);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofConnection, AResetFromTheFarHostReachesTheClientAtTheSequenceItExpects) {
    // On level 0 as on any other: the hub's reset is the session's, taken by
    // the terminal's spoofer, never passed up as it crossed.
    for (uint32_t level : {0u, 1u}) {
        SCOPED_TRACE(level);
        Link link;
        link.level = level;
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(100))));
        link.pair.Settle();
        ASSERT_EQ(link.ToClient().size(), 1u);
        // A reset far outside the hub's window is ignored; one at the sequence
        // the hub expects ends the connection.
        EXPECT_TRUE(link.FromFar(link.Far(200000, 1001, Testing::kRst | Testing::kAck)));
        EXPECT_EQ(link.pair.Hub().Counter(SpoofMgr::IgnoreResetFromLocalClient), 1);
        EXPECT_EQ(link.Hub()->m_rst_needed, 0);
        EXPECT_TRUE(link.FromFar(link.Far(70101, 1001, Testing::kRst | Testing::kAck)));
        EXPECT_EQ(link.pair.Hub().Counter(SpoofMgr::ResetFromLocalClient), 1);
        ASSERT_EQ(link.pair.m_hub_sat.m_held.size(), 1u);
        EXPECT_FALSE(link.pair.m_hub_sat.m_held.front()->m_flags & kSpoofFlagPassThru);
        link.pair.Settle();
        std::vector<Seen> got = link.ToClient();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().Flags() & Testing::kRst, Testing::kRst);
        EXPECT_EQ(got.back().Seq(), 70101u);
        EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::ResetFromRemotePeer), 1);
        EXPECT_EQ(link.Terminal()->m_fins, SpoofSession::kAllFins);
        EXPECT_EQ(link.invalid, 0);
    }
}

TEST(SpoofConnection, LayerTwoFramesCarryTheHandshakeAndData) {
    SpoofPair pair(1, "[SPOOF]\nspoof_passthru=0\nspoof_passthru_l2=0\n");
    auto frame = [](Segment s) {
        s.frame = true;
        return s;
    };
    auto offer = [](SpoofMgr& spoof, const Segment& s) {
        MssgBuf* buffer = s.Buffer(1);
        if (!spoof.PushDown(buffer)) MssgBuf::Release(buffer, "test");
    };
    // Frames as a host saw them: Ethernet header, IPv4 at 14, TCP at 34.
    auto seq_of = [](const Bytes& b) { return LoadBe32(b.data() + 38); };
    auto valid = [](const Bytes& b) {
        return LoadBe16(b.data() + 12) == 0x0800 &&
               Testing::IpChecksumOf(b.data() + 14) == LoadBe16(b.data() + 24) &&
               Testing::TcpChecksumOf(b.data() + 14) == LoadBe16(b.data() + 50);
    };
    Segment syn = frame(Segment());
    offer(pair.Remote(), syn);
    pair.Settle();
    ASSERT_EQ(pair.m_hub_lan.m_taken.size(), 1u);
    EXPECT_TRUE(valid(pair.m_hub_lan.Last()));
    EXPECT_EQ(seq_of(pair.m_hub_lan.Last()), 1000u);
    pair.m_hub_lan.Clear();
    Segment synack = frame(syn.Reply());
    synack.seq = 70000;
    synack.ack = 1001;
    synack.flags = Testing::kSyn | Testing::kAck;
    offer(pair.Hub(), synack);
    pair.Settle();
    pair.m_hub_lan.Clear();
    ASSERT_EQ(pair.m_remote_lan.m_taken.size(), 1u);
    const Bytes to_client = pair.m_remote_lan.Last();
    EXPECT_TRUE(valid(to_client));
    EXPECT_EQ(seq_of(to_client), 70000u);
    // Toward the client from the far host's address.
    EXPECT_EQ(Bytes(to_client.begin(), to_client.begin() + 12),
              Cat({Bytes(syn.src_mac, syn.src_mac + 6), Bytes(syn.dst_mac, syn.dst_mac + 6)}));
    pair.m_remote_lan.Clear();
    Segment ack = frame(syn);
    ack.seq = 1001;
    ack.ack = 70001;
    ack.flags = Testing::kAck;
    offer(pair.Remote(), ack);
    Segment data = ack;
    data.payload = Numbered(300);
    offer(pair.Remote(), data);
    pair.Settle();
    ASSERT_EQ(pair.m_hub_lan.m_taken.size(), 1u);
    const Bytes at_far = pair.m_hub_lan.Last();
    EXPECT_TRUE(valid(at_far));
    EXPECT_EQ(seq_of(at_far), 1001u);
    EXPECT_EQ(Bytes(at_far.end() - 300, at_far.end()), Numbered(300));
    pair.m_hub_lan.Clear();
    pair.m_remote_lan.Clear();
}

// ---- the remote side's cases, on the terminal's session after the handshake

TEST(SpoofRemoteSide, AnAcknowledgementOutsideTheWindowResetsTheSession) {
    struct Case {
        const char* what;
        uint32_t ack;
        bool kills;
    };
    // The client sent 1001..1100; the peer has acknowledged up to 1001.
    const Case cases[] = {
        {"below what the peer acknowledged", 1000, true},
        {"what it acknowledged", 1001, false},
        {"everything sent", 1101, false},
        {"one beyond", 1102, true},
    };
    for (const Case& c : cases) {
        Link link;
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck, Numbered(100))));
        link.pair.m_remote_sat.Clear();
        Segment from_peer = link.Far(70001, c.ack, Testing::kAck, Numbered(5));
        from_peer.checksum_field = static_cast<int32_t>(link.Hub()->m_tx_cid);
        MssgBuf* buffer = from_peer.Buffer();
        if (!link.pair.Remote().PushUp(buffer)) MssgBuf::Release(buffer, "test");
        EXPECT_EQ(link.Terminal()->m_rst_needed, c.kills ? 1 : 0) << c.what;
        EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::SenseRemoteOutOfSequence), c.kills ? 1 : 0)
            << c.what;
        if (c.kills) {
            EXPECT_STREQ(link.Terminal()->m_reset_reason, "SenseRemoteOutOfSequence") << c.what;
            EXPECT_EQ(
                std::string(link.Terminal()->m_reset_cause.c_str()),
                std::string(Morvane::string::Format(
                                "Remote acknowledge out of window:(%d) ack: %u m_rmt_Va: 1001, "
                                "m_oos_Nr: 1101",
                                SpoofMgr::kPlaceRemoteAckOutOfWindow, c.ack)
                                .c_str()))
                << c.what;
        }
    }
}

TEST(SpoofRemoteSide, APeersDuplicateAckWhileAllIsAcknowledgedAcknowledgesTheClient) {
    Link link;
    ASSERT_TRUE(link.Open());
    link.ToClient();
    Segment keepalive = link.Far(70000, 1001, Testing::kAck);
    keepalive.checksum_field = static_cast<int32_t>(link.Hub()->m_tx_cid);
    ASSERT_TRUE(link.pair.Remote().PushUp(keepalive.Buffer()));
    const std::vector<Seen> got = link.ToClient();
    ASSERT_EQ(got.size(), 1u);
    // Its sequence plus 1 is what the client acknowledged: a probe form.
    EXPECT_EQ(got[0].Seq(), 70000u);
    EXPECT_EQ(got[0].Ack(), 1001u);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::FwdKeepaliveToLocal), 1);
    EXPECT_EQ(link.pair.Leaked(), 0);
}

// A compressed acknowledgement from the hub for the terminal's session.
MssgBuf* DegenerateAck(Link& link, uint32_t ack, uint16_t window, uint8_t kind = 4) {
    const uint16_t cid = static_cast<uint16_t>(link.Hub()->m_tx_cid);
    const Bytes record = {0x00,
                          0x05,
                          0x08,
                          0x00,
                          0x89,
                          kind,
                          static_cast<uint8_t>(cid >> 8),
                          static_cast<uint8_t>(cid),
                          static_cast<uint8_t>(ack >> 24),
                          static_cast<uint8_t>(ack >> 16),
                          static_cast<uint8_t>(ack >> 8),
                          static_cast<uint8_t>(ack),
                          static_cast<uint8_t>(window >> 8),
                          static_cast<uint8_t>(window)};
    return Testing::BufferOf(record, 128);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofRemoteSide, CompressedAcknowledgements) {
    {
        // One beyond what the client sent resets the session.
        Link link;
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck, Numbered(100))));
        link.pair.m_remote_sat.Clear();
        ASSERT_TRUE(link.pair.Remote().PushUp(DegenerateAck(link, 1102, 64000)));
        EXPECT_EQ(link.Terminal()->m_rst_needed, 1);
        EXPECT_STREQ(link.Terminal()->m_reset_reason, "SenseRemoteOutOfSequence-DCack");
    }
    {
        // Progress moves m_rmt_Va; the weight is the whole quotient of the
        // peer's window by the buffer size (32000 / 32240 = 0).
        Link link("[SPOOF]\nspoof_passthru=0\nspoof_oos_buffer_size=32240\n");
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck, Numbered(100))));
        link.pair.m_remote_sat.Clear();
        ASSERT_TRUE(link.pair.Remote().PushUp(DegenerateAck(link, 1051, 32000)));
        EXPECT_EQ(link.Terminal()->m_rst_needed, 0);
        EXPECT_EQ(link.Terminal()->m_rmt_Va, 1051u);
        EXPECT_DOUBLE_EQ(link.Terminal()->m_rate_weight, 0.0);
        EXPECT_EQ(link.Terminal()->m_client_retx_buffer_size, 32240u);
        EXPECT_EQ(link.Terminal()->m_stall_timer.m_kind, uint32_t{SpoofTimer::kReap});
        ASSERT_TRUE(link.pair.Remote().PushUp(DegenerateAck(link, 1101, 64480)));
        EXPECT_DOUBLE_EQ(link.Terminal()->m_rate_weight, 2.0);
        EXPECT_EQ(link.Terminal()->m_client_retx_buffer_size, 400000u + 32240u);
        EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::RxCompressedAck), 2);
    }
    {
        // A duplicate while all is acknowledged answers the client; kind 1
        // asks for the probe form.
        Link link;
        ASSERT_TRUE(link.Open());
        link.ToClient();
        ASSERT_TRUE(link.pair.Remote().PushUp(DegenerateAck(link, 1001, 32240, 1)));
        const std::vector<Seen> got = link.ToClient();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Seq(), 70000u);
        EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::FwdKeepaliveToLocal), 1);
    }
}

}  // namespace
}  // namespace Morvane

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
using Testing::Hex;
using Testing::Link;
using Testing::Numbered;
using Testing::Seen;
using Testing::Segment;

// ---- cutting a queued segment

struct Piece {
    uint32_t seq;
    uint8_t flags;
    uint32_t payload;
};

std::vector<Piece> PiecesOf(const MssgQueue& queue) {
    std::vector<Piece> pieces;
    for (MssgBuf* b = queue.First(); b != nullptr; b = queue.Next(b)) {
        const uint8_t* ip = b->Data() + 4;
        EXPECT_EQ(Testing::IpChecksumOf(ip), LoadBe16(ip + 10));
        EXPECT_EQ(b->m_length, 4u + LoadBe16(ip + 2));
        pieces.push_back({LoadBe32(ip + 24), ip[33], LoadBe16(ip + 2) - 40u});
    }
    return pieces;
}

TEST(SpoofChop, ASegmentIsCutInPlaceAndTheSeventhPieceTakesTheRest) {
    struct Case {
        const char* what;
        uint8_t flags;
        uint32_t length;
        uint32_t size;
        std::vector<uint32_t> lengths;
    };
    const Case cases[] = {
        {"1460 bytes at 536", Testing::kAck, 1460, 536, {536, 536, 388}},
        {"an exact multiple", Testing::kAck, 1000, 500, {500, 500}},
        {"no cut needed", Testing::kAck, 500, 500, {500}},
        {"more than seven pieces' worth",
         Testing::kAck,
         1460,
         100,
         {100, 100, 100, 100, 100, 100, 860}},
        {"SYN on the first piece only, FIN on the last",
         Testing::kSyn | Testing::kFin,
         30,
         10,
         {10, 10, 10}},
    };
    for (const Case& c : cases) {
        MssgQueue queue("test");
        Segment before;
        before.flags = Testing::kAck;
        before.seq = 1;
        before.payload = {9};
        Segment cut;
        cut.flags = c.flags;
        cut.seq = 5000;
        cut.payload = Numbered(c.length);
        Segment after = before;
        after.seq = 99999;
        queue.PushBack(before.Buffer());
        MssgBuf* buffer = queue.PushBack(cut.Buffer());
        queue.PushBack(after.Buffer());
        Morvane::string error;
        MssgBuf* first = nullptr;
        uint32_t pieces = 0;
        ASSERT_TRUE(ChopTcpPacket("test chop", buffer, c.size, &queue, &error, 6, &first, &pieces))
            << c.what;
        EXPECT_EQ(pieces, c.lengths.size()) << c.what;
        const std::vector<Piece> got = PiecesOf(queue);
        ASSERT_EQ(got.size(), c.lengths.size() + 2) << c.what;
        EXPECT_EQ(got.front().seq, 1u) << c.what;
        EXPECT_EQ(got.back().seq, 99999u) << c.what;
        EXPECT_EQ(first, queue.Next(queue.First())) << c.what;
        uint32_t seq = 5000;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            const Piece& p = got[i + 1];
            EXPECT_EQ(p.payload, c.lengths[i]) << c.what << " " << i;
            EXPECT_EQ(p.seq, seq) << c.what << " " << i;
            const bool syn = i == 0 && (c.flags & Testing::kSyn);
            const bool fin = i + 1 == c.lengths.size() && (c.flags & Testing::kFin);
            EXPECT_EQ(p.flags & Testing::kSyn, syn ? Testing::kSyn : 0) << c.what << " " << i;
            EXPECT_EQ(p.flags & Testing::kFin, fin ? Testing::kFin : 0) << c.what << " " << i;
            seq += p.payload + (syn ? 1 : 0) + (fin ? 1 : 0);
        }
        while (MssgBuf* b = queue.First()) MssgBuf::Release(queue.Remove(b), "test");
    }
}

TEST(SpoofChop, APieceByHand) {
    MssgQueue queue("test");
    Segment cut;
    cut.flags = Testing::kAck | Testing::kPsh;
    cut.seq = 0x01020304;
    cut.ack = 0x0a0b0c0d;
    cut.payload = Numbered(12);
    MssgBuf* buffer = queue.PushBack(cut.Buffer());
    Morvane::string error;
    MssgBuf* first = nullptr;
    uint32_t pieces = 0;
    ASSERT_TRUE(ChopTcpPacket("test chop", buffer, 8, &queue, &error, 6, &first, &pieces));
    ASSERT_EQ(pieces, 2u);
    Bytes second = Testing::DataOf(queue.Last());
    // Total length 44, a fresh header checksum (0x6ec1 here), sequence + 8,
    // the TCP checksum left to the sender.
    const Bytes expected = {0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x40, 0x00,
                            0x40, 0x06, 0x6e, 0xc1, 0x0a, 0x00, 0x00, 0x02, 0xc0, 0x00, 0x02, 0x09,
                            0x0f, 0xa0, 0x00, 0x50, 0x01, 0x02, 0x03, 0x0c, 0x0a, 0x0b, 0x0c, 0x0d,
                            0x50, 0x18, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0x0a, 0x0b};
    second[40] = second[41] = 0;
    EXPECT_EQ(Hex(second), Hex(expected));
    EXPECT_EQ(Testing::IpChecksumOf(second.data() + 4), LoadBe16(second.data() + 14));
    while (MssgBuf* b = queue.First()) MssgBuf::Release(queue.Remove(b), "test");
}

TEST(SpoofChop, FailuresSayWhy) {
    const uint32_t outstanding = Testing::Outstanding();
    MssgQueue queue("test");
    Segment cut;
    cut.payload = Numbered(10);
    Morvane::string error;
    MssgBuf* first = nullptr;
    uint32_t pieces = 0;
    EXPECT_FALSE(
        ChopTcpPacket("t", queue.PushBack(cut.Buffer()), 0, &queue, &error, 6, &first, &pieces));
    EXPECT_STREQ(error.c_str(), "cannot chop to size less than 1 byte");
    MssgBuf* bad = queue.PushBack(cut.Buffer());
    bad->m_length = 30;  // the headers are longer than what is left
    EXPECT_FALSE(ChopTcpPacket("t", bad, 4, &queue, &error, 6, &first, &pieces));
    EXPECT_STREQ(error.c_str(), "Invalid IP Packet: MssgBufLength:30, IP+TCPHeaderLength:20");
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(Testing::Outstanding(), outstanding);
}

// ---- the retransmission queue of a connection

// The table's first retransmission time; the IP instance's own default,
// from the global set, is 5 ms.
const char* const kSecond = "[SPOOF]\nspoof_passthru=0\nspoof_timeout=1000\n";

TEST(SpoofRetx, AFarSegmentLongerThanThePathMtuReachesTheClientInPieces) {
    Link link;
    ASSERT_TRUE(link.Open());
    link.Terminal()->m_tx_mtu = 576;
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(1460))));
    link.pair.Settle();
    const std::vector<Seen> got = link.ToClient();
    ASSERT_EQ(got.size(), 3u);
    const uint32_t lengths[] = {536, 536, 388};
    uint32_t seq = 70001;
    Bytes joined;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].Seq(), seq) << i;
        EXPECT_EQ(got[i].Payload().size(), lengths[i]) << i;
        EXPECT_LE(got[i].b.size() - 4, 576u) << i;
        seq += lengths[i];
        const Bytes p = got[i].Payload();
        joined.insert(joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ(joined, Numbered(1460));
    SpoofSession* session = link.Terminal();
    EXPECT_EQ(session->m_retx_queue.Count(), 3u);
    EXPECT_EQ(session->m_retx_packets, 3u);
    EXPECT_EQ(link.pair.Remote().RetransmittedPackets(), 3u);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::NumPacketsMtuChopped), 1);
    // The client's acknowledgement of everything empties the queue.
    ASSERT_TRUE(link.FromClient(link.Client(1001, 71461, Testing::kAck)));
    EXPECT_TRUE(session->m_retx_queue.IsEmpty());
    EXPECT_EQ(session->m_retx_packets, 0u);
    EXPECT_EQ(session->m_retx_bytes, 0u);
    EXPECT_EQ(link.pair.Remote().RetransmittedPackets(), 0u);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::TotalReTxPackets), 0);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofRetx, TheBackOffRows) {
    struct Case {
        const char* options;
        bool up;
        std::vector<uint32_t> intervals;
    };
    const Case cases[] = {
        {"[SPOOF]\nspoof_passthru=0\n", false, {3000, 6000, 9000, 21000, 45000, 93000}},
        {kSecond, true, {1000, 2000, 4000, 8000, 16000, 32000}},
        {"[SPOOF]\nspoof_passthru=0\n", true, {5, 2000, 4000, 8000, 16000, 32000}},
        {"[SPOOF]\nspoof_passthru=0\nspoof_retx_timer_div=4\nspoof_timeout=1000\n",
         true,
         {1000, 500, 1000, 2000, 4000, 8000}},
        {"[SPOOF]\nspoof_passthru=0\nspoof_retx_timer_div=4\nspoof_timeout=700\n",
         true,
         {700, 500, 1000, 2000, 4000, 8000}},
        {"[SPOOF]\nspoof_passthru=0\nspoof_retx_timer_div=4\n",
         false,
         {3000, 6000, 9000, 21000, 45000, 93000}},
    };
    for (const Case& c : cases) {
        Link link(c.options);
        SpoofSession* session = Testing::SessionOf(link.pair.Remote(), Segment());
        session->m_con_up_local = c.up;
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(link.pair.Remote().RetxInterval(session, i), c.intervals[i])
                << c.options << " " << i;
    }
}

TEST(SpoofRetx, AnUnacknowledgedSegmentIsSentAgainOnTheBackOffUntilTheRetryLimit) {
    Link link(kSecond);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(100))));
    link.pair.Settle();
    ASSERT_EQ(link.ToClient().size(), 1u);  // lost on the LAN, say
    const uint32_t crossed = link.pair.m_hub_sat.m_offered;
    const uint32_t waits[] = {1000, 2000, 4000, 8000, 16000};
    for (uint32_t wait : waits) {
        link.pair.Advance(wait - 1);
        EXPECT_TRUE(link.ToClient().empty()) << wait;
        link.pair.Advance(1);
        const std::vector<Seen> again = link.ToClient();
        ASSERT_EQ(again.size(), 1u) << wait;
        EXPECT_EQ(again[0].Seq(), 70001u);
        EXPECT_EQ(again[0].Payload(), Numbered(100));
    }
    // Repaired here: nothing more crossed the satellite.
    EXPECT_EQ(link.pair.m_hub_sat.m_offered, crossed);
    EXPECT_EQ(link.Terminal()->m_cwnd, 1460);  // dropped to the MSS at the first
    link.pair.Advance(32000);
    SpoofSession* session = link.Terminal();
    EXPECT_EQ(session->m_rst_needed, 1);
    EXPECT_STREQ(session->m_reset_reason, "Retry limit reached");
    EXPECT_STREQ(session->m_reset_cause.c_str(),
                 "Retry limit reached:(26) m_Va = 70001, m_Ns = 70101, m_retx.size = 1\n");
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::RetxLimitExceeded), 1);
    const std::vector<Seen> reset = link.ToClient();
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].Flags() & Testing::kRst, Testing::kRst);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofRetx, AnAcknowledgementInTimeStopsTheRetransmission) {
    Link link(kSecond);
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(100))));
    link.pair.Settle();
    link.ToClient();
    link.pair.Advance(1000);
    ASSERT_EQ(link.ToClient().size(), 1u);
    ASSERT_TRUE(link.FromClient(link.Client(1001, 70101, Testing::kAck)));
    EXPECT_EQ(link.Terminal()->m_retx_count, 0u);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::NumStopRetx), 1);
    link.pair.Advance(60000);
    for (const Seen& s : link.ToClient()) EXPECT_TRUE(s.Payload().empty());
    EXPECT_EQ(link.Terminal()->m_rst_needed, 0);
}

// A megabyte from the far host to a client of a small window that
// acknowledges each step what reached it the step before: data is always
// outstanding toward the client, yet every acknowledgement is progress, so
// nothing may be sent twice.
TEST(SpoofRetx, ALosslessTransferSendsNothingAgain) {
    Link link("[SPOOF]\nspoof_passthru=0\nspoof_timeout=1000\nspoof_rate_control_on=0\n");
    constexpr uint16_t kClientWindow = 2048;
    ASSERT_TRUE(link.Open(65535, kClientWindow));
    constexpr uint32_t kSegment = 1024;
    constexpr uint32_t kStart = 70001;
    constexpr uint32_t kEnd = kStart + (1u << 20);
    uint32_t next = kStart;                 // the far host's next byte
    uint32_t edge = kStart + 8 * kSegment;  // then the window the hub's spoofer offers
    uint32_t got = kStart;                  // the client's next expected byte
    bool owe_ack = false;
    int again = 0;
    for (int step = 0; step < 20000 && got != kEnd; ++step) {
        if (owe_ack) {
            Segment ack = link.Client(1001, got, Testing::kAck);
            ack.window = kClientWindow;
            ASSERT_TRUE(link.FromClient(ack));
            owe_ack = false;
        }
        for (const Seen& s : link.ToFar())
            if ((s.Flags() & Testing::kAck) != 0) edge = s.Ack() + s.Window();
        while (next != kEnd && edge - (next + kSegment) < (1u << 30)) {
            Segment data = link.Far(next, 1001, Testing::kAck, Numbered(kSegment, uint8_t(next)));
            data.window = 65535;
            ASSERT_TRUE(link.FromFar(data)) << next;
            next += kSegment;
        }
        link.pair.Settle();
        for (const Seen& s : link.ToClient()) {
            const Bytes payload = s.Payload();
            if (payload.empty()) continue;
            if (s.Seq() != got) {
                ++again;
                continue;
            }
            ASSERT_EQ(payload, Numbered(payload.size(), uint8_t(got)));
            got += static_cast<uint32_t>(payload.size());
            owe_ack = true;
        }
        link.pair.Advance(10);
    }
    EXPECT_EQ(got, kEnd);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofRetx, AZeroWindowIsProbedThreeTimesThenTheSessionIsReset) {
    Link link(kSecond);
    ASSERT_TRUE(link.Open());
    Segment shut = link.Client(1001, 70001, Testing::kAck);
    shut.window = 0;
    ASSERT_TRUE(link.FromClient(shut));
    link.ToClient();
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(100))));
    link.pair.Settle();
    EXPECT_TRUE(link.ToClient().empty());
    SpoofSession* session = link.Terminal();
    EXPECT_EQ(session->m_retx_count, 2u);
    const uint32_t waits[] = {4000, 8000, 16000};
    for (uint32_t wait : waits) {
        link.pair.Advance(wait - 1);
        EXPECT_TRUE(link.ToClient().empty()) << wait;
        link.pair.Advance(1);
        const std::vector<Seen> probe = link.ToClient();
        ASSERT_EQ(probe.size(), 1u) << wait;
        // A forced keepalive: one below what the client expects, no data.
        EXPECT_EQ(probe[0].Seq(), 70000u) << wait;
        EXPECT_TRUE(probe[0].Payload().empty()) << wait;
    }
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::NumClientZeroWindow), 3);
    link.pair.Advance(32000);
    EXPECT_EQ(session->m_rst_needed, 1);
    EXPECT_STREQ(session->m_reset_reason, "Retry limit reached");
}

TEST(SpoofRetx, AClientWindowOfZeroKeepsTheCountAtTwo) {
    Link link;
    ASSERT_TRUE(link.Open());
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(100))));
    link.pair.Settle();
    link.Terminal()->m_retx_count = 4;
    Segment dup = link.Client(1001, 70001, Testing::kAck);
    dup.window = 0;
    ASSERT_TRUE(link.FromClient(dup));
    EXPECT_EQ(link.Terminal()->m_retx_count, 2u);
    dup.window = 10;
    ASSERT_TRUE(link.FromClient(dup));
    EXPECT_EQ(link.Terminal()->m_retx_count, 0u);
}

TEST(SpoofRetx, ASegmentBeyondTheWindowWaitsThenChopModeSendsWindowSizedPieces) {
    Link link(kSecond);
    ASSERT_TRUE(link.Open());
    Segment narrow = link.Client(1001, 70001, Testing::kAck);
    narrow.window = 600;
    ASSERT_TRUE(link.FromClient(narrow));
    link.ToClient();
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(1000))));
    link.pair.Settle();
    EXPECT_TRUE(link.ToClient().empty());
    SpoofSession* session = link.Terminal();
    EXPECT_EQ(session->m_retx_timer.m_kind, uint32_t{SpoofTimer::kChop});
    link.pair.Advance(999);
    EXPECT_TRUE(link.ToClient().empty());
    link.pair.Advance(1);
    EXPECT_EQ(session->m_chop_mode, 1);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::ChopModeEntered), 1);
    std::vector<Seen> got = link.ToClient();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Seq(), 70001u);
    EXPECT_EQ(got[0].Payload(), Numbered(600));
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::NumPacketsChopped), 1);
    narrow.ack = 70601;
    ASSERT_TRUE(link.FromClient(narrow));
    got = link.ToClient();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().Seq(), 70601u);
    EXPECT_EQ(got.back().Payload(), Numbered(400, 600 % 256));
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofRetx, FarDataBeforeTheClientsHandshakeWaitsForIt) {
    Link link;
    ASSERT_TRUE(link.FromClient(link.Client(1000, 0, Testing::kSyn)));
    link.pair.Settle();
    ASSERT_TRUE(link.FromFar(link.Far(70000, 1001, Testing::kSyn | Testing::kAck)));
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(50))));
    link.pair.Settle();
    std::vector<Seen> got = link.ToClient();
    ASSERT_EQ(got.size(), 1u);  // the SYN-ACK only
    EXPECT_EQ(got[0].Flags(), Testing::kSyn | Testing::kAck);
    SpoofSession* session = link.Terminal();
    ASSERT_NE(session->m_next_send, nullptr);
    ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck)));
    got = link.ToClient();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Seq(), 70001u);
    EXPECT_EQ(got[0].Payload(), Numbered(50));
    EXPECT_EQ(session->m_next_send, nullptr);
}

TEST(SpoofRetx, AdmissionAndOrder) {
    struct Case {
        const char* what;
        uint32_t total;      // the manager's retransmission total beforehand
        uint32_t queued;     // segments already on the session's queue
        uint32_t seq;        // of the far host's segment
        int low_memory;      // LowMemoryCount
        int out_of_order;    // RxOutOfOrder
        const char* reason;  // of the session's reset; null: taken
    };
    const Case cases[] = {
        {"taken", 0, 0, 70001, 0, 0, nullptr},
        {"many in all but few here", 50001, 0, 70001, 0, 0, nullptr},
        {"many in all and many here", 50001, 2001, 70001, 1, 0, "Failed to Retx Buffer"},
        {"beyond the absolute limit", 60001, 0, 70001, 0, 0, "Failed to Retx Buffer"},
        {"out of order", 0, 0, 70002, 0, 1, "Failed to Retx Buffer"},
    };
    for (const Case& c : cases) {
        Link link;
        ASSERT_TRUE(link.Open());
        SpoofSession* session = link.Terminal();
        link.pair.Remote().RetransmittedPackets() = c.total;
        // Held segments the admission counts (acknowledged-looking, never sent).
        for (uint32_t i = 0; i < c.queued; ++i) {
            Segment held = link.Far(70001, 1001, Testing::kAck);
            session->m_retx_queue.PushBack(held.Buffer());
        }
        // The hub's segment as it crosses, under the hub's CID.
        Segment from_peer = link.Far(c.seq, 1001, Testing::kAck, {1});
        from_peer.checksum_field = static_cast<int32_t>(link.Hub()->m_tx_cid);
        MssgBuf* buffer = from_peer.Buffer();
        if (!link.pair.Remote().PushUp(buffer)) MssgBuf::Release(buffer, "test");
        EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::LowMemoryCount), c.low_memory) << c.what;
        EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::RxOutOfOrder), c.out_of_order) << c.what;
        if (c.reason == nullptr) {
            EXPECT_EQ(session->m_rst_needed, 0) << c.what;
        } else {
            EXPECT_STREQ(session->m_reset_reason, c.reason) << c.what;
        }
        if (c.out_of_order) {
            EXPECT_STREQ(session->m_reset_cause.c_str(),
                         "Failed to RetxBuffer:(15) cause = SPOOF WARNING rx'd packet from remote "
                         "out of order! m_queue (wanted=70001, got=70002)")
                << c.what;
        }
        link.pair.Remote().RetransmittedPackets() = 0;
    }
}

}  // namespace
}  // namespace Morvane

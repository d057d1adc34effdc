#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/testing/spoof_link.h"
#include "accel/testing/udp_pair.h"
#include "accel/udp/udp_session_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Cat;
using Testing::Datagram;
using Testing::Hex;
using Testing::RecordingWritable;
using Testing::UdpPair;
using Testing::UdpValid;

TEST(DeltaCodeTest, BytesAndRoundTrips) {
    struct Case {
        int32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x80}},
        {200, {0x80, 0xC8}},
        {16383, {0xBF, 0xFF}},
        {16384, {0xC0, 0x40, 0x00}},
        {65535, {0xC0, 0xFF, 0xFF}},
        {4194303, {0xFF, 0xFF, 0xFF}},
        {-1, {0x80, 0x7F}},
        {-11, {0x80, 0x75}},
        {-128, {0x80, 0x00}},
        {-129, {0xC0, 0x3F, 0x7F}},
        {-16384, {0xC0, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uint8_t out[3] = {};
        const int n = DeltaEncode(c.value, out);
        EXPECT_EQ(Bytes(out, out + n), c.bytes);
        int32_t back = 12345;
        EXPECT_EQ(DeltaDecode(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &back), n);
        EXPECT_EQ(back, c.value);
        // Cut inside the code: nothing read.
        EXPECT_EQ(DeltaDecode(c.bytes.data(), static_cast<uint32_t>(c.bytes.size() - 1), &back), 0);
    }
    uint8_t out[3];
    EXPECT_EQ(DeltaEncode(-16385, out), 0);
    EXPECT_EQ(DeltaEncode(4194304, out), 0);
    EXPECT_EQ(DeltaEncode(-65535, out), 0);
}

// Datagrams of one flow with identifications 100, 101, ... and what leaves
// the remote for each.
struct Flow {
    explicit Flow(const char* options = "[UDP]\npassthru=0\n") : pair(options) {}
    Bytes Send(Datagram d) {
        last = d;
        pair.m_remote_sat.Clear();
        EXPECT_TRUE(pair.FromRemoteLan(d));
        const std::vector<Bytes> hop = pair.OnHopToHub();
        return hop.size() == 1 ? hop[0] : Bytes();
    }
    // Sends and delivers; what the hub's LAN host got.
    Bytes Cross(const Datagram& d) {
        pair.m_hub_lan.Clear();
        Send(d);
        pair.DeliverToHub();
        return pair.m_hub_lan.Only();
    }
    UdpPair pair;
    Datagram last;
};

Datagram WithId(uint16_t id, bool checksum = true) {
    Datagram d;
    d.id = id;
    d.checksum = checksum;
    return d;
}

// Full header, then compressed packets with and without the checksum and
// with each length of the identification delta, byte for byte.
TEST(UdpHdrCompSessionTest, WireForms) {
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum);
        Flow flow;
        Datagram first = WithId(100, checksum);
        const Bytes sent = first.Wire();
        Bytes full = sent;
        full[4] = 0xB5;
        full[28] = 0x00;  // CID word: sequence 0, CID 1
        full[29] = 0x01;
        EXPECT_EQ(Hex(flow.Send(first)), Hex(full));
        struct Step {
            uint16_t id;
            Bytes delta;
        };
        const Step steps[] = {
            {101, {0x01}}, {90, {0x80, 0x75}}, {290, {0x80, 0xC8}}, {20290, {0xC0, 0x4E, 0x20}}};
        uint8_t seq = 1;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.id);
            Datagram d = WithId(step.id, checksum);
            const Bytes wire = d.Wire();
            Bytes header = {0x00, 0x05, 0x00, 0x00, 0x90, static_cast<uint8_t>(seq << 5),
                            0x01, 0x00};
            if (checksum) header.insert(header.end(), wire.begin() + 30, wire.begin() + 32);
            header.insert(header.end(), step.delta.begin(), step.delta.end());
            while ((header.size() - 4) % 4 != 0) header.push_back(0);
            EXPECT_EQ(Hex(flow.Send(d)), Hex(Cat({header, d.payload})));
            ++seq;
        }
        // Delivered in turn, the hub's host gets each datagram as it was sent.
        Flow again;
        for (uint16_t id : {100, 101, 90, 290, 20290}) {
            const Datagram d = WithId(id, checksum);
            const Bytes got = again.Cross(d);
            EXPECT_EQ(Hex(got), Hex(d.Wire()));
            EXPECT_TRUE(UdpValid(got));
        }
    }
}

// Packets 1 to 18 of a flow: full, 16 compressed, full again; each rebuilt
// exactly; then the other limits and changes that force a full header.
TEST(UdpHdrCompSessionTest, FullHeaderCycleAndForcedFullHeaders) {
    Flow flow;
    for (int i = 0; i < 18; ++i) {
        Datagram d = WithId(static_cast<uint16_t>(100 + i));
        d.payload.assign(30, static_cast<uint8_t>(i));
        const Bytes got = flow.Cross(d);
        EXPECT_EQ(Hex(got), Hex(d.Wire())) << i;
        EXPECT_TRUE(UdpValid(got));
    }
    UdpSessionMgr& remote = flow.pair.Remote();
    EXPECT_EQ(UdpPair::Counter(remote, UdpSessionMgr::TxUdpCompressed), 16);
    EXPECT_EQ(UdpPair::Counter(remote, UdpSessionMgr::TxUdpFullHeaderForced), 2);
    EXPECT_EQ(UdpPair::Counter(flow.pair.Hub(), UdpSessionMgr::RxUdpFullHeader), 2);
    EXPECT_EQ(UdpPair::Counter(flow.pair.Hub(), UdpSessionMgr::RxUdpCompressed), 16);

    struct Case {
        const char* name;
        Datagram next;
        uint32_t advance_ms;
        int forced;  // TxUdpFullHeaderForced added
    };
    const Case cases[] = {
        {"delta -20000", WithId(10018), 0, 2},
        {"checksum dropped", WithId(30019, false), 0, 2},
        {"max_fullheader_ms passed", WithId(30019), 10001, 1},
        {"within max_fullheader_ms", WithId(30019), 10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flow f;
        f.Cross(WithId(30000));
        f.Cross(WithId(30018));
        f.pair.m_clock.AdvanceMs(c.advance_ms);
        const int32_t before =
            UdpPair::Counter(f.pair.Remote(), UdpSessionMgr::TxUdpFullHeaderForced);
        const Bytes got = f.Cross(c.next);
        EXPECT_EQ(f.pair.OnHopToHub().size(), 0u);
        EXPECT_EQ(UdpPair::Counter(f.pair.Remote(), UdpSessionMgr::TxUdpFullHeaderForced) - before,
                  c.forced);
        EXPECT_EQ(Hex(got), Hex(c.next.Wire()));
    }
    Flow forced("[UDP]\npassthru=0\nforce_udp_fullheader=1\n");
    for (uint16_t id = 100; id < 104; ++id) EXPECT_EQ(forced.Send(WithId(id))[4], 0xB5);
}

// The reply direction of a flow the far side opened starts with a full
// header, whatever its checksums: the far side knows no context before one.
TEST(UdpHdrCompSessionTest, ReplyOfARemoteFlowStartsWithAFullHeader) {
    Flow flow;
    flow.Cross(WithId(100, false));
    Datagram reply = WithId(7, false).Reply();
    ASSERT_TRUE(flow.pair.FromHubLan(reply));
    ASSERT_EQ(flow.pair.m_hub_sat.Held().size(), 1u);
    EXPECT_EQ(flow.pair.m_hub_sat.Held()[0][4], 0xB5);
    flow.pair.DeliverToRemote();
    EXPECT_EQ(flow.pair.m_remote_lan.Only(), reply.Wire());
}

// The hub's side of the window: packets of one flow, cut at the remote and
// handed over in the order of a case; what the hub's host gets, in order,
// and the counters.
struct Window {
    Window() {
        // Packet 0 is the full header; 1.. are compressed with sequences 1..
        for (int i = 0; i < 12; ++i) {
            Datagram d = WithId(static_cast<uint16_t>(100 + i));
            d.payload.assign(20, static_cast<uint8_t>(i));
            flow.pair.FromRemoteLan(d);
        }
        packets = flow.pair.OnHopToHub();
        flow.pair.m_remote_sat.Clear();
        Offer(0);
        flow.pair.m_hub_lan.Clear();
    }
    void Offer(int i) { UdpPair::Inject(flow.pair.Hub(), packets[static_cast<size_t>(i)], 7); }
    // The packet numbers the host got, from their payloads. (After a loss the
    // rebuilt identifications lag: each delta is to the packet sent before.)
    std::vector<int> Got() {
        std::vector<int> got;
        for (const Bytes& b : flow.pair.m_hub_lan.Packets()) {
            EXPECT_TRUE(UdpValid(b));
            got.push_back(b[32]);
        }
        return got;
    }
    // Leaked, less what waits in the window.
    int32_t Leaked() {
        int32_t waiting = 0;
        for (MssgBuf* slot : Session()->m_slots) waiting += slot != nullptr;
        return flow.pair.Leaked() - waiting;
    }
    int32_t Count(int counter) { return UdpPair::Counter(flow.pair.Hub(), counter); }
    UdpSession* Session() { return flow.pair.Hub().Sessions().First()->m_value; }

    Flow flow;
    std::vector<Bytes> packets;
};

TEST(UdpSessionTest, ReorderWindow) {
    struct Case {
        const char* name;
        std::vector<int> offered;  // packet numbers; sequence = number mod 8
        std::vector<int> got;
        int oos, lost, accepted, collision;
        int expected_after;
    };
    const Case cases[] = {
        {"in order", {1, 2, 3}, {1, 2, 3}, 0, 0, 0, 0, 4},
        {"one swapped", {1, 3, 2}, {1, 2, 3}, 1, 0, 0, 0, 4},
        {"far ahead: gives up and waits", {6}, {}, 1, 1, 0, 0, 3},
        {"held, then far ahead", {2, 6}, {2}, 2, 0, 1, 0, 3},
        {"first lost", {2, 3, 4, 5}, {2, 3, 4, 5}, 4, 0, 4, 0, 6},
        {"collision while waiting", {3, 3, 2, 1}, {1, 2, 3}, 2, 0, 0, 1, 4},
        {"wrap", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (int i : c.offered) w.Offer(i);
        EXPECT_EQ(w.Got(), c.got);
        EXPECT_EQ(w.Count(UdpSessionMgr::num_oos), c.oos);
        EXPECT_EQ(w.Count(UdpSessionMgr::num_lost), c.lost);
        EXPECT_EQ(w.Count(UdpSessionMgr::num_accepted_oos), c.accepted);
        EXPECT_EQ(w.Count(UdpSessionMgr::num_collision_oos), c.collision);
        EXPECT_EQ(w.Session()->m_rx_seq_in_cid, c.expected_after);
        EXPECT_EQ(w.Leaked(), 0);
    }
}

// Packets waiting in the window when a full header of a new context moves
// the expected sequence go back to the pool; so do those still waiting
// when the session ends.
TEST(UdpSessionTest, WaitingPacketsAreReleasedNotLost) {
    const uint32_t before = Testing::Outstanding();
    {
        Window w;
        w.Offer(2);
        w.Offer(3);
        EXPECT_EQ(w.Got(), std::vector<int>{});
        // The far side starts over on another CID: its full header comes
        // through the entry and resets the numbering.
        Bytes restart = w.packets[0];
        StoreBe16(restart.data() + 28, CidWord(5, 9));
        UdpPair::Inject(w.flow.pair.Hub(), restart, 7);
        EXPECT_EQ(w.Got(), std::vector<int>{0});
        EXPECT_EQ(w.Session()->m_rx_seq_in_cid, 6);
        for (MssgBuf* slot : w.Session()->m_slots) EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(w.flow.pair.Leaked(), 0);
        Bytes ahead = w.packets[5];  // held in the new numbering, released with the session
        StoreBe16(ahead.data() + 5, CidWord(7, 9));
        UdpPair::Inject(w.flow.pair.Hub(), ahead, 7);
        EXPECT_NE(w.Session()->m_slots[7], nullptr);
        w.flow.pair.Advance(60000);
        EXPECT_TRUE(w.flow.pair.Hub().Sessions().IsEmpty());
        EXPECT_EQ(w.flow.pair.Leaked(), 0);
    }
    EXPECT_EQ(Testing::Outstanding(), before);
}

TEST(UdpHdrCompSessionTest, DamagedOrCutCompressedPacketsAreDropped) {
    Window w;
    Bytes bad_sum = w.packets[1];
    bad_sum.back() ^= 0x55;
    const int32_t failed = w.Count(UdpSessionMgr::FailedToReconstitute);
    UdpPair::Inject(w.flow.pair.Hub(), bad_sum, 7);
    EXPECT_EQ(w.Got(), std::vector<int>{});
    EXPECT_EQ(w.Count(UdpSessionMgr::FailedToReconstitute), failed + 1);
    EXPECT_EQ(w.Count(UdpSessionMgr::RemoteChecksumFailed), 1);
    // Cut inside the checksum and inside the delta: dropped as unrebuildable.
    for (int i : {2, 3}) {
        Bytes cut = w.packets[static_cast<size_t>(i)];
        cut.resize(static_cast<size_t>(7 + i));
        UdpPair::Inject(w.flow.pair.Hub(), cut, 7);
    }
    EXPECT_EQ(w.Count(UdpSessionMgr::FailedToReconstitute), failed + 3);
    // Too little headroom to put the headers back.
    UdpPair::Inject(w.flow.pair.Hub(), w.packets[4], 7, 8);
    EXPECT_EQ(w.Count(UdpSessionMgr::FailedToReconstitute), failed + 4);
    EXPECT_EQ(w.flow.pair.Leaked(), 0);
}

// Header compression with payload compression: both forms carry a deflated
// payload and arrive whole.
TEST(UdpHdrCompSessionTest, PayloadCompressionUnderCompressedHeaders) {
    Flow flow("[UDP]\npassthru=0\npayload_comp=1\n");
    for (uint16_t id = 100; id < 103; ++id) {
        Datagram d = WithId(id);
        d.payload.assign(140, 'a');
        const Bytes hop = flow.Send(d);
        ASSERT_FALSE(hop.empty());
        EXPECT_LT(hop.size(), 100u);
        flow.pair.DeliverToHub();
        EXPECT_EQ(Hex(flow.pair.m_hub_lan.Last()), Hex(d.Wire()));
    }
    EXPECT_EQ(flow.pair.Leaked(), 0);
}

}  // namespace
}  // namespace Morvane

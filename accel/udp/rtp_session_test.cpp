#include "accel/udp/rtp_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/testing/spoof_link.h"
#include "accel/testing/udp_pair.h"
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

// A voice stream: 20-byte frames every 20 ms at 8 kHz.
struct Stream {
    explicit Stream(bool checksum = false) {
        d.rtp_on = true;
        d.checksum = checksum;
        d.payload.assign(20, 0x55);
    }
    // The next packet: sequence + 1, timestamp + 160, identification + 1.
    Datagram Next() {
        Datagram now = d;
        ++d.rtp.seq;
        d.rtp.ts += 160;
        ++d.id;
        d.payload[0] = static_cast<uint8_t>(d.payload[0] + 1);
        return now;
    }
    Datagram d;
};

struct RtpLink {
    explicit RtpLink(const char* options = "[UDP]\npassthru=0\n") : pair(options) {}
    Bytes Send(const Datagram& d) {
        pair.m_remote_sat.Clear();
        EXPECT_TRUE(pair.FromRemoteLan(d));
        const std::vector<Bytes> hop = pair.OnHopToHub();
        return hop.size() == 1 ? hop[0] : Bytes();
    }
    // Sent and delivered: what the hub's host got (empty when nothing).
    Bytes Cross(const Datagram& d) {
        pair.m_hub_lan.Clear();
        EXPECT_TRUE(pair.FromRemoteLan(d));
        pair.DeliverToHub();
        return pair.m_hub_lan.Packets().size() == 1 ? pair.m_hub_lan.Packets()[0] : Bytes();
    }
    int32_t Remote(int counter) { return UdpPair::Counter(pair.Remote(), counter); }
    int32_t Hub(int counter) { return UdpPair::Counter(pair.Hub(), counter); }
    UdpPair pair;
};

Bytes Header(std::initializer_list<uint8_t> after_prefix) {
    Bytes b = {0x00, 0x05, 0x00, 0x00};
    b.insert(b.end(), after_prefix);
    return b;
}

// A steady stream: the full header, one packet carrying the timestamp delta,
// then 8-byte headers; rebuilt byte for byte.
TEST(RtpSessionTest, SteadyStreamWireForms) {
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum);
        RtpLink link;
        Stream s(checksum);
        const Datagram p0 = s.Next();
        Bytes full = p0.Wire();
        full[4] = 0xA5;
        full[6] = full[7] = 0;  // total length: the link sequence 0
        full[28] = 0x00;        // CID word: sequence 0, CID 1
        full[29] = 0x01;
        EXPECT_EQ(Hex(link.Send(p0)), Hex(full));
        const Datagram p1 = s.Next();
        const Bytes w1 = p1.Wire();
        const Bytes sum1(w1.begin() + 30, w1.begin() + 32);
        EXPECT_EQ(
            Hex(link.Send(p1)),
            Hex(checksum ? Cat({Header({0x92, 0x20, 0x01, 0x21}), sum1, {0x80, 0xA0}, p1.payload})
                         : Cat({Header({0x92, 0x20, 0x01, 0x21, 0x80, 0xA0, 0, 0}), p1.payload})));
        const Datagram p2 = s.Next();
        const Bytes w2 = p2.Wire();
        const Bytes sum2(w2.begin() + 30, w2.begin() + 32);
        EXPECT_EQ(Hex(link.Send(p2)),
                  Hex(checksum ? Cat({Header({0x92, 0x40, 0x01, 0x02}), sum2, {0, 0}, p2.payload})
                               : Cat({Header({0x92, 0x40, 0x01, 0x02}), p2.payload})));

        RtpLink again;
        Stream t(checksum);
        for (int i = 0; i < 40; ++i) {
            const Datagram d = t.Next();
            const Bytes got = again.Cross(d);
            ASSERT_EQ(Hex(got), Hex(d.Wire())) << i;
            EXPECT_TRUE(UdpValid(got));
        }
        // Full headers at 0, 17 and 34.
        EXPECT_EQ(again.Remote(UdpSessionMgr::TxRtpCompressed), 37);
        EXPECT_EQ(again.Remote(UdpSessionMgr::TxRtpFullHeaderForced), 3);
        EXPECT_EQ(again.Hub(UdpSessionMgr::RxRtpFullHeader), 3);
        EXPECT_EQ(again.Hub(UdpSessionMgr::RxRtpCompressed), 37);
        EXPECT_EQ(again.Hub(UdpSessionMgr::FailedToReconstitute), 0);
        EXPECT_EQ(again.pair.Leaked(), 0);
    }
}

// The flags of the 0x92 form, one change at a time after a full header
// (which leaves the identification delta 1 and the timestamp delta 0).
TEST(RtpSessionTest, FlagForms) {
    struct Case {
        const char* name;
        bool marker;
        int ds, di;
        uint32_t dt;
        bool checksum;
        Bytes after_cid;  // byte 7 on
    };
    const Case cases[] = {
        {"none", false, 1, 1, 0, false, {0x01}},
        {"M", true, 1, 1, 0, false, {0x81}},
        {"S", false, 2, 1, 0, false, {0x41, 0x02, 0, 0, 0}},
        {"I", false, 1, 3, 0, false, {0x11, 0x03, 0, 0, 0}},
        {"T", false, 1, 1, 160, false, {0x21, 0x80, 0xA0, 0, 0}},
        {"S, T and I", false, 2, 3, 160, false, {0x71, 0x03, 0x02, 0x80, 0xA0}},
        {"M, S, T and I", true, 2, 3, 160, false, {0xF1, 0xF0, 0x03, 0x02, 0x80, 0xA0, 0, 0, 0}},
        {"M, S, T and I with the checksum",
         true,
         2,
         3,
         160,
         true,
         {0xF1, 0xCC, 0xCC, 0xF0, 0x03, 0x02, 0x80, 0xA0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpLink link;
        Stream s(c.checksum);
        link.Cross(s.Next());
        Datagram d = s.d;
        d.rtp.marker = c.marker;
        d.rtp.seq = static_cast<uint16_t>(d.rtp.seq - 1 + c.ds);
        d.rtp.ts = d.rtp.ts - 160 + c.dt;
        d.id = static_cast<uint16_t>(d.id - 1 + c.di);
        Bytes want = Cat({Header({0x92, 0x20, 0x01}), c.after_cid, d.payload});
        if (c.checksum) {
            const Bytes wire = d.Wire();
            want[8] = wire[30];
            want[9] = wire[31];
        }
        EXPECT_EQ(Hex(link.Send(d)), Hex(want));
        link.pair.DeliverToHub();
        EXPECT_EQ(Hex(link.pair.m_hub_lan.Last()), Hex(d.Wire()));
    }
}

// What forces a full header in mid-stream, and what does not.
TEST(RtpSessionTest, ForcedFullHeaders) {
    struct Case {
        const char* name;
        void (*change)(Datagram& d);
        uint8_t first_byte;  // of the packet on the hop
        int forced;
    };
    const Case cases[] = {
        {"nothing", [](Datagram&) {}, 0x92, 0},
        {"sequence wrap", [](Datagram& d) { d.rtp.seq = 0; }, 0xA5, 2},
        {"sequence one back", [](Datagram& d) { d.rtp.seq = static_cast<uint16_t>(d.rtp.seq - 2); },
         0x92, 0},
        {"payload type", [](Datagram& d) { d.rtp.pt = 8; }, 0xA5, 2},
        {"padding bit", [](Datagram& d) { d.rtp.padding = true; }, 0xA5, 2},
        {"checksum", [](Datagram& d) { d.checksum = true; }, 0xA5, 2},
        {"timestamp jump", [](Datagram& d) { d.rtp.ts += 5000000; }, 0xA5, 2},
        {"marker and a CSRC",
         [](Datagram& d) {
             d.rtp.marker = true;
             d.rtp.csrc = {9};
         },
         0x92, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpLink link;
        Stream s;
        s.d.rtp.seq = 65533;
        link.Cross(s.Next());
        link.Cross(s.Next());
        Datagram d = s.Next();
        c.change(d);
        const int32_t before = link.Remote(UdpSessionMgr::TxRtpFullHeaderForced);
        const Bytes hop = link.Send(d);
        ASSERT_GT(hop.size(), 4u);
        EXPECT_EQ(hop[4], c.first_byte);
        EXPECT_EQ(link.Remote(UdpSessionMgr::TxRtpFullHeaderForced) - before, c.forced);
        link.pair.DeliverToHub();
        EXPECT_EQ(Hex(link.pair.m_hub_lan.Last()), Hex(d.Wire()));
    }
    // The extension bit makes the flow plain UDP.
    RtpLink link;
    Stream s;
    link.Cross(s.Next());
    Datagram d = s.Next();
    d.rtp.extension = true;
    EXPECT_EQ(link.Send(d)[4], 0xB5);
}

// The CC byte and the CSRC list: with all four flags set, and with a list
// that changes at the same length; the receiver rebuilds each list.
TEST(RtpSessionTest, CsrcLists) {
    RtpLink link;
    Stream s;
    s.d.rtp.csrc = {0x0A0B0C0D, 0x01020304};
    const Datagram first = s.Next();
    EXPECT_EQ(Hex(link.Cross(first)), Hex(first.Wire()));
    // M, S, T and I all 1, the count unchanged.
    Datagram all = s.d;
    all.rtp.marker = true;
    all.rtp.seq = static_cast<uint16_t>(all.rtp.seq + 1);
    all.rtp.ts += 160;
    all.id = static_cast<uint16_t>(all.id + 1);
    EXPECT_EQ(Hex(link.Send(all)),
              Hex(Cat({Header({0x92, 0x20, 0x01, 0xF1, 0xF2, 0x02, 0x02, 0x81, 0x40, 0x0A,
                               0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04, 0,    0,    0}),
                       all.payload})));
    link.pair.DeliverToHub();
    EXPECT_EQ(Hex(link.pair.m_hub_lan.Last()), Hex(all.Wire()));
    // Another list of the same length.
    Datagram other = all;
    other.rtp.marker = false;
    ++other.rtp.seq;
    other.rtp.ts += 320;
    other.id = static_cast<uint16_t>(other.id + 2);
    other.rtp.csrc = {0x11111111, 0x22222222};
    EXPECT_EQ(Hex(link.Send(other)), Hex(Cat({Header({0x92, 0x40, 0x01, 0xF2, 0x02, 0x11, 0x11,
                                                      0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0, 0, 0}),
                                              other.payload})));
    link.pair.DeliverToHub();
    EXPECT_EQ(Hex(link.pair.m_hub_lan.Last()), Hex(other.Wire()));
    // The same list again: no CC byte; the stored list is rebuilt.
    Datagram same = other;
    ++same.rtp.seq;
    same.rtp.ts += 320;
    same.id = static_cast<uint16_t>(same.id + 2);
    EXPECT_EQ(link.Send(same).size(), 8u + same.payload.size());
    link.pair.DeliverToHub();
    EXPECT_EQ(Hex(link.pair.m_hub_lan.Last()), Hex(same.Wire()));
    // A list that grows and one that empties.
    for (std::vector<uint32_t> list : {std::vector<uint32_t>{1, 2, 3}, std::vector<uint32_t>{}}) {
        Datagram next = same;
        ++next.rtp.seq;
        next.rtp.ts += 320;
        next.id = static_cast<uint16_t>(next.id + 2);
        next.rtp.csrc = list;
        EXPECT_EQ(link.Cross(next), next.Wire());
        same = next;
    }
    EXPECT_EQ(link.Hub(UdpSessionMgr::FailedToReconstitute), 0);
}

// A lost compressed packet: everything of the session is dropped until the
// sender's next full header.
TEST(RtpSessionTest, LossDropsUntilTheNextFullHeader) {
    RtpLink link;
    RecordingWritable out;
    link.pair.Hub().Trace().AddMember(4, &out);
    Stream s;
    std::vector<Bytes> hop;
    std::vector<Bytes> sent;
    for (int i = 0; i < 20; ++i) {
        const Datagram d = s.Next();
        sent.push_back(d.Wire());
        link.pair.FromRemoteLan(d);
    }
    hop = link.pair.OnHopToHub();
    link.pair.m_remote_sat.Clear();
    ASSERT_EQ(hop[17][4], 0xA5);  // 16 compressed after the first
    for (size_t i = 0; i < hop.size(); ++i) {
        if (i == 2) continue;
        UdpPair::Inject(link.pair.Hub(), hop[i], 7);
    }
    const std::vector<Bytes> got = link.pair.m_hub_lan.Packets();
    // 0 and 1 before the loss; 17 (the full header) and on after it.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], sent[0]);
    EXPECT_EQ(got[1], sent[1]);
    EXPECT_EQ(got[2], sent[17]);
    EXPECT_EQ(got[4], sent[19]);
    EXPECT_TRUE(out.Has("RtpSession(287454020)::RxMssgCompressed: Dropping (wanted:2,got:3)\n"))
        << out.m_text;
    EXPECT_EQ(link.Hub(UdpSessionMgr::FailedToReconstitute), 14);
    EXPECT_EQ(link.pair.Leaked(), 0);
}

TEST(RtpSessionTest, ManySsrcsNeutralizeTheEntry) {
    RtpLink link;
    Stream s;
    for (uint32_t ssrc = 1; ssrc <= 50; ++ssrc) {
        s.d.rtp.ssrc = ssrc;
        EXPECT_EQ(link.Send(s.Next())[4], 0xA5);
    }
    EXPECT_EQ(link.Remote(UdpSessionMgr::SessionCount), 50);
    Datagram last;
    for (uint32_t ssrc : {51u, 1u, 2u}) {
        s.d.rtp.ssrc = ssrc;
        last = s.Next();
        EXPECT_EQ(link.Send(last), last.Wire());
    }
    EXPECT_EQ(link.Remote(UdpSessionMgr::RTPEntryNeutralize), 1);
    EXPECT_EQ(link.Remote(UdpSessionMgr::EntryCount), 1);
    // The hub rebuilds the plain ones as they are.
    link.pair.DeliverToHub();
    EXPECT_EQ(link.pair.m_hub_lan.Last(), last.Wire());
}

TEST(RtpSessionTest, KnownSsrcOnAnotherCidMovesTheMapping) {
    RtpLink link;
    Stream s;
    const Datagram p0 = s.Next();
    link.Cross(p0);
    UdpSessionMgr& hub = link.pair.Hub();
    ASSERT_EQ(hub.Sessions().Count(), 1u);
    UdpSession* session = hub.Sessions().First()->m_value;
    EXPECT_EQ(session->m_rx_cid, 1);
    Bytes moved = link.Send(s.Next());
    ASSERT_EQ(moved[4], 0x92);
    // The same stream restarted by the far side under CID 5.
    Bytes full = p0.Wire();
    full[4] = 0xA5;
    full[6] = full[7] = 0;
    StoreBe16(full.data() + 28, CidWord(0, 5));
    link.pair.m_hub_lan.Clear();
    const int32_t sanity = link.Hub(UdpSessionMgr::CidMapSanityAction);
    ASSERT_TRUE(UdpPair::Inject(hub, full, 7));
    EXPECT_EQ(link.Hub(UdpSessionMgr::CidMapSanityAction), sanity + 1);
    EXPECT_EQ(link.pair.m_hub_lan.Only(), p0.Wire());
    EXPECT_EQ(session->m_rx_cid, 5);
    EXPECT_EQ(hub.Sessions().Count(), 1u);
    EXPECT_EQ(FindCid(hub.Cids(), 1 | 7u << 16), nullptr);
}

// A session that sees nothing for session_timeout_ms goes; its entry stays
// while the flow's other sessions live.
TEST(RtpSessionTest, SessionsAgeOut) {
    RtpLink link;
    Stream a;
    Stream b;
    b.d.rtp.ssrc = 99;
    link.Send(a.Next());
    link.pair.Advance(30000);
    link.Send(b.Next());
    link.pair.Advance(30000);
    EXPECT_EQ(link.Remote(UdpSessionMgr::SessionsTimedOut), 1);
    EXPECT_EQ(link.Remote(UdpSessionMgr::SessionCount), 1);
    EXPECT_EQ(link.Remote(UdpSessionMgr::EntryCount), 1);
    RecordingWritable out;
    const char* words[] = {"udp", "dump"};
    UdpCommand(&link.pair.Remote(), &out, 2, words);
    EXPECT_TRUE(
        out.Has(" 10.0.0.2.5004 --> 192.0.2.9.6000 expire:30000 ticks\n"
                "  ---SSRC:99  RxCID:-1, TxCID:2 expire:30000 ticks\n"))
        << out.m_text;
    link.pair.Advance(30000);
    EXPECT_EQ(link.Remote(UdpSessionMgr::EntryCount), 0);
    EXPECT_EQ(link.Remote(UdpSessionMgr::SessionCount), 0);
    EXPECT_TRUE(link.pair.Remote().UsedTxCids().IsEmpty());
}

// Received RTP packets cut short of what they announce are dropped.
TEST(RtpSessionTest, CutPacketsAreDropped) {
    RtpLink link("[UDP]\npassthru=0\n");
    Stream s(true);
    s.d.rtp.csrc = {1, 2};
    link.Cross(s.Next());
    Datagram all = s.Next();
    all.rtp.marker = true;
    all.rtp.seq = static_cast<uint16_t>(all.rtp.seq + 5);
    ++all.id;
    const Bytes packet = link.Send(all);
    ASSERT_EQ(packet.size(), 24u + all.payload.size());
    ASSERT_EQ(packet[7] & 0xF0, 0xF0);
    link.pair.m_remote_sat.Clear();
    // Each cut (in the checksum, CC byte, deltas, list) on its own context.
    for (size_t length = 8; length < 28; ++length) {
        RtpLink fresh;
        Stream t(true);
        t.d.rtp.csrc = {1, 2};
        fresh.Cross(t.Next());
        fresh.pair.m_hub_lan.Clear();
        UdpPair::Inject(fresh.pair.Hub(), Bytes(packet.begin(), packet.begin() + length), 7);
        EXPECT_TRUE(fresh.pair.m_hub_lan.Packets().empty()) << length;
        EXPECT_EQ(fresh.Hub(UdpSessionMgr::FailedToReconstitute), 1) << length;
        EXPECT_EQ(fresh.pair.Leaked(), 0);
    }
    // A full header whose CSRC list runs past its end.
    RtpLink fresh;
    Bytes full = Stream().Next().Wire();
    full[4] = 0xA5;
    full[32] |= 0x0F;
    full.resize(4 + 20 + 8 + 12 + 8);
    EXPECT_TRUE(UdpPair::Inject(fresh.pair.Hub(), full, 7));
    EXPECT_TRUE(fresh.pair.m_hub_lan.Packets().empty());
    EXPECT_EQ(fresh.pair.Leaked(), 0);
}

}  // namespace
}  // namespace Morvane

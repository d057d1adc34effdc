#include "accel/udp/udp_session_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/testing/udp_pair.h"
#include "foundation/core/byte_order.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Datagram;
using Testing::RecordingWritable;
using Testing::UdpPair;
using Testing::UdpValid;

std::string Console(UdpSessionMgr& mgr, RecordingWritable& out, std::vector<const char*> words) {
    UdpCommand(&mgr, &out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

Datagram Compressible(size_t length) {
    Datagram d;
    const std::string words = "status report of a LAN host, ";
    d.payload.clear();
    while (d.payload.size() < length) d.payload.insert(d.payload.end(), words.begin(), words.end());
    d.payload.resize(length);
    return d;
}

TEST(UdpSessionMgrTest, DefaultsPassEverythingThroughUnchanged) {
    UdpPair pair(nullptr);
    const Datagram d;
    ASSERT_TRUE(pair.FromRemoteLan(d));
    ASSERT_EQ(pair.OnHopToHub(), std::vector<Bytes>{d.Wire()});
    EXPECT_EQ(pair.m_remote_sat.m_held.front()->m_flags & kUdpFlagPassThru, kUdpFlagPassThru);
    EXPECT_EQ(pair.DeliverToHub(), 1);
    EXPECT_EQ(pair.m_hub_lan.Only(), d.Wire());
    EXPECT_TRUE(pair.Remote().Entries().IsEmpty());
    EXPECT_TRUE(pair.Hub().Entries().IsEmpty());
    // Without neighbours nothing is taken.
    UdpSessionMgr alone;
    MssgBuf* buffer = d.Buffer();
    EXPECT_FALSE(alone.PushDown(buffer));
    EXPECT_FALSE(alone.PushUp(buffer));
    MssgBuf::Release(buffer, "test");
}

TEST(UdpSessionMgrTest, PassThroughCompressesPayloadsButNeverFragments) {
    UdpPair pair("[UDP]\npayload_comp=1\n");
    const Datagram whole = Compressible(400);
    ASSERT_TRUE(pair.FromRemoteLan(whole));
    Datagram fragment = Compressible(400);
    fragment.frag = 0x2000;  // MF
    ASSERT_TRUE(pair.FromRemoteLan(fragment));
    const std::vector<Bytes> hop = pair.OnHopToHub();
    ASSERT_EQ(hop.size(), 2u);
    const Bytes sent = whole.Wire();
    ASSERT_LT(hop[0].size(), sent.size());
    EXPECT_EQ(Bytes(hop[0].begin(), hop[0].begin() + 32), Bytes(sent.begin(), sent.begin() + 32));
    // Compression header: algorithm 1, the 400 + 0 payload bytes behind the
    // 32 header bytes before compression.
    EXPECT_EQ(LoadBe16(hop[0].data() + 32), (sent.size() - 32) << 2 | 1);
    EXPECT_EQ(hop[1], fragment.Wire());
    EXPECT_EQ(pair.DeliverToHub(), 2);
    ASSERT_EQ(pair.m_hub_lan.Packets().size(), 2u);
    EXPECT_EQ(pair.m_hub_lan.Packets()[0], sent);
    EXPECT_EQ(pair.m_hub_lan.Packets()[1], fragment.Wire());
    EXPECT_EQ(pair.Leaked(), 0);
}

// Local datagrams that are not header-compressed: what leaves, and what is
// counted.
TEST(UdpSessionMgrTest, BypassesAndDropsOfLocalDatagrams) {
    struct Case {
        const char* name;
        Datagram d;
        const char* options;
        bool sent_unchanged;  // else dropped
        int counter;          // counted once, -1 none
    };
    Datagram oversize;
    oversize.payload.assign(181 - 28, 1);
    Datagram short_length;
    short_length.udp_length = 7;
    Datagram long_length;
    long_length.udp_length = 29;
    Datagram bad_sum;
    bad_sum.checksum_field = 0x1234;
    Datagram trailing;
    trailing.udp_length = 20;
    Datagram fragment;
    fragment.frag = 0x0001;

    const Case cases[] = {
        {"oversize", oversize, "", true, -1},
        {"udp length 7", short_length, "", false, UdpSessionMgr::UdpLengthInvalid},
        {"udp length past the datagram", long_length, "", false, UdpSessionMgr::UdpLengthInvalid},
        {"bad checksum", bad_sum, "", false, UdpSessionMgr::LocalChecksumFailed},
        {"bad checksum bypassed", bad_sum, "bypass_bad_checksum_packets=1\n", true, -1},
        {"trailing bytes", trailing, "", true, -1},
        {"fragment", fragment, "", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string options = std::string("[UDP]\npassthru=0\n") + c.options;
        UdpPair pair(options.c_str());
        EXPECT_TRUE(pair.FromRemoteLan(c.d));
        if (c.sent_unchanged) {
            EXPECT_EQ(pair.OnHopToHub(), std::vector<Bytes>{c.d.Wire()});
        } else {
            EXPECT_TRUE(pair.OnHopToHub().empty());
        }
        if (c.counter >= 0) {
            EXPECT_EQ(UdpPair::Counter(pair.Remote(), c.counter), 1);
        }
        EXPECT_TRUE(pair.Remote().Entries().IsEmpty());
        EXPECT_EQ(pair.DeliverToHub(), c.sent_unchanged ? 1 : 0);
        EXPECT_EQ(pair.Leaked(), 0);
        if (c.sent_unchanged) {
            EXPECT_EQ(pair.m_hub_lan.Only(), c.d.Wire());
        }
    }
}

// A datagram with a bad checksum let through keeps its payload as it was.
TEST(UdpSessionMgrTest, BadChecksumBypassSkipsPayloadCompression) {
    UdpPair pair("[UDP]\npassthru=0\nbypass_bad_checksum_packets=1\npayload_comp=1\n");
    Datagram d = Compressible(120);
    d.checksum_field = 0x1234;
    EXPECT_TRUE(pair.FromRemoteLan(d));
    EXPECT_EQ(pair.OnHopToHub(), std::vector<Bytes>{d.Wire()});
}

// The last piece of a fragmented datagram holds a few bytes of its data and
// no UDP header: it goes through as it is.
TEST(UdpSessionMgrTest, ShortTrailingFragmentIsBypassed) {
    UdpPair pair;
    Bytes piece = Datagram().Wire();
    piece.resize(4 + 20 + 4);
    StoreBe16(piece.data() + 4 + 2, 24);
    StoreBe16(piece.data() + 4 + 6, 0x0010);  // offset 128 bytes, last piece
    StoreBe16(piece.data() + 4 + 10, Testing::IpChecksumOf(piece.data() + 4));
    EXPECT_TRUE(UdpPair::Offer(pair.Remote(), Testing::BufferOf(piece)));
    EXPECT_EQ(pair.OnHopToHub(), std::vector<Bytes>{piece});
    EXPECT_EQ(UdpPair::Counter(pair.Remote(), UdpSessionMgr::UdpLengthInvalid), 0);
    pair.DeliverToHub();
    EXPECT_EQ(pair.m_hub_lan.Only(), piece);
}

// A datagram too short for its own headers is dropped, not read past.
TEST(UdpSessionMgrTest, CutLocalDatagramsAreDropped) {
    UdpPair pair;
    const Bytes wire = Datagram().Wire();
    for (size_t length : {size_t{0}, size_t{4}, size_t{20}, size_t{30}, wire.size() - 1}) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(UdpPair::Offer(pair.Remote(),
                                   Testing::BufferOf(Bytes(wire.begin(), wire.begin() + length))));
    }
    EXPECT_TRUE(pair.OnHopToHub().empty());
    EXPECT_EQ(UdpPair::Counter(pair.Remote(), UdpSessionMgr::UdpLengthInvalid), 5);
    EXPECT_EQ(pair.Leaked(), 0);
}

// Which local datagrams are taken for RTP: the kind shows in the full
// header's version nibble.
TEST(UdpSessionMgrTest, RtpClassification) {
    struct Case {
        const char* name;
        uint16_t dport;
        uint8_t version;
        bool extension;
        int csrc_count;
        int payload;
        bool rtp;
    };
    const Case cases[] = {
        {"even port, version 2", 6000, 2, false, 0, 20, true},
        {"odd port", 6001, 2, false, 0, 20, false},
        {"version 1", 6000, 1, false, 0, 20, false},
        {"extension bit", 6000, 2, true, 0, 20, false},
        {"CSRC list inside", 6000, 2, false, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpPair pair;
        Datagram d;
        d.dport = c.dport;
        d.rtp_on = true;
        d.rtp.version = c.version;
        d.rtp.extension = c.extension;
        d.rtp.csrc.assign(static_cast<size_t>(c.csrc_count), 0x01020304);
        d.payload.assign(static_cast<size_t>(c.payload), 7);
        ASSERT_TRUE(pair.FromRemoteLan(d));
        ASSERT_EQ(pair.OnHopToHub().size(), 1u);
        EXPECT_EQ(pair.OnHopToHub()[0][4] >> 4, c.rtp ? 10 : 11);
    }
    // A CSRC count whose list runs past the datagram: plain UDP.
    UdpPair pair;
    Datagram d;
    d.rtp_on = true;
    d.payload.clear();
    Bytes wire = d.Wire();
    wire[4 + 28] |= 0x03;  // CC 3 in a datagram with no room for it
    const uint16_t sum = Testing::UdpChecksumOf(wire.data() + 4);
    StoreBe16(wire.data() + 4 + 26, sum);
    ASSERT_TRUE(UdpPair::Offer(pair.Remote(), Testing::BufferOf(wire)));
    ASSERT_EQ(pair.OnHopToHub().size(), 1u);
    EXPECT_EQ(pair.OnHopToHub()[0][4] >> 4, 11);
}

// A full header without a context (CID 0), RTP or plain, reaches the LAN as a
// datagram a host can read.
TEST(UdpSessionMgrTest, FullHeaderWithCidZeroIsRestored) {
    for (const bool rtp : {false, true}) {
        SCOPED_TRACE(rtp);
        UdpPair pair;
        Datagram d;
        d.rtp_on = rtp;
        const Bytes sent = d.Wire();
        Bytes full = sent;
        full[4] = rtp ? 0xA5 : 0xB5;
        full[4 + 24] = full[4 + 25] = 0;  // CID word: sequence 0, CID 0
        if (rtp) full[4 + 2] = full[4 + 3] = 0;
        full[4 + 26] = 0xDE;  // a stale checksum is replaced
        ASSERT_TRUE(UdpPair::Inject(pair.Hub(), full, 7));
        EXPECT_EQ(pair.m_hub_lan.Only(), sent);
        EXPECT_TRUE(UdpValid(pair.m_hub_lan.Only()));
        EXPECT_TRUE(pair.Hub().Entries().IsEmpty());
    }
}

// The hub's packets for a plain flow from the remote's LAN host.
std::vector<Bytes> SendPlain(UdpPair& pair, int count, Datagram d = Datagram()) {
    for (int i = 0; i < count; ++i) {
        pair.FromRemoteLan(d);
        ++d.id;
    }
    std::vector<Bytes> hop = pair.OnHopToHub();
    pair.m_remote_sat.Clear();
    return hop;
}

TEST(UdpSessionMgrTest, UnknownCompressedCidIsDroppedWithTheTableDumped) {
    UdpPair pair;
    RecordingWritable out;
    pair.Hub().Trace().AddMember(3, &out);
    const std::vector<Bytes> hop = SendPlain(pair, 2);
    ASSERT_TRUE(UdpPair::Inject(pair.Hub(), hop[0], 7));
    ASSERT_TRUE(UdpPair::Inject(pair.Hub(), hop[1], 8));  // another link: unknown
    EXPECT_EQ(pair.m_hub_lan.Packets().size(), 1u);
    EXPECT_TRUE(
        out.Has("UdpSessionMgr::PushUp Unknown compressed session rx'd from remote 1\n"
                "Dumping Rx Cid table\nhdlc_cid=70001\n"))
        << out.m_text;
    EXPECT_EQ(pair.Leaked(), 0);
}

TEST(UdpSessionMgrTest, ReceivedPacketsOfUnknownKindsOrCutShortAreDropped) {
    UdpPair pair;
    const std::vector<Bytes> hop = SendPlain(pair, 1);
    const Bytes full = hop[0];
    std::vector<Bytes> inputs = {{0x00, 0x05, 0x08, 0x00, 0x91, 0, 1, 0},
                                 {0x00, 0x05, 0x08, 0x00, 0x70},
                                 {0x00, 0x05},
                                 {0x00, 0x05, 0x08, 0x00, 0x90, 0x00},
                                 Bytes(full.begin(), full.begin() + 31),
                                 {0x00, 0x05, 0x08, 0x00, 0xB4, 0, 0, 0}};
    for (const Bytes& b : inputs) EXPECT_TRUE(UdpPair::Inject(pair.Hub(), b, 7));
    EXPECT_TRUE(pair.m_hub_lan.Packets().empty());
    EXPECT_TRUE(pair.Hub().Entries().IsEmpty());
    EXPECT_EQ(pair.Leaked(), 0);
}

// Full headers of two flows with one CID from one link: the second takes it.
TEST(UdpSessionMgrTest, CidTakenOverByAnotherFlow) {
    UdpPair first_pair;
    Datagram plain;
    plain.checksum = false;
    const std::vector<Bytes> first = SendPlain(first_pair, 2, plain);
    Datagram other = plain;
    other.sport = 7000;
    const std::vector<Bytes> second = SendPlain(first_pair, 2, other);  // CID 2
    // Both far senders used CID 1: rewrite the second flow's CID word.
    Bytes takeover = second[0];
    StoreBe16(takeover.data() + 4 + 24, 0x0001);
    UdpPair pair;
    UdpSessionMgr& hub = pair.Hub();
    ASSERT_TRUE(UdpPair::Inject(hub, first[0], 7));
    ASSERT_EQ(hub.Sessions().Count(), 1u);
    UdpSession* a = hub.Sessions().First()->m_value;
    EXPECT_EQ(a->m_rx_cid, 1);
    ASSERT_TRUE(UdpPair::Inject(hub, takeover, 7));
    EXPECT_EQ(UdpPair::Counter(hub, UdpSessionMgr::CIDRecycle), 1);
    EXPECT_EQ(a->m_rx_cid, -1);
    ASSERT_EQ(hub.Sessions().Count(), 2u);
    UdpSession* b = hub.Sessions().Last()->m_value;
    EXPECT_EQ(b->m_rx_cid, 1);
    EXPECT_EQ(hub.Cids().Count(), 1u);
    // The first flow's compressed packet now finds the second's context.
    ASSERT_TRUE(UdpPair::Inject(hub, first[1], 7));
    ASSERT_EQ(pair.m_hub_lan.Packets().size(), 3u);
    EXPECT_EQ(LoadBe16(pair.m_hub_lan.Packets()[2].data() + 24), 7000);
    EXPECT_EQ(pair.Leaked(), 0);
}

TEST(UdpSessionMgrTest, SameCidFromTwoLinksNamesTwoContexts) {
    UdpPair pair;
    const std::vector<Bytes> a = SendPlain(pair, 2);
    Datagram other;
    other.src = 0x0A000003;
    Bytes b_full = SendPlain(pair, 1, other)[0];
    StoreBe16(b_full.data() + 4 + 24, 0x0001);
    UdpSessionMgr& hub = pair.Hub();
    ASSERT_TRUE(UdpPair::Inject(hub, a[0], 7));
    ASSERT_TRUE(UdpPair::Inject(hub, b_full, 8));
    EXPECT_EQ(hub.Cids().Count(), 2u);
    EXPECT_NE(FindCid(hub.Cids(), 1 | 7u << 16), nullptr);
    EXPECT_NE(FindCid(hub.Cids(), 1 | 8u << 16), nullptr);
    EXPECT_EQ(UdpPair::Counter(hub, UdpSessionMgr::CIDRecycle), 0);
    ASSERT_TRUE(UdpPair::Inject(hub, a[1], 7));
    ASSERT_EQ(pair.m_hub_lan.Packets().size(), 3u);
    EXPECT_EQ(LoadBe32(pair.m_hub_lan.Packets()[2].data() + 16), 0x0A000002u);
}

TEST(UdpSessionMgrTest, IdleEntryAgesOutAndFreesItsCid) {
    UdpPair pair;
    SendPlain(pair, 1);
    UdpSessionMgr& remote = pair.Remote();
    ASSERT_EQ(UdpPair::Counter(remote, UdpSessionMgr::EntryCount), 1);
    EXPECT_TRUE(RangeListContains(remote.UsedTxCids(), 1));
    pair.Advance(59999);
    EXPECT_EQ(UdpPair::Counter(remote, UdpSessionMgr::EntryCount), 1);
    pair.Advance(1);
    EXPECT_EQ(UdpPair::Counter(remote, UdpSessionMgr::EntriesTimedOut), 1);
    EXPECT_EQ(UdpPair::Counter(remote, UdpSessionMgr::EntryCount), 0);
    EXPECT_EQ(UdpPair::Counter(remote, UdpSessionMgr::SessionCount), 0);
    EXPECT_TRUE(remote.UsedTxCids().IsEmpty());
    EXPECT_EQ(remote.Flows().Count(), 0u);
}

TEST(UdpSessionMgrTest, EntryCreationIsRolledBackWithoutAFreeCid) {
    UdpPair pair;
    UdpSessionMgr& remote = pair.Remote();
    for (int i = 1; i <= kUdpMaxCid; ++i) ASSERT_EQ(remote.AllocateTxCid(), i);
    EXPECT_EQ(remote.AllocateTxCid(), 0);
    EXPECT_TRUE(pair.FromRemoteLan(Datagram()));
    EXPECT_TRUE(pair.OnHopToHub().empty());
    EXPECT_EQ(remote.Flows().Count(), 0u);
    EXPECT_EQ(UdpPair::Counter(remote, UdpSessionMgr::EntryCount), 0);
    remote.FreeTxCid(4000);
    EXPECT_TRUE(pair.FromRemoteLan(Datagram()));
    ASSERT_EQ(pair.OnHopToHub().size(), 1u);
    EXPECT_EQ(LoadBe16(pair.OnHopToHub()[0].data() + 28) & 0x1FFF, 4000);
    EXPECT_EQ(pair.Leaked(), 0);
}

TEST(UdpSessionMgrTest, ReloadTakesTheUdpGroupAndResetsTheRest) {
    UdpPair pair("[UDP]\npassthru=0\nmax_fullheader_packet_count=3\n");
    EXPECT_EQ(pair.Remote().Opt(UdpSessionMgr::kMaxFullheaderPacketCount), 3);
    EXPECT_EQ(pair.Remote().Opt(UdpSessionMgr::kPassthru), 0);
    pair.Load("[OTHER]\npassthru=0\n");
    EXPECT_EQ(pair.Remote().Opt(UdpSessionMgr::kMaxFullheaderPacketCount), 16);
    EXPECT_EQ(pair.Remote().Opt(UdpSessionMgr::kPassthru), 1);
    EXPECT_TRUE(pair.Remote().Reload(nullptr));
}

TEST(UdpSessionMgrTest, ConsoleTranscripts) {
    UdpPair pair;
    UdpSessionMgr& mgr = pair.Remote();
    RecordingWritable out;
    const std::string usage = "Usage: stats|params|DumpCidTable|debug [level|on|off]|dump\n";
    for (std::vector<const char*> words : {std::vector<const char*>{"udp"},
                                           {"udp", "Stats"},
                                           {"udp", "debug", "loud"},
                                           {"udp", "debug", "3", "4"},
                                           {"udp", "dumpcidtable"}}) {
        EXPECT_EQ(Console(mgr, out, words), usage);
    }
    for (std::vector<const char*> words : {std::vector<const char*>{"udp", "debug"},
                                           {"udp", "debug", "ON"},
                                           {"udp", "debug", "3"}}) {
        EXPECT_EQ(Console(mgr, out, words), "Enabling Udp Debug output (DebugLevel:3)\n");
        EXPECT_EQ(mgr.Trace().GetLevel(&out), 3);
        EXPECT_EQ(mgr.Compression().Trace().GetLevel(&out), 3);
        EXPECT_EQ(Console(mgr, out, {"udp", "debug", "Off"}), "Quenching Udp Debug output\n");
        EXPECT_EQ(mgr.Trace().FindMember(&out), nullptr);
        EXPECT_EQ(mgr.Compression().Trace().FindMember(&out), nullptr);
    }
    EXPECT_EQ(Console(mgr, out, {"udp", "debug", "5"}),
              "Enabling Udp Debug output (DebugLevel:5)\n");
    EXPECT_EQ(mgr.Compression().Trace().GetLevel(&out), 5);
    Console(mgr, out, {"udp", "debug", "off"});

    EXPECT_EQ(Console(mgr, out, {"udp", "params"}),
              "passthru = 0\npayload_comp = 0\nmax_hdr_comp_packet_size = 180\n"
              "session_timeout_ms = 60000\nmax_fullheader_ms = 10000\n"
              "max_fullheader_packet_count = 16\nrtp_session_neutralize_threshold = 50\n"
              "bypass_bad_checksum_packets = 0\nforce_udp_fullheader = 0\n"
              "force_rtp_fullheader = 0\n");
    SendPlain(pair, 2);
    EXPECT_EQ(Console(mgr, out, {"udp", "stats", "show", "TxUdpCompressed"}),
              "TxUdpCompressed = 1\n");
    Console(mgr, out, {"udp", "stats", "reset"});
    EXPECT_EQ(Console(mgr, out, {"udp", "stats"}),
              "SessionCount = 1\nEntryCount = 1\nSessionsTimedOut = 0\nEntriesTimedOut = 0\n"
              "UdpLengthInvalid = 0\nLocalChecksumFailed = 0\nRemoteChecksumFailed = 0\n"
              "CIDRecycle = 0\nRxUdpFullHeader = 0\nRxUdpCompressed = 0\nRxRtpFullHeader = 0\n"
              "RxRtpCompressed = 0\nFailedToReconstitute = 0\nTxUdpCompressed = 0\n"
              "TxRtpCompressed = 0\nTxUdpFullHeaderForced = 0\nTxRtpFullHeaderForced = 0\n"
              "RTPEntryNeutralize = 0\nTxRemoteRTPPackets = 0\nTxRemoteRTPBytes = 0\n"
              "RxRemoteRTPPackets = 0\nRxRemoteRTPBytes = 0\nCidMapSanityAction = 0\n"
              "SessionInvalid = 0\nnum_accepted_oos = 0\nnum_lost = 0\nnum_collision_oos = 0\n"
              "num_oos = 0\n");

    pair.Advance(1000);
    timeval now{};
    GetWallClock(&now);
    const uint32_t ms =
        static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_usec / 1000);
    EXPECT_EQ(Console(mgr, out, {"udp", "dump"}),
              Testing::Format("Current time is %u\n", ms) +
                  " 10.0.0.2.5004 --> 192.0.2.9.6000 expire:59000 ticks\n");
    pair.FromHubLan(Datagram().Reply());
    pair.DeliverToRemote();
    EXPECT_EQ(Console(mgr, out, {"udp", "DumpCidTable"}), "Dumping Rx Cid table\nhdlc_cid=30001\n");
}

}  // namespace
}  // namespace Morvane

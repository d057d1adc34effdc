#include <gtest/gtest.h>

#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/options/options.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Segment;
using Testing::SpoofPair;

// A TCP header whose data offset covers the option bytes given.
Bytes Header(const Bytes& options) {
    Bytes tcp(20, 0);
    tcp[12] = static_cast<uint8_t>(((20 + options.size()) / 4) << 4);
    tcp.insert(tcp.end(), options.begin(), options.end());
    return tcp;
}

Bytes OptionsOf(const Bytes& tcp) { return Bytes(tcp.begin() + 20, tcp.end()); }

// The list as the option gives it; null keeps the default.
void LoadAllowed(SpoofMgr& spoof, const char* list) {
    Options options;
    std::string text = "[SPOOF]\n";
    if (list != nullptr) text += std::string("spoof_allowed_tcp_options=") + list + "\n";
    ASSERT_TRUE(options.Parse(text.c_str(), false));
    ASSERT_TRUE(spoof.Reload(options.FindGroup("SPOOF")));
}

TEST(SpoofTcpOptions, ADefaultSynKeepsItsMssAloneButReportsTheWindowScale) {
    SpoofMgr spoof(1);
    LoadAllowed(spoof, nullptr);
    // MSS 1460, SACK permitted, timestamps, NOP, window scale 7.
    Bytes tcp = Header({0x02, 0x04, 0x05, 0xb4, 0x04, 0x02, 0x08, 0x0a, 0x00, 0x01,
                        0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x03, 0x07});
    uint16_t mss = 0;
    uint8_t shift = 0;
    EXPECT_EQ(spoof.FilterTcpOptions(tcp.data(), 1460, &mss, &shift), 3);
    EXPECT_EQ(mss, 1460);
    EXPECT_EQ(shift, 7);
    EXPECT_EQ(OptionsOf(tcp), (Bytes{0x02, 0x04, 0x05, 0xb4, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}));
}

TEST(SpoofTcpOptions, OptionAreasByHand) {
    struct Case {
        const char* what;
        const char* allowed;
        Bytes in;
        Bytes out;
        int bits;
        uint16_t mss;
        uint8_t shift;
    };
    const Case cases[] = {
        {"an MSS above the limit is lowered",
         "1",
         {0x02, 0x04, 0x05, 0xdc},
         {0x02, 0x04, 0x05, 0xb4},
         1,
         1460,
         0},
        {"an MSS length byte is made 4",
         "1",
         {0x02, 0x00, 0x02, 0x18},
         {0x02, 0x04, 0x02, 0x18},
         1,
         536,
         0},
        {"an MSS without its four bytes becomes NOPs",
         "1",
         {0x01, 0x01, 0x02, 0x04},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"end-of-list is stepped over, not obeyed",
         "1",
         {0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x05, 0xdc},
         {0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x05, 0xb4},
         1,
         1460,
         0},
        {"a refused kind is blanked over its length only",
         "1",
         {0x04, 0x02, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         {0x01, 0x01, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         1,
         1460,
         0},
        {"a refused kind running past the area blanks the rest",
         "1",
         {0x01, 0x05, 0x0a, 0x00},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"a refused kind with length 1 blanks the rest",
         "1",
         {0x04, 0x01, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"a lone kind byte at the end",
         "1-8",
         {0x01, 0x01, 0x01, 0x08},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"allowed kinds are stepped over",
         "1,4,8",
         {0x04, 0x02, 0x08, 0x0a, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00},
         {0x04, 0x02, 0x08, 0x0a, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00},
         0,
         0,
         0},
        {"an allowed kind with length 0 ends the walk in NOPs",
         "1,8",
         {0x08, 0x00, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"an allowed kind running past the area",
         "1,8",
         {0x01, 0x08, 0x0a, 0x00},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"an allowed window scale is kept and reported",
         "1,3",
         {0x01, 0x03, 0x03, 0x0e},
         {0x01, 0x03, 0x03, 0x0e},
         2,
         0,
         14},
        {"a window scale cut short is not reported",
         "1",
         {0x01, 0x01, 0x03, 0x03},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SpoofMgr spoof(1);
        LoadAllowed(spoof, c.allowed);
        Bytes tcp = Header(c.in);
        uint16_t mss = 0;
        uint8_t shift = 0;
        EXPECT_EQ(spoof.FilterTcpOptions(tcp.data(), 1460, &mss, &shift), c.bits) << c.what;
        EXPECT_EQ(OptionsOf(tcp), c.out) << c.what;
        EXPECT_EQ(mss, c.mss) << c.what;
        EXPECT_EQ(shift, c.shift) << c.what;
        EXPECT_EQ(tcp[12], Header(c.in)[12]) << c.what;
    }
}

TEST(SpoofTcpOptions, WithoutOutParametersNothingIsReportedOrLowered) {
    SpoofMgr spoof(1);
    LoadAllowed(spoof, nullptr);
    Bytes tcp = Header({0x02, 0x00, 0x05, 0xdc, 0x01, 0x03, 0x03, 0x07});
    EXPECT_EQ(spoof.FilterTcpOptions(tcp.data(), 1460, nullptr, nullptr), 0);
    EXPECT_EQ(OptionsOf(tcp), (Bytes{0x02, 0x04, 0x05, 0xdc, 0x01, 0x01, 0x01, 0x01}));
    // No options at all.
    Bytes bare = Header({});
    EXPECT_EQ(spoof.FilterTcpOptions(bare.data(), 1460, nullptr, nullptr), 0);
}

TEST(SpoofTcpOptions, TheAllowedListFollowsTheOption) {
    SpoofMgr spoof(1);
    LoadAllowed(spoof, nullptr);
    EXPECT_TRUE(spoof.IsAllowedTcpOption(1));
    EXPECT_FALSE(spoof.IsAllowedTcpOption(3));
    LoadAllowed(spoof, "1, 3-5,30");
    for (int kind : {1, 3, 4, 5, 30}) EXPECT_TRUE(spoof.IsAllowedTcpOption(kind)) << kind;
    for (int kind : {0, 2, 6, 29, 31, 255}) EXPECT_FALSE(spoof.IsAllowedTcpOption(kind)) << kind;
}

// A session of the remote manager, its buffer window starting at 1000 with
// nothing held yet.
struct Local {
    SpoofPair pair;
    SpoofSession* session = nullptr;
    Local() {
        session = Testing::SessionOf(pair.Remote(), Segment());
        session->m_oos_Nr = 1000;
        session->SetNr(1000);
        session->m_rmt_Va = 1000;
    }
    // Offers seq..seq+length-1 (bytes counting up from the sequence's low
    // byte); a refused buffer is released here.
    int Offer(uint32_t seq, uint32_t length, uint8_t flags = Testing::kAck | Testing::kPsh) {
        Segment data;
        data.seq = seq;
        data.ack = 7000;
        data.flags = flags;
        for (uint32_t i = 0; i < length; ++i) data.payload.push_back(static_cast<uint8_t>(seq + i));
        MssgBuf* buffer = data.Buffer();
        uint8_t* ip = buffer->Data() + 4;
        const int result =
            pair.Remote().BufferInOrder(pair.Now(), session, buffer, ip, ip + 20, length);
        if (result == 0) MssgBuf::Release(buffer, "test refused");
        return result;
    }
    // What m_oos holds, lowest first: first and one-past-last byte of each.
    std::vector<std::pair<uint32_t, uint32_t>> Held() {
        std::vector<std::pair<uint32_t, uint32_t>> held;
        for (MssgBuf* q = session->m_oos.First(); q != nullptr; q = session->m_oos.Next(q)) {
            const uint8_t* ip = q->Data() + 4;
            const uint32_t seq = LoadBe32(ip + 24);
            const uint32_t payload = LoadBe16(ip + 2) - 40u;
            EXPECT_EQ(q->m_length, 4u + 40u + payload);
            EXPECT_EQ(Testing::IpChecksumOf(ip), LoadBe16(ip + 10));
            // The payload still starts with the byte its sequence number names.
            if (payload > 0) {
                EXPECT_EQ(ip[40], static_cast<uint8_t>(seq));
            }
            held.push_back({seq, seq + payload});
        }
        return held;
    }
    int32_t Count(int counter) { return pair.Remote().Counter(counter); }
};

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(SpoofInOrder, AHoleFilledLateAdvancesOverEverythingContiguous) {
    Local l;
    EXPECT_EQ(l.Offer(1000, 1000), 1);
    EXPECT_EQ(l.session->Nr(), 2000u);
    EXPECT_EQ(l.session->m_in_order_bytes, 1040u);
    EXPECT_EQ(l.Offer(3000, 1000), 1);
    EXPECT_EQ(l.session->Nr(), 2000u);
    EXPECT_EQ(l.session->m_in_order_bytes, 1040u);
    EXPECT_EQ(l.Offer(2000, 1000), 1);
    EXPECT_EQ(l.session->Nr(), 4000u);
    EXPECT_EQ(l.session->m_in_order_bytes, 3u * 1040u);
    EXPECT_EQ(l.Held(), (Ranges{{1000, 2000}, {2000, 3000}, {3000, 4000}}));
    EXPECT_EQ(l.Count(SpoofMgr::NumTCPMsgs), 3);
    EXPECT_EQ(l.Count(SpoofMgr::NumTCPBytes), 3000);
    EXPECT_EQ(l.Count(SpoofMgr::NumOosBytes), 3 * 1040);
    EXPECT_EQ(l.pair.Remote().BufferedBytes(), 3u * 1040u);
}

TEST(SpoofInOrder, OverlapsAreTrimmedOrRefused) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> before;  // offered first: seq, length
        uint32_t seq, length;
        int result;
        Ranges held;
        uint32_t nr;
        int duplicates;
    };
    const Case cases[] = {
        {"a start before Nr is cut at Nr",
         {{1000, 1000}},
         1500,
         1000,
         1,
         {{1000, 2000}, {2000, 2500}},
         2500,
         0},
        {"a start inside a held segment above Nr is cut at its end",
         {{3000, 1000}},
         3500,
         1000,
         1,
         {{3000, 4000}, {4000, 4500}},
         1000,
         0},
        {"a retransmission of a held start is a duplicate",
         {{3000, 1000}},
         3000,
         1000,
         0,
         {{3000, 4000}},
         1000,
         1},
        {"a segment inside a held one is overlapped",
         {{3000, 1000}},
         3200,
         500,
         0,
         {{3000, 4000}},
         1000,
         1},
        {"a segment ending where the held one ends is overlapped",
         {{3000, 1000}},
         3500,
         500,
         0,
         {{3000, 4000}},
         1000,
         1},
        {"inserted between two held segments",
         {{5000, 100}, {3000, 100}},
         4000,
         100,
         1,
         {{3000, 3100}, {4000, 4100}, {5000, 5100}},
         1000,
         0},
    };
    for (const Case& c : cases) {
        Local l;
        for (const auto& [seq, length] : c.before) ASSERT_EQ(l.Offer(seq, length), 1) << c.what;
        EXPECT_EQ(l.Offer(c.seq, c.length), c.result) << c.what;
        EXPECT_EQ(l.Held(), c.held) << c.what;
        EXPECT_EQ(l.session->Nr(), c.nr) << c.what;
        EXPECT_EQ(l.Count(SpoofMgr::RXLocalDuplicate), c.duplicates) << c.what;
    }
}

TEST(SpoofInOrder, OutsideTheBufferWindowIsRefusedAndAnAckScheduled) {
    // The window runs from m_oos_Nr (1000) over spoof_oos_buffer_size bytes.
    struct Case {
        const char* what;
        int32_t seq_from_limit;  // the sequence, from 1000 + the buffer size
        uint32_t length;
        int result;
    };
    const Case cases[] = {
        {"ending at the window's last byte", -1000, 1000, 1},
        {"ending one beyond", -999, 1000, 0},
    };
    for (const Case& c : cases) {
        Local l;
        const uint32_t size = l.pair.Remote().Params().GetUInt(SpoofMgr::kOosBufferSize);
        EXPECT_EQ(l.Offer(1000 + size + c.seq_from_limit, c.length), c.result) << c.what;
        EXPECT_EQ(l.Count(SpoofMgr::RXLocalOutOfWindow), c.result == 0 ? 1 : 0) << c.what;
        EXPECT_EQ(l.session->m_fake_ack_timer.IsActive(), c.result == 0) << c.what;
        EXPECT_EQ(l.session->m_oos.Count(), c.result == 1 ? 1u : 0u) << c.what;
        EXPECT_EQ(l.session->Nr(), 1000u) << c.what;
    }
    // Nothing new: all of it acknowledged already, or empty at m_Nr.
    for (const auto& [seq, length] : {std::pair<uint32_t, uint32_t>{500, 500}, {1000, 0}}) {
        Local l;
        EXPECT_EQ(l.Offer(seq, length), 0) << seq;
        EXPECT_EQ(l.Count(SpoofMgr::RXLocalOutOfWindow), 1) << seq;
        EXPECT_TRUE(l.session->m_oos.IsEmpty()) << seq;
    }
}

TEST(SpoofInOrder, SynAndFinTakeASequenceNumberEach) {
    Local l;
    l.session->m_idle = 1;
    EXPECT_EQ(l.Offer(1000, 0, Testing::kSyn), 1);
    EXPECT_EQ(l.session->Nr(), 1001u);
    EXPECT_EQ(l.Offer(1001, 10, Testing::kAck | Testing::kFin), 1);
    EXPECT_EQ(l.session->Nr(), 1012u);
    EXPECT_EQ(l.session->m_local_fin_taken, 1);
    EXPECT_EQ(l.session->m_idle, 0);
}

TEST(SpoofInOrder, AOneByteProbeBelowNrGoesOnAsAnEmptyAck) {
    Local l;
    ASSERT_EQ(l.Offer(1000, 1000), 1);
    l.session->m_rmt_Va = 2000;
    l.session->m_Va = 0x55667788;
    l.session->m_rmt_seq_offset = 0x11111111;
    l.session->m_tx_cid = 7;
    EXPECT_EQ(l.Offer(1999, 1), -1);
    EXPECT_EQ(l.Count(SpoofMgr::FwdKeepaliveToRemote), 1);
    ASSERT_NE(l.session->m_pending_fwd_ack, nullptr);
    const Bytes ack = Testing::DataOf(l.session->m_pending_fwd_ack);
    ASSERT_EQ(ack.size(), 44u);
    const uint8_t* ip = ack.data() + 4;
    EXPECT_EQ(LoadBe16(ip + 2), 40);
    EXPECT_EQ(Testing::IpChecksumOf(ip), LoadBe16(ip + 10));
    EXPECT_EQ(LoadBe32(ip + 24), 1999u);
    EXPECT_EQ(LoadBe32(ip + 28), 0x44556677u);
    EXPECT_EQ(ip[33], Testing::kAck | Testing::kPsh);
    EXPECT_EQ(LoadBe16(ip + 34), l.pair.Remote().Params().GetUInt(SpoofMgr::kOosBufferSize) - 1000);
    EXPECT_EQ(LoadBe16(ip + 36), 7);
    // Not a probe: something is still owed to the far side.
    l.session->m_rmt_Va = 1500;
    EXPECT_EQ(l.Offer(1999, 1), 0);
    EXPECT_EQ(l.Count(SpoofMgr::RXLocalOutOfWindow), 1);
}

TEST(SpoofAcceleratedIsn, DrawnPerSessionUnlessATestFixesIt) {
    SpoofMgr spoof(1);
    uint32_t isn[4] = {};
    for (uint32_t& value : isn) ASSERT_TRUE(spoof.AcceleratedIsn(&value));
    EXPECT_FALSE(isn[0] == isn[1] && isn[1] == isn[2] && isn[2] == isn[3]);
    spoof.FixAcceleratedIsn(true);
    ASSERT_TRUE(spoof.AcceleratedIsn(&isn[0]));
    EXPECT_EQ(isn[0], 123456u);
    spoof.FixAcceleratedIsn(true, 0xFFFFFFF0u);
    ASSERT_TRUE(spoof.AcceleratedIsn(&isn[0]));
    EXPECT_EQ(isn[0], 0xFFFFFFF0u);
    spoof.FixAcceleratedIsn(false);
    for (uint32_t& value : isn) ASSERT_TRUE(spoof.AcceleratedIsn(&value));
    EXPECT_FALSE(isn[0] == isn[1] && isn[1] == isn[2] && isn[2] == isn[3]);
}

// ---- the local client's segments on a connection, two managers apart

namespace flow {

using Testing::Link;
using Testing::Numbered;
using Testing::Seen;

const char* const kScaled =
    "[SPOOF]\nspoof_passthru=0\nspoof_cfg_oos_buffer_size=262144\nspoof_oos_buffer_size=64240\n";

TEST(SpoofLocalSide, ASynIsCleanedClampedAndNegotiated) {
    struct Case {
        const char* what;
        const char* options;
        Bytes syn_options;
        Bytes at_far_host;  // the options the far host receives
        uint8_t wscale_ok;
        uint8_t snd_shift;
        uint8_t rcv_shift;
        uint16_t mss;
    };
    // MSS, SACK permitted, timestamps, NOP, window scale 7.
    const Bytes full = {0x02, 0x04, 0x05, 0xb4, 0x04, 0x02, 0x08, 0x0a, 0x00, 0x01,
                        0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x03, 0x07};
    const Bytes nops(16, 0x01);
    Bytes cleaned = {0x02, 0x04, 0x05, 0xb4};
    cleaned.insert(cleaned.end(), nops.begin(), nops.end());
    Bytes scaled = cleaned;
    // The hub inserts its own window scale, 3, behind the options.
    scaled.insert(scaled.end(), {0x01, 0x03, 0x03, 0x03});
    const Case cases[] = {
        {"default options: MSS alone, no scaling",
         "[SPOOF]\nspoof_passthru=0\nspoof_cfg_oos_buffer_size=64240\n", full, cleaned, 0, 0, 0,
         1460},
        {"a 262144-byte buffer negotiates scaling, shift 3", kScaled, full, scaled, 1, 7, 3, 1460},
        {"an MSS of 1500 is clamped to 1460",
         "[SPOOF]\nspoof_passthru=0\n",
         {0x02, 0x04, 0x05, 0xdc},
         {0x02, 0x04, 0x05, 0xb4},
         0,
         0,
         0,
         1460},
        {"a smaller MSS becomes the session's",
         "[SPOOF]\nspoof_passthru=0\n",
         {0x02, 0x04, 0x02, 0x18},
         {0x02, 0x04, 0x02, 0x18},
         0,
         0,
         0,
         536},
        {"a window shift above 14 counts as 14",
         kScaled,
         {0x01, 0x03, 0x03, 0x20},
         {0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x03, 0x03},
         1,
         14,
         3,
         1460},
    };
    for (const Case& c : cases) {
        Link link(c.options);
        Segment syn = link.Client(1000, 0, Testing::kSyn);
        syn.options = c.syn_options;
        ASSERT_TRUE(link.FromClient(syn)) << c.what;
        link.pair.Settle();
        const std::vector<Seen> out = link.ToFar();
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].Options(), c.at_far_host) << c.what;
        SpoofSession* session = link.Terminal();
        EXPECT_EQ(session->m_wscale_ok, c.wscale_ok) << c.what;
        EXPECT_EQ(session->m_snd_wscale, c.snd_shift) << c.what;
        EXPECT_EQ(session->m_rcv_wscale, c.rcv_shift) << c.what;
        EXPECT_EQ(session->m_detect_mss, c.mss) << c.what;
        EXPECT_EQ(session->m_cwnd, c.mss) << c.what;
        EXPECT_EQ(link.invalid, 0) << c.what;
    }
}

TEST(SpoofLocalSide, TheClientsWindowIsScaledAndASmallOneStartsChopMode) {
    Link link(kScaled);
    Segment syn = link.Client(1000, 0, Testing::kSyn);
    syn.options = {0x01, 0x03, 0x03, 0x02};
    syn.window = 300;
    ASSERT_TRUE(link.FromClient(syn));
    SpoofSession* session = link.Terminal();
    EXPECT_EQ(session->m_client_window, 300);  // a SYN's window is never scaled
    EXPECT_EQ(session->m_chop_mode, 1);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::ChopModeEntered), 1);
    link.pair.Settle();
    ASSERT_TRUE(link.FromFar(link.Far(70000, 1001, Testing::kSyn | Testing::kAck)));
    link.pair.Settle();
    // The SYN-ACK toward the client offers the terminal's own shift.
    const std::vector<Seen> synack = link.ToClient();
    ASSERT_EQ(synack.size(), 1u);
    EXPECT_EQ(synack[0].Options(), (Bytes{0x01, 0x03, 0x03, 0x03}));
    // 100 << 2 = 400: still below the MSS.
    Segment ack = link.Client(1001, 70001, Testing::kAck);
    ack.window = 100;
    ASSERT_TRUE(link.FromClient(ack));
    EXPECT_EQ(session->m_client_window, 400);
    EXPECT_EQ(session->m_chop_mode, 1);
    // 20000 << 2 is held at 65535 and ends chop mode.
    ack.window = 20000;
    ASSERT_TRUE(link.FromClient(ack));
    EXPECT_EQ(session->m_client_window, 65535);
    EXPECT_EQ(session->m_chop_mode, 0);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::ChopModeEnded), 1);
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofLocalSide, TheFourthDuplicateAckRetransmitsOnceAndCutsTheWindow) {
    Link link;
    ASSERT_TRUE(link.Open());
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(link.FromFar(link.Far(70001 + 100 * i, 1001, Testing::kAck, Numbered(100))));
    link.pair.Settle();
    ASSERT_EQ(link.ToClient().size(), 3u);
    SpoofSession* session = link.Terminal();
    ASSERT_EQ(session->m_retx_queue.Count(), 3u);
    const Segment dup = link.Client(1001, 70001, Testing::kAck);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(link.FromClient(dup));
        EXPECT_TRUE(link.ToClient().empty()) << i;
    }
    EXPECT_EQ(session->m_dup_acks, 3u);
    ASSERT_TRUE(link.FromClient(dup));
    const std::vector<Seen> again = link.ToClient();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].Seq(), 70001u);
    EXPECT_EQ(again[2].Seq(), 70201u);
    EXPECT_EQ(session->m_ssthresh, 2920);  // max(1460 / 2, 2 x 1460)
    EXPECT_EQ(session->m_cwnd, 1460);
    EXPECT_EQ(session->Ns(), 70301u);  // a retransmission sends nothing new
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(link.FromClient(dup));
    EXPECT_TRUE(link.ToClient().empty());
    // An acknowledgement of new data resets the count and releases what it
    // acknowledged.
    ASSERT_TRUE(link.FromClient(link.Client(1001, 70201, Testing::kAck)));
    EXPECT_EQ(session->m_dup_acks, 0u);
    EXPECT_EQ(session->m_retx_queue.Count(), 1u);
    EXPECT_EQ(session->m_Va, 70201u);
    EXPECT_EQ(session->m_cwnd, 1460 + 200);  // below the threshold: by the bytes
    EXPECT_EQ(link.invalid, 0);
}

TEST(SpoofLocalSide, ACongestionWindowGrowsByItsRule) {
    struct Case {
        int algo;
        uint16_t cwnd;
        uint16_t threshold;
        uint16_t grown;
    };
    // 800 bytes acknowledged, MSS 1460.
    const Case cases[] = {
        {0, 1000, 500, 1100},         // an eighth of what was acknowledged
        {1, 1000, 500, 1000 + 2131},  // 1460 x 1460 / 1000
        {1, 60000, 500, 60035},
        {2, 1000, 500, 2460},
        {0, 1000, 2000, 1800},  // below the threshold: the bytes themselves
        {2, 63000, 500, 64240 & 0xFFFF},
    };
    for (const Case& c : cases) {
        const std::string options =
            "[SPOOF]\nspoof_passthru=0\nspoof_oos_buffer_size=64240\n"
            "spoof_congestion_window_algo=" +
            std::to_string(c.algo) + "\n";
        Link link(options.c_str());
        ASSERT_TRUE(link.Open());
        ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Numbered(800))));
        link.pair.Settle();
        SpoofSession* session = link.Terminal();
        session->m_cwnd = c.cwnd;
        session->m_ssthresh = c.threshold;
        ASSERT_TRUE(link.FromClient(link.Client(1001, 70801, Testing::kAck)));
        EXPECT_EQ(session->m_cwnd, c.grown) << c.algo << " " << c.cwnd;
        EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::ClientCongestionWindow), c.grown);
    }
}

TEST(SpoofLocalSide, ResetsFromTheClient) {
    struct Case {
        const char* what;
        uint32_t seq;
        int verify;
        int ignore;
        bool killed;
    };
    const Case cases[] = {
        {"inside the buffer window: verified by an ACK", 1500, 1, 0, false},
        {"the last byte the buffer takes", 1001 + 32240, 1, 0, false},
        {"beyond the buffer: ignored", 1001 + 32241, 0, 1, false},
        {"below what was taken: ignored", 1000, 0, 1, false},
        {"at the expected sequence: the session is reset", 1001, 0, 0, true},
    };
    for (const Case& c : cases) {
        Link link;
        ASSERT_TRUE(link.Open());
        link.ToClient();
        ASSERT_TRUE(link.FromClient(link.Client(c.seq, 70001, Testing::kRst | Testing::kAck)));
        SpoofMgr& spoof = link.pair.Remote();
        EXPECT_EQ(spoof.Counter(SpoofMgr::VerifyResetFromLocalClient), c.verify) << c.what;
        EXPECT_EQ(spoof.Counter(SpoofMgr::IgnoreResetFromLocalClient), c.ignore) << c.what;
        EXPECT_EQ(spoof.Counter(SpoofMgr::ResetFromLocalClient), c.killed ? 1 : 0) << c.what;
        EXPECT_EQ(link.Terminal()->m_rst_needed, c.killed ? 1 : 0) << c.what;
        link.pair.Advance(25);
        const std::vector<Seen> got = link.ToClient();
        if (c.verify) {
            ASSERT_EQ(got.size(), 1u) << c.what;
            EXPECT_EQ(got[0].Flags(), Testing::kAck) << c.what;
            EXPECT_EQ(got[0].Ack(), 1001u) << c.what;
        } else if (!c.killed) {
            EXPECT_TRUE(got.empty()) << c.what;
        }
        if (c.killed) {
            EXPECT_STREQ(link.Terminal()->m_reset_reason, "Reset from local") << c.what;
            EXPECT_STREQ(link.Terminal()->m_reset_cause.c_str(), "Reset from local:(6) seq = 1001")
                << c.what;
            // The peer is told, with the cause behind the reset.
            const std::vector<Bytes> sent = link.pair.m_remote_sat.Held();
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_EQ(sent[0][37] & Testing::kRst, Testing::kRst) << c.what;
        }
    }
}

TEST(SpoofLocalSide, SegmentsOutOfTurnDuringTheHandshake) {
    struct Case {
        const char* what;
        Segment (*make)(const Link&);
        bool killed;
        const char* reason;
    };
    const Case cases[] = {
        {"an ACK of something other than the SYN-ACK",
         [](const Link& l) { return l.Client(1001, 70005, Testing::kAck); }, true,
         "SynAck does not match"},
        {"a FIN acknowledging the SYN-ACK is ignored",
         [](const Link& l) { return l.Client(1001, 70001, Testing::kAck | Testing::kFin); }, false,
         nullptr},
        {"a segment without ACK", [](const Link& l) { return l.Client(1001, 5, 0); }, true,
         "unexpected packet"},
        {"a second SYN is dropped", [](const Link& l) { return l.Client(1000, 0, Testing::kSyn); },
         false, nullptr},
    };
    for (const Case& c : cases) {
        Link link;
        ASSERT_TRUE(link.FromClient(link.Client(1000, 0, Testing::kSyn)));
        link.pair.Settle();
        ASSERT_TRUE(link.FromFar(link.Far(70000, 1001, Testing::kSyn | Testing::kAck)));
        link.pair.Settle();
        link.ToClient();
        ASSERT_TRUE(link.FromClient(c.make(link)));
        SpoofSession* session = link.Terminal();
        EXPECT_EQ(session->m_rst_needed, c.killed ? 1 : 0) << c.what;
        EXPECT_EQ(session->m_con_up_local, 0) << c.what;
        if (c.killed) {
            EXPECT_STREQ(session->m_reset_reason, c.reason) << c.what;
            const std::vector<Seen> got = link.ToClient();
            ASSERT_FALSE(got.empty()) << c.what;
            EXPECT_EQ(got.back().Flags() & Testing::kRst, Testing::kRst) << c.what;
        }
    }
}

TEST(SpoofLocalSide, ASynOnAnOpenConnectionIsAnsweredByAnAck) {
    Link link;
    ASSERT_TRUE(link.Open());
    link.ToClient();
    ASSERT_TRUE(link.FromClient(link.Client(1000, 0, Testing::kSyn)));
    const std::vector<Seen> got = link.ToClient();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags(), Testing::kAck);
    EXPECT_EQ(got[0].Ack(), 1001u);
    EXPECT_EQ(link.Terminal()->m_rst_needed, 0);
}

TEST(SpoofLocalSide, AClientSynAckWithoutTheFarHostsSynResetsTheClient) {
    Link link;
    ASSERT_TRUE(link.FromClient(link.Client(1000, 5, Testing::kSyn | Testing::kAck)));
    SpoofSession* session = link.Terminal();
    EXPECT_STREQ(session->m_reset_reason, "Got unexpected SYN ACK lcl");
    EXPECT_EQ(session->m_fins, SpoofSession::kAllFins);
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::UnexpectedSynAck), 1);
    const std::vector<Seen> got = link.ToClient();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Flags() & Testing::kRst, Testing::kRst);
    EXPECT_TRUE(link.pair.m_remote_sat.Held().empty());  // nothing for the peer
    link.pair.Advance(10000);
    EXPECT_TRUE(link.pair.Remote().Sessions().IsEmpty());
}

TEST(SpoofLocalSide, AnIdleClientsKeepaliveProbeGoesOnAsAnEmptyAck) {
    Link link;
    ASSERT_TRUE(link.Open());
    link.pair.Settle();
    // A one-byte probe at m_Nr - 1 with nothing outstanding either way.
    ASSERT_TRUE(link.FromClient(link.Client(1000, 70001, Testing::kAck, {0x00})));
    EXPECT_EQ(link.pair.Remote().Counter(SpoofMgr::FwdKeepaliveToRemote), 1);
    link.pair.Advance(200);
    link.pair.Settle();
    EXPECT_EQ(link.pair.Hub().Counter(SpoofMgr::ConsumeEmptyAck) +
                  link.pair.Hub().Counter(SpoofMgr::FwdKeepaliveToLocal),
              1);
}

}  // namespace flow

}  // namespace
}  // namespace Morvane

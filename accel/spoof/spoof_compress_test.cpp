#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "accel/testing/spoof_link.h"
#include "foundation/core/byte_order.h"
#include "messages/xdr/compress.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Link;
using Testing::Seen;
using Testing::Segment;

std::string Options(const char* extra) {
    return std::string("[SPOOF]\nspoof_passthru=0\n") + extra;
}

// Words of a text, as interactive clients type them.
Bytes Text(size_t length, uint32_t seed = 0) {
    static const char* const kWords[] = {"the ",  "modem ", "sends ",     "small ", "segments ",
                                         "over ", "a ",     "satellite ", "link ",  "and\n"};
    Bytes b;
    uint32_t x = seed;
    while (b.size() < length) {
        x = x * 1103515245u + 12345u;
        const char* word = kWords[(x >> 16) % 10];
        b.insert(b.end(), word, word + strlen(word));
    }
    b.resize(length);
    return b;
}
// Bytes of a few bits each: deflate halves them or so.
Bytes Nibbles(size_t length, uint32_t seed = 7) {
    Bytes b(length);
    uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>('a' + ((x >> 16) & 15));
    }
    return b;
}
Bytes Noise(size_t length, uint32_t seed = 3) {
    Bytes b(length);
    uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 23);
    }
    return b;
}

// A piece as it crosses: 4-byte prefix, IPv4 at 4, TCP at 24.
struct Piece {
    Bytes b;
    uint8_t First() const { return b[4]; }
    uint16_t Total() const { return LoadBe16(b.data() + 6); }
    uint16_t Ident() const { return LoadBe16(b.data() + 8); }
    uint16_t Fragment() const { return LoadBe16(b.data() + 10); }
    uint32_t Seq() const { return LoadBe32(b.data() + 28); }
    uint8_t Flags() const { return b[37]; }
    Bytes Payload() const { return Bytes(b.begin() + 44, b.end()); }
};

// The pair with the client's data held at the terminal (the hop refuses)
// until Release.
class Trunks : public ::testing::Test {
  protected:
    void Open(const char* extra = "", uint16_t sport = 4000) {
        m_link = std::make_unique<Link>(Options(extra).c_str());
        m_sport = sport;
        ASSERT_TRUE(m_link->Open(65535, 65535));
        m_link->pair.m_remote_sat.m_refuse_all = true;
    }
    // The client's bytes in segments of size from seq on; the last one with
    // last_flags.
    void Send(const Bytes& data, size_t size, uint32_t seq,
              uint8_t last_flags = Testing::kAck | Testing::kPsh) {
        for (size_t at = 0; at < data.size(); at += size) {
            const size_t n = std::min(size, data.size() - at);
            const bool last = at + n == data.size();
            Segment s = m_link->Client(seq + static_cast<uint32_t>(at), 70001,
                                       last ? last_flags : uint8_t{Testing::kAck},
                                       Bytes(data.begin() + at, data.begin() + at + n));
            s.sport = m_sport;
            s.window = 65535;
            ASSERT_TRUE(m_link->FromClient(s));
        }
    }
    std::vector<Piece> Held() const {
        std::vector<Piece> pieces;
        for (const Bytes& b : m_link->pair.m_remote_sat.Held()) pieces.push_back({b});
        return pieces;
    }
    // The hop takes again; everything crosses; the stream the far host got
    // (a byte sent twice must be the same byte).
    Bytes Release(Bytes got = {}) {
        m_link->pair.m_remote_sat.m_refuse_all = false;
        m_link->pair.Remote().ResumeServiceLevel(0);
        for (int round = 0; round < 32; ++round) {
            m_link->pair.Settle();
            for (const Seen& seen : m_link->ToFar()) {
                const Bytes payload = seen.Payload();
                if (seen.Flags() & Testing::kFin)
                    m_fin_at = seen.Seq() + static_cast<uint32_t>(payload.size());
                const size_t at = seen.Seq() - 1001u;
                if (at > got.size()) continue;  // a hole: the far host drops it
                for (size_t i = 0; i < payload.size(); ++i) {
                    if (at + i < got.size()) {
                        if (got[at + i] != payload[i]) ++m_changed;
                    } else {
                        got.push_back(payload[i]);
                    }
                }
            }
            // The far host acknowledges what it got, so the hub sends on.
            Segment ack =
                m_link->Far(70001, 1001 + static_cast<uint32_t>(got.size()), Testing::kAck);
            ack.window = 65535;
            m_link->FromFar(ack);
            m_link->pair.Advance(30);
        }
        EXPECT_EQ(m_changed, 0);
        return got;
    }
    int32_t Stat(int counter) { return m_link->pair.Remote().Counter(counter); }
    SpoofMgr& Terminal() { return m_link->pair.Remote(); }

    std::unique_ptr<Link> m_link;
    uint16_t m_sport = 4000;
    int m_changed = 0;
    uint32_t m_fin_at = 0;  // where a FIN the far host got stands
};

TEST_F(Trunks, MergingOnlyMakesPeerMssSegmentsWithConsecutiveSequenceNumbers) {
    Open("spoof_compression_on=0\n");
    const Bytes data = Text(6000);
    Send(data, 100, 1001);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    const struct {
        uint16_t total;
        uint32_t seq;
        uint8_t flags;
    } expected[] = {{1500, 1001, 0x10},
                    {1500, 2461, 0x10},
                    {1500, 3921, 0x10},
                    {1500, 5381, 0x10},
                    {200, 6841, 0x18}};
    ASSERT_EQ(pieces.size(), 5u);
    Bytes crossed;
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].First(), 0x45);
        EXPECT_EQ(pieces[i].Total(), expected[i].total);
        EXPECT_EQ(pieces[i].Seq(), expected[i].seq);
        EXPECT_EQ(pieces[i].Flags(), expected[i].flags);
        const Bytes payload = pieces[i].Payload();
        crossed.insert(crossed.end(), payload.begin(), payload.end());
    }
    EXPECT_EQ(crossed, data);
    EXPECT_EQ(Stat(SpoofMgr::NumTCPMsgsReduced), 55);
    EXPECT_EQ(Stat(SpoofMgr::NumCompressSuccess), 0);
    EXPECT_EQ(Release(), data);
    EXPECT_EQ(m_link->invalid, 0);
}

TEST_F(Trunks, ADeflatedTrunkCrossesInPiecesAndIsRebuiltOnlyWithItsLast) {
    Open();
    const Bytes data = Nibbles(6000);
    Send(data, 100, 1001);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    ASSERT_GE(pieces.size(), 2u);
    Bytes trunk;
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].First(), 0x8a);
        EXPECT_EQ(pieces[i].Fragment(), trunk.size());
        EXPECT_EQ(pieces[i].Seq(), 1001u);
        EXPECT_EQ(pieces[i].Total(), pieces[i].Payload().size() + 40);
        EXPECT_EQ(pieces[i].Flags(), i + 1 == pieces.size() ? 0x18 : 0x10);
        if (i + 1 < pieces.size()) {
            EXPECT_EQ(pieces[i].Payload().size(), 1460u);
        }
        const Bytes payload = pieces[i].Payload();
        trunk.insert(trunk.end(), payload.begin(), payload.end());
    }
    for (const Piece& piece : pieces) EXPECT_EQ(piece.Ident(), trunk.size());
    ZlibCompress zlib;
    Bytes inflated(8000);
    uint32_t length = static_cast<uint32_t>(inflated.size());
    ASSERT_EQ(zlib.Decompress(inflated.data(), &length, trunk.data(),
                              static_cast<uint32_t>(trunk.size())),
              0);
    inflated.resize(length);
    EXPECT_EQ(inflated, data);
    EXPECT_EQ(Stat(SpoofMgr::NumCompressSuccess), 1);
    EXPECT_EQ(Stat(SpoofMgr::NumTCPMsgsCompressed), 60);
    EXPECT_EQ(Stat(SpoofMgr::NumTCPBytesCompressed), 6000);
    EXPECT_EQ(Stat(SpoofMgr::NumTCPBytesReduced), 6000 - static_cast<int32_t>(trunk.size()));
    EXPECT_EQ(Stat(SpoofMgr::NumTCPMsgsReduced), 60 - static_cast<int32_t>(pieces.size()));

    // The hub rebuilds nothing before the piece that ends the trunk.
    Testing::SpoofPair& pair = m_link->pair;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        MssgBuf* piece = pair.m_remote_sat.Take();
        ASSERT_TRUE(pair.Hub().PushUp(piece));
        EXPECT_TRUE(m_link->ToFar().empty());
    }
    ASSERT_TRUE(pair.Hub().PushUp(pair.m_remote_sat.Take()));
    // The first rebuilt segment goes at once (the far host's congestion
    // window), the others as it acknowledges.
    const std::vector<Seen> rebuilt = m_link->ToFar();
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].b[4], 0x45);
    EXPECT_EQ(LoadBe16(rebuilt[0].b.data() + 8), 0);
    EXPECT_EQ(LoadBe16(rebuilt[0].b.data() + 10), 0);
    EXPECT_EQ(rebuilt[0].Seq(), 1001u);
    EXPECT_EQ(rebuilt[0].Flags(), 0x18);  // the received piece's, FIN aside
    EXPECT_EQ(rebuilt[0].Payload().size(), 1460u);
    const Bytes got = Release(rebuilt[0].Payload());
    EXPECT_EQ(got, data);
    EXPECT_EQ(m_link->invalid, 0);
}

TEST_F(Trunks, TextShrinksToOnePieceThatArrivesIntact) {
    Open();
    const Bytes data = Text(6000);
    Send(data, 100, 1001);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].First(), 0x8a);
    EXPECT_EQ(pieces[0].Ident(), pieces[0].Payload().size());
    EXPECT_EQ(pieces[0].Fragment(), 0);
    EXPECT_LT(pieces[0].Payload().size(), 1000u);
    EXPECT_EQ(Release(), data);
}

TEST_F(Trunks, ALocalFinEndsThePassAndTheLastPieceCarriesIt) {
    Open("spoof_compression_on=0\n");
    const Bytes data = Text(6000);
    Send(data, 100, 1001, Testing::kAck | Testing::kFin);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    ASSERT_EQ(pieces.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pieces[i].Flags() & Testing::kFin, 0);
    EXPECT_EQ(pieces[4].Flags() & Testing::kFin, Testing::kFin);
    EXPECT_EQ(pieces[4].Seq(), 6841u);
    EXPECT_EQ(Release(), data);
    EXPECT_EQ(m_fin_at, 7001u);
}

TEST_F(Trunks, ADeflatedTrunkEndedByAFinIsRebuiltWithTheFinLast) {
    Open();
    const Bytes data = Text(6000);
    Send(data, 100, 1001, Testing::kAck | Testing::kFin);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].Flags() & Testing::kFin, Testing::kFin);
    EXPECT_EQ(Release(), data);
    EXPECT_EQ(m_fin_at, 7001u);
}

TEST_F(Trunks, ASessionWithoutARightCrossesAsItWasTaken) {
    Open("spoof_max_compression_sessions=0\n");
    Send(Text(6000), 100, 1001);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    EXPECT_EQ(Held().size(), 60u);
    EXPECT_EQ(Terminal().CompressionHolders(), 0u);
    EXPECT_EQ(Stat(SpoofMgr::NumTCPMsgsReduced), 0);
}

TEST_F(Trunks, RightsGoBackAfterFailuresAndTheCompressibilityTestBringsDeflateBack) {
    Open("spoof_max_compression_fail=2\n");
    EXPECT_EQ(Terminal().CompressionHolders(), 1u);
    Bytes all;
    uint32_t seq = 1001;
    const auto pass = [&](const Bytes& data) {
        Send(data, 100, seq);
        seq += static_cast<uint32_t>(data.size());
        all.insert(all.end(), data.begin(), data.end());
    };
    pass(Noise(6000, 1));
    EXPECT_EQ(Stat(SpoofMgr::NumCompressFailure), 1);
    EXPECT_EQ(Terminal().CompressionHolders(), 1u);
    pass(Noise(6000, 2));
    EXPECT_EQ(Stat(SpoofMgr::NumCompressFailure), 2);
    EXPECT_EQ(Stat(SpoofMgr::NumSwitchToUncompressible), 1);
    EXPECT_EQ(Stat(SpoofMgr::NumCompressedSessions), 0);
    // At the limit noise is only merged, without another failure.
    pass(Noise(6000, 3));
    EXPECT_EQ(Stat(SpoofMgr::NumCompressedSessions), 1);  // taken again
    EXPECT_EQ(Stat(SpoofMgr::NumCompressFailure), 2);
    EXPECT_EQ(Stat(SpoofMgr::NumCompressSuccess), 0);
    // Text passes the test: deflating again.
    pass(Text(6000));
    EXPECT_EQ(Stat(SpoofMgr::NumCompressSuccess), 1);
    EXPECT_EQ(Terminal().Sessions().First()->m_value->m_compress_failures, 0u);
    EXPECT_EQ(Release(), all);
    EXPECT_EQ(m_link->invalid, 0);
}

TEST_F(Trunks, ABusyCpuMergesOnly) {
    struct Reader {
        Reader() {
            SpoofMgr::SetCpuLoadReader([] { return 80; });
        }
        ~Reader() { SpoofMgr::SetCpuLoadReader(nullptr); }
    } reader;
    Open();
    const Bytes data = Text(6000);
    Send(data, 100, 1001);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].First(), 0x45);
    EXPECT_EQ(Stat(SpoofMgr::NumCompressSuccess), 0);
    EXPECT_EQ(Release(), data);
}

TEST_F(Trunks, ARunLongerThanTheWorkBufferIsGatheredInTwo) {
    Open("spoof_compression_on=0\n");
    const Bytes data = Text(10000);
    // All but the first segment, then the first: the run is 10000 bytes.
    Send(Bytes(data.begin() + 100, data.end()), 100, 1101);
    Send(Bytes(data.begin(), data.begin() + 100), 100, 1001, Testing::kAck);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    // 7700 bytes fit the work buffer (7756): five pieces of 1460 and one of
    // 400; the other 2300 stay as they came.
    ASSERT_EQ(pieces.size(), 6u + 23u);
    EXPECT_EQ(pieces[5].Payload().size(), 400u);
    EXPECT_EQ(pieces[6].Payload().size(), 100u);
    EXPECT_EQ(pieces[6].Seq(), 8701u);
    EXPECT_EQ(Stat(SpoofMgr::NumTCPMsgsReduced), 71);
    EXPECT_EQ(Release(), data);
}

TEST_F(Trunks, AFinThatOverflowsTheWorkBufferStaysWithItsOwnBytes) {
    Open("spoof_compression_on=0\n");
    const Bytes data = Text(7800);
    // The 78th segment carries the FIN and no longer fits the 7756 bytes.
    Send(Bytes(data.begin() + 100, data.end()), 100, 1101, Testing::kAck | Testing::kFin);
    Send(Bytes(data.begin(), data.begin() + 100), 100, 1001, Testing::kAck);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    Terminal().ResumeServiceLevel(0);
    const std::vector<Piece> pieces = Held();
    ASSERT_EQ(pieces.size(), 7u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(pieces[i].Flags() & Testing::kFin, 0) << i;
    EXPECT_EQ(pieces[6].Seq(), 8701u);
    EXPECT_EQ(pieces[6].Flags() & Testing::kFin, Testing::kFin);
    EXPECT_EQ(Release(), data);
}

TEST_F(Trunks, ASegmentThatCannotTakeItsPieceResetsTheSession) {
    Open("spoof_compression_on=0\n");
    const Bytes data = Text(6000);
    // The run's first segment leaves no room behind its data.
    Segment first =
        m_link->Client(1001, 70001, Testing::kAck, Bytes(data.begin(), data.begin() + 100));
    first.window = 65535;
    MssgBuf* buffer = Testing::BufferOf(first.Wire(), MssgBuf::kDataSize - 160);
    ASSERT_NE(buffer, nullptr);
    buffer->m_flags = kSpoofFlagAccelerate;
    ASSERT_TRUE(Terminal().PushDown(buffer));
    Send(Bytes(data.begin() + 100, data.end()), 100, 1101);
    SpoofSession* session = m_link->Terminal();
    EXPECT_STREQ(session->m_reset_reason, "OosCompress AddTrailer failed");
    EXPECT_NE(std::string(session->m_reset_cause.c_str()).find("(28)"), std::string::npos);
    m_link->pair.m_remote_sat.m_refuse_all = false;
    m_link->pair.Settle();
}

// Pieces a peer sent that do not fit what they claim.
TEST_F(Trunks, APieceOutsideItsTrunkOrTheBufferIsRefusedAndResetsTheSession) {
    const struct {
        const char* name;
        uint16_t ident;
        uint16_t fragment;
        bool corrupt;
    } cases[] = {
        {"trunk above the reassembly buffer", 0xFFFF, 0, false},
        {"piece past the trunk's end", 0, 0, false},  // ident: one byte short
        {"offset past the trunk", 0, 0xFFF0, false},
        {"not deflate", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Send(Text(6000), 100, 1001);
        m_link->pair.m_remote_sat.m_refuse_all = false;
        Terminal().ResumeServiceLevel(0);
        ASSERT_EQ(Held().size(), 1u);
        MssgBuf* piece = m_link->pair.m_remote_sat.Take();
        uint8_t* ip = piece->Data() + 4;
        const uint16_t length = static_cast<uint16_t>(piece->m_length - 44);
        StoreBe16(ip + 4, c.ident != 0 ? c.ident : static_cast<uint16_t>(length - 1));
        StoreBe16(ip + 6, c.fragment);
        if (c.corrupt) {
            StoreBe16(ip + 4, length);
            ip[40] ^= 0xFF;
            ip[41] ^= 0xFF;
        }
        const int32_t before = m_link->pair.Hub().Counter(SpoofMgr::NumSessionRemoved);
        EXPECT_TRUE(m_link->pair.Hub().PushUp(piece));
        EXPECT_EQ(m_link->pair.Hub().Counter(SpoofMgr::NumSessionRemoved), before + 1);
        EXPECT_STREQ(m_link->Hub()->m_reset_reason, "Failed to reassemble compressed");
        for (const Seen& seen : m_link->ToFar())
            EXPECT_TRUE((seen.Flags() & Testing::kRst) || seen.Payload().empty());
        m_link->pair.Settle();
        m_link.reset();
    }
}

}  // namespace
}  // namespace Morvane

#include "oob/mesh/oob_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "oob/mesh/mesh_stats.h"
#include "oob/remote/oob_remote.h"

namespace Morvane::OOB {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes what reaches it (keeping a copy of the frame and the trailer behind
// it), or refuses when told to.
class FrameSink : public Protocol {
  public:
    FrameSink() : Protocol("sink") {}
    bool PushUp(MssgBuf* buffer) override {
        m_frames.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        m_trailers.emplace_back(buffer->Data() + buffer->m_length,
                                buffer->Data() + buffer->m_length + OOBTrailer::kSize);
        if (!m_take) return false;
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    bool m_take = true;
    std::vector<Bytes> m_frames;
    std::vector<Bytes> m_trailers;
};

void Put32(Bytes& bytes, size_t at, uint32_t value) { StoreBe32(bytes.data() + at, value); }

// The receive-side status words of a traffic burst in slot 5 with a good CRC.
struct RawWords {
    uint32_t w[9] = {0x11223344, 0x00000010, 0x00000005, 0x00000800, 0xFFFFFFFF,
                     0xFFFFFFFF, 0xDEADBEEF, 0xFFFFFFFF, 0xFFFFFFFF};
};

class MeshTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kRxLen = 98;
    static constexpr uint32_t kTrailerPos = 100;
    static constexpr uint16_t kSerial = 0x42;

    MeshTest() : m_board(6, 104) {
        m_board.m_serial = kSerial;
        SetBoardQueries(&m_board);
        m_mesh.SetUpper(&m_sink);
        m_mesh.SetStats(&m_ota, &m_debug);
        m_debug.SetManager(&m_timers);
        // Grow the pool before the tests count its free buffers.
        MssgBuf::Release(MssgBuf::Allocate("test", 0), "test");
    }
    ~MeshTest() override { SetBoardQueries(nullptr); }

    void Reload(const std::string& text = "", uint32_t rx_len = kRxLen,
                uint32_t trailer_pos = kTrailerPos) {
        m_options = std::make_unique<Options>();
        ASSERT_TRUE(m_options->Parse(text.c_str(), false));
        ASSERT_TRUE(m_mesh.Reload(m_options.get(), rx_len, trailer_pos));
    }

    // A burst as the receiver hands it: its 2-byte word, the frame (address,
    // sender, control, then a pattern) up to the burst length, a gap and the
    // status words at the trailer position.
    static Bytes Burst(uint16_t address, const RawWords& raw = {}, uint32_t length = 136,
                       uint8_t control = 0x00) {
        Bytes bytes(length, 0);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        bytes[0] = 0xAB;
        bytes[1] = 0xCD;
        StoreBe16(bytes.data() + 2, address);
        StoreBe16(bytes.data() + 4, 0x0123);
        bytes[6] = control;
        if (length >= kTrailerPos + OOBTrailer::kSize)
            for (int i = 0; i < 9; ++i) Put32(bytes, kTrailerPos + 4 * i, raw.w[i]);
        return bytes;
    }

    // Hands the burst to the layer; whether the layer took it.
    bool Push(const Bytes& burst, uint32_t headroom = 128) {
        MssgBuf* buffer = MssgBuf::Allocate("test", headroom);
        EXPECT_NE(buffer, nullptr);
        EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(burst.size()), burst.data()));
        const bool taken = m_mesh.PushUp(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }

    Testing::FixedBoardQueries m_board;
    Testing::TestTimerManager m_timers;
    uint32_t m_tx_state = kTxOff;
    Mesh m_mesh{&m_tx_state};
    FrameSink m_sink;
    MeshOtaStats m_ota;
    MeshDebugStats m_debug;
    std::unique_ptr<Options> m_options;
};

TEST_F(MeshTest, ReloadReadsTheReceiverAndCheckSettings) {
    Reload();
    EXPECT_EQ(m_mesh.GetAddress(), kSerial);
    EXPECT_EQ(m_mesh.GetRxCode(), 3u);
    EXPECT_EQ(m_mesh.GetFoScale(), 0.0f);  // symbol rate 0 leaves the scale alone
    EXPECT_EQ(m_mesh.GetRateStep(), 0u);
    EXPECT_EQ(m_mesh.GetCheckPeriod(), 1u);
    EXPECT_EQ(m_mesh.GetCheckCountdown(), 20u);
    EXPECT_EQ(m_mesh.GetParams().GetInt(Mesh::kMinBurstsToGetIntoMesh), 3);

    Reload(
        "[MODEM_PARAMETERS]\nrx2_symrate = 2097152\nrx2_modtype = 2\n"
        "[UCP]\nmin_bursts_to_get_into_mesh = 5\n"
        "[OOB-Mesh]\nmesh_check_timeout = 2\nin_mesh_check_countdown = 10\n");
    EXPECT_EQ(m_mesh.GetFoScale(), 2.0f);
    EXPECT_EQ(m_mesh.GetRateStep(), (2097152u + 256) >> 9);
    EXPECT_EQ(m_mesh.GetRxCode(), 4u);
    EXPECT_EQ(m_mesh.GetParams().GetInt(Mesh::kMinBurstsToGetIntoMesh), 5);
    EXPECT_EQ(m_mesh.GetCheckPeriod(), 2u);
    EXPECT_EQ(m_mesh.GetCheckCountdown(), 10u);

    // The check timer runs from acquisition; a reload stops it.
    Testing::TestTimerManager manager;
    m_mesh.SetManager(&manager);
    ASSERT_TRUE(m_mesh.Start(1000));
    Reload();
    EXPECT_FALSE(m_mesh.IsActive());
}

TEST_F(MeshTest, TheReceiverCodeFollowsModulationAndSpreading) {
    struct Case {
        uint32_t modtype, spreading, code;
    };
    for (const Case& c : {Case{1, 1, 3}, Case{3, 1, 3}, Case{2, 8, 4}, Case{0, 2, 5}, Case{0, 4, 6},
                          Case{0, 8, 7}, Case{0, 16, 8}, Case{0, 3, 2}, Case{0, 1, 2}})
        EXPECT_EQ(Mesh::RxCode(c.modtype, c.spreading), c.code) << c.modtype << " " << c.spreading;
}

TEST_F(MeshTest, ABurstForThisRemoteGoesUpWithItsTrailer) {
    Reload("[OOB]\nmesh_inroute_overhead = 16\n");
    const Bytes burst = Burst(kSerial);
    ASSERT_TRUE(Push(burst));
    ASSERT_EQ(m_sink.m_frames.size(), 1u);
    // The receiver's word is gone and the frame ends at the burst length.
    EXPECT_EQ(m_sink.m_frames[0], Bytes(burst.begin() + 2, burst.begin() + kRxLen));
    // Frequency offset 0x10 negated, slot 5, timing 0x800 + 8/2 - 0x1000,
    // the masks of words 4, 5 and 7 and the kept status bits of word 8.
    const Bytes trailer = {0x11, 0x22, 0x33, 0x44, 0x00, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x05,
                           0x00, 0xFF, 0xF8, 0x04, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x03, 0xFF,
                           0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x0F, 0xFF, 0xFC, 0x00, 0x00, 0x01};
    EXPECT_EQ(m_sink.m_trailers[0], trailer);
    // 96 bytes of a numbered frame: 80 of data, 16 of overhead.
    EXPECT_EQ(m_ota.GetStats().GetUInt(MeshOtaStats::kRxReliableByte), 80u);
    EXPECT_EQ(m_ota.GetStats().GetUInt(MeshOtaStats::kRxOobByte), 16u);
}

TEST_F(MeshTest, BurstsThatAreNotPassedUpAreReleasedOnce) {
    Reload();
    RawWords acquisition;
    acquisition.w[2] = 0;
    RawWords bad_crc;
    bad_crc.w[8] = 0xFFFFFFFE;
    struct Case {
        const char* what;
        Bytes burst;
        uint32_t headroom;
        uint32_t crc_errors;
        const char* trace;
    };
    const Case cases[] = {
        {"another remote", Burst(kSerial + 1), 128, 0, nullptr},
        {"towards the hub", Burst(0x8000 | kSerial), 128, 0, nullptr},
        {"test data", Burst(0x7FF9), 128, 0, nullptr},
        {"acquisition burst", Burst(kSerial, acquisition), 128, 0, nullptr},
        {"bad CRC", Burst(kSerial, bad_crc), 128, 1, nullptr},
        {"one byte", Bytes{0x01}, 128, 0, nullptr},
        {"short of the burst length", Burst(kSerial, {}, kRxLen - 1), 128, 0,
         "OOB: Mesh: packet too small!\n"},
        {"status words past the end", Burst(kSerial, {}, kTrailerPos + 35), 128, 0,
         "OOB: Mesh: packet too small!\n"},
        {"no room for the burst length", Burst(kSerial), MssgBuf::kDataSize - kRxLen + 1, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before_crc = m_mesh.GetCrcErrors();
        Testing::TraceCapture traces;
        const uint32_t free_before = MssgBuf::FreeCount();
        // "no room" is cut by the allocation itself; push what fits.
        Bytes burst = c.burst;
        if (c.headroom + burst.size() > MssgBuf::kDataSize)
            burst.resize(MssgBuf::kDataSize - c.headroom);
        EXPECT_TRUE(Push(burst, c.headroom));
        EXPECT_EQ(MssgBuf::FreeCount(), free_before);
        EXPECT_TRUE(m_sink.m_frames.empty());
        EXPECT_EQ(m_mesh.GetCrcErrors() - before_crc, c.crc_errors);
        if (c.trace) {
            EXPECT_EQ(traces.text(), c.trace);
        }
    }
    EXPECT_EQ(m_ota.GetStats().GetUInt(MeshOtaStats::kRxOobByte), 0u);
}

TEST_F(MeshTest, AFrameUnderSixBytesIsTooSmall) {
    // A burst length of 7 leaves a 5-byte frame behind the receiver's word.
    Reload("", 7, kTrailerPos);
    Testing::TraceCapture traces;
    EXPECT_TRUE(Push(Burst(kSerial)));
    EXPECT_TRUE(m_sink.m_frames.empty());
    EXPECT_EQ(traces.text(), "OOB: Mesh: packet too small!\n");

    Reload("", 8, kTrailerPos);
    EXPECT_TRUE(Push(Burst(kSerial)));
    ASSERT_EQ(m_sink.m_frames.size(), 1u);
    EXPECT_EQ(m_sink.m_frames[0].size(), 6u);
}

TEST_F(MeshTest, TheRemotesOwnBurstsAreMeasuredOnlyInTheNetwork) {
    Reload("[MODEM_PARAMETERS]\nrx2_symrate = 1048576\n");
    EXPECT_TRUE(Push(Burst(0x8000 | kSerial)));
    EXPECT_EQ(m_mesh.GetOwnBursts(), 0u);
    for (uint32_t state : {kTxAcquired, kTxMesh}) {
        m_tx_state = state;
        EXPECT_TRUE(Push(Burst(0x8000 | kSerial)));
    }
    EXPECT_TRUE(Push(Burst(0x7FF8)));
    EXPECT_EQ(m_mesh.GetOwnBursts(), 3u);
    const MeshMeasurement& source = m_mesh.GetMeasurementSource();
    EXPECT_EQ(source.m_status, 0x11223344u);
    EXPECT_EQ(source.m_frequency_offset, 0x10u);
    EXPECT_EQ(source.m_slot, 5u);
    EXPECT_EQ(source.m_timing_offset, 0x800u);
    EXPECT_TRUE(m_sink.m_frames.empty());
}

TEST_F(MeshTest, ARefusalAboveIsTheLayersAnswerAndCountsAsDropped) {
    Reload();
    int error = 0;
    ASSERT_EQ(m_debug.Enable(0x0123, 0, error), 1);
    m_mesh.SetDebugOn(true);
    EXPECT_TRUE(Push(Burst(kSerial)));
    m_sink.m_take = false;
    EXPECT_FALSE(Push(Burst(kSerial)));
    const MeshDebugEntry* entry = m_debug.Find(0x0123);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->rx_bursts, 2u);
    EXPECT_EQ(entry->rx_dropped, 1u);
    // With debugging off nothing is counted per peer.
    m_mesh.SetDebugOn(false);
    EXPECT_FALSE(Push(Burst(kSerial)));
    EXPECT_EQ(entry->rx_bursts, 2u);
    m_debug.DisableAll();
}

TEST_F(MeshTest, TheCheckTimerReportsAndRebuildsTheMeasurement) {
    Reload(
        "[MODEM_PARAMETERS]\nrx2_symrate = 2097152\n"
        "[OOB-Mesh]\nmesh_check_timeout = 1\nin_mesh_check_countdown = 3\n");
    int reports = 0;
    int ticks = 0;
    m_mesh.SetCountdownListener([&](const MeshLoopbackReport& report) {
        ++reports;
        EXPECT_EQ(report.m_own_bursts, 1u);
    });
    m_mesh.SetTickListener([&](const MeshMeasurement& source) {
        ++ticks;
        EXPECT_EQ(source.m_slot, 5u);
    });
    RawWords own;
    own.w[1] = 0xFFFF8010;  // bit 15 set: the sign extension goes
    own.w[3] = 0x0100;
    m_tx_state = kTxAcquired;
    EXPECT_TRUE(Push(Burst(0x8000 | kSerial, own)));
    ASSERT_EQ(m_mesh.GetOwnBursts(), 1u);

    for (int i = 0; i < 3; ++i) m_mesh.OnMeshCheckTimer();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(ticks, 3);
    const MeshMeasurement& record = m_mesh.GetMeasurement();
    EXPECT_EQ(record.m_status, 0x11223344u);
    // 0xFF8010 negated is 0x007FF0, times 2.
    EXPECT_EQ(record.m_frequency_offset, 0x00FFE0u);
    EXPECT_EQ(record.m_slot, 5u);
    // 0x100 + 8 / 2 - 0x1000 in 24 bits.
    EXPECT_EQ(record.m_timing_offset, 0xFFF104u);
}

}  // namespace
}  // namespace Morvane::OOB

#include "qos/distributor/jitter_mgmt.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/ms_timer.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::JitterMgmt;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;

std::vector<uintptr_t> g_ticks;

int RecordTick(int, unsigned long request, void* arg) {
    if (request == Morvane::kMsTimerSetTick) g_ticks.push_back(reinterpret_cast<uintptr_t>(arg));
    return 0;
}

// A simulated root with the timer's device, the driver's requests recorded,
// the layer over a lower layer that keeps what it gets.
class JitterMgmtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/mrv-jitter-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
        if (const char* old = getenv(Morvane::kSysRootVariable)) m_old_root = old;
        setenv(Morvane::kSysRootVariable, m_root.c_str(), 1);
        ASSERT_EQ(mkdir((m_root + "/dev").c_str(), 0755), 0);
        FILE* device = fopen((m_root + "/dev/ms-timer").c_str(), "w");
        ASSERT_NE(device, nullptr);
        fclose(device);
        g_ticks.clear();
        Morvane::SetMsTimerIoctl(&RecordTick);
        JitterMgmt::ResetShared();
        m_layer.SetLower(&m_lower);
        m_outstanding = Morvane::Testing::Outstanding();
    }
    void TearDown() override {
        m_lower.Clear();
        EXPECT_EQ(Morvane::Testing::Outstanding(), m_outstanding);
        JitterMgmt::ResetShared();
        MsTimer::Release();
        Morvane::SetMsTimerIoctl(nullptr);
        if (m_old_root)
            setenv(Morvane::kSysRootVariable, m_old_root->c_str(), 1);
        else
            unsetenv(Morvane::kSysRootVariable);
        unlink((m_root + "/dev/ms-timer").c_str());
        rmdir((m_root + "/dev").c_str());
        rmdir(m_root.c_str());
    }

    // The stack's form: VLAN word, EtherType, then an IPv4 header byte.
    MssgBuf* Packet(uint32_t service_level, uint32_t rx_time, uint32_t length = 24) {
        Bytes bytes(length);
        for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0x10 + i);
        if (length > 4) bytes[4] = 0x45;
        MssgBuf* packet = Morvane::Testing::BufferOf(bytes, 64);
        packet->m_service_level = service_level;
        packet->m_rx_time = rx_time;
        return packet;
    }
    // Pushed down: the bytes the lower layer got.
    Bytes Down(MssgBuf* packet) {
        EXPECT_TRUE(m_layer.PushDown(packet));
        return m_lower.Last();
    }
    uint32_t Stat(int i) { return m_layer.GetStats().GetUInt(i); }

    std::string m_root;
    std::optional<std::string> m_old_root;
    RecordingProtocol m_lower{"lower", RecordingProtocol::kDown};
    JitterMgmt m_layer;
    uint32_t m_outstanding = 0;
};

TEST_F(JitterMgmtTest, MarksMappedPacketsWithTheTrailer) {
    Options options;
    options.SetValue("SERVICE_LEVEL", "service_level_id", "2");
    options.SetValue("SERVICE_LEVEL", "jitter_buffer_id", "1");
    options.SetValue("SERVICE_LEVEL_VOICE", "service_level_id", "9");
    options.SetValue("SERVICE_LEVEL_VOICE", "jitter_buffer_id", "3");
    options.SetValue("SERVICE_LEVEL_DATA", "service_level_id", "5");
    options.SetValue("JITTER", "enable", "1");
    ASSERT_TRUE(m_layer.Reload(&options));
    EXPECT_STREQ(m_layer.GetName().c_str(), "jittermanagement");

    // The first packet without a timestamp takes 0.
    MssgBuf* plain = Packet(2, 0);
    const Bytes expected = DataOf(plain);
    MssgBuf::Release(plain, "test");
    MssgBuf* first = Packet(2, 0);
    Bytes bytes = Down(first);
    ASSERT_EQ(bytes.size(), 26u);
    EXPECT_EQ(bytes[4], 0xE5);
    EXPECT_EQ(bytes[24], 0x40);
    EXPECT_EQ(bytes[25], 0x00);
    EXPECT_EQ(Stat(JitterMgmt::kPktOutOfOrder), 1u);

    bytes = Down(Packet(2, 0x12345));
    EXPECT_EQ(bytes[4], 0xE5);
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.end()), (Bytes{0x43, 0x45}));
    EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + 24),
              Bytes(expected.begin() + 5, expected.end()));
    EXPECT_EQ(Stat(JitterMgmt::kPacketsBufId1), 2u);
    EXPECT_EQ(JitterMgmt::GetLastTimestamp(), 0x12345u);

    // Without a timestamp the last one is used, and becomes the packet's.
    MssgBuf* late = Packet(9, 0);
    bytes = Down(late);
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.end()), (Bytes{0xC3, 0x45}));
    EXPECT_EQ(late->m_rx_time, 0x12345u);
    EXPECT_EQ(Stat(JitterMgmt::kPacketsBufId3), 1u);
    EXPECT_EQ(Stat(JitterMgmt::kPktOutOfOrder), 2u);

    // A header-length nibble other than 5 stays.
    MssgBuf* options_header = Packet(9, 0xABC);
    options_header->Data()[4] = 0x47;
    EXPECT_EQ(Down(options_header)[4], 0xE7);

    // Unmapped, mapped to no buffer, too short, or no room: unchanged.
    EXPECT_EQ(Down(Packet(5, 0x12345)), expected);
    EXPECT_EQ(Down(Packet(7, 0x12345)), expected);
    const Bytes four = {0x10, 0x11, 0x12, 0x13};
    EXPECT_EQ(Down(Packet(2, 0x12345, 4)), four);
    MssgBuf* full = MssgBuf::Allocate("test", 0);
    ASSERT_TRUE(full->Append(MssgBuf::kDataSize - 1));
    full->m_service_level = 2;
    full->Data()[4] = 0x45;
    EXPECT_TRUE(m_layer.PushDown(full));
    EXPECT_EQ(full->m_length, MssgBuf::kDataSize - 1);
    EXPECT_EQ(full->Data()[4], 0x45);
    EXPECT_EQ(Stat(JitterMgmt::kPacketsBufId1), 2u);

    // Without a lower layer the packet stays the caller's.
    m_layer.SetLower(nullptr);
    MssgBuf* orphan = Packet(2, 1);
    EXPECT_FALSE(m_layer.PushDown(orphan));
    MssgBuf::Release(orphan, "test");
}

TEST_F(JitterMgmtTest, DisabledPassesEverythingUnchanged) {
    Options options;
    options.SetValue("SERVICE_LEVEL", "service_level_id", "2");
    options.SetValue("SERVICE_LEVEL", "jitter_buffer_id", "1");
    ASSERT_TRUE(m_layer.Reload(&options));
    MssgBuf* model = Packet(2, 0x12345);
    const Bytes plain = DataOf(model);
    MssgBuf::Release(model, "test");
    EXPECT_EQ(Down(Packet(2, 0x12345)), plain);
    EXPECT_EQ(Down(Packet(2, 0)), plain);
    for (int i = 0; i < JitterMgmt::kStatCount; ++i) EXPECT_EQ(Stat(i), 0u);
    EXPECT_EQ(JitterMgmt::GetLastTimestamp(), 0u);
}

TEST_F(JitterMgmtTest, ReloadRebuildsTheSharedMapAndSetsTheTick) {
    Options options;
    options.SetValue("SERVICE_LEVEL_A", "service_level_id", "5");
    options.SetValue("SERVICE_LEVEL_A", "jitter_buffer_id", "0");
    options.SetValue("SERVICE_LEVEL_B", "service_level_id", "5");
    options.SetValue("SERVICE_LEVEL_B", "jitter_buffer_id", "2");
    options.SetValue("SERVICE_LEVEL_BADBUF", "service_level_id", "4");
    options.SetValue("SERVICE_LEVEL_BADBUF", "jitter_buffer_id", "7");
    options.SetValue("SERVICE_LEVEL_HIGH", "service_level_id", "32");
    options.SetValue("SERVICE_LEVEL_NEG", "service_level_id", "-3");
    options.SetValue("SERVICE_LEVEL_NOID", "jitter_buffer_id", "1");
    options.SetValue("SERVICE_LEVEL_PLAIN", "service_level_id", "6");
    options.SetValue("SERVICE_LEVELS", "service_level_id", "8");  // not a sub-group
    {
        TraceCapture traces;
        ASSERT_TRUE(m_layer.Reload(&options));
        EXPECT_EQ(traces.tagged(),
                  "[2]JitterMgmt::Reload(), invalid buf_id [7] for service level [4]. "
                  "Setting to -1\n"
                  "[2]JitterMgmt::Reload(), invalid service_level_id = 32\n"
                  "[2]JitterMgmt::Reload(), invalid service_level_id = -3\n"
                  "[2]JitterMgmt::Reload(), service_level_id missing!\n");
    }
    // The later group wins; bad buffers and groups without one map to -1.
    EXPECT_EQ(JitterMgmt::GetMap(), (std::map<int32_t, int32_t>{{4, -1}, {5, 2}, {6, -1}}));
    EXPECT_EQ(g_ticks, (std::vector<uintptr_t>{4}));

    Options next;
    next.SetValue("SERVICE_LEVEL", "service_level_id", "1");
    next.SetValue("SERVICE_LEVEL", "jitter_buffer_id", "3");
    next.SetValue("JITTER", "timestamp_granularity_ms", "10");
    next.SetValue("JITTER", "enable", "1");
    // Another instance's reload replaces the map for every instance.
    JitterMgmt other;
    ASSERT_TRUE(other.Reload(&next));
    EXPECT_EQ(JitterMgmt::GetMap(), (std::map<int32_t, int32_t>{{1, 3}}));
    EXPECT_EQ(other.GetParams().GetInt(JitterMgmt::kTimestampGranularityMs), 10);
    EXPECT_EQ(g_ticks, (std::vector<uintptr_t>{4, 10}));

    // Parameters and counters back to their defaults at every reload.
    other.GetStats().SetUInt(JitterMgmt::kPktOutOfOrder, 9);
    ASSERT_TRUE(other.Reload(&options));
    EXPECT_EQ(other.GetParams().GetInt(JitterMgmt::kEnable), 0);
    EXPECT_EQ(other.GetStats().GetUInt(JitterMgmt::kPktOutOfOrder), 0u);
    ASSERT_TRUE(other.Reload(nullptr));
    EXPECT_TRUE(JitterMgmt::GetMap().empty());
    EXPECT_EQ(g_ticks, (std::vector<uintptr_t>{4, 10, 4, 4}));

    // A granularity the driver does not take is traced and not sent.
    next.SetValue("JITTER", "timestamp_granularity_ms", "0");
    TraceCapture traces;
    ASSERT_TRUE(other.Reload(&next));
    EXPECT_EQ(traces.tagged(), "[0]SetMsTimerTick:106 tick [0] out of bounds (0, 100]\n");
    EXPECT_EQ(g_ticks.size(), 4u);

    traces.ClearLines();
    JitterMgmt::AddToMap(-1, 2);
    EXPECT_EQ(traces.tagged(), "[-1]ERROR: AddToMap:132 Service Level ID is negative\n");
}

TEST_F(JitterMgmtTest, ConsoleTranscripts) {
    Options options;
    options.SetValue("SERVICE_LEVEL_A", "service_level_id", "2");
    options.SetValue("SERVICE_LEVEL_A", "jitter_buffer_id", "1");
    options.SetValue("SERVICE_LEVEL_B", "service_level_id", "7");
    options.SetValue("SERVICE_LEVEL_B", "jitter_buffer_id", "-1");
    options.SetValue("SERVICE_LEVEL_C", "service_level_id", "11");
    options.SetValue("SERVICE_LEVEL_C", "jitter_buffer_id", "1");
    options.SetValue("JITTER", "enable", "1");
    ASSERT_TRUE(m_layer.Reload(&options));
    Down(Packet(2, 0));
    Down(Packet(11, 5));

    RecordingWritable out;
    auto run = [&](JitterMgmt* layer, std::vector<const char*> words) {
        words.insert(words.begin(), "jittermgmt");
        Morvane::JitterMgmtCommand(layer, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    const std::string table =
        "SL ID\t\tBUF ID\t\tCOUNT\n"
        "2\t\t1\t\t2\n"
        "11\t\t1\t\t2\n"
        "Out of order packet: 1\n";
    EXPECT_EQ(run(&m_layer, {"stats"}), table);
    EXPECT_EQ(run(&m_layer, {"stats", "all"}), table);
    EXPECT_EQ(run(&m_layer, {"stats", "reset"}), "");
    EXPECT_EQ(run(&m_layer, {"stats"}),
              "SL ID\t\tBUF ID\t\tCOUNT\n2\t\t1\t\t0\n11\t\t1\t\t0\nOut of order packet: 0\n");
    EXPECT_EQ(run(&m_layer, {"params"}), "enable = 1\ntimestamp_granularity_ms = 4\n");
    EXPECT_EQ(run(&m_layer, {"params", "show", "enable"}), "enable = 1\n");
    EXPECT_EQ(run(&m_layer, {"params", "set", "enable", "0"}), "set: unknown command\n");
    EXPECT_EQ(m_layer.GetParams().GetInt(JitterMgmt::kEnable), 1);
    EXPECT_EQ(run(&m_layer, {}), "Usage: jittermgmt params|stats\r\n");
    EXPECT_EQ(run(&m_layer, {"status"}), "Usage: jittermgmt params|stats\r\n");
    EXPECT_EQ(run(nullptr, {"stats"}), "Invalid jitter management\r\n");
    m_layer.ResetParams();
    EXPECT_EQ(run(&m_layer, {"params"}), "enable = 0\ntimestamp_granularity_ms = 4\n");
    const char* words[] = {"jittermgmt", "stats"};
    EXPECT_EQ(Morvane::JitterMgmtCommand(&m_layer, nullptr, 2, words), 0);
}

}  // namespace

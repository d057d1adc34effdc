#include "foundation/core/hex_dump.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/trace.h"

namespace {

class LineRecorder : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override {
        m_lines.emplace_back(-1, std::string(buf, len));
        return static_cast<int>(len);
    }
    int PutsLevel(int level, const char* text) override {
        m_lines.emplace_back(level, text);
        return 0;
    }
    std::string Text() const {
        std::string all;
        for (const auto& line : m_lines) all += line.second;
        return all;
    }
    std::vector<std::pair<int, std::string>> m_lines;
};

// Rows used below: 'A'..'P', then a row of edge characters, then '9'.
const uint8_t kData[33] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B,
                           0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80,
                           0xFF, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};

const std::string kRow0 =
    "0000: 41 42 43 44 - 45 46 47 48 - 49 4A 4B 4C - 4D 4E 4F 50 [ABCDEFGHIJKLMNOP]\n";
const std::string kRow1 =
    "0010: 00 1F 20 7E - 7F 80 FF 30 - 31 32 33 34 - 35 36 37 38 [.. ~\x7F"
    "..012345678]\n";

TEST(HexDump, ExactLines) {
    struct {
        uint32_t length;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {}},
        {1, {"0000: 41" + std::string(52, ' ') + "[A]\n"}},
        {4, {"0000: 41 42 43 44" + std::string(43, ' ') + "[ABCD]\n"}},
        {12,
         {"0000: 41 42 43 44 - 45 46 47 48 - 49 4A 4B 4C" + std::string(15, ' ') +
          "[ABCDEFGHIJKL]\n"}},
        {15, {"0000: 41 42 43 44 - 45 46 47 48 - 49 4A 4B 4C - 4D 4E 4F    [ABCDEFGHIJKLMNO]\n"}},
        {16, {kRow0}},
        {17, {kRow0, "0010: 00" + std::string(52, ' ') + "[.]\n"}},
        {20, {kRow0, "0010: 00 1F 20 7E" + std::string(43, ' ') + "[.. ~]\n"}},
        {33, {kRow0, kRow1, "0020: 39" + std::string(52, ' ') + "[9]\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        LineRecorder sink;
        HexDumpLevel(3, sink, kData, c.length);
        std::string all;
        ASSERT_EQ(sink.m_lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(sink.m_lines[i].first, 3);
            EXPECT_EQ(sink.m_lines[i].second, c.lines[i]);
            all += c.lines[i];
        }
        EXPECT_EQ(std::string(HexDumpString(kData, c.length).c_str()), all);

        LineRecorder level0;
        HexDump(level0, kData, c.length);
        EXPECT_EQ(level0.Text(), all);
        for (const auto& line : level0.m_lines) EXPECT_EQ(line.first, 0);
    }
}

TEST(HexDump, ChannelMembersGetTheLinesOfTheirLevel) {
    LineRecorder quiet;
    LineRecorder loud;
    MemberSet channel;
    HexDumpLevel(9, channel, kData, 33);
    channel.AddMember(8, &quiet);
    channel.AddMember(9, &loud);
    HexDumpLevel(9, channel, kData, 17);
    EXPECT_EQ(loud.Text(), kRow0 + "0010: 00" + std::string(52, ' ') + "[.]\n");
    EXPECT_TRUE(quiet.m_lines.empty());
    HexDumpLevel(8, channel, kData, 1);
    EXPECT_EQ(quiet.Text(), "0000: 41" + std::string(52, ' ') + "[A]\n");
}

TEST(HexDump, NullDataAndLongOffsets) {
    LineRecorder sink;
    HexDump(sink, nullptr, 16);
    EXPECT_TRUE(sink.m_lines.empty());
    EXPECT_EQ(std::string(HexDumpString(nullptr, 5).c_str()), "");

    // Offsets past 0xFFFF widen the offset column rather than wrap it.
    std::vector<uint8_t> big(0x10001, 'z');
    HexDump(sink, big.data(), static_cast<uint32_t>(big.size()));
    ASSERT_EQ(sink.m_lines.size(), 0x1001u);
    EXPECT_EQ(sink.m_lines[0xFFF].second.substr(0, 6), "FFF0: ");
    EXPECT_EQ(sink.m_lines.back().second, "10000: 7A" + std::string(52, ' ') + "[z]\n");
}

std::string g_trace;
int CaptureLevel(int level, const char* fmt, va_list args) {
    char buf[256];
    vsnprintf(buf, sizeof(buf), fmt, args);
    g_trace += std::to_string(level) + ":" + buf;
    return 0;
}
int CapturePlain(const char* fmt, va_list args) { return CaptureLevel(-1, fmt, args); }

TEST(HexDump, TraceGoesToTheProcessTraceAtLevelZero) {
    g_trace.clear();
    SetTraceHooks(CapturePlain, CaptureLevel);
    TraceHexDump(kData, 17);
    Morvane::ResetTraceDefaults();
    EXPECT_EQ(g_trace, "0:" + kRow0 + "0:0010: 00" + std::string(52, ' ') + "[.]\n");
}

}  // namespace

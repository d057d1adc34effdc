#include "net/l2/l2_sdt_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::L2_SDT_Handler;
using Morvane::Testing::RecordingWritable;

const std::vector<uint8_t> kMacs = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                    0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

struct Frame {
    explicit Frame(const std::vector<uint8_t>& bytes, uint32_t headroom = 64) {
        buffer = MssgBuf::Allocate("sdt-test", headroom);
        EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
    }
    ~Frame() { MssgBuf::Release(buffer, "sdt-test"); }
    std::vector<uint8_t> Bytes() const {
        return std::vector<uint8_t>(buffer->Data(), buffer->Data() + buffer->m_length);
    }
    MssgBuf* buffer;
};

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Loads the handler from a group with the given lines; messages logged go to log.
L2_SDT_Handler Load(const std::string& lines, uint32_t mask, std::string* log = nullptr) {
    Options options;
    EXPECT_TRUE(options.Parse(("[L2]\n" + lines).c_str(), false));
    Morvane::Testing::TraceCapture capture;
    L2_SDT_Handler handler;
    EXPECT_TRUE(handler.LoadFromOptionsGroup(options.FindGroup("L2"), mask, Morvane::kSdtVlan));
    if (log) {
        log->clear();
        for (const std::string& text : capture.texts()) *log += text;
    }
    return handler;
}

TEST(L2SdtHandler, LoadsModesTheirEtherTypesAndFallsBackToTheDefault) {
    struct Case {
        std::string lines;
        uint32_t mask;
        Morvane::SDT_Mode mode;
        uint16_t ethertype, ethertype2;
        uint32_t l3_outer;
        bool invalid;
    } cases[] = {
        {"", 7, Morvane::kSdtVlan, 0x8100, 0xFFFF, 4096, false},
        {"mode = qinq\n", 7, Morvane::kSdtQinq, 0x9100, 0x8100, 4096, false},
        {"mode = qinq\nethertype = 88a8\nethertype2 = 9100\nl3_outer = 100\n", 7, Morvane::kSdtQinq,
         0x88A8, 0x9100, 100, false},
        {"mode = vlan\nethertype = 0x9100\n", 7, Morvane::kSdtVlan, 0x9100, 0xFFFF, 4096, false},
        {"mode = none\n", 7, Morvane::kSdtNone, 0xFFFF, 0xFFFF, 4096, false},
        {"mode = qinq\n", 1, Morvane::kSdtVlan, 0x8100, 0xFFFF, 4096, true},
        {"mode = tagged\n", 7, Morvane::kSdtVlan, 0x8100, 0xFFFF, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string log;
        L2_SDT_Handler h = Load(c.lines, c.mask, &log);
        EXPECT_EQ(h.m_mode, c.mode);
        EXPECT_EQ(h.m_ethertype, c.ethertype);
        EXPECT_EQ(h.m_ethertype2, c.ethertype2);
        EXPECT_EQ(h.m_l3_outer, c.l3_outer);
        EXPECT_EQ(log, c.invalid ? "Invalid SDT mode set, using default_mode\n" : "");
    }
    L2_SDT_Handler h;
    EXPECT_TRUE(h.LoadFromOptionsGroup(nullptr, 7, Morvane::kSdtNone));
    EXPECT_EQ(h.m_mode, Morvane::kSdtNone);
}

TEST(L2SdtHandler, DecodesEachModeFromHandWrittenFrames) {
    const std::vector<uint8_t> vlan = Cat(kMacs, {0x81, 0x00, 0xA1, 0x23, 0x08, 0x00, 0x45});
    const std::vector<uint8_t> qinq =
        Cat(kMacs, {0x91, 0x00, 0x60, 0x64, 0x81, 0x00, 0x00, 0x07, 0x08, 0x06});
    const std::vector<uint8_t> plain = Cat(kMacs, {0x08, 0x00, 0x45});
    struct Case {
        const char* what;
        std::string lines;
        std::vector<uint8_t> bytes;
        int result;
        uint32_t svn, priority;
        uint16_t ethertype;
    } cases[] = {
        {"vlan", "", vlan, 4, 0x123, 5, 0x0800},
        {"vlan, untagged", "", plain, -1, 0, 0, 0x0800},
        {"qinq, no l3 outer", "mode = qinq\n", qinq, 8, (100u << 16) | 7, 3, 0x0806},
        {"qinq, l3 outer 100", "mode = qinq\nl3_outer = 100\n", qinq, 8, 7, 3, 0x0806},
        {"qinq, single tag", "mode = qinq\n",
         Cat(kMacs, {0x91, 0x00, 0x60, 0x64, 0x08, 0x00, 0, 0, 0, 0}), -1, 0, 0, 0x9100},
        {"none", "mode = none\n", plain, 0, 0, 0, 0x0800},
        // Too short for what the mode reads.
        {"vlan, 17 bytes", "", std::vector<uint8_t>(vlan.begin(), vlan.begin() + 17), -1, 0, 0,
         0x8100},
        {"qinq, 21 bytes", "mode = qinq\n", std::vector<uint8_t>(qinq.begin(), qinq.begin() + 21),
         -1, 0, 0, 0x9100},
        {"none, 13 bytes", "mode = none\n", std::vector<uint8_t>(plain.begin(), plain.begin() + 13),
         -1, 0, 0, 0},
        {"vlan, empty", "", {}, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        L2_SDT_Handler h = Load(c.lines, 7);
        Frame frame(c.bytes);
        uint32_t svn = 99, priority = 99;
        uint16_t ethertype = 99;
        EXPECT_EQ(h.DecodeSDTFromFrame(frame.buffer, &svn, &ethertype, &priority), c.result);
        EXPECT_EQ(svn, c.svn);
        EXPECT_EQ(priority, c.priority);
        EXPECT_EQ(ethertype, c.ethertype);
        EXPECT_EQ(frame.Bytes(), c.bytes);
    }
}

TEST(L2SdtHandler, InsertsTagsBehindTheMacAddresses) {
    const std::vector<uint8_t> plain = Cat(kMacs, {0x08, 0x00, 0x45, 0x00});
    {
        L2_SDT_Handler h = Load("", 7);
        Frame frame(plain);
        frame.buffer->m_vlan_word = 0x123;
        EXPECT_EQ(h.InsertSDT(frame.buffer, 5, false), 0x123u);
        EXPECT_EQ(frame.Bytes(), Cat(kMacs, {0x81, 0x00, 0xA1, 0x23, 0x08, 0x00, 0x45, 0x00}));
        EXPECT_EQ(frame.buffer->m_headroom, 60u);
    }
    {
        L2_SDT_Handler h = Load("mode = qinq\nl3_outer = 100\n", 7);
        Frame frame(plain);
        frame.buffer->m_vlan_id = 7;
        EXPECT_EQ(h.InsertSDT(frame.buffer, 1, true), (100u << 16) | 7);
        EXPECT_EQ(frame.Bytes(), Cat(kMacs, {0x91, 0x00, 0x20, 0x64, 0x81, 0x00, 0x20, 0x07, 0x08,
                                             0x00, 0x45, 0x00}));
    }
    struct Refusal {
        const char* what;
        std::string lines;
        std::vector<uint8_t> bytes;
        uint32_t headroom;
        bool l3;
        uint32_t result;
    } refusals[] = {
        {"qinq without l3 outer", "mode = qinq\n", plain, 64, true, 0},
        {"headroom 3", "", plain, 3, false, 0},
        {"no MAC addresses", "", {1, 2, 3}, 64, false, 0},
        {"none", "mode = none\n", plain, 64, false, 0x55},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        L2_SDT_Handler h = Load(r.lines, 7);
        Frame frame(r.bytes, r.headroom);
        frame.buffer->m_vlan_word = 0x55;
        EXPECT_EQ(h.InsertSDT(frame.buffer, 2, r.l3), r.result);
        EXPECT_EQ(frame.Bytes(), r.bytes);
    }
}

TEST(L2SdtHandler, RemovesOnlyTagBytesTheFrameHolds) {
    L2_SDT_Handler h;
    const std::vector<uint8_t> tagged = Cat(kMacs, {0x81, 0x00, 0xA1, 0x23, 0x08, 0x00});
    Frame frame(tagged);
    EXPECT_FALSE(h.RemoveSDT(frame.buffer, -1));
    EXPECT_TRUE(h.RemoveSDT(frame.buffer, 0));
    EXPECT_EQ(frame.Bytes(), tagged);
    EXPECT_TRUE(h.RemoveSDT(frame.buffer, 4));
    EXPECT_EQ(frame.Bytes(), Cat(kMacs, {0x08, 0x00}));
    // 12 + 4 bytes are needed; 14 are left.
    EXPECT_TRUE(h.RemoveSDT(frame.buffer, 4));
    EXPECT_EQ(frame.Bytes(), Cat(kMacs, {0x08, 0x00}));
    EXPECT_TRUE(h.RemoveSDT(frame.buffer, 2));
    EXPECT_EQ(frame.Bytes(), kMacs);
}

TEST(L2SdtHandler, PrintsEachMode) {
    RecordingWritable out;
    L2_SDT_Handler h;
    h.Print(&out);
    h.m_mode = Morvane::kSdtQinq;
    h.m_ethertype = 0x9100;
    h.m_ethertype2 = 0x8100;
    h.Print(&out);
    h.m_mode = Morvane::kSdtNone;
    h.m_svn = 12;
    h.Print(&out);
    h.m_mode = static_cast<Morvane::SDT_Mode>(7);
    h.Print(&out);
    EXPECT_EQ(out.Take(),
              "mode=vlan, ethertype=0x8100\n"
              "mode=qinq, ethertype=0x9100+0x8100\n"
              "mode=none, SVN=12\n"
              "mode=UNKNOWN\n");
    EXPECT_EQ(h.GetSDTLength(), 0u);
}

}  // namespace

#include "net/sat/vlan_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using Morvane::VLAN::Layer;

// The start of an IPv4 header; the layer never looks past the VLAN field.
const Bytes kIp = {0x45, 0x00, 0x00, 0x1C, 0xBE, 0xEF};

struct Counts {
    uint32_t rx_norm, rx_vlan, tx_norm, tx_vlan;
    bool operator==(const Counts&) const = default;
};

Counts CountsOf(Layer& layer) {
    ParamSet& s = layer.Stats();
    return {s.GetUInt(Layer::kRxNorm), s.GetUInt(Layer::kRxVlan), s.GetUInt(Layer::kTxNorm),
            s.GetUInt(Layer::kTxVlan)};
}

bool ReleasedAsLayer(const MssgBuf* buffer) {
    return buffer->m_free == 1 && buffer->m_releaser != nullptr &&
           std::strcmp(buffer->m_releaser, "VLAN-Layer") == 0;
}

struct Fixture {
    Fixture() {
        vlan.SetUpper(&upper);
        vlan.SetLower(&lower);
    }
    // The parameters as given, set directly (the reload rules aside).
    void Set(int32_t mode, int32_t vid) {
        vlan.Params().SetInt(Layer::kMode, mode);
        vlan.Params().SetInt(Layer::kVid, vid);
    }

    RecordingProtocol upper{"ipv4"};
    RecordingProtocol lower{"qos"};
    Layer vlan;
};

TEST(VlanLayer, StartsInModeTwoWithVidOne) {
    Layer vlan;
    EXPECT_STREQ(vlan.GetName().c_str(), "VLAN-Layer");
    EXPECT_EQ(vlan.Params().GetInt(Layer::kMode), 2);
    EXPECT_EQ(vlan.Params().GetInt(Layer::kVid), 1);
    EXPECT_EQ(CountsOf(vlan), (Counts{0, 0, 0, 0}));
}

struct DownCase {
    const char* name;
    int32_t mode;
    Bytes in;
    Bytes out;
    uint16_t meta;
    Counts counts;
};

TEST(VlanLayer, PushDownPerMode) {
    const std::vector<DownCase> cases = {
        {"bare, VLAN 1", 0, Cat({{0x00, 0x01, 0x08, 0x00}, kIp}), kIp, 1, {0, 0, 1, 0}},
        {"bare, VLAN 7 with priority",
         0,
         Cat({{0xE0, 0x07, 0x08, 0x00}, kIp}),
         kIp,
         7,
         {0, 0, 0, 1}},
        {"bare, prefix only", 0, {0x00, 0x01, 0x08, 0x00}, {}, 1, {0, 0, 1, 0}},
        {"VLAN id, priority dropped",
         1,
         Cat({{0x60, 0x05, 0x08, 0x00}, kIp}),
         Cat({{0x00, 0x05}, kIp}),
         5,
         {0, 0, 0, 1}},
        {"VLAN id, bit 0x1000 dropped",
         1,
         Cat({{0x10, 0x01, 0x08, 0x00}, kIp}),
         Cat({{0x00, 0x01}, kIp}),
         1,
         {0, 0, 1, 0}},
        {"prefix, VLAN 5",
         2,
         Cat({{0x60, 0x05, 0x08, 0x00}, kIp}),
         Cat({{0x60, 0x05, 0x08, 0x00}, kIp}),
         5,
         {0, 0, 0, 1}},
        {"prefix, low bits 1",
         2,
         Cat({{0x70, 0x01, 0x08, 0x00}, kIp}),
         Cat({{0x70, 0x01, 0x08, 0x00}, kIp}),
         1,
         {0, 0, 1, 0}},
        {"metadata, VLAN 9", 3, Cat({{0x00, 0x09, 0x08, 0x00}, kIp}), kIp, 9, {0, 0, 0, 1}},
        {"metadata, VLAN 1", 3, Cat({{0x30, 0x01, 0x08, 0x00}, kIp}), kIp, 1, {0, 0, 1, 0}},
    };
    for (const DownCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Set(c.mode, 1);
        MssgBuf* buffer = BufferOf(c.in);
        ASSERT_NE(buffer, nullptr);
        buffer->m_vlan_id = 0x0ABC;
        ASSERT_TRUE(f.vlan.PushDown(buffer));
        ASSERT_EQ(f.lower.m_taken.size(), 1u);
        EXPECT_EQ(DataOf(f.lower.m_taken[0]), c.out);
        EXPECT_EQ(f.lower.m_taken[0]->m_vlan_id, c.meta);
        EXPECT_EQ(CountsOf(f.vlan), c.counts);
        EXPECT_EQ(f.upper.m_offered, 0);
    }
}

TEST(VlanLayer, PushDownRefusedBelowComesBackUnchanged) {
    for (int32_t mode = 0; mode <= 3; ++mode) {
        for (bool no_lower : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (no_lower ? ", no lower" : ""));
            Fixture f;
            f.Set(mode, 1);
            f.lower.m_refuse = true;
            if (no_lower) f.vlan.SetLower(nullptr);
            const Bytes in = Cat({{0x60, 0x05, 0x08, 0x00}, kIp});
            MssgBuf* buffer = BufferOf(in, 40);
            ASSERT_NE(buffer, nullptr);
            buffer->m_vlan_id = 0x0ABC;

            EXPECT_FALSE(f.vlan.PushDown(buffer));
            EXPECT_EQ(f.lower.m_offered, no_lower ? 0 : 1);
            EXPECT_EQ(DataOf(buffer), in);
            EXPECT_EQ(buffer->m_headroom, 40u);
            EXPECT_EQ(buffer->m_vlan_id, 0x0ABC);
            EXPECT_EQ(CountsOf(f.vlan), (Counts{0, 0, 0, 0}));
            MssgBuf::Release(buffer, "test");
        }
    }
}

TEST(VlanLayer, PushDownRefusesBufferShorterThanPrefix) {
    for (int32_t mode = 0; mode <= 3; ++mode) {
        for (const Bytes& in : {Bytes{}, Bytes{0x00}, Bytes{0x00, 0x05}, Bytes{0x00, 0x05, 0x08}}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << in.size() << " bytes");
            Fixture f;
            f.Set(mode, 1);
            MssgBuf* buffer = BufferOf(in, 40);
            ASSERT_NE(buffer, nullptr);
            EXPECT_FALSE(f.vlan.PushDown(buffer));
            EXPECT_EQ(f.lower.m_offered, 0);
            EXPECT_EQ(DataOf(buffer), in);
            EXPECT_EQ(buffer->m_headroom, 40u);
            EXPECT_EQ(buffer->m_vlan_id, 1);
            MssgBuf::Release(buffer, "test");
        }
    }
    Layer alone;
    EXPECT_FALSE(alone.PushDown(nullptr));
}

struct UpCase {
    const char* name;
    int32_t mode;
    int32_t vid;
    uint16_t meta;
    Bytes in;
    Bytes out;
    Counts counts;
};

TEST(VlanLayer, PushUpPerMode) {
    const std::vector<UpCase> cases = {
        {"bare, vid 1", 0, 1, 0x0ABC, kIp, Cat({{0x00, 0x01, 0x08, 0x00}, kIp}), {1, 0, 0, 0}},
        {"bare, vid with high bits",
         0,
         0x2005,
         1,
         kIp,
         Cat({{0x00, 0x05, 0x08, 0x00}, kIp}),
         {0, 1, 0, 0}},
        {"bare, empty", 0, 1, 1, {}, {0x00, 0x01, 0x08, 0x00}, {1, 0, 0, 0}},
        {"VLAN id 7",
         1,
         1,
         1,
         Cat({{0x00, 0x07}, kIp}),
         Cat({{0x00, 0x07, 0x08, 0x00}, kIp}),
         {0, 1, 0, 0}},
        {"VLAN id 1",
         1,
         1,
         9,
         Cat({{0x00, 0x01}, kIp}),
         Cat({{0x00, 0x01, 0x08, 0x00}, kIp}),
         {1, 0, 0, 0}},
        {"word 0x1001: VLAN 1, counted as another",
         1,
         1,
         1,
         Cat({{0x10, 0x01}, kIp}),
         Cat({{0x00, 0x01, 0x08, 0x00}, kIp}),
         {0, 1, 0, 0}},
        {"VLAN field alone", 1, 1, 1, {0x00, 0x03}, {0x00, 0x03, 0x08, 0x00}, {0, 1, 0, 0}},
        {"prefix, low bits 1",
         2,
         1,
         9,
         Cat({{0x70, 0x01, 0x86, 0xDD}, kIp}),
         Cat({{0x70, 0x01, 0x86, 0xDD}, kIp}),
         {1, 0, 0, 0}},
        {"prefix, VLAN 5",
         2,
         1,
         1,
         Cat({{0x00, 0x05, 0x08, 0x00}, kIp}),
         Cat({{0x00, 0x05, 0x08, 0x00}, kIp}),
         {0, 1, 0, 0}},
        {"metadata with high bits, counted by vid 1",
         3,
         1,
         0x3009,
         kIp,
         Cat({{0x00, 0x09, 0x08, 0x00}, kIp}),
         {1, 0, 0, 0}},
        {"metadata 1, counted by vid 4",
         3,
         4,
         1,
         kIp,
         Cat({{0x00, 0x01, 0x08, 0x00}, kIp}),
         {0, 1, 0, 0}},
    };
    for (const UpCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Set(c.mode, c.vid);
        MssgBuf* buffer = BufferOf(c.in);
        ASSERT_NE(buffer, nullptr);
        buffer->m_vlan_id = c.meta;
        ASSERT_TRUE(f.vlan.PushUp(buffer));
        EXPECT_EQ(f.upper.Packets(), std::vector<Bytes>{c.out});
        EXPECT_EQ(CountsOf(f.vlan), c.counts);
        EXPECT_EQ(f.lower.m_offered, 0);
    }
}

TEST(VlanLayer, PushUpWithoutHeadroomIsRefusedUnchanged) {
    struct Case {
        int32_t mode;
        uint32_t headroom;
        bool taken;
    };
    for (const Case& c : {Case{0, 3, false}, Case{0, 4, true}, Case{3, 0, false}, Case{3, 4, true},
                          Case{1, 1, false}, Case{1, 2, true}, Case{2, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", headroom " << c.headroom);
        Fixture f;
        f.Set(c.mode, 1);
        const Bytes in = Cat({{0x00, 0x01, 0x08, 0x00}, kIp});
        MssgBuf* buffer = BufferOf(in, c.headroom);
        ASSERT_NE(buffer, nullptr);
        const bool result = f.vlan.PushUp(buffer);
        EXPECT_EQ(result, c.taken);
        EXPECT_EQ(f.upper.m_taken.size(), c.taken ? 1u : 0u);
        if (!c.taken) {
            EXPECT_EQ(DataOf(buffer), in);
            EXPECT_EQ(buffer->m_headroom, c.headroom);
            EXPECT_EQ(CountsOf(f.vlan), (Counts{0, 0, 0, 0}));
            MssgBuf::Release(buffer, "test");
        }
    }
}

TEST(VlanLayer, PushUpReleasesWhatItCannotPassOn) {
    struct Case {
        const char* name;
        int32_t mode;
        Bytes in;
        bool refuse;  // the layer above refuses
        bool no_upper;
    };
    const std::vector<Case> cases = {
        {"refused above, mode 0", 0, kIp, true, false},
        {"refused above, mode 1", 1, Cat({{0x00, 0x07}, kIp}), true, false},
        {"refused above, mode 2", 2, Cat({{0x00, 0x07, 0x08, 0x00}, kIp}), true, false},
        {"no upper layer, mode 3", 3, kIp, false, true},
        {"mode 1, empty", 1, {}, false, false},
        {"mode 1, one byte", 1, {0x00}, false, false},
        {"mode 2, empty", 2, {}, false, false},
        {"mode 2, three bytes", 2, {0x00, 0x01, 0x08}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Set(c.mode, 1);
        f.upper.m_refuse = c.refuse;
        if (c.no_upper) f.vlan.SetUpper(nullptr);
        const uint32_t before = Outstanding();
        MssgBuf* buffer = BufferOf(c.in);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(f.vlan.PushUp(buffer));
        EXPECT_TRUE(ReleasedAsLayer(buffer));
        EXPECT_EQ(Outstanding(), before);
        // A short packet never reaches the layer above.
        EXPECT_EQ(f.upper.m_offered, c.refuse ? 1 : 0);
        EXPECT_EQ(CountsOf(f.vlan), (Counts{0, 0, 0, 0}));
    }
    Layer alone;
    EXPECT_FALSE(alone.PushUp(nullptr));
}

TEST(VlanLayer, ModeSetOutOfRangeFromConsolePassesPacketsUnchanged) {
    Fixture f;
    f.Set(9, 5);
    EXPECT_EQ(f.vlan.GetMode(), 2);
    const Bytes in = Cat({{0x00, 0x05, 0x08, 0x00}, kIp});
    ASSERT_TRUE(f.vlan.PushUp(BufferOf(in)));
    ASSERT_TRUE(f.vlan.PushDown(BufferOf(in)));
    EXPECT_EQ(f.upper.Only(), in);
    EXPECT_EQ(f.lower.Only(), in);
}

TEST(VlanLayer, ReloadRules) {
    struct Case {
        const char* text;  // the group's keys; null: no group
        int32_t mode;
        int32_t vid;
        std::vector<std::string> level0;
    };
    const std::vector<Case> cases = {
        {nullptr, 2, 1, {}},
        {"mode = 0\n", 0, 1, {}},
        {"mode = 0\nvid = 5\n", 1, 5, {}},
        {"mode = 3\nvid = 5\n", 3, 5, {}},
        {"mode = 1\n", 1, 1, {}},
        {"vid = 12\n", 2, 12, {}},
        {"mode = 7\n", 2, 1, {"VLAN-Layer: mode 7 is not 0-3, using 2\n"}},
        {"mode = -1\nvid = 5\n", 2, 5, {"VLAN-Layer: mode -1 is not 0-3, using 2\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "no group");
        Layer vlan;
        // What an earlier load left is reset first.
        vlan.Params().SetInt(Layer::kMode, 3);
        vlan.Params().SetInt(Layer::kVid, 44);
        Options options;
        Group* group = nullptr;
        if (c.text != nullptr) {
            ASSERT_TRUE(options.Parse((std::string("[VLAN]\n") + c.text).c_str(), false));
            group = options.FindGroup("VLAN");
            ASSERT_NE(group, nullptr);
        }
        TraceCapture trace;
        EXPECT_TRUE(vlan.Reload(group));
        EXPECT_EQ(vlan.Params().GetInt(Layer::kMode), c.mode);
        EXPECT_EQ(vlan.Params().GetInt(Layer::kVid), c.vid);
        EXPECT_EQ(trace.texts(0), c.level0);
    }
}

TEST(VlanLayer, OptionsUpdatedReloadsOnlyFromAVlanGroup) {
    Layer vlan;
    Morvane::OptionsRequester& requester = vlan;
    vlan.Params().SetInt(Layer::kMode, 1);
    vlan.Params().SetInt(Layer::kVid, 7);

    // Without options or without the group nothing changes, not even to the
    // defaults that a reload would bring.
    requester.OptionsUpdated(nullptr);
    Options other;
    ASSERT_TRUE(other.Parse("[LL]\nmode = 3\n", false));
    requester.OptionsUpdated(&other);
    EXPECT_EQ(vlan.Params().GetInt(Layer::kMode), 1);
    EXPECT_EQ(vlan.Params().GetInt(Layer::kVid), 7);

    Options pushed;
    ASSERT_TRUE(pushed.Parse("[LL]\nmode = 3\n[vlan]\nmode = 0\nvid = 9\n", false));
    requester.OptionsUpdated(&pushed);
    EXPECT_EQ(vlan.Params().GetInt(Layer::kMode), 1);
    EXPECT_EQ(vlan.Params().GetInt(Layer::kVid), 9);

    Options bare;
    ASSERT_TRUE(bare.Parse("[VLAN]\nmode = 3\n", false));
    requester.OptionsUpdated(&bare);
    EXPECT_EQ(vlan.Params().GetInt(Layer::kMode), 3);
    EXPECT_EQ(vlan.Params().GetInt(Layer::kVid), 1);
}

void RunVlan(Layer* layer, RecordingWritable& out, std::vector<const char*> words) {
    EXPECT_EQ(Layer::Command(layer, &out, static_cast<int>(words.size()), words.data()), 0);
}

TEST(VlanLayer, ConsoleTranscript) {
    Fixture f;
    ASSERT_TRUE(f.vlan.PushUp(BufferOf(Cat({{0x00, 0x01, 0x08, 0x00}, kIp}))));
    ASSERT_TRUE(f.vlan.PushDown(BufferOf(Cat({{0x00, 0x06, 0x08, 0x00}, kIp}))));

    RecordingWritable out;
    RunVlan(&f.vlan, out, {"vlan"});
    RunVlan(&f.vlan, out, {"vlan", "help"});
    RunVlan(&f.vlan, out, {"sat/vlan", "table"});
    RunVlan(&f.vlan, out, {"vlan", "stats"});
    RunVlan(&f.vlan, out, {"vlan", "params"});
    RunVlan(&f.vlan, out, {"vlan", "params", "set", "mode", "3"});
    RunVlan(&f.vlan, out, {"vlan", "params", "show", "mode"});
    RunVlan(&f.vlan, out, {"vlan", "stats", "reset"});
    EXPECT_EQ(out.m_text,
              "USAGE: vlan {stats|params}\r\n"
              "USAGE: vlan {stats|params}\r\n"
              "USAGE: sat/vlan {stats|params}\r\n"
              "rx_norm = 1\nrx_vlan = 0\ntx_norm = 0\ntx_vlan = 1\n"
              "mode = 2\nvid = 1\n"
              "mode = 3\n"
              "mode = 3\n"
              "rx_norm = 0\nrx_vlan = 0\ntx_norm = 0\ntx_vlan = 0\n");
    EXPECT_EQ(f.vlan.GetMode(), 3);
}

}  // namespace

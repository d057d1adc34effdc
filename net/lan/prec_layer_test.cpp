#include "net/lan/prec_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "net/lan/null_layer.h"

namespace {

using Morvane::Testing::Bytes;

// Takes what is pushed down to it, or refuses it.
struct Below : Morvane::Testing::RecordingProtocol {
    Below() : RecordingProtocol("below", kDown) {}
};

MssgBuf* Make(const Bytes& bytes) { return Morvane::Testing::BufferOf(bytes, 64, "prec-test"); }

struct PrecCase {
    const char* name;
    const char* options;  // null: the defaults
    Bytes packet;
    Bytes out;
    uint32_t counted;
};

class PrecDown : public ::testing::TestWithParam<PrecCase> {};

// The three precedence bits of the type-of-service byte (data byte 5) become
// the top bits of the VLAN word; everything else passes untouched.
TEST_P(PrecDown, CopiesThePrecedenceIntoTheVlanWord) {
    const PrecCase& t = GetParam();
    Morvane::PREC::Layer prec;
    Options options;
    if (t.options) {
        ASSERT_TRUE(options.Parse(t.options, false));
        EXPECT_TRUE(prec.Reload(options.FindGroup("PREC")));
    }
    Below below;
    prec.SetLower(&below);

    EXPECT_TRUE(prec.PushDown(Make(t.packet)));
    EXPECT_EQ(below.Last(), t.out);
    EXPECT_EQ(prec.Stats().GetUInt("packets"), t.counted);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrecDown,
                         ::testing::Values(
                             // TOS 0xB8 (precedence 5) on VLAN 20.
                             PrecCase{"Vlan20Tos0xB8",
                                      nullptr,
                                      {0x00, 0x14, 0x08, 0x00, 0x45, 0xB8, 0x00, 0x14},
                                      {0xA0, 0x14, 0x08, 0x00, 0x45, 0xB8, 0x00, 0x14},
                                      1},
                             // Old priority bits go; the 0x1000 bit and the VLAN id stay.
                             PrecCase{"ReplacesOldPriority",
                                      nullptr,
                                      {0xF0, 0x14, 0x08, 0x00, 0x45, 0x20},
                                      {0x30, 0x14, 0x08, 0x00, 0x45, 0x20},
                                      1},
                             PrecCase{"Tos0ClearsPriority",
                                      nullptr,
                                      {0xE0, 0x01, 0x08, 0x06, 0x00, 0x01},
                                      {0x00, 0x01, 0x08, 0x06, 0x00, 0x01},
                                      1},
                             PrecCase{"Mode0PassesUnchanged",
                                      "[PREC]\nmode = 0\n",
                                      {0x00, 0x14, 0x08, 0x00, 0x45, 0xB8},
                                      {0x00, 0x14, 0x08, 0x00, 0x45, 0xB8},
                                      0},
                             // No type-of-service byte to read: passed on as it came.
                             PrecCase{"TooShortPassesUnchanged",
                                      nullptr,
                                      {0x00, 0x14, 0x08, 0x00, 0x45},
                                      {0x00, 0x14, 0x08, 0x00, 0x45},
                                      0},
                             PrecCase{"OneByte", nullptr, {0x00}, {0x00}, 0}),
                         [](const ::testing::TestParamInfo<PrecCase>& info) {
                             return info.param.name;
                         });

TEST(PrecLayer, ReleasesWhatTheLowerRefusesAndReloadsItsMode) {
    Morvane::PREC::Layer prec;
    MssgBuf* orphan = Make({0x00, 0x01, 0x08, 0x00, 0x45, 0x00});
    EXPECT_TRUE(prec.PushDown(orphan));
    EXPECT_EQ(orphan->m_free, 1);
    EXPECT_STREQ(orphan->m_releaser, "PRECEDENCE");

    Below below;
    below.m_refuse = true;
    prec.SetLower(&below);
    MssgBuf* refused = Make({0x00, 0x01, 0x08, 0x00, 0x45, 0x00});
    EXPECT_TRUE(prec.PushDown(refused));
    EXPECT_EQ(refused->m_free, 1);
    EXPECT_STREQ(refused->m_releaser, "PRECEDENCE");

    Options off;
    ASSERT_TRUE(off.Parse("[PREC]\nmode = 0\n", false));
    EXPECT_TRUE(prec.Reload(off.FindGroup("PREC")));
    EXPECT_EQ(prec.Params().GetInt("mode"), 0);
    EXPECT_TRUE(prec.Reload(nullptr));
    EXPECT_EQ(prec.Params().GetInt("mode"), 1);
}

TEST(NullLayer, ReleasesEveryBufferEitherWayAndReportsItTaken) {
    Morvane::Null::Layer null;
    Below neighbour;
    null.SetUpper(&neighbour);
    null.SetLower(&neighbour);
    for (bool up : {true, false}) {
        MssgBuf* buffer = Make({0x00, 0x01, 0x08, 0x00});
        EXPECT_TRUE(up ? null.PushUp(buffer) : null.PushDown(buffer));
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "Null");
    }
    EXPECT_TRUE(neighbour.m_taken.empty());
}

}  // namespace

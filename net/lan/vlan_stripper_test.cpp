#include "net/lan/vlan_stripper.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "net/lan/shim_layer.h"

namespace {

using Morvane::Testing::Bytes;

using Recorder = Morvane::Testing::RecordingProtocol;

MssgBuf* Make(const Bytes& bytes, uint32_t headroom = 64) {
    return Morvane::Testing::BufferOf(bytes, headroom, "strip-test");
}

const Bytes kIp = {0x45, 0x00, 0x00, 0x14};

TEST(VlanStripper, PrefixesEveryHostPacketWithVlan1) {
    Morvane::VLAN::Stripper stripper("int0");
    EXPECT_STREQ(stripper.GetName().c_str(), "int0");
    Recorder upper("upper");
    stripper.SetUpper(&upper);

    EXPECT_TRUE(stripper.PushUp(Make(kIp)));
    EXPECT_EQ(upper.Last(), (Bytes{0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x14}));

    // No headroom for the prefix, a refusal above, no upper: released.
    MssgBuf* tight = Make(kIp, 3);
    EXPECT_TRUE(stripper.PushUp(tight));
    EXPECT_EQ(tight->m_free, 1);
    EXPECT_STREQ(tight->m_releaser, "stripper");
    upper.m_refuse = true;
    MssgBuf* refused = Make(kIp);
    EXPECT_TRUE(stripper.PushUp(refused));
    EXPECT_EQ(refused->m_free, 1);
    stripper.SetUpper(nullptr);
    MssgBuf* orphan = Make(kIp);
    EXPECT_TRUE(stripper.PushUp(orphan));
    EXPECT_EQ(orphan->m_free, 1);
    EXPECT_EQ(upper.m_taken.size(), 1u);
}

struct StripCase {
    const char* name;
    Bytes packet;
    bool passed;
    Bytes to_host;
};

class VlanStripperDown : public ::testing::TestWithParam<StripCase> {};

TEST_P(VlanStripperDown, PassesOnlyVlan1ToTheHostWithoutItsPrefix) {
    Morvane::VLAN::Stripper stripper("int0");
    Recorder lower("lower");
    stripper.SetLower(&lower);
    MssgBuf* buffer = Make(GetParam().packet);

    EXPECT_TRUE(stripper.PushDown(buffer));
    if (!GetParam().passed) {
        EXPECT_TRUE(lower.m_taken.empty());
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "stripper");
    } else {
        EXPECT_EQ(lower.m_taken.size(), 1u);
        EXPECT_EQ(lower.Last(), GetParam().to_host);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VlanStripperDown,
    ::testing::Values(
        StripCase{"Vlan1", {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x14}, true, kIp},
        // Priority bits and the 0x1000 bit do not change the VLAN.
        StripCase{"Vlan1WithPriority", {0xA0, 0x01, 0x08, 0x00, 0x45}, true, {0x45}},
        StripCase{"Bit0x1000IsNotPartOfTheId", {0x10, 0x01, 0x08, 0x00, 0x45}, true, {0x45}},
        StripCase{"PrefixOnly", {0x00, 0x01, 0x08, 0x00}, true, {}},
        StripCase{"Vlan2", {0x00, 0x02, 0x08, 0x00, 0x45, 0x00}, false, {}},
        StripCase{"TooShort", {0x00, 0x01, 0x08}, false, {}}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return info.param.name; });

TEST(VlanStripper, ReleasesWhatTheLowerRefusesOrWhenThereIsNone) {
    Morvane::VLAN::Stripper stripper("int0");
    MssgBuf* orphan = Make({0x00, 0x01, 0x08, 0x00, 0x45});
    EXPECT_TRUE(stripper.PushDown(orphan));
    EXPECT_EQ(orphan->m_free, 1);
    Recorder lower("lower");
    lower.m_refuse = true;
    stripper.SetLower(&lower);
    MssgBuf* refused = Make({0x00, 0x01, 0x08, 0x00, 0x45});
    EXPECT_TRUE(stripper.PushDown(refused));
    EXPECT_EQ(refused->m_free, 1);
    EXPECT_STREQ(refused->m_releaser, "stripper");
}

// The column's bottom passes buffers on both ways and hands refusals back.
TEST(ShimLayer, PassesThroughAndHandsRefusalsBack) {
    Morvane::SHIM::Layer shim;
    EXPECT_STREQ(shim.GetName().c_str(), "shim");
    MssgBuf* buffer = Make(kIp);
    EXPECT_FALSE(shim.PushDown(buffer));
    EXPECT_FALSE(shim.PushUp(buffer));
    EXPECT_EQ(buffer->m_free, 0);

    Recorder first("first"), second("second"), upper("upper");
    shim.SetLower(&first);
    shim.SetUpper(&upper);
    EXPECT_TRUE(shim.PushUp(buffer));
    EXPECT_EQ(upper.Last(), kIp);
    upper.m_taken.clear();

    EXPECT_TRUE(shim.PushDown(buffer));
    first.m_taken.clear();
    // Rewired at run time: the next packet goes to the new neighbour.
    shim.SetLower(&second);
    EXPECT_TRUE(shim.PushDown(buffer));
    EXPECT_EQ(second.m_taken.size(), 1u);
    EXPECT_TRUE(first.m_taken.empty());

    second.m_refuse = true;
    MssgBuf* refused = Make(kIp);
    EXPECT_FALSE(shim.PushDown(refused));
    EXPECT_EQ(refused->m_free, 0);
    MssgBuf::Release(refused, "test");
}

}  // namespace

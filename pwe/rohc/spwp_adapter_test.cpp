#include "pwe/rohc/spwp_adapter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace l2_rohc {
namespace {

struct FakeSpwp : RohcOptionSource {
    int32_t GetRohcOption(RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    int32_t values[kRohcOptionCount] = {4, 5000, 5000, 5000, 10, 3, 2, 1, 1, 0};
};

TEST(PointToPointChannelTest, ReadsEachOptionAtEachUse) {
    FakeSpwp spwp;
    point_to_point_channel_t channel{&spwp};
    EXPECT_EQ(channel.rohc_compressor_n(), 4);
    EXPECT_EQ(channel.rohc_compressor_t1(), 5000);
    EXPECT_EQ(channel.rohc_co_common_chain(), 10);
    EXPECT_EQ(channel.rohc_profiles_l2(), 3);
    EXPECT_EQ(channel.rohc_profiles_l3(), 2);
    EXPECT_EQ(channel.rohc_allow_payload_compression(), 0);
    for (int i = 0; i < kRohcOptionCount; ++i) spwp.values[i] = 100 + i;
    EXPECT_EQ(channel.rohc_compressor_n(), 100);
    EXPECT_EQ(channel.rohc_compressor_t1(), 101);
    EXPECT_EQ(channel.rohc_compressor_t2(), 102);
    EXPECT_EQ(channel.rohc_compressor_t3(), 103);
    EXPECT_EQ(channel.rohc_co_common_chain(), 104);
    EXPECT_EQ(channel.rohc_profiles_l2(), 105);
    EXPECT_EQ(channel.rohc_profiles_l3(), 106);
    EXPECT_EQ(channel.rohc_options_l2(), 107);
    EXPECT_EQ(channel.rohc_options_l3(), 108);
    EXPECT_EQ(channel.rohc_allow_payload_compression(), 109);

    point_to_point_channel_t unbound;
    EXPECT_EQ(unbound.rohc_compressor_n(), 0);
}

TEST(PointToPointChannelTest, OptionNamesAreTheGroupKeys) {
    EXPECT_STREQ(rohc_option_name(RohcOption::kCompressorN), "rohc_compressor_n");
    EXPECT_STREQ(rohc_option_name(RohcOption::kCoCommonChain), "rohc_co_common_chain");
    EXPECT_STREQ(rohc_option_name(RohcOption::kOptionsL3), "rohc_options_l3");
    EXPECT_STREQ(rohc_option_name(RohcOption::kAllowPayloadCompression),
                 "rohc_allow_payload_compression");
    EXPECT_STREQ(rohc_option_name(static_cast<RohcOption>(kRohcOptionCount)), "");
}

TEST(SpwpBufAdapterTest, FrontOperationsKeepWithinTheBuffer) {
    MssgBuf* buffer = MssgBuf::Allocate("test", 8);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->Append(4, "abcd"));
    SpwpBufAdapter packet(buffer);
    EXPECT_EQ(SpwpBufAdapter::capacity(), 1756u);
    EXPECT_EQ(packet.length(), 4u);
    EXPECT_EQ(packet.headroom(), 8u);
    EXPECT_EQ(std::memcmp(packet.data(), "abcd", 4), 0);

    EXPECT_FALSE(packet.prepend(9));
    EXPECT_TRUE(packet.prepend(8));
    EXPECT_EQ(packet.length(), 12u);
    EXPECT_EQ(packet.headroom(), 0u);
    EXPECT_FALSE(packet.remove_front(13));
    EXPECT_EQ(packet.length(), 12u);
    EXPECT_TRUE(packet.remove_front(10));
    EXPECT_EQ(std::memcmp(packet.data(), "cd", 2), 0);
    EXPECT_TRUE(packet.shorten(1));
    EXPECT_EQ(packet.length(), 1u);
    EXPECT_EQ(packet.buffer(), buffer);
    MssgBuf::Release(buffer, "test");
}

}  // namespace
}  // namespace l2_rohc

#include "net/ipv4/ipv4_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(IpNextIdentificationTest, FirstCallOfTheProcessGivesOne) {
    // A fresh process, so no other test has moved the counter yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(IpNextIdentification()), ::testing::ExitedWithCode(1), "");
}

TEST(IpNextIdentificationTest, CountsUpAndWrapsAtSixteenBits) {
    uint16_t previous = IpNextIdentification();
    uint16_t next = IpNextIdentification();
    EXPECT_EQ(next, static_cast<uint16_t>(previous + 1));
    while (next != 65535) next = IpNextIdentification();
    EXPECT_EQ(IpNextIdentification(), 0);
    EXPECT_EQ(IpNextIdentification(), 1);
}

TEST(Ipv4CopyBaseHeaderTest, DropsTheOptions) {
    const uint8_t with_option[24] = {0x46, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00,
                                     0x01, 0x02, 0x3a, 0xc0, 0x0a, 0x00, 0x00, 0x01,
                                     0xe0, 0x00, 0x00, 0x16, 0x94, 0x04, 0x00, 0x00};
    uint8_t copy[24];
    memset(copy, 0xee, sizeof(copy));
    Ipv4CopyBaseHeader(copy, with_option);
    EXPECT_EQ(copy[0], 0x45);
    EXPECT_EQ(memcmp(copy + 1, with_option + 1, 19), 0);
    EXPECT_EQ(copy[20], 0xee);

    // The version nibble is kept as it was.
    uint8_t other[20] = {0x6f};
    Ipv4CopyBaseHeader(other, other);
    EXPECT_EQ(other[0], 0x65);
}

}  // namespace

#include "foundation/core/pull_request.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> BytesOf(const PullRequest& request) {
    return {request.m_bytes, request.m_bytes + PullRequest::kSize};
}

TEST(PullRequest, FieldsSitAtTheirBytesBigEndian) {
    PullRequest request;
    request.SetByte0(7);
    request.SetReliableAllowed(true);
    request.SetByte2(1);
    request.SetField(0, 0x0102);
    request.SetField(1, 0x0304);
    request.SetField(2, 0xA0B0);
    request.SetSessionUp(true);
    EXPECT_EQ(BytesOf(request),
              (std::vector<uint8_t>{7, 1, 1, 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 1}));
    EXPECT_EQ(request.GetField(2), 0xA0B0);
    EXPECT_TRUE(request.ReliableAllowed());
    EXPECT_TRUE(request.SessionUp());
}

TEST(PullRequest, CopyFromANineByteRequestKeepsBytesTwoAndNine) {
    const uint8_t below[9] = {2, 0, 9, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    PullRequest request;
    request.SetByte2(5);
    request.SetSessionUp(true);
    request.CopyFrom(below);
    EXPECT_EQ(BytesOf(request),
              (std::vector<uint8_t>{2, 0, 5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 1}));
    EXPECT_FALSE(request.ReliableAllowed());
    EXPECT_EQ(request.GetField(0), 0x1122);
}

}  // namespace

#include "net/dhcp/dhcp_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;

// A message of exactly 240 + options.size() bytes, so that AddressSanitizer
// sees any read behind the length the walk is given.
Bytes MessageWithOptions(const Bytes& options) {
    Bytes message(kDhcpOptions, 0);
    message.insert(message.end(), options.begin(), options.end());
    message.shrink_to_fit();
    return message;
}

struct FindCase {
    const char* name;
    Bytes options;
    int code;
    int found_at;  // offset of the data behind 240, -1 for none
};

TEST(DhcpGetOption, WalksTheOptionsWithinTheMessage) {
    const FindCase cases[] = {
        {"first", {53, 1, 3, 255}, 53, 2},
        {"behind another", {53, 1, 3, 50, 4, 10, 0, 0, 7, 255}, 50, 5},
        {"pads skipped", {0, 0, 53, 1, 3, 0, 54, 4, 1, 2, 3, 4, 255}, 54, 8},
        {"end marker first", {255, 53, 1, 3}, 53, -1},
        {"behind the end marker", {53, 1, 3, 255, 50, 4, 1, 2, 3, 4}, 50, -1},
        {"absent, no end marker", {53, 1, 3}, 50, -1},
        {"ends exactly at the message's end", {50, 4, 1, 2, 3, 4}, 50, 2},
        {"length reaches past the message", {50, 5, 1, 2, 3, 4}, 50, -1},
        {"length byte outside the message", {53, 1, 3, 50}, 50, -1},
        {"skipped option's length byte outside", {53, 1, 3, 12}, 50, -1},
        {"skipped option runs past the end", {12, 200, 1, 2}, 50, -1},
        {"a zero-length option", {12, 0, 255}, 12, 2},
        {"code 0 is a pad, never found", {0, 1, 0, 255}, 0, -1},
        {"code 255 is never found", {255}, 255, -1},
        {"code above 255", {53, 1, 3, 255}, 256 + 53, -1},
        {"negative code", {53, 1, 3, 255}, -1, -1},
    };
    for (const FindCase& c : cases) {
        const Bytes message = MessageWithOptions(c.options);
        const uint8_t* data =
            GetOption(message.data(), c.code, static_cast<uint32_t>(message.size()));
        if (c.found_at < 0) {
            EXPECT_EQ(data, nullptr) << c.name;
        } else {
            EXPECT_EQ(data, message.data() + kDhcpOptions + c.found_at) << c.name;
        }
    }
}

TEST(DhcpGetOption, ReadsNothingOfAMessageShorterThanItsFixedPart) {
    const Bytes message(100, 53);
    EXPECT_EQ(GetOption(message.data(), 53, static_cast<uint32_t>(message.size())), nullptr);
    // A length inside the buffer bounds the walk, not the buffer.
    const Bytes longer = MessageWithOptions({53, 1, 3, 255});
    EXPECT_EQ(GetOption(longer.data(), 53, kDhcpOptions + 2), nullptr);
    EXPECT_NE(GetOption(longer.data(), 53, kDhcpOptions + 3), nullptr);
}

// A message being built: 548 bytes with the end marker at 240.
Bytes Building() {
    Bytes message(kDhcpMessageSize, 0);
    message[kDhcpOptions] = 255;
    return message;
}

Bytes Options(const Bytes& message, size_t count) {
    return Bytes(message.begin() + kDhcpOptions, message.begin() + kDhcpOptions + count);
}

TEST(DhcpAddOption, AppendsEachOptionAndMovesTheEndMarker) {
    Bytes message = Building();
    const uint8_t type = 2;
    const uint8_t address[4] = {192, 168, 1, 1};
    EXPECT_TRUE(AddOption(message.data(), 53, 1, &type));
    EXPECT_TRUE(AddOption(message.data(), 0, 0, nullptr));
    EXPECT_TRUE(AddOption(message.data(), 54, 4, address));
    EXPECT_TRUE(AddOption(message.data(), 12, 0, nullptr));
    EXPECT_EQ(Options(message, 13), (Bytes{53, 1, 2, 0, 54, 4, 192, 168, 1, 1, 12, 0, 255}));
    // Code 255 writes the marker where it stands: nothing moves.
    EXPECT_TRUE(AddOption(message.data(), 255, 0, nullptr));
    EXPECT_EQ(Options(message, 13), (Bytes{53, 1, 2, 0, 54, 4, 192, 168, 1, 1, 12, 0, 255}));
    EXPECT_EQ(message[kDhcpOptions + 13], 0);
}

TEST(DhcpAddOption, RefusesWhatDoesNotFitAndLeavesTheMessageAsItWas) {
    const Bytes data(255, 0xAB);
    Bytes message = Building();
    // 240 + 257 + 49 = 546: the marker at 546, one byte is left behind it.
    ASSERT_TRUE(AddOption(message.data(), 43, 255, data.data()));
    ASSERT_TRUE(AddOption(message.data(), 44, 47, data.data()));
    EXPECT_EQ(message[546], 255);
    const Bytes before = message;
    EXPECT_FALSE(AddOption(message.data(), 45, 0, nullptr));  // 2 + marker: 549
    EXPECT_FALSE(AddOption(message.data(), 45, 1, data.data()));
    EXPECT_EQ(message, before);
    // A pad and its marker fit exactly; then only the marker's own byte is left.
    EXPECT_TRUE(AddOption(message.data(), 0, 0, nullptr));
    EXPECT_EQ(message[546], 0);
    EXPECT_EQ(message[547], 255);
    EXPECT_FALSE(AddOption(message.data(), 0, 0, nullptr));
    EXPECT_TRUE(AddOption(message.data(), 255, 0, nullptr));
    EXPECT_EQ(message[547], 255);
}

TEST(DhcpAddOption, RefusesBadArgumentsAndAMessageWithoutEndMarker) {
    Bytes message = Building();
    const uint8_t byte = 1;
    const Bytes before = message;
    EXPECT_FALSE(AddOption(message.data(), 256, 1, &byte));
    EXPECT_FALSE(AddOption(message.data(), 12, 256, &byte));
    EXPECT_FALSE(AddOption(message.data(), -1, 1, &byte));
    EXPECT_FALSE(AddOption(message.data(), 12, -1, &byte));
    EXPECT_EQ(message, before);

    // All pads: the walk reaches byte 548 without a marker.
    Bytes pads(kDhcpMessageSize, 0);
    EXPECT_FALSE(AddOption(pads.data(), 12, 1, &byte));
    EXPECT_EQ(pads, Bytes(kDhcpMessageSize, 0));
    // A last option whose length byte would stand past the message.
    Bytes cut(kDhcpMessageSize, 0);
    cut[547] = 12;
    EXPECT_FALSE(AddOption(cut.data(), 12, 1, &byte));
    // An option whose length jumps past the message.
    Bytes jump = Building();
    jump[kDhcpOptions] = 12;
    jump[kDhcpOptions + 1] = 255;
    jump[kDhcpOptions + 2 + 255] = 12;
    jump[kDhcpOptions + 2 + 255 + 1] = 100;
    EXPECT_FALSE(AddOption(jump.data(), 13, 1, &byte));
}

TEST(DhcpAddOption, WhatItBuildsGetOptionFinds) {
    Bytes message = Building();
    const uint8_t lease[4] = {0, 0, 0xA8, 0xC0};
    ASSERT_TRUE(AddOption(message.data(), 53, 1, "\x05"));
    ASSERT_TRUE(AddOption(message.data(), 51, 4, lease));
    const uint8_t* found = GetOption(message.data(), 51, kDhcpMessageSize);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[-1], 4);
    EXPECT_EQ(Bytes(found, found + 4), Bytes(lease, lease + 4));
}

TEST(DhcpMessage, TypeNamesAndClientKey) {
    const char* const names[] = {"UNKNOWN", "DISCOVER", "OFFER",   "REQUEST", "DECLINE",
                                 "ACK",     "NAK",      "RELEASE", "UNKNOWN"};
    for (int type = 0; type <= 8; ++type)
        EXPECT_STREQ(DhcpMessageTypeName(type), names[type]) << type;
    EXPECT_STREQ(DhcpMessageTypeName(-1), "UNKNOWN");

    Bytes message(kDhcpMessageSize, 0);
    for (uint32_t i = 0; i < kDhcpChaddrSize; ++i) message[kDhcpChaddr + i] = uint8_t(0xA0 + i);
    const DhcpHwAddr key = DhcpClientKey(message.data());
    EXPECT_EQ(Bytes(key.m_bytes, key.m_bytes + 16),
              (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace Morvane

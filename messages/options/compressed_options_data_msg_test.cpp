#include "messages/options/compressed_options_data_msg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "messages/options/options_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using Morvane::CompressedOptionsDataMsg;
using namespace Morvane::Testing;

// No header word: the block starts at byte 0.
const uint8_t kStored[] = {
    0x00, 0x00, 0x00, 0x00,  // algorithm: the text itself
    0x00, 0x00, 0x00, 0x03,  // length
    0x00, 0x00, 0x00, 0x03,  // originalLength
    'a',  '=',  '1',         // the text, unpadded
};

// "[group]\nkey = value\n" six times, deflated by zlib at its default level.
const uint8_t kDeflated[] = {
    0x00, 0x00, 0x00, 0x01,  // algorithm: zlib
    0x00, 0x00, 0x00, 0x1F,  // length 31
    0x00, 0x00, 0x00, 0x78,  // originalLength 120
    0x78, 0x9C, 0x8B, 0x4E, 0x2F, 0xCA, 0x2F, 0x2D, 0x88, 0xE5, 0xCA, 0x4E, 0xAD, 0x54, 0xB0, 0x55,
    0x28, 0x4B, 0xCC, 0x29, 0x4D, 0xE5, 0x8A, 0xA6, 0x83, 0x18, 0x00, 0xD3, 0xAD, 0x29, 0x29,
};

std::string Repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

TEST(CompressedOptionsDataMsgTest, ShortTextGoldenBytes) {
    CompressedOptionsDataMsg sent;
    EXPECT_EQ(sent.GetType(), 0);
    EXPECT_EQ(sent.GetVersion(), 0);
    sent.SetText("a=1");
    EXPECT_EQ(Encoded(sent), B(kStored));

    CompressedOptionsDataMsg received(kStored, sizeof kStored);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_STREQ(received.GetText().c_str(), "a=1");
}

TEST(CompressedOptionsDataMsgTest, DeflatedTextDecodesAndRoundTrips) {
    CompressedOptionsDataMsg received(kDeflated, sizeof kDeflated);
    ASSERT_TRUE(received.IsDecoded()) << received.GetError().c_str();
    EXPECT_EQ(std::string(received.GetText().c_str()), Repeat("[group]\nkey = value\n", 6));

    const std::string large =
        Repeat("[SPOOF]\nspoof_timeout = 5\nspoof_window_size_shift = 4\n", 200);
    CompressedOptionsDataMsg sent;
    sent.SetText(large.c_str());
    const Bytes wire = Encoded(sent);
    ASSERT_GE(wire.size(), 12u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{0, 0, 0, 1}));
    EXPECT_LT(wire.size(), large.size() / 10);
    CompressedOptionsDataMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(back.IsDecoded());
    EXPECT_EQ(std::string(back.GetText().c_str()), large);
}

TEST(CompressedOptionsDataMsgTest, EmptyTextIsTwelveZeroBytes) {
    CompressedOptionsDataMsg sent;
    EXPECT_EQ(Encoded(sent), Bytes(12, 0));
    const Bytes zeros(12, 0);
    CompressedOptionsDataMsg received(zeros.data(), 12);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_STREQ(received.GetText().c_str(), "");
}

TEST(CompressedOptionsDataMsgTest, FailuresCarryTheBlocksErrorText) {
    for (const Bytes& wire : {B(kStored), B(kDeflated)}) {
        ForEachCut(wire, [](const void* cut, uint32_t n) {
            CompressedOptionsDataMsg received(cut, n);
            EXPECT_FALSE(received.IsDecoded());
            if (n >= 12) {
                EXPECT_STREQ(received.GetError().c_str(), "improbable size given");
            }
        });
    }

    Bytes corrupt(kDeflated, kDeflated + sizeof kDeflated);
    corrupt[20] ^= 0xFF;
    CompressedOptionsDataMsg received(corrupt.data(), static_cast<uint32_t>(corrupt.size()));
    EXPECT_FALSE(received.IsDecoded());
    EXPECT_STREQ(received.GetError().c_str(), "failed to uncompress buffer");
    EXPECT_STREQ(received.GetText().c_str(), "");

    // A 12-byte block claiming 4 GiB of text behind 1 byte of data.
    const uint8_t kHuge[] = {0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x78};
    CompressedOptionsDataMsg huge(kHuge, sizeof kHuge);
    EXPECT_FALSE(huge.IsDecoded());
    EXPECT_STREQ(huge.GetError().c_str(),
                 "original length 4294967295 is improbable for 1 compressed bytes");
}

// ---------------------------------------------------------------- decoder row and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"CompressedOptionsDataMsg-1", B(kStored)},
        {"CompressedOptionsDataMsg-2", B(kDeflated)},
        {"CompressedOptionsDataMsg-4", Bytes(12, 0)},
    };
}

// The options area's first row; its other rows are checked beside their classes.
TEST(CompressedOptionsDataMsgTest, OneRowDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(OptionsMessageDecoders().first(1), Seeds());
}

TEST(CompressedOptionsDataMsgTest, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace

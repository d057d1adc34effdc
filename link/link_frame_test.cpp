#include "link/link_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using namespace Morvane::Link;

using Word = std::array<uint8_t, 4>;

TEST(LinkFrameTest, ReadsSequenceFieldsFromHandWrittenWords) {
    struct Case {
        Word word;
        uint32_t ns;
        uint32_t nr;
    };
    const Case cases[] = {
        // I frame N(S) 50, N(R) 5: 50 << 14 | 5 = 0x000C8005.
        {{0x00, 0x0C, 0x80, 0x05}, 50, 5},
        // Ethernet I frame, both numbers at their top: 0x20 | 0x0FFFFFFF.
        {{0x2F, 0xFF, 0xFF, 0xFF}, 16383, 16383},
        // UI with N(R) 0x1234 and nothing in bits 27-14.
        {{0xC0, 0x00, 0x12, 0x34}, 0, 0x1234},
        // SREJ record: hole length 2 from 16382 (0xB0 | 2 << 14 | 16382).
        {{0xB0, 0x00, 0xBF, 0xFE}, 2, 16382},
        // RR with N(R) 0.
        {{0x80, 0x00, 0x00, 0x00}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.word[0]} << " " << int{c.word[1]}
                                        << " " << int{c.word[2]} << " " << int{c.word[3]});
        EXPECT_EQ(GetNs(c.word.data()), c.ns);
        EXPECT_EQ(GetNr(c.word.data()), c.nr);
    }
}

TEST(LinkFrameTest, SettingOneNumberKeepsEveryOtherBit) {
    struct Case {
        Word before;
        bool set_ns;
        uint32_t value;
        Word after;
    };
    const Case cases[] = {
        // N(S) 0 into an all-ones SREJ word: type nibble and N(R) stay.
        {{0xBF, 0xFF, 0xFF, 0xFF}, true, 0, {0xB0, 0x00, 0x3F, 0xFF}},
        // N(R) 0 into an all-ones Ethernet I word: type and N(S) stay.
        {{0x2F, 0xFF, 0xFF, 0xFF}, false, 0, {0x2F, 0xFF, 0xC0, 0x00}},
        // Values wider than 14 bits are cut: 16384 + 7 writes 7.
        {{0x00, 0x00, 0x00, 0x00}, true, 16384 + 7, {0x00, 0x01, 0xC0, 0x00}},
        {{0xC0, 0x00, 0x00, 0x00}, false, 0xFFFF, {0xC0, 0x00, 0x3F, 0xFF}},
        // Bits 31-28 survive an N(S) write even when the value is all ones.
        {{0x20, 0x00, 0x00, 0x01}, true, 0x3FFF, {0x2F, 0xFF, 0xC0, 0x01}},
    };
    for (const Case& c : cases) {
        Word word = c.before;
        if (c.set_ns) {
            SetNs(word.data(), c.value);
        } else {
            SetNr(word.data(), c.value);
        }
        EXPECT_EQ(word, c.after) << (c.set_ns ? "N(S) " : "N(R) ") << c.value;
    }
}

TEST(LinkFrameTest, ControlWordIsBigEndianOnAnyHost) {
    Word word{};
    StoreBe32(word.data(), 0x12345678);
    EXPECT_EQ(word, (Word{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(LoadBe32(word.data()), 0x12345678u);
}

TEST(LinkFrameTest, ClassifiesAndNamesEveryControlByte) {
    struct Case {
        uint8_t control;
        FrameKind kind;
        const char* name;
    };
    const Case cases[] = {
        {0x00, FrameKind::kI, "I"},
        {0x0F, FrameKind::kI, "I"},  // low nibble is N(S)
        {0x20, FrameKind::kI, "ETHr"},
        {0x2F, FrameKind::kI, "ETHr"},
        {0x10, FrameKind::kI, "I"},
        {0x30, FrameKind::kI, "I"},  // the display name wants bit 4 clear
        {0x40, FrameKind::kUnknown, "Unknown frame type"},
        {0x7F, FrameKind::kUnknown, "Unknown frame type"},
        {0x80, FrameKind::kS, "RR"},
        {0x8F, FrameKind::kS, "RR"},
        {0xA0, FrameKind::kS, "RNR"},
        {0xB0, FrameKind::kS, "SREJ"},
        {0xB3, FrameKind::kS, "SREJ"},  // low nibble is the hole length's top
        {0x90, FrameKind::kS, "Unknown S-Frame"},
        {0xBF, FrameKind::kS, "SREJ"},
        {0x9F, FrameKind::kS, "Unknown S-Frame"},
        {0xC0, FrameKind::kU, "UI"},
        {0xC8, FrameKind::kU, "UI"},  // bit 3 ignored
        {0xC1, FrameKind::kU, "UD"},
        {0xC9, FrameKind::kU, "UD"},
        {0xC2, FrameKind::kU, "DISC"},
        {0xC3, FrameKind::kU, "PASSTHRU"},
        {0xC4, FrameKind::kU, "DM"},
        {0xC6, FrameKind::kU, "UA"},
        {0xCE, FrameKind::kU, "UA"},
        {0xE0, FrameKind::kU, "ETHu"},
        {0xE1, FrameKind::kU, "FRMR"},
        {0xE9, FrameKind::kU, "FRMR"},
        {0xF6, FrameKind::kU, "SABME"},
        {0xFE, FrameKind::kU, "SABME"},
        {0xC5, FrameKind::kU, "Unknown U-Frame"},
        {0xCD, FrameKind::kU, "Unknown U-Frame"},
        {0xC7, FrameKind::kU, "Unknown U-Frame"},
        {0xFF, FrameKind::kU, "Unknown U-Frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int{c.control});
        EXPECT_EQ(KindOf(c.control), c.kind);
        EXPECT_EQ(std::string(FrameName(c.control)), c.name);
    }
}

TEST(LinkFrameTest, EthernetBitOfAnIFrameIsBitFive) {
    // Classification masks 0xE0, so bit 4 (always 0 in a valid I frame) does
    // not hide the Ethernet bit, unlike the display name.
    EXPECT_TRUE(IsEthernetI(0x20));
    EXPECT_TRUE(IsEthernetI(0x2F));
    EXPECT_TRUE(IsEthernetI(0x30));
    EXPECT_FALSE(IsEthernetI(0x00));
    EXPECT_FALSE(IsEthernetI(0x1F));
}

TEST(LinkFrameTest, SequenceArithmeticWrapsAt14Bits) {
    EXPECT_EQ(SeqAdd(16383, 1), 0u);
    EXPECT_EQ(SeqAdd(16380, 10), 6u);
    EXPECT_EQ(SeqSub(0, 1), 16383u);
    EXPECT_EQ(SeqSub(5, 16380), 9u);
}

TEST(LinkFrameTest, IntervalsFollowTheCircle) {
    struct Case {
        uint32_t x, a, b;
        bool closed, half_open;
    };
    const Case cases[] = {
        // [16380, 5] wraps: 16383 and 0 are inside, 6 and 16379 are not.
        {16380, 16380, 5, true, true},
        {16383, 16380, 5, true, true},
        {0, 16380, 5, true, true},
        {5, 16380, 5, true, false},
        {6, 16380, 5, false, false},
        {16379, 16380, 5, false, false},
        {100, 16380, 5, false, false},
        // Plain intervals.
        {10, 10, 20, true, true},
        {20, 10, 20, true, false},
        {9, 10, 20, false, false},
        {21, 10, 20, false, false},
        // One point: closed holds it, half-open is empty.
        {7, 7, 7, true, false},
        {8, 7, 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " in [" << c.a << ", " << c.b << "]");
        EXPECT_EQ(SeqInClosed(c.x, c.a, c.b), c.closed);
        EXPECT_EQ(SeqInHalfOpen(c.x, c.a, c.b), c.half_open);
    }
}

TEST(LinkFrameTest, SrejFrameLengthCountsFiveBytesAHole) {
    EXPECT_EQ(SrejFrameLength(1), 12u);
    EXPECT_EQ(SrejFrameLength(3), 22u);
    // The most holes still fit behind the template's headroom.
    EXPECT_LE(130 + SrejFrameLength(kMaxSrejHoles), 1756u);
    EXPECT_GT(130 + SrejFrameLength(kMaxSrejHoles + 1), 1756u);
}

}  // namespace

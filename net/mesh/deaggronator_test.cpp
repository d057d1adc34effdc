#include "net/mesh/deaggronator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/mesh/aggronator_header.h"

namespace {

using Morvane::AggronatorAppendZeros;
using Morvane::AggronatorHeader;
using Morvane::Deaggronator;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::Outstanding;
using Recorder = Morvane::Testing::RecordingProtocol;

// n bytes counting up from first.
Bytes Counting(size_t n, uint8_t first) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

class DeaggronatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_layer.SetUpper(&m_upper);
        m_outstanding = Outstanding();
    }
    // Every buffer the layer did not hand up went back to the pool.
    void TearDown() override {
        for (MssgBuf* buffer : m_upper.m_taken) MssgBuf::Release(buffer, "test");
        m_upper.m_taken.clear();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }
    std::vector<int32_t> Counters() {
        std::vector<int32_t> counters;
        for (int i = 0; i < Deaggronator::kStatCount; ++i)
            counters.push_back(m_layer.Stats().GetInt(i));
        return counters;
    }

    Deaggronator m_layer;
    Recorder m_upper{"MeshIPLayer"};
    uint32_t m_outstanding = 0;
};

struct Case {
    const char* name;
    Bytes input;
    std::vector<Bytes> delivered;
    // NumNoAggronation, NumDeaggronated, DropInvalidLen, DropOutOfMemory, DropFailCopy
    std::vector<int32_t> counters;
};

TEST_F(DeaggronatorTest, SplitsAndDropsByTheElementLengths) {
    const Bytes p100 = Counting(100, 0x10), p60 = Counting(60, 0x80), p61 = Counting(61, 0xC0),
                p5 = Counting(5, 1);
    const Case cases[] = {
        {"one element, no padding", Cat({{0x00, 0x00, 0x00, 0x64}, p100}), {p100}, {1, 0, 0, 0, 0}},
        // Length 5, padding 1: the next header would start 10 bytes on.
        {"one element, its padding cut off",
         Cat({{0x40, 0x00, 0x00, 0x05}, p5, {0xEE}}),
         {p5},
         {1, 0, 0, 0, 0}},
        {"two elements, the second padded by 3",
         Cat({{0x00, 0x00, 0x00, 0x3C}, p60, {0xC0, 0x00, 0x00, 0x3D}, p61, {0xEE, 0xEE, 0xEE}}),
         {p60, p61},
         {0, 2, 0, 0, 0}},
        {"three elements, padded by 1, 2 and 0",
         Cat({{0x40, 0x00, 0x00, 0x05},
              p5,
              {0xEE},
              {0x80, 0x00, 0x00, 0x05},
              p5,
              {0xEE, 0xEE},
              {0x00, 0x00, 0x00, 0x05},
              p5}),
         {p5, p5, p5},
         {0, 3, 0, 0, 0}},
        {"a length beyond the data", Cat({{0x00, 0x00, 0x00, 0x65}, p100}), {}, {0, 0, 1, 0, 0}},
        {"the padding beyond the data", Cat({{0x40, 0x00, 0x00, 0x64}, p100}), {}, {0, 0, 1, 0, 0}},
        {"a header word of 0", Cat({{0x00, 0x00, 0x00, 0x00}, p100}), {}, {0, 0, 1, 0, 0}},
        {"a remainder of 2 bytes after a split-off",
         Cat({{0x00, 0x00, 0x00, 0x3C}, p60, {0x00, 0x00}}),
         {p60},
         {0, 1, 1, 0, 0}},
        {"a second element longer than the rest",
         Cat({{0x00, 0x00, 0x00, 0x3C}, p60, {0x00, 0x00, 0x00, 0x3E}, p61}),
         {p60},
         {0, 1, 1, 0, 0}},
        {"fewer bytes than a header", {0x00, 0x00, 0x3C}, {}, {0, 0, 1, 0, 0}},
        {"no data", {}, {}, {0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deaggronator layer;
        Recorder upper("MeshIPLayer");
        layer.SetUpper(&upper);
        MssgBuf* buffer = BufferOf(c.input);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(layer.PushUp(buffer));
        EXPECT_EQ(upper.Packets(), c.delivered);
        std::vector<int32_t> counters;
        for (int i = 0; i < Deaggronator::kStatCount; ++i)
            counters.push_back(layer.Stats().GetInt(i));
        EXPECT_EQ(counters, c.counters);
        // The last packet travels in the incoming buffer; a dropped one is back in the pool.
        const bool last_delivered = c.counters[Deaggronator::kDropInvalidLen] == 0;
        EXPECT_EQ(!upper.m_taken.empty() && upper.m_taken.back() == buffer, last_delivered);
        if (!last_delivered) {
            EXPECT_EQ(buffer->m_free, 1);
        }
    }
}

TEST_F(DeaggronatorTest, CopiesCarryTheMetadataAndFollowThePackingOrder) {
    MssgBuf* buffer = BufferOf(Cat({{0x00, 0x00, 0x00, 0x02},
                                    {0xA1, 0xA2},
                                    {0x00, 0x00, 0x00, 0x01},
                                    {0xB1},
                                    {0x00, 0x00, 0x00, 0x01},
                                    {0xC1}}));
    ASSERT_NE(buffer, nullptr);
    buffer->m_vlan_word = 0x00070005;
    buffer->m_flags = 0x80000000u;
    buffer->m_sat_mac_id = 42;
    ASSERT_TRUE(m_layer.PushUp(buffer));
    ASSERT_EQ(m_upper.m_taken.size(), 3u);
    EXPECT_EQ(m_upper.Packets(), (std::vector<Bytes>{{0xA1, 0xA2}, {0xB1}, {0xC1}}));
    for (int i = 0; i < 2; ++i) {
        const MssgBuf* copy = m_upper.m_taken[i];
        EXPECT_NE(copy, buffer);
        EXPECT_EQ(copy->m_headroom, 128u);
        EXPECT_EQ(copy->m_vlan_word, 0x00070005u);
        EXPECT_EQ(copy->m_flags, 0x80000000u);
        EXPECT_EQ(copy->m_sat_mac_id, 42u);
    }
    EXPECT_EQ(m_upper.m_taken[2], buffer);
}

// A copy gets 128 bytes of headroom, so a packet above 1628 bytes does not fit
// one; the one of exactly 1628 bytes does.
TEST_F(DeaggronatorTest, APacketTooLongForACopyIsDroppedWithItsBuffer) {
    const Bytes tail = {0x00, 0x00, 0x00, 0x01, 0x55};
    for (uint32_t length : {1628u, 1629u}) {
        SCOPED_TRACE(length);
        Deaggronator layer;
        Recorder upper("MeshIPLayer");
        layer.SetUpper(&upper);
        Bytes header = {0x00, 0x00, static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length)};
        MssgBuf* buffer = BufferOf(Cat({header, Counting(length, 0), tail}), 0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(layer.PushUp(buffer));
        if (length == 1628) {
            ASSERT_EQ(upper.m_taken.size(), 2u);
            EXPECT_EQ(upper.Packets()[0], Counting(length, 0));
            EXPECT_EQ(layer.Stats().GetInt(Deaggronator::kNumDeaggronated), 2);
        } else {
            EXPECT_TRUE(upper.m_taken.empty());
            EXPECT_EQ(layer.Stats().GetInt(Deaggronator::kDropFailCopy), 1);
            EXPECT_EQ(buffer->m_free, 1);
        }
    }
}

TEST_F(DeaggronatorTest, RefusedPacketsAreReleasedAndTheBufferIsStillTaken) {
    m_upper.m_refuse = true;
    MssgBuf* buffer = BufferOf({0x00, 0x00, 0x00, 0x01, 0xA1, 0x00, 0x00, 0x00, 0x01, 0xB1});
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(m_layer.PushUp(buffer));
    EXPECT_EQ(m_upper.m_offered, 2);
    EXPECT_EQ(buffer->m_free, 1);
    EXPECT_EQ(Counters(), (std::vector<int32_t>{0, 2, 0, 0, 0}));

    Deaggronator alone;
    MssgBuf* single = BufferOf({0x00, 0x00, 0x00, 0x01, 0xA1});
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(alone.PushUp(single));
    EXPECT_EQ(single->m_free, 1);
    EXPECT_FALSE(alone.PushUp(nullptr));
}

TEST(AggronatorHeaderTest, ReadsLengthAndPaddingFromTheBigEndianWord) {
    struct {
        uint8_t bytes[4];
        uint32_t length, padding;
    } const cases[] = {
        {{0x40, 0x00, 0x00, 0x05}, 5, 1},          {{0xC0, 0x00, 0x05, 0xDC}, 1500, 3},
        {{0x80, 0x01, 0x02, 0x03}, 0x00010203, 2}, {{0x3F, 0xFF, 0xFF, 0xFF}, 0x3FFFFFFF, 0},
        {{0x00, 0x00, 0x00, 0x00}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AggronatorHeader::GetLength(c.bytes), c.length);
        EXPECT_EQ(AggronatorHeader::GetPadding(c.bytes), c.padding);
    }
    EXPECT_EQ(AggronatorHeader::kSize, 4u);
}

TEST(AggronatorHeaderTest, AppendZerosStaysInsideTheDataArea) {
    MssgBuf* buffer = MssgBuf::Allocate("test", 1000);
    ASSERT_NE(buffer, nullptr);
    memset(buffer->m_data, 0xAA, sizeof(buffer->m_data));
    ASSERT_TRUE(buffer->Append(750));  // offset + length = 1750

    EXPECT_FALSE(AggronatorAppendZeros(buffer, 7));
    EXPECT_EQ(buffer->m_length, 750u);
    EXPECT_FALSE(AggronatorAppendZeros(buffer, 0xFFFFFFFFu));
    EXPECT_EQ(buffer->m_length, 750u);

    EXPECT_TRUE(AggronatorAppendZeros(buffer, 6));
    EXPECT_EQ(buffer->m_length, 756u);
    EXPECT_EQ(Bytes(buffer->Data() + 749, buffer->Data() + 756), (Bytes{0xAA, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(AggronatorAppendZeros(buffer, 0));
    EXPECT_FALSE(AggronatorAppendZeros(nullptr, 1));
    MssgBuf::Release(buffer, "test");
}

TEST_F(DeaggronatorTest, ConsoleTranscript) {
    MssgBuf* buffer = BufferOf({0x00, 0x00, 0x00, 0x00});
    ASSERT_NE(buffer, nullptr);
    m_layer.PushUp(buffer);

    Morvane::Testing::RecordingWritable out;
    auto run = [&](std::vector<const char*> words) {
        Deaggronator::Command(&m_layer, &out, static_cast<int>(words.size()), words.data());
    };
    run({"meshdeaggr"});
    run({"meshdeaggr", "params"});
    run({"meshdeaggr", "stats"});
    run({"meshdeaggr", "stats", "show", "DropInvalidLen"});
    run({"meshdeaggr", "stats", "set", "NumDeaggronated", "7"});
    run({"meshdeaggr", "stats", "reset"});
    EXPECT_EQ(out.m_text,
              "Usage:\tstats"
              "Usage:\tstats"
              "NumNoAggronation = 0\n"
              "NumDeaggronated = 0\n"
              "DropInvalidLen = 1\n"
              "DropOutOfMemory = 0\n"
              "DropFailCopy = 0\n"
              "DropInvalidLen = 1\n"
              "NumDeaggronated = 7\n"
              "NumNoAggronation = 0\n"
              "NumDeaggronated = 0\n"
              "DropInvalidLen = 0\n"
              "DropOutOfMemory = 0\n"
              "DropFailCopy = 0\n");
    EXPECT_STREQ(m_layer.GetName().c_str(), "DeAggronator");
}

}  // namespace

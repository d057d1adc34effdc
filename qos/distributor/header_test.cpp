#include "qos/distributor/header.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"

namespace {

using Morvane::QoS::Distributor::Header;
using Morvane::Testing::Bytes;

TEST(DistributorHeader, WritesBothFormsByteForByte) {
    uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_TRUE(Header(bytes).Set(5, 1, 1, 3));
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x0B, 0x83, 0xAA, 0xAA}));

    EXPECT_TRUE(Header(bytes).SetWithLength(0, 0, 1, 0, 300));
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x00, 0xC0, 0x01, 0x2C}));

    // Only the key's low bit, the segment id's six bits and the length's 16.
    EXPECT_TRUE(Header(bytes).SetWithLength(127, 0xFE, 0, 63, 0x12345));
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0xFE, 0x7F, 0x23, 0x45}));
    EXPECT_TRUE(Header(bytes).Set(1, 3, 0x10, 0));
    EXPECT_EQ(bytes[0], 0x03);
    EXPECT_EQ(bytes[1], 0x80);  // any non-zero last flag
}

TEST(DistributorHeader, RefusalsLeaveTheBytesAlone) {
    struct Case {
        unsigned packet_id, segment_id;
    };
    for (const Case& c : {Case{128, 0}, Case{0, 64}, Case{200, 99}}) {
        uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
        EXPECT_FALSE(Header(bytes).Set(c.packet_id, 1, 1, c.segment_id));
        EXPECT_FALSE(Header(bytes).SetWithLength(c.packet_id, 1, 1, c.segment_id, 7));
        EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    }
    EXPECT_FALSE(Header(nullptr).Set(1, 0, 0, 0));
    EXPECT_FALSE(Header(nullptr).SetWithLength(1, 0, 0, 0, 1));
}

TEST(DistributorHeader, ReadsFieldsAndNullAnswers) {
    struct Case {
        Bytes bytes;
        int packet_id, key;
        bool last, has_length;
        unsigned segment_id;
        int length;
        bool end_marker;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0, 0, false, false, 0, 0, true},
        {{0xFF, 0x7F, 0x00, 0x00}, 127, 1, false, true, 63, 0, false},
        {{0x0B, 0x83, 0xFF, 0xFF}, 5, 1, true, false, 3, 0xFFFF, false},
        {{0x00, 0xC0, 0x01, 0x2C}, 0, 0, true, true, 0, 300, false},
        // One zero byte is no end marker.
        {{0x00, 0x80, 0x00, 0x00}, 0, 0, true, false, 0, 0, false},
        {{0x02, 0x00, 0x00, 0x00}, 1, 0, false, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        Bytes copy = c.bytes;
        const Header h(copy.data());
        EXPECT_EQ(h.GetPacketId(), c.packet_id);
        EXPECT_EQ(Header::PacketIdOf(copy.data()), c.packet_id);
        EXPECT_EQ(h.GetKey(), c.key);
        EXPECT_EQ(h.IsLastSegment(), c.last);
        EXPECT_EQ(h.HasLength(), c.has_length);
        EXPECT_EQ(h.GetSegmentId(), c.segment_id);
        EXPECT_EQ(h.GetLength(), c.length);
        EXPECT_EQ(h.IsEndMarker(), c.end_marker);
    }
    const Header none(nullptr);
    EXPECT_EQ(none.GetPacketId(), -1);
    EXPECT_EQ(none.GetKey(), -1);
    EXPECT_FALSE(none.IsLastSegment());
    EXPECT_FALSE(none.HasLength());
    EXPECT_EQ(none.GetSegmentId(), 0u);
    EXPECT_EQ(none.GetLength(), -1);
    EXPECT_FALSE(none.IsEndMarker());
    EXPECT_EQ(Header::PacketIdOf(nullptr), -1);
}

TEST(DistributorHeader, EndMarkerOnlyWhereTheDataAreaHasRoom) {
    // Data ending 2 bytes before the end of the area take the marker; ending
    // 1 byte before, or at the end, they are left as they were.
    for (uint32_t left : {2u, 1u, 0u}) {
        MssgBuf* buffer = MssgBuf::Allocate("test", 100);
        ASSERT_NE(buffer, nullptr);
        const uint32_t length = MssgBuf::kDataSize - 100 - left;
        ASSERT_TRUE(buffer->Append(length));
        buffer->Data()[length - 1] = 0x5A;
        if (left >= 2) {
            buffer->Data()[length] = 0xEE;
            buffer->Data()[length + 1] = 0xEE;
        }
        Header::AppendEndMarker(buffer);
        if (left >= 2) {
            ASSERT_EQ(buffer->m_length, length + 2);
            EXPECT_EQ(buffer->Data()[length], 0);
            EXPECT_EQ(buffer->Data()[length + 1], 0);
        } else {
            EXPECT_EQ(buffer->m_length, length);
        }
        EXPECT_EQ(buffer->Data()[length - 1], 0x5A);
        MssgBuf::Release(buffer, "test");
    }
    Header::AppendEndMarker(nullptr);

    MssgBuf* small = Morvane::Testing::BufferOf({0x0B, 0x83, 7});
    Header::AppendEndMarker(small);
    EXPECT_EQ(Morvane::Testing::DataOf(small), (Bytes{0x0B, 0x83, 7, 0, 0}));
    MssgBuf::Release(small, "test");
}

}  // namespace

#include "net/vlan/vlan_tag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"

namespace {

using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;

// Destination 02:00:00:00:00:01, source 02:00:00:00:00:02.
const Bytes kMacs = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

Bytes Frame(const Bytes& after_macs) {
    Bytes frame = kMacs;
    frame.insert(frame.end(), after_macs.begin(), after_macs.end());
    return frame;
}

// An untagged IPv4 frame: EtherType 0x0800 and the first four bytes of a header.
const Bytes kUntagged = Frame({0x08, 0x00, 0x45, 0x00, 0x00, 0x54});
// kUntagged tagged with VLAN id 5, priority 0.
const Bytes kTaggedVlan5 = Frame({0x81, 0x00, 0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x54});

class VlanTag : public ::testing::Test {
  protected:
    void TearDown() override {
        for (MssgBuf* buffer : m_buffers) MssgBuf::Release(buffer, "vlan_tag_test");
    }

    MssgBuf* Buffer(const Bytes& frame, uint32_t headroom = 64, uint32_t svn_word = 0) {
        MssgBuf* buffer = MssgBuf::Allocate("vlan_tag_test", headroom);
        if (buffer == nullptr) return nullptr;
        m_buffers.push_back(buffer);
        // What lies in front of the frame must not leak into it.
        memset(buffer->m_data, 0xEE, MssgBuf::kDataSize);
        EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
        buffer->m_vlan_word = svn_word;
        return buffer;
    }

    std::vector<MssgBuf*> m_buffers;
};

TEST_F(VlanTag, InsertThenStripRoundTripsTheFrameAndNestsTheSvnWord) {
    MssgBuf* buffer = Buffer(kUntagged, 64, 0x20005);
    ASSERT_NE(buffer, nullptr);
    InsertVlanTag(buffer);
    EXPECT_EQ(DataOf(buffer), kTaggedVlan5);
    EXPECT_EQ(buffer->m_headroom, 60u);
    EXPECT_EQ(buffer->m_length, kUntagged.size() + 4);
    EXPECT_EQ(buffer->m_vlan_word, 0x20005u);
    EXPECT_EQ(GetFrameVlanId(buffer), 5);

    StripVlanTag(buffer);
    EXPECT_EQ(DataOf(buffer), kUntagged);
    EXPECT_EQ(buffer->m_headroom, 64u);
    // The old word 0x20005 shifted up and cut to 32 bits, the tag's id below.
    EXPECT_EQ(buffer->m_vlan_word, 0x50005u);
    EXPECT_EQ(GetFrameVlanId(buffer), 0);
}

TEST_F(VlanTag, InsertTagsWithTheLow12BitsOfTheWordAndPriority0) {
    MssgBuf* buffer = Buffer(kUntagged, 64, 0xABCDEF12);
    ASSERT_NE(buffer, nullptr);
    buffer->m_priority = 7;
    InsertVlanTag(buffer);
    EXPECT_EQ(DataOf(buffer), Frame({0x81, 0x00, 0x0F, 0x12, 0x08, 0x00, 0x45, 0x00, 0x00, 0x54}));
}

TEST_F(VlanTag, StripKeepsOnlyTheVlanIdOfTheTci) {
    // Priority 7, drop-eligible set, VLAN id 0x07B; the old word's top half is lost.
    MssgBuf* buffer = Buffer(Frame({0x81, 0x00, 0xF0, 0x7B, 0x86, 0xDD, 0x60}), 32, 0x12345678);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(GetFrameVlanId(buffer), 0x07B);
    StripVlanTag(buffer);
    EXPECT_EQ(DataOf(buffer), Frame({0x86, 0xDD, 0x60}));
    EXPECT_EQ(buffer->m_vlan_word, 0x5678007Bu);
}

TEST_F(VlanTag, FramesThatAreNotTaggedStayAsTheyAre) {
    const struct {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"IPv4", kUntagged},
        {"outer service tag 0x88A8", Frame({0x88, 0xA8, 0x00, 0x05, 0x08, 0x00})},
        {"TPID bytes swapped", Frame({0x00, 0x81, 0x00, 0x05, 0x08, 0x00})},
        // 0x8100 at bytes 12-13 but too short for a whole tagged header.
        {"tag without EtherType", Frame({0x81, 0x00, 0x00, 0x05})},
        {"tag and one EtherType byte", Frame({0x81, 0x00, 0x00, 0x05, 0x08})},
        {"TPID alone", Frame({0x81, 0x00})},
        {"MAC addresses only", kMacs},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buffer = Buffer(c.frame, 40, 0x30007);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(GetFrameVlanId(buffer), 0);
        StripVlanTag(buffer);
        EXPECT_EQ(DataOf(buffer), c.frame);
        EXPECT_EQ(buffer->m_headroom, 40u);
        EXPECT_EQ(buffer->m_vlan_word, 0x30007u);
    }
}

TEST_F(VlanTag, ShortestFramesAndLeastHeadroomThatAreTaken) {
    // An 18-byte tagged header strips to the bare 14-byte header.
    MssgBuf* tagged = Buffer(Frame({0x81, 0x00, 0x00, 0x09, 0x08, 0x06}), 20, 1);
    ASSERT_NE(tagged, nullptr);
    StripVlanTag(tagged);
    EXPECT_EQ(DataOf(tagged), Frame({0x08, 0x06}));
    EXPECT_EQ(tagged->m_vlan_word, 0x10009u);

    // A 14-byte frame with exactly 4 bytes of headroom is tagged into the front.
    MssgBuf* bare = Buffer(Frame({0x08, 0x06}), 4, 9);
    ASSERT_NE(bare, nullptr);
    InsertVlanTag(bare);
    EXPECT_EQ(bare->m_headroom, 0u);
    EXPECT_EQ(DataOf(bare), Frame({0x81, 0x00, 0x00, 0x09, 0x08, 0x06}));
}

TEST_F(VlanTag, InsertLeavesShortFramesAndTightHeadroomUnchanged) {
    const struct {
        const char* what;
        Bytes frame;
        uint32_t headroom;
    } cases[] = {
        {"13 bytes", Frame({0x08}), 64},       {"MAC addresses only", kMacs, 64}, {"empty", {}, 64},
        {"3 bytes of headroom", kUntagged, 3}, {"no headroom", kUntagged, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MssgBuf* buffer = Buffer(c.frame, c.headroom, 5);
        ASSERT_NE(buffer, nullptr);
        InsertVlanTag(buffer);
        EXPECT_EQ(DataOf(buffer), c.frame);
        EXPECT_EQ(buffer->m_headroom, c.headroom);
        EXPECT_EQ(buffer->m_length, c.frame.size());
    }
}

TEST_F(VlanTag, APayloadBeyondTheDataAreaIsNeverTouched) {
    MssgBuf* buffer = Buffer(kTaggedVlan5, 64, 2);
    ASSERT_NE(buffer, nullptr);
    buffer->m_headroom = MssgBuf::kDataSize - 8;
    const Bytes area(buffer->m_data, buffer->m_data + MssgBuf::kDataSize);
    EXPECT_EQ(GetFrameVlanId(buffer), 0);
    StripVlanTag(buffer);
    InsertVlanTag(buffer);
    EXPECT_EQ(Bytes(buffer->m_data, buffer->m_data + MssgBuf::kDataSize), area);
    EXPECT_EQ(buffer->m_headroom, MssgBuf::kDataSize - 8);
    EXPECT_EQ(buffer->m_length, kTaggedVlan5.size());
    EXPECT_EQ(buffer->m_vlan_word, 2u);
    buffer->m_headroom = 64;

    StripVlanTag(nullptr);
    InsertVlanTag(nullptr);
    SetMssgSvn(nullptr, 1, 2);
    EXPECT_EQ(GetFrameVlanId(nullptr), 0);
    EXPECT_EQ(GetMssgVlanId(nullptr), 0);
}

TEST_F(VlanTag, SvnWordSetterAndVlanId) {
    const struct {
        uint32_t outer, inner, word;
        uint16_t vlan_id;
    } cases[] = {
        {2, 0, 2, 2},
        {2, 5, 0x20005, 5},
        {0, 5, 5, 5},
        {0x1234, 0, 0x1234, 0x234},
        {0xFFF, 0xFFF, 0x0FFF0FFF, 0xFFF},
        {0, 0, 0, 0},
    };
    MssgBuf* buffer = Buffer(kUntagged);
    ASSERT_NE(buffer, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outer) + "/" + std::to_string(c.inner));
        buffer->m_vlan_word = 0xDEADBEEF;
        SetMssgSvn(buffer, c.outer, c.inner);
        EXPECT_EQ(buffer->m_vlan_word, c.word);
        EXPECT_EQ(GetMssgVlanId(buffer), c.vlan_id);
    }
}

}  // namespace

#include "oob/tdma/burst_frame.h"

#include <gtest/gtest.h>

#include <memory>

namespace Morvane {
namespace OOB {
namespace {

void ExpectBlank(const Frame& frame) {
    EXPECT_EQ(frame.m_valid, 0);
    EXPECT_EQ(frame.m_seq, 0u);
    EXPECT_EQ(frame.m_tx_state, 0u);
    EXPECT_EQ(frame.m_window, 0);
    for (uint32_t i = 0; i < Frame::kEntries; ++i) {
        const Frame::Entry& e = frame.m_slot[i];
        ASSERT_TRUE(e.m_in_use == 0 && e.m_last_in_subframe == 0 && e.m_vrid == 0xFFFF &&
                    e.m_freq_index == 0 && e.m_reserved == 0 && e.m_frame_id == 0 &&
                    e.m_traffic == 0)
            << "entry " << i;
    }
    for (uint32_t w = 0; w < Frame::kWindows; ++w) {
        const Frame::SubFrame& sub = frame.m_sub_frame[w];
        EXPECT_EQ(sub.m_all, 0u) << w;
        EXPECT_EQ(sub.m_star, 0u) << w;
        EXPECT_EQ(sub.m_slot_start, 0u) << w;
        for (uint8_t bit : sub.m_bitmap) ASSERT_EQ(bit, 0) << w;
    }
}

TEST(BurstFrameTest, ClearLeavesEveryEntryAsANewFrameHasIt) {
    auto frame = std::make_unique<Frame>();
    ExpectBlank(*frame);
    // Twice: the second clear must not start from what the first left.
    for (int round = 0; round < 2; ++round) {
        frame->m_valid = 1;
        frame->m_seq = 77;
        frame->m_tx_state = 3;
        frame->m_window = 2;
        for (uint32_t i : {0u, 1u, 4095u, Frame::kEntries - 1}) {
            Frame::Entry& e = frame->m_slot[i];
            e.m_in_use = 1;
            e.m_last_in_subframe = 1;
            e.m_vrid = i;
            e.m_freq_index = 9;
            e.m_reserved = 5;
            e.m_frame_id = 77;
            e.m_traffic = 2;
        }
        frame->m_sub_frame[0].m_all = 4;
        frame->m_sub_frame[Frame::kWindows - 1].m_star = 1;
        frame->m_sub_frame[3].m_slot_start = 300;
        frame->m_sub_frame[3].m_bitmap[127] = 0x80;
        frame->Clear();
        ExpectBlank(*frame);
    }
}

}  // namespace
}  // namespace OOB
}  // namespace Morvane

#include "net/host/filter_trampoline.h"

#include <gtest/gtest.h>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"

namespace {

using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingProtocol;

struct TurnCase {
    const char* what;
    bool down;       // pushed down from above, else up from below
    bool filtered;   // the filter flag set
    bool neighbour;  // the far side's neighbour present
    bool answer;
    const char* releaser;  // null: not released by the trampoline
};

class TurnTest : public ::testing::TestWithParam<TurnCase> {};

// Up turns down, down turns up; the flag stops a buffer either way.
TEST_P(TurnTest, TurnsTheBufferAroundOrStopsIt) {
    const TurnCase& c = GetParam();
    TulmarFilterTrampoline trampoline;
    EXPECT_STREQ(trampoline.GetName().c_str(), "TulmarFilterTrampoline");
    RecordingProtocol upper("upper"), lower("lower");
    // The near side's neighbour is there too: nothing may go back the way it came.
    if (c.down) {
        trampoline.SetLower(&lower);
        if (c.neighbour) trampoline.SetUpper(&upper);
    } else {
        trampoline.SetUpper(&upper);
        if (c.neighbour) trampoline.SetLower(&lower);
    }
    const Bytes packet = {0x45, 0x00, 0x00, 0x14, 0xde, 0xad};
    MssgBuf* buffer = BufferOf(packet);
    buffer->m_flags = c.filtered ? 0x8u | 0x1u : 0x1u;

    EXPECT_EQ(c.down ? trampoline.PushDown(buffer) : trampoline.PushUp(buffer), c.answer);
    RecordingProtocol& far = c.down ? upper : lower;
    RecordingProtocol& near = c.down ? lower : upper;
    EXPECT_EQ(near.m_offered, 0);
    if (c.releaser != nullptr) {
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, c.releaser);
        EXPECT_EQ(far.m_offered, 0);
    } else if (c.neighbour) {
        EXPECT_EQ(far.Only(), packet);
        EXPECT_EQ(far.m_taken[0]->m_flags, 0x1u);
    } else {
        // Refused: the caller still holds it, untouched.
        EXPECT_EQ(buffer->m_free, 0);
        EXPECT_EQ(DataOf(buffer), packet);
        MssgBuf::Release(buffer, "test");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurnTest,
    ::testing::Values(
        TurnCase{"DownComesOutAbove", true, false, true, true, nullptr},
        TurnCase{"UpComesOutBelow", false, false, true, true, nullptr},
        TurnCase{"FilteredDown", true, true, true, true, "TulmarFilterTrampolineDownUp"},
        TurnCase{"FilteredUp", false, true, true, true, "TulmarFilterTrampolineUpDown"},
        TurnCase{"FilteredWithoutNeighbour", true, true, false, true,
                 "TulmarFilterTrampolineDownUp"},
        TurnCase{"DownWithoutUpper", true, false, false, false, nullptr},
        TurnCase{"UpWithoutLower", false, false, false, false, nullptr}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.what); });

// The far side's refusal is the trampoline's answer; the buffer stays the caller's.
TEST(FilterTrampoline, GivesTheFarNeighboursRefusalBack) {
    TulmarFilterTrampoline trampoline;
    RecordingProtocol upper("upper");
    upper.m_refuse = true;
    trampoline.SetUpper(&upper);
    MssgBuf* buffer = BufferOf({1, 2, 3});
    EXPECT_FALSE(trampoline.PushDown(buffer));
    EXPECT_EQ(upper.m_offered, 1);
    EXPECT_EQ(buffer->m_free, 0);
    upper.m_refused.clear();
    MssgBuf::Release(buffer, "test");
    EXPECT_FALSE(trampoline.PushDown(nullptr));
}

}  // namespace

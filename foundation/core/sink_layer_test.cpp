#include "foundation/core/sink_layer.h"

#include <gtest/gtest.h>

#include "foundation/core/mssg_buf.h"

namespace {

// Records what reaches it and keeps it, so a sink that forwards shows here.
class Neighbour : public Protocol {
  public:
    Neighbour() : Protocol("neighbour") {}
    bool PushUp(MssgBuf* buffer) override {
        m_got = buffer;
        return true;
    }
    bool PushDown(MssgBuf* buffer) override {
        m_got = buffer;
        return true;
    }
    MssgBuf* m_got = nullptr;
};

TEST(SinkLayerTest, ReleasesUnderItsNameEitherWayAndNeverPassesOn) {
    if (MssgBuf::FreeCount() == 0) {
        ASSERT_TRUE(MssgBuf::grow(MssgBuf::kGrowStep));
    }
    Neighbour upper;
    Neighbour lower;
    SinkLayer sink("ENDPOINT");
    sink.SetUpper(&upper);
    sink.SetLower(&lower);

    for (bool up : {true, false}) {
        SCOPED_TRACE(up ? "PushUp" : "PushDown");
        MssgBuf* buffer = MssgBuf::Allocate("sink-test", 64);
        ASSERT_NE(buffer, nullptr);
        const uint32_t free_before = MssgBuf::FreeCount();
        EXPECT_TRUE(up ? sink.PushUp(buffer) : sink.PushDown(buffer));
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "ENDPOINT");
        EXPECT_EQ(MssgBuf::FreeCount(), free_before + 1);
    }
    EXPECT_EQ(upper.m_got, nullptr);
    EXPECT_EQ(lower.m_got, nullptr);
}

}  // namespace

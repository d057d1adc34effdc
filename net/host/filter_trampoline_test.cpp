#include "net/host/filter_trampoline.h"

#include <gtest/gtest.h>

#include "foundation/core/mssg_buf.h"

namespace {

using Morvane::TulmarFilterTrampoline;

// Takes or refuses what it is given, as told.
class Neighbour : public Protocol {
  public:
    explicit Neighbour(bool take) : Protocol("neighbour"), m_take(take) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    int m_seen = 0;

  private:
    bool Take(MssgBuf* buffer) {
        ++m_seen;
        if (m_take) MssgBuf::Release(buffer, "neighbour");
        return m_take;
    }
    bool m_take;
};

class FilterTrampoline : public ::testing::Test {
  protected:
    MssgBuf* Fresh() {
        MssgBuf* buffer = MssgBuf::Allocate("trampoline-test", 128);
        EXPECT_NE(buffer, nullptr);
        return buffer;
    }
};

TEST_F(FilterTrampoline, PassesBuffersOnAndGivesTheNeighboursAnswer) {
    TulmarFilterTrampoline trampoline("tun-filter");
    Neighbour upper(true), lower(false);
    trampoline.SetUpper(&upper);
    trampoline.SetLower(&lower);

    MssgBuf* buffer = Fresh();
    EXPECT_TRUE(trampoline.PushUp(buffer));
    EXPECT_EQ(upper.m_seen, 1);
    EXPECT_STREQ(buffer->m_releaser, "neighbour");

    // A refusal below comes back: the caller still holds the buffer.
    buffer = Fresh();
    EXPECT_FALSE(trampoline.PushDown(buffer));
    EXPECT_EQ(lower.m_seen, 1);
    EXPECT_EQ(buffer->m_free, 0);
    MssgBuf::Release(buffer, "trampoline-test");
}

TEST_F(FilterTrampoline, ReleasesUnderItsNameWhereNoNeighbourWaits) {
    TulmarFilterTrampoline trampoline("tun-filter");
    Neighbour upper(true);
    trampoline.SetUpper(&upper);

    MssgBuf* buffer = Fresh();
    EXPECT_TRUE(trampoline.PushDown(buffer));
    EXPECT_EQ(buffer->m_free, 1);
    EXPECT_STREQ(buffer->m_releaser, "tun-filter");
    EXPECT_EQ(upper.m_seen, 0);

    trampoline.SetUpper(nullptr);
    buffer = Fresh();
    EXPECT_TRUE(trampoline.PushUp(buffer));
    EXPECT_STREQ(buffer->m_releaser, "tun-filter");
}

}  // namespace

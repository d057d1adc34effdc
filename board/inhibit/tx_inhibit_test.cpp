/*
 * Exercises the 32-bit transmit-inhibit mask: a caller takes a bit with TxInhibitAlloc, raises or
 * withdraws it with TxInhibitSet and gives it back with TxInhibitFree. The masks live in one
 * process-wide g_tx_inhibit, so the fixture resets it around each test. What the listener hears is
 * collected in order in m_heard, so the tests can check the number of notifications as well as
 * their values.
 */
#include "board/inhibit/tx_inhibit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class TxInhibit : public ::testing::Test {
  protected:
    void SetUp() override { TxInhibitResetForTest(); }
    void TearDown() override { TxInhibitResetForTest(); }

    // The callback is bound to this fixture, so it must not be called once the fixture is gone.
    void Listen() { TxInhibitInstallListener(MakeCallback(this, &TxInhibit::Heard)); }
    void Heard(bool inhibited) { m_heard.push_back(inhibited); }

    std::vector<bool> m_heard;
};

TEST_F(TxInhibit, AllocationHandsOutTheHighestFreeBit) {
    EXPECT_EQ(TxInhibitAlloc("oob"), 0x80000000u);
    EXPECT_EQ(TxInhibitAlloc("GPSdeviceNMEA"), 0x40000000u);
    TxInhibitFree(0x80000000u);
    EXPECT_EQ(TxInhibitAlloc("MobileRemote"), 0x80000000u);
    // With the two top bits held, i = 2 to 31 takes 0x20000000 down to 0x1, which fills the mask.
    // A null name is accepted.
    for (int i = 2; i < 32; ++i) EXPECT_EQ(TxInhibitAlloc(nullptr), 0x80000000u >> i);
    TxInhibitSet(true, 0x1);
    // The 33rd: nothing left, and nothing changes.
    EXPECT_EQ(TxInhibitAlloc("more"), 0u);
    EXPECT_EQ(g_tx_inhibit.m_alloc_mask, 0xFFFFFFFFu);
    EXPECT_EQ(g_tx_inhibit.m_active_mask, 0x1u);
}

TEST_F(TxInhibit, ListenerHearsOnlyEmptyAndNonEmptyTurns) {
    Listen();
    uint32_t a = TxInhibitAlloc("a");
    uint32_t b = TxInhibitAlloc("b");
    TxInhibitSet(true, a);
    TxInhibitSet(true, a);  // already active
    TxInhibitSet(true, b);
    EXPECT_EQ(m_heard, std::vector<bool>{true});
    TxInhibitSet(false, a);
    TxInhibitSet(false, a);  // already withdrawn
    // b still holds the inhibit, so withdrawing a is not a turn.
    EXPECT_EQ(m_heard, std::vector<bool>{true});
    TxInhibitSet(false, b);
    EXPECT_EQ(m_heard, (std::vector<bool>{true, false}));
    EXPECT_FALSE(TxInhibitActive());
    // Zero bits, raised or withdrawn, never inhibit.
    TxInhibitSet(true, 0);
    TxInhibitSet(false, 0);
    EXPECT_EQ(m_heard.size(), 2u);
}

TEST_F(TxInhibit, FreeingTheOnlyActiveRequestLiftsTheInhibit) {
    Listen();
    uint32_t a = TxInhibitAlloc("a");
    TxInhibitSet(true, a);
    // Freed without being withdrawn first: the free itself must clear the active bit and tell the
    // listener.
    TxInhibitFree(a);
    EXPECT_EQ(m_heard, (std::vector<bool>{true, false}));
    EXPECT_EQ(g_tx_inhibit.m_alloc_mask, 0u);
    TxInhibitFree(0);
    EXPECT_EQ(m_heard.size(), 2u);
}

// Unlike a plain field write, installing the listener while a request is
// active tells it at once: a transmit controller that came late must not
// transmit through a silence asked for before it.
TEST_F(TxInhibit, ListenerInstalledLateHearsTheActiveRequest) {
    uint32_t a = TxInhibitAlloc("a");
    TxInhibitSet(true, a);
    EXPECT_TRUE(m_heard.empty());
    Listen();
    EXPECT_EQ(m_heard, std::vector<bool>{true});
    TxInhibitSet(false, a);
    EXPECT_EQ(m_heard, (std::vector<bool>{true, false}));
}

TEST_F(TxInhibit, ListenerInstalledWhileIdleHearsNothing) {
    Listen();
    EXPECT_TRUE(m_heard.empty());
}

TEST_F(TxInhibit, ListingCopiesActiveNamesHighestBitFirst) {
    char buffer[kTxInhibitBits * kTxInhibitNameSize];
    std::memset(buffer, 'z', sizeof buffer);
    for (int i = 0; i < 32; ++i) TxInhibitAlloc(("req" + std::to_string(i)).c_str());
    EXPECT_EQ(TxInhibitListActive(buffer), 0);
    EXPECT_EQ(buffer[0], 'z');

    TxInhibitSet(true, 0xFFFFFFFFu);
    EXPECT_EQ(TxInhibitListActive(buffer), 32);
    EXPECT_STREQ(buffer, "req0");
    EXPECT_STREQ(buffer + 31 * kTxInhibitNameSize, "req31");

    TxInhibitSet(false, 0xFFFFFFFFu);
    // Names were handed out from the top bit down, so req i sits on bit 31 - i: 0x00010000 is bit
    // 16, hence req15, and 0x1 is req31. The two entries are packed next to each other, not placed
    // by bit.
    TxInhibitSet(true, 0x00010000u | 0x1u);
    EXPECT_EQ(TxInhibitListActive(buffer), 2);
    EXPECT_STREQ(buffer, "req15");
    EXPECT_STREQ(buffer + kTxInhibitNameSize, "req31");
}

TEST_F(TxInhibit, NamesAreCutAndFreedBitsComeBackUnnamed) {
    char buffer[kTxInhibitBits * kTxInhibitNameSize];
    uint32_t a = TxInhibitAlloc("a-name-of-forty-characters-0123456789012");
    TxInhibitSet(true, a);
    ASSERT_EQ(TxInhibitListActive(buffer), 1);
    // Of the 40 characters 31 are kept, followed by the terminator.
    EXPECT_STREQ(buffer, "a-name-of-forty-characters-0123");
    TxInhibitFree(a);
    // The freed bit is again the highest free one, so it comes back; the empty name below shows
    // that the former holder's text is gone.
    EXPECT_EQ(TxInhibitAlloc(nullptr), a);
    TxInhibitSet(true, a);
    ASSERT_EQ(TxInhibitListActive(buffer), 1);
    EXPECT_STREQ(buffer, "");
}

}  // namespace

/*
 * Drives the encryption control with a manual clock and a test timer manager, and records every
 * call of its switch callback. The fixture builds the object through Create, so the tests see what
 * a caller sees: the recorded switch order, the getters, the counters and the trace text. Time
 * moves only through Advance, which makes the alarm's expiry exact to the millisecond.
 */
#include "crypto/mcastfp_encryption.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::RecordingWritable;
using Testing::TestTimerManager;

// Every switch of the soft processor's encryption: (second demodulator, on).
struct Switches {
    void Record(bool second, bool on) { m_calls.emplace_back(second, on); }
    std::vector<std::pair<bool, bool>> m_calls;
};

class McastFpEncryptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock(&m_clock);
        // The callback points into m_switches, which is declared before m_enc and so outlives it.
        m_enc.reset(MulticastFpEncryption::Create(
            MulticastFpEncryption::kDvbS2ProductMode,
            new MemberCallback2<Switches, bool, bool>(&m_switches, &Switches::Record)));
        ASSERT_NE(m_enc, nullptr);
        m_enc->SetTimerManager(&m_timers);
    }

    void TearDown() override {
        // The object goes first, while the timer manager and the clock it was set up with are
        // still in place.
        m_enc.reset();
        ResetTickDefaults();
    }
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        // Moving the clock alone delivers nothing; this call runs the timers that are now due.
        m_timers.RunExpired();
    }

    ManualClock m_clock;
    Switches m_switches;
    TestTimerManager m_timers;
    std::unique_ptr<MulticastFpEncryption> m_enc;
};

TEST(McastFpEncryptionCreate, OnlyTheDvbS2ProductHasOne) {
    for (uint32_t mode : {0u, 1u, 3u}) {
        // A null switch will do here, because Create returns before it builds anything.
        std::unique_ptr<MulticastFpEncryption> enc(MulticastFpEncryption::Create(mode, nullptr));
        EXPECT_EQ(enc, nullptr) << mode;
    }
}

TEST_F(McastFpEncryptionTest, WithoutBothKeyHalvesConfigureRefusesAndEncryptionStaysOff) {
    m_enc->Start(true);
    m_enc->SetKeyHalvesForTest(true, false);
    EXPECT_FALSE(m_enc->Configure(20));
    EXPECT_FALSE(m_enc->IsOn());
    EXPECT_FALSE(m_enc->AlarmActive());
    // The interval is stored even when Configure refuses for want of a key.
    EXPECT_EQ(m_enc->AlarmInterval(), 20u);
    // Start switches off the path it had before it takes the new one.
    const std::vector<std::pair<bool, bool>> off_twice = {{false, false}, {true, false}};
    EXPECT_EQ(m_switches.m_calls, off_twice);
}

TEST_F(McastFpEncryptionTest, WithTheKeyConfigureSwitchesOnAndArmsTheAlarmUntilDisabled) {
    m_enc->SetKeyHalvesForTest(true, true);
    m_enc->Start(false);
    EXPECT_TRUE(m_enc->IsOn());
    ASSERT_TRUE(m_enc->Configure(2));
    EXPECT_TRUE(m_enc->IsOn());
    ASSERT_TRUE(m_enc->AlarmActive());
    // Start gives the first off and on, Configure the second pair; it goes off even though
    // encryption was already on.
    const std::vector<std::pair<bool, bool>> calls = {
        {false, false}, {false, true}, {false, false}, {false, true}};
    EXPECT_EQ(m_switches.m_calls, calls);
    // 2 s become 2000 ms, so nothing fires at 1999 and the next millisecond raises the alarm.
    Advance(1999);
    EXPECT_EQ(m_enc->Stat(MulticastFpEncryption::kAlarms), 0u);
    Advance(1);
    EXPECT_EQ(m_enc->Stat(MulticastFpEncryption::kAlarms), 1u);

    // The one-shot has fired, so it is armed again to give Disable a running timer to stop.
    ASSERT_TRUE(m_enc->Configure(2));
    m_enc->Disable();
    EXPECT_FALSE(m_enc->IsOn());
    EXPECT_FALSE(m_enc->AlarmActive());
    EXPECT_FALSE(m_enc->HasKey());
    EXPECT_FALSE(m_enc->Configure(2));
    // Well past the 2 s interval, yet the count stays at 1.
    Advance(5000);
    EXPECT_EQ(m_enc->Stat(MulticastFpEncryption::kAlarms), 1u);
}

TEST_F(McastFpEncryptionTest, CountersPrintAndResetAndTheChannelTakesMembers) {
    RecordingWritable session;
    // SetOn traces at level 3, so the session joins at that level to see its line.
    m_enc->Channel().AddMember(3, &session);
    m_enc->Configure(5);
    m_enc->Disable();
    EXPECT_TRUE(session.Has("encryption off"));
    RecordingWritable out;
    m_enc->PrintStats(&out);
    EXPECT_EQ(out.Take(),
              "num_configure = 1\nnum_configure_without_key = 1\nnum_disable = 1\n"
              "num_alarm = 0\n");
    m_enc->ResetStats();
    m_enc->PrintStats(&out);
    EXPECT_EQ(out.Take(),
              "num_configure = 0\nnum_configure_without_key = 0\nnum_disable = 0\n"
              "num_alarm = 0\n");
}

}  // namespace
}  // namespace Morvane

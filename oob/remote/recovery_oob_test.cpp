/*
 * Pushes hand-made frames, timer ticks and console commands into one RecoveryOOB layer and
 * compares its counters, LED states and printed text with fixed values. The fixture swaps the
 * process-wide clock, local NMDID and board queries for test ones and puts defaults back
 * afterwards. Frames are pool buffers whose ownership moves with PushUp, so comparing the pool's
 * free count before and after shows whether one was left unreleased.
 */
#include "oob/remote/recovery_oob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "board/led_api.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using OOB::RecoveryOOB;
using Testing::RecordingWritable;

// CheckAcqStatus counts its calls, which lets a test read the number of ticks from m_checks. The
// preset values reach the transcripts in other units: power -125 is printed as -12.500000 dbm, so
// it is in tenths, and 1450250000 Hz as 1450.250000 Mhz.
class FakeHardware : public OOB::RecoveryHardware {
  public:
    bool CheckAcqStatus() override {
        ++m_checks;
        return true;
    }
    bool IsNcrLocked() override { return m_locked; }
    int16_t GetPwrLvl() override { return m_power; }
    uint32_t GetTxFreq() override { return m_freq; }
    uint32_t GetFSD() override { return m_fsd; }

    int m_checks = 0;
    bool m_locked = false;
    int16_t m_power = -125;
    uint32_t m_freq = 1450250000;
    uint32_t m_fsd = 42;
};

// Takes what it is handed unless told to refuse; keeps what it took.
class Sink : public Protocol {
  public:
    Sink() : Protocol(string("multicast")) {}
    ~Sink() override {
        for (MssgBuf* buffer : m_taken) MssgBuf::Release(buffer, "test");
    }
    bool PushUp(MssgBuf* buffer) override {
        // A refusal leaves the buffer unstored, so the caller still owns it and has to release it.
        if (m_refuse) return false;
        m_taken.push_back(buffer);
        return true;
    }
    bool m_refuse = false;
    std::vector<MssgBuf*> m_taken;
};

class TestTimers : public Timer::Manager {
  public:
    TestTimers() : Manager("recovery-test", 0) {}
    // Nothing has to be re-armed when the next expiry moves, because the tests call RunExpired
    // themselves.
    bool OnNextChanged() override { return true; }
};

MssgBuf* Frame(std::vector<uint8_t> bytes) {
    MssgBuf* buffer = MssgBuf::Allocate("test", MssgBuf::kNormalHeadroom);
    EXPECT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
    return buffer;
}

class RecoveryOobTest : public ::testing::Test {
  protected:
    // The members, m_layer among them, are constructed before this runs, so the layer is built
    // without the test clock and NMDID in place.
    void SetUp() override {
        SetClock(&m_clock);
        SetLocalNMDID(NMDID(1234, 101));
        SetBoardQueries(&m_queries);
        LED_API_LIB::ResetLedForTest();
        ASSERT_TRUE(LED_API_LIB::CreateLedObject());
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
        // The pool grows on first use; count from a grown pool.
        MssgBuf::Release(MssgBuf::Allocate("test", 0), "test");
        m_free = MssgBuf::FreeCount();
    }
    // Runs before the members are destroyed, so the globals are reset while m_clock and m_queries
    // still exist.
    void TearDown() override {
        LED_API_LIB::ResetLedForTest();
        SetBoardQueries(nullptr);
        SetLocalNMDID(NMDID());
        ResetTickDefaults();
    }

    // The command gets the layer as void*, so the address must be that of the RecoveryOOB itself
    // and not of one of its bases. The return code is dropped; the tests judge a command by its
    // text and its effects.
    std::string Run(int (*command)(void*, Writable*, int, const char* const*),
                    std::vector<const char*> words) {
        RecordingWritable out;
        command(&m_layer, &out, static_cast<int>(words.size()), words.data());
        return out.m_text;
    }
    // Puts the command's own name in front as word 0: Oob({"stats"}) passes two words and Oob({})
    // passes one.
    std::string Oob(std::vector<const char*> words) {
        words.insert(words.begin(), "oob");
        return Run(&RecoveryOOB::RecoveryOobCommand, words);
    }
    int Stat(int i) { return m_layer.Stats().GetInt(i); }

    ManualClock m_clock;
    Testing::FixedBoardQueries m_queries{4, 133};
    FakeHardware m_hw;
    Sink m_sink;
    uint32_t m_free = 0;
    // Declared last and so destroyed first, while the hardware and the sink it was given still
    // exist.
    RecoveryOOB m_layer;
};

// The first two bytes act as a big-endian word whose top bit does not count: 0x7FFD and 0xFFFD
// (0xFFFD & 0x7FFF = 0x7FFD) both pass, while 0x7FFF and 0x8123 are dropped. A frame too short to
// hold the word is dropped too.
TEST_F(RecoveryOobTest, PassesOnlyMulticastUp) {
    m_layer.SetMulticastSink(&m_sink);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refuse;
        bool passed;
    };
    const Case cases[] = {
        {"multicast", {0x7F, 0xFD, 0x7F, 0xE0, 0x00, 0x00, 0xAB}, false, true},
        {"multicast, bit 15 set", {0xFF, 0xFD, 0x01}, false, true},
        {"multicast word alone", {0x7F, 0xFD}, false, true},
        {"broadcast control", {0x7F, 0xFF, 0x7F, 0xE0, 0x00, 0x00}, false, false},
        {"to this remote", {0x81, 0x23, 0x7F, 0xE0, 0x00, 0x00}, false, false},
        {"refused by the sink", {0x7F, 0xFD, 0x00}, true, false},
        {"one byte", {0x7F}, false, false},
        {"empty", {}, false, false},
    };
    int packets = 0;
    int dropped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_sink.m_refuse = c.refuse;
        const size_t taken = m_sink.m_taken.size();
        // True for a dropped frame as well, since the layer has taken the buffer over either way:
        // it goes to the sink or is released.
        EXPECT_TRUE(m_layer.PushUp(Frame(c.bytes)));
        (c.passed ? packets : dropped)++;
        EXPECT_EQ(m_sink.m_taken.size(), taken + (c.passed ? 1 : 0));
        // Both counters run on through the table and end at 3 passed and 5 dropped; a refusal by
        // the sink counts as a drop, not as a packet.
        EXPECT_EQ(Stat(RecoveryOOB::kRxPackets), packets);
        EXPECT_EQ(Stat(RecoveryOOB::kRxDropped), dropped);
    }
    EXPECT_EQ(m_sink.m_taken.size(), 3u);
    // The sink's destructor would release these only after the pool has been counted, so it is
    // done here; clearing the list keeps the destructor from releasing them again.
    for (MssgBuf* buffer : m_sink.m_taken) MssgBuf::Release(buffer, "test");
    m_sink.m_taken.clear();
    EXPECT_EQ(MssgBuf::FreeCount(), m_free);
    EXPECT_FALSE(Testing::PoolComplained());
}

TEST_F(RecoveryOobTest, MulticastWithoutASinkIsDropped) {
    EXPECT_TRUE(m_layer.PushUp(Frame({0x7F, 0xFD, 0x01, 0x02})));
    EXPECT_EQ(Stat(RecoveryOOB::kRxPackets), 0);
    EXPECT_EQ(Stat(RecoveryOOB::kRxDropped), 1);
    EXPECT_EQ(MssgBuf::FreeCount(), m_free);
    // Qualified because the layer has a GetName from Protocol and another from Timer::Periodic.
    EXPECT_STREQ(m_layer.Protocol::GetName().c_str(), "recovery_oob");
}

TEST_F(RecoveryOobTest, StartShowsTheLockAndTicksEvery250Ms) {
    TestTimers timers;
    m_hw.m_locked = true;
    m_layer.SetHardware(&m_hw);
    // Changed after the layer was built, so the DID expected below cannot be one kept from
    // construction.
    SetLocalNMDID(NMDID(4321, 101));
    ASSERT_TRUE(m_layer.Start(&timers));
    EXPECT_EQ(m_layer.GetDid(), NMDID(4321, 101).GetDID());
    // Object states: Rx1 on, Tx off, network warning.
    EXPECT_EQ(LED_API_LIB::GetLedState(1), 1);
    EXPECT_EQ(LED_API_LIB::GetLedState(0), 0);
    EXPECT_EQ(LED_API_LIB::GetLedState(4), 3);
    EXPECT_STREQ(m_layer.Timer::Periodic::GetName(), "recovery_oob");

    // The first expiry falls somewhere in the first period, then one a period.
    m_clock.AdvanceMs(250);
    timers.RunExpired();
    EXPECT_EQ(m_hw.m_checks, 1);
    for (int i = 0; i < 4; ++i) {
        m_clock.AdvanceMs(249);
        timers.RunExpired();
        // Taken after the 249 ms step, so the check below covers the last millisecond alone. Each
        // lap adds 250 ms in all, and four laps after the first tick make five checks.
        const int before = m_hw.m_checks;
        m_clock.AdvanceMs(1);
        timers.RunExpired();
        EXPECT_LE(m_hw.m_checks - before, 1);
    }
    EXPECT_EQ(m_hw.m_checks, 5);

    // Without hardware the tick asks nothing, and the LEDs read unlocked.
    m_layer.SetHardware(nullptr);
    m_layer.OnTick();
    EXPECT_EQ(m_hw.m_checks, 5);
    m_layer.Deactivate();
    ASSERT_TRUE(m_layer.Start(&timers));
    EXPECT_EQ(LED_API_LIB::GetLedState(1), 3);
    EXPECT_EQ(LED_API_LIB::GetLedState(4), 3);
    // The layer outlives the local timers object, so its timer is stopped before that object goes.
    m_layer.Deactivate();
}

TEST_F(RecoveryOobTest, RemoteStateTranscripts) {
    m_layer.SetHardware(&m_hw);
    m_layer.SetTxLed(3);  // "on"
    m_hw.m_locked = true;
    EXPECT_EQ(Run(&RecoveryOOB::RecoveryStateCommand, {"remotestate"}),
              "Current RecoveryOOB State:-\n"
              "  TX Power:         -12.500000 dbm\n"
              "  TX Freq:          1450.250000 Mhz\n"
              "  FSD:              42\n"
              "  TXer State:       ON\n"
              "  RXer Lock:   LOCKED\n");
    // The LEDs follow the lock afterwards: the Tx LED is off again.
    EXPECT_EQ(LED_API_LIB::GetLedState(0), 0);
    EXPECT_EQ(LED_API_LIB::GetLedState(1), 1);

    struct TxCase {
        int code;
        const char* text;
    };
    // Codes 1 error, 2 warning, 0 off.
    for (const TxCase& c : {TxCase{1, "ERROR\n"}, TxCase{2, "Warning\n"}, TxCase{0, "OFF\n"}}) {
        // Each command run makes the Tx LED follow the lock again, so the code is set anew before
        // every run. These codes are not the LED states: code 1 prints ERROR, whereas a
        // GetLedState of 1 is on.
        m_layer.SetTxLed(c.code);
        const std::string text = Run(&RecoveryOOB::RecoveryStateCommand, {"remotestate"});
        EXPECT_NE(text.find(std::string("  TXer State:       ") + c.text), std::string::npos)
            << text;
    }

    m_layer.SetHardware(nullptr);
    // The power, frequency and FSD lines need the hardware and are left out without it; the other
    // two fall back to OFF and UNLOCKED.
    EXPECT_EQ(Run(&RecoveryOOB::RecoveryStateCommand, {"remotestate"}),
              "Current RecoveryOOB State:-\n"
              "  TXer State:       OFF\n"
              "  RXer Lock:   UNLOCKED\n");
    EXPECT_EQ(LED_API_LIB::GetLedState(1), 3);
}

TEST_F(RecoveryOobTest, OobStatsTranscripts) {
    const std::string usage = "Usage: stats\r\n";
    EXPECT_EQ(Oob({}), usage);
    EXPECT_EQ(Oob({"params"}), usage);
    EXPECT_EQ(Oob({"stats"}), "rx_packets = 0\nrx_dropped = 0\nrx_lock_status = 0\n");
    // 0x7FFF is not the multicast word, so these two frames raise rx_dropped to 2 and leave
    // rx_packets alone.
    m_layer.PushUp(Frame({0x7F, 0xFF}));
    m_layer.PushUp(Frame({0x7F, 0xFF}));
    EXPECT_EQ(Oob({"stats", "show", "rx_dropped"}), "rx_dropped = 2\n");
    EXPECT_EQ(Oob({"stats", "show", "nothing"}), "show: value \"nothing\" not found in map\n");
    EXPECT_EQ(Oob({"stats", "set", "rx_packets", "7"}), "rx_packets = 7\n");
    EXPECT_EQ(Oob({"stats", "set", "rx_packets"}), "usage: set key value\n");
    EXPECT_EQ(Oob({"stats", "set", "nothing", "1"}), "set: value \"nothing\" not found in map\n");
    // Clears the 7 set by hand as well as the 2 counted drops, then prints the whole map.
    EXPECT_EQ(Oob({"stats", "reset"}), "rx_packets = 0\nrx_dropped = 0\nrx_lock_status = 0\n");
    EXPECT_EQ(Stat(RecoveryOOB::kRxDropped), 0);
    const std::string unknown = Oob({"stats", "clear"});
    // rfind searching at position 0 is a starts-with test, so the help text after the first verb
    // is not pinned.
    EXPECT_EQ(unknown.rfind("clear: unknown command\nusage:\n show", 0), 0u) << unknown;
}

}  // namespace
}  // namespace Morvane

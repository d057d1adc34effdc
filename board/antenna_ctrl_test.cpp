#include "board/antenna_ctrl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"

namespace {

using Morvane::AntennaCtrl;
using Morvane::ExtIntf;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TraceCapture;

struct Sent {
    uint32_t destination;
    uint32_t event;
    uint32_t word;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << "{" << s.destination << ", " << s.event << ", " << s.word << "}";
}
std::vector<Sent> g_sent;
uint32_t g_locked = 0;
uint32_t g_lock_queries = 0;
ExtIntf* g_facade = nullptr;
bool g_antenna_had_manager_at_fll = false;

// The transmit and receive controls: note what reaches them; the receive
// control answers the lock.
class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event == E_Event_GetDmdLckStatus) {
            ++g_lock_queries;
            static_cast<Morvane::EventArgs::Word*>(argument)->m_value = g_locked;
            return true;
        }
        if (event == E_Event_SetMgr && m_id == DEV_TX_SCPCFLL)
            g_antenna_had_manager_at_fll =
                g_facade && g_facade->Antenna() && g_facade->Antenna()->GetManager();
        if (event == E_Event_SetMgr) return true;
        uint32_t word = argument ? *static_cast<uint32_t*>(argument) : 0;
        // The mobile mute flag travels as a byte.
        if (argument && event == E_Event_SetTxMobileMuteEna)
            word = static_cast<Morvane::EventArgs::PaddedByte*>(argument)->m_value;
        g_sent.push_back({m_id, event, word});
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

constexpr off_t kYltraPage = 0xC8004000;
constexpr off_t kVornaPage = 0xFFE0F000;

class Handshake : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        std::string error;
        ASSERT_TRUE(Morvane::Sim::AddPhysicalMemory(m_root.Dir(), &error)) << error;
        g_sent.clear();
        g_locked = 0;
        g_lock_queries = 0;
        TxMuteCtrl::ResetForTest();
        AntennaCtrl::ResetForTest();
        Morvane::SetClock(&m_clock);
        srand(7);
        Morvane::SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        Enable(true);
    }
    void TearDown() override {
        if (m_board) m_board->Release();
        g_facade = nullptr;
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        Morvane::ResetTickDefaults();
        TxMuteCtrl::ResetForTest();
        AntennaCtrl::ResetForTest();
    }

    void Enable(bool on) {
        m_options.SetInt("MOBILE", "is_mobile", 1);
        m_options.SetInt("MOBILE", "tx_handshake_enabled", on ? 1 : 0);
    }
    // The board made, the manager handed out, then the devices reloaded, as
    // the modem controller's start does.
    ExtIntf* Make(int family) {
        m_queries.m_family = family;
        m_board = BoardCtrl::GetInstance(nullptr);
        EXPECT_TRUE(m_board->Init(&m_options));
        g_facade = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
        g_facade->SetTimerManager(&m_manager);
        EXPECT_TRUE(m_board->ReloadDevices());
        g_sent.clear();
        return g_facade;
    }
    off_t Page() const { return m_queries.m_family == 6 ? kVornaPage : kYltraPage; }
    uint32_t Word(uint32_t index) {
        uint32_t word = 0;
        EXPECT_EQ(pread(File(), &word, 4, Page() + 4 * index), 4);
        return word;
    }
    void SetWord(uint32_t index, uint32_t word) {
        EXPECT_EQ(pwrite(File(), &word, 4, Page() + 4 * index), 4);
    }
    int File() {
        if (m_fd < 0) m_fd = ::open((m_root.Dir() + "/dev/mem").c_str(), O_RDWR | O_CLOEXEC);
        return m_fd;
    }
    // Polls once, then moves the clock on to the next poll.
    void Step(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 10) {
            m_clock.AdvanceMs(10);
            m_manager.RunExpired();
        }
    }
    // Runs until the first poll, so that later counts start on the poll grid.
    void UntilFirstPoll(uint32_t period) {
        uint32_t before = g_lock_queries;
        for (uint32_t done = 0; done <= period && g_lock_queries == before; done += 10) Step(10);
        ASSERT_EQ(g_lock_queries, before + 1);
    }
    bool Reload() { return m_board->ReloadDevices(); }

    TempSysRoot m_root;
    int m_fd = -1;
    Morvane::ManualClock m_clock;
    TestTimerManager m_manager;
    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    BoardCtrl* m_board = nullptr;
};

// Words and masks of each layout, every write a read-modify-write of the
// whole register: bits outside the mask keep their pattern.
TEST_F(Handshake, EachFamilyTouchesItsOwnWordsAndMasks) {
    struct Case {
        int family;
        uint32_t dtr_word, dtr_mask;  // where DTR is written
        uint32_t in_word, in_mask;    // where the handshake is read
        uint32_t dir_word;            // DTR's direction register
        bool output_set;              // a set direction bit makes the pin an output
    } cases[] = {
        {1, 0, 0x4, 2, 0x8, 1, false},
        {4, 0, 0x10, 2, 0x20, 1, false},
        {2, 0, 0x1, 2, 0x2, 1, false},  // any other family
        {6, 2, 0x10000000, 2, 0x20000000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        m_queries.m_family = c.family;
        const uint32_t pattern[3] = {0x5A5A5A5Au, 0xC3C3C3C3u, 0x96969696u};
        for (uint32_t i = 0; i < 3; ++i) SetWord(i, pattern[i] | c.dtr_mask | c.in_mask);
        ExtIntf* ext = Make(c.family);
        ASSERT_NE(ext->Antenna(), nullptr);
        ASSERT_TRUE(ext->Antenna()->Serial()->Mapped());

        // Open: DTR an output, driven low.
        uint32_t dir = pattern[c.dir_word] | c.dtr_mask | c.in_mask;
        dir = c.output_set ? dir | c.dtr_mask : dir & ~c.dtr_mask;
        EXPECT_EQ(Word(c.dir_word), dir);
        EXPECT_EQ(Word(c.dtr_word) & c.dtr_mask, 0u);
        EXPECT_EQ(Word(c.dtr_word) & ~c.dtr_mask & ~c.in_mask,
                  pattern[c.dtr_word] & ~c.dtr_mask & ~c.in_mask);

        // The facade's DTR event, then the poll: DTR follows the lock.
        Morvane::EventArgs::Byte high{1};
        ASSERT_TRUE(
            m_board->SendEvent(E_Event_AntennaSerialSetDTR, DEV_RX1_RXCTRL, DEV_COMMON_EXT, &high));
        EXPECT_EQ(Word(c.dtr_word) & c.dtr_mask, c.dtr_mask);
        g_locked = 0;
        UntilFirstPoll(100);
        EXPECT_EQ(Word(c.dtr_word) & c.dtr_mask, 0u);
        EXPECT_TRUE(g_sent.empty());  // the input allows transmission: no mute
        SetWord(c.in_word, Word(c.in_word) & ~c.in_mask);
        g_locked = 1;
        Step(100);
        EXPECT_EQ(Word(c.dtr_word) & c.dtr_mask, c.dtr_mask);
        EXPECT_TRUE(AntennaCtrl::HandshakeMuted());

        // Switched off: DTR low and back to an input.
        Enable(false);
        ASSERT_TRUE(Reload());
        EXPECT_EQ(ext->Antenna(), nullptr);
        EXPECT_EQ(Word(c.dtr_word) & c.dtr_mask, 0u);
        EXPECT_EQ(Word(c.dir_word) & c.dtr_mask, c.output_set ? 0u : c.dtr_mask);
        EXPECT_FALSE(AntennaCtrl::HandshakeMuted());

        m_board->Release();
        m_board = nullptr;
        g_facade = nullptr;
        Enable(true);
        TxMuteCtrl::ResetForTest();
    }
}

TEST_F(Handshake, InputFalseFalseTrueMutesOnceAndUnmutesOnce) {
    ExtIntf* ext = Make(1);
    SetWord(2, 0);
    UntilFirstPoll(100);
    uint32_t bit = ext->Antenna()->RequesterBit();
    ASSERT_NE(bit, 0u);
    EXPECT_EQ(g_sent, (std::vector<Sent>{{DEV_TX_TXCTRL, E_Event_ScpcSetmute, 0},
                                         {DEV_TX_TXCTRL, E_Event_SetTxMobileMuteEna, 1}}));
    EXPECT_EQ(ext->MuteRequests()->GetMask(), bit);
    g_sent.clear();
    Step(100);
    EXPECT_TRUE(g_sent.empty());
    SetWord(2, 0x8);
    Step(100);
    EXPECT_EQ(g_sent, (std::vector<Sent>{{DEV_TX_TXCTRL, E_Event_ScpcSetunmute, 0},
                                         {DEV_TX_TXCTRL, E_Event_SetTxMobileMuteEna, 0}}));
    EXPECT_EQ(ext->MuteRequests()->GetMask(), 0u);
    EXPECT_EQ(g_lock_queries, 3u);
}

TEST_F(Handshake, DtrIsWrittenFromTheLockOnEveryPoll) {
    ExtIntf* ext = Make(4);
    SetWord(2, 0x20);
    const uint32_t locks[] = {1, 1, 0, 0, 1};
    bool first = true;
    for (uint32_t lock : locks) {
        g_locked = lock;
        // Someone else drives the line between polls: the next poll writes it again.
        SetWord(0, Word(0) ^ 0x10);
        if (first) {
            UntilFirstPoll(100);
            first = false;
        } else {
            Step(100);
        }
        EXPECT_EQ(Word(0) & 0x10, lock ? 0x10u : 0u) << lock;
        EXPECT_EQ(ext->Antenna()->DtrState(), lock != 0);
    }
    EXPECT_EQ(g_lock_queries, 5u);
}

TEST_F(Handshake, PollPeriodComesFromTheOptionsAndAReloadRestartsIt) {
    m_options.SetInt("MOBILE", "tx_poll_timeout", 250);
    Make(1);
    SetWord(2, 0x8);
    UntilFirstPoll(250);
    uint32_t before = g_lock_queries;
    Step(1000);
    EXPECT_EQ(g_lock_queries - before, 4u);
    m_options.SetInt("MOBILE", "tx_poll_timeout", 40);
    ASSERT_TRUE(Reload());
    UntilFirstPoll(40);
    before = g_lock_queries;
    Step(1000);
    EXPECT_EQ(g_lock_queries - before, 25u);
    // Missing, or a period no timer runs: 100.
    for (const char* value : {"0", "-5"}) {
        m_options.SetValue("MOBILE", "tx_poll_timeout", value);
        ASSERT_TRUE(Reload());
        UntilFirstPoll(100);
        before = g_lock_queries;
        Step(1000);
        EXPECT_EQ(g_lock_queries - before, 10u) << value;
    }
}

TEST_F(Handshake, WithoutAManagerThePollWaitsForTheNextReload) {
    m_queries.m_family = 1;
    m_board = BoardCtrl::GetInstance(nullptr);
    ASSERT_TRUE(m_board->Init(&m_options));
    g_facade = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
    ASSERT_TRUE(Reload());
    Step(500);
    EXPECT_EQ(g_lock_queries, 0u);
    g_facade->SetTimerManager(&m_manager);
    EXPECT_TRUE(g_antenna_had_manager_at_fll);  // before the SCPC loop's hand-out
    Step(500);
    EXPECT_EQ(g_lock_queries, 0u);
    ASSERT_TRUE(Reload());
    UntilFirstPoll(100);
}

TEST_F(Handshake, WithoutDevMemTheFirstPollMutesForGood) {
    ASSERT_EQ(::unlink((m_root.Dir() + "/dev/mem").c_str()), 0);
    testing::internal::CaptureStderr();
    ExtIntf* ext = Make(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no message for a failed open
    ASSERT_NE(ext->Antenna(), nullptr);
    EXPECT_FALSE(ext->Antenna()->Serial()->Mapped());
    g_locked = 1;
    UntilFirstPoll(100);
    Step(500);
    EXPECT_EQ(g_sent, (std::vector<Sent>{{DEV_TX_TXCTRL, E_Event_ScpcSetmute, 0},
                                         {DEV_TX_TXCTRL, E_Event_SetTxMobileMuteEna, 1}}));
    EXPECT_TRUE(ext->MuteRequests()->IsMuted());
    EXPECT_TRUE(ext->Antenna()->DtrState());  // the state follows, the line cannot
}

TEST_F(Handshake, MappingFailurePrintsItsLine) {
    // A node that opens but cannot be mapped, and a file too short for the page.
    ASSERT_EQ(::unlink((m_root.Dir() + "/dev/mem").c_str()), 0);
    ASSERT_EQ(::mkfifo((m_root.Dir() + "/dev/mem").c_str(), 0600), 0);
    for (int family : {1, 6}) {
        SCOPED_TRACE(family);
        testing::internal::CaptureStderr();
        ExtIntf* ext = Make(family);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Cannot Map GPIO Regs Tx Handshake will be disabled\n");
        EXPECT_FALSE(ext->Antenna()->Serial()->Mapped());
        m_board->Release();
        m_board = nullptr;
    }
    ASSERT_EQ(::unlink((m_root.Dir() + "/dev/mem").c_str()), 0);
    Morvane::Testing::Put(m_root.Dir() + "/dev/mem", std::string(4096, '\0'));
    testing::internal::CaptureStderr();
    ExtIntf* ext = Make(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot Map GPIO Regs Tx Handshake will be disabled\n");
    EXPECT_FALSE(ext->Antenna()->Serial()->Mapped());
}

// Switching the handshake off used to delete the controller for good, so a
// later reload that switched it on failed with "AntennaCtrl object failed":
// it is made again, with the manager it had.
TEST_F(Handshake, ReloadDisabledThenEnabledMakesTheControllerAgain) {
    TraceCapture trace;
    Enable(false);
    ExtIntf* ext = Make(1);
    EXPECT_EQ(ext->Antenna(), nullptr);
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), 0u);  // its requester bit went with it
    Enable(true);
    ASSERT_TRUE(Reload());
    ASSERT_NE(ext->Antenna(), nullptr);
    EXPECT_FALSE(trace.Has(0, "AntennaCtrl object failed\n"));
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), ext->Antenna()->RequesterBit());
    UntilFirstPoll(100);
    // Only "is_mobile" lets the handshake switch on.
    m_options.SetInt("MOBILE", "is_mobile", 0);
    ASSERT_TRUE(Reload());
    EXPECT_EQ(ext->Antenna(), nullptr);
}

// Switching the handshake off while it held the carrier muted used to leave
// the carrier muted for good: the controller withdraws its mute.
TEST_F(Handshake, SwitchedOffWhileMutedWithdrawsTheMute) {
    ExtIntf* ext = Make(1);
    SetWord(2, 0);
    UntilFirstPoll(100);
    ASSERT_TRUE(ext->MuteRequests()->IsMuted());
    g_sent.clear();
    Enable(false);
    ASSERT_TRUE(Reload());
    EXPECT_EQ(g_sent, (std::vector<Sent>{{DEV_TX_TXCTRL, E_Event_ScpcSetunmute, 0},
                                         {DEV_TX_TXCTRL, E_Event_SetTxMobileMuteEna, 0}}));
    EXPECT_FALSE(ext->MuteRequests()->IsMuted());
    EXPECT_FALSE(AntennaCtrl::HandshakeMuted());
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), 0u);
}

}  // namespace

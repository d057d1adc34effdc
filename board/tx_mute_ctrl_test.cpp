/*
 * Checks the mute set through the events it sends: recording devices stand in for the ODU and the
 * transmit controller and write each event to g_sent. Make sets the options, initialises the board
 * and returns a loaded TxMuteCtrl, so a test sees only what its own calls send. Since the masks
 * outlive any one TxMuteCtrl, the fixture resets them before and after each test.
 */
#include "board/tx_mute_ctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/device.h"
#include "board/event_codes.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::TraceCapture;

std::vector<std::string> g_sent;

// Handles every code; notes "<id>:<code>" and the record's first word.
class Recorder : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        std::string note = std::to_string(m_id) + ":" + std::to_string(event);
        // Reads the argument as a uint32_t, so a record must begin with one. A null argument adds
        // nothing, which is why an unmute is noted as "31:310" with no value.
        if (argument) note += " " + std::to_string(*static_cast<uint32_t*>(argument));
        g_sent.push_back(note);
        return true;
    }
};

Morvane::Device* MakeRecorder(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Recorder(owner, id, family);
}

class TxMute : public ::testing::Test {
  protected:
    void SetUp() override {
        TxMuteCtrl::ResetForTest();
        g_sent.clear();
        Morvane::SetBoardQueries(&m_queries);
        // Set before Make initialises the board, so that the board's devices for these two
        // families are recorders.
        BoardCtrl::SetDeviceCreator(DEV_TX_ODU, &MakeRecorder);
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeRecorder);
    }
    void TearDown() override {
        // Still null in a test that never calls Make or has released the board itself.
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        TxMuteCtrl::ResetForTest();
    }
    TxMuteCtrl Make(bool scpc, bool power_management = false, bool tx_10mhz = false) {
        if (scpc) m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        m_options.SetValue("POWER_MANAGEMENT", "enable", power_management ? "1" : "0");
        m_options.SetValue("ODU", "odu_tx_10_mhz", tx_10mhz ? "1" : "0");
        m_board = BoardCtrl::GetInstance(nullptr);
        m_board->Init(&m_options);
        // Drops whatever the devices were sent during Init.
        g_sent.clear();
        TxMuteCtrl mute(m_board);
        mute.Reload(&m_options);
        // Returning by value is fine: the copy carries the settings and the board pointer, and the
        // masks are shared.
        return mute;
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    BoardCtrl* m_board = nullptr;
};

TEST_F(TxMute, ThirtyOneRequestersLowestFirst) {
    TxMuteCtrl mute = Make(false);
    for (uint32_t n = 0; n < 31; ++n) EXPECT_EQ(mute.AllocRequester(), 1u << n);
    EXPECT_EQ(mute.AllocRequester(), 0u);
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), 0x7FFFFFFFu);
    // Frees bit 2 in the middle of a full set; the next allocation must find that gap.
    mute.FreeRequester(0x4);
    EXPECT_EQ(mute.AllocRequester(), 0x4u);
}

TEST_F(TxMute, ScpcMuteCarriesThePreviousMask) {
    TxMuteCtrl mute = Make(true);
    EXPECT_EQ(mute.Mute(0x1), 0x1u);
    EXPECT_EQ(mute.Mute(0x2), 0x3u);
    EXPECT_TRUE(mute.IsMuted());
    mute.Unmute(0x1);
    // The unmute of 0x1 adds no entry, as 0x2 still holds the mute.
    EXPECT_EQ(g_sent, (std::vector<std::string>{"31:309 0", "31:309 1"}));
    mute.Unmute(0x2);
    EXPECT_EQ(g_sent.back(), "31:310");
    EXPECT_EQ(g_sent.size(), 3u);
    mute.Unmute(0x2);  // already clear: nothing more
    EXPECT_EQ(g_sent.size(), 3u);
}

TEST_F(TxMute, Tdma10MhzFollowsTheMuteUnderPowerManagement) {
    struct {
        bool power_management, tx_10mhz;
        std::vector<std::string> sent;
    } cases[] = {
        {true, true, {"16:384 0", "16:384 1"}},
        {true, false, {}},
        {false, true, {}},
    };
    // SetUp runs once for all the cases, so each must leave the masks empty: both bits are unmuted
    // before the next case starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.power_management << c.tx_10mhz);
        TraceCapture trace;
        TxMuteCtrl mute = Make(false, c.power_management, c.tx_10mhz);
        mute.Mute(0x1);
        mute.Mute(0x2);  // already muted: the reference stays off
        mute.Unmute(0x1);
        mute.Unmute(0x2);
        EXPECT_EQ(g_sent, c.sent);
        EXPECT_EQ(trace.Has(4, "Turn off the Tx 10MHz\n"), !c.sent.empty());
        EXPECT_EQ(trace.Has(4, "Turn on the Tx 10MHz\n"), !c.sent.empty());
        m_board->Release();
        // Cleared so that TearDown does not release the same board again after the last case.
        m_board = nullptr;
        m_options.Clear();
    }
}

// Freeing an active requester unmutes first: the carrier never stays muted
// while the set answers that nothing is muted.
TEST_F(TxMute, FreeingAnActiveRequesterUnmutes) {
    TxMuteCtrl mute = Make(true);
    uint32_t bit = mute.AllocRequester();
    mute.Mute(bit);
    mute.FreeRequester(bit);
    EXPECT_FALSE(mute.IsMuted());
    EXPECT_EQ(g_sent, (std::vector<std::string>{"31:309 0", "31:310"}));
    // Calling it twice is harmless: the bit is in neither mask by now, so the unmute step is
    // skipped.
    mute.FreeRequester(bit);  // inactive and free: nothing sent
    EXPECT_EQ(g_sent.size(), 2u);
}

TEST_F(TxMute, ForceUnmuteSendsNothing) {
    TxMuteCtrl mute = Make(true);
    mute.Mute(0x8);
    g_sent.clear();
    mute.ForceUnmute();
    EXPECT_EQ(mute.GetMask(), 0u);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(TxMute, ReloadDefaultsWithoutGroups) {
    TxMuteCtrl mute(nullptr);
    // Switched on first, so that the false expected below proves Reload overwrote it and not just
    // that it began as false.
    mute.SetPowerManagementEnabled(true);
    Options empty;
    EXPECT_TRUE(mute.Reload(&empty));
    EXPECT_FALSE(mute.PowerManagementEnabled());
    EXPECT_FALSE(mute.Tx10MhzInUse());
}

}  // namespace

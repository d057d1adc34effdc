/*
 * Runs BoardMulticastFpHardware against a real board object and facade in which the other devices
 * are recorders. A call goes through the facade as an event to a device, and the recorder appends
 * it to the global g_sent, which the test compares whole, so destination, order and argument words
 * are all checked. Setup installs the device creators before the board is loaded, and clears
 * g_sent again once loading is done.
 */
#include "drivers/fastpath/multicast_fp_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"

namespace {

using Morvane::BoardMulticastFpHardware;
namespace Args = Morvane::EventArgs;

struct Sent {
    uint32_t destination;
    uint32_t event;
    uint32_t words[5];  // the record's first five words; all 0 for none
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;
constexpr uint32_t kReply = 0x1234;

// Every device but the facade: notes each event and answers kReply.
class Recorder : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // Copies the argument before writing the answer into it; the other way round, the log would
    // show kReply instead of what the facade sent.
    bool HandleEvent(uint32_t event, void* argument) override {
        Sent sent{m_id, event, {}};
        if (argument != nullptr && event == E_Event_SetMcFpEncFlag) {
            // The cipher's acknowledged flag: the flag byte in, the done byte back.
            auto* flag = static_cast<Args::CryptAckFlag*>(argument);
            sent.words[0] = flag->m_flag;
            flag->m_done = 1;
        } else if (argument != nullptr) {
            // A filter record is copied up to the 20 bytes that words holds; for other events one
            // word is read, so a shorter argument is not overrun.
            const size_t size = event == E_Event_SetMcastCtrl ? sizeof(Args::McastCtrl) : 4;
            std::memcpy(sent.words, argument, size < sizeof sent.words ? size : sizeof sent.words);
            *static_cast<uint32_t*>(argument) = kReply;
        }
        g_sent.push_back(sent);
        return true;
    }
};

Morvane::Device* MakeRecorder(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Recorder(owner, id, family);
}

class BoardFastPath : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sent.clear();
        m_queries.m_demod2 = true;
        Morvane::SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < 64; ++id) BoardCtrl::SetDeviceCreator(id, &MakeRecorder);
        // Set after the loop, so that the loop cannot put a recorder in the facade's place.
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        m_options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
        m_board = BoardCtrl::GetInstance(nullptr);
        m_board->Init(&m_options);
        m_board->ReloadDevices();
        // Drops the events raised while the board came up, leaving those of the test body.
        g_sent.clear();
        auto* device = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT));
        m_facade = device->Facade();
    }
    void TearDown() override {
        // The board goes first, while the creators and m_queries, a member of this fixture, are
        // still in place.
        m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }

    Morvane::Testing::FixedBoardQueries m_queries{6, 0};
    Options m_options;
    BoardCtrl* m_board = nullptr;
    Morvane::ExtIntf* m_facade = nullptr;
};

// Each receiver's calls reach its own soft processor with the values in
// the words its handler reads.
TEST_F(BoardFastPath, CallsReachTheReceiversSoftProcessor) {
    BoardMulticastFpHardware hardware(m_facade);
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second receiver" : "first receiver");
        // The second receiver's device ids lie 16 above the first's, for both the soft processor
        // and the cipher.
        const uint32_t hestral = DEV_RX1_HESTRAL + (second ? 16 : 0);
        const uint32_t crypt = DEV_RX1_CRYPT + (second ? 16 : 0);
        g_sent.clear();
        EXPECT_TRUE(hardware.SetMcastCtrl(second, 0x1F4, 0x0F, true));
        EXPECT_TRUE(hardware.SetMcastCtrl(second, 3, 0, false));
        EXPECT_TRUE(hardware.SetMcastCtrlQueue(second, true));
        EXPECT_TRUE(hardware.SetMcastCtrlQueue(second, false));
        EXPECT_EQ(hardware.GetMcastTotalCnt(second), kReply);
        EXPECT_EQ(hardware.GetMcastRmtCnt(second), kReply);
        EXPECT_EQ(hardware.ResetMcastTotalCnt(second), 1u);
        EXPECT_EQ(hardware.ResetMcastRmtCnt(second), 1u);
        hardware.SetMcFpEncryption(second, true);
        hardware.SetMcFpEncryption(second, false);
        // The filter record puts the base in word 0, the bitmap in word 2 and the enable flag in
        // word 4: base 0x1F4 with bitmap 0x0F gives {0x1F4, 0, 0x0F, 0, 1}.
        const std::vector<Sent> want = {
            {hestral, E_Event_SetMcastCtrl, {0x1F4, 0, 0x0F, 0, 1}},
            {hestral, E_Event_SetMcastCtrl, {3, 0, 0, 0, 0}},
            {hestral, E_Event_SetMcastCtrlQueue, {1}},
            {hestral, E_Event_SetMcastCtrlQueue, {0}},
            {hestral, E_Event_GetMcastTotalCnt, {0}},
            {hestral, E_Event_GetMcastRmtCnt, {0}},
            {hestral, E_Event_ResetMcastTotalCnt, {}},
            {hestral, E_Event_ResetMcastRmtCnt, {}},
            {crypt, E_Event_SetMcFpEncFlag, {1}},
            {crypt, E_Event_SetMcFpEncFlag, {0}},
        };
        EXPECT_EQ(g_sent, want);
    }
    // The "dvbs2" set as product_mode in SetUp reads back as 2.
    EXPECT_EQ(hardware.GetProductMode(), 2u);
    EXPECT_EQ(hardware.GetBoardFamily(), 6);
    EXPECT_TRUE(hardware.IsDemod2Active());
}

TEST_F(BoardFastPath, WithoutBoardAnswersTheFamilyIsNoneAndNoSecondReceiver) {
    // Taking the answers away after the board is up shows that they are asked for at call time.
    Morvane::SetBoardQueries(nullptr);
    BoardMulticastFpHardware hardware(m_facade);
    EXPECT_EQ(hardware.GetBoardFamily(), 0);
    EXPECT_FALSE(hardware.IsDemod2Active());
}

}  // namespace

/*
 * Runs the operations of a stack configuration against a board whose devices are recorders and a
 * stack manager that logs its calls as text. An operation goes through the facade of the board's
 * ext device and lands in g_sent, or goes to the manager and lands in m_calls. The first test
 * drives a table of operations twice, once with both targets and once with null for both. The
 * second compares returned answers in the same two situations. The recording variables are globals
 * because the board creates the devices itself, so they must be cleared between calls.
 */
#include "stack/startup/stack_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace {

using Morvane::TalvorStackConfig;

// The defaulted comparison lets whole vectors of these be checked with one EXPECT_EQ, including
// the order of the events.
struct Sent {
    uint32_t device;
    uint32_t event;
    uint32_t word;  // a carried word, 0 for none
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;
// The power record does not fit in one word, so its two fields are kept here and checked after the
// table has run.
double g_power = 0;
uint8_t g_power_apply = 0;

// Every device of the board: notes what reaches it and answers 1 to the CW
// query.
class Recorder : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        uint32_t word = 0;
        // This branch leaves word at 0, which is why the table expects {DEV_TX_TXCTRL,
        // E_Event_SetPwrLvl, 0} although the event carries a record.
        if (event == E_Event_SetPwrLvl) {
            auto* record = static_cast<Morvane::EventArgs::SetPwrLvl*>(argument);
            g_power = record->m_power;
            g_power_apply = record->m_apply;
        } else if (argument != nullptr) {
            // Four bytes are read from whatever argument arrives, so an event sent to this device
            // must carry at least that much or a null pointer. The copy is taken before the CW
            // answer is written, so g_sent holds the word as it came in.
            std::memcpy(&word, argument, sizeof word);
            if (event == E_Event_IsSetCW)
                static_cast<Morvane::EventArgs::PaddedByte*>(argument)->m_value = 1;
        }
        g_sent.push_back({m_id, event, word});
        return true;
    }
};

// Has the shape SetDeviceCreator expects. The device is handed over as a raw pointer, with nothing
// here keeping hold of it.
Morvane::Device* MakeRecorder(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Recorder(owner, id, family);
}

// The stack operations that the configuration hands on, as words.
class TestStack : public Morvane::TalvorStackMgr {
  public:
    void OSLevelReset(bool force) override { m_calls.push_back(force ? "OS(1)" : "OS(0)"); }
    void ServiceLevelReset() override { m_calls.push_back("Service"); }
    int SetMeshDebug(uint32_t requester, uint16_t vlan, uint32_t address, bool enable,
                     uint32_t* error) override {
        // The arguments become one line of text, so a swapped or dropped argument changes the
        // string. The error word 7 and the return value 3 differ from each other, which shows that
        // both come back to the caller unchanged.
        m_calls.push_back("Mesh(" + std::to_string(requester) + "," + std::to_string(vlan) + "," +
                          std::to_string(address) + "," + std::to_string(enable) + ")");
        *error = 7;
        return 3;
    }
    std::vector<std::string> m_calls;
};

class StackConfigTest : public ::testing::Test {
  protected:
    // The queries, creators and wait hook go in before GetInstance and Init, so the board is
    // brought up with the substitutes already in place.
    void SetUp() override {
        Morvane::SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeRecorder);
        // Must follow the loop, which gives this slot a Recorder too. In the other order the slot
        // would hold a Recorder and the cast to ExtDevice below would be invalid.
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        // A wait that returns at once keeps the tests from spending real time in board delays.
        Morvane::SetBoardWait([](uint32_t) {});
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        m_board->ReloadDevices();
        auto* device = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT));
        ASSERT_NE(device, nullptr);
        m_facade = device->Facade();
        // Drops whatever the devices received while the board came up, so a test starts with an
        // empty list.
        g_sent.clear();
    }
    // GoogleTest calls this even when an ASSERT in SetUp has failed, hence the check on m_board.
    // The board is released first, while its queries and wait hook are still installed.
    void TearDown() override {
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        Morvane::SetBoardWait(nullptr);
    }

    Morvane::Testing::FixedBoardQueries m_queries{4, 133};
    Options m_options;
    BoardCtrl* m_board = nullptr;
    Morvane::ExtIntf* m_facade = nullptr;
};

TEST_F(StackConfigTest, EachOperationReachesItsDeviceOrItsManagerAndNothingWithoutThem) {
    struct Case {
        const char* name;
        std::function<void(TalvorStackConfig&)> call;
        std::vector<Sent> sent;          // the first events, in order
        std::vector<std::string> calls;  // of the stack manager
    };
    const Case cases[] = {
        {"TxOn", [](TalvorStackConfig& c) { c.TxOn(); }, {{DEV_TX_TXCTRL, 201, 0}}, {}},
        {"TxOff", [](TalvorStackConfig& c) { c.TxOff(); }, {{DEV_TX_TXCTRL, 90, 0}}, {}},
        {"RxOn", [](TalvorStackConfig& c) { c.RxOn(); }, {{DEV_RX1_RXCTRL, 12, 0}}, {}},
        {"RxOff", [](TalvorStackConfig& c) { c.RxOff(); }, {{DEV_RX1_RXCTRL, 13, 0}}, {}},
        {"Odu_SetTxDc",
         [](TalvorStackConfig& c) { c.Odu_SetTxDc(true); },
         {{DEV_TX_ODU, 385, 1}},
         {}},
        {"Odu_SetRxDc",
         [](TalvorStackConfig& c) { c.Odu_SetRxDc(false); },
         {{DEV_RX1_ODU, 389, 0}},
         {}},
        {"Odu_SetTx10mhz",
         [](TalvorStackConfig& c) { c.Odu_SetTx10mhz(true); },
         {{DEV_TX_ODU, 384, 1}},
         {}},
        {"Odu_SetRx10Mhz",
         [](TalvorStackConfig& c) { c.Odu_SetRx10Mhz(true); },
         {{DEV_RX1_ODU, 391, 1}},
         {}},
        {"SetTxFreq",
         [](TalvorStackConfig& c) { c.SetTxFreq(950000000u); },
         {{DEV_TX_TXCTRL, 196, 950000000u}},
         {}},
        {"SetSymbolRate",
         [](TalvorStackConfig& c) { c.SetSymbolRate(2048000u); },
         {{DEV_TX_TXCTRL, 398, 2048000u}},
         {}},
        {"SetOffline", [](TalvorStackConfig& c) { c.SetOffline(); }, {{DEV_TX_TXCTRL, 26, 0}}, {}},
        {"SetCW", [](TalvorStackConfig& c) { c.SetCW(); }, {{DEV_TX_TXCTRL, 166, 0}}, {}},
        {"UnsetCW", [](TalvorStackConfig& c) { c.UnsetCW(); }, {{DEV_TX_TXCTRL, 21, 0}}, {}},
        {"SetBER", [](TalvorStackConfig& c) { c.SetBER(); }, {{DEV_TX_TXCTRL, 165, 0}}, {}},
        {"UnsetBER", [](TalvorStackConfig& c) { c.UnsetBER(); }, {{DEV_TX_TXCTRL, 23, 0}}, {}},
        {"SetPwrLvl",
         [](TalvorStackConfig& c) { c.SetPwrLvl(-12.5f, true); },
         {{DEV_TX_TXCTRL, E_Event_SetPwrLvl, 0}},
         {}},
        // Pointing starts by switching the transmit 10 MHz reference off.
        {"SetPointing",
         [](TalvorStackConfig& c) { c.SetPointing(true); },
         {{DEV_TX_ODU, 384, 0}},
         {}},
        {"OSLevelReset", [](TalvorStackConfig& c) { c.OSLevelReset(true); }, {}, {"OS(1)"}},
        {"ServiceLevelReset", [](TalvorStackConfig& c) { c.ServiceLevelReset(); }, {}, {"Service"}},
        {"SetMeshDebug",
         [](TalvorStackConfig& c) {
             // 99 is a marker that the stub must overwrite with 7. In the logged text the address
             // 0x0A000001 appears in decimal as 167772161, and true appears as 1.
             uint32_t result = 99;
             EXPECT_EQ(c.SetMeshDebug(5, 20, 0x0A000001u, true, &result), 3);
             EXPECT_EQ(result, 7u);
         },
         {},
         {"Mesh(5,20,167772161,1)"}},
    };
    TestStack stack;
    TalvorStackConfig config(&stack, m_facade);
    TalvorStackConfig none(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_sent.clear();
        stack.m_calls.clear();
        c.call(config);
        // Guards the iterator arithmetic below, which would run past the end if fewer events had
        // arrived than the row lists.
        ASSERT_GE(g_sent.size(), c.sent.size());
        // Compares a prefix, so an operation may send further events after the listed ones, as a
        // row like SetPointing names just its first step.
        EXPECT_EQ(std::vector<Sent>(g_sent.begin(), g_sent.begin() + long(c.sent.size())), c.sent);
        // With an empty list the prefix comparison holds for anything, so silence on the board has
        // to be checked separately.
        if (c.sent.empty()) {
            EXPECT_TRUE(g_sent.empty());
        }
        EXPECT_EQ(stack.m_calls, c.calls);

        // The lambda of this row itself expects 3 and 7, which a configuration without a manager
        // does not give. Its null case is covered by the next test.
        if (std::string(c.name) == "SetMeshDebug") continue;
        g_sent.clear();
        c.call(none);
        EXPECT_TRUE(g_sent.empty());
    }
    // -12.5 has an exact binary form, so widening from float to double loses nothing and plain
    // equality works.
    EXPECT_EQ(g_power, -12.5);
    EXPECT_EQ(g_power_apply, 1);
}

TEST_F(StackConfigTest, AnswersComeFromTheFacadeAndTheManagerOrAreTheNoStackOnes) {
    TestStack stack;
    TalvorStackConfig config(&stack, m_facade);
    EXPECT_TRUE(config.IsSetCW());
    // Compares addresses: the configuration must hand out the manager's own objects and not
    // copies.
    EXPECT_EQ(config.VersionTree(), &stack.FpgaVersions());
    EXPECT_EQ(config.AppliedOptions(), &stack.GetOptions(true));
    EXPECT_EQ(config.TapLayerStats(), nullptr);
    EXPECT_FALSE(config.OnRoleChange(1, 2));
    EXPECT_FALSE(config.SetLocation(45.0, -73.0));

    TalvorStackConfig none(nullptr, nullptr);
    EXPECT_FALSE(none.IsSetCW());
    EXPECT_EQ(none.VersionTree(), nullptr);
    EXPECT_EQ(none.AppliedOptions(), nullptr);
    EXPECT_FALSE(none.ConfigLevelReset());
    uint32_t result = 99;
    // Without a manager the result is -2 and the error word is cleared, so the marker 99 must not
    // survive.
    EXPECT_EQ(none.SetMeshDebug(1, 1, 0x0A000001u, true, &result), -2);
    EXPECT_EQ(result, 0u);
}

}  // namespace

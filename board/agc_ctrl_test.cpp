/*
 * Sends events to the AGC device and compares the FPGA fields it writes with the expected paths
 * and values. The first two tests use objects without a board; the fixture tests send events
 * through the board controller, once on a family without AGC fields and once on Yltra. The
 * recording port catches the writes, and taking its record empties it, so a comparison covers what
 * was written since the one before.
 */
#include "board/agc_ctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

std::string Pci(const char* name) { return std::string("/proc/fpga/pcibrd/") + name; }
std::string Brd(const char* name) { return std::string("/proc/fpga/brd/") + name; }

TEST(AgcControl, EachInstanceWritesItsOwnFieldForEveryOperation) {
    // An empty list is an expectation too: the event must still be accepted, yet write no field.
    struct Case {
        uint32_t id;
        Writes params;   // gain init 9, loop gain 5, sense 1, threshold 100, limits 2 and 30
        Writes enable;   // enable 1
        Writes fe_mode;  // DAC mode 7
    } cases[] = {
        {DEV_RX1_AGC,
         {{Pci("agc-gain-init"), 9},
          {Pci("agc/loop-gain"), 5},
          {Pci("agc/sense"), 1},
          {Pci("agc/magnitude-threshold"), 100}},
         {{Pci("agc/en"), 1}},
         {}},
        // Gain init and sense are not the front end's: not written.
        {DEV_RX1_AGCFE,
         {{Pci("fe-agc-control/fe-agc-loop-gain"), 5},
          {Pci("diag-ad-ctrl2/fe-gain-thres"), 100},
          {Pci("fe-min-max-atten/min"), 2},
          {Pci("fe-min-max-atten/max"), 30}},
         {{Pci("fe-agc-control/agc-fe-en"), 1}},
         {{Pci("fe-agc-control/agc-fe-mode"), 7}}},
        {DEV_RX2_AGC,
         {{Pci("agc-gain-init"), 9},
          {Pci("agc-control/loop-gain"), 5},
          {Pci("agc-control/sense"), 1},
          {Pci("agc-control/magnitude-threshold"), 100}},
         {{Pci("agc-control/en"), 1}},
         {}},
        // An id outside the table writes nothing (and its fields would be under brd/).
        {0x12, {}, {}, {}},
    };
    Options options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        RecordingFieldPort port;
        // Family 1 is Yltra; on family 4 Create returns false, as the Kelvra test shows. The null
        // owner is enough because the events go straight to the device.
        Morvane::AgcDevice device(nullptr, c.id, 1);
        ASSERT_TRUE(device.Create(&options));
        ASSERT_TRUE(device.RegisterEvents());
        ASSERT_TRUE(device.Reload(&options));

        Args::AgcParams params{9, 5, 1, 100, 2, 30};
        ASSERT_TRUE(device.HandleEvent(E_Event_SetAGCParams, &params));
        EXPECT_EQ(port.Take(), c.params);
        Args::Byte enable{1};
        ASSERT_TRUE(device.HandleEvent(E_Event_SetEnable, &enable));
        EXPECT_EQ(port.Take(), c.enable);
        Args::Byte mode{7};
        ASSERT_TRUE(device.HandleEvent(E_Event_SetDACMode, &mode));
        EXPECT_EQ(port.Take(), c.fe_mode);
        // The word starts with all bits set, so finding 0 afterwards shows that the handler stored
        // its answer. The empty read list shows that the answer did not come from a field.
        Args::Word dac{0xFFFFFFFFu};
        ASSERT_TRUE(device.HandleEvent(E_Event_GetDdcAgcDacData, &dac));
        EXPECT_EQ(dac.m_value, 0u);
        EXPECT_TRUE(port.Take().empty());
        EXPECT_TRUE(port.m_reads.empty());
        EXPECT_FALSE(device.HandleEvent(E_Event_SetMgr, &dac));
    }
}

// Shifted right by four, the ids give 2, 2, 3 and 3 for pcibrd/, then 0 and 1 for brd/. 0x33 gets
// the receive directory although no case above lists it.
TEST(AgcControl, DirectoryFollowsThePathBitsOfTheId) {
    RecordingFieldPort port;
    for (uint32_t id : {0x22u, 0x23u, 0x32u, 0x33u})
        EXPECT_STREQ(Morvane::YltraAgcConfig(id).GetProcDir(), "/proc/fpga/pcibrd/") << id;
    Morvane::YltraAgcConfig common(0x02), tx(0x12);
    EXPECT_STREQ(common.GetProcDir(), "/proc/fpga/brd/");
    EXPECT_STREQ(tx.GetProcDir(), "/proc/fpga/brd/");
    // By number, the DDC fields too: the last of 21.
    EXPECT_TRUE(tx.Write(20, 4));
    // Fields are numbered from 0, so 21 is one past the end and must be refused without a write.
    EXPECT_FALSE(tx.Write(21, 4));
    EXPECT_EQ(port.Take(), (Writes{{Brd("ddc-agc-dac/agc-dac-data"), 4}}));
}

class AgcOnBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetBoardQueries(&m_queries);
        BoardCtrl::SetDeviceCreator(DEV_RX1_AGC, &Morvane::CreateAgcDevice);
        BoardCtrl::SetDeviceCreator(DEV_RX1_AGCFE, &Morvane::CreateAgcDevice);
    }
    // The board goes first, while the creators and queries it was built from are still in place.
    // The queries are then unset because m_queries dies with the fixture.
    void TearDown() override {
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }

    // Family 4 unless a test changes it, which has to happen before the board is made.
    Morvane::Testing::FixedBoardQueries m_queries{4, 133};
    Options m_options;
    RecordingFieldPort m_port;
    BoardCtrl* m_board = nullptr;
};

TEST_F(AgcOnBoard, KelvraRefusesTheEventsWithTheDeliveryFailureYetReloadsOn) {
    m_board = BoardCtrl::GetInstance(nullptr);
    ASSERT_TRUE(m_board->Init(&m_options));
    ASSERT_TRUE(m_board->DeviceExists(DEV_RX1_AGC));
    EXPECT_FALSE(m_board->GetDevice(DEV_RX1_AGC)->Create(&m_options));
    // Nothing to configure on this family: the devices after it still reload.
    EXPECT_TRUE(m_board->ReloadDevices());

    TraceCapture trace;
    // The counter is static and may hold failures from earlier tests, so the check is on its
    // growth by two.
    uint32_t failures = BoardCtrl::SendFailures();
    Args::Byte off{0};
    EXPECT_FALSE(m_board->SendEvent(E_Event_SetEnable, DEV_RX1_RXCTRL, DEV_RX1_AGC, &off));
    EXPECT_FALSE(m_board->SendEvent(E_Event_SetDACMode, DEV_RX1_RXCTRL, DEV_RX1_AGCFE, &off));
    EXPECT_EQ(BoardCtrl::SendFailures(), failures + 2);
    EXPECT_EQ(
        trace.tagged(),
        "[4]******** Send Event Failed -- 74 (E_Event_SetEnable)  from 0x2F (DEV_RX1_RXCTRL) "
        "to 0x22 (DEV_RX1_AGC)\n"
        "[4]******** Send Event Failed -- 73 (E_Event_SetDACMode)  from 0x2F (DEV_RX1_RXCTRL) "
        "to 0x23 (DEV_RX1_AGCFE)\n");
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(AgcOnBoard, YltraReceiveControlDisablesTheIfAgc) {
    m_queries.m_family = 1;
    m_queries.m_model = 104;
    m_board = BoardCtrl::GetInstance(nullptr);
    ASSERT_TRUE(m_board->Init(&m_options));
    ASSERT_TRUE(m_board->ReloadDevices());
    Args::Byte off{0};
    ASSERT_TRUE(m_board->SendEvent(E_Event_SetEnable, DEV_RX1_RXCTRL, DEV_RX1_AGC, &off));
    // m_port has been recording since the fixture was built, so the single entry also shows that
    // Init and the reload wrote no field.
    EXPECT_EQ(m_port.Take(), (Writes{{Pci("agc/en"), 0}}));
}

}  // namespace

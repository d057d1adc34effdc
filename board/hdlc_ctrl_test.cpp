/*
 * Drives the HDLC device through a real BoardCtrl, by sending events and comparing the exact field
 * writes that come out. The recording port stands in for the FPGA files and can make chosen paths
 * fail. Taking its log empties it, so each comparison covers only the writes since the last one.
 * The last HdlcConfig test needs no board and checks the numbering of slots and fields.
 */
#include "board/hdlc_ctrl.h"

#include <gtest/gtest.h>

#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/event_mgr.h"
#include "foundation/options/options.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;

constexpr char kDir[] = "/proc/fpga/hdlc/ram/";
std::string Slot(int n) { return std::string(kDir) + "addr" + std::to_string(n); }

class HdlcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Larger than 16 bits on purpose of the check: the address made from it must be cut to
        // 4464.
        m_queries.m_serial = 70000;
        Morvane::SetBoardQueries(&m_queries);
        // The creator is set before Init and ReloadDevices, so the board under test gets the HDLC
        // device.
        BoardCtrl::SetDeviceCreator(DEV_COMMON_HDLC, &Morvane::CreateHdlcDevice);
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        ASSERT_TRUE(m_board->ReloadDevices());
        // Drops whatever the setup wrote, leaving each test with an empty log.
        m_port.Take();
    }
    void TearDown() override {
        // The board is released while the queries and the recording port, both members of this
        // fixture, still exist.
        m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    Morvane::HdlcCtrl* Ctrl() {
        // The cast holds because CreateHdlcDevice builds a device whose control is an HdlcCtrl.
        return static_cast<Morvane::HdlcCtrl*>(m_board->GetDevice(DEV_COMMON_HDLC)->Control());
    }
    bool SetUnicast(uint32_t word) {
        Morvane::EventArgs::UnicastHdlcAddr record{word};
        return m_board->SendEvent(EVENT_SETUNICASTHDLCADDR, DEV_COMMON_EXT, DEV_COMMON_HDLC,
                                  &record);
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    BoardCtrl* m_board = nullptr;
};

TEST_F(HdlcTest, InitClearsThenLoadsBroadcastsAndTheSerialsLow16Bits) {
    ASSERT_TRUE(m_board->SendEvent(EVENT_HDLCINIT, DEV_COMMON_EXT, DEV_COMMON_HDLC, nullptr));
    // 70000 & 0xFFFF = 4464; with bit 15 set, 37232. Slots 5 to 7 stay untouched.
    EXPECT_EQ(m_port.Take(), (Writes{{std::string(kDir) + "clear", 0},
                                     {Slot(0), 65535},
                                     {Slot(1), 65534},
                                     {Slot(2), 65533},
                                     {Slot(3), 65532},
                                     {Slot(4), 37232}}));
    EXPECT_EQ(Ctrl()->UnicastAddress(), 4464);
}

TEST_F(HdlcTest, UnicastAddressGoesToSlotFourWithBit15Set) {
    // For each word, the value expected in the slot file and the address the control keeps. 0x1234
    // | 0x8000 is 0x9234, or 37428, while the kept address stays without the added bit.
    struct Case {
        uint32_t word;
        uint32_t written;
        uint16_t kept;
    } cases[] = {
        {0x1234, 37428, 0x1234},
        {0x8005, 32773, 0x8005},  // bit 15 already set
        {0x0000, 32768, 0x0000},
        // Only the low half of the word: the high half is what a big-endian
        // CPU holds in the record's first two bytes.
        {0xABCD5678, 0xD678, 0x5678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_TRUE(SetUnicast(c.word));
        // The whole log is compared, so a clear or a second slot write would fail the case.
        EXPECT_EQ(m_port.Take(), (Writes{{Slot(4), c.written}}));
        EXPECT_EQ(Ctrl()->UnicastAddress(), c.kept);
    }
}

TEST_F(HdlcTest, MissingSlotFileIsSkippedAndTheAddressKept) {
    m_port.Missing(Slot(4));
    // The event still counts as handled although its slot write failed.
    ASSERT_TRUE(SetUnicast(0x1234));
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_EQ(Ctrl()->UnicastAddress(), 0x1234);
    // Init goes on past the missing slot.
    m_port.Missing(Slot(1));
    ASSERT_TRUE(m_board->SendEvent(EVENT_HDLCINIT, DEV_COMMON_EXT, DEV_COMMON_HDLC, nullptr));
    // Slot 4 is still missing from the step above, so both slots 1 and 4 are absent from the list.
    EXPECT_EQ(m_port.Take(), (Writes{{std::string(kDir) + "clear", 0},
                                     {Slot(0), 65535},
                                     {Slot(2), 65533},
                                     {Slot(3), 65532}}));
    // Init replaces the 0x1234 kept earlier with the address from the serial number, even though
    // slot 4 took neither.
    EXPECT_EQ(Ctrl()->UnicastAddress(), 4464);
}

TEST(HdlcConfig, SlotsZeroToSevenOnlyAndFieldsByNumber) {
    RecordingFieldPort port;
    Morvane::HdlcConfig config;
    EXPECT_STREQ(config.GetProcDir(), "/proc/fpga/hdlc/");
    EXPECT_TRUE(config.SetSlot(0x0007, 7));
    // Field 8 exists, as the kClearField write below shows, but SetSlot refuses it as a slot.
    EXPECT_FALSE(config.SetSlot(0x0007, 8));
    EXPECT_FALSE(config.Write(9, 1));  // past "ram/clear"
    EXPECT_TRUE(config.Write(Morvane::HdlcConfig::kClearField, 3));
    // Two writes only: the refused slot 8 and field 9 never reached the port.
    EXPECT_EQ(port.Take(), (Writes{{Slot(7), 0x8007}, {std::string(kDir) + "clear", 3}}));
    uint32_t value = 0;
    ASSERT_TRUE(config.Read(7, value));
    EXPECT_EQ(value, 0x8007u);
}

TEST_F(HdlcTest, BothCodesAreDeclaredInTheRegistry) {
    EventMgr* registry = m_board->GetEventMgr();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->RecordCount(), 2u);  // every other device is a placeholder
}

}  // namespace

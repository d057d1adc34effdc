/*
 * Checks the expansion-board device by the field writes it causes. A recording port collects them,
 * so a test sends an event to the device and compares the paths and values that came out. The
 * fixture brings a device up with Create, RegisterEvents, SubscribeEvents and Reload, and its
 * tests work on one options object and one port. Taking the recorded writes empties the list, so
 * the order of sends and takes matters. The last test does without the fixture: it starts a whole
 * board on a simulated root and reads the field files themselves.
 */
#include "tx/expansion/exp_ctrl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_devices.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/carrier/tx_chain_install.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

const std::string kPci = "/proc/fpga/pcibrd/";
const std::string kBrd = "/proc/fpga/brd/";

// The directory depends on the id alone, chosen when the config is built. Later tests rely on
// this: they expect the kBrd prefix for DEV_RX1_EXPBRD and kPci for DEV_TX_EXPBRD.
TEST(ExpConfig, DirectoryFollowsTheDeviceId) {
    struct Case {
        uint32_t id;
        const char* directory;
    } cases[] = {
        {DEV_TX_EXPBRD, "/proc/fpga/pcibrd/"},
        {DEV_RX1_EXPBRD, "/proc/fpga/brd/"},
        {DEV_RX1_EXPPCI, "/proc/fpga/pcibrd/"},
        {0x17 + 0x10, "/proc/fpga/brd/"},  // the second path's blocks follow the low bits
        {0x18 + 0x10, "/proc/fpga/pcibrd/"},
        {0x1F, "/proc/fpga/pcibrd/"},  // any transmit id
        {DEV_RX1_CRYPT, "/proc/fpga/"},
        {7, "/proc/fpga/brd/"},
    };
    for (const Case& c : cases) {
        Morvane::YltraExpConfig config(c.id);
        EXPECT_STREQ(config.GetProcDir(), c.directory) << c.id;
    }
}

class ExpTest : public ::testing::Test {
  protected:
    // Runs the start-up calls in order, with Reload last so that the options reach the controller.
    // The result of Create is stored, not asserted, because one test expects it to fail; the later
    // calls must then cope with a device that has no table.
    void Make(uint32_t id, uint32_t family = 1) {
        m_device = std::make_unique<Morvane::ExpDevice>(nullptr, id, family);
        m_created = m_device->Create(&m_options);
        m_device->RegisterEvents();
        m_device->SubscribeEvents();
        m_device->Reload(&m_options);
    }
    void Set(const char* key, const char* value) {
        m_options.SetValue("MODEM_PARAMETERS", key, value);
    }
    // Sends a one-byte argument. Word below does the same for events that carry 32 bits; the
    // handler casts a void pointer, so the helper must match the event.
    bool Flag(uint32_t event, uint8_t value) {
        Args::Byte flag{value};
        return m_device->HandleEvent(event, &flag);
    }
    bool Word(uint32_t event, uint32_t value) {
        Args::Word word{value};
        return m_device->HandleEvent(event, &word);
    }

    Options m_options;
    // Members are destroyed in reverse order, so the device goes before the port and the options
    // it was given. Keep m_device declared after both.
    RecordingFieldPort m_port;
    std::unique_ptr<Morvane::ExpDevice> m_device;
    bool m_created = false;
};

TEST_F(ExpTest, AgcDacValueKeepsItsLow18BitsOrTheMidValue) {
    struct Case {
        const char* value;  // null: no key
        uint32_t written;
    } cases[] = {
        {"524287", 262143},     // 0x7FFFF
        {nullptr, 16384},       // not configured
        {"4294967295", 16384},  // the not-configured value itself
        {"300000", 300000 & 0x3FFFF},
        {"12345", 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        // A fresh object drops the key of the previous case, which the "missing" case depends on.
        m_options = Options();
        if (c.value) Set("agc_dac_value", c.value);
        Make(DEV_RX1_EXPBRD);
        ASSERT_TRUE(m_created);
        // Discards whatever Make wrote, so that the comparison below sees just the event's write.
        m_port.Take();
        // The argument may be null: the value comes from the options loaded by Reload. For 300000
        // the low 18 bits are 300000 - 262144 = 37856.
        EXPECT_TRUE(m_device->HandleEvent(E_Event_SetDemodAgcDacData, nullptr));
        EXPECT_EQ(m_port.Take(), (Writes{{kBrd + "demod-agc-dac-data", c.written}}));
    }
}

TEST_F(ExpTest, OpenAgcLoopStaysOpenOnceSet) {
    Make(DEV_RX1_EXPBRD);
    EXPECT_TRUE(Flag(E_Event_SetAgcCtrlEnable, 1));
    // A nonzero flag is written as 1, so 7 gives the same write as 1.
    EXPECT_TRUE(Flag(E_Event_SetAgcCtrlEnable, 7));
    EXPECT_TRUE(Flag(E_Event_SetAgcCtrlEnable, 0));
    EXPECT_EQ(m_port.Take(),
              (Writes{{kBrd + "agc/en", 1}, {kBrd + "agc/en", 1}, {kBrd + "agc/en", 0}}));

    // The same enable request follows four reloads. With "2" it still writes 1; after "1" it
    // writes 0, and neither "0" nor a missing key brings the 1 back, because the controller keeps
    // the open state over reloads.
    Set("open_agc_loop", "2");  // only 1 opens the loop
    m_device->Reload(&m_options);
    EXPECT_TRUE(Flag(E_Event_SetAgcCtrlEnable, 1));
    Set("open_agc_loop", "1");
    m_device->Reload(&m_options);
    EXPECT_TRUE(Flag(E_Event_SetAgcCtrlEnable, 1));
    Set("open_agc_loop", "0");
    m_device->Reload(&m_options);
    EXPECT_TRUE(Flag(E_Event_SetAgcCtrlEnable, 1));
    m_options = Options();
    m_device->Reload(&m_options);
    EXPECT_TRUE(Flag(E_Event_SetAgcCtrlEnable, 1));
    EXPECT_EQ(m_port.Take(), (Writes{{kBrd + "agc/en", 1},
                                     {kBrd + "agc/en", 0},
                                     {kBrd + "agc/en", 0},
                                     {kBrd + "agc/en", 0}}));
}

TEST_F(ExpTest, AgcLimitsAreWrittenAtCommandRegistrationOnly) {
    Make(DEV_RX1_EXPBRD);
    // Start-up as far as Reload loads the limits but writes nothing; the defaults 1624 and 65535
    // appear with RegisterCommands.
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_TRUE(m_device->RegisterCommands());
    EXPECT_EQ(m_port.Take(),
              (Writes{{kBrd + "demod-agc/min-val", 1624}, {kBrd + "demod-agc/max-val", 65535}}));

    Set("demod1_agc_min_val", "2000");
    Set("demod1_agc_max_val", "60000");
    EXPECT_TRUE(m_device->Reload(&m_options));
    // The new limits are held in the controller at this point and reach the fields with the next
    // RegisterCommands call.
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_TRUE(m_device->RegisterCommands());
    EXPECT_EQ(m_port.Take(),
              (Writes{{kBrd + "demod-agc/min-val", 2000}, {kBrd + "demod-agc/max-val", 60000}}));
}

TEST_F(ExpTest, EventsWriteAndReadTheirFields) {
    Make(DEV_TX_EXPBRD);
    ASSERT_TRUE(m_created);
    // Two kinds of byte argument are told apart here: switches are reduced to 0 or 1 (5 and 9 come
    // out as 1), while the gating value 0x81 is written unchanged.
    EXPECT_TRUE(Flag(E_Event_SetCmnCtrlLwClkRte, 5));
    EXPECT_TRUE(Flag(E_Event_SetCmnCtrlLwClkRte, 0));
    EXPECT_TRUE(Word(E_Event_SetExtPwrVolt1, 0xFFF));
    EXPECT_TRUE(Word(E_Event_SetExtPwrVolt2, 0x800));
    EXPECT_TRUE(Flag(E_Event_SetCmnCtrlTxBandSel, 9));
    EXPECT_TRUE(Flag(E_Event_SetCmnCtrlFrcTxBndSel, 0));
    EXPECT_TRUE(Flag(E_Event_SetBucPaGatingEn, 0x81));
    EXPECT_EQ(m_port.Take(), (Writes{
                                 {kPci + "common-control/low-symrate-clocking", 1},
                                 {kPci + "common-control/low-symrate-clocking", 0},
                                 {kPci + "ext-pwr-volt1", 0xFFF},
                                 {kPci + "ext-pwr-volt2", 0x800},
                                 {kPci + "common-control/tx-band-sel", 1},
                                 {kPci + "common-control/force-tx-band-sel", 0},
                                 {kPci + "common-control/buc-pa-gating-en", 0x81},
                             }));

    m_port.Script(kPci + "demod-agc-dac-data", {0x657});
    m_port.Script(kPci + "ref-clk-data", {0x1234});
    // Two scripted answers serve two reads in turn. The first, 2, must be reported as 1, since the
    // lock is a yes or no.
    m_port.Script(kPci + "ncr-lock", {2, 0});
    // The results start at 99 so that a handler which stored nothing would be noticed.
    Args::Word dac{99};
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetDemodAgcDacData, &dac));
    EXPECT_EQ(dac.m_value, 0x657u);
    Args::Word ref{99};
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetRefClkDacData, &ref));
    EXPECT_EQ(ref.m_value, 0x1234u);
    Args::Byte lock{0};
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetNCRLockStatus, &lock));
    EXPECT_EQ(lock.m_value, 1);
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetNCRLockStatus, &lock));
    EXPECT_EQ(lock.m_value, 0);
    // A field that cannot be read answers 0.
    EXPECT_TRUE(m_device->HandleEvent(E_Event_GetRefClkDacData, &ref));
    // The one scripted value went to the first read. Since ref still held 0x1234, a 0 here shows
    // that a failed read overwrites the caller's word.
    EXPECT_EQ(ref.m_value, 0u);

    // An event outside the controller's table is refused with false, even with a valid argument.
    EXPECT_FALSE(m_device->HandleEvent(E_Event_ProgramTuner, &ref));
}

TEST_F(ExpTest, OnlyYltraHasTheTable) {
    for (uint32_t family : {4u, 6u, 0u}) {
        Make(DEV_RX1_EXPBRD, family);
        EXPECT_FALSE(m_created) << family;
    }
    Make(DEV_RX1_EXPPCI, 1);
    EXPECT_TRUE(m_created);
    // Without Create there is neither config nor controller, and the calls must answer false
    // instead of following a null pointer.
    Morvane::ExpDevice bare(nullptr, DEV_RX1_EXPPCI, 1);
    EXPECT_FALSE(bare.Configure());
    EXPECT_FALSE(bare.RegisterCommands());
    EXPECT_FALSE(bare.HandleEvent(E_Event_SetAgcCtrlEnable, nullptr));
}

// On a simulated Yltra root the board controller makes the three blocks,
// and start-up writes the AGC limits once.
TEST(ExpOnBoard, TheBlocksOfASimulatedYltraRoot) {
    Morvane::Testing::TempSysRoot root;
    Morvane::Testing::RecordedWaits waits;
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), 104, 0x51234, &error)) << error;
    Morvane::Testing::FixedBoardQueries queries(1, 104);
    // The queries must be in place before the controller is created. The board code keeps a
    // pointer to this local object, hence the reset to null at the end.
    Morvane::SetBoardQueries(&queries);
    Morvane::InstallBoardDevices();
    Morvane::InstallTxChain();
    Options options;
    options.SetValue("MODEM_PARAMETERS", "demod1_agc_min_val", "1700");
    Morvane::MdmCtrl* mdm = Morvane::CreateYltraMdmCtrl(&options);
    ASSERT_NE(mdm, nullptr);
    EXPECT_TRUE(mdm->Init());
    BoardCtrl* board = mdm->Board();
    for (uint32_t id : {DEV_TX_EXPBRD, DEV_RX1_EXPBRD, DEV_RX1_EXPPCI}) {
        Morvane::Device* device = board->GetDevice(id);
        ASSERT_NE(device, nullptr) << id;
        // typeid on a dereferenced polymorphic pointer gives the dynamic type, so this proves
        // which creator was used for the id.
        EXPECT_EQ(typeid(*device), typeid(Morvane::ExpDevice)) << id;
    }
    // Reads the first line of a simulated field; a file that cannot be opened gives an empty
    // string and fails the comparison.
    auto field = [&](const std::string& path) {
        std::ifstream in(root.Dir() + path);
        std::string text;
        std::getline(in, text);
        return text;
    };
    // The minimum comes from the option and the maximum is the default. They are read from
    // different directories, which shows that blocks in both were written.
    EXPECT_EQ(field(kBrd + "demod-agc/min-val"), "1700");
    EXPECT_EQ(field(kPci + "demod-agc/max-val"), "65535");
    Args::Word dac;
    EXPECT_TRUE(board->SendEvent(E_Event_GetDemodAgcDacData, DEV_RX1_RXCTRL, DEV_RX1_EXPBRD, &dac));
    // 16384 is 0x4000, the value of kDefaultAgcDac.
    EXPECT_EQ(dac.m_value, 16384u);
    mdm->Release();
    // Creators and queries are process-wide, so they are put back for the tests that run later.
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::SetBoardQueries(nullptr);
}

}  // namespace

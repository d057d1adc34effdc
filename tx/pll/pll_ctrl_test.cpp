/*
 * Drives PLL devices through their events and compares the exact field writes, waits and trace
 * texts that follow. Most tests use a fixture whose recording port stands in for the board's
 * fields: a test scripts what a field reads, sends an event and then takes the list of writes.
 * Waits are recorded in a shared list, so a test that loops over cases and checks them has to
 * clear it itself. The last two tests go through the board controller instead, first for the
 * installed creators and then on the files of a simulated root.
 */
#include "tx/pll/pll_ctrl.h"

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
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
using Waits = std::vector<uint32_t>;
namespace Args = Morvane::EventArgs;

// A transmit device uses the first and third prefix, for its PLL fields and its device fields;
// DEV_RX1_PLL uses the second and fourth.
const std::string kTxPll = "/proc/fpga/pll/tx/";
const std::string kRx1Pll = "/proc/fpga/pll/rx1/";
const std::string kPci = "/proc/fpga/pcibrd/";
const std::string kFpga = "/proc/fpga/";

// Ids 32 and 48 have a device directory of their own, 57 shares the rx2 path but not that
// directory, and 5 has no path bits, so both of its directories stay at their defaults.
TEST(PllConfig, DirectoriesFollowTheDeviceId) {
    struct Case {
        uint32_t id;
        const char* pll;
        const char* device;
    } cases[] = {
        {DEV_TX_PLL, "/proc/fpga/pll/tx/", "/proc/fpga/pcibrd/"},
        {DEV_RX1_PLL, "/proc/fpga/pll/rx1/", "/proc/fpga/"},
        {32, "/proc/fpga/pll/rx1/", "/proc/fpga/brd/"},
        {48, "/proc/fpga/pll/rx2/", "/proc/fpga/pcibrd/"},
        {57, "/proc/fpga/pll/rx2/", "/proc/fpga/"},
        {5, "/proc/fpga/pll/", "/proc/fpga/"},
    };
    for (const Case& c : cases) {
        Morvane::YltraPllConfig config(c.id);
        EXPECT_STREQ(config.GetPllDir(), c.pll) << c.id;
        EXPECT_STREQ(config.GetProcDir(), c.device) << c.id;
    }
}

// A Yltra PLL device created, with its events registered, as the board
// controller leaves it.
class PllTest : public ::testing::Test {
  protected:
    Morvane::PllDevice& Make(uint32_t id, uint32_t family = 1) {
        m_device = std::make_unique<Morvane::PllDevice>(nullptr, id, family);
        // The result is kept instead of asserted, because one test makes a device whose Create
        // fails and goes on to use its control.
        m_created = m_device->Create(&m_options);
        m_device->RegisterEvents();
        m_device->SubscribeEvents();
        m_device->Configure();
        return *m_device;
    }
    bool SetClock(uint32_t rate) {
        // The word lives only for this call, which is enough because the handler reads the rate
        // before HandleEvent returns.
        Args::Word word{rate};
        return m_device->HandleEvent(E_Event_SetClock, &word);
    }

    // The options are declared before the device, so they outlive it; the device keeps a pointer
    // to them.
    Options m_options;
    RecordingFieldPort m_port;
    RecordedWaits m_waits;
    std::unique_ptr<Morvane::PllDevice> m_device;
    bool m_created = false;
};

// The waits of a good run are one of 100 ms for each busy read, then 100, 100 and 1 around the
// writes. A flag clear at the third read therefore gives four waits of 100 and one of 1.
TEST_F(PllTest, ReconfigureWaitsForTheBusyFlagThenWritesAndResetsTheDds) {
    struct Case {
        const char* name;
        std::vector<uint32_t> busy;  // the busy flag's reads in turn; the last one stays
        Waits waits;
        bool reconfigured;
    } cases[] = {
        {"clear at once", {0}, {100, 100, 1}, true},
        {"clear at the third read", {1, 1, 0}, {100, 100, 100, 100, 1}, true},
        {"never clears", {1}, Waits(9, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture traces;
        // The port and the list of waits are shared by all the cases, so what the previous one
        // left is dropped before the next starts.
        m_port.Take();
        m_port.m_reads.clear();
        RecordedWaits::Waits().clear();
        Make(DEV_TX_PLL);
        ASSERT_TRUE(m_created);
        m_port.Script(kTxPll + "busy_flag", c.busy);
        m_port.Script(kPci + "common-status/tx-mdm-pll-lck", {1});
        // Nine ones are scripted and the last one stays, so the tenth and final read is busy too.
        if (c.busy.size() == 1 && c.busy[0]) m_port.Script(kTxPll + "busy_flag", Waits(9, 1));

        // 70 MHz is above the receive limit on purpose: on the transmit path it must not add a
        // message, which the count of level-0 texts checks at the end.
        ASSERT_TRUE(SetClock(70000000));

        Waits waits = c.waits;
        // The table lists only the nine waits between the ten busy reads; the 1 ms wait before the
        // lock report happens in the failed run as well.
        if (!c.reconfigured) waits.push_back(1);
        EXPECT_EQ(RecordedWaits::Waits(), waits);
        Writes writes;
        if (c.reconfigured)
            writes = {
                {kTxPll + "reconfig", 4}, {kTxPll + "recon_reset", 0}, {kTxPll + "recon_reset", 1}};
        // The DDS reset is expected in every case, even when the PLL itself was left alone.
        writes.push_back({kPci + "common-control/tx-dds-rst-en", 0});
        writes.push_back({kPci + "common-control/tx-dds-rst-en", 1});
        EXPECT_EQ(m_port.Take(), writes);
        size_t busy_reads = 0;
        for (const std::string& read : m_port.m_reads) busy_reads += read == kTxPll + "busy_flag";
        // With a flag that clears, reading stops at the first 0, so the number of reads equals the
        // length of the script. Otherwise it stops at ten.
        EXPECT_EQ(busy_reads, c.reconfigured ? c.busy.size() : 10u);
        EXPECT_EQ(traces.Count(0, "PLL Reconfig busy flag fail to clear at reconfig\n"),
                  c.reconfigured ? 0 : 1);
        EXPECT_TRUE(traces.Has(9, "TX_MDM_PLL is locked\n"));
        // The transmit path's rate is not checked.
        EXPECT_TRUE(traces.texts(0).size() == (c.reconfigured ? 0u : 1u));
    }
}

// The cases sit on both sides of each limit: 60000000 and 30000000 are accepted, one more or one
// less is reported.
TEST_F(PllTest, OnlyTheReceivePathChecksTheClockRate) {
    struct Case {
        uint32_t rate;
        const char* text;  // null: none
    } cases[] = {
        {70000000, "\nInvalid clkrate values above 60 \n"},
        {60000001, "\nInvalid clkrate values above 60 \n"},
        {60000000, nullptr},
        {30000000, nullptr},
        {29999999, "\nInvalid clkrate values below 30 \n"},
        {0, "\nInvalid clkrate values below 30 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TraceCapture traces;
        Make(DEV_RX1_PLL);
        m_port.Take();
        ASSERT_TRUE(SetClock(c.rate));
        std::vector<std::string> expected;
        if (c.text) expected.push_back(c.text);
        // The whole list of level-0 texts is compared, so a second message would fail the case as
        // well as a missing one.
        EXPECT_EQ(traces.texts(0), expected);
        // The reconfiguration runs whatever the rate: the busy flag reads as
        // clear where it cannot be read, and the receive DDS is reset.
        EXPECT_EQ(m_port.Take(), (Writes{{kRx1Pll + "reconfig", 4},
                                         {kRx1Pll + "recon_reset", 0},
                                         {kRx1Pll + "recon_reset", 1},
                                         {kFpga + "common-control/rx-dds-rst-n", 0},
                                         {kFpga + "common-control/rx-dds-rst-n", 1}}));
        // An unreadable lock field reads as not locked.
        EXPECT_TRUE(traces.Has(9, "RX1_AD_PLL is not locked\n"));
    }
}

TEST_F(PllTest, SymbolRateReconfiguresWithoutACheck) {
    TraceCapture traces;
    Make(DEV_RX1_PLL);
    // A value of 1 would draw the message for rates below 30 if this event were checked like
    // SetClock.
    Args::Word word{1};
    ASSERT_TRUE(m_device->HandleEvent(E_Event_SetClockSymrate, &word));
    // Three writes to the PLL and two for the DDS reset, the same as for a clock change.
    EXPECT_EQ(m_port.Take().size(), 5u);
    EXPECT_TRUE(traces.texts(0).empty());
    EXPECT_EQ(RecordedWaits::Waits(), (Waits{100, 100, 1}));
}

TEST_F(PllTest, ResetModemLogicResetsThePathsDds) {
    Make(DEV_RX1_PLL);
    ASSERT_TRUE(m_device->HandleEvent(E_Event_ResetModemLogic, nullptr));
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/common-control/rx-dds-rst-n", 0},
                                     {"/proc/fpga/common-control/rx-dds-rst-n", 1}}));
    // The second device uses the same port; Take has already emptied the list, so only the
    // transmit writes are seen next.
    Make(DEV_TX_PLL);
    ASSERT_TRUE(m_device->HandleEvent(E_Event_ResetModemLogic, nullptr));
    EXPECT_EQ(m_port.Take(), (Writes{{kPci + "common-control/tx-dds-rst-en", 0},
                                     {kPci + "common-control/tx-dds-rst-en", 1}}));
    // This event resets the DDS directly, without the waits of a reconfiguration.
    EXPECT_TRUE(RecordedWaits::Waits().empty());
}

// Each unsuccessful read adds one dot to the trace, so the expected text also counts the reads. In
// the late case three zeros give three dots, and the 5 shows that any nonzero value is a lock.
TEST_F(PllTest, TxPllResetWaitsForTheDdsLockWithoutPause) {
    const std::string dds = kPci + "common-status/tx-dds-pll-lck";
    const std::string pll = kPci + "common-status/tx-mdm-pll-lck";
    struct Case {
        const char* name;
        std::vector<uint32_t> dds;
        uint32_t pll;
        std::string text;  // every level-0 trace, concatenated
        Writes writes;
    } cases[] = {
        {"at once",
         {1},
         1,
         "Waiting tx dds pll lock...dds locked...Reset Tx Pll...pll locked.\n",
         {{kPci + "common-control/tx_pll_reset", 1}}},
        {"late, PLL not locked",
         {0, 0, 0, 5},
         0,
         "Waiting tx dds pll lock......dds locked...Reset Tx Pll...",
         {{kPci + "common-control/tx_pll_reset", 1}}},
        {"at the last read",
         [] {
             // 1001 zeros and then a 1 put the lock on read 1002, the last one that kLockReads
             // allows.
             std::vector<uint32_t> reads(1001, 0);
             reads.push_back(1);
             return reads;
         }(),
         1,
         "Waiting tx dds pll lock..." + std::string(1001, '.') +
             "dds locked...Reset Tx Pll...pll locked.\n",
         {{kPci + "common-control/tx_pll_reset", 1}}},
        {"never",
         std::vector<uint32_t>(1003, 0),
         1,
         "Waiting tx dds pll lock..." + std::string(1002, '.') + "tx dds not locked\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(DEV_TX_PLL);
        // A new port for each case, made after the device, so its lists hold only what this event
        // reads and writes.
        RecordingFieldPort port;
        port.Script(dds, c.dds);
        port.Script(pll, {c.pll});
        TraceCapture traces;
        ASSERT_TRUE(m_device->HandleEvent(E_Event_ResetTxPll, nullptr));
        std::string text;
        for (const std::string& line : traces.texts(0)) text += line;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(port.Take(), c.writes);
        size_t dds_reads = 0;
        for (const std::string& read : port.m_reads) dds_reads += read == dds;
        // The case that never locks scripts 1003 zeros, one more than may be read, so a loop that
        // ran too long would show up here.
        EXPECT_EQ(dds_reads, std::min<size_t>(c.dds.size(), 1002));
        EXPECT_TRUE(RecordedWaits::Waits().empty());
    }
}

// The handler does not check the path: the receive device polls and resets under /proc/fpga/, its
// own device directory.
TEST_F(PllTest, ReceivePllResetUsesTheTransmitFieldsOfItsDirectory) {
    Make(DEV_RX1_PLL);
    m_port.Script(kFpga + "common-status/tx-dds-pll-lck", {1});
    ASSERT_TRUE(m_device->HandleEvent(E_Event_ResetTxPll, nullptr));
    EXPECT_EQ(m_port.Take(), (Writes{{kFpga + "common-control/tx_pll_reset", 1}}));
}

TEST_F(PllTest, UnknownCodesAreRefusedAndAFamilyWithoutFieldsDoesNothing) {
    Make(DEV_TX_PLL);
    Args::Word word{45000000};
    // These two codes are not among the four that the control registers, so the lookup fails and
    // the event is refused.
    EXPECT_FALSE(m_device->HandleEvent(E_Event_SetMgr, &word));
    EXPECT_FALSE(m_device->HandleEvent(E_Event_DisableDMA, &word));

    // Vorna's receive PLL: a control without a register table.
    TraceCapture traces;
    Make(DEV_RX1_PLL, 6);
    // Create reports failure because there is no config, but the control it made is kept, and the
    // checks below rely on that.
    EXPECT_FALSE(m_created);
    ASSERT_NE(m_device->Control(), nullptr);
    // Configure and RegisterCommands need just the options and the control, and Create had stored
    // both before it failed.
    EXPECT_TRUE(m_device->Configure());
    EXPECT_TRUE(m_device->RegisterCommands());
    for (uint32_t code :
         {E_Event_ResetModemLogic, E_Event_SetClockSymrate, E_Event_SetClock, E_Event_ResetTxPll})
        EXPECT_TRUE(m_device->HandleEvent(code, &word)) << code;
    // The handlers returned before touching anything: no write, no read, no wait and no trace.
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_TRUE(m_port.m_reads.empty());
    EXPECT_TRUE(RecordedWaits::Waits().empty());
    EXPECT_TRUE(traces.empty());

    // Without options the device neither configures nor registers commands.
    Morvane::PllDevice bare(nullptr, DEV_TX_PLL, 1);
    EXPECT_FALSE(bare.Configure());
    EXPECT_FALSE(bare.RegisterCommands());
    EXPECT_FALSE(bare.HandleEvent(E_Event_SetClock, &word));
}

TEST(PllOnBoard, TheTransmitChainInstallsTheDevicesOfBothPaths) {
    // The creators are kept for the whole process, so they are cleared before the test and again
    // after it, to neither inherit nor leave any.
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::InstallTxChain();
    for (uint32_t id : {DEV_TX_PLL, DEV_RX1_PLL})
        EXPECT_EQ(BoardCtrl::GetDeviceCreator(id), &Morvane::CreatePllDevice) << id;
    BoardCtrl::ResetDeviceCreatorsForTest();
}

// On a simulated Yltra root the board controller makes both PLL devices,
// and a clock change reaches the root's files.
TEST(PllOnBoard, ClockChangeOnASimulatedYltraRoot) {
    Morvane::Testing::TempSysRoot root;
    RecordedWaits waits;
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), 104, 0x51234, &error)) << error;
    // The queries name the same model, 104, as the root created above.
    Morvane::Testing::FixedBoardQueries queries(1, 104);
    Morvane::SetBoardQueries(&queries);
    // Both installs come before the controller is made, so that the PLL creators are in place when
    // it builds its devices.
    Morvane::InstallBoardDevices();
    Morvane::InstallTxChain();
    Options options;
    Morvane::MdmCtrl* mdm = Morvane::CreateYltraMdmCtrl(&options);
    ASSERT_NE(mdm, nullptr);
    EXPECT_TRUE(mdm->Init());
    BoardCtrl* board = mdm->Board();
    // Drops the waits of the start-up, so that the list at the end holds those of the events sent
    // below.
    RecordedWaits::Waits().clear();
    for (uint32_t id : {DEV_TX_PLL, DEV_RX1_PLL}) {
        Morvane::Device* device = board->GetDevice(id);
        ASSERT_NE(device, nullptr) << id;
        // typeid compares the exact class, so a different Device under the same id would fail.
        EXPECT_EQ(typeid(*device), typeid(Morvane::PllDevice)) << id;
    }
    {
        TraceCapture traces;
        Args::Word rate{45000000};
        EXPECT_TRUE(board->SendEvent(E_Event_SetClock, DEV_TX_TXCTRL, DEV_TX_PLL, &rate));
        EXPECT_TRUE(traces.Has(9, "TX_MDM_PLL is locked\n"));
        EXPECT_TRUE(board->SendEvent(E_Event_ResetTxPll, DEV_TX_TXCTRL, DEV_TX_PLL, nullptr));
        // This text is traced only after the DDS lock was seen and the PLL lock read as set, so it
        // proves both fields on the simulated root.
        EXPECT_TRUE(traces.Has(0, "pll locked.\n"));
    }
    auto field = [&](const std::string& path) {
        std::ifstream in(root.Dir() + path);
        std::string text;
        std::getline(in, text);
        return text;
    };
    // A file shows just the last value written to it: recon_reset and tx-dds-rst-en got 0 and then
    // 1, and both must end at 1.
    EXPECT_EQ(field("/proc/fpga/pll/tx/reconfig"), "4");
    EXPECT_EQ(field("/proc/fpga/pll/tx/recon_reset"), "1");
    EXPECT_EQ(field("/proc/fpga/pcibrd/common-control/tx-dds-rst-en"), "1");
    EXPECT_EQ(field("/proc/fpga/pcibrd/common-control/tx_pll_reset"), "1");
    // The receive PLL's file still holds 0, so the clock event reached only the device it was sent
    // to.
    EXPECT_EQ(field("/proc/fpga/pll/rx1/reconfig"), "0");
    // One reconfiguration with the busy flag clear at once; the transmit PLL reset adds no wait.
    EXPECT_EQ(RecordedWaits::Waits(), (Waits{100, 100, 1}));
    // The controller is released while the root, the options and the queries still exist.
    mdm->Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
    // The queries are a local object, so the global pointer must not outlast this test.
    Morvane::SetBoardQueries(nullptr);
}

}  // namespace

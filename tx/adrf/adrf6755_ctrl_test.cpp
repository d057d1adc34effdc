#include "tx/adrf/adrf6755_ctrl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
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
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/carrier/tx_chain_install.h"
#include "tx/power/tx_power_ctrl.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
using Lines = std::vector<std::string>;
namespace Args = Morvane::EventArgs;

const std::string kRevision = "/proc/fpga/adrf6755/revision-code";
const std::string kLock = "/proc/fpga/pci/brd-ctrl/common-status/adrf-lock";

FieldWrite Reg(const char* name, uint32_t value) {
    return {std::string("/proc/fpga/adrf6755/") + name, value};
}

// Init's writes for a 10 MHz reference and a chip of revision 1 to 3 (or 5).
Writes DefaultInit() {
    return {Reg("attenuator", 0x00),
            Reg("power-up-modulator", 0x80),
            Reg("internal-vco-power-down", 0x08),
            Reg("lo-mon-op-ext-vco-ctrl", 0x10),
            Reg("reserved/cr26", 0x00),
            Reg("reserved/cr25", 0x32),
            Reg("disable-autocalibration", 0x38),
            Reg("lock-detector-control", 0x72),
            Reg("reserved/cr22", 0x80),
            Reg("reserved/cr21", 0x00),
            Reg("reserved/cr20", 0x00),
            Reg("reserved/cr19", 0x80),
            Reg("reserved/cr18", 0x00),
            Reg("reserved/cr17", 0x00),
            Reg("reserved/cr16", 0x00),
            Reg("reserved/cr15", 0x00),
            Reg("txdis-control", 0x81),
            Reg("reserved/cr13", 0xE8),
            Reg("pll-power-down", 0x18),
            Reg("reserved/cr11", 0x0C),
            Reg("r2-ref-freq-control", 0x21),
            Reg("charge-pump-current", 0xF0),
            Reg("reserved/cr08", 0x00),
            Reg("muxout-ctrl-intword1", 0x00),
            Reg("integer-word2", 0x55),
            Reg("5bitr-rdivider-en", 0),
            Reg("reserved/cr04", 0x01),
            Reg("fractional-word1", 0x04),
            Reg("fractional-word2", 0x00),
            Reg("fractional-word3", 0x00),
            Reg("fractional-word4", 0x00),
            Reg("power-up-modulator", 0x81)};
}

Writes With(Writes writes, const std::map<size_t, uint32_t>& steps) {
    for (const auto& [step, value] : steps) writes[step - 1].m_value = value;
    return writes;
}

class AdrfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_device = std::make_unique<Morvane::Adrf6755Device>(nullptr, DEV_TX_ADRF6755, 6);
        ASSERT_TRUE(m_device->Create(&m_options));
        m_device->RegisterEvents();
        m_device->SubscribeEvents();
        m_device->Reload(&m_options);
        m_ctrl = static_cast<Morvane::Adrf6755Ctrl*>(m_device->Control());
    }
    void Revision(uint32_t revision) { m_port.Script(kRevision, {revision}); }
    bool Word(uint32_t event, uint32_t value) {
        Args::Word word{value};
        return m_device->HandleEvent(event, &word);
    }
    bool Attenuate(uint16_t value) {
        Args::PaddedShort record;
        record.m_value = static_cast<int16_t>(value);
        return m_device->HandleEvent(E_Event_ADRF_ProgramAttenuator, &record);
    }
    // Initialised once on a revision-3 chip, its writes taken.
    void Initialise() {
        Revision(3);
        ASSERT_TRUE(m_device->HandleEvent(E_Event_ADRF_Init, nullptr));
        ASSERT_TRUE(m_ctrl->IsInitialised());
        m_port.Take();
    }

    Options m_options;
    RecordingFieldPort m_port;
    std::unique_ptr<Morvane::Adrf6755Device> m_device;
    Morvane::Adrf6755Ctrl* m_ctrl = nullptr;
};

TEST_F(AdrfTest, InitColumnsByReferenceAndRevision) {
    struct Case {
        uint32_t reference;
        uint32_t revision;
        std::map<size_t, uint32_t> steps;  // the table's steps that differ
    } cases[] = {
        {10000000, 3, {}},
        // Revision 5 keeps the default column.
        {10000000, 5, {}},
        {10000000, 4, {{7, 0x18}, {8, 0x70}, {13, 0x60}, {18, 0xA8}, {20, 0x00}}},
        {50000000, 3, {{6, 0x3F}, {21, 0x41}, {25, 0x44}, {26, 1}}},
        {50000000,
         4,
         {{6, 0x3F},
          {7, 0x18},
          {8, 0x70},
          {13, 0x60},
          {18, 0xA8},
          {20, 0x00},
          {21, 0x41},
          {25, 0x44},
          {26, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reference) + " rev " + std::to_string(c.revision));
        SetUp();
        EXPECT_TRUE(Word(E_Event_ADRF_SetTxRefClk, c.reference));
        EXPECT_TRUE(m_port.m_log.empty());  // a new reference reprograms nothing
        Revision(c.revision);
        TraceCapture trace;
        EXPECT_TRUE(m_device->HandleEvent(E_Event_ADRF_Init, nullptr));
        EXPECT_EQ(m_port.Take(), With(DefaultInit(), c.steps));
        EXPECT_TRUE(m_ctrl->IsInitialised());
        EXPECT_EQ(trace.texts(0),
                  Lines{"Adrf6755Ctrl::Init - ADRF6755 Rev: " + std::to_string(c.revision) +
                        "  Ref Clock: " + std::to_string(c.reference) + "\n"});
    }
}

// An absent chip (revision 0 or unreadable) is written but never counts as
// initialised, so each later request initialises again.
TEST_F(AdrfTest, AnAbsentChipIsInitialisedAgainEachTime) {
    m_port.Missing(kRevision);
    TraceCapture trace;
    EXPECT_TRUE(Attenuate(5));
    Writes expected = DefaultInit();
    expected.push_back(Reg("attenuator", 5));
    EXPECT_EQ(m_port.Take(), expected);
    EXPECT_FALSE(m_ctrl->IsInitialised());
    Args::Word reply;
    EXPECT_TRUE(m_device->HandleEvent(E_Event_ADRF_GetAttenuator, &reply));
    EXPECT_EQ(m_port.Take().size(), 32u);
    EXPECT_TRUE(trace.texts(0).empty());
    RecordingFieldPort zero;
    zero.Script(kRevision, {0});
    EXPECT_TRUE(Word(E_Event_ADRF_ProgramSynthesizer, 1000000000));
    EXPECT_EQ(zero.m_log.size(), 32u + 8u);
    EXPECT_FALSE(m_ctrl->IsInitialised());
}

TEST_F(AdrfTest, SynthesizerWordsInTheChipsWriteOrder) {
    Initialise();
    m_port.Script(kRevision, {3, 3, 5});
    struct Case {
        uint32_t frequency;
        Writes writes;
    } cases[] = {
        // The lower band: multiplier 2, x = 100, the VCO control before the last word.
        {1000000000,
         {Reg("internal-vco-power-down", 9), Reg("muxout-ctrl-intword1", 0),
          Reg("integer-word2", 0x64), Reg("fractional-word1", 8), Reg("fractional-word2", 0),
          Reg("fractional-word3", 0), Reg("lo-mon-op-ext-vco-ctrl", 0),
          Reg("fractional-word4", 0)}},
        // The upper band starts here: N = 57, F = 25165824 sets bit 0 of the first word.
        {1155000000,
         {Reg("internal-vco-power-down", 8), Reg("muxout-ctrl-intword1", 0),
          Reg("integer-word2", 57), Reg("fractional-word1", 9), Reg("fractional-word2", 0x80),
          Reg("fractional-word3", 0), Reg("fractional-word4", 0),
          Reg("lo-mon-op-ext-vco-ctrl", 0x10)}},
        // Revision 5: the fractional word takes 4.
        {1950000000,
         {Reg("internal-vco-power-down", 8), Reg("muxout-ctrl-intword1", 0),
          Reg("integer-word2", 97), Reg("fractional-word1", 0x05), Reg("fractional-word2", 0),
          Reg("fractional-word3", 0), Reg("fractional-word4", 0),
          Reg("lo-mon-op-ext-vco-ctrl", 0x10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_TRUE(Word(E_Event_ADRF_ProgramSynthesizer, c.frequency));
        EXPECT_EQ(m_port.Take(), c.writes);
    }
}

TEST_F(AdrfTest, WordsOfOtherReferencesAndTheLowEdge) {
    Initialise();
    struct Case {
        uint32_t reference;
        uint32_t frequency;
        uint32_t n, f;
    } cases[] = {
        {10000000, 950000000, 95, 0},
        {10000000, 1154999999, 115, 16777212},  // 0.4999999 x 2^25, truncated
        {50000000, 1000000000, 80, 0},          // 25 MHz comparison
        {50000000, 1500000000, 60, 0},
        {20000000, 1234567890, 61, 24440863},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        Word(E_Event_ADRF_SetTxRefClk, c.reference);
        m_port.Script(kRevision, {2});
        Morvane::Adrf6755SynthWords words = m_ctrl->ComputeSynthWords(c.frequency);
        EXPECT_TRUE(words.m_in_range);
        uint32_t n = words.m_integer2 | words.m_int_word1 << 8;
        uint32_t f =
            words.m_frac4 | words.m_frac3 << 8 | words.m_frac2 << 16 | (words.m_frac1 & 1) << 24;
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(f, c.f);
        EXPECT_EQ(words.m_frac1 & ~1u, 8u);
    }
}

// Outside 950 to 1950 MHz the words would be 0 (N = 0): the line is logged
// and the chip keeps what it had.
TEST_F(AdrfTest, AnOutOfRangeFrequencyLeavesTheChipAsItIs) {
    Initialise();
    struct Case {
        uint32_t frequency;
        const char* line;
    } cases[] = {
        {1950000001, "Tx Freq is too high!"},
        {949999999, "Tx Freq too low!\n"},
        {0, "Tx Freq too low!\n"},
        {4294967295u, "Tx Freq is too high!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        TraceCapture trace;
        EXPECT_TRUE(Word(E_Event_ADRF_ProgramSynthesizer, c.frequency));
        EXPECT_TRUE(m_port.Take().empty());
        EXPECT_EQ(trace.texts(0), Lines{c.line});
        EXPECT_FALSE(m_ctrl->ComputeSynthWords(c.frequency).m_in_range);
    }
}

TEST_F(AdrfTest, AttenuatorCodesSkipTheThirdGroupAndStopAt47) {
    Initialise();
    struct Case {
        uint16_t attenuation;
        uint32_t code;
        uint32_t read_back;
    } cases[] = {
        {0, 0x00, 0},   {15, 0x0F, 15}, {16, 0x10, 16}, {20, 0x14, 20},
        {31, 0x1F, 31}, {32, 0x30, 32}, {40, 0x38, 40}, {47, 0x3F, 47},
        {48, 0x3F, 47}, {63, 0x3F, 47}, {64, 0x3F, 47}, {65535, 0x3F, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attenuation);
        TraceCapture trace;
        EXPECT_TRUE(Attenuate(c.attenuation));
        EXPECT_EQ(m_port.Take(), Writes{Reg("attenuator", c.code)});
        char line[80];
        snprintf(line, sizeof line, "Adrf6755Ctrl -- atten: %u  programmed value: 0x%02X\n",
                 c.attenuation > 47 ? 47u : c.attenuation, c.code);
        EXPECT_EQ(trace.texts(4)[0], line);
        Args::Word reply;
        EXPECT_TRUE(m_device->HandleEvent(E_Event_ADRF_GetAttenuator, &reply));
        EXPECT_EQ(reply.m_value, c.read_back);
    }
    // A code of the skipped group, set by hand, reads back without its high bit.
    m_port.Script("/proc/fpga/adrf6755/attenuator", {0x25});
    EXPECT_EQ(m_ctrl->GetAttenuator(), 0x05u);
}

TEST_F(AdrfTest, LockStatusAndUnknownCodes) {
    Args::Byte lock{9};
    m_port.Script(kLock, {0, 1, 7});
    for (uint8_t expected : {0, 1, 1}) {
        EXPECT_TRUE(m_device->HandleEvent(E_Event_AdrfLockStatus, &lock));
        EXPECT_EQ(lock.m_value, expected);
    }
    m_port.Missing(kLock);
    EXPECT_TRUE(m_device->HandleEvent(E_Event_AdrfLockStatus, &lock));
    EXPECT_EQ(lock.m_value, 0);
    EXPECT_FALSE(m_device->HandleEvent(E_Event_ProgSynth, &lock));
    EXPECT_TRUE(m_port.m_log.empty());  // a lock read initialises nothing

    Morvane::Adrf6755Device kelvra(nullptr, DEV_TX_ADRF6755, 4);
    EXPECT_FALSE(kelvra.Create(&m_options));
    Morvane::Adrf6755Device bare(nullptr, DEV_TX_ADRF6755, 6);
    EXPECT_FALSE(bare.Configure());
    EXPECT_FALSE(bare.RegisterCommands());
    EXPECT_FALSE(bare.HandleEvent(E_Event_ADRF_Init, nullptr));
}

// The transmit controller of the console tests: it answers whether the CLI
// is enabled.
uint8_t g_cli = 1;
class CliPeer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event != E_Event_GetTxCLIEna || m_id != DEV_TX_TXCTRL) return false;
        static_cast<Args::Byte*>(argument)->m_value = g_cli;
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new CliPeer(owner, id, family);
}

class AdrfConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        g_cli = 1;
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        BoardCtrl::SetDeviceCreator(DEV_TX_ADRF6755, &Morvane::CreateAdrf6755Device);
        // The power control's attenuator commands reach the chip through it.
        BoardCtrl::SetDeviceCreator(DEV_TX_POWER, &Morvane::CreateTxPowerDevice);
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        ASSERT_TRUE(m_board->ReloadDevices());
        ASSERT_TRUE(m_board->RegisterCommands());
        m_session = std::make_unique<Console::Session>(nullptr, &m_transport, Console::Mode::kPlain,
                                                       true, "admin");
        m_session->Start();
        Console::Testing::Type(*m_session, "admin\nx\n");
        m_session->SetDebugMode(true);
        m_transport.Take();
        m_port.Take();
    }
    void TearDown() override {
        m_session.reset();
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    std::string Run(const std::string& line) {
        return Console::Testing::RunLine(*m_session, m_transport, line);
    }

    Morvane::Testing::FixedBoardQueries m_queries{6, 160};
    Options m_options;
    RecordingFieldPort m_port;
    BoardCtrl* m_board = nullptr;
    Console::Testing::FakeTransport m_transport;
    std::unique_ptr<Console::Session> m_session;
};

const char kSubCommands[] = "\n\nADRF6755 sub-commands\ninit - Initializes ADRF6755\nhelp - This\n";

TEST_F(AdrfConsole, Adrf6755InitialisesPerWordAndListsOnAnyOther) {
    m_port.Script(kRevision, {3, 3, 3, 3, 4});
    EXPECT_EQ(Run("tx adrf6755"), "ADRF6755 Revision: 3  Ref Clock: 10000000\n");
    EXPECT_EQ(Run("tx adrf6755 init init"), "Initializing ADRF6755!\nInitializing ADRF6755!\n");
    EXPECT_EQ(m_port.Take().size(), 64u);
    EXPECT_EQ(Run("tx adrf6755 init help init"),
              std::string("Initializing ADRF6755!\n") + kSubCommands);
    EXPECT_EQ(m_port.Take().size(), 32u);
    EXPECT_EQ(Run("tx adrf6755 INIT"), kSubCommands);
    EXPECT_EQ(Run("tx adrf6755 help"), kSubCommands);
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_EQ(Run("tx adrf6755"), "ADRF6755 Revision: 4  Ref Clock: 10000000\n");
}

TEST_F(AdrfConsole, AttenReadsTheRegisterOnly) {
    m_port.Script("/proc/fpga/adrf6755/attenuator", {0x38, 0x14, 0x25});
    EXPECT_EQ(Run("tx atten"), "Tx Atten 40\n");
    EXPECT_EQ(Run("tx atten"), "Tx Atten 20\n");
    EXPECT_EQ(Run("tx atten"), "Tx Atten 37\n");  // a skipped-group code as it reads
    EXPECT_EQ(Run("tx atten 12"),
              "Usage: tx atten \n(this command only supports to read Atten value)\n");
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(AdrfConsole, ThePowerControlsAttenuatorIsTheChips) {
    m_port.Script(kRevision, {3});
    EXPECT_EQ(Run("tx atten1 40"), "Tx Atten1 40\n");
    Writes writes = m_port.Take();
    ASSERT_EQ(writes.size(), 33u);  // the first use initialises the chip
    EXPECT_EQ(writes.back(), Reg("attenuator", 0x38));
    EXPECT_EQ(Run("tx atten1"), "Tx Atten1 40\n");
    // The command shows what the chip took.
    EXPECT_EQ(Run("tx atten1 64"), "Tx Atten1 47\n");
    EXPECT_EQ(m_port.Take(), Writes{Reg("attenuator", 0x3F)});
    EXPECT_EQ(Run("tx atten1"), "Tx Atten1 47\n");
}

TEST_F(AdrfConsole, BothCommandsWantTheCliAndDebugMode) {
    g_cli = 0;
    for (const char* line : {"tx atten", "tx atten 3", "tx adrf6755", "tx adrf6755 init"})
        EXPECT_EQ(Run(line), "Please Enable the CLI first\n") << line;
    EXPECT_TRUE(m_port.Take().empty());
    g_cli = 1;
    m_session->SetDebugMode(false);
    EXPECT_EQ(Run("tx adrf6755 init"), "% Unknown command: tx adrf6755 init\n");
    std::vector<std::string> list;
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command& command, void* arg) {
            if (path == "tx/atten" || path == "tx/adrf6755")
                static_cast<std::vector<std::string>*>(arg)->push_back(
                    path + ": " + command.m_help + " " + std::to_string(command.m_access) +
                    (command.m_debug_only ? " debug" : ""));
        },
        &list);
    EXPECT_EQ(list,
              (Lines{"tx/adrf6755: ADRF6755 commands 4 debug", "tx/atten: Tx Atten 4 debug"}));
}

// On a simulated Vorna root the board makes the modulator, which finds a
// revision-3 chip, locked.
TEST(AdrfOnBoard, ASimulatedVornaRootHasARevision3Chip) {
    Morvane::Testing::TempSysRoot root;
    Morvane::Testing::RecordedWaits waits;
    std::string error;
    ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), 160, 0x61234, &error)) << error;
    Morvane::Testing::FixedBoardQueries queries(6, 160);
    Morvane::SetBoardQueries(&queries);
    Morvane::InstallBoardDevices();
    Morvane::InstallTxChain();
    Options options;
    // The TDMA controller hands the modulator its reference; this board takes
    // neither, so an ODU reference of 50 MHz is forced to 10 MHz.
    options.SetValue("ODU", "odu_tx_clk_ref", "50");
    Morvane::MdmCtrl* mdm = Morvane::CreateVornaMdmCtrl(&options);
    ASSERT_NE(mdm, nullptr);
    EXPECT_TRUE(mdm->Init());
    BoardCtrl* board = mdm->Board();
    Morvane::Device* device = board->GetDevice(DEV_TX_ADRF6755);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(typeid(*device), typeid(Morvane::Adrf6755Device));
    Args::Word word{1155000000};
    EXPECT_TRUE(
        board->SendEvent(E_Event_ADRF_ProgramSynthesizer, DEV_TX_TXCTRL, DEV_TX_ADRF6755, &word));
    auto field = [&](const char* name) {
        std::ifstream in(root.Dir() + "/proc/fpga/adrf6755/" + name);
        std::string text;
        std::getline(in, text);
        return text;
    };
    EXPECT_EQ(field("integer-word2"), "57");
    EXPECT_EQ(field("fractional-word1"), "9");
    EXPECT_EQ(field("power-up-modulator"), "129");
    Args::Byte lock;
    EXPECT_TRUE(board->SendEvent(E_Event_AdrfLockStatus, DEV_TX_TXCTRL, DEV_TX_ADRF6755, &lock));
    EXPECT_EQ(lock.m_value, 1);
    mdm->Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::SetBoardQueries(nullptr);
}

}  // namespace

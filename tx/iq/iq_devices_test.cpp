#include "tx/iq/iq_devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/carrier/tx_chain_install.h"
#include "tx/ctrl/tx_ctrl_test_support.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Writes = std::vector<FieldWrite>;
namespace Args = EventArgs;

const std::string kTdma = "/proc/fpga/atdma/tx/";
const std::string kPci = "/proc/fpga/pcibrd/";
const std::string kBrd = "/proc/fpga/pci/brd-ctrl/";

struct Model {
    int family;
    int model;
};
const Model kModels[] = {{1, 104}, {4, 133}, {6, 160}};

class IqDevicesTest : public Testing::TxBoardTest {
  protected:
    void Start(int family, int model, bool scpc = false) {
        InstallTxChain();
        // The transmit controller stays a peer: it answers the CLI flag.
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &Testing::MakeTxPeer);
        if (scpc) m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        StartBoard(family, model);
        ASSERT_TRUE(m_board->ReloadDevices());
        ASSERT_TRUE(m_board->RegisterCommands());
        m_port.Take();
        TakeSeen();
    }
    void Stop() {
        m_sessions.clear();
        if (m_board) m_board->Release();
        m_board = nullptr;
        ConsoleClearCommands();
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_tdma");
    }
    bool Send(uint32_t destination, uint32_t event, void* argument) {
        return m_board->SendEvent(event, DEV_TX_TXCTRL, destination, argument);
    }
    bool SendWord(uint32_t destination, uint32_t event, uint32_t value) {
        Args::Word word{value};
        return Send(destination, event, &word);
    }
    uint32_t Ask(uint32_t destination, uint32_t event) {
        Args::Word word{0xDEAD};
        EXPECT_TRUE(Send(destination, event, &word)) << event;
        return word.m_value;
    }
};

TEST(IqPhaseWordTest, RateShareOfThePhaseClock) {
    EXPECT_EQ(PhaseWord(1000000, 28), 2485513u);
    EXPECT_EQ(PhaseWord(1000000, 24), 155344u);
    EXPECT_EQ(PhaseWord(0, 28), 0u);
    EXPECT_EQ(PhaseWord(108000000, 24), 1u << 24);
    // Past 32 bits it stays at the top rather than wrapping.
    EXPECT_EQ(PhaseWord(0xFFFFFFFFu, 28), 0xFFFFFFFFu);
}

TEST_F(IqDevicesTest, PhaseIncrementWordsGoToTheFamilyFields) {
    struct Case {
        int family;
        Writes plain;  // E_Event_SetInitPhaseInc of 1000000 (2485513 = 0x25ED09)
        Writes ssb;    // E_Event_SetInitPhaseIncForSSB (155344 = 0x25ED0)
        Writes program_ssb;
    } cases[] = {
        {1, {{kTdma + "sym-mod", 2485513}}, {{kTdma + "sym-mod", 155344}}, {}},
        {4,
         {{kBrd + "init-phase-inc/msb", 0x25}, {kBrd + "init-phase-inc/lsb", 0xED09}},
         {{kBrd + "init-phase-inc/msb", 0x2}, {kBrd + "init-phase-inc/lsb", 0x5ED0}},
         {}},
        {6,
         {{kTdma + "sym/mod-msb", 0x25}, {kTdma + "sym/mod-lsb", 0xED09}},
         {{kTdma + "sym/mod-msb", 0x2}, {kTdma + "sym/mod-lsb", 0x5ED0}},
         {{kBrd + "init-phase-inc/msb", 0x2}, {kBrd + "init-phase-inc/lsb", 0x5ED0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Start(c.family, kModels[c.family == 1 ? 0 : c.family == 4 ? 1 : 2].model);
        ASSERT_TRUE(SendWord(DEV_TX_IQPHASE, E_Event_SetInitPhaseInc, 1000000));
        EXPECT_EQ(m_port.Take(), c.plain);
        ASSERT_TRUE(SendWord(DEV_TX_IQPHASE, E_Event_SetInitPhaseIncForSSB, 1000000));
        EXPECT_EQ(m_port.Take(), c.ssb);
        {
            Testing::TraceCapture capture;
            ASSERT_TRUE(SendWord(DEV_TX_IQPHASE, E_Event_ProgramSSBIQ, 1000000));
            EXPECT_EQ(m_port.Take(), c.program_ssb);
            EXPECT_EQ(Testing::CountOf(capture.tagged(),
                                       "IQInitPhaseIncCtrl ProgramSSBIQ init_phase_word =00025ed0 "
                                       "::Symrate=1000000\n"),
                      1u);
        }
        // Accepted, and nothing written in any family.
        ASSERT_TRUE(SendWord(DEV_TX_IQPHASE, E_Event_ProgramIQ, 5));
        ASSERT_TRUE(SendWord(DEV_TX_IQPHASE, E_Event_SetIPI, 5));
        EXPECT_TRUE(m_port.Take().empty());
        EXPECT_FALSE(SendWord(DEV_TX_IQPHASE, E_Event_SetIDcOffset, 5));
        Stop();
    }
}

TEST_F(IqDevicesTest, DcOffsetsKeepTheFamilyMask) {
    struct Case {
        int family;
        bool scpc;
        Writes writes;  // I then Q, each 0x1234
    } cases[] = {
        // Yltra in TDMA through the RAM copies, each pushed; plain fields otherwise.
        {1,
         false,
         {{kPci + "dc-offset/i-ram", 0x234},
          {kPci + "ram-push", 1},
          {kPci + "dc-offset/q-ram", 0x234},
          {kPci + "ram-push", 1}}},
        {1, true, {{kPci + "dc-offset/i", 0x234}, {kPci + "dc-offset/q", 0x234}}},
        {4, false, {{kBrd + "dc-offset/i", 0x234}, {kBrd + "dc-offset/q", 0x234}}},
        {6, false, {{kBrd + "dc-offset/i", 0x1234}, {kBrd + "dc-offset/q", 0x1234}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << (c.scpc ? " scpc" : " tdma"));
        Start(c.family, kModels[c.family == 1 ? 0 : c.family == 4 ? 1 : 2].model, c.scpc);
        ASSERT_TRUE(SendWord(DEV_TX_IQOFFSET, E_Event_SetIDcOffset, 0x1234));
        ASSERT_TRUE(SendWord(DEV_TX_IQOFFSET, E_Event_SetQDcOffset, 0x1234));
        EXPECT_EQ(m_port.Take(), c.writes);
        // The getters read the plain fields, as read.
        const std::string dir = c.family == 1 ? kPci : kBrd;
        m_port.Script(dir + "dc-offset/i", {0x7777});
        m_port.Script(dir + "dc-offset/q", {0x8888});
        EXPECT_EQ(Ask(DEV_TX_IQOFFSET, E_Event_GetIDcOffset), 0x7777u);
        EXPECT_EQ(Ask(DEV_TX_IQOFFSET, E_Event_GetQDcOffset), 0x8888u);
        Stop();
    }
}

TEST_F(IqDevicesTest, PatternSelectionsAndYltraCwPattern) {
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.model);
        Start(m.family, m.model);
        const std::string dir = m.family == 1 ? kPci : kBrd;
        ASSERT_TRUE(SendWord(DEV_TX_IQPATTERN, E_Event_SetIPatternSel, 3));
        ASSERT_TRUE(SendWord(DEV_TX_IQPATTERN, E_Event_SetQPatternSel, 4));
        EXPECT_EQ(m_port.Take(),
                  (Writes{{dir + "iq-pattern-sel/i", 3}, {dir + "iq-pattern-sel/q", 4}}));
        EXPECT_EQ(Ask(DEV_TX_IQPATTERN, E_Event_GetIPatternSel), 3u);
        EXPECT_EQ(Ask(DEV_TX_IQPATTERN, E_Event_GetQPatternSel), 4u);
        Args::CwPattern cw{1, 1, 2044.9, -3.0};
        ASSERT_TRUE(Send(DEV_TX_IQPATTERN, E_Event_SetCWPttn, &cw));
        Writes cw_writes;
        if (m.family == 1)
            cw_writes = {{dir + "iq-pattern-sel/i", 1},
                         {dir + "iq-pattern-sel/q", 1},
                         {dir + "prog-dc-pattern/i", 2044},
                         {dir + "prog-dc-pattern/q", 0}};
        EXPECT_EQ(m_port.Take(), cw_writes);
        Stop();
    }
}

TEST_F(IqDevicesTest, DevicesExistOnlyForTheThreeFamilies) {
    InstallTxChain();
    for (uint32_t id : {DEV_TX_IQPHASE, DEV_TX_IQOFFSET, DEV_TX_IQPATTERN}) {
        for (uint32_t family : {1u, 4u, 6u, 2u}) {
            Device* device = BoardCtrl::GetDeviceCreator(id)(nullptr, id, family);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->Create(&m_options), family != 2) << id << " " << family;
            delete device;
        }
    }
}

TEST_F(IqDevicesTest, IqOffsetCommandTranscript) {
    struct Case {
        int family;
        int model;
        std::string q_field;
        std::string i_field;
        bool push;  // Yltra in TDMA pushes the RAM copy after each write
    } cases[] = {
        {4, 133, kBrd + "dc-offset/q", kBrd + "dc-offset/i", false},
        {6, 160, kBrd + "dc-offset/q", kBrd + "dc-offset/i", false},
        {1, 104, kPci + "dc-offset/q-ram", kPci + "dc-offset/i-ram", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Q then I, as the command writes them.
        auto set = [&c](uint32_t q, uint32_t i) {
            Writes writes{{c.q_field, q}};
            if (c.push) writes.push_back({kPci + "ram-push", 1});
            writes.push_back({c.i_field, i});
            if (c.push) writes.push_back({kPci + "ram-push", 1});
            return writes;
        };
        Start(c.family, c.model);
        LogIn();
        // Without CLI mode: a log line and no text.
        {
            Testing::TraceCapture capture;
            EXPECT_EQ(Run("tx iqoffset 5"), "");
            EXPECT_EQ(
                Testing::CountOf(capture.tagged(), "ProcessIQOffset: Enable CLI mode first\n"), 1u);
        }
        EXPECT_TRUE(m_port.Take().empty());
        Testing::TxAnswers().m_cli = 1;
        const std::string dir = c.family == 1 ? kPci : kBrd;
        m_port.Script(dir + "dc-offset/i", {0x0ABC});
        m_port.Script(dir + "dc-offset/q", {0x0DEF});
        struct Step {
            const char* line;
            std::string out;
            Writes writes;
        } steps[] = {
            {"tx iqoffset 1 2", "Usage: tx iqoffset <value>\n", {}},
            {"tx iqoffset 1 2 3", "Usage: tx iqoffset <value>\n", {}},
            {"tx iqoffset help", "Usage: tx iqoffset <value>\n", {}},
            // Q in the upper half shown, I in the lower.
            {"tx iqoffset", "Tx IQ Offset 0xDEF0ABC\n", {}},
            // I in the upper half typed, Q in the lower: Q gets only its half.
            {"tx iqoffset 0x00120034", "Tx IQOffset 0x120034\n", set(0x34, 0x12)},
            {"tx iqoffset 52", "Tx IQOffset 0x0034\n", set(0x34, 0)},
            {"tx iqoffset 0xFFFF03FF", "Tx IQOffset 0xFFFF03FF\n",
             set(0x3FF, c.family == 6   ? 0xFFFF
                        : c.family == 4 ? 0x3FF
                                        : 0xFFF)},
            // A word that does not parse sets 0.
            {"tx iqoffset zz", "Tx IQOffset 0x0000\n", set(0, 0)},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.line);
            EXPECT_EQ(Run(step.line), step.out);
            EXPECT_EQ(m_port.Take(), step.writes);
        }
        // Gone with its board, the device takes its command with it.
        m_board->Release();
        m_board = nullptr;
        EXPECT_EQ(Run("tx iqoffset").find("Tx IQ"), std::string::npos);
        Testing::TxAnswers().m_cli = 0;
        Stop();
    }
}

// Every IQ field each family writes exists in its simulated root.
TEST(IqDevicesSimRootTest, TheFieldsOfEveryModelAreThere) {
    Testing::TraceCapture quiet;
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.model);
        Testing::TempSysRoot root;
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(root.Dir(), m.model, 1, &error)) << error;
        std::vector<std::string> paths;
        if (m.family == 1) {
            paths = {kTdma + "sym-mod",          kPci + "dc-offset/i",
                     kPci + "dc-offset/q",       kPci + "dc-offset/i-ram",
                     kPci + "dc-offset/q-ram",   kPci + "ram-push",
                     kPci + "iq-pattern-sel/i",  kPci + "iq-pattern-sel/q",
                     kPci + "prog-dc-pattern/i", kPci + "prog-dc-pattern/q"};
        } else {
            paths = {kBrd + "init-phase-inc/msb", kBrd + "init-phase-inc/lsb",
                     kBrd + "dc-offset/i",        kBrd + "dc-offset/q",
                     kBrd + "iq-pattern-sel/i",   kBrd + "iq-pattern-sel/q"};
            if (m.family == 6) {
                paths.push_back(kTdma + "sym/mod-msb");
                paths.push_back(kTdma + "sym/mod-lsb");
            }
        }
        for (const std::string& path : paths)
            EXPECT_EQ(Testing::Slurp(root.Dir() + path), "0") << path;
    }
}

}  // namespace
}  // namespace Morvane

#include "oob/scpc/scpc_ucp_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "oob/scpc/scpc_rtn_remote.h"
#include "oob/testing/remote_fixture.h"

namespace Morvane::OOB {
namespace {

using Morvane::Testing::RecordingWritable;

const char* const kUsage = "Usage: scpc_ucp {on|off|toggle|enable|disable|phaseinc}\n";

class ScpcUcpConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(m_root.Dir() + "/tmp");
        ScpcRtnRemote::ResetScpcProcessValuesForTest();
        SetConsoleOutput(&m_console);
    }
    void TearDown() override {
        m_bench.reset();
        m_alone.reset();
        Remote::ResetProcessValuesForTest();
        SetConsoleOutput(nullptr);
        ConsoleClearCommands();
        ScpcRtnRemote::ResetScpcProcessValuesForTest();
    }

    // The layer on the remote bench, with its modem controller's facade.
    ScpcRtnRemote& OnBench() {
        Sim::HubSettings settings;
        settings.m_mode = Sim::HubSettings::kScpc;
        m_bench = std::make_unique<Bench>(settings, [](uint32_t* state, InNetworkTarget* target) {
            return std::make_unique<ScpcRtnRemote>(nullptr, nullptr, nullptr, state, target);
        });
        std::string error;
        EXPECT_TRUE(m_bench->Start(&error)) << error;
        return m_bench->GetLayer();
    }
    // A layer without hardware.
    ScpcRtnRemote& Alone() {
        m_alone = std::make_unique<ScpcRtnRemote>(nullptr, nullptr, nullptr, &m_state, nullptr);
        return *m_alone;
    }

    static std::string Run(ScpcRtnRemote* layer, std::vector<const char*> words) {
        RecordingWritable out;
        words.insert(words.begin(), "scpc_ucp");
        ScpcUcpCommand(layer, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    using Bench = Testing::RemoteFixture<ScpcRtnRemote>;
    Morvane::Testing::TempSysRoot m_root{"mrv_scpc_ucp"};
    RecordingWritable m_console;
    std::unique_ptr<Bench> m_bench;
    uint32_t m_state = 0;
    std::unique_ptr<ScpcRtnRemote> m_alone;
};

TEST_F(ScpcUcpConsoleTest, ThePrintFlagTogglesSilentlyAndOnOffSayIt) {
    ScpcRtnRemote& layer = Alone();
    struct Step {
        std::vector<const char*> words;
        std::string screen;
        bool print;
    };
    const Step steps[] = {
        {{}, kUsage, false},
        {{"help"}, kUsage, false},
        {{"On"}, kUsage, false},
        {{"toggle"}, "", true},
        {{"toggle"}, "", false},
        {{"toggle"}, "", true},
        // "on" says ON whatever the toggle did.
        {{"on"}, "Print UCP is: ON\r\n", true},
        {{"on", "extra"}, "Print UCP is: ON\r\n", true},
        {{"off"}, "Print UCP is: OFF\r\n", false},
        {{"toggled"}, kUsage, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.words.empty() ? "(none)" : step.words[0]);
        EXPECT_EQ(Run(&layer, step.words), step.screen);
        EXPECT_EQ(ScpcRtnRemote::GetUcpPrint(), step.print);
    }
    // The print flag is the process's, not the layer's.
    EXPECT_EQ(Run(nullptr, {"toggle"}), "");
    EXPECT_TRUE(ScpcRtnRemote::GetUcpPrint());
    EXPECT_TRUE(layer.IsUcpEnabled());
}

TEST_F(ScpcUcpConsoleTest, EnableAndDisableSwitchTheLayersCorrectionsUntilTheNextReload) {
    ScpcRtnRemote& layer = OnBench();
    EXPECT_EQ(Run(&layer, {"disable"}), "UCP Correction is disabled on remote\r\n");
    EXPECT_FALSE(layer.IsUcpEnabled());
    EXPECT_EQ(Run(&layer, {"disable"}), "UCP Correction is disabled on remote\r\n");
    EXPECT_FALSE(layer.IsUcpEnabled());
    EXPECT_EQ(Run(&layer, {"Enable"}), kUsage);
    EXPECT_FALSE(layer.IsUcpEnabled());
    EXPECT_EQ(Run(&layer, {"enable"}), "UCP Correction is enabled on remote\r\n");
    EXPECT_TRUE(layer.IsUcpEnabled());
    EXPECT_FALSE(ScpcRtnRemote::GetUcpPrint());

    // The options decide again at a reload.
    EXPECT_EQ(Run(&layer, {"disable"}), "UCP Correction is disabled on remote\r\n");
    Options options;
    EXPECT_TRUE(layer.Reload(&options));
    EXPECT_TRUE(layer.IsUcpEnabled());

    // Without a layer there is nothing to switch.
    EXPECT_EQ(Run(nullptr, {"disable"}), kUsage);
    EXPECT_EQ(Run(nullptr, {"phaseinc"}), kUsage);
}

TEST_F(ScpcUcpConsoleTest, PhaseincShowsTheModemControllersTwoAnswers) {
    ScpcRtnRemote& layer = OnBench();
    m_bench->TxCtrl().m_ref_lo = -10750000;
    m_bench->TxCtrl().m_ucp_phase_inc = 1234.5;
    EXPECT_EQ(Run(&layer, {"phaseinc"}),
              "First LFO applied to the tuner          : -10750000 Hz\n"
              "Cumulative FO correction (LFO_FO+UCP_FO): 1234.500000 Hz\n");
    m_bench->TxCtrl().m_ref_lo = 9750000;
    m_bench->TxCtrl().m_ucp_phase_inc = -0.25;
    EXPECT_EQ(Run(&layer, {"phaseinc", "now"}),
              "First LFO applied to the tuner          : 9750000 Hz\n"
              "Cumulative FO correction (LFO_FO+UCP_FO): -0.250000 Hz\n");

    // Without a modem controller both read as nothing.
    EXPECT_EQ(Run(&Alone(), {"phaseinc"}),
              "First LFO applied to the tuner          : 0 Hz\n"
              "Cumulative FO correction (LFO_FO+UCP_FO): 0.000000 Hz\n");
}

TEST_F(ScpcUcpConsoleTest, RegistrationAndAHelpRequest) {
    ScpcRtnRemote& layer = Alone();
    ConsoleClearCommands();
    ASSERT_TRUE(RegisterScpcUcpCommand(&layer));
    const Console::CommandNode* node = Console::GlobalCommandTree().Root().Child("scpc_ucp");
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->HasCommand());
    EXPECT_EQ(node->GetCommand().m_access, 0xEFFFFFFEu);
    EXPECT_FALSE(node->GetCommand().m_debug_only);
    EXPECT_EQ(node->GetCommand().m_context, &layer);
    EXPECT_EQ(node->GetCommand().m_help,
              "SCPC UCP control - printing on, off or toggle; \n\t\t\t\tUCP adjustment enable, "
              "disable; \n\t\t\t\tPrints cumulative FO correction");

    RecordingWritable out;
    const char* words[] = {"scpc_ucp", "disable"};
    EXPECT_EQ(ScpcUcpCommand(&layer, &out, -1, words), 0);
    EXPECT_EQ(out.Take(), "");
    EXPECT_TRUE(layer.IsUcpEnabled());
}

}  // namespace
}  // namespace Morvane::OOB

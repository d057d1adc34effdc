#include "tx/ctrl/tx_ctrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/inhibit/tx_inhibit.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/ctrl/tx_config.h"
#include "tx/ctrl/tx_ctrl_test_support.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Writes = std::vector<FieldWrite>;
namespace Args = EventArgs;

// A controller of either upstream mode whose fields a test sets.
class TestTxCtrl : public TxCtrl {
  public:
    TestTxCtrl(BoardCtrl* owner, uint32_t mode) : TxCtrl(owner, DEV_TX_TXCTRL), m_mode(mode) {}
    uint32_t GetMode() override { return m_mode; }

    using TxCtrl::m_chip_rate;
    using TxCtrl::m_cli;
    using TxCtrl::m_cw;
    using TxCtrl::m_fec_code;
    using TxCtrl::m_freq_power_init_done;
    using TxCtrl::m_mobile_mute;
    using TxCtrl::m_modulation;
    using TxCtrl::m_offline;
    using TxCtrl::m_pn;
    using TxCtrl::m_spreading_factor;
    using TxCtrl::m_ss_enabled;
    using TxCtrl::m_symbol_rate;
    using TxCtrl::m_tx_frequency;

    uint32_t m_mode;
};

class TxCtrlTest : public Testing::TxBoardTest {
  protected:
    void Make(uint32_t mode, int family = 1, int model = 104) {
        StartBoard(family, model);
        m_ctrl = std::make_unique<TestTxCtrl>(m_board, mode);
        if (family == 1) m_config = std::make_unique<YltraTxConfig>(mode);
        if (family == 4) m_config = std::make_unique<KelvraTxConfig>(mode);
        if (family == 6) m_config = std::make_unique<VornaTxConfig>(mode);
        m_ctrl->SetConfig(m_config.get());
        ASSERT_TRUE(m_ctrl->RegisterEvents());
    }
    void TearDown() override {
        m_ctrl.reset();
        TxInhibitResetForTest();
        TxBoardTest::TearDown();
    }
    uint32_t Word(uint32_t event) {
        Args::Word word{0xDEAD};
        EXPECT_TRUE(m_ctrl->HandleEvent(event, &word)) << event;
        return word.m_value;
    }
    uint32_t Byte(uint32_t event) {
        Args::Byte byte{0xEE};
        EXPECT_TRUE(m_ctrl->HandleEvent(event, &byte)) << event;
        return byte.m_value;
    }

    std::unique_ptr<TestTxCtrl> m_ctrl;
    std::unique_ptr<TxConfig> m_config;
};

TEST_F(TxCtrlTest, ConstructionValues) {
    Make(TxCtrl::kModeTdma);
    EXPECT_EQ(Word(E_Event_GetTxFreq), 950000000u);
    EXPECT_EQ(Byte(E_Event_IsFreqPwrInitDone), 1u);
    EXPECT_STREQ(m_ctrl->GetName(), "TX_DEVICE");
    for (uint32_t event : {E_Event_GetTxSR, E_Event_GetSpreadFac, E_Event_GetModScpc,
                           E_Event_GetMismatchedBTPCnt, E_Event_GetMsBTPCnt})
        EXPECT_EQ(Word(event), 0u) << event;
    for (uint32_t event : {E_Event_GetSSEnabled, E_Event_GetTxCLIEna, E_Event_GetTxMobileMuteEna,
                           E_Event_GetTxCLIMobileMuteEna, E_Event_IsSetCW, E_Event_IsSetPN,
                           E_Event_GetTxEnCmdStatus, E_Event_IsOfflineCommandEnabled})
        EXPECT_EQ(Byte(event), 0u) << event;
    EXPECT_FALSE(m_ctrl->IsToneSettling());
    EXPECT_FALSE(m_ctrl->IsSsbOn());
    EXPECT_EQ(m_ctrl->GetGroundDelay(), 0u);
    EXPECT_EQ(m_ctrl->GetMaxLowBandPassFreq(), 0u);
    EXPECT_TRUE(m_ctrl->SubscribeEvents());
}

// Each of the 25 codes is answered from the field it names; others are refused.
TEST_F(TxCtrlTest, EventsAnswerTheirFields) {
    Make(TxCtrl::kModeTdma);
    m_ctrl->m_symbol_rate = 757396;
    m_ctrl->m_fec_code = 5;
    m_ctrl->m_modulation = 1;
    m_ctrl->m_tx_frequency = 1450000000;
    m_ctrl->m_spreading_factor = 4;
    m_ctrl->m_ss_enabled = true;
    m_ctrl->m_cw = true;
    m_ctrl->m_pn = true;
    m_ctrl->m_offline = true;
    m_ctrl->m_freq_power_init_done = false;
    m_ctrl->SetTxEnCmdStatus(3);
    struct {
        uint32_t event;
        uint32_t value;
    } words[] = {
        {E_Event_GetTxSR, 757396}, {E_Event_TxGetBitRate, 999999}, {E_Event_GetTxFreq, 1450000000},
        {E_Event_GetSpreadFac, 4}, {E_Event_GetModScpc, 1},
    };
    for (const auto& c : words) EXPECT_EQ(Word(c.event), c.value) << c.event;
    struct {
        uint32_t event;
        uint32_t value;
    } bytes[] = {
        {E_Event_GetSSEnabled, 1},
        {E_Event_IsSetCW, 1},
        {E_Event_IsSetPN, 1},
        {E_Event_GetTxEnCmdStatus, 3},
        {E_Event_IsOfflineCommandEnabled, 1},
        {E_Event_IsFreqPwrInitDone, 0},
    };
    for (const auto& c : bytes) EXPECT_EQ(Byte(c.event), c.value) << c.event;

    // The CLI and mobile mute flags, set by event; the combined answer also
    // counts an active Tx inhibit request.
    Args::Byte on{1};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetTxCLIEna, &on));
    EXPECT_EQ(Byte(E_Event_GetTxCLIEna), 1u);
    EXPECT_EQ(Byte(E_Event_GetTxCLIMobileMuteEna), 1u);
    Args::Byte off{0};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetTxCLIEna, &off));
    EXPECT_EQ(Byte(E_Event_GetTxCLIMobileMuteEna), 0u);
    uint32_t bit = TxInhibitAlloc("gps");
    TxInhibitSet(true, bit);
    EXPECT_EQ(Byte(E_Event_GetTxCLIMobileMuteEna), 1u);
    TxInhibitSet(false, bit);
    EXPECT_EQ(Byte(E_Event_GetTxCLIMobileMuteEna), 0u);

    // The timer manager goes in and comes back.
    Testing::TestTimerManager manager;
    Args::TimerManager set{&manager};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetMgr, &set));
    Args::TimerManager get;
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_GetMgr, &get));
    EXPECT_EQ(get.m_manager, &manager);

    EXPECT_FALSE(m_ctrl->HandleEvent(E_Event_GetPwr, &on));
    EXPECT_FALSE(m_ctrl->HandleEvent(E_Event_TxOn, nullptr));
}

// The mobile mute and the watchdog both drive the modulator's mute field.
TEST_F(TxCtrlTest, MobileMuteAndWatchdogWriteTheMute) {
    Make(TxCtrl::kModeTdma, 4, 133);
    Args::Byte on{1};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetTxMobileMuteEna, &on));
    EXPECT_EQ(Byte(E_Event_GetTxMobileMuteEna), 1u);
    EXPECT_EQ(Byte(E_Event_GetTxCLIMobileMuteEna), 1u);
    Args::UShort kick{0};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_WatchdogKick, &kick));
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/fpga/atdma/tx/genctrl/tx-mute", 1},
                                     {"/proc/fpga/atdma/tx/genctrl/tx-mute", 0}}));
}

TEST_F(TxCtrlTest, RatesConvertOverTheFecCode) {
    Make(TxCtrl::kModeTdma);
    struct Case {
        uint16_t fec;
        uint32_t modulation;
        uint32_t bit_rate;
        uint32_t symbol_rate;
        uint32_t bit_rate_back;
    } cases[] = {
        // TPC n 1024, k 676, QPSK: 1000000 x 1024 / 2 / 676 = 757396.2.
        {5, 1, 1000000, 757396, 999999},
        // n 4096, k 3249, BPSK.
        {15, 0, 3249000, 4096000, 3249000},
        // ATDMA types take their code rate: 1/2 QPSK and 1/3 BPSK.
        {24, 1, 1000000, 1000000, 1000000},
        {23, 0, 1000000, 3000000, 1000000},
        // 7/8 8PSK.
        {30, 2, 2625000, 1000000, 2625000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fec);
        m_ctrl->m_fec_code = c.fec;
        m_ctrl->m_modulation = c.modulation;
        EXPECT_EQ(m_ctrl->SymbolRateFromBitRate(c.bit_rate), c.symbol_rate);
        EXPECT_EQ(m_ctrl->BitRateFromSymbolRate(c.symbol_rate), c.bit_rate_back);
    }
    // A rate past the 32-bit range saturates rather than wrapping.
    m_ctrl->m_fec_code = 23;
    m_ctrl->m_modulation = 0;
    EXPECT_EQ(m_ctrl->SymbolRateFromBitRate(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST_F(TxCtrlTest, BtpCountsAccumulateAcrossWrapsAndReset) {
    Make(TxCtrl::kModeTdma);
    const std::string missed = "/proc/fpga/pci/btp/missed-cnt";
    // Mismatched in the high half, missed in the low half.
    m_port.Script(missed, {(1u << 16) | 65520, (2u << 16) | 5, (1u << 16) | 3});
    EXPECT_EQ(Word(E_Event_GetMismatchedBTPCnt), 1u);
    EXPECT_EQ(Word(E_Event_GetMsBTPCnt), 65520u);
    // A full 16-bit wrap: 65520 to 5 is 21 counts, 1 to 2 one.
    EXPECT_EQ(Word(E_Event_GetMismatchedBTPCnt), 2u);
    EXPECT_EQ(Word(E_Event_GetMsBTPCnt), 65541u);
    // The mismatched counter wrapping all the way round (2 to 1) is 65535.
    EXPECT_EQ(Word(E_Event_GetMismatchedBTPCnt), 65537u);
    EXPECT_EQ(Word(E_Event_GetMsBTPCnt), 65541u + 65534u);

    // Without a refresh, in the first and third words.
    Args::BtpCounts counts;
    counts.m_unused = 77;
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_MsdBTPCount, &counts));
    EXPECT_EQ(counts.m_missed, 65541u + 65534u);
    EXPECT_EQ(counts.m_unused, 77u);
    EXPECT_EQ(counts.m_mismatched, 65537u);

    m_port.Take();
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_ResetBTPCount, nullptr));
    EXPECT_EQ(m_port.Take(), (Writes{{missed, 0}}));
    m_port.Script(missed, {(3u << 16) | 4});
    EXPECT_EQ(Word(E_Event_GetMismatchedBTPCnt), 3u);
    EXPECT_EQ(Word(E_Event_GetMsBTPCnt), 4u);
}

TEST_F(TxCtrlTest, ExpectedSequenceNumberKeepsItsFileAndRetriesAMissingOne) {
    Testing::TempSysRoot root;
    ASSERT_FALSE(root.Dir().empty());
    Make(TxCtrl::kModeTdma);
    const std::string path = root.Dir() + "/proc/fpga/pci/btp/expected-seq-num";
    auto ask = [this] {
        Args::Word reply{0xBEEF1234};
        EXPECT_TRUE(m_ctrl->HandleEvent(E_Event_GetFwBTPSeqNum, &reply));
        return reply.m_value;
    };
    {
        Testing::TraceCapture capture;
        EXPECT_EQ(ask(), 0u);
        EXPECT_EQ(ask(), 0u);
        EXPECT_EQ(Testing::CountOf(capture.tagged(), "Couldnt open btp/expected-seq-num\n"), 2u);
    }
    std::filesystem::create_directories(root.Dir() + "/proc/fpga/pci/btp");
    Testing::Put(path, "1234\n");
    EXPECT_EQ(ask(), 1234u);
    // Read from the start again each time, through the same descriptor: the
    // file replaced in place is seen, and its name gone changes nothing.
    EXPECT_EQ(ask(), 1234u);
    {
        FILE* file = fopen(path.c_str(), "r+");
        ASSERT_NE(file, nullptr);
        fputs("70001\n", file);
        fclose(file);
    }
    EXPECT_EQ(ask(), 70001u & 0xFFFF);
    std::filesystem::remove(path);
    EXPECT_EQ(ask(), 70001u & 0xFFFF);
}

TEST_F(TxCtrlTest, TxStatePrintsTheBtpLinesOnlyOnTdma) {
    for (uint32_t mode : {TxCtrl::kModeTdma, TxCtrl::kModeScpc}) {
        SCOPED_TRACE(mode);
        Make(mode);
        Testing::TxAnswers().m_demod_locked = mode == TxCtrl::kModeTdma;
        Testing::TxAnswers().m_btp_unavailable = 9;
        m_port.Script("/proc/fpga/pci/btp/missed-cnt", {(4u << 16) | 2});
        Testing::RecordingWritable out;
        Args::ConsoleRequest request{0, &out};
        ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_ProcessTxState, &request));
        EXPECT_EQ(request.m_flag, 1u);
        if (mode == TxCtrl::kModeTdma) {
            // The missed count is shown before the refresh, the mismatched after.
            EXPECT_EQ(out.m_text,
                      "Demod Status\t\t: Locked\n"
                      "NCR Status\t\t: Unlocked\n"
                      "Missed BTP Count\t: 0\n"
                      "Mismatched BTP Count\t: 4\n"
                      "BTP Seq-Num UnAvailable\t: 9\n");
        } else {
            EXPECT_EQ(out.m_text,
                      "Demod Status\t\t: Unlocked\n"
                      "NCR Status\t\t: Unlocked\n");
        }
        m_ctrl.reset();
        m_board->Release();
        m_board = nullptr;
    }
}

TEST_F(TxCtrlTest, BackplaneStartOfFrameGoesOffInOrder) {
    Make(TxCtrl::kModeScpc);
    m_ctrl->DisableSofBackplane();
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/cpld/backplane/sof-in-en", 0},
                                     {"/proc/cpld/backplane/sof1-out-en", 0},
                                     {"/proc/cpld/backplane/bp-sof-en", 0}}));
}

TEST_F(TxCtrlTest, TimerRunsEvery100MsWithTheBaseLine) {
    Make(TxCtrl::kModeTdma);
    Testing::TestTimerManager manager;
    m_ctrl->SetManager(&manager);
    EXPECT_TRUE(m_ctrl->ActivateTimer());
    EXPECT_TRUE(m_ctrl->IsActive());
    EXPECT_EQ(m_ctrl->m_interval, 100u);
    Testing::TraceCapture capture;
    m_ctrl->OnTimeout(0);
    EXPECT_EQ(
        Testing::CountOf(capture.tagged(), "Give this function (TxCtrl::OnTimeout)some body\n"),
        1u);
    m_ctrl->Deactivate();
}

const char kEnableText[] =
    " Warning: Remote will not listen to timeplans when in tx cli enable mode.\n"
    " This mode is intended for commissioning of remotes.\n"
    " Tx Power    =  -3.50 dbm\n"
    " Tx Frequency = 1450.5000 MHz\n"
    " Tx Symrate = 757396 sym/s\n"
    " Tx mod : 8PSK\r\n"
    " Before executing tx cw or tx pn please ensure the proper settings are chosen by using "
    "console commands.\n"
    " Tx CLI\t: Enabled\n";

TEST_F(TxCtrlTest, CliCommandTranscript) {
    struct Step {
        const char* line;
        std::string out;
        std::vector<std::string> seen;
        Writes writes;
    };
    const std::string pn = "/proc/fpga/atdma/tx/genctrl/pn-modulation";
    for (int model : {104, 132}) {
        SCOPED_TRACE(model);
        Make(TxCtrl::kModeTdma, 1, model);
        ASSERT_TRUE(m_ctrl->RegisterCommands());
        LogIn();
        m_ctrl->m_tx_frequency = 1450500000;
        m_ctrl->m_symbol_rate = 757396;
        m_port.Script(pn, {2});
        std::vector<std::string> gating_on, gating_off;
        Writes ifl;
        if (model == 132) {
            gating_on = {"354 to 23: 1"};
            gating_off = {"354 to 23: 0"};
            ifl = {{"/proc/fpga/pcibrd/common-control/tx-ifl-pwr-ena-reg", 0}};
        }
        std::vector<std::string> disable_seen = gating_off;
        for (const char* line :
             {"21 to 31: -", "23 to 31: -", "445 to 31: -", "168 to 31: -35.00 1"})
            disable_seen.push_back(line);
        const Step steps[] = {
            {"tx cli", " Tx CLI\t: Disabled\n", {}, {}},
            {"tx cli on", "Usage: tx-cli enable|disable\n Tx CLI\t: Disabled\n", {}, {}},
            {"tx cli enable", kEnableText, gating_on, ifl},
            {"tx cli", " Tx CLI\t: Enabled\n", {}, {}},
            {"tx cli disable", " Tx CLI\t: Disabled\n", disable_seen, ifl},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.line);
            EXPECT_EQ(Run(step.line), step.out);
            std::vector<std::string> seen = TakeSeen();
            // The power asked of the controller's own device is answered, not logged.
            EXPECT_EQ(seen, step.seen);
            EXPECT_EQ(m_port.Take(), step.writes);
        }
        // Gone, the controller takes its command with it.
        m_ctrl.reset();
        EXPECT_EQ(Run("tx cli").find("Tx CLI"), std::string::npos);
        m_sessions.clear();
        m_board->Release();
        m_board = nullptr;
        ConsoleClearCommands();
    }
}

// On a simulated root the sequence text, the counters and the backplane
// enables are there: nothing fails, and what is written reads back.
TEST(TxCtrlSimRootTest, TheFieldsOfEveryModelAreThere) {
    Testing::TraceCapture quiet;
    for (int model : {104, 133, 160}) {
        SCOPED_TRACE(model);
        Testing::TempSysRoot root;
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(root.Dir(), model, 1, &error)) << error;
        EXPECT_EQ(Testing::Slurp(root.Dir() + "/proc/fpga/pci/btp/expected-seq-num"), "0\n");
        TestTxCtrl ctrl(nullptr, TxCtrl::kModeTdma);
        ctrl.RegisterEvents();
        Testing::Put(root.Dir() + "/proc/fpga/pci/btp/expected-seq-num", "4660\n");
        EXPECT_EQ(ctrl.GetExpectedBtpSeqNum(), 4660u);
        Testing::Put(root.Dir() + "/proc/fpga/pci/btp/missed-cnt", "131075");
        ctrl.RefreshBtpCounts();
        EXPECT_EQ(ctrl.GetMissedBtpCount(), 3u);
        EXPECT_EQ(ctrl.GetMismatchedBtpCount(), 2u);
        ASSERT_TRUE(ctrl.HandleEvent(E_Event_ResetBTPCount, nullptr));
        EXPECT_EQ(Testing::Slurp(root.Dir() + "/proc/fpga/pci/btp/missed-cnt"), "0");
        for (const char* name : {"sof-in-en", "sof1-out-en", "bp-sof-en"})
            Testing::Put(root.Dir() + "/proc/cpld/backplane/" + name, "1");
        ctrl.DisableSofBackplane();
        for (const char* name : {"sof-in-en", "sof1-out-en", "bp-sof-en"})
            EXPECT_EQ(Testing::Slurp(root.Dir() + "/proc/cpld/backplane/" + name), "0") << name;
    }
}

}  // namespace
}  // namespace Morvane

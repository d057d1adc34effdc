#include <gtest/gtest.h>

#include <algorithm>

#include "board/event_mgr.h"
#include "foundation/testing/test_support.h"
#include "tx/tdma/tdma_family_test_support.h"

namespace Morvane {
namespace {

using Testing::Answers;
using Testing::Log;

const std::string kTx = "/proc/fpga/atdma/tx/";
const std::string kBrd = "/proc/fpga/pci/brd-ctrl/";
const std::string kBurstOff = kTx + "general-control/burst-enable=0";
const std::string kBurstOn = kTx + "general-control/burst-enable=1";
const std::string kModOff = kBrd + "common-control/mod-enb-l=0";
const std::string kModOn = kBrd + "common-control/mod-enb-l=1";

Log BandSelect(int hi, int lo, int debug) {
    return {kBrd + "band-sel/hi=" + std::to_string(hi), kBrd + "band-sel/lo=" + std::to_string(lo),
            kBrd + "band-sel/dbg-en=" + std::to_string(debug)};
}

Log Join(std::initializer_list<Log> parts) {
    Log all;
    for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class VornaTdmaTest : public Testing::TdmaFamilyTest<VornaTdmaTxCtrl, VornaTxConfig> {
  protected:
    void MakeVorna() {
        Set("MODEM_PARAMETERS", "tx_freq", "1300000000");
        Set("MODEM_PARAMETERS", "tx_power_in_dbm", "-10");
        Set("MODEM_PARAMETERS", "tx_band_select_cutoff", "1350");
        Answers().m_i = 5;
        Answers().m_q = 6;
        Make(6, 150);
        Reload();
        Take();
    }
    void SetSymbolRate(uint32_t rate) {
        EventArgs::Word word{rate};
        Event(E_Event_SetSymbolRate, &word);
    }
};

TEST_F(VornaTdmaTest, ReloadTakesTheReferenceTheBoardCanUse) {
    struct Case {
        const char* odu;
        uint8_t ten, fifty;
        const char* error;
        uint32_t reference;
        const char* select;  // the reference field set
    };
    const Case cases[] = {
        {"10", 1, 1, nullptr, 10000000, "/proc/cpld/tx/ref-10-on"},
        {"50", 1, 1, nullptr, 50000000, "/proc/cpld/tx/ref-50-on"},
        {"50", 1, 0, "Error 50M clock is not supported, forcing to 10M\n", 10000000,
         "/proc/cpld/tx/ref-10-on"},
        {"10", 0, 1, "Error 10M clock is not supported, forcing to 50M\n", 50000000,
         "/proc/cpld/tx/ref-50-on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.odu << " ten " << int(c.ten) << " fifty " << int(c.fifty));
        TearDown();
        SetUp();
        Set("ODU", "odu_tx_clk_ref", c.odu);
        Answers().m_ten_capable = c.ten;
        Answers().m_fifty_capable = c.fifty;
        Make(6, 150);
        Testing::TraceCapture capture;
        ASSERT_TRUE(m_ctrl->Reload(&m_options));
        EXPECT_EQ(capture.Count(0, c.error ? c.error : ""), c.error ? 1 : 0);
        EXPECT_EQ(m_ctrl->GetRefClock(), c.reference);
        Log log = Take();
        std::string hz = std::to_string(c.reference);
        auto start = std::find(log.begin(), log.end(), std::string(c.select) + "=1");
        ASSERT_NE(start, log.end());
        // The reference and the modulator's reset follow in this order.
        Log expected = Join({{std::string(c.select) + "=1"},
                             {"ADRF_SetTxRefClk>30 " + hz, "Odu_SetTxRefClock>16 " + hz,
                              "LFC_SetTxRefClock>21 " + hz, kBurstOff, kModOff},
                             BandSelect(0, 0, 0),
                             {"ADRF_Init>30"},
                             BandSelect(1, 0, 0),
                             {kBurstOn, kModOn, "ADRF_ProgramSynthesizer>30 950000000"}});
        Log got(start, start + std::min<size_t>(expected.size(), log.end() - start));
        EXPECT_EQ(got, expected);
    }
}

TEST_F(VornaTdmaTest, AnUnchangedReferenceIsLeftAlone) {
    MakeVorna();
    Reload();
    Log log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ADRF_Init>30"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "LFC_SetTxRefClock>21 10000000"), 0);
    m_ctrl->SetTxRefClock(10000000);
    EXPECT_EQ(Take(), Log{});
}

TEST_F(VornaTdmaTest, FrameAndCutoffFromTheReload) {
    struct Case {
        const char* option;
        uint32_t cutoff;
    };
    // The board answers 1400 MHz; only a plain number of MHz replaces it.
    const Case cases[] = {{"1350", 1350000000}, {nullptr, 1400000000}, {"abc", 1400000000},
                          {"", 1400000000},     {"-5", 1400000000},    {"5000", 1400000000},
                          {"4294", 4294000000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "absent");
        TearDown();
        SetUp();
        Set("TIMEPLAN", "frame_duration", "1000000");
        Set("MODEM_PARAMETERS", "spi_clock_divider", "7");
        if (c.option) Set("MODEM_PARAMETERS", "tx_band_select_cutoff", c.option);
        Answers().m_cutoff_default = 1400000000;
        Make(6, 150);
        Reload();
        EXPECT_EQ(m_ctrl->m_band_select_cutoff, c.cutoff);
        // The board's frame of 125 ms, whatever the time plan says.
        EXPECT_EQ(m_ctrl->m_frame_duration, 3375000u);
        EventArgs::Word frame_ms{0};
        Event(E_Event_GetFrameLengthMs, &frame_ms);
        EXPECT_EQ(frame_ms.m_value, 125u);
        EXPECT_EQ(m_ctrl->m_spi_clk_divider, 7u);
    }
}

TEST_F(VornaTdmaTest, ApplyTxSettingsWritesAndSendsInOrder) {
    MakeVorna();
    m_ctrl->ApplyTxSettings();
    Log head = {kTx + "genctrl/ctrl-mute=1",
                "ProgramFixedDDS>22 630348",
                "SetInitPhaseInc>18 630348",
                kTx + "general-control/scram-enable=1",
                "CptCarrierSupp>1 1300000000",
                "SetIDcOffset>19 5",
                "SetQDcOffset>19 6",
                kBrd + "predistortor-a=0",
                kBrd + "predistortor-b=16384",
                kTx + "genctrl/spec-inv=0",
                "ProgramPower>24 -10.00 1300000000 mode 0 band 0 mod 1",
                kTx + "KA2-data=2146959360",
                kBrd + "spi-clk-divider=4",
                kBurstOff,
                kModOff};
    Log synth = {"ADRF_ProgramSynthesizer>30 1300000000", "wait 250us"};
    Log tail = {kBurstOn, kModOn, kBrd + "predistortor-a=0", kBrd + "predistortor-b=16384"};
    EXPECT_EQ(Take(), Join({head, BandSelect(0, 0, 0), synth, tail}));

    // In CLI mode the band select follows the cutoff.
    m_ctrl->m_cli = true;
    EventArgs::Word frequency{1400000000};
    Event(E_Event_SetTxFreq, &frequency);
    Log log = Take();
    auto wait = std::find(log.begin(), log.end(), "wait 250us");
    ASSERT_NE(wait, log.end());
    EXPECT_EQ(Log(wait + 1, wait + 4), BandSelect(1, 0, 1));
}

TEST_F(VornaTdmaTest, MedianRuleKeepsThePredistortorStep) {
    MakeVorna();
    EventArgs::Word median{1315000000};
    Event(E_Event_SetMedianFreq, &median);
    EXPECT_EQ(Take(), Log{});
    median.m_value = 1330000000;
    Event(E_Event_SetMedianFreq, &median);
    EXPECT_EQ(Take(), (Log{"CptCarrierSupp>1 1300000000", "SetIDcOffset>19 5", "SetQDcOffset>19 6",
                           kBrd + "predistortor-a=0", kBrd + "predistortor-b=16384"}));
}

TEST_F(VornaTdmaTest, CwRestoresTheModulationAndFollowsTheBand) {
    MakeVorna();
    m_ctrl->SetCw();
    EXPECT_EQ(Take(), Join({{kBurstOff, kModOff, kBrd + "predistortor-a=0",
                             kBrd + "predistortor-b=16384", "SetIDcOffset>19 0",
                             "SetQDcOffset>19 0", "SetIPatternSel>20 1", "SetQPatternSel>20 1"},
                            BandSelect(0, 1, 1),
                            {kBrd + "common-control/force-tx-en=1", kBurstOn, kModOn,
                             "ProgramPower>24 -10.00 1300000000 mode 0 band 0 mod 11"}}));
    EXPECT_EQ(m_ctrl->m_modulation, 11u);
    m_ctrl->UnsetCw();
    EXPECT_EQ(m_ctrl->m_modulation, 1u);
    EXPECT_EQ(Take(), Join({{kBurstOff, kModOff, kBrd + "predistortor-a=0",
                             kBrd + "predistortor-b=16384", "SetIDcOffset>19 0",
                             "SetQDcOffset>19 0", "SetIPatternSel>20 0", "SetQPatternSel>20 0"},
                            BandSelect(0, 1, 0),
                            {kBrd + "common-control/force-tx-en=0", kBurstOn, kModOn,
                             "ProgramPower>24 -10.00 1300000000 mode 0 band 0 mod 1"}}));
    // Above the cutoff the high band is selected.
    m_ctrl->m_tx_frequency = 1350000000;
    m_ctrl->SetCw();
    Log log = Take();
    auto hi = std::find(log.begin(), log.end(), kBrd + "band-sel/hi=1");
    EXPECT_NE(hi, log.end());
}

TEST_F(VornaTdmaTest, PnAndSsbTones) {
    MakeVorna();
    m_ctrl->EnablePnMode();
    EXPECT_EQ(
        Take(),
        Join({{kBurstOff, kModOff, kTx + "genctrl/ctrl-mute=0", kTx + "genctrl/ins-uncoded-en=1"},
              BandSelect(0, 1, 1),
              {kBrd + "common-control/force-tx-en=1", kBurstOn, kModOn}}));
    m_ctrl->DisablePnMode();
    EXPECT_EQ(
        Take(),
        Join({{kBurstOff, kModOff, kTx + "genctrl/ctrl-mute=1", kTx + "genctrl/ins-uncoded-en=0"},
              BandSelect(0, 1, 0),
              {kBrd + "common-control/force-tx-en=0", kBurstOn, kModOn}}));
    m_ctrl->SetSsbPattern(true);
    Log ssb = {kBurstOff,
               kModOff,
               "ProgramSSBIQ>18 630348",
               "ProgramPower>24 -10.00 1300000000 mode 0 band 0 mod 6",
               "SetIPatternSel>20 2",
               "SetQPatternSel>20 3",
               kBrd + "common-control/force-tx-en=1",
               kBurstOn,
               kModOn};
    EXPECT_EQ(Take(), ssb);
    EXPECT_EQ(m_ctrl->m_modulation, 1u);
    // A new symbol rate brings the pattern back with the sideband it had.
    SetSymbolRate(1000000);
    Log again = Join({{"SetInitPhaseInc>18 1000000"}, ssb});
    again[3] = "ProgramSSBIQ>18 1000000";
    EXPECT_EQ(Take(), again);
    m_ctrl->UnsetSsbPattern();
    EXPECT_FALSE(m_ctrl->m_ssb);
    Take();
    SetSymbolRate(500000);
    EXPECT_EQ(Take(), (Log{"SetInitPhaseInc>18 500000"}));
}

TEST_F(VornaTdmaTest, FrameStartDelayWrapsAtTheInroutesFrame) {
    MakeVorna();
    EventArgs::SignedWord frame{1000};
    Event(E_Event_SetInrouteFrameDuration, &frame);
    EventArgs::SignedWord nominal{100};
    Event(E_Event_SetFSD, &nominal);
    struct Case {
        int32_t offset, current;
    };
    const Case cases[] = {{950, 50}, {899, 999}, {900, 0}, {-100, 0}, {-101, 999}};
    for (const Case& c : cases) {
        EventArgs::SignedWord offset{c.offset};
        Event(E_Event_AdjFSD, &offset);
        EXPECT_EQ(m_ctrl->GetFsd(), c.current) << c.offset;
    }
}

TEST_F(VornaTdmaTest, KeyLineHalfDbAndReferenceAnswers) {
    MakeVorna();
    EventArgs::Byte key{1};
    Event(E_Event_SetTxKeyLineStatus, &key);
    EventArgs::Byte half{1};
    Event(E_Event_SetTxHalfdbAtten, &half);
    EXPECT_EQ(Take(), (Log{kBrd + "key-line/en=1", kBrd + "key-line/value=1",
                           kBrd + "tx-half-db-atten-enable=3"}));
    EventArgs::Byte reply{0};
    Event(E_Event_GetTxHalfdbAtten, &reply);
    EXPECT_EQ(reply.m_value, 1);
    // The reference as the register table reads it back.
    m_port.Script("/proc/cpld/tx/ref-10-on", {1});
    EventArgs::Double reference;
    Event(E_Event_CalculateDivValues, &reference);
    EXPECT_EQ(reference.m_value, 20000000.0);
    Answers().m_ncr_lock = 1;
    EXPECT_TRUE(m_ctrl->IsNcrLocked());
    EXPECT_EQ(Take(), (Log{"GetNCRLockStatus>47"}));
}

TEST_F(VornaTdmaTest, SubscribesItsFourteenEventsUntilItGoes) {
    MakeVorna();
    const uint32_t codes[] = {E_Event_ADRF_ProgramAttenuator, E_Event_ADRF_ProgramSynthesizer,
                              E_Event_ADRF_SetTxRefClk,       E_Event_CptCarrierSupp,
                              E_Event_GetNCRLockStatus,       E_Event_GetTxBndPassCutoffDefFreq,
                              E_Event_isFiftyMhzCapable,      E_Event_isTenMhzCapable,
                              E_Event_LFC_SetTxRefClock,      E_Event_Odu_SetTxRefClock,
                              E_Event_ProgramFixedDDS,        E_Event_SetIDcOffset,
                              E_Event_SetInitPhaseInc,        E_Event_SetQDcOffset};
    for (uint32_t code : codes) m_board->RegisterEvent(code, DEV_TX_LFC);
    EventMgr* events = m_board->GetEventMgr();
    uint32_t before = events->RecordCount();
    for (uint32_t code : codes) EXPECT_FALSE(events->Check(code, DEV_TX_LFC, DEV_TX_TXCTRL));
    ASSERT_TRUE(m_ctrl->RegisterCommands());
    EXPECT_EQ(events->RecordCount(), before + 14);
    for (uint32_t code : codes) EXPECT_TRUE(events->Check(code, DEV_TX_LFC, DEV_TX_TXCTRL));
    // A second registration subscribes nothing more.
    ASSERT_TRUE(m_ctrl->RegisterCommands());
    EXPECT_EQ(events->RecordCount(), before + 14);
    m_ctrl.reset();
    Testing::g_tdma_ctrl = nullptr;
    EXPECT_EQ(events->RecordCount(), before);
}

TEST_F(VornaTdmaTest, RefClkCommand) {
    MakeVorna();
    ASSERT_TRUE(m_ctrl->RegisterCommands());
    LogIn();
    EXPECT_EQ(Run("tx refclk"), "Tx Ref Clock    = 10 Mhz\n");
    EXPECT_EQ(Run("tx refclk 50"), "Usage: tx refclk \n\r");
    m_ctrl->SetTxRefClock(50000000);
    EXPECT_EQ(Run("tx refclk"), "Tx Ref Clock    = 50 Mhz\n");
}

}  // namespace
}  // namespace Morvane

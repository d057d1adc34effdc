#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/testing/test_support.h"
#include "tx/tdma/tdma_family_test_support.h"

namespace Morvane {
namespace {

using Testing::Answers;
using Testing::Log;

const std::string kAtdma = "/proc/fpga/atdma/tx/";
const std::string kPci = "/proc/fpga/pcibrd/";
const std::string kBurstOn = kAtdma + "general-control/burst-enable=1";
const std::string kBurstOff = kAtdma + "general-control/burst-enable=0";
const std::string kRefused =
    "Trying to change the frequency before freq_power_init_timer is finished!\n";

class YltraTdmaTest : public Testing::TdmaFamilyTest<YltraTdmaTxCtrl, YltraTxConfig> {
  protected:
    // A board whose carrier is configured at 1750 MHz and -10 dBm, with a
    // band-pass filter and a calibration cutoff of 1700 MHz.
    void MakeYltra(int model = 104) {
        Set("MODEM_PARAMETERS", "tx_freq", "1750000000");
        Set("MODEM_PARAMETERS", "tx_power_in_dbm", "-10");
        Answers().m_freq_band_co = 1700000000;
        Answers().m_band_pass_filter = 1;
        Make(1, model);
        Reload();
    }
    // The same past its init delay.
    void MakeRunning(int model = 104) {
        MakeYltra(model);
        Testing::TraceCapture quiet;
        Tick(110);
        ASSERT_TRUE(m_ctrl->IsFreqPowerInitDone());
        Take();
    }
    void SetSymbolRate(uint32_t rate) {
        EventArgs::Word word{rate};
        Event(E_Event_SetSymbolRate, &word);
    }
    // What SelectBand sends for 1750 MHz at -10 dBm after its filter query.
    static Log BandTail(uint32_t hz, bool band) {
        std::string f = std::to_string(hz);
        std::string b = band ? "1" : "0";
        return {"SetCmnCtrlTxBandSel>23 " + b,
                "SetCmnCtrlFrcTxBndSel>23 1",
                "CptCarrierSupp>1 band " + b + " " + f,
                "SetIDcOffset>19 0",
                "SetQDcOffset>19 0",
                "SetRefClock>17 10000000",
                "ProgSynth>17 " + f,
                "SetMaxPower>1 0.00",
                "SetInitAtten>1 10",
                "ProgramPower>24 -10.00 " + f + " mode 0 band " + b + " mod 1",
                "CmpPhaseGainImb>1 " + f,
                kPci + "predistortion-coeff/coeff-a-ram=0",
                kPci + "predistortion-coeff/coeff-b-ram=0",
                kPci + "ram-push=1"};
    }
};

Log Join(Log head, const Log& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(YltraTdmaTest, ApplyTxSettingsWritesAndSendsInOrder) {
    MakeRunning();
    SetSymbolRate(1000000);
    EXPECT_EQ(Take(), (Log{"SetInitPhaseInc>18 1000000"}));
    Testing::TraceCapture capture;
    m_ctrl->ApplyTxSettings();
    // Octave 9 (factor 64): the DDS runs at 32 times the chip rate.
    Log head = {kPci + "common-control/clk-mux-sel-fll=1",
                kAtdma + "genctrl/ctrl-mute=0",
                kPci + "common-control/tx-ifl-pwr-ena-reg=0",
                "SetBucPaGatingEn>23 1",
                "ProgramDDS>22 x32 1000000",
                "ProgramIQ>18 1000000 64000000",
                "SetClock>25 32000000",
                kAtdma + "genctrl/spec-inv=0",
                kAtdma + "general-control/scram-enable=1",
                "SetTxEncFlag>26 0",
                "SetAccSyncEnable>26 1",
                kAtdma + "data-pre-fetch-transec-delay=128",
                kAtdma + "KA2-data=2146959360",
                "GetInstance_GetTxBndPasFltr>1"};
    Log tail = {kAtdma + "mode-change=40960", kAtdma + "mode-change=40960", "ResetTxPll>25",
                kAtdma + "genctrl/symrate_change=1"};
    EXPECT_EQ(Take(), Join(Join(head, BandTail(1750000000, true)), tail));
    EXPECT_EQ(capture.Count(0, "SetSOF [0] delay[0]\n"), 1);
    EXPECT_EQ(m_ctrl->m_median_freq, 1750000000u);
    EXPECT_EQ(m_ctrl->m_nominal_fsd, 0);
    // FEC type 15 by default.
    EXPECT_DOUBLE_EQ(m_ctrl->m_code_rate, 0.79);
    EXPECT_EQ(m_ctrl->m_fec_block_length, 4096u);
}

TEST_F(YltraTdmaTest, DvbS2ProductAndOtherModelsChangeTheFirstSteps) {
    Set("MODEM_PARAMETERS", "rx_symrate", "30000000");
    Set("TRANSEC", "enc_flag", "1");
    MakeRunning(133);
    m_ctrl->m_fec_code = 20;
    {
        Testing::TraceCapture quiet;
        m_ctrl->ApplyTxSettings();
    }
    Log log = Take();
    // No IFL power or BUC gating on model 133; the TRANSEC flag goes to the cipher.
    EXPECT_EQ(std::count(log.begin(), log.end(), "SetBucPaGatingEn>23 1"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "SetTxEncFlag>26 1"), 1);
    EXPECT_DOUBLE_EQ(m_ctrl->m_code_rate, 0.533);
    EXPECT_EQ(m_ctrl->m_fec_block_length, 1024u);
}

TEST_F(YltraTdmaTest, OctaveTableAndItsLastRow) {
    struct Case {
        uint32_t chip_rate, octave, factor;
    };
    const Case cases[] = {
        {15000000, 12, 8},    {7500001, 12, 8},  {7500000, 11, 16}, {1000000, 9, 64},
        {937500, 8, 128},     {117188, 5, 1024}, {117189, 6, 512},  {7324, 1, 16384},
        {3663, 1, 16384},     {3662, 1, 16384},  {2000, 1, 16384},  {0, 1, 16384},
        {15000001, 1, 16384},
    };
    for (const Case& c : cases) {
        const TdmaOctave& row = FindTdmaOctave(c.chip_rate);
        EXPECT_EQ(row.m_octave, c.octave) << c.chip_rate;
        EXPECT_EQ(row.m_factor, c.factor) << c.chip_rate;
    }
}

TEST_F(YltraTdmaTest, DdsMultiplierAndSsbIncrementFollowTheOctave) {
    struct Case {
        uint32_t chip_rate;
        std::string dds;
        uint32_t increment;
    };
    const Case cases[] = {
        {1000000, "ProgramDDS>22 x32 1000000", 262144},
        {2000, "ProgramDDS>22 x8192 2000", 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip_rate);
        TearDown();
        SetUp();
        MakeRunning();
        SetSymbolRate(c.chip_rate);
        {
            Testing::TraceCapture quiet;
            m_ctrl->ApplyTxSettings();
        }
        Log log = Take();
        EXPECT_EQ(std::count(log.begin(), log.end(), c.dds), 1);
        m_ctrl->SetSsbPattern(true);
        log = Take();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1], kPci + "init-phase-inc=" + std::to_string(c.increment));
    }
}

TEST_F(YltraTdmaTest, BandSelectAgainstTheCutoff) {
    struct Case {
        uint32_t hz;
        uint8_t filter;
        bool override_option;
        bool band;
        int overridden_lines;
    };
    const Case cases[] = {
        {1650000000, 1, false, false, 1}, {1750000000, 1, false, true, 0},
        {1750000000, 0, false, false, 0}, {1750000000, 0, true, true, 0},
        {1650000000, 0, true, false, 1},  {1700000000, 1, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.hz << " filter " << int(c.filter) << " override " << c.override_option);
        TearDown();
        SetUp();
        if (c.override_option) Set("MODEM_PARAMETERS", "override_tx_band_select", "1");
        MakeRunning();
        Answers().m_band_pass_filter = c.filter;
        m_ctrl->m_tx_frequency = c.hz;
        Testing::TraceCapture capture;
        m_ctrl->SelectBand();
        EXPECT_EQ(m_ctrl->m_band_select, c.band);
        EXPECT_EQ(capture.Count(0, "Band select overridden\n"), c.overridden_lines);
        Log log = Take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], "GetInstance_GetTxBndPasFltr>1");
        EXPECT_EQ(log[1], std::string("SetCmnCtrlTxBandSel>23 ") + (c.band ? "1" : "0"));
    }
}

TEST_F(YltraTdmaTest, CutoffComesFromTheCalibrationThenTheBoardThenTheOption) {
    struct Case {
        uint32_t calibration, board;
        const char* option;
        uint32_t cutoff;
        bool asks_board;
    };
    const Case cases[] = {
        {1700000000, 1400000000, nullptr, 1700000000, false},
        {0, 1400000000, nullptr, 1400000000, true},
        {1700000000, 1400000000, "1500000000", 1500000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        TearDown();
        SetUp();
        if (c.option) Set("MODEM_PARAMETERS", "tx_band_select_cutoff", c.option);
        Answers().m_freq_band_co = c.calibration;
        Answers().m_cutoff_default = c.board;
        Make(1, 104);
        Reload();
        EXPECT_EQ(m_ctrl->m_band_select_cutoff, c.cutoff);
        Log log = Take();
        EXPECT_EQ(std::count(log.begin(), log.end(), "GetTxBndPassCutoffDefFreq>1"),
                  c.asks_board ? 1 : 0);
        // The cutoff reaches the facade at the end of the reload.
        EXPECT_EQ(
            std::count(log.begin(), log.end(), "SetBandSelectCutoff>1 " + std::to_string(c.cutoff)),
            1);
    }
}

TEST_F(YltraTdmaTest, InitDelayParksTheCarrierThenRestoresIt) {
    Set("ODU", "odu_tx_clk_ref", "50");
    Set("MODEM_PARAMETERS", "tx_freq", "1450000000");
    Set("MODEM_PARAMETERS", "tx_power_in_dbm", "-10");
    Make(1, 104);
    {
        Testing::TraceCapture capture;
        ASSERT_TRUE(m_ctrl->Reload(&m_options));
        EXPECT_EQ(capture.Count(0, "Tx. Frequency [2000000000]\tTx. Power = [-40.00]\n"), 1);
        // Both settings of the reload were refused their power.
        EXPECT_EQ(capture.Count(4, kRefused), 2);
    }
    Log log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "LFC_SetTxRefClock>21 50000000"), 1);
    EXPECT_EQ(m_ctrl->m_tx_frequency, YltraTdmaTxCtrl::kParkedFrequency);
    // The reload's last settings clamp the parked -40 dBm to the minimum power.
    EXPECT_EQ(m_ctrl->GetPower(), -35.0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ProgSynth>17 2000000000"), 1);

    // Refused before the delay: nothing stored or sent.
    {
        Testing::TraceCapture capture;
        EventArgs::Word frequency{1500000000};
        Event(E_Event_SetTxFreq, &frequency);
        EventArgs::SetPwrLvl level;
        level.m_power = 0;
        level.m_apply = 1;
        Event(E_Event_SetPwrLvl, &level);
        EXPECT_EQ(capture.Count(4, kRefused), 2);
    }
    EXPECT_EQ(Take(), Log{});
    EXPECT_EQ(m_ctrl->m_tx_frequency, YltraTdmaTxCtrl::kParkedFrequency);
    EventArgs::Byte done{1};
    Event(E_Event_IsFreqPwrInitDone, &done);
    EXPECT_EQ(done.m_value, 0);

    // Ten slow ticks of eleven ticks each: still parked one tick before.
    Testing::TraceCapture capture;
    Tick(109);
    EXPECT_FALSE(m_ctrl->IsFreqPowerInitDone());
    Take();
    Tick(1);
    EXPECT_TRUE(m_ctrl->IsFreqPowerInitDone());
    EXPECT_EQ(m_ctrl->m_tx_frequency, 1450000000u);
    EXPECT_EQ(m_ctrl->GetPower(), -10.0);
    EXPECT_EQ(capture.Count(0, "Tx. Frequency [1450000000]\tTx. Power = [-10.00]\n"), 1);
    log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ProgSynth>17 1450000000"), 1);
    EXPECT_EQ(
        std::count(log.begin(), log.end(), "ProgramPower>24 -10.00 1450000000 mode 0 band 0 mod 1"),
        1);
}

TEST_F(YltraTdmaTest, EveryReloadParksAndTheNextSlowTickRestores) {
    MakeRunning();
    EventArgs::Word frequency{1500000000};
    Event(E_Event_SetTxFreq, &frequency);
    EXPECT_EQ(m_ctrl->m_tx_frequency, 1500000000u);
    Reload();
    EXPECT_FALSE(m_ctrl->IsFreqPowerInitDone());
    EXPECT_EQ(m_ctrl->m_tx_frequency, YltraTdmaTxCtrl::kParkedFrequency);
    EXPECT_EQ(m_ctrl->GetPower(), -35.0);
    Take();
    Testing::TraceCapture quiet;
    Tick(10);
    EXPECT_FALSE(m_ctrl->IsFreqPowerInitDone());
    Tick(1);
    // The configured carrier, not the one the event set before the reload.
    EXPECT_TRUE(m_ctrl->IsFreqPowerInitDone());
    EXPECT_EQ(m_ctrl->m_tx_frequency, 1750000000u);
    EXPECT_EQ(m_ctrl->GetPower(), -10.0);
    Log log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ProgSynth>17 1750000000"), 1);
}

TEST_F(YltraTdmaTest, SetTxFrequencyTakesTheCalibrationsBand) {
    MakeRunning();
    Answers().m_freq_cal = true;
    Answers().m_cal_band = 0;
    Answers().m_cal_i = 11;
    Answers().m_cal_q = 22;
    Answers().m_cal_phase = 33;
    Answers().m_cal_gain = 44;
    EventArgs::Word frequency{1800000000};
    Event(E_Event_SetTxFreq, &frequency);
    EXPECT_EQ(Take(), (Log{"SetRefClock>17 10000000", "ProgSynth>17 1800000000",
                           "SetFreqCal>1 1800000000", "SetMaxPower>1 0.00", "SetInitAtten>1 10",
                           "ProgramPower>24 -10.00 1800000000 mode 0 band 0 mod 1",
                           "SetCmnCtrlTxBandSel>23 0", "SetIDcOffset>19 11", "SetQDcOffset>19 22",
                           kPci + "predistortion-coeff/coeff-a-ram=33",
                           kPci + "predistortion-coeff/coeff-b-ram=44", kPci + "ram-push=1"}));
    EXPECT_FALSE(m_ctrl->m_band_select);
    // Unanswered, the band stays as it was.
    Answers().m_freq_cal = false;
    frequency.m_value = 1850000000;
    Event(E_Event_SetTxFreq, &frequency);
    EXPECT_FALSE(m_ctrl->m_band_select);
}

TEST_F(YltraTdmaTest, PowerMarginMovesTheMaximum) {
    Set("MODEM_PARAMETERS", "power_mode", "1");
    MakeRunning();
    struct Case {
        double dbm;
        const char* max;
        const char* margin;
        double max_power;
    };
    // Limit 7 dBm: at most 10 dB of margin.
    const Case cases[] = {
        {-10.0, "SetMaxPower>1 0.00", "SetInitAtten>1 10", 0.0},
        {-3.0, "SetMaxPower>1 7.00", "SetInitAtten>1 10", 7.0},
        {-3.5, "SetMaxPower>1 7.00", "SetInitAtten>1 10", 7.0},
        {-4.0, "SetMaxPower>1 6.00", "SetInitAtten>1 10", 6.0},
        {0.5, "SetMaxPower>1 7.00", "SetInitAtten>1 6", 7.0},
        {7.0, "SetMaxPower>1 7.00", "SetInitAtten>1 0", 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbm);
        m_ctrl->ProgramPower(c.dbm, 1750000000, 2);
        EXPECT_EQ(Take(), (Log{c.max, c.margin,
                               Testing::TdmaLine("ProgramPower>24 %.2f 1750000000 mode 1 band 1 "
                                                 "mod 2",
                                                 c.dbm)}));
        EXPECT_EQ(m_ctrl->m_max_power, c.max_power);
    }
}

TEST_F(YltraTdmaTest, CwToneInOrderWithItsWaitAndSettling) {
    MakeRunning();
    m_ctrl->SetCw();
    EXPECT_EQ(Take(), (Log{kBurstOff, "SetCmnCtrlFrcTxBndSel>23 1", "SetIPatternSel>20 1",
                           "SetQPatternSel>20 1", "SetMaxPower>1 0.00", "SetInitAtten>1 10",
                           "ProgramPower>24 -10.00 1750000000 mode 0 band 1 mod 8", "wait 500ms",
                           kPci + "tx-atten/force-tx-en=1", kBurstOn}));
    EXPECT_TRUE(m_ctrl->m_settling);
    Tick(4);
    EXPECT_TRUE(m_ctrl->m_settling);
    Tick(1);
    EXPECT_FALSE(m_ctrl->m_settling);

    m_ctrl->UnsetCw();
    EXPECT_EQ(m_ctrl->m_modulation, 1u);
    EXPECT_EQ(Take(), (Log{kBurstOff, "SetCmnCtrlFrcTxBndSel>23 0", "SetIPatternSel>20 0",
                           "SetQPatternSel>20 0", kPci + "tx-atten/force-tx-en=0", kBurstOn,
                           "SetMaxPower>1 0.00", "SetInitAtten>1 10",
                           "ProgramPower>24 -10.00 1750000000 mode 0 band 1 mod 1"}));
}

TEST_F(YltraTdmaTest, PnAndSsbTones) {
    MakeRunning();
    m_ctrl->EnablePnMode();
    EXPECT_EQ(Take(),
              (Log{"SetCmnCtrlFrcTxBndSel>23 1", kBurstOff, kAtdma + "genctrl/ins-uncoded-en=1",
                   "wait 500ms", kPci + "tx-atten/force-tx-en=1", kBurstOn}));
    m_ctrl->DisablePnMode();
    EXPECT_EQ(Take(), (Log{"SetCmnCtrlFrcTxBndSel>23 0", kBurstOff, kPci + "tx-atten/force-tx-en=0",
                           kAtdma + "genctrl/ins-uncoded-en=0", kBurstOn}));
    SetSymbolRate(1000000);
    Take();
    m_ctrl->SetSsbPattern(false);
    EXPECT_EQ(Take(), (Log{kBurstOff, kPci + "init-phase-inc=262144", "SetIPatternSel>20 3",
                           "SetQPatternSel>20 2", "wait 500ms", kPci + "tx-atten/force-tx-en=1",
                           kBurstOn}));
    EXPECT_TRUE(m_ctrl->m_ssb);
    EXPECT_TRUE(m_ctrl->m_settling);
    m_ctrl->UnsetSsbPattern();
    EXPECT_FALSE(m_ctrl->m_ssb);
    EXPECT_EQ(Take(), (Log{kBurstOff, "SetInitPhaseIncForSSB>18 1000000", "SetIPatternSel>20 0",
                           "SetQPatternSel>20 0", kPci + "tx-atten/force-tx-en=0", kBurstOn,
                           "SetMaxPower>1 0.00", "SetInitAtten>1 10",
                           "ProgramPower>24 -10.00 1750000000 mode 0 band 1 mod 1"}));
}

TEST_F(YltraTdmaTest, ToneGatingOnModel132WithTheKeyLine) {
    Set("ODU", "tx_key_line_enable", "1");
    MakeRunning(132);
    m_ctrl->EnablePnMode();
    Log log = Take();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "SetBucPaGatingEn>23 1");
    EXPECT_EQ(log.back(), kPci + "common-control/tx-ifl-pwr-ena-reg=1");
    m_ctrl->DisablePnMode();
    log = Take();
    EXPECT_EQ(log[log.size() - 2], "SetBucPaGatingEn>23 0");
    EXPECT_EQ(log.back(), kPci + "common-control/tx-ifl-pwr-ena-reg=0");
}

TEST_F(YltraTdmaTest, FrameStartDelayWrapsAtTheTimePlansFrame) {
    struct Case {
        const char* frame;  // TIMEPLAN frame_duration, null: the default
        int32_t nominal, offset, current;
    };
    const Case cases[] = {
        {nullptr, 100, 3374900, 0},       {nullptr, 100, -200, 3374900},
        {nullptr, 100, 50, 150},          {"1000000", 100, 999950, 50},
        {"1000000", 100, 999899, 999999}, {"1000000", 10, -20, 999990},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.frame ? c.frame : "default") << " " << c.offset);
        TearDown();
        SetUp();
        if (c.frame) Set("TIMEPLAN", "frame_duration", c.frame);
        MakeRunning();
        EventArgs::SignedWord nominal{c.nominal};
        Event(E_Event_SetFSD, &nominal);
        EventArgs::SignedWord offset{c.offset};
        Event(E_Event_AdjFSD, &offset);
        EventArgs::SignedWord current{0};
        Event(E_Event_GetFSD, &current);
        EXPECT_EQ(current.m_value, c.current);
    }
}

TEST_F(YltraTdmaTest, NcrLockAndReferenceAnswers) {
    MakeRunning();
    Answers().m_ncr_lock = 1;
    EXPECT_TRUE(m_ctrl->IsNcrLocked());
    EXPECT_EQ(Take(), (Log{"GetNCRLockStatus>40"}));
    Answers().m_ncr_lock = 0;
    EXPECT_FALSE(m_ctrl->IsNcrLocked());
    EventArgs::Double reference;
    Event(E_Event_CalculateDivValues, &reference);
    EXPECT_EQ(reference.m_value, 10000000.0);
}

}  // namespace
}  // namespace Morvane

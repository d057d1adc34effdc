#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/testing/test_support.h"
#include "tx/tdma/tdma_family_test_support.h"

namespace Morvane {
namespace {

using Testing::Answers;
using Testing::Log;

const std::string kTx = "/proc/fpga/atdma/tx/";
const std::string kBrd = "/proc/fpga/pci/brd-ctrl/";

class KelvraTdmaTest : public Testing::TdmaFamilyTest<KelvraTdmaTxCtrl, KelvraTxConfig> {
  protected:
    void MakeKelvra() {
        Set("MODEM_PARAMETERS", "tx_freq", "1200000000");
        Set("MODEM_PARAMETERS", "tx_power_in_dbm", "-10");
        Answers().m_i = 5;
        Answers().m_q = 6;
        Answers().m_phase = 7;
        Answers().m_gain = 8;
        Make(4, 160);
        Reload();
        Take();
    }
    void SetSymbolRate(uint32_t rate) {
        EventArgs::Word word{rate};
        Event(E_Event_SetSymbolRate, &word);
    }
    void SetMedian(uint32_t hz) {
        EventArgs::Word word{hz};
        Event(E_Event_SetMedianFreq, &word);
    }
};

TEST_F(KelvraTdmaTest, ApplyTxSettingsWritesAndSendsInOrder) {
    MakeKelvra();
    m_ctrl->ApplyTxSettings();
    // No mute or mode-change field on this family: those steps write nothing.
    EXPECT_EQ(Take(), (Log{kTx + "genctrl/spec-inv=0", "ProgramFixedDDS>22 630348",
                           "SetInitPhaseInc>18 630348", kTx + "general-control/scram-enable=1",
                           "CptCarrierSupp>1 1200000000", "SetIDcOffset>19 5", "SetQDcOffset>19 6",
                           "CmpPhaseGainImb>1 1200000000", kBrd + "iq-phase-imbalance=7",
                           kBrd + "iq-gain-imbalance=8",
                           "ProgramPower>24 -10.00 1200000000 mode 0 band 0 mod 1",
                           kTx + "KA2-data=2146959360", kBrd + "common-control/atten-mode=0",
                           "SetRefClock>17 10000000", "ProgSynth>17 1200000000"}));
    EXPECT_EQ(m_ctrl->m_median_freq, 1200000000u);
    EXPECT_EQ(m_ctrl->m_ref_clock, 10000000u);
}

TEST_F(KelvraTdmaTest, ReloadSendsTheOduReferenceToTheLfc) {
    Set("ODU", "odu_tx_clk_ref", "50");
    Make(4, 160);
    Reload();
    Log log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "LFC_SetTxRefClock>21 50000000"), 1);
    // The synthesizer always takes 10 MHz, and so does the answer.
    EventArgs::Double reference;
    Event(E_Event_CalculateDivValues, &reference);
    EXPECT_EQ(reference.m_value, 10000000.0);
}

TEST_F(KelvraTdmaTest, CorrectionsOnlyForAMedianMoreThan20MHzAway) {
    MakeKelvra();
    // The reload's settings left the median at the carrier: 15 MHz on is not enough.
    SetMedian(1215000000);
    EXPECT_EQ(Take(), Log{});
    SetMedian(1220000000);
    EXPECT_EQ(Take(), Log{});
    // Past 20 MHz: the corrections are those of the carrier's frequency.
    SetMedian(1220000001);
    EXPECT_EQ(Take(), (Log{"CptCarrierSupp>1 1200000000", "SetIDcOffset>19 5", "SetQDcOffset>19 6",
                           "CmpPhaseGainImb>1 1200000000", kBrd + "iq-phase-imbalance=7",
                           kBrd + "iq-gain-imbalance=8"}));
    EXPECT_EQ(m_ctrl->m_median_freq, 1220000001u);
    SetMedian(1235000001);
    EXPECT_EQ(Take(), Log{});
    SetMedian(1150000000);
    EXPECT_EQ(Take().size(), 6u);
}

TEST_F(KelvraTdmaTest, SymbolModulusIn64Bits) {
    MakeKelvra();
    struct Case {
        uint32_t rate, modulus;
    };
    const Case cases[] = {{1000000, 2485513}, {15000000, 37282702}, {3662, 9101}, {0, 0}};
    for (const Case& c : cases) {
        SetSymbolRate(c.rate);
        EXPECT_EQ(Take(), (Log{kTx + "genctrl/sym-mod=" + std::to_string(c.modulus)})) << c.rate;
    }
    // While the SSB pattern is on its increment follows the rate.
    m_ctrl->SetSsbPattern(true);
    Take();
    SetSymbolRate(1000000);
    EXPECT_EQ(Take(), (Log{kTx + "genctrl/sym-mod=2485513", "SetInitPhaseIncForSSB>18 1000000"}));
}

TEST_F(KelvraTdmaTest, CwPowerLessTheModulationError) {
    MakeKelvra();
    Answers().m_mod_error = 1.5;
    m_ctrl->SetCw();
    EXPECT_EQ(Take(), (Log{kTx + "general-control/burst-enable=0", "SetIPatternSel>20 1",
                           "SetQPatternSel>20 1", kBrd + "common-control/force-txen=1",
                           kTx + "general-control/burst-enable=1", "GetModError>1 1",
                           "ProgramPower>24 -11.50 1200000000 mode 0 band 0 mod 1"}));
    m_ctrl->UnsetCw();
    EXPECT_EQ(Take(), (Log{kTx + "general-control/burst-enable=0", "SetIPatternSel>20 0",
                           "SetQPatternSel>20 0", kBrd + "common-control/force-txen=0",
                           kTx + "general-control/burst-enable=1",
                           "ProgramPower>24 -10.00 1200000000 mode 0 band 0 mod 1"}));
}

TEST_F(KelvraTdmaTest, PnAndSsbTones) {
    MakeKelvra();
    m_ctrl->EnablePnMode();
    EXPECT_EQ(Take(),
              (Log{kTx + "general-control/burst-enable=0", kTx + "genctrl/ins-uncoded-en=1",
                   kBrd + "common-control/force-txen=1", kTx + "general-control/burst-enable=1"}));
    m_ctrl->DisablePnMode();
    EXPECT_EQ(Take(),
              (Log{kTx + "general-control/burst-enable=0", kBrd + "common-control/force-txen=0",
                   kTx + "genctrl/ins-uncoded-en=0", kTx + "general-control/burst-enable=1"}));
    // The SSB power is programmed for modulation 6, the carrier's kept.
    m_ctrl->SetSsbPattern(false);
    EXPECT_EQ(Take(),
              (Log{kTx + "general-control/burst-enable=0", "SetInitPhaseIncForSSB>18 630348",
                   "ProgramPower>24 -10.00 1200000000 mode 0 band 0 mod 6", "SetIPatternSel>20 3",
                   "SetQPatternSel>20 2", kBrd + "common-control/force-txen=1",
                   kTx + "general-control/burst-enable=1"}));
    EXPECT_EQ(m_ctrl->m_modulation, 1u);
    m_ctrl->SetSsbPattern(true);
    Log log = Take();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[3], "SetIPatternSel>20 2");
    EXPECT_EQ(log[4], "SetQPatternSel>20 3");
    m_ctrl->UnsetSsbPattern();
    EXPECT_FALSE(m_ctrl->m_ssb);
}

TEST_F(KelvraTdmaTest, FrameStartDelayWrapsAtTheTimePlansFrame) {
    Set("TIMEPLAN", "frame_duration", "2000000");
    MakeKelvra();
    EventArgs::SignedWord nominal{100};
    Event(E_Event_SetFSD, &nominal);
    EventArgs::SignedWord offset{1999950};
    Event(E_Event_AdjFSD, &offset);
    EXPECT_EQ(m_ctrl->GetFsd(), 50);
    offset.m_value = -150;
    Event(E_Event_AdjFSD, &offset);
    EXPECT_EQ(m_ctrl->GetFsd(), 1999950);
}

TEST_F(KelvraTdmaTest, NcrLockFromTheReceiveController) {
    MakeKelvra();
    Answers().m_ncr_lock = 1;
    EXPECT_TRUE(m_ctrl->IsNcrLocked());
    EXPECT_EQ(Take(), (Log{"GetNCRLockStatus>47"}));
}

}  // namespace
}  // namespace Morvane

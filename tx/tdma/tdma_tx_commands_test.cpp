// The commissioning commands of the TDMA controller on each board family.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/testing/test_support.h"
#include "tx/tdma/tdma_family_test_support.h"

namespace Morvane {
namespace {

using Testing::Log;

// Traits for one board: TdmaCommands takes its controller and config types from Family and Config,
// and Commission hands kFamily and kModel to Make. Covering another board takes one more such
// struct and an entry in Boards.
struct YltraBoard {
    using Family = YltraTdmaTxCtrl;
    using Config = YltraTxConfig;
    static constexpr int kFamily = 1;
    static constexpr int kModel = 104;
};
struct KelvraBoard {
    using Family = KelvraTdmaTxCtrl;
    using Config = KelvraTxConfig;
    static constexpr int kFamily = 4;
    static constexpr int kModel = 160;
};
struct VornaBoard {
    using Family = VornaTdmaTxCtrl;
    using Config = VornaTxConfig;
    static constexpr int kFamily = 6;
    static constexpr int kModel = 150;
};

// The base class depends on Board, so inherited members are not found by plain name here or in the
// typed tests and need this->. YltraCommands names a concrete board and can do without it.
template <typename Board>
class TdmaCommands
    : public Testing::TdmaFamilyTest<typename Board::Family, typename Board::Config> {
  protected:
    // Brings a controller to the state the tests start from. The options are set before Make and
    // Reload so that the carrier comes up at 1300 MHz, and the last Take empties the log so that a
    // test sees only what its own commands cause.
    void Commission() {
        this->Set("MODEM_PARAMETERS", "tx_freq", "1300000000");
        this->Set("MODEM_PARAMETERS", "tx_power_in_dbm", "-10");
        this->Make(Board::kFamily, Board::kModel);
        this->Reload();
        {
            // Yltra parks the carrier until its init delay is over.
            Testing::TraceCapture quiet;
            this->Tick(110);
        }
        ASSERT_TRUE(this->m_ctrl->RegisterCommands());
        this->LogIn();
        this->Take();
    }
    // The power shown with the default limits of 7 and -35 dBm.
    std::string PowerLines() {
        // Reads the power at the moment of the call, so it has to run after the command whose
        // output it is compared with.
        return Testing::TdmaLine("Tx Power  = %0.2f dBm\nMax Power = 7.00 dBm  Min = -35.00 dBm\n",
                                 this->m_ctrl->GetPower());
    }
};

using Boards = ::testing::Types<YltraBoard, KelvraBoard, VornaBoard>;
TYPED_TEST_SUITE(TdmaCommands, Boards);

// Without the CLI flag: the one refusal, nothing written or sent; the
// display and the ungated commands answer.
TYPED_TEST(TdmaCommands, GatedAndNot) {
    this->Commission();
    auto* c = this->m_ctrl.get();
    const std::string refusal = "Please run tx cli enable prior to using this command\n";
    // Lines without a value, such as "tx freq" and "tx cw", are refused just like those that set
    // something.
    for (const char* line : {"tx freq 1450.5", "tx freq", "tx symrate 0x100", "tx pn on", "tx cw",
                             "tx cw on", "tx mod", "tx mod 2", "tx ssb low", "tx ssb off"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(this->Run(line), refusal);
    }
    EXPECT_EQ(this->Run("tx power 3"),
              "Please run tx cli enable prior to using this command for setting power\n");
    // Checked once after the whole list, so a write or event from any refused line above shows up
    // here.
    EXPECT_TRUE(this->Take().empty());
    EXPECT_EQ(c->m_tx_frequency, 1300000000u);
    EXPECT_FALSE(c->m_cw);

    std::string shown = this->Run("tx power");
    EXPECT_EQ(shown, this->PowerLines());
    EXPECT_EQ(this->Take(), (Log{"DisplayPowerTable>1 0"}));
    // Built before the command runs, because the reply first shows the nominal FSD held until then
    // and only afterwards reports the new 100.
    const std::string fsd = Testing::TdmaLine(" Current FSD is %d   Nominal FSD is %d\n\r",
                                              c->GetFsd(), c->m_nominal_fsd);
    EXPECT_EQ(this->Run("tx fsd 100"), fsd + "Nominal FSD is now set to: 100\r\n");
    EXPECT_EQ(c->m_nominal_fsd, 100);
    EXPECT_EQ(this->Run("tx enable off"), "tx enable off\n");
    EXPECT_EQ(this->Run("tx enable on"), "tx enable on\n");
    this->Take();
    EXPECT_EQ(this->Run("offline"), "Going Offline\n");
    // No tick runs between the two commands, so the countdown is still at its full starting value.
    EXPECT_EQ(c->GetOfflineCountdown(), TdmaTxCtrl::kOfflineTicks);
    EXPECT_EQ(this->Run("online"), "Going Online\n");
    EXPECT_EQ(c->GetOfflineCountdown(), 0);
}

// In CLI mode each command's whole text, and what it changed on the family.
TYPED_TEST(TdmaCommands, CommissioningTranscript) {
    this->Commission();
    auto* c = this->m_ctrl.get();
    this->Run("tx cli enable");
    this->Take();

    EXPECT_EQ(this->Run("tx freq 1450.5"), "Tx Frequency = 1450.5000 MHz\n");
    EXPECT_EQ(c->m_tx_frequency, 1450500000u);
    EXPECT_FALSE(this->Take().empty());  // the family reprogrammed the carrier
    // 4294.967296 MHz is 4294967296 Hz, one more than 32 bits hold. It is turned down like the
    // negative value after it: the reply repeats the carrier in force and nothing is sent.
    EXPECT_EQ(this->Run("tx freq 4294.967296"), "Tx Frequency = 1450.5000 MHz\n");
    EXPECT_EQ(this->Run("tx freq -3"), "Tx Frequency = 1450.5000 MHz\n");
    EXPECT_TRUE(this->Take().empty());

    EXPECT_EQ(this->Run("tx symrate 757396"), "Tx SymbolRate = 757396 sym/s\n");
    EXPECT_EQ(c->m_symbol_rate, 757396u);
    EXPECT_EQ(this->Run("tx symrate"), "Tx Symrate = 757396 sym/s\n");
    this->Take();

    EXPECT_EQ(this->Run("tx cw on"), "");
    EXPECT_TRUE(c->m_cw);
    this->Take();
    // CW, PN and SSB exclude each other: while one is on, starting another yields only a message,
    // and the empty log below shows that the hardware was left alone.
    EXPECT_EQ(this->Run("tx pn on"), "Please exit CW or SSB mode prior to running tx pn\n");
    EXPECT_EQ(this->Run("tx ssb high"), "Please exit CW or PN mode prior to running SSB\n");
    EXPECT_TRUE(this->Take().empty());
    EXPECT_EQ(this->Run("tx cw"), "cw = On\n\r");
    EXPECT_EQ(this->Run("tx cw off"), "");
    EXPECT_FALSE(c->m_cw);
    EXPECT_EQ(this->Run("tx cw"), "cw = Off\n\r");

    EXPECT_EQ(this->Run("tx pn on"), "");
    // PN mode brings its own symbol rate, replacing the 757396 set earlier.
    EXPECT_EQ(c->m_symbol_rate, 128000u);
    EXPECT_EQ(this->Run("tx cw on"), "Please exit PN or SSB mode prior to running tx cw\n");
    EXPECT_EQ(this->Run("tx mod 2"), "tx mod : 8PSK\n");
    EXPECT_EQ(c->m_modulation, 2u);
    EXPECT_EQ(this->Run("tx mod"), "tx mod : 8PSK\r\n");
    // 3 is the first value past the supported 0 to 2.
    EXPECT_EQ(this->Run("tx mod 3"),
              "This modulation is not supported. Supported Modulations are\n0 - BPSK; 1 - QPSK; 2 "
              "- 8PSK\n");
    std::string shown = this->Run("tx power");
    EXPECT_EQ(shown, this->PowerLines());
    EXPECT_EQ(this->Run("tx pn off"), "");
    // The modulation can be chosen only while PN is on, so the same command that worked above is
    // refused now.
    EXPECT_EQ(this->Run("tx mod 1"), "Setting modulation is only available in tx pn on mode.\n");

    EXPECT_EQ(this->Run("tx ssb low"), "");
    EXPECT_TRUE(c->m_ssb);
    EXPECT_EQ(this->Run("tx cw on"), "Please exit PN or SSB mode prior to running tx cw\n");
    EXPECT_EQ(this->Run("tx pn on"), "Please exit CW or SSB mode prior to running tx pn\n");
    EXPECT_EQ(this->Run("tx ssb off"), "");
    EXPECT_FALSE(c->m_ssb);
    // Unlike "tx cw", which shows its state when given no argument, "tx ssb" answers with its
    // usage.
    EXPECT_EQ(this->Run("tx ssb"), "Usage: tx ssb high/low/off\n");

    EXPECT_EQ(this->Run("tx power 1.2.3"), "Invalid character in input: 1.2.3\n");
    // Run has a statement of its own because the evaluation order of EXPECT_EQ's arguments is not
    // fixed, and PowerLines must see -12.5 already in force. That value is exact in binary, so the
    // plain comparison below holds.
    shown = this->Run("tx power -12.5");
    EXPECT_EQ(shown, this->PowerLines());
    EXPECT_EQ(c->GetPower(), -12.5);

    EXPECT_EQ(this->Run("tx cli disable"), " Tx CLI\t: Disabled\n");
    // Leaving CLI mode drops the power from -12.5 to -35 dBm, the lower limit.
    EXPECT_EQ(c->GetPower(), -35.0);
}

// Yltra's spread command works on BPSK only.
using YltraCommands = TdmaCommands<YltraBoard>;
TEST_F(YltraCommands, SpreadFactorOnBpsk) {
    Commission();
    Run("tx cli enable");
    // PN comes first because "tx mod" is refused outside it, and the spread command in turn
    // depends on the modulation chosen.
    Run("tx pn on");
    EXPECT_EQ(Run("tx mod 1"), "tx mod : QPSK\n");
    EXPECT_EQ(Run("tx spread 4"), "Setting Spread factor is only available in BPSK mode.\n");
    EXPECT_EQ(Run("tx mod 0"), "tx mod : BPSK\n");
    // Discards the writes made by the PN and modulation commands, so the exact list below holds
    // only those of the spread command.
    Take();
    EXPECT_EQ(Run("tx spread 4"), "tx spread factor : 4\n");
    // The factor typed is not the number written: 4 goes out as 2.
    EXPECT_EQ(Take(), (Log{"/proc/fpga/atdma/tx/genctrl/ins-uncoded-en=1",
                           "/proc/fpga/atdma/tx/genctrl/pn-spread=2"}));
    EXPECT_EQ(Run("tx spread"), "tx spread factor: 4\n");
    EXPECT_EQ(Run("tx spread 5"),
              "This spread factor is not supported. Supported spread factors are\n0 - "
              "Non-Spread; 2 - SF2; 4 - SF4; 8 - SF8; 16 - SF16\n");
}

}  // namespace
}  // namespace Morvane

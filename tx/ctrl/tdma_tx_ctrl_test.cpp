/*
 * Drives a TdmaTxCtrl through its events, its facade and its console commands, and checks what
 * reaches the register port, the peer devices and the console text. TestTdmaTxCtrl turns the
 * family operations into lines of the same log that holds the peers' events, so one TakeSeen shows
 * the order across both, while m_port.Take gives the register writes separately. CtrlDevice sits
 * on the board as the transmit device and passes its events on through g_ctrl. Make builds board,
 * controller and config, and Stop has to run before the next Make. Both logs are emptied before a
 * step whose exact output matters.
 */
#include "tx/ctrl/tdma_tx_ctrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/inhibit/tx_inhibit.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "mgmt/nms_report.h"
#include "tx/ctrl/tx_config.h"
#include "tx/ctrl/tx_ctrl_test_support.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Writes = std::vector<FieldWrite>;
using Lines = std::vector<std::string>;
namespace Args = EventArgs;

// What the family operations were asked, in order, beside the peers' events.
Lines& FamilyLog() { return Testing::TxPeerLog(); }

// A family that records its calls and keeps the frame-start delays plainly.
class TestTdmaTxCtrl : public TdmaTxCtrl {
  public:
    using TdmaTxCtrl::TdmaTxCtrl;

    void SetSsbPattern(bool low) override { Log(low ? "SetSsbPattern low" : "SetSsbPattern high"); }
    // The flag is dropped before ClearTestTone, which is not overridden here, so the base class
    // code runs and its register writes and events land behind the logged line.
    void UnsetSsbPattern() override {
        Log("UnsetSsbPattern");
        m_ssb = false;
        ClearTestTone();
    }
    // Logs the frequency in force, so a test sees which value was applied. Zeroing the nominal
    // delay means an applied frequency also forgets the frame-start delay, and adjustments are
    // dropped again until a new one is set.
    void ApplyTxSettings() override {
        Log(Testing::TxLine("ApplyTxSettings %u", m_tx_frequency));
        m_nominal_fsd = 0;
        m_median_freq = 0;
    }
    void SetNominalFsd(int32_t value) override { m_nominal_fsd = value; }
    void UnsetCw() override {
        Log("UnsetCw");
        m_cw = false;
    }
    void SetCw() override {
        Log("SetCw");
        m_cw = true;
    }
    int32_t GetFsd() override { return m_current_fsd; }
    void OnSlowTick() override { Log("OnSlowTick"); }
    void SetMedianFreq(uint32_t hz) override { m_median_freq = hz; }
    void ProgramPower(double dbm, uint32_t hz, uint32_t modulation) override {
        Log(Testing::TxLine("ProgramPower %.2f %u %u", dbm, hz, modulation));
    }
    void SetFsd(int32_t value) override { m_current_fsd = value; }
    void ReloadFamily(Options*) override { Log("ReloadFamily"); }
    // Counted instead of logged, so that the log in the tick test holds the slow ticks alone.
    void OnTick() override { ++m_ticks; }
    // The offset counts from the nominal delay, not from the current one, so repeated adjustments
    // do not add up: nominal 100 and offset 7 give 107 however often it is asked.
    void AdjustFsd(int32_t offset) override { m_current_fsd = m_nominal_fsd + offset; }
    void EnablePnMode() override { Log("EnablePnMode"); }
    void DisablePnMode() override { Log("DisablePnMode"); }

    void Log(const std::string& line) { FamilyLog().push_back(line); }

    using TdmaTxCtrl::m_acq_aperture;
    using TdmaTxCtrl::m_chip_rate;
    using TdmaTxCtrl::m_cli;
    using TdmaTxCtrl::m_cw;
    using TdmaTxCtrl::m_dvbs2_product;
    using TdmaTxCtrl::m_fec_block_length;
    using TdmaTxCtrl::m_frame_duration;
    using TdmaTxCtrl::m_frame_length;
    using TdmaTxCtrl::m_lfo_correction_limit;
    using TdmaTxCtrl::m_max_power;
    using TdmaTxCtrl::m_max_power_limit;
    using TdmaTxCtrl::m_min_power;
    using TdmaTxCtrl::m_modulation;
    using TdmaTxCtrl::m_nominal_fsd;
    using TdmaTxCtrl::m_pn;
    using TdmaTxCtrl::m_pn_max_power_limit;
    using TdmaTxCtrl::m_rx_symbol_rate;
    using TdmaTxCtrl::m_scrambling;
    using TdmaTxCtrl::m_spreading_factor;
    using TdmaTxCtrl::m_ss_enabled;
    using TdmaTxCtrl::m_symbol_rate;
    using TdmaTxCtrl::m_transec;
    using TdmaTxCtrl::m_tx_frequency;
    int m_ticks = 0;
};

// The device creator is a plain function without a fixture to ask, so the controller under test is
// reached through this global. It must be null whenever no controller lives, since the board's
// device can outlast the controller.
TestTdmaTxCtrl* g_ctrl = nullptr;

// The board's transmit device: its events reach the controller under test.
class CtrlDevice : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        // Without a controller the event counts as not handled. That covers the time before Make
        // has set the pointer and the time after Stop has cleared it.
        return g_ctrl && g_ctrl->HandleEvent(event, argument);
    }
};

Device* MakeCtrlDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new CtrlDevice(owner, id, family);
}

const std::string kT = "/proc/fpga/atdma/tx/";
const std::string kBurst = kT + "general-control/burst-enable";

class TdmaTxCtrlTest : public Testing::TxBoardTest {
  protected:
    // The slow-tick count, the mute bits and the inhibit registry are static and would carry over
    // from the test before. The device creator is set here because Make starts the board later and
    // the creator has to be in place by then.
    void SetUp() override {
        TxBoardTest::SetUp();
        TdmaTxCtrl::ResetSlowTickCountForTest();
        TxMuteCtrl::ResetForTest();
        TxInhibitResetForTest();
        BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeCtrlDevice);
    }
    // Stop comes first: the controller gives its mute bits back when it is destroyed, so it has to
    // be gone before the allocation and the registry are reset under it.
    void TearDown() override {
        Stop();
        TxInhibitResetForTest();
        TxMuteCtrl::ResetForTest();
        TxBoardTest::TearDown();
    }
    // A Yltra (or Vorna) TDMA controller on a board; the real facade when asked.
    void Make(bool real_facade = false, int family = 1, int model = 104) {
        // The board comes before the controller, which takes a pointer to it. The config has to be
        // set before the first Reload, and the events are registered before they are subscribed.
        StartBoard(family, model, real_facade);
        m_ctrl = std::make_unique<TestTdmaTxCtrl>(m_board, DEV_TX_TXCTRL);
        g_ctrl = m_ctrl.get();
        // The config follows the family: 6 takes the Vorna one, any other number the Yltra one.
        // The object stays in the fixture, as the controller is handed only a raw pointer.
        if (family == 6) {
            m_config = std::make_unique<VornaTxConfig>(kUpstreamTdma);
        } else {
            m_config = std::make_unique<YltraTxConfig>(kUpstreamTdma);
        }
        m_ctrl->SetConfig(m_config.get());
        ASSERT_TRUE(m_ctrl->RegisterEvents());
        ASSERT_TRUE(m_ctrl->SubscribeEvents());
    }
    // Takes things down in the reverse of their use: sessions, controller, the global pointer,
    // then the board the controller points to. A second call is harmless, which matters because
    // TearDown calls it again after tests that stopped on their own. Clearing the console commands
    // keeps the next controller's registrations from meeting old ones.
    void Stop() {
        m_sessions.clear();
        m_ctrl.reset();
        g_ctrl = nullptr;
        if (m_board) m_board->Release();
        m_board = nullptr;
        ConsoleClearCommands();
    }
    void Reload() {
        // Holds the trace lines of the reload for as long as this object lives. The test of the
        // reload defaults makes its own capture because it reads them.
        Testing::TraceCapture quiet;
        ASSERT_TRUE(m_ctrl->Reload(&m_options));
    }
    // Takes the way through the facade of the board's EXT device, so the mask read here belongs to
    // the same object the controller asks for its mutes. Needs a started board.
    TxMuteCtrl* Mutes() {
        return static_cast<ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))
            ->Facade()
            ->MuteRequests();
    }
    // Goes in as an event, so clamping, calibration events and programming all take part. With
    // m_apply false the power is stored and announced, and programmed only while the PN pattern is
    // on.
    void SetPwrLvl(double dbm, bool apply) {
        Args::SetPwrLvl level;
        level.m_power = dbm;
        level.m_apply = apply;
        ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetPwrLvl, &level));
    }
    double PowerOf(uint32_t event) {
        // The start value is one no test expects: a handler that accepts the event but writes no
        // answer gives 123456 back and fails the comparison.
        Args::Power power{123456.0};
        EXPECT_TRUE(m_ctrl->HandleEvent(event, &power)) << event;
        return power.m_value;
    }
    // Works like PowerOf, with 0x5A5A as the mark of an unanswered event. An expected 0 therefore
    // proves that a 0 was written.
    int32_t SignedOf(uint32_t event) {
        Args::SignedWord word{0x5A5A};
        EXPECT_TRUE(m_ctrl->HandleEvent(event, &word)) << event;
        return word.m_value;
    }
    // Reads the same signed word as unsigned, so a -1 would come out as 4294967295. Answers that
    // can be negative go through SignedOf.
    uint32_t WordOf(uint32_t event) { return static_cast<uint32_t>(SignedOf(event)); }

    // Members are destroyed in reverse order, so m_config would go before the controller that
    // points to it. Stop, called from TearDown, has released the controller by then.
    std::unique_ptr<TestTdmaTxCtrl> m_ctrl;
    std::unique_ptr<TxConfig> m_config;
};

// Reloads with no options set, so each number below is a default or is worked out from defaults.
TEST_F(TdmaTxCtrlTest, ReloadDefaultsAndOrder) {
    Make();
    {
        Testing::TraceCapture capture;
        ASSERT_TRUE(m_ctrl->Reload(&m_options));
        // The trace line has to appear exactly once, although the transmit settings are applied
        // twice in one reload.
        EXPECT_EQ(Testing::CountOf(capture.tagged(), "Frame length = 125\n"), 1u);
    }
    // The burst goes off first; the family settings come twice, around the family reload.
    EXPECT_EQ(m_port.Take(), (Writes{{kBurst, 0}}));
    EXPECT_EQ(TakeSeen(), (Lines{"ApplyTxSettings 950000000", "ReloadFamily", "357 to 1: 0",
                                 "ApplyTxSettings 950000000"}));
    EXPECT_EQ(m_ctrl->m_modulation, 1u);
    EXPECT_EQ(m_ctrl->m_fec_block_length, 128u);
    // FEC type 15 (n 4096, k 3249), QPSK: 1000000 bit/s is 630348 sym/s.
    EXPECT_EQ(m_ctrl->m_symbol_rate, 630348u);
    EXPECT_EQ(m_ctrl->m_spreading_factor, 1u);
    EXPECT_FALSE(m_ctrl->m_ss_enabled);
    EXPECT_TRUE(m_ctrl->m_scrambling);
    // The default lies below the minimum of -35 and is stored as it is. Clamping happens when the
    // power is next set, which is why later tests see -35.00 go out after a plain reload.
    EXPECT_EQ(m_ctrl->GetPower(), -60.0);
    EXPECT_EQ(m_ctrl->m_max_power_limit, 7.0);
    EXPECT_EQ(m_ctrl->m_pn_max_power_limit, 7.0);
    EXPECT_EQ(m_ctrl->m_max_power, 7.0);
    EXPECT_EQ(m_ctrl->m_min_power, -35.0);
    EXPECT_EQ(m_ctrl->m_acq_aperture, 256u);
    EXPECT_EQ(m_ctrl->m_frame_duration, 3375000u);
    // 3375000 / 27000 = 125. The long-frame case of the next test gives 5400000 / 27000 = 200;
    // there 5400000 x 1000 no longer fits an unsigned 32-bit word, while 3375000 x 1000 still
    // does.
    EXPECT_EQ(m_ctrl->m_frame_length, 125u);
    // -1 is the value without a limit. The default QPSK rate lies above the threshold, so the
    // limit falls away.
    EXPECT_EQ(m_ctrl->m_lfo_correction_limit, -1);
    EXPECT_FALSE(m_ctrl->m_dvbs2_product);
    // The answers of the own map.
    EXPECT_EQ(WordOf(E_Event_TxGetAcqAper), 256u);
    EXPECT_EQ(WordOf(E_Event_GetSPIF), 3375000u);
    // Answers in the same unit as m_frame_duration; only GetFrameLengthMs gives milliseconds.
    EXPECT_EQ(WordOf(E_Event_GetFrameLen), 3375000u);
    EXPECT_EQ(WordOf(E_Event_GetFrameLengthMs), 125u);
    EXPECT_EQ(WordOf(E_Event_TxGetGndDelay), 26u);
    // 32 belongs to QPSK. The option sets of the next test show 52 for unspread BPSK and 64 for
    // BPSK with factor 4.
    EXPECT_EQ(WordOf(E_Event_TxGetPreambleLen), 32u);
    EXPECT_EQ(SignedOf(E_Event_GetLFO), -1);
    EXPECT_EQ(WordOf(E_Event_GetTxFreq), 950000000u);
    EXPECT_EQ(PowerOf(E_Event_GetMaxPower), 7.0);
    EXPECT_EQ(PowerOf(E_Event_GetMinPower), -35.0);
    EXPECT_EQ(m_ctrl->GetMode(), 2u);
    // This event has no handler here and is reported as not handled, even though setting a power
    // calls the ProgramPower method.
    EXPECT_FALSE(m_ctrl->HandleEvent(E_Event_ProgramPower, nullptr));
}

// The option sets of the spreading, power-limit, LFO, TRANSEC, frame and
// product rules, each on a fresh option store.
TEST_F(TdmaTxCtrlTest, ReloadRulesOverOptionSets) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> options;  // "GROUP/key", value
        // Runs after the reload and before Stop, so the reference is valid only during the call.
        std::function<void(TestTdmaTxCtrl&)> check;
    } cases[] = {
        {"BPSK with factor 4 spreads",
         {{"MODEM_PARAMETERS/tx_modtype", "0"}, {"MODEM_PARAMETERS/tx_spreading_factor", "4"}},
         [](TestTdmaTxCtrl& c) {
             EXPECT_TRUE(c.m_ss_enabled);
             EXPECT_EQ(c.m_spreading_factor, 4u);
             // The chip rate is the factor times the symbol rate, so it has to be worked out after
             // both are known.
             EXPECT_EQ(c.m_chip_rate, 4 * c.m_symbol_rate);
             EXPECT_EQ(c.GetPreambleLength(), 64u);
         }},
        {"QPSK ignores the factor",
         {{"MODEM_PARAMETERS/tx_modtype", "1"},
          {"MODEM_PARAMETERS/tx_spreading_factor", "4"},
          {"MODEM_PARAMETERS/tx_spread_enable", "1"}},
         [](TestTdmaTxCtrl& c) {
             // QPSK overrides both options: the factor falls back to 1 even with the enable set,
             // which keeps chip rate and symbol rate equal.
             EXPECT_FALSE(c.m_ss_enabled);
             EXPECT_EQ(c.m_spreading_factor, 1u);
             EXPECT_EQ(c.m_chip_rate, c.m_symbol_rate);
             EXPECT_EQ(c.GetPreambleLength(), 32u);
         }},
        {"BPSK factor 1 spreads when enabled",
         {{"MODEM_PARAMETERS/tx_modtype", "0"},
          {"MODEM_PARAMETERS/tx_spreading_factor", "1"},
          {"MODEM_PARAMETERS/tx_spread_enable", "1"}},
         [](TestTdmaTxCtrl& c) {
             // With factor 1 the chip rate gives no hint of spreading; the flag alone tells this
             // case from unspread BPSK, and it comes from tx_spread_enable.
             EXPECT_TRUE(c.m_ss_enabled);
             EXPECT_EQ(c.m_chip_rate, c.m_symbol_rate);
         }},
        {"BPSK unspread has the long preamble",
         {{"MODEM_PARAMETERS/tx_modtype", "0"}},
         [](TestTdmaTxCtrl& c) {
             EXPECT_FALSE(c.m_ss_enabled);
             EXPECT_EQ(c.GetPreambleLength(), 52u);
         }},
        {"PN limit of its own, and -99 means none",
         {{"UCP/max_power_level_in_db", "5.5"}, {"UCP/max_power_level_in_db_pn", "2.0"}},
         [](TestTdmaTxCtrl& c) {
             EXPECT_EQ(c.m_max_power_limit, 5.5);
             EXPECT_EQ(c.m_pn_max_power_limit, 2.0);
         }},
        {"PN limit -99 given",
         {{"UCP/max_power_level_in_db", "5.5"}, {"UCP/max_power_level_in_db_pn", "-99"}},
         [](TestTdmaTxCtrl& c) { EXPECT_EQ(c.m_pn_max_power_limit, 5.5); }},
        // 630348 sym/s at the threshold keeps the limit, one below it does not.
        {"symbol rate at the LFO threshold",
         {{"LOCAL_FREQ_CTRL/lfo_limit_symrate_thresh", "630348"},
          {"LOCAL_FREQ_CTRL/lfo_correction_limit", "5000"}},
         [](TestTdmaTxCtrl& c) { EXPECT_EQ(c.m_lfo_correction_limit, 5000); }},
        {"symbol rate one above the LFO threshold",
         {{"LOCAL_FREQ_CTRL/lfo_limit_symrate_thresh", "630347"},
          {"LOCAL_FREQ_CTRL/lfo_correction_limit", "5000"}},
         [](TestTdmaTxCtrl& c) { EXPECT_EQ(c.m_lfo_correction_limit, -1); }},
        // 8PSK: 1000000 x 4096 / 3 / 3249 = 420232 sym/s, above 256000.
        {"8PSK threshold 256000",
         {{"MODEM_PARAMETERS/tx_modtype", "2"}, {"MODEM_PARAMETERS/tx_bitrate", "600000"}},
         [](TestTdmaTxCtrl& c) {
             // 600000 x 4096 / 3 / 3249 = 252139.1, below 256000, so the default limit of 10000
             // applies. The default bit rate would give 420232 and lose it.
             EXPECT_EQ(c.m_symbol_rate, 252139u);
             EXPECT_EQ(c.m_lfo_correction_limit, 10000);
         }},
        {"TRANSEC flag replaced",
         {{"TRANSEC/enc_flag", "1"}, {"TRANSEC/inroute_firmware_transec", "3"}},
         [](TestTdmaTxCtrl& c) { EXPECT_EQ(c.m_transec, 3u); }},
        {"TRANSEC off keeps 0",
         {{"TRANSEC/enc_flag", "0"}, {"TRANSEC/inroute_firmware_transec", "3"}},
         [](TestTdmaTxCtrl& c) { EXPECT_EQ(c.m_transec, 0u); }},
        {"TRANSEC firmware default",
         {{"TRANSEC/enc_flag", "2"}},
         [](TestTdmaTxCtrl& c) { EXPECT_EQ(c.m_transec, 1u); }},
        // 200 ms: the product needs more than 32 bits.
        {"long frame",
         {{"TIMEPLAN/frame_duration", "5400000"}},
         [](TestTdmaTxCtrl& c) { EXPECT_EQ(c.m_frame_length, 200u); }},
        {"receive symbol rate only in the DVB-S2 product",
         {{"MODEM_PARAMETERS/rx_symrate", "30000000"}},
         [](TestTdmaTxCtrl& c) {
             // The option is given, yet without product_mode dvbs2 it is not read and the rate
             // stays 0.
             EXPECT_FALSE(c.m_dvbs2_product);
             EXPECT_EQ(c.m_rx_symbol_rate, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty store; otherwise a modulation or threshold of an earlier
        // case would still apply.
        m_options = Options();
        for (const auto& [key, value] : c.options) {
            // Splits at the first slash: "UCP/max_power_level_in_db" becomes group UCP and key
            // max_power_level_in_db. Each key in the table needs that slash.
            size_t slash = key.find('/');
            m_options.SetValue(key.substr(0, slash).c_str(), key.substr(slash + 1).c_str(),
                               value.c_str());
        }
        Make();
        Reload();
        c.check(*m_ctrl);
        // Make releases no earlier board, so each case has to end its own before the next one
        // starts.
        Stop();
    }
}

TEST_F(TdmaTxCtrlTest, DvbS2ProductReadsTheReceiveRateAndMobileHandshakeMutes) {
    m_options.SetValue("OPTIONS_FILE", "product_mode", "dvbs2");
    m_options.SetValue("MODEM_PARAMETERS", "rx_symrate", "30000000");
    m_options.SetValue("MOBILE", "is_mobile", "1");
    m_options.SetValue("MOBILE", "tx_handshake_enabled", "1");
    Make(false, 6, 160);
    Reload();
    EXPECT_TRUE(m_ctrl->m_dvbs2_product);
    EXPECT_EQ(m_ctrl->m_rx_symbol_rate, 30000000u);
    // Vorna's burst enable and the mute enable, between the family calls.
    Writes writes = m_port.Take();
    // Looks for this one write among the others of the reload, so the test does not depend on the
    // rest of the Vorna sequence.
    EXPECT_THAT(writes, testing::Contains(FieldWrite{"/proc/fpga/pci/brd-ctrl/tx-mute-en", 1}));
    Stop();
    // Without the handshake nothing is enabled.
    m_options.SetValue("MOBILE", "tx_handshake_enabled", "0");
    Make(false, 6, 160);
    Reload();
    EXPECT_THAT(
        m_port.Take(),
        testing::Not(testing::Contains(FieldWrite{"/proc/fpga/pci/brd-ctrl/tx-mute-en", 1})));
}

TEST_F(TdmaTxCtrlTest, PowerIsClampedAndProgrammedWhenAsked) {
    Make();
    Reload();
    // The reload logs calls and writes of its own; both logs are emptied so that the first case
    // sees only its own lines.
    TakeSeen();
    m_port.Take();
    struct Case {
        double asked;
        bool apply;
        double power;
        // GetPwrLvl answers in whole tenths of a dB: -12.34 becomes -123, while GetPwr keeps the
        // full value.
        double tenths;
        Lines seen;
    } cases[] = {
        {12.0,
         true,
         7.0,
         70.0,
         {"326 to 1: 7.00", "327 to 1: 0.0", "ProgramPower 7.00 950000000 1"}},
        {-12.34,
         true,
         -12.34,
         -123.0,
         {"326 to 1: -12.34", "327 to 1: 0.0", "ProgramPower -12.34 950000000 1"}},
        {-50.0,
         true,
         -35.0,
         -350.0,
         {"326 to 1: -35.00", "327 to 1: 0.0", "ProgramPower -35.00 950000000 1"}},
        // Without apply and no PN test the calibration hears, the hardware not.
        {3.0, false, 3.0, 30.0, {"326 to 1: 3.00", "327 to 1: 0.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // The calibration events come before the hardware call, and all of them carry the clamped
        // power: asked for 12.0, the limit of 7.0 goes out as 7.00 and 70 tenths.
        SetPwrLvl(c.asked, c.apply);
        EXPECT_EQ(PowerOf(E_Event_GetPwr), c.power);
        EXPECT_EQ(PowerOf(E_Event_GetPwrLvl), c.tenths);
        EXPECT_EQ(TakeSeen(), c.seen);
    }
    // The test family only logs ProgramPower, so a power change by itself touches no register.
    EXPECT_TRUE(m_port.Take().empty());

    // The PN limit while the PN pattern is on, programmed even without apply;
    // the CW tone of the console programs modulation 11.
    m_options.SetValue("UCP", "max_power_level_in_db_pn", "-5.0");
    // The value carried by event 327 follows this option: 0.0 in the cases above, 1.0 from here
    // on.
    m_options.SetValue("UCP", "cal_algorithm", "1");
    Reload();
    TakeSeen();
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetBER, nullptr));
    TakeSeen();
    // Asks for 0.0, which the ordinary limit of 7.0 would let through; the -5.00 that comes out
    // shows that the PN limit is in use. The last number is modulation 0, forced by the pattern.
    SetPwrLvl(0.0, false);
    EXPECT_EQ(TakeSeen(),
              (Lines{"326 to 1: -5.00", "327 to 1: 1.0", "ProgramPower -5.00 950000000 0"}));
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_UnsetBER, nullptr));
    // Both flags are set by hand, which leaves the console commands and their output out of the
    // test. With the pattern off again the ordinary limit holds, so 0.00 passes unclamped.
    m_ctrl->m_cli = true;
    m_ctrl->m_cw = true;
    TakeSeen();
    SetPwrLvl(0.0, true);
    EXPECT_EQ(TakeSeen(),
              (Lines{"326 to 1: 0.00", "327 to 1: 1.0", "ProgramPower 0.00 950000000 11"}));
}

// The events that read or write the register table, each on its own field.
TEST_F(TdmaTxCtrlTest, RegisterEventsReachTheirFields) {
    Make();
    struct Read {
        uint32_t event;
        std::string field;
    } reads[] = {
        {E_Event_GetInvalidNcrReg, kT + "invalid-ncr"},
        {E_Event_GetDebugCurrentNcrMsbReg, kT + "dbg-curr-ncr-msb"},
        {E_Event_GetDebugCurrentNcrLsbReg, kT + "dbg-curr-ncr-lsb"},
        {E_Event_GetDebugStartNcrMsbReg, kT + "dbg-start-ncr-msb"},
        {E_Event_GetDebugStartNcrLsbReg, kT + "dbg-start-ncr-lsb"},
        {E_Event_GetStatFrameSentCntReg, kT + "general-status/fs-count"},
        {E_Event_GetStatKeepAliveCntReg, kT + "count/keepalive-count"},
        {E_Event_GetStatSuperburstCntReg, kT + "general-status/superburst-count"},
        {E_Event_GetStatDataCntReg, kT + "count/data-count"},
    };
    // Each field is scripted with a number of its own, 1001 to 1009, so an event wired to a
    // neighbouring field returns the wrong number instead of passing by chance.
    uint32_t value = 1000;
    for (const Read& r : reads) {
        m_port.Script(r.field, {++value});
        EXPECT_EQ(WordOf(r.event), value) << r.field;
    }
    struct Write {
        uint32_t event;
        // The argument word of the event. For the keep-alive row 0x12345 keeps 0x2345, and bit 15
        // makes it 0xA345; for the address row 0x12 becomes 0x8012. Events without an argument of
        // their own get 0.
        uint32_t value;
        Writes writes;
    } writes[] = {
        // Only the low 16 bits of the keep-alive word; bit 15 set as always.
        {E_Event_SetKeepAliveHDLC, 0x12345, {{kT + "KA1-data", 0xA345}}},
        {E_Event_SetHdlcAddrReg, 0x12, {{kT + "hdlc/address", 0x8012}}},
        {E_Event_DisableDMA, 0, {{"/proc/fpga/pci/control", 0}}},
        {E_Event_EnableDMA, 0, {{"/proc/fpga/pci/control", 0x90010000}}},
        {E_Event_ResetATDMACount, 0, {{kT + "general-status/fs-count", 0}}},
        {E_Event_TxOff, 0, {{kBurst, 0}}},
        {E_Event_TxOn, 0, {{kBurst, 1}}},
    };
    for (const Write& w : writes) {
        Args::Word word{w.value};
        ASSERT_TRUE(m_ctrl->HandleEvent(w.event, &word)) << w.event;
        // Compares the whole list of writes, so an event that also touches a second register
        // fails.
        EXPECT_EQ(m_port.Take(), w.writes) << w.event;
    }
    // Depends on the row order above: TxOn is the last row, so the burst is on here. Starting from
    // 0 makes sure the 1 is an answer.
    Args::Byte on{0};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_TxIsOn, &on));
    EXPECT_EQ(on.m_value, 1u);

    // The frequency: set alone, or set and applied.
    Args::Word hz{1200000000};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetFrequency, &hz));
    EXPECT_TRUE(TakeSeen().empty());
    hz.m_value = 1300000000;
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetTxFreq, &hz));
    EXPECT_EQ(TakeSeen(), (Lines{"ApplyTxSettings 1300000000"}));
    EXPECT_EQ(WordOf(E_Event_GetTxFreq), 1300000000u);
    Args::Word rate{500000};
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetSymbolRate, &rate));
    EXPECT_EQ(m_ctrl->m_symbol_rate, 500000u);
    // Accepted, with nothing for the family-less base to do.
    for (uint32_t event :
         {E_Event_SetMetricData, E_Event_SetTxKeyLineStatus, E_Event_SetTxHalfdbAtten,
          E_Event_GetTxHalfdbAtten, E_Event_CalculateDivValues, E_Event_SetMedianFreq}) {
        Args::BtpCounts record;
        EXPECT_TRUE(m_ctrl->HandleEvent(event, &record)) << event;
    }
    EXPECT_TRUE(m_port.Take().empty());
    // The helper starts from 0x5A5A, so this 0 is a real answer and not an untouched argument.
    EXPECT_EQ(WordOf(E_Event_GetTxBandSelectCutoff), 0u);
    // The base map still answers behind the own one.
    EXPECT_EQ(WordOf(E_Event_GetSpreadFac), 0u);
}

// The facade's calls carry the controller's flags as bytes and the watchdog
// kick as 16 bits, so either byte order reads what was written.
TEST_F(TdmaTxCtrlTest, FacadeCallsReachTheController) {
    Make(true);
    Reload();
    m_port.Take();
    // The facade belongs to the EXT device of the board, while the state it reports sits in the
    // controller. Each call below therefore crosses from one device to the other.
    ExtIntf* ext = static_cast<ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
    EXPECT_EQ(ext->GetTxCLIEna(), 0u);
    ASSERT_TRUE(ext->SetTxCLIEna(1));
    EXPECT_EQ(ext->GetTxCLIEna(), 1u);
    // Already 1 although the mobile mute has not been set yet: the CLI flag alone is enough for
    // this answer.
    EXPECT_EQ(ext->GetTxCLIMobileMuteEna(), 1u);
    ASSERT_TRUE(ext->SetTxMobileMuteEna(1));
    EXPECT_EQ(ext->GetTxMobileMuteEna(), 1u);
    ASSERT_TRUE(ext->WatchdogKick(0));
    // One kick is a pulse on the mute bit, 1 and then 0, so the field is left at 0 afterwards.
    EXPECT_EQ(m_port.Take(), (Writes{{kT + "genctrl/tx-mute", 1}, {kT + "genctrl/tx-mute", 0}}));
    EXPECT_EQ(ext->IsSetCW(), 0u);
    ext->SetCW();
    EXPECT_EQ(ext->IsSetCW(), 1u);
    EXPECT_EQ(ext->IsSetPN(), 0u);
    EXPECT_EQ(ext->IsFreqPwrInitDone(), 1u);
    EXPECT_EQ(ext->IsSpecInv(), 0u);
    EXPECT_EQ(ext->GetFrameLengthMs(), 125u);
    // The -1 has to come through the facade as a signed value.
    EXPECT_EQ(ext->GetLFO(), -1);
    EXPECT_EQ(ext->GetPwr(), -60.0);
    EXPECT_EQ(ext->GetMaxPower(), 7.0);
    ext->SetOffline();
    // SetOffline only starts the countdown of 50 ticks. The command does not count as enabled
    // until it has run out, hence the 0 on the next line.
    EXPECT_EQ(m_ctrl->GetOfflineCountdown(), 50);
    EXPECT_EQ(ext->IsOfflineCommandEnabled(), 0u);
}

TEST_F(TdmaTxCtrlTest, FrameStartDelayKeepsItsDistanceFromTheNominal) {
    Make();
    // Used again for each event below, so m_value has to be set before each call. No Reload is
    // made here, and the nominal delay starts at 0.
    Args::SignedWord word{5};
    // No nominal delay yet: the adjustment is dropped.
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_AdjFSD, &word));
    EXPECT_EQ(SignedOf(E_Event_GetFSD), 0);
    word.m_value = 100;
    // Setting the delay moves nominal and current together, which makes 100 the base for the
    // adjustment that follows.
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetFSD, &word));
    EXPECT_EQ(m_ctrl->m_nominal_fsd, 100);
    EXPECT_EQ(SignedOf(E_Event_GetFSD), 100);
    word.m_value = 7;
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_AdjFSD, &word));
    EXPECT_EQ(SignedOf(E_Event_GetFSD), 107);
    word.m_value = 200;
    // A new nominal delay keeps the adjustment made before: 107 - 100 = 7, so the current delay
    // becomes 200 + 7 = 207.
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetFrameStartDelay, &word));
    EXPECT_EQ(m_ctrl->m_nominal_fsd, 200);
    EXPECT_EQ(SignedOf(E_Event_GetFSD), 207);
    // Offsets and frame duration of the inroute are kept as given.
    for (auto [set, get] : {std::pair{E_Event_SetAcqBurstOffset, E_Event_GetAcqBurstOffset},
                            {E_Event_SetInrouteFrameDuration, E_Event_GetInrouteFrameDuration}}) {
        // A negative value shows that the word is kept signed from set to get.
        Args::SignedWord value{-42};
        ASSERT_TRUE(m_ctrl->HandleEvent(set, &value));
        EXPECT_EQ(SignedOf(get), -42);
    }
}

TEST_F(TdmaTxCtrlTest, PnPatternOnAndOff) {
    Make();
    Reload();
    m_port.Take();
    TakeSeen();
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetBER, nullptr));
    // The stored power is still the default of -60, so what goes out is the minimum, -35.00. PN
    // mode is entered before the power is programmed, which already uses modulation 0.
    EXPECT_EQ(TakeSeen(), (Lines{"EnablePnMode", "326 to 1: -35.00", "327 to 1: 0.0",
                                 "ProgramPower -35.00 950000000 0"}));
    // The modulation field changes only between burst off and burst on, so no burst goes out while
    // it changes.
    EXPECT_EQ(m_port.Take(), (Writes{{kBurst, 0}, {kT + "genctrl/pn-modulation", 0}, {kBurst, 1}}));
    Args::Byte flag;
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_IsSetPN, &flag));
    EXPECT_EQ(flag.m_value, 1u);
    EXPECT_EQ(m_ctrl->m_modulation, 0u);
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_UnsetBER, nullptr));
    // The saved modulation comes back before the power is programmed.
    EXPECT_EQ(TakeSeen(), (Lines{"DisablePnMode", "326 to 1: -35.00", "327 to 1: 0.0",
                                 "ProgramPower -35.00 950000000 1"}));
    // The saved modulation returns to m_modulation only; the pn-modulation field is not written on
    // the way out.
    EXPECT_EQ(m_port.Take(), (Writes{{kBurst, 0}, {kBurst, 1}}));
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_IsSetPN, &flag));
    EXPECT_EQ(flag.m_value, 0u);
}

TEST_F(TdmaTxCtrlTest, SsbEndClearsThePatternAndReprogramsThePower) {
    Make();
    Reload();
    // A rate unlike the default shows that event 286 carries the symbol rate in force.
    m_ctrl->SetSymbolRate(1000000);
    m_port.Take();
    TakeSeen();
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_UnsetSSBPattern, nullptr));
    EXPECT_EQ(TakeSeen(),
              (Lines{"UnsetSsbPattern", "286 to 18: 1000000", "126 to 20: 0", "124 to 20: 0",
                     "326 to 1: -35.00", "327 to 1: 0.0", "ProgramPower -35.00 950000000 1"}));
    // The forced transmit enable is taken back while the burst is off, and the burst comes on
    // again last.
    EXPECT_EQ(m_port.Take(),
              (Writes{{kBurst, 0}, {"/proc/fpga/pcibrd/tx-atten/force-tx-en", 0}, {kBurst, 1}}));
}

TEST_F(TdmaTxCtrlTest, TwentyTwoTicksGiveTwoSlowTicks) {
    // Time moves only when the test moves it, so the number of ticks does not depend on the speed
    // of the machine.
    ManualClock clock;
    SetClock(&clock);
    Make();
    Testing::TestTimerManager manager;
    Args::TimerManager set{&manager};
    // The controller needs its timer manager before ActivateTimer can start a timer on it.
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetMgr, &set));
    ASSERT_TRUE(m_ctrl->ActivateTimer());
    for (int tick = 0; tick < 22; ++tick) {
        clock.AdvanceMs(100);
        manager.RunExpired();
    }
    EXPECT_EQ(m_ctrl->m_ticks, 22);
    // 22 steps of 100 ms give 22 ticks and two slow ticks. The slow-tick count is static and was
    // reset in SetUp; a remainder from another test could bring a slow tick forward.
    EXPECT_EQ(TakeSeen(), (Lines{"OnSlowTick", "OnSlowTick"}));
    // The manager and the clock are locals of this test, while the controller lives on until
    // TearDown. The timer is given up and the tick source restored before the locals go.
    m_ctrl->Deactivate();
    ResetTickDefaults();
}

TEST_F(TdmaTxCtrlTest, RequestersMuteOnlyTheirOwnBit) {
    Make(true);
    Reload();
    // The board may already hold mute bits, so the mask is read first and the controller's bits
    // are worked out from it.
    const uint32_t before = TxMuteCtrl::AllocatedForTest();
    ASSERT_TRUE(m_ctrl->RegisterCommands());
    TxMuteCtrl* mutes = Mutes();
    // Three bits of their own, the lowest free ones in order: offline,
    // console, inhibit.
    const uint32_t offline_bit = (before + 1) & ~before;
    const uint32_t console_bit = offline_bit << 1;
    const uint32_t inhibit_bit = offline_bit << 2;
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), before | offline_bit | console_bit | inhibit_bit);
    EXPECT_EQ(mutes->GetMask(), 0u);

    // Offline: the mute follows 50 ticks later.
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_SetOffline, nullptr));
    // 49 ticks bring the countdown from 50 to 1, which must not mute yet; the single tick after
    // the checks is the one that does.
    for (int tick = 0; tick < 49; ++tick) m_ctrl->OnTimeout(0);
    EXPECT_EQ(mutes->GetMask(), 0u);
    EXPECT_FALSE(m_ctrl->IsOffline());
    m_ctrl->OnTimeout(0);
    EXPECT_EQ(mutes->GetMask(), offline_bit);
    Args::Byte offline;
    ASSERT_TRUE(m_ctrl->HandleEvent(E_Event_IsOfflineCommandEnabled, &offline));
    EXPECT_EQ(offline.m_value, 1u);
    // One tick past the end: the mute stays and the countdown does not start anew.
    m_ctrl->OnTimeout(0);
    EXPECT_EQ(mutes->GetMask(), offline_bit);

    // The console and the inhibit registry add their bits; each release
    // leaves the others muting.
    m_ctrl->SetConsoleTxEnable(false);
    // This is a bit of the inhibit registry, not of the mute mask. However it is numbered there,
    // the registry shows up in the mask as the single inhibit_bit.
    uint32_t gps = TxInhibitAlloc("gps");
    TxInhibitSet(true, gps);
    EXPECT_EQ(mutes->GetMask(), offline_bit | console_bit | inhibit_bit);
    // Takes back the offline request alone. Clearing the whole mask here would unmute over the
    // heads of the console and the inhibit.
    m_ctrl->GoOnline();
    EXPECT_EQ(mutes->GetMask(), console_bit | inhibit_bit);
    EXPECT_FALSE(m_ctrl->IsOffline());
    TxInhibitSet(false, gps);
    EXPECT_EQ(mutes->GetMask(), console_bit);
    EXPECT_TRUE(mutes->IsMuted());
    m_ctrl->SetConsoleTxEnable(true);
    EXPECT_EQ(mutes->GetMask(), 0u);

    // A reload inside the 5 s cancels the pending mute.
    m_ctrl->SetOffline();
    for (int tick = 0; tick < 20; ++tick) m_ctrl->OnTimeout(0);
    Reload();
    EXPECT_EQ(m_ctrl->GetOfflineCountdown(), 0);
    // 20 of 50 ticks had passed, so a countdown that survived the reload would end after 30 more.
    // 60 ticks go well past that.
    for (int tick = 0; tick < 60; ++tick) m_ctrl->OnTimeout(0);
    EXPECT_EQ(mutes->GetMask(), 0u);

    // Gone, the controller frees its three bits, and the registry's later
    // changes reach nothing.
    m_ctrl.reset();
    g_ctrl = nullptr;
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), before);
    // If the inhibit callback were still registered, these two calls would run into the destroyed
    // controller.
    TxInhibitSet(true, gps);
    TxInhibitSet(false, gps);
}

// An inhibit already active when the callback goes in mutes at once.
TEST_F(TdmaTxCtrlTest, InhibitActiveBeforeRegistrationMutesAtOnce) {
    Make(true);
    // Read before RegisterCommands takes the three bits, since the expected mask is worked out
    // from the free bits at that moment.
    const uint32_t before = TxMuteCtrl::AllocatedForTest();
    uint32_t bit = TxInhibitAlloc("antenna");
    TxInhibitSet(true, bit);
    ASSERT_TRUE(m_ctrl->RegisterCommands());
    // Shifted by 2 because the inhibit bit is the third one taken, after offline and console.
    EXPECT_EQ(Mutes()->GetMask(), ((before + 1) & ~before) << 2);
    TxInhibitSet(false, bit);
    EXPECT_EQ(Mutes()->GetMask(), 0u);
}

TEST_F(TdmaTxCtrlTest, CliTranscriptOnTheBoard) {
    // The two models differ only in what enable and disable do besides the text: 132 adds an event
    // and, on enable, a register write.
    for (int model : {104, 132}) {
        SCOPED_TRACE(model);
        Make(false, 1, model);
        Reload();
        ASSERT_TRUE(m_ctrl->RegisterCommands());
        LogIn();
        SetPwrLvl(-20.0, false);
        // Set directly, so that ApplyTxSettings does not run. In the transcript 1450500000 Hz
        // shows as 1450.5000 MHz.
        m_ctrl->m_tx_frequency = 1450500000;
        m_ctrl->SetSymbolRate(757396);
        // The transcript takes the modulation from this field, and the scripted 1 is what prints
        // as QPSK.
        m_port.Script(kT + "genctrl/pn-modulation", {1});
        m_port.Take();
        TakeSeen();
        const std::string enable =
            " Warning: Remote will not listen to timeplans when in tx cli enable mode.\n"
            " This mode is intended for commissioning of remotes.\n"
            " Tx Power    = -20.00 dbm\n"
            " Tx Frequency = 1450.5000 MHz\n"
            " Tx Symrate = 757396 sym/s\n"
            " Tx mod : QPSK\r\n"
            " Before executing tx cw or tx pn please ensure the proper settings are chosen by "
            "using console commands.\n"
            " Tx CLI\t: Enabled\n";
        EXPECT_EQ(Run("tx cli enable"), enable);
        Lines seen = TakeSeen();
        Writes writes = m_port.Take();
        if (model == 132) {
            EXPECT_EQ(seen, (Lines{"354 to 23: 1"}));
            EXPECT_EQ(writes, (Writes{{"/proc/fpga/pcibrd/common-control/tx-ifl-pwr-ena-reg", 0}}));
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_TRUE(writes.empty());
        }
        // Disable ends the tests through the controller's own events and
        // sets -35 dBm even with no tone on.
        EXPECT_EQ(Run("tx cli disable"), " Tx CLI\t: Disabled\n");
        Lines expected;
        // On model 132 this event comes ahead of the tone and power steps, mirroring the 1 sent by
        // enable.
        if (model == 132) expected.push_back("354 to 23: 0");
        // The power goes out three times: after PN off and after SSB off still with the -20.00 in
        // force, and last with -35.00. The final value therefore has to be set after both patterns
        // have ended.
        for (const char* line :
             {"UnsetCw", "DisablePnMode", "326 to 1: -20.00", "327 to 1: 0.0",
              "ProgramPower -20.00 1450500000 1", "UnsetSsbPattern", "286 to 18: 757396",
              "126 to 20: 0", "124 to 20: 0", "326 to 1: -20.00", "327 to 1: 0.0",
              "ProgramPower -20.00 1450500000 1", "326 to 1: -35.00", "327 to 1: 0.0",
              "ProgramPower -35.00 1450500000 1"})
            expected.push_back(line);
        EXPECT_EQ(TakeSeen(), expected);
        EXPECT_EQ(PowerOf(E_Event_GetPwr), -35.0);
        Stop();
    }
}

// The console commands on a test family: each gate, refusal and text whole.
class TdmaCommandTest : public TdmaTxCtrlTest {
  protected:
    // Brings a board to the state of a logged-in console and then empties both logs, so a test
    // sees only the effects of its own commands. The CLI flag stays off; CliOn turns it on.
    void Commission(int family = 1) {
        Make(false, family);
        Reload();
        ASSERT_TRUE(m_ctrl->RegisterCommands());
        LogIn();
        m_port.Take();
        TakeSeen();
    }
    // Sets the flag that the gated commands ask for, and throws away the output and events of
    // doing so.
    void CliOn() {
        Run("tx cli enable");
        m_port.Take();
        TakeSeen();
    }
    struct Registered {
        std::string help;
        uint32_t access;
        bool debug;
    };
    // Copies the command tree into a map by path. The callback captures nothing and gets the map
    // through its void pointer, and the copies stay usable after the commands have been cleared.
    static std::map<std::string, Registered> Commands() {
        std::map<std::string, Registered> all;
        Console::GlobalCommandTree().ForEach(
            [](const std::string& path, const Console::Command& command, void* arg) {
                (*static_cast<std::map<std::string, Registered>*>(arg))[path] = {
                    command.m_help, command.m_access, command.m_debug_only};
            },
            &all);
        return all;
    }
};

TEST_F(TdmaCommandTest, RegisteredWithHelpAndAccessAndSpreadOnlyOnYltra) {
    Commission(1);
    std::map<std::string, Registered> all = Commands();
    struct Row {
        const char* path;
        const char* help;
        uint32_t access;
    } rows[] = {
        {"tx/cli", "Tx CLI Enable", 4},
        {"tx/freq", "Tx Frequency", 4},
        {"tx/symrate", "Tx Symbolrate", 4},
        {"tx/pn", "Tx PN", 4},
        {"tx/cw", "Tx CW", 4},
        {"tx/enable", "Tx Enable", 4},
        {"tx/power", "Tx Power", 4},
        {"tx/fsd", "Tx FSD", 4},
        {"offline", "Offline", 0xEFFFFFFE},
        {"online", "Online", 0xEFFFFFFE},
        {"tx/mod", "Tx Modulation", 4},
        {"tx/spread", "Tx Spread factor", 4},
        {"tx/ssb", "Tx ssb Pattern", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ASSERT_TRUE(all.count(row.path));
        EXPECT_EQ(all[row.path].help, row.help);
        EXPECT_EQ(all[row.path].access, row.access);
        EXPECT_FALSE(all[row.path].debug);
    }
    all.erase("evtmgr");  // the board's own
    // Together with the lookups above, the equal size proves that no command beyond the 13 rows is
    // registered.
    EXPECT_EQ(all.size(), std::size(rows));
    // Clears the commands of the first controller; otherwise tx/spread would still be in the tree
    // when the second family is checked.
    Stop();

    Commission(6);
    all = Commands();
    all.erase("evtmgr");
    EXPECT_FALSE(all.count("tx/spread"));
    // One command fewer, 12 in place of 13: the missing one is tx/spread and nothing else.
    EXPECT_EQ(all.size(), std::size(rows) - 1);
}

// Without the CLI flag the gated commands print the one refusal and change
// nothing; the others work.
TEST_F(TdmaCommandTest, GatesWithoutCli) {
    Commission();
    const std::string refusal = "Please run tx cli enable prior to using this command\n";
    for (const char* line : {"tx freq 1450.5", "tx freq", "tx symrate", "tx symrate 1000",
                             "tx pn on", "tx pn", "tx cw", "tx cw on", "tx mod", "tx mod 2",
                             "tx spread", "tx spread 2", "tx ssb low", "tx ssb"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), refusal);
    }
    // Setting a power has a refusal text of its own, longer than the one the other gated commands
    // share.
    EXPECT_EQ(Run("tx power 3"),
              "Please run tx cli enable prior to using this command for setting power\n");
    EXPECT_TRUE(TakeSeen().empty());
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_EQ(m_ctrl->m_tx_frequency, 950000000u);

    // The display is not gated: the power (-60 clamped at reload is not
    // applied until asked), the limits, and the facade's table.
    SetPwrLvl(-20.0, false);
    TakeSeen();
    EXPECT_EQ(Run("tx power"), "Tx Power  = -20.00 dBm\nMax Power = 7.00 dBm  Min = -35.00 dBm\n");
    EXPECT_EQ(TakeSeen(), (Lines{"64 to 1: 0 console"}));
    EXPECT_EQ(Run("tx fsd"), " Current FSD is 0   Nominal FSD is 0\n\r");
    // The line with the current values is printed before the change, so it still shows 0 while the
    // second line gives the new 100.
    EXPECT_EQ(Run("tx fsd 100"),
              " Current FSD is 0   Nominal FSD is 0\n\rNominal FSD is now set to: 100\r\n");
    EXPECT_EQ(m_ctrl->m_nominal_fsd, 100);

    // tx enable off: allowed, the burst off and the console's mute held until on.
    EXPECT_EQ(Run("tx enable off"), "tx enable off\n");
    EXPECT_EQ(m_port.Take(), (Writes{{kBurst, 0}}));
    EXPECT_EQ(TakeSeen(), (Lines{"110 to 1: 0"}));
    // Without an argument the command only reports; no event goes out.
    EXPECT_EQ(Run("tx enable"), "tx enable off\n");
    EXPECT_TRUE(TakeSeen().empty());
    EXPECT_EQ(Run("tx enable on"), "tx enable on\n");
    EXPECT_EQ(m_port.Take(), (Writes{{kBurst, 1}}));
    EXPECT_EQ(TakeSeen(), (Lines{"114 to 1: 0"}));
    EXPECT_EQ(Run("tx enable help"), "Usage: tx enable on/off\ntx enable on\n");
    EXPECT_EQ(Run("tx enable on now"), "Usage: tx enable on/off\ntx enable on\n");
    // An unknown word changes nothing and prints the state, without the usage text that help and
    // surplus words bring.
    EXPECT_EQ(Run("tx enable maybe"), "tx enable on\n");
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(TdmaCommandTest, FrequencyAndSymbolRate) {
    Commission();
    CliOn();
    EXPECT_EQ(Run("tx freq 1450.5"), "Tx Frequency = 1450.5000 MHz\n");
    // 1450.5 MHz x 1000000 = 1450500000 Hz. The command both stores and applies it, as the next
    // line shows.
    EXPECT_EQ(m_ctrl->m_tx_frequency, 1450500000u);
    EXPECT_EQ(TakeSeen(), (Lines{"ApplyTxSettings 1450500000"}));
    EXPECT_EQ(Run("tx freq help"), "Usage: tx freq <freq(MHz)>\n");
    // Not a number, below 0 or past the 32-bit Hz word: the frequency in force stays.
    for (const char* line : {"tx freq abc", "tx freq -1", "tx freq -0.5", "tx freq 4294.967296",
                             "tx freq 1e300", "tx freq nan"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), "Tx Frequency = 1450.5000 MHz\n");
    }
    EXPECT_TRUE(TakeSeen().empty());
    // 4294.967295 MHz is 4294967295 Hz, the largest 32-bit value, and is taken. 4294.967296 in the
    // list above is one Hz more and is refused. The four decimals shown round the value.
    EXPECT_EQ(Run("tx freq 4294.967295"), "Tx Frequency = 4294.9673 MHz\n");
    EXPECT_EQ(m_ctrl->m_tx_frequency, 4294967295u);
    // Zero is accepted as a frequency, and the number is padded to nine characters, hence the
    // extra blanks.
    EXPECT_EQ(Run("tx freq 0"), "Tx Frequency =    0.0000 MHz\n");
    EXPECT_EQ(m_ctrl->m_tx_frequency, 0u);

    EXPECT_EQ(Run("tx symrate"), "Tx Symrate = 630348 sym/s\n");
    EXPECT_EQ(Run("tx symrate help"), "Usage: tx symrate <symrate>\n");
    // Hexadecimal input is read as such: 0x100 is 256. A word that is no number, as in the last
    // call, leaves the rate and prints the one in force.
    EXPECT_EQ(Run("tx symrate 0x100"), "Tx SymbolRate = 256 sym/s\n");
    EXPECT_EQ(Run("tx symrate 757396"), "Tx SymbolRate = 757396 sym/s\n");
    EXPECT_EQ(Run("tx symrate fast"), "Tx SymbolRate = 757396 sym/s\n");
    EXPECT_EQ(m_ctrl->m_chip_rate, 757396u);
}

TEST_F(TdmaCommandTest, TestTonesExcludeEachOther) {
    Commission();
    CliOn();
    EXPECT_EQ(Run("tx cw"), "cw = Off\n\r");
    EXPECT_EQ(Run("tx cw on"), "");
    EXPECT_EQ(TakeSeen(), (Lines{"SetCw"}));
    // PN while the CW tone is on: refused, nothing changes.
    EXPECT_EQ(Run("tx pn on"), "Please exit CW or SSB mode prior to running tx pn\n");
    EXPECT_EQ(Run("tx ssb low"), "Please exit CW or PN mode prior to running SSB\n");
    EXPECT_TRUE(TakeSeen().empty());
    // PN mode would have set 128000, so the unchanged rate shows that the refusal comes before any
    // step of the command.
    EXPECT_EQ(m_ctrl->m_symbol_rate, 630348u);
    EXPECT_EQ(Run("tx cw"), "cw = On\n\r");
    EXPECT_EQ(Run("tx cw loud"), "Usage: tx cw [help]\n       tx cw [on|off]\n\r");
    EXPECT_EQ(Run("tx cw off"), "");
    EXPECT_EQ(TakeSeen(), (Lines{"UnsetCw"}));

    // PN on: 128000 sym/s, then the PN steps; the rate stays after off.
    EXPECT_EQ(Run("tx pn on"), "");
    EXPECT_EQ(m_ctrl->m_symbol_rate, 128000u);
    EXPECT_EQ(TakeSeen(), (Lines{"EnablePnMode", "326 to 1: -35.00", "327 to 1: 0.0",
                                 "ProgramPower -35.00 950000000 0"}));
    EXPECT_EQ(Run("tx cw on"), "Please exit PN or SSB mode prior to running tx cw\n");
    EXPECT_EQ(Run("tx ssb high"), "Please exit CW or PN mode prior to running SSB\n");
    // The words are matched with their case, so "On" gets the usage text, as do a bare command and
    // a surplus word.
    for (const char* line : {"tx pn", "tx pn help", "tx pn On", "tx pn on off"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), "Usage: tx pn on/off\n");
    }
    EXPECT_TRUE(TakeSeen().empty());
    EXPECT_EQ(Run("tx pn off"), "");
    EXPECT_EQ(TakeSeen(), (Lines{"DisablePnMode", "326 to 1: -35.00", "327 to 1: 0.0",
                                 "ProgramPower -35.00 950000000 1"}));
    EXPECT_EQ(m_ctrl->m_symbol_rate, 128000u);

    EXPECT_EQ(Run("tx ssb high"), "");
    // Going from high to low needs no off in between; only the other kinds of tone are refused.
    EXPECT_EQ(Run("tx ssb low"), "");
    EXPECT_EQ(TakeSeen(), (Lines{"SetSsbPattern high", "SetSsbPattern low"}));
    EXPECT_EQ(Run("tx ssb off"), "");
    // Only the first step is compared here, since the event test for the SSB end covers the whole
    // sequence.
    EXPECT_EQ(TakeSeen().front(), "UnsetSsbPattern");
    for (const char* line : {"tx ssb", "tx ssb help", "tx ssb Low", "tx ssb low now"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), "Usage: tx ssb high/low/off\n");
    }
    EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(TdmaCommandTest, PowerTexts) {
    m_options.SetValue("UCP", "max_power_level_in_db", "5.37");
    m_options.SetValue("UCP", "max_power_level_in_db_pn", "2.19");
    Commission();
    CliOn();
    // Characters outside the set, and texts of the set that are no number.
    for (const char* text : {"5a", "+-", "1.2.3", "-", ".", "1-2"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Run(std::string("tx power ") + text),
                  std::string("Invalid character in input: ") + text + "\n");
    }
    EXPECT_TRUE(TakeSeen().empty());
    // The power shows hundredths, but the limit is cut to tenths: 5.37 shows as 5.30, where
    // rounding would give 5.40. The clamp still works with the full 5.37, as the +9 case shows.
    EXPECT_EQ(Run("tx power -12.5"),
              "Tx Power  = -12.50 dBm\nMax Power = 5.30 dBm  Min = -35.00 dBm\n");
    EXPECT_EQ(TakeSeen(), (Lines{"326 to 1: -12.50", "327 to 1: 0.0",
                                 "ProgramPower -12.50 950000000 1", "64 to 1: 0 console"}));
    EXPECT_EQ(Run("tx power +9"), "Tx Power  = 5.37 dBm\nMax Power = 5.30 dBm  Min = -35.00 dBm\n");
    // With the PN pattern on, the PN limit shows.
    Run("tx pn on");
    TakeSeen();
    EXPECT_EQ(Run("tx power"), "Tx Power  = 2.19 dBm\nMax Power = 2.10 dBm  Min = -35.00 dBm\n");

    // No controller behind the command.
    Console::Command power;
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command& command, void* arg) {
            if (path == "tx/power") *static_cast<Console::Command*>(arg) = command;
        },
        &power);
    ASSERT_NE(power.m_handler, nullptr);
    Testing::RecordingWritable out;
    const char* words[] = {"power", "3"};
    power.m_handler(nullptr, &out, 2, words);
    EXPECT_EQ(out.m_text, "Invalid Tx object\n");
}

TEST_F(TdmaCommandTest, ModulationAndSpread) {
    Commission();
    CliOn();
    const std::string mod = kT + "genctrl/pn-modulation";
    // The answer comes from the register field, not from m_modulation: the reload left the member
    // at 1, QPSK, while the field reads 0 and prints as BPSK.
    EXPECT_EQ(Run("tx mod"), "tx mod : BPSK\r\n");
    EXPECT_EQ(Run("tx mod 2"), "Setting modulation is only available in tx pn on mode.\n");
    EXPECT_TRUE(m_port.Take().empty());
    Run("tx pn on");
    m_port.Take();
    TakeSeen();
    // Within PN mode the command sets the member, writes the field and programs the power anew, so
    // the last number of ProgramPower follows as 2.
    EXPECT_EQ(Run("tx mod 2"), "tx mod : 8PSK\n");
    EXPECT_EQ(m_ctrl->m_modulation, 2u);
    EXPECT_EQ(m_port.Take(), (Writes{{mod, 2}}));
    EXPECT_EQ(TakeSeen(),
              (Lines{"326 to 1: -35.00", "327 to 1: 0.0", "ProgramPower -35.00 950000000 2"}));
    const std::string unsupported =
        "This modulation is not supported. Supported Modulations are\n0 - BPSK; 1 - QPSK; 2 - "
        "8PSK\n";
    for (const char* line : {"tx mod 3", "tx mod -1", "tx mod x"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(line), unsupported);
        EXPECT_EQ(m_ctrl->m_modulation, 2u);
        EXPECT_TRUE(m_port.Take().empty());
        EXPECT_EQ(TakeSeen().size(), 3u);  // the power follows all the same
    }
    EXPECT_EQ(Run("tx mod 1 2"), "Usage: tx mod <modulation>\n");

    // Spread: BPSK only; the factor's code written, the field decoded back.
    EXPECT_EQ(Run("tx mod 0"), "tx mod : BPSK\n");
    const std::string spread = kT + "genctrl/pn-spread";
    const std::string uncoded = kT + "genctrl/ins-uncoded-en";
    m_port.Take();
    EXPECT_EQ(Run("tx spread"), "tx spread factor: 0\n");
    EXPECT_EQ(Run("tx spread 3"),
              "This spread factor is not supported. Supported spread factors are\n0 - "
              "Non-Spread; 2 - SF2; 4 - SF4; 8 - SF8; 16 - SF16\n");
    EXPECT_EQ(Run("tx spread 2 4"), "Usage: tx spread <spread factor>\n");
    EXPECT_TRUE(m_port.Take().empty());
    struct Case {
        const char* factor;
        // The code is the power of two of the factor: 16 is 4, 8 is 3, 4 is 2 and 2 is 1. Factor 0
        // has code 0.
        uint32_t code;
        // For input 0 the member is kept as 1, so a chip rate worked out as factor times symbol
        // rate does not become 0, while the text still shows 0.
        uint32_t kept;
        int shown;
    } cases[] = {{"16", 4, 16, 16}, {"8", 3, 8, 8}, {"4", 2, 4, 4}, {"2", 1, 2, 2}, {"0", 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(Run(std::string("tx spread ") + c.factor),
                  Testing::TxLine("tx spread factor : %d\n", c.shown));
        // The uncoded enable is written ahead of the spread code, and it is 1 for factor 0 too.
        EXPECT_EQ(m_port.Take(), (Writes{{uncoded, 1}, {spread, c.code}}));
        EXPECT_EQ(m_ctrl->m_spreading_factor, c.kept);
    }
    Run("tx mod 1");
    m_port.Take();
    EXPECT_EQ(Run("tx spread 2"), "Setting Spread factor is only available in BPSK mode.\n");
    EXPECT_TRUE(m_port.Take().empty());
}

// Gives the same time at each call, so the event clock stands still during the test.
timeval FixedEventClock() { return timeval{1000, 0}; }

TEST_F(TdmaCommandTest, OfflineReportsFiveTimesAndOnlineUnmutes) {
    // The report names the tick of the command: hold the clock still.
    ManualClock clock;
    SetClock(&clock);
    Commission();
    // Stands in for the management station: the sender is pointed at this receiver's port on the
    // loopback, so the reports are read as real datagrams.
    Testing::LoopbackUdpReceiver nms;
    NmsReport& report = GetNmsReport();
    report.SetEnabled(true);
    ASSERT_TRUE(report.Reload(nullptr));
    report.SetEventPort(nms.m_port);
    ASSERT_TRUE(report.AddPeer(0x7F000001));
    SetEventClock(&FixedEventClock);
    // Read while the clock is held, so it equals the tick the command will print in its report.
    uint32_t now = GetTickMs();

    EXPECT_EQ(Run("offline"), "Going Offline\n");
    EXPECT_EQ(m_ctrl->GetOfflineCountdown(), TdmaTxCtrl::kOfflineTicks);
    std::string text = Testing::TxLine("OFFLINE: initiated from console at time_tic=%u\n", now);
    int reports = 0;
    // Up to 200 passes to collect five reports. The first 100 do not wait on the receiver; the
    // later ones allow a short wait for slow delivery.
    for (int pass = 0; pass < 200 && reports < 5; ++pass) {
        std::optional<std::vector<uint8_t>> got = nms.Receive(pass < 100 ? 0 : 10);
        if (!got) {
            // Reports go out from the event loop, so the loop gets a pass only when nothing is
            // there to read.
            GlobalEventLoop().RunPass();
            continue;
        }
        ++reports;
        // 24 bytes of header stand before the text. The size is checked first, as the reads below
        // index the buffer without a check.
        ASSERT_GE(got->size(), 24u + text.size());
        // Puts four bytes together with the highest first, so the result does not depend on the
        // byte order of the machine.
        auto word = [&](size_t at) {
            return uint32_t{(*got)[at]} << 24 | uint32_t{(*got)[at + 1]} << 16 |
                   uint32_t{(*got)[at + 2]} << 8 | (*got)[at + 3];
        };
        EXPECT_EQ(word(0), 30u);  // an event report
        EXPECT_EQ(word(4), 4u);   // level
        EXPECT_EQ(word(8), 0u);   // category
        EXPECT_EQ(word(12), GetLocalDid());
        EXPECT_EQ(std::string(got->begin() + 24, got->begin() + 24 + text.size()), text);
    }
    EXPECT_EQ(reports, 5);
    // Gives the loop further passes after the fifth report; an empty receiver afterwards shows
    // that no sixth is sent.
    for (int pass = 0; pass < 5; ++pass) GlobalEventLoop().RunPass();
    EXPECT_FALSE(nms.Receive(0));
    // The event clock and the report senders are global, so both are put back before later tests
    // use them.
    SetEventClock(nullptr);
    ShutdownReportSenders();

    TakeSeen();
    EXPECT_EQ(Run("online"), "Going Online\n");
    // Going online also stops a countdown that is still running; no tick has passed since the
    // offline command.
    EXPECT_EQ(m_ctrl->GetOfflineCountdown(), 0);
    EXPECT_EQ(TakeSeen(), (Lines{"114 to 1: 0"}));
    // The clock is a local of this test, so the global pointer to it has to go before the function
    // returns.
    SetClock(nullptr);
}

}  // namespace
}  // namespace Morvane

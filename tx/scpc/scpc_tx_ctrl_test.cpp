/*
 * Exercises the SCPC transmit controller through its Yltra subclass on a test board, judging it by
 * the register writes and peer events it produces. Options go into m_options before StartBoard,
 * because the controller reads them while the board comes up. The board then sits in a startup
 * hold at a parked frequency and power until EndHold, so tests of normal operation end the hold
 * first. Requests arrive as events through Send or as direct calls; m_port.Take and TakeSeen hand
 * over what was recorded and empty the record, which is why many tests drain both just before the
 * step they check.
 */
#include "tx/scpc/scpc_tx_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/loop/callback.h"
#include "foundation/testing/test_support.h"
#include "rx/phy/phy_tables.h"
#include "tx/scpc/scpc_tx_test_fixture.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Writes = std::vector<FieldWrite>;
using Lines = std::vector<std::string>;
namespace Args = EventArgs;
using Testing::ScpcWaitsTaken;

// Adds a filter on the recorded writes to the board fixture, for tests that care about one field
// and not about the whole sequence around it.
class ScpcTxCtrlTest : public Testing::ScpcBoardTest {
  protected:
    // The writes of one field, in order.
    std::vector<uint32_t> WritesOf(const Writes& writes, const FieldWrite& field) {
        // Only the path is matched. The value inside the field argument is ignored, so callers
        // pass an arbitrary one such as 0. An empty result means the field was not written at all,
        // which several tests rely on.
        std::vector<uint32_t> values;
        for (const FieldWrite& write : writes)
            if (write.m_path == field.m_path) values.push_back(write.m_value);
        return values;
    }
};

// Pins the values a controller falls back to when the options hold nothing, both during the hold
// and after it, so a changed default shows up here.
TEST_F(ScpcTxCtrlTest, ReloadWithoutOptionsTakesEveryDefault) {
    StartBoard();
    YltraScpcTxCtrl* c = Ctrl();
    EXPECT_EQ(c->GetConfiguredMaxPower(), 5.0);  // the family's
    EXPECT_EQ(c->GetMinPower(), -35.0);
    EXPECT_EQ(c->GetUpTranslation(), 0.0);
    EXPECT_EQ(c->GetNominalFrequency(), 0u);
    EXPECT_EQ(c->GetFecType(), 15);
    EXPECT_EQ(c->GetModulation(), 1u);
    EXPECT_EQ(c->GetSpreadingFactor(), 1u);
    EXPECT_FALSE(c->IsSpread());
    EXPECT_EQ(c->GetBlocksPerFrame(), 12u);
    EXPECT_EQ(c->GetEncryption(), 0u);
    EXPECT_EQ(c->GetSegmentSize(), 256u);
    EXPECT_FALSE(c->IsStandby());
    EXPECT_TRUE(c->IsActivated());
    // 1 Mbit/s of the 4096/3249 code on QPSK.
    EXPECT_EQ(c->GetSymbolRate(), 630348u);
    EXPECT_EQ(c->GetChipRate(), 630348u);
    // One frame is 12 blocks of 2048 symbols plus 32 for an unspread carrier: 24,608,000 / 630,348
    // is 39.04, cut to 39 ms. The 630,348 itself is 1,000,000 x 4096 / 3249 / 2, rounded to the
    // nearest symbol.
    EXPECT_EQ(c->GetFrameLength(), (12u * 2048 + 32) * 1000 / 630348);
    EXPECT_EQ(c->GetLfoCorrectionLimit(), -1);
    EXPECT_EQ(c->GetRefClock(), 10000000u);  // the ODU's 10 MHz
    EXPECT_EQ(c->GetHoldLength(), 10u);
    EXPECT_EQ(c->GetBandCutoff(), 1500000000u);  // the board's default: no cut-off answered
    // Parked for the hold; the missing tx_freq becomes 950 MHz after it.
    EXPECT_EQ(c->GetTxFrequency(), 2000000000u);
    EXPECT_EQ(c->GetTxPower(), -40.0);
    EndHold();
    EXPECT_EQ(c->GetTxFrequency(), 950000000u);
    EXPECT_EQ(c->GetTxPower(), -35.0);  // -60 clamped to the minimum
    // The 950 MHz fallback goes to the transmit frequency only. The nominal frequency stays 0
    // until an option or the hub supplies one, which matters once an offset is applied to it.
    EXPECT_EQ(c->GetNominalFrequency(), 0u);
}

// Gives the keys values that differ from the defaults tested above, so a key that is skipped or
// read from the wrong group fails its own expectation.
TEST_F(ScpcTxCtrlTest, ReloadReadsEveryKey) {
    const char* keys[][3] = {
        {"UCP", "max_power_level_in_db", "3.5"},
        {"UCP", "min_power_level_in_db", "-30"},
        {"UCP", "cal_algorithm", "0"},
        {"FREQ_TRANS", "up_translation", "10000"},
        {"MODEM_PARAMETERS", "tx_freq", "1450000000"},
        {"MODEM_PARAMETERS", "tx_bitrate", "793213"},
        {"MODEM_PARAMETERS", "tx_fecrate", "15"},
        {"MODEM_PARAMETERS", "tx_modtype", "0"},
        {"MODEM_PARAMETERS", "tx_specinv", "1"},
        {"MODEM_PARAMETERS", "tx_scram", "0"},
        {"MODEM_PARAMETERS", "tx_power_in_dbm", "-12.5"},
        {"MODEM_PARAMETERS", "tx_spreading_factor", "4"},
        {"MODEM_PARAMETERS", "tx_spread_enable", "1"},
        {"MODEM_PARAMETERS", "tx_reference_clock", "50000000"},
        {"MODEM_PARAMETERS", "power_mode", "1"},
        {"MODEM_PARAMETERS", "tx_band_select_cutoff", "1200000000"},
        {"MODEM_PARAMETERS", "freq_power_init_timer", "3"},
        {"TIMEPLAN", "fec_blocks_per_outroute_frame", "12"},
        {"TRANSEC", "enc_flag", "1"},
        {"TRANSEC", "outroute_firmware_transec", "2"},
        {"TRANSEC", "segment_size", "512"},
        {"OPTIONS_FILE", "is_standby", "1"},
        {"OPTIONS_FILE", "is_activated", "0"},
        {"LOCAL_FREQ_CTRL", "lfo_correction_limit", "2500"},
        {"ODU", "odu_tx_clk_ref", "50"},
    };
    for (auto& key : keys) m_options.SetValue(key[0], key[1], key[2]);
    StartBoard();
    YltraScpcTxCtrl* c = Ctrl();
    EXPECT_EQ(c->GetConfiguredMaxPower(), 3.5);
    EXPECT_EQ(c->GetMinPower(), -30.0);
    // The option is in megahertz and the member in hertz: 10000 becomes 1e10.
    EXPECT_EQ(c->GetUpTranslation(), 1e10);
    EXPECT_EQ(c->GetNominalFrequency(), 1450000000u);
    EXPECT_EQ(c->GetModulation(), 0u);
    EXPECT_TRUE(c->IsSpread());
    EXPECT_EQ(c->GetSpreadingFactor(), 4u);
    // 793,213 bit/s x 4096 / 3249 is 1,000,000.1 with one bit per BPSK symbol, hence exactly
    // 1,000,000 after rounding. The spreading factor 4 then gives 4,000,000 chips per second.
    EXPECT_EQ(c->GetSymbolRate(), 1000000u);
    EXPECT_EQ(c->GetChipRate(), 4000000u);
    EXPECT_EQ(c->GetFrameLength(), (12u * 2048 + 64) * 1000 / 1000000);
    // With enc_flag set, the reported mode is the outroute_firmware_transec value 2, not the
    // flag's own 1.
    EXPECT_EQ(c->GetEncryption(), 2u);
    EXPECT_EQ(c->GetSegmentSize(), 512u);
    EXPECT_TRUE(c->IsStandby());
    EXPECT_FALSE(c->IsActivated());
    EXPECT_EQ(c->GetLfoCorrectionLimit(), 2500);
    EXPECT_EQ(c->GetRefClock(), 50000000u);
    EXPECT_EQ(c->GetBandCutoff(), 1200000000u);
    EXPECT_EQ(c->GetHoldLength(), 3u);
    // The configured frequency and power reach the carrier only now; before this the nominal
    // frequency is already known but the carrier is still parked.
    EndHold();
    EXPECT_EQ(c->GetTxFrequency(), 1450000000u);
    EXPECT_EQ(c->GetTxPower(), -12.5);
    for (const char* group : {"UCP", "FREQ_TRANS", "MODEM_PARAMETERS", "TIMEPLAN", "TRANSEC",
                              "OPTIONS_FILE", "LOCAL_FREQ_CTRL", "ODU"})
        EXPECT_TRUE(m_options.FindGroup(group)->m_used) << group;
}

// Checks how modulation, factor and enable flag combine. Spreading needs BPSK, the enable flag and
// a factor above 1; a factor kept without the flag, as in the third case, leaves the carrier
// unspread.
TEST_F(ScpcTxCtrlTest, ReloadFrameLengthAndSpreadingRules) {
    struct Case {
        const char* modtype;
        const char* factor;
        const char* enable;
        uint32_t factor_after;
        bool spread;
        uint32_t frame_ms;
    };
    // 793213 bit/s on BPSK is 1,000,000 sym/s.
    const Case cases[] = {
        {"0", "1", "0", 1, false, 24},  // (12 x 2048 + 32) x 1000 / 1e6
        {"0", "4", "1", 4, true, 24},   // + 64 from factor 2 up: 24.64 truncated
        {"0", "4", "0", 4, false, 24},
        {"1", "4", "1", 1, false, 49},  // not BPSK: no spreading; QPSK halves the rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modtype) + c.factor + c.enable);
        m_options.SetValue("MODEM_PARAMETERS", "tx_bitrate", "793213");
        m_options.SetValue("MODEM_PARAMETERS", "tx_modtype", c.modtype);
        m_options.SetValue("MODEM_PARAMETERS", "tx_spreading_factor", c.factor);
        m_options.SetValue("MODEM_PARAMETERS", "tx_spread_enable", c.enable);
        StartBoard();
        EXPECT_EQ(Ctrl()->GetSpreadingFactor(), c.factor_after);
        EXPECT_EQ(Ctrl()->IsSpread(), c.spread);
        EXPECT_EQ(Ctrl()->GetFrameLength(), c.frame_ms);
        // Each pass builds its own board, so the references to the old board and modem and their
        // console commands are dropped before the next StartBoard.
        m_board->Release();
        m_board = nullptr;
        m_modem->Release();
        m_modem = nullptr;
        ConsoleClearCommands();
    }
}

// A symbol rate of 0 is the divisor of the frame length. The controller has to answer a length of
// 0 here and not divide.
TEST_F(ScpcTxCtrlTest, ReloadWithASymbolRateOfZeroTimesNoFrame) {
    // A modulation past every table rounds the symbol rate down to 0.
    m_options.SetValue("MODEM_PARAMETERS", "tx_modtype", "4294967295");
    m_options.SetValue("MODEM_PARAMETERS", "tx_bitrate", "1");
    StartBoard();
    EXPECT_EQ(Ctrl()->GetSymbolRate(), 0u);
    EXPECT_EQ(Ctrl()->GetFrameLength(), 0u);
}

// Checks the shared 100 ms step that a Kelvra controller uses whole: one watchdog write and
// nothing else, with no carrier or packet counter handling around it.
TEST_F(ScpcTxCtrlTest, KelvraTenthStepFeedsTheWatchdogOnly) {
    StartBoard();
    class KelvraStep : public YltraScpcTxCtrl {
      public:
        using YltraScpcTxCtrl::YltraScpcTxCtrl;
        void OnTenthTick() override { FeedWatchdog(); }
    } kelvra(m_board, DEV_TX_TXCTRL);
    // This controller is built by hand beside the board's own and does not go through StartBoard,
    // so it borrows the configuration of the device already there.
    kelvra.SetConfig(Device()->GetConfig());
    // Drops the writes of the board's start, so that the comparison below sees the single step
    // alone.
    m_port.Take();
    kelvra.OnTenthTick();
    EXPECT_EQ(m_port.Take(), (Writes{P("watchdog-control/cnt", 80)}));
}

// Fixes the full programming order of the modulator after a frequency change. Whole lists are
// compared, so an added, dropped or moved write fails; change the order here only together with
// the sequence itself.
TEST_F(ScpcTxCtrlTest, ReConfigureModemProgramsTheWholeSequence) {
    StartBoard();
    EndHold();
    m_port.Take();
    TakeSeen();
    Args::Word frequency{1450500000};
    ASSERT_TRUE(Send(E_Event_SetTxFreq, &frequency));
    // The derived values follow from the defaults: chip rate 630,348 lies in octave 8, tpc-blocks
    // is 4096 - 12 = 4084, and factor 1 is written as 0. The attenuator is held in reset while its
    // steps and calibration source change. The mode-change word 0xA000, which is 40960, comes
    // last, after the settings are in place.
    EXPECT_EQ(m_port.Take(), (Writes{
                                 P("enc/enc-enable", 0),
                                 P("enc-config/segment-size", 256),
                                 P("enc-config/key-valid", 0),
                                 P("mod-control/octave", 8),
                                 P("mod-control/modulation", 1),
                                 P("mod-control/code-sel", 1),
                                 P("mod-control/scrm", 1),
                                 S("common-control/clk-mux-sel-fll", 0),
                                 P("tpc-blocks", 4084),
                                 P("mod-control/tpc", 1),
                                 P("spread-spectrum/enable", 0),
                                 P("spread-spectrum/spread-factor", 0),
                                 S("ucp-atten-ctrl/reset", 1),
                                 S("ucp-atten-ctrl/adj-steps", 0),
                                 S("common-control/alc-cal-sel", 1),
                                 S("ucp-atten-ctrl/reset", 0),
                                 S("predistortion-coeff/coeff-a", 3),
                                 S("predistortion-coeff/coeff-b", 4),
                                 P("mode-change", 40960),
                             }));
    // The peers are told in this order as well. Band 0 goes out because 1450.5 MHz is below the
    // 1.5 GHz cut-off, and the power of -35.00 is sent together with the new frequency, after the
    // margin of 10.
    EXPECT_EQ(TakeSeen(), (Lines{
                              "132 to 22: ?",
                              "288 to 22: 630348",
                              "285 to 18: 630348",
                              "100 to 18: 630348 100000000",
                              "53 to 25: -",
                              "178 to 1: ?",
                              "117 to 23: 0",
                              "181 to 1: 0 1450500000",
                              "115 to 19: 17",
                              "116 to 19: 34",
                              "183 to 1: 10",
                              "123 to 24: -35.00 1450500000 0 0 1",
                              "182 to 1: 1450500000",
                              "120 to 25: -",
                          }));
}

// Probes the table on both sides of its bounds. The upper bound belongs to the row, so 7,500,000
// is octave 11 and 7,500,001 is octave 12, while the lower bound does not: 3663 is in the last row
// and 3662 in none.
TEST_F(ScpcTxCtrlTest, OctaveIsTheRowWhoseUpperBoundHoldsTheChipRate) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {15000000, 12}, {7500001, 12}, {7500000, 11}, {3750000, 10}, {117189, 6},
        {117188, 5},    {3663, 1},     {3662, 1},     {3000, 1},     {15000001, 1},
    };
    for (auto [chip_rate, octave] : cases) {
        const YltraScpcTxCtrl::Octave* row = YltraScpcTxCtrl::FindOctave(chip_rate);
        // A rate outside the table counts as octave 1, the same fallback OctaveOf promises. This
        // covers rates above the top row too, such as 15,000,001.
        EXPECT_EQ(row ? row->m_code : 1u, octave) << chip_rate;
    }
    // Octave 1 is both a real row and the fallback, so the loop cannot tell them apart; this
    // separates the two for 3662.
    EXPECT_EQ(YltraScpcTxCtrl::FindOctave(3662), nullptr);
    // Through the register: a symbol rate of its own, reprogrammed.
    StartBoard();
    EndHold();
    // An unspread carrier has a chip rate equal to its symbol rate, so 7,500,000 lands exactly on
    // the inclusive bound of octave 11.
    Args::Word rate{7500000};
    ASSERT_TRUE(Send(E_Event_SetSymbolRate, &rate));
    m_port.Take();
    Args::Word frequency{1000000000};
    Send(E_Event_SetTxFreq, &frequency);
    EXPECT_EQ(WritesOf(m_port.Take(), P("mod-control/octave", 0)), std::vector<uint32_t>{11});
}

// Covers the code types outside the KX4R range. Types 15, 19, 20 and 21 have selects of their own,
// 1, 3, 2 and 0; the other two tried, 5 and 18, get 4.
TEST_F(ScpcTxCtrlTest, CodeSelectAndModulationRules) {
    struct Case {
        uint16_t fec;
        uint16_t modulation;
        uint32_t code_sel;
        uint32_t modulation_field;
    };
    const Case cases[] = {
        {15, 1, 1, 1}, {19, 1, 3, 1}, {20, 0, 2, 0}, {21, 2, 0, 2}, {5, 1, 4, 1}, {18, 1, 4, 1},
    };
    StartBoard();
    EndHold();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fec);
        Args::ScpcCarrierInfo info;
        info.m_frequency_hz = 1.2e9;
        info.m_symbol_rate = 500000;
        info.m_fec_type = c.fec;
        info.m_modulation = c.modulation;
        info.m_blocks_per_frame = 10;
        m_port.Take();
        // The up-translation is 0 in this test, so the record's 1.2 GHz is the carrier frequency
        // itself and passes the range check.
        ASSERT_TRUE(Ctrl()->UpdateFrameInfo(&info, false));
        Writes writes = m_port.Take();
        EXPECT_EQ(WritesOf(writes, P("mod-control/code-sel", 0)), std::vector{c.code_sel});
        EXPECT_EQ(WritesOf(writes, P("mod-control/modulation", 0)),
                  std::vector{c.modulation_field});
        // The block size belongs to the KX4R types; for the types tried here the field must be
        // left untouched, not written as 0.
        EXPECT_TRUE(WritesOf(writes, P("mod-control/block-size", 0)).empty());
    }
    // CW replaces the modulation with 8; the modulator then takes 1.
    Ctrl()->CwOn();
    // Discards the writes of starting the tone, so the modulation found next is the one the
    // reprogramming wrote.
    m_port.Take();
    Ctrl()->Reconfigure();
    EXPECT_EQ(WritesOf(m_port.Take(), P("mod-control/modulation", 0)), std::vector<uint32_t>{1});
}

// Walks the whole KX4R range, 23 to 46, as IsKx4rFec defines it. These types write a block-size
// field and take their code select from the rate index of the FEC table, not from the fixed
// selects of the other types.
TEST_F(ScpcTxCtrlTest, Kx4rTypesProgramTheirBlockCode) {
    StartBoard();
    EndHold();
    int found = 0;
    for (uint16_t fec = 23; fec <= 46; ++fec) {
        FecParams params = FecTypeParams(fec);
        // The register codes do not follow the order of the sizes: 438 bytes is 1, 170 is 2, 100
        // is 3 and any other size is 0.
        uint32_t code = params.m_block_bytes == 170   ? 2
                        : params.m_block_bytes == 100 ? 3
                        : params.m_block_bytes == 438 ? 1
                                                      : 0;
        if (params.m_block_bytes == 438) ++found;
        Args::ScpcCarrierInfo info;
        info.m_frequency_hz = 1.2e9;
        info.m_symbol_rate = 500000;
        info.m_fec_type = fec;
        info.m_modulation = 2;
        info.m_blocks_per_frame = 10;
        m_port.Take();
        ASSERT_TRUE(Ctrl()->UpdateFrameInfo(&info, false));
        Writes writes = m_port.Take();
        EXPECT_EQ(WritesOf(writes, P("mod-control/block-size", 0)), std::vector{code}) << fec;
        EXPECT_EQ(WritesOf(writes, P("mod-control/modulation", 0)), std::vector<uint32_t>{2});
        EXPECT_EQ(WritesOf(writes, P("mod-control/code-sel", 0)),
                  std::vector{static_cast<uint32_t>(params.m_rate_index)});
    }
    EXPECT_GT(found, 0);  // a 438-byte row exists to check code 1
}

// Takes spreading and the high band from one carrier record, since both change what is programmed
// around the same frequency update.
TEST_F(ScpcTxCtrlTest, SpreadingAndBandWritten) {
    StartBoard();
    EndHold();
    Args::ScpcCarrierInfo info;
    info.m_frequency_hz = 1.6e9;
    info.m_symbol_rate = 250000;
    info.m_fec_type = 15;
    info.m_modulation = 0;
    // Spreading applies because the modulation is BPSK, 0. No separate enable is set here; a
    // factor above 1 in the record is enough, unlike the options, where a flag is needed too.
    info.m_spreading_factor = 4;
    info.m_blocks_per_frame = 10;
    m_port.Take();
    TakeSeen();
    ASSERT_TRUE(Ctrl()->UpdateFrameInfo(&info, false));
    Writes writes = m_port.Take();
    EXPECT_EQ(WritesOf(writes, P("spread-spectrum/enable", 0)), std::vector<uint32_t>{1});
    // The field holds the factor less one: 4 is written as 3, and an unspread factor of 1 as 0.
    EXPECT_EQ(WritesOf(writes, P("spread-spectrum/spread-factor", 0)), std::vector<uint32_t>{3});
    EXPECT_EQ(Ctrl()->GetChipRate(), 1000000u);
    // 1.6 GHz is above the 1.5 GHz cut-off: the high band, and the board has the filter.
    EXPECT_EQ(Ctrl()->GetWideband(), 1);
    Lines seen = TakeSeen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "117 to 23: 1"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "181 to 1: 1 1600000000"), seen.end());
}

// Checks what a board without the wideband filter does above the band cut-off. The band is decided
// by a second limit, max_low_band_pass_freq, and not by the cut-off alone.
TEST_F(ScpcTxCtrlTest, WideBandFallsBackWithoutTheFilter) {
    Testing::ScpcPeerAnswers().m_wideband_filter = 0;
    m_options.SetValue("MODEM_PARAMETERS", "max_low_band_pass_freq", "1550000000");
    StartBoard();
    EndHold();
    struct Case {
        uint32_t hz;
        uint8_t band;
        bool message;
    };
    // 1.54 GHz is above the 1.5 GHz cut-off but within the 1.55 GHz limit, so the high band stays
    // and nothing is traced. 1.6 GHz is past both, so the band falls back to 0 with one message.
    // The capture is made anew for each case, so the counts do not add up.
    for (const Case& c : {Case{1540000000, 1, false}, Case{1600000000, 0, true}}) {
        Testing::TraceCapture capture;
        Args::Word frequency{c.hz};
        Send(E_Event_SetTxFreq, &frequency);
        EXPECT_EQ(Ctrl()->GetWideband(), c.band) << c.hz;
        EXPECT_EQ(Testing::CountOf(capture.tagged(),
                                   "[0]Wideband Transmit not supported on this board!!!\n"),
                  c.message ? 1u : 0u);
    }
}

// Follows the delayed start of the carrier: TxOn prepares the modulator at once but enables the
// output only at the fifth 100 ms step, kPendingTicks, and TxOff does not wait.
TEST_F(ScpcTxCtrlTest, CarrierGoesOnAtTheFifthTenthStep) {
    StartBoard();
    EndHold();
    m_port.Take();
    TakeSeen();
    ASSERT_TRUE(Send(E_Event_TxOn, nullptr));
    Writes writes = m_port.Take();
    EXPECT_EQ(writes.front(), (FieldWrite{"/proc/cpld/backplane/sof-in-en", 0}));
    EXPECT_EQ(writes[1], (FieldWrite{"/proc/cpld/backplane/sof1-out-en", 0}));
    EXPECT_EQ(writes[2], P("mode-change", 40960));
    // The frequency control is pulsed through reset after the mode change and before the watchdog
    // is fed.
    EXPECT_EQ(writes[3], S("ucp-freq-ctrl/reset", 1));
    EXPECT_EQ(writes[4], S("ucp-freq-ctrl/reset", 0));
    EXPECT_EQ(writes.back(), P("watchdog-control/cnt", 80));
    // TxOn must not raise the carrier itself; a write here would skip the 500 ms delay.
    EXPECT_TRUE(WritesOf(writes, P("mod-control/tx-ena", 0)).empty());
    Lines seen = TakeSeen();
    ASSERT_GE(seen.size(), 2u);
    // The reference clock of 10 MHz goes out before the carrier frequency.
    EXPECT_EQ(seen[0], "94 to 17: 10000000");
    EXPECT_EQ(seen[1], "96 to 17: 950000000");
    for (int step = 1; step <= 5; ++step) {
        Ctrl()->OnTick(m_now += 100);
        Writes tick = m_port.Take();
        if (step < 5) {
            EXPECT_EQ(tick, (Writes{P("watchdog-control/cnt", 80)})) << step;
        } else {
            // The watchdog is fed before the carrier is enabled within the same step, and it has
            // also been fed during the four waiting steps.
            EXPECT_EQ(tick, (Writes{P("watchdog-control/cnt", 80), P("mod-control/tx-ena", 1)}));
        }
    }
    // The pending enable is used up by the fifth step. From here on a step feeds the watchdog and
    // does not write tx-ena again.
    Ctrl()->OnTick(m_now += 100);
    EXPECT_EQ(m_port.Take(), (Writes{P("watchdog-control/cnt", 80)}));

    // Off at once, the watchdog count only.
    ASSERT_TRUE(Send(E_Event_TxOff, nullptr));
    writes = m_port.Take();
    // The carrier drops first and the watchdog count goes to 0 last, so the output is already off
    // when the feeding ends.
    EXPECT_EQ(writes.front(), P("mod-control/tx-ena", 0));
    EXPECT_EQ(writes.back(), P("watchdog-control/cnt", 0));
    EXPECT_TRUE(WritesOf(writes, P("watchdog-control/disable", 0)).empty());
}

// Covers three reasons to keep the carrier off. A standby or inactive modem still sets up its
// level control and writes the enable as 0, while a receive-only modem leaves both fields alone.
TEST_F(ScpcTxCtrlTest, CarrierStaysOffForStandbyInactiveOrReceiveOnlyModems) {
    struct Case {
        const char* key;
        const char* group;
        const char* value;
        bool alc_setup;
    };
    // The key comes before the group in these rows, the reverse of the argument order of SetValue.
    const Case cases[] = {
        {"is_standby", "OPTIONS_FILE", "1", true},
        {"is_activated", "OPTIONS_FILE", "0", true},
        {"modem_type", "OPTIONS_FILE", "Hub_Rx_Slave", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        m_options.SetValue(c.group, c.key, c.value);
        StartBoard();
        EndHold();
        m_port.Take();
        TakeSeen();
        Ctrl()->TxOn(false);
        Writes writes = m_port.Take();
        EXPECT_EQ(WritesOf(writes, P("mod-control/tx-ena", 0)),
                  c.alc_setup ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
        EXPECT_EQ(WritesOf(writes, S("common-control/alc-cal-sel", 0)),
                  c.alc_setup ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
        // Six steps are one more than the carrier delay, so an enable left pending by TxOn would
        // show up here.
        for (int step = 0; step < 6; ++step) Ctrl()->OnTick(m_now += 100);
        EXPECT_TRUE(WritesOf(m_port.Take(), P("mod-control/tx-ena", 0)).empty());
        m_board->Release();
        m_board = nullptr;
        m_modem->Release();
        m_modem = nullptr;
        ConsoleClearCommands();
        // m_options outlives the released board. Putting the three keys back keeps one case's
        // refusal from hiding the result of the next.
        m_options.SetValue("OPTIONS_FILE", "is_standby", "0");
        m_options.SetValue("OPTIONS_FILE", "is_activated", "1");
        m_options.SetValue("OPTIONS_FILE", "modem_type", "Remote");
    }
}

// With level control available, alc-cal-sel is written as 0 and the calibration is asked for at
// the current frequency of 950 MHz. Other tests here show 1 for a board without it.
TEST_F(ScpcTxCtrlTest, AlcFromTheCalibrationWhereTheBoardHasIt) {
    m_queries.m_alc = true;
    StartBoard();
    ExtIntf facade(m_board, DEV_COMMON_EXT, 1);
    m_modem->SetExtIntf(&facade);
    EndHold();
    m_port.Take();
    TakeSeen();
    Ctrl()->SetupAlc();
    EXPECT_EQ(WritesOf(m_port.Take(), S("common-control/alc-cal-sel", 0)),
              std::vector<uint32_t>{0});
    EXPECT_EQ(TakeSeen(), (Lines{"319 to 24: 63", "302 to 1: 950000000 0", "318 to 24: 1234"}));
    // The facade is a local of this test while the modem lives on in the fixture, so the pointer
    // has to be taken back before the facade is destroyed.
    m_modem->SetExtIntf(nullptr);
}

// Mute and unmute act at once, without the five-step delay of TxOn.
TEST_F(ScpcTxCtrlTest, MuteAndUnmute) {
    StartBoard();
    EndHold();
    m_port.Take();
    // A nonzero previous mask means a mute is already in force, so a further one writes nothing.
    // With the mask at 0 this is the first mute, and the carrier goes off.
    Args::ScpcSetmute mute{3};
    Send(E_Event_ScpcSetmute, &mute);
    EXPECT_TRUE(m_port.Take().empty());
    mute.m_previous_mask = 0;
    Send(E_Event_ScpcSetmute, &mute);
    EXPECT_EQ(m_port.Take(), (Writes{P("mod-control/tx-ena", 0), P("watchdog-control/cnt", 0)}));
    Send(E_Event_ScpcSetunmute, nullptr);
    // The order is the reverse of muting: the watchdog is fed first, then the carrier is enabled,
    // so the output is not on with a count of 0.
    EXPECT_EQ(m_port.Take(), (Writes{P("watchdog-control/cnt", 80), P("mod-control/tx-ena", 1)}));
    Args::Byte cli{1};
    Send(E_Event_SetTxCLIEna, &cli);
    // The previous mask is still 0, so this mute would act if the console test mode, just switched
    // on, did not block it.
    Send(E_Event_ScpcSetmute, &mute);
    EXPECT_TRUE(m_port.Take().empty());
}

// Runs through the startup hold: the carrier is parked at 2000 MHz and -40 dBm, power requests are
// refused, and the configured values return when the hold ends. The timer of 3 seconds replaces
// the default of 10.
TEST_F(ScpcTxCtrlTest, StartupHoldParksRefusesPowerAndRestores) {
    m_options.SetValue("MODEM_PARAMETERS", "tx_freq", "1450000000");
    m_options.SetValue("MODEM_PARAMETERS", "tx_power_in_dbm", "-10");
    m_options.SetValue("MODEM_PARAMETERS", "freq_power_init_timer", "3");
    Testing::TraceCapture capture;
    StartBoard();
    YltraScpcTxCtrl* c = Ctrl();
    EXPECT_NE(capture.tagged().find("[0]Tx. Frequency [2000000000]\tTx. Power = [-40.00]\n"),
              std::string::npos);
    Args::Byte done{1};
    // The byte is preset to 1, so the 0 read back must have been written by the handler.
    Send(E_Event_IsFreqPwrInitDone, &done);
    EXPECT_EQ(done.m_value, 0);
    EXPECT_EQ(Run("tx freq"), "Tx Frequency = 2000.0000 MHz\n");

    // A power request and a carrier switched on during the hold.
    Args::SetPwrLvl level{-5.0, 1};
    Send(E_Event_SetPwrLvl, &level);
    Send(E_Event_TxOn, nullptr);
    // The reload's own calibration step asked first.
    EXPECT_EQ(Testing::CountOf(
                  capture.tagged(),
                  "[0]Trying to change the frequency before freq_power_init_timer is finished!\n"),
              3u);
    // The refused request is dropped, not queued: the level after the hold is the option's -10,
    // not the -5 asked for here.
    EXPECT_EQ(c->GetTxPower(), -40.0);
    Lines seen = TakeSeen();
    // No 123 line may exist, because that event carries the power to its device and would end the
    // parking early. The search with position 0 matches the start of the line only.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const std::string& l) { return l.rfind("123 to", 0) == 0; }),
              0);
    // Switching on during the hold still goes ahead, but with the parked frequency.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "96 to 17: 2000000000"), seen.end());

    // Each call advances the clock by a full second. The first two leave the carrier parked; the
    // third completes the hold of 3.
    c->OnTick(m_now += 1000);
    c->OnTick(m_now += 1000);
    EXPECT_EQ(c->GetTxFrequency(), 2000000000u);
    c->OnTick(m_now += 1000);
    EXPECT_TRUE(c->IsStartupHoldDone());
    EXPECT_EQ(c->GetTxFrequency(), 1450000000u);
    EXPECT_EQ(c->GetTxPower(), -10.0);
    EXPECT_NE(capture.tagged().find("[4]Tx. Frequency [1450000000]\tTx. Power = [-10.00]\n"),
              std::string::npos);

    // Steps of 100 ms in between make no second step.
    c->OnTick(m_now += 100);

    // A reload long after: parked, and restored at the next second step, the
    // program-wide count having passed the hold already.
    m_board->ReloadDevices();
    EXPECT_EQ(c->GetTxFrequency(), 2000000000u);
    EXPECT_EQ(c->GetTxPower(), -40.0);
    c->OnTick(m_now += 1000);
    EXPECT_EQ(c->GetTxFrequency(), 1450000000u);
    EXPECT_EQ(c->GetTxPower(), -10.0);
}

// Requests are clamped to -35 and 5 dBm, then a margin to the maximum is derived, held to at most
// 10. The effective maximum drops only when the margin has to be cut.
TEST_F(ScpcTxCtrlTest, SetPowerClampsAndSetsTheMargin) {
    m_options.SetValue("MODEM_PARAMETERS", "power_mode", "1");
    StartBoard();
    EndHold();
    struct Case {
        double request;
        double power;
        int margin;
        double effective_max;
    };
    // The margin is truncated before it is compared. For -5.5 it is 10.5, cut to 10, so the
    // maximum stays 5.0. For -6.0 it is 11, limited to 10, and the maximum becomes -6 + 10 = 4.0.
    // The last row shows that a lowered maximum does not stick: 0.2 after -50.0 is accepted, with
    // margin 4 from 4.8.
    const Case cases[] = {
        {20.0, 5.0, 0, 5.0},   {5.0, 5.0, 0, 5.0},        {-5.5, -5.5, 10, 5.0},
        {-6.0, -6.0, 10, 4.0}, {-30.0, -30.0, 10, -20.0}, {-50.0, -35.0, 10, -25.0},
        {0.2, 0.2, 4, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TakeSeen();
        Ctrl()->SetPower(c.request, true);
        EXPECT_EQ(Ctrl()->GetTxPower(), c.power);
        EXPECT_EQ(Ctrl()->GetEffectiveMaxPower(), c.effective_max);
        EXPECT_EQ(TakeSeen(),
                  (Lines{Testing::ScpcLine("183 to 1: %d", c.margin),
                         Testing::ScpcLine("123 to 24: %.2f 950000000 1 0 1", c.power)}));
    }
}

// The hardware counter is 16 bits wide and the controller adds up differences, so its total must
// survive the wrap.
TEST_F(ScpcTxCtrlTest, PacketCounterWraps) {
    StartBoard();
    const std::string counter = std::string(kP) + "tx-pkt-cnt";
    m_port.Script(counter, {65530, 4, 4});
    Ctrl()->OnTick(m_now += 100);
    // The total after the first reading is the baseline, as its size depends on what the
    // controller read earlier.
    int32_t first = Ctrl()->GetTxPacketCount();
    Ctrl()->OnTick(m_now += 100);
    // From 65530 to 4 the counter moved 6 to reach 65536 and 4 more, 10 in all; a plain
    // subtraction would give -65526. An unchanged reading then adds nothing.
    EXPECT_EQ(Ctrl()->GetTxPacketCount() - first, 10);
    Ctrl()->OnTick(m_now += 100);
    EXPECT_EQ(Ctrl()->GetTxPacketCount() - first, 10);
}

// A correction is written to the FPGA only when its status register reads 0. Power and frequency
// have a status each and are checked separately.
TEST_F(ScpcTxCtrlTest, CorrectionsWithTheFpgaBusyAndFree) {
    StartBoard();
    EndHold();
    const std::string power_status = std::string(kS) + "ucp-atten-ctrl/status";
    const std::string freq_status = std::string(kS) + "ucp-freq-ctrl/status";
    m_port.Take();
    {
        m_port.Script(power_status, {1});
        m_port.Script(freq_status, {1});
        Testing::TraceCapture capture;
        Args::ScpcPowerCorrection power{9.0, -3, 20};
        Send(E_Event_ScpcSetPwrCrr, &power);
        Args::ScpcFreqCorrection freq{5, 30, 0};
        Send(E_Event_ScpcSetFrqCrr, &freq);
        // The result tells the sender whether the frequency correction was taken: 0 while the FPGA
        // is busy, 1 once it is written.
        EXPECT_EQ(freq.m_result, 0);
        EXPECT_TRUE(m_port.Take().empty());
        EXPECT_EQ(
            capture.texts(0),
            (Lines{"Could not apply correction as FPGA is busy with previous PO correction\n",
                   "Could not apply correction as FPGA is busy with previous FO correction\n"}));
        // The power is taken, limited, even so.
        EXPECT_EQ(Ctrl()->GetTxPower(), Ctrl()->GetEffectiveMaxPower());
    }
    m_port.Script(power_status, {0});
    m_port.Script(freq_status, {0});
    Args::ScpcPowerCorrection power{-30.0, -3, 20};
    Send(E_Event_ScpcSetPwrCrr, &power);
    EXPECT_EQ(power.m_adjust_steps, -3);
    EXPECT_EQ(Ctrl()->GetTxPower(), -30.0);
    Args::ScpcFreqCorrection freq{5, 30, 0};
    Send(E_Event_ScpcSetFrqCrr, &freq);
    EXPECT_EQ(freq.m_result, 1);
    // The timer is written before the steps for both corrections. Negative steps go out as 32-bit
    // two's complement, so -3 is 4294967293.
    EXPECT_EQ(m_port.Take(),
              (Writes{S("ucp-atten-ctrl/adj-timer", 20), S("ucp-atten-ctrl/adj-steps", 4294967293u),
                      S("ucp-freq-ctrl/adj-timer", 30), S("ucp-freq-config/adj-steps", 5)}));
    Args::PaddedShort step{-2};
    Send(E_Event_SetFrqStpAmt, &step);
    // The steps are set to 0 before the step size changes, then -2 is written as 4294967294.
    EXPECT_EQ(m_port.Take(), (Writes{S("ucp-freq-config/adj-steps", 0),
                                     S("ucp-freq-config/step-amt", 4294967294u)}));
    Args::Byte busy{9};
    // The answer is a flag and not the raw register: a status of 2 also counts as busy and is
    // reported as 1.
    m_port.Script(freq_status, {2});
    Send(E_Event_ScpcGetFreqOCS, &busy);
    EXPECT_EQ(busy.m_value, 1);
}

// Each pattern replaces the modulation for its own duration, so starting, restarting and ending
// one must bring back the carrier's own value and not that of the pattern.
TEST_F(ScpcTxCtrlTest, PatternsWaitThroughTheBoardAndRestoreTheModulation) {
    StartBoard();
    EndHold();
    m_port.Take();
    TakeSeen();
    ASSERT_TRUE(Send(E_Event_SetCW, nullptr));
    EXPECT_EQ(Ctrl()->GetTestMode(), ScpcTxCtrl::kTestCw);
    EXPECT_EQ(Ctrl()->GetModulation(), 8u);
    // The wait of 500 goes through the board's hook, which records it here, so the test sees the
    // length without depending on the clock.
    EXPECT_EQ(ScpcWaitsTaken(), (std::vector<uint32_t>{500}));
    EXPECT_EQ(m_port.Take(), (Writes{P("mod-control/tx-ena", 1), P("mod-control/force-txen", 1)}));
    EXPECT_EQ(TakeSeen(), (Lines{"317 to 20: 1 1 2044.0 2044.0"}));
    // A reconfiguration restarts the test and keeps the carrier's modulation.
    Ctrl()->Reconfigure();
    ASSERT_TRUE(Send(E_Event_UnsetCW, nullptr));
    EXPECT_EQ(Ctrl()->GetModulation(), 1u);
    EXPECT_EQ(Ctrl()->GetTestMode(), ScpcTxCtrl::kTestNone);
    // Ending tests that do not run leaves the modulation alone.
    Send(E_Event_UnsetBER, nullptr);
    Send(E_Event_UnsetCW, nullptr);
    EXPECT_EQ(Ctrl()->GetModulation(), 1u);

    m_port.Take();
    ASSERT_TRUE(Send(E_Event_SetBER, nullptr));
    EXPECT_EQ(Ctrl()->GetModulation(), 0u);
    EXPECT_EQ(m_port.Take(), (Writes{P("mod-control/tx-ena", 1), P("mod-control/data-sel", 1),
                                     P("mod-control/force-txen", 1)}));
    // Over these five steps the forced enable is written once more, not at each step.
    for (int step = 0; step < 5; ++step) Ctrl()->OnTick(m_now += 100);
    EXPECT_EQ(WritesOf(m_port.Take(), P("mod-control/force-txen", 0)), std::vector<uint32_t>{1});
    ASSERT_TRUE(Send(E_Event_UnsetBER, nullptr));
    EXPECT_EQ(Ctrl()->GetModulation(), 1u);
    // The output is switched off before the data source returns from the pattern, so the change of
    // source is not transmitted.
    EXPECT_EQ(m_port.Take(), (Writes{P("mod-control/tx-ena", 0), P("mod-control/force-txen", 0),
                                     P("mod-control/data-sel", 0)}));

    // Single sideband at a chip rate below every row: the last row's factor.
    Args::Word rate{3000};
    Send(E_Event_SetSymbolRate, &rate);
    ScpcWaitsTaken();
    TakeSeen();
    Ctrl()->SsbOn(true);
    // The list holds the sideband's writes alone although nothing was drained after the symbol
    // rate was set, so that event programs no register by itself. Bursts are disabled first and
    // enabled again last, around the change of the phase increment.
    EXPECT_EQ(m_port.Take(),
              (Writes{P("general-control/burst-enable", 0), P("mod-control/tx-ena", 1),
                      S("init-phase-inc", 1024), P("mod-control/force-txen", 1),
                      P("general-control/burst-enable", 1)}));
    EXPECT_EQ(TakeSeen(), (Lines{"316 to 18: 3000", "126 to 20: 2", "124 to 20: 3"}));
    EXPECT_EQ(ScpcWaitsTaken(), (std::vector<uint32_t>{500}));
    Ctrl()->IqPatternTestOn();
    EXPECT_EQ(ScpcWaitsTaken(), (std::vector<uint32_t>{500}));
}

// Follows one hub record from the satellite frequency to the programmed carrier: the
// up-translation is taken off to give the nominal frequency, then the local offset is applied.
TEST_F(ScpcTxCtrlTest, CarrierInformationIsApplied) {
    m_options.SetValue("FREQ_TRANS", "up_translation", "12800");
    StartBoard();
    EndHold();
    Testing::ScpcPeerAnswers().m_lfo_offset = 1500;
    std::vector<int32_t> rates;
    struct Sink {
        std::vector<int32_t>* rates;
        void OnRate(int32_t rate) { rates->push_back(rate); }
    } sink{&rates};
    // The modem reports the new rate through this callback. It is expected once, in bits per
    // second, and not as the symbol rate of the record.
    m_modem->SetTxRateCallback(MakeCallback(&sink, &Sink::OnRate));
    Args::ScpcCarrierInfo info;
    info.m_inroute_id = 3;
    info.m_frequency_hz = 14.25e9;  // above the 12.8 GHz up-conversion
    info.m_symbol_rate = 1000000;
    info.m_fec_type = 15;
    info.m_modulation = 1;
    info.m_spreading_factor = 0;
    info.m_blocks_per_frame = 20;
    Args::ScpcUpdtFrmeInfo request{&info, 0};
    TakeSeen();
    Testing::TraceCapture capture;
    ASSERT_TRUE(Send(E_Event_ScpcUpdtFrmeInfo, &request));
    YltraScpcTxCtrl* c = Ctrl();
    EXPECT_TRUE(c->IsChannelValid());
    // 14.25 GHz - 12.8 GHz is 1,450,000,000 Hz; the local offset of 1500 Hz then makes the carrier
    // 1,450,001,500.
    EXPECT_EQ(c->GetNominalFrequency(), 1450000000u);
    EXPECT_EQ(c->GetLfoOffset(), 1500);
    EXPECT_EQ(c->GetTxFrequency(), 1450001500u);
    // The record's factor 0 is taken as 1, an unspread carrier, which keeps the chip rate from
    // becoming 0.
    EXPECT_EQ(c->GetSpreadingFactor(), 1u);
    EXPECT_FALSE(c->IsSpread());
    EXPECT_EQ(c->GetBlocksPerFrame(), 20u);
    EXPECT_NE(capture.tagged().find("[0]UpdateFrameInfo: freq 1450001500 lfo 1500"),
              std::string::npos);
    Lines seen = TakeSeen();
    ASSERT_GE(seen.size(), 2u);
    // The correction limit, here the default -1, is handed over before the nominal frequency.
    EXPECT_EQ(seen[0], "342 to 28: -1");
    EXPECT_EQ(seen[1], "306 to 28: 1450000000");
    EXPECT_EQ(rates,
              (std::vector<int32_t>{static_cast<int32_t>(c->BitRateFromSymbolRate(1000000))}));
    // The console shows the frequency without the local offset; with it the text would read
    // 1450.0015.
    EXPECT_EQ(Run("tx freq"), "Tx Frequency = 1450.0000 MHz\n");

    // Below the up-conversion: the positive difference; spectral inversion
    // takes the offset off.
    Args::Byte inverted{1};
    c->SetSpecInv(true);
    info.m_frequency_hz = 12.0e9;
    ASSERT_TRUE(c->UpdateFrameInfo(&info, false));
    EXPECT_EQ(c->GetNominalFrequency(), 800000000u);
    EXPECT_EQ(c->GetTxFrequency(), 799998500u);
    Send(E_Event_IsSpecInv, &inverted);
    EXPECT_EQ(inverted.m_value, 1);

    // While the console test mode is on only a forced update goes through.
    Args::Byte cli{1};
    Send(E_Event_SetTxCLIEna, &cli);
    info.m_frequency_hz = 14.0e9;
    EXPECT_FALSE(c->UpdateFrameInfo(&info, false));
    EXPECT_EQ(c->GetNominalFrequency(), 800000000u);
    EXPECT_TRUE(c->UpdateFrameInfo(&info, true));
    EXPECT_EQ(c->GetNominalFrequency(), 1200000000u);
    // The callback points at a sink on this test's stack, while the modem outlives the test body,
    // so it is cleared before the sink goes away.
    m_modem->SetTxRateCallback({});
}

// Each refused record must leave no write, no event and the old frequency behind, so the checks
// have to run before the first change.
TEST_F(ScpcTxCtrlTest, CarrierInformationThatWouldProgramAWrongCarrierIsRefused) {
    StartBoard();
    EndHold();
    struct Case {
        const char* what;
        double frequency;
        uint32_t symbol_rate;
        uint16_t spreading;
        uint32_t blocks;
        const char* reason;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, so a range check has to be built to fail on it.
    // 0x10000000 x 16 is 2^32, which would wrap to 0 in 32 bits. 4096 blocks would make tpc-blocks
    // 0, and -1 arrives as the largest unsigned value.
    const Case cases[] = {
        {"beyond 32 bits", 5e9, 1000000, 0, 10, "frequency out of range"},
        {"not a number", nan, 1000000, 0, 10, "frequency out of range"},
        {"infinite", std::numeric_limits<double>::infinity(), 1000000, 0, 10,
         "frequency out of range"},
        {"symbol rate 0", 1.2e9, 0, 0, 10, "symbol rate 0"},
        {"chip rate past 32 bits", 1.2e9, 0x10000000, 16, 10, "chip rate out of range"},
        {"no block", 1.2e9, 1000000, 0, 0, "blocks per frame outside 1-4095"},
        {"4096 blocks", 1.2e9, 1000000, 0, 4096, "blocks per frame outside 1-4095"},
        {"blocks of -1", 1.2e9, 1000000, 0, 0xFFFFFFFF, "blocks per frame outside 1-4095"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Args::ScpcCarrierInfo info;
        info.m_frequency_hz = c.frequency;
        info.m_symbol_rate = c.symbol_rate;
        info.m_spreading_factor = c.spreading;
        info.m_fec_type = 15;
        info.m_blocks_per_frame = c.blocks;
        m_port.Take();
        TakeSeen();
        Testing::TraceCapture capture;
        // The update is forced, which overrides the console test mode but not these checks.
        EXPECT_FALSE(Ctrl()->UpdateFrameInfo(&info, true));
        EXPECT_EQ(capture.texts(0),
                  (Lines{std::string("UpdateFrameInfo: carrier information refused: ") + c.reason +
                         "\n"}));
        EXPECT_TRUE(m_port.Take().empty());
        EXPECT_TRUE(TakeSeen().empty());
        EXPECT_FALSE(Ctrl()->IsChannelValid());
        EXPECT_EQ(Ctrl()->GetTxFrequency(), 950000000u);
    }
    // The edges themselves are carriers.
    Args::ScpcCarrierInfo info;
    info.m_frequency_hz = 4294967295.0;
    info.m_symbol_rate = 1;
    info.m_fec_type = 15;
    info.m_blocks_per_frame = 4095;
    EXPECT_TRUE(Ctrl()->UpdateFrameInfo(&info, true));
    // With 4095 blocks, the most allowed, 4096 - 4095 leaves 1 for the register. The frequency of
    // 4294967295 is the largest 32-bit value and a double holds it exactly.
    EXPECT_EQ(WritesOf(m_port.Take(), P("tpc-blocks", 0)), std::vector<uint32_t>{1});
    // A null record is refused like a bad one, even when forced.
    EXPECT_FALSE(Ctrl()->UpdateFrameInfo(nullptr, true));
}

TEST_F(ScpcTxCtrlTest, LfoAbsentLeavesTheOffsetAtZero) {
    Testing::ScpcPeerAnswers().m_lfo_present = false;
    StartBoard();
    EndHold();
    Args::Byte apply{1};
    // The preset 99 shows that the handler writes its answer when no offset device responds,
    // instead of leaving the caller's value in place.
    Args::SignedWord offset{99};
    Send(E_Event_ScpcAplyFrqTx, &apply);
    Send(E_Event_ScpcRefLO, &offset);
    EXPECT_EQ(offset.m_value, 0);
    EXPECT_EQ(Ctrl()->GetTxFrequency(), 0u);  // the nominal frequency, none received
}

// Samples events that return or set a single value, including their units, and checks that a code
// the controller does not handle still reaches the base.
TEST_F(ScpcTxCtrlTest, SmallEventsAnswer) {
    m_options.SetValue("LOCAL_FREQ_CTRL", "lfo_correction_limit", "700");
    StartBoard();
    EndHold();
    Args::Power level;
    Send(E_Event_GetPwrLvl, &level);
    // The event reports tenths of a decibel: -35.0 dBm is returned as -350.
    EXPECT_EQ(level.m_value, -350.0);
    Args::SignedWord limit;
    Send(E_Event_GetLFO, &limit);
    EXPECT_EQ(limit.m_value, 700);
    Args::Double max{2.5};
    Send(E_Event_ScpcSetMxmPwr, &max);
    // A new maximum sets both limits directly. The effective one is 2.5 at once, although the
    // margin rule of SetPower would give -35 + 10 = -25 at this power.
    EXPECT_EQ(Ctrl()->GetEffectiveMaxPower(), 2.5);
    EXPECT_EQ(Ctrl()->GetConfiguredMaxPower(), 2.5);
    Args::Word frequency;
    Send(E_Event_GetTxFreq, &frequency);
    EXPECT_EQ(frequency.m_value, 950000000u);
    m_port.Script(std::string(kP) + "hub-sat-delay", {4321});
    Args::Word delay;
    Send(E_Event_ScpcLoopbkSymOff, &delay);
    EXPECT_EQ(delay.m_value, 4321u);
    // 28-bit phase increment, sign-extended: -2^27 of a 100 MHz clock is -50 MHz.
    m_port.Script(std::string(kS) + "ucp-phase-inc", {0x08000000});
    Args::Double phase;
    Send(E_Event_GetUCPPhaseInc, &phase);
    EXPECT_EQ(phase.m_value, -50000000.0);
    Testing::ScpcPeerAnswers().m_ncr_locked = 1;
    EXPECT_TRUE(Ctrl()->IsNcrLocked());
    Args::Word rate{2000000};
    Send(E_Event_SetSymbolRate, &rate);
    // Without spreading the chip rate follows the symbol rate one to one, and it is updated by the
    // event itself, before anything is reprogrammed.
    EXPECT_EQ(Ctrl()->GetChipRate(), 2000000u);
    // The base's codes still answer.
    Args::Word mod;
    EXPECT_TRUE(Send(E_Event_GetModScpc, &mod));
    EXPECT_EQ(mod.m_value, 1u);
}

}  // namespace
}  // namespace Morvane

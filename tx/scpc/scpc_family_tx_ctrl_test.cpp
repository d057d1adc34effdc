#include "tx/scpc/scpc_family_tx_ctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rx/phy/phy_tables.h"
#include "tx/ctrl/tx_config.h"
#include "tx/scpc/kelvra_scpc_tx_ctrl.h"
#include "tx/scpc/scpc_tx_test_fixture.h"
#include "tx/scpc/vorna_scpc_tx_ctrl.h"

namespace Morvane {
namespace {

using Lines = std::vector<std::string>;
constexpr int kKelvra = 4;
constexpr int kVorna = 6;

// Field writes in the peers' log, so that events and writes show in one order.
class MergedPort : public Testing::RecordingFieldPort {
  public:
    bool Write(const char* path, uint32_t value) override {
        if (!RecordingFieldPort::Write(path, value)) return false;
        Testing::ScpcPeerLog().push_back(Testing::ScpcLine("W %s %u", path, value));
        return true;
    }
};

// The family controllers with the carrier state a test needs to set directly:
// the base never hands some combinations (spreading on with factor 0) over.
template <typename Base>
class Open : public Base {
  public:
    using Base::Base;
    void SetCarrier(uint16_t fec, uint32_t modulation, uint32_t chip_rate) {
        this->m_fec_code = fec;
        this->m_modulation = modulation;
        this->m_chip_rate = chip_rate;
    }
    void SetSpreading(bool on, uint32_t factor) {
        this->m_ss_enabled = on;
        this->m_spreading_factor = factor;
    }
    void SetCodeRate(double rate) { this->m_code_rate = rate; }
};

template <typename Ctrl>
TxCtrl* CreateOpen(BoardCtrl* owner, uint32_t id) {
    return new Open<Ctrl>(owner, id);
}

class ScpcFamilyTest : public Testing::ScpcBoardTest {
  protected:
    static constexpr const char* kK = "/proc/fpga/scpc/tx/";
    static constexpr const char* kB = "/proc/fpga/pci/brd-ctrl/";

    void Start(int family) {
        m_family = family;
        SetTxCtrlCreator(kUpstreamScpc, kKelvra, &CreateOpen<KelvraScpcTxCtrl>);
        SetTxCtrlCreator(kUpstreamScpc, kVorna, &CreateOpen<VornaScpcTxCtrl>);
        MakeBoard(family);
        ASSERT_NE(Family(), nullptr);
        m_board->ReloadDevices();
        m_board->RegisterCommands();
        TakeSeen();
    }
    ScpcFamilyTxCtrl* Family() const {
        TxDevice* device = Device();
        return device ? dynamic_cast<ScpcFamilyTxCtrl*>(device->GetCtrl()) : nullptr;
    }
    template <typename Ctrl>
    Open<Ctrl>* As() const {
        TxDevice* device = Device();
        return device ? dynamic_cast<Open<Ctrl>*>(device->GetCtrl()) : nullptr;
    }
    // The Kelvra or Vorna controller with its carrier state open.
    void SetCarrier(uint16_t fec, uint32_t modulation, uint32_t chip_rate) {
        if (m_family == kKelvra)
            As<KelvraScpcTxCtrl>()->SetCarrier(fec, modulation, chip_rate);
        else
            As<VornaScpcTxCtrl>()->SetCarrier(fec, modulation, chip_rate);
    }
    void SetSpreading(bool on, uint32_t factor, double rate) {
        auto* k = As<KelvraScpcTxCtrl>();
        k->SetSpreading(on, factor);
        k->SetCodeRate(rate);
    }
    // Only the lines that start with one of the prefixes.
    static Lines Only(const Lines& lines, const std::vector<std::string>& prefixes) {
        Lines kept;
        for (const std::string& line : lines)
            for (const std::string& prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
        return kept;
    }
    static std::string W(const char* dir, const std::string& field, uint32_t value) {
        return "W " + std::string(dir) + field + " " + std::to_string(value);
    }

    MergedPort m_merged;
    int m_family = kKelvra;
};

// The whole reload on the Kelvra board: carrier off, modulator, DDS and IQ
// devices, spreading, carrier suppression (low 10 bits, I first), imbalance,
// power, synthesizer, and the ODU's clock to the LFC last.
TEST_F(ScpcFamilyTest, KelvraReloadProgramsTheModulatorInOrder) {
    m_options.SetValue("MODEM_PARAMETERS", "tx_freq", "1450000000");
    m_options.SetValue("MODEM_PARAMETERS", "tx_power_in_dbm", "-10");
    m_options.SetValue("MODEM_PARAMETERS", "tx_reference_clock", "50000000");
    m_options.SetValue("ODU", "odu_tx_clk_ref", "20");
    Testing::ScpcPeerAnswers().m_i_offset = 0x1411;
    Testing::ScpcPeerAnswers().m_q_offset = 0xC22;
    MakeBoard(kKelvra);
    ASSERT_NE(Family(), nullptr);
    TakeSeen();
    m_board->ReloadDevices();
    Lines seen = TakeSeen();
    Lines expected = {
        "342 to 28: -1",  // the base's LFO limit
        W(kK, "mod-control/tx-ena", 0),
        W(kK, "watchdog-control/disable", 210),
        W(kK, "watchdog-control/cnt", 0),
        W(kK, "mod-control/octave", 8),  // 630348 chips/s
        W(kK, "mod-control/modulation", 1),
        W(kK, "mod-control/code-sel", 1),
        W(kK, "mod-control/scrm", 1),
        W(kK, "mod-control/inv", 0),
        W(kK, "mod-control/swap", 0),
        W(kK, "mod-control/err", 0),
        W(kK, "mod-control/data-sel", 0),
        W(kK, "tpc-blocks", 4084),
        W(kK, "mod-control/tpc", 1),
        "288 to 22: 630348",
        "285 to 18: 630348",
        W(kK, "spread-spectrum/enable", 0),
        W(kK, "spread-spectrum/spread-factor", 0),
        "181 to 1: 0 1450000000",
        "115 to 19: 17",
        "116 to 19: 34",
        "182 to 1: 1450000000",
        W(kB, "iq-phase-imbalance", 3),
        W(kB, "iq-gain-imbalance", 4),
        "326 to 1: 7.00",
        "327 to 1: 1.0",
        "123 to 24: -10.00 1450000000 0 0 1",
        "94 to 17: 50000000",
        "96 to 17: 1450000000",
        "417 to 21: 20000000",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Family()->GetRefClock(), 20000000u);

    // Later configurations use the ODU's clock.
    EventArgs::Word frequency{1460000000};
    Send(E_Event_SetTxFreq, &frequency);
    Lines synth = Only(TakeSeen(), {"94 ", "96 "});
    EXPECT_EQ(synth, (Lines{"94 to 17: 20000000", "96 to 17: 1460000000"}));
}

// On the Vorna board the modulator fields stay untouched; the offsets cross
// over and the ADRF6755 takes clock, init and synthesizer.
TEST_F(ScpcFamilyTest, VornaReloadReachesTheHardwareByEvents) {
    m_options.SetValue("MODEM_PARAMETERS", "tx_freq", "1450000000");
    m_options.SetValue("MODEM_PARAMETERS", "tx_reference_clock", "50000000");
    m_options.SetValue("ODU", "odu_tx_clk_ref", "20");
    Testing::ScpcPeerAnswers().m_i_offset = 0x1411;
    Testing::ScpcPeerAnswers().m_q_offset = 0xC22;
    MakeBoard(kVorna);
    ASSERT_NE(Family(), nullptr);
    TakeSeen();
    m_board->ReloadDevices();
    Lines seen = TakeSeen();
    Lines expected = {
        "342 to 28: -1",         "288 to 22: 630348",
        "285 to 18: 630348",     "181 to 1: 0 1450000000",
        "115 to 19: 34",         "116 to 19: 17",
        "182 to 1: 1450000000",  "326 to 1: 5.00",
        "327 to 1: 1.0",         "123 to 24: -35.00 1450000000 0 0 1",
        "418 to 30: 50000000",   "368 to 30: -",
        "369 to 30: 1450000000",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Family()->GetRefClock(), 50000000u);
    EXPECT_EQ(Family()->GetConfiguredMaxPower(), 5.0);
}

TEST_F(ScpcFamilyTest, OctaveEdges) {
    struct Case {
        uint32_t chip_rate;
        uint32_t octave;
    } cases[] = {
        {7500000, 11}, {7500001, 12}, {15000000, 12}, {15000001, 1}, {3662, 1},
        {3663, 1},     {7324, 1},     {7325, 2},      {937500, 8},   {0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScpcFamilyTxCtrl::OctaveOf(c.chip_rate), c.octave) << c.chip_rate;

    // And through the register: a new symbol rate, then a reconfiguration.
    Start(kKelvra);
    EventArgs::Word rate{7500001};
    Send(E_Event_SetSymbolRate, &rate);
    EventArgs::Word frequency{1450000000};
    Send(E_Event_SetTxFreq, &frequency);
    EXPECT_EQ(Only(TakeSeen(), {W(kK, "mod-control/octave", 0).substr(0, 40)}),
              (Lines{W(kK, "mod-control/octave", 12)}));
}

// Without KX4R the FEC type picks the code and only 0 and 2 pass as
// modulations; with it the block size picks the code, not its size class.
TEST_F(ScpcFamilyTest, ModulationAndCodes) {
    Start(kKelvra);
    struct Plain {
        uint16_t fec;
        uint32_t modulation;
        uint32_t code;
        uint32_t written;
    } plain[] = {{15, 1, 1, 1}, {19, 0, 3, 0}, {20, 2, 2, 2}, {21, 3, 0, 1},
                 {16, 1, 4, 1}, {22, 8, 4, 1}, {47, 0, 4, 0}};
    for (const Plain& c : plain) {
        SCOPED_TRACE(c.fec);
        SetCarrier(c.fec, c.modulation, 630348);
        TakeSeen();
        Family()->ReConfigureModem();
        Lines seen = Only(TakeSeen(), {W(kK, "mod-control/", 0).substr(0, 32)});
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[1], W(kK, "mod-control/modulation", c.written));
        EXPECT_EQ(seen[2], W(kK, "mod-control/code-sel", c.code));
    }

    // One KX4R type of each block size the modulator knows, and one it does not.
    struct Kx4r {
        int32_t bytes;
        uint32_t code;
    } kx4r[] = {{170, 2}, {100, 3}, {438, 1}};
    for (const Kx4r& c : kx4r) {
        SCOPED_TRACE(c.bytes);
        uint16_t fec = 0;
        for (uint16_t type = 23; type <= 46 && !fec; ++type)
            if (FecTypeParams(type).m_block_bytes == c.bytes) fec = type;
        ASSERT_NE(fec, 0);
        FecParams params = FecTypeParams(fec);
        SetCarrier(fec, 2, 630348);
        TakeSeen();
        Family()->ReConfigureModem();
        Lines seen = Only(TakeSeen(), {W(kK, "mod-control/", 0).substr(0, 32)});
        ASSERT_GE(seen.size(), 4u);
        EXPECT_EQ(seen[1], W(kK, "mod-control/block-size", c.code));
        EXPECT_EQ(seen[2], W(kK, "mod-control/modulation", 2));
        EXPECT_EQ(seen[3],
                  W(kK, "mod-control/code-sel", static_cast<uint32_t>(params.m_rate_index)));
    }
    // No KX4R type of the tables has a 256-byte block; the code of one is 0,
    // while its size class (what the log names) is 2.
    EXPECT_EQ(ScpcFamilyTxCtrl::Kx4rBlockCode(256), 0u);
    EXPECT_EQ(PayloadSizeClass(256), 2u);
}

TEST_F(ScpcFamilyTest, Spreading) {
    Start(kKelvra);
    const std::string spread = W(kK, "spread-spectrum/", 0).substr(0, 36);
    // On with factor 0: switched off, the factor field takes 0 - 1.
    SetSpreading(true, 0, 0.5);
    Family()->ReConfigureModem();
    EXPECT_EQ(Only(TakeSeen(), {spread}),
              (Lines{W(kK, "spread-spectrum/enable", 0),
                     W(kK, "spread-spectrum/spread-factor", 4294967295u)}));
    // A code rate of 0: no unique-word period.
    SetSpreading(true, 4, 0.0);
    Family()->ReConfigureModem();
    EXPECT_EQ(Only(TakeSeen(), {spread}), (Lines{W(kK, "spread-spectrum/enable", 1),
                                                 W(kK, "spread-spectrum/spread-factor", 3)}));
    // A KX4R carrier fills block size and rate: 12 blocks of the type's bytes.
    uint16_t fec = 0;
    for (uint16_t type = 23; type <= 46 && !fec; ++type)
        if (FecTypeParams(type).m_block_bytes == 170) fec = type;
    ASSERT_NE(fec, 0);
    SetCarrier(fec, 0, 630348 * 4);
    SetSpreading(true, 4, 0.0);
    Family()->ReConfigureModem();
    uint32_t period = static_cast<uint32_t>(170u * 12u * 8u / FecTypeParams(fec).m_code_rate);
    EXPECT_EQ(Only(TakeSeen(), {spread}), (Lines{W(kK, "spread-spectrum/enable", 1),
                                                 W(kK, "spread-spectrum/spread-uw-period", period),
                                                 W(kK, "spread-spectrum/spread-factor", 3)}));
}

// The request is capped at the maximum, the upper limit is min(request + 10,
// maximum) from the capped request, and the minimum comes last.
TEST_F(ScpcFamilyTest, PowerLimits) {
    m_options.SetValue("UCP", "cal_algorithm", "0");
    Start(kKelvra);
    struct Case {
        double request;
        double power;
        double upper;
    } cases[] = {{10.0, 7.0, 7.0},  {7.0, 7.0, 7.0},       {0.0, 0.0, 7.0},
                 {-5.0, -5.0, 5.0}, {-50.0, -35.0, -40.0}, {-35.0, -35.0, -25.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EventArgs::SetPwrLvl level{c.request, 1};
        Send(E_Event_SetPwrLvl, &level);
        EXPECT_EQ(Family()->GetTxPower(), c.power);
        EXPECT_EQ(Family()->GetUpperPowerLimit(), c.upper);
        EXPECT_EQ(TakeSeen(),
                  (Lines{"326 to 1: 7.00", "327 to 1: 0.0",
                         Testing::ScpcLine("123 to 24: %.2f 950000000 0 0 1", c.power)}));
    }
}

// Each test signal's writes and events in order, on both families: Vorna's
// leave out the transmit enable.
TEST_F(ScpcFamilyTest, TestSignals) {
    for (int family : {kKelvra, kVorna}) {
        SCOPED_TRACE(family);
        if (m_board) {
            m_board->Release();
            m_board = nullptr;
            m_modem->Release();
            m_modem = nullptr;
            ConsoleClearCommands();
        }
        Start(family);
        bool k = family == kKelvra;
        const char* force_dir = k ? kK : "/proc/fpga/scpc/tx/";
        auto enable = [&](uint32_t v) {
            Lines lines;
            if (k) lines.push_back(W(kK, "mod-control/tx-ena", v));
            lines.push_back(W(force_dir, "mod-control/force-txen", v));
            return lines;
        };
        auto join = [](std::initializer_list<Lines> parts) {
            Lines all;
            for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
            return all;
        };
        auto off = [&] {
            // The Kelvra table has no mode-change field: nothing is written for it.
            if (!k) return Lines{};
            return Lines{W(kK, "mod-control/tx-ena", 0), W(kK, "watchdog-control/disable", 210),
                         W(kK, "watchdog-control/cnt", 0)};
        };
        auto on = [&] {
            if (!k) return Lines{};
            return Lines{W(kK, "mod-control/tx-ena", 1), W(kK, "watchdog-control/disable", 0),
                         W(kK, "watchdog-control/cnt", 80)};
        };
        const char* power = "123 to 24: -35.00 950000000 0 0 1";
        ScpcFamilyTxCtrl* c = Family();

        c->CwOn();
        EXPECT_EQ(TakeSeen(), join({{"126 to 20: 1", "124 to 20: 1"}, enable(1)}));
        EXPECT_EQ(c->GetTestMode(), 5);
        EXPECT_TRUE(c->IsCwOn());
        c->CwOff();
        EXPECT_EQ(TakeSeen(), join({{"126 to 20: 0", "124 to 20: 0"}, enable(0)}));
        EXPECT_EQ(c->GetTestMode(), 0);
        EXPECT_FALSE(c->IsCwOn());

        c->PnOn();
        EXPECT_EQ(TakeSeen(), enable(1));
        EXPECT_EQ(c->GetTestMode(), 1);
        EXPECT_TRUE(c->IsBerOn());
        c->PnOff();
        EXPECT_EQ(TakeSeen(), enable(0));
        EXPECT_FALSE(c->IsBerOn());

        for (bool low : {true, false}) {
            c->SsbOn(low);
            Lines patterns =
                low ? Lines{"126 to 20: 2", "124 to 20: 3"} : Lines{"126 to 20: 3", "124 to 20: 2"};
            EXPECT_EQ(TakeSeen(),
                      join({off(),
                            {"285 to 18: 630348", "326 to 1: " + std::string(k ? "7.00" : "5.00"),
                             "327 to 1: 1.0", "123 to 24: -35.00 950000000 0 0 6"},
                            patterns,
                            enable(1),
                            on()}));
            EXPECT_TRUE(c->IsSsbOn());
            EXPECT_EQ(c->GetTestMode(), 0);  // not recorded
            EXPECT_EQ(c->GetModulation(), 1u);
        }
        c->SsbOff();
        EXPECT_EQ(
            TakeSeen(),
            join({off(),
                  {"285 to 18: 630348", "126 to 20: 0", "124 to 20: 0"},
                  enable(0),
                  on(),
                  {"326 to 1: " + std::string(k ? "7.00" : "5.00"), "327 to 1: 1.0", power}}));
        EXPECT_FALSE(c->IsSsbOn());

        const char* forced = k ? "common-control/force-txen" : "common-control/force-tx-en";
        c->IqPatternTestOn();
        EXPECT_EQ(TakeSeen(), join({off(), {W(kB, forced, 1)}}));
        EXPECT_EQ(c->GetTestMode(), 6);
        c->IqPatternTestOff();
        EXPECT_EQ(TakeSeen(), join({off(), {W(kB, forced, 0)}, on()}));
        EXPECT_EQ(c->GetTestMode(), 0);

        c->SetForceTxEnable(true);
        EXPECT_EQ(TakeSeen(), (Lines{W(force_dir, "mod-control/force-txen", 1)}));
    }
}

// A reconfiguration re-applies the recorded CW or BER test, never an SSB tone.
TEST_F(ScpcFamilyTest, ReconfigurationRestoresTheRecordedTest) {
    Start(kKelvra);
    Family()->CwOn();
    TakeSeen();
    Family()->ReConfigureModem();
    Lines seen = TakeSeen();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(Lines(seen.end() - 4, seen.end()),
              (Lines{"126 to 20: 1", "124 to 20: 1", W(kK, "mod-control/tx-ena", 1),
                     W(kK, "mod-control/force-txen", 1)}));
    EXPECT_EQ(Only(seen, {W(kK, "mod-control/data-sel", 0).substr(0, 40)}),
              (Lines{W(kK, "mod-control/data-sel", 5)}));
    Family()->CwOff();
    Family()->PnOn();
    TakeSeen();
    Family()->ReConfigureModem();
    seen = TakeSeen();
    EXPECT_EQ(Lines(seen.end() - 2, seen.end()),
              (Lines{W(kK, "mod-control/tx-ena", 1), W(kK, "mod-control/force-txen", 1)}));
    Family()->PnOff();

    Run("tx ssb low");
    TakeSeen();
    Family()->ReConfigureModem();
    EXPECT_TRUE(Only(TakeSeen(), {"126 ", "124 "}).empty());
}

TEST_F(ScpcFamilyTest, SsbCommandWords) {
    Start(kVorna);
    struct Case {
        const char* line;
        bool usage;
        bool ssb_after;
    } cases[] = {
        {"tx ssb low", false, true},      {"tx ssb off", false, false},
        {"tx ssb high", false, true},     {"tx ssb High", true, true},
        {"tx ssb help", true, true},      {"tx ssb", true, true},
        {"tx ssb low extra", true, true}, {"tx ssb off", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string out = Run(c.line);
        EXPECT_EQ(out.find("Usage: tx ssb high/low/off\n") != std::string::npos, c.usage) << out;
        EXPECT_EQ(Family()->IsSsbOn(), c.ssb_after);
    }
    TakeSeen();
    Run("tx ssb high");
    EXPECT_EQ(Only(TakeSeen(), {"126 ", "124 "}), (Lines{"126 to 20: 3", "124 to 20: 2"}));
}

TEST_F(ScpcFamilyTest, UcpFrequencyAndLockAndTick) {
    Start(kKelvra);
    // Only the LSB counts, as a signed number.
    m_merged.Script(std::string(kB) + "ucp-phase-inc/lsb", {0xFFFFFFF0u});
    Testing::ScpcPeerAnswers().m_dds_clock = 100000000;
    EventArgs::Double out{99.0};
    Send(E_Event_GetUCPPhaseInc, &out);
    EXPECT_DOUBLE_EQ(out.m_value, -16.0 * 100000000.0 / 268435456.0);
    TakeSeen();

    Testing::ScpcPeerAnswers().m_ncr_locked = 1;
    EXPECT_TRUE(Family()->IsNcrLocked());
    EXPECT_EQ(TakeSeen(), (Lines{"131 to 47: ?"}));

    Family()->OnTenthTick();
    EXPECT_EQ(TakeSeen(), (Lines{W(kK, "watchdog-control/cnt", 80)}));

    m_board->Release();
    m_board = nullptr;
    m_modem->Release();
    m_modem = nullptr;
    ConsoleClearCommands();
    Start(kVorna);
    out.m_value = 99.0;
    Send(E_Event_GetUCPPhaseInc, &out);
    EXPECT_EQ(out.m_value, 99.0);
    Family()->OnTenthTick();
    EXPECT_TRUE(TakeSeen().empty());
}

// The SCPC base's commands reach the family operations on both boards.
TEST_F(ScpcFamilyTest, BaseCommandsDriveTheFamily) {
    for (int family : {kKelvra, kVorna}) {
        SCOPED_TRACE(family);
        if (m_board) {
            m_sessions.clear();
            m_board->Release();
            m_board = nullptr;
            m_modem->Release();
            m_modem = nullptr;
            ConsoleClearCommands();
        }
        Start(family);
        ScpcFamilyTxCtrl* c = Family();
        EXPECT_EQ(Run("tx cw on"), "Please run tx cli enable prior to using this command\n");
        Run("tx cli enable");
        TakeSeen();
        EXPECT_EQ(Run("tx cw on"), "");
        EXPECT_TRUE(c->IsCwOn());
        EXPECT_EQ(Only(TakeSeen(), {"126 ", "124 "}), (Lines{"126 to 20: 1", "124 to 20: 1"}));
        EXPECT_EQ(Run("tx pn on"), "CW is currently running\r\n");
        EXPECT_FALSE(c->IsBerOn());
        EXPECT_EQ(Run("tx cw off"), "");
        EXPECT_EQ(Run("tx pn on"), "");
        EXPECT_TRUE(c->IsBerOn());
        EXPECT_EQ(c->GetTestMode(), 1);
        EXPECT_EQ(Run("tx pn off"), "");
        EXPECT_EQ(c->GetTestMode(), 0);
        TakeSeen();
        // Switched on from the console in CLI mode, the modulator is forced on too.
        EXPECT_EQ(Run("tx enable on"), "");
        Lines seen = TakeSeen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), W(kK, "mod-control/force-txen", 1));
        EXPECT_EQ(Run("tx ssb low"), "");
        EXPECT_TRUE(c->IsSsbOn());
        EXPECT_EQ(Run("tx ssb off"), "");
        EXPECT_FALSE(c->IsSsbOn());
    }
}

}  // namespace
}  // namespace Morvane

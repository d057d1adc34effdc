#include "tx/ctrl/tx_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "board/proc_entry.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Testing::RecordingFieldPort;

enum Family { kY, kK, kV };

std::unique_ptr<TxConfig> Make(Family family, uint32_t mode) {
    switch (family) {
        case kY:
            return std::make_unique<YltraTxConfig>(mode);
        case kK:
            return std::make_unique<KelvraTxConfig>(mode);
        case kV:
            return std::make_unique<VornaTxConfig>(mode);
    }
    return nullptr;
}

const char* FamilyName(Family family) { return family == kY ? "Y" : family == kK ? "K" : "V"; }

// Directories written out in full.
const std::string kTdma = "/proc/fpga/atdma/tx/";
const std::string kScpc = "/proc/fpga/scpc/tx/";
const std::string kYs = "/proc/fpga/pcibrd/";
const std::string kKVs = "/proc/fpga/pci/brd-ctrl/";

TEST(TxConfigTest, DirectoriesFollowFamilyAndUpstreamMode) {
    struct Case {
        Family family;
        uint32_t mode;
        const char* primary;
        const char* secondary;
    } cases[] = {
        {kY, 2, "/proc/fpga/atdma/tx/", "/proc/fpga/pcibrd/"},
        {kY, 1, "/proc/fpga/scpc/tx/", "/proc/fpga/pcibrd/"},
        {kY, 3, "/proc/fpga/", "/proc/fpga/pcibrd/"},
        {kY, 0, "/proc/fpga/", "/proc/fpga/pcibrd/"},
        {kK, 2, "/proc/fpga/atdma/tx/", "/proc/fpga/pci/brd-ctrl/"},
        {kK, 1, "/proc/fpga/scpc/tx/", "/proc/fpga/pci/brd-ctrl/"},
        {kK, 3, "/proc/fpga/", "/proc/fpga/pci/brd-ctrl/"},
        {kV, 2, "/proc/fpga/atdma/tx/", "/proc/fpga/pci/brd-ctrl/"},
        {kV, 1, "/proc/fpga/scpc/tx/", "/proc/fpga/pci/brd-ctrl/"},
        {kV, 3, "/proc/fpga/", "/proc/fpga/pci/brd-ctrl/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FamilyName(c.family)) + " mode " + std::to_string(c.mode));
        auto config = Make(c.family, c.mode);
        EXPECT_STREQ(config->GetProcDir(), c.primary);
        EXPECT_STREQ(config->GetSecondaryDir(), c.secondary);
        EXPECT_EQ(config->GetUpstreamMode(), c.mode);
    }
    // Writes land under the directories of the mode: mode 3 uses the plain tree.
    RecordingFieldPort port;
    YltraTxConfig(3).SetTxEnable(1);
    KelvraTxConfig(1).SetTxEnable(1);
    EXPECT_THAT(port.Take(), testing::ElementsAre(FieldWrite{"/proc/fpga/mod-control/tx-ena", 1},
                                                  FieldWrite{kScpc + "mod-control/tx-ena", 1}));
}

struct WriteCase {
    const char* what;
    Family family;
    uint32_t mode;
    std::function<void(TxConfig&)> op;
    std::vector<FieldWrite> writes;
};

TEST(TxConfigTest, WritersPutEachValueInItsFieldInOrder) {
    const std::string t = kTdma;
    const std::string s = kScpc;
    const std::string ys = kYs;
    const std::string ks = kKVs;
    const WriteCase cases[] = {
        // Masks and fixed bits.
        {"keep-alive 1 keeps 15 bits, sets bit 15", kY, 2,
         [](TxConfig& c) { c.SetKeepAlive1(0x12345); }, {{t + "KA1-data", 41797}}},
        {"keep-alive 1 of 0", kK, 2, [](TxConfig& c) { c.SetKeepAlive1(0); },
         {{t + "KA1-data", 32768}}},
        {"keep-alive 1 with bit 15 already set", kV, 2,
         [](TxConfig& c) { c.SetKeepAlive1(0xffffffff); }, {{t + "KA1-data", 0xffff}}},
        {"keep-alive 2 is fixed", kV, 1, [](TxConfig& c) { c.SetKeepAlive2(); },
         {{s + "KA2-data", 2146959360}}},
        {"hdlc address keeps the other bits", kY, 2,
         [](TxConfig& c) { c.SetHdlcAddress(0x12345); }, {{t + "hdlc/address", 0x1a345}}},
        {"scram enable 8 bits", kK, 2, [](TxConfig& c) { c.SetScramEnable(0x1ff); },
         {{t + "general-control/scram-enable", 0xff}}},
        {"scrambler on Kelvra only", kK, 1, [](TxConfig& c) { c.SetScrambler(0x301); },
         {{s + "general-control/scram-enable", 1}}},
        {"scrambler elsewhere nothing", kY, 2, [](TxConfig& c) { c.SetScrambler(1); }, {}},
        {"ifl power 8 bits", kY, 2, [](TxConfig& c) { c.SetTxIflPower(0x102); },
         {{ys + "common-control/tx-ifl-pwr-ena-reg", 2}}},
        {"key line 8 bits, twice", kV, 2, [](TxConfig& c) { c.SetKeyLine(0x1234); },
         {{ks + "key-line/en", 0x34}, {ks + "key-line/value", 0x34}}},
        {"ucp resets 8 bits", kY, 2,
         [](TxConfig& c) {
             c.ResetUcpAtten(0x101);
             c.ResetUcpFreq(0x1ff);
         },
         {{ys + "ucp-atten-ctrl/reset", 1}, {ys + "ucp-freq-ctrl/reset", 0xff}}},
        {"mod invert 8 bits", kY, 2, [](TxConfig& c) { c.SetModInvert(0x100); },
         {{t + "mod-control/inv", 0}}},
        // Signs.
        {"step amount -2 sign-extended", kY, 2, [](TxConfig& c) { c.SetUcpFqCfgStpAmt(-2); },
         {{ys + "ucp-freq-config/step-amt", 4294967294u}}},
        {"step amount -2 on Kelvra", kK, 2, [](TxConfig& c) { c.SetUcpFqCfgStpAmt(-2); },
         {{ks + "ucp-freq-adj-step-amt", 4294967294u}}},
        {"step amount on Vorna", kV, 2, [](TxConfig& c) { c.SetUcpFqCfgStpAmt(300); },
         {{ks + "ucp-freq-config/step-amt", 300}}},
        {"insert uncoded Kelvra -1", kK, 2, [](TxConfig& c) { c.SetInsertUncoded(-1); },
         {{t + "genctrl/ins-uncoded-en", 0}}},
        {"insert uncoded Kelvra 5", kK, 2, [](TxConfig& c) { c.SetInsertUncoded(5); },
         {{t + "genctrl/ins-uncoded-en", 1}}},
        {"insert uncoded Kelvra 0", kK, 2, [](TxConfig& c) { c.SetInsertUncoded(0); },
         {{t + "genctrl/ins-uncoded-en", 0}}},
        {"insert uncoded Yltra unchanged", kY, 2, [](TxConfig& c) { c.SetInsertUncoded(5); },
         {{t + "genctrl/ins-uncoded-en", 5}}},
        {"insert uncoded Vorna -1 unchanged", kV, 2, [](TxConfig& c) { c.SetInsertUncoded(-1); },
         {{t + "genctrl/ins-uncoded-en", 4294967295u}}},
        // 16-bit arguments.
        {"pn modulation", kK, 2, [](TxConfig& c) { c.SetPnModulation(0xabcd); },
         {{t + "genctrl/pn-modulation", 0xabcd}}},
        {"tx mute", kV, 2, [](TxConfig& c) { c.SetTxMute(1); }, {{t + "genctrl/tx-mute", 1}}},
        {"spec inv", kY, 1, [](TxConfig& c) { c.SetSpecInv(1); }, {{s + "genctrl/spec-inv", 1}}},
        {"pn spread Yltra", kY, 2, [](TxConfig& c) { c.SetPnSpread(7); },
         {{t + "genctrl/pn-spread", 7}}},
        {"pn spread elsewhere nothing", kK, 2, [](TxConfig& c) { c.SetPnSpread(7); }, {}},
        {"pre-fetch transec delay", kY, 2, [](TxConfig& c) { c.SetPreFetchTransecDelay(9); },
         {{t + "data-pre-fetch-transec-delay", 9}}},
        {"spi clock divider", kV, 2, [](TxConfig& c) { c.SetSpiClkDivider(4); },
         {{ks + "spi-clk-divider", 4}}},
        // Burst.
        {"enable burst", kY, 2, [](TxConfig& c) { c.EnableBurst(); },
         {{t + "general-control/burst-enable", 1}}},
        {"enable burst Vorna also the modulator", kV, 2, [](TxConfig& c) { c.EnableBurst(); },
         {{t + "general-control/burst-enable", 1}, {ks + "common-control/mod-enb-l", 1}}},
        {"disable burst Kelvra", kK, 2, [](TxConfig& c) { c.DisableBurst(); },
         {{t + "general-control/burst-enable", 0}}},
        {"disable burst Vorna also the modulator", kV, 1, [](TxConfig& c) { c.DisableBurst(); },
         {{s + "general-control/burst-enable", 0}, {ks + "common-control/mod-enb-l", 0}}},
        // Absolute fields.
        {"pci control", kK, 2, [](TxConfig& c) { EXPECT_TRUE(c.SetPciControl()); },
         {{"/proc/fpga/pci/control", 2415984640u}}},
        {"pci control cleared", kY, 1, [](TxConfig& c) { EXPECT_TRUE(c.ClearPciControl()); },
         {{"/proc/fpga/pci/control", 0}}},
        {"50 MHz reference", kV, 2, [](TxConfig& c) { c.SelectRef50MHz(); },
         {{"/proc/cpld/tx/ref-10-on", 0}, {"/proc/cpld/tx/ref-50-on", 1}}},
        {"10 MHz reference", kV, 2, [](TxConfig& c) { c.SelectRef10MHz(); },
         {{"/proc/cpld/tx/ref-50-on", 0}, {"/proc/cpld/tx/ref-10-on", 1}}},
        {"reference elsewhere nothing", kK, 2,
         [](TxConfig& c) {
             c.SelectRef10MHz();
             c.SelectRef50MHz();
         },
         {}},
        // Predistortion by mode.
        {"predistortion TDMA through the RAM", kY, 2,
         [](TxConfig& c) { c.SetPredistortion(0x1234, 0x5678); },
         {{ys + "predistortion-coeff/coeff-a-ram", 0x1234},
          {ys + "predistortion-coeff/coeff-b-ram", 0x5678},
          {ys + "ram-push", 1}}},
        {"predistortion SCPC direct, no push", kY, 1,
         [](TxConfig& c) { c.SetPredistortion(1, 2); },
         {{ys + "predistortion-coeff/coeff-a", 1}, {ys + "predistortion-coeff/coeff-b", 2}}},
        {"predistortion mode 3 direct", kY, 3, [](TxConfig& c) { c.SetPredistortion(1, 2); },
         {{ys + "predistortion-coeff/coeff-a", 1}, {ys + "predistortion-coeff/coeff-b", 2}}},
        {"predistortion Vorna nothing", kV, 2, [](TxConfig& c) { c.SetPredistortion(1, 2); },
         {}},
        {"predistortor pair", kV, 2, [](TxConfig& c) { c.SetPredistortor(5, 6); },
         {{ks + "predistortor-a", 5}, {ks + "predistortor-b", 6}}},
        {"predistortor B reset", kV, 2, [](TxConfig& c) { c.ResetPredistortorB(); },
         {{ks + "predistortor-b", 16384}}},
        // Sequences.
        {"ncr and nios reset", kY, 2, [](TxConfig& c) { c.ResetNcrAndNios(); },
         {{ys + "common-control/clk-mux-sel-fll", 0},
          {ys + "common-control/tx-dac-loopbk-en", 1},
          {ys + "common-control/clk-mux-sel-fll", 0},
          {ys + "common-control/ncr-rst-n", 0},
          {ys + "common-control/ncr-rst-n", 1},
          {ys + "common-control/nios-rst-n", 0},
          {ys + "common-control/nios-rst-n", 1}}},
        {"ncr and nios reset elsewhere nothing", kK, 2, [](TxConfig& c) { c.ResetNcrAndNios(); },
         {}},
        {"block, modulation, code", kK, 1, [](TxConfig& c) { c.SetBlockModCode(3, 1, 2); },
         {{s + "mod-control/block-size", 3},
          {s + "mod-control/modulation", 1},
          {s + "mod-control/code-sel", 2}}},
        {"Vorna takes no modulator settings", kV, 2,
         [](TxConfig& c) {
             c.SetBlockModCode(3, 1, 2);
             c.SetTxEnable(1);
             c.SetOctave(1);
             c.SetModulation(1);
             c.SetCodeSel(1);
             c.SetWatchdogCount(1);
         },
         {}},
        {"Yltra modulator settings", kY, 2,
         [](TxConfig& c) {
             c.SetTxEnable(1);
             c.SetOctave(4);
             c.SetModulation(2);
             c.SetCodeSel(3);
             c.SetWatchdogCount(77);
             c.SetModForceTxEnable(1);
         },
         {{t + "mod-control/tx-ena", 1},
          {t + "mod-control/octave", 4},
          {t + "mod-control/modulation", 2},
          {t + "mod-control/code-sel", 3},
          {t + "watchdog-control/cnt", 77},
          {t + "mod-control/force-txen", 1}}},
        {"Kelvra mod data control", kK, 2,
         [](TxConfig& c) { c.SetModDataControl(0x101, 1, 2, 12); },
         {{t + "mod-control/scrm", 0x101},
          {t + "mod-control/inv", 1},
          {t + "mod-control/swap", 0},
          {t + "mod-control/err", 0},
          {t + "mod-control/data-sel", 2},
          {t + "tpc-blocks", 12},
          {t + "mod-control/tpc", 1}}},
        {"Yltra mod data select masks", kY, 2,
         [](TxConfig& c) { c.SetModDataSelect(0x101, 0x1ff, 0x300); },
         {{t + "mod-control/scrm", 1},
          {t + "mod-control/inv", 0xff},
          {t + "mod-control/swap", 0},
          {t + "mod-control/err", 0},
          {t + "mod-control/data-sel", 0x300}}},
        {"Yltra watchdog truncates", kY, 2, [](TxConfig& c) { c.SetWatchdog(5, 1.9); },
         {{t + "watchdog-control/cnt", 5}, {t + "watchdog-control/disable", 1}}},
        {"Yltra watchdog negative disable", kY, 2, [](TxConfig& c) { c.SetWatchdog(5, -3.0); },
         {{t + "watchdog-control/cnt", 5}, {t + "watchdog-control/disable", 0}}},
        {"Yltra encryption", kY, 2, [](TxConfig& c) { c.SetEncryption(1, 188); },
         {{t + "enc/enc-enable", 1},
          {t + "enc-config/segment-size", 188},
          {t + "enc-config/key-valid", 0}}},
        {"Yltra tpc and spreading", kY, 1,
         [](TxConfig& c) {
             c.SetTpcBlocks(12, 1);
             c.SetSpreadEnable(1);
             c.SetSpreadUwPeriod(8);
             c.SetSpreadFactor(4);
             c.SetModDataSel(3);
         },
         {{s + "tpc-blocks", 12},
          {s + "mod-control/tpc", 1},
          {s + "spread-spectrum/enable", 1},
          {s + "spread-spectrum/spread-uw-period", 8},
          {s + "spread-spectrum/spread-factor", 4},
          {s + "mod-control/data-sel", 3}}},
        {"Kelvra spreading", kK, 1,
         [](TxConfig& c) {
             c.SetSsEnable(1);
             c.SetSsUwPeriod(8);
             c.SetSsFactor(4);
             c.SetSpreadEnable(1);  // Yltra's names: nothing here
         },
         {{s + "spread-spectrum/enable", 1},
          {s + "spread-spectrum/spread-uw-period", 8},
          {s + "spread-spectrum/spread-factor", 4}}},
        {"Yltra clock select and its clear", kY, 2,
         [](TxConfig& c) {
             c.SelectFllClock();
             c.ClearFllClockSelect();
             c.SetAlcCalSelect(2);
             c.SetInitPhaseInc(2485513);
         },
         {{ys + "common-control/clk-mux-sel-fll", 1},
          {ys + "common-control/clk-mux-sel-fll", 0},
          {ys + "common-control/alc-cal-sel", 2},
          {ys + "init-phase-inc", 2485513}}},
        {"Yltra iq pattern", kY, 2, [](TxConfig& c) { c.SetIqPattern(1, 2, 3, 4); },
         {{ys + "iq-pattern-sel/i", 1},
          {ys + "iq-pattern-sel/q", 2},
          {ys + "prog-dc-pattern/i", 3},
          {ys + "prog-dc-pattern/q", 4}}},
        {"Yltra marks", kY, 2,
         [](TxConfig& c) {
             c.SetModeChange();
             c.SetSymrateChange();
             c.SetCtrlMute(1);
             c.ClearFrameCount();
         },
         {{t + "mode-change", 0xa000},
          {t + "genctrl/symrate_change", 1},
          {t + "genctrl/ctrl-mute", 1},
          {t + "general-status/fs-count", 0}}},
        {"Kelvra lacks the marks", kK, 2,
         [](TxConfig& c) {
             c.SetModeChange();
             c.SetSymrateChange();
             c.SetCtrlMute(1);
         },
         {}},
        {"force tx enable per family Y", kY, 2, [](TxConfig& c) { c.SetForceTxEnable(1); },
         {{ys + "tx-atten/force-tx-en", 1}}},
        {"force tx enable per family K", kK, 2, [](TxConfig& c) { c.SetForceTxEnable(1); },
         {{ks + "common-control/force-txen", 1}}},
        {"force tx enable per family V", kV, 2, [](TxConfig& c) { c.SetForceTxEnable(1); },
         {{ks + "common-control/force-tx-en", 1}}},
        {"Kelvra attenuation and imbalance", kK, 2,
         [](TxConfig& c) {
             c.SetAttenMode(1);
             c.SetIqImbalance(10, 20);
             c.SetSymMod(3);
             c.SetWatchdogDisable(1);
         },
         {{ks + "common-control/atten-mode", 1},
          {ks + "iq-phase-imbalance", 10},
          {ks + "iq-gain-imbalance", 20},
          {t + "genctrl/sym-mod", 3},
          {t + "watchdog-control/disable", 1}}},
        {"UCP adjusters Y", kY, 2,
         [](TxConfig& c) {
             c.SetUcpAtnAdjSteps(1);
             c.SetUcpAtnAdjTm(2);
             c.SetUcpFrqCtAjTmr(3);
             c.SetUcpFrqCfgAdjStp(4);
         },
         {{ys + "ucp-atten-ctrl/adj-steps", 1},
          {ys + "ucp-atten-ctrl/adj-timer", 2},
          {ys + "ucp-freq-ctrl/adj-timer", 3},
          {ys + "ucp-freq-config/adj-steps", 4}}},
        {"UCP adjusters K", kK, 2,
         [](TxConfig& c) {
             c.SetUcpAtnAdjSteps(1);
             c.SetUcpAtnAdjTm(2);
             c.SetUcpFrqCtAjTmr(3);
             c.SetUcpFrqCfgAdjStp(4);
         },
         {{ks + "ucp-pwr-attn-adj-ctrl/steps", 1},
          {ks + "ucp-pwr-attn-adj-timer", 2},
          {ks + "ucp-freq-adj-timer", 3},
          {ks + "ucp-freq-adj-steps", 4}}},
        {"UCP adjusters V", kV, 2,
         [](TxConfig& c) {
             c.SetUcpAtnAdjSteps(1);
             c.SetUcpAtnAdjTm(2);
             c.SetUcpFrqCtAjTmr(3);
             c.SetUcpFrqCfgAdjStp(4);
         },
         {{ks + "ucp-atten-ctrl/adj-steps", 1},
          {ks + "ucp-atten-ctrl/adj-timer", 2},
          {ks + "ucp-freq-ctrl/adj-timer", 3},
          {ks + "ucp-freq-config/adj-steps", 4}}},
        {"Vorna board fields", kV, 2,
         [](TxConfig& c) {
             c.SetTxMuteEnable();
             c.SetHalfDbAtten(true);
             c.SetHalfDbAtten(false);
             c.SetBandSelect(1, 2, 3);
             c.EnableBandSelectTx();
         },
         {{ks + "tx-mute-en", 1},
          {ks + "tx-half-db-atten-enable", 3},
          {ks + "tx-half-db-atten-enable", 2},
          {ks + "band-sel/hi", 1},
          {ks + "band-sel/lo", 2},
          {ks + "band-sel/dbg-en", 3},
          {ks + "band-sel/tx-en", 1}}},
        {"Vorna board fields absent on Yltra", kY, 2,
         [](TxConfig& c) {
             c.SetTxMuteEnable();
             c.SetHalfDbAtten(true);
             c.SetKeyLine(1);
             c.SetBandSelect(1, 2, 3);
             c.EnableBandSelectTx();
             c.SetPredistortor(1, 2);
             c.ResetPredistortorB();
             c.SetSpiClkDivider(1);
         },
         {}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(std::string(FamilyName(c.family)) + ": " + c.what);
        RecordingFieldPort port;
        auto config = Make(c.family, c.mode);
        c.op(*config);
        EXPECT_EQ(port.Take(), c.writes);
        if (c.writes.empty()) {
            EXPECT_TRUE(port.m_reads.empty());
        }
    }
}

struct ReadCase {
    const char* what;
    Family family;
    std::function<double(TxConfig&)> op;
    std::string path;  // empty: the family answers without a read
    uint32_t scripted;
    double expected;
};

TEST(TxConfigTest, ReadersTakeTheirFieldOrAnswerTheBaseValue) {
    const std::string t = kTdma;
    const std::string ys = kYs;
    const std::string ks = kKVs;
    const ReadCase cases[] = {
        {"data count", kK, [](TxConfig& c) { return c.GetDataCount(); }, t + "count/data-count",
         4000000000u, 4000000000.0},
        {"burst enabled", kV, [](TxConfig& c) { return c.IsBurstEnabled(); },
         t + "general-control/burst-enable", 2, 1},
        {"burst disabled", kY, [](TxConfig& c) { return c.IsBurstEnabled(); },
         t + "general-control/burst-enable", 0, 0},
        {"tx enabled", kY, [](TxConfig& c) { return c.IsTxEnabled(); }, t + "mod-control/tx-ena", 1,
         1},
        {"Vorna tx never enabled", kV, [](TxConfig& c) { return c.IsTxEnabled(); }, "", 0, 0},
        {"pn modulation low 16 bits", kY, [](TxConfig& c) { return c.GetPnModulation(); },
         t + "genctrl/pn-modulation", 0x12345, 0x2345},
        {"tx mute low 16 bits", kK, [](TxConfig& c) { return c.GetTxMute(); },
         t + "genctrl/tx-mute", 0x10001, 1},
        {"spec inv", kV, [](TxConfig& c) { return c.GetSpecInv(); }, t + "genctrl/spec-inv", 1, 1},
        {"pn spread Yltra", kY, [](TxConfig& c) { return c.GetPnSpread(); },
         t + "genctrl/pn-spread", 0x30002, 2},
        {"pn spread elsewhere 0", kV, [](TxConfig& c) { return c.GetPnSpread(); }, "", 0, 0},
        {"invalid ncr", kK, [](TxConfig& c) { return c.GetInvalidNcr(); }, t + "invalid-ncr", 9, 9},
        {"curr ncr msb", kY, [](TxConfig& c) { return c.GetCurrNcrMsb(); }, t + "dbg-curr-ncr-msb",
         1, 1},
        {"curr ncr lsb", kY, [](TxConfig& c) { return c.GetCurrNcrLsb(); }, t + "dbg-curr-ncr-lsb",
         2, 2},
        {"start ncr msb", kV, [](TxConfig& c) { return c.GetStartNcrMsb(); },
         t + "dbg-start-ncr-msb", 3, 3},
        {"start ncr lsb", kV, [](TxConfig& c) { return c.GetStartNcrLsb(); },
         t + "dbg-start-ncr-lsb", 4, 4},
        {"frame count", kK, [](TxConfig& c) { return c.GetFrameCount(); },
         t + "general-status/fs-count", 5, 5},
        {"keep-alive count", kK, [](TxConfig& c) { return c.GetKeepAliveCount(); },
         t + "count/keepalive-count", 6, 6},
        {"superburst count", kV, [](TxConfig& c) { return c.GetSuperburstCount(); },
         t + "general-status/superburst-count", 7, 7},
        {"ucp atten amount Yltra", kY, [](TxConfig& c) { return c.GetUcpAttenAmount(); },
         ys + "ucp-atten-ctrl/curr-atten-amt", 8, 8},
        {"ucp atten amount elsewhere 0", kK, [](TxConfig& c) { return c.GetUcpAttenAmount(); }, "",
         0, 0},
        {"hub-sat delay Yltra", kY, [](TxConfig& c) { return c.GetHubSatDelay(); },
         t + "hub-sat-delay", 250, 250},
        {"hub-sat delay elsewhere 0", kV, [](TxConfig& c) { return c.GetHubSatDelay(); }, "", 0, 0},
        {"tx packets Yltra", kY, [](TxConfig& c) { return c.GetTxPacketCount(); }, t + "tx-pkt-cnt",
         11, 11},
        {"tx packets elsewhere 0", kK, [](TxConfig& c) { return c.GetTxPacketCount(); }, "", 0, 0},
        {"ucp freq status Y", kY, [](TxConfig& c) { return c.GetUcpFreqStatus(); },
         ys + "ucp-freq-ctrl/status", 4, 1},
        {"ucp freq status K", kK, [](TxConfig& c) { return c.GetUcpFreqStatus(); },
         ks + "ucp-freq-adj-ctrl/status", 1, 1},
        {"ucp freq status V", kV, [](TxConfig& c) { return c.GetUcpFreqStatus(); },
         ks + "ucp-freq-ctrl/status", 0, 0},
        {"ucp atten status Y", kY, [](TxConfig& c) { return c.GetUcpAttenStatus(); },
         ys + "ucp-atten-ctrl/status", 0, 0},
        {"ucp atten status K", kK, [](TxConfig& c) { return c.GetUcpAttenStatus(); },
         ks + "ucp-pwr-attn-adj-ctrl/status", 0, 0},
        {"ucp atten status V", kV, [](TxConfig& c) { return c.GetUcpAttenStatus(); },
         ks + "ucp-atten-ctrl/status", 3, 1},
        {"phase inc Yltra", kY, [](TxConfig& c) { return c.GetUcpPhaseInc(); },
         ys + "ucp-phase-inc", 12345, 12345},
        {"phase inc msb Kelvra", kK, [](TxConfig& c) { return c.GetUcpPhaseIncMsb(); },
         ks + "ucp-phase-inc/msb", 1, 1},
        {"phase inc lsb Kelvra", kK, [](TxConfig& c) { return c.GetUcpPhaseIncLsb(); },
         ks + "ucp-phase-inc/lsb", 2, 2},
        {"phase inc halves elsewhere 0", kY, [](TxConfig& c) { return c.GetUcpPhaseIncMsb(); }, "",
         0, 0},
        {"phase inc whole elsewhere 0", kK, [](TxConfig& c) { return c.GetUcpPhaseInc(); }, "", 0,
         0},
        {"half-dB bit 0 on", kV, [](TxConfig& c) { return c.IsHalfDbAtten(); },
         ks + "tx-half-db-atten-enable", 3, 1},
        {"half-dB bit 1 alone is off", kV, [](TxConfig& c) { return c.IsHalfDbAtten(); },
         ks + "tx-half-db-atten-enable", 2, 0},
        {"half-dB elsewhere false", kK, [](TxConfig& c) { return c.IsHalfDbAtten(); }, "", 0, 0},
        {"ref 10 Vorna", kV, [](TxConfig& c) { return c.IsRef10MHzOn(); },
         "/proc/cpld/tx/ref-10-on", 1, 1},
        {"ref 50 Vorna", kV, [](TxConfig& c) { return c.IsRef50MHzOn(); },
         "/proc/cpld/tx/ref-50-on", 7, 7},
        {"ref elsewhere 0", kY, [](TxConfig& c) { return c.IsRef10MHzOn(); }, "", 0, 0},
        {"ref clock elsewhere 0.0", kK, [](TxConfig& c) { return c.GetRefClockFrequency(); }, "", 0,
         0.0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(FamilyName(c.family)) + ": " + c.what);
        RecordingFieldPort port;
        if (!c.path.empty()) port.Script(c.path, {c.scripted});
        auto config = Make(c.family, kUpstreamTdma);
        EXPECT_EQ(c.op(*config), c.expected);
        if (c.path.empty()) {
            EXPECT_TRUE(port.m_reads.empty());
        } else {
            EXPECT_THAT(port.m_reads, testing::ElementsAre(c.path));
        }
        EXPECT_TRUE(port.Take().empty());
    }
}

TEST(TxConfigTest, MissingFieldsReadAsZero) {
    RecordingFieldPort port;
    for (Family family : {kY, kK, kV}) {
        SCOPED_TRACE(FamilyName(family));
        auto config = Make(family, kUpstreamTdma);
        EXPECT_EQ(config->GetDataCount(), 0u);
        EXPECT_FALSE(config->IsBurstEnabled());
        EXPECT_EQ(config->GetPnModulation(), 0);
        EXPECT_EQ(config->GetTxMute(), 0);
        EXPECT_FALSE(config->GetUcpFreqStatus());
        EXPECT_FALSE(config->GetUcpAttenStatus());
        EXPECT_EQ(config->GetRefClockFrequency(), 0.0);
    }
    // A failed write is no failure to the caller.
    port.Missing("/proc/fpga/pci/control");
    EXPECT_TRUE(KelvraTxConfig().SetPciControl());
    EXPECT_TRUE(KelvraTxConfig().ClearPciControl());
}

TEST(TxConfigTest, UcpStatusWithoutTheFieldAnswersAsNothingPending) {
    // A family stand-in with no status fields at all keeps the base answers.
    struct Bare : KelvraTxConfig {
        bool GetUcpAttenStatus() override { return TxConfig::GetUcpAttenStatus(); }
        bool GetUcpFreqStatus() override { return TxConfig::GetUcpFreqStatus(); }
    } bare;
    RecordingFieldPort port;
    EXPECT_TRUE(bare.GetUcpAttenStatus());
    EXPECT_FALSE(bare.GetUcpFreqStatus());
    EXPECT_TRUE(port.m_reads.empty());
}

TEST(TxConfigTest, VornaReferenceClockFromTheTwoSelections) {
    // Each field's value; -1 for a missing field.
    const std::vector<std::pair<std::vector<int>, double>> cases = {
        {{1, 1}, 20000000.0}, {{1, 0}, 20000000.0}, {{0, 1}, 25000000.0},
        {{0, 0}, 0.0},        {{2, 1}, 25000000.0}, {{-1, -1}, 0.0},
    };
    for (const auto& [fields, expected] : cases) {
        SCOPED_TRACE(std::to_string(fields[0]) + "," + std::to_string(fields[1]));
        RecordingFieldPort port;
        if (fields[0] >= 0) port.Script("/proc/cpld/tx/ref-10-on", {uint32_t(fields[0])});
        if (fields[1] >= 0) port.Script("/proc/cpld/tx/ref-50-on", {uint32_t(fields[1])});
        EXPECT_EQ(VornaTxConfig().GetRefClockFrequency(), expected);
    }
}

TEST(TxConfigTest, KelvraUcpSettersLogTheirArgumentFirst) {
    RecordingFieldPort port;
    Testing::TraceCapture trace;
    KelvraTxConfig config;
    config.SetUcpAtnAdjTm(70000);
    config.SetUcpFrqCtAjTmr(12);
    config.SetUcpFrqCfgAdjStp(34);
    config.SetUcpFqCfgStpAmt(-2);
    EXPECT_EQ(trace.texts(6), (std::vector<std::string>{
                                  "KelvraTxConfig::SetUcpAtnAdjTm  70000\n",
                                  "KelvraTxConfig::SetUcpFrqCtAjTmr adjustment timer 12\n",
                                  "KelvraTxConfig::SetUcpFrqCfgAdjStp step 34 \n",
                                  "KelvraTxConfig::SetUcpFqCfgStpAmt step_amount1 -2 \n",
                              }));
    // Each line comes before its own write's trace.
    auto texts = trace.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "KelvraTxConfig::SetUcpAtnAdjTm  70000\n");
    EXPECT_EQ(texts[1],
              "PROC_DEBUG Set = file_name =/proc/fpga/pci/brd-ctrl/ucp-pwr-attn-adj-timer && "
              "val =11170 \n");
    // Yltra and Vorna do not log.
    trace.ClearLines();
    YltraTxConfig().SetUcpFqCfgStpAmt(-2);
    VornaTxConfig().SetUcpAtnAdjTm(1);
    EXPECT_TRUE(trace.texts(6).empty());
}

TEST(TxConfigTest, EachFamilySharesOneTableAcrossInstances) {
    struct Case {
        ProcEntry* table;
        uint32_t count;
        const char* first;
        const char* last;
    } cases[] = {
        {YltraTxConfig::Table(), YltraTxConfig::kFieldCount, "fast-fll/fast-fll-measure-en",
         "ucp-atten-ctrl/status"},
        {KelvraTxConfig::Table(), KelvraTxConfig::kFieldCount, "general-status/fs-count",
         "mod-control/force-txen"},
        {VornaTxConfig::Table(), VornaTxConfig::kFieldCount, "general-status/fs-count",
         "tx-half-db-atten-enable"},
    };
    EXPECT_EQ(cases[0].count, 93u);
    EXPECT_EQ(cases[1].count, 64u);
    EXPECT_EQ(cases[2].count, 92u);
    for (const Case& c : cases) {
        EXPECT_STREQ(c.table[0].Name(), c.first);
        EXPECT_STREQ(c.table[c.count - 1].Name(), c.last);
    }
    RecordingFieldPort port;
    YltraTxConfig tdma(kUpstreamTdma);
    YltraTxConfig scpc(kUpstreamScpc);
    tdma.SetPrimaryField(29, 1);  // general-control/burst-enable
    EXPECT_STREQ(YltraTxConfig::Table()[29].Name(), "general-control/burst-enable");
    EXPECT_TRUE(YltraTxConfig::Table()[29].Written());
    scpc.SetHdlcAddress(0x21);
    EXPECT_EQ(YltraTxConfig::Table()[38].Value(), 0x8021u);
    // By index: the secondary and primary reads, and indexes past the table.
    port.Script(kYs + "ucp-phase-inc", {5});
    EXPECT_EQ(tdma.GetSecondaryField(26), 5u);
    EXPECT_EQ(scpc.GetPrimaryField(38), 0x8021u);  // read back what was written
    EXPECT_EQ(tdma.GetPrimaryField(93), 0u);
    tdma.SetPrimaryField(1000, 1);
    EXPECT_EQ(port.Take(), (std::vector<FieldWrite>{{kTdma + "general-control/burst-enable", 1},
                                                    {kScpc + "hdlc/address", 0x8021}}));
}

// Forwards to the files of the simulated root, noting every path that failed.
class FailureNotingPort : public FieldPort {
  public:
    FailureNotingPort() { SetFieldPort(this); }
    ~FailureNotingPort() override { SetFieldPort(nullptr); }
    bool Read(const char* path, int base, uint32_t& out) override {
        bool read = FieldFiles().Read(path, base, out);
        if (!read) m_failed.push_back(path);
        return read;
    }
    bool Write(const char* path, uint32_t value) override {
        bool written = FieldFiles().Write(path, value);
        if (!written) m_failed.push_back(path);
        return written;
    }
    std::vector<std::string> m_failed;
};

void EveryOperation(TxConfig& c) {
    c.SetTxMuteEnable();
    c.SetPredistortion(1, 2);
    c.SetScrambler(1);
    c.GetRefClockFrequency();
    c.EnableBurst();
    c.SetKeyLine(1);
    c.SetHalfDbAtten(true);
    c.IsHalfDbAtten();
    c.GetDataCount();
    c.DisableBurst();
    c.IsBurstEnabled();
    c.SetPciControl();
    c.ClearPciControl();
    c.SetHdlcAddress(1);
    c.SetModeChange();
    c.SetCtrlMute(1);
    c.SetInsertUncoded(1);
    c.SelectRef50MHz();
    c.SelectRef10MHz();
    c.IsRef50MHzOn();
    c.IsRef10MHzOn();
    c.SetInitPhaseInc(1);
    c.SetScramEnable(1);
    c.SetIqPattern(1, 2, 3, 4);
    c.SetKeepAlive1(1);
    c.SetAttenMode(1);
    c.SetTxIflPower(1);
    c.SelectFllClock();
    c.ResetNcrAndNios();
    c.SetForceTxEnable(1);
    c.SetIqImbalance(1, 2);
    c.SetTxEnable(1);
    c.SetWatchdog(1, 1.0);
    c.SetEncryption(1, 2);
    c.SetOctave(1);
    c.SetBlockModCode(1, 2, 3);
    c.SetModulation(1);
    c.SetCodeSel(1);
    c.SetModDataControl(1, 2, 3, 4);
    c.SetSsEnable(1);
    c.SetSsUwPeriod(1);
    c.SetSsFactor(1);
    c.SetModForceTxEnable(1);
    c.SetModDataSelect(1, 2, 3);
    c.ClearFllClockSelect();
    c.SetTpcBlocks(1, 2);
    c.SetSpreadEnable(1);
    c.SetSpreadUwPeriod(1);
    c.SetSpreadFactor(1);
    c.SetAlcCalSelect(1);
    c.SetSymrateChange();
    c.ResetUcpAtten(1);
    c.SetUcpAtnAdjSteps(1);
    c.SetModDataSel(1);
    c.ResetUcpFreq(1);
    c.SetWatchdogCount(1);
    c.SetWatchdogDisable(1);
    c.SetModInvert(1);
    c.SetUcpAtnAdjTm(1);
    c.SetUcpFrqCtAjTmr(1);
    c.SetUcpFrqCfgAdjStp(1);
    c.SetUcpFqCfgStpAmt(-1);
    c.IsTxEnabled();
    c.GetUcpAttenAmount();
    c.GetHubSatDelay();
    c.GetUcpFreqStatus();
    c.GetUcpAttenStatus();
    c.GetTxPacketCount();
    c.GetPnModulation();
    c.SetPnModulation(1);
    c.SetPnSpread(1);
    c.GetPnSpread();
    c.SetSymMod(1);
    c.GetTxMute();
    c.SetTxMute(1);
    c.GetSpecInv();
    c.SetSpecInv(1);
    c.SetKeepAlive2();
    c.ClearFrameCount();
    c.GetInvalidNcr();
    c.GetCurrNcrMsb();
    c.GetCurrNcrLsb();
    c.GetStartNcrMsb();
    c.GetStartNcrLsb();
    c.GetFrameCount();
    c.GetKeepAliveCount();
    c.GetSuperburstCount();
    c.GetUcpPhaseIncMsb();
    c.GetUcpPhaseIncLsb();
    c.GetUcpPhaseInc();
    c.SetBandSelect(1, 2, 3);
    c.EnableBandSelectTx();
    c.SetPredistortor(1, 2);
    c.ResetPredistortorB();
    c.SetSpiClkDivider(1);
    c.SetPreFetchTransecDelay(1);
}

TEST(TxConfigTest, TheSimulatedBoardHasEveryFieldItsFamilyTableUses) {
    Testing::TraceCapture quiet;
    struct Case {
        int model;
        Family family;
    } cases[] = {{104, kY}, {133, kK}, {160, kV}};
    for (const Case& c : cases) {
        Testing::TempSysRoot root;
        std::string error;
        ASSERT_TRUE(Sim::CreateRoot(root.Dir(), c.model, 1, &error)) << error;
        for (uint32_t mode : {kUpstreamTdma, kUpstreamScpc}) {
            SCOPED_TRACE(testing::Message() << c.model << " mode " << mode);
            FailureNotingPort port;
            auto config = Make(c.family, mode);
            EveryOperation(*config);
            if (c.family != kK) {
                EXPECT_THAT(port.m_failed, testing::IsEmpty());
                continue;
            }
            // Kelvra's fpga module makes the framing fields only under the TDMA
            // directory and the modulator's only under the SCPC one.
            for (const std::string& path : port.m_failed) {
                EXPECT_EQ(path.rfind(config->GetProcDir(), 0), 0u) << path;
            }
            EXPECT_THAT(port.m_failed, testing::Not(testing::IsEmpty()));
        }
        // A write reaches the file: burst enable reads back.
        FailureNotingPort port;
        auto config = Make(c.family, kUpstreamTdma);
        config->EnableBurst();
        EXPECT_TRUE(config->IsBurstEnabled());
        config->DisableBurst();
        EXPECT_FALSE(config->IsBurstEnabled());
    }
}

}  // namespace
}  // namespace Morvane

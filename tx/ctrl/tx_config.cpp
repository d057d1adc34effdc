#include "tx/ctrl/tx_config.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

constexpr const char* kPciControl = "/proc/fpga/pci/control";
constexpr const char* kRef10On = "/proc/cpld/tx/ref-10-on";
constexpr const char* kRef50On = "/proc/cpld/tx/ref-50-on";
constexpr uint32_t kPciControlOn = 0x90010000;
constexpr uint32_t kKeepAlive2Word = 0x7ff80000;

constexpr bool SameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// A field's place in a family's names, found while compiling: a name missing
// from the table stops the build.
template <size_t N>
consteval uint16_t IndexOf(const char* const (&names)[N], const char* name) {
    for (size_t i = 0; i < N; ++i)
        if (SameName(names[i], name)) return static_cast<uint16_t>(i);
    throw "no such field";
}

template <size_t N, size_t... I>
std::array<ProcEntry, N> MakeTable(const char* const (&names)[N], std::index_sequence<I...>) {
    return {ProcEntry(names[I])...};
}

template <size_t N>
std::array<ProcEntry, N> MakeTable(const char* const (&names)[N]) {
    return MakeTable(names, std::make_index_sequence<N>());
}

constexpr const char* kYltraNames[] = {
    "fast-fll/fast-fll-measure-en",
    "fast-fll/fast-fll-ref-count",
    "fast-fll/fast-fll-fro-count",
    "ram-push",
    "predistortion-coeff/coeff-a-ram",
    "predistortion-coeff/coeff-b-ram",
    "predistortion-coeff/coeff-a",
    "predistortion-coeff/coeff-b",
    "common-control/clk-mux-sel-fll",
    "common-control/tx-dac-loopbk-en",
    "common-control/ncr-rst-n",
    "common-control/nios-rst-n",
    "common-control/tx-ifl-pwr-ena-reg",
    "iq-pattern-sel/i",
    "iq-pattern-sel/q",
    "prog-dc-pattern/i",
    "prog-dc-pattern/q",
    "init-phase-inc",
    "fake-acq-atten/integer-divider",
    "fake-acq-freq/fract-divider",
    "fake-acq-atten/control",
    "fake-acq-freq/band-sel",
    "fake-acq-freq/sym-rate",
    "fake-acq-atten/attenuator",
    "fake-acq-atten/backoff-half-db",
    "tx-atten/force-tx-en",
    "ucp-phase-inc",
    "general-status/fs-count",
    "general-status/superburst-count",
    "general-control/burst-enable",
    "general-control/scram-enable",
    "general-control/TBD_bits_2-31",
    "KA1-data",
    "KA2-data",
    "reg_0x14_Reserved",
    "invalid-ncr",
    "data-pre-fetch",
    "data-pre-fetch-transec-delay",
    "hdlc/address",
    "hdlc/reserved_bits_24-30",
    "hdlc/type",
    "dbg-curr-ncr-msb",
    "dbg-curr-ncr-lsb",
    "dbg-start-ncr-msb",
    "dbg-start-ncr-lsb",
    "dbg-burst-freq/error-cnt",
    "dbg-burst-freq/carrier-index-burst",
    "dbg-burst-freq/current-carrier",
    "dbg-burst-freq/btp-seq-num",
    "genctrl/ctrl-mute",
    "genctrl/ins-uncoded-en",
    "genctrl/pn-modulation",
    "genctrl/tx-mute",
    "genctrl/spec-inv",
    "genctrl/symrate_change",
    "genctrl/pn-spread",
    "count/keepalive-count",
    "count/data-count",
    "mode-change",
    "mod-control/octave",
    "mod-control/modulation",
    "mod-control/tpc",
    "mod-control/scrm",
    "mod-control/inv",
    "mod-control/swap",
    "mod-control/data-sel",
    "mod-control/err",
    "mod-control/force-txen",
    "mod-control/tx-ena",
    "mod-control/code-sel",
    "mod-control/block-size",
    "tpc-blocks",
    "hub-sat-delay",
    "watchdog-control/cnt",
    "watchdog-control/disable",
    "enc/enc-enable",
    "enc-config/key-valid",
    "enc-config/segment-size",
    "tx-pkt-cnt",
    "spread-spectrum/enable",
    "spread-spectrum/spread-factor",
    "spread-spectrum/spread-uw-period",
    "common-control/alc-cal-sel",
    "ucp-freq-ctrl/adj-timer",
    "ucp-freq-ctrl/reset",
    "ucp-freq-ctrl/status",
    "ucp-freq-config/step-amt",
    "ucp-freq-config/adj-steps",
    "ucp-atten-ctrl/adj-timer",
    "ucp-atten-ctrl/adj-steps",
    "ucp-atten-ctrl/reset",
    "ucp-atten-ctrl/curr-atten-amt",
    "ucp-atten-ctrl/status",
};

constexpr const char* kKelvraNames[] = {
    "general-status/fs-count",
    "general-status/superburst-count",
    "general-control/burst-enable",
    "general-control/scram-enable",
    "general-control/TBD_bits_2-31",
    "KA1-data",
    "KA2-data",
    "reg_0x14_Reserved",
    "invalid-ncr",
    "data-pre-fetch",
    "hdlc/address",
    "hdlc/reserved_bits_24-30",
    "hdlc/type",
    "dbg-curr-ncr-msb",
    "dbg-curr-ncr-lsb",
    "dbg-start-ncr-msb",
    "dbg-start-ncr-lsb",
    "dbg-burst-freq/error-cnt",
    "dbg-burst-freq/carrier-index-burst",
    "dbg-burst-freq/current-carrier",
    "dbg-burst-freq/btp-seq-num",
    "count/keepalive-count",
    "count/data-count",
    "genctrl/ins-uncoded-en",
    "genctrl/pn-modulation",
    "genctrl/sym-mod",
    "genctrl/tx-mute",
    "genctrl/spec-inv",
    "iq-phase-imbalance",
    "iq-gain-imbalance",
    "common-control/force-txen",
    "common-control/atten-mode",
    "ucp-freq-adj-timer",
    "ucp-freq-adj-ctrl/bypass",
    "ucp-freq-adj-ctrl/reset",
    "ucp-freq-adj-ctrl/status",
    "ucp-freq-adj-step-amt",
    "ucp-freq-adj-steps",
    "ucp-pwr-attn-adj-timer",
    "ucp-pwr-attn-adj-ctrl/status",
    "ucp-pwr-attn-adj-ctrl/reset",
    "ucp-pwr-attn-adj-ctrl/atten-amount",
    "ucp-pwr-attn-adj-ctrl/steps",
    "ucp-phase-inc/msb",
    "ucp-phase-inc/lsb",
    "mode-change",
    "watchdog-control/cnt",
    "mod-control/tx-ena",
    "watchdog-control/disable",
    "mod-control/octave",
    "mod-control/block-size",
    "mod-control/modulation",
    "mod-control/code-sel",
    "mod-control/scrm",
    "mod-control/inv",
    "mod-control/swap",
    "mod-control/err",
    "mod-control/data-sel",
    "tpc-blocks",
    "mod-control/tpc",
    "spread-spectrum/enable",
    "spread-spectrum/spread-uw-period",
    "spread-spectrum/spread-factor",
    "mod-control/force-txen",
};

constexpr const char* kVornaNames[] = {
    "general-status/fs-count",
    "general-status/superburst-count",
    "general-control/burst-enable",
    "general-control/scram-enable",
    "general-control/TBD_bits_2-31",
    "KA1-data",
    "KA2-data",
    "reg_0x14_Reserved",
    "invalid-ncr",
    "data-pre-fetch",
    "hdlc/address",
    "hdlc/reserved_bits_24-30",
    "hdlc/type",
    "dbg-curr-ncr-msb",
    "dbg-curr-ncr-lsb",
    "dbg-start-ncr-msb",
    "dbg-start-ncr-lsb",
    "dbg-burst-freq/error-cnt",
    "dbg-burst-freq/carrier-index-burst",
    "dbg-burst-freq/current-carrier",
    "dbg-burst-freq/btp-seq-num",
    "genctrl/ctrl-mute",
    "genctrl/ins-uncoded-en",
    "genctrl/pn-modulation",
    "genctrl/tx-mute",
    "genctrl/spec-inv",
    "count/keepalive-count",
    "count/data-count",
    "band-sel/dbg-en",
    "band-sel/hi",
    "band-sel/lo",
    "band-sel/tx-en",
    "common-control/force-tx-en",
    "common-control/mod-enb-l",
    "predistortor-a",
    "predistortor-b",
    "spi-clk-divider",
    "ucp-freq-ctrl/adj-timer",
    "ucp-freq-ctrl/bypass",
    "ucp-freq-ctrl/reset",
    "ucp-freq-ctrl/status",
    "ucp-freq-config/step-amt",
    "ucp-freq-config/adj-steps",
    "ucp-atten-ctrl/adj-timer",
    "ucp-atten-ctrl/adj-steps",
    "ucp-atten-ctrl/reset",
    "ucp-atten-ctrl/curr-atten-amt",
    "ucp-atten-ctrl/status",
    "ucp-phase-inc",
    "mode-change",
    "mod-stat/max2150-lck",
    "mod-stat/wdtout",
    "mod-stat/tx-fifo-blk-rdy",
    "sym-dds-phase",
    "mod-control/ins-errors",
    "mod-control/force-txen",
    "mod-control/tx-ena",
    "mod-control/block-size",
    "mod-control/code-sel",
    "mod-control/octave",
    "mod-control/modulation",
    "mod-control/tpc",
    "mod-control/scrm",
    "mod-control/spec-inv",
    "mod-control/swap-iq",
    "mod-control/mod-data-sel",
    "blk-in-count",
    "blk-out-count",
    "tpc-blk-per-frame",
    "hub-sat-delay",
    "watchdog-status-timer-cnt",
    "watchdog-status-time-out",
    "watchdog-control/cnt",
    "watchdog-control/disable",
    "tx-enc-cfg/enc-enable",
    "tx-enc-cfg/key-id",
    "tx-enc-cfg/key-id-valid",
    "tx-enc-cfg/kat-enc-rdy",
    "tx-enc-cfg/segment-size",
    "tx-enc-cfg/force-enc-off",
    "hdlc-pkt-cnt",
    "clear-pkt-cnt",
    "enc-pkt-cnt",
    "enc-seg-cnt",
    "hdlc-fifo-err-cnt",
    "spread-spectrum/spread-uw-period",
    "spread-spectrum/enable",
    "spread-spectrum/spread-factor",
    "tx-mute-en",
    "key-line/en",
    "key-line/value",
    "tx-half-db-atten-enable",
};

static_assert(std::size(kYltraNames) == YltraTxConfig::kFieldCount);
static_assert(std::size(kKelvraNames) == KelvraTxConfig::kFieldCount);
static_assert(std::size(kVornaNames) == VornaTxConfig::kFieldCount);

template <size_t N>
consteval TxCommonFields CommonOf(const char* const (&names)[N]) {
    return {
        IndexOf(names, "count/data-count"),
        IndexOf(names, "general-control/burst-enable"),
        IndexOf(names, "hdlc/address"),
        IndexOf(names, "general-control/scram-enable"),
        IndexOf(names, "KA1-data"),
        IndexOf(names, "KA2-data"),
        IndexOf(names, "mod-control/force-txen"),
        IndexOf(names, "genctrl/pn-modulation"),
        IndexOf(names, "genctrl/tx-mute"),
        IndexOf(names, "genctrl/spec-inv"),
        IndexOf(names, "general-status/fs-count"),
        IndexOf(names, "general-status/superburst-count"),
        IndexOf(names, "invalid-ncr"),
        IndexOf(names, "dbg-curr-ncr-msb"),
        IndexOf(names, "dbg-curr-ncr-lsb"),
        IndexOf(names, "dbg-start-ncr-msb"),
        IndexOf(names, "dbg-start-ncr-lsb"),
        IndexOf(names, "count/keepalive-count"),
        IndexOf(names, "mod-control/tx-ena"),
        IndexOf(names, "mod-control/octave"),
        IndexOf(names, "mod-control/block-size"),
        IndexOf(names, "mod-control/modulation"),
        IndexOf(names, "mod-control/code-sel"),
        IndexOf(names, "watchdog-control/cnt"),
    };
}

constexpr TxCommonFields kYltraCommon = CommonOf(kYltraNames);
constexpr TxCommonFields kKelvraCommon = CommonOf(kKelvraNames);
constexpr TxCommonFields kVornaCommon = CommonOf(kVornaNames);

// Built at program start, before the main work; shared by every instance.
std::array<ProcEntry, YltraTxConfig::kFieldCount> g_yltra = MakeTable(kYltraNames);
std::array<ProcEntry, KelvraTxConfig::kFieldCount> g_kelvra = MakeTable(kKelvraNames);
std::array<ProcEntry, VornaTxConfig::kFieldCount> g_vorna = MakeTable(kVornaNames);

consteval uint16_t Y(const char* name) { return IndexOf(kYltraNames, name); }
consteval uint16_t K(const char* name) { return IndexOf(kKelvraNames, name); }
consteval uint16_t V(const char* name) { return IndexOf(kVornaNames, name); }

const char* PrimaryDir(uint32_t upstream_mode) {
    if (upstream_mode == kUpstreamTdma) return "/proc/fpga/atdma/tx/";
    if (upstream_mode == kUpstreamScpc) return "/proc/fpga/scpc/tx/";
    return "/proc/fpga/";
}

uint32_t ReadAbsolute(const char* path) {
    uint32_t value = 0;
    ProcEntry(path).GetAbsolute(value);
    return value;
}

void WriteAbsolute(const char* path, uint32_t value) { ProcEntry(path).SetAbsolute(value); }

// The register holds an unsigned count: a negative, NaN or too large request
// is cut to the nearest count rather than left to an undefined conversion.
uint32_t TruncateToCount(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 0xffffffffu;
    return static_cast<uint32_t>(value);
}

// Two's complement of the sign-extended 16-bit value.
uint32_t SignExtend16(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

}  // namespace

TxConfig::TxConfig(uint32_t upstream_mode) : m_upstream_mode(upstream_mode) {
    SetProcDir("/proc/fpga/");
    SetSecondaryDir("/proc/fpga/pcibrd/");
}

void TxConfig::SetSecondaryDir(const char* directory) {
    size_t length = directory ? strnlen(directory, kDirSize - 1) : 0;
    if (length) std::memcpy(m_secondary_dir, directory, length);
    m_secondary_dir[length] = '\0';
}

FamilyTxConfig::FamilyTxConfig(uint32_t upstream_mode, ProcEntry* table, uint32_t count,
                               const TxCommonFields& common, const char* secondary_dir)
    : TxConfig(upstream_mode), m_table(table), m_count(count), m_common(common) {
    SetProcDir(PrimaryDir(upstream_mode));
    SetSecondaryDir(secondary_dir);
}

uint32_t FamilyTxConfig::GetSecondaryField(uint32_t index) const {
    uint32_t value = 0;
    if (index < m_count) m_table[index].Get(m_secondary_dir, value);
    return value;
}

void FamilyTxConfig::SetPrimaryField(uint32_t index, uint32_t value) {
    if (index < m_count) m_table[index].Set(m_proc_dir, value);
}

uint32_t FamilyTxConfig::GetPrimaryField(uint32_t index) const {
    uint32_t value = 0;
    if (index < m_count) m_table[index].Get(m_proc_dir, value);
    return value;
}

void FamilyTxConfig::SetSecondaryField(uint32_t index, uint32_t value) {
    if (index < m_count) m_table[index].Set(m_secondary_dir, value);
}

uint32_t FamilyTxConfig::GetDataCount() { return GetPrimaryField(m_common.m_data_count); }
void FamilyTxConfig::EnableBurst() { SetPrimaryField(m_common.m_burst_enable, 1); }
void FamilyTxConfig::DisableBurst() { SetPrimaryField(m_common.m_burst_enable, 0); }
bool FamilyTxConfig::IsBurstEnabled() { return GetPrimaryField(m_common.m_burst_enable) != 0; }

bool FamilyTxConfig::SetPciControl() {
    WriteAbsolute(kPciControl, kPciControlOn);
    return true;
}

bool FamilyTxConfig::ClearPciControl() {
    WriteAbsolute(kPciControl, 0);
    return true;
}

void FamilyTxConfig::SetHdlcAddress(uint32_t address) {
    SetPrimaryField(m_common.m_hdlc_address, address | 0x8000);
}

void FamilyTxConfig::SetScramEnable(uint32_t value) {
    SetPrimaryField(m_common.m_scram_enable, value & 0xff);
}

void FamilyTxConfig::SetKeepAlive1(uint32_t value) {
    SetPrimaryField(m_common.m_keep_alive1, (value & 0xffff) | 0x8000);
}

void FamilyTxConfig::SetTxEnable(uint32_t value) { SetPrimaryField(m_common.m_tx_ena, value); }
void FamilyTxConfig::SetOctave(uint32_t value) { SetPrimaryField(m_common.m_octave, value); }

void FamilyTxConfig::SetBlockModCode(uint32_t block_size, uint32_t modulation, uint32_t code_sel) {
    SetPrimaryField(m_common.m_block_size, block_size);
    SetPrimaryField(m_common.m_modulation, modulation);
    SetPrimaryField(m_common.m_code_sel, code_sel);
}

void FamilyTxConfig::SetModulation(uint32_t value) {
    SetPrimaryField(m_common.m_modulation, value);
}
void FamilyTxConfig::SetCodeSel(uint32_t value) { SetPrimaryField(m_common.m_code_sel, value); }
void FamilyTxConfig::SetModForceTxEnable(uint32_t value) {
    SetPrimaryField(m_common.m_mod_force_txen, value);
}
void FamilyTxConfig::SetWatchdogCount(uint32_t value) {
    SetPrimaryField(m_common.m_watchdog_cnt, value);
}
bool FamilyTxConfig::IsTxEnabled() { return GetPrimaryField(m_common.m_tx_ena) != 0; }

uint16_t FamilyTxConfig::GetPnModulation() {
    return static_cast<uint16_t>(GetPrimaryField(m_common.m_pn_modulation));
}
void FamilyTxConfig::SetPnModulation(uint16_t value) {
    SetPrimaryField(m_common.m_pn_modulation, value);
}
uint16_t FamilyTxConfig::GetTxMute() {
    return static_cast<uint16_t>(GetPrimaryField(m_common.m_tx_mute));
}
void FamilyTxConfig::SetTxMute(uint16_t value) { SetPrimaryField(m_common.m_tx_mute, value); }
uint16_t FamilyTxConfig::GetSpecInv() {
    return static_cast<uint16_t>(GetPrimaryField(m_common.m_spec_inv));
}
void FamilyTxConfig::SetSpecInv(uint16_t value) { SetPrimaryField(m_common.m_spec_inv, value); }
void FamilyTxConfig::SetKeepAlive2() { SetPrimaryField(m_common.m_keep_alive2, kKeepAlive2Word); }
void FamilyTxConfig::ClearFrameCount() { SetPrimaryField(m_common.m_frame_count, 0); }
uint32_t FamilyTxConfig::GetInvalidNcr() { return GetPrimaryField(m_common.m_invalid_ncr); }
uint32_t FamilyTxConfig::GetCurrNcrMsb() { return GetPrimaryField(m_common.m_curr_ncr_msb); }
uint32_t FamilyTxConfig::GetCurrNcrLsb() { return GetPrimaryField(m_common.m_curr_ncr_lsb); }
uint32_t FamilyTxConfig::GetStartNcrMsb() { return GetPrimaryField(m_common.m_start_ncr_msb); }
uint32_t FamilyTxConfig::GetStartNcrLsb() { return GetPrimaryField(m_common.m_start_ncr_lsb); }
uint32_t FamilyTxConfig::GetFrameCount() { return GetPrimaryField(m_common.m_frame_count); }
uint32_t FamilyTxConfig::GetKeepAliveCount() {
    return GetPrimaryField(m_common.m_keep_alive_count);
}
uint32_t FamilyTxConfig::GetSuperburstCount() {
    return GetPrimaryField(m_common.m_superburst_count);
}

// Yltra.

ProcEntry* YltraTxConfig::Table() { return g_yltra.data(); }

YltraTxConfig::YltraTxConfig(uint32_t upstream_mode)
    : FamilyTxConfig(upstream_mode, g_yltra.data(), kFieldCount, kYltraCommon,
                     "/proc/fpga/pcibrd/") {}

void YltraTxConfig::SetPredistortion(uint16_t a, uint16_t b) {
    if (m_upstream_mode == kUpstreamTdma) {
        // The RAM pair takes effect only once pushed, after both are in.
        SetSecondaryField(Y("predistortion-coeff/coeff-a-ram"), a);
        SetSecondaryField(Y("predistortion-coeff/coeff-b-ram"), b);
        SetSecondaryField(Y("ram-push"), 1);
    } else {
        SetSecondaryField(Y("predistortion-coeff/coeff-a"), a);
        SetSecondaryField(Y("predistortion-coeff/coeff-b"), b);
    }
}

void YltraTxConfig::SetScrambler(uint32_t value) {
    if (m_upstream_mode == kUpstreamScpc) SetPrimaryField(Y("mod-control/scrm"), value & 0xff);
}

void YltraTxConfig::SetModeChange() { SetPrimaryField(Y("mode-change"), 0xa000); }
void YltraTxConfig::SetCtrlMute(uint32_t value) { SetPrimaryField(Y("genctrl/ctrl-mute"), value); }
void YltraTxConfig::SetInsertUncoded(int32_t value) {
    SetPrimaryField(Y("genctrl/ins-uncoded-en"), static_cast<uint32_t>(value));
}
void YltraTxConfig::SetInitPhaseInc(uint32_t value) {
    SetSecondaryField(Y("init-phase-inc"), value);
}

void YltraTxConfig::SetIqPattern(uint32_t i, uint32_t q, uint32_t dc_i, uint32_t dc_q) {
    SetSecondaryField(Y("iq-pattern-sel/i"), i);
    SetSecondaryField(Y("iq-pattern-sel/q"), q);
    SetSecondaryField(Y("prog-dc-pattern/i"), dc_i);
    SetSecondaryField(Y("prog-dc-pattern/q"), dc_q);
}

void YltraTxConfig::SetTxIflPower(uint32_t value) {
    SetSecondaryField(Y("common-control/tx-ifl-pwr-ena-reg"), value & 0xff);
}
void YltraTxConfig::SelectFllClock() { SetSecondaryField(Y("common-control/clk-mux-sel-fll"), 1); }

void YltraTxConfig::ResetNcrAndNios() {
    // Both reset lines are active low: each is pulsed by two writes.
    SetSecondaryField(Y("common-control/clk-mux-sel-fll"), 0);
    SetSecondaryField(Y("common-control/tx-dac-loopbk-en"), 1);
    SetSecondaryField(Y("common-control/clk-mux-sel-fll"), 0);
    SetSecondaryField(Y("common-control/ncr-rst-n"), 0);
    SetSecondaryField(Y("common-control/ncr-rst-n"), 1);
    SetSecondaryField(Y("common-control/nios-rst-n"), 0);
    SetSecondaryField(Y("common-control/nios-rst-n"), 1);
}

void YltraTxConfig::SetForceTxEnable(uint32_t value) {
    SetSecondaryField(Y("tx-atten/force-tx-en"), value);
}

void YltraTxConfig::SetWatchdog(uint32_t count, double disable) {
    SetPrimaryField(Y("watchdog-control/cnt"), count);
    SetPrimaryField(Y("watchdog-control/disable"), TruncateToCount(disable));
}

void YltraTxConfig::SetEncryption(uint32_t enable, uint32_t segment_size) {
    SetPrimaryField(Y("enc/enc-enable"), enable);
    SetPrimaryField(Y("enc-config/segment-size"), segment_size);
    SetPrimaryField(Y("enc-config/key-valid"), 0);
}

void YltraTxConfig::SetModDataSelect(uint32_t scrm, uint32_t inv, uint32_t data_sel) {
    SetPrimaryField(Y("mod-control/scrm"), scrm & 0xff);
    SetPrimaryField(Y("mod-control/inv"), inv & 0xff);
    SetPrimaryField(Y("mod-control/swap"), 0);
    SetPrimaryField(Y("mod-control/err"), 0);
    SetPrimaryField(Y("mod-control/data-sel"), data_sel);
}

void YltraTxConfig::ClearFllClockSelect() {
    SetSecondaryField(Y("common-control/clk-mux-sel-fll"), 0);
}

void YltraTxConfig::SetTpcBlocks(uint32_t blocks, uint32_t tpc) {
    SetPrimaryField(Y("tpc-blocks"), blocks);
    SetPrimaryField(Y("mod-control/tpc"), tpc);
}

void YltraTxConfig::SetSpreadEnable(uint32_t value) {
    SetPrimaryField(Y("spread-spectrum/enable"), value);
}
void YltraTxConfig::SetSpreadUwPeriod(uint32_t value) {
    SetPrimaryField(Y("spread-spectrum/spread-uw-period"), value);
}
void YltraTxConfig::SetSpreadFactor(uint32_t value) {
    SetPrimaryField(Y("spread-spectrum/spread-factor"), value);
}
void YltraTxConfig::SetAlcCalSelect(uint32_t value) {
    SetSecondaryField(Y("common-control/alc-cal-sel"), value);
}
void YltraTxConfig::SetSymrateChange() { SetPrimaryField(Y("genctrl/symrate_change"), 1); }
void YltraTxConfig::ResetUcpAtten(uint32_t value) {
    SetSecondaryField(Y("ucp-atten-ctrl/reset"), value & 0xff);
}
void YltraTxConfig::SetUcpAtnAdjSteps(uint32_t value) {
    SetSecondaryField(Y("ucp-atten-ctrl/adj-steps"), value);
}
void YltraTxConfig::SetModDataSel(uint32_t value) {
    SetPrimaryField(Y("mod-control/data-sel"), value);
}
void YltraTxConfig::ResetUcpFreq(uint32_t value) {
    SetSecondaryField(Y("ucp-freq-ctrl/reset"), value & 0xff);
}
void YltraTxConfig::SetModInvert(uint32_t value) {
    SetPrimaryField(Y("mod-control/inv"), value & 0xff);
}
void YltraTxConfig::SetUcpAtnAdjTm(uint32_t value) {
    SetSecondaryField(Y("ucp-atten-ctrl/adj-timer"), value);
}
void YltraTxConfig::SetUcpFrqCtAjTmr(uint16_t value) {
    SetSecondaryField(Y("ucp-freq-ctrl/adj-timer"), value);
}
void YltraTxConfig::SetUcpFrqCfgAdjStp(uint16_t value) {
    SetSecondaryField(Y("ucp-freq-config/adj-steps"), value);
}
void YltraTxConfig::SetUcpFqCfgStpAmt(int16_t value) {
    SetSecondaryField(Y("ucp-freq-config/step-amt"), SignExtend16(value));
}
uint32_t YltraTxConfig::GetUcpAttenAmount() {
    return GetSecondaryField(Y("ucp-atten-ctrl/curr-atten-amt"));
}
uint32_t YltraTxConfig::GetHubSatDelay() { return GetPrimaryField(Y("hub-sat-delay")); }
bool YltraTxConfig::GetUcpFreqStatus() { return GetSecondaryField(Y("ucp-freq-ctrl/status")) != 0; }
bool YltraTxConfig::GetUcpAttenStatus() {
    return GetSecondaryField(Y("ucp-atten-ctrl/status")) != 0;
}
uint32_t YltraTxConfig::GetTxPacketCount() { return GetPrimaryField(Y("tx-pkt-cnt")); }
void YltraTxConfig::SetPnSpread(uint16_t value) { SetPrimaryField(Y("genctrl/pn-spread"), value); }
uint16_t YltraTxConfig::GetPnSpread() {
    return static_cast<uint16_t>(GetPrimaryField(Y("genctrl/pn-spread")));
}
uint32_t YltraTxConfig::GetUcpPhaseInc() { return GetSecondaryField(Y("ucp-phase-inc")); }
void YltraTxConfig::SetPreFetchTransecDelay(uint16_t value) {
    SetPrimaryField(Y("data-pre-fetch-transec-delay"), value);
}

// Kelvra.

ProcEntry* KelvraTxConfig::Table() { return g_kelvra.data(); }

KelvraTxConfig::KelvraTxConfig(uint32_t upstream_mode)
    : FamilyTxConfig(upstream_mode, g_kelvra.data(), kFieldCount, kKelvraCommon,
                     "/proc/fpga/pci/brd-ctrl/") {}

void KelvraTxConfig::SetScrambler(uint32_t value) {
    SetPrimaryField(K("general-control/scram-enable"), value & 0xff);
}
void KelvraTxConfig::SetInsertUncoded(int32_t value) {
    SetPrimaryField(K("genctrl/ins-uncoded-en"), value > 0 ? 1 : 0);
}
void KelvraTxConfig::SetAttenMode(uint32_t value) {
    SetSecondaryField(K("common-control/atten-mode"), value);
}
void KelvraTxConfig::SetForceTxEnable(uint32_t value) {
    SetSecondaryField(K("common-control/force-txen"), value);
}
void KelvraTxConfig::SetIqImbalance(uint32_t phase, uint32_t gain) {
    SetSecondaryField(K("iq-phase-imbalance"), phase);
    SetSecondaryField(K("iq-gain-imbalance"), gain);
}

void KelvraTxConfig::SetModDataControl(uint32_t scrm, uint32_t inv, uint32_t data_sel,
                                       uint32_t tpc_blocks) {
    SetPrimaryField(K("mod-control/scrm"), scrm);
    SetPrimaryField(K("mod-control/inv"), inv);
    SetPrimaryField(K("mod-control/swap"), 0);
    SetPrimaryField(K("mod-control/err"), 0);
    SetPrimaryField(K("mod-control/data-sel"), data_sel);
    SetPrimaryField(K("tpc-blocks"), tpc_blocks);
    SetPrimaryField(K("mod-control/tpc"), 1);
}

void KelvraTxConfig::SetSsEnable(uint32_t value) {
    SetPrimaryField(K("spread-spectrum/enable"), value);
}
void KelvraTxConfig::SetSsUwPeriod(uint32_t value) {
    SetPrimaryField(K("spread-spectrum/spread-uw-period"), value);
}
void KelvraTxConfig::SetSsFactor(uint32_t value) {
    SetPrimaryField(K("spread-spectrum/spread-factor"), value);
}
void KelvraTxConfig::SetUcpAtnAdjSteps(uint32_t value) {
    SetSecondaryField(K("ucp-pwr-attn-adj-ctrl/steps"), value);
}
void KelvraTxConfig::SetWatchdogDisable(uint32_t value) {
    SetPrimaryField(K("watchdog-control/disable"), value);
}

void KelvraTxConfig::SetUcpAtnAdjTm(uint32_t value) {
    TraceLevelPrintf(6, "KelvraTxConfig::SetUcpAtnAdjTm  %u\n", value);
    SetSecondaryField(K("ucp-pwr-attn-adj-timer"), value);
}

void KelvraTxConfig::SetUcpFrqCtAjTmr(uint16_t value) {
    TraceLevelPrintf(6, "KelvraTxConfig::SetUcpFrqCtAjTmr adjustment timer %u\n", value);
    SetSecondaryField(K("ucp-freq-adj-timer"), value);
}

void KelvraTxConfig::SetUcpFrqCfgAdjStp(uint16_t value) {
    TraceLevelPrintf(6, "KelvraTxConfig::SetUcpFrqCfgAdjStp step %u \n", value);
    SetSecondaryField(K("ucp-freq-adj-steps"), value);
}

void KelvraTxConfig::SetUcpFqCfgStpAmt(int16_t value) {
    TraceLevelPrintf(6, "KelvraTxConfig::SetUcpFqCfgStpAmt step_amount1 %d \n", value);
    SetSecondaryField(K("ucp-freq-adj-step-amt"), SignExtend16(value));
}

bool KelvraTxConfig::GetUcpFreqStatus() {
    return GetSecondaryField(K("ucp-freq-adj-ctrl/status")) != 0;
}
bool KelvraTxConfig::GetUcpAttenStatus() {
    return GetSecondaryField(K("ucp-pwr-attn-adj-ctrl/status")) != 0;
}
void KelvraTxConfig::SetSymMod(uint32_t value) { SetPrimaryField(K("genctrl/sym-mod"), value); }
uint32_t KelvraTxConfig::GetUcpPhaseIncMsb() { return GetSecondaryField(K("ucp-phase-inc/msb")); }
uint32_t KelvraTxConfig::GetUcpPhaseIncLsb() { return GetSecondaryField(K("ucp-phase-inc/lsb")); }

// Vorna.

ProcEntry* VornaTxConfig::Table() { return g_vorna.data(); }

VornaTxConfig::VornaTxConfig(uint32_t upstream_mode)
    : FamilyTxConfig(upstream_mode, g_vorna.data(), kFieldCount, kVornaCommon,
                     "/proc/fpga/pci/brd-ctrl/") {}

void VornaTxConfig::SetTxMuteEnable() { SetSecondaryField(V("tx-mute-en"), 1); }

double VornaTxConfig::GetRefClockFrequency() {
    // The 10 MHz reference is asked first: it wins should both read on.
    if (IsRef10MHzOn() == 1) return 20000000.0;
    if (IsRef50MHzOn() == 1) return 25000000.0;
    return 0.0;
}

void VornaTxConfig::EnableBurst() {
    FamilyTxConfig::EnableBurst();
    SetSecondaryField(V("common-control/mod-enb-l"), 1);
}

void VornaTxConfig::SetKeyLine(uint32_t value) {
    SetSecondaryField(V("key-line/en"), value & 0xff);
    SetSecondaryField(V("key-line/value"), value & 0xff);
}

void VornaTxConfig::SetHalfDbAtten(bool on) {
    // Bit 1 always set; bit 0 carries the state.
    SetSecondaryField(V("tx-half-db-atten-enable"), on ? 3 : 2);
}

bool VornaTxConfig::IsHalfDbAtten() {
    return (GetSecondaryField(V("tx-half-db-atten-enable")) & 1) != 0;
}

void VornaTxConfig::DisableBurst() {
    FamilyTxConfig::DisableBurst();
    SetSecondaryField(V("common-control/mod-enb-l"), 0);
}

void VornaTxConfig::SetCtrlMute(uint32_t value) { SetPrimaryField(V("genctrl/ctrl-mute"), value); }
void VornaTxConfig::SetInsertUncoded(int32_t value) {
    SetPrimaryField(V("genctrl/ins-uncoded-en"), static_cast<uint32_t>(value));
}

void VornaTxConfig::SelectRef50MHz() {
    // Never both on: the other reference goes off first.
    WriteAbsolute(kRef10On, 0);
    WriteAbsolute(kRef50On, 1);
}

void VornaTxConfig::SelectRef10MHz() {
    WriteAbsolute(kRef50On, 0);
    WriteAbsolute(kRef10On, 1);
}

uint32_t VornaTxConfig::IsRef50MHzOn() { return ReadAbsolute(kRef50On); }
uint32_t VornaTxConfig::IsRef10MHzOn() { return ReadAbsolute(kRef10On); }

void VornaTxConfig::SetForceTxEnable(uint32_t value) {
    SetSecondaryField(V("common-control/force-tx-en"), value);
}
void VornaTxConfig::SetUcpAtnAdjSteps(uint32_t value) {
    SetSecondaryField(V("ucp-atten-ctrl/adj-steps"), value);
}
void VornaTxConfig::SetUcpAtnAdjTm(uint32_t value) {
    SetSecondaryField(V("ucp-atten-ctrl/adj-timer"), value);
}
void VornaTxConfig::SetUcpFrqCtAjTmr(uint16_t value) {
    SetSecondaryField(V("ucp-freq-ctrl/adj-timer"), value);
}
void VornaTxConfig::SetUcpFrqCfgAdjStp(uint16_t value) {
    SetSecondaryField(V("ucp-freq-config/adj-steps"), value);
}
void VornaTxConfig::SetUcpFqCfgStpAmt(int16_t value) {
    SetSecondaryField(V("ucp-freq-config/step-amt"), SignExtend16(value));
}
bool VornaTxConfig::GetUcpFreqStatus() { return GetSecondaryField(V("ucp-freq-ctrl/status")) != 0; }
bool VornaTxConfig::GetUcpAttenStatus() {
    return GetSecondaryField(V("ucp-atten-ctrl/status")) != 0;
}

void VornaTxConfig::SetBandSelect(uint32_t hi, uint32_t lo, uint32_t dbg_en) {
    SetSecondaryField(V("band-sel/hi"), hi);
    SetSecondaryField(V("band-sel/lo"), lo);
    SetSecondaryField(V("band-sel/dbg-en"), dbg_en);
}

void VornaTxConfig::EnableBandSelectTx() { SetSecondaryField(V("band-sel/tx-en"), 1); }

void VornaTxConfig::SetPredistortor(uint32_t a, uint32_t b) {
    SetSecondaryField(V("predistortor-a"), a);
    SetSecondaryField(V("predistortor-b"), b);
}

void VornaTxConfig::ResetPredistortorB() { SetSecondaryField(V("predistortor-b"), 0x4000); }
void VornaTxConfig::SetSpiClkDivider(uint16_t value) {
    SetSecondaryField(V("spi-clk-divider"), value);
}

}  // namespace Morvane

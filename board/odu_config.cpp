#include "board/odu_config.h"

#include <cstring>

#include "board/board_queries.h"
#include "board/proc_entry.h"

namespace Morvane {

namespace {

template <size_t N>
bool ReadOf(ProcEntry (&fields)[N], uint32_t field, const char* dir, uint32_t& out) {
    return field < N && fields[field].Get(dir, out);
}
template <size_t N>
bool WriteOf(ProcEntry (&fields)[N], uint32_t field, const char* dir, uint32_t value) {
    return field < N && fields[field].Set(dir, value);
}

// A read that fails leaves 0.
uint32_t Number(const ProcEntry& field, const char* dir) {
    uint32_t value = 0;
    field.Get(dir, value);
    return value;
}

enum BaseField : uint32_t {
    kTxIflPwrEn,
    kTxIfl10mEn,
    kTxSspaSwEn,
    kRxIflPwrEn,
    kRxIfl10mEn,
    kRxIflOscMux,
    kTxRef10On,
    kTxRef50On,
};
ProcEntry g_base[] = {
    ProcEntry("tx/ifl-pwr-en"), ProcEntry("tx/ifl-10m-en"), ProcEntry("tx/sspa-sw-en"),
    ProcEntry("rx/ifl-pwr-en"), ProcEntry("rx/ifl-10m-en"), ProcEntry("rx/ifl-osc-mux"),
    ProcEntry("tx/ref-10-on"),  ProcEntry("tx/ref-50-on"),
};

enum YltraField : uint32_t { kVsel, kOdt, kEnb, kIlimit, kEnt, kPng, kExtDisable };
ProcEntry g_yltra[] = {
    ProcEntry("vsel"),
    ProcEntry("odt"),
    ProcEntry("enb"),
    ProcEntry("ilimit"),
    ProcEntry("ent"),
    ProcEntry("png"),
    ProcEntry("/proc/cpld/tx/external-disable"),
};

ProcEntry g_kestrom[] = {ProcEntry("tx/external-disable")};

enum KelvraField : uint32_t { kSupplyVsel, kSupplyEn, kSupplyEnt, kSupplyLlc };
ProcEntry g_kelvra[] = {ProcEntry("vsel"), ProcEntry("en"), ProcEntry("ent"), ProcEntry("llc")};

enum VornaField : uint32_t {
    kSr1,
    kSr2,
    kSr3,
    kSr4,
    kTxIfl50mEn,
    kTxIfl24vPwrEn,
    kOokValue,
    kOokEn,
    kLnbLedRx1,
    kLnbLedRx2,
    kBucTx,
    kTx48vSel,
    kTxIflLed,
    kRx1LedDebugEn,
    kRx2LedDebugEn,
    kLnb1Fault,
    kLnb2Fault,
};
ProcEntry g_vorna[] = {
    ProcEntry("sr1-status"),
    ProcEntry("sr2-tone"),
    ProcEntry("sr3-command"),
    ProcEntry("sr4-control"),
    ProcEntry("tx/ifl-50m-en"),
    ProcEntry("tx/ifl-24v-pwr-en"),
    ProcEntry("ook-debug/value"),
    ProcEntry("ook-debug/en"),
    ProcEntry("led/lnb-buc/lnb-led-rx1"),
    ProcEntry("led/lnb-buc/lnb-led-rx2"),
    ProcEntry("led/lnb-buc/buc-tx"),
    ProcEntry("power-good-status/tx-ifl-48v-sel"),
    ProcEntry("tx/ifl_led"),
    ProcEntry("led/lnb-buc/rx1-led-debug-en"),
    ProcEntry("led/lnb-buc/rx2-led-debug-en"),
    ProcEntry("misc/lnb1-fault-l"),
    ProcEntry("misc/lnb2-fault-l"),
};

// Model 132 has no A8287: its accessors neither read nor write.
bool HasA8287() {
    BoardQueries* queries = GetBoardQueries();
    return !(queries && queries->GetModelNumber() == 132);
}

bool IsModel132() { return !HasA8287(); }

}  // namespace

// ---- OduConfig

OduConfig::OduConfig() : ProcIntf(0) {
    SetProcDir("/proc/fpga/");
    SetDir(m_dir2, "/proc/cpld/");
}

void OduConfig::SetDir(char* dir, const char* text) {
    std::strncpy(dir, text, kDirSize - 1);
    dir[kDirSize - 1] = '\0';
}

void OduConfig::SetTxIflPower(uint8_t on) { g_base[kTxIflPwrEn].Set(m_dir2, on); }
bool OduConfig::GetTxIflPower() { return Number(g_base[kTxIflPwrEn], m_dir2) != 0; }

void OduConfig::SetTx10M(uint8_t on) { g_base[kTxIfl10mEn].Set(m_dir2, on); }
bool OduConfig::GetTx10M() { return Number(g_base[kTxIfl10mEn], m_dir2) != 0; }
void OduConfig::SetRx10M(uint8_t on) { g_base[kRxIfl10mEn].Set(m_dir2, on); }
bool OduConfig::GetRx10M() { return Number(g_base[kRxIfl10mEn], m_dir2) != 0; }
void OduConfig::SetRxOscMux(uint8_t on) { g_base[kRxIflOscMux].Set(m_dir2, on); }
bool OduConfig::GetRxIflPower() { return Number(g_base[kRxIflPwrEn], m_dir2) != 0; }
void OduConfig::SetRxIflPower(uint8_t on) { g_base[kRxIflPwrEn].Set(m_dir2, on); }
void OduConfig::SetSspaSwitch(uint8_t on) { g_base[kTxSspaSwEn].Set(m_dir2, on); }
void OduConfig::SetTxRef10On(uint8_t on) { g_base[kTxRef10On].Set(m_dir2, on); }
void OduConfig::SetTxRef50On(uint8_t on) { g_base[kTxRef50On].Set(m_dir2, on); }

bool OduConfig::ReadField(uint32_t field, uint32_t& out) {
    return ReadOf(g_base, field, m_dir2, out);
}
bool OduConfig::WriteField(uint32_t field, uint32_t value) {
    return WriteOf(g_base, field, m_dir2, value);
}

// ---- YltraOduConfig

YltraOduConfig::YltraOduConfig() { SetProcDir("/sys/bus/i2c/drivers/a8287/0-0008/"); }

bool YltraOduConfig::GetLnbEnable() { return HasA8287() && Number(g_yltra[kEnb], m_proc_dir); }
bool YltraOduConfig::GetLnbPowerNotGood() {
    return HasA8287() && Number(g_yltra[kPng], m_proc_dir);
}
void YltraOduConfig::SetLnbEnable(uint8_t on) {
    if (HasA8287()) g_yltra[kEnb].Set(m_proc_dir, on);
}
bool YltraOduConfig::GetLnbTone() { return HasA8287() && Number(g_yltra[kEnt], m_proc_dir); }
void YltraOduConfig::SetLnbTone(uint8_t on) {
    if (HasA8287()) g_yltra[kEnt].Set(m_proc_dir, on);
}
void YltraOduConfig::SetLnbOdt(uint8_t on) {
    if (HasA8287()) g_yltra[kOdt].Set(m_proc_dir, on);
}
void YltraOduConfig::SetLnbCurrentLimit(uint8_t on) {
    if (HasA8287()) g_yltra[kIlimit].Set(m_proc_dir, on);
}
void YltraOduConfig::SetLnbVsel(uint32_t step) {
    if (HasA8287()) g_yltra[kVsel].Set(m_proc_dir, step);
}
bool YltraOduConfig::GetLnbOdt() { return HasA8287() && Number(g_yltra[kOdt], m_proc_dir); }
bool YltraOduConfig::GetLnbCurrentLimit() {
    return HasA8287() && Number(g_yltra[kIlimit], m_proc_dir);
}
uint32_t YltraOduConfig::GetLnbVsel() {
    return HasA8287() ? Number(g_yltra[kVsel], m_proc_dir) : 0;
}

// The register holds the enable sense: 0 is an active external disable. A
// failed read keeps 1, which answers false.
bool YltraOduConfig::GetTxExternalDisable() {
    if (!IsModel132()) return false;
    uint32_t value = 1;
    g_yltra[kExtDisable].GetAbsolute(value);
    return value == 0;
}
void YltraOduConfig::SetTxExternalDisable(uint8_t on) {
    if (IsModel132()) g_yltra[kExtDisable].SetAbsolute(on ? 0 : 1);
}

bool YltraOduConfig::ReadField(uint32_t field, uint32_t& out) {
    if (field == kExtDisable) return g_yltra[kExtDisable].GetAbsolute(out);
    return ReadOf(g_yltra, field, m_proc_dir, out);
}
bool YltraOduConfig::WriteField(uint32_t field, uint32_t value) {
    if (field == kExtDisable) return g_yltra[kExtDisable].SetAbsolute(value);
    return WriteOf(g_yltra, field, m_proc_dir, value);
}

// ---- KestromOduConfig

KestromOduConfig::KestromOduConfig() { SetProcDir("/proc/cpld/"); }

// As on Yltra, a failed read answers false rather than an active disable.
bool KestromOduConfig::GetTxExternalDisable() {
    uint32_t value = 1;
    g_kestrom[0].Get(m_proc_dir, value);
    return value == 0;
}

bool KestromOduConfig::ReadField(uint32_t field, uint32_t& out) {
    return ReadOf(g_kestrom, field, m_proc_dir, out);
}
bool KestromOduConfig::WriteField(uint32_t field, uint32_t value) {
    return WriteOf(g_kestrom, field, m_proc_dir, value);
}

// ---- KelvraOduConfig

KelvraOduConfig::KelvraOduConfig() { SetProcDir("/proc/lnb16sp/"); }

bool KelvraOduConfig::GetSupplyTone() { return Number(g_kelvra[kSupplyEnt], m_proc_dir) != 0; }
void KelvraOduConfig::SetSupplyTone(uint8_t on) { g_kelvra[kSupplyEnt].Set(m_proc_dir, on); }
void KelvraOduConfig::SetSupplyVsel(uint8_t high) { g_kelvra[kSupplyVsel].Set(m_proc_dir, high); }
bool KelvraOduConfig::GetSupplyVsel() { return Number(g_kelvra[kSupplyVsel], m_proc_dir) != 0; }
bool KelvraOduConfig::GetSupplyLlc() { return Number(g_kelvra[kSupplyLlc], m_proc_dir) != 0; }
bool KelvraOduConfig::GetSupplyEnable() { return Number(g_kelvra[kSupplyEn], m_proc_dir) != 0; }
void KelvraOduConfig::SetSupplyEnable(uint8_t on) { g_kelvra[kSupplyEn].Set(m_proc_dir, on); }
void KelvraOduConfig::SetSupplyLlc(uint8_t upper) { g_kelvra[kSupplyLlc].Set(m_proc_dir, upper); }

bool KelvraOduConfig::ReadField(uint32_t field, uint32_t& out) {
    return ReadOf(g_kelvra, field, m_proc_dir, out);
}
bool KelvraOduConfig::WriteField(uint32_t field, uint32_t value) {
    return WriteOf(g_kelvra, field, m_proc_dir, value);
}

// ---- VornaOduConfig

VornaOduConfig::VornaOduConfig(uint32_t id) {
    m_id = id;
    const uint32_t path = id & 0x30;
    SetProcDir(path == 0x10 || path == 0x20 || path == 0x30 ? "/proc/cpld/" : "/proc/fpga/");
    SetDir(m_dir3, path == 0x30 ? "/proc/lnb9492isl/rx2/" : "/proc/lnb9492isl/rx1/");
    SetDir(m_dir4, "/proc/lnb9492isl/rx2/");
    SetDir(m_dir5, "/proc/fpga/pci/brd-ctrl/");
}

uint16_t VornaOduConfig::GetLnb1Sr2() { return Number(g_vorna[kSr2], m_dir3) & 0xFFFFu; }
uint16_t VornaOduConfig::GetLnb2Sr2() { return Number(g_vorna[kSr2], m_dir4) & 0xFFFFu; }
uint16_t VornaOduConfig::GetLnb1Sr4() { return Number(g_vorna[kSr4], m_dir3) & 0xFFFFu; }
uint16_t VornaOduConfig::GetLnb2Sr4() { return Number(g_vorna[kSr4], m_dir4) & 0xFFFFu; }

void VornaOduConfig::SetTxIflPower(uint8_t on) {
    g_vorna[kTxIflLed].Set(m_proc_dir, on);
    g_vorna[kTxIfl24vPwrEn].Set(m_proc_dir, on);
    g_vorna[kBucTx].Set(m_proc_dir, on ^ 1u);
}

void VornaOduConfig::InitLeds() {
    g_vorna[kRx1LedDebugEn].Set(m_proc_dir, 1);
    g_vorna[kRx2LedDebugEn].Set(m_proc_dir, 1);
    g_vorna[kBucTx].Set(m_proc_dir, 0);
    g_vorna[kLnbLedRx1].Set(m_proc_dir, 0);
    g_vorna[kLnbLedRx2].Set(m_proc_dir, 0);
}

void VornaOduConfig::SetLnb1LedDebug(uint8_t on) { g_vorna[kRx1LedDebugEn].Set(m_proc_dir, on); }
void VornaOduConfig::SetLnb2LedDebug(uint8_t on) { g_vorna[kRx2LedDebugEn].Set(m_proc_dir, on); }
void VornaOduConfig::SetLnb1LedDebugAlt(uint8_t on) { g_vorna[kRx1LedDebugEn].Set(m_proc_dir, on); }
bool VornaOduConfig::GetTxIflPower() { return Number(g_vorna[kTxIfl24vPwrEn], m_proc_dir) != 0; }

// The fault lines are read for the drivers' sake; their value is not used.
bool VornaOduConfig::GetLnb1Fault() {
    Number(g_vorna[kLnb1Fault], m_proc_dir);
    return true;
}
bool VornaOduConfig::GetLnb2Fault() {
    Number(g_vorna[kLnb2Fault], m_proc_dir);
    return true;
}

void VornaOduConfig::SetTxIflLed(uint8_t on) { g_vorna[kTxIflLed].Set(m_proc_dir, on); }

void VornaOduConfig::SetLnb1Registers(uint16_t sr1, uint16_t sr2, uint16_t sr3, uint16_t sr4) {
    g_vorna[kSr1].Set(m_dir3, sr1);
    g_vorna[kSr2].Set(m_dir3, sr2);
    g_vorna[kSr3].Set(m_dir3, sr3);
    g_vorna[kSr4].Set(m_dir3, sr4);
}

void VornaOduConfig::SetLnb2Registers(uint16_t sr1, uint16_t sr2, uint16_t sr3, uint16_t sr4) {
    g_vorna[kSr1].Set(m_dir4, sr1);
    g_vorna[kSr2].Set(m_dir4, sr2);
    g_vorna[kSr3].Set(m_dir4, sr3);
    g_vorna[kSr4].Set(m_dir4, sr4);
}

void VornaOduConfig::SetTxIfl50M(uint8_t on) { g_vorna[kTxIfl50mEn].Set(m_proc_dir, on); }
bool VornaOduConfig::GetTxIfl50M() { return Number(g_vorna[kTxIfl50mEn], m_proc_dir) != 0; }

// The forced level is the inverse of the tone: value 0 sends it.
void VornaOduConfig::SetTxIflTone(uint32_t mode) {
    const uint32_t en = mode >= 2 ? 0 : 1;
    const uint32_t value = mode == 1 ? 0 : 1;
    g_vorna[kOokEn].Set(m_dir5, en);
    g_vorna[kOokValue].Set(m_dir5, value);
}

uint32_t VornaOduConfig::GetTxIflTone() {
    const uint32_t en = Number(g_vorna[kOokEn], m_dir5);
    const uint32_t value = Number(g_vorna[kOokValue], m_dir5);
    if (en == 0) return 2;
    return value == 0 ? 1 : 0;
}

int16_t VornaOduConfig::GetBuc48vStatus() {
    return static_cast<int16_t>(Number(g_vorna[kTx48vSel], m_proc_dir) & 0xFFFFu);
}

void VornaOduConfig::SetLnb1Led(uint8_t value) { g_vorna[kLnbLedRx1].Set(m_proc_dir, value); }
void VornaOduConfig::SetLnb2Led(uint8_t value) { g_vorna[kLnbLedRx2].Set(m_proc_dir, value); }

// Fields by number: the regulator registers in the own path's directory, the
// tone in the FPGA's, the rest in the board logic's.
bool VornaOduConfig::ReadField(uint32_t field, uint32_t& out) {
    const char* dir =
        field <= kSr4 ? m_dir3 : (field <= kOokEn && field >= kOokValue ? m_dir5 : m_proc_dir);
    return ReadOf(g_vorna, field, dir, out);
}
bool VornaOduConfig::WriteField(uint32_t field, uint32_t value) {
    const char* dir =
        field <= kSr4 ? m_dir3 : (field <= kOokEn && field >= kOokValue ? m_dir5 : m_proc_dir);
    return WriteOf(g_vorna, field, dir, value);
}

}  // namespace Morvane

/*
 * Answers the receive controller's questions and carries out its settings by reading and writing
 * named board fields, for two board families. Each family has one static set of fields used by all
 * its table objects, and the directory is given at each access. Reads go through one helper that
 * answers 0 for a missing field, so absence looks the same as a zero count, a receiver in reset or
 * a lost lock.
 */
#include "rx/rx_family_config.h"

#include "board/proc_entry.h"

namespace Morvane {

namespace {

// Shared by every instance of the family; a missing field reads 0.
uint32_t Read(ProcEntry& field, const char* dir) {
    uint32_t value = 0;
    field.Get(dir, value);
    return value;
}

struct KelvraFields {
    ProcEntry m_reset{"common-control/stv-resetb"};
    ProcEntry m_phase_msb{"ncr-ref-clk-phase-inc/msb"};
    ProcEntry m_phase_lsb{"ncr-ref-clk-phase-inc/lsb"};
    ProcEntry m_init_din{"ncr-ref-clk-init/din"};
    ProcEntry m_init_rt_n{"ncr-ref-clk-init/rt-n"};
    ProcEntry m_detector_enable{"common-control/ext-pwr-det-en"};
    ProcEntry m_detector{"ext-pwr-det"};
    ProcEntry m_unlocks{"demod-unlock-count"};
    ProcEntry m_ncr_lock{"ncr-lock"};
};
KelvraFields g_kelvra;

struct VornaFields {
    ProcEntry m_reset1{"common-control/stv1-resetb"};
    ProcEntry m_reset2{"common-control/stv2-resetb"};
    ProcEntry m_detector{"ext-pwr-det-a"};
    ProcEntry m_detector_enable{"common-control/ext-pwr-det-en"};
    ProcEntry m_ncr_lock{"ncr-lock"};
    ProcEntry m_unlocks1{"demod-unlock-count/rx1"};
    ProcEntry m_unlocks2{"demod-unlock-count/rx2"};
    ProcEntry m_fill_reset{"fillframe/reset"};
    ProcEntry m_fill_count{"fillframe/count"};
    ProcEntry m_last_modcod{"fillframe/last-modcod-stats/modcod"};
    ProcEntry m_last_count{"fillframe/last-modcod-stats/count"};
    ProcEntry m_last_crc8{"fillframe/last-modcod-stats/crc8err"};
    ProcEntry m_last_crc32{"fillframe/last-modcod-stats/crc32err"};
    ProcEntry m_last_sequence{"fillframe/last-modcod-stats/sequence-error"};
};
VornaFields g_vorna;

}  // namespace

KelvraRxConfig::KelvraRxConfig(uint32_t id) : RxConfig(id) { SetProcDir(kDir); }

bool KelvraRxConfig::IsRxEnabled() { return Read(g_kelvra.m_reset, kDir) != 0; }

// Fills in the hook that the base leaves empty. The four values are fixed and depend on neither
// the path nor the symbol rate.
void KelvraRxConfig::OnDemodKick() {
    g_kelvra.m_phase_msb.Set(kDir, 4);
    g_kelvra.m_phase_lsb.Set(kDir, 36700);
    g_kelvra.m_init_din.Set(kDir, 32768);
    g_kelvra.m_init_rt_n.Set(kDir, 0);
}

// The one Kelvra field that is read outside kDir.
bool KelvraRxConfig::IsNcrLocked() { return Read(g_kelvra.m_ncr_lock, kNcrDir) != 0; }

// Enables the detector and then sets its value to 0, so a value written earlier through
// SetPowerDetector is lost; call this one first.
void KelvraRxConfig::EnablePowerDetector() {
    g_kelvra.m_detector_enable.Set(kDir, 1);
    g_kelvra.m_detector.Set(kDir, 0);
}

void KelvraRxConfig::SetPowerDetector(uint32_t value) { g_kelvra.m_detector.Set(kDir, value); }

uint32_t KelvraRxConfig::GetDemodUnlockCount() { return Read(g_kelvra.m_unlocks, kDir); }

VornaRxConfig::VornaRxConfig(uint32_t id) : RxConfig(id) { SetProcDir(kDir); }

// The reset line is the only field chosen by path: an id such as 0x31 reads stv2-resetb, and 0x21
// reads stv1-resetb. Both unlock counters can be read through either path's object.
bool VornaRxConfig::IsRxEnabled() {
    return Read(IsSecondPath() ? g_vorna.m_reset2 : g_vorna.m_reset1, kDir) != 0;
}

bool VornaRxConfig::IsNcrLocked() { return Read(g_vorna.m_ncr_lock, kDir) != 0; }

// The value is written before the enable, so it is in place when the detector is switched on.
// Vorna keeps the base's empty EnablePowerDetector, which makes this the only place that enables
// it.
void VornaRxConfig::SetPowerDetector(uint32_t value) {
    g_vorna.m_detector.Set(kDir, value);
    g_vorna.m_detector_enable.Set(kDir, 1);
}

uint32_t VornaRxConfig::GetDemodUnlockCountRx1() { return Read(g_vorna.m_unlocks1, kDir); }
uint32_t VornaRxConfig::GetDemodUnlockCountRx2() { return Read(g_vorna.m_unlocks2, kDir); }
void VornaRxConfig::ResetFillFrameStats() { g_vorna.m_fill_reset.Set(kDir, 1); }
uint32_t VornaRxConfig::GetFillFrameCount() { return Read(g_vorna.m_fill_count, kDir); }
// This getter and the four after it each read their own field when called; nothing is cached
// between them.
uint32_t VornaRxConfig::GetLastModcodModcod() { return Read(g_vorna.m_last_modcod, kDir); }
uint32_t VornaRxConfig::GetLastModcodCount() { return Read(g_vorna.m_last_count, kDir); }
uint32_t VornaRxConfig::GetLastModcodCrc8Errors() { return Read(g_vorna.m_last_crc8, kDir); }
uint32_t VornaRxConfig::GetLastModcodCrc32Errors() { return Read(g_vorna.m_last_crc32, kDir); }
uint32_t VornaRxConfig::GetLastModcodSequenceErrors() {
    return Read(g_vorna.m_last_sequence, kDir);
}

}  // namespace Morvane

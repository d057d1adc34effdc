#include "rx/yltra_rx_config.h"

#include <cmath>
#include <cstring>

#include "board/board_wait.h"
#include "board/proc_entry.h"

namespace Morvane {

namespace {

// One record per field of the soft demodulator, shared by every instance.
// Two names end in a comma, as the FPGA's driver spells them.
ProcEntry g_fields[] = {
    ProcEntry("globalStat/plFrameInSync,"),
    ProcEntry("globalCrtl/swReset"),
    ProcEntry("rif_ifBCoarseFreqOffset"),
    ProcEntry("rif_ifBCoarseFreqStatus"),
    ProcEntry("tr/sampleRateErr"),
    ProcEntry("tr/sampleRate"),
    ProcEntry("rifXgc/forceInRange"),
    ProcEntry("rifXgc/invertXgc"),
    ProcEntry("rifXgc/enable"),
    ProcEntry("rifXgc/mode"),
    ProcEntry("rif/selRealIFInput"),
    ProcEntry("rif/iChOffsetBinary"),
    ProcEntry("rif/qChOffsetBinary"),
    ProcEntry("cr/inverSpec"),
    ProcEntry("cr/wbReacqEna"),
    ProcEntry("cr/freqTrackInhibit"),
    ProcEntry("cr/afcTrackMode"),
    ProcEntry("cr/afcLtTrackMode"),
    ProcEntry("cr/afcLockRecover"),
    ProcEntry("cr/pilotInterpInhibit"),
    ProcEntry("cnirWinSize"),
    ProcEntry("rifXgc/target"),
    ProcEntry("rifXgc/threshold"),
    ProcEntry("cr/sweepStartFreq"),
    ProcEntry("dec/FilterMode"),
    ProcEntry("dec/cicShift"),
    ProcEntry("dec/log2Factor"),
    ProcEntry("dec/cicCoef0"),
    ProcEntry("dec/cicCoef1"),
    ProcEntry("dec/cicCoef2"),
    ProcEntry("cr/autoFreqLoopG"),
    ProcEntry("reserved1"),
    ProcEntry("afc/pilotStepEna"),
    ProcEntry("afc/pilotStepDis"),
    ProcEntry("afc/maxMod"),
    ProcEntry("qe/dcOffsetEna"),
    ProcEntry("qe/ampImbEna"),
    ProcEntry("qe/phaImbEna"),
    ProcEntry("qe/dcEstEna"),
    ProcEntry("qe/ampEstEna"),
    ProcEntry("qe/phaEstEna"),
    ProcEntry("tr/loopK1Coef"),
    ProcEntry("tr/loopK2Coef"),
    ProcEntry("rifXgc/loopGain"),
    ProcEntry("bgc/coarseTarget"),
    ProcEntry("bgc/fineTarget"),
    ProcEntry("bgc/enable"),
    ProcEntry("bgc/fineLoopGain"),
    ProcEntry("bgc/fineLockThres"),
    ProcEntry("qe/dcEstTC"),
    ProcEntry("qe/ampEstTC"),
    ProcEntry("qe/phaseEstTC,"),
    ProcEntry("tr/lockTime"),
    ProcEntry("tr/lockThreshold"),
    ProcEntry("cr/pllK1qpksEna"),
    ProcEntry("cr/pllK18pksEna"),
    ProcEntry("cr/pllK116apksEna"),
    ProcEntry("cr/pllK132apksEna"),
    ProcEntry("cr/pllK1qpksDis"),
    ProcEntry("cr/pllK18pksDis"),
    ProcEntry("cr/pllK116apksDis"),
    ProcEntry("cr/pllK132apksDis"),
    ProcEntry("cr/pllk2Shift"),
    ProcEntry("equ/ctrlReset"),
    ProcEntry("equ/ctrlAdapEna"),
    ProcEntry("softReset"),
    ProcEntry("itdyn"),
    ProcEntry("itStop"),
    ProcEntry("modCodMask07_00"),
    ProcEntry("modCodMask15_08"),
    ProcEntry("modCodMask23_16"),
    ProcEntry("modCodMask31_24"),
    ProcEntry("demod-unlock-count"),
    ProcEntry("globalStat/xgcInRange"),
    ProcEntry("globalStat/bgcInRange"),
    ProcEntry("globalStat/strInLock"),
    ProcEntry("bgc/status"),
    ProcEntry("rx/shortFrame"),
    ProcEntry("rx/pilotEna"),
    ProcEntry("rifXgc/loopGainStat"),
    ProcEntry("cnirEstimate"),
    ProcEntry("cnirEstimate2"),
    ProcEntry("rx/modCod"),
    ProcEntry("plSyncStatus"),
};

ProcEntry* Find(const char* name) {
    for (ProcEntry& field : g_fields)
        if (std::strcmp(field.Name(), name) == 0) return &field;
    return nullptr;
}

constexpr uint32_t kWordMask = 0x0FFFFFFF;  // the demodulator's 28-bit words

uint32_t Fixed(double value, int fraction_bits) {
    return static_cast<uint32_t>(static_cast<int64_t>(std::ldexp(value, fraction_bits)));
}

}  // namespace

YltraRxConfig::YltraRxConfig(uint32_t id) : RxConfig(id) { SetProcDir(kDir); }

// Unknown names cannot happen: every name used here is in the table.
#define MRV_SET(name, value) Find(name)->Set(m_proc_dir, static_cast<uint32_t>(value))

namespace {
uint32_t Get(const char* directory, const char* name) {
    uint32_t value = 0;
    Find(name)->Get(directory, value);
    return value;
}
}  // namespace

bool YltraRxConfig::IsRxEnabled() {
    uint32_t value = 1;
    if (!Find("globalCrtl/swReset")->Get(m_proc_dir, value)) return false;
    return value == 0;
}

bool YltraRxConfig::IsPlFrameInSync() { return Get(m_proc_dir, "globalStat/plFrameInSync,") != 0; }

uint32_t YltraRxConfig::GetDemodUnlockCount() { return Get(m_proc_dir, "demod-unlock-count"); }

void YltraRxConfig::SetSwReset(uint32_t value) { MRV_SET("globalCrtl/swReset", value); }

void YltraRxConfig::SetNcoWord(int32_t word) {
    MRV_SET("rif_ifBCoarseFreqOffset", static_cast<uint32_t>(word) & kWordMask);
}

uint32_t YltraRxConfig::GetCoarseFreqStatus() {
    return Get(m_proc_dir, "rif_ifBCoarseFreqStatus") & kWordMask;
}

uint32_t YltraRxConfig::GetNcoWord() {
    return Get(m_proc_dir, "rif_ifBCoarseFreqOffset") & kWordMask;
}

uint32_t YltraRxConfig::GetSampleRateError() {
    return Get(m_proc_dir, "tr/sampleRateErr") & kWordMask;
}

uint32_t YltraRxConfig::GetSampleRate() { return Get(m_proc_dir, "tr/sampleRate"); }

void YltraRxConfig::SetXgc(uint32_t force_in_range, uint32_t invert, uint32_t enable,
                           uint32_t mode) {
    MRV_SET("rifXgc/forceInRange", force_in_range);
    MRV_SET("rifXgc/invertXgc", invert);
    MRV_SET("rifXgc/enable", enable);
    MRV_SET("rifXgc/mode", mode);
}

void YltraRxConfig::SetIfInput(bool spectral_inversion, int32_t cnir_window) {
    MRV_SET("rif/selRealIFInput", 0);
    MRV_SET("rif/iChOffsetBinary", 0);
    MRV_SET("rif/qChOffsetBinary", 0);
    MRV_SET("cr/inverSpec", spectral_inversion ? 1 : 0);
    MRV_SET("cr/wbReacqEna", 0);
    MRV_SET("cr/freqTrackInhibit", 1);
    MRV_SET("cr/afcTrackMode", 0);
    MRV_SET("cr/afcLtTrackMode", 0);
    MRV_SET("cr/afcLockRecover", 1);
    MRV_SET("cr/pilotInterpInhibit", 0);
    MRV_SET("cnirWinSize", cnir_window);
}

void YltraRxConfig::SetXgcTarget(double default_target, double target) {
    MRV_SET("rifXgc/target", Fixed(target > 0.0 ? target : default_target, 16));
}

void YltraRxConfig::SetXgcThreshold() { MRV_SET("rifXgc/threshold", 250); }

void YltraRxConfig::SetSweepStart(double start, double, double, double, double) {
    MRV_SET("cr/sweepStartFreq", Fixed(start, 27) & kWordMask);
}

void YltraRxConfig::SetSampleRate(double samples_per_symbol, int32_t n) {
    MRV_SET("tr/sampleRate", Fixed(std::ldexp(samples_per_symbol, -n), 20));
}

void YltraRxConfig::SetDecimator(bool filter, uint32_t cic_growth, int32_t n, double rs_mhz, double,
                                 double fs_mhz) {
    const uint32_t* coefs = kCicCoefs[n >= 0 && n < 5 ? n : 0];
    MRV_SET("dec/FilterMode", filter ? 1 : 0);
    MRV_SET("dec/cicShift", cic_growth);
    MRV_SET("dec/log2Factor", n);
    MRV_SET("dec/cicCoef0", coefs[0]);
    MRV_SET("dec/cicCoef1", coefs[1]);
    MRV_SET("dec/cicCoef2", coefs[2]);
    // The frequency loop's gain grows with each halving of the sample rate.
    MRV_SET("cr/autoFreqLoopG", n > 0 ? 2 + n : 2);
    MRV_SET("reserved1", 0);
    // Pilot steps of 1% (pilots) and 0.5% (none) of the symbol rate.
    const double ratio = fs_mhz > 0.0 ? rs_mhz / fs_mhz : 0.0;
    MRV_SET("afc/pilotStepEna", Fixed(0.01 * ratio, 27) & kWordMask);
    MRV_SET("afc/pilotStepDis", Fixed(0.005 * ratio, 27) & kWordMask);
    MRV_SET("afc/maxMod", 5);
}

void YltraRxConfig::SetAcquisitionLoops() {
    MRV_SET("qe/dcOffsetEna", 1);
    MRV_SET("qe/ampImbEna", 0);
    MRV_SET("qe/phaImbEna", 1);
    MRV_SET("qe/dcEstEna", 1);
    MRV_SET("qe/ampEstEna", 0);
    MRV_SET("qe/phaEstEna", 1);
    MRV_SET("cr/freqTrackInhibit", 1);
    MRV_SET("cr/afcTrackMode", 0);
    MRV_SET("cr/afcLtTrackMode", 0);
    MRV_SET("cr/afcLockRecover", 1);
    MRV_SET("tr/loopK1Coef", 253);
    MRV_SET("tr/loopK2Coef", 80);
}

void YltraRxConfig::SetTrackingLoops() {
    for (const char* name : {"qe/dcOffsetEna", "qe/ampImbEna", "qe/phaImbEna", "qe/dcEstEna",
                             "qe/ampEstEna", "qe/phaEstEna"})
        MRV_SET(name, 1);
    MRV_SET("cr/freqTrackInhibit", 1);
    MRV_SET("cr/afcTrackMode", 1);
    MRV_SET("cr/afcLtTrackMode", 1);
    MRV_SET("cr/afcLockRecover", 1);
    // Once locked, the timing loop narrows: K1 halved, K2 quartered.
    const uint32_t k1 = Get(m_proc_dir, "tr/loopK1Coef");
    const uint32_t k2 = Get(m_proc_dir, "tr/loopK2Coef");
    MRV_SET("tr/loopK1Coef", k1 / 2);
    MRV_SET("tr/loopK2Coef", k2 / 4);
    MRV_SET("rifXgc/loopGain", 10);
}

void YltraRxConfig::SetBgc(double coarse_target, int32_t digital_gain) {
    const uint32_t coarse = Fixed(coarse_target, 16);
    MRV_SET("bgc/coarseTarget", coarse);
    MRV_SET("bgc/fineTarget", digital_gain >= 0 ? static_cast<uint32_t>(digital_gain) : coarse);
    MRV_SET("bgc/enable", 1);
    MRV_SET("bgc/fineLoopGain", 6);
    MRV_SET("bgc/fineLockThres", 20);
    MRV_SET("qe/dcEstTC", 10);
    MRV_SET("qe/ampEstTC", 10);
    MRV_SET("qe/phaseEstTC,", 10);
    MRV_SET("tr/lockTime", 128);
    MRV_SET("tr/lockThreshold", 150);
}

void YltraRxConfig::SetCarrierGainsPilot(uint32_t qpsk, uint32_t psk8, uint32_t apsk16,
                                         uint32_t apsk32) {
    MRV_SET("cr/pllK1qpksEna", qpsk);
    MRV_SET("cr/pllK18pksEna", psk8);
    MRV_SET("cr/pllK116apksEna", apsk16);
    MRV_SET("cr/pllK132apksEna", apsk32);
}

void YltraRxConfig::SetCarrierGainsNoPilot(uint32_t qpsk, uint32_t psk8, uint32_t apsk16,
                                           uint32_t apsk32) {
    MRV_SET("cr/pllK1qpksDis", qpsk);
    MRV_SET("cr/pllK18pksDis", psk8);
    MRV_SET("cr/pllK116apksDis", apsk16);
    MRV_SET("cr/pllK132apksDis", apsk32);
}

void YltraRxConfig::SetCarrierK2() { MRV_SET("cr/pllk2Shift", 1); }

void YltraRxConfig::ResetEqualizer() {
    MRV_SET("equ/ctrlReset", 0);
    MRV_SET("equ/ctrlAdapEna", 1);
}

void YltraRxConfig::SoftReset() {
    MRV_SET("softReset", 0);
    BoardWaitMs(1);
    MRV_SET("softReset", 1);
    MRV_SET("itdyn", 1);
    MRV_SET("itStop", 1);
}

void YltraRxConfig::SetModCodMask(uint32_t bitmap) {
    MRV_SET("modCodMask07_00", bitmap & 0xFF);
    MRV_SET("modCodMask15_08", (bitmap >> 8) & 0xFF);
    MRV_SET("modCodMask23_16", (bitmap >> 16) & 0xFF);
    MRV_SET("modCodMask31_24", bitmap >> 24);
}

#undef MRV_SET

bool YltraRxConfig::IsXgcInRange() { return Get(m_proc_dir, "globalStat/xgcInRange") != 0; }
bool YltraRxConfig::IsBgcInRange() { return Get(m_proc_dir, "globalStat/bgcInRange") != 0; }
bool YltraRxConfig::IsSymbolTimingLocked() { return Get(m_proc_dir, "globalStat/strInLock") != 0; }
uint32_t YltraRxConfig::GetBgcStatus() { return Get(m_proc_dir, "bgc/status"); }
bool YltraRxConfig::IsShortFrame() { return Get(m_proc_dir, "rx/shortFrame") != 0; }
bool YltraRxConfig::IsPilotEnabled() { return Get(m_proc_dir, "rx/pilotEna") != 0; }
uint32_t YltraRxConfig::GetXgcLoopGainStatus() { return Get(m_proc_dir, "rifXgc/loopGainStat"); }
uint32_t YltraRxConfig::GetCnirEstimate() { return Get(m_proc_dir, "cnirEstimate"); }
uint32_t YltraRxConfig::GetCnirEstimate2() { return Get(m_proc_dir, "cnirEstimate2"); }
uint32_t YltraRxConfig::GetModcod() { return Get(m_proc_dir, "rx/modCod"); }
uint32_t YltraRxConfig::GetPlSyncStatus() { return Get(m_proc_dir, "plSyncStatus"); }

}  // namespace Morvane

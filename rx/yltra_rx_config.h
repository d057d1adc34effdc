// The Yltra receive register table: the soft demodulator in the FPGA, whose
// loops the receive control programs itself (AGC, timing, carrier,
// equaliser, decimation, NCO) and whose lock and quality readings it polls.
// A reading whose field cannot be read answers 0.
#pragma once

#include <cstdint>

#include "rx/rx_ctrl.h"

namespace Morvane {

class YltraRxConfig : public RxConfig {
  public:
    static constexpr const char* kDir = "/proc/fpga/dvbs2/demod/";
    // The CIC coefficients by decimation exponent 0 to 4.
    static constexpr uint32_t kCicCoefs[5][3] = {
        {0, 0, 0}, {1, 2, 1}, {1, 4, 6}, {1, 6, 15}, {1, 8, 28}};

    explicit YltraRxConfig(uint32_t id);

    bool IsRxEnabled() override;
    bool IsPlFrameInSync() override;
    uint32_t GetDemodUnlockCount() override;

    void SetSwReset(uint32_t value);
    void SetNcoWord(int32_t word);
    // 28-bit readings as the fields hold them.
    uint32_t GetCoarseFreqStatus();
    uint32_t GetNcoWord();
    uint32_t GetSampleRateError();
    uint32_t GetSampleRate();
    void SetXgc(uint32_t force_in_range, uint32_t invert, uint32_t enable, uint32_t mode);
    void SetIfInput(bool spectral_inversion, int32_t cnir_window);
    // The configured target when above 0, else the default; 16 fraction bits.
    void SetXgcTarget(double default_target, double target);
    void SetXgcThreshold();
    // The sweep's start as a fraction of the sample clock, 27 fraction bits
    // in the NCO's 28-bit two's complement; the other values fix nothing more.
    void SetSweepStart(double start, double stop, double step, double offset, double fs_mhz);
    // Samples per symbol after decimation by 2^n, 20 fraction bits.
    void SetSampleRate(double samples_per_symbol, int32_t n);
    void SetDecimator(bool filter, uint32_t cic_growth, int32_t n, double rs_mhz, double band_mhz,
                      double fs_mhz);
    void SetAcquisitionLoops();
    void SetTrackingLoops();
    // The coarse target in 16 fraction bits; the fine target is the digital
    // AGC gain when one is configured (not negative), else the coarse one.
    void SetBgc(double coarse_target, int32_t digital_gain);
    void SetCarrierGainsPilot(uint32_t qpsk, uint32_t psk8, uint32_t apsk16, uint32_t apsk32);
    void SetCarrierGainsNoPilot(uint32_t qpsk, uint32_t psk8, uint32_t apsk16, uint32_t apsk32);
    void SetCarrierK2();
    void ResetEqualizer();
    void SoftReset();
    void SetModCodMask(uint32_t bitmap);

    bool IsXgcInRange();
    bool IsBgcInRange();
    bool IsSymbolTimingLocked();
    uint32_t GetBgcStatus();
    bool IsShortFrame();
    bool IsPilotEnabled();
    uint32_t GetXgcLoopGainStatus();
    uint32_t GetCnirEstimate();
    uint32_t GetCnirEstimate2();
    uint32_t GetModcod();
    uint32_t GetPlSyncStatus();
};

}  // namespace Morvane

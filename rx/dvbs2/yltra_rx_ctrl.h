// Morvane::YltraDvbs2RxCtrl: the DVB-S2 receive controller of the Yltra
// boards, whose demodulator is a soft demodulator in the FPGA behind the
// MAX2112 tuner.
//
// The family does the demodulator arithmetic itself: the sample clock and
// decimation for the symbol rate, the tuner frequency, low-pass bandwidth
// and NCO word (with a guard band and a step away from sample-clock
// harmonics), the AGC, timing, carrier and equaliser loops, and the
// acquisition from reset to demodulator lock and then to NCR lock, which
// the expansion PCI block reports.
#pragma once

#include <cstdint>

#include "rx/dvbs2/dvbs2_rx_ctrl.h"

class Writable;

namespace Morvane {

class YltraRxConfig;

class YltraDvbs2RxCtrl : public Dvbs2RxCtrl {
  public:
    static constexpr uint32_t kWaitLockTicks = 40;
    static constexpr uint32_t kBbFreezeMs = 60000;
    static constexpr uint32_t kDefaultRxFrequency = 1800000000;
    static constexpr uint32_t kLpfFloor = 4000000;
    static constexpr uint32_t kCentredRate = 30000000;
    // Demodulator AGC DAC readings outside these are reported as a level problem.
    static constexpr uint32_t kPowerLow = 0x657;
    static constexpr uint32_t kPowerHigh = 0xC9A8;

    YltraDvbs2RxCtrl(BoardCtrl* owner, uint32_t id);

    void SetConfig(RxConfig* config) override;
    void GetNcrLockStatus(void* reply) override;
    uint32_t GetLpfCutoff(uint32_t nco_offset, uint32_t symbol_rate, bool harmonic,
                          uint32_t tune_step) override;
    uint32_t GetNcoOffset() override;
    int32_t GetCarrierOffset() override;
    void InitReceiver() override;
    void SetPwmVoltage(uint32_t value) override;
    void TuneToRxFrequency() override;
    void StopDemod() override;
    void StartDemod() override;
    void SetSymbolRate(uint32_t symbols) override;
    float GetRxPower() override;
    void OnGetSnr(void* reply) override;
    void OnGetDigiRcvrLvl(void* reply) override;
    void OnGetRawAgcGain(void* reply) override;
    void OnGetRawSnr(void* reply) override;
    void OnGetRawSnr2(void* reply) override;
    void OnGetDmdLckStatus(void* reply) override;
    void CheckAcqStatus() override;
    void CheckTSFifoStatus() override {}
    uint32_t GetGroundDelay() override { return m_ground_delay; }
    void RegisterFamilyCommands() override;
    void ReloadFamily(Options* options) override;
    bool GetPlFrameLock() override;
    void SetModCodMap(uint32_t bitmap) override;
    void RestartSearch() override {}
    bool GetDemodStatus() override;

    void YltraTune(uint32_t lo_frequency, uint32_t nco_offset);
    bool IsNearHarmonic() const;
    // Model 129's carriers that straddle a sample-clock harmonic of 112.5 MHz.
    bool HasSpur() const;
    // The front-end AGC defaults by board model, with their warnings.
    uint32_t FrontEndThresholdDefault();
    uint32_t FrontEndMinimumDefault();
    uint32_t FrontEndMaximumDefault();

    // "rx demod" and "rx snr"; argv[0] is the command word.
    void DemodCommand(Writable& out, int argc, const char* const argv[]);
    void SnrCommand(Writable& out, int argc, const char* const argv[]);

    // The millisecond clock of the BB-count watch and the time stamps.
    uint32_t (*m_clock)() = nullptr;

    uint32_t m_frontend_gain_threshold = 0;
    uint32_t m_frontend_gain_min = 0;
    uint32_t m_frontend_gain_max = 0;
    uint32_t m_upper_guard_band = 0;  // Hz, kept only
    int32_t m_cnir_window = 0;
    uint32_t m_lpf_cutoff = 0;  // Hz; 0 computes it
    int32_t m_digital_agc_gain = -1;
    uint32_t m_transec = 0;
    double m_xgc_target = 0.0;
    bool m_harmonic_correction = false;
    uint16_t m_max_harmonic = 0;
    uint32_t m_harmonic_step = 0;  // Hz
    uint32_t m_tune_step = 0;      // Hz
    uint32_t m_harmonic_cutoff_rate = 0;
    uint32_t m_sample_rate_cutoff = 0;
    double m_fs_mhz = 0.0;   // sample clock
    double m_rs_mhz = 0.0;   // symbol rate
    int32_t m_lo_error = 0;  // Hz
    uint32_t m_bb_count = 0;
    uint32_t m_bb_change_ms = 0;
    uint32_t m_crc8_total = 0;
    uint32_t m_crc32_total = 0;

  private:
    uint32_t Hestral() const { return Neighbour(0x4); }
    void SendLockNotice(uint32_t event);
    uint32_t ReadBbCount();
    void LogTimeStamp();
    void RunStateMachine();
    void UpdatePointing();
    void ChooseSampleClock(bool with_spur_check);
    uint8_t QueryDetectorType();

    YltraRxConfig* m_yltra = nullptr;  // the device's
    uint32_t m_last_symbol_rate = 10000000;
};

Dvbs2RxCtrl* CreateYltraRxCtrl(BoardCtrl* owner, uint32_t id);
RxConfig* CreateYltraRxConfig(uint32_t id);

}  // namespace Morvane

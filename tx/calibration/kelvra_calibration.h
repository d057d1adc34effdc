// Morvane::KelvraBoardCalibration: the Kelvra board's two 6-bit step
// attenuators (0.5 dB a step), shifted from their midband codes by the power
// sweep's delta against the wanted power; IQ offsets per frequency, phase and
// gain per band, the modulation error and the NCR PWM DAC value.
#pragma once

#include <cstdint>
#include <set>

#include "board/b_calibration.h"
#include "tx/calibration/calibration_records.h"

namespace Morvane {

class KelvraPhaseGainData {
  public:
    static constexpr int kBands = 5;  // centres 1050, 1200, 1350, 1500, 1650 MHz
    KelvraPhaseGainData();
    static int GetBandIndex(uint32_t hz);
    bool Load(const TreeOptions* board_info);
    void Get(uint32_t hz, int32_t& phase, int32_t& gain) const;

    int16_t m_phase[kBands];
    int16_t m_gain[kBands];
};

class KelvraBoardCalibration : public BCalibration {
  public:
    // Taken before the installed file, when it is safe to (see Reload).
    static constexpr const char* kLocalFile = "/tmp/calibration.xml";
    static constexpr const char* kInstalledFile = "/opt/morvane/talvor/calibration/calibration.xml";

    bool Reload(Options* options) override;
    bool LoadFile() override;
    bool LoadXml(const TreeOptions& root) override;
    void ComputeAtten(uint32_t hz, double power_dbm, uint32_t& atten1, uint32_t& atten2,
                      uint32_t modulation) override;
    void GetIQOffset(uint32_t hz, int16_t& q, int16_t& i) override;
    void GetPhaseGain(uint32_t hz, int32_t& phase, int32_t& gain) override;
    float GetModError(uint32_t modulation) override;
    void SetMaxPower(double max_dbm, double pending_ucp) override;
    void SetCalAlgo(bool alternative) override;
    uint16_t GetRefClockDac() override;
    string ToString() override;
    void LoadModError(const TreeOptions* board_info);

    double GetMaxPower() const { return m_max_power; }
    bool GetCalAlgo() const { return m_alternative; }

  private:
    // The power delta at the key (10 kHz); -400 for an empty sweep.
    int32_t PowerDelta(uint32_t hz) const;

    KelvraPhaseGainData m_phase_gain;
    std::set<IQOffsetFrequencyRecord> m_iq;
    std::set<PowerFrequencyRecord> m_sweep;
    uint16_t m_ncr_pwm_dac = 0;
    int32_t m_atten1_mid = 0;
    int32_t m_atten2_mid = 0;
    float m_mod_error = 0.0f;
    double m_max_power = 0.0;
    bool m_alternative = false;
};

}  // namespace Morvane

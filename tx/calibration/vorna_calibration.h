// Morvane::VornaBoardCalibration: the Vorna board's attenuator-1 code and
// half-dB step that come closest to a wanted power while attenuator 2 stays
// at a fixed code, from the output power and measured bit values per band
// and frequency (MHz); the CSIS points give the IQ offsets and phase/gain.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "board/b_calibration.h"

namespace Morvane {

class VornaFrequencyRecord {
  public:
    VornaFrequencyRecord();
    bool Load(const TreeOptions& node);
    // The record at f on the line through the two records (f in MHz).
    static VornaFrequencyRecord Interpolate(const VornaFrequencyRecord& lower,
                                            const VornaFrequencyRecord& upper, double f);

    double m_frequency = 0.0;  // MHz
    int32_t m_band = 0;
    int32_t m_initial_atten = 0;
    double m_power_at_tx = 0.0;          // dBm, both attenuators at 0
    std::map<int32_t, double> m_atten1;  // bit value -> measured dB
    std::map<int32_t, double> m_atten2;
};

struct VornaCsisRecord {
    int32_t m_frequency = 100000;  // 10 kHz
    int16_t m_i = 0;
    int16_t m_q = 0;
    int16_t m_gain = 0;
    int16_t m_phase = 0;
    bool Load(const TreeOptions& node);
    string ToString(int indent) const;
    bool operator<(const VornaCsisRecord& other) const { return m_frequency < other.m_frequency; }
};

class VornaBoardCalibration : public BCalibration {
  public:
    static constexpr const char* kFile = "/sysopt/factory/calibration.xml";
    VornaBoardCalibration();

    bool Reload(Options* options) override;
    bool LoadXml(const TreeOptions& root) override;
    double GetAttenuation(double mhz, double power_dbm, uint32_t& atten1, uint32_t& atten2,
                          uint8_t& half_db, uint32_t modulation) override;
    void GetIQOffset(uint32_t hz, int16_t& q, int16_t& i) override;
    void GetPhaseGain(uint32_t hz, int32_t& phase, int32_t& gain) override;
    uint32_t GetFreqBandCrossover() override;
    uint16_t GetRefClockDac() override;
    void SetAtten2(int32_t code) override;
    int32_t GetAtten2() override;

    bool LoadCalibrationFile(const char* board_path);
    VornaFrequencyRecord GetRecordAtFrequency(double mhz, int32_t band) const;
    void SearchAttenuation(const VornaFrequencyRecord& record, double power, uint32_t& atten1,
                           uint32_t& atten2, uint8_t& half_db) const;
    bool IsUpperBand(double mhz) const;
    bool IsFrequencyInBand(double mhz, int32_t band) const;
    double GetBandMinFrequency(int32_t band) const;
    double GetBandMaxFrequency(int32_t band) const;
    static double DecomposeAttenCode(int32_t code, const std::map<int32_t, double>& bits);

    int32_t GetAtten1Max() const { return m_atten1_max; }
    int32_t GetAtten2Max() const { return m_atten2_max; }
    int32_t GetFixedAtten2() const { return m_fixed_atten2; }

  private:
    int32_t m_atten1_max = 0;
    int32_t m_atten2_max = 0;
    int32_t m_fixed_atten2 = 4;
    int32_t m_override = -1;
    uint16_t m_ncr_pwm_dac = 0;
    uint32_t m_crossover = 0;
    uint16_t m_version = 0;
    uint32_t m_serial = 0;
    uint16_t m_model = 0;
    std::map<int32_t, std::map<double, VornaFrequencyRecord>> m_bands;
    std::set<VornaCsisRecord> m_csis;
};

}  // namespace Morvane

// Morvane::YltraBoardCalibration: the Yltra board's transmit power in two
// stages, the ALC DAC level and a 6-bit step attenuator after it, from the
// factory measurements per band and frequency (keys in 100 kHz units, powers
// and attenuations in hundredths of a dB).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include "board/b_calibration.h"

namespace Morvane {

// Ordered by power alone, so a std::set of these is a power-sorted curve. Inserting a second point
// of equal power leaves the first in place, whatever its DAC level.
struct YltraPowerRecord {
    int32_t m_alcdac = 8;
    int32_t m_power = -400;
    bool Load(const TreeOptions& node);
    string ToString(int indent) const;
    bool operator<(const YltraPowerRecord& other) const { return m_power < other.m_power; }
};

// The same pair keyed by DAC level. Two points that share a level count as duplicates here even
// when their powers differ.
struct YltraAlcdacRecord {
    int32_t m_alcdac = 8;
    int32_t m_power = -400;
    bool operator<(const YltraAlcdacRecord& other) const { return m_alcdac < other.m_alcdac; }
};

// One table point. Nominally each code step is worth 50, so code 21 stands for 1050, or 10.5 dB.
struct YltraAttenEntry {
    int32_t m_code;
    int32_t m_atten;
};

// Compared by frequency only, so a set holds one record per frequency, in ascending order for
// picking the neighbours of a requested frequency.
class YltraFrequencyRecord {
  public:
    static constexpr int kTable = 7;  // codes 1, 2, 4, 8, 16, 32 and 63
    YltraFrequencyRecord() { InitAttenTable(); }
    void InitAttenTable();
    bool LoadFrequency(const TreeOptions& node);
    bool LoadIQOffset(const TreeOptions& node);
    bool LoadPowerSettings(const TreeOptions& node);
    bool LoadAttenuationSettings(const TreeOptions& node);
    bool Load(const TreeOptions& node);
    string ToString(int indent) const;
    bool operator<(const YltraFrequencyRecord& other) const {
        return m_frequency < other.m_frequency;
    }

    std::set<YltraPowerRecord> m_powers;
    std::array<YltraAttenEntry, kTable> m_table{};
    std::set<YltraAlcdacRecord> m_alcdacs;
    int32_t m_frequency = 10000;  // 100 kHz
    int16_t m_q_offset = 0;
    int16_t m_i_offset = 0;
};

class YltraPhaseGainImbalanceData {
  public:
    // Index n is centred on 1000 + 100n MHz, which makes index 10 the 2000 MHz band.
    static constexpr int kBands = 11;  // centres 1000, 1100, ... 2000 MHz
    YltraPhaseGainImbalanceData();
    void Get(uint32_t hz, int32_t& phase, int32_t& gain) const;
    bool Load(const TreeOptions& node);
    // Picks the nearest centre and clamps at both ends: 1049 MHz gives 0, 1050 MHz gives 1, 500
    // MHz gives 0 and 2500 MHz gives 10.
    static int BandIndex(uint32_t hz);

    int16_t m_phase[kBands];
    int16_t m_gain[kBands];
};

class YltraBoardCalibration : public BCalibration {
  public:
    YltraBoardCalibration();
    ~YltraBoardCalibration() override;

    bool Reload(Options* options) override;
    bool LoadXml(const TreeOptions& root) override;
    // Takes dBm while the records hold hundredths, so -12.0 is compared as -1200. The chosen level
    // is remembered, and a later call with keep_alc starts from it, so the order of calls matters.
    void ComputeTxSettings(uint32_t hz, double power_dbm, int32_t& alcdac, int32_t& code,
                           bool keep_alc, uint8_t band) override;
    void GetBandIQOffset(uint32_t hz, int32_t& q, int32_t& i, uint8_t band) override;
    void GetPhaseGain(uint32_t hz, int32_t& phase, int32_t& gain) override;
    int32_t FindAlcdac(uint32_t hz, uint8_t band) override;
    void SetInitAtten(int32_t db) override;
    uint32_t GetFreqBandCrossover() override;
    string ToString() override;

    // Gives the same answers as ComputeTxSettings when no correction applies, but leaves the
    // remembered level untouched.
    void ComputeAttenAlcdac(uint32_t hz, double power_dbm, int32_t& alcdac, int32_t& code,
                            bool keep_alc, uint8_t band, uint32_t modulation) override;
    void GetSettingsAtFrequency(uint32_t hz, uint32_t band, int32_t& highest,
                                int32_t& lowest) override;
    float GetPowerAtFrequency(uint32_t hz, uint32_t band) override;
    int32_t GetPowerCorrection(uint32_t hz, uint32_t band, int32_t atten,
                               uint32_t modulation) override;
    int32_t GetAlcdac(uint32_t hz, int32_t power, uint32_t band) override;

    int32_t GetMinPowerAtFrequency(uint32_t hz, uint32_t band);
    int32_t GetPowerForAlcdac(uint32_t hz, int32_t alcdac, uint32_t band);
    int32_t GetCorrectedPowerForAlcdac(uint32_t hz, int32_t alcdac, uint32_t band,
                                       uint32_t modulation);
    int32_t GetAttenCode(uint32_t hz, uint32_t band, int32_t atten);
    int32_t GetAttenValue(uint32_t hz, uint32_t band, int32_t code);
    int32_t GetCorrectedAttenValue(uint32_t hz, uint32_t band, int32_t code, uint32_t modulation);
    int32_t ApplyModulationCorrection(uint32_t modulation, bool upwards, int32_t value);
    static bool IsCorrectedAssembly();

    int32_t GetLastAlcdac() const { return m_last_alcdac; }
    int32_t GetMargin() const { return m_margin; }

  private:
    using Records = std::set<YltraFrequencyRecord>;
    // Every nonzero band number selects the same set; only 0 selects m_band0.
    const Records& GetBand(uint32_t band) const { return band ? m_other_band : m_band0; }
    bool LoadFrequencyBands(const TreeOptions& root);
    void LoadPhaseGain(const TreeOptions& node);
    // The attenuation table carried to the frequency; false for an empty band.
    bool AttenTable(uint32_t hz, uint32_t band, int32_t (&table)[YltraFrequencyRecord::kTable]);

    Records m_other_band;
    Records m_band0;
    // Null until a load creates it; GetPhaseGain then answers phase 0 and gain 16384.
    std::unique_ptr<YltraPhaseGainImbalanceData> m_phase_gain;
    // A keep_alc request made before any ComputeTxSettings call works from this start value,
    // 40960.
    int32_t m_last_alcdac = 0xA000;
    uint32_t m_crossover = 0;
    // Hundredths of a dB, while SetInitAtten takes whole dB: 7 is stored as 700.
    int32_t m_margin = 0;
};

}  // namespace Morvane

// Morvane::FrequencyInfo: one carrier's transmit frequencies, each with the
// integer and fractional dividers of the transmit synthesizer, whose
// arithmetic differs per board family.
#pragma once

#include <cstdint>

namespace Morvane {

class FrequencyInfo {
  public:
    FrequencyInfo() = default;
    virtual ~FrequencyInfo() = default;
    FrequencyInfo(const FrequencyInfo&) = delete;
    // Copies the frequencies and the base and third dividers; the current
    // frequency's dividers and the step limits stay.
    FrequencyInfo& operator=(const FrequencyInfo& other);

    void SetFrequency(uint32_t hz);
    void SetBaseFrequency(uint32_t hz);
    void SetAltFrequency(uint32_t hz);
    // The current frequency's dividers.
    void GetDividers(uint16_t& ndiv, uint32_t& frac_div) const;

    uint32_t GetFrequency() const { return m_frequency; }
    uint32_t GetBaseFrequency() const { return m_base_frequency; }
    uint32_t GetAltFrequency() const { return m_alt_frequency; }
    void GetBaseDividers(uint16_t& ndiv, uint32_t& frac_div) const {
        ndiv = m_base_ndiv;
        frac_div = m_base_frac_div;
    }
    void GetAltDividers(uint16_t& ndiv, uint32_t& frac_div) const {
        ndiv = m_alt_ndiv;
        frac_div = m_alt_frac_div;
    }
    int32_t GetMaxStep() const { return m_max_step; }
    void SetMaxStep(int32_t hz) { m_max_step = hz; }
    int32_t GetMaxCorrection() const { return m_max_correction; }
    void SetMaxCorrection(int32_t hz) { m_max_correction = hz; }

    // The family's divider arithmetic; the base leaves both outputs alone.
    virtual void CalculateDividers(uint32_t hz, uint16_t& ndiv, uint32_t& frac_div);

  private:
    int32_t m_max_step = 0;
    int32_t m_max_correction = 0;
    uint32_t m_frequency = 0;
    uint32_t m_base_frequency = 0;
    uint32_t m_alt_frequency = 0;
    uint32_t m_spare = 0;
    uint32_t m_base_frac_div = 0;
    uint16_t m_base_ndiv = 0;
    uint32_t m_alt_frac_div = 0;
    uint16_t m_alt_ndiv = 0;
    uint32_t m_frac_div = 0;
    uint16_t m_ndiv = 0;
};

// Kelvra and Yltra: ndiv = f / r, a 28-bit fraction of the remainder.
class KelvraFreqInfo : public FrequencyInfo {
  public:
    void CalculateDividers(uint32_t hz, uint16_t& ndiv, uint32_t& frac_div) override;
};
class YltraFreqInfo : public KelvraFreqInfo {};

// Vorna: frequencies up to 1155 MHz are doubled before dividing; a 25-bit
// fraction.
class VornaFreqInfo : public FrequencyInfo {
  public:
    static constexpr uint32_t kDoublingLimitHz = 1155000000;
    void CalculateDividers(uint32_t hz, uint16_t& ndiv, uint32_t& frac_div) override;
};

// The board family's class (Kelvra 4, Yltra 1, Vorna 6); the base for another.
FrequencyInfo* CreateFrequencyInfo(int family);

}  // namespace Morvane

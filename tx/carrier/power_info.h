// Morvane::PowerInfo: one carrier's transmit powers (dBm) with their limits,
// validity and the attenuator words the board calibration gives for them;
// the words' computation differs per board family.
#pragma once

#include <cstdint>

namespace Morvane {

struct AttenuationWords {
    uint32_t m_word1 = 40;
    uint32_t m_word2 = 4;
    uint32_t m_word3 = 1;
};

class PowerInfo {
  public:
    PowerInfo() = default;
    virtual ~PowerInfo() = default;
    PowerInfo(const PowerInfo&) = delete;
    // Copies everything but the second power, both bursts' symbol rates and
    // spreading factors, and the second burst's modulation code.
    PowerInfo& operator=(const PowerInfo& other);

    // Clamped to [minimum, maximum]; each recomputes its attenuation set.
    void SetPower(float dbm);
    void SetPower2(float dbm);
    void SetUcpPower(float dbm);
    void SetUcpPowerValue(float dbm) { m_ucp_power = dbm; }
    // Unclamped; updates the validity.
    void SetActualPower(float dbm);
    float GetActualPower() const { return m_actual_power; }
    bool IsValid() const { return m_valid; }
    void SetMaxPower(float dbm) { m_max_power = dbm; }
    void SetMinPower(float dbm) { m_min_power = dbm; }
    float GetMaxPower() const { return m_max_power; }
    float GetMinPower() const { return m_min_power; }
    void GetAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3) const;
    void GetAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3) const;
    // Valid while the actual power lies within the limits, compared in
    // tenths of a dB.
    void UpdateValidity();
    // c in tenths of a dB, applied to the power.
    void UpdatePowerCorrection(float tenths);

    float GetPower() const { return m_power; }
    float GetPower2() const { return m_power2; }
    float GetUcpPower() const { return m_ucp_power; }

    // The values the carrier group fills from the SI tables.
    float m_threshold_byte = -40.0f;
    float m_cn = -40.0f;
    float m_cn_threshold = -40.0f;
    uint32_t m_frequency = 0;
    uint32_t m_band_cutoff = 0;  // Yltra
    uint32_t m_symbol_rate1 = 0;
    uint32_t m_symbol_rate2 = 0;
    uint16_t m_spreading1 = 0;
    uint16_t m_spreading2 = 0;
    uint32_t m_modcod1 = 0;
    uint32_t m_modcod2 = 0;

    virtual void ComputeAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3);
    virtual void ComputeAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3);

  protected:
    float Clamp(float dbm) const;

    float m_power = -40.0f;
    float m_power2 = -40.0f;

  private:
    uint32_t m_spare_word = 0;
    float m_spare_power = -40.0f;
    int32_t m_spare_values_i[2] = {-40, -1};
    float m_spare_values_f[2] = {-40.0f, -40.0f};
    uint32_t m_spare_values_u[2] = {0, 0};
    AttenuationWords m_atten1;
    AttenuationWords m_atten2;
    uint16_t m_spare_shorts[4] = {};
    float m_max_power = 0.0f;
    float m_min_power = -40.0f;
    bool m_valid = true;
    float m_ucp_power = -40.0f;
    float m_actual_power = -40.0f;
};

class KelvraPowerInfo : public PowerInfo {
  public:
    KelvraPowerInfo() { m_power = -40.0f; }
    void ComputeAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3) override;
    void ComputeAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3) override;
};

class YltraPowerInfo : public PowerInfo {
  public:
    // The copy keeps its own mid power.
    YltraPowerInfo() = default;
    YltraPowerInfo& operator=(const PowerInfo& other) {
        PowerInfo::operator=(other);
        return *this;
    }
    YltraPowerInfo& operator=(const YltraPowerInfo& other) {
        PowerInfo::operator=(other);
        return *this;
    }
    void SetMidPower(float mid_dbm, uint32_t cutoff_hz);
    float GetMidPower() const { return m_mid_power; }
    void ComputeAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3) override;
    void ComputeAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3) override;

  private:
    void Correction(float power, uint32_t modcod, uint32_t& word1);
    float m_mid_power = 0.0f;
};

class VornaPowerInfo : public PowerInfo {
  public:
    void ComputeAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3) override;
    // The same words as for the power, into its own outputs.
    void ComputeAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3) override;
};

// The board family's class (Kelvra 4, Yltra 1, Vorna 6); the base for another.
PowerInfo* CreatePowerInfo(int family);

}  // namespace Morvane

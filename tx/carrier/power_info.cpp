#include "tx/carrier/power_info.h"

#include <cmath>

#include "foundation/core/trace.h"
#include "tx/carrier/carrier_hardware.h"

namespace Morvane {

namespace {

// Tenths of a dB, truncated toward zero; saturated rather than undefined far
// outside any power. Scaled in float, so 7.1 is 71 tenths, not 70.
int32_t Tenths(float dbm) {
    float tenths = dbm * 10.0f;
    if (std::isnan(tenths)) return 0;
    if (tenths >= 2147483647.0f) return INT32_MAX;
    if (tenths <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(tenths);
}

}  // namespace

PowerInfo& PowerInfo::operator=(const PowerInfo& other) {
    if (this == &other) return *this;
    m_spare_word = other.m_spare_word;
    m_spare_power = other.m_spare_power;
    m_power = other.m_power;
    for (int i = 0; i < 2; ++i) {
        m_spare_values_i[i] = other.m_spare_values_i[i];
        m_spare_values_f[i] = other.m_spare_values_f[i];
        m_spare_values_u[i] = other.m_spare_values_u[i];
    }
    m_threshold_byte = other.m_threshold_byte;
    m_cn = other.m_cn;
    m_cn_threshold = other.m_cn_threshold;
    m_atten1 = other.m_atten1;
    m_atten2 = other.m_atten2;
    for (int i = 0; i < 4; ++i) m_spare_shorts[i] = other.m_spare_shorts[i];
    m_frequency = other.m_frequency;
    m_band_cutoff = other.m_band_cutoff;
    m_modcod1 = other.m_modcod1;
    m_max_power = other.m_max_power;
    m_min_power = other.m_min_power;
    m_valid = other.m_valid;
    m_ucp_power = other.m_ucp_power;
    m_actual_power = other.m_actual_power;
    return *this;
}

float PowerInfo::Clamp(float dbm) const {
    if (dbm > m_max_power) return m_max_power;
    if (dbm < m_min_power) return m_min_power;
    return dbm;
}

void PowerInfo::SetPower(float dbm) {
    m_power = Clamp(dbm);
    ComputeAttenuation(m_atten1.m_word1, m_atten1.m_word2, m_atten1.m_word3);
}

void PowerInfo::SetPower2(float dbm) {
    m_power2 = Clamp(dbm);
    ComputeAttenuation2(m_atten2.m_word1, m_atten2.m_word2, m_atten2.m_word3);
}

void PowerInfo::SetUcpPower(float dbm) {
    m_ucp_power = dbm;
    SetPower(dbm);
    SetPower2(dbm);
}

void PowerInfo::SetActualPower(float dbm) {
    m_actual_power = dbm;
    UpdateValidity();
}

void PowerInfo::GetAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3) const {
    word1 = m_atten1.m_word1;
    word2 = m_atten1.m_word2;
    word3 = m_atten1.m_word3;
}

void PowerInfo::GetAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3) const {
    word1 = m_atten2.m_word1;
    word2 = m_atten2.m_word2;
    word3 = m_atten2.m_word3;
}

void PowerInfo::UpdateValidity() {
    // Both limits in tenths: truncating the minimum to whole dB first would
    // call a power within the limits invalid (-35.2 under -35.5).
    int32_t actual = Tenths(m_actual_power);
    m_valid = actual <= Tenths(m_max_power) && actual >= Tenths(m_min_power);
}

void PowerInfo::UpdatePowerCorrection(float tenths) {
    double correction = static_cast<double>(tenths) / 10;
    float power = static_cast<float>(m_power + correction);
    TraceLevelPrintf(5,
                     "PowerInfo::UpdatePowerCorrection  current power %f power correction %f "
                     "new power %f\n",
                     static_cast<double>(m_power), correction, static_cast<double>(power));
    SetActualPower(power);
    m_power = Clamp(power);
    ComputeAttenuation(m_atten1.m_word1, m_atten1.m_word2, m_atten1.m_word3);
}

void PowerInfo::ComputeAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3) {
    word1 = 0;
    word2 = 0;
    word3 = 0;
}

void PowerInfo::ComputeAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3) {
    word1 = 0;
    word2 = 0;
    word3 = 0;
}

void KelvraPowerInfo::ComputeAttenuation(uint32_t& word1, uint32_t& word2, uint32_t&) {
    GetCarrierHardware()->ComputeAtten(m_frequency, m_power, word1, word2, m_modcod1);
}

void KelvraPowerInfo::ComputeAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t&) {
    GetCarrierHardware()->ComputeAtten(m_frequency, m_power2, word1, word2, m_modcod2);
}

void YltraPowerInfo::SetMidPower(float mid_dbm, uint32_t cutoff_hz) {
    m_band_cutoff = cutoff_hz;
    m_mid_power = mid_dbm;
    float power = m_power;
    SetPower(power);
    SetPower2(power);
    UpdateValidity();
}

void YltraPowerInfo::Correction(float power, uint32_t modcod, uint32_t& word1) {
    CarrierHardware* hardware = GetCarrierHardware();
    uint32_t band = 0;
    if (m_frequency > m_band_cutoff && hardware->HasTxBandPassFilter()) band = 1;
    double backoff = static_cast<double>(m_mid_power) - power;
    // At least 0; a back-off past any power saturates rather than overflows.
    int32_t whole = backoff > 0 ? (backoff < 2e7 ? static_cast<int32_t>(backoff) : 20000000) : 0;
    hardware->GetPowerCorrection(m_frequency, whole * 100, band, word1, modcod);
}

void YltraPowerInfo::ComputeAttenuation(uint32_t& word1, uint32_t&, uint32_t&) {
    Correction(m_power, m_modcod1, word1);
}

void YltraPowerInfo::ComputeAttenuation2(uint32_t& word1, uint32_t&, uint32_t&) {
    Correction(m_power2, m_modcod2, word1);
}

void VornaPowerInfo::ComputeAttenuation(uint32_t& word1, uint32_t& word2, uint32_t& word3) {
    uint8_t byte = static_cast<uint8_t>(word3);
    GetCarrierHardware()->OnComputeAtten(m_frequency, m_power, m_modcod1, word1, word2, byte);
    word3 = byte;
}

void VornaPowerInfo::ComputeAttenuation2(uint32_t& word1, uint32_t& word2, uint32_t& word3) {
    VornaPowerInfo::ComputeAttenuation(word1, word2, word3);
}

PowerInfo* CreatePowerInfo(int family) {
    switch (family) {
        case 4:
            return new KelvraPowerInfo;
        case 1:
            return new YltraPowerInfo;
        case 6:
            return new VornaPowerInfo;
        default:
            return new PowerInfo;
    }
}

}  // namespace Morvane

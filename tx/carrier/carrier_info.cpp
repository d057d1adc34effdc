/*
 * Copies one carrier's values to another and passes frequency and power settings on to the
 * attached objects. Assignment copies the contents of those objects, not the pointers, so each
 * carrier keeps its own pair; where either side lacks one, that part is skipped.
 */
#include "tx/carrier/carrier_info.h"

namespace Morvane {

CarrierInfo& CarrierInfo::operator=(const CarrierInfo& other) {
    if (this == &other) return *this;
    m_flag = other.m_flag;
    m_inroute_id = other.m_inroute_id;
    m_count = other.m_count;
    m_modulation = other.m_modulation;
    m_spare = other.m_spare;
    m_block_size_code = other.m_block_size_code;
    m_tc = other.m_tc;
    if (m_freq && other.m_freq) *m_freq = *other.m_freq;
    if (m_power && other.m_power) *m_power = *other.m_power;
    return *this;
}

void CarrierInfo::SetFrequency(uint32_t hz) {
    if (m_freq) m_freq->SetFrequency(hz);
}

void CarrierInfo::SetAltFrequency(uint32_t hz) {
    if (m_freq) m_freq->SetAltFrequency(hz);
}

void CarrierInfo::UpdatePowerCorrection(float tenths) {
    if (m_power) m_power->UpdatePowerCorrection(tenths);
}

}  // namespace Morvane

// Morvane::CarrierInfo: one inroute carrier of the carrier group, the values
// the SI tables give it, with one frequency and one power object of the board
// family. The carrier group creates and deletes those objects; the carrier
// only uses them.
#pragma once

#include <cstdint>

#include "tx/carrier/freq_info.h"
#include "tx/carrier/power_info.h"

namespace Morvane {

class CarrierInfo {
  public:
    CarrierInfo() = default;
    virtual ~CarrierInfo() = default;
    CarrierInfo(const CarrierInfo&) = delete;
    // Copies the inroute's values and the contents of its frequency and power
    // objects into this carrier's own; the timing value stays.
    CarrierInfo& operator=(const CarrierInfo& other);

    virtual void SetFrequency(uint32_t hz);
    virtual void SetAltFrequency(uint32_t hz);
    virtual void UpdatePowerCorrection(float tenths);
    void ClearId() { m_inroute_id = 0; }

    bool m_flag = false;
    uint32_t m_inroute_id = 0;
    uint32_t m_timing = 0;
    uint32_t m_count = 1;
    FrequencyInfo* m_freq = nullptr;
    uint32_t m_modulation = 0;
    PowerInfo* m_power = nullptr;
    uint32_t m_spare = 0;
    uint32_t m_block_size_code = 0;
    uint32_t m_tc = 0;
};

}  // namespace Morvane

// The simulated Vorna tuners' RF gain register: a read of either path's
// RSTV6111_CTRL3 answers the gain that var/lib/simboard/tuner/rx1/rf_gain
// (rx2/) holds, whatever was last written there (the reset word 0xAF always
// goes first). Every other field stays its file.
#pragma once

#include <cstdint>

#include "board/field_port.h"

namespace Morvane {

class SimStv6111Chip : public FieldChip {
  public:
    bool Owns(const char* path) const override;
    bool Read(const char* path, int base, uint32_t& out) override;
    bool Write(const char* path, uint32_t value) override;
};

// Adds the chip to the simulated board's chips (once).
void AddSimulatedStv6111();

}  // namespace Morvane

// The simulated clock counters of a simulated root, as a chip of the board's
// field port. Once a measurement is enabled (fast-fll-measure-en reads 1)
// every counter reads valid in its family's encoding: the reference counter
// has counted one second of the transmit reference (50 MHz while
// /proc/cpld/tx/ref-50-on reads 1, else 10 MHz) and the FRO counters the same
// second of an oscillator off by the parts per billion in kSimFllPpbPath
// (signed decimal; 0 when missing or unreadable). Before that the counters
// are their files. The family comes from the root's model number.
#pragma once

#include <cstdint>

#include "board/field_port.h"

namespace Morvane {

inline constexpr const char kSimFllPpbPath[] = "/var/lib/simboard/fll/ppb";

class SimLfcChip : public FieldChip {
  public:
    bool Owns(const char* path) const override;
    bool Read(const char* path, int base, uint32_t& out) override;
    bool Write(const char* path, uint32_t value) override;
};

// Adds the chip to the simulated board's chips (once).
void AddSimulatedLfc();

}  // namespace Morvane

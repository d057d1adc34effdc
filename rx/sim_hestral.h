// The simulated receive soft processor of a simulated root, as a chip of the
// board's field port: once an image name is in the programming device and the
// block's reset is released, its heartbeat word (hestral/stats/scratch) moves
// on every read and its BB frame count (hestral/stats/bb/pktsrx) grows while
// the path's outbound switch (var/lib/simboard/outbound/rx1 or rx2, 1 when
// missing) reads 1. Every other field stays its file.
#pragma once

#include <cstdint>

#include "board/field_port.h"

namespace Morvane {

class SimHestralChip : public FieldChip {
  public:
    bool Owns(const char* path) const override;
    bool Read(const char* path, int base, uint32_t& out) override;
    bool Write(const char* path, uint32_t value) override;
};

// Adds the chip to the simulated board's chips (once).
void AddSimulatedHestral();

}  // namespace Morvane

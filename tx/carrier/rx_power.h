// ComputeRxPower: a receive power-detector reading as dB, interpolated in the
// detector's table.
#pragma once

#include <cstdint>

namespace Morvane {

double ComputeRxPower(uint32_t reading, uint32_t frequency_hz);

}  // namespace Morvane

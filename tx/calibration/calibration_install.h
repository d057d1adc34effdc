// The creator the facade makes its calibration object with, by board family.
#pragma once

#include <cstdint>

namespace Morvane {

class BCalibration;

// Yltra (1), Kelvra (4) or Vorna (6) calibration; null for another family.
BCalibration* CreateBoardCalibration(uint32_t family);

}  // namespace Morvane

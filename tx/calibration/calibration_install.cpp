/*
 * Maps a board family number to a newly allocated calibration object, which the caller owns; a
 * null result means either an unlisted family or a failed allocation.
 */
#include "tx/calibration/calibration_install.h"

#include <new>

#include "tx/calibration/kelvra_calibration.h"
#include "tx/calibration/vorna_calibration.h"
#include "tx/calibration/yltra_calibration.h"

namespace Morvane {

BCalibration* CreateBoardCalibration(uint32_t family) {
    switch (family) {
        case 1:
            return new (std::nothrow) YltraBoardCalibration();
        case 4:
            return new (std::nothrow) KelvraBoardCalibration();
        case 6:
            return new (std::nothrow) VornaBoardCalibration();
        default:
            return nullptr;
    }
}

}  // namespace Morvane

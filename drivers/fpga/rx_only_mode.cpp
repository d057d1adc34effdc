/*
 * Hands out one function-local static record by reference, so all callers share it.
 */
#include "drivers/fpga/rx_only_mode.h"

namespace Morvane {

RxOnlyModeState& GetRxOnlyModeState() {
    static RxOnlyModeState state;
    return state;
}

}  // namespace Morvane

/*
 * Prints the value as fixed-width hexadecimal, both halves zero-padded to sixteen digits.
 */
#include "foundation/core/uint128.h"

#include <cinttypes>

namespace Morvane {

string UInt128::ToString() const {
    return string::Format("0x%016" PRIx64 "%016" PRIx64, m_high, m_low);
}

}  // namespace Morvane

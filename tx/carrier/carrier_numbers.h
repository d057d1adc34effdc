// Conversions of computed values to 32-bit words: truncated toward zero as a
// plain conversion is, but saturated at the word's limits (and 0 for NaN),
// since SI tables and options can drive any value out of range.
#pragma once

#include <cmath>
#include <cstdint>

namespace Morvane {

inline int32_t SaturatedI32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

inline int32_t SaturatedI32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

inline uint32_t SaturatedU32(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

}  // namespace Morvane

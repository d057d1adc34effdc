/*
 * Integer interpolation for calibration tables, and the reading of one attenuator option. The
 * bilinear form is built from five linear ones, so it shares their truncation, limits and handling
 * of equal keys.
 */
#include "board/b_calibration.h"

#include <limits>

#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

int32_t BCalibration::LinearInterpolate(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x) {
    // Also keeps the division below from dividing by zero.
    if (x1 == x2) return y1;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    // In 64 bits: far outside the records the product no longer fits 32.
    const int64_t dx = int64_t(x) - x1, dy = int64_t(y2) - y1, span = int64_t(x2) - x1;
    int64_t product;
    if (__builtin_mul_overflow(dx, dy, &product)) {
        // Only a result far beyond 32 bits gets here: the nearer limit.
        return ((dx < 0) != (dy < 0)) != (span < 0) ? int32_t(kMin) : int32_t(kMax);
    }
    // The fraction is cut from the step, not from y: from (0, 10) to (3, 0) at x = 1, the step -10
    // / 3 becomes -3 and y is 7.
    const int64_t y = y1 + product / span;
    return static_cast<int32_t>(y > kMax ? kMax : (y < kMin ? kMin : y));
}

int32_t BCalibration::BilinearInterpolate(int32_t x1, int32_t a11, int32_t b11, int32_t a12,
                                          int32_t b12, int32_t x2, int32_t a21, int32_t b21,
                                          int32_t a22, int32_t b22, int32_t x, int32_t a) {
    int32_t pa = LinearInterpolate(x1, a11, x2, a21, x);
    int32_t pb = LinearInterpolate(x1, b11, x2, b21, x);
    int32_t pc = LinearInterpolate(x1, a12, x2, a22, x);
    int32_t pd = LinearInterpolate(x1, b12, x2, b22, x);
    // With (pa, pb) = (5, 10), (pc, pd) = (15, 110) and a = 10, the result is 10 + 5 * 100 / 10 =
    // 60.
    return LinearInterpolate(pa, pb, pc, pd, a);
}

int32_t FixedAtten2Option(Options* options) {
    int32_t fixed = 4;
    GroupGetInt(options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr, "fixed_atten_2",
                fixed, 4);
    // For example, -3 becomes 0 and 40 becomes 31, each with a trace line; 0 to 31 pass unchanged
    // and silently.
    if (fixed < 0) {
        TraceLevelPrintf(0, "TXCAL: Reload - fixed_atten_2 invalid, forced to 0\n");
        return 0;
    }
    if (fixed > kAtten2MaxCode) {
        TraceLevelPrintf(0, "TXCAL: Reload - fixed_atten_2 %d above %d, limited to %d\n",
                         static_cast<int>(fixed), kAtten2MaxCode, kAtten2MaxCode);
        return kAtten2MaxCode;
    }
    return fixed;
}

}  // namespace Morvane

// The host time in the C library's fixed asctime form, as the validity
// reports quote it (it ends in a newline).
#pragma once

#include <ctime>

#include "foundation/core/string.h"

namespace Morvane {

inline string AsctimeGmt(time_t t) {
    struct tm broken {};
    char text[64] = "";
    if (gmtime_r(&t, &broken)) asctime_r(&broken, text);
    return string(text);
}

}  // namespace Morvane

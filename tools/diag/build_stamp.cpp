/*
 * Gives the date and time at which this source was compiled.
 */
#include "tools/diag/build_stamp.h"

namespace Morvane::Diag {

const char* BuildDateTime() { return __DATE__ " " __TIME__; }

}  // namespace Morvane::Diag

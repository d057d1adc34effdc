// The build's date and time, as the tools' usage texts end with them.
#pragma once

namespace Morvane::Diag {

// "Mmm dd yyyy hh:mm:ss" of the compiler that built the tools.
const char* BuildDateTime();

}  // namespace Morvane::Diag

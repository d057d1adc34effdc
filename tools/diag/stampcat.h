// stampcat: prints a file's modification time in seconds since 1970, for
// scripts that compare file ages.
#pragma once

#include <cstdio>

namespace Morvane::Diag {

int StampcatRun(int argc, char** argv, FILE* out, FILE* err);

}  // namespace Morvane::Diag

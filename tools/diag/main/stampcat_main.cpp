// stampcat: prints a file's modification time.
#include <cstdio>

#include "tools/diag/stampcat.h"

int main(int argc, char** argv) { return Morvane::Diag::StampcatRun(argc, argv, stdout, stderr); }

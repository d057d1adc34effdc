// dmdwrite: writes a demodulator or tuner register by address.
#include "tools/diag/dmd_tools.h"

int main(int argc, char** argv) { return Morvane::Diag::DmdwriteMain(argc, argv); }

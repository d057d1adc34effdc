// dmdread: reads demodulator and tuner registers by address.
#include "tools/diag/dmd_tools.h"

int main(int argc, char** argv) { return Morvane::Diag::DmdreadMain(argc, argv); }

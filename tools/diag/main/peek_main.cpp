// peek: reads memory or ports through /dev/rawio.
#include "tools/diag/peek_poke.h"

int main(int argc, char** argv) { return Morvane::Diag::PeekMain(argc, argv); }

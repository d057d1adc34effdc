// cpuwarden: stops a realtime process that starves normal-priority work.
#include "tools/supervision/cpu_warden.h"

int main(int argc, char** argv) { return Morvane::Supervision::CpuWardenMain(argc, argv); }

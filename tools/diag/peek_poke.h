// peek and poke: read and write memory or ports through the raw-I/O helpers,
// behind the FIPS gate.
#pragma once

#include <cstdio>
#include <string>

namespace Morvane::Diag {

std::string PeekUsage(const char* program);
std::string PokeUsage(const char* program);

// The tools after their gate, with the arguments as the gate left them; the
// exit status.
int PeekRun(int argc, char** argv, FILE* out, FILE* err);
int PokeRun(int argc, char** argv, FILE* in, FILE* out, FILE* err);

// The programs: the gate on the standard streams, then the run.
int PeekMain(int argc, char** argv);
int PokeMain(int argc, char** argv);

}  // namespace Morvane::Diag

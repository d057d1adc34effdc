// The program's software version: four numbers and the shared text built from
// them ("21.0.1.3"), which the console, the status messages and the start-up log
// report.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

namespace Morvane {

// Builds the shared version text; call once before the main work starts. False
// only when memory ran out (the text then stays as it was).
bool BuildSoftwareVersion();

// Number i (0 major, 1 minor, 2 patch, 3 build), or -1 for any other i.
int32_t GetVersionNumber(int32_t i);
int32_t GetVersionNumberCount();

// out shares the version text; the null handle when it was never built.
void GetSoftwareVersion(string& out);

// True when text reads as four numbers ("%i", so hexadecimal too) whose first
// three equal the major, minor and patch numbers; the build is not compared.
bool IsSameVersion(const char* text);

// Drops the shared text (it is also dropped at exit).
void ReleaseSoftwareVersion();

}  // namespace Morvane

namespace Morvane {

// The build's texts, fixed when the program is built and kept here beside the
// version numbers so that every report of them agrees: the label (the version
// with underscores), the type, the one-line banner, and the comment that
// "--version" and "versions_report" print.
const char* GetBuildLabel();
const char* GetBuildType();
const char* GetBuildBanner();
const char* GetBuildComment();

}  // namespace Morvane

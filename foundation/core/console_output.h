// The console's output: where ConsolePrintf writes. It lives below the
// console so that the layers can trace to it; until the console installs its
// output (and whenever it steps away) the output is stderr.
#pragma once

#include <cstdarg>

#include "foundation/core/trace.h"

// Formats the text and writes it with Write to the console output; returns the
// sink's result (-1 when the text cannot be formatted).
int ConsolePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int ConsoleVPrintf(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Installs the console output (not owned; it must outlive its use or be
// replaced first); null puts stderr back.
void SetConsoleOutput(Writable* sink);
Writable* GetConsoleOutput();

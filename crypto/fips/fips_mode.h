// The process-wide FIPS mode flag and the crypto error state.
//
// FIPS mode is decided once at start-up; many modules ask for it on every
// call to choose their behaviour. The error state goes from clear to set once
// a self-test or a continuous check fails and stays set for the life of the
// process; its text collects every reason given, one after the other.
// Everything here runs on the main thread: the flags are plain values.
#pragma once

#include "foundation/core/string.h"

class Options;
class Writable;

bool IsFipsMode();
bool IsFipsErrorState();

// The one writer of the mode flag; start-up sets it from the options.
void SetFipsMode(bool on);

// Reads [FIPS] "on" (marking the group used): the mode is on exactly for 1,
// off for anything else or a missing group. A null store changes nothing.
void LoadFipsMode(Options* options);

// "<program> <version>\n", the mode line, and the error text (no line end)
// when the error state is set.
void PrintFipsStatus(Writable* sink);

// Enters the error state and appends the reason (null appends nothing).
void SetFipsErrorState(const char* reason);
void SetFipsErrorStatef(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A counted copy of the reasons collected so far ("" before any).
Morvane::string GetFipsErrorText();

// Back to the start-up state (mode off, no error, empty text), so tests do not
// depend on each other; the program itself never leaves the error state.
void ResetFipsDefaults();

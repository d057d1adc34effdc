// The confirmation that the register and memory tools ask for before they
// reveal or change anything: in FIPS mode ([FIPS] on = 1 in the main option
// file) the operator must answer yes, unless the last argument is "cspenable".
#pragma once

#include <cstddef>
#include <cstdio>

namespace Morvane::Diag {

inline constexpr const char optionsFile[] = "/etc/morvane/talvor/talvor.opt";
inline constexpr const char CSPEnable[] = "cspenable";
inline constexpr const char warning[] =
    "WARNING: This command is for developer use only. You can check/change the value of memory. "
    "You may reveal Critical Security Parameter (CSP). Use at your own risk!!! Invalid memory "
    "will crash the program!!!Type yes to continue, no to quit.";
inline constexpr const char kNotConfirmed[] = "CSP enable is not confirmed.\n";

// The first character of text that is not white space (a line feed counts as one).
const char* RemoveLeadingSpace(const char* text, const char* end);
// The end of text with the white space before it taken off.
const char* RemoveTrailingSpace(const char* text, const char* end);

// Whether the option file text sets "on" to 1 in its [FIPS] group. The text
// need not end with a NUL.
bool ParseOptions(const char* text, size_t length);

// Whether the board is in FIPS mode, by the option file (through SysPath). An
// unreadable file that exists counts as FIPS mode.
bool IsFIPS();

// In FIPS mode: the warning on err, one word from in; true for yes or y in any case.
bool IsCSPEnabled(FILE* in, FILE* err);

// The gate as the tools open with it: drops a last "cspenable" (argc shrinks)
// and goes on, else asks where IsCSPEnabled says. False after "CSP enable is
// not confirmed." on err: the tool then ends with status 1.
bool PassFipsGate(int& argc, char** argv, FILE* in, FILE* err);

}  // namespace Morvane::Diag

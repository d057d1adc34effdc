/*
 * Holds two independent flags and one text buffer for the whole process. LoadFipsMode or
 * SetFipsMode decides the mode, while the two error setters raise the error flag and append their
 * reason. PrintFipsStatus combines both flags with the program name and version.
 */
#include "crypto/fips/fips_mode.h"

#include <cstdarg>

#include "foundation/core/program_name.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/version.h"

namespace {

bool g_fips_mode = false;
bool g_fips_error_state = false;

// Function-local, so the text is usable from any start-up code and released
// at exit.
Morvane::string& ErrorText() {
    static Morvane::string text;
    return text;
}

}  // namespace

bool IsFipsMode() { return g_fips_mode; }

bool IsFipsErrorState() { return g_fips_error_state; }

void SetFipsMode(bool on) { g_fips_mode = on; }

void LoadFipsMode(Options* options) {
    if (!options) return;
    Group* group = options->FindGroup("FIPS");
    if (!group) {
        g_fips_mode = false;
        return;
    }
    // Called for its side effect of marking the group used; the result is dropped.
    options->GetValue("FIPS", nullptr);
    int32_t on = 0;
    GroupGetInt(group, "on", &on, 0);
    // Compared with 1 rather than tested for non-zero, so on = 2 leaves the mode off.
    g_fips_mode = on == 1;
}

void PrintFipsStatus(Writable* sink) {
    if (!sink) return;
    Morvane::string version;
    Morvane::GetSoftwareVersion(version);
    sink->Printf("%s %s\n", GetProgramName(), version.c_str());
    sink->Puts(g_fips_mode ? "FIPS mode on\n" : "Not in FIPS mode\n");
    if (g_fips_error_state) sink->Printf("Error Status mode: %s", ErrorText().c_str());
}

void SetFipsErrorState(const char* reason) {
    g_fips_error_state = true;
    if (reason) ErrorText().Append(reason);
}

void SetFipsErrorStatef(const char* format, ...) {
    // Raised before the null check, so a null format still enters the error state.
    g_fips_error_state = true;
    if (!format) return;
    va_list args;
    va_start(args, format);
    ErrorText().AppendVFormat(format, args);
    va_end(args);
}

Morvane::string GetFipsErrorText() { return ErrorText(); }

void ResetFipsDefaults() {
    g_fips_mode = false;
    g_fips_error_state = false;
    ErrorText().Release();
}

/*
 * Keeps the process-wide FIPS flag, error flag and error text behind free functions. Reasons pile
 * up in one text, and only ResetFipsDefaults clears it or the error flag.
 */
#include "pki/fips/fips_mode.h"

#include <cstdarg>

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

void SetFipsErrorState(const char* reason) {
    g_fips_error_state = true;
    if (reason) ErrorText().Append(reason);
}

void SetFipsErrorStatef(const char* format, ...) {
    // Raised before the format check, so a null format still enters the error state and adds no
    // text.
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

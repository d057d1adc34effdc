#include "foundation/core/console_output.h"

#include "foundation/core/string.h"

namespace {

Writable& StderrOutput() {
    static Morvane::StderrWritable output;
    return output;
}

Writable* g_output = nullptr;

}  // namespace

void SetConsoleOutput(Writable* sink) { g_output = sink; }

Writable* GetConsoleOutput() { return g_output ? g_output : &StderrOutput(); }

int ConsoleVPrintf(const char* fmt, va_list args) {
    if (fmt == nullptr) return -1;
    Morvane::string text;
    if (!text.AppendVFormat(fmt, args)) return -1;
    return GetConsoleOutput()->Write(text.c_str(), text.Length());
}

int ConsolePrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int result = ConsoleVPrintf(fmt, args);
    va_end(args);
    return result;
}

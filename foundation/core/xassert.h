// Velquor::XAssert: the process-wide assertion hook.
//
// A failed check hands a record of itself to one replaceable handler. The
// default prints the record to standard output and aborts; the program
// installs its own before every run of the event loop. The handler is a plain
// value without a lock: it is replaced only on the main thread.
#pragma once

#include <cstdint>
#include <cstdio>

namespace Velquor::XAssert {

// One failed check. Every text may be null.
struct AssertInfo {
    const char* expression;
    const char* file;
    int32_t line;
    const char* message;  // a printf format in the formatting form of Fail
};

class AssertHandler {
  public:
    using Handler = void (*)(const AssertInfo& info);

    static Handler Get();
    // Null puts the default back.
    static void Set(Handler handler);
    // "%s(%d): Assert Failure: " when the file is given, "'%s' " with the
    // expression, the message, a newline on standard output; then the
    // standard assertion line on standard error and an abort, in every build.
    [[noreturn]] static void DefaultHandler(const AssertInfo& info);
};

void Fail(const AssertInfo& info);
// The record with message replaced by text.
void FailWithMessage(const AssertInfo& info, const char* text);

// A null message is the form above; otherwise the message is formatted with
// the arguments into at most 255 characters.
template <typename... Args>
void Fail(const AssertInfo& info, Args... args) {
    if (info.message == nullptr) {
        Fail(info);
        return;
    }
    char text[256];
    snprintf(text, sizeof(text), info.message, args...);
    FailWithMessage(info, text);
}

void Fail(const char* expression, const char* file, int32_t line);
void Fail(const char* expression, const char* file, int32_t line, const char* message);
void Fail();

}  // namespace Velquor::XAssert

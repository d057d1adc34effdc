/*
 * Routes each failed check to one process-wide handler. The Fail forms taking loose arguments pack
 * them into a record and pass it to the record form, which calls whatever handler is installed. A
 * handler that returns lets Fail return to its caller; the default one ends the process.
 */
#include "foundation/core/xassert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Velquor::XAssert {

namespace {

AssertHandler::Handler g_handler = nullptr;

}  // namespace

AssertHandler::Handler AssertHandler::Get() {
    // Filled in on first use, so a check that fails before any Set still finds a handler.
    if (g_handler == nullptr) g_handler = &AssertHandler::DefaultHandler;
    return g_handler;
}

void AssertHandler::Set(Handler handler) {
    g_handler = handler ? handler : &AssertHandler::DefaultHandler;
}

void AssertHandler::DefaultHandler(const AssertInfo& info) {
    if (info.file) printf("%s(%d): Assert Failure: ", info.file, static_cast<int>(info.line));
    if (info.expression) printf("'%s' ", info.expression);
    if (info.message) printf("%s", info.message);
    printf("\n");
    // Flushed by hand because abort need not write out buffered output.
    fflush(stdout);
    // The standard assertion line, written here rather than by assert(false),
    // which a build with NDEBUG removes: a check must never return into code
    // that cannot go on.
#ifdef __GLIBC__
    const char* program = program_invocation_short_name;
#else
    const char* program = "?";
#endif
    // The file, line and function printed here are those of this handler; the place of the failed
    // check is in the line above on standard output.
    fprintf(stderr, "%s: %s:%d: %s: Assertion `false' failed.\n", program, __FILE__, __LINE__,
            __PRETTY_FUNCTION__);
    fflush(stderr);
    abort();
}

void Fail(const AssertInfo& info) { AssertHandler::Get()(info); }

void FailWithMessage(const AssertInfo& info, const char* text) {
    // The caller's record is const and may be shared, so the text goes into a copy. The text need
    // only live until the handler returns.
    AssertInfo copy = info;
    copy.message = text;
    AssertHandler::Get()(copy);
}

void Fail(const char* expression, const char* file, int32_t line) {
    Fail(AssertInfo{expression, file, line, nullptr});
}

void Fail(const char* expression, const char* file, int32_t line, const char* message) {
    // With no further arguments the non-template overload is chosen, so a percent sign in message
    // is not interpreted.
    Fail(AssertInfo{expression, file, line, message});
}

void Fail() { Fail(AssertInfo{nullptr, nullptr, 0, nullptr}); }

}  // namespace Velquor::XAssert

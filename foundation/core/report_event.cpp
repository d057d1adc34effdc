#include "foundation/core/report_event.h"

#include <cstdio>

#include "foundation/core/nmdid.h"
#include "foundation/core/trace.h"

namespace {

void DiscardPost(uint32_t, uint32_t, uint32_t, const char*, va_list) {}

EventReportSinks g_sinks = {&TracePrintf, &DiscardPost};

}  // namespace

void SetEventReportSinks(const EventReportSinks& sinks) {
    g_sinks.console = sinks.console ? sinks.console : &TracePrintf;
    g_sinks.post = sinks.post ? sinks.post : &DiscardPost;
}

EventReportSinks GetEventReportSinks() { return g_sinks; }

void ResetEventReportDefaults() { SetEventReportSinks({nullptr, nullptr}); }

namespace {

void Report(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt,
            va_list args) {
    char text[kReportEventMaxText + 1];
    va_list again;
    va_copy(again, args);
    if (std::vsnprintf(text, sizeof(text), fmt, args) < 0) text[0] = '\0';

    // The text may hold '%': it goes out as plain text.
    g_sinks.console("%s", text);
    g_sinks.console("\r\n");

    g_sinks.post(first_code, second_code, did, fmt, again);
    va_end(again);
}

}  // namespace

void ReportEvent(uint32_t first_code, uint32_t second_code, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Report(first_code, second_code, GetLocalDid(), fmt, args);
    va_end(args);
}

void ReportEvent(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    Report(first_code, second_code, did, fmt, args);
    va_end(args);
}

// ReportEvent: an event text shown on the console and posted to the event log,
// stamped with this modem's own device id.
//
// The console and the event log live above this library; their owner installs
// them as the two sinks below. Until then the text goes to the trace output
// and nothing is posted.
#pragma once

#include <cstdarg>
#include <cstdint>

// The console writer: printf-style, as the console's own printf is.
using EventConsoleHook = int (*)(const char* fmt, ...);
// The event log: the codes, the packed device id and the format with its
// arguments, which the log formats again for its record.
using EventPostHook = void (*)(uint32_t first_code, uint32_t second_code, uint32_t did,
                               const char* fmt, va_list args);

struct EventReportSinks {
    EventConsoleHook console;
    EventPostHook post;
};

// A null field takes the default.
void SetEventReportSinks(const EventReportSinks& sinks);
EventReportSinks GetEventReportSinks();
void ResetEventReportDefaults();

// The longest text the console sees; a longer one is cut.
constexpr uint32_t kReportEventMaxText = 255;

// First codes in use: 0, 2, 4; second codes: 0, 11.
void ReportEvent(uint32_t first_code, uint32_t second_code, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The same, posted with another device's packed id: an event about a peer.
void ReportEvent(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

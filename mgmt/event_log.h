// The event log: the records of events reported on this modem, kept in the
// order posted.
//
// InstallEventReportSinks connects the foundation's ReportEvent to the console
// output and to an event log.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "foundation/core/string.h"

struct EventRecord {
    uint32_t m_first_code = 0;
    uint32_t m_second_code = 0;
    uint32_t m_did = 0;      // packed device id
    uint32_t m_time_ms = 0;  // GetTickMs when posted; wraps
    Morvane::string m_text;  // at most kMaxText characters
};

class EventLog {
  public:
    static constexpr uint32_t kMaxText = 1024;

    explicit EventLog(bool enabled = true) : m_enabled(enabled) {}

    // Stores one record when enabled; does nothing when disabled.
    void Post(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt,
              va_list args) __attribute__((format(printf, 5, 0)));
    void PostF(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    const std::vector<EventRecord>& Records() const { return m_records; }
    void Clear() { m_records.clear(); }

  private:
    bool m_enabled;
    std::vector<EventRecord> m_records;
};

// The program's one event log.
EventLog& GlobalEventLog();

// ReportEvent then writes to ConsolePrintf and posts to the log (not owned;
// null means the global one).
void InstallEventReportSinks(EventLog* log = nullptr);

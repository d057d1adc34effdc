// The event log: the records of events reported on this modem, kept in the
// order posted. Only the newest kCapacity are kept, so a modem that runs for
// months does not grow without end; the older ones are counted as dropped.
//
// InstallEventReportSinks connects the foundation's ReportEvent to the console
// output and to an event log.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>

#include "foundation/core/string.h"
#include "mgmt/console_texts.h"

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
    static constexpr uint32_t kCapacity = Console::Texts::kEventLogCapacity;

    explicit EventLog(bool enabled = true) : m_enabled(enabled) {}

    // Stores one record when enabled, dropping the oldest when full; does
    // nothing when disabled.
    void Post(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt,
              va_list args) __attribute__((format(printf, 5, 0)));
    void PostF(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt, ...)
        __attribute__((format(printf, 5, 6)));

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    const std::deque<EventRecord>& Records() const { return m_records; }
    // Records dropped to make room since the log was made or cleared.
    uint32_t Dropped() const { return m_dropped; }
    void Clear() {
        m_records.clear();
        m_dropped = 0;
    }

  private:
    bool m_enabled;
    std::deque<EventRecord> m_records;  // oldest first, at most kCapacity
    uint32_t m_dropped = 0;
};

// The program's one event log.
EventLog& GlobalEventLog();

// ReportEvent then writes to ConsolePrintf and posts to the log (not owned;
// null means the global one).
void InstallEventReportSinks(EventLog* log = nullptr);

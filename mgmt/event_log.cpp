#include "mgmt/event_log.h"

#include <cstdio>

#include "foundation/core/console_output.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"

void EventLog::Post(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt,
                    va_list args) {
    if (!m_enabled || fmt == nullptr) return;
    char text[kMaxText + 1];
    if (std::vsnprintf(text, sizeof(text), fmt, args) < 0) text[0] = '\0';
    EventRecord record;
    record.m_first_code = first_code;
    record.m_second_code = second_code;
    record.m_did = did;
    record.m_time_ms = GetTickMs();
    record.m_text = text;
    if (m_records.size() >= kCapacity) {
        m_records.pop_front();
        ++m_dropped;
    }
    m_records.push_back(record);
}

void EventLog::PostF(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt,
                     ...) {
    va_list args;
    va_start(args, fmt);
    Post(first_code, second_code, did, fmt, args);
    va_end(args);
}

EventLog& GlobalEventLog() {
    static EventLog log;
    return log;
}

namespace {

EventLog* g_report_log = nullptr;

void PostToLog(uint32_t first_code, uint32_t second_code, uint32_t did, const char* fmt,
               va_list args) {
    EventLog* log = g_report_log ? g_report_log : &GlobalEventLog();
    log->Post(first_code, second_code, did, fmt, args);
}

}  // namespace

void InstallEventReportSinks(EventLog* log) {
    g_report_log = log;
    SetEventReportSinks({&ConsolePrintf, &PostToLog});
}

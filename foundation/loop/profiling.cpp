#include "foundation/loop/profiling.h"

#include <cinttypes>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"

namespace Morvane {

namespace {

// Byte-wise order of the texts; lookups by plain C text allocate nothing.
struct NameLess {
    using is_transparent = void;
    bool operator()(const string& a, const string& b) const {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    }
    bool operator()(const string& a, const char* b) const { return std::strcmp(a.c_str(), b) < 0; }
    bool operator()(const char* a, const string& b) const { return std::strcmp(a, b.c_str()) < 0; }
};

using RecordMap = std::map<string, std::unique_ptr<Profiling::Record>, NameLess>;

// Kept apart from the map so the disabled brackets test one plain flag.
bool g_enabled = false;
uint32_t g_period_start = 0;
uint32_t g_period_end = 0;  // 0 while the period is open

// Records are owned here and freed at exit.
RecordMap& Records() {
    static RecordMap records;
    return records;
}

Profiling::Record* FindRecord(const char* name) {
    RecordMap& records = Records();
    const auto it = records.find(name);
    return it != records.end() ? it->second.get() : nullptr;
}

}  // namespace

void Profiling::Start() {
    g_enabled = true;
    Records().clear();
    g_period_start = GetTickMs();
    g_period_end = 0;
}

void Profiling::Stop() {
    g_enabled = false;
    g_period_end = GetTickMs();
}

bool Profiling::IsEnabled() { return g_enabled; }

void Profiling::Begin(const char* name) {
    if (!g_enabled || name == nullptr) return;
    const uint32_t now = GetTickMs();
    RecordMap& records = Records();
    const auto it = records.find(name);
    if (it == records.end()) {
        Record* record = new (std::nothrow) Record;
        if (record == nullptr) {
            TraceLevelPrintf(1, "START ERROR: Fail to create record for %s\n", name);
            return;
        }
        record->m_start_tick = now;
        records.emplace(string(name), std::unique_ptr<Record>(record));
        return;
    }
    Record* record = it->second.get();
    // The map holds pointers; a null one is reported, never followed.
    if (record == nullptr) {
        TraceLevelPrintf(1, "START ERROR! No record for %s\n", name);
    } else if (record->m_start_tick != 0) {
        TraceLevelPrintf(1, "START ERROR! %s start_tick = %" PRIu32 " (re-entry?)\n", name,
                         record->m_start_tick);
    } else {
        record->m_start_tick = now;
    }
}

uint32_t Profiling::End(const char* name) {
    if (!g_enabled || name == nullptr) return 0;
    const uint32_t now = GetTickMs();
    Record* record = FindRecord(name);
    if (record == nullptr) {
        TraceLevelPrintf(1, "END ERROR! No record for %s\n", name);
        return 0;
    }
    if (record->m_start_tick == 0) {
        TraceLevelPrintf(1, "END ERROR! Start tick is zero for %s\n", name);
        return 0;
    }
    const uint32_t duration = now - record->m_start_tick;
    record->m_total += duration;
    record->m_runs += 1;
    if (duration > record->m_maximum) record->m_maximum = duration;
    record->m_start_tick = 0;
    return duration;
}

void Profiling::Report(Writable* out) {
    if (out == nullptr) return;
    // "Later" through the u32 difference, so a period across the tick's wrap
    // still counts; an end of 0 is an open period.
    const uint32_t span = g_period_end - g_period_start;
    const uint32_t period = (g_period_end != 0 && int32_t(span) > 0) ? span : 0;
    if (period != 0) out->Printf("For past %" PRIu32 " [msec]\n", period);
    for (const auto& [name, record] : Records()) {
        if (record == nullptr) continue;
        out->Printf("%s: %" PRIu32 " [run] %" PRIu32 " [max msec] %" PRIu32 " [total msec] ",
                    name.c_str(), record->m_runs, record->m_maximum, record->m_total);
        if (period != 0) {
            out->Printf("%.2f%s", double(record->m_total) * 100.0 / double(period), "%");
        }
        out->Printf("\n");
    }
}

const Profiling::Record* Profiling::Find(const char* name) {
    return name != nullptr ? FindRecord(name) : nullptr;
}

int ProfilingCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    const char* arg = (argc >= 2 && argv != nullptr) ? argv[1] : nullptr;
    if (arg != nullptr && std::strcmp(arg, "on") == 0) {
        Profiling::Start();
        session->Printf("Profiling Enabled\n");
    } else if (arg != nullptr && std::strcmp(arg, "off") == 0) {
        Profiling::Stop();
        session->Printf("Profiling Disabled\n");
    } else if (arg != nullptr && std::strcmp(arg, "dump") == 0) {
        Profiling::Report(session);
    } else {
        session->Printf("Usage:\ton|off|dump");
    }
    return 0;
}

}  // namespace Morvane

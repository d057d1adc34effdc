// Morvane::Profiling: a process-wide profiler of named stretches of code on the
// millisecond tick.
//
// Code brackets a stretch with Begin and End under a name; per name the
// profiler keeps the number of runs, the longest run and the total time. Start
// opens a new measuring period with no records, Stop closes it, and the
// figures stay readable until the next Start. While profiling is off the
// brackets cost one flag test, which is why they take plain C text.
//
// A start tick of 0 means "not running": a Begin at tick 0 exactly looks to
// End as if it never began.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

class Writable;

namespace Morvane {

class Profiling {
  public:
    class Record {
      public:
        virtual ~Record() = default;

        uint32_t m_start_tick = 0;  // 0 while the stretch is not running
        uint32_t m_total = 0;       // ms
        uint32_t m_runs = 0;
        uint32_t m_maximum = 0;  // ms
    };

    // Enables profiling and begins a new period; every record is deleted.
    static void Start();
    // Disables profiling and ends the period.
    static void Stop();
    static bool IsEnabled();

    // Both log their errors at level 1 and do nothing while disabled; a null
    // name is refused quietly.
    static void Begin(const char* name);
    // The duration in ms of the stretch just ended; 0 when disabled or on error.
    static uint32_t End(const char* name);

    // The figures in name order, with each stretch's share of the period once
    // the period is closed; nothing without a sink.
    static void Report(Writable* out);

    // The record of that name, or null.
    static const Record* Find(const char* name);
};

// The console command "profiling": "on", "off" or "dump".
int ProfilingCommand(void* context, Writable* session, int argc, const char* const argv[]);
inline constexpr const char* kProfilingCommandHelp = "Profiling Utils";

}  // namespace Morvane

// Morvane::CpuPerf: the process's CPU and memory monitor.
//
// Every 10 seconds the monitor samples the kernel's processor time counters
// (/proc/stat) and, on every second tick, the memory figures (/proc/meminfo).
// The results land in process-wide values that the console, the status
// reports and load-sensitive modules read cheaply: the processor load per
// core in percent, the core count and the memory usage in percent.
//
// CpuStat holds the sampling and the arithmetic. Ratios are per mille of the
// time elapsed between two samples. A full sample also computes the per-core
// ratios (against the previous full sample, so they span 20 seconds) and reads
// the memory figures; the alternate ticks refresh the aggregate ratios only.
//
// Every board file goes through SysPath. Unreadable or malformed files leave
// the previous figures as they were. Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Writable;

namespace Morvane {

// Kernel version codes, as read from /proc/version.
enum CpuKernelVersion : int {
    kKernelUnreadable = 0,  // /proc/version empty or unreadable
    kKernel2_4_24 = 1,      // the 2.4 kernel: /proc/stat lines without iowait
    kKernel2_6_17_8 = 2,
    kKernel2_6_18 = 3,
    kKernel2_6_32 = 4,
    kKernel2_6_35 = 5,
    kKernelUnknown = 6,
};

// The code for the text of /proc/version (null or empty: kKernelUnreadable).
int CpuKernelVersionOf(const char* text);

// Five counters in the order of a /proc/stat cpu line.
struct CpuTimes {
    uint64_t m_user = 0;
    uint64_t m_nice = 0;
    uint64_t m_system = 0;
    uint64_t m_idle = 0;
    uint64_t m_iowait = 0;
};

// Per mille of the time between two samples, in the same order.
using CpuRatios = CpuTimes;

// The most loads GetStats is ever asked for (index 0 is the whole processor).
inline constexpr uint32_t kCpuLoadCapacity = 129;
inline constexpr uint32_t kCpuFigureCount = 10;
// Index of the memory usage percent among the figures.
inline constexpr uint32_t kMemoryFigure = 1;

class CpuStat {
  public:
    enum TimeIndex : int {
        kUserTime = 0,
        kSystemTime,
        kNiceTime,
        kIoWaitTime,
        kIdleTime,
        kTimeCount
    };

    // Reads the kernel version from /proc/version (through SysPath) once.
    CpuStat();
    CpuStat(const CpuStat&) = delete;
    CpuStat& operator=(const CpuStat&) = delete;

    // Samples /proc/stat and updates the ratios and their texts; with full also
    // the core ratios and the memory figures.
    void ReadStats(bool full);
    // ReadStats(full); false at once when full is false. Then fills loads[0]
    // up to loads[min(capacity - 1, cores)], the core count and the ten
    // figures. False when an output is null (core count 0 when it exists).
    bool GetStats(bool full, uint32_t capacity, uint32_t* loads, uint32_t* core_count,
                  uint32_t* figures);

    // 100 - the aggregate idle ratio / 10.
    uint32_t CurrentLoad() const;

    int m_version;
    int m_cores = 1;                  // always 1 here
    std::vector<CpuTimes> m_samples;  // cores + 1; index 0 is the aggregate line
    CpuTimes m_previous;
    std::vector<CpuTimes> m_previous_samples;  // cores + 1
    CpuRatios m_ratios;
    std::vector<CpuRatios> m_core_ratios;  // cores + 1
    Value m_time_values[kTimeCount];
    ParamSet m_times;  // "user_time", "system_time", "nice_time", "io_wait_time", "idle_time"
    uint32_t m_figures[kCpuFigureCount] = {};
    uint64_t m_free_memory = 0;  // kB, from the last MemFree line read

  private:
    void ReadMemory();
};

class CpuPerf : public Timer::Periodic {
  public:
    static constexpr uint32_t kPeriodMs = 10000;

    // Named "cpu-monitor"; no manager yet (the owner calls SetManager).
    CpuPerf();

    using Timer::Periodic::Start;
    // Starts ticking every kPeriodMs at a random phase. False without a
    // manager.
    bool Start();
    // Alternates a full sample (loads, memory) and a ratio-only one, the first
    // tick being full.
    void OnTimeout(uint32_t now) override;

    // fresh: from the current aggregate idle ratio; otherwise the published
    // load of the whole processor.
    int GetCpuLoad(bool fresh) const;
    // The peak load (whole processor, per core when there is more than one,
    // and the saved ninth figure) in the high 16 bits, the memory usage
    // percent of the last full sample in the low 16 bits. False for null.
    bool GetLoadReport(uint32_t* report) const;

    CpuStat m_stat;
};

// The one monitor of the process, built on first use.
CpuPerf& GetGlobalCpuPerf();

// Process-wide values published by the monitor.
// The loads in percent, kCpuLoadCapacity entries (index 0 the whole processor).
const uint32_t* GetPublishedCpuLoads();
uint32_t GetPublishedCpuCoreCount();
// The ninth figure and the memory usage percent of the last full sample.
uint32_t GetSavedNinthFigure();
uint32_t GetSavedMemoryPercent();
// Total memory in kB, read once from /proc/meminfo (0 until read).
uint64_t GetTotalMemoryKb();
// Back to the state at program load, for tests: loads, core count and saved
// figures 0, total memory unread, the next tick full.
void ResetCpuPerfDefaults();

// The console's "cpu" command; the context is the monitor. Any word after the
// command prints the usage. Returns 0.
inline constexpr const char kCpuCommandName[] = "cpu";
inline constexpr const char kCpuCommandHelp[] = "Show CPU utilization percentage";
int CpuCommand(void* context, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane

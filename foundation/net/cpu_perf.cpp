/*
 * Turns the kernel's cumulative processor and memory counters into percentages and publishes them
 * process-wide. A timer tick drives CpuStat, which reads a kernel file into a stack buffer, finds
 * the wanted line, parses it and takes differences against an earlier sample. Full ticks write
 * loads, core count and memory usage into one shared Published record, which the getters, the load
 * report and the console command then read without sampling again. The ticks in between refresh
 * only the aggregate ratios and their texts. The shared record has no lock, so readers and the
 * tick must stay on the same thread.
 */
#include "foundation/net/cpu_perf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// The kernel files are read in one go into a buffer of this size.
constexpr size_t kReadBufferSize = 2048;

// Values other modules read without going through the monitor object.
struct Published {
    uint32_t m_load[kCpuLoadCapacity] = {};
    uint32_t m_core_count = 0;
    uint32_t m_saved_ninth = 0;
    uint32_t m_saved_memory = 0;
    // Zero means not read yet; ReadMemory fills it once and then skips the MemTotal line.
    uint64_t m_total_memory = 0;
    // 1 makes the next tick a full sample; OnTimeout flips it after each tick.
    uint8_t m_full_toggle = 1;
};

// The function-local static is built on first call, so the values can be used whatever the
// initialisation order of other globals.
Published& Globals() {
    static Published published;
    return published;
}

const ParamDef* TimeDefs() {
    // The entries must stay in TimeIndex order, because ReadStats sets the texts by that index.
    static const ParamDef defs[CpuStat::kTimeCount] = {
        {"user_time", Value(" ")},    {"system_time", Value(" ")}, {"nice_time", Value(" ")},
        {"io_wait_time", Value(" ")}, {"idle_time", Value(" ")},
    };
    return defs;
}

// Reads at most kReadBufferSize - 1 bytes of the board file into buf,
// NUL-terminated. False when the file cannot be opened or read.
bool ReadBoardFile(const char* path, char (&buf)[kReadBufferSize]) {
    buf[0] = '\0';
    string full = SysPath(path);
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t have = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. One byte stays reserved for the terminator, and an interrupted read is
    // retried.
    while (have < kReadBufferSize - 1) {
        ssize_t n = read(fd, buf + have, kReadBufferSize - 1 - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    buf[have] = '\0';
    return true;
}

// The first line of text that starts with prefix, or null.
const char* FindLine(const char* text, const char* prefix) {
    size_t len = strlen(prefix);
    for (const char* line = text; line && *line;) {
        if (strncmp(line, prefix, len) == 0) return line;
        // Moving past the newline means a prefix is matched at line starts only; the last line
        // without a newline ends the search.
        line = strchr(line, '\n');
        if (line) ++line;
    }
    return nullptr;
}

// The absolute difference keeps a counter that steps backwards from wrapping to a huge unsigned
// value.
uint64_t Magnitude(uint64_t now, uint64_t before) {
    return now > before ? now - before : before - now;
}

// Ratios of the step from before to now, per mille; total 0 keeps them.
void UpdateRatios(const CpuTimes& now, const CpuTimes& before, CpuRatios* ratios) {
    const uint64_t user = Magnitude(now.m_user, before.m_user);
    const uint64_t nice = Magnitude(now.m_nice, before.m_nice);
    const uint64_t system = Magnitude(now.m_system, before.m_system);
    const uint64_t idle = Magnitude(now.m_idle, before.m_idle);
    const uint64_t iowait = Magnitude(now.m_iowait, before.m_iowait);
    const uint64_t total = user + nice + system + idle + iowait;
    // Two identical samples would otherwise divide by zero. Example: steps of user 150, system 50
    // and idle 800 total 1000 and give 150, 50 and 800 per mille. Division truncates, so the
    // ratios may add up to slightly less than 1000.
    if (total == 0) return;
    ratios->m_user = user * 1000 / total;
    ratios->m_nice = nice * 1000 / total;
    ratios->m_system = system * 1000 / total;
    ratios->m_idle = idle * 1000 / total;
    ratios->m_iowait = iowait * 1000 / total;
}

uint32_t LoadOf(const CpuRatios& ratios) {
    // Ratios never exceed 1000; the clamp guards a record filled by hand.
    const uint64_t idle = ratios.m_idle / 10;
    // Idle was truncated to whole percent, so the load rounds up: idle 805 per mille becomes 80
    // and the load 20. An idle ratio of 0 gives 100.
    return idle >= 100 ? 0 : static_cast<uint32_t>(100 - idle);
}

}  // namespace

int CpuKernelVersionOf(const char* text) {
    if (!text || !*text) return kKernelUnreadable;
    // First match wins, in this order.
    static const struct {
        const char* m_text;
        int m_code;
    } kVersions[] = {
        {"2.6.35", kKernel2_6_35},     {"2.6.32", kKernel2_6_32}, {"2.4.24", kKernel2_4_24},
        {"2.6.17.8", kKernel2_6_17_8}, {"2.6.18", kKernel2_6_18},
    };
    for (const auto& v : kVersions)
        if (strstr(text, v.m_text)) return v.m_code;
    TraceLevelPrintf(0,
                     "CpuStat::ReadStats: Unknown version in /proc/version may not be supported "
                     "by 'cpu' command\n");
    return kKernelUnknown;
}

// m_times is built over m_time_values, so that array must stay declared before it in the class.
CpuStat::CpuStat() : m_times(kTimeCount, m_time_values, TimeDefs()) {
    m_times.ResetToDefaults();
    char buf[kReadBufferSize];
    m_version = ReadBoardFile("/proc/version", buf) ? CpuKernelVersionOf(buf) : kKernelUnreadable;
    m_cores = 1;
    // ReadStats and GetStats index these vectors without checking their size, so a change to
    // m_cores must resize them too.
    m_samples.assign(static_cast<size_t>(m_cores) + 1, CpuTimes{});
    m_previous_samples.assign(static_cast<size_t>(m_cores) + 1, CpuTimes{});
    m_core_ratios.assign(static_cast<size_t>(m_cores) + 1, CpuRatios{});
}

void CpuStat::ReadStats(bool full) {
    if (m_cores < 1) {
        TraceLevelPrintf(0, "CpuStat::ReadStats: Cannot get CPU core numbers! *ERROR* \n");
        return;
    }
    char buf[kReadBufferSize];
    if (!ReadBoardFile("/proc/stat", buf)) return;
    // The first line starting with "cpu" is taken as the aggregate one; /proc/stat lists it ahead
    // of the numbered cores.
    const char* line = FindLine(buf, "cpu");
    if (!line) return;
    // The counters follow the word and its blank; a line that does not hold
    // them all is not a sample.
    const char* counters = line + 3;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
    // This kernel's line has no iowait, so four counters suffice and iowait stays 0. Unknown
    // versions are parsed with five.
    if (m_version == kKernel2_4_24) {
        if (sscanf(counters, "%llu %llu %llu %llu", &user, &nice, &system, &idle) != 4) return;
    } else if (sscanf(counters, "%llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                      &iowait) != 5) {
        return;
    }
    const CpuTimes now{user, nice, system, idle, iowait};
    m_samples[0] = now;

    // The ratios must be computed before m_previous is overwritten, or the difference would be
    // zero. On the first sample m_previous is all zeros, so the ratios cover the time since boot.
    UpdateRatios(now, m_previous, &m_ratios);
    m_previous = now;

    auto set_text = [this](int index, uint64_t ratio) {
        char text[48];
        // Per mille becomes percent with one decimal: 805 prints as "80.5".
        snprintf(text, sizeof text, "%u%c%u", static_cast<unsigned>(ratio / 10), '.',
                 static_cast<unsigned>(ratio % 10));
        m_times.SetValue(index, Value(text));
    };
    set_text(kUserTime, m_ratios.m_user);
    set_text(kSystemTime, m_ratios.m_system);
    set_text(kNiceTime, m_ratios.m_nice);
    set_text(kIoWaitTime, m_ratios.m_iowait);
    set_text(kIdleTime, m_ratios.m_idle);

    if (!full) return;
    // This baseline moves on full samples only, separately from m_previous, which is why these
    // ratios span the ratio-only tick as well.
    UpdateRatios(now, m_previous_samples[0], &m_core_ratios[0]);
    m_previous_samples[0] = now;
    ReadMemory();
}

void CpuStat::ReadMemory() {
    char buf[kReadBufferSize];
    if (!ReadBoardFile("/proc/meminfo", buf)) return;
    char name[64];
    unsigned long long value = 0;
    uint64_t& total = Globals().m_total_memory;
    if (total == 0) {
        const char* line = FindLine(buf, "MemTotal");
        // The width 63 leaves room for the terminator in name; the label is parsed only to reach
        // the number.
        if (line && sscanf(line, "%63s %llu", name, &value) == 2) total = value;
    }
    const char* line = FindLine(buf, "MemFree");
    if (line && sscanf(line, "%63s %llu", name, &value) == 2) m_free_memory = value;
    // Without a total there is no percentage; a free figure above the total
    // (a torn read) counts as nothing used rather than wrapping.
    if (total == 0) return;
    const uint64_t used = m_free_memory < total ? total - m_free_memory : 0;
    // With a total of 1000000 kB and 250000 kB free, used is 750000 and the figure 75.
    m_figures[kMemoryFigure] = static_cast<uint32_t>(used * 100 / total);
}

bool CpuStat::GetStats(bool full, uint32_t capacity, uint32_t* loads, uint32_t* core_count,
                       uint32_t* figures) {
    // Sampling comes before any check, so a call that returns false has still advanced the ratios.
    ReadStats(full);
    if (!full) return false;
    if (!loads || !core_count || !figures) {
        if (core_count) *core_count = 0;
        return false;
    }
    *core_count = static_cast<uint32_t>(m_cores);
    if (capacity > 0) loads[0] = LoadOf(m_core_ratios[0]);
    // The two bounds protect the caller's array and m_core_ratios, which holds m_cores + 1
    // entries.
    for (uint32_t i = 1; i < capacity && i <= static_cast<uint32_t>(m_cores); ++i)
        loads[i] = LoadOf(m_core_ratios[i]);
    // The caller's array must have room for kCpuFigureCount entries.
    memcpy(figures, m_figures, sizeof m_figures);
    return true;
}

uint32_t CpuStat::CurrentLoad() const { return LoadOf(m_ratios); }

CpuPerf::CpuPerf() : Timer::Periodic("cpu-monitor") {}

bool CpuPerf::Start() { return Timer::Periodic::Start(kPeriodMs); }

void CpuPerf::OnTimeout(uint32_t /*now*/) {
    Published& g = Globals();
    const bool full = g.m_full_toggle == 1;
    uint32_t figures[kCpuFigureCount] = {};
    // GetStats writes straight into the published loads and core count; on a ratio-only tick it
    // returns before touching them, so the last full values remain.
    m_stat.GetStats(full, kCpuLoadCapacity, g.m_load, &g.m_core_count, figures);
    if (full) {
        g.m_saved_ninth = figures[8];
        g.m_saved_memory = figures[kMemoryFigure];
    }
    g.m_full_toggle = full ? 0 : 1;
}

int CpuPerf::GetCpuLoad(bool fresh) const {
    // Neither branch samples: the fresh value dates from the latest successful sample, the
    // published one from the last full tick.
    return static_cast<int>(fresh ? m_stat.CurrentLoad() : Globals().m_load[0]);
}

bool CpuPerf::GetLoadReport(uint32_t* report) const {
    if (!report) return false;
    const Published& g = Globals();
    uint32_t peak = g.m_load[0] > g.m_saved_ninth ? g.m_load[0] : g.m_saved_ninth;
    if (g.m_core_count > 1) {
        // The index is clamped to the last array entry, so a core count of 129 or more stops at
        // 128.
        const uint32_t last =
            g.m_core_count < kCpuLoadCapacity ? g.m_core_count : kCpuLoadCapacity - 1;
        for (uint32_t i = 0; i <= last; ++i)
            if (g.m_load[i] > peak) peak = g.m_load[i];
    }
    *report = ((peak & 0xFFFFu) << 16) | (g.m_saved_memory & 0xFFFFu);
    return true;
}

CpuPerf& GetGlobalCpuPerf() {
    static CpuPerf monitor;
    return monitor;
}

// The pointer refers to the live array, so its contents change with later full ticks.
const uint32_t* GetPublishedCpuLoads() { return Globals().m_load; }
uint32_t GetPublishedCpuCoreCount() { return Globals().m_core_count; }
uint32_t GetSavedNinthFigure() { return Globals().m_saved_ninth; }
uint32_t GetSavedMemoryPercent() { return Globals().m_saved_memory; }
uint64_t GetTotalMemoryKb() { return Globals().m_total_memory; }

// Only the shared record is reset; a monitor's own samples and ratios stay as they are.
void ResetCpuPerfDefaults() { Globals() = Published{}; }

int CpuCommand(void* /*context*/, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (!session) return 0;
    // argc includes the command word itself, so anything above 1 means extra words.
    if (argc > 1) {
        session->Printf("Usage: %s\n", argv && argv[0] ? argv[0] : kCpuCommandName);
        return 0;
    }
    session->Printf("CPU Load : %" PRIu32 "%%\n", Globals().m_load[0]);
    return 0;
}

}  // namespace Morvane

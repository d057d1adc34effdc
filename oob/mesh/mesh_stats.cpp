/*
 * Counts mesh link bytes and bursts and prints them, together with the FPGA's counter files, on
 * the console. MeshOtaStats splits each received frame into data and overhead and adds both to a
 * parameter set that "ota" shows. MeshDebugStats follows a few peers in fixed slots: Enable fills
 * a slot and starts the timer, CountRx adds to it, and OnTimeout reports the figures and zeroes
 * them. The timer runs while at least one slot is taken. The "dma" and "hdlc" commands keep no
 * state and read their files afresh on each call.
 */
#include "oob/mesh/mesh_stats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "messages/mesh_debug/mesh_debug_messages.h"
#include "mgmt/nms_report.h"

namespace Morvane {

namespace {

// The rows stand in the order of the Param enum, because values are fetched by enum index; a row
// added here needs its enumerator at the same place.
const ParamDef kOtaParams[MeshOtaStats::kParamCount] = {
    {"inroute_overhead", Value(int32_t{14})},
    {"mesh_inroute_overhead", Value(int32_t{16})},
};

// The same rule with the Stat enum: CountRx increments by index, so swapped rows would show bytes
// under the wrong name.
const ParamDef kOtaStats[MeshOtaStats::kStatCount] = {
    {"rx_reliable_byte", Value(uint32_t{0})},   {"tx_reliable_byte", Value(uint32_t{0})},
    {"rx_unreliable_byte", Value(uint32_t{0})}, {"tx_unreliable_byte", Value(uint32_t{0})},
    {"rx_oob_byte", Value(uint32_t{0})},        {"tx_oob_byte", Value(uint32_t{0})},
};

constexpr char kOtaUsage[] = "ota stats|params\n";
constexpr char kInterruptFolder[] = "/proc/fpga/pci/interrupt";
constexpr char kHdlcFolder[] = "/proc/fpga/hdlc/count";
// Room for 15 bytes read and the terminator. One byte goes to the line end, so 14 digits can be
// shown.
constexpr size_t kCounterText = 16;

// A null word matches nothing.
bool Is(const char* word, const char* text) { return word && std::strcmp(word, text) == 0; }

// Base 0 takes decimal, hex and octal: "26", "0x1A" and "032" give the same address. The cast
// keeps the low 16 bits, so "65563" becomes 27. Text without a number gives 0, which the caller
// treats as invalid.
uint16_t ParseHdlc(const char* text) {
    return static_cast<uint16_t>(std::strtoul(text ? text : "", nullptr, 0));
}

}  // namespace

// Each set is built over its value array, so the arrays are declared ahead of the sets in the
// class.
MeshOtaStats::MeshOtaStats()
    : m_params(kParamCount, m_param_values, kOtaParams),
      m_stats(kStatCount, m_stat_values, kOtaStats) {
    m_params.ResetToDefaults();
    m_stats.ResetToDefaults();
}

MeshOtaStats::~MeshOtaStats() = default;

// Loads the parameters alone; the byte counters run on across a reload.
bool MeshOtaStats::Reload(Group* group) {
    m_params.Load(group);
    return true;
}

// Sorts a frame by its control byte. Top two bits clear means numbered data, counted as reliable.
// Both set, with one of three codes, means unreliable data. Other values, such as 0x80 or 0xC3,
// add overhead only.
void MeshOtaStats::CountRx(uint32_t length, uint8_t control) {
    const uint32_t overhead = static_cast<uint32_t>(m_params.GetInt(kMeshInrouteOverhead));
    // A frame shorter than the overhead carried no data bytes; the subtraction
    // must not wrap the counter.
    const uint32_t data = length > overhead ? length - overhead : 0;
    // Clears bit 0x08, so a code matches with that bit set or not: 0xC8 becomes 0xC0.
    const uint8_t unnumbered = control & 0xF7;
    if ((control & 0xC0) == 0) {
        m_stats.IncUInt(kRxReliableByte, data);
    } else if ((control & 0xC0) == 0xC0 &&
               (unnumbered == 0xC0 || unnumbered == 0xC1 || unnumbered == 0xE0)) {
        m_stats.IncUInt(kRxUnreliableByte, data);
    }
    // The full overhead is added for each frame, a short one included: 10 bytes add 16 here and 0
    // as data.
    m_stats.IncUInt(kRxOobByte, overhead);
}

int MeshOtaStats::HandleCommand(Writable* console, int argc, const char* const argv[]) {
    if (!console) return 0;
    // "stats" takes no further word; "ota stats reset" ends at the usage.
    if (argc == 2 && Is(argv[1], "stats")) return m_stats.HandleCommand(console, 0, nullptr);
    if (argc >= 2 && Is(argv[1], "params"))
        return m_params.HandleCommand(console, argc - 2, argv + 2);
    console->Printf("%s", kOtaUsage);
    return 0;
}

// The timer stays idle until Enable takes the first slot.
MeshDebugStats::MeshDebugStats() : Timer::Periodic("MeshDebugStats") {}

MeshDebugStats::~MeshDebugStats() = default;

// Slots can be empty in any position, hence the null test. Enable looks here before it adds, so an
// HDLC address has at most one record.
MeshDebugEntry* MeshDebugStats::FindEntry(uint16_t hdlc) const {
    for (const auto& slot : m_slots)
        if (slot && slot->hdlc == hdlc) return slot.get();
    return nullptr;
}

const MeshDebugEntry* MeshDebugStats::Find(uint16_t hdlc) const { return FindEntry(hdlc); }

// Returns the number of followed peers, or -1 when no record could be made. A peer followed for
// another requester still returns the count, so callers have to read error to notice it.
int MeshDebugStats::Enable(uint16_t hdlc, uint32_t requester, int& error) {
    error = kDone;
    if (const MeshDebugEntry* entry = FindEntry(hdlc)) {
        if (entry->requester != requester) error = kOtherRequester;
        return static_cast<int>(m_count);
    }
    // Comes after the look-up, so asking again for a followed peer succeeds even with both slots
    // taken.
    if (m_count >= kSlots) {
        error = kTooMany;
        TracePrintf("Error: Cannot debug more than %d remotes at a time!\n", int{kSlots});
        return -1;
    }
    for (auto& slot : m_slots) {
        if (slot) continue;
        // The nothrow form yields null when memory runs out, which leads to the kNoRecord answer
        // below instead of an exception.
        slot.reset(new (std::nothrow) MeshDebugEntry);
        if (!slot) break;
        slot->hdlc = hdlc;
        slot->requester = requester;
        ++m_count;
        // A second peer joins the period already running, so its first report can cover less than
        // 20 s.
        if (!IsActive()) StartAfter(0, kPeriodMs);
        return static_cast<int>(m_count);
    }
    error = kNoRecord;
    TracePrintf("Error: Failed to enable meshdebug on hdlc = %u\n", unsigned{hdlc});
    return -1;
}

// Address and requester must both match; otherwise nothing changes and the current count is
// returned. The console, as requester 0, thus cannot end a record of the management side this way.
int MeshDebugStats::Disable(uint16_t hdlc, uint32_t requester) {
    if (m_count == 0) return 0;
    for (auto& slot : m_slots) {
        if (!slot || slot->hdlc != hdlc || slot->requester != requester) continue;
        slot.reset();
        --m_count;
        break;
    }
    if (m_count == 0 && IsActive()) Deactivate();
    return static_cast<int>(m_count);
}

// Ignores the requester: a plain "meshdebug off" on the console also ends the management side's
// records.
int MeshDebugStats::DisableAll() {
    if (m_count == 0) return 0;
    for (auto& slot : m_slots) slot.reset();
    m_count = 0;
    if (IsActive()) Deactivate();
    return 0;
}

// An undelivered burst counts twice, as received and as dropped: three delivered and one not give
// 4 and 1. Bursts of peers nobody follows are ignored.
void MeshDebugStats::CountRx(bool delivered, uint16_t hdlc) {
    MeshDebugEntry* entry = FindEntry(hdlc);
    if (!entry) return;
    ++entry->rx_bursts;
    if (!delivered) ++entry->rx_dropped;
}

// Requester 0 gets a console row, any other a report message that carries the requester as its
// debug id. The table heading appears once, ahead of the first console row, and not at all without
// one.
void MeshDebugStats::OnTimeout(uint32_t now) {
    bool header = false;
    for (auto& slot : m_slots) {
        if (!slot) continue;
        MeshDebugEntry& entry = *slot;
        if (entry.requester != 0) {
            NmsNRDMeshDebugStatsMsg report;
            report.SetDeviceId(static_cast<int32_t>(GetLocalNMDID().GetDID()));
            report.SetDebugId(static_cast<int32_t>(entry.requester));
            report.SetTick(now);
            report.SetTxAttempts(entry.tx_attempts);
            report.SetTxBursts(entry.tx_bursts);
            report.SetRxBursts(entry.rx_bursts);
            report.SetRxDropped(entry.rx_dropped);
            SendNrdReport(report);
        } else {
            if (!header) {
                ConsolePrintf("\nMeshDebugStats:\n\t%5s\t%-15s %-15s %-15s %-15s\n", "HDLC",
                              "Tx Attempts", "Tx Bursts", "Rx Bursts", "Rx Dropped");
                header = true;
            }
            ConsolePrintf("\t%5d\t%-15lu %-15lu %-15lu %-15lu\n", int{entry.hdlc},
                          static_cast<unsigned long>(entry.tx_attempts),
                          static_cast<unsigned long>(entry.tx_bursts),
                          static_cast<unsigned long>(entry.rx_bursts),
                          static_cast<unsigned long>(entry.rx_dropped));
        }
        // Zeroed on both paths, so each report covers the time since the last tick and not a
        // running total.
        entry.tx_attempts = entry.tx_bursts = entry.rx_bursts = entry.rx_dropped = 0;
    }
}

int MeshDebugStats::HandleCommand(Writable* console, int argc, const char* const argv[]) {
    if (!console) return -1;
    if (argc == 1 && Is(argv[0], "off")) return DisableAll();
    if (argc == 2 && (Is(argv[0], "on") || Is(argv[0], "off"))) {
        const uint16_t hdlc = ParseHdlc(argv[1]);
        if (hdlc != 0 && Is(argv[0], "on")) {
            int error = kDone;
            // Of the failures, only the other requester is named on this console; Enable itself
            // traces the others.
            const int count = Enable(hdlc, 0, error);
            if (error == kOtherRequester)
                console->Printf("Mesh debug of hdlc %u is already enabled by the NMS\n",
                                unsigned{hdlc});
            return count;
        }
        // An address of 0, from "on 0" or "off x", skips both branches and gets the error followed
        // by the usage.
        if (hdlc != 0) return Disable(hdlc, 0);
        console->Printf("Error: Invalid hdlc!\n");
    }
    console->Printf("%s", kMeshDebugUsage);
    return -1;
}

bool ReadFpgaCounter(char* buffer, size_t size, const char* name, const char* folder) {
    if (!buffer || size == 0) return false;
    // Set before the open, so a caller that ignores the result still has a string to print.
    buffer[0] = '\0';
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", folder, name);
    const int fd = ::open(SysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One byte is held back for the terminator.
    const ssize_t n = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (n > 0) {
        // Overwrites the last byte read, taken to be the line end: "1234\n" reads 5 bytes and
        // leaves "1234". A text longer than the buffer loses a digit here instead.
        buffer[n - 1] = '\0';
    } else {
        // A failed read ends here as well as an empty file.
        std::snprintf(buffer, size, "???");
    }
    return true;
}

bool ReadFpgaCounter(char* buffer, size_t size, const char* name) {
    return ReadFpgaCounter(buffer, size, name, kInterruptFolder);
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// Reads the counters of one block and prints them through its format.
template <size_t N>
void PrintCounters(Writable* console, const char* folder, const char* format,
                   const char* const (&names)[N]) {
    char values[N][kCounterText];
    // The result can be ignored, because a file that cannot be opened leaves "" and prints as a
    // blank column.
    for (size_t i = 0; i < N; ++i) ReadFpgaCounter(values[i], kCounterText, names[i], folder);
    // The format needs one %s per name. The compiler does not check this, as the warning is off
    // here, and other counts of names stop at the static_assert.
    if constexpr (N == 1) {
        console->Printf(format, values[0]);
    } else if constexpr (N == 3) {
        console->Printf(format, values[0], values[1], values[2]);
    } else if constexpr (N == 5) {
        console->Printf(format, values[0], values[1], values[2], values[3], values[4]);
    } else {
        static_assert(N == 6);
        console->Printf(format, values[0], values[1], values[2], values[3], values[4], values[5]);
    }
}

#pragma GCC diagnostic pop

}  // namespace

int DmaStatsCommand(Writable* console, int argc, const char* const argv[]) {
    if (!console) return 0;
    if (argc < 2 || !Is(argv[1], "stats")) {
        console->Printf("USAGE: %s stats\r\n", argc > 0 && argv[0] ? argv[0] : "");
        return 0;
    }
    const char* f = kInterruptFolder;
    PrintCounters(console, f,
                  "\nDMA: TX Stats:\n  Bursts (data):\t%9s\n  Bursts (btp):\t\t%9s\n  Frames "
                  "(sof):\t\t%9s\n",
                  {"tx-bd-irq", "tx-btp-bd-irq", "tx-pre-sof"});
    PrintCounters(console, f, "\nDMA: RX1 Stats:\n  Bursts:\t\t%9s\n", {"rx1-buffer-rcvd"});
    PrintCounters(console, f, "\nDMA: RX2 Stats:\n  Bursts:\t\t%9s\n", {"rx2-buffer-rcvd"});
    PrintCounters(console, f, "\nDMA: Fast Path Stats:\n  BD Overrun:\t\t%9s\n",
                  {"fp-rx-bd-overrun"});
    PrintCounters(console, f, "\nDMA: Misc Stats:\n  Pointing Ticks:\t%9s\n", {"pointing-ticks"});
    PrintCounters(console, f,
                  "\nDMA: TX Errors:\n  BD (data):\t\t%9s\n  BD (btp):\t\t%9s\n  FIFO "
                  "Full:\t\t%9s\n  SYNC Word:\t\t%9s\n  HDLC:\t\t\t%9s\n",
                  {"tx-bd-err-irq", "tx-btp-bd-err-irq", "tx-dma-fifo-full", "tx-dma-sync-err",
                   "tx-hdlc-err"});
    PrintCounters(console, f,
                  "\nDMA: RX1 Error:\n  BD Overrun:\t\t%9s\n  FIFO Overrun:\t\t%9s\n  FIFO "
                  "Underrun:\t%9s\n",
                  {"rx1-bd-overrun", "rx1-fifo-overrun", "rx1-fifo-underrun"});
    PrintCounters(console, f,
                  "\nDMA: RX2 Error:\n  BD Overrun:\t\t%9s\n  FIFO Overrun:\t\t%9s\n  FIFO "
                  "Underrun:\t%9s\n",
                  {"rx2-bd-overrun", "rx2-fifo-overrun", "rx2-fifo-underrun"});
    return 0;
}

int HdlcStatsCommand(Writable* console, int argc, const char* const argv[]) {
    if (!console) return 0;
    if (argc < 2 || !Is(argv[1], "stats")) {
        console->Printf("USAGE: %s stats\r\n", argc > 0 && argv[0] ? argv[0] : "");
        return 0;
    }
    // Clears the CRC counter alone, before the table is printed, so the same command already shows
    // the new value. If the file cannot be opened, the table is printed all the same.
    if (argc > 2 && Is(argv[2], "reset")) {
        const Morvane::string path = SysPath("/proc/fpga/hdlc/count/crc-error");
        // Truncated and with its line end, so that a plain file of a simulated
        // root reads back as the driver's counter does.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) {
            char zero[24];
            const int n = std::snprintf(zero, sizeof zero, "%lu\n", 0ul);
            (void)!::write(fd, zero, static_cast<size_t>(n));
            ::close(fd);
        }
    }
    // The names must follow the order of the labels in the format, since values are matched to
    // them by position.
    PrintCounters(
        console, kHdlcFolder,
        "HDLC Stats:\n  hdlc-crc-errors:\t%5s\n  hdlc-octet-errors:\t%5s\n  "
        "hdlc-match-count:\t%5s\n  hdlc-mismatch-count:\t%5s\n  hdlc-pkt-count:\t%5s\n "
        " hdlc-length-errors:\t%5s\n",
        {"crc-error", "octet-error", "match", "mismatch", "packet-count", "max-length-error"});
    return 0;
}

}  // namespace Morvane

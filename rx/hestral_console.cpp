// The console pages of the receive soft processor: "rx/hestral" (the
// statistics, or "reset" of the counters), "rx/hestraldiag" (nothing) and the
// debug dump of every field, "rx/hestralregs".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board/proc_entry.h"
#include "dbenums/modcod_enums.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "mgmt/console_command.h"
#include "rx/hestral_ctrl.h"

namespace Morvane {

namespace {

constexpr const char* kDumpPath = "/tmp/procNamesDump.txt";

int StatsTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<HestralCtrl*>(context)->HandleStatsCommand(*out, argc, argv);
    return 0;
}

int NothingTrampoline(void*, Writable*, int, const char* const*) { return 0; }

int DumpTrampoline(void* context, Writable* out, int argc, const char* const*) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<HestralCtrl*>(context)->DumpFieldNames(*out);
    return 0;
}

void Row(Writable& out, const char* tag, const char* label, uint32_t value) {
    out.Printf(" %-7s %-20s %-10d\n", tag, label, static_cast<int>(value));
}

void TextRow(Writable& out, const char* tag, const char* label, const char* text) {
    out.Printf(" %-7s %-20s %-10s\n", tag, label, text);
}

void HexRow(Writable& out, const char* tag, const char* label, uint32_t value) {
    out.Printf(" %-7s %-20s 0x%-8X\n", tag, label, value);
}

// A field that reads 0 shows its default.
void ConfigRow(Writable& out, const char* tag, const char* label, uint32_t value, uint32_t fallback,
               bool hex) {
    const char* how = value ? "default override" : "default";
    uint32_t shown = value ? value : fallback;
    if (hex)
        out.Printf(" %-7s %-20s 0x%-8X %-10s\n", tag, label, shown, how);
    else
        out.Printf(" %-7s %-20s %-10d %-10s\n", tag, label, static_cast<int>(shown), how);
}

const char* ModcodName(uint32_t index) {
    return DbEnum<EDvbs2Modcod>::NameOf(static_cast<EDvbs2Modcod>(index));
}

// Opens the dump for writing as this process's own regular file: a link or
// another kind of file planted at the fixed path is refused, not followed.
int OpenDump(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool HestralCtrl::RegisterCommands() {
    bool first = (m_id & 0x30) != 0x30;
    bool ok = ConsoleRegisterCommand(0xEFFFFFFE, &StatsTrampoline, this,
                                     first ? "rx/hestral" : "rx2/hestral",
                                     first ? "Rx Hestral" : "Rx2 Hestral", false);
    ok = ConsoleRegisterCommand(
             0xEFFFFFFE, &NothingTrampoline, this, first ? "rx/hestraldiag" : "rx2/hestraldiag",
             first ? "Rx Hestral Diagnostic" : "Rx2 Hestral Diagnostic", false) &&
         ok;
    ok = ConsoleRegisterCommand(0xEFFFFFFE, &DumpTrampoline, this,
                                first ? "rx/hestralregs" : "rx2/hestralregs",
                                "Rx Hestral Proc entries debug", true) &&
         ok;
    return ok;
}

void HestralCtrl::HandleStatsCommand(Writable& out, int argc, const char* const argv[]) {
    if (!m_config) return;
    BbFrameStats bb;
    DovkStats dovk;
    NcrStats ncr;
    m_config->GetBbFrameStats(bb);
    m_config->GetDovkStats(dovk);
    m_config->GetNcrStats(ncr);
    if (argc == 2 && std::strcmp(argv[1], "reset") == 0) {
        ResetStatistics();
        return;
    }
    bool first = (m_id & 0x30) != 0x30;
    HestralConfig& c = *m_config;
    out.Printf("\nR%s hestral stats:\n", first ? "x" : "x2");
    out.Printf("-- Hestral -- \r\n");
    uint32_t scratch = c.GetField(kHfScratch);
    TextRow(out, "[info]", "State", scratch != c.GetField(kHfScratch) ? "running" : "halted");
    TextRow(out, "", "Matches FPGA",
            c.GetField(kHfFpgaSysId) == c.GetField(kHfImageSysId) ? "yes" : "no");
    Row(out, "[conf]", "DID", c.GetDid());

    out.Printf("\n-- BBframe --\r\n");
    Row(out, "[info]", "Bytes", bb.Bytes());
    Row(out, "", "Good BBFrame", bb.Good());
    Row(out, "[warn]", "Missing", bb.Missing());
    Row(out, "", "Dropped", bb.Dropped());
    Row(out, "[errs]", "Total errs", bb.TotalErrors());
    Row(out, "", "Bad modcod", bb.BadModcod());
    Row(out, "", "Bad length", bb.BadLength());

    out.Printf("\n         %-12s %-12s %-12s %-12s %-12s %-12s\n", "ModCod", "Good BBFrame",
               "Bytes", "CRC8", "CRC32", "TYPE");
    out.Printf(
        "         -----------------------------------------------------------------------\n");
    uint32_t top = IndexOfTopBit(m_allowed_modcods);
    // A mask of 0 gives 28, which names no MODCOD: no row is marked then.
    const char* top_name = top < kHestralModcodCount ? ModcodName(top) : nullptr;
    for (uint32_t n = 0; n < kHestralModcodCount; ++n) {
        ModcodCounters counters;
        c.ReadModcodStats(n, counters);
        if (counters.IsZero()) continue;
        const char* name = ModcodName(n);
        out.Printf("         %-12s %-12lu %-12lu %-12d %-12d %-12d", name,
                   static_cast<unsigned long>(counters.Good()),
                   static_cast<unsigned long>(counters.Bytes()), static_cast<int>(counters.Crc8()),
                   static_cast<int>(counters.Crc32()), static_cast<int>(counters.Type()));
        if (top_name && std::strcmp(name, top_name) == 0)
            out.Printf(first ? "<---Remote Maximum MODCOD(LNB limit)\n"
                             : "<---Second Demod Maximum MODCOD(LNB limit)\n");
        else
            out.Printf("\n");
    }

    const uint32_t* d = dovk.m_words;
    out.Printf("\n-- DOVK -- \r\n");
    Row(out, "[info]", "Bytes", d[0]);
    out.Printf(" %-7s %-20s %-10d         U:%d/%d   S:%d/%d   M:%d/%d   E:%d/%d\r\n", "      ",
               "Packets", static_cast<int>(d[2]), static_cast<int>(d[19]), static_cast<int>(d[15]),
               static_cast<int>(d[20]), static_cast<int>(d[16]), static_cast<int>(d[21]),
               static_cast<int>(d[17]), static_cast<int>(d[22]), static_cast<int>(d[18]));
    Row(out, "", "Macropackets", d[28]);
    Row(out, "", "ACC packets", d[29]);
    Row(out, "", "DCC packets", d[30]);
    Row(out, "", "CHAFF packets", d[31]);
    Row(out, "[errs]", "Bad cc", d[6]);
    Row(out, "", "Bad sel", d[5]);
    Row(out, "", "Bad crc32", d[3]);
    Row(out, "", "Bad length", d[10]);
    Row(out, "", "Unknown type", 0);
    if (d[24] == 102)
        HexRow(out, "[conf]", "Hdlc filter", d[25]);
    else
        TextRow(out, "[conf]", "Hdlc filter",
                d[24] == 119 ? "Promiscuous mode" : "Bad configuration");

    const uint32_t* r = ncr.m_words;
    static const char* const kStates[] = {"initializing", "acquiring", "locked"};
    out.Printf("\n-- NCR --\r\n");
    TextRow(out, "[info]", "State", r[4] < 3 ? kStates[r[4]] : "unknown");
    HexRow(out, "", "DAC", r[2]);
    Row(out, "", "Adjust", r[5]);
    Row(out, "", "Num rx", r[3]);
    Row(out, "[warn]", "Init", r[7]);
    Row(out, "", "Lock lost", r[6]);
    Row(out, "", "Dac out range", r[13]);
    Row(out, "", "Small diffs", r[11] + r[12]);
    Row(out, "", "Large diffs", r[10]);
    Row(out, "", "Rmt cur<prev", r[8]);
    Row(out, "", "Hub cur<prev", r[9]);
    ConfigRow(out, "[conf]", "DAC midpoint", c.GetField(kHfNcrDac), 0x8000, true);
    ConfigRow(out, "", "Watchdog (sec)", c.GetField(kHfNcrLockLossTimeout), 5, false);
    ConfigRow(out, "", "Criteria (ticks)", c.GetField(kHfNcrMTicks), 10, false);
    ConfigRow(out, "", "Criteria (frames)", c.GetField(kHfNcrNFrames), 32, false);
    uint32_t bypass = c.GetField(kHfDisableNcr);
    out.Printf(" %-7s %-20s %-10s %-10s\n", "", "Bypass NCR", bypass ? "yes" : "no",
               bypass ? "default override" : "default");

    out.Printf("\n-- MCFP --\r\n");
    Row(out, "[info]", "Packets for any", c.GetMcastTotalCount());
    Row(out, "", "Packets for me", c.GetMcastRmtCount());
    HexRow(out, "[conf]", "Base address", c.GetMcastBase());
    HexRow(out, "", "Channels enabled", c.GetMcastEnable());

    out.Printf("\n-- MCFP-Enc --\r\n");
    Row(out, "[info]", "Status", c.GetField(kHfMcfpStatus));
    Row(out, "", "Num rx", c.GetField(kHfMcfpDec));
    Row(out, "", "Num ok", c.GetField(kHfMcfpDecOk));
    Row(out, "[warn]", "Num errors", c.GetField(kHfMcfpDecErr));
    Row(out, "", "Num invalid keys", c.GetField(kHfMcfpInvalidKey));
    Row(out, "", "Num dropped", c.GetField(kHfMcfpDropped));
    Row(out, "[conf]", "Talvor ready", c.GetField(kHfMcfpReady));

    out.Printf("\n-- PCI --\r\n");
    TextRow(out, "[conf]", "BTP Q", c.GetField(kHfBtpRxPrio) ? "enabled" : "disabled");
    TextRow(out, "", "MCFP Q", c.GetField(kHfMcastSelect) ? "enabled" : "disabled");
}

void HestralCtrl::DumpFieldNames(Writable& out) {
    if (!m_config || !m_config->Table()) return;
    string board_path = SysPath(kDumpPath);
    int fd = OpenDump(board_path.c_str());
    FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (fd >= 0 && !file) ::close(fd);
    ProcEntry* table = m_config->Table();
    for (uint32_t row = 0; row < kHestralFieldCount; ++row) {
        const char* name = table[row].Name();
        bool read = false;
        if (file) {
            uint32_t value = 0;
            read = table[row].Get(m_config->GetProcDir(row), value);
        }
        char line[128];
        std::snprintf(line, sizeof line, "%-10d%-50sread result:%s\n", static_cast<int>(row),
                      name ? name : "", read ? "Success" : "FAILED");
        if (file) std::fputs(line, file);
        out.Printf("%s", line);
    }
    if (file) {
        std::fclose(file);
        out.Printf("\nResults have been written to file: %s\n", kDumpPath);
    }
}

}  // namespace Morvane

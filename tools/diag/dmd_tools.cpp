/*
 * Reads and writes chip registers by hexadecimal address through one file per register. The Main
 * functions pass the gate first, then build one list from the two tables and hand it to the Run
 * functions, which parse the arguments, find the address in the list and open the register's file.
 * Because the list and the output streams are parameters, the Run functions also work on other
 * tables. The list's order matters, since a read with a count walks it entry by entry.
 */
#include "tools/diag/dmd_tools.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/sys_path.h"
#include "tools/diag/build_stamp.h"
#include "tools/diag/fips_gate.h"

namespace Morvane::Diag {

namespace {

// Addresses below this belong to the tuner, the rest to the demodulator; RegisterFile chooses the
// folder by it.
constexpr uint32_t kFirstDemodulatorAddress = 0xF100;

// The format must hold exactly one %s and end with an open parenthesis, which is closed here after
// the build's date and time.
std::string Usage(const char* format, const char* program) {
    char text[512];
    snprintf(text, sizeof text, format, program);
    return std::string(text) + BuildDateTime() + ")\n";
}

// A hexadecimal text (0x allowed) taken modulo 65536; false when it is no such number.
bool ParseAddress(const char* text, uint32_t& address) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    // Rejects an empty text and also a bare "0x", whose prefix has just been skipped.
    if (*text == '\0') return false;
    uint32_t value = 0;
    for (; *text; ++text) {
        const char c = *text;
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        // Masking at each digit keeps the last four digits and prevents overflow however long the
        // text is: "1f100" gives 0xf100.
        value = ((value << 4) | digit) & 0xFFFFu;
    }
    address = value;
    return true;
}

bool ParseCount(const char* text, long& count) {
    char* end = nullptr;
    errno = 0;
    count = strtol(text, &end, 10);
    // The whole text must be a number: "2x" fails on the leftover character, an empty text on end
    // == text. errno is cleared beforehand because strtol sets it on overflow but does not reset
    // it. A sign is accepted, so negative counts get through.
    return end != text && *end == '\0' && errno != ERANGE;
}

// The first entry of the address, or the list's end.
std::vector<RegAddr>::const_iterator Find(const std::vector<RegAddr>& list, uint32_t address) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->m_address == address) return it;
    return list.end();
}

}  // namespace

std::vector<RegAddr> BuildRegAddr(const RegisterEntry* stb6100, const RegisterEntry* stv0900) {
    std::vector<RegAddr> list;
    for (const RegisterEntry* entry = stb6100; entry->m_name; ++entry)
        list.push_back({entry->m_name, entry->m_id});
    // Entries with an id above 0xFFFE are skipped, not treated as the end of the table. The list
    // keeps pointers to the names, so the tables must outlive it.
    for (const RegisterEntry* entry = stv0900; entry->m_name; ++entry)
        if (entry->m_id <= 0xFFFE) list.push_back({entry->m_name, entry->m_id});
    return list;
}

// The entry's name may contain a subfolder: 0xf100, named sys/RSTV0900_MID, becomes
// /proc/st/stv0900/sys/RSTV0900_MID.
std::string RegisterFile(const RegAddr& entry) {
    return std::string(entry.m_address < kFirstDemodulatorAddress ? "/proc/st/stb6100/"
                                                                  : "/proc/st/stv0900/") +
           entry.m_name;
}

// On failure ok is only ever set to false, so a caller can share one flag, starting as true, over
// several reads. 0xFF is also a valid register value, so only the flag tells a failure apart.
uint32_t dmdreadGet(const char* path, FILE* err, bool* ok) {
    FILE* file = fopen(SysPath(path).c_str(), "r");
    if (file == nullptr) {
        fprintf(err, "dmdread: error.  invalid address [%s]\n", path);
        *ok = false;
        return 0xFF;
    }
    unsigned long value = 0;
    const int read = fscanf(file, "%lu", &value);
    fclose(file);
    if (read != 1) {
        fprintf(err, "dmdread: error.  no number in [%s]\n", path);
        *ok = false;
        return 0xFF;
    }
    // A larger number is cut, not refused: 300 comes back as 44.
    return static_cast<uint32_t>(value & 0xFF);
}

bool dmdwritePut(const char* path, unsigned long value, FILE* err) {
    FILE* file = fopen(SysPath(path).c_str(), "w");
    if (file == nullptr) {
        fprintf(err, "dmdwrite: error.  invalid address [%s]\n", path);
        return false;
    }
    const bool written = fprintf(file, "%lu", value) > 0;
    // Buffered text may reach the file only at fclose, so a refused write can first show there.
    // fclose stands first in the condition so that the file is closed even when fprintf failed.
    if (fclose(file) != 0 || !written) {
        fprintf(err, "dmdwrite: error.  could not write [%s]\n", path);
        return false;
    }
    return true;
}

std::string DmdreadUsage(const char* program) {
    return Usage("Usage: %s <address> [#] [cspenable]\n\n\t(", program);
}

std::string DmdwriteUsage(const char* program) {
    return Usage("Usage: %s <address> <value> [cspenable]\n\n\t(", program);
}

int DmdreadRun(int argc, char** argv, const std::vector<RegAddr>& list, FILE* out, FILE* err) {
    uint32_t address = 0;
    long count = 1;
    if (argc < 2 || !ParseAddress(argv[1], address) || (argc > 2 && !ParseCount(argv[2], count))) {
        fputs(DmdreadUsage(argv[0]).c_str(), err);
        return 1;
    }
    // Needed before front(), which is undefined on an empty list.
    if (list.empty()) return 1;
    // The lowest and the highest address: the chip's table puts CFR22 to
    // CFR20 after TSTRES0, so its last entry need not be its highest.
    uint32_t first = list.front().m_address;
    uint32_t last = first;
    for (const RegAddr& entry : list) {
        first = std::min(first, entry.m_address);
        last = std::max(last, entry.m_address);
    }
    // Tells an address outside the tables from a gap between their entries, which the search below
    // reports separately.
    if (address < first || address > last) {
        fprintf(err, "dmdread: error.  Address out of range min[0x%x] addr[0x%x] max[0x%x]\n",
                first, address, last);
        return 1;
    }
    auto it = Find(list, address);
    if (it == list.end()) {
        fprintf(err, "dmdread: ERROR: address [0x%x] does not exist\n", address);
        return 0;
    }
    bool ok = true;
    // The first entry is printed whatever the count, so 0 or a negative count still reads one
    // register. A count beyond the end of the list stops at its last entry.
    for (long i = 0; it != list.end() && (i == 0 || i < count); ++i, ++it) {
        // A failed read does not end the walk: its line shows 0xff, the remaining registers are
        // still read, and the exit status becomes 1.
        const uint32_t value = dmdreadGet(RegisterFile(*it).c_str(), err, &ok);
        fprintf(out, "0x%x: 0x%x\n", it->m_address, value);
    }
    return ok ? 0 : 1;
}

int DmdwriteRun(int argc, char** argv, const std::vector<RegAddr>& list, FILE* out, FILE* err) {
    uint32_t address = 0;
    uint32_t value = 0;
    if (argc < 3 || !ParseAddress(argv[1], address)) {
        fputs(DmdwriteUsage(argv[0]).c_str(), err);
        return 1;
    }
    // The value's low 8 bits, which its last two digits hold.
    if (!ParseAddress(argv[2], value)) {
        fputs(DmdwriteUsage(argv[0]).c_str(), err);
        return 1;
    }
    // "1ff" becomes 0xff, which dmdwritePut stores as the decimal text 255.
    value &= 0xFF;
    auto it = Find(list, address);
    if (it == list.end()) return 0;
    const bool written = dmdwritePut(RegisterFile(*it).c_str(), value, err);
    fprintf(out, "0x%x setto 0x%x\n", address, value);
    return written ? 0 : 1;
}

int DmdreadMain(int argc, char** argv) {
    // The gate stands before the argument checks, so a refusal exits with 1 before a register file
    // is opened.
    if (!PassFipsGate(argc, argv, stdin, stderr)) return 1;
    return DmdreadRun(argc, argv, BuildRegAddr(stb6100_addr_entries, stv0900_addr_entries), stdout,
                      stderr);
}

int DmdwriteMain(int argc, char** argv) {
    if (!PassFipsGate(argc, argv, stdin, stderr)) return 1;
    // The list is a temporary that lives until DmdwriteRun returns, which covers the iterator used
    // inside it.
    return DmdwriteRun(argc, argv, BuildRegAddr(stb6100_addr_entries, stv0900_addr_entries), stdout,
                       stderr);
}

}  // namespace Morvane::Diag

/*
 * Works out the lock readings afresh from the reset field and the outbound switch file at each
 * read, so the chip holds no lock state and a change in either file shows in the next read. Owns
 * picks the paths, and Read relies on that choice, giving 1 or 0 for a name it does not know.
 * Writes reach the field file, yet reading an owned field still gives the computed value.
 */
#include "rx/sim_soft_demod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/core/sys_path.h"
#include "platform/sim/sim_board.h"
#include "rx/yltra_rx_config.h"

namespace Morvane {

namespace {

constexpr const char* kNcrLock = "/proc/fpga/pcibrd/ncr-lock";
constexpr const char* kPlSyncStatus = "plSyncStatus";
// The comma inside the first string is part of the name: Owns compares with strcmp, so a path
// without it is not matched.
const char* const kLockFields[] = {"globalStat/plFrameInSync,", "globalStat/xgcInRange",
                                   "globalStat/bgcInRange", "globalStat/strInLock"};

// The name of a field of the demodulator's directory; null for any other path.
const char* DemodName(const char* path) {
    const size_t length = std::strlen(YltraRxConfig::kDir);
    if (!path || std::strncmp(path, YltraRxConfig::kDir, length) != 0) return nullptr;
    return path + length;
}

// A missing file, or text that does not start with a number, counts as on; a number other than 1
// counts as off.
bool OutboundOn() {
    const std::string board = std::string(Sim::kSimOutboundDir) + "rx1";
    FILE* file = std::fopen(SysPath(board.c_str()).c_str(), "re");
    if (!file) return true;
    char text[16] = {};
    size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    return end == text || value == 1;
}

}  // namespace

bool SimSoftDemodChip::Locked() const {
    // A failed read of the reset field counts as in reset, so there is no lock.
    const std::string reset = std::string(YltraRxConfig::kDir) + "globalCrtl/swReset";
    uint32_t value = 1;
    return FieldFiles().Read(reset.c_str(), 10, value) && value == 0 && OutboundOn();
}

bool SimSoftDemodChip::Owns(const char* path) const {
    if (!path) return false;
    if (std::strcmp(path, kNcrLock) == 0) return true;
    const char* name = DemodName(path);
    if (!name) return false;
    if (std::strcmp(name, kPlSyncStatus) == 0) return true;
    for (const char* field : kLockFields)
        if (std::strcmp(name, field) == 0) return true;
    return false;
}

bool SimSoftDemodChip::Read(const char* path, int, uint32_t& out) {
    const bool locked = Locked();
    const char* name = DemodName(path);
    if (name && std::strcmp(name, kPlSyncStatus) == 0)
        out = locked ? kSyncedState : 0;
    else
        out = locked ? 1 : 0;
    return true;
}

bool SimSoftDemodChip::Write(const char* path, uint32_t value) {
    return FieldFiles().Write(path, value);
}

void AddSimulatedSoftDemod() {
    static SimSoftDemodChip chip;
    // Later calls return early, which keeps the chip from being added twice.
    static bool added = false;
    if (added) return;
    added = true;
    SimulatedBoardChips().AddChip(&chip);
}

}  // namespace Morvane

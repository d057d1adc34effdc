/*
 * Answers reads of two control fields with a gain kept in separate files, and hands other reads
 * and each write to the field files unchanged. PathOf links a control path to its gain file by a
 * shared index, so both tables must keep the same order.
 */
#include "rx/sim_stv6111.h"

#include <cstring>
#include <string>

namespace Morvane {

namespace {

constexpr const char* kControl[] = {"/proc/stv6111/rx1/RSTV6111_CTRL3",
                                    "/proc/stv6111/rx2/RSTV6111_CTRL3"};
constexpr const char* kGain[] = {"/var/lib/simboard/tuner/rx1/rf_gain",
                                 "/var/lib/simboard/tuner/rx2/rf_gain"};

int PathOf(const char* path) {
    for (int i = 0; i < 2; ++i)
        if (path && std::strcmp(path, kControl[i]) == 0) return i;
    return -1;
}

}  // namespace

bool SimStv6111Chip::Owns(const char* path) const { return PathOf(path) >= 0; }

bool SimStv6111Chip::Read(const char* path, int base, uint32_t& out) {
    int index = PathOf(path);
    uint32_t gain = 0;
    // An unlisted path, or a gain file that cannot be read, falls back to the field's own file in
    // the caller's base.
    if (index < 0 || !FieldFiles().Read(kGain[index], 10, gain))
        return FieldFiles().Read(path, base, out);
    // Five bits are kept: a gain file holding 37 answers 5.
    out = gain & 0x1F;
    return true;
}

bool SimStv6111Chip::Write(const char* path, uint32_t value) {
    return FieldFiles().Write(path, value);
}

void AddSimulatedStv6111() {
    static SimStv6111Chip chip;
    static bool added = false;
    if (added) return;
    added = true;
    SimulatedBoardChips().AddChip(&chip);
}

}  // namespace Morvane

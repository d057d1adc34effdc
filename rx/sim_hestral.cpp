/*
 * Answers reads of two counter fields under three directories by adding one to the stored number
 * and saving it back, so the count lives in the field file and not in the chip object. Read relies
 * on Owns having accepted the path, since DirOf hands it straight to strncmp. A write goes through
 * to the file and so sets the number from which later reads count on.
 */
#include "rx/sim_hestral.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/core/sys_path.h"
#include "platform/sim/sim_board.h"

namespace Morvane {

namespace {

constexpr const char* kDirs[] = {"/proc/fpga/dvbs2/demod/", "/proc/fpga/dvbs2/rx1/",
                                 "/proc/fpga/dvbs2/rx2/"};
constexpr const char* kScratch = "hestral/stats/scratch";
constexpr const char* kPackets = "hestral/stats/bb/pktsrx";

// The directory the path starts with, or null.
const char* DirOf(const char* path) {
    for (const char* dir : kDirs)
        if (std::strncmp(path, dir, std::strlen(dir)) == 0) return dir;
    return nullptr;
}

bool Is(const char* path, const char* dir, const char* name) {
    return std::strcmp(path + std::strlen(dir), name) == 0;
}

// A missing or empty programming file counts as no image; a single byte is enough.
bool ImageLoaded() {
    FILE* file = std::fopen(SysPath(Sim::kSimNiosProg).c_str(), "re");
    if (!file) return false;
    bool some = std::fgetc(file) != EOF;
    std::fclose(file);
    return some;
}

// A reset field that cannot be read counts as still in reset.
bool Running(const char* dir) {
    uint32_t reset = 1;
    std::string field = std::string(dir) + "hestral/swReset";
    return FieldFiles().Read(field.c_str(), 10, reset) && reset == 0 && ImageLoaded();
}

// The demod directory holds no "/rx2/" and so shares the rx1 switch. A switch that cannot be read
// counts as on.
bool OutboundOn(const char* dir) {
    std::string name = std::strstr(dir, "/rx2/") ? "rx2" : "rx1";
    uint32_t on = 1;
    std::string path = std::string(Sim::kSimOutboundDir) + name;
    if (!FieldFiles().Read(path.c_str(), 10, on)) return true;
    return on == 1;
}

}  // namespace

bool SimHestralChip::Owns(const char* path) const {
    const char* dir = path ? DirOf(path) : nullptr;
    return dir && (Is(path, dir, kScratch) || Is(path, dir, kPackets));
}

bool SimHestralChip::Read(const char* path, int base, uint32_t& out) {
    const char* dir = DirOf(path);
    uint32_t value = 0;
    if (!FieldFiles().Read(path, base, value)) return false;
    // The scratch word needs only the running processor, the packet count also the outbound. With
    // 41 stored, a growing read saves and returns 42; otherwise it returns 41.
    bool grows = dir && Running(dir) && (Is(path, dir, kScratch) || OutboundOn(dir));
    if (grows) {
        ++value;
        FieldFiles().Write(path, value);
    }
    out = value;
    return true;
}

bool SimHestralChip::Write(const char* path, uint32_t value) {
    return FieldFiles().Write(path, value);
}

void AddSimulatedHestral() {
    static SimHestralChip chip;
    SimulatedBoardChips().AddChip(&chip);
}

}  // namespace Morvane

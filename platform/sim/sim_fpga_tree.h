// The fpga module's /proc/fpga tree as a simulated root holds it: the list
// that the module itself made when it was loaded at build time (kernel/fpga/
// tree), so a root can have no file there that the module lacks.
#pragma once

#include <cstddef>

namespace Morvane::Sim {

struct ModuleFpgaFile {
    const char* m_path;  // board path, "/proc/fpga/..."
    unsigned m_mode;     // 0444 read-only, 0220 write-only, 0664 both
    unsigned m_configs;  // bit i: the tree of FpgaTree::Configs()[i] holds it
};

// Every file of the module's trees, in the order the module made them.
const ModuleFpgaFile* ModuleFpgaTree(size_t* count);
// The file at that board path, or null.
const ModuleFpgaFile* FindModuleFpgaFile(const char* path);

}  // namespace Morvane::Sim

/*
 * Hands out a table built from an include as a pointer and a count, and finds an entry by scanning
 * for an exact path match.
 */
#include "platform/sim/sim_fpga_tree.h"

#include <cstring>
#include <iterator>

namespace Morvane::Sim {

namespace {

const ModuleFpgaFile kTree[] = {
#include "fpga_proc_tree.inc"
};

}  // namespace

const ModuleFpgaFile* ModuleFpgaTree(size_t* count) {
    *count = std::size(kTree);
    return kTree;
}

const ModuleFpgaFile* FindModuleFpgaFile(const char* path) {
    for (const ModuleFpgaFile& file : kTree)
        if (std::strcmp(file.m_path, path) == 0) return &file;
    return nullptr;
}

}  // namespace Morvane::Sim

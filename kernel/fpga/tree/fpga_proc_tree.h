// The fpga module's /proc/fpga tree as the module itself makes it: the module
// loaded on the kernel-API layer's user-space backend, over a simulated PCI
// FPGA so that the attach's and the probe's files are there too, every file
// listed with its permission bits, and the module unloaded again. What the
// programs open there, and what a simulated root holds there, is checked
// against this list or made from it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Morvane::FpgaTree {

// One file, by board path ("/proc/fpga/bert/errors").
struct ProcFile {
    std::string m_path;
    unsigned m_mode;  // 0444, 0220 or 0664
};

// The module's configurations whose trees the programs meet: its parameters
// by name, and the board's upstream mode that runs on each (1 SCPC, 2 TDMA).
struct Config {
    const char* m_name;
    unsigned m_upstream_mode;
    std::vector<std::pair<std::string, int>> m_params;
};
const std::vector<Config>& Configs();

// The files of the module loaded with the parameters, in the order made; false
// with a reason when the module does not load or leaves something behind.
// Resets the kernel-API layer first.
bool ListTree(const std::vector<std::pair<std::string, int>>& params, std::vector<ProcFile>* files,
              std::string* error);

}  // namespace Morvane::FpgaTree

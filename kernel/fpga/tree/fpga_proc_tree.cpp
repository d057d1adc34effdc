#include "kernel/fpga/tree/fpga_proc_tree.h"

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

extern "C" {
extern const struct kapi_module kapi_module_fpga;
}

namespace Morvane::FpgaTree {

namespace {

void Walk(const std::string& dir, std::vector<ProcFile>* files) {
    std::vector<Kapi::ProcNode> nodes;
    if (!Kapi::ProcList(dir, &nodes)) return;
    for (const Kapi::ProcNode& node : nodes) {
        const std::string path = dir + "/" + node.name;
        if (node.directory)
            Walk(path, files);
        else
            files->push_back({"/proc/" + path, node.mode});
    }
}

}  // namespace

const std::vector<Config>& Configs() {
    // modem_type 1 is the TDMA configuration of the PCI path, any other the
    // SCPC one; the platform type has no effect, the upstream mode parameter
    // stays on the PCI path that every board family's program runs on.
    static const std::vector<Config> configs = {
        {"scpc", 1, {{"modem_type", 0}}},
        {"tdma", 2, {{"modem_type", 1}}},
    };
    return configs;
}

bool ListTree(const std::vector<std::pair<std::string, int>>& params, std::vector<ProcFile>* files,
              std::string* error) {
    files->clear();
    Kapi::Reset();
    {
        Kapi::PciFpga fpga;
        if (Kapi::Load(kapi_module_fpga, params) != 0) {
            *error = "the fpga module does not load";
            return false;
        }
        Walk("fpga", files);
        Kapi::Unload(kapi_module_fpga);
    }
    const std::vector<std::string> left = Kapi::Leftovers();
    if (!left.empty()) {
        *error = "the fpga module left " + left.front() + " behind";
        return false;
    }
    return true;
}

}  // namespace Morvane::FpgaTree

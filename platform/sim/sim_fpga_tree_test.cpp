// A simulated root's /proc/fpga tree against the fpga module itself: the list
// the roots are made from is the one the module makes when loaded, and the
// module's own board adds nothing to it.
#include "platform/sim/sim_fpga_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/fpga/tree/fpga_proc_tree.h"
#include "platform/sim/sim_board.h"

namespace {

using Morvane::FpgaTree::Configs;
using Morvane::FpgaTree::ListTree;
using Morvane::FpgaTree::ProcFile;

TEST(SimFpgaTreeTest, TheRootsListIsTheLoadedModulesTree) {
    size_t count = 0;
    const Morvane::Sim::ModuleFpgaFile* tree = Morvane::Sim::ModuleFpgaTree(&count);
    for (size_t i = 0; i < Configs().size(); ++i) {
        SCOPED_TRACE(Configs()[i].m_name);
        std::vector<ProcFile> live;
        std::string error;
        ASSERT_TRUE(ListTree(Configs()[i].m_params, &live, &error)) << error;
        std::map<std::string, unsigned> listed;
        for (size_t n = 0; n < count; ++n)
            if (tree[n].m_configs & (1u << i)) listed[tree[n].m_path] = tree[n].m_mode;
        std::map<std::string, unsigned> loaded;
        for (const ProcFile& file : live) loaded[file.m_path] = file.m_mode;
        EXPECT_EQ(listed, loaded);
    }
    // The directories the module makes at load, at the PCI attach and at
    // the probe are all there.
    for (const char* path : {"/proc/fpga/image_type", "/proc/fpga/bert/errors",
                             "/proc/fpga/atdma/tx/general-status/fs-count", "/proc/fpga/pci/status",
                             "/proc/fpga/pci/interrupt/tx-bd-irq",
                             "/proc/fpga/pci/brd-ctrl/ext-pwr-det", "/proc/fpga/ap/period"}) {
        EXPECT_NE(Morvane::Sim::FindModuleFpgaFile(path), nullptr) << path;
    }
}

// The module's board holds the module's whole tree there and nothing else:
// a device area that gives a value to a file the module lacks fails here.
TEST(SimFpgaTreeTest, TheModulesBoardHoldsTheTreeAndNothingElse) {
    size_t count = 0;
    const Morvane::Sim::ModuleFpgaFile* tree = Morvane::Sim::ModuleFpgaTree(&count);
    std::map<std::string, bool> paths;
    for (const auto& file : Morvane::Sim::FilesOf(Morvane::Sim::kModuleBoardModel, 1))
        paths[file.m_path] = true;
    for (size_t n = 0; n < count; ++n) EXPECT_TRUE(paths.count(tree[n].m_path)) << tree[n].m_path;
    EXPECT_EQ(Morvane::Sim::BoardOwnFpgaFiles(Morvane::Sim::kModuleBoardModel),
              std::vector<std::string>{});
}

}  // namespace

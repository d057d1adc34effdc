// The /proc/fpga files of a simulated root against the fpga module's own
// tree: each one the program reads or writes there must be one the module
// makes, or stand below with the reason it does not.
extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/kernel/kapi_user.h"
#include "platform/sim/sim_board.h"

namespace Kapi = Morvane::Kapi;

namespace {

bool Under(const std::string& path, const char* dir) { return path.rfind(dir, 0) == 0; }

// Why a file of the root has no file of the module.
std::string NotInTheModule(const std::string& path) {
    // The receive and transmit counters the program shows: the module's
    // registers give no such files.
    static const std::set<std::string> counters = [] {
        std::set<std::string> names;
        for (const char* dir : {"rx1", "rx2", "btp-rx1", "btp-rx2"}) {
            for (const char* name : {"received-cnt", "overrun-cnt", "mcast-received-cnt",
                                     "mcast-overrun-cnt", "dma-pkt-err-cnt", "dma-write-err-cnt",
                                     "fifo-write-err-cnt", "fifo-read-err-cnt"})
                names.insert(std::string("fpga/pci/") + dir + "/" + name);
        }
        for (const char* name : {"tx/bd-cnt", "tx/bd-err-cnt", "tx/hdlc-err", "tx/frame-sync-cnt",
                                 "btp/buf-valid-err", "btp/page_switch-err", "btp/fifo-full-err"})
            names.insert(std::string("fpga/pci/") + name);
        return names;
    }();
    if (counters.count(path)) return "counter";
    // The DDS's transmit phase word in TDMA, a board driver's directory.
    if (path == "fpga/tdma/tx/sym-dds-phase") return "board driver";
    return "";
}

TEST(SimFpgaTreeTest, EveryFieldOfAKelvraRootIsAModuleFile) {
    Kapi::Reset();
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    // The PCI registers appear with the attach.
    ASSERT_EQ(pci_proc_create(), 0);
    int matched = 0;
    for (const Morvane::Sim::SimFile& file : Morvane::Sim::FilesOf(133, 1)) {
        if (!Under(file.m_path, "/proc/fpga/")) continue;
        const std::string path = file.m_path.substr(std::string("/proc/").size());
        SCOPED_TRACE(path);
        if (Kapi::ProcExists(path)) {
            ++matched;
            EXPECT_TRUE(NotInTheModule(path).empty());
            continue;
        }
        EXPECT_FALSE(NotInTheModule(path).empty());
    }
    // hdlc/ram/addr0..7 and clear, pci/btp/missed-cnt and sync-msg-word-offset, the receive soft
    // processor's fields and the NCR lock under dvbs2/rx1, under brd-ctrl the
    // SSRAM test's, the board monitor's, the receive controller's and the
    // transmit attenuators, the transmit register table's fields of each
    // upstream mode and of brd-ctrl, pci/control, pci/btp/expected-seq-num,
    // the IQ corrections' six under brd-ctrl, the fast path's cipher fields
    // under dvbs2/rx1, the pointing aid's three, the image type, the
    // frequency-locked loop's nine under brd-ctrl with the demodulator lock's
    // two under scpc/rx1, and pci/btp/sync-msg-word-offset, the DDS's phase
    // word under scpc/tx and the MAX2150's port under brd-ctrl.
    EXPECT_EQ(matched, 248);
    pci_proc_remove();
    Kapi::Unload(kapi_module_fpga);
    EXPECT_TRUE(Kapi::Leftovers().empty());
}

}  // namespace

// What the programs open under /proc/fpga against the fpga module's own tree.
// The paths come from the code itself: each board family's modem controller
// is built as talvor builds it, in each upstream mode, and every device is
// sent every event code (a zeroed record), so each handler runs its register
// table's reads and writes once; the FPGA drivers print their statistics.
// A field port notes each path with its access. On the board whose layout the
// module has, each path must be a file of the module, loaded for that mode,
// with a mode that allows the access; the Yltra and Vorna boards' FPGA trees
// are their own, so there each path must be a file of the family's root.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/board_devices.h"
#include "board/board_test_support.h"
#include "board/burst_event_intf.h"
#include "board/field_port.h"
#include "board/mdm_ctrl.h"
#include "board/tx_chain.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "kernel/fpga/tree/fpga_proc_tree.h"
#include "platform/sim/sim_board.h"
#include "rx/rx_chain.h"
#include "rx/rx_device.h"
#include "tx/carrier/carrier_group_intf.h"
#include "tx/carrier/tx_chain_install.h"

namespace Morvane {
namespace {

constexpr unsigned kRead = 1;
constexpr unsigned kWrite = 2;
using Accesses = std::map<std::string, unsigned>;

// Notes every field the code reaches; reads answer 0 and writes succeed, so
// no handler takes another way for a missing file.
class NotingPort : public FieldPort {
  public:
    bool Read(const char* path, int, uint32_t& out) override {
        m_seen[path] |= kRead;
        out = 0;
        return true;
    }
    bool Write(const char* path, uint32_t) override {
        m_seen[path] |= kWrite;
        return true;
    }
    bool WriteRaw(const char* path, const void*, size_t) override {
        m_seen[path] |= kWrite;
        return true;
    }
    int ReadRaw(const char* path, void*, size_t) override {
        m_seen[path] |= kRead;
        return 0;
    }
    Accesses m_seen;
};

// Ends of every event code the board's table declares.
constexpr uint32_t kLastEventCode = 1200;

Accesses ProgramPaths(const Sim::BoardModel& model, unsigned upstream_mode) {
    Testing::TempSysRoot root;
    Testing::RecordedWaits waits;
    std::string error;
    EXPECT_TRUE(Sim::CreateRoot(root.Dir(), model.m_number, 0x51234, &error)) << error;
    Testing::FixedBoardQueries queries(model.m_family, model.m_number);
    SetBoardQueries(&queries);
    InstallBoardDevices();
    InstallRxChain();
    InstallTxChain();
    NotingPort port;
    SetFieldPort(&port);
    Options options;
    options.SetValue("OPTIONS_FILE", "upstream_product_mode",
                     upstream_mode == 1 ? "morvane_scpc" : "morvane_tdma");
    MdmCtrl* mdm = model.m_family == 1   ? CreateYltraMdmCtrl(&options)
                   : model.m_family == 4 ? CreateKelvraMdmCtrl(&options)
                                         : CreateVornaMdmCtrl(&options);
    EXPECT_NE(mdm, nullptr);
    if (mdm && mdm->Init()) {
        BoardCtrl* board = mdm->Board();
        // Aligned as any record the handlers cast it to.
        alignas(std::max_align_t) static unsigned char record[65536];
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id) {
            Device* device = board->GetDevice(id);
            if (!device) continue;
            for (uint32_t code = 1; code <= kLastEventCode; ++code) {
                std::memset(record, 0, sizeof record);
                device->HandleEvent(code, record);
            }
        }
    }
    Testing::RecordingWritable out;
    RxFPGADriver().PrintStatistics(&out);
    for (bool btp : {false, true}) TxFPGADriver(1).PrintStatistics(&out, btp);
    if (mdm) mdm->Release();
    SetFieldPort(nullptr);
    // Back to the process's state at load: a later test that builds a stack
    // without the chains must not find their creators or the carrier group
    // that the sweep made and reloaded.
    BoardCtrl::ResetDeviceCreatorsForTest();
    SetTxChain(nullptr);
    SetBurstEventCreator(nullptr);
    for (uint32_t family : {1u, 4u, 6u}) RxDevice::SetFamilySlot(family, nullptr, nullptr);
    CarrierGroupIntf::ResetForTest();
    SetBoardQueries(nullptr);
    Accesses fpga;
    for (const auto& [path, access] : port.m_seen)
        if (path.rfind("/proc/fpga/", 0) == 0) fpga[path] = access;
    return fpga;
}

std::string Access(unsigned access) {
    return std::string(access & kRead ? "read" : "") + (access == (kRead | kWrite) ? "+" : "") +
           (access & kWrite ? "write" : "");
}

// Paths the Kelvra programs open that the module has no file for, with why
// that is sound: each one must still be opened, or it goes from here.
const std::map<std::string, std::string>& KnownAbsent() {
    static const std::map<std::string, std::string> absent = [] {
        std::map<std::string, std::string> paths;
        const char* why = "a counter of the drivers' statistics, printed as 0 where no file is";
        for (const char* dir : {"rx1", "rx2"})
            for (const char* name :
                 {"received-cnt", "overrun-cnt", "mcast-received-cnt", "mcast-overrun-cnt",
                  "dma-pkt-err-cnt", "fifo-write-err-cnt", "fifo-read-err-cnt"})
                paths[std::string("/proc/fpga/pci/") + dir + "/" + name] = why;
        for (const char* name :
             {"btp-rx1/received-cnt", "btp-rx1/overrun-cnt", "btp-rx2/received-cnt",
              "btp-rx2/overrun-cnt", "tx/bd-cnt", "tx/bd-err-cnt", "tx/hdlc-err",
              "tx/frame-sync-cnt", "btp/buf-valid-err", "btp/page_switch-err", "btp/fifo-full-err"})
            paths[std::string("/proc/fpga/pci/") + name] = why;
        // The transmit table's mute goes to the primary directory in every
        // mode; in SCPC that is scpc/tx/, whose registers hold no mute.
        paths["/proc/fpga/scpc/tx/genctrl/tx-mute"] =
            "the transmit table's mute in SCPC mode, a write that fails unreported";
        return paths;
    }();
    return absent;
}

TEST(FpgaTreeAgreement, EveryPathTheProgramsOpenIsThere) {
    std::set<std::string> absent_used;
    for (const FpgaTree::Config& config : FpgaTree::Configs()) {
        std::vector<FpgaTree::ProcFile> files;
        std::string error;
        ASSERT_TRUE(FpgaTree::ListTree(config.m_params, &files, &error)) << error;
        std::map<std::string, unsigned> tree;
        for (const auto& file : files) tree[file.m_path] = file.m_mode;
        for (const Sim::BoardModel& model : Sim::Models()) {
            SCOPED_TRACE(std::string(model.m_name) + ", " + config.m_name);
            const Accesses paths = ProgramPaths(model, config.m_upstream_mode);
            EXPECT_GT(paths.size(), 50u) << "the sweep reached the register tables";
            std::set<std::string> root;
            for (const auto& file : Sim::FilesOf(model.m_number, 1)) root.insert(file.m_path);
            for (const auto& [path, access] : paths) {
                if (model.m_number != Sim::kModuleBoardModel) {
                    EXPECT_TRUE(root.count(path)) << Access(access) << " " << path;
                    continue;
                }
                auto found = tree.find(path);
                if (found == tree.end()) {
                    if (KnownAbsent().count(path)) {
                        absent_used.insert(path);
                        continue;
                    }
                    ADD_FAILURE() << Access(access) << " " << path << ": no file of the module";
                    continue;
                }
                const unsigned mode = found->second;
                EXPECT_TRUE(!(access & kRead) || (mode & 0444)) << "reads write-only " << path;
                EXPECT_TRUE(!(access & kWrite) || (mode & 0222)) << "writes read-only " << path;
            }
        }
    }
    for (const auto& [path, why] : KnownAbsent())
        EXPECT_TRUE(absent_used.count(path)) << path << " (" << why << ") is opened no more";
}

}  // namespace
}  // namespace Morvane

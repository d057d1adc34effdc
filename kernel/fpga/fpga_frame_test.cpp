extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

// Source lines and the build stamp vary; the rest of the log is compared
// whole. " (123): " becomes " (N): ", the stamp after "<6>fpga: " DATE unless
// the line is the exit's.
std::string Normalised(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(at, end - at);
        at = end;
        const size_t open = line.find(" (");
        const size_t close = open == std::string::npos ? open : line.find("): ", open);
        if (close != std::string::npos && close > open + 2 &&
            line.find_first_not_of("0123456789", open + 2) == close)
            line = line.substr(0, open) + " (N)" + line.substr(close + 1);
        const std::string stamp = "<6>fpga: ";
        if (line.rfind(stamp, 0) == 0 && line != stamp + "Exit\n" &&
            line.size() == stamp.size() + 21)
            line = stamp + "DATE\n";
        out += line;
    }
    return out;
}

const std::vector<std::string> kNothing;

class FpgaFrameTest : public ::testing::Test {
  protected:
    void SetUp() override { Kapi::Reset(); }
};

TEST_F(FpgaFrameTest, LoadsWithItsDefaultsAndUnloadsToNothing) {
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    EXPECT_EQ(Normalised(Kapi::Log()), "<6>fpga: DATE\n");
    EXPECT_EQ(Kapi::ChrdevMajor("fpga"), 233);
    EXPECT_EQ(Kapi::Param(kapi_module_fpga, "rx_mtu"), 1536);
    EXPECT_EQ(Kapi::Param(kapi_module_fpga, "tx_mtu"), 1536);
    EXPECT_EQ(Kapi::WindowSize(KELVRA_TX_BASE), 4096u);
    EXPECT_EQ(Kapi::WindowSize(KELVRA_RX1_BASE), 16384u);
    EXPECT_EQ(Kapi::WindowSize(KELVRA_RX2_BASE), 4096u);
    EXPECT_EQ(Kapi::WindowSize(KELVRA_BRD_CTRL_BASE), 4096u);
    EXPECT_EQ(Kapi::WindowSize(KELVRA_PROG_BASE), 409600u);
    // The PCI path: the system record carries the PCI hooks.
    EXPECT_NE(fpga_system_rec->pci_scan, nullptr);
    EXPECT_NE(fpga_system_rec->pci_probe, nullptr);
    EXPECT_NE(fpga_system_rec->pci_drop, nullptr);
    EXPECT_TRUE(Kapi::ProcExists("fpga/bert/config/en"));

    Kapi::ClearLog();
    Kapi::Unload(kapi_module_fpga);
    EXPECT_EQ(Kapi::Log(), "<6>fpga: Exit\n");
    EXPECT_EQ(Kapi::Leftovers(), kNothing);
    EXPECT_EQ(fpga_platform_rec, nullptr);
}

TEST_F(FpgaFrameTest, ParametersChooseMajorPathAndSizes) {
    // Major 0: the kernel's choice, used from then on, at unload too.
    ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"major", 0}, {"rx_mtu", 9000}}), 0);
    const int major = Kapi::ChrdevMajor("fpga");
    EXPECT_GT(major, 0);
    EXPECT_NE(major, 233);
    EXPECT_EQ(Kapi::Param(kapi_module_fpga, "major"), major);
    EXPECT_EQ(Kapi::Param(kapi_module_fpga, "rx_mtu"), 9000);
    EXPECT_EQ(Kapi::Param(kapi_module_fpga, "tx_mtu"), 1536);
    Kapi::Unload(kapi_module_fpga);
    EXPECT_EQ(Kapi::Leftovers(), kNothing);

    // Each load starts from the defaults again.
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    EXPECT_EQ(Kapi::ChrdevMajor("fpga"), 233);
    EXPECT_EQ(Kapi::Param(kapi_module_fpga, "rx_mtu"), 1536);
    Kapi::Unload(kapi_module_fpga);

    struct Case {
        int upstream_mode;
        bool mcd;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true},
                         Case{4, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.upstream_mode);
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"upstream_mode", c.upstream_mode},
                                                {"modem_type", 1},
                                                {"platform_type", 7}}),
                  0);
        EXPECT_EQ(g_upstream_mode, c.upstream_mode);
        EXPECT_EQ(mod_type, 1);
        EXPECT_EQ(plat_type, 7);
        EXPECT_EQ(fpga_is_mcd_path(), c.mcd);
        EXPECT_EQ(fpga_system_rec->pci_scan == nullptr, c.mcd);
        EXPECT_EQ(fpga_system_rec->pci_probe == nullptr, c.mcd);
        EXPECT_EQ(fpga_system_rec->pci_drop == nullptr, c.mcd);
        // Windows and tree are the same either way.
        EXPECT_NE(Kapi::Window(KELVRA_RX1_BASE), nullptr);
        EXPECT_TRUE(Kapi::ProcExists("fpga/scpc/rx1/doorbell"));
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::Leftovers(), kNothing);
    }
    EXPECT_EQ(Kapi::Load(kapi_module_fpga, {{"no_such", 1}}), -EINVAL);
}

// A failure at each counted call of the load: its text, its result, and
// nothing left registered.
TEST_F(FpgaFrameTest, EveryFailedStepIsUndone) {
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    const std::vector<std::string> calls = Kapi::CountedCalls();
    Kapi::Unload(kapi_module_fpga);
    Kapi::Reset();

    const std::string kKmalloc = "kmalloc";
    struct Case {
        std::string call;  // the first counted call of that label
        int skip;          // of the same label, so many more first
        int result;
        std::string log;
    };
    const std::string io_failed = "<3>fpga: common_io_init failed\n";
    const std::string board_failed = "<3>fpga: platform_io_init_func failed\n";
    const Case cases[] = {
        {kKmalloc, 0, -1, "<3>fpga_init (N): failed to allocate platform memory\n"},
        {kKmalloc, 1, -1, "<3>fpga_init (N): failed to allocate system memory\n"},
        {"request_mem_region 0x52000000", 0, -1,
         "<3>platform_common_io_init (N): Failed to remap TX BASE\n" + io_failed},
        {"ioremap 0x52000000", 0, -1,
         "<3>platform_common_io_init (N): Failed to remap TX BASE\n" + io_failed},
        {"request_mem_region 0x52001000", 0, -1,
         "<3>platform_common_io_init (N): Failed to remap RX1 BASE\n" + io_failed},
        {"ioremap 0x52001000", 0, -1,
         "<3>platform_common_io_init (N): Failed to remap RX1 BASE\n" + io_failed},
        {"request_mem_region 0x52008000", 0, -1,
         "<3>platform_common_io_init (N): Failed to remap RX2 BASE\n" + io_failed},
        {"ioremap 0x52008000", 0, -1,
         "<3>platform_common_io_init (N): Failed to remap RX2 BASE\n" + io_failed},
        {"request_mem_region 0x5200c000", 0, -1, board_failed},
        {"ioremap 0x5200c000", 0, -1, board_failed},
        {"request_mem_region 0x52100000", 0, -1, board_failed},
        {"ioremap 0x52100000", 0, -1, board_failed},
        {"register_chrdev fpga", 0, -EBUSY, "<3>fpga: can't get major 233\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + " " + std::to_string(c.skip));
        int index = -1;
        for (int i = 0, seen = 0; i < static_cast<int>(calls.size()); ++i) {
            if (calls[i].rfind(c.call, 0) == 0 && seen++ == c.skip) {
                index = i;
                break;
            }
        }
        ASSERT_GE(index, 0);
        Kapi::Reset();
        Kapi::FailCall(index + 1);
        EXPECT_EQ(Kapi::Load(kapi_module_fpga), c.result);
        EXPECT_EQ(Normalised(Kapi::Log()), c.log);
        EXPECT_EQ(Kapi::Leftovers(), kNothing);
        EXPECT_EQ(fpga_platform_rec, nullptr);
    }
}

TEST_F(FpgaFrameTest, RegionsHeldByOthersAndTakenMajorsFailTheLoad) {
    Kapi::ClaimRegion(0x52001100, 16, "other");
    EXPECT_EQ(Kapi::Load(kapi_module_fpga), -1);
    EXPECT_EQ(Normalised(Kapi::Log()),
              "<3>fpga: check region failed for 0x52001000\n"
              "<3>platform_common_io_init (N): Failed to remap RX1 BASE\n"
              "<3>fpga: common_io_init failed\n");
    EXPECT_EQ(Kapi::Leftovers(), kNothing);

    Kapi::Reset();
    ASSERT_EQ(kapi_register_chrdev(233, "other", nullptr), 0);
    EXPECT_EQ(Kapi::Load(kapi_module_fpga), -EBUSY);
    EXPECT_EQ(Kapi::Log(), "<3>fpga: can't get major 233\n");
    ASSERT_EQ(kapi_unregister_chrdev(233, "other"), 0);
    EXPECT_EQ(Kapi::Leftovers(), kNothing);
}

// A /proc entry that cannot be made leaves its table short but the module
// loaded; the unload still removes everything.
TEST_F(FpgaFrameTest, AFailedEntryStopsOnlyItsTable) {
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    const std::vector<std::string> calls = Kapi::CountedCalls();
    Kapi::Unload(kapi_module_fpga);
    Kapi::Reset();
    const auto at = std::find(calls.begin(), calls.end(), "proc fpga/atdma/tx/general-control");
    ASSERT_NE(at, calls.end());
    Kapi::FailCall(static_cast<int>(at - calls.begin()) + 1);
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    EXPECT_EQ(Normalised(Kapi::Log()),
              "<3>\natdma_proc_tx_create failed: general-control/burst-enable\n"
              "<6>fpga: DATE\n");
    EXPECT_TRUE(Kapi::ProcExists("fpga/atdma/tx/general-status/superburst-count"));
    EXPECT_FALSE(Kapi::ProcExists("fpga/atdma/tx/genctrl"));
    EXPECT_TRUE(Kapi::ProcExists("fpga/scpc/tx/mod-status/wdtout"));
    Kapi::Unload(kapi_module_fpga);
    EXPECT_EQ(Kapi::Leftovers(), kNothing);
}

// Inside the processor's PCI window an address is claimed but not mapped:
// it is used as a bus address.
TEST_F(FpgaFrameTest, WindowsInThePciWindowAreBusAddresses) {
    struct Case {
        uint32_t physical;
        bool mapped;
    };
    for (const Case c : {Case{0x47fff000, true}, Case{0x48000000, false}, Case{0x4bfff000, false},
                         Case{0x4c000000, true}}) {
        SCOPED_TRACE(c.physical);
        Kapi::Reset();
        kapi_iomem window = {nullptr, 0};
        ASSERT_EQ(common_ioremap(c.physical, 0x1000, &window, "fpga"), 0);
        EXPECT_EQ(kapi_iomem_is_mapped(window), c.mapped);
        EXPECT_EQ(window.bus, c.mapped ? 0u : c.physical);
        EXPECT_EQ(Kapi::Window(c.physical) != nullptr, c.mapped);
        EXPECT_EQ(kapi_check_mem_region(c.physical, 0x1000), -EBUSY);
        common_iounmap(c.physical, window, 0x1000);
        EXPECT_EQ(Kapi::Leftovers(), kNothing);
    }
}

TEST_F(FpgaFrameTest, PciAttachSetsTheBurstLengths) {
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    base_pci_pointer.bus = 0x48000000;
    EXPECT_EQ(fpga_platform_rec->pci_attach(), 0);
    EXPECT_EQ(Kapi::PciWord(0x48000078), 0x00200020u);
    EXPECT_EQ(Kapi::PciWord(0x4800007c), 0x00200020u);
    EXPECT_EQ(Kapi::PciWord(0x480000c4), 0x00000020u);
    Kapi::Unload(kapi_module_fpga);
}

}  // namespace

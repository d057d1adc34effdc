extern "C" {
#include "kernel/fpga/fpga.h"
// The tests hand this object to Kapi::Load and Kapi::Unload. In C++ a const at namespace scope is
// local to its file unless it is declared extern.
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

// Each test gets a freshly loaded module over a reset backend. If the load fails, the assertion in
// SetUp makes gtest skip the test body, though TearDown still runs. A test that unloads the module
// itself has to load it again before it ends.
class FpgaTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    }
    void TearDown() override { Kapi::Unload(kapi_module_fpga); }
};

// A table ends at the first entry with neither a get nor a put. Both are tested, so an entry that
// has just one of them still counts and does not cut the count short.
int Entries(const common_entry* table) {
    int n = 0;
    while (table[n].conv.get || table[n].conv.put) ++n;
    return n;
}

// Every file below a directory, depth first in the order made.
void Files(const std::string& dir, std::vector<std::string>* out) {
    std::vector<Kapi::ProcNode> nodes;
    // A directory that cannot be listed adds nothing, so in the table test it shows up as a file
    // count of 0.
    if (!Kapi::ProcList(dir, &nodes)) return;
    for (const auto& node : nodes) {
        if (node.directory)
            Files(dir + "/" + node.name, out);
        else
            out->push_back(dir + "/" + node.name);
    }
}

TEST_F(FpgaTreeTest, EachDirectoryHoldsItsTable) {
    ASSERT_EQ(pci_proc_create(), 0);
    struct Case {
        const char* dir;
        const common_entry* table;
        int entries;
        int files;  // less where a name is listed twice
    };
    const Case cases[] = {
        {"fpga/bert", bert_table, 11, 11},
        {"fpga/misc", misc_table, 3, 3},
        {"fpga/dvbs2/rx1", dvbs2_rx1_table, 186, 186},
        {"fpga/atdma/tx", atdma_tx_table, 68, 68},
        {"fpga/scpc/tx", scpc_tx_table, 40, 40},
        {"fpga/scpc/rx1", scpc_rx1_table, 105, 105},
        {"fpga/scpc/be", scpc_be_table, 19, 19},
        {"fpga/hdlc", hdlc_table, 15, 15},
        {"fpga/pci/brd-ctrl", pci_brd_ctrl_table, 110, 109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(Entries(c.table), c.entries);
        std::vector<std::string> files;
        Files(c.dir, &files);
        EXPECT_EQ(static_cast<int>(files.size()), c.files);
    }
    // Only the descriptors are counted here. A walk of fpga/pci would also take in the files of
    // brd-ctrl, which lies below it.
    EXPECT_EQ(Entries(pci_table), 52);
    pci_proc_remove();
    // Removing the PCI files must leave brd-ctrl standing, which is why "pci" is still expected in
    // the top listing further down.
    EXPECT_FALSE(Kapi::ProcExists("fpga/pci/status"));
    EXPECT_TRUE(Kapi::ProcExists("fpga/pci/brd-ctrl/ext-pwr-det"));

    // The top directory, in the order its creators ran: the platform set-up's
    // image_type, then the PCI path's "active" file, then the board's tables.
    std::vector<Kapi::ProcNode> top;
    ASSERT_TRUE(Kapi::ProcList("fpga", &top));
    std::vector<std::string> names;
    for (const auto& node : top) names.push_back(node.name);
    EXPECT_EQ(names, (std::vector<std::string>{"image_type", "pci", "dvbs2", "atdma", "scpc",
                                               "hdlc", "ap", "bert", "misc"}));
}

// Gives one line of text: a directory as its name and a slash, a file as its name and octal mode,
// each followed by a space. A missing directory gives "absent", which tells it apart from an empty
// one, whose text is empty.
std::string Listing(const std::string& dir) {
    std::vector<Kapi::ProcNode> nodes;
    if (!Kapi::ProcList(dir, &nodes)) return "absent";
    std::string text;
    char mode[8];
    for (const auto& node : nodes) {
        snprintf(mode, sizeof mode, "%o", node.mode);
        text += node.name + (node.directory ? "/ " : std::string(" ") + mode + " ");
    }
    return text;
}

TEST_F(FpgaTreeTest, BertFilesInOrderWithTheirModes) {
    EXPECT_EQ(Listing("fpga/bert"), "config/ stat/ errors 444 cum-errors 444 intervals 444 ");
    EXPECT_EQ(Listing("fpga/bert/config"), "en 664 sel-good 664 interval 664 thresh 664 ");
    EXPECT_EQ(Listing("fpga/bert/stat"), "ready 444 sync-lost 444 sync 444 sync-losses 444 ");
    EXPECT_EQ(Listing("fpga/misc"), "fan1/ fan2/ fan3/ ");
    EXPECT_EQ(Listing("fpga/misc/fan2"), "rpm 444 ");
    EXPECT_EQ(Listing("fpga/hdlc/ram"),
              "addr0 664 addr1 664 addr2 664 addr3 664 addr4 664 addr5 664 addr6 664 addr7 664 "
              "clear 220 ");
}

// The doorbell: a write-only bit over a starting shadow of 0x2000, in the
// demodulator block at 0x3000 of the rx1 window, low half at 0x3002.
TEST_F(FpgaTreeTest, DoorbellWritesOverItsStartingBits) {
    uint8_t* rx1 = Kapi::Window(KELVRA_RX1_BASE);
    EXPECT_EQ(Kapi::ProcWrite("fpga/scpc/rx1/doorbell", "1\n"), 2);
    // The field is bit 15 of the low half: 0x2000 | 0x8000 = 0xa000, stored high byte first, so
    // 0xa0 lands at 0x3002. Writing 0 below clears that bit alone and leaves 0x2000.
    EXPECT_EQ(std::vector<uint8_t>(rx1 + 0x3000, rx1 + 0x3004),
              (std::vector<uint8_t>{0x00, 0x00, 0xa0, 0x00}));
    EXPECT_EQ(Kapi::ProcWrite("fpga/scpc/rx1/doorbell", "0"), 1);
    EXPECT_EQ(std::vector<uint8_t>(rx1 + 0x3000, rx1 + 0x3004),
              (std::vector<uint8_t>{0x00, 0x00, 0x20, 0x00}));
    // The status fields of the same offset read the hardware, not that shadow.
    rx1[0x3000] = 0x5a;
    rx1[0x3003] = 0x81;
    std::string text;
    Kapi::ProcRead("fpga/scpc/rx1/demod-status/fpga-version", &text);
    EXPECT_EQ(text, "90\n");
    Kapi::ProcRead("fpga/scpc/rx1/demod-status/loop-gain", &text);
    EXPECT_EQ(text, "129\n");
}

TEST_F(FpgaTreeTest, PciStatusReadsTheHardwareOverItsStartingShadow) {
    base_pci_pointer.bus = 0x48000000;
    ASSERT_EQ(pci_proc_create(), 0);
    std::string text;
    Kapi::SetPciWord(0x48000000, 0x12345678);
    Kapi::ProcRead("fpga/pci/status", &text);
    EXPECT_EQ(text, "305419896\n");
    // The second read must follow the changed word, so a value kept from the first read would fail
    // here.
    Kapi::SetPciWord(0x48000000, 0);
    Kapi::ProcRead("fpga/pci/status", &text);
    EXPECT_EQ(text, "0\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/status", "1"), -EACCES);
    // Kinds of the same register: tx/control and its bits.
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/tx/enable", "1"), 1);
    EXPECT_EQ(Kapi::PciWord(0x48000020), 0x2u);
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/rx/mtu", "1536"), 4);
    // 1536 is 0x600, placed 16 bits up as 0x06000000. The 0x2 from the enable write must survive,
    // since both files write the same word at offset 0x20.
    EXPECT_EQ(Kapi::PciWord(0x48000020), 0x06000002u);
    pci_proc_remove();
}

TEST_F(FpgaTreeTest, RamClearFillsEveryAddressSlotAndReportsTheCount) {
    uint8_t* rx1 = Kapi::Window(KELVRA_RX1_BASE);
    // Slots are 4 bytes apart and each value is 16 bits, high byte first, starting at 0x402. Slot
    // 5 is thus at 0x402 + 20 = 0x416, the address checked below.
    for (uint32_t slot = 0; slot < 8; ++slot) rx1[0x402 + 4 * slot + 1] = 0x33;
    EXPECT_EQ(Kapi::ProcWrite("fpga/hdlc/ram/clear", "0"), 1);
    for (uint32_t slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(rx1[0x402 + 4 * slot], 0);
        EXPECT_EQ(rx1[0x402 + 4 * slot + 1], 0);
    }
    EXPECT_EQ(Kapi::ProcWrite("fpga/hdlc/ram/clear", "0x1234\n"), 7);
    std::string text;
    Kapi::ProcRead("fpga/hdlc/ram/addr5", &text);
    EXPECT_EQ(text, "4660\n");
    EXPECT_EQ(rx1[0x416], 0x12);
    EXPECT_EQ(rx1[0x417], 0x34);
    // Text that is no number is refused before any slot is written, so the 0x34 from the last good
    // write stays.
    EXPECT_EQ(Kapi::ProcWrite("fpga/hdlc/ram/clear", "x"), -EINVAL);
    EXPECT_EQ(rx1[0x417], 0x34);
}

// fs-count and superburst-count share register 0 of the tx window: a write
// of one brings back the other's bits as last read.
TEST_F(FpgaTreeTest, AFieldWriteCarriesTheOthersAsLastRead) {
    uint8_t* tx = Kapi::Window(KELVRA_TX_BASE);
    tx[0] = 0xab;
    tx[3] = 0x12;
    std::string text;
    Kapi::ProcRead("fpga/atdma/tx/general-status/superburst-count", &text);
    EXPECT_EQ(text, "171\n");
    // The hardware byte is cleared after the read, so the 0xab expected below can only come from
    // the shadow the read filled. The 0x12 read along with it gives way to the new 7.
    tx[0] = 0;
    EXPECT_EQ(Kapi::ProcWrite("fpga/atdma/tx/general-status/fs-count", "7"), 1);
    EXPECT_EQ(std::vector<uint8_t>(tx, tx + 4), (std::vector<uint8_t>{0xab, 0x00, 0x00, 0x07}));
}

// Two descriptors of brd-ctrl 0x12 are both named ext-pwr-det: the later one
// serves the file, each with its own shadow.
TEST_F(FpgaTreeTest, TheLaterOfTwoNamesakesServesTheFile) {
    uint8_t* ctrl = Kapi::Window(KELVRA_BRD_CTRL_BASE);
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/brd-ctrl/ext-pwr-det", "0xabc"), 5);
    EXPECT_EQ(ctrl[0x12], 0x0a);
    EXPECT_EQ(ctrl[0x13], 0xbc);
    const common_entry* first = nullptr;
    const common_entry* second = nullptr;
    // The first match goes to first and any later one to second, in table order.
    for (const common_entry* e = pci_brd_ctrl_table; e->conv.get; ++e) {
        if (std::string(e->path) != "ext-pwr-det") continue;
        (first ? second : first) = e;
    }
    ASSERT_TRUE(first && second);
    EXPECT_NE(static_cast<common_field*>(first->context)->reg,
              static_cast<common_field*>(second->context)->reg);
    EXPECT_EQ(static_cast<common_field*>(second->context)->reg->shadow, 0xabcu);
    // A shadow still at 0 shows that the write did not pass through the earlier descriptor.
    EXPECT_EQ(static_cast<common_field*>(first->context)->reg->shadow, 0u);
}

// Shadows come back to their starting values at every load.
TEST_F(FpgaTreeTest, EachLoadStartsFromTheStartingShadows) {
    EXPECT_EQ(Kapi::ProcWrite("fpga/scpc/tx/watchdog-control/cnt", "5"), 1);
    uint8_t* tx = Kapi::Window(KELVRA_TX_BASE);
    EXPECT_EQ(std::vector<uint8_t>(tx + 0x1c, tx + 0x20),
              (std::vector<uint8_t>{0x00, 0x00, 0xd2, 0x05}));
    // This write takes the 0xd2 out of the shadow. Without it, the check after the second load
    // would pass even if the shadow had been carried over.
    EXPECT_EQ(Kapi::ProcWrite("fpga/scpc/tx/watchdog-control/disable", "0"), 1);
    EXPECT_EQ(tx[0x1e], 0x00);
    Kapi::Unload(kapi_module_fpga);
    Kapi::Reset();
    ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
    // The window is fetched again because the backend was reset since the first pointer was taken.
    tx = Kapi::Window(KELVRA_TX_BASE);
    EXPECT_EQ(Kapi::ProcWrite("fpga/scpc/tx/watchdog-control/cnt", "6"), 1);
    EXPECT_EQ(std::vector<uint8_t>(tx + 0x1c, tx + 0x20),
              (std::vector<uint8_t>{0x00, 0x00, 0xd2, 0x06}));
}

}  // namespace

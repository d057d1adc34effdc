extern "C" {
#include "kernel/fpga/fpga.h"
// Loads the module on the user-space Kapi and checks the port functions against raw window bytes
// and the log of PCI accesses. The mapped ports are tested through pointers into the simulated
// windows, the indirect path through a handle made by hand that holds only a bus address. The last
// test raises an interrupt from inside a register access and compares the order of events with
// what each port promises.
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

// Each test gets a freshly loaded module, with the window pointers looked up after the load.
class FpgaPortsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears what an earlier test left in the simulated kernel, such as PCI words and window
        // bytes, before the module maps anything.
        Kapi::Reset();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
        tx = Kapi::Window(KELVRA_TX_BASE);
        rx1 = Kapi::Window(KELVRA_RX1_BASE);
        rx2 = Kapi::Window(KELVRA_RX2_BASE);
        ctrl = Kapi::Window(KELVRA_BRD_CTRL_BASE);
        ASSERT_TRUE(tx && rx1 && rx2 && ctrl);
    }
    void TearDown() override {
        // The hook refers to local variables of a test body, which are gone by now, so it is
        // removed before the unload can touch a register.
        Kapi::OnAccess(nullptr);
        Kapi::Unload(kapi_module_fpga);
    }
    static void Set(uint8_t* at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) at[i] = bytes[i];
    }
    static std::vector<uint8_t> At(const uint8_t* at, size_t n) {
        return std::vector<uint8_t>(at, at + n);
    }

  public:
    // Public because the lambdas in the tests reach these through a FpgaPortsTest pointer; TEST_F
    // bodies belong to a derived class, which may not use protected members that way.
    uint8_t* tx = nullptr;
    uint8_t* rx1 = nullptr;
    uint8_t* rx2 = nullptr;
    uint8_t* ctrl = nullptr;
};

using Bytes = std::vector<uint8_t>;

// The 32-bit ports of two halves: the high half at the offset, the low one
// two bytes on, each big-endian in the window.
TEST_F(FpgaPortsTest, HalvesMakeOneWord) {
    struct Case {
        const char* name;
        uint32_t (*get)(uint32_t);
        void (*put)(uint32_t, uint32_t);
        // A plain function pointer, so the lambdas cannot capture the fixture and take it as an
        // argument.
        uint8_t* (*window)(FpgaPortsTest*);
        uint32_t block;  // the port's block in its window
    };
    const Case cases[] = {
        {"tx", fpga_tx_port_get, fpga_tx_port_put, [](FpgaPortsTest* t) { return t->tx; }, 0},
        {"rx1", fpga_rx1_port_get, fpga_rx1_port_put, [](FpgaPortsTest* t) { return t->rx1; }, 0},
        {"demodulator", fpga_rx1_scpc_demod_port_get, fpga_rx1_scpc_demod_port_put,
         [](FpgaPortsTest* t) { return t->rx1; }, 0x3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* at = c.window(this) + c.block;
        // The high half 0x1234 lies at 0x10 and the low half 0x5678 at 0x12; swapped halves would
        // read as 0x56781234.
        Set(at + 0x10, {0x12, 0x34, 0x56, 0x78});
        EXPECT_EQ(c.get(0x10), 0x12345678u);
        c.put(0x20, 0xcafebabe);
        EXPECT_EQ(At(at + 0x20, 4), (Bytes{0xca, 0xfe, 0xba, 0xbe}));
        // Every interrupt save must have been matched by a restore, or the depth would stay above
        // zero.
        EXPECT_EQ(Kapi::IrqDepth(), 0);
    }
}

TEST_F(FpgaPortsTest, SingleAccessesTouchTheirOwnBytes) {
    Set(rx2 + 4, {0xab, 0xcd, 0xee, 0xee});
    EXPECT_EQ(fpga_rx2_port_get(4), 0xabcdu);
    // Only 0x5678 may arrive, since the port is 16 bits wide.
    fpga_rx2_port_put(8, 0x12345678);
    // Starts two bytes early and ends two bytes late, so a write that spills to either side shows
    // up: the 0xee bytes were set above and the zeros were never written.
    EXPECT_EQ(At(rx2 + 6, 6), (Bytes{0xee, 0xee, 0x56, 0x78, 0, 0}));

    // The back end sits at the start of the rx1 window.
    Set(rx1 + 0x32, {0x01, 0x02});
    EXPECT_EQ(fpga_rx1_scpc_be_port_get(0x32), 0x0102u);
    // The upper 0xffff must be dropped and must not appear in the two bytes that follow.
    fpga_rx1_scpc_be_port_put(0x402, 0xffff1234);
    EXPECT_EQ(At(rx1 + 0x402, 4), (Bytes{0x12, 0x34, 0, 0}));

    Set(ctrl + 0x12, {0x0f, 0xed});
    EXPECT_EQ(fpga_board_ctrl_port_get(0x12), 0x0fedu);
    fpga_board_ctrl_port_put(0x2, 0x7fff);
    EXPECT_EQ(At(ctrl + 0x2, 2), (Bytes{0x7f, 0xff}));

    // The modulator block takes whole words.
    Set(tx + 0x104, {0x89, 0xab, 0xcd, 0xef});
    EXPECT_EQ(fpga_tx_mod_port_get(0x104), 0x89abcdefu);
    fpga_tx_mod_port_put(0x108, 0x01020304);
    EXPECT_EQ(At(tx + 0x108, 4), (Bytes{1, 2, 3, 4}));
}

// Below the mapped windows lie PCI bus addresses, reached through the
// indirect access: command 6 or 7 with active-low byte enables for the
// bytes touched.
TEST_F(FpgaPortsTest, IndirectAccessEnablesTheBytesOfItsLane) {
    // Without a virtual address the fpga_io functions take the indirect path, although the module
    // itself has its windows mapped.
    const kapi_iomem bus = {nullptr, 0x48000000};
    Kapi::SetPciWord(0x48000010, 0x11223344);
    struct Case {
        uint32_t offset;
        uint32_t read_command, write_command;
        uint32_t got;
        uint32_t written;  // data on the bus for a write of 0xbeef
        uint32_t word_after;
    };
    // For offset 0x11 the bytes 1 and 2 are enabled: 0x6 inverted is 0x9, hence 0x96 to read and
    // 0x97 to write. At 0x13 just the top byte is reached, so the read gives 0x0011 and the write
    // stores only 0xef.
    const Case cases[] = {
        {0x10, 0xc6, 0xc7, 0x3344, 0x0000beef, 0x1122beef},
        {0x11, 0x96, 0x97, 0x2233, 0x00beef00, 0x11beef44},
        {0x12, 0x36, 0x37, 0x1122, 0xbeef0000, 0xbeef3344},
        {0x13, 0x76, 0x77, 0x0011, 0xef000000, 0xef223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The write of the previous case changed this word, so it is set again for each one.
        Kapi::SetPciWord(0x48000010, 0x11223344);
        // The log keeps growing through the loop, so the accesses of this case are found by their
        // position from here.
        const size_t before = Kapi::PciLog().size();
        EXPECT_EQ(fpga_io_get16(bus, c.offset), c.got);
        fpga_io_put16(bus, c.offset, 0xbeef);
        const auto log = Kapi::PciLog();
        ASSERT_EQ(log.size(), before + 2);
        EXPECT_FALSE(log[before].write);
        EXPECT_EQ(log[before].command, c.read_command);
        // The low address bits are passed on as they are; the enables, not the address, choose the
        // bytes.
        EXPECT_EQ(log[before].address, 0x48000000 + c.offset);
        EXPECT_TRUE(log[before + 1].write);
        EXPECT_EQ(log[before + 1].command, c.write_command);
        EXPECT_EQ(log[before + 1].address, 0x48000000 + c.offset);
        EXPECT_EQ(log[before + 1].data, c.written);
        // Bytes whose enable is off keep their old value: a write at 0x10 leaves 0x1122 above the
        // new 0xbeef.
        EXPECT_EQ(Kapi::PciWord(0x48000010), c.word_after);
    }

    Kapi::SetPciWord(0x48000020, 0xdeadbeef);
    EXPECT_EQ(fpga_io_get32(bus, 0x20), 0xdeadbeefu);
    fpga_io_put32(bus, 0x24, 0x01020304);
    auto log = Kapi::PciLog();
    // A 32-bit access leaves the enable bits at 0, so the commands appear as plain 6 and 7.
    EXPECT_EQ(log[log.size() - 2].command, 0x06u);
    EXPECT_EQ(log.back().command, 0x07u);
    EXPECT_EQ(Kapi::PciWord(0x48000024), 0x01020304u);

    // A failed read gives all ones in the accessed width.
    Kapi::FailNextPciRead();
    EXPECT_EQ(fpga_io_get16(bus, 0x12), 0xffffu);
    Kapi::FailNextPciRead();
    EXPECT_EQ(fpga_io_get32(bus, 0x20), 0xffffffffu);
    // The failure applies to one read only, and the word behind it is unharmed.
    EXPECT_EQ(fpga_io_get32(bus, 0x20), 0xdeadbeefu);

    // The PCI port reaches the FPGA's BAR 0 the same way.
    base_pci_pointer = bus;
    // The nonzero bus address just assigned is what makes pci_port_get go to the bus and not
    // answer with all ones.
    EXPECT_EQ(pci_port_get(0x20), 0xdeadbeefu);
    pci_port_put(0x14, 0x55);
    EXPECT_EQ(Kapi::PciWord(0x48000014), 0x55u);
    EXPECT_EQ(Kapi::PciLog().back().command, 0x07u);
}

// An interrupt raised between the two halves waits for the pair on rx1 and
// the demodulator, and runs between them on tx.
TEST_F(FpgaPortsTest, OnlyTheRx1PortsKeepInterruptsOutOfAPair) {
    struct Case {
        const char* name;
        uint32_t (*get)(uint32_t);
        void (*put)(uint32_t, uint32_t);
        // The expected events in order, each followed by a space as the callbacks append them.
        const char* order;
    };
    const Case cases[] = {
        {"tx", fpga_tx_port_get, fpga_tx_port_put, "access irq access "},
        {"rx1", fpga_rx1_port_get, fpga_rx1_port_put, "access access irq "},
        {"demodulator", fpga_rx1_scpc_demod_port_get, fpga_rx1_scpc_demod_port_put,
         "access access irq "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reads and writes are both tried, since the get and the put each hold interrupts off on
        // their own.
        for (bool write : {false, true}) {
            std::string order;
            bool raised = false;
            Kapi::OnAccess([&] {
                order += "access ";
                // Raised in the first access only, which puts it between the two halves; a second
                // one would blur the order.
                if (!raised) {
                    raised = true;
                    // With interrupts enabled the handler runs at once, before the second access;
                    // while they are held off it waits until the port restores them.
                    Kapi::RaiseInterrupt([&] { order += "irq "; });
                }
            });
            if (write)
                c.put(0x40, 0x12345678);
            else
                c.get(0x40);
            // The callback holds references to order and raised, so it must go before they leave
            // scope.
            Kapi::OnAccess(nullptr);
            EXPECT_EQ(order, c.order);
            EXPECT_EQ(Kapi::IrqDepth(), 0);
        }
    }
}

}  // namespace

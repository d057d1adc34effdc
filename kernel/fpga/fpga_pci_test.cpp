extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Writes = std::vector<Kapi::PciFpga::Write>;
using Params = std::vector<std::pair<std::string, int>>;

std::string Read(const std::string& path) {
    std::string text;
    Kapi::ProcRead(path, &text);
    return text;
}

// What a loaded module holds with no FPGA attached, caches aside.
std::vector<std::string> WithoutCaches(std::vector<std::string> left) {
    left.erase(std::remove_if(left.begin(), left.end(),
                              [](const std::string& s) { return s.rfind("cache ", 0) == 0; }),
               left.end());
    return left;
}

class FpgaPciTest : public ::testing::Test {
  protected:
    void SetUp() override { Kapi::Reset(); }
    void TearDown() override {
        if (loaded_) Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    void Plug(unsigned devfn = 0x78, bool known = true, uint16_t vendor = 0x1172,
              uint32_t bar0 = 0x48000000) {
        Kapi::PciFunction function = Kapi::PciFpga::Function();
        function.vendor = vendor;
        function.bar0 = bar0;
        fpga_ = std::make_unique<Kapi::PciFpga>(devfn, function, known);
    }
    void Load(const Params& params = {}) {
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, params), 0);
        loaded_ = true;
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    bool loaded_ = false;
};

TEST_F(FpgaPciTest, AttachWritesEveryRegisterInOrderForEachModemTypeAndRingMode) {
    struct Case {
        int modem_type;
        int mmap;
        uint32_t mask;  // the software mask the attach ends with
    } cases[] = {
        {0, 1, 0xD7F3FDF3},  // mapped rings: bits 9 and 27 out
        {0, 0, 0xDF73FFF3},  // copy-mode rings: bit 23 out, bit 9 in
        {1, 1, 0xD7F3FDF3},
        {1, 0, 0xDF73FFF3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("modem_type " + std::to_string(c.modem_type) + " mmap_fpga " +
                     std::to_string(c.mmap));
        Kapi::Reset();
        Plug();
        Load({{"modem_type", c.modem_type}, {"mmap_fpga", c.mmap}});
        ASSERT_NE(fpga_pci_dev, nullptr);
        EXPECT_EQ(Read("fpga/pci/active"), "1\n");
        EXPECT_EQ(fpga_rx1_ring->buffer_area != nullptr, c.mmap == 1);

        Writes want = {
            // The burst lengths of the five channels.
            {0x78, 0x20},
            {0x78, 0x00200020},
            {0x7c, 0x20},
            {0x7c, 0x00200020},
            {0xc4, 0x20},
            {0x20, 0x0},  // 128 transmit descriptors: count code 0
            {0x24, fpga_tx_ring->bds_bus},
            {0x44, fpga_rx1_ring->bds_bus},
            {0x54, fpga_rx2_ring->bds_bus},
            {0x80, fpga_btp_rx_ring->bds_bus},
        };
        if (c.modem_type == 1) {
            EXPECT_EQ(fpga_btp_ring, nullptr);
            want.push_back({0x34, fpga_hpq_ring->bds_bus});
            const uint32_t bep = fpga_bep_ptr->bus[0];
            want.insert(
                want.end(),
                {{0x60, bep}, {0x64, bep + 0x4008}, {0xa0, bep + 0x8010}, {0xa4, bep + 0xc018}});
        } else {
            EXPECT_EQ(fpga_hpq_ring, nullptr);
            want.push_back({0x34, fpga_btp_ring->bds_bus});
        }
        want.insert(want.end(), {
                                    {0x88, fpga_fp_rx_ring->bds_bus},
                                    {0x20, 0x06000000},  // rx/mtu 1536, as passed
                                    {0x20, 0x06000001},  // resets: tx, rx1, rx2, btp-rx, btp
                                    {0x40, 0x1},
                                    {0x50, 0x1},
                                    {0xc0, 0x1},
                                    // with the TDMA interrupt selects the load kept
                                    {0x30, 0x9},
                                    {0x20, 0x06000003},  // enables, in the same order
                                    {0x40, 0x3},
                                    {0x50, 0x3},
                                    {0xc0, 0x3},
                                    {0x30, 0xb},
                                    {0x04, 0xC0000000},
                                    {0x14, 0xDFF3FFF3},  // imr whatever the mask became
                                });
        EXPECT_EQ(fpga_->Writes(), want);
        EXPECT_EQ(fpga_isr_enabled, c.mask);
        EXPECT_EQ(Kapi::PciConfig(0x78)[4], 0x46);
        EXPECT_EQ(Kapi::PciConfig(0x78)[5], 0x01);
        EXPECT_TRUE(Kapi::PciEnabled(0x78));
        EXPECT_TRUE(Kapi::ProcExists("fpga/pci/interrupt/tx-frame"));
        EXPECT_TRUE(Kapi::ProcExists("fpga/pci/interrupts"));
        EXPECT_TRUE(Kapi::ProcExists("fpga/pci/freq-data"));
        EXPECT_TRUE(Kapi::ProcExists("fpga/pci/slot-data"));
        EXPECT_TRUE(Kapi::ProcExists("fpga/pci/tx/address"));
        // Written first words of the first two burst-event pages.
        const uint8_t* pages = Kapi::Bus(fpga_bep_ptr->bus[0], 0x10020);
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(pages, pages + 4), (std::vector<uint8_t>{0x40, 0, 0, 0}));
        EXPECT_EQ(std::vector<uint8_t>(pages + 0x4008, pages + 0x400c),
                  (std::vector<uint8_t>{0x40, 0, 0, 0}));

        // The detach undoes it in its own order, and the slot leaves the bus.
        fpga_->ClearWrites();
        ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
        EXPECT_EQ(fpga_->Writes(),
                  (Writes{
                      {0x04, 0},
                      {0x20, 0x06000001},  // enables off: tx, rx1, rx2, btp, btp-rx
                      {0x40, 0x1},
                      {0x50, 0x1},
                      {0x30, 0x9},
                      {0xc0, 0x1},
                      {0x24, 0},  // the base registers
                      {0x44, 0},
                      {0x54, 0},
                      {0x34, 0},
                      {0x80, 0},
                      {0x88, 0},
                      {0x60, 0},
                      {0x64, 0},
                      {0xa0, 0},
                      {0xa4, 0},
                      {0x14, 0},
                  }));
        EXPECT_EQ(fpga_isr_enabled, c.mask & ~0xDFF3FFF3u);
        EXPECT_EQ(Read("fpga/pci/active"), "0\n");
        EXPECT_EQ(fpga_pci_dev, nullptr);
        EXPECT_EQ(fpga_tx_ring, nullptr);
        EXPECT_FALSE(Kapi::PciKnown(0x78));
        EXPECT_FALSE(Kapi::ProcExists("fpga/pci/interrupt"));
        EXPECT_FALSE(Kapi::ProcExists("fpga/pci/interrupts"));
        EXPECT_FALSE(Kapi::ProcExists("fpga/pci/slot-data"));
        EXPECT_FALSE(Kapi::ProcExists("fpga/pci/tx/address"));
        EXPECT_TRUE(Kapi::ProcExists("fpga/pci/active"));
        EXPECT_EQ(Kapi::CacheObjects("fpga_rx_cache"), 0u);
        Kapi::Unload(kapi_module_fpga);
        loaded_ = false;
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
}

TEST_F(FpgaPciTest, RingSizesFollowTheCountsAndTheTdmaRingCap) {
    struct Case {
        Params params;
        uint32_t tx_size;
        bool count_written;
        uint32_t count_code;
    } cases[] = {
        {{{"num_tx_bufs", 256}}, 256, true, 1},
        {{{"num_tx_bufs", 512}}, 512, true, 2},
        {{{"num_tx_bufs", 1024}}, 1024, true, 3},
        {{{"num_tx_bufs", 100}}, 100, false, 0},
        {{{"modem_type", 1}, {"num_tx_rings", 40}}, 33 * 128, true, 0},
        {{{"modem_type", 1}, {"num_tx_rings", 3}, {"num_tx_bufs", 256}}, 3 * 256, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tx_size);
        Kapi::Reset();
        Plug();
        Load(c.params);
        ASSERT_NE(fpga_tx_ring, nullptr);
        EXPECT_EQ(fpga_tx_ring->size, c.tx_size);
        if (fpga_btp_ring) {
            EXPECT_EQ(fpga_btp_ring->size, c.tx_size);
        }
        const Writes& w = fpga_->Writes();
        // The write after the burst lengths is the count code, or already the
        // transmit ring's base register.
        ASSERT_GT(w.size(), 6u);
        if (c.count_written) {
            EXPECT_EQ(w[5], (Kapi::PciFpga::Write{0x20, c.count_code << 4}));
        } else {
            EXPECT_EQ(w[5].offset, 0x24u);
        }
        EXPECT_EQ(fpga_rx1_ring->size, 64u);
        EXPECT_EQ(fpga_fp_rx_ring->size, 256u);
        Kapi::Unload(kapi_module_fpga);
        loaded_ = false;
    }
}

TEST_F(FpgaPciTest, AReloadRescansSlotFifteenThenFourteen) {
    Load();
    EXPECT_EQ(Read("fpga/pci/active"), "0\n") << "no FPGA on the bus at load";
    // Reprogrammed, the FPGA appears in slot 14 with the other vendor's id.
    Plug(0x70, false, 0x10EE);
    EXPECT_FALSE(Kapi::PciKnown(0x70));
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1\n"), 2);
    EXPECT_EQ(Read("fpga/pci/active"), "1\n");
    EXPECT_TRUE(Kapi::PciKnown(0x70));
    // The scan's writes: the line 26 first, then the routed line.
    EXPECT_EQ(Kapi::PciConfig(0x70)[0x3c], 27);
    EXPECT_TRUE(Kapi::PciBound(0x70));
    EXPECT_EQ(Kapi::RaiseIrq(27), true);

    // A second reload drops and finds it again; a device already known is not scanned twice.
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "7"), 1);
    EXPECT_EQ(Read("fpga/pci/active"), "1\n");
    EXPECT_EQ(fpga_pci_scan(), 0);
    EXPECT_TRUE(Kapi::PciKnown(0x70));

    // Both slots: 15 goes first.
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    fpga_.reset();
    Kapi::Reset();
    loaded_ = false;
    Plug(0x78, false);
    Kapi::PciFunction other = Kapi::PciFpga::Function();
    other.bar0 = 0x48100000;
    Kapi::PlugPci(0x70, other, false);
    Load();
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
    EXPECT_TRUE(Kapi::PciKnown(0x78));
    EXPECT_FALSE(Kapi::PciKnown(0x70));
    EXPECT_EQ(base_pci_pointer.bus, 0x48000000u);
}

TEST_F(FpgaPciTest, DropsWithNothingToDropAndScansThatFindNothingAreHarmless) {
    Plug();
    Load();
    ASSERT_EQ(Read("fpga/pci/active"), "1\n");
    Kapi::ClearLog();
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    const std::vector<std::string> detached = Kapi::Leftovers();
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1) << "the second drop finds no device";
    EXPECT_EQ(Kapi::Leftovers(), detached);
    EXPECT_EQ(Kapi::Log(), "");

    // Gone from its slot: the rescan finds nothing and the module stays detached.
    Kapi::UnplugPci(0x78);
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
    EXPECT_EQ(Read("fpga/pci/active"), "0\n");
    EXPECT_EQ(fpga_tx_ring, nullptr);
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/active", "on"), -22);
    EXPECT_EQ(fpga_pci_reload(), 0);
    EXPECT_EQ(Read("fpga/pci/active"), "0\n");
}

TEST_F(FpgaPciTest, TheMcdPathHasNoPciHooks) {
    Plug();
    Load({{"upstream_mode", 2}});
    Kapi::ClearLog();
    fpga_pci_unload();
    EXPECT_EQ(Kapi::Log(), "<3>Fatal: system_pci_drop is not initialized\n");
    Kapi::ClearLog();
    // The caches come and go with the reload even here.
    EXPECT_EQ(fpga_pci_reload(), -1);
    EXPECT_EQ(Kapi::Log(),
              "<3>Fatal: system_pci_drop is not initialized\n"
              "<3>Fatal: system_pci_scan is not initialized!\n");
    fpga_dma_exit();
    EXPECT_FALSE(Kapi::PciBound(0x78));
}

TEST_F(FpgaPciTest, AFailureAtAnyStepOfProbeOrAttachLeavesNothing) {
    // BAR 0 in the PCI window (used as it is) and outside it (mapped).
    for (const uint32_t bar0 : {0x48000000u, 0x50000000u}) {
        SCOPED_TRACE(bar0);
        Kapi::Reset();
        Plug(0x78, true, 0x1172, bar0);
        // Small rings keep the calls few; each kind is there.
        Load({{"num_tx_bufs", 2},
              {"num_rx1_bufs", 2},
              {"num_rx2_bufs", 2},
              {"num_btp_rx_bufs", 2},
              {"num_fp_rx_bufs", 2}});
        ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
        const std::vector<std::string> detached = WithoutCaches(Kapi::Leftovers());
        const size_t before = Kapi::CountedCalls().size();
        ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
        ASSERT_EQ(Read("fpga/pci/active"), "1\n");
        const int calls = int(Kapi::CountedCalls().size() - before);
        ASSERT_GT(calls, 20);
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(Kapi::CountedCalls()[before + n - 1]);
            ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
            Kapi::FailCall(n);
            Kapi::ProcWrite("fpga/pci/active", "1");
            Kapi::FailCall(0);
            EXPECT_EQ(Read("fpga/pci/active"), "0\n");
            EXPECT_EQ(WithoutCaches(Kapi::Leftovers()), detached);
            EXPECT_FALSE(Kapi::PciEnabled(0x78));
            EXPECT_FALSE(Kapi::ProcExists("fpga/pci/interrupt"));
            EXPECT_EQ(fpga_tx_ring, nullptr);
            EXPECT_EQ(fpga_rx1_ring, nullptr);
            EXPECT_EQ(base_pci_pointer.bus, 0u);
            EXPECT_EQ(base_pci_pointer.virt, nullptr);
        }
        ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
        ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
        EXPECT_EQ(Read("fpga/pci/active"), "1\n");
        Kapi::Unload(kapi_module_fpga);
        loaded_ = false;
    }
}

TEST_F(FpgaPciTest, ProbeFailuresLogAndReturnNoDevice) {
    Plug(0x78, false);
    Load();
    Kapi::ClearLog();
    Kapi::FailPciEnable();
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
    EXPECT_NE(Kapi::Log().find("<3>fpga: pci_enable_device failed (fpga_pci_probe "),
              std::string::npos);
    EXPECT_EQ(Read("fpga/pci/active"), "0\n");
    EXPECT_TRUE(Kapi::PciKnown(0x78)) << "the device stays on the bus, unattached";
    EXPECT_FALSE(Kapi::PciBound(0x78));

    // The line is taken by another driver.
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    int other_cookie = 0;
    ASSERT_EQ(kapi_request_irq(
                  27, [](int, void*) {}, "other", &other_cookie),
              0);
    Kapi::ClearLog();
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
    EXPECT_NE(Kapi::Log().find("<3>fpga: request_irq #27 failed (fpga_pci_probe "),
              std::string::npos);
    EXPECT_EQ(Read("fpga/pci/active"), "0\n");
    EXPECT_FALSE(Kapi::ProcExists("fpga/pci/interrupt"));
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    kapi_free_irq(27, &other_cookie);
}

TEST_F(FpgaPciTest, ABarOutsideTheWindowIsMappedAndUnmappedAgain) {
    Plug(0x78, true, 0x1172, 0x50000000);
    Load();
    ASSERT_EQ(Read("fpga/pci/active"), "1\n");
    ASSERT_NE(base_pci_pointer.virt, nullptr);
    EXPECT_EQ(Kapi::WindowSize(0x50000000), 0x1000u);
    // The rings' base registers land in the mapped window, big-endian.
    const uint8_t* bar = Kapi::Window(0x50000000);
    const uint32_t tx = fpga_tx_ring->bds_bus;
    EXPECT_EQ(std::vector<uint8_t>(bar + 0x24, bar + 0x28),
              (std::vector<uint8_t>{uint8_t(tx >> 24), uint8_t(tx >> 16), uint8_t(tx >> 8),
                                    uint8_t(tx)}));
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    EXPECT_EQ(Kapi::Window(0x50000000), nullptr);
}

TEST_F(FpgaPciTest, RingsReachTheModelsDmaEngine) {
    Plug();
    loopback = 1;  // as a former load may have left it
    fpga_tx_sync = 5;
    Load({{"mmap_fpga", 0}, {"num_rx2_bufs", 2}, {"num_tx_bufs", 2}});
    EXPECT_EQ(loopback, 0);
    EXPECT_EQ(fpga_tx_sync, 0u);
    ASSERT_NE(fpga_rx2_ring, nullptr);
    // A copy-mode receive ring, filled where its base register points, at the
    // engine's own index: 0, 1, then back to 0 past the wrap bit.
    const std::vector<uint8_t> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<uint8_t> b = {0xb0, 0xb1};
    ASSERT_TRUE(fpga_->FillNextRx(Kapi::PciFpga::kRx2Base, a, true));
    ASSERT_TRUE(fpga_->FillNextRx(Kapi::PciFpga::kRx2Base, b, true));
    EXPECT_EQ(fpga_->Index(Kapi::PciFpga::kRx2Base), 0u);
    std::vector<uint8_t> out(64);
    ASSERT_EQ(fpga_dma_ring_read(fpga_rx2_ring, reinterpret_cast<char*>(out.data()), 64), 20);
    EXPECT_EQ(
        std::vector<uint8_t>(out.begin(), out.begin() + 20),
        (std::vector<uint8_t>{0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 2, 0xb0, 0xb1}));
    ASSERT_TRUE(fpga_->FillNextRx(Kapi::PciFpga::kRx2Base, b, true));
    ASSERT_EQ(fpga_dma_ring_read(fpga_rx2_ring, reinterpret_cast<char*>(out.data()), 64), 6);
    EXPECT_EQ(fpga_rx_sync, 0u) << "word 2 written back as word 3";

    // The BTP ring's transmit descriptors, taken by the engine: the payload
    // behind the 10 bytes the driver skips, then the trailer.
    const std::vector<uint8_t> burst(20, 0x5a);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(fpga_dma_direct_write(fpga_btp_ring, reinterpret_cast<const char*>(burst.data()),
                                        uint32_t(burst.size()), 0),
                  0);
        const std::vector<uint8_t> sent = fpga_->TakeNextTx(Kapi::PciFpga::kBtpBase);
        ASSERT_EQ(sent.size(), 16u);
        EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 10),
                  std::vector<uint8_t>(10, 0x5a));
        EXPECT_GE(fpga_dma_ring_clean(fpga_btp_ring), 0);
    }
    EXPECT_EQ(fpga_dma_ring_count(fpga_btp_ring), 0u);
    EXPECT_EQ(fpga_dma_ring_queue_depth(fpga_btp_ring), 0u);
    EXPECT_EQ(fpga_tx_sync, 0u);
    // A write-back that differs is the clean's sync error.
    ASSERT_GE(fpga_dma_direct_write(fpga_btp_ring, reinterpret_cast<const char*>(burst.data()),
                                    uint32_t(burst.size()), 0),
              0);
    ASSERT_FALSE(fpga_->TakeNextTx(Kapi::PciFpga::kBtpBase, 0x1234).empty());
    EXPECT_GE(fpga_dma_ring_clean(fpga_btp_ring), 0);
    EXPECT_EQ(fpga_tx_sync, 1u);
}

}  // namespace

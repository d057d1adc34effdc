extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Params = std::vector<std::pair<std::string, int>>;
using Counts = std::map<int, uint32_t>;  // entry -> count; the others 0

std::vector<std::string> hooks_run;
std::vector<unsigned long> tx_1ms_args;

#define RECORDING_HOOK(slot) \
    void Record_##slot(unsigned long) { hooks_run.push_back(#slot); }
RECORDING_HOOK(tx)
RECORDING_HOOK(rx1)
RECORDING_HOOK(rx2)
RECORDING_HOOK(btp)
RECORDING_HOOK(tx_sof)
RECORDING_HOOK(rx1_sof)
RECORDING_HOOK(rx2_sof)
RECORDING_HOOK(btp_req)
RECORDING_HOOK(freq_update_done)
RECORDING_HOOK(pointing)
RECORDING_HOOK(ms_timer)
RECORDING_HOOK(btp_rx)
RECORDING_HOOK(fp_rx)
RECORDING_HOOK(frame)
void Record_tx_1ms(unsigned long arg) {
    hooks_run.push_back("tx_1ms");
    tx_1ms_args.push_back(arg);
}

std::string Read(const std::string& path) {
    std::string text;
    Kapi::ProcRead(path, &text);
    return text;
}

std::vector<uint32_t> Expand(const Counts& counts) {
    std::vector<uint32_t> out(FPGA_ISR_ENTRIES, 0);
    for (const auto& [entry, n] : counts) out[entry] = n;
    return out;
}

std::vector<uint32_t> Array(const uint32_t* counts) {
    return std::vector<uint32_t>(counts, counts + FPGA_ISR_ENTRIES);
}

class FpgaInterruptsTest : public ::testing::Test {
  protected:
    void SetUp() override { Kapi::Reset(); }
    void TearDown() override {
        if (loaded_) Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    void Load(const Params& params = {}) {
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, params), 0);
        loaded_ = true;
        ASSERT_EQ(Read("fpga/pci/active"), "1\n");
        hooks_run.clear();
        tx_1ms_args.clear();
        fpga_isr_tx = Record_tx;
        fpga_isr_rx1 = Record_rx1;
        fpga_isr_rx2 = Record_rx2;
        fpga_isr_btp = Record_btp;
        fpga_isr_tx_sof = Record_tx_sof;
        fpga_isr_rx1_sof = Record_rx1_sof;
        fpga_isr_rx2_sof = Record_rx2_sof;
        fpga_isr_btp_req = Record_btp_req;
        fpga_isr_freq_update_done = Record_freq_update_done;
        fpga_isr_pointing = Record_pointing;
        fpga_isr_ms_timer = Record_ms_timer;
        fpga_isr_btp_rx = Record_btp_rx;
        fpga_isr_fp_rx = Record_fp_rx;
        fpga_isr_tx_1ms = Record_tx_1ms;
        fpga_isr_frame = Record_frame;
        fpga_->ClearWrites();
    }
    // One interrupt, then the softirq: the hooks that ran, in order.
    std::vector<std::string> Interrupt(uint32_t status) {
        hooks_run.clear();
        EXPECT_TRUE(fpga_->Raise(status));
        Kapi::RunSoftirqs();
        return hooks_run;
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    bool loaded_ = false;
};

TEST_F(FpgaInterruptsTest, StatusBitsReachTheirTaskletsAndCounts) {
    struct Case {
        uint32_t status;
        std::vector<std::string> hooks;
        Counts interrupts;
        Counts tasklets;
    } cases[] = {
        {1u << 6, {"tx"}, {{6, 1}}, {{6, 1}}},
        {1u << 7, {}, {{7, 1}, {34, 1}}, {}},
        // Two bits of one tasklet: it runs once, each bit counts.
        {(1u << 8) | (1u << 9), {"rx1"}, {{8, 1}, {9, 1}}, {{9, 1}}},
        {1u << 8, {"rx1"}, {{8, 1}}, {{9, 1}}},
        {(1u << 12) | (1u << 13), {"rx2"}, {{12, 1}, {13, 1}}, {{13, 1}}},
        {1u << 16, {"btp", "tx_sof"}, {{16, 1}}, {{16, 1}}},
        {1u << 18, {"rx1_sof"}, {{18, 1}}, {{18, 1}}},
        {1u << 19, {"rx2_sof"}, {{19, 1}}, {{19, 1}}},
        // The BTP request only sets its flag, and counts twice.
        {1u << 21, {}, {{21, 2}}, {}},
        {1u << 22, {"freq_update_done"}, {{22, 1}}, {{22, 1}}},
        // The tick of the SCPC configuration with tx_mode 0.
        {1u << 23, {"rx1", "pointing", "ms_timer"}, {{23, 1}, {33, 1}}, {{9, 1}, {23, 1}}},
        {(1u << 27) | (1u << 28), {"btp_rx"}, {{27, 1}, {28, 1}}, {{27, 1}}},
        {1u << 29, {}, {{29, 1}}, {}},
        {1u << 30, {"fp_rx"}, {{30, 1}}, {{29, 1}}},
        {0x8000003Fu, {}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {31, 1}}, {}},
        // The order of scheduling: transmit, receive 1, receive 2, ..., frequency last.
        {(1u << 22) | (1u << 13) | (1u << 9) | (1u << 6),
         {"tx", "rx1", "rx2", "freq_update_done"},
         {{6, 1}, {9, 1}, {13, 1}, {22, 1}},
         {{6, 1}, {9, 1}, {13, 1}, {22, 1}}},
    };
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "status 0x" << c.status);
        ASSERT_EQ(Kapi::ProcWrite("fpga/pci/interrupts", "0"), 1);
        EXPECT_EQ(Interrupt(c.status), c.hooks);
        EXPECT_EQ(Array(fpga_isr_count), Expand(c.interrupts));
        EXPECT_EQ(Array(fpga_tasklet_count), Expand(c.tasklets));
        EXPECT_EQ(fpga_->Status(), 0u) << "acknowledged through ipr";
        EXPECT_EQ(Kapi::TaskletsPending(), 0u);
    }
    EXPECT_EQ(fpga_isr_calls, sizeof(cases) / sizeof(cases[0]));
    EXPECT_EQ(fpga_isr_empty_calls, 0u);
}

TEST_F(FpgaInterruptsTest, TheHandlerWritesTheMaskAcknowledgesAndCountsMismatches) {
    Load();
    fpga_->SetBtpInt(0x12340000);
    ASSERT_TRUE(fpga_->Raise(0x300));
    Kapi::RunSoftirqs();
    const uint32_t mask = fpga_isr_enabled;
    EXPECT_EQ(fpga_->Writes(), (std::vector<Kapi::PciFpga::Write>{{0x14, mask}, {0x18, 0x300}}));
    EXPECT_EQ(fpga_isr_mask_mismatches, 0u);

    // A mask that reads back otherwise is counted and nothing else changes.
    fpga_->SetImrReadBack(true, 0);
    EXPECT_EQ(Interrupt(1u << 6), std::vector<std::string>{"tx"});
    EXPECT_EQ(fpga_isr_mask_mismatches, 1u);

    // Status 0: an empty call, no register written.
    fpga_->ClearWrites();
    ASSERT_TRUE(fpga_->Raise(0));
    EXPECT_EQ(fpga_isr_calls, 3u);
    EXPECT_EQ(fpga_isr_empty_calls, 1u);
    EXPECT_TRUE(fpga_->Writes().empty());

    // Scheduled twice before the softirq: one run.
    hooks_run.clear();
    fpga_->Raise(1u << 6);
    fpga_->Raise(1u << 6);
    Kapi::RunSoftirqs();
    EXPECT_EQ(hooks_run, std::vector<std::string>{"tx"});
    EXPECT_EQ(fpga_isr_count[6], 3u);
    EXPECT_EQ(fpga_tasklet_count[6], 2u);

    // An empty slot is skipped; the tasklet still counts.
    fpga_isr_tx = nullptr;
    EXPECT_TRUE(Interrupt(1u << 6).empty());
    EXPECT_EQ(fpga_tasklet_count[6], 3u);

    // Enable and disable touch only the software word.
    fpga_->ClearWrites();
    fpga_isr_disable(0x40);
    fpga_isr_enable(0x4);
    EXPECT_TRUE(fpga_->Writes().empty());
    EXPECT_EQ(fpga_isr_enabled, (mask & ~0x40u) | 0x4u);
    EXPECT_EQ(fpga_get_accept_btp_status(), 1u);
}

TEST_F(FpgaInterruptsTest, TheTdmaTickPacesWindowsAndAnswersABtpRequest) {
    Load({{"modem_type", 1}});
    const uint32_t kTick = 1u << 23;
    // Period 5: a new window every fifth tick; receive 1 on every second tick.
    std::vector<std::string> first = Interrupt(kTick);
    EXPECT_EQ(first, (std::vector<std::string>{"pointing", "ms_timer", "btp_rx", "fp_rx"}));
    EXPECT_EQ(Interrupt(kTick),
              (std::vector<std::string>{"pointing", "ms_timer", "btp_rx", "fp_rx", "rx1"}));
    for (int i = 2; i < 15; ++i) Interrupt(kTick);
    EXPECT_EQ(tx_1ms_args, (std::vector<unsigned long>{1, 2, 3}));

    // A BTP request with the FPGA's sequence number 7: its window is
    // delivered with btp_int at once, the next tick delivers the pending frame
    // with sequence 8 and window 0, then pacing starts over.
    tx_1ms_args.clear();
    fpga_->SetBtpInt(0x00070050);
    Interrupt(1u << 21);
    EXPECT_TRUE(tx_1ms_args.empty()) << "the request waits for the tick";
    // The tick that serves it runs the BTP request tasklet, once.
    const std::vector<std::string> served = Interrupt(kTick);
    EXPECT_EQ(std::count(served.begin(), served.end(), "btp_req"), 1) << served.size();
    EXPECT_EQ(fpga_tasklet_count[21], 1u);
    EXPECT_EQ(tx_1ms_args, (std::vector<unsigned long>{0x00070050 | 4}));
    Interrupt(kTick);
    EXPECT_EQ(tx_1ms_args, (std::vector<unsigned long>{0x00070054, 0x00080000}));
    for (int i = 0; i < 4; ++i) Interrupt(kTick);
    EXPECT_EQ(tx_1ms_args, (std::vector<unsigned long>{0x00070054, 0x00080000, 0x00080001}));
    // Request and tick in one status: the request is served at that tick.
    tx_1ms_args.clear();
    fpga_->SetBtpInt(0x000F0000);
    Interrupt(kTick | (1u << 21));
    EXPECT_EQ(tx_1ms_args, (std::vector<unsigned long>{0x000F0002}));
    Interrupt(kTick);
    EXPECT_EQ(tx_1ms_args, (std::vector<unsigned long>{0x000F0002, 0x00000000}));
    // Each delivery counts as a run of the 1 ms tasklet.
    EXPECT_EQ(fpga_tasklet_count[33], 8u);
    EXPECT_EQ(fpga_isr_count[33], fpga_isr_count[23]);

    // A shorter period, as the TDMA transmitter may set.
    tx_1ms_args.clear();
    wake_up_time_in_ms = 1;
    Interrupt(kTick);
    Interrupt(kTick);
    EXPECT_EQ(tx_1ms_args, (std::vector<unsigned long>{0x00000001, 0x00000002}));
}

TEST_F(FpgaInterruptsTest, TheTickOfTheOtherModemTypesSchedulesItsTasklets) {
    Load({{"tx_mode", 1}});
    EXPECT_EQ(Interrupt(1u << 23),
              (std::vector<std::string>{"pointing", "ms_timer", "rx1", "tx_1ms"}));
    EXPECT_EQ(tx_1ms_args, std::vector<unsigned long>{0});
    Kapi::Unload(kapi_module_fpga);
    loaded_ = false;
    Kapi::Reset();
    Load({{"modem_type", 2}});
    EXPECT_EQ(Interrupt(1u << 23), (std::vector<std::string>{"rx1", "pointing", "ms_timer"}));
    EXPECT_TRUE(tx_1ms_args.empty());
}

TEST_F(FpgaInterruptsTest, TheSummaryAndEntryFilesReadAndClearTheCounters) {
    Load();
    Interrupt(1u << 7);
    Interrupt((1u << 8) | (1u << 9));
    Interrupt(1u << 21);
    fpga_->Raise(0);
    fpga_->SetImrReadBack(true, 1);
    Interrupt(1u << 6);
    fpga_rx_aggr = 3;
    fpga_tx_sync = 12;
    std::string want =
        "pci-interrupts               5         1         1\n"
        "-------------------- --------- --------- ---------\n";
    const char* names[] = {
        "tx-dma-fifo-full",
        "tx-hdlc-err",
        "tx-dma-sync-err",
        "reserved-3",
        "tx-bd-err-irq",
        "tx-btp-bd-err-irq",
        "tx-bd-irq",
        "tx-sof",
        "rx1-bd-overrun",
        "rx1-buffer-rcvd",
        "rx1-fifo-overrun",
        "rx1-fifo-underrun",
        "rx2-bd-overrun",
        "rx2-buffer-rcvd",
        "rx2-fifo-overrun",
        "rx2-fifo-underrun",
        "tx-btp-bd-irq",
        "rx1-dma-hdlc-err",
        "rx1-sof",
        "rx2-sof",
        "subframe",
        "btp-req",
        "freq-update-complete",
        "pointing-ticks",
        "rx2-dma-tdma-err",
        "btp-update-err",
        "max-frame-err",
        "btp-rx-buf-rcvd",
        "btp-rx-bd-overrun",
        "fp-rx-buf-rcvd",
        "fp-rx-bd-overrun",
        "pci-irq",
        "tx-subframe",
        "tx-1ms-intr",
        "tx-frame",
    };
    const Counts interrupts = {{6, 1}, {7, 1}, {8, 1}, {9, 1}, {21, 2}, {34, 1}};
    const Counts tasklets = {{6, 1}, {9, 1}};
    char line[64];
    for (int i = 0; i < FPGA_ISR_ENTRIES; ++i) {
        const uint32_t n = interrupts.count(i) ? interrupts.at(i) : 0;
        const uint32_t t = tasklets.count(i) ? tasklets.at(i) : 0;
        snprintf(line, sizeof line, "%-20s %9u %9u\n", names[i], n, t);
        want += line;
        // Each entry file names its counter.
        EXPECT_EQ(Read(std::string("fpga/pci/interrupt/") + names[i]), std::to_string(n) + "\n");
    }
    want +=
        "\nRX: Aggregation Count:         3, DMA-Sync Error:         0\n"
        "TX: Aggregation Count:         0, DMA-Sync Error:        12\n";
    EXPECT_EQ(Read("fpga/pci/interrupts"), want);
    std::vector<Kapi::ProcNode> files;
    ASSERT_TRUE(Kapi::ProcList("fpga/pci/interrupt", &files));
    EXPECT_EQ(files.size(), size_t{FPGA_ISR_ENTRIES});
    EXPECT_EQ(files[34].name, "tx-frame");
    EXPECT_EQ(files[34].mode, 0664u);

    // A number into every counter, 0 clearing them all; the header's stay.
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/interrupts", "x"), -EINVAL);
    EXPECT_EQ(fpga_isr_count[21], 2u);
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/interrupts", "4\n"), 2);
    EXPECT_EQ(Array(fpga_isr_count), std::vector<uint32_t>(FPGA_ISR_ENTRIES, 4));
    EXPECT_EQ(Array(fpga_tasklet_count), std::vector<uint32_t>(FPGA_ISR_ENTRIES, 4));
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/interrupts", "0"), 1);
    EXPECT_EQ(Array(fpga_isr_count), std::vector<uint32_t>(FPGA_ISR_ENTRIES, 0));
    EXPECT_EQ(Array(fpga_tasklet_count), std::vector<uint32_t>(FPGA_ISR_ENTRIES, 0));
    EXPECT_EQ(Read("fpga/pci/interrupts").substr(0, 51),
              "pci-interrupts               5         1         1\n");

    // An entry file replaces its interrupt count only.
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/interrupt/tx-frame", "12"), 2);
    EXPECT_EQ(fpga_isr_count[34], 12u);
    EXPECT_EQ(Read("fpga/pci/interrupt/tx-frame"), "12\n");
    Interrupt(1u << 7);
    EXPECT_EQ(Read("fpga/pci/interrupt/tx-frame"), "13\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/interrupt/tx-frame", "twelve"), -EINVAL);
    EXPECT_EQ(fpga_isr_count[34], 13u);
}

TEST_F(FpgaInterruptsTest, MaskAndSyncOffsetFiles) {
    Load();
    const uint32_t mask = fpga_isr_enabled;
    Kapi::ClearLog();
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/imr", "0x200"), 5);
    EXPECT_EQ(fpga_isr_enabled, mask | 0x200);
    EXPECT_EQ(Kapi::Log(), "<4>\nIMR set to 0x200\n");
    // The register itself is written by the next interrupt.
    fpga_->ClearWrites();
    Interrupt(1u << 6);
    EXPECT_EQ(fpga_->Writes()[0], (Kapi::PciFpga::Write{0x14, mask | 0x200}));
    EXPECT_EQ(Read("fpga/pci/imr"), std::to_string(mask | 0x200) + "\n");
    Kapi::ClearLog();
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/imr", "all"), -EINVAL);
    EXPECT_EQ(fpga_isr_enabled, mask | 0x200);
    EXPECT_EQ(Kapi::Log(), "");

    // The offset is the first byte's code: "1" is 0x31.
    fpga_->ClearWrites();
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/btp/sync-msg-word-offset", "1"), 1);
    EXPECT_EQ(fpga_->Writes(), (std::vector<Kapi::PciFpga::Write>{{0x94, 0x31}}));
    EXPECT_EQ(Read("fpga/pci/btp/sync-msg-word-offset"), "49\n");
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/btp/sync-msg-word-offset", std::string("\x07", 1)), 1);
    EXPECT_EQ(fpga_->Reg(0x94), 7u);
    fpga_->SetReg(0x94, 0x1234);  // only the low byte is the field
    EXPECT_EQ(Read("fpga/pci/btp/sync-msg-word-offset"), "52\n");
}

TEST_F(FpgaInterruptsTest, ADetachDropsTheLineAndTheEventsNotYetServed) {
    Load();
    ASSERT_TRUE(fpga_->Raise((1u << 6) | (1u << 9)));
    ASSERT_EQ(Kapi::TaskletsPending(), 2u);
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    Kapi::RunSoftirqs();
    EXPECT_TRUE(hooks_run.empty());
    EXPECT_FALSE(fpga_->Raise(1u << 6)) << "no handler holds the line";
    // Attached again, the tasklets serve as before.
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
    EXPECT_EQ(Interrupt(1u << 6), std::vector<std::string>{"tx"});
}

TEST_F(FpgaInterruptsTest, AnInterruptRaisedWithInterruptsOffRunsAtTheRestore) {
    Load();
    const unsigned long flags = kapi_irq_save();
    ASSERT_TRUE(fpga_->Raise(1u << 6));
    EXPECT_EQ(fpga_isr_calls, 0u);
    kapi_irq_restore(flags);
    EXPECT_EQ(fpga_isr_calls, 1u);
    Kapi::RunSoftirqs();
    EXPECT_EQ(hooks_run, std::vector<std::string>{"tx"});
}

}  // namespace

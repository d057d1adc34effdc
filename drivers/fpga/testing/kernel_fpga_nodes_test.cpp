// The drivers against the fpga module itself, loaded in user space.
#include "drivers/fpga/testing/kernel_fpga_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "drivers/fpga/fpga_tx_test_support.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/byte_order.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {
namespace {

using FpgaTesting::Frame;
using FpgaTesting::KernelFpgaNodes;
using FpgaTesting::Record;
using FpgaTesting::TestShim;
using Bytes = std::vector<uint8_t>;
using Records = std::vector<Bytes>;
constexpr uint32_t kRx1Interrupt = 1u << 8;

// The receive driver walks the module's mapped ring as the program does on
// the board: ring information, both mappings, frames taken in place, each
// descriptor handed back for the FPGA to fill again.
TEST(KernelFpgaNodesTest, ReceiveDriverWalksTheModulesMappedRing) {
    KernelFpgaNodes nodes({{"mmap_fpga", 1}, {"num_rx1_bufs", 4}},
                          {{"/dev/fpga-rx1", FPGA_MINOR_TDMA_RX1}});
    ASSERT_TRUE(nodes.Loaded());
    Testing::TraceCapture trace;
    EventLoop loop;
    TestShim shim;
    {
        RxFPGADriver driver(&nodes);
        driver.SetEventLoop(&loop);
        driver.SetInterface(&shim);
        shim.SetDriver(&driver);
        Group group("RX1");
        group.SetValue("device_name", "rx1");
        ASSERT_TRUE(driver.Reload(&group));
        ASSERT_TRUE(driver.RingMapped());
        EXPECT_EQ(driver.Ring().BufferSize(), 1560u);

        Records expected;
        for (uint8_t round = 0; round < 3; ++round) {
            for (uint8_t i = 0; i < 3; ++i) {
                const Bytes frame = Frame(10 + 40 * i, uint8_t(round * 16 + i));
                ASSERT_TRUE(nodes.Fpga().FillNextRx(Kapi::PciFpga::kRx1Base, frame, false));
                expected.push_back(Record(frame));
            }
            ASSERT_TRUE(nodes.Interrupt(kRx1Interrupt));
            nodes.Refresh();
            ASSERT_TRUE(loop.RunPass());
            // Seen once per delivery: the next poll finds nothing new.
            nodes.Refresh();
        }
        EXPECT_EQ(shim.m_received, expected);
        EXPECT_EQ(driver.Ring().ReadIndex(), 9u % 4);
        // Every descriptor handed back: the FPGA's again, its stride restored.
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* bd = nodes.Fpga().Descriptor(Kapi::PciFpga::kRx1Base, i);
            ASSERT_NE(bd, nullptr);
            EXPECT_EQ(bd[3] & 0xd, 0x9) << i;
            EXPECT_EQ(LoadBe32(bd + 4) & 0xffffu, 1560u) << i;
        }
        EXPECT_EQ(shim.Outstanding(), 0u);
    }
    EXPECT_EQ(nodes.Unload(), std::vector<std::string>{});
}

// The burst writer's bursts go into the module's sub-ring descriptors.
class KernelTdmaBurstTest : public ::testing::Test {
  protected:
    void Start(const KernelFpgaNodes::Params& params) {
        m_nodes = std::make_unique<KernelFpgaNodes>(
            params, KernelFpgaNodes::Paths{{"/dev/fpga-tx", FPGA_MINOR_TDMA_TX}});
        ASSERT_TRUE(m_nodes->Loaded());
        m_driver = std::make_unique<TxFPGADriver>(TxFPGADriver::kTdma, m_nodes.get());
        m_driver->SetEventLoop(&m_loop);
        m_driver->SetInterface(&m_shim);
        m_shim.SetDriver(m_driver.get());
        m_driver->SetTimePlanCallback(MakeCallback(this, &KernelTdmaBurstTest::FillPlan));
        Group group("TX");
        group.SetValue("device_name", "tx");
        group.SetValue("wake_up_time_initial", "125");
        group.SetValue("num_wake_up_per_frame", "2");
        ASSERT_TRUE(m_driver->Reload(&group));
    }
    void TearDown() override {
        m_driver.reset();
        if (m_nodes) {
            EXPECT_EQ(m_nodes->Unload(), std::vector<std::string>{});
        }
    }
    // Slots 0 to total - 1, each entry naming its own slot.
    void FillPlan(OOB::timeplan_if* plan) {
        const uint8_t asked[3] = {plan->m_bytes[6], plan->m_bytes[7], plan->m_bytes[8]};
        plan->Clear();
        plan->SetTotalSlots(m_slots);
        plan->SetAssignedSlots(m_slots);
        for (uint32_t i = 0; i < m_slots; ++i) {
            uint8_t* entry = plan->Entry(i);
            entry[1] = uint8_t(0x80 | (i >> 6));
            entry[2] = uint8_t(i & 0x3f);
        }
        std::memcpy(plan->m_bytes + 6, asked, 3);
    }
    // A delivered window and the driver's turn at it.
    void Window(uint16_t sequence, uint16_t window) {
        m_nodes->DeliverWindow(sequence, window);
        m_driver->write();
    }
    // The payload the FPGA finds in transmit descriptor i.
    Bytes Sent(uint32_t i, size_t length) {
        const Bytes sent = m_nodes->Fpga().TakeTx(Kapi::PciFpga::kTxBase, i);
        return sent.size() < length ? sent : Bytes(sent.begin(), sent.begin() + long(length));
    }

    Testing::TraceCapture m_trace;
    EventLoop m_loop;
    Testing::FakeTxShim m_shim;
    std::unique_ptr<KernelFpgaNodes> m_nodes;
    std::unique_ptr<TxFPGADriver> m_driver;
    uint16_t m_slots = 2;
};

TEST_F(KernelTdmaBurstTest, BurstFramesReachSubRingZero) {
    Start({{"modem_type", 1}, {"num_tx_bufs", 4}});
    Bytes a(14), b(12);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(0xa0 + i);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0xb0 + i);
    m_shim.Queue(a);
    m_shim.Queue(b);
    // Writable at the first poll after the open (the open's own), then once
    // per delivered window.
    EXPECT_TRUE(m_nodes->Ready("/dev/fpga-tx"));
    m_nodes->Refresh();
    EXPECT_FALSE(m_nodes->Ready("/dev/fpga-tx"));
    m_nodes->DeliverWindow(1, 0);
    m_nodes->Refresh();
    EXPECT_TRUE(m_nodes->Ready("/dev/fpga-tx"));
    m_driver->write();
    m_nodes->Refresh();
    EXPECT_FALSE(m_nodes->Ready("/dev/fpga-tx"));
    // Behind the carrier word and the 6-byte header.
    EXPECT_EQ(Sent(0, 4), (Bytes{0xaa, 0xab, 0xac, 0xad}));
    EXPECT_EQ(Sent(1, 2), (Bytes{0xba, 0xbb}));
    EXPECT_EQ(m_driver->TxStats().GetInt(TxFPGADriver::kTxPackets), 2);
    EXPECT_EQ(m_driver->TxStats().GetInt(TxFPGADriver::kTxDropped), 0);
}

// A frame for the second carrier names sub-ring 1, which the module refuses
// until it is activated by a ring update and within num_tx_rings.
TEST_F(KernelTdmaBurstTest, SecondCarrierNeedsItsSubRingActivated) {
    Start({{"modem_type", 1}, {"num_tx_bufs", 4}, {"num_tx_rings", 2}});
    const Bytes frame = Frame(12, 0x40);
    m_shim.Queue(frame);
    m_shim.Queue(frame);
    m_shim.m_carriers = {0, 1};
    Window(1, 0);
    EXPECT_EQ(m_driver->TxStats().GetInt(TxFPGADriver::kTxPackets), 0);
    EXPECT_EQ(m_driver->TxStats().GetInt(TxFPGADriver::kTxDropped), 1);
    EXPECT_EQ(Sent(0, 2), (Bytes{0x4a, 0x4b}));
    EXPECT_TRUE(Sent(4, 2).empty());
}

}  // namespace
}  // namespace Morvane

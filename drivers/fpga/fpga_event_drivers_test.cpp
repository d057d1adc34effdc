#include "drivers/fpga/fpga_event_drivers.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_tx.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {
namespace {

using FpgaTesting::Bench;
using Sim::FpgaEventNode;
using Sim::FpgaIntNode;
using Testing::TraceCapture;
using MaskCalls = std::vector<FpgaIntNode::MaskCall>;

class FpgaEventDriversTest : public ::testing::Test {
  public:
    void Count() { ++m_calls; }
    // The mask as the callback finds it.
    void SeeMask() { m_mask_seen = m_watched->Mask(); }

  protected:
    template <class Driver>
    std::unique_ptr<Driver> Make() {
        auto driver = std::make_unique<Driver>(&m_bench.nodes);
        driver->SetEventLoop(&m_bench.loop);
        return driver;
    }
    template <class Node>
    Node* Add(const char* path, std::unique_ptr<Node> node) {
        return static_cast<Node*>(m_bench.module.AddNode(path, std::move(node)));
    }
    FpgaEventCallback Counter() { return MakeCallback(this, &FpgaEventDriversTest::Count); }

    Bench m_bench;
    int m_calls = 0;
    FpgaIntNode* m_watched = nullptr;
    uint32_t m_mask_seen = 0;
    TraceCapture m_trace;
};

TEST_F(FpgaEventDriversTest, NodesFollowTheDevicePathAndOpenReadOnly) {
    Add("/dev/tdma-btp_req", std::make_unique<FpgaEventNode>());
    Add("/dev/tdma-tx_sof", std::make_unique<FpgaEventNode>());
    auto* irq = Add("/dev/mcd-int", std::make_unique<FpgaIntNode>());
    auto btp = Make<TxBTPReqDriver>();
    auto sof = Make<TxSOFDriver>();
    auto mcd = Make<RxMCDIntDriver>();
    Group group("BTP_REQ");
    // The name parameters other than the path do not matter.
    group.SetValue("device_mode", "fpga");
    group.SetValue("device_name", "rx1");
    ASSERT_TRUE(btp->Reload(&group));
    ASSERT_TRUE(sof->Reload(nullptr));
    ASSERT_TRUE(mcd->Reload(nullptr));
    EXPECT_STREQ(btp->NodePath(), "/dev/tdma-btp_req");
    EXPECT_STREQ(sof->NodePath(), "/dev/tdma-tx_sof");
    EXPECT_STREQ(mcd->NodePath(), "/dev/mcd-int");
    EXPECT_EQ(irq->OpenFlags() & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(m_bench.loop.WatchesReadForTest(sof->Fd()));

    Group moved("TX_SOF");
    moved.SetValue("device_path", "/var/dev");
    auto other = Make<TxSOFDriver>();
    m_trace.ClearLines();
    EXPECT_FALSE(other->Reload(&moved));
    EXPECT_STREQ(other->NodePath(), "/var/dev/tdma-tx_sof");
    EXPECT_EQ(m_trace.texts(),
              std::vector<std::string>{"Fatal Error - Could not open device "
                                       "\"/var/dev/tdma-tx_sof\": 2 No such file or directory\n"});
}

TEST_F(FpgaEventDriversTest, EachByteCallsTheCallbackAndAnEmptyReadIsLogged) {
    auto* node = Add("/dev/tdma-btp_req", std::make_unique<FpgaEventNode>());
    auto btp = Make<TxBTPReqDriver>();
    ASSERT_TRUE(btp->Reload(nullptr));

    // Without a callback the event is read and dropped.
    node->Signal();
    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(node->Pending(), 0u);
    EXPECT_FALSE(m_trace.Has(0, "Error reading TX_SOF status\n"));

    btp->SetCallback(Counter());
    node->Signal(0);
    node->Signal(0xff);
    ASSERT_TRUE(m_bench.loop.RunPass());
    ASSERT_TRUE(m_bench.loop.RunPass());
    EXPECT_EQ(m_calls, 2);

    node->Signal();
    node->ReadNothingOnce();
    m_trace.ClearLines();
    btp->OnReadable();
    EXPECT_EQ(m_calls, 2);
    EXPECT_EQ(m_trace.texts(), std::vector<std::string>{"Error reading TX_SOF status\n"});
    EXPECT_TRUE(btp->IsOpen());
    btp->OnReadable();
    EXPECT_EQ(m_calls, 3);
}

TEST_F(FpgaEventDriversTest, ErrorInterruptLogsItsSourcesWhileTheyAreMasked) {
    struct Case {
        uint32_t mask;
        uint32_t status;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0x104,
         0x13,
         {"Received FEC Overflow Interrupt\n", "Received Missed EOP Interrupt\n",
          "Received Buffer Overrun Interrupt\n"}},
        {0x0, 0x2, {"Received Buffer Overrun Interrupt\n"}},
        {0x7fffff13, 0x10, {"Received Missed EOP Interrupt\n"}},
        {0x20, 0x0, {}},
    };
    for (const Case& c : cases) {
        auto* node = Add("/dev/mcd-int", std::make_unique<FpgaIntNode>(c.mask));
        auto mcd = Make<RxMCDIntDriver>();
        ASSERT_TRUE(mcd->Reload(nullptr));
        m_watched = node;
        m_mask_seen = 0xffffffff;
        mcd->SetCallback(MakeCallback(this, &FpgaEventDriversTest::SeeMask));
        node->Raise(c.status);
        m_trace.ClearLines();
        mcd->read();

        EXPECT_EQ(m_trace.texts(), c.texts) << c.mask;
        EXPECT_EQ(m_mask_seen, c.mask & ~0x13u) << c.mask;
        const uint32_t cleared = c.mask & ~0x13u, set = c.mask | 0x13u;
        EXPECT_EQ(node->MaskCalls(), (MaskCalls{{false, c.mask},
                                                {true, cleared},
                                                {false, cleared},
                                                {false, cleared},
                                                {true, set},
                                                {false, set}}))
            << c.mask;
        EXPECT_EQ(node->Mask(), set);
        mcd.reset();
    }
}

TEST_F(FpgaEventDriversTest, ShortStatusReadLeavesTheSourcesMasked) {
    auto* node = Add("/dev/mcd-int", std::make_unique<FpgaIntNode>(0x117));
    auto mcd = Make<RxMCDIntDriver>();
    ASSERT_TRUE(mcd->Reload(nullptr));
    mcd->SetCallback(Counter());
    node->Raise(0x13);
    node->ShortReadOnce(3);
    mcd->OnReadable();
    EXPECT_EQ(m_trace.texts(), std::vector<std::string>{"Error reading MCD_INT status\n"});
    EXPECT_EQ(m_calls, 0);
    EXPECT_EQ(node->Mask(), 0x104u);
    EXPECT_TRUE(mcd->IsOpen());

    // A mask that cannot be read is not written back.
    node->SetMask(0x100);
    node->Raise(0x1);
    m_bench.module.FailNext(Sim::FpgaModule::kIoctl, EIO, FPGA_IOCTL_GET_INT_MASK);
    mcd->OnReadable();
    EXPECT_EQ(m_calls, 1);
    EXPECT_EQ(node->Mask(), 0x113u);
    EXPECT_EQ(node->MaskCalls().back(), (FpgaIntNode::MaskCall{false, 0x113}));
}

}  // namespace
}  // namespace Morvane

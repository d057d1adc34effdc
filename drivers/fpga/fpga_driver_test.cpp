#include "drivers/fpga/fpga_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "drivers/fpga/fpga_test_support.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_rx.h"

namespace Morvane {
namespace {

using FpgaTesting::Bench;
using Testing::RecordingWritable;
using Testing::TempSysRoot;
using Testing::TraceCapture;

// The base with the smallest open a subclass gives it.
class TestDriver : public FPGADriver {
  public:
    using FPGADriver::FPGADriver;
    bool Open() override {
        ResetHandlerName();
        if (OpenNode(O_RDWR) < 0) return false;
        return FPGADriver::Open();
    }
};

class FpgaDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_bench.module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>());
        m_bench.module.AddNode("/dev/fpga-rx2", std::make_unique<Sim::FpgaRxNode>());
        m_bench.module.AddNode("/dev/scpc-btp-rx", std::make_unique<Sim::FpgaRxNode>());
    }

    Bench m_bench;
    TraceCapture m_trace;
};

TEST_F(FpgaDriverTest, NodeFromTheParametersOrNoneAtAll) {
    TestDriver driver(&m_bench.nodes);
    driver.SetEventLoop(&m_bench.loop);
    // "nx" names no node: the path stays empty and the open fails.
    EXPECT_STREQ(driver.NodeName(), "");
    EXPECT_FALSE(driver.Reload(nullptr));
    EXPECT_EQ(m_trace.tagged(),
              "[0]Fatal Error - Could not open device \"\": 2 No such file or directory\n");
    EXPECT_FALSE(driver.IsOpen());

    Group group("RX1");
    group.SetValue("device_name", "rx1");
    ASSERT_TRUE(driver.Reload(&group));
    EXPECT_STREQ(driver.NodeName(), "/dev/fpga-rx1");
    EXPECT_STREQ(driver.Name().c_str(), "fpga-driver: /dev/fpga-rx1");
    EXPECT_EQ(m_bench.loop.NormalHandler(driver.Fd()), &driver);
    EXPECT_TRUE(m_bench.loop.WatchesReadForTest(driver.Fd()));
    EXPECT_FALSE(m_bench.loop.WatchesWriteForTest(driver.Fd()));
    EXPECT_NE(fcntl(driver.Fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(FpgaDriverTest, FixedPathStaysThroughReloads) {
    TestDriver driver("/dev/scpc-btp-rx", &m_bench.nodes);
    driver.SetEventLoop(&m_bench.loop);
    Group group("BTP_RX");
    group.SetValue("device_mode", "other");
    for (int i = 0; i < 3; ++i) {
        driver.CloseNode();
        ASSERT_TRUE(driver.Reload(&group));
        EXPECT_STREQ(driver.NodePath(), "/dev/scpc-btp-rx");
    }
    EXPECT_TRUE(m_bench.module.FindNode("/dev/scpc-btp-rx")->IsOpen());
}

TEST_F(FpgaDriverTest, ReloadReopensOnlyWhenANameParameterChanges) {
    TestDriver driver(&m_bench.nodes);
    driver.SetEventLoop(&m_bench.loop);
    Group first("RX1");
    first.SetValue("device_name", "rx1");
    ASSERT_TRUE(driver.Reload(&first));
    const uint32_t opens = m_bench.module.Calls(Sim::FpgaModule::kOpen);

    Group mtu("RX1");
    mtu.SetValue("device_name", "rx1");
    mtu.SetValue("mtu", "1400");
    ASSERT_TRUE(driver.Reload(&mtu));
    EXPECT_EQ(m_bench.module.Calls(Sim::FpgaModule::kOpen), opens);
    EXPECT_EQ(driver.BaseParams().GetInt(FPGADriver::kMtu), 1400);

    // A key left out stands for its default, which "mtu" now is again.
    ASSERT_TRUE(driver.Reload(&first));
    EXPECT_EQ(m_bench.module.Calls(Sim::FpgaModule::kOpen), opens);
    EXPECT_EQ(driver.BaseParams().GetInt(FPGADriver::kMtu), 1560);

    Group second("RX1");
    second.SetValue("device_name", "rx2");
    ASSERT_TRUE(driver.Reload(&second));
    EXPECT_EQ(m_bench.module.Calls(Sim::FpgaModule::kOpen), opens + 1);
    EXPECT_FALSE(m_bench.module.FindNode("/dev/fpga-rx1")->IsOpen());
    EXPECT_TRUE(m_bench.module.FindNode("/dev/fpga-rx2")->IsOpen());
    EXPECT_EQ(m_bench.loop.NormalCountForTest(), 1u);
    // The name is built afresh at each open.
    EXPECT_STREQ(driver.Name().c_str(), "fpga-driver: /dev/fpga-rx2");
}

TEST_F(FpgaDriverTest, PathLongerThanItsBufferFailsTheOpen) {
    TestDriver driver(&m_bench.nodes);
    driver.SetEventLoop(&m_bench.loop);
    Group group("RX1");
    // 41 characters for a buffer of 36.
    group.SetValue("device_path", "/dev/a-much-longer-name/and-more");
    group.SetValue("device_name", "rx1");
    EXPECT_FALSE(driver.Reload(&group));
    EXPECT_EQ(m_bench.module.Calls(Sim::FpgaModule::kOpen), 0u);
    EXPECT_EQ(std::strlen(driver.NodePath()), FPGADriver::kNodePathSize - 1);
    EXPECT_EQ(m_trace.tagged(),
              "[0]Fatal Error - Could not open device \"" + std::string(driver.NodePath()) +
                  "\": " + std::to_string(ENAMETOOLONG) + " " + strerror(ENAMETOOLONG) + "\n");
}

TEST_F(FpgaDriverTest, OpenFailuresLeaveTheNodeClosed) {
    TestDriver driver(&m_bench.nodes);
    Group group("RX1");
    group.SetValue("device_name", "rx1");
    m_bench.module.FailNext(Sim::FpgaModule::kOpen, EACCES);
    EXPECT_FALSE(driver.Reload(&group));
    EXPECT_TRUE(m_trace.Has(0, "Fatal Error - Could not open device \"/dev/fpga-rx1\": " +
                                   std::to_string(EACCES) + " " + strerror(EACCES) + "\n"));

    // Bound to no loop, the registration fails.
    m_trace.Clear();
    driver.SetEventLoop(nullptr);
    EXPECT_FALSE(driver.Reload(&group));
    EXPECT_EQ(m_trace.tagged(), "[0]PS failed to add self to event loop\n");
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_FALSE(m_bench.module.FindNode("/dev/fpga-rx1")->IsOpen());

    // The next reload opens it.
    driver.SetEventLoop(&m_bench.loop);
    EXPECT_TRUE(driver.Reload(&group));
}

TEST_F(FpgaDriverTest, DisableTxEndsWriteInterestAndTheDestructorClosesTheNode) {
    Sim::FpgaNode* node = m_bench.module.FindNode("/dev/fpga-rx1");
    {
        TestDriver driver(&m_bench.nodes);
        driver.SetEventLoop(&m_bench.loop);
        Group group("RX1");
        group.SetValue("device_name", "rx1");
        ASSERT_TRUE(driver.Reload(&group));
        driver.SetEvents(FPGADriver::kReadWriteInterest);
        EXPECT_TRUE(m_bench.loop.WatchesWriteForTest(driver.Fd()));
        driver.write();
        EXPECT_EQ(driver.Events(), FPGADriver::kReadInterest);
        EXPECT_FALSE(m_bench.loop.WatchesWriteForTest(driver.Fd()));
        EXPECT_TRUE(node->IsOpen());
    }
    EXPECT_FALSE(node->IsOpen());
    EXPECT_EQ(m_bench.loop.NormalCountForTest(), 0u);
}

}  // namespace
}  // namespace Morvane

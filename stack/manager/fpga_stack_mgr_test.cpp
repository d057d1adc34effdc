#include "stack/manager/fpga_stack_mgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

using Testing::ManagerTest;
using Testing::TraceCapture;

// The simulated module's nodes, with every open and close counted by path.
class CountingNodes : public SimFpgaNodes {
  public:
    explicit CountingNodes(Sim::FpgaModule* module) : SimFpgaNodes(module) {}

    int Open(const char* path, int flags) override {
        const int fd = SimFpgaNodes::Open(path, flags);
        if (fd >= 0) {
            ++m_opens[path];
            m_paths[fd] = path;
        }
        return fd;
    }
    int Close(int fd) override {
        ++m_closes[m_paths[fd]];
        m_paths.erase(fd);
        return SimFpgaNodes::Close(fd);
    }

    std::map<std::string, int> m_opens;
    std::map<std::string, int> m_closes;
    std::map<int, std::string> m_paths;
};

class TypedFpgaStack : public FPGATalvorStackMgr {
  public:
    explicit TypedFpgaStack(int code) : m_code(code) {}
    int GetModemTypeCode() const override { return m_code; }
    int m_code;
};

// Each driver group names its node and gives the driver a distinct MTU, so a
// driver's MTU tells which group it was reloaded from.
constexpr char kDriverGroups[] =
    "[TX]\ndevice_name = tx\nmtu = 1001\n"
    "[RX1]\ndevice_name = rx1\nmtu = 1002\n"
    "[RX2]\ndevice_name = rx2\nmtu = 1003\n"
    "[BTP_REQ]\nmtu = 1004\n"
    "[TX_SOF]\nmtu = 1005\n"
    "[BTP_RX]\nmtu = 1006\n";

constexpr int kDefaultMtu = 1560;

class FpgaManagerTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        AddNodes();
        SetDefaultFpgaNodes(&m_nodes);
    }
    // Every node but the one left out; the TDMA and stream transmitters share
    // a path, so its kind follows the mode.
    void AddNodes(bool tdma = false, const std::string& missing = "") {
        m_module.Reset();
        auto add = [&](const std::string& path, std::unique_ptr<Sim::FpgaNode> node) {
            if (path != missing) m_module.AddNode(path, std::move(node));
        };
        add("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>());
        add("/dev/fpga-rx2", std::make_unique<Sim::FpgaRxNode>());
        add("/dev/scpc-btp-rx", std::make_unique<Sim::FpgaRxNode>());
        add("/dev/scpc-tx", std::make_unique<Sim::FpgaStreamTxNode>());
        add("/dev/tdma-btp_req", std::make_unique<Sim::FpgaEventNode>());
        add("/dev/tdma-tx_sof", std::make_unique<Sim::FpgaEventNode>());
        if (tdma) {
            add("/dev/fpga-tx", std::make_unique<Sim::FpgaTdmaTxNode>());
        } else {
            add("/dev/fpga-tx", std::make_unique<Sim::FpgaStreamTxNode>());
        }
    }
    void TearDown() override {
        m_stack.reset();
        SetDefaultFpgaNodes(nullptr);
        m_module.Reset();
        ManagerTest::TearDown();
    }

    TypedFpgaStack& Make(int code) {
        m_stack = std::make_unique<TypedFpgaStack>(code);
        return static_cast<TypedFpgaStack&>(*m_stack);
    }
    static int Mtu(FPGADriver* driver) {
        return driver == nullptr ? 0 : driver->BaseParams().GetInt(FPGADriver::kMtu);
    }

    Sim::FpgaModule m_module;
    CountingNodes m_nodes{&m_module};
};

struct TypeCase {
    int code = 0;
    bool init = false;
    bool tx = false;
    uint32_t tx_mode = 0;
    bool btp = false;     // BTP request and start-of-frame drivers
    bool btp_rx = false;  // the BTP receive driver on its fixed node
    bool reload = false;
    std::vector<std::string> texts = {};  // level 0 lines of the driver reload
    int btp_req_mtu = 0, tx_sof_mtu = 0, btp_rx_mtu = 0;
};

TEST_F(FpgaManagerTest, TheModemTypeCodeChoosesTheDriversTheirModesAndTheGroupsReloaded) {
    const TypeCase cases[] = {
        {-1, false},
        {0, false},
        {1, false},
        {8, false},
        {2, true, true, 2, true, true, true, {}, 1004, 1005, 1006},
        {4, true, true, 4, false, false, true, {}},
        {16, true, true, 16, false, false, true, {}},
        // The SCPC return transmits in mode 4 and keeps its BTP receive queue.
        {32, true, true, 4, false, true, true, {}, 0, 0, 1006},
        // A code outside the table has no transmitter, so its reload fails.
        {3, true, false, 0, false, false, false, {"Unable to reload layers (tx/rx1)\n"}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.code);
        AddNodes(c.tx_mode == 2);
        TypedFpgaStack& stack = Make(c.code);
        const std::string options = std::string(Testing::kBaseOptions) + kDriverGroups;
        ASSERT_EQ(Init(options), c.init);
        if (!c.init) {
            // Nothing is created, not even the receive drivers.
            for (FPGADriver* driver : std::vector<FPGADriver*>{
                     stack.m_tx_driver, stack.m_rx1_driver, stack.m_rx2_driver,
                     stack.m_btp_req_driver, stack.m_tx_sof_driver, stack.m_btp_rx_driver})
                EXPECT_EQ(driver, nullptr);
            m_stack.reset();
            continue;
        }
        ASSERT_EQ(stack.m_tx_driver != nullptr, c.tx);
        if (c.tx) {
            EXPECT_EQ(stack.m_tx_driver->GetMode(), c.tx_mode);
        }
        ASSERT_NE(stack.m_rx1_driver, nullptr);
        ASSERT_NE(stack.m_rx2_driver, nullptr);
        EXPECT_EQ(stack.m_btp_req_driver != nullptr, c.btp);
        EXPECT_EQ(stack.m_tx_sof_driver != nullptr, c.btp);
        ASSERT_EQ(stack.m_btp_rx_driver != nullptr, c.btp_rx);
        if (c.btp_rx) {
            EXPECT_STREQ(stack.m_btp_rx_driver->NodePath(), "/dev/scpc-btp-rx");
        }

        // Joined three ways; the BTP request and start-of-frame drivers to nothing.
        EXPECT_EQ(stack.m_tx_shim.GetDriver(), stack.m_tx_driver);
        EXPECT_EQ(stack.m_tx_shim.GetTxControl(), stack.m_tx_driver);
        if (c.tx) {
            EXPECT_EQ(stack.m_tx_driver->GetInterface(), &stack.m_tx_shim);
        }
        const std::pair<RxFPGADriver*, FPGAShim*> receivers[] = {
            {stack.m_rx1_driver, &stack.m_rx1_shim},
            {stack.m_rx2_driver, &stack.m_rx2_shim},
            {stack.m_btp_rx_driver, &stack.m_btp_rx_shim}};
        for (const auto& [driver, shim] : receivers) {
            EXPECT_EQ(shim->GetDriver(), driver) << shim->GetName().c_str();
            EXPECT_EQ(shim->GetRxControl(), driver) << shim->GetName().c_str();
            EXPECT_EQ(shim->GetTxControl(), nullptr) << shim->GetName().c_str();
            if (driver != nullptr) {
                EXPECT_EQ(driver->GetInterface(), shim);
            }
        }
        if (c.btp) {
            EXPECT_EQ(stack.m_btp_req_driver->GetInterface(), nullptr);
            EXPECT_EQ(stack.m_tx_sof_driver->GetInterface(), nullptr);
        }

        TraceCapture trace;
        EXPECT_EQ(stack.ApplyOptions(m_options, m_options), c.reload);
        for (const std::string& text : c.texts) EXPECT_TRUE(trace.Has(0, text)) << text;
        for (const char* text :
             {"Unable to reload btp_req/tx_sof/btp_rx drivers\n",
              "Unable to reload btp_rx(hi-prio rx queue) driver\n",
              "Unable to reload layers (tx/rx1)\n", "Unable to reload layers (rx2)\n"}) {
            bool expected = false;
            for (const std::string& t : c.texts) expected |= t == text;
            if (!expected) {
                EXPECT_FALSE(trace.Has(0, text)) << text;
            }
        }
        EXPECT_EQ(Mtu(stack.m_btp_req_driver), c.btp_req_mtu);
        EXPECT_EQ(Mtu(stack.m_tx_sof_driver), c.tx_sof_mtu);
        EXPECT_EQ(Mtu(stack.m_btp_rx_driver), c.btp_rx_mtu);
        if (c.reload) {
            EXPECT_EQ(Mtu(stack.m_tx_driver), 1001);
            EXPECT_EQ(Mtu(stack.m_rx1_driver), 1002);
            EXPECT_EQ(Mtu(stack.m_rx2_driver), 1003);
        }
        // The three satellite shims report every second under "int0"; the BTP
        // receive shim does not.
        for (FPGAShim* shim : {static_cast<FPGAShim*>(&stack.m_tx_shim), &stack.m_rx1_shim,
                               &stack.m_rx2_shim, &stack.m_btp_rx_shim})
            EXPECT_EQ(shim->GetManager(), &stack.m_int0) << shim->GetName().c_str();
        EXPECT_EQ(stack.m_tx_shim.IsActive(), c.reload);
        EXPECT_EQ(stack.m_rx1_shim.IsActive(), c.reload);
        EXPECT_EQ(stack.m_rx2_shim.IsActive(), c.reload);
        EXPECT_FALSE(stack.m_btp_rx_shim.IsActive());

        // Shutdown closes each node it opened once and leaves the shims empty.
        stack.Shutdown();
        EXPECT_EQ(m_nodes.m_closes, m_nodes.m_opens);
        for (FPGAShim* shim : {static_cast<FPGAShim*>(&stack.m_tx_shim), &stack.m_rx1_shim,
                               &stack.m_rx2_shim, &stack.m_btp_rx_shim}) {
            EXPECT_EQ(shim->GetDriver(), nullptr);
            EXPECT_EQ(shim->GetRxControl(), nullptr);
            EXPECT_EQ(shim->GetTxControl(), nullptr);
        }
        m_stack.reset();
        m_nodes.m_opens.clear();
        m_nodes.m_closes.clear();
    }
}

TEST_F(FpgaManagerTest, WithoutTheSecondReceiveGroupTheSecondDriverKeepsItsState) {
    TypedFpgaStack& stack = Make(16);
    ASSERT_TRUE(InitAndApply(std::string(Testing::kBaseOptions) + kDriverGroups));
    ASSERT_TRUE(stack.m_rx2_driver->IsOpen());
    // Without "RX2" the second receiver keeps its node and settings, while
    // the first, whose group no longer sets the MTU, is reloaded.
    TraceCapture trace;
    ASSERT_TRUE(Apply(std::string(Testing::kBaseOptions) +
                      "[TX]\ndevice_name = tx\n[RX1]\ndevice_name = rx1\n"))
        << trace.tagged();
    EXPECT_EQ(Mtu(stack.m_rx2_driver), 1003);
    EXPECT_TRUE(stack.m_rx2_driver->IsOpen());
    EXPECT_EQ(Mtu(stack.m_rx1_driver), kDefaultMtu);
    EXPECT_EQ(m_nodes.m_opens["/dev/fpga-rx2"], 1);

    // A failing second receiver fails the reload with its own line.
    ASSERT_TRUE(Apply(std::string(Testing::kBaseOptions) + kDriverGroups));
    trace.ClearLines();
    EXPECT_FALSE(Apply(std::string(Testing::kBaseOptions) + kDriverGroups +
                       "[RX2]\ndevice_name = missing\n"));
    EXPECT_TRUE(trace.Has(0, "Unable to reload layers (rx2)\n")) << trace.tagged();
}

TEST_F(FpgaManagerTest, AMissingTransmitGroupStillReloadsTheDriverWithItsSettings) {
    TypedFpgaStack& stack = Make(4);
    ASSERT_TRUE(InitAndApply(std::string(Testing::kBaseOptions) + "[RX1]\ndevice_name = rx1\n"));
    // The SCPC transmitter's node is fixed, so no group is needed to open it.
    EXPECT_TRUE(stack.m_tx_driver->IsOpen());
    EXPECT_EQ(m_nodes.m_opens["/dev/scpc-tx"], 1);
    // Without "RX1" the first receiver is reloaded all the same and opens
    // the node it last had.
    ASSERT_TRUE(Apply());
    EXPECT_TRUE(stack.m_rx1_driver->IsOpen());
    EXPECT_STREQ(stack.m_rx1_driver->NodePath(), "/dev/fpga-rx1");
}

TEST_F(FpgaManagerTest, BtpDriverFailuresStopTheReloadBeforeTheTransmitter) {
    struct Case {
        int code;
        const char* broken;  // the node that goes missing
        const char* text;
    };
    const Case cases[] = {
        {2, "/dev/tdma-btp_req", "Unable to reload btp_req/tx_sof/btp_rx drivers\n"},
        {2, "/dev/tdma-tx_sof", "Unable to reload btp_req/tx_sof/btp_rx drivers\n"},
        {2, "/dev/scpc-btp-rx", "Unable to reload btp_req/tx_sof/btp_rx drivers\n"},
        {32, "/dev/scpc-btp-rx", "Unable to reload btp_rx(hi-prio rx queue) driver\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken);
        AddNodes(c.code == 2, c.broken);
        TypedFpgaStack& stack = Make(c.code);
        ASSERT_TRUE(Init(std::string(Testing::kBaseOptions) + kDriverGroups));
        TraceCapture trace;
        EXPECT_FALSE(stack.ApplyOptions(m_options, m_options));
        EXPECT_TRUE(trace.Has(0, c.text)) << trace.tagged();
        EXPECT_FALSE(stack.m_tx_driver->IsOpen());
        EXPECT_FALSE(stack.m_tx_shim.IsActive());
        m_stack.reset();
    }
}

TEST_F(FpgaManagerTest, AFailedBaseInitLeavesTheDriversUnwiredAndEachIsDeletedOnce) {
    std::filesystem::remove(Path("/pkg/sim-bsp/version"));
    {
        TypedFpgaStack& stack = Make(2);
        EXPECT_FALSE(Init());
        ASSERT_NE(stack.m_tx_driver, nullptr);
        ASSERT_NE(stack.m_btp_req_driver, nullptr);
        EXPECT_EQ(stack.m_tx_driver->GetInterface(), nullptr);
        EXPECT_EQ(stack.m_rx1_driver->GetInterface(), nullptr);
        EXPECT_EQ(stack.m_tx_shim.GetDriver(), nullptr);
        EXPECT_EQ(stack.m_rx1_shim.GetRxControl(), nullptr);
        // Shutdown deletes them; the destructor then finds nothing left.
        stack.Shutdown();
        for (FPGADriver* driver : std::vector<FPGADriver*>{
                 stack.m_tx_driver, stack.m_rx1_driver, stack.m_rx2_driver, stack.m_btp_req_driver,
                 stack.m_tx_sof_driver, stack.m_btp_rx_driver})
            EXPECT_EQ(driver, nullptr);
        stack.Shutdown();
        m_stack.reset();
    }
    // Without Shutdown the destructor deletes them (the leak checker sees a miss).
    Make(32);
    EXPECT_FALSE(Init());
    m_stack.reset();
}

}  // namespace
}  // namespace Morvane

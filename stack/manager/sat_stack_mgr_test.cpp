#include "stack/manager/sat_stack_mgr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/nmdid.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/message_handler.h"
#include "mgmt/console_command.h"
#include "mgmt/dgram_package_receiver.h"
#include "net/router/route.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

using Testing::ManagerTest;
using Testing::RecordingWritable;
using Testing::TraceCapture;

// Holds no real port: the tests bind nothing outside loopback.
class RecordingReserver : public PortReserver {
  public:
    bool ReservePort(uint16_t port) override {
        m_ports.push_back(port);
        return true;
    }
    std::vector<uint16_t> m_ports;
};

// The SCPC transmitter's node is fixed, so the satellite stacks here need only
// the first receiver's group besides their own.
class TestSatStack : public SATTalvorStackMgr {
  public:
    TestSatStack(bool first, bool second, RecordingReserver* reserver)
        : SATTalvorStackMgr(first, second), m_reserver(reserver) {}
    int GetModemTypeCode() const override { return 4; }
    PortReserver* DhcpPortReserver() override { return m_reserver; }
    RecordingReserver* m_reserver;
};

const std::string kSatOptions = std::string(Testing::kBaseOptions) +
                                "[RX1]\ndevice_name = rx1\n"
                                "[SAT0]\naddress = 10.1.0.2\nnetmask = 255.255.255.0\n";

class SatManagerTest : public ManagerTest {
  protected:
    explicit SatManagerTest(int model = 133) : ManagerTest(model) {}

    void SetUp() override {
        ManagerTest::SetUp();
        m_module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>());
        m_module.AddNode("/dev/fpga-rx2", std::make_unique<Sim::FpgaRxNode>());
        m_module.AddNode("/dev/scpc-tx", std::make_unique<Sim::FpgaStreamTxNode>());
        SetDefaultFpgaNodes(&m_nodes);
    }
    void TearDown() override {
        m_stack.reset();
        SetDefaultFpgaNodes(nullptr);
        m_module.Reset();
        ManagerTest::TearDown();
    }

    TestSatStack& Make(bool first = true, bool second = false) {
        m_stack = std::make_unique<TestSatStack>(first, second, &m_reserver);
        return Sat();
    }
    TestSatStack& Sat() { return static_cast<TestSatStack&>(*m_stack); }

    // The console's answer to the words for a session of that level.
    static std::string Run(const std::vector<std::string>& words, uint32_t level = 4,
                           bool debug = false) {
        RecordingWritable out;
        Console::Caller caller;
        caller.m_out = &out;
        caller.m_level = level;
        caller.m_debug = debug;
        Console::GlobalCommandTree().Execute(words, caller);
        return out.Take();
    }
    static const Console::Command* Registered(const char* word) {
        const Console::CommandNode* node = Console::GlobalCommandTree().Root().Child(word);
        return node != nullptr && node->HasCommand() ? &node->GetCommand() : nullptr;
    }
    Router::Route* FindRoute(uint16_t vid, const char* network, const char* netmask,
                             const char* gateway, Router::Layer* through) {
        IpAddr n, m, g;
        EXPECT_TRUE(ParseIpv4(network, n) && ParseIpv4(netmask, m) && ParseIpv4(gateway, g));
        return Stack().m_core.FindRoute(vid, n, m, g, through);
    }

    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes{&m_module};
    RecordingReserver m_reserver;
};

struct Row {
    const char* word;
    const char* help;
    uint32_t access;
    bool debug;
};

const Row kRows[] = {
    {"qos", "QoS control", 4, false},
    {"classifier", "classifier command", 0xEFFFFFFE, false},
    {"l2_classifier", "L2 classifier command", 0xEFFFFFFE, false},
    {"gre", "gre protocol", 0xEFFFFFFE, false},
    {"ipv4", "IPv4 protocol acceleration control layer", 0xEFFFFFFE, false},
    {"icmp", "ICMP protocol inpection layer console command", 0xEFFFFFFE, false},
    {"spoof", "Spoof Command", 0xEFFFFFFE, false},
    {"udp", "Udp Command", 0xEFFFFFFE, false},
    {"udp_compress", "UDP Payload compress", 0xEFFFFFFE, false},
    {"l2tp_compress", "L2TP Payload compress", 0xEFFFFFFE, false},
    {"vlan", "VLAN control", 0xEFFFFFFE, false},
    {"ll", "Link Layer control", 0xEFFFFFFE, false},
    {"dhcp", "DHCP server command", 0xEFFFFFFE, false},
    {"ktun", "Kernel Tunnel Command", 0xEFFFFFFE, false},
    {"hdlc", "HDLC Stats", 0xEFFFFFFE, false},
    {"dma", "DMA Stats", 4, true},
    {"powermgmt", "Power Management", 0xEFFFFFFE, false},
    {"jittermgmt", "Jitter Management", 0xEFFFFFFE, false},
};

TEST_F(SatManagerTest, ConsoleRowsFollowTheProductModeAndTheFirstModeFlag) {
    struct Case {
        const char* product_mode;  // null: no key
        bool first;
        bool hdlc, dma;
    };
    const Case cases[] = {
        {nullptr, false, true, true}, {"dvbs2", false, false, true}, {"dvbs2x", false, true, true},
        {"DVBS2", true, true, false}, {"legacy", true, true, false}, {"dvbs2", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product_mode ? c.product_mode : "(none)");
        SCOPED_TRACE(c.first);
        std::string options = kSatOptions;
        if (c.product_mode)
            options += std::string("[OPTIONS_FILE]\nproduct_mode = ") + c.product_mode + "\n";
        Make(c.first);
        ASSERT_TRUE(Init(options));
        EXPECT_EQ(Sat().m_dvbs2, c.product_mode && std::string(c.product_mode) == "dvbs2");
        for (const Row& row : kRows) {
            const Console::Command* command = Registered(row.word);
            const bool expected = (std::string(row.word) != "hdlc" || c.hdlc) &&
                                  (std::string(row.word) != "dma" || c.dma);
            ASSERT_EQ(command != nullptr, expected) << row.word;
            if (!expected) continue;
            EXPECT_EQ(command->m_help, row.help) << row.word;
            EXPECT_EQ(command->m_access, row.access) << row.word;
            EXPECT_EQ(command->m_debug_only, row.debug) << row.word;
        }
        // Each command is registered with the object that serves it.
        Column::Satellite& sat = Sat().m_sat_column;
        const std::pair<const char*, const void*> contexts[] = {
            {"qos", &Sat()},
            {"classifier", &sat.m_classifier},
            {"l2_classifier", &sat.m_l2_classifier},
            {"gre", &sat.m_gre},
            {"ipv4", &sat.m_ipv4},
            {"icmp", &sat.m_icmp},
            {"spoof", &sat.m_spoof},
            {"udp", &sat.m_udp},
            {"udp_compress", &sat.m_udp.Compression()},
            {"l2tp_compress", &sat.m_l2tp.Compression()},
            {"vlan", &sat.m_vlan},
            {"ll", &sat.m_ll},
            {"dhcp", static_cast<DhcpConsoleHost*>(&Sat())},
            {"ktun", &Sat()},
            {"powermgmt", &sat.m_power_mgmt},
            {"jittermgmt", &sat.m_jitter_mgmt},
        };
        for (const auto& [word, context] : contexts)
            EXPECT_EQ(Registered(word)->m_context, context) << word;
        // The commands reach layers the stack owns: none outlives it.
        m_stack.reset();
        for (const Row& row : kRows) EXPECT_EQ(Registered(row.word), nullptr) << row.word;
    }
}

TEST_F(SatManagerTest, CommandsReachTheirLayers) {
    Make(false);
    ASSERT_TRUE(InitAndApply(kSatOptions));
    // A user's session runs the layers' commands but not "qos" or "dma".
    EXPECT_EQ(Run({"vlan", "params", "show"}, 2), Run({"vlan", "params", "show"}, 4));
    EXPECT_NE(Run({"ll"}, 2), "");
    EXPECT_EQ(Run({"qos"}, 4), "Usage:\tqos [vrid] <QoS Command>\n");
    EXPECT_NE(Run({"qos"}, 2), "Usage:\tqos [vrid] <QoS Command>\n");
    EXPECT_EQ(Run({"dma", "stats"}, 4, false), "% Unknown command: dma stats\n");
    // "ktun" answers nothing once the tun interface is gone.
    Sat().Shutdown();
    EXPECT_EQ(Run({"ktun", "stats"}), "");
}

TEST_F(SatManagerTest, QosSelectsOneVirtualRemoteOrEveryCoreInKeyOrder) {
    Make(true);
    ASSERT_TRUE(InitAndApply(kSatOptions + "[UPSTREAM_VR_B]\nvirtual_remote_id = 7\n"
                                           "[UPSTREAM_VR_A]\nvirtual_remote_id = 5\n"));
    Column::Satellite& sat = Sat().m_sat_column;
    QoS::Distributor::Core* core0 = sat.FindDistributor(0);
    QoS::Distributor::Core* core5 = sat.FindDistributor(5);
    QoS::Distributor::Core* core7 = sat.FindDistributor(7);
    ASSERT_TRUE(core0 && core5 && core7);
    auto console = [](QoS::Distributor::Core* core, std::vector<const char*> words) {
        RecordingWritable out;
        core->Console(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    const std::string name0 = std::string("\n") + core0->GetName() + "\n";
    const std::string name5 = std::string("\n") + core5->GetName() + "\n";
    const std::string name7 = std::string("\n") + core7->GetName() + "\n";
    ASSERT_NE(name5, name7);

    EXPECT_EQ(Run({"qos"}), "Usage:\tqos [vrid] <QoS Command>\n");
    // An id without a core runs nothing.
    EXPECT_EQ(Run({"qos", "3", "active"}), "No virtual remote 3\n");
    EXPECT_EQ(Run({"qos", "99999999999", "active"}), "No virtual remote 2147483647\n");
    // An id selects its core alone, with the words after the id.
    EXPECT_EQ(Run({"qos", "5", "active"}), name5 + console(core5, {"active"}));
    EXPECT_EQ(Run({"qos", "5"}), name5 + console(core5, {}));
    // A word selects every core, key 0 first, then the virtual remotes by id.
    EXPECT_EQ(Run({"qos", "active"}), name0 + console(core0, {"active"}) + name5 +
                                          console(core5, {"active"}) + name7 +
                                          console(core7, {"active"}));
}

TEST_F(SatManagerTest, ReloadStopsAtTheFirstFailingStepWithItsText) {
    struct Case {
        const char* what;
        std::string options;
        const char* fail_member;  // of the satellite column
        const char* text;
    };
    const Case cases[] = {
        {"satellite column", kSatOptions, "m_gre",
         "SATTalvorStackMgr::Reload Unable to reload layers: satellite column\n"},
        {"two DNS groups for VLAN 1", kSatOptions + "[DNS]\n[DNS_1]\n", nullptr,
         "Fail to reload DNS mux\n"},
        {"no satellite address", std::string(Testing::kBaseOptions) + "[RX1]\ndevice_name = rx1\n",
         nullptr, "Fail to set multicast package receiver target to satellite address\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(false);
        ASSERT_TRUE(Init(c.options));
        if (c.fail_member) Sat().m_sat_column.FailReloadOfForTest(c.fail_member);
        TraceCapture trace;
        EXPECT_FALSE(Sat().ApplyOptions(m_options, m_options));
        EXPECT_TRUE(trace.Has(0, c.text)) << trace.tagged();
        m_stack.reset();
    }
}

TEST_F(SatManagerTest, ReloadSetsThePackageTargetAndLeavesSourcesUnchecked) {
    Make(false);
    ASSERT_TRUE(Init(kSatOptions + "verify_source = 1\ngroup1 = 239.5.5.5\n"));
    ASSERT_TRUE(Sat().ApplyOptions(m_options, m_options));
    EXPECT_EQ(Sat().m_package_receiver->GetFilterAddress(), "INET;10.1.0.2;9000");
    // The static groups of "SAT0" are joined on the satellite side.
    IpAddr group;
    ASSERT_TRUE(ParseIpv4("239.5.5.5", group));
    EXPECT_NE(Sat().m_sat_column.m_igmp.FindTimer(1, group), nullptr);
    EXPECT_EQ(Sat().m_eth0.m_igmp.FindTimer(1, group), nullptr);
    for (Router::Layer* router : {&Sat().m_int1_router, &Sat().m_sat0_router})
        EXPECT_EQ(router->Params().GetInt(Router::Layer::kVerifySource), 0) << router->GetName();
    // RIP runs on the satellite interface, the shims under the satellite column.
    EXPECT_TRUE(Sat().m_sat_rip.IsActive());
    EXPECT_EQ(Sat().m_sat_rip.GetManager(), &Sat().m_sat_column);
    EXPECT_EQ(Sat().m_tx_shim.GetManager(), &Sat().m_sat_column);
    EXPECT_EQ(Sat().m_rx1_shim.GetManager(), &Sat().m_sat_column);
    EXPECT_EQ(Sat().m_rx2_shim.GetManager(), &Sat().m_sat_column);
    EXPECT_EQ(Sat().m_btp_rx_shim.GetManager(), &Sat().m_int0);
    EXPECT_TRUE(Sat().m_tx_shim.IsActive());
    EXPECT_EQ(m_reserver.m_ports, std::vector<uint16_t>{67});
}

TEST_F(SatManagerTest, TheForcedFlagFollowsPowerManagementOnlyWithoutItsOwnSetting) {
    struct Case {
        const char* what;
        const char* sat0_extra;
        int power_management;  // -1: no group
        int32_t forced;
        bool forced_after_reload;
        bool follows;  // later enable changes move the flag
    };
    const Case cases[] = {
        {"no forced, power management on", "", 1, -1, true, true},
        {"no forced, power management off", "", 0, -1, false, true},
        {"no forced, no power management group", "", -1, -1, false, true},
        {"forced 0", "forced = 0\n", 1, 0, false, false},
        {"forced 1", "forced = 1\n", 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string options = kSatOptions + c.sat0_extra;
        if (c.power_management >= 0)
            options += "[POWER_MANAGEMENT]\nenable = " + std::to_string(c.power_management) + "\n";
        Make(false);
        ASSERT_TRUE(InitAndApply(options));
        EXPECT_EQ(Sat().m_forced, c.forced);
        EXPECT_EQ(Sat().m_sat0_router.IsForced(), c.forced_after_reload);
        // Through the layer's own enable switch and its callback.
        PowerMgmt* power = Sat().GetPowerMgmt();
        power->SetEnable(!c.forced_after_reload);
        EXPECT_EQ(Sat().m_sat0_router.IsForced(),
                  c.follows ? !c.forced_after_reload : c.forced_after_reload);
        power->SetEnable(c.forced_after_reload);
        EXPECT_EQ(Sat().m_sat0_router.IsForced(), c.forced_after_reload);
        m_stack.reset();
    }
}

TEST_F(SatManagerTest, CompressionIsPermittedFromDeviceType20On) {
    for (uint32_t type : {0u, 19u, 20u, 21u}) {
        SCOPED_TRACE(type);
        SetLocalNMDID(NMDID(Testing::kManagerTestSerial, type));
        Make(false);
        ASSERT_TRUE(InitAndApply(kSatOptions));
        // The permission holds across the reload of the spoofers' own options.
        for (SpoofMgr* spoof : {&Sat().m_sat_column.m_spoof, &Sat().m_sat_column.m_l2_spoof}) {
            EXPECT_EQ(spoof->IsCompressionOn(), type >= 20);
            EXPECT_EQ(spoof->Params().GetInt(SpoofMgr::kCompressionOn), type >= 20 ? 1 : 0);
            EXPECT_EQ(spoof->Params().GetInt(SpoofMgr::kMergeOn), type >= 20 ? 1 : 0);
        }
        m_stack.reset();
    }
}

TEST_F(SatManagerTest, EachVlanGetsAHostRouteThroughInt1AndItsNetworkThroughSat0) {
    Make(false);
    ASSERT_TRUE(InitAndApply(kSatOptions +
                             "[ETH0_2]\naddress = 192.168.78.1\nnetmask = 255.255.255.0\n"
                             "[SAT0_3]\naddress = 10.3.0.9\nnetmask = 255.255.0.0\n"
                             "[ETH0_3]\naddress = 192.168.79.1\nnetmask = 255.255.255.0\n"));
    TestSatStack& stack = Sat();
    ASSERT_EQ(stack.m_vlan_list.GetCount(), 3u);
    Router::Route* host =
        FindRoute(1, "10.1.0.2", "255.255.255.255", "10.1.0.2", &stack.m_int1_router);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->GetSource(), "A");
    EXPECT_EQ(host->GetMetric(), 1);
    Router::Route* network =
        FindRoute(1, "10.1.0.0", "255.255.255.0", "0.0.0.0", &stack.m_sat0_router);
    ASSERT_NE(network, nullptr);
    EXPECT_STREQ(network->GetSource(), "A");
    EXPECT_NE(FindRoute(3, "10.3.0.9", "255.255.255.255", "10.3.0.9", &stack.m_int1_router),
              nullptr);
    EXPECT_NE(FindRoute(3, "10.3.0.0", "255.255.0.0", "0.0.0.0", &stack.m_sat0_router), nullptr);
    // A VLAN without a satellite address gets routes to 0.0.0.0 all the same.
    EXPECT_NE(FindRoute(2, "0.0.0.0", "255.255.255.255", "0.0.0.0", &stack.m_int1_router), nullptr);
    EXPECT_NE(FindRoute(2, "0.0.0.0", "0.0.0.0", "0.0.0.0", &stack.m_sat0_router), nullptr);
    // The next stack change finds them in place and succeeds again.
    EXPECT_TRUE(stack.ApplyOptions(m_options, m_options));
}

TEST_F(SatManagerTest, InTapModeOnlyVlan1GetsTheSatelliteRoutes) {
    Make(false);
    ASSERT_TRUE(
        InitAndApply(kSatOptions + "[SAT0_2]\naddress = 10.2.0.9\nnetmask = 255.255.0.0\n"));
    TestSatStack& stack = Sat();
    // Tap mode needs the board's tap device; the flag alone is what the
    // routes look at. The list is never parsed in tap mode, so the second
    // VLAN is put there by hand.
    ASSERT_TRUE(stack.m_vlan_list.Add(2));
    for (bool tap : {true, false}) {
        SCOPED_TRACE(tap);
        stack.m_tap_mode = tap;
        TraceCapture trace;
        ASSERT_TRUE(stack.SetupRoutes());
        EXPECT_NE(FindRoute(1, "10.1.0.2", "255.255.255.255", "10.1.0.2", &stack.m_int1_router),
                  nullptr);
        EXPECT_NE(FindRoute(1, "10.1.0.0", "255.255.255.0", "0.0.0.0", &stack.m_sat0_router),
                  nullptr);
        EXPECT_EQ(FindRoute(2, "10.2.0.9", "255.255.255.255", "10.2.0.9", &stack.m_int1_router) !=
                      nullptr,
                  !tap);
        EXPECT_EQ(
            FindRoute(2, "10.2.0.0", "255.255.0.0", "0.0.0.0", &stack.m_sat0_router) != nullptr,
            !tap);
        EXPECT_EQ(trace.Count(0, "Skipping Sat Route for user interface \n"), tap ? 1 : 0);
    }
}

// The tun device is the real one, in a network namespace of the test's own,
// so the interface the reload makes never reaches the host.
TEST_F(SatManagerTest, TheTunPathMovesToInt1AndItsAddressGetsAHostRoute) {
    const int probe = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (probe < 0) MRV_SKIP_UNLESS_CI() << "/dev/net/tun cannot be opened here";
    close(probe);
    const int status = Testing::RunInNetworkNamespace([this] {
        std::error_code error;
        std::filesystem::create_directories(Path("/dev/net"), error);
        std::filesystem::create_symlink("/dev/net/tun", Path("/dev/net/tun"), error);
        if (error) return 1;
        Make(false);
        if (!InitAndApply(kSatOptions + "[SAT0_1]\naddress = 10.0.0.1\n")) return 2;
        TestSatStack& stack = Sat();
        if (!stack.m_ktun_active) return 3;
        // What the host sends enters "int1"; both internal columns reach it.
        if (stack.m_ktun->GetLower() != &stack.m_tun_filter_up) return 4;
        if (stack.m_tun_filter_up.GetUpper() != stack.m_int1_column.Bottom()) return 5;
        if (stack.m_int1_column.Bottom()->GetLower() != &stack.m_tun_filter_down) return 6;
        if (stack.m_int0.Bottom()->GetLower() != &stack.m_tun_filter_down) return 7;
        if (stack.m_tun_filter_down.GetUpper() != stack.m_ktun) return 8;
        Router::Route* route =
            FindRoute(1, "10.0.0.1", "255.255.255.255", "10.0.0.1", &stack.m_int1_router);
        if (route == nullptr || std::string(route->GetSource()) != "A") return 9;
        return 0;
    });
    if (status == Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

TEST_F(SatManagerTest, SatelliteActivityAndTheHubMessageHandler) {
    Make(true, true);
    ASSERT_TRUE(InitAndApply(kSatOptions));
    TestSatStack& stack = Sat();
    EXPECT_EQ(stack.GetLinkStateMgr(), &stack.m_sat_column.m_ll.GetStateMgr());
    EXPECT_EQ(stack.GetDhcpmux(), &stack.m_dhcpmux);
    stack.SetSatelliteActive(false);
    EXPECT_FALSE(stack.m_sat0_router.IsActive());
    stack.SetSatelliteActive(true);
    EXPECT_TRUE(stack.m_sat0_router.IsActive());

    MncHandlerList handlers;
    EXPECT_TRUE(stack.RegisterSatMncHandlers(&handlers));
    EXPECT_TRUE(stack.RegisterSatMncHandlers(nullptr));
    MNCCallbackParams params;
    EXPECT_TRUE(handlers.Dispatch(113, 2, &params));
    EXPECT_EQ(params.m_reply, nullptr);
}

}  // namespace
}  // namespace Morvane

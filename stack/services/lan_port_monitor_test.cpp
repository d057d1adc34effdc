#include "stack/services/lan_port_monitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/nmdid.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/xdr/xdr.h"
#include "mgmt/console_command.h"
#include "net/phy/ethernet_link.h"
#include "stack/manager/boot_stack_mgr.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

using Testing::RecordingWritable;
using Testing::TraceCapture;

constexpr char kChanged[] = "LAN Port State Changed\n";

// The boot stack with a link monitor of its own, whose port states the test sets.
class LinkedStack : public BootTalvorStackMgr {
  public:
    Ethernet::Link* GetEthernetLink() override { return &m_link; }
    Ethernet::Link m_link;
};

// What the three callbacks saw.
struct Recorder {
    void OnFill(RmtLanStatusMsg* message) {
        ++fills;
        // As the VRRP layer does: its own fields of the entries present.
        for (uint16_t i = 0; i < message->m_count; ++i) message->m_entries[i].m_routerId = 7;
    }
    void OnSend(RmtLanStatusMsg* message) {
        sent.push_back(*message);
        fills_before_send.push_back(fills);
    }
    void OnState(uint16_t vid, bool up) {
        states += std::to_string(vid) + (up ? ":up " : ":down ");
    }

    int fills = 0;
    std::vector<int> fills_before_send;
    std::vector<RmtLanStatus> sent;
    std::string states;
};

// "10:UP 20:DOWN" from a report's entries.
std::string Entries(const RmtLanStatus& report) {
    std::string out;
    for (uint16_t i = 0; i < report.m_count; ++i) {
        const RmtLanStatus::Entry& entry = report.m_entries[i];
        out += (out.empty() ? "" : " ") + std::to_string(entry.m_vlanId) + ":" +
               (entry.m_portState == RmtLanStatus::kPortUp     ? "UP"
                : entry.m_portState == RmtLanStatus::kPortDown ? "DOWN"
                                                               : "?");
    }
    return out;
}

class LanPortMonitorTest : public Testing::ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        srand(27);
        SetLocalNMDID(NMDID(0x00012345u));
        ConsoleClearCommands();
    }
    void TearDown() override {
        m_monitor.reset();
        ConsoleClearCommands();
        ManagerTest::TearDown();
    }

    // The stack (with a link monitor of four ports unless told otherwise),
    // set up with the LAN VLANs 10 and 20, and the monitor bound to it.
    void Build(const std::string& monitor_options, bool with_link = true) {
        if (with_link) {
            auto stack = std::make_unique<LinkedStack>();
            m_link = &stack->m_link;
            m_link->SetPhyCount(4);
            m_stack = std::move(stack);
        }
        const std::string options = std::string(Testing::kBaseOptions) +
                                    "[ETH0_10]\naddress = 10.10.0.1\nnetmask = 255.255.0.0\n"
                                    "[ETH0_20]\naddress = 10.20.0.1\nnetmask = 255.255.0.0\n" +
                                    monitor_options;
        ASSERT_TRUE(InitAndApply(options));
        m_monitor = std::make_unique<LanPortMonitor>();
        m_monitor->SetStackManager(&Stack());
        m_monitor->SetFillCallback(MakeCallback(&m_recorder, &Recorder::OnFill));
        m_monitor->SetSendCallback(MakeCallback(&m_recorder, &Recorder::OnSend));
        m_monitor->SetStateCallback(MakeCallback(&m_recorder, &Recorder::OnState));
        m_monitor->Reload(m_options);
    }

    // Ports with link: bit n for port n, the others down.
    void SetLinks(uint32_t ports) {
        for (int n = 0; n < Ethernet::Link::kMaxPorts; ++n) {
            Ethernet::Link::PortState state;
            state.m_link_up = (ports >> n) & 1u;
            ASSERT_TRUE(m_link->SetPortStateForTest(n, state));
        }
    }

    // One second on the stack's clock.
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            m_clock.AdvanceMs(1000);
            Stack().RunExpired();
        }
    }

    std::string States() const {
        std::string out;
        for (const VLanState* vlan : m_monitor->m_vlans)
            out += (out.empty() ? "" : " ") + std::to_string(vlan->m_vid) + ":" +
                   (vlan->m_up ? "UP" : "DOWN");
        return out;
    }

    // The VLANs that have routes, in order.
    std::string RoutedVlans() {
        std::string out;
        for (uint32_t vid = 0; vid < Router::VLANTable::kVlanIds; ++vid) {
            bool routed = false;
            Stack().m_core.ForEachRoute(
                static_cast<uint16_t>(vid),
                [](Router::Route*, void* context) { *static_cast<bool*>(context) = true; },
                &routed);
            if (routed) out += (out.empty() ? "" : " ") + std::to_string(vid);
        }
        return out;
    }

    std::string Status() {
        RecordingWritable out;
        Console::Caller caller;
        caller.m_out = &out;
        caller.m_level = 2;
        Console::GlobalCommandTree().Execute({"lan_port_monitor", "status"}, caller);
        return out.Take();
    }

    Ethernet::Link* m_link = nullptr;
    std::unique_ptr<LanPortMonitor> m_monitor;
    Recorder m_recorder;
};

// Groups 0 to 7 only; a vid or mask of 0 skips its group; a vid named twice
// keeps its first place and takes the later mask; port 31 has no PHY.
const char kMonitorOptions[] =
    "[LAN_PORT_MONITOR_0]\nvid = 10\nport_mask = 1\n"
    "[LAN_PORT_MONITOR_1]\nvid = 20\n"
    "[LAN_PORT_MONITOR_2]\nvid = 30\nport_mask = 0\n"
    "[LAN_PORT_MONITOR_3]\nport_mask = 4\n"
    "[LAN_PORT_MONITOR_4]\nvid = 65536\n"
    "[LAN_PORT_MONITOR_5]\nvid = 10\nport_mask = 6\n"
    "[LAN_PORT_MONITOR_7]\nvid = 40\nport_mask = 2147483648\n"
    "[LAN_PORT_MONITOR_8]\nvid = 50\n";

TEST_F(LanPortMonitorTest, VlansFollowTheLinksOfTheirPortsAndTakeTheirRoutesWithThem) {
    Build(kMonitorOptions);
    EXPECT_EQ(States(), "10:DOWN 20:DOWN 40:DOWN");
    EXPECT_EQ(m_monitor->FindVlan(10)->m_port_mask, 6u);
    EXPECT_EQ(m_monitor->FindVlan(20)->m_port_mask, 1u);
    EXPECT_EQ(m_monitor->FindVlan(30), nullptr);
    EXPECT_EQ(m_monitor->FindVlan(50), nullptr);
    EXPECT_TRUE(m_monitor->IsActive());
    EXPECT_EQ(RoutedVlans(), "1 10 20");

    // The first second applies the states although none changed: no report.
    TraceCapture trace;
    SetLinks(0);
    Tick();
    EXPECT_EQ(trace.Count(0, kChanged), 1);
    EXPECT_EQ(m_recorder.states, "10:down 20:down 40:down ");
    EXPECT_EQ(RoutedVlans(), "1");
    EXPECT_TRUE(m_recorder.sent.empty());

    struct Case {
        uint32_t links;  // bit n: port n has link
        const char* states;
        const char* routed;
        const char* callback;  // empty: no change, nothing applied
    };
    const Case cases[] = {
        {0x1, "10:DOWN 20:UP 40:DOWN", "1 20", "10:down 20:up 40:down "},
        {0x3, "10:UP 20:UP 40:DOWN", "1 10 20", "10:up 20:up 40:down "},
        {0x2, "10:UP 20:DOWN 40:DOWN", "1 10", "10:up 20:down 40:down "},
        {0x4, "10:UP 20:DOWN 40:DOWN", "1 10", ""},
        {0x8, "10:DOWN 20:DOWN 40:DOWN", "1", "10:down 20:down 40:down "},
        {0xF, "10:UP 20:UP 40:DOWN", "1 10 20", "10:up 20:up 40:down "},
        // Links beyond the link monitor's port count are not read.
        {0xF0, "10:DOWN 20:DOWN 40:DOWN", "1", "10:down 20:down 40:down "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.links);
        trace.ClearLines();
        m_recorder.states.clear();
        const size_t reports = m_recorder.sent.size();
        SetLinks(c.links);
        Tick();
        EXPECT_EQ(States(), c.states);
        EXPECT_EQ(RoutedVlans(), c.routed);
        EXPECT_EQ(m_recorder.states, c.callback);
        const bool changed = *c.callback != '\0';
        EXPECT_EQ(trace.Count(0, kChanged), changed ? 1 : 0);
        ASSERT_EQ(m_recorder.sent.size(), reports + (changed ? 1 : 0));
        if (changed) {
            EXPECT_EQ(Entries(m_recorder.sent.back()), c.states);
        }
    }
}

TEST_F(LanPortMonitorTest, PullingTheLastCableReportsAtOnceAndRestartsTheCountdown) {
    Build(
        "[LAN_PORT_MONITOR_0]\nvid = 10\nport_mask = 6\n"
        "[LAN_PORT_MONITOR]\nstatus_update_interval = 5\n");
    SetLinks(0x6);
    Tick();
    ASSERT_EQ(m_recorder.sent.size(), 1u);
    EXPECT_EQ(Entries(m_recorder.sent[0]), "10:UP");
    EXPECT_EQ(m_recorder.states, "10:up ");

    // One of two cables: nothing changes.
    SetLinks(0x4);
    Tick(2);
    EXPECT_EQ(m_recorder.sent.size(), 1u);
    EXPECT_EQ(m_monitor->m_countdown, 3);

    TraceCapture trace;
    m_recorder.states.clear();
    SetLinks(0);
    Tick();
    EXPECT_EQ(trace.Count(0, kChanged), 1);
    EXPECT_EQ(RoutedVlans(), "1 20");
    EXPECT_EQ(m_recorder.states, "10:down ");
    ASSERT_EQ(m_recorder.sent.size(), 2u);
    EXPECT_EQ(Entries(m_recorder.sent[1]), "10:DOWN");
    EXPECT_EQ(m_monitor->m_countdown, 5);

    // Then a report every five seconds, nothing applied in between.
    Tick(4);
    EXPECT_EQ(m_recorder.sent.size(), 2u);
    Tick();
    EXPECT_EQ(m_recorder.sent.size(), 3u);
    Tick(5);
    EXPECT_EQ(m_recorder.sent.size(), 4u);
    EXPECT_EQ(Entries(m_recorder.sent[3]), "10:DOWN");
    EXPECT_EQ(trace.Count(0, kChanged), 1);
    EXPECT_EQ(m_recorder.states, "10:down ");
    EXPECT_EQ(m_monitor->m_reports_sent, 4u);
}

TEST_F(LanPortMonitorTest, ReportsHoldAtMostEightVlansAndGoOutFilledOnTheWire) {
    Build(
        "[LAN_PORT_MONITOR_0]\nvid = 10\nport_mask = 1\n"
        "[LAN_PORT_MONITOR_1]\nvid = 291\nport_mask = 2\n");
    SetLinks(0x1);
    Tick();
    ASSERT_EQ(m_recorder.sent.size(), 1u);
    // The fill callback runs before the send callback, on the same message.
    EXPECT_EQ(m_recorder.fills_before_send, std::vector<int>{1});

    RmtLanStatusMsg message(m_recorder.sent[0]);
    SmartXDRBuffer buffer;
    ASSERT_TRUE(message.EncodeWithLength(&buffer, false));
    std::vector<uint8_t> bytes(buffer.Size());
    ASSERT_TRUE(buffer.Read(bytes.data(), 0, buffer.Size()));
    const std::vector<uint8_t> expected = {
        0x00, 0x01, 0x01, 0x7D,              // version 1, type 381
        0x00, 0x01, 0x23, 0x45,              // the modem's device id
        0x00, 0x00, 0x00, 0x02,              // two entries
        0x00, 0x0A, 0x07, 0x00, 0x00, 0x01,  // VLAN 10, router 7, priority 0, state 0, up
        0x01, 0x23, 0x07, 0x00, 0x00, 0x02,  // VLAN 291, router 7, priority 0, state 0, down
    };
    EXPECT_EQ(bytes, expected);

    // VLANs added beyond eight stay out of the report.
    for (uint16_t vid = 100; vid < 110; ++vid) m_monitor->AddVlan(vid, 1);
    bool sent = false;
    m_monitor->SendReportNow(&sent);
    EXPECT_TRUE(sent);
    ASSERT_EQ(m_recorder.sent.size(), 2u);
    EXPECT_EQ(Entries(m_recorder.sent[1]),
              "10:UP 291:DOWN 100:DOWN 101:DOWN 102:DOWN 103:DOWN 104:DOWN 105:DOWN");

    m_monitor->RemoveVlan(291);
    m_monitor->RemoveVlan(7);
    EXPECT_EQ(m_monitor->m_vlans.size(), 11u);
    m_monitor->ClearVlans();
    EXPECT_TRUE(m_monitor->m_vlans.empty());
}

TEST_F(LanPortMonitorTest, WithoutVlansOnlyTheForcedTimerReports) {
    Build("[LAN_PORT_MONITOR]\nstatus_update_interval = 3\n");
    EXPECT_FALSE(m_monitor->m_monitoring);
    EXPECT_FALSE(m_monitor->IsActive());
    Tick(200);
    EXPECT_TRUE(m_recorder.sent.empty());

    m_monitor->SetForced(true);
    EXPECT_TRUE(m_monitor->IsActive());
    Tick(2);
    EXPECT_TRUE(m_recorder.sent.empty());
    Tick();
    ASSERT_EQ(m_recorder.sent.size(), 1u);
    EXPECT_EQ(m_recorder.sent[0].m_count, 0);
    EXPECT_EQ(m_recorder.sent[0].m_remoteDid, 0x00012345u);
    Tick(6);
    EXPECT_EQ(m_recorder.sent.size(), 3u);
    EXPECT_TRUE(m_recorder.states.empty());

    // A reload keeps a forced timer running.
    m_monitor->Reload(m_options);
    EXPECT_TRUE(m_monitor->IsActive());

    m_monitor->SetForced(false);
    EXPECT_FALSE(m_monitor->IsActive());
    Tick(10);
    EXPECT_EQ(m_recorder.sent.size(), 3u);
}

TEST_F(LanPortMonitorTest, AReloadGivesTheRoutesOfEveryOldVlanBack) {
    Build("[LAN_PORT_MONITOR_0]\nvid = 20\nport_mask = 1\n");
    SetLinks(0);
    Tick();
    ASSERT_EQ(RoutedVlans(), "1 10");

    // Without VLANs, and not forced, the timer stops.
    m_monitor->Reload(Options());
    EXPECT_EQ(RoutedVlans(), "1 10 20");
    EXPECT_TRUE(m_monitor->m_vlans.empty());
    EXPECT_FALSE(m_monitor->IsActive());
    EXPECT_EQ(m_monitor->m_interval, LanPortMonitor::kDefaultInterval);
}

TEST_F(LanPortMonitorTest, TheBaseStackHasNoLinkMonitorSoItsVlansAreDown) {
    Build("[LAN_PORT_MONITOR_0]\nvid = 10\n", false);
    EXPECT_EQ(Stack().GetEthernetLink(), nullptr);
    Tick();
    EXPECT_EQ(States(), "10:DOWN");
    EXPECT_EQ(RoutedVlans(), "1 20");
    EXPECT_EQ(m_recorder.states, "10:down ");
}

TEST_F(LanPortMonitorTest, StatusListsEveryVlanWithItsState) {
    Build(
        "[LAN_PORT_MONITOR_0]\nvid = 10\nport_mask = 1\n"
        "[LAN_PORT_MONITOR_1]\nvid = 4094\nport_mask = 2\n");
    ASSERT_TRUE(m_monitor->RegisterConsole());
    const Console::CommandNode* node =
        Console::GlobalCommandTree().Root().Child("lan_port_monitor")->Child("status");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetCommand().m_access, 0u);
    EXPECT_EQ(node->GetCommand().m_help, "Dump lan_port_monitor_status");
    EXPECT_FALSE(node->GetCommand().m_debug_only);

    SetLinks(0x2);
    Tick();
    EXPECT_EQ(Status(),
              " VLAN_ID\t  STATUS\n"
              " -------\t -------\n"
              "      10\t DOWN\n"
              "    4094\t   UP\n");

    // The command goes with the monitor.
    m_monitor.reset();
    EXPECT_EQ(Console::GlobalCommandTree().Root().Child("lan_port_monitor"), nullptr);
}

}  // namespace
}  // namespace Morvane

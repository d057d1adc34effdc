#include "net/dhcp/dhcp_mux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_frame_support.h"
#include "net/dhcp/dhcp_server.h"
#include "net/dhcp/dhcp_test_support.h"

namespace {

using Morvane::Dhcpmux;
using Morvane::DHCPServer;
using Morvane::DhcpTesting::FrameSpec;
using Morvane::DhcpTesting::Request;
using Morvane::DhcpTesting::StubArp;
using Morvane::DhcpTesting::UdpFrame;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::RecordingProtocol;

class RecordingReserver : public Morvane::PortReserver {
  public:
    bool ReservePort(uint16_t port) override {
        m_ports.push_back(port);
        return m_answer;
    }
    std::vector<uint16_t> m_ports;
    bool m_answer = true;
};

const char kServer[] =
    "dhcp_mode = 1\ndhcp_dns_server_ip = 1.1.1.1\ndhcp_dns_server2_ip = 1.1.1.2\n"
    "dhcp_gateway_ip = 1.1.1.3\n";

TEST(DhcpGroupName, OnlyDhcpAndDhcpUnderscoreDigitsNameAVlan) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"DHCP", 1},     {"DHCP_1", 1},     {"DHCP_4095", 4095}, {"DHCP_12abc", 12},
        {"DHCP_0", 0},   {"DHCP_4096", -1}, {"DHCP_99999", -1},  {"DHCP_", -1},
        {"DHCPX", -1},   {"DHCP_x1", -1},   {"dhcp", -1},        {"DHC", -1},
        {"XDHCP_1", -1}, {"", -1},
    };
    for (const auto& [name, vlan] : cases)
        EXPECT_EQ(Morvane::ParseDhcpGroupName(name), vlan) << name;
    EXPECT_EQ(Morvane::ParseDhcpGroupName(nullptr), -1);
    EXPECT_STREQ(Morvane::DhcpGroupName(12).c_str(), "DHCP_12");
}

class DhcpmuxTest : public ::testing::Test {
  protected:
    DhcpmuxTest() {
        m_vlans.SetAddress(1, IpAddr(0xC0A80101u));
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        m_vlans.SetAddress(12, IpAddr(0xC0A80C01u));
        m_vlans.SetNetmask(12, IpAddr(0xFFFFFF00u));
        EXPECT_TRUE(m_mux.Init(&m_arp, &m_vlans, &m_timers, &m_reserver));
        m_mux.SetUpper(&m_upper);
    }
    ~DhcpmuxTest() override {
        m_mux.ClearServers(true);
        Morvane::DhcpDebugLevel = -1;
        SetConsoleOutput(nullptr);
    }
    void Reload(const std::string& text) {
        Options options;
        ASSERT_TRUE(options.Parse(text.c_str(), false));
        EXPECT_TRUE(m_mux.Reload(&options));
    }
    std::vector<int> Vlans() const {
        std::vector<int> vlans;
        for (auto* node = m_mux.Entries().First(); node != nullptr;
             node = m_mux.Entries().Next(node))
            vlans.push_back(node->m_value.m_vlan_id);
        return vlans;
    }

    Morvane::Testing::TestTimerManager m_timers;
    StubArp m_arp;
    Morvane::Config::VLANInterface m_vlans;
    RecordingReserver m_reserver;
    RecordingProtocol m_upper{"MUX-UDP"};
    Dhcpmux m_mux;
};

TEST_F(DhcpmuxTest, InitHoldsTheServerPortThroughTheReserver) {
    EXPECT_EQ(m_reserver.m_ports, (std::vector<uint16_t>{67}));
    Dhcpmux other;
    m_reserver.m_answer = false;
    EXPECT_FALSE(other.Init(&m_arp, &m_vlans, &m_timers, &m_reserver));
    EXPECT_FALSE(m_mux.Reload(nullptr));
}

// One server per VLAN, made once: the first group of a VLAN in the store's
// order configures it, the others are traced as redundant, and a later reload
// changes nothing of an existing server. A failing server stays.
TEST_F(DhcpmuxTest, ReloadMakesOneServerPerVlanOnce) {
    Morvane::Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    Morvane::DhcpDebugLevel = 0;
    Reload(std::string("[DHCP]\n") + kServer + "dhcp_lease_seconds = 100\n[DHCP_1]\n" + kServer +
           "[DHCP_12abc]\ndhcp_mode = 7\n[DHCP_4096]\n[DHCPX]\n[DHCP_]\n[DHCP_x1]\n[OTHER]\n");
    EXPECT_EQ(Vlans(), (std::vector<int>{1, 12}));
    EXPECT_EQ(console.m_text, "Found Redundant configuration for DHCP 1\r\n");
    DHCPServer* first = m_mux.FindServer(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetParams().GetInt(DHCPServer::kLeaseSeconds), 100);
    EXPECT_EQ(first->GetState(), DHCPServer::kOperating);
    EXPECT_EQ(first->GetManager(), &m_timers);
    EXPECT_EQ(first->GetUpper(), &m_upper);
    EXPECT_STREQ(m_mux.FindServer(12)->GetStatus().c_str(), "Unknown DHCP mode 7");

    console.Clear();
    Reload(std::string("[DHCP]\n") + kServer + "dhcp_lease_seconds = 5\n[DHCP_4095]\n" + kServer);
    EXPECT_EQ(Vlans(), (std::vector<int>{1, 12, 4095}));
    EXPECT_EQ(m_mux.FindServer(1), first);
    EXPECT_EQ(first->GetParams().GetInt(DHCPServer::kLeaseSeconds), 100);
    EXPECT_EQ(console.m_text, "Found Redundant configuration for DHCP 1\r\n");
}

// Frames go to the server of their VLAN word's low 12 bits, priority bits or
// not; other VLANs go to the mux's lower layer, or are refused without one.
TEST_F(DhcpmuxTest, FramesReachTheServerOfTheirVlan) {
    Reload(std::string("[DHCP_12]\n") + kServer);
    RecordingProtocol lower("lower");
    Request discover;
    FrameSpec tagged;
    tagged.m_vlan_word = 0xE00C;  // priority 7, VLAN 12
    MssgBuf* frame = BufferOf(UdpFrame(discover.Build(), tagged));
    ASSERT_TRUE(m_mux.PushDown(frame));
    EXPECT_EQ(m_mux.FindServer(12)->Queue().Count(), 1u);

    FrameSpec other;
    other.m_vlan_word = 13;
    const Bytes stray = UdpFrame(discover.Build(), other);
    frame = BufferOf(stray);
    EXPECT_FALSE(m_mux.PushDown(frame));
    m_mux.SetLower(&lower);
    EXPECT_EQ(m_mux.FindServer(12)->GetLower(), &lower);
    EXPECT_TRUE(m_mux.PushDown(frame));
    EXPECT_EQ(lower.Only(), stray);

    // Replies go up through the mux's own upper layer.
    m_upper.Clear();
    frame = BufferOf(stray);
    EXPECT_TRUE(m_mux.PushUp(frame));
    EXPECT_EQ(m_upper.Only(), stray);
    m_upper.Clear();
    m_mux.SetUpper(nullptr);
    EXPECT_EQ(m_mux.FindServer(12)->GetUpper(), nullptr);
    frame = BufferOf(stray);
    EXPECT_FALSE(m_mux.PushUp(frame));
    MssgBuf::Release(frame, "test");
}

TEST_F(DhcpmuxTest, AddServerRefusesBadAndTakenVlansAndRemoveLeavesTheServerAlive) {
    auto* server = new DHCPServer(7, &m_arp, &m_vlans);
    EXPECT_FALSE(m_mux.AddServer(server, 4096));
    ASSERT_TRUE(m_mux.AddServer(server, 7));
    EXPECT_EQ(server->GetUpper(), &m_upper);
    EXPECT_FALSE(m_mux.AddServer(server, 7));
    EXPECT_FALSE(m_mux.AddServer(nullptr, 8));
    EXPECT_TRUE(m_mux.RemoveServer(7));
    EXPECT_FALSE(m_mux.RemoveServer(7));
    EXPECT_EQ(m_mux.FindServer(7), nullptr);
    delete server;
}

}  // namespace

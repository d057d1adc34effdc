#include "net/dhcp/dhcp_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_frame_support.h"
#include "net/dhcp/dhcp_mux.h"
#include "net/dhcp/dhcp_server.h"
#include "net/dhcp/dhcp_test_support.h"

namespace {

using Morvane::DHCPServer;
using Morvane::DhcpTesting::MacOf;
using Morvane::DhcpTesting::Request;
using Morvane::DhcpTesting::StubArp;
using Morvane::DhcpTesting::UdpFrame;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Format;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;

class NoPorts : public Morvane::PortReserver {
  public:
    bool ReservePort(uint16_t) override { return true; }
};

const char kOptions[] =
    "[DHCP]\n"
    "dhcp_mode = 1\n"
    "dhcp_lease_range = 192.168.1.10-192.168.1.12\n"
    "dhcp_dns_server_ip = 192.168.1.53\n"
    "dhcp_dns_server2_ip = 10.0.0.53\n"
    "dhcp_gateway_ip = 192.168.1.254\n"
    "dhcp_lease_seconds = 3600\n"
    "dhcp_server_hostname = modem\n"
    "dhcp_opt_code_1 = 42\ndhcp_opt_type_1 = ipv4_address\ndhcp_opt_data_1 = 10.0.0.1-10.0.0.2\n"
    "dhcp_opt_code_2 = 300\ndhcp_opt_type_2 = string\ndhcp_opt_data_2 = abc\n"
    "dhcp_opt_code_3 = 43\ndhcp_opt_type_3 = hex_binary\ndhcp_opt_data_3 = 00ff\n"
    "dhcp_opt_code_4 = 44\ndhcp_opt_type_4 = bogus\ndhcp_opt_data_4 = zz\n"
    "[DHCP_12]\n"
    "dhcp_mode = 2\n"
    "dhcp_relayto = 10.1.1.1\n";

const char kUsage[] =
    "dhcp VID [ stats | params | leases | scans | extensions | debug [on|off|level] ]\n";
const char kServing[] = "DHCPServer Operating as Server\n";

class DhcpCommandTest : public ::testing::Test, public Morvane::DhcpConsoleHost {
  protected:
    DhcpCommandTest() {
        Morvane::SetClock(&m_clock);
        m_vlans.SetAddress(1, IpAddr(0xC0A80101u));
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        m_vlans.SetAddress(12, IpAddr(0xC0A80C01u));
        m_vlans.SetNetmask(12, IpAddr(0xFFFFFF00u));
        EXPECT_TRUE(m_mux.Init(&m_arp, &m_vlans, &m_timers, &m_ports));
        m_mux.SetUpper(&m_upper);
        EXPECT_TRUE(m_options.Parse(kOptions, false));
        EXPECT_TRUE(m_mux.Reload(&m_options));
    }
    ~DhcpCommandTest() override {
        m_upper.Clear();
        m_mux.ClearServers(true);
        Morvane::ResetTickDefaults();
        Morvane::DhcpDebugLevel = -1;
    }

    Morvane::Dhcpmux* GetDhcpmux() override { return &m_mux; }
    Options* GetCurrentOptions() override { return &m_options; }

    // The words of one command line; what it printed.
    std::string Run(std::vector<const char*> words) {
        RecordingWritable out;
        EXPECT_EQ(Morvane::DhcpCommand(static_cast<Morvane::DhcpConsoleHost*>(this), &out,
                                       static_cast<int>(words.size()), words.data()),
                  0);
        return out.m_text;
    }
    std::string VlanList() {
        return Format("Valid VLAN ID's are: 1 => DHCP(0x%X)12 => DHCP(0x%X)\n",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_mux.FindServer(1))),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_mux.FindServer(12))));
    }
    void Send(const Request& request) {
        MssgBuf* frame = BufferOf(UdpFrame(request.Build()));
        ASSERT_TRUE(m_mux.PushDown(frame));
    }
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }

    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    StubArp m_arp;
    Morvane::Config::VLANInterface m_vlans;
    NoPorts m_ports;
    RecordingProtocol m_upper{"MUX-UDP"};
    Options m_options;
    Morvane::Dhcpmux m_mux;
};

TEST_F(DhcpCommandTest, UsageAndTheVlanList) {
    EXPECT_EQ(Run({"dhcp"}), kUsage + VlanList());
    EXPECT_EQ(Run({"dhcp", "99"}), "VLAN ID 99 not found\n" + (kUsage + VlanList()));
    // The VLAN id is read as a number and looked up by its low 16 bits.
    EXPECT_EQ(Run({"dhcp", "65537"}), kServing + std::string(kUsage));
    EXPECT_EQ(Run({"dhcp", "1"}), kServing + std::string(kUsage));
    EXPECT_EQ(Run({"dhcp", "1", "lease"}), kServing + std::string(kUsage));
    EXPECT_EQ(Run({"dhcp", "12"}), "DHCPServer Operating as Relay\n" + std::string(kUsage));
}

// The server keeps no statistics: while a lease is out the listing shows the
// status line and nothing that would read as an empty server; the set's
// other words answer as the set does.
TEST_F(DhcpCommandTest, StatsListNothingBeyondTheStatusLineWhileALeaseIsOut) {
    Advance(DHCPServer::kScanMs);
    Send(Request());
    Advance(DHCPServer::kScanMs);
    ASSERT_NE(Run({"dhcp", "1", "leases"}).find("Loan to HW"), std::string::npos);
    const struct {
        std::vector<const char*> words;
        std::string screen;
    } cases[] = {
        {{"dhcp", "1", "stats"}, kServing},
        {{"dhcp", "1", "stats", "show"}, kServing},
        {{"dhcp", "1", "stats", "show", "leases"},
         kServing + std::string("show: value \"leases\" not found in map\n")},
        {{"dhcp", "1", "stats", "reset"}, kServing + std::string("reset: map is empty\n")},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.words), c.screen) << c.words.size();
}

TEST_F(DhcpCommandTest, ParamsShowTheRangesAndEveryKey) {
    EXPECT_EQ(Run({"dhcp", "1", "params"}),
              std::string(kServing) +
                  "To change these settings, you must flash the options file and reset\n"
                  "Managed IP address Ranges: 192.168.1.10-192.168.1.12\n"
                  "dhcp_mode = 1\n"
                  "dhcp_relayto = \"Invalid IP\"\n"
                  "dhcp_lease_seconds = 3600\n"
                  "dhcp_lease_range = \"192.168.1.10-192.168.1.12\"\n"
                  "dhcp_dns_server_ip = \"192.168.1.53\"\n"
                  "dhcp_dns_server2_ip = \"10.0.0.53\"\n"
                  "dhcp_gateway_ip = \"192.168.1.254\"\n"
                  "dhcp_address_of_server = \"Invalid Ip\"\n"
                  "dhcp_server_hostname = \"modem\"\n"
                  "dhcp_boot_filename = \"\"\n"
                  "dhcp_tftp_server_name = \"\"\n"
                  "dhcp_option_150 = \"Invalid Ip\"\n");
    EXPECT_EQ(Run({"dhcp", "1", "params", "dhcp_lease_seconds"}),
              std::string(kServing) +
                  "To change these settings, you must flash the options file and reset\n"
                  "Managed IP address Ranges: 192.168.1.10-192.168.1.12\n"
                  "dhcp_lease_seconds = 3600\n");
}

// A host answers for .12 at both looks (an AUTO_DETECTED lease); a client is
// offered .10; a second client's DISCOVER starts another scan.
TEST_F(DhcpCommandTest, LeasesAndScansShowTheTableAndEveryList) {
    m_arp.Answer(IpAddr(0xC0A8010Cu), MacOf(9));
    Advance(DHCPServer::kScanMs);
    Request first;
    Send(first);
    Advance(DHCPServer::kScanMs);
    EXPECT_EQ(Run({"dhcp", "1", "leases"}),
              std::string(kServing) +
                  "Leases Table\n"
                  "Ip 192.168.1.10 Loan to HW 02:00:5E:10:20:01 : ALLOCATED\n"
                  "Ip 192.168.1.12 Loan to HW 02:00:5E:10:20:09 : AUTO_DETECTED\n");
    EXPECT_EQ(Run({"dhcp", "1", "scans"}), std::string(kServing) +
                                               "Managed address ranges: 192.168.1.10-192.168.1.12\n"
                                               "Currently Scanning addresses:\n"
                                               "Free addresses:\n"
                                               "  192.168.1.11 \n"
                                               "Occupied Non-Leased addresses:\n"
                                               "  192.168.1.12 \n"
                                               "  192.168.1.10 \n");
    Request second;
    second.m_mac = MacOf(2);
    Send(second);
    EXPECT_EQ(Run({"dhcp", "1", "scans"}), std::string(kServing) +
                                               "Managed address ranges: 192.168.1.10-192.168.1.12\n"
                                               "Currently Scanning addresses:\n"
                                               "  192.168.1.11 \n"
                                               "Free addresses:\n"
                                               "Occupied Non-Leased addresses:\n"
                                               "  192.168.1.12 \n");
}

TEST_F(DhcpCommandTest, ExtensionsShowEachTripleAndItsFaults) {
    EXPECT_EQ(Run({"dhcp", "1", "extensions"}),
              std::string(kServing) +
                  "Valid DHCP Extension codes are: 1 - 255 \n"
                  "Valid DHCP Extension Data Types are: ipv4_address, string, hex_binary \n"
                  "Added DHCP Extensions code:\n"
                  " Ext Code:  42 \n Data Type: ipv4_address \n Data:\t 10.0.0.1-10.0.0.2 \n\n"
                  " Wrong Ext CODE entered please check\n Data Type: string \n Data:  abc \n\n"
                  " Ext Code:  43 \n Data Type: hex_binary \n Data:  00ff \n\n"
                  " Ext Code:  44 \n Wrong Ext TYPE entered please check\n");
}

TEST_F(DhcpCommandTest, DebugFormsSetTheSharedLevel) {
    Morvane::DhcpDebugLevel = 2;
    EXPECT_EQ(Run({"dhcp", "1", "debug"}), kServing + std::string(kUsage));
    EXPECT_EQ(Morvane::DhcpDebugLevel, 2);
    const std::vector<std::pair<const char*, int>> forms = {
        {"on", 3}, {"5", 5}, {"verbose", 0}, {"-1", -1}};
    for (const auto& [word, level] : forms) {
        EXPECT_EQ(
            Run({"dhcp", "12", "debug", word}),
            Format("DHCPServer Operating as Relay\nDHCP: Setting debug output level %d.\n", level));
        EXPECT_EQ(Morvane::DhcpDebugLevel, level) << word;
    }
    EXPECT_EQ(Run({"dhcp", "1", "debug", "off"}),
              kServing + std::string("DHCP: Quenching debug output.\n"));
    EXPECT_EQ(Morvane::DhcpDebugLevel, -1);
}

// Disable stops the server; enable reads the DHCP_<vid> group only.
TEST_F(DhcpCommandTest, DisableAndEnable) {
    EXPECT_EQ(Run({"dhcp", "1", "enable"}), kServing + std::string(kUsage));
    EXPECT_EQ(Run({"dhcp", "1", "disable"}), kServing + std::string("Disabling DHCP\n"));
    const std::string disabled = "DHCPServer disabled\n";
    EXPECT_EQ(Run({"dhcp", "1", "leases"}), disabled + "To enable DHCP, type \"dhcp enable\"\n");
    EXPECT_EQ(Run({"dhcp", "1"}), disabled + "To enable DHCP, type \"dhcp enable\"\n");
    EXPECT_EQ(Run({"dhcp", "1", "enable"}),
              disabled + "DHCP console, failed to get group DHCP_1\n");

    ASSERT_TRUE(m_options.Parse("[DHCP_1]\ndhcp_mode = 9\n", false));
    EXPECT_EQ(Run({"dhcp", "1", "enable"}),
              disabled + "Failed to enable DHCP: \"Unknown DHCP mode 9\"\n");
    ASSERT_TRUE(m_options.Parse(
        "[DHCP_1]\ndhcp_mode = 1\ndhcp_dns_server_ip = 1.1.1.1\ndhcp_dns_server2_ip = 1.1.1.2\n"
        "dhcp_gateway_ip = 1.1.1.3\n",
        false));
    EXPECT_EQ(Run({"dhcp", "1", "enable"}), "Unknown DHCP mode 9\nDHCP Enabled\n");
    EXPECT_EQ(
        Run({"dhcp", "1", "scans"})
            .rfind(std::string(kServing) + "Managed address ranges: 192.168.1.2-192.168.1.254\n",
                   0),
        0u);
}

TEST(RangeSetText, RangesJoinedByCommas) {
    RangeSet<IpAddr> set;
    EXPECT_STREQ(Morvane::RangeSetText(set).c_str(), "");
    ASSERT_TRUE(parse_rangeset(set, "10.0.0.5-10.0.0.3, 10.0.0.1,10.0.0.9-10.0.0.9", 0));
    EXPECT_STREQ(Morvane::RangeSetText(set).c_str(), "10.0.0.1,10.0.0.3-10.0.0.5,10.0.0.9");
    RangeSetClear(set);
}

// Registration goes through the registrar the stack hands over.
TEST(DhcpCommandRegistration, RegistersDhcpWithItsHelpAndMask) {
    static std::string registered;
    static void* context_seen = nullptr;
    const CommandRegistrar registrar = [](void* context, const char* path, CommandHandler handler,
                                          const char* help, uint32_t access, bool debug_only) {
        context_seen = context;
        registered = Format("%s|%s|%08X|%d|%d", path, help, access, debug_only,
                            handler == &Morvane::DhcpCommand);
        return true;
    };
    struct Host : Morvane::DhcpConsoleHost {
        Morvane::Dhcpmux* GetDhcpmux() override { return nullptr; }
        Options* GetCurrentOptions() override { return nullptr; }
    } host;
    EXPECT_TRUE(Morvane::RegisterDhcpCommand(registrar, &host));
    EXPECT_EQ(registered, "dhcp|DHCP server command|EFFFFFFE|0|1");
    EXPECT_EQ(context_seen, static_cast<Morvane::DhcpConsoleHost*>(&host));
    EXPECT_FALSE(Morvane::RegisterDhcpCommand(nullptr, &host));
}

}  // namespace

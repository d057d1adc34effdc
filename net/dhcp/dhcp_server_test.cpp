#include "net/dhcp/dhcp_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_frame_support.h"
#include "net/dhcp/dhcp_test_support.h"
#include "net/lan/arp_cache.h"

namespace {

using Morvane::DHCPServer;
using Morvane::DhcpTesting::FrameSpec;
using Morvane::DhcpTesting::MacOf;
using Morvane::DhcpTesting::Request;
using Morvane::DhcpTesting::StubArp;
using Morvane::DhcpTesting::UdpFrame;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;

constexpr IpAddr kOwn{0xC0A80101u};  // 192.168.1.1/24
IpAddr Ip(const char* text) {
    IpAddr address;
    EXPECT_TRUE(ParseIpv4(text, address)) << text;
    return address;
}

const char kServerGroup[] =
    "[DHCP]\n"
    "dhcp_mode = 1\n"
    "dhcp_lease_range = 192.168.1.10-192.168.1.12\n"
    "dhcp_dns_server_ip = 192.168.1.53\n"
    "dhcp_dns_server2_ip = 10.0.0.53\n"
    "dhcp_gateway_ip = 192.168.1.254\n"
    "dhcp_lease_seconds = 3600\n";

// What a reply frame says: its type, the address it gives and where it goes.
struct Reply {
    int m_type = 0;
    std::string m_yiaddr;
    std::string m_destination;
    bool operator==(const Reply&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Reply& r) {
    return out << "{" << r.m_type << " " << r.m_yiaddr << " to " << r.m_destination << "}";
}

Reply ReplyOf(const Bytes& frame) {
    Reply reply;
    if (frame.size() < Morvane::kDhcpReplyHeaders + Morvane::kDhcpOptions) return reply;
    const uint8_t* message = frame.data() + Morvane::kDhcpReplyHeaders;
    const uint32_t length = static_cast<uint32_t>(frame.size() - Morvane::kDhcpReplyHeaders);
    const uint8_t* type = Morvane::GetOption(message, Morvane::kDhcpOptMessageType, length);
    reply.m_type = type != nullptr ? *type : -1;
    reply.m_yiaddr = Morvane::DhcpReadAddr(message + Morvane::kDhcpYiaddr).ToString().c_str();
    reply.m_destination = Morvane::DhcpReadAddr(frame.data() + 4 + 16).ToString().c_str();
    return reply;
}

std::vector<std::string> Texts(const Dlist<IpAddr>& list) {
    std::vector<std::string> texts;
    for (auto* node = list.First(); node != nullptr; node = list.Next(node))
        texts.push_back(node->m_value.ToString().c_str());
    return texts;
}

class DhcpServerTest : public ::testing::Test {
  protected:
    DhcpServerTest() : m_server(1, &m_arp, &m_vlans) {
        Morvane::SetClock(&m_clock);
        m_vlans.SetAddress(1, kOwn);
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        m_server.SetManager(&m_timers);
        m_server.SetUpper(&m_upper);
        m_server.SetLower(&m_lower);
        m_outstanding = Outstanding();
    }
    ~DhcpServerTest() override {
        m_upper.Clear();
        m_lower.Clear();
        Morvane::ResetTickDefaults();
        Morvane::DhcpDebugLevel = -1;
    }

    bool Configure(const std::string& text, const char* group = "DHCP") {
        m_options.Clear();
        EXPECT_TRUE(m_options.Parse(text.c_str(), false));
        return m_server.Initialize(m_options.FindGroup(group));
    }
    // The frame down into the server; its answer.
    bool Send(const Bytes& frame) {
        MssgBuf* buffer = BufferOf(frame);
        EXPECT_NE(buffer, nullptr);
        const bool taken = m_server.PushDown(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    bool Send(const Request& request, const FrameSpec& spec = FrameSpec()) {
        return Send(UdpFrame(request.Build(), spec));
    }
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_timers.RunExpired();
    }
    // The replies sent up since the last call.
    std::vector<Reply> Replies() {
        std::vector<Reply> replies;
        for (const Bytes& frame : m_upper.Packets()) replies.push_back(ReplyOf(frame));
        m_upper.Clear();
        return replies;
    }
    // A client that went through DISCOVER and OFFER: its lease is recorded.
    void Lease(const Request& discover) {
        ASSERT_TRUE(Send(discover));
        Advance(DHCPServer::kScanMs);
        ASSERT_EQ(Replies().size(), 1u);
    }
    static Request Of(uint8_t type, uint8_t mac, Bytes options = {}) {
        Request request;
        request.m_type = type;
        request.m_mac = MacOf(mac);
        request.m_options = std::move(options);
        return request;
    }
    // Option 54 naming the address, and option 50 asking for one.
    static Bytes ServerId(IpAddr a) {
        return {54, 4, a.m_bytes[0], a.m_bytes[1], a.m_bytes[2], a.m_bytes[3]};
    }
    static Bytes Wants(IpAddr a) {
        return {50, 4, a.m_bytes[0], a.m_bytes[1], a.m_bytes[2], a.m_bytes[3]};
    }

    Morvane::ManualClock m_clock;
    Morvane::Testing::TestTimerManager m_timers;
    StubArp m_arp;
    Morvane::Config::VLANInterface m_vlans;
    RecordingProtocol m_upper{"upper"};
    RecordingProtocol m_lower{"lower"};
    Options m_options;
    DHCPServer m_server;
    uint32_t m_outstanding = 0;
};

// Initialize's failures, each with its status text, state 1 and the level-0
// trace; and the two modes that operate.
TEST_F(DhcpServerTest, InitializeReportsEachFailureAndOperatesInBothModes) {
    struct Case {
        std::string m_group;
        uint32_t m_netmask;
        bool m_ok;
        std::string m_status;
    };
    const std::string servers =
        "dhcp_dns_server_ip = 1.1.1.1\ndhcp_dns_server2_ip = 1.1.1.2\ndhcp_gateway_ip = 1.1.1.3\n";
    const std::vector<Case> cases = {
        {"dhcp_mode = 1\n", 0xFFFFFF00u, false,
         "DHCP: Failed to parse server parameters! (DNS/Gateway)"},
        {"dhcp_lease_seconds = 10\n", 0xFFFFFF00u, false, "Unknown DHCP mode 0"},
        {"dhcp_mode = 3\n", 0xFFFFFF00u, false, "Unknown DHCP mode 3"},
        {"dhcp_mode = 1\ndhcp_lease_range = 10.0.0.1-x\n" + servers, 0xFFFFFF00u, false,
         "DHCP INIT: Invalid Lease Range: \"10.0.0.1-x\""},
        {"dhcp_mode = 1\n" + servers, 0xFFFFFFFFu, false,
         "Lease range can not be made from host netmask\n"},
        {"dhcp_mode = 1\n" + servers, 0, false,
         "Lease range can not be made without a VLAN netmask\n"},
        {"dhcp_mode = 1\ndhcp_gateway_ip = 1.1.1\ndhcp_dns_server_ip = 1.1.1.1\n"
         "dhcp_dns_server2_ip = 1.1.1.2\n",
         0xFFFFFF00u, false, "DHCP: Failed to parse server parameters! (DNS/Gateway)"},
        {"dhcp_mode = 2\ndhcp_relayto = 10.1.1.1-\n", 0xFFFFFF00u, false,
         "Parse to 10.1.1.1- failed"},
        // Sets larger than a pool or a relay may hold are refused as unreadable.
        {"dhcp_mode = 1\ndhcp_lease_range = 0.0.0.0-255.255.255.255\n" + servers, 0xFFFFFF00u,
         false, "DHCP INIT: Invalid Lease Range: \"0.0.0.0-255.255.255.255\""},
        {"dhcp_mode = 2\ndhcp_relayto = 0.0.0.0-255.255.255.255\n", 0xFFFFFF00u, false,
         "Parse to 0.0.0.0-255.255.255.255 failed"},
        {"dhcp_mode = 1\n" + servers, 0xFFFE0000u, false,
         "Lease range can not be made from a subnet of more than 65536 addresses\n"},
        {"dhcp_mode = 1\n" + servers, 0xFFFF0000u, true, "DHCPServer Operating as Server"},
        {"dhcp_mode = 1\n" + servers, 0xFFFFFF00u, true, "DHCPServer Operating as Server"},
        {"dhcp_mode = 2\ndhcp_relayto = 10.1.1.9,10.1.1.1-10.1.1.3\n", 0xFFFFFF00u, true,
         "DHCPServer Operating as Relay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_group);
        DHCPServer server(1, &m_arp, &m_vlans);
        server.SetManager(&m_timers);
        m_vlans.SetNetmask(1, IpAddr(c.m_netmask));
        Options options;
        ASSERT_TRUE(options.Parse(("[DHCP]\n" + c.m_group).c_str(), false));
        Morvane::Testing::TraceCapture capture;
        EXPECT_EQ(server.Initialize(options.FindGroup("DHCP")), c.m_ok);
        EXPECT_EQ(std::string(server.GetStatus().c_str()), c.m_status);
        EXPECT_EQ(server.GetState(), c.m_ok ? DHCPServer::kOperating : DHCPServer::kFailed);
        EXPECT_EQ(capture.Has(0, c.m_status + "\n"), !c.m_ok);
    }
}

// Without a lease range the subnet gives one, the own address cut out; the
// relay's targets are every address of its set, ascending.
TEST_F(DhcpServerTest, TheSubnetMakesTheRangeAndTheRelayTargetsAreEveryAddress) {
    ASSERT_TRUE(Configure(
        "[DHCP]\ndhcp_mode = 1\ndhcp_dns_server_ip = 1.1.1.1\ndhcp_dns_server2_ip = 1.1.1.2\n"
        "dhcp_gateway_ip = 1.1.1.3\n"));
    const std::vector<std::string> free = Texts(m_server.CurrentFree());
    ASSERT_EQ(free.size(), 253u);
    EXPECT_EQ(free.front(), "192.168.1.2");
    EXPECT_EQ(free.back(), "192.168.1.254");
    EXPECT_TRUE(m_timers.IsScheduled(&m_server));

    DHCPServer relay(1, &m_arp, &m_vlans);
    relay.SetManager(&m_timers);
    Options options;
    ASSERT_TRUE(
        options.Parse("[DHCP]\ndhcp_mode = 2\ndhcp_relayto = 10.1.1.9,10.1.1.1-10.1.1.3\n", false));
    ASSERT_TRUE(relay.Initialize(options.FindGroup("DHCP")));
    std::vector<std::string> targets;
    for (auto* node = relay.RelayTargets().First(); node != nullptr;
         node = relay.RelayTargets().Next(node))
        targets.push_back(node->m_value.m_address.ToString().c_str());
    EXPECT_EQ(targets, (std::vector<std::string>{"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.9"}));
    EXPECT_FALSE(m_timers.IsScheduled(&relay));
}

// Extension triples are read up to the first missing code; every one is kept,
// and the "ipv4_address" set is the last such triple's.
TEST_F(DhcpServerTest, ExtensionsStopAtTheFirstMissingCode) {
    ASSERT_TRUE(Configure(std::string(kServerGroup) +
                          "dhcp_opt_code_1 = 42\ndhcp_opt_type_1 = ipv4_address\n"
                          "dhcp_opt_data_1 = 10.9.9.9\n"
                          "dhcp_opt_code_2 = 300\ndhcp_opt_type_2 = ipv4_address\n"
                          "dhcp_opt_data_2 = 10.0.0.2,10.0.0.1\n"
                          "dhcp_opt_code_3 = x\n"
                          "dhcp_opt_code_5 = 7\ndhcp_opt_type_5 = string\n"));
    std::vector<std::string> got;
    for (auto* node = m_server.Extensions().First(); node != nullptr;
         node = m_server.Extensions().Next(node))
        got.push_back(Morvane::string::Format("%d/%s/%s", node->m_value.m_code,
                                              node->m_value.m_type.c_str(),
                                              node->m_value.m_data.c_str())
                          .c_str());
    EXPECT_EQ(got, (std::vector<std::string>{"42/ipv4_address/10.9.9.9",
                                             "300/ipv4_address/10.0.0.2,10.0.0.1", "0//"}));
    ASSERT_EQ(m_server.ExtAddress().Count(), 1u);
    EXPECT_EQ(m_server.ExtAddress().First()->m_value.m_low, Ip("10.0.0.1"));
    EXPECT_EQ(m_server.ExtAddress().First()->m_value.m_high, Ip("10.0.0.2"));
}

// What the server does not take goes on to the lower layer untouched.
TEST_F(DhcpServerTest, FramesItDoesNotServeGoToTheLowerLayer) {
    const Bytes discover = Of(Morvane::kDhcpDiscover, 1).Build();
    FrameSpec to68;
    to68.m_destination_port = 68;
    FrameSpec tcp;
    tcp.m_protocol = 6;
    const Bytes whole = UdpFrame(discover);
    const Bytes stub(whole.begin(), whole.begin() + 30);

    // Disabled: even a DISCOVER to port 67 passes.
    EXPECT_TRUE(Send(UdpFrame(discover)));
    ASSERT_TRUE(Configure(kServerGroup));
    for (const Bytes& frame : {UdpFrame(discover, to68), UdpFrame(discover, tcp), stub}) {
        m_lower.Clear();
        EXPECT_TRUE(Send(frame));
        EXPECT_EQ(m_lower.Only(), frame);
    }
    EXPECT_TRUE(Replies().empty());
    m_lower.m_refuse = true;
    EXPECT_FALSE(Send(UdpFrame(discover, to68)));
}

// Frames that fail the length, cookie or type checks are dropped; only the
// short one leaves its status text, and the server goes on operating.
TEST_F(DhcpServerTest, BrokenMessagesAreDroppedAndOnlyAShortOneChangesTheStatus) {
    ASSERT_TRUE(Configure(kServerGroup));
    Morvane::Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    Morvane::DhcpDebugLevel = 0;

    Bytes bad_cookie = Of(Morvane::kDhcpDiscover, 1).Build();
    bad_cookie[239] = 0;
    Bytes no_type = Of(Morvane::kDhcpDiscover, 1).Build();
    no_type[240] = 255;
    Bytes empty_type = Of(Morvane::kDhcpDiscover, 1).Build();
    empty_type[241] = 0;  // option 53 without its byte, then the end marker
    empty_type[242] = 255;
    const Bytes frame = UdpFrame(Of(Morvane::kDhcpDiscover, 1).Build());

    EXPECT_TRUE(Send(UdpFrame(bad_cookie)));
    EXPECT_TRUE(console.Has("Corrupt DHCP Packet: bad magic cookie\n"));
    EXPECT_TRUE(Send(UdpFrame(no_type)));
    EXPECT_TRUE(Send(UdpFrame(empty_type)));
    EXPECT_EQ(console.Count("DHCP failed to get message type.\n"), 2u);
    EXPECT_EQ(std::string(m_server.GetStatus().c_str()), "DHCPServer Operating as Server");

    // 270 bytes: short, whatever it holds.
    EXPECT_TRUE(Send(Bytes(frame.begin(), frame.begin() + 270)));
    EXPECT_EQ(std::string(m_server.GetStatus().c_str()),
              "SIZE OF MSSGBUF NOT SUFFICIENT FOR DHCP MESSAGE\n");
    EXPECT_EQ(m_server.GetState(), DHCPServer::kOperating);
    EXPECT_TRUE(m_server.Queue().IsEmpty());
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(Outstanding(), m_outstanding);
    SetConsoleOutput(nullptr);
}

// With IPv4 options the message starts later in the frame: it is measured
// from there, so the option walk never reads the bytes behind the frame.
TEST_F(DhcpServerTest, TheMessageIsMeasuredFromBehindTheRealHeader) {
    ASSERT_TRUE(Configure(kServerGroup));
    Bytes message = Of(Morvane::kDhcpDiscover, 1).Build();
    message.resize(Morvane::kDhcpOptions + 4);
    message[240] = 0;  // pads to the end: no option 53 inside the message
    message[241] = 0;
    message[242] = 0;
    message[243] = 0;
    FrameSpec spec;
    spec.m_ihl_words = 6;
    const Bytes frame = UdpFrame(message, spec);
    MssgBuf* buffer = BufferOf(frame);
    ASSERT_NE(buffer, nullptr);
    // Stale bytes behind the frame that a walk of four bytes too many would
    // take for a DISCOVER.
    const uint8_t stale[] = {53, 1, 1, 255};
    std::memcpy(buffer->Data() + buffer->m_length, stale, sizeof stale);
    EXPECT_TRUE(m_server.PushDown(buffer));
    EXPECT_TRUE(m_server.Queue().IsEmpty());
    EXPECT_TRUE(Replies().empty());

    // The same message with its type inside is served behind the longer header.
    EXPECT_TRUE(Send(Of(Morvane::kDhcpDiscover, 1), spec));
    EXPECT_EQ(m_server.Queue().Count(), 1u);
}

// New clients wait for the scan's second look; two DISCOVERs of one client
// (even with other bytes behind the MAC in chaddr) make one OFFER; a client
// with a lease is answered at once, also while a scan runs.
TEST_F(DhcpServerTest, DiscoversWaitForTheScanOncePerClientAndLeasedClientsAtOnce) {
    ASSERT_TRUE(Configure(kServerGroup));
    Advance(DHCPServer::kScanMs);  // the setup's expiry finds nothing scanned

    Request first = Of(Morvane::kDhcpDiscover, 1);
    Request again = first;
    again.m_chaddr_rest = {9, 9, 9};
    ASSERT_TRUE(Send(first));
    EXPECT_TRUE(m_server.ScanInProgress());
    ASSERT_TRUE(Send(again));
    EXPECT_EQ(m_server.Queue().Count(), 1u);
    ASSERT_TRUE(Send(Of(Morvane::kDhcpDiscover, 2)));
    EXPECT_EQ(m_server.Queue().Count(), 2u);
    Advance(DHCPServer::kScanMs - 1);
    EXPECT_TRUE(Replies().empty());
    Advance(1);
    EXPECT_EQ(Replies(), (std::vector<Reply>{{2, "192.168.1.10", "192.168.1.10"},
                                             {2, "192.168.1.11", "192.168.1.11"}}));
    EXPECT_TRUE(m_server.Queue().IsEmpty());

    // A new client starts a scan; during it the first client is answered at once.
    ASSERT_TRUE(Send(Of(Morvane::kDhcpDiscover, 3)));
    ASSERT_TRUE(m_server.ScanInProgress());
    ASSERT_TRUE(Send(again));
    EXPECT_EQ(Replies(), (std::vector<Reply>{{2, "192.168.1.10", "192.168.1.10"}}));
    EXPECT_EQ(m_server.Queue().Count(), 1u);
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// A queued copy keeps at most one message's bytes: an option behind byte 548
// of a longer DISCOVER is not seen when its turn comes.
TEST_F(DhcpServerTest, TheQueuedCopyIsWalkedOnlyAsFarAsItReaches) {
    ASSERT_TRUE(Configure(kServerGroup));
    Advance(DHCPServer::kScanMs);
    // Option 53, pads up to byte 548, then option 50 and the end marker.
    Bytes message = Of(Morvane::kDhcpDiscover, 1).Build();
    message[243] = 0;
    const Bytes asked = Wants(Ip("192.168.1.12"));
    message.insert(message.end(), asked.begin(), asked.end());
    message.push_back(255);
    ASSERT_TRUE(Send(UdpFrame(message)));
    ASSERT_EQ(m_server.Queue().Count(), 1u);
    EXPECT_EQ(m_server.Queue().First()->m_value.m_length, Morvane::kDhcpMessageSize);
    Advance(DHCPServer::kScanMs);
    EXPECT_EQ(Replies(), (std::vector<Reply>{{2, "192.168.1.10", "192.168.1.10"}}));
}

// REQUESTs: the offered address is acknowledged; another one ends the lease
// and is refused; a client without a lease is refused; chaddr bytes behind
// the MAC do not hide the lease.
TEST_F(DhcpServerTest, RequestsAreAcknowledgedOnlyForTheOfferedAddress) {
    ASSERT_TRUE(Configure(kServerGroup));
    Advance(DHCPServer::kScanMs);
    Lease(Of(Morvane::kDhcpDiscover, 1));

    Request request = Of(Morvane::kDhcpRequest, 1,
                         Morvane::Testing::Cat({ServerId(kOwn), Wants(Ip("192.168.1.10"))}));
    request.m_chaddr_rest = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(Send(request));
    EXPECT_EQ(Replies(), (std::vector<Reply>{{5, "192.168.1.10", "192.168.1.10"}}));

    // Without option 50 the ciaddr is the address asked for.
    Request renew = Of(Morvane::kDhcpRequest, 1);
    renew.m_ciaddr = Ip("192.168.1.10");
    ASSERT_TRUE(Send(renew));
    EXPECT_EQ(Replies(), (std::vector<Reply>{{5, "192.168.1.10", "192.168.1.10"}}));

    ASSERT_TRUE(Send(Of(Morvane::kDhcpRequest, 1, Wants(Ip("192.168.1.11")))));
    EXPECT_EQ(Replies(), (std::vector<Reply>{{6, "0.0.0.0", "255.255.255.255"}}));
    EXPECT_EQ(m_server.FindLease(Morvane::DhcpHwAddrOfMac(MacOf(1).data())), nullptr);
    EXPECT_EQ(Texts(m_server.CurrentFree()),
              (std::vector<std::string>{"192.168.1.11", "192.168.1.12", "192.168.1.10"}));

    ASSERT_TRUE(Send(Of(Morvane::kDhcpRequest, 7, Wants(Ip("192.168.1.11")))));
    EXPECT_EQ(Replies(), (std::vector<Reply>{{6, "0.0.0.0", "255.255.255.255"}}));
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// A REQUEST naming another server gets no answer (a NAK would undo that
// server's lease); what this server held for the client is let go.
TEST_F(DhcpServerTest, ARequestForAnotherServerIsNotAnsweredAndFreesTheOffer) {
    ASSERT_TRUE(Configure(kServerGroup));
    Advance(DHCPServer::kScanMs);
    Lease(Of(Morvane::kDhcpDiscover, 1));
    Request request =
        Of(Morvane::kDhcpRequest, 1,
           Morvane::Testing::Cat({ServerId(Ip("192.168.1.2")), Wants(Ip("192.168.1.99"))}));
    request.m_chaddr_rest = {5};
    ASSERT_TRUE(Send(request));
    EXPECT_TRUE(Replies().empty());
    EXPECT_TRUE(m_server.Leases().empty());
    EXPECT_EQ(Texts(m_server.CurrentFree()),
              (std::vector<std::string>{"192.168.1.11", "192.168.1.12", "192.168.1.10"}));
    EXPECT_TRUE(m_server.CurrentOccupied().IsEmpty());

    // A client queued for an offer is taken off the queue as well.
    ASSERT_TRUE(Send(Of(Morvane::kDhcpDiscover, 2)));
    ASSERT_EQ(m_server.Queue().Count(), 1u);
    ASSERT_TRUE(Send(Of(Morvane::kDhcpRequest, 2, ServerId(Ip("192.168.1.2")))));
    EXPECT_TRUE(m_server.Queue().IsEmpty());
    Advance(DHCPServer::kScanMs);
    EXPECT_TRUE(Replies().empty());
}

// RELEASE ends the lease of its own server only; the address is reused last.
// DECLINE, INFORM and server-side types change nothing and get no answer.
TEST_F(DhcpServerTest, ReleaseFreesTheAddressLastAndOtherTypesChangeNothing) {
    ASSERT_TRUE(Configure(kServerGroup));
    Advance(DHCPServer::kScanMs);
    Lease(Of(Morvane::kDhcpDiscover, 1));
    const std::vector<std::string> free = Texts(m_server.CurrentFree());

    for (int type : {4, 8, 2, 5, 99}) {
        ASSERT_TRUE(Send(Of(static_cast<uint8_t>(type), 1, ServerId(kOwn))));
    }
    ASSERT_TRUE(Send(Of(Morvane::kDhcpRelease, 1)));  // no option 54
    ASSERT_TRUE(Send(Of(Morvane::kDhcpRelease, 1, ServerId(Ip("192.168.1.2")))));
    ASSERT_TRUE(Send(Of(Morvane::kDhcpRelease, 4, ServerId(kOwn))));  // no lease
    EXPECT_EQ(m_server.Leases().size(), 1u);
    EXPECT_EQ(Texts(m_server.CurrentFree()), free);
    EXPECT_TRUE(Replies().empty());

    Request release = Of(Morvane::kDhcpRelease, 1, ServerId(kOwn));
    release.m_chaddr_rest = {0xAA};
    ASSERT_TRUE(Send(release));
    EXPECT_TRUE(m_server.Leases().empty());
    EXPECT_EQ(Texts(m_server.CurrentFree()),
              (std::vector<std::string>{"192.168.1.11", "192.168.1.12", "192.168.1.10"}));
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// Disable forgets everything but the settings; frames then pass by, and an
// enable reads the group again.
TEST_F(DhcpServerTest, DisableForgetsAllAndAnEnableStartsAfresh) {
    ASSERT_TRUE(
        Configure(kServerGroup + std::string("dhcp_opt_code_1 = 5\ndhcp_opt_type_1 = string\n")));
    Advance(DHCPServer::kScanMs);
    Lease(Of(Morvane::kDhcpDiscover, 1));
    ASSERT_TRUE(Send(Of(Morvane::kDhcpDiscover, 2)));
    m_server.Disable();
    EXPECT_EQ(m_server.GetState(), DHCPServer::kDisabled);
    EXPECT_EQ(std::string(m_server.GetStatus().c_str()), "DHCPServer disabled");
    EXPECT_FALSE(m_server.IsActive());
    EXPECT_TRUE(m_server.Queue().IsEmpty());
    EXPECT_TRUE(m_server.Leases().empty());
    EXPECT_TRUE(m_server.LeaseByIp().empty());
    EXPECT_TRUE(m_server.CurrentFree().IsEmpty());
    EXPECT_TRUE(m_server.CurrentOccupied().IsEmpty());
    EXPECT_TRUE(m_server.LeaseRanges().IsEmpty());
    EXPECT_TRUE(m_server.Extensions().IsEmpty());
    EXPECT_EQ(m_server.GetParams().GetInt(DHCPServer::kLeaseSeconds), 3600);

    const Bytes frame = UdpFrame(Of(Morvane::kDhcpDiscover, 3).Build());
    EXPECT_TRUE(Send(frame));
    EXPECT_EQ(m_lower.Only(), frame);

    ASSERT_TRUE(m_server.Initialize(m_options.FindGroup("DHCP")));
    EXPECT_EQ(Texts(m_server.CurrentFree()),
              (std::vector<std::string>{"192.168.1.10", "192.168.1.11", "192.168.1.12"}));
    EXPECT_EQ(m_server.Extensions().Count(), 1u);
}

// The traces come out at their levels through the console output.
TEST_F(DhcpServerTest, TracesFollowTheDebugLevel) {
    Morvane::Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    ASSERT_TRUE(Configure(kServerGroup));
    Advance(DHCPServer::kScanMs);
    Morvane::DhcpDebugLevel = 1;
    ASSERT_TRUE(Send(Of(Morvane::kDhcpDiscover, 1)));
    EXPECT_TRUE(console.Has("DHCP, Got a Packet\n"));
    EXPECT_FALSE(console.Has("received a DHCPDISCOVER\n"));
    EXPECT_FALSE(console.Has("Add DHCP request into queue"));
    console.Clear();
    Morvane::DhcpDebugLevel = 3;
    ASSERT_TRUE(Send(Of(Morvane::kDhcpDiscover, 1)));
    EXPECT_TRUE(console.Has("received a DHCPDISCOVER\n"));
    EXPECT_TRUE(
        console.Has("@AddDHCPMessageIntoQueue Add DHCP request into queue. Client HW "
                    "address : 02:00:5E:10:20:01.\n"));
    EXPECT_TRUE(console.Has("IP scanning in progress\n"));
    EXPECT_FALSE(console.Has("DHCP, PushDown\n"));
    SetConsoleOutput(nullptr);
}

// A lease range set of more addresses than the pool may hold is refused with
// the text of an unreadable one, the pool and ranges kept as they were;
// exactly the bound is taken. The relay's targets have a bound of their own.
TEST_F(DhcpServerTest, SetsBeyondTheirBoundAreRefusedAndTheOldOnesKept) {
    const std::string servers =
        "dhcp_dns_server_ip = 1.1.1.1\ndhcp_dns_server2_ip = 1.1.1.2\ndhcp_gateway_ip = 1.1.1.3\n";
    const std::vector<std::string> pool = {"192.168.1.10", "192.168.1.11", "192.168.1.12"};
    ASSERT_TRUE(Configure(kServerGroup));
    // 65537 addresses, in one range and in two.
    for (const char* ranges :
         {"0.0.0.0-255.255.255.255", "10.0.0.0-10.1.0.0", "10.0.0.0-10.0.255.255,10.2.0.0"}) {
        SCOPED_TRACE(ranges);
        Morvane::Testing::TraceCapture capture;
        EXPECT_FALSE(Configure("[DHCP]\ndhcp_mode = 1\ndhcp_lease_range = " + std::string(ranges) +
                               "\n" + servers));
        const std::string text = "DHCP INIT: Invalid Lease Range: \"" + std::string(ranges) + "\"";
        EXPECT_EQ(std::string(m_server.GetStatus().c_str()), text);
        EXPECT_TRUE(capture.Has(0, text + "\n"));
        EXPECT_EQ(Texts(m_server.CurrentFree()), pool);
        ASSERT_EQ(m_server.LeaseRanges().Count(), 1u);
        EXPECT_EQ(m_server.LeaseRanges().First()->m_value.m_low, Ip("192.168.1.10"));
        EXPECT_EQ(m_server.LeaseRanges().First()->m_value.m_high, Ip("192.168.1.12"));
    }

    DHCPServer full(1, &m_arp, &m_vlans);
    full.SetManager(&m_timers);
    Options options;
    ASSERT_TRUE(options.Parse(
        ("[DHCP]\ndhcp_mode = 1\ndhcp_lease_range = 10.0.0.0-10.0.255.254,10.0.255.255\n" + servers)
            .c_str(),
        false));
    ASSERT_TRUE(full.Initialize(options.FindGroup("DHCP")));
    EXPECT_EQ(full.CurrentFree().Count(), DHCPServer::kMaxPoolAddresses);
    EXPECT_EQ(full.CurrentFree().Last()->m_value, Ip("10.0.255.255"));

    // 64 targets are taken, 65 refused with the targets kept.
    DHCPServer relay(1, &m_arp, &m_vlans);
    relay.SetManager(&m_timers);
    ASSERT_TRUE(
        options.Parse("[RELAY]\ndhcp_mode = 2\ndhcp_relayto = 10.1.1.1-10.1.1.64\n"
                      "[WIDE]\ndhcp_mode = 2\ndhcp_relayto = 10.1.1.0-10.1.1.64\n",
                      false));
    ASSERT_TRUE(relay.Initialize(options.FindGroup("RELAY")));
    EXPECT_EQ(relay.RelayTargets().Count(), DHCPServer::kMaxRelayTargets);
    EXPECT_FALSE(relay.Initialize(options.FindGroup("WIDE")));
    EXPECT_EQ(std::string(relay.GetStatus().c_str()), "Parse to 10.1.1.0-10.1.1.64 failed");
    EXPECT_EQ(relay.RelayTargets().Count(), DHCPServer::kMaxRelayTargets);
    EXPECT_EQ(relay.RelayTargets().First()->m_value.m_address, Ip("10.1.1.1"));
}

// A request for client i of a flood: MAC 02:00:00:00 and i.
Request Flooder(uint32_t i) {
    Request request;
    request.m_mac = {0x02, 0x00, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    return request;
}

// DISCOVERs from more new clients than the queue holds during one scan: the
// queue stops at its bound, the first one dropped is traced and all are
// counted; a queued client asking again keeps its place. The scan's end
// serves the queue, and then the queue takes DISCOVERs again, and traces
// anew when it fills.
TEST_F(DhcpServerTest, ADiscoverFloodLeavesTheQueueAtItsBound) {
    ASSERT_TRUE(Configure(kServerGroup));
    Advance(DHCPServer::kScanMs);
    const uint32_t bound = DHCPServer::kMaxQueuedDiscovers;
    Morvane::Testing::TraceCapture capture;
    for (uint32_t i = 0; i < bound + 100; ++i) ASSERT_TRUE(Send(Flooder(i)));
    EXPECT_EQ(m_server.Queue().Count(), bound);
    EXPECT_EQ(m_server.DroppedDiscovers(), 100u);
    EXPECT_EQ(capture.texts(0),
              (std::vector<std::string>{"DHCP request queue full (1024 entries): DISCOVER from "
                                        "02:00:00:00:04:00 dropped, 1 dropped so far\n"}));
    ASSERT_TRUE(Send(Flooder(5)));
    EXPECT_EQ(m_server.Queue().Count(), bound);
    EXPECT_EQ(m_server.DroppedDiscovers(), 100u);
    EXPECT_EQ(Outstanding(), m_outstanding);

    // Three addresses: the first three queued get them, the rest nothing.
    Advance(DHCPServer::kScanMs);
    EXPECT_EQ(Replies(), (std::vector<Reply>{{2, "192.168.1.10", "192.168.1.10"},
                                             {2, "192.168.1.11", "192.168.1.11"},
                                             {2, "192.168.1.12", "192.168.1.12"}}));
    EXPECT_TRUE(m_server.Queue().IsEmpty());

    // No host answers for the offered addresses, so the next scan frees them
    // for a client that comes after the drain.
    capture.Clear();
    ASSERT_TRUE(Send(Flooder(bound + 200)));
    EXPECT_EQ(m_server.Queue().Count(), 1u);
    Advance(DHCPServer::kScanMs);
    EXPECT_EQ(Replies(), (std::vector<Reply>{{2, "192.168.1.10", "192.168.1.10"}}));
    for (uint32_t i = 0; i <= bound; ++i) ASSERT_TRUE(Send(Flooder(2 * bound + i)));
    EXPECT_EQ(m_server.Queue().Count(), bound);
    EXPECT_EQ(capture.texts(0),
              (std::vector<std::string>{"DHCP request queue full (1024 entries): DISCOVER from "
                                        "02:00:00:00:0C:00 dropped, 101 dropped so far\n"}));
}

}  // namespace

namespace {

// A flood of DISCOVERs from more new clients than the pool holds, none of
// which ever REQUESTs its offer, on the LAN's own ARP cache (where each offer
// sets the client's entry). A real client behind the flood gets nothing from
// that scan, as the queue's order has it; its next DISCOVER starts a scan
// that finds the flood's offers without a host and gives it an address at
// its end, not only once the offers' ARP entries have aged out.
TEST(DhcpServerFlood, OffersNeverRequestedReturnToThePoolAtTheNextScan) {
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    // The clock is this test's: the tests after it must not tick on it.
    struct TickDefaults {
        ~TickDefaults() { Morvane::ResetTickDefaults(); }
    } restore_ticks;
    Morvane::Testing::TestTimerManager timers;
    Morvane::ARP::Cache arp(nullptr);
    Morvane::Config::VLANInterface vlans;
    vlans.SetAddress(1, kOwn);
    vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
    DHCPServer server(1, &arp, &vlans);
    server.SetManager(&timers);
    RecordingProtocol upper{"upper"};
    server.SetUpper(&upper);
    Options options;
    ASSERT_TRUE(
        options.Parse("[DHCP]\ndhcp_mode = 1\ndhcp_lease_range = 192.168.1.100-192.168.1.199\n"
                      "dhcp_dns_server_ip = 192.168.1.1\ndhcp_dns_server2_ip = 192.168.1.1\n"
                      "dhcp_gateway_ip = 192.168.1.1\n",
                      false));
    ASSERT_TRUE(server.Initialize(options.FindGroup("DHCP")));
    uint32_t ms_since_tick = 0;
    auto advance = [&](uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            clock.AdvanceMs(1);
            timers.RunExpired();
            if (++ms_since_tick == 1000) {
                ms_since_tick = 0;
                arp.Tick();
            }
        }
    };
    auto send = [&](const Request& request) {
        MssgBuf* buffer = BufferOf(UdpFrame(request.Build()));
        if (!server.PushDown(buffer)) MssgBuf::Release(buffer, "test");
    };
    // The client's offers since the last call.
    Request client;
    client.m_mac = MacOf(77);
    auto offers = [&]() {
        std::vector<std::string> given;
        for (const Bytes& frame : upper.Packets()) {
            const uint8_t* message = frame.data() + Morvane::kDhcpReplyHeaders;
            if (std::memcmp(message + Morvane::kDhcpChaddr, client.m_mac.data(), 6) == 0)
                given.push_back(ReplyOf(frame).m_yiaddr);
        }
        upper.Clear();
        return given;
    };
    advance(DHCPServer::kScanMs);
    for (uint32_t i = 0; i < 500; ++i) {
        send(Flooder(i));
        advance(1);
    }
    send(client);
    advance(DHCPServer::kScanMs);
    EXPECT_TRUE(offers().empty());
    EXPECT_EQ(server.Leases().size(), 100u);

    // The client asks again 3 s after its first DISCOVER, as udhcpc does.
    advance(3000 - DHCPServer::kScanMs);
    send(client);
    advance(DHCPServer::kScanMs - 1);
    EXPECT_TRUE(offers().empty());
    advance(1);
    EXPECT_EQ(offers(), (std::vector<std::string>{"192.168.1.100"}));
    EXPECT_EQ(server.Leases().size(), 1u);
}

}  // namespace

// The relay mode of the DHCP server: client messages copied to every target,
// server replies passed back to the clients, both checked byte by byte
// against frames written out here (checksums worked out by hand).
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

using Morvane::DHCPServer;
using Morvane::DhcpTesting::FrameSpec;
using Morvane::DhcpTesting::StubArp;
using Morvane::DhcpTesting::UdpFrame;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;

const Bytes kMac = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x01};

// A 256-byte message: the fields given, xid 12345678, chaddr kMac, the
// cookie, the options, zeros behind them.
Bytes Message(uint8_t op, uint8_t hops, uint8_t flags, const Bytes& ciaddr, const Bytes& yiaddr,
              const Bytes& giaddr, const Bytes& options) {
    Bytes message = Cat({{op, 0x01, 0x06, hops, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, flags, 0x00},
                         ciaddr,
                         yiaddr,
                         {0, 0, 0, 0},
                         giaddr,
                         kMac,
                         Bytes(10 + 64 + 128, 0),
                         {99, 130, 83, 99},
                         options});
    message.resize(256, 0);
    return message;
}

const Bytes kZero = {0, 0, 0, 0};
const Bytes kOwn = {192, 168, 1, 1};
const Bytes kDiscoverOptions = {53, 1, 1, 255};
const Bytes kOfferOptions = {53, 1, 2, 54, 4, 10, 1, 1, 1, 255};

class DhcpRelayTest : public ::testing::Test {
  protected:
    DhcpRelayTest() : m_server(1, &m_arp, &m_vlans) {
        m_vlans.SetAddress(1, IpAddr(0xC0A80101u));
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        m_server.SetManager(&m_timers);
        m_server.SetUpper(&m_upper);
        m_server.SetLower(&m_lower);
        EXPECT_TRUE(
            m_options.Parse("[DHCP]\ndhcp_mode = 2\ndhcp_relayto = 10.1.1.9,10.1.1.1\n", false));
        EXPECT_TRUE(m_server.Initialize(m_options.FindGroup("DHCP")));
        m_outstanding = Outstanding();
    }
    ~DhcpRelayTest() override {
        m_upper.Clear();
        Morvane::DhcpDebugLevel = -1;
        SetConsoleOutput(nullptr);
    }
    bool Send(const Bytes& frame) {
        MssgBuf* buffer = BufferOf(frame);
        EXPECT_NE(buffer, nullptr);
        const bool taken = m_server.PushDown(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    static Bytes FromClient(const Bytes& message) { return UdpFrame(message); }
    // A server's reply to the relay: 10.1.1.1:67 to 192.168.1.1:67, TTL 60.
    static Bytes FromServer(const Bytes& message, IpAddr source = IpAddr(0x0A010101u),
                            uint16_t port = 67) {
        FrameSpec spec;
        spec.m_source = source;
        spec.m_destination = IpAddr(0xC0A80101u);
        spec.m_source_port = port;
        spec.m_destination_port = 67;
        spec.m_ttl = 60;
        spec.m_identification = 0x4321;
        return UdpFrame(message, spec);
    }

    Morvane::Testing::TestTimerManager m_timers;
    StubArp m_arp;
    Morvane::Config::VLANInterface m_vlans;
    RecordingProtocol m_upper{"upper"};
    RecordingProtocol m_lower{"lower"};
    Options m_options;
    DHCPServer m_server;
    uint32_t m_outstanding = 0;
};

// One copy per target in ascending order, each from the own address with
// giaddr set and hops 1; the ports, the other fields and the VLAN word stay.
TEST_F(DhcpRelayTest, AClientDiscoverGoesOnceToEveryTarget) {
    ASSERT_TRUE(Send(FromClient(Message(1, 0, 0, kZero, kZero, kZero, kDiscoverOptions))));
    const Bytes message = Message(1, 1, 0, kZero, kZero, kOwn, kDiscoverOptions);
    // IPv4 total length 284, UDP length 264.
    const Bytes to_first = Cat({{0x00, 0x01, 0x08, 0x00},
                                {0x45, 0x00, 0x01, 0x1C, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11},
                                {0x9A, 0xF2, 192, 168, 1, 1, 10, 1, 1, 1},
                                {0x00, 0x44, 0x00, 0x43, 0x01, 0x08, 0x91, 0x5C},
                                message});
    const Bytes to_ninth = Cat({{0x00, 0x01, 0x08, 0x00},
                                {0x45, 0x00, 0x01, 0x1C, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11},
                                {0x9A, 0xEA, 192, 168, 1, 1, 10, 1, 1, 9},
                                {0x00, 0x44, 0x00, 0x43, 0x01, 0x08, 0x91, 0x54},
                                message});
    EXPECT_EQ(m_upper.Packets(), (std::vector<Bytes>{to_first, to_ninth}));
    m_upper.Clear();

    // A REQUEST is relayed the same way.
    ASSERT_TRUE(Send(FromClient(Message(1, 0, 0, kZero, kZero, kZero, {53, 1, 3, 255}))));
    EXPECT_EQ(m_upper.Packets().size(), 2u);
    m_upper.Clear();
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// Messages a relay does not carry from clients: one already relayed (giaddr
// set), DECLINE, RELEASE, INFORM and unknown types.
TEST_F(DhcpRelayTest, SomeClientMessagesAreNotRelayed) {
    Morvane::Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    Morvane::DhcpDebugLevel = 2;
    ASSERT_TRUE(Send(FromClient(Message(1, 0, 0, kZero, kZero, {10, 0, 0, 1}, kDiscoverOptions))));
    EXPECT_TRUE(console.Has("DHCP Dropping message with giaddr set already\n"));
    for (uint8_t type : {4, 7, 8, 2, 0}) {
        ASSERT_TRUE(Send(FromClient(Message(1, 0, 0, kZero, kZero, kZero, {53, 1, type, 255}))));
    }
    EXPECT_EQ(console.Count(" Invalid Mode for Client\n"), 2u);  // RELEASE and OFFER
    EXPECT_EQ(console.Count("DHCP Relay Ignoring Unknown message type\n"), 2u);
    EXPECT_TRUE(m_upper.m_taken.empty());
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// A server's reply goes to the client by the first rule that holds, on port
// 68 with one hop more; the IPv4 source and UDP source port stay.
TEST_F(DhcpRelayTest, ServerRepliesGoBackByEachDestinationRule) {
    struct Case {
        const char* m_rule;
        uint8_t m_flags;
        Bytes m_ciaddr, m_yiaddr, m_destination, m_ip_checksum, m_udp_checksum;
        bool m_arp_set;
    };
    const Bytes kYiaddr = {192, 168, 1, 50};
    const Bytes kBroadcast = {255, 255, 255, 255};
    const Bytes kCiaddr = {192, 168, 1, 77};
    const std::vector<Case> cases = {
        {"broadcast flag", 0x80, kZero, kYiaddr, kBroadcast, {0x2F, 0xAF}, {0x08, 0xE9}, false},
        {"ciaddr", 0, kCiaddr, kYiaddr, kCiaddr, {0x6D, 0xB9}, {0x04, 0xFE}, false},
        {"yiaddr", 0, kZero, kYiaddr, kYiaddr, {0x6D, 0xD4}, {0xC7, 0x0E}, true},
        {"none", 0, kZero, kZero, kBroadcast, {0x2F, 0xAF}, {0x4A, 0xC4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_rule);
        m_arp.m_sets.clear();
        ASSERT_TRUE(Send(
            FromServer(Message(2, 1, c.m_flags, c.m_ciaddr, c.m_yiaddr, kOwn, kOfferOptions))));
        const Bytes expected =
            Cat({{0x00, 0x01, 0x08, 0x00},
                 Cat({{0x45, 0x00, 0x01, 0x1C, 0x43, 0x21, 0x00, 0x00, 0x3C, 0x11},
                      c.m_ip_checksum,
                      {10, 1, 1, 1},
                      c.m_destination}),
                 Cat({{0x00, 0x43, 0x00, 0x44, 0x01, 0x08}, c.m_udp_checksum}),
                 Message(2, 2, c.m_flags, c.m_ciaddr, c.m_yiaddr, kOwn, kOfferOptions)});
        EXPECT_EQ(m_upper.Only(), expected);
        m_upper.Clear();
        ASSERT_EQ(m_arp.m_sets.size(), c.m_arp_set ? 1u : 0u);
        if (c.m_arp_set) {
            EXPECT_EQ(m_arp.m_sets[0].m_vlan_id, 1);
            EXPECT_EQ(m_arp.m_sets[0].m_address, IpAddr(0xC0A80132u));
            EXPECT_EQ(m_arp.m_sets[0].m_mac, kMac);
        }
    }
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// Only a configured target answering from port 67 and naming this relay is
// believed: anything else could send frames to the clients and ARP entries
// into the table.
TEST_F(DhcpRelayTest, ServerMessagesFromElsewhereAreDropped) {
    Morvane::Testing::RecordingWritable console;
    SetConsoleOutput(&console);
    Morvane::DhcpDebugLevel = 1;
    const Bytes offer = Message(2, 1, 0, kZero, {192, 168, 1, 50}, kOwn, kOfferOptions);
    ASSERT_TRUE(Send(FromServer(offer, IpAddr(0x0A010102u))));        // not a target
    ASSERT_TRUE(Send(FromServer(offer, IpAddr(0x0A010101u), 1067)));  // not port 67
    ASSERT_TRUE(Send(FromServer(Message(2, 1, 0, kZero, {192, 168, 1, 50}, {192, 168, 1, 2},
                                        kOfferOptions))));  // not via this relay
    EXPECT_TRUE(m_upper.m_taken.empty());
    EXPECT_TRUE(m_arp.m_sets.empty());
    EXPECT_TRUE(
        console.Has("DHCP Dropping server message not from a relay target (10.1.1.2 port 67)\n"));
    EXPECT_TRUE(
        console.Has("DHCP Dropping server message not from a relay target (10.1.1.1 port 1067)\n"));
    EXPECT_TRUE(console.Has("DHCP Dropping server message not via my relay\n"));
    EXPECT_EQ(Outstanding(), m_outstanding);
}

// A refused copy is released and the others still go; a datagram longer
// than its frame is not relayed at all.
TEST_F(DhcpRelayTest, RefusedCopiesAreReleasedAndCutFramesDropped) {
    m_upper.m_refuse = true;
    ASSERT_TRUE(Send(FromClient(Message(1, 0, 0, kZero, kZero, kZero, kDiscoverOptions))));
    EXPECT_EQ(m_upper.m_offered, 2);
    EXPECT_EQ(Outstanding(), m_outstanding);
    m_upper.m_refuse = false;

    Bytes cut = FromClient(Message(1, 0, 0, kZero, kZero, kZero, kDiscoverOptions));
    cut.resize(cut.size() - 4);
    ASSERT_TRUE(Send(cut));
    EXPECT_TRUE(m_upper.m_taken.empty());
    EXPECT_EQ(Outstanding(), m_outstanding);
}

}  // namespace

#include "net/nat/nat_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/config/vlan_interface.h"
#include "net/nat/nat_test_flows.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using Morvane::NAT::Layer;
using Morvane::Testing::Bytes;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingWritable;

namespace NAT = Morvane::NAT;
using namespace Morvane::NatTestFlows;  // kTcpOut ... kUdpOutNat, in the stack form

constexpr IpAddr kPublic(0xC6336402u);     // 198.51.100.2, VLAN 1's satellite address
constexpr IpAddr kPublic2(0xC6336403u);    // 198.51.100.3, VLAN 2 (NAT off)
constexpr IpAddr kHost(0xC0A84D0Au);       // 192.168.77.10
constexpr IpAddr kRemote(0xCB007105u);     // 203.0.113.5
constexpr uint16_t kHashPort = 0x80C5;     // 32768 + 197: see kTcpOut
constexpr uint16_t kDnsHashPort = 0x8049;  // 32768 + 73: see kUdpOut

// The answer from port 53 (data 12 34 81 80): UDP 0x7ac8 -> 8537.
const Bytes kUdpIn = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x20, 0x00, 0x01, 0x40, 0x00,
                      0x40, 0x11, 0xd4, 0x60, 0xcb, 0x00, 0x71, 0x35, 0xc6, 0x33, 0x64, 0x02,
                      0x00, 0x35, 0x80, 0x49, 0x00, 0x0c, 0x85, 0x37, 0x12, 0x34, 0x81, 0x80};
// UDP 0x7a3c -> 85c3.
const Bytes kUdpInNat = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x20, 0x00, 0x01, 0x40, 0x00,
                         0x40, 0x11, 0xf0, 0xe3, 0xcb, 0x00, 0x71, 0x35, 0xc0, 0xa8, 0x4d, 0x0a,
                         0x00, 0x35, 0x9c, 0x40, 0x00, 0x0c, 0x85, 0xc3, 0x12, 0x34, 0x81, 0x80};

// Echo request id 0x42 seq 1 (ICMP 0800+0042+0001 = 0843 -> f7bc, which NAT
// leaves alone): IPv4 0x0ed8 -> f127, translated 0x2b5b -> d4a4.
const Bytes kEchoOut = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1c, 0x00, 0x01, 0x40,
                        0x00, 0x40, 0x01, 0xf1, 0x27, 0xc0, 0xa8, 0x4d, 0x0a, 0xcb, 0x00,
                        0x71, 0x05, 0x08, 0x00, 0xf7, 0xbc, 0x00, 0x42, 0x00, 0x01};
const Bytes kEchoOutNat = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1c, 0x00, 0x01, 0x40,
                           0x00, 0x40, 0x01, 0xd4, 0xa4, 0xc6, 0x33, 0x64, 0x02, 0xcb, 0x00,
                           0x71, 0x05, 0x08, 0x00, 0xf7, 0xbc, 0x00, 0x42, 0x00, 0x01};
// The reply (ICMP 0000+0042+0001 -> ffbc) and what reaches the host.
const Bytes kEchoIn = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1c, 0x00, 0x01, 0x40,
                       0x00, 0x40, 0x01, 0xd4, 0xa4, 0xcb, 0x00, 0x71, 0x05, 0xc6, 0x33,
                       0x64, 0x02, 0x00, 0x00, 0xff, 0xbc, 0x00, 0x42, 0x00, 0x01};
const Bytes kEchoInNat = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1c, 0x00, 0x01, 0x40,
                          0x00, 0x40, 0x01, 0xf1, 0x27, 0xcb, 0x00, 0x71, 0x05, 0xc0, 0xa8,
                          0x4d, 0x0a, 0x00, 0x00, 0xff, 0xbc, 0x00, 0x42, 0x00, 0x01};

// A neighbour that keeps what it is handed, or refuses it.
class Recorder : public Protocol {
  public:
    explicit Recorder(const char* name) : Protocol(name) {}
    ~Recorder() override { Clear(); }
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    std::vector<Bytes> Packets() const {
        std::vector<Bytes> packets;
        for (const MssgBuf* b : m_taken) packets.emplace_back(b->Data(), b->Data() + b->m_length);
        return packets;
    }
    void Clear() {
        for (MssgBuf* buffer : m_taken) MssgBuf::Release(buffer, "test");
        m_taken.clear();
    }
    std::vector<MssgBuf*> m_taken;
    int m_refused = 0;
    bool m_refuse = false;

  private:
    bool Take(MssgBuf* buffer) {
        if (m_refuse) {
            ++m_refused;
            return false;
        }
        m_taken.push_back(buffer);
        return true;
    }
};

struct Registration {
    void* context;
    std::string path;
    CommandHandler handler;
    std::string help;
    uint32_t access;
    bool debug_only;
};
std::vector<Registration> g_registrations;

bool Record(void* context, const char* path, CommandHandler handler, const char* help,
            uint32_t access, bool debug_only) {
    g_registrations.push_back({context, path, handler, help, access, debug_only});
    return true;
}

MssgBuf* Make(const Bytes& bytes) { return Morvane::Testing::BufferOf(bytes, 128); }

// The layer between two recorders on a driven clock, VLAN 1 with NAT on
// (idle 3 h, close 30 s), VLAN 2 with NAT off, and the table made.
struct Chain {
    explicit Chain(uint32_t tick = 5000, const char* rules = nullptr)
        : layer(&vlans, &nat, &rule_list, &Record) {
        Morvane::SetClock(&clock);
        SetTick(tick);
        vlans.SetAddress(1, kPublic);
        vlans.SetAddress(2, kPublic2);
        nat.SetEnabled(1, true);
        nat.SetIdleTimeout(1, 10800000);
        nat.SetCloseTimeout(1, 30000);
        nat.SetEnabled(2, false);
        if (rules != nullptr) {
            EXPECT_TRUE(options.Parse(rules, false));
            EXPECT_TRUE(rule_list.Parse("RULE", &options));
        }
        layer.SetManager(&timers);
        layer.SetUpper(&upper);
        layer.SetLower(&lower);
        EXPECT_TRUE(layer.Reload(nullptr));
    }
    ~Chain() {
        NAT::SetTracing(false);
        NAT::FailSessionAllocationsForTest(0);
        Morvane::ResetTickDefaults();
    }

    void SetTick(uint32_t t) { clock.AdvanceMs(static_cast<uint32_t>(t - GetTickMs())); }
    // Moves the tick on and fires what fell due.
    void Advance(uint32_t ms) {
        clock.AdvanceMs(ms);
        timers.RunExpired();
    }
    bool Down(const Bytes& bytes) {
        MssgBuf* buffer = Make(bytes);
        const bool taken = layer.PushDown(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    bool Up(const Bytes& bytes) {
        MssgBuf* buffer = Make(bytes);
        const bool taken = layer.PushUp(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    // The one packet that left downward since the last call.
    Bytes Sent() {
        std::vector<Bytes> packets = lower.Packets();
        lower.Clear();
        EXPECT_EQ(packets.size(), 1u);
        return packets.empty() ? Bytes() : packets[0];
    }
    Bytes Received() {
        std::vector<Bytes> packets = upper.Packets();
        upper.Clear();
        EXPECT_EQ(packets.size(), 1u);
        return packets.empty() ? Bytes() : packets[0];
    }
    std::string Console(std::vector<const char*> words) {
        words.insert(words.begin(), "nat");
        EXPECT_EQ(NAT::NatCommand(&layer, &session, static_cast<int>(words.size()), words.data()),
                  0);
        return session.Take();
    }
    uint32_t Sessions() { return layer.Stats().GetUInt("sessions"); }
    uint32_t Dropped() { return layer.Stats().GetUInt("dropped"); }
    const NAT::Session* Newest() { return layer.Table()->First(); }

    Morvane::ManualClock clock;
    Morvane::Testing::TestTimerManager timers;
    Morvane::Config::VLANInterface vlans;
    Morvane::Config::NATInterface nat;
    Morvane::Config::RuleList rule_list;
    Options options;
    Recorder upper{"MUX-IP"};
    Recorder lower{"GRE"};
    RecordingWritable session;
    Layer layer;
};

// Sets the VLAN word of a packet.
Bytes OnVlan(Bytes packet, uint16_t vlan) {
    packet[0] = static_cast<uint8_t>(vlan >> 8);
    packet[1] = static_cast<uint8_t>(vlan);
    return packet;
}

// A TCP packet of kTcpOut's shape with other ports and flags; the checksums
// are left as they are, for cases that look at the session table only.
Bytes TcpOut(uint16_t source_port, uint16_t destination_port = 80, uint8_t flags = 0x02) {
    Bytes packet = kTcpOut;
    packet[24] = static_cast<uint8_t>(source_port >> 8);
    packet[25] = static_cast<uint8_t>(source_port);
    packet[26] = static_cast<uint8_t>(destination_port >> 8);
    packet[27] = static_cast<uint8_t>(destination_port);
    packet[37] = flags;
    return packet;
}

TEST(NatLayer, ConstructionRegistersTheCommandAndBuildsTheSets) {
    g_registrations.clear();
    Chain chain;
    ASSERT_EQ(g_registrations.size(), 1u);
    const Registration& r = g_registrations[0];
    EXPECT_EQ(r.context, &chain.layer);
    EXPECT_EQ(r.path, "nat");
    EXPECT_EQ(r.handler, &NAT::NatCommand);
    EXPECT_EQ(r.help, "NAT Control");
    EXPECT_EQ(r.access, 0xEFFFFFFEu);
    EXPECT_FALSE(r.debug_only);
    EXPECT_STREQ(chain.layer.GetName().c_str(), "nat");
    EXPECT_STREQ(chain.layer.Morvane::Timer::Periodic::GetName(), "nat");
    EXPECT_EQ(chain.Console({"params"}), "reserved = 0\n");
    EXPECT_EQ(chain.Console({"stats"}), "sessions = 0\ndropped = 0\n");

    // Without a registrar nothing is registered, and before the first reload
    // there is no table: packets pass as they are.
    g_registrations.clear();
    Morvane::Config::NATInterface nat;
    nat.SetEnabled(1, true);
    Layer bare(&chain.vlans, &nat, &chain.rule_list);
    EXPECT_TRUE(g_registrations.empty());
    EXPECT_EQ(bare.Table(), nullptr);
    bare.SetLower(&chain.lower);
    MssgBuf* buffer = Make(kTcpOut);
    EXPECT_TRUE(bare.PushDown(buffer));
    EXPECT_EQ(chain.Sent(), kTcpOut);
}

TEST(NatLayer, TranslatesTcpBothWays) {
    Chain chain;
    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.Sent(), kTcpOutNat);
    EXPECT_EQ(chain.Sessions(), 1u);
    EXPECT_EQ(chain.layer.SessionCount(), 1u);
    EXPECT_FALSE(NAT::IsPortFree(kHashPort));

    EXPECT_TRUE(chain.Up(kTcpIn));
    EXPECT_EQ(chain.Received(), kTcpInNat);
    // The same flow again finds its session and port.
    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.Sent(), kTcpOutNat);
    EXPECT_EQ(chain.Sessions(), 1u);
    EXPECT_FALSE(chain.Newest()->IsClosing());
}

TEST(NatLayer, TranslatesUdpBothWaysAndDnsCloses) {
    Chain chain;
    EXPECT_TRUE(chain.Down(kUdpOut));
    EXPECT_EQ(chain.Sent(), kUdpOutNat);
    ASSERT_EQ(chain.Sessions(), 1u);
    EXPECT_EQ(chain.Newest()->m_public.m_port, kDnsHashPort);
    EXPECT_TRUE(chain.Newest()->IsClosing());
    EXPECT_EQ(chain.Newest()->m_timeout, 30000u);

    EXPECT_TRUE(chain.Up(kUdpIn));
    EXPECT_EQ(chain.Received(), kUdpInNat);
    EXPECT_TRUE(chain.Newest()->IsClosing());
}

TEST(NatLayer, IcmpEchoSessionIsClosingAndTheReplyDeletesIt) {
    Chain chain;
    EXPECT_TRUE(chain.Down(kEchoOut));
    EXPECT_EQ(chain.Sent(), kEchoOutNat);
    ASSERT_EQ(chain.Sessions(), 1u);
    const NAT::Session* s = chain.Newest();
    EXPECT_EQ(s->m_private.m_port, 0);
    EXPECT_EQ(s->m_public.m_port, 0);
    EXPECT_EQ(s->m_remote.m_port, 0);
    EXPECT_EQ(s->m_protocol, 0);
    EXPECT_TRUE(s->IsClosing());
    // Ports 0 take nothing from the pool.
    EXPECT_EQ(chain.Console({"ports"}).find("FFFFFFFF"), std::string::npos);

    EXPECT_TRUE(chain.Up(kEchoIn));
    EXPECT_EQ(chain.Received(), kEchoInNat);
    EXPECT_EQ(chain.Sessions(), 0u);
    EXPECT_EQ(chain.layer.Table()->First(), nullptr);
    // A second reply finds no session and goes up as it came.
    EXPECT_TRUE(chain.Up(kEchoIn));
    EXPECT_EQ(chain.Received(), kEchoIn);
}

// Echo sessions of two hosts toward one far end share their public end
// (ports 0): each reply goes to the newest such session and ends it.
TEST(NatLayer, EchoRepliesFindTheNewestSessionFirst) {
    Chain chain;
    Bytes second = kEchoOut;
    second[19] = 0x0b;  // 192.168.77.11
    ASSERT_TRUE(chain.Down(kEchoOut));
    ASSERT_TRUE(chain.Down(second));
    chain.lower.Clear();
    ASSERT_EQ(chain.Sessions(), 2u);

    ASSERT_TRUE(chain.Up(kEchoIn));
    EXPECT_EQ(chain.Received()[23], 0x0b);
    ASSERT_TRUE(chain.Up(kEchoIn));
    EXPECT_EQ(chain.Received(), kEchoInNat);
    EXPECT_EQ(chain.Sessions(), 0u);
}

TEST(NatLayer, PassesUntouchedWhereNothingIsTranslated) {
    Chain chain;
    // NAT off on VLAN 2: both ways as they came, no session.
    EXPECT_TRUE(chain.Down(OnVlan(kTcpOut, 2)));
    EXPECT_EQ(chain.Sent(), OnVlan(kTcpOut, 2));
    Bytes in_vlan2 = OnVlan(kTcpIn, 2);
    in_vlan2[23] = 0x03;  // for VLAN 2's own address
    EXPECT_TRUE(chain.Up(in_vlan2));
    EXPECT_EQ(chain.Received(), in_vlan2);
    EXPECT_EQ(chain.Sessions(), 0u);

    // From the public address itself: the lower layer's answer, no session.
    EXPECT_TRUE(chain.Down(kTcpOutNat));
    EXPECT_EQ(chain.Sent(), kTcpOutNat);
    chain.lower.m_refuse = true;
    MssgBuf* mine = Make(kTcpOutNat);
    EXPECT_FALSE(chain.layer.PushDown(mine));  // still the caller's
    MssgBuf::Release(mine, "test");
    chain.lower.m_refuse = false;

    // For another destination: the upper layer's answer.
    EXPECT_TRUE(chain.Up(kTcpInNat));
    EXPECT_EQ(chain.Received(), kTcpInNat);
    chain.upper.m_refuse = true;
    MssgBuf* other = Make(kTcpInNat);
    EXPECT_FALSE(chain.layer.PushUp(other));
    MssgBuf::Release(other, "test");
    chain.upper.m_refuse = false;

    // For the public address with neither session nor rule: up as it came.
    EXPECT_TRUE(chain.Up(kTcpIn));
    EXPECT_EQ(chain.Received(), kTcpIn);
    EXPECT_EQ(chain.Sessions(), 0u);
    EXPECT_EQ(chain.Dropped(), 0u);
}

TEST(NatLayer, ARefusedOrMissingNeighbourMeansTheLayerReleases) {
    Chain chain;
    const uint32_t outstanding = Outstanding();
    chain.lower.m_refuse = true;
    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.lower.m_refused, 1);
    chain.upper.m_refuse = true;
    EXPECT_TRUE(chain.Up(kTcpIn));
    EXPECT_EQ(chain.upper.m_refused, 1);
    chain.layer.SetUpper(nullptr);
    EXPECT_TRUE(chain.Up(kTcpIn));
    EXPECT_EQ(Outstanding(), outstanding);
}

TEST(NatLayer, PublicPortIsTheHashedGuessOrTheLowestFree) {
    Chain chain;
    // h of 1025 -> 80 is c5; 0x0500 changes both port bytes by 01, keeping c5;
    // 0x04c4 changes the low byte by c5, making h 0.
    struct Case {
        uint16_t source_port;
        uint16_t expected;
    };
    const Case cases[] = {
        {1025, kHashPort},  // 32768 + h, free
        {0x0500, 32768},    // same h, taken: the lowest free
        {0x04C4, 32769},    // h 0: always the lowest free, though 32768 + 0 ...
        {0x05C5, 32770},    // ... and again
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(chain.Down(TcpOut(c.source_port)));
        chain.lower.Clear();
        EXPECT_EQ(chain.Newest()->m_public.m_port, c.expected) << c.source_port;
        EXPECT_TRUE(chain.Newest()->m_pooled);
    }
    EXPECT_EQ(chain.Sessions(), 4u);
    // A freed hashed port goes to the next flow of that hash.
    NAT::SessionTable* table = chain.layer.Table();
    NAT::Session* hashed = table->First();
    while (hashed != nullptr && hashed->m_public.m_port != kHashPort) hashed = table->Next(hashed);
    ASSERT_NE(hashed, nullptr);
    table->Delete(hashed);
    EXPECT_TRUE(NAT::IsPortFree(kHashPort));
    EXPECT_TRUE(chain.Down(TcpOut(0x0603)));  // 06 03 against 04 01: h stays c5
    chain.lower.Clear();
    EXPECT_EQ(chain.Newest()->m_public.m_port, kHashPort);
}

TEST(NatLayer, AFullPoolDropsNewFlowsAndSendsThemOnUntranslated) {
    Chain chain;
    for (uint32_t i = 0; i < NAT::kPoolPorts; ++i) {
        ASSERT_TRUE(chain.Down(TcpOut(static_cast<uint16_t>(1 + i), 443)));
    }
    chain.lower.Clear();
    EXPECT_EQ(chain.Sessions(), 2048u);
    EXPECT_EQ(chain.Dropped(), 0u);

    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.Sent(), kTcpOut);
    EXPECT_TRUE(chain.Down(kUdpOut));
    EXPECT_EQ(chain.Sent(), kUdpOut);
    EXPECT_EQ(chain.Dropped(), 2u);
    EXPECT_EQ(chain.Sessions(), 2048u);
    // A flow without ports needs no pool port.
    EXPECT_TRUE(chain.Down(kEchoOut));
    EXPECT_EQ(chain.Sent(), kEchoOutNat);
    EXPECT_EQ(chain.Dropped(), 2u);
}

TEST(NatLayer, FragmentsAreDroppedBothWays) {
    Chain chain;
    const uint32_t outstanding = Outstanding();
    Bytes more = kTcpOut;
    more[10] = 0x20;  // More Fragments
    Bytes offset = kTcpOut;
    offset[10] = 0x00;
    offset[11] = 0x01;  // offset 8
    Bytes in = kTcpIn;
    in[10] = 0x20;
    EXPECT_TRUE(chain.Down(more));
    EXPECT_TRUE(chain.Down(offset));
    EXPECT_TRUE(chain.Up(in));
    EXPECT_TRUE(chain.lower.m_taken.empty());
    EXPECT_TRUE(chain.upper.m_taken.empty());
    EXPECT_EQ(chain.Dropped(), 3u);
    EXPECT_EQ(chain.Sessions(), 0u);
    EXPECT_EQ(Outstanding(), outstanding);
    // DF alone is no fragment.
    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.Sent(), kTcpOutNat);
}

TEST(NatLayer, FinOrRstClosesAndTouchingNeverReopens) {
    struct Case {
        bool outbound;
        uint8_t flags;
        bool closing;
    };
    const Case cases[] = {
        {true, 0x11, true},  {true, 0x04, true},  {true, 0x10, false},
        {false, 0x01, true}, {false, 0x14, true}, {false, 0x18, false},
    };
    for (const Case& c : cases) {
        Chain chain;
        ASSERT_TRUE(chain.Down(kTcpOut));
        if (c.outbound) {
            ASSERT_TRUE(chain.Down(TcpOut(1025, 80, c.flags)));
        } else {
            Bytes in = kTcpIn;
            in[37] = c.flags;
            ASSERT_TRUE(chain.Up(in));
        }
        EXPECT_EQ(chain.Newest()->IsClosing(), c.closing) << int(c.flags);
        EXPECT_EQ(chain.Newest()->m_timeout, c.closing ? 30000u : 10800000u);
        // A plain ACK later touches the session without reopening it.
        chain.Advance(100);
        ASSERT_TRUE(chain.Down(TcpOut(1025, 80, 0x10)));
        EXPECT_EQ(chain.Newest()->IsClosing(), c.closing) << int(c.flags);
        EXPECT_EQ(chain.Newest()->m_last_use, GetTickMs());
        EXPECT_EQ(chain.Sessions(), 1u);
    }
}

TEST(NatLayer, OtherProtocolsKeepTheirBytesAndLiveOneWay) {
    Chain chain;
    // GRE (47): not rewritten, a closing session of ports 0.
    Bytes gre = kEchoOut;
    gre[13] = 47;
    EXPECT_TRUE(chain.Down(gre));
    EXPECT_EQ(chain.Sent(), gre);
    ASSERT_EQ(chain.Sessions(), 1u);
    EXPECT_TRUE(chain.Newest()->IsClosing());
    // The inbound packet of the flow goes up untranslated and ends the session.
    Bytes back = kEchoIn;
    back[13] = 47;
    EXPECT_TRUE(chain.Up(back));
    EXPECT_EQ(chain.Received(), back);
    EXPECT_EQ(chain.Sessions(), 0u);
}

// Port forwarding: "RULE_1_*" groups are VLAN 1, in the order given.
const char kRules[] =
    "[RULE_1_a]\nprotocol = 0\naddress = 192.168.77.30\nport_range = 0\n"
    "[RULE_1_b]\nprotocol = 6\naddress = 192.168.77.20\nport_range = 8000-8080\n"
    "[RULE_1_c]\nprotocol = 17\naddress = 192.168.77.21\nport_range = 8000-9000\n"
    "[RULE_1_d]\nprotocol = 0\naddress = 192.168.77.22\nport_range = 7000-9000\n"
    "[RULE_2]\nprotocol = 0\naddress = 10.0.0.2\nport_range = 0-65535\n";

TEST(NatLayer, RulesForwardInboundTrafficInIndexOrder) {
    Chain chain(5000, kRules);
    ASSERT_EQ(chain.rule_list.Count(), 5);

    // Protocol 0 with first port 0 takes ICMP to 192.168.77.30, and the
    // session made for it is gone at once. The IPv4 checksum is made again:
    // c0a8 4d1e instead of c0a8 4d0a is 0x14 more, 0x0ed8 + 0x14 = 0x0eec -> f113.
    EXPECT_TRUE(chain.Up(kEchoIn));
    Bytes icmp = kEchoInNat;
    icmp[14] = 0xf1;
    icmp[15] = 0x13;
    icmp[23] = 0x1e;
    EXPECT_EQ(chain.Received(), icmp);
    EXPECT_EQ(chain.Sessions(), 0u);

    struct Case {
        uint8_t protocol;
        uint16_t port;
        IpAddr host;  // 0.0.0.0: no rule, up untranslated
    };
    const Case cases[] = {
        {6, 8000, IpAddr(0xC0A84D14u)},   // protocol 6, the lower index of two
        {17, 8000, IpAddr(0xC0A84D15u)},  // protocol 6 does not take UDP
        {6, 8081, IpAddr(0xC0A84D16u)},   // past rule 1's range: rule 3
        {17, 9000, IpAddr(0xC0A84D15u)},  // the last port is in
        {6, 9001, IpAddr()},
        {6, 6999, IpAddr()},
    };
    for (const Case& c : cases) {
        Bytes in = c.protocol == 6 ? kTcpIn : kUdpIn;
        const uint32_t transport = 24;
        in[transport + 2] = static_cast<uint8_t>(c.port >> 8);
        in[transport + 3] = static_cast<uint8_t>(c.port);
        const uint32_t before = chain.Sessions();
        EXPECT_TRUE(chain.Up(in));
        const Bytes got = chain.Received();
        if (c.host == IpAddr()) {
            EXPECT_EQ(got, in) << c.port;
            EXPECT_EQ(chain.Sessions(), before);
            continue;
        }
        ASSERT_EQ(chain.Sessions(), before + 1) << c.port;
        const NAT::Session* s = chain.Newest();
        EXPECT_EQ(s->m_private.m_address, c.host) << c.port;
        EXPECT_EQ(s->m_private.m_port, c.port);
        EXPECT_EQ(s->m_public.m_address, kPublic);
        EXPECT_EQ(s->m_public.m_port, c.port);
        EXPECT_FALSE(s->m_pooled);
        EXPECT_EQ(IpAddr(LoadBe32(got.data() + 20)), c.host);
    }
}

// A flood of inbound flows to a forwarded range takes no pool port, so only
// the table's bound holds it: the oldest session makes room for each new one
// (its pool port given back), one trace a second tells of it, and a new
// flow of a LAN host is translated as ever.
TEST(NatLayer, AFloodToAForwardedRangeLeavesTheTableAtItsBound) {
    Chain chain(5000, kRules);
    ASSERT_TRUE(chain.Down(kTcpOut));
    ASSERT_EQ(chain.Sent(), kTcpOutNat);
    ASSERT_FALSE(NAT::IsPortFree(kHashPort));

    constexpr uint32_t kFlood = 100000;
    Morvane::Testing::TraceCapture capture;
    Bytes in = kUdpIn;
    in[26] = 0x21;  // to port 8500: rule c, 192.168.77.21
    in[27] = 0x34;
    for (uint32_t i = 0; i < kFlood; ++i) {
        in[18] = static_cast<uint8_t>(i >> 16);  // ever new far ends
        in[19] = static_cast<uint8_t>(i >> 8);
        in[24] = static_cast<uint8_t>(i);
        ASSERT_TRUE(chain.Up(in));
        chain.upper.Clear();
    }
    const uint32_t bound = Layer::kMaxSessions;
    EXPECT_EQ(chain.Sessions(), bound);
    EXPECT_EQ(chain.layer.SessionCount(), bound);
    EXPECT_EQ(chain.layer.ReplacedSessions(), kFlood + 1 - bound);
    uint32_t walked = 0;
    for (const NAT::Session* s = chain.layer.Table()->First(); s != nullptr;
         s = chain.layer.Table()->Next(s))
        ++walked;
    EXPECT_EQ(walked, bound);
    // The LAN host's session was the oldest: replaced first, its port free.
    EXPECT_TRUE(NAT::IsPortFree(kHashPort));
    EXPECT_EQ(capture.texts(0),
              (std::vector<std::string>{"NAT session table full (16384 sessions): the oldest, "
                                        "VLAN 1 192.168.77.10:1025, replaced, 1 so far\n"}));

    // The next second traces the next replacement once more.
    capture.Clear();
    chain.Advance(1000);
    in[18] = 0xFF;
    ASSERT_TRUE(chain.Up(in));
    chain.upper.Clear();
    in[24] = 0xFE;
    ASSERT_TRUE(chain.Up(in));
    chain.upper.Clear();
    EXPECT_EQ(capture.texts(0).size(), 1u);

    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.Sent(), kTcpOutNat);
    EXPECT_TRUE(chain.Up(kTcpIn));
    EXPECT_EQ(chain.Received(), kTcpInNat);
    EXPECT_EQ(chain.Sessions(), bound);
}

// A rule's session uses the packet's own port, which may lie in the pool's
// range: deleting it must not free the port that an outbound session holds.
TEST(NatLayer, OnlyPoolPortsGoBackToThePool) {
    Chain chain(5000, "[RULE]\nprotocol = 6\naddress = 192.168.77.20\nport_range = 32768-34815\n");
    ASSERT_TRUE(chain.Down(kTcpOut));
    chain.lower.Clear();
    ASSERT_FALSE(NAT::IsPortFree(kHashPort));
    // Another far end (203.0.113.6) reaches 32965 with FIN: no session
    // matches, the rule makes a closing one.
    Bytes in = kTcpIn;
    in[19] = 0x06;
    in[37] = 0x11;
    ASSERT_TRUE(chain.Up(in));
    chain.upper.Clear();
    ASSERT_EQ(chain.Sessions(), 2u);
    EXPECT_FALSE(chain.Newest()->m_pooled);
    // Its close timeout runs out; the outbound session's three hours do not.
    chain.layer.OnTimeout(GetTickMs() + 30000);
    EXPECT_EQ(chain.Sessions(), 1u);
    EXPECT_TRUE(chain.Newest()->m_pooled);
    EXPECT_FALSE(NAT::IsPortFree(kHashPort));
    // So a new flow of the same hash gets another port.
    ASSERT_TRUE(chain.Down(TcpOut(0x0603)));
    chain.lower.Clear();
    EXPECT_EQ(chain.Newest()->m_public.m_port, 32768);
}

TEST(NatLayer, ASessionThatCannotBeMadeLeavesThePacketAndThePortAlone) {
    Chain chain(5000, "[RULE]\nprotocol = 0\naddress = 192.168.77.20\nport_range = 80\n");
    NAT::FailSessionAllocationsForTest(1);
    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.Sent(), kTcpOut);
    EXPECT_EQ(chain.Sessions(), 0u);
    EXPECT_EQ(chain.Dropped(), 0u);
    EXPECT_TRUE(NAT::IsPortFree(kHashPort));
    for (uint32_t word = 0; word < NAT::kPoolWords; ++word)
        EXPECT_EQ(NAT::PortPoolWord(word), 0xFFFFFFFFu) << word;

    // Inbound by a rule: up untranslated.
    Bytes in = kTcpIn;
    in[26] = 0x00;
    in[27] = 80;
    NAT::FailSessionAllocationsForTest(1);
    EXPECT_TRUE(chain.Up(in));
    EXPECT_EQ(chain.Received(), in);
    EXPECT_EQ(chain.Sessions(), 0u);

    // The next try works.
    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_EQ(chain.Sent(), kTcpOutNat);
}

// Headers that do not fit the bytes present: neither ports nor checksums are
// touched, the packet goes on as it came, and nothing is counted.
TEST(NatLayer, PacketsWhoseHeadersDoNotFitPassUntranslated) {
    struct Case {
        const char* what;
        Bytes packet;
    };
    auto with = [](Bytes packet, size_t at, uint8_t value) {
        packet[at] = value;
        return packet;
    };
    auto cut = [](Bytes packet, size_t length) {
        packet.resize(length);
        return packet;
    };
    // Total length 24 + 20 for the TCP header cut to 4 bytes.
    Bytes short_tcp = cut(kTcpOut, 28);
    short_tcp[7] = 24;
    Bytes short_udp = cut(kUdpOut, 30);
    short_udp[7] = 26;
    const Case cases[] = {
        {"VLAN word only", cut(kTcpOut, 2)},
        {"IPv4 header cut", cut(kTcpOut, 23)},
        {"header length 4", with(kTcpOut, 4, 0x44)},
        {"header length 15", with(kTcpOut, 4, 0x4F)},
        {"total length beyond the bytes", with(kTcpOut, 7, 0x29)},
        {"total length below the header", with(kTcpOut, 7, 0x13)},
        {"TCP header cut", short_tcp},
        {"UDP header cut", short_udp},
    };
    for (const Case& c : cases) {
        Chain chain;
        EXPECT_TRUE(chain.Down(c.packet)) << c.what;
        EXPECT_EQ(chain.Sent(), c.packet) << c.what;
        // The same shape coming up, addressed to the public address.
        Bytes up = c.packet;
        if (up.size() >= 24) {
            for (int i = 0; i < 4; ++i) up[20 + i] = kPublic.m_bytes[i];
        }
        EXPECT_TRUE(chain.Up(up)) << c.what;
        EXPECT_EQ(chain.Received(), up) << c.what;
        EXPECT_EQ(chain.Sessions(), 0u) << c.what;
        EXPECT_EQ(chain.Dropped(), 0u) << c.what;
    }
}

Morvane::Router::Table* NewSlowTable() { return new Morvane::Router::SlowTable(); }

// Below the satellite router layer: what NAT lets through untranslated
// because it does not fit its bytes, the router drops and counts.
TEST(NatLayer, TheRouterAboveDropsWhatDidNotFit) {
    Chain chain;
    Morvane::Router::VLANTable routes(NewSlowTable);
    routes.SetManager(&chain.timers);
    Morvane::Router::Core core(&routes);
    Morvane::Router::Layer sat0(&core, &chain.vlans, "sat0");
    sat0.SetActive(true);
    sat0.SetLower(&chain.layer);
    chain.layer.SetUpper(&sat0);

    const uint32_t outstanding = Outstanding();
    Bytes cut = kTcpIn;
    cut[7] = 0x29;  // one byte more than the packet holds
    EXPECT_TRUE(chain.Up(cut));
    EXPECT_EQ(sat0.Stats().GetUInt(Morvane::Router::Layer::kErrorLength), 1u);
    EXPECT_EQ(chain.Sessions(), 0u);
    EXPECT_EQ(Outstanding(), outstanding);
    chain.layer.SetUpper(&chain.upper);
}

TEST(NatLayer, ReloadStartsTheTimerAndKeepsTheSessions) {
    Chain chain;
    EXPECT_TRUE(chain.layer.IsActive());
    ASSERT_TRUE(chain.Down(kTcpOut));
    chain.lower.Clear();
    chain.nat.SetIdleTimeout(1, 5);
    EXPECT_TRUE(chain.layer.Reload(nullptr));
    EXPECT_EQ(chain.Sessions(), 1u);
    EXPECT_FALSE(NAT::IsPortFree(kHashPort));
    EXPECT_EQ(chain.Newest()->m_idle_timeout, 10800000u);

    // Without a timer manager the start fails, though the table is made.
    Morvane::Testing::TraceCapture trace;
    Morvane::Config::NATInterface nat;
    Layer lone(&chain.vlans, &nat, &chain.rule_list);
    EXPECT_FALSE(lone.Reload(nullptr));
    EXPECT_NE(lone.Table(), nullptr);
    EXPECT_FALSE(trace.empty());
}

TEST(NatLayer, DestroyingTheLayerLeavesThePoolAsItIs) {
    Chain chain;
    {
        Morvane::Config::NATInterface nat;
        nat.SetEnabled(1, true);
        Layer other(&chain.vlans, &nat, &chain.rule_list);
        other.SetManager(&chain.timers);
        other.SetLower(&chain.lower);
        ASSERT_TRUE(other.Reload(nullptr));
        ASSERT_TRUE(other.PushDown(Make(kTcpOut)));
        chain.lower.Clear();
    }
    EXPECT_FALSE(NAT::IsPortFree(kHashPort));
}

// Sweeps with the tick far from the wrap and just below 2^32, so that the
// timeouts run across it.
class NatSweep : public ::testing::TestWithParam<uint32_t> {};

TEST_P(NatSweep, TheDnsSessionGoesAtTheFirstSweepAfterTheCloseTimeout) {
    Chain chain(GetParam());
    ASSERT_TRUE(chain.Down(kUdpOut));
    chain.lower.Clear();
    chain.Advance(250);
    ASSERT_TRUE(chain.Up(kUdpIn));
    chain.upper.Clear();
    const uint32_t answered = GetTickMs();
    EXPECT_EQ(chain.Newest()->m_last_use, answered);
    EXPECT_TRUE(chain.Newest()->IsClosing());

    // Sweeps run every second; none before 30 s have passed since the answer
    // removes the session, the first after them does.
    for (int i = 0; i < 29; ++i) chain.Advance(1000);
    chain.Advance(999);
    EXPECT_EQ(chain.Sessions(), 1u);
    chain.Advance(1000);
    EXPECT_EQ(chain.Sessions(), 0u);
    EXPECT_EQ(chain.layer.Table()->First(), nullptr);
    EXPECT_TRUE(NAT::IsPortFree(kDnsHashPort));
}

TEST_P(NatSweep, ElapsedEqualToTheTimeoutIsRemoved) {
    Chain chain(GetParam());
    ASSERT_TRUE(chain.Down(kTcpOut));   // open: 3 hours
    ASSERT_TRUE(chain.Down(kEchoOut));  // closing: 30 s
    chain.lower.Clear();
    const uint32_t made = GetTickMs();
    struct Case {
        uint32_t elapsed;
        uint32_t left;
    };
    const Case cases[] = {{29999, 2}, {30000, 1}, {10799999, 1}, {10800000, 0}};
    for (const Case& c : cases) {
        chain.layer.OnTimeout(made + c.elapsed);
        EXPECT_EQ(chain.Sessions(), c.left) << c.elapsed;
        EXPECT_EQ(chain.layer.SessionCount(), c.left) << c.elapsed;
    }
    EXPECT_TRUE(NAT::IsPortFree(kHashPort));
}

TEST_P(NatSweep, UseKeepsAnOpenSessionAlive) {
    Chain chain(GetParam());
    chain.nat.SetIdleTimeout(1, 5000);
    ASSERT_TRUE(chain.Down(kTcpOut));
    for (int i = 0; i < 8; ++i) {
        chain.Advance(1000);
        ASSERT_TRUE(chain.Up(kTcpIn));
    }
    chain.upper.Clear();
    chain.lower.Clear();
    EXPECT_EQ(chain.Sessions(), 1u);
    // A sweep reads the tick at which it runs: after 4 s the session stays,
    // at 5 s it has used its whole timeout and goes.
    for (int i = 0; i < 4; ++i) chain.Advance(1000);
    EXPECT_EQ(chain.Sessions(), 1u);
    chain.Advance(1000);
    EXPECT_EQ(chain.Sessions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ticks, NatSweep, ::testing::Values(5000u, 0xFFFFFFF0u, 0xFFFFC000u));

TEST(NatConsole, HelpTraceAndUnknownWords) {
    Chain chain;
    const std::string usage = "Usage: nat {stats|params|table|rules}\r\n";
    EXPECT_EQ(chain.Console({}), usage);
    EXPECT_EQ(chain.Console({"help"}), usage);
    EXPECT_EQ(chain.Console({"flush"}), "");
    EXPECT_EQ(chain.Console({"Help"}), "");
    const char* const words[] = {"nat"};
    EXPECT_EQ(NAT::NatCommand(&chain.layer, &chain.session, -1, words), 0);
    EXPECT_EQ(chain.session.Take(), usage);

    RecordingWritable console;
    SetConsoleOutput(&console);
    EXPECT_TRUE(chain.Down(kTcpOut));  // not traced yet
    EXPECT_EQ(chain.Console({"trace"}), "NAT: Tracing = ON\r\n");
    EXPECT_TRUE(NAT::IsTracing());
    EXPECT_TRUE(chain.Down(kTcpOut));
    EXPECT_TRUE(chain.Up(kTcpIn));
    chain.layer.OnTimeout(4000000000u);
    EXPECT_EQ(chain.Console({"trace"}), "NAT: Tracing = OFF\r\n");
    EXPECT_TRUE(chain.Down(kTcpOut));
    SetConsoleOutput(nullptr);
    EXPECT_EQ(console.m_text,
              "NATLayer::PushDown(44)\r\n"
              "NATLayer::PushUp(44)\r\n"
              "NATLayer::OnTimeout(4000000000)\r\n");
}

TEST(NatConsole, StatsParamsTableAndRules) {
    Chain chain(5000, kRules);
    ASSERT_TRUE(chain.Down(kTcpOut));
    ASSERT_TRUE(chain.Down(kUdpOut));
    ASSERT_TRUE(chain.Down(kEchoOut));
    Bytes gre = kEchoOut;
    gre[13] = 47;
    gre[23] = 0x06;
    ASSERT_TRUE(chain.Down(OnVlan(gre, 1)));
    chain.lower.Clear();
    chain.Advance(1500);

    EXPECT_EQ(chain.Console({"stats"}), "sessions = 4\ndropped = 0\n");
    EXPECT_EQ(chain.Console({"stats", "show", "dropped"}), "dropped = 0\n");
    EXPECT_EQ(chain.Console({"params", "set", "reserved", "7"}), "reserved = 7\n");
    EXPECT_EQ(chain.Console({"params", "show"}), "reserved = 7\n");

    // Newest first; open sessions show 3 h less 1.5 s, closing ones 30 s less.
    EXPECT_EQ(
        chain.Console({"table"}),
        "VLAN|SRC: Address     Port|NAT: Address     Port|DST: Address     Port|Details\r\n"
        "   1|192.168.77.10       0|198.51.100.2        0|203.0.113.6         0|* 000:28\r\n"
        "   1|192.168.77.10       0|198.51.100.2        0|203.0.113.5         0|* 000:28\r\n"
        "   1|192.168.77.10   40000|198.51.100.2    32841|203.0.113.53       53|U 000:28\r\n"
        "   1|192.168.77.10    1025|198.51.100.2    32965|203.0.113.5        80|T 179:58\r\n");

    EXPECT_EQ(chain.Console({"rules"}),
              "VLAN Destination     First  Last [PRT]\r\n"
              "   1 192.168.77.30       0     0 [N/A]\r\n"
              "   1 192.168.77.20    8000  8080 [TCP]\r\n"
              "   1 192.168.77.21    8000  9000 [UDP]\r\n"
              "   1 192.168.77.22    7000  9000 [N/A]\r\n"
              "   2 10.0.0.2            0 65535 [N/A]\r\n");
}

TEST(NatConsole, PortsShowsThePoolHighestWordFirst) {
    Chain chain;
    const std::string empty =
        "\r\n803C:  00000000 00000000 00000000 00000000"
        "\r\n8038:  00000000 00000000 00000000 00000000"
        "\r\n8034:  00000000 00000000 00000000 00000000"
        "\r\n8030:  00000000 00000000 00000000 00000000"
        "\r\n802C:  00000000 00000000 00000000 00000000"
        "\r\n8028:  00000000 00000000 00000000 00000000"
        "\r\n8024:  00000000 00000000 00000000 00000000"
        "\r\n8020:  00000000 00000000 00000000 00000000"
        "\r\n801C:  00000000 00000000 00000000 00000000"
        "\r\n8018:  00000000 00000000 00000000 00000000"
        "\r\n8014:  00000000 00000000 00000000 00000000"
        "\r\n8010:  00000000 00000000 00000000 00000000"
        "\r\n800C:  00000000 00000000 00000000 00000000"
        "\r\n8008:  00000000 00000000 00000000 00000000"
        "\r\n8004:  00000000 00000000 00000000 00000000"
        "\r\n8000:  00000000 00000000 00000000 00000000"
        "\r\n";
    EXPECT_EQ(chain.Console({"ports"}), empty);

    // 32965 is bit 5 of word 6, 32768 bit 0 of word 0.
    ASSERT_TRUE(chain.Down(kTcpOut));
    ASSERT_TRUE(chain.Down(TcpOut(0x0500)));
    chain.lower.Clear();
    const std::string two =
        "\r\n803C:  00000000 00000000 00000000 00000000"
        "\r\n8038:  00000000 00000000 00000000 00000000"
        "\r\n8034:  00000000 00000000 00000000 00000000"
        "\r\n8030:  00000000 00000000 00000000 00000000"
        "\r\n802C:  00000000 00000000 00000000 00000000"
        "\r\n8028:  00000000 00000000 00000000 00000000"
        "\r\n8024:  00000000 00000000 00000000 00000000"
        "\r\n8020:  00000000 00000000 00000000 00000000"
        "\r\n801C:  00000000 00000000 00000000 00000000"
        "\r\n8018:  00000000 00000000 00000000 00000000"
        "\r\n8014:  00000000 00000000 00000000 00000000"
        "\r\n8010:  00000000 00000000 00000000 00000000"
        "\r\n800C:  00000000 00000000 00000000 00000000"
        "\r\n8008:  00000000 00000000 00000000 00000000"
        "\r\n8004:  00000000 00000020 00000000 00000000"
        "\r\n8000:  00000000 00000000 00000000 00000001"
        "\r\n";
    EXPECT_EQ(chain.Console({"ports"}), two);

    while (NAT::AllocatePort(IpAddr(), 0, IpAddr(), 0) != 0) {
    }
    EXPECT_EQ(chain.Console({"ports"}),
              "\r\n803C:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8038:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8034:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8030:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n802C:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8028:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8024:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8020:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n801C:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8018:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8014:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8010:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n800C:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8008:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8004:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n8000:  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF"
              "\r\n");
}

// Random traffic through the layer beside a plain model of the table: a
// vector of sessions newest first, searched from the front, and the pool as a
// bit per port. Hosts, far ends and ports come from small sets, so flows meet
// their sessions again, echo sessions of several hosts share their public end,
// and a rule's session can have the private and remote ends of an outbound
// flow; each lookup must pick the session the newest-first walk picks. After
// every step the packet handed on, the counters and the "table" and "ports"
// listings are compared whole with the model's.
struct ModelSession {
    uint16_t vlan;
    NAT::Endpoint private_end;
    NAT::Endpoint public_end;
    NAT::Endpoint remote;
    uint16_t key;
    uint32_t last_use;
    uint32_t timeout;
    uint32_t idle;
    uint32_t close;
    bool pooled;

    uint32_t Remaining(uint32_t now) const {
        const uint32_t elapsed = now - last_use;
        return elapsed > timeout ? 0 : timeout - elapsed;
    }
};

struct ModelRule {
    uint16_t protocol;
    uint16_t first;
    uint16_t last;
    IpAddr address;
};

bool SameEnd(const NAT::Endpoint& a, const NAT::Endpoint& b) {
    return a.m_address == b.m_address && a.m_port == b.m_port;
}

std::string Dotted(IpAddr a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.m_bytes[0], a.m_bytes[1], a.m_bytes[2],
                  a.m_bytes[3]);
    return text;
}

struct Model {
    static constexpr uint32_t kIdle = 20000;
    static constexpr uint32_t kClose = 3000;

    // The first session from the newest with these ends, touched at now.
    ModelSession* Find(uint16_t vlan, const NAT::Endpoint* private_end,
                       const NAT::Endpoint* public_end, const NAT::Endpoint& remote, uint16_t key,
                       uint32_t now) {
        for (ModelSession& s : sessions) {
            if (s.vlan != vlan || s.key != key || !SameEnd(s.remote, remote)) continue;
            if (private_end != nullptr && !SameEnd(s.private_end, *private_end)) continue;
            if (public_end != nullptr && !SameEnd(s.public_end, *public_end)) continue;
            s.last_use = now;
            if (s.timeout > s.close) s.timeout = s.idle;
            return &s;
        }
        return nullptr;
    }
    ModelSession* Add(const ModelSession& s) {
        sessions.insert(sessions.begin(), s);
        return &sessions.front();
    }
    void Delete(const ModelSession* s) {
        if (s->pooled) taken[s->public_end.m_port - 32768] = false;
        sessions.erase(sessions.begin() + (s - sessions.data()));
    }
    uint16_t Allocate(IpAddr s, uint16_t sp, IpAddr d, uint16_t dp) {
        const uint32_t mixed = s.ToU32() ^ sp ^ d.ToU32() ^ dp;
        const uint32_t h = (mixed ^ mixed >> 8 ^ mixed >> 16 ^ mixed >> 24) & 0xFF;
        uint32_t at = h;
        if (h == 0 || taken[h]) {
            for (at = 0; at < taken.size() && taken[at]; ++at) {
            }
            if (at == taken.size()) return 0;
        }
        taken[at] = true;
        return static_cast<uint16_t>(32768 + at);
    }
    void Sweep(uint32_t now) {
        for (size_t i = 0; i < sessions.size();) {
            if (sessions[i].Remaining(now) == 0)
                Delete(&sessions[i]);
            else
                ++i;
        }
    }
    std::string Table(uint32_t now) const {
        std::string text =
            "VLAN|SRC: Address     Port|NAT: Address     Port|DST: Address     Port|Details\r\n";
        for (const ModelSession& s : sessions) {
            const uint32_t seconds = s.Remaining(now) / 1000;
            char line[128];
            std::snprintf(line, sizeof line, "%4u|%-15s %5u|%-15s %5u|%-15s %5u|%s %03u:%02u\r\n",
                          s.vlan, Dotted(s.private_end.m_address).c_str(), s.private_end.m_port,
                          Dotted(s.public_end.m_address).c_str(), s.public_end.m_port,
                          Dotted(s.remote.m_address).c_str(), s.remote.m_port,
                          s.key == 6    ? "T"
                          : s.key == 17 ? "U"
                                        : "*",
                          seconds / 60, seconds % 60);
            text += line;
        }
        return text;
    }
    std::string Ports() const {
        std::string text;
        for (int word = 63; word >= 0; --word) {
            char part[32];
            if (word % 4 == 3) {
                std::snprintf(part, sizeof part, "\r\n%04X: ", 0x8000 + word - 3);
                text += part;
            }
            uint32_t used = 0;
            for (int bit = 0; bit < 32; ++bit)
                if (taken[word * 32 + bit]) used |= uint32_t{1} << bit;
            std::snprintf(part, sizeof part, " %08X", used);
            text += part;
        }
        return text + "\r\n";
    }

    std::vector<ModelSession> sessions;  // newest first
    std::vector<bool> taken = std::vector<bool>(2048, false);
    std::vector<ModelRule> rules;
    uint32_t dropped = 0;
};

// An IPv4 packet in the stack form with valid checksums: TCP (flags as
// given), UDP with four bytes of data, an ICMP echo (reply when inbound) or
// four bytes of any other protocol.
Bytes PacketOf(uint16_t vlan, uint8_t protocol, NAT::Endpoint source, NAT::Endpoint destination,
               uint8_t flags, bool inbound) {
    Bytes body;
    if (protocol == 6) {
        body = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, flags, 0x72, 0x10, 0, 0, 0, 0};
    } else if (protocol == 17) {
        body = {0, 0, 0, 0, 0x00, 0x0c, 0, 0, 0x12, 0x34, 0x01, 0x00};
    } else if (protocol == 1) {
        body = {static_cast<uint8_t>(inbound ? 0 : 8), 0, 0, 0, 0x00, 0x42, 0x00, 0x01};
    } else {
        body = {0xde, 0xad, 0xbe, 0xef};
    }
    if (protocol == 6 || protocol == 17) {
        StoreBe16(body.data(), source.m_port);
        StoreBe16(body.data() + 2, destination.m_port);
    }
    Bytes packet = {static_cast<uint8_t>(vlan >> 8),
                    static_cast<uint8_t>(vlan),
                    0x08,
                    0x00,
                    0x45,
                    0x00,
                    0,
                    0,
                    0x00,
                    0x01,
                    0x40,
                    0x00,
                    0x40,
                    protocol,
                    0,
                    0};
    StoreBe16(packet.data() + 6, static_cast<uint16_t>(20 + body.size()));
    packet.resize(24);
    StoreBe32(packet.data() + 16, source.m_address.ToU32());
    StoreBe32(packet.data() + 20, destination.m_address.ToU32());
    packet.insert(packet.end(), body.begin(), body.end());
    uint8_t* ip = packet.data() + 4;
    Ipv4SetHeaderChecksum(ip);
    if (protocol == 6) TcpSetChecksum(ip);
    if (protocol == 17) UdpSetChecksum(ip);
    return packet;
}

struct ModelRun {
    uint32_t tick;
    uint32_t free_ports;  // the rest of the pool is taken before the first packet
};

class NatModel : public ::testing::TestWithParam<ModelRun> {};

TEST_P(NatModel, RandomTrafficMatchesTheNewestFirstModel) {
    Chain chain(GetParam().tick,
                "[RULE_1_a]\nprotocol = 0\naddress = 192.168.77.11\nport_range = 0-100\n"
                "[RULE_1_b]\nprotocol = 6\naddress = 192.168.77.12\nport_range = 8000-8001\n");
    chain.nat.SetIdleTimeout(1, Model::kIdle);
    chain.nat.SetCloseTimeout(1, Model::kClose);
    Model model;
    model.rules = {{0, 0, 100, IpAddr(0xC0A84D0Bu)}, {6, 8000, 8001, IpAddr(0xC0A84D0Cu)}};
    for (uint32_t i = 0; i + GetParam().free_ports < 2048; ++i) {
        ASSERT_NE(NAT::AllocatePort(IpAddr(), 0, IpAddr(), 0), 0);
        model.taken[i] = true;
    }

    std::mt19937 rng(GetParam().tick ^ GetParam().free_ports);
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const IpAddr hosts[] = {IpAddr(0xC0A84D0Au), IpAddr(0xC0A84D0Bu), IpAddr(0xC0A84D0Cu)};
    const IpAddr remotes[] = {IpAddr(0xCB007105u), IpAddr(0xCB007106u)};
    const uint16_t ports[] = {1025, 80, 53, 8000, 40000};
    const uint8_t protocols[] = {6, 6, 17, 1, 47};
    const uint8_t flags[] = {0x02, 0x10, 0x10, 0x11, 0x04};

    for (int step = 0; step < 3000; ++step) {
        const uint32_t now = GetTickMs();
        const uint32_t what = pick(8);
        const uint16_t vlan = pick(10) == 0 ? 2 : 1;
        uint8_t protocol = protocols[pick(5)];
        const uint8_t flag = flags[pick(5)];
        if (what < 3) {
            // Outbound.
            NAT::Endpoint source{hosts[pick(3)], ports[pick(5)]};
            NAT::Endpoint destination{remotes[pick(2)], ports[pick(5)]};
            const bool ported = protocol == 6 || protocol == 17;
            if (!ported) source.m_port = destination.m_port = 0;
            const Bytes in = PacketOf(vlan, protocol, source, destination, flag, false);
            Bytes out = in;
            if (vlan == 1) {
                const uint16_t key = ported ? protocol : 0;
                ModelSession* s = model.Find(1, &source, nullptr, destination, key, now);
                bool translate = true;
                if (s == nullptr) {
                    uint16_t port = 0;
                    if (ported)
                        port = model.Allocate(source.m_address, source.m_port,
                                              destination.m_address, destination.m_port);
                    if (ported && port == 0) {
                        ++model.dropped;
                        translate = false;
                    } else {
                        s = model.Add({1,
                                       source,
                                       {kPublic, port},
                                       destination,
                                       key,
                                       now,
                                       Model::kIdle,
                                       Model::kIdle,
                                       Model::kClose,
                                       port != 0});
                    }
                }
                if (translate) {
                    if (protocol != 47)
                        out = PacketOf(1, protocol, s->public_end, destination, flag, false);
                    const bool closes = protocol == 6    ? (flag & 0x05) != 0
                                        : protocol == 17 ? destination.m_port == 53
                                                         : true;
                    if (closes) s->timeout = s->close;
                }
            }
            ASSERT_TRUE(chain.Down(in));
            ASSERT_EQ(chain.Sent(), out) << step;
        } else if (what < 6) {
            // Inbound: half of them toward a session the model holds.
            NAT::Endpoint source{remotes[pick(2)], ports[pick(5)]};
            NAT::Endpoint destination{kPublic, ports[pick(5)]};
            if (!model.sessions.empty() && pick(2) == 0) {
                const ModelSession& s = model.sessions[pick(model.sessions.size())];
                source = s.remote;
                destination = s.public_end;
                if (s.key != 0) protocol = static_cast<uint8_t>(s.key);
                if (s.key == 0 && (protocol == 6 || protocol == 17)) protocol = 1;
            }
            const bool ported = protocol == 6 || protocol == 17;
            if (!ported) source.m_port = destination.m_port = 0;
            const Bytes in = PacketOf(vlan, protocol, source, destination, flag, true);
            Bytes out = in;
            if (vlan == 1) {
                const uint16_t key = ported ? protocol : 0;
                ModelSession* s = model.Find(1, nullptr, &destination, source, key, now);
                if (s == nullptr) {
                    for (const ModelRule& r : model.rules) {
                        if (r.first <= destination.m_port && destination.m_port <= r.last &&
                            (r.protocol == 0 || r.protocol == key)) {
                            s = model.Add({1,
                                           {r.address, destination.m_port},
                                           destination,
                                           source,
                                           key,
                                           now,
                                           Model::kIdle,
                                           Model::kIdle,
                                           Model::kClose,
                                           false});
                            break;
                        }
                    }
                }
                if (s != nullptr) {
                    if (protocol != 47)
                        out = PacketOf(1, protocol, source, s->private_end, flag, true);
                    if (protocol == 6 && (flag & 0x05) != 0) s->timeout = s->close;
                    if (protocol == 17 && source.m_port == 53) s->timeout = s->close;
                    if (!ported) model.Delete(s);
                }
            }
            ASSERT_TRUE(chain.Up(in));
            ASSERT_EQ(chain.Received(), out) << step;
        } else if (what == 6) {
            chain.clock.AdvanceMs(pick(4000));
        } else {
            chain.layer.OnTimeout(now);
            model.Sweep(now);
        }
        ASSERT_EQ(chain.Sessions(), model.sessions.size()) << step;
        ASSERT_EQ(chain.Dropped(), model.dropped) << step;
        ASSERT_EQ(chain.Console({"table"}), model.Table(GetTickMs())) << step;
        ASSERT_EQ(chain.Console({"ports"}), model.Ports()) << step;
    }
    // The run must have met what it is about.
    EXPECT_GT(model.sessions.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, NatModel,
                         ::testing::Values(ModelRun{5000, 2048}, ModelRun{0xFFFF0000u, 2048},
                                           ModelRun{5000, 6}));

}  // namespace

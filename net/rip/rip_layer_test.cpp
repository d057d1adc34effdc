// RIP on a chain of the real router core and router layers ("eth0", "int0",
// "sat0") over list tables, with a recording MUX below each router layer:
// requests and responses against bytes written out by hand, learning into the
// core, the entry rules of an update, the message split at 25 entries, the
// countdown, triggered updates and standby.
#include "net/rip/rip_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/rip_interface.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/ipv4/ipv4_header.h"
#include "net/router/route.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane;
using Testing::Bytes;
using Testing::DataOf;
using Testing::Outstanding;
using Testing::TraceCapture;

constexpr IpAddr Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

const IpAddr kEthAddress = Addr(192, 168, 1, 1);
const IpAddr kNeighbour = Addr(192, 168, 1, 20);
const IpAddr kSatGateway = Addr(172, 16, 0, 1);
const IpAddr kMask16 = Addr(255, 255, 0, 0);

Router::Table* NewSlowTable() { return new Router::SlowTable(); }

// The next identification the builders take will be `next`.
void SetNextIdentification(uint16_t next) {
    // Draws identifications until next - 1 has been handed out, which relies on a counter that
    // steps by one and wraps at 16 bits. The cast makes it work for 0 too, where the value to wait
    // for is 0xFFFF. Messages with fixed expected bytes need this, as the counter is shared and
    // earlier tests move it.
    while (IpNextIdentification() != static_cast<uint16_t>(next - 1)) {
    }
}

MssgBuf* FromBytes(const Bytes& bytes) { return Testing::BufferOf(bytes, 128); }

void Put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v >> 16));
    Put16(out, static_cast<uint16_t>(v));
}

// The fields stand in the order the tables below list them. Family comes last, out of its wire
// order, so that most rows can leave it at 2 and a fifth value of 0 makes an entry of another
// family.
struct Entry {
    IpAddr address;
    IpAddr netmask;
    IpAddr next_hop;
    uint32_t metric;
    uint16_t family = 2;
};

// A RIP datagram as the router layer hands it on; the IPv4 header checksum is
// valid, the UDP checksum 0 ("none") unless asked for.
struct Datagram {
    // The defaults describe a response that the layer takes: VLAN 1 runs RIP and kNeighbour lies
    // in its subnet. A test changes just the field it is about.
    uint16_t vid = 1;
    uint8_t protocol = 17;
    IpAddr source = kNeighbour;
    uint16_t destination_port = 520;
    uint8_t command = 2;
    uint8_t version = 2;
    std::vector<Entry> entries;
    // Raw bytes behind the entries (a cut entry, or a RIP part cut short when
    // `rip_header` is shorter than 4).
    Bytes tail;
    uint32_t rip_header = 4;
    bool udp_checksum = false;
    bool bad_udp_checksum = false;
};

// Builds the RIP part first, because the UDP and IPv4 lengths depend on it, and then wraps the
// headers around it. One entry gives a RIP part of 24 bytes, a UDP length of 32 and an IPv4 length
// of 52, to which the VLAN word and EtherType add 4.
MssgBuf* Make(const Datagram& d) {
    Bytes rip;
    const uint8_t header[4] = {d.command, d.version, 0, 0};
    // With rip_header at 2 just the command and version are written, which leaves a RIP part
    // shorter than its own header.
    rip.insert(rip.end(), header, header + d.rip_header);
    for (const Entry& e : d.entries) {
        Put16(rip, e.family);
        Put16(rip, 0);
        Put32(rip, e.address.ToU32());
        Put32(rip, e.netmask.ToU32());
        Put32(rip, e.next_hop.ToU32());
        Put32(rip, e.metric);
    }
    rip.insert(rip.end(), d.tail.begin(), d.tail.end());
    const uint16_t udp_length = static_cast<uint16_t>(8 + rip.size());
    Bytes out;
    Put16(out, d.vid);
    Put16(out, 0x0800);
    // The first 12 bytes of the IPv4 header, up to and including the checksum. Total length and
    // checksum are 0 for now and are filled in below, once the whole datagram lies in one piece.
    const Bytes ip = {0x45, 0, 0, 0, 0, 7, 0, 0, 1, d.protocol, 0, 0};
    out.insert(out.end(), ip.begin(), ip.end());
    Put32(out, d.source.ToU32());
    Put32(out, 0xE0000009u);
    Put16(out, 520);
    Put16(out, d.destination_port);
    Put16(out, udp_length);
    Put16(out, 0);
    out.insert(out.end(), rip.begin(), rip.end());
    uint8_t* ipv4 = out.data() + 4;
    ipv4[2] = static_cast<uint8_t>((20 + udp_length) >> 8);
    ipv4[3] = static_cast<uint8_t>(20 + udp_length);
    // Comes after the total length, which the header checksum covers. The UDP checksum may follow
    // in either order, as it lies outside the IPv4 header.
    Ipv4SetHeaderChecksum(ipv4);
    if (d.udp_checksum || d.bad_udp_checksum) UdpSetChecksum(ipv4);
    // Byte 27 is the low byte of the UDP checksum, 20 + 7 bytes into the datagram. Flipping one
    // bit after the correct sum was stored makes it wrong while the IPv4 header stays valid.
    if (d.bad_udp_checksum) ipv4[27] ^= 0x01;
    return FromBytes(out);
}

// Keeps what comes down and releases it when cleared.
class Recorder : public Protocol {
  public:
    explicit Recorder(const char* name) : Protocol(name) {}
    ~Recorder() override { Clear(); }

    bool PushDown(MssgBuf* buffer) override {
        // A refusal leaves the buffer with the caller, so the pool check at the end of a test
        // notices a sender that forgets to release it. An accepted buffer belongs to m_down until
        // Clear.
        if (m_refuse) return false;
        m_down.push_back(buffer);
        return true;
    }
    // Hands a frame to the layer above as the IP MUX does, releasing what it
    // does not take.
    bool Receive(MssgBuf* buffer) {
        if (m_upper->PushUp(buffer)) return true;
        MssgBuf::Release(buffer, "mux");
        return false;
    }
    std::vector<Bytes> Take() {
        std::vector<Bytes> out;
        // The bytes are copied out before Clear gives the buffers back to the pool, so the result
        // stays valid after the messages are gone.
        for (MssgBuf* buffer : m_down) out.push_back(DataOf(buffer));
        Clear();
        return out;
    }
    void Clear() {
        for (MssgBuf* buffer : m_down) MssgBuf::Release(buffer, "recorder");
        m_down.clear();
    }

    std::vector<MssgBuf*> m_down;
    bool m_refuse = false;
};

// Builds three router layers over one core, with the RIP layer under test on eth0. VLAN 1 is where
// RIP runs; VLAN 2 has an address and a route too, so that a missing answer there comes from its
// settings. The members at the end are declared so that each object comes after those it points
// to.
class RipTest : public ::testing::Test {
  protected:
    RipTest() {
        m_table.SetManager(&m_timers);
        m_eth_vlans.SetAddress(1, kEthAddress);
        m_eth_vlans.SetNetmask(1, Addr(255, 255, 255, 0));
        m_eth_vlans.SetAddress(2, Addr(10, 2, 0, 1));
        m_eth_vlans.SetNetmask(2, kMask16);
        m_sat_vlans.SetAddress(1, Addr(172, 16, 0, 2));
        m_sat_vlans.SetNetmask(1, Addr(255, 255, 255, 252));
        m_int_vlans.SetAddress(1, Addr(10, 255, 0, 1));
        m_int_vlans.SetNetmask(1, Addr(255, 255, 255, 255));

        for (Router::Layer* layer : {&m_eth0, &m_int0, &m_sat0}) {
            layer->SetActive(true);
            // With the core as handler and m_rip as the core's listener, a SetActive on one of
            // these layers travels through the core to OnInterfaceChange. The tests of poisoning
            // and of the countdown depend on this chain.
            layer->SetHandler(&m_core);
        }
        Wire(m_eth0, m_eth0_mux);
        Wire(m_int0, m_int0_mux);
        Wire(m_sat0, m_sat0_mux);
        m_rip.SetLower(&m_eth0);
        m_eth0.SetRip(&m_rip);
        m_core.SetInterfaceListener(&m_rip);
        m_rip.SetTimerManager(&m_timers);

        // RIP on VLAN 1; VLAN 2 runs NAT, which keeps RIP off.
        Options options;
        // Section ETH0 sets up VLAN 1 and ETH0_2 sets up VLAN 2. Both enable RIP, so NAT is the
        // one difference that silences VLAN 2.
        EXPECT_TRUE(options.Parse(
            "[ETH0]\nrip_enabled = 1\n[ETH0_2]\nrip_enabled = 1\nnat_enabled = 1\n", false));
        EXPECT_TRUE(m_settings.Parse("ETH0", &options));

        for (uint16_t vid : {1, 2}) {
            const IpAddr lan = vid == 1 ? Addr(192, 168, 1, 0) : Addr(10, 2, 0, 0);
            const IpAddr mask = vid == 1 ? Addr(255, 255, 255, 0) : kMask16;
            // The LAN's own network, without a gateway. Updates from eth0 leave it out by split
            // horizon, while a RIP layer on sat0 advertises it.
            m_core.AddRoute(vid, lan, mask, IpAddr(), &m_eth0, 1, 0, "A");
        }
        // Taken after the setup, so that the destructor compares just what the test itself
        // allocated and released.
        m_before = Outstanding();
    }
    ~RipTest() override {
        // Messages still recorded count as outstanding, so the MUXes are emptied before the pool
        // is compared with m_before.
        m_eth0_mux.Clear();
        m_int0_mux.Clear();
        m_sat0_mux.Clear();
        // m_rip is destroyed before the router layers and the core, since members go in reverse
        // order of declaration. Cutting both links first keeps a late interface change from
        // reaching a layer that no longer exists.
        if (Router::Layer* layer = m_rip.GetRouterLayer()) layer->SetHandler(nullptr);
        m_core.SetInterfaceListener(nullptr);
        EXPECT_EQ(Outstanding(), m_before);
        // The flag belongs to the process, not to the fixture: a test that left it on would
        // silence RIP in the tests after it.
        EXPECT_FALSE(RIP::Layer::IsStandby());
    }

    static void Wire(Router::Layer& layer, Recorder& mux) {
        layer.SetLower(&mux);
        mux.SetUpper(&layer);
    }

    Router::Route* Find(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway,
                        Router::Interface* iface) {
        return m_core.FindRoute(vid, network, netmask, gateway, iface);
    }

    // The satellite side's routes that every update of VLAN 1 carries.
    void AddSatelliteRoutes() {
        // The interface adds 1 to each metric, so these two leave eth0 as 2 and 4. The route
        // through int0 below is there to be held back, because its interface name begins with
        // "int".
        ASSERT_TRUE(m_core.AddRoute(1, IpAddr(), IpAddr(), kSatGateway, &m_sat0, 1, 0, "S"));
        ASSERT_TRUE(
            m_core.AddRoute(1, Addr(10, 20, 0, 0), kMask16, kSatGateway, &m_sat0, 3, 0, "S"));
        ASSERT_TRUE(m_core.AddRoute(1, Addr(10, 99, 0, 0), kMask16, IpAddr(), &m_int0, 1, 0, "S"));
    }

    Testing::TestTimerManager m_timers;
    Router::VLANTable m_table{NewSlowTable};
    Router::Core m_core{&m_table};
    Config::VLANInterface m_eth_vlans;
    Config::VLANInterface m_sat_vlans;
    Config::VLANInterface m_int_vlans;
    Config::RIPInterface m_settings;
    Config::VLANList m_vlan_list;
    Router::Layer m_eth0{&m_core, &m_eth_vlans, "eth0"};
    Router::Layer m_int0{&m_core, &m_int_vlans, "int0"};
    Router::Layer m_sat0{&m_core, &m_sat_vlans, "sat0"};
    Recorder m_eth0_mux{"eth0-mux"};
    Recorder m_int0_mux{"int0-mux"};
    Recorder m_sat0_mux{"sat0-mux"};
    RIP::Layer m_rip{&m_core, &m_eth0, &m_eth_vlans, &m_settings, &m_vlan_list};
    uint32_t m_before = 0;
};

// RFC 2453 3.9.1: a request for the whole table is one entry of family 0
// and metric 16.
const Bytes kWholeTableRequest = {
    0x00, 0x01, 0x08, 0x00,                          // VLAN 1, IPv4
    0x45, 0x00, 0x00, 0x34, 0x00, 0x07, 0x00, 0x00,  // 52 bytes, id 7
    0x01, 0x11, 0x17, 0xF7,                          // TTL 1, UDP, checksum
    0xC0, 0xA8, 0x01, 0x0A, 0xE0, 0x00, 0x00, 0x09,  // 192.168.1.10 -> 224.0.0.9
    0x02, 0x08, 0x02, 0x08, 0x00, 0x20, 0x00, 0x00,  // 520 -> 520, 32 bytes, no checksum
    0x01, 0x02, 0x00, 0x00,                          // request, version 2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
};

// Sends a request in at the bottom of the chain and compares the answer byte for byte. It covers
// the whole way round: MUX, router layer, RIP layer, walk over the core's routes, builder, and
// back down through the router layer.
TEST_F(RipTest, ARequestThroughTheRouterLayerIsAnsweredWithTheTable) {
    AddSatelliteRoutes();
    // Fixes the identification at bytes 8 and 9 of the answer and with it the header checksum,
    // which would otherwise differ from run to run.
    SetNextIdentification(0x0100);
    // Not taken: the MUX releases the request itself.
    EXPECT_FALSE(m_eth0_mux.Receive(FromBytes(kWholeTableRequest)));
    ASSERT_EQ(m_eth0_mux.m_down.size(), 1u);
    EXPECT_EQ(m_eth0_mux.m_down[0]->m_next_hop, Addr(224, 0, 0, 9));
    // The LAN network (split horizon) and the internal route stay off the
    // wire; the satellite routes carry route plus interface metric.
    const Bytes expected = {
        0x00, 0x01, 0x08, 0x00,                          // VLAN 1, IPv4
        0x45, 0x00, 0x00, 0x48, 0x01, 0x00, 0x40, 0x00,  // 72 bytes, id 0x100, DF
        0x01, 0x11, 0xD6, 0xF2,                          // TTL 1, UDP, checksum
        0xC0, 0xA8, 0x01, 0x01, 0xE0, 0x00, 0x00, 0x09,  // 192.168.1.1 -> 224.0.0.9
        0x02, 0x08, 0x02, 0x08, 0x00, 0x34, 0x00, 0x00,  // 520 -> 520, 52 bytes, checksum 0
        0x02, 0x02, 0x00, 0x00,                          // response, version 2
        0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0.0.0.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // /0, next hop 0.0.0.0
        0x00, 0x00, 0x00, 0x02,                          // metric 2
        0x00, 0x02, 0x00, 0x00, 0x0A, 0x14, 0x00, 0x00,  // 10.20.0.0
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // /16, next hop 0.0.0.0
        0x00, 0x00, 0x00, 0x04,                          // metric 4
    };
    // Comparing with a list of one message also proves that a second one was not sent. The IPv4
    // length of 72 is 20 + 8 + 4 and two entries of 20.
    EXPECT_EQ(m_eth0_mux.Take(), std::vector<Bytes>{expected});

    // Without a single whole entry there is nothing to answer.
    Bytes empty(kWholeTableRequest.begin(), kWholeTableRequest.end() - 20);
    // 32 is 20 + 8 + 4: all three headers and no entry. The checksum is the complement of the
    // header's sum, so it rises by what the length fell: 0x17F7 + 0x14 = 0x180B.
    empty[7] = 0x20;   // total length 32
    empty[14] = 0x18;  // checksum after the length fell by 0x14
    empty[15] = 0x0B;
    empty[29] = 0x0C;  // UDP length 12
    EXPECT_FALSE(m_eth0_mux.Receive(FromBytes(empty)));
    // Shows that the altered header was still valid. Without this check the test would also pass
    // if the router layer had thrown the request away before RIP saw it.
    EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kErrorChecksum), 0u);
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
}

// Uses a response with a real UDP checksum, first damaged and then intact. The damaged one goes
// first, so that the failed lookup cannot be confused with a route learned from the good one.
TEST_F(RipTest, AResponseWithItsUdpChecksumIsLearnedThroughTheRouterLayer) {
    const Bytes response = {
        0x00, 0x01, 0x08, 0x00,                          // VLAN 1, IPv4
        0x45, 0x00, 0x00, 0x34, 0x00, 0x07, 0x00, 0x00,  // 52 bytes, id 7
        0x01, 0x11, 0x17, 0xED,                          // TTL 1, UDP, checksum
        0xC0, 0xA8, 0x01, 0x14, 0xE0, 0x00, 0x00, 0x09,  // 192.168.1.20 -> 224.0.0.9
        0x02, 0x08, 0x02, 0x08, 0x00, 0x20, 0x4D, 0xD1,  // 520 -> 520, 32 bytes, checksum
        0x02, 0x02, 0x00, 0x00,                          // response, version 2
        0x00, 0x02, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x00,  // 10.1.0.0
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // /16, next hop 0.0.0.0
        0x00, 0x00, 0x00, 0x02,                          // metric 2
    };
    Bytes spoiled = response;
    // Byte 55 is the last byte of the metric: 36 bytes of headers and 19 into the entry. The IPv4
    // checksum does not cover it, so just the UDP checksum can catch the change.
    spoiled[55] = 0x03;  // metric 3 under the same checksum
    EXPECT_FALSE(m_eth0_mux.Receive(FromBytes(spoiled)));
    EXPECT_EQ(m_core.Lookup(1, Addr(10, 1, 2, 3)), nullptr);

    EXPECT_TRUE(m_eth0_mux.Receive(FromBytes(response)));
    IpAddr next_hop;
    EXPECT_EQ(m_core.Lookup(1, Addr(10, 1, 2, 3), &next_hop), &m_eth0);
    EXPECT_EQ(next_hop, kNeighbour);
}

// Mixes two usable entries with eight that have to be skipped, each for another reason. As they
// share one message, the test also shows that a skipped entry does not stop the ones after it.
TEST_F(RipTest, AResponseTeachesDynamicRoutesOfItsSender) {
    Datagram d;
    d.entries = {
        {Addr(10, 1, 0, 0), kMask16, IpAddr(), 2},               // via the sender
        {Addr(10, 5, 0, 0), kMask16, Addr(192, 168, 1, 30), 5},  // via a third router
        {Addr(10, 6, 2, 0), kMask16, IpAddr(), 1},               // host bits set
        {Addr(224, 1, 0, 0), kMask16, IpAddr(), 1},              // multicast
        {Addr(127, 0, 0, 0), Addr(255, 0, 0, 0), IpAddr(), 1},   // loopback
        {Addr(255, 255, 255, 255), Addr(255, 255, 255, 255), IpAddr(), 1},
        {Addr(10, 7, 0, 0), kMask16, IpAddr(), 1, 0},  // family 0
        {Addr(10, 8, 0, 0), kMask16, IpAddr(), 17},    // beyond 16
        {Addr(10, 9, 0, 0), kMask16, kEthAddress, 1},  // through ourselves
        {Addr(10, 10, 0, 0), kMask16, IpAddr(), 16},   // unreachable, unknown
    };
    // The last entry is cut short: only whole entries are read.
    d.tail = Bytes(19, 0x5A);
    // The RIP part has 4 + 10 * 20 + 19 = 223 bytes; (223 - 4) / 20 gives 10, so the 19 bytes at
    // the end are never looked at and the message is still taken.
    EXPECT_TRUE(m_eth0_mux.Receive(Make(d)));

    Router::Route* learned = Find(1, Addr(10, 1, 0, 0), kMask16, kNeighbour, &m_eth0);
    ASSERT_NE(learned, nullptr);
    EXPECT_TRUE(learned->IsDynamic());
    EXPECT_STREQ(learned->GetSource(), "D");
    // The metric is stored as received. The interface's own cost is added later, when SelectRoute
    // advertises the route.
    EXPECT_EQ(learned->GetMetric(), 2);
    EXPECT_EQ(learned->GetAge(), 180);
    // Here the gateway is the next hop named in the entry, not the sender.
    Router::Route* third = Find(1, Addr(10, 5, 0, 0), kMask16, Addr(192, 168, 1, 30), &m_eth0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetMetric(), 5);
    // Nothing else arrived: the LAN network and the two learned routes.
    int routes = 0;
    m_core.ForEachRoute(
        1, [](Router::Route*, void* n) { ++*static_cast<int*>(n); }, &routes);
    EXPECT_EQ(routes, 3);
    EXPECT_EQ(m_core.Lookup(1, Addr(10, 6, 2, 1)), nullptr);
    // Learning alone sends nothing; new routes wait for the next update.
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
}

// Starts with routes of age 40, a value that a refresh would replace by 180. The age therefore
// tells whether a response renewed a route or left it alone, even where the metric is the same.
TEST_F(RipTest, LaterResponsesRefreshLowerAndDeleteOnlyLearnedRoutes) {
    ASSERT_TRUE(m_core.AddRoute(1, Addr(10, 1, 0, 0), kMask16, kNeighbour, &m_eth0, 3, 40, "D"));
    ASSERT_TRUE(m_core.AddRoute(1, Addr(10, 3, 0, 0), kMask16, kNeighbour, &m_eth0, 3, 40, "D"));
    ASSERT_TRUE(m_core.AddRoute(1, Addr(10, 4, 0, 0), kMask16, kNeighbour, &m_eth0, 3, 40, "D"));
    // Same gateway and interface as the entries will have, so FindRoute does find this route, and
    // it is its not being dynamic that protects it.
    ASSERT_TRUE(m_core.AddRoute(1, Addr(10, 8, 0, 0), kMask16, kNeighbour, &m_eth0, 2, 0, "S"));
    Datagram d;
    d.entries = {
        {Addr(10, 1, 0, 0), kMask16, IpAddr(), 3},   // same metric: refreshed
        {Addr(10, 3, 0, 0), kMask16, IpAddr(), 5},   // worse: left as it is
        {Addr(10, 4, 0, 0), kMask16, IpAddr(), 16},  // unreachable: deleted
        {Addr(10, 8, 0, 0), kMask16, IpAddr(), 16},  // static: never touched
        {Addr(10, 8, 0, 0), kMask16, IpAddr(), 1},
    };
    // The message is taken although some of its entries change nothing; the return value speaks
    // for the datagram, not for its entries.
    EXPECT_TRUE(m_eth0_mux.Receive(Make(d)));

    Router::Route* refreshed = Find(1, Addr(10, 1, 0, 0), kMask16, kNeighbour, &m_eth0);
    ASSERT_NE(refreshed, nullptr);
    EXPECT_EQ(refreshed->GetAge(), 180);
    Router::Route* worse = Find(1, Addr(10, 3, 0, 0), kMask16, kNeighbour, &m_eth0);
    ASSERT_NE(worse, nullptr);
    EXPECT_EQ(worse->GetMetric(), 3);
    // The higher metric 5 neither replaced the 3 nor renewed the age.
    EXPECT_EQ(worse->GetAge(), 40);
    EXPECT_EQ(Find(1, Addr(10, 4, 0, 0), kMask16, kNeighbour, &m_eth0), nullptr);
    Router::Route* fixed = Find(1, Addr(10, 8, 0, 0), kMask16, kNeighbour, &m_eth0);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->IsDynamic());
    // Neither the withdrawal with 16 nor the better metric 1 had an effect.
    EXPECT_EQ(fixed->GetMetric(), 2);
    EXPECT_EQ(fixed->GetAge(), 0);
}

// Gives PushUp one datagram for each reason to refuse, then shows that neighbouring valid cases
// are accepted. The buffer stays with the caller after a refusal, so the loop releases it; an
// accepted one must not be released here.
TEST_F(RipTest, ForeignOrMalformedMessagesAreNotTaken) {
    struct Case {
        const char* what;
        Datagram datagram;
        uint32_t error_source;
    };
    const Entry learnable{Addr(10, 1, 0, 0), kMask16, IpAddr(), 2};
    // Starts from a response that would be learned and applies one change, so that a refusal can
    // be put down to that change.
    auto with = [&](auto change) {
        Datagram d;
        d.entries = {learnable};
        change(d);
        return d;
    };
    // The last column is the expected "error_source" count, which rises for a sender outside the
    // subnet and for none of the other cases. 26 entries make a RIP part of 4 + 520 = 524 bytes,
    // above the limit of 504.
    const Case cases[] = {
        {"a VLAN that runs NAT", with([](Datagram& d) {
             d.vid = 2;
             d.source = Addr(10, 2, 0, 9);
         }),
         0},
        {"a VLAN without RIP", with([](Datagram& d) { d.vid = 3; }), 0},
        {"not UDP", with([](Datagram& d) { d.protocol = 6; }), 0},
        {"a wrong UDP checksum", with([](Datagram& d) { d.bad_udp_checksum = true; }), 0},
        {"another port", with([](Datagram& d) { d.destination_port = 521; }), 0},
        {"version 1", with([](Datagram& d) { d.version = 1; }), 0},
        {"a RIP part of 2 bytes", with([](Datagram& d) {
             d.entries.clear();
             d.rip_header = 2;
         }),
         0},
        {"26 entries", with([&](Datagram& d) { d.entries.assign(26, learnable); }), 0},
        {"command 3", with([](Datagram& d) { d.command = 3; }), 0},
        {"a sender outside the subnet", with([](Datagram& d) { d.source = Addr(192, 168, 2, 9); }),
         1},
    };
    for (const Case& c : cases) {
        m_rip.Stats().Reset();
        MssgBuf* buffer = Make(c.datagram);
        ASSERT_NE(buffer, nullptr);
        // Called directly, without the router layer in between, so that a refusal is RIP's own and
        // not that of a check further down.
        EXPECT_FALSE(m_rip.PushUp(buffer)) << c.what;
        MssgBuf::Release(buffer, "test");
        EXPECT_EQ(m_rip.Stats().GetUInt(RIP::Layer::kErrorSource), c.error_source) << c.what;
        EXPECT_EQ(m_core.Lookup(c.datagram.vid, Addr(10, 1, 2, 3)), nullptr) << c.what;
    }

    // A valid UDP checksum is fine, and so is a foreign sender once
    // "verify_source" is off.
    m_rip.Stats().Reset();
    Datagram checked = with([](Datagram& d) { d.udp_checksum = true; });
    EXPECT_TRUE(m_rip.PushUp(Make(checked)));
    Group group("ETH0");
    group.SetValue("verify_source", "0");
    // Changes the setting the way a configuration reload does, through a group, and not by writing
    // the parameter. The fixture's timer manager lets the restart succeed.
    EXPECT_TRUE(m_rip.Reload(30, &group));
    Datagram foreign = with([](Datagram& d) {
        d.source = Addr(192, 168, 2, 9);
        d.entries[0].address = Addr(10, 11, 0, 0);
    });
    EXPECT_TRUE(m_rip.PushUp(Make(foreign)));
    EXPECT_NE(Find(1, Addr(10, 11, 0, 0), kMask16, Addr(192, 168, 2, 9), &m_eth0), nullptr);
    EXPECT_EQ(m_rip.Stats().GetUInt(RIP::Layer::kErrorSource), 0u);

    // A request on the NAT VLAN gets no answer.
    Datagram request = with([](Datagram& d) {
        d.vid = 2;
        d.source = Addr(10, 2, 0, 9);
        d.command = 1;
    });
    // The sender lies inside VLAN 2's subnet, so the silence comes from the VLAN's settings and
    // not from the source check.
    EXPECT_FALSE(m_eth0_mux.Receive(Make(request)));
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
}

// The entries of every message the MUX received, as "network/metric".
std::vector<std::vector<std::string>> EntriesOf(const std::vector<Bytes>& messages) {
    std::vector<std::vector<std::string>> out;
    for (const Bytes& m : messages) {
        std::vector<std::string> entries;
        // The first entry begins at 36, after 4 bytes of VLAN word and EtherType, 20 of IPv4, 8 of
        // UDP and 4 of RIP. The metric is read from the last of its four bytes alone, which is
        // enough for values up to 16.
        for (size_t at = 36; at + 20 <= m.size(); at += 20) {
            const uint32_t network = uint32_t{m[at + 4]} << 24 | uint32_t{m[at + 5]} << 16 |
                                     uint32_t{m[at + 6]} << 8 | m[at + 7];
            entries.push_back(std::string(IpAddr(network).ToString().c_str()) + "/" +
                              std::to_string(m[at + 19]));
        }
        out.push_back(entries);
    }
    return out;
}

// Thirty routes are five more than a message holds, so one update shows both ways of sending: the
// builder flushes itself at the 25th entry, and SendFullTable flushes the remaining five. The LAN
// route is not among them because of split horizon.
TEST_F(RipTest, ThirtyRoutesLeaveAsTwentyFiveAndFiveEveryThirtyTicks) {
    for (uint8_t i = 0; i < 30; ++i)
        ASSERT_TRUE(m_core.AddRoute(1, Addr(10, 100, i, 0), Addr(255, 255, 255, 0), kSatGateway,
                                    &m_sat0, 1, 0, "S"));
    ASSERT_TRUE(m_rip.Start(30));
    EXPECT_TRUE(m_rip.IsActive());
    EXPECT_EQ(m_rip.m_interval, 1000u);
    SetNextIdentification(0x2000);
    // 29 ticks take the countdown from 30 to 1 without sending; the tick after them sends.
    for (int tick = 1; tick < 30; ++tick) m_rip.OnTimeout(0);
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
    m_rip.OnTimeout(0);
    std::vector<Bytes> messages = m_eth0_mux.Take();
    ASSERT_EQ(messages.size(), 2u);
    // Expected sizes in bytes: 25 entries make 500 + 32 = 532 (0x0214) for IPv4 and 512 (0x0200)
    // for UDP, 5 entries make 132 (0x84) and 112 (0x70). The buffer is 4 bytes longer than the
    // IPv4 length, hence 536 and 136.
    const struct {
        size_t length;
        uint8_t total[2];
        uint8_t identification[2];
        uint8_t udp_length[2];
    } shapes[] = {{536, {0x02, 0x14}, {0x20, 0x00}, {0x02, 0x00}},
                  {136, {0x00, 0x84}, {0x20, 0x01}, {0x00, 0x70}}};
    for (size_t i = 0; i < 2; ++i) {
        const Bytes& m = messages[i];
        ASSERT_EQ(m.size(), shapes[i].length);
        // The offsets count from the VLAN word, so the total length at byte 2 of the IPv4 header
        // is found at 6, the identification at 8 and the UDP length at 28.
        EXPECT_EQ(Bytes(m.begin() + 6, m.begin() + 8), Bytes(shapes[i].total, shapes[i].total + 2));
        EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 10),
                  Bytes(shapes[i].identification, shapes[i].identification + 2));
        EXPECT_EQ(Bytes(m.begin() + 28, m.begin() + 30),
                  Bytes(shapes[i].udp_length, shapes[i].udp_length + 2));
        EXPECT_TRUE(Ipv4VerifyHeaderChecksum(m.data() + 4));
    }
    const auto entries = EntriesOf(messages);
    EXPECT_EQ(entries[0].front(), "10.100.0.0/2");
    EXPECT_EQ(entries[0].back(), "10.100.24.0/2");
    EXPECT_EQ(entries[1],
              (std::vector<std::string>{"10.100.25.0/2", "10.100.26.0/2", "10.100.27.0/2",
                                        "10.100.28.0/2", "10.100.29.0/2"}));

    // Back to 30: the next update is 30 ticks away again.
    for (int tick = 1; tick < 30; ++tick) m_rip.OnTimeout(0);
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
    m_rip.OnTimeout(0);
    EXPECT_EQ(m_eth0_mux.Take().size(), 2u);

    // A lower that refuses: the messages are released, none is kept.
    m_eth0_mux.m_refuse = true;
    m_rip.SetInterfaceActive(true);
    m_rip.OnTimeout(0);
    m_eth0_mux.m_refuse = false;
    // Three updates of two messages each. The router layer counted the last two as well, which
    // shows that they got as far as the refusing MUX; the fixture's pool check shows that they
    // were released.
    EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kMtuPass), 6u);
}

// Takes eth0 through down, forced and active, and follows the countdown at each step, since an
// update that cannot be sent still restarts the wait.
TEST_F(RipTest, UpdatesWaitForAnActiveOrForcedInterface) {
    AddSatelliteRoutes();
    m_eth0.SetActive(false);
    // The change reached OnInterfaceChange through the core, which brought the next update
    // forward.
    EXPECT_EQ(m_rip.GetCountdown(), 1u);
    m_rip.OnTimeout(0);
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
    // The tick was used up although nothing went out, so the next attempt is a full period away.
    EXPECT_EQ(m_rip.GetCountdown(), 30u);

    m_eth0.SetForced(true);
    // The interface is already inactive, so this changes nothing and must not shorten the wait,
    // unlike a call with true.
    m_rip.SetInterfaceActive(false);
    EXPECT_EQ(m_rip.GetCountdown(), 30u);
    for (int tick = 0; tick < 30; ++tick) m_rip.OnTimeout(0);
    // Forced is enough to send, even while the interface is not active.
    EXPECT_EQ(m_eth0_mux.Take().size(), 1u);

    m_eth0.SetForced(false);
    m_rip.SetInterfaceActive(true);
    EXPECT_TRUE(m_eth0.IsActive());
    EXPECT_EQ(m_rip.GetCountdown(), 1u);
    m_rip.OnTimeout(0);
    EXPECT_EQ(EntriesOf(m_eth0_mux.Take()),
              (std::vector<std::vector<std::string>>{{"0.0.0.0/2", "10.20.0.0/4"}}));
}

// Follows a failing satellite link: one message inside the SetActive call itself, then the full
// update, both telling the neighbours on the LAN that the routes are gone.
TEST_F(RipTest, AnInterfaceGoingDownPoisonsItsStaticRoutesAtOnce) {
    AddSatelliteRoutes();
    // The call goes from the router layer through the core to m_rip, which walks the static routes
    // of sat0 and sends on eth0 before SetActive returns.
    m_sat0.SetActive(false);
    // The static routes through sat0, now unusable, with metric 16; the full
    // update follows at the next tick.
    EXPECT_EQ(EntriesOf(m_eth0_mux.Take()),
              (std::vector<std::vector<std::string>>{{"0.0.0.0/16", "10.20.0.0/16"}}));
    EXPECT_EQ(m_rip.GetCountdown(), 1u);
    // The full update repeats both routes with 16, as SelectRoute marks routes of a dead interface
    // unreachable instead of leaving them out.
    m_rip.OnTimeout(0);
    EXPECT_EQ(EntriesOf(m_eth0_mux.Take()),
              (std::vector<std::vector<std::string>>{{"0.0.0.0/16", "10.20.0.0/16"}}));

    // Coming back up sends nothing at once.
    m_sat0.SetActive(true);
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
    EXPECT_EQ(m_rip.GetCountdown(), 1u);
}

// A second RIP layer on the satellite side, where the LAN's own default route
// is kept back and the LAN routes are advertised.
TEST_F(RipTest, EntryRulesOfAnUpdate) {
    // Split horizon now works the other way round: routes through sat0 are left out and those
    // through eth0 are sent.
    RIP::Layer sat_rip(&m_core, &m_sat0, &m_sat_vlans, &m_settings, &m_vlan_list);
    sat_rip.SetLower(&m_sat0);
    Router::Interface lan2("lan2", 1);  // never active
    // Its cost of 3 brings the sums to the limit: 13 + 3 is exactly 16, and 14 + 3 = 17 has to be
    // cut to 16.
    Router::Interface eth1("eth1", 3);
    eth1.SetActive(true);
    struct Route {
        IpAddr network;
        IpAddr netmask;
        IpAddr gateway;
        Router::Interface* iface;
        uint8_t metric;
        int32_t age;
        const char* source;
    };
    const Route routes[] = {
        {IpAddr(), IpAddr(), Addr(192, 168, 1, 254), &m_eth0, 1, 0, "A"},               // kept back
        {Addr(10, 30, 0, 0), kMask16, Addr(192, 168, 1, 254), &m_eth0, 2, 0, "S"},      // 3
        {Addr(172, 16, 0, 0), Addr(255, 255, 255, 252), IpAddr(), &m_sat0, 1, 0, "A"},  // own
        {Addr(10, 99, 0, 0), kMask16, IpAddr(), &m_int0, 1, 0, "S"},                    // int*
        {Addr(10, 77, 0, 0), kMask16, Addr(192, 168, 1, 9), &m_eth0, 1, 180, "M"},      // mesh
        {Addr(10, 40, 0, 0), kMask16, IpAddr(), &lan2, 1, 0, "S"},                      // down: 16
        {Addr(10, 41, 0, 0), kMask16, Addr(192, 168, 1, 9), &m_eth0, 2, 180, "D"},      // 3
        {Addr(10, 42, 0, 0), kMask16, IpAddr(), &eth1, 14, 0, "S"},                     // 17: 16
        {Addr(10, 43, 0, 0), kMask16, IpAddr(), &eth1, 13, 0, "S"},                     // 16
    };
    for (const Route& r : routes)
        ASSERT_TRUE(m_core.AddRoute(1, r.network, r.netmask, r.gateway, r.iface, r.metric, r.age,
                                    r.source));
    // An expired route is advertised unreachable, whatever its cost.
    ASSERT_TRUE(
        m_core.AddRoute(1, Addr(10, 44, 0, 0), kMask16, Addr(192, 168, 1, 9), &m_eth0, 1, -1, "D"));
    // The LAN device's name replaces the LAN layer's interface name.
    m_eth0.SetName("ixp0");

    sat_rip.SetInterfaceActive(true);
    sat_rip.OnTimeout(0);
    // While the interface was called "ixp0", the LAN default route could be recognised by the
    // layer's own name alone. The old name is put back once the update has been sent.
    m_eth0.SetName("eth0");
    // lan2 and eth1 are locals and end with the test, while the core lives on in the fixture.
    // Their routes have to go first, or the core would keep pointers to dead interfaces.
    m_core.DropInterfaceRoutes(1, &lan2);
    m_core.DropInterfaceRoutes(1, &eth1);
    // The LAN network has source "A" as well but is advertised, because the rule for that source
    // applies to default routes alone.
    EXPECT_EQ(EntriesOf(m_sat0_mux.Take()),
              (std::vector<std::vector<std::string>>{{"192.168.1.0/2", "10.30.0.0/3",
                                                      "10.40.0.0/16", "10.41.0.0/3", "10.42.0.0/16",
                                                      "10.43.0.0/16", "10.44.0.0/16"}}));
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
}

// Switches standby on through the RIP layer of sat0 and checks that the one on eth0, which was not
// touched, falls silent too.
TEST_F(RipTest, StandbySilencesEveryRipLayer) {
    AddSatelliteRoutes();
    RIP::Layer sat_rip(&m_core, &m_sat0, &m_sat_vlans, &m_settings, &m_vlan_list);
    sat_rip.SetLower(&m_sat0);
    RIP::Layer lonely(&m_core, nullptr, &m_eth_vlans, &m_settings, &m_vlan_list);
    // Without a router layer the call fails before it reaches the flag, so the other layers are
    // not affected.
    EXPECT_FALSE(lonely.SetStandby(true));
    EXPECT_FALSE(RIP::Layer::IsStandby());

    {
        TraceCapture trace;
        EXPECT_TRUE(sat_rip.SetStandby(true));
        EXPECT_EQ(trace.texts(0), std::vector<std::string>{"RIP: Setting standby mode ON\n"});
    }
    EXPECT_TRUE(RIP::Layer::IsStandby());
    // Just the interface of the layer that was called goes down. sat0 has static routes, yet its
    // fall sends no poisoned routes, since the flag was already set when the change arrived.
    EXPECT_FALSE(m_sat0.IsActive());
    // The LAN layer is silenced too though its interface stays up: no answer
    // to a request, no periodic update, no triggered update.
    EXPECT_TRUE(m_eth0.IsActive());
    EXPECT_FALSE(m_eth0_mux.Receive(FromBytes(kWholeTableRequest)));
    m_rip.SetInterfaceActive(true);
    // The countdown is at 1, so this tick would send a full update if standby were off.
    m_rip.OnTimeout(0);
    m_int0.SetActive(false);
    EXPECT_TRUE(m_eth0_mux.m_down.empty());
    EXPECT_TRUE(m_sat0_mux.m_down.empty());
    m_int0.SetActive(true);

    // The first capture ended with its block, so this one sees just the message for switching off.
    TraceCapture trace;
    EXPECT_TRUE(sat_rip.SetStandby(false));
    EXPECT_EQ(trace.texts(0), std::vector<std::string>{"RIP: Setting standby mode OFF\n"});
    EXPECT_TRUE(m_sat0.IsActive());
    // The return value is the same as during standby, as a request is never taken; the recorded
    // answer makes the difference.
    EXPECT_FALSE(m_eth0_mux.Receive(FromBytes(kWholeTableRequest)));
    EXPECT_EQ(m_eth0_mux.Take().size(), 1u);
}

// Checks the defaults first, then that Reload replaces both the setting and a countdown already
// running.
TEST_F(RipTest, ReloadLoadsTheSettingsAndRestartsTheCountdown) {
    EXPECT_STREQ(m_rip.GetName().c_str(), "rip");
    EXPECT_STREQ(m_rip.Timer::Periodic::GetName(), "rip");
    EXPECT_EQ(m_rip.Params().GetInt(RIP::Layer::kVerifySource), 1);
    EXPECT_STREQ(m_rip.Stats().GetName(RIP::Layer::kErrorSource), "error_source");
    Group group("ETH0");
    group.SetValue("verify_source", "0");
    // Puts the countdown at 1, so that the 7 below can come from Reload alone.
    m_rip.SetInterfaceActive(true);
    EXPECT_TRUE(m_rip.Reload(7, &group));
    EXPECT_EQ(m_rip.Params().GetInt(RIP::Layer::kVerifySource), 0);
    EXPECT_EQ(m_rip.GetCountdown(), 7u);
    EXPECT_TRUE(m_rip.IsActive());
    // Missing keys keep their values; without a manager the timer cannot start.
    Group empty("ETH0");
    m_rip.SetTimerManager(nullptr);
    EXPECT_FALSE(m_rip.Reload(30, &empty));
    // The settings are loaded before the timer is started, so they hold even though Reload failed.
    // The value is still 0 and not the default 1, because loading does not reset what the group
    // leaves out.
    EXPECT_EQ(m_rip.Params().GetInt(RIP::Layer::kVerifySource), 0);
}

}  // namespace

// The router layer between a recording MUX below and recording companions,
// over a core with list tables: checks and counters, companions, TTL and its
// checksum, routing, MTU and fragments, ICMP errors, and the routes it drops.
#include "net/router/router_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/ipv4/ipv4_header.h"
#include "net/multicast/router_network.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;

// The first octet lands in the top byte, so Addr(192, 168, 1, 10) is 0xC0A8010A. The casts come
// before the shifts because a uint8_t would otherwise be promoted to int, and 192 << 24 does not
// fit a signed 32-bit int.
constexpr IpAddr Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

const IpAddr kLanHost = Addr(192, 168, 1, 10);
const IpAddr kLanOther = Addr(192, 168, 1, 20);
const IpAddr kEthAddress = Addr(192, 168, 1, 1);
const IpAddr kFarHost = Addr(8, 8, 8, 8);
const IpAddr kSatGateway = Addr(172, 16, 0, 1);

using Manager = Morvane::Testing::TestTimerManager;

Router::Table* NewSlowTable() { return new Router::SlowTable(); }

// Buffers out of the pool; a test leaves it as it found it.
using Morvane::Testing::Outstanding;

// The next identification the builders take will be `next`.
void SetNextIdentification(uint16_t next) {
    // Draws and discards identifications until the one just drawn is next - 1. The cast makes the
    // comparison wrap: for next = 0 the loop waits for 0xFFFF.
    while (IpNextIdentification() != static_cast<uint16_t>(next - 1)) {
    }
}

// The step 7 is odd, so the sequence repeats only after 256 bytes. Data taken from a wrong offset
// therefore shows up unless the error is a multiple of 256.
uint8_t PayloadByte(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// The bytes depend on their absolute position, so Pattern(552, 552) is just what a second fragment
// starting at payload byte 552 has to carry.
Bytes Pattern(uint32_t from, uint32_t count) {
    Bytes out;
    for (uint32_t i = from; i < from + count; ++i) out.push_back(PayloadByte(i));
    return out;
}

// Takes the first operand by value, so shared constants such as a test's header are left unchanged
// when calls are nested.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The four bytes in front of the IPv4 header: the VLAN id in network order, then EtherType 0x0800.
// Prefix(1) gives 00 01 08 00. This is why the tests find the IP header at Data() + 4 and the TTL
// at Data() + 12.
Bytes Prefix(uint16_t vid) {
    return {static_cast<uint8_t>(vid >> 8), static_cast<uint8_t>(vid), 0x08, 0x00};
}

MssgBuf* FromBytes(const Bytes& bytes) { return Morvane::Testing::BufferOf(bytes, 128); }

// A packet as it reaches the router layer; the checksum is made valid unless
// the case spoils it afterwards.
struct Packet {
    // The defaults describe a valid 32-byte datagram, 20 header and 12 payload bytes, from the LAN
    // host to the far host in VLAN 1. A case changes just the fields it is about.
    uint16_t vid = 1;
    uint8_t version = 4;
    // The size has to be a multiple of 4, because the header length is written in 32-bit words.
    Bytes options;
    uint16_t identification = 0x1234;
    // The whole flags and offset word: 0x4000 is don't-fragment, 0x2000 more-fragments, and the
    // low 13 bits are the offset in units of 8 bytes.
    uint16_t fragment = 0;
    uint8_t ttl = 64;
    uint8_t protocol = 17;
    IpAddr source = kLanHost;
    IpAddr destination = kFarHost;
    // Bytes behind the header and its options; the announced total length includes them but not
    // the padding.
    uint32_t payload = 12;
    // Bytes present behind the datagram (padding the MUX would trim).
    uint32_t padding = 0;
    bool bad_checksum = false;
};

// Builds the header field by field in network order, then puts the VLAN prefix in front and the
// pattern behind. The caller owns the returned buffer until a layer takes it.
MssgBuf* Make(const Packet& p) {
    const uint32_t header = 20 + static_cast<uint32_t>(p.options.size());
    const uint32_t total = header + p.payload;
    Bytes ip(header);
    // Version in the high nibble, header words in the low one: 0x45 without options, 0x4D with 32
    // option bytes (52 / 4 = 13).
    ip[0] = static_cast<uint8_t>(p.version << 4 | header / 4);
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    ip[4] = static_cast<uint8_t>(p.identification >> 8);
    ip[5] = static_cast<uint8_t>(p.identification);
    ip[6] = static_cast<uint8_t>(p.fragment >> 8);
    ip[7] = static_cast<uint8_t>(p.fragment);
    ip[8] = p.ttl;
    ip[9] = p.protocol;
    const uint32_t s = p.source.ToU32(), d = p.destination.ToU32();
    // Most significant byte first: i = 0 shifts by 24 and takes the first octet.
    for (int i = 0; i < 4; ++i) {
        ip[12 + i] = static_cast<uint8_t>(s >> (24 - 8 * i));
        ip[16 + i] = static_cast<uint8_t>(d >> (24 - 8 * i));
    }
    std::copy(p.options.begin(), p.options.end(), ip.begin() + 20);
    // Has to follow the last header write, options included, since the checksum covers them all.
    Ipv4SetHeaderChecksum(ip.data());
    // Flipping bits in the finished checksum makes it wrong for any header; done before the line
    // above, the flip would just be overwritten.
    if (p.bad_checksum) ip[11] ^= 0x5A;
    // Payload and padding are one unbroken run of the pattern, so the length field is the sole
    // thing that tells them apart.
    return FromBytes(Cat(Cat(Prefix(p.vid), ip), Pattern(0, p.payload + p.padding)));
}

// Keeps what it is handed (or refuses it) and releases what it kept when
// cleared.
class Recorder : public Protocol {
  public:
    explicit Recorder(const char* name) : Protocol(name) {}
    // Covers recorders that no TearDown clears, such as those inside a test's local objects.
    ~Recorder() override { Clear(); }

    bool PushUp(MssgBuf* buffer) override { return Keep(buffer, &m_up); }
    bool PushDown(MssgBuf* buffer) override { return Keep(buffer, &m_down); }
    // Gives back the buffers and empties the lists, so that a second call, for example from the
    // destructor after TearDown, does not release them twice. Pointers a test took from the lists
    // must not be used afterwards.
    void Clear() {
        for (auto* list : {&m_up, &m_down}) {
            for (MssgBuf* buffer : *list) MssgBuf::Release(buffer, "recorder");
            list->clear();
        }
    }

    std::vector<MssgBuf*> m_up;
    std::vector<MssgBuf*> m_down;
    // While set, PushUp and PushDown return false and the buffer stays with the caller, who then
    // has to release it.
    bool m_refuse = false;

  private:
    // A true result means the recorder now owns the buffer. The refusal is tested before the
    // buffer is stored, because a buffer both stored and refused would be released by the caller
    // and again by Clear.
    bool Keep(MssgBuf* buffer, std::vector<MssgBuf*>* list) {
        if (m_refuse) return false;
        list->push_back(buffer);
        return true;
    }
};

// The IP MUX below a router layer: it hands packets up and releases what the
// router layer does not take, and records what comes down.
class TestMux : public Recorder {
  public:
    explicit TestMux(const char* name) : Recorder(name) {}
    // Returns whether the router layer took the packet. On false the buffer still belongs to this
    // side and is released here under the name "mux", which lets a test tell this release from the
    // layer's own. Wire has to have set the upper layer first, as it is used without a check.
    bool Receive(MssgBuf* buffer) {
        if (m_upper->PushUp(buffer)) return true;
        MssgBuf::Release(buffer, "mux");
        return false;
    }
};

// Takes the place of the multicast network above eth0: it is a real Router::Network by type, which
// SetNetwork's caller passes as a Protocol, but its PushUp just hands the buffer to the recorder.
class TestNetwork : public Router::Network {
  public:
    TestNetwork() : Router::Network(nullptr, "eth0", Router::Network::kEthernet) {}
    ~TestNetwork() override { m_recorder.Clear(); }
    bool PushUp(MssgBuf* buffer) override { return m_recorder.PushUp(buffer); }
    Recorder m_recorder{"network"};
};

// A LAN layer eth0 and a satellite layer sat0 share one core, each over its own TestMux. Packets
// enter through m_eth0_mux.Receive or straight through a layer's PushDown, and the tests then
// inspect what reached the muxes and companions. After each test the pool has to hold what it held
// before.
class RouterLayerTest : public ::testing::Test {
  protected:
    RouterLayerTest() {
        // Attached before the first AddRoute below, so that the tables have their timer manager by
        // the time they hold routes.
        m_table.SetManager(&m_timers);
        m_eth_vlans.SetAddress(1, kEthAddress);
        m_eth_vlans.SetNetmask(1, Addr(255, 255, 255, 0));
        m_eth_vlans.SetAddress(2, Addr(10, 2, 0, 1));
        m_eth_vlans.SetNetmask(2, Addr(255, 255, 0, 0));
        m_eth_vlans.SetAddress(4, Addr(10, 4, 0, 1));
        m_eth_vlans.SetNetmask(4, Addr(255, 255, 0, 0));
        m_sat_vlans.SetAddress(1, Addr(172, 16, 0, 2));
        m_sat_vlans.SetNetmask(1, Addr(255, 255, 255, 252));
        m_sat_vlans.SetAddress(2, Addr(172, 16, 0, 2));
        m_sat_vlans.SetNetmask(2, Addr(255, 255, 255, 252));

        Wire(m_eth0, m_eth0_mux);
        Wire(m_sat0, m_sat0_mux);
        // Just eth0 gets companions; sat0 keeps null pointers for all four.
        m_eth0.SetPeer(&m_peer);
        m_eth0.SetNetwork(&m_network);
        m_eth0.SetRip(&m_rip);
        m_eth0.SetVrrp(&m_vrrp);

        for (uint16_t vid : {1, 2}) {
            const IpAddr lan = vid == 1 ? Addr(192, 168, 1, 0) : Addr(10, 2, 0, 0);
            const IpAddr mask = vid == 1 ? Addr(255, 255, 255, 0) : Addr(255, 255, 0, 0);
            m_core.AddRoute(vid, lan, mask, IpAddr(), &m_eth0, 1, 0, "S");
            m_core.AddRoute(vid, IpAddr(), IpAddr(), kSatGateway, &m_sat0, 1, 0, "S");
        }
        // VLAN 3 has a route to the LAN but no address on eth0; VLAN 4 reaches
        // its own LAN and nothing else.
        m_core.AddRoute(3, Addr(192, 168, 1, 0), Addr(255, 255, 255, 0), IpAddr(), &m_eth0, 1, 0,
                        "S");
        m_core.AddRoute(4, Addr(10, 4, 0, 0), Addr(255, 255, 0, 0), IpAddr(), &m_eth0, 1, 0, "S");
    }

    // Taken after the constructor, so buffers that setting up the fixture might hold do not count
    // against the test.
    void SetUp() override { m_outstanding = Outstanding(); }

    // The recorders own what they kept, so they are emptied before the count is compared;
    // otherwise every forwarded packet would look like a leak.
    void TearDown() override {
        for (Recorder* r :
             {static_cast<Recorder*>(&m_eth0_mux), static_cast<Recorder*>(&m_sat0_mux), &m_peer,
              &m_rip, &m_vrrp, &m_network.m_recorder})
            r->Clear();
        EXPECT_EQ(Outstanding(), m_outstanding) << "a buffer was lost or kept";
    }

    // Links both directions: the layer sends down into the mux, and the mux's Receive needs the
    // upper pointer.
    static void Wire(Router::Layer& layer, TestMux& mux) {
        layer.SetLower(&mux);
        mux.SetUpper(&layer);
        layer.SetActive(true);
    }

    // Sets the four verify keys together, to 1 or 0. The check that the VLAN has an address has no
    // key and stays in force.
    static void SetVerify(Router::Layer& layer, int32_t on) {
        for (int p : {Router::Layer::kVerifyVersion, Router::Layer::kVerifyLength,
                      Router::Layer::kVerifySource, Router::Layer::kVerifyChecksum})
            layer.Params().SetInt(p, on);
    }

    // The counters that are not zero, by name.
    static std::vector<std::pair<std::string, uint32_t>> Counted(Router::Layer& layer) {
        // The result follows the order of the Stat enum, so expected lists have to be written in
        // that order, for example norm_unicast before error_route. Comparing the whole list also
        // proves that no other counter moved.
        std::vector<std::pair<std::string, uint32_t>> out;
        for (int i = 0; i < Router::Layer::kStatCount; ++i)
            if (uint32_t n = layer.Stats().GetUInt(i))
                out.emplace_back(layer.Stats().GetName(i), n);
        return out;
    }

    // Members are destroyed in reverse order, so the layers go before the core, the table and the
    // timers. That order matters: a layer's destructor removes its routes from the core.
    Manager m_timers;
    Router::VLANTable m_table{NewSlowTable};
    Router::Core m_core{&m_table};
    Config::VLANInterface m_eth_vlans;
    Config::VLANInterface m_sat_vlans;
    Router::Layer m_eth0{&m_core, &m_eth_vlans, "eth0"};
    Router::Layer m_sat0{&m_core, &m_sat_vlans, "sat0"};
    TestMux m_eth0_mux{"eth0-mux"};
    TestMux m_sat0_mux{"sat0-mux"};
    Recorder m_peer{"int0"};
    Recorder m_rip{"RIP"};
    Recorder m_vrrp{"VRRP"};
    TestNetwork m_network;
    uint32_t m_outstanding = 0;
};

using Counts = std::vector<std::pair<std::string, uint32_t>>;

// A fault does not end the checking: each one found adds to its own counter and the packet is then
// dropped once. The case with everything wrong expects five counters at 1 and a single release.
TEST_F(RouterLayerTest, ChecksCountTogetherBeforeOneDrop) {
    struct Case {
        const char* what;
        Packet packet;
        bool verify;
        Counts counted;
    };
    // Applies one change to a default packet, so each row of the table shows just its fault.
    auto with = [](auto change) {
        Packet p;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"version 6", with([](Packet& p) { p.version = 6; }), true, {{"error_version", 1}}},
        {"padding behind the datagram",
         with([](Packet& p) { p.padding = 2; }),
         true,
         {{"error_length", 1}}},
        {"bad checksum",
         with([](Packet& p) { p.bad_checksum = true; }),
         true,
         {{"error_checksum", 1}}},
        {"source not through eth0",
         with([](Packet& p) { p.source = Addr(10, 9, 9, 9); }),
         true,
         {{"error_source", 1}}},
        {"VLAN without address", with([](Packet& p) { p.vid = 3; }), true, {{"error_vlan", 1}}},
        {"everything wrong at once",
         with([](Packet& p) {
             p.version = 6;
             p.padding = 4;
             p.bad_checksum = true;
             p.source = Addr(10, 9, 9, 9);
             p.vid = 3;
         }),
         true,
         {{"error_version", 1},
          {"error_length", 1},
          {"error_source", 1},
          {"error_checksum", 1},
          {"error_vlan", 1}}},
        {"VLAN without address, verify keys 0",
         with([](Packet& p) {
             p.version = 6;
             p.bad_checksum = true;
             p.source = Addr(10, 9, 9, 9);
             p.vid = 3;
         }),
         false,
         {{"error_vlan", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts are compared per case, so what the previous case left has to go first.
        m_eth0.Stats().Reset();
        SetVerify(m_eth0, c.verify ? 1 : 0);
        MssgBuf* buffer = Make(c.packet);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(m_eth0_mux.Receive(buffer));
        // The layer reports the packet as taken because it released it itself. The releaser
        // "router" proves that; had the layer returned false, the name would be "mux".
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "router");
        EXPECT_EQ(Counted(m_eth0), c.counted);
        // Neither a forwarded packet nor an ICMP error: these faults are dropped silently.
        EXPECT_TRUE(m_eth0_mux.m_down.empty() && m_sat0_mux.m_down.empty());
    }
}

TEST_F(RouterLayerTest, FaultsTheVerifyKeysLetThroughAreForwarded) {
    SetVerify(m_eth0, 0);
    Packet p;
    p.version = 6;
    p.bad_checksum = true;
    p.source = Addr(10, 9, 9, 9);
    EXPECT_TRUE(m_eth0_mux.Receive(Make(p)));
    ASSERT_EQ(m_sat0_mux.m_down.size(), 1u);
    // The packet has three faults, yet with the keys at 0 it counts as plain unicast alone.
    EXPECT_EQ(Counted(m_eth0), (Counts{{"norm_unicast", 1}}));

    // The source check passes 0.0.0.0 with the keys on.
    SetVerify(m_eth0, 1);
    Packet any;
    any.source = IpAddr();
    EXPECT_TRUE(m_eth0_mux.Receive(Make(any)));
    EXPECT_EQ(m_sat0_mux.m_down.size(), 2u);
    EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kErrorSource), 0u);
}

// Whatever the settings, a packet whose header or datagram is not all there
// is dropped before any field is looked at.
TEST_F(RouterLayerTest, PacketsShorterThanTheyClaimAreDroppedUnread) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // A header announcing 0x20 = 32 bytes, which is 20 header and 12 payload bytes. Its TTL is 1
    // and the checksum 0xD5D7 is right for that TTL.
    const Bytes header = {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x00, 0x00, 0x01, 0x11,
                          0xD5, 0xD7, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08};
    Bytes long_header = header;
    long_header[0] = 0x6F;  // version 6, 60 header bytes
    Bytes long_total = header;
    long_total[3] = 0x40;  // 64 bytes announced
    const Case cases[] = {
        {"nothing but the prefix", Prefix(1)},
        {"19 header bytes", Cat(Prefix(1), Bytes(header.begin(), header.end() - 1))},
        {"header length beyond the bytes", Cat(Cat(Prefix(1), long_header), Pattern(0, 12))},
        {"total length beyond the bytes", Cat(Cat(Prefix(1), long_total), Pattern(0, 12))},
    };
    // The expected result is the same for both settings, so the bounds checks cannot be switched
    // off with verify_length.
    for (int verify : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", verify " << verify);
            // A fresh layer for each case starts with its counters at 0. It shares the core and
            // VLAN addressing with the fixture.
            Router::Layer eth0(&m_core, &m_eth_vlans, "eth0-runts");
            TestMux mux("mux");
            Wire(eth0, mux);
            SetVerify(eth0, verify);
            MssgBuf* buffer = FromBytes(c.bytes);
            EXPECT_TRUE(mux.Receive(buffer));
            EXPECT_EQ(buffer->m_free, 1);
            // The second-to-last bytes case carries version 6 and still counts no error_version,
            // which shows that the length is settled before the fields are judged.
            EXPECT_EQ(Counted(eth0), (Counts{{"error_length", 1}}));
        }
    }
    // The whole datagram, exactly: forwarded.
    SetVerify(m_eth0, 0);
    // The TTL is raised so the packet does not expire, but the checksum is still the one for TTL 1
    // (TTL 64 would need 0x96D7). It gets through because the verify keys were set to 0 just
    // above.
    Bytes live = header;
    live[8] = 0x40;
    EXPECT_TRUE(m_eth0_mux.Receive(FromBytes(Cat(Cat(Prefix(1), live), Pattern(0, 12)))));
    EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kErrorLength), 0u);
}

// Covers the limited broadcast and the directed broadcasts of a /24 and a /16. VLAN 1 counts as
// "norm" and VLAN 2 as "vlan".
TEST_F(RouterLayerTest, BroadcastsGoToThePeer) {
    struct Case {
        uint16_t vid;
        IpAddr destination;
        int counter;
    };
    const Case cases[] = {
        {1, Addr(255, 255, 255, 255), Router::Layer::kNormBroadcast},
        {1, Addr(192, 168, 1, 255), Router::Layer::kNormBroadcast},
        {2, Addr(10, 2, 255, 255), Router::Layer::kVlanBroadcast},
    };
    for (const Case& c : cases) {
        Packet p;
        p.vid = c.vid;
        // The source check is on, so the source has to be a host that the VLAN's routes reach
        // through eth0.
        p.source = c.vid == 1 ? kLanHost : Addr(10, 2, 3, 4);
        p.destination = c.destination;
        const uint32_t before = m_eth0.Stats().GetUInt(c.counter);
        EXPECT_TRUE(m_eth0_mux.Receive(Make(p)));
        ASSERT_FALSE(m_peer.m_down.empty());
        const MssgBuf* sent = m_peer.m_down.back();
        EXPECT_EQ(sent->m_next_hop, Addr(255, 255, 255, 255));
        EXPECT_EQ(sent->m_context, &sent->m_next_hop);
        EXPECT_EQ(m_eth0.Stats().GetUInt(c.counter), before + 1);
    }
    EXPECT_EQ(m_peer.m_down.size(), 3u);

    // Without a peer the broadcast is not taken: PushUp returns false and the mux releases the
    // buffer.
    m_eth0.SetPeer(nullptr);
    Packet p;
    p.destination = Addr(255, 255, 255, 255);
    EXPECT_FALSE(m_eth0_mux.Receive(Make(p)));
}

// RIP and ordinary groups are handed over with PushUp, VRRP with PushDown. The VRRP group carrying
// another protocol is not passed to the network either; it is refused.
TEST_F(RouterLayerTest, MulticastGoesToItsCompanion) {
    struct Case {
        const char* what;
        IpAddr group;
        uint8_t protocol;
        Recorder* taker;  // null: not taken
        bool down;
    };
    const Case cases[] = {
        {"RIP routers", Addr(224, 0, 0, 9), 17, &m_rip, false},
        {"VRRP", Addr(224, 0, 0, 18), 112, &m_vrrp, true},
        {"VRRP group, not VRRP", Addr(224, 0, 0, 18), 17, nullptr, false},
        {"another group", Addr(239, 1, 2, 3), 17, &m_network.m_recorder, false},
    };
    // Runs on over both passes without a reset, since a multicast packet is counted whether or not
    // a companion takes it.
    uint32_t multicast = 0;
    for (bool companions : {true, false}) {
        if (!companions) {
            m_eth0.SetRip(nullptr);
            m_eth0.SetVrrp(nullptr);
            m_eth0.SetNetwork(nullptr);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (companions ? "" : ", no companions"));
            Packet p;
            p.destination = c.group;
            p.protocol = c.protocol;
            // A unicast packet with TTL 1 would expire here. Multicast is delivered all the same,
            // and the check after the loops confirms that error_ttl stays 0.
            p.ttl = 1;
            const bool taken = companions && c.taker;
            EXPECT_EQ(m_eth0_mux.Receive(Make(p)), taken);
            EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kNormMulticast), ++multicast);
            if (!taken) continue;
            std::vector<MssgBuf*>& got = c.down ? c.taker->m_down : c.taker->m_up;
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0]->m_next_hop, c.group);
            // For multicast the context is the receiving layer, not the next hop as for unicast.
            // Layer has two bases, whose addresses may differ, so the comparison is made with the
            // Layer pointer itself.
            EXPECT_EQ(got[0]->m_context, static_cast<Router::Layer*>(&m_eth0));
            c.taker->Clear();
        }
    }
    EXPECT_TRUE(m_vrrp.m_up.empty() && m_rip.m_down.empty());
    EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kErrorTtl), 0u);

    // The companions are still absent from the second pass, so this packet is refused, yet counted
    // under the VLAN counter.
    Packet vlan2;
    vlan2.vid = 2;
    vlan2.source = Addr(10, 2, 3, 4);
    vlan2.destination = Addr(239, 1, 2, 3);
    EXPECT_FALSE(m_eth0_mux.Receive(Make(vlan2)));
    EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kVlanMulticast), 1u);
}

// A route with a gateway sets the gateway as next hop; a direct route sets the destination itself.
// The second case shows that a packet may leave through the layer it came in by.
TEST_F(RouterLayerTest, UnicastIsRoutedToTheEgressLayer) {
    struct Case {
        const char* what;
        uint16_t vid;
        IpAddr source;
        IpAddr destination;
        TestMux* out;
        IpAddr next_hop;
        int counter;
    };
    const Case cases[] = {
        {"to the satellite", 1, kLanHost, kFarHost, &m_sat0_mux, kSatGateway,
         Router::Layer::kNormUnicast},
        {"back out of the LAN", 1, kLanHost, kLanOther, &m_eth0_mux, kLanOther,
         Router::Layer::kNormUnicast},
        {"VLAN 2 to the satellite", 2, Addr(10, 2, 3, 4), kFarHost, &m_sat0_mux, kSatGateway,
         Router::Layer::kVlanUnicast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet p;
        p.vid = c.vid;
        p.source = c.source;
        p.destination = c.destination;
        EXPECT_TRUE(m_eth0_mux.Receive(Make(p)));
        ASSERT_EQ(c.out->m_down.size(), 1u);
        const MssgBuf* sent = c.out->m_down[0];
        EXPECT_EQ(sent->m_next_hop, c.next_hop);
        EXPECT_EQ(sent->m_context, &sent->m_next_hop);
        // Byte 8 of the IP header is the TTL: 64 on arrival, 63 when sent on.
        EXPECT_EQ(sent->Data()[4 + 8], 63);
        EXPECT_EQ(m_eth0.Stats().GetUInt(c.counter), 1u);
        m_eth0.Stats().Reset();
        c.out->Clear();
    }
}

// Without a route PushUp returns false and the mux keeps the buffer. The second packet differs in
// its protocol alone, 1 for ICMP: vlan_unicast rises to 2 while error_route stays at 1.
TEST_F(RouterLayerTest, UnicastWithoutRouteIsNotTakenAndIcmpIsNotCounted) {
    Packet p;
    p.vid = 4;
    p.source = Addr(10, 4, 0, 9);
    EXPECT_FALSE(m_eth0_mux.Receive(Make(p)));
    EXPECT_EQ(Counted(m_eth0), (Counts{{"vlan_unicast", 1}, {"error_route", 1}}));
    p.protocol = 1;
    EXPECT_FALSE(m_eth0_mux.Receive(Make(p)));
    EXPECT_EQ(Counted(m_eth0), (Counts{{"vlan_unicast", 2}, {"error_route", 1}}));
    EXPECT_TRUE(m_eth0_mux.m_down.empty() && m_sat0_mux.m_down.empty());

    // Without a core nothing is routed or counted.
    Router::Layer lone(nullptr, &m_eth_vlans, "lone");
    // The source check would need the core's routes, so the keys are switched off to reach the
    // routing step.
    SetVerify(lone, 0);
    MssgBuf* buffer = Make(Packet());
    EXPECT_FALSE(lone.PushUp(buffer));
    // This layer has no mux below it, so the test itself owns the refused buffer.
    MssgBuf::Release(buffer, "test");
    EXPECT_TRUE(Counted(lone).empty());
}

// The decremented TTL's checksum against headers summed by hand, once with
// the carry folded back in (0xFFEF + 0x0100 = 0x00F0).
TEST_F(RouterLayerTest, TtlDecrementUpdatesTheChecksumIncrementally) {
    struct Case {
        Bytes in;
        Bytes out;
    };
    // The TTL is the high byte of its 16-bit word, so taking 1 off lowers the header sum by 0x0100
    // and raises the checksum by as much: 0x96D7 becomes 0x97D7.
    const Case cases[] = {
        {{0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11,
          0x96, 0xD7, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08},
         {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x00, 0x00, 0x3F, 0x11,
          0x97, 0xD7, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08}},
        {{0x45, 0x00, 0x00, 0x20, 0xA9, 0x1B, 0x00, 0x00, 0x40, 0x11,
          0xFF, 0xEF, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08},
         {0x45, 0x00, 0x00, 0x20, 0xA9, 0x1B, 0x00, 0x00, 0x3F, 0x11,
          0x00, 0xF0, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(m_eth0_mux.Receive(FromBytes(Cat(Cat(Prefix(1), c.in), Pattern(0, 12)))));
        ASSERT_EQ(m_sat0_mux.m_down.size(), 1u);
        EXPECT_EQ(DataOf(m_sat0_mux.m_down[0]), Cat(Cat(Prefix(1), c.out), Pattern(0, 12)));
        m_sat0_mux.Clear();
    }
}

// RFC 792 time exceeded: type 11 code 0, an unused word, then the offending
// header and its first 8 payload bytes; sent from eth0's address on VLAN 1.
TEST_F(RouterLayerTest, ExpiredTtlIsAnsweredWithTimeExceeded) {
    const Bytes offending = {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x00, 0x00, 0x01, 0x11,
                             0xD5, 0xD7, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08};
    // Fixes the identification of the ICMP error, so that the answer can be compared byte for
    // byte, checksum included.
    SetNextIdentification(0x4D52);
    // False, because the expired packet itself is not taken: the layer builds the answer from it
    // and the mux releases it afterwards.
    EXPECT_FALSE(m_eth0_mux.Receive(FromBytes(Cat(Cat(Prefix(1), offending), Pattern(0, 12)))));
    // The mtu_pass count belongs to the answer, which leaves through eth0's own PushDown.
    EXPECT_EQ(Counted(m_eth0), (Counts{{"norm_unicast", 1}, {"error_ttl", 1}, {"mtu_pass", 1}}));
    EXPECT_TRUE(m_sat0_mux.m_down.empty());
    ASSERT_EQ(m_eth0_mux.m_down.size(), 1u);
    const MssgBuf* icmp = m_eth0_mux.m_down[0];
    // The total length 0x38 is 20 + 8 + 28. The quoted header still has TTL 1 and its valid
    // checksum, so it adds nothing to the ICMP sum: 0x0B00 for type and code plus 0x607C for the 8
    // payload bytes gives 0x6B7C, whose complement is 0x9483.
    const Bytes expected =
        Cat(Cat(Cat(Prefix(1), {0x45, 0x00, 0x00, 0x38, 0x4D, 0x52, 0x40, 0x00, 0xFF, 0x01,
                                0xAB, 0x16, 0xC0, 0xA8, 0x01, 0x01, 0xC0, 0xA8, 0x01, 0x0A,
                                0x0B, 0x00, 0x94, 0x83, 0x00, 0x00, 0x00, 0x00}),
                offending),
            Pattern(0, 8));
    EXPECT_EQ(DataOf(icmp), expected);
    EXPECT_EQ(icmp->m_next_hop, kLanHost);
    EXPECT_EQ(icmp->m_context, &icmp->m_next_hop);
}

// A packet to the interface's own address is exempt from the decrement, but TTL 0 is refused even
// there. An expiring ICMP time exceeded gets no answer, while an expiring echo request does.
TEST_F(RouterLayerTest, TtlRules) {
    struct Case {
        const char* what;
        uint8_t ttl;
        IpAddr destination;
        uint8_t protocol;
        Bytes payload_start;  // empty: the pattern
        bool forwarded;
        bool icmp;
    };
    const Case cases[] = {
        {"TTL 1 to the own address goes on unchanged", 1, kEthAddress, 17, {}, true, false},
        {"TTL 0 to the own address", 0, kEthAddress, 17, {}, false, true},
        {"TTL 0 to another host", 0, kFarHost, 17, {}, false, true},
        {"expiring time exceeded", 1, kFarHost, 1, {11, 0}, false, false},
        {"expiring echo request", 1, kFarHost, 1, {8, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet p;
        p.ttl = c.ttl;
        p.destination = c.destination;
        p.protocol = c.protocol;
        MssgBuf* buffer = Make(p);
        // Offset 24 is the first payload byte, behind 4 prefix and 20 header bytes; for ICMP these
        // two bytes are type and code.
        for (size_t i = 0; i < c.payload_start.size(); ++i)
            buffer->Data()[24 + i] = c.payload_start[i];
        Ipv4SetHeaderChecksum(buffer->Data() + 4);
        // Copied before the buffer is handed over, because the layer may change it or the mux
        // release it.
        const Bytes sent = DataOf(buffer);
        EXPECT_EQ(m_eth0_mux.Receive(buffer), c.forwarded);
        // The expiry is counted even in the case where no ICMP error is sent.
        EXPECT_EQ(m_eth0.Stats().GetUInt(Router::Layer::kErrorTtl), c.forwarded ? 0u : 1u);
        // The own address is reached through eth0 itself; errors go back there too.
        const size_t out = m_eth0_mux.m_down.size();
        ASSERT_EQ(out, (c.forwarded || c.icmp) ? 1u : 0u);
        if (c.forwarded) {
            // Equal in full, so neither the TTL nor the checksum was touched.
            EXPECT_EQ(DataOf(m_eth0_mux.m_down[0]), sent);
        }
        if (c.icmp) {
            const uint8_t* ip = m_eth0_mux.m_down[0]->Data() + 4;
            EXPECT_EQ(ip[9], 1);
            EXPECT_EQ(ip[20], 11);
            EXPECT_EQ(ip[21], 0);
        }
        m_eth0.Stats().Reset();
        m_eth0_mux.Clear();
        EXPECT_TRUE(m_sat0_mux.m_down.empty());
    }
}

class FragmentTest : public RouterLayerTest {
  protected:
    // Just sat0 gets the small MTU. The tests push straight into its PushDown, so no TTL is
    // decremented on the way.
    FragmentTest() { m_sat0.Params().SetInt(Router::Layer::kMtu, 576); }

    // A 1500-byte datagram from the LAN host to the far host, pushed out of
    // sat0 with its next hop set.
    MssgBuf* Datagram(uint16_t fragment, const Bytes& options = {}) {
        // The payload shrinks by the size of the options, which keeps the datagram at 1500 bytes
        // in all cases.
        Packet p;
        p.identification = 0xBEEF;
        p.fragment = fragment;
        p.options = options;
        p.payload = 1500 - 20 - static_cast<uint32_t>(options.size());
        MssgBuf* buffer = Make(p);
        buffer->m_next_hop = kSatGateway;
        buffer->m_context = &buffer->m_next_hop;
        // A value other than 0, so that a piece which did not inherit the priority would be
        // noticed.
        buffer->m_priority = 5;
        return buffer;
    }
};

// RFC 791 fragmentation: 556 bytes under the header leave 69 units of 8, so
// the pieces start at units 0, 69 and 138; headers summed by hand.
TEST_F(FragmentTest, FifteenHundredBytesAtMtu576MakeThreePieces) {
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0)));
    // Counted once per datagram that is cut; the pieces do not count as mtu_pass.
    EXPECT_EQ(Counted(m_sat0), (Counts{{"mtu_frag", 1}}));
    ASSERT_EQ(m_sat0_mux.m_down.size(), 3u);
    // The full pieces are 20 + 552 = 572 = 0x23C bytes, the last 20 + 376 = 396 = 0x18C. The
    // offset words are 0x2000, 0x2045 (unit 69) and 0x008A (unit 138, with more-fragments clear).
    const Bytes headers[] = {
        {0x45, 0x00, 0x02, 0x3C, 0xBE, 0xEF, 0x20, 0x00, 0x40, 0x11,
         0xC7, 0xFF, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08},
        {0x45, 0x00, 0x02, 0x3C, 0xBE, 0xEF, 0x20, 0x45, 0x40, 0x11,
         0xC7, 0xBA, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08},
        {0x45, 0x00, 0x01, 0x8C, 0xBE, 0xEF, 0x00, 0x8A, 0x40, 0x11,
         0xE8, 0x25, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08},
    };
    const uint32_t from[] = {0, 552, 1104}, count[] = {552, 552, 376};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MssgBuf* piece = m_sat0_mux.m_down[i];
        EXPECT_EQ(DataOf(piece), Cat(Cat(Prefix(1), headers[i]), Pattern(from[i], count[i])));
        EXPECT_EQ(piece->m_next_hop, kSatGateway);
        // The pointer has to refer to the piece's own field; one copied from the original packet
        // would outlive that packet.
        EXPECT_EQ(piece->m_context, &piece->m_next_hop);
        EXPECT_EQ(piece->m_priority, 5u);
    }
}

TEST_F(FragmentTest, OptionsTravelInTheFirstPieceOnly) {
    const Bytes alert = {0x94, 0x04, 0x00, 0x00};
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0, alert)));
    ASSERT_EQ(m_sat0_mux.m_down.size(), 3u);
    // The first header is 24 bytes, leaving 576 - 24 = 552, again 69 units, so the first piece
    // fills the MTU exactly at 0x240. Later pieces have plain 20-byte headers, and the last
    // carries 1476 - 1104 = 372 bytes.
    const Bytes headers[] = {
        {0x46, 0x00, 0x02, 0x40, 0xBE, 0xEF, 0x20, 0x00, 0x40, 0x11, 0x32, 0xF7,
         0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08, 0x94, 0x04, 0x00, 0x00},
        {0x45, 0x00, 0x02, 0x3C, 0xBE, 0xEF, 0x20, 0x45, 0x40, 0x11,
         0xC7, 0xBA, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08},
        {0x45, 0x00, 0x01, 0x88, 0xBE, 0xEF, 0x00, 0x8A, 0x40, 0x11,
         0xE8, 0x29, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08},
    };
    const uint32_t from[] = {0, 552, 1104}, count[] = {552, 552, 372};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(DataOf(m_sat0_mux.m_down[i]),
                  Cat(Cat(Prefix(1), headers[i]), Pattern(from[i], count[i])))
            << i;
}

// A piece of a larger datagram keeps its offset base and its more-fragments
// flag on the last piece; the reserved flag bit stays as it came.
TEST_F(FragmentTest, AFragmentIsCutFromItsOwnOffset) {
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0x200A)));
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0x8000)));
    ASSERT_EQ(m_sat0_mux.m_down.size(), 6u);
    // 0x200A starts at unit 10, so the pieces start at 10, 79 (0x4F) and 148 (0x94), all with
    // more-fragments set. With 0x8000 the offsets are 0, 69 and 138, and the last piece has
    // more-fragments clear.
    const uint16_t fields[] = {0x200A, 0x204F, 0x2094, 0xA000, 0xA045, 0x808A};
    for (int i = 0; i < 6; ++i) {
        const uint8_t* ip = m_sat0_mux.m_down[i]->Data() + 4;
        EXPECT_EQ(ip[6] << 8 | ip[7], fields[i]) << i;
        EXPECT_TRUE(Ipv4VerifyHeaderChecksum(ip)) << i;
    }
}

// Bytes behind the announced datagram (which only a layer with
// "verify_length" 0 lets through) are not cut into pieces.
TEST_F(FragmentTest, OnlyTheAnnouncedDatagramIsCut) {
    // The buffer holds 1600 bytes behind the prefix but announces 1000. The cut gives 552 + 428
    // payload bytes; with the padding included there would be a third piece.
    Packet p;
    p.payload = 980;
    p.padding = 600;
    EXPECT_TRUE(m_sat0.PushDown(Make(p)));
    ASSERT_EQ(m_sat0_mux.m_down.size(), 2u);
    const uint32_t lengths[] = {572, 448};
    const uint16_t fields[] = {0x2000, 0x0045};
    for (int i = 0; i < 2; ++i) {
        const MssgBuf* piece = m_sat0_mux.m_down[i];
        const uint8_t* ip = piece->Data() + 4;
        EXPECT_EQ(piece->m_length, 4 + lengths[i]) << i;
        EXPECT_EQ(static_cast<uint32_t>(ip[2] << 8 | ip[3]), lengths[i]) << i;
        EXPECT_EQ(ip[6] << 8 | ip[7], fields[i]) << i;
        EXPECT_EQ(Bytes(ip + 20, ip + lengths[i]), Pattern(552 * i, lengths[i] - 20)) << i;
    }
}

TEST_F(FragmentTest, NextHopDefaultsToTheDestination) {
    MssgBuf* small = Make(Packet());
    EXPECT_TRUE(m_sat0.PushDown(small));
    MssgBuf* big = Datagram(0);
    // Removes the gateway that Datagram has set, so the pieces too have to fall back to the
    // destination.
    big->m_next_hop = IpAddr();
    EXPECT_TRUE(m_sat0.PushDown(big));
    ASSERT_EQ(m_sat0_mux.m_down.size(), 4u);
    for (const MssgBuf* sent : m_sat0_mux.m_down) {
        EXPECT_EQ(sent->m_next_hop, kFarHost);
        EXPECT_EQ(sent->m_context, &sent->m_next_hop);
    }
    EXPECT_EQ(Counted(m_sat0), (Counts{{"mtu_frag", 1}, {"mtu_pass", 1}}));
}

// RFC 1191: the next-hop MTU in the low half of the second ICMP word.
TEST_F(FragmentTest, DontFragmentIsAnsweredWithFragmentationNeeded) {
    SetNextIdentification(0x4D52);
    // True, although nothing goes out of sat0: the packet was dealt with by dropping and answering
    // it. The answer is routed back to the source, so it leaves through eth0 with eth0's address.
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0x4000)));
    EXPECT_TRUE(m_sat0_mux.m_down.empty());
    EXPECT_EQ(Counted(m_sat0), (Counts{{"mtu_drop", 1}}));
    ASSERT_EQ(m_eth0_mux.m_down.size(), 1u);
    // The second ICMP word ends in 0x0240 = 576, sat0's MTU. The checksum is the complement of
    // 0x0304 + 0x0240 + 0x607C = 0x65C0, which is 0x9A3F.
    const Bytes expected = Cat(
        Cat(Prefix(1), {0x45, 0x00, 0x00, 0x38, 0x4D, 0x52, 0x40, 0x00, 0xFF, 0x01, 0xAB, 0x16,
                        0xC0, 0xA8, 0x01, 0x01, 0xC0, 0xA8, 0x01, 0x0A, 0x03, 0x04, 0x9A, 0x3F,
                        0x00, 0x00, 0x02, 0x40, 0x45, 0x00, 0x05, 0xDC, 0xBE, 0xEF, 0x40, 0x00,
                        0x40, 0x11, 0xA4, 0x5F, 0xC0, 0xA8, 0x01, 0x0A, 0x08, 0x08, 0x08, 0x08}),
        Pattern(0, 8));
    EXPECT_EQ(DataOf(m_eth0_mux.m_down[0]), expected);

    // Neither ICMP nor multicast is answered; both are dropped.
    m_eth0_mux.Clear();
    // Both packets are 1020 bytes with don't-fragment set, so they fail the MTU of 576 just as the
    // first one did and bring mtu_drop to 3.
    Packet icmp;
    icmp.protocol = 1;
    icmp.fragment = 0x4000;
    icmp.payload = 1000;
    Packet group = icmp;
    group.protocol = 17;
    group.destination = Addr(239, 1, 2, 3);
    for (const Packet& p : {icmp, group}) EXPECT_TRUE(m_sat0.PushDown(Make(p)));
    EXPECT_TRUE(m_eth0_mux.m_down.empty() && m_sat0_mux.m_down.empty());
    EXPECT_EQ(Counted(m_sat0), (Counts{{"mtu_drop", 3}}));
}

// PushDown returns true throughout, so the result says nothing about losses; the buffer count in
// TearDown is what shows that each packet and piece was released.
TEST_F(FragmentTest, FailuresDropTheRestAndKeepNoBuffer) {
    // No room for one 8-byte unit under the header.
    m_sat0.Params().SetInt(Router::Layer::kMtu, 27);
    // 27 - 20 leaves 7 bytes, less than one unit. The packet still counts as mtu_frag, since the
    // counter marks the attempt.
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0)));
    EXPECT_TRUE(m_sat0_mux.m_down.empty());
    EXPECT_EQ(Counted(m_sat0), (Counts{{"mtu_frag", 1}}));

    // Options that leave no unit under the MTU, where a plain header would.
    m_sat0.Params().SetInt(Router::Layer::kMtu, 59);
    // The header is 20 + 32 = 52 bytes, and 59 - 52 leaves 7. With a plain header 39 bytes would
    // be left, enough for 4 units.
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0, Bytes(32, 0x01))));
    EXPECT_TRUE(m_sat0_mux.m_down.empty());

    // Offsets that would spill out of their 13 bits into the flags: the
    // pieces made so far are sent, the rest is dropped.
    m_sat0.Params().SetInt(Router::Layer::kMtu, 576);
    // The first piece starts at unit 8176 and is sent as 0x3FF0. The second would start at 8176 +
    // 69 = 8245, beyond the largest offset of 8191.
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0x1FF0)));
    ASSERT_EQ(m_sat0_mux.m_down.size(), 1u);
    const uint8_t* ip = m_sat0_mux.m_down[0]->Data() + 4;
    EXPECT_EQ(ip[6] << 8 | ip[7], 0x3FF0);
    EXPECT_EQ(Counted(m_sat0), (Counts{{"mtu_frag", 3}}));

    // A lower that refuses: every piece is released here.
    m_sat0_mux.Clear();
    m_sat0_mux.m_refuse = true;
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0)));
    // With no lower at all, a cut datagram and one that fits the MTU both have to be released by
    // the layer.
    m_sat0.SetLower(nullptr);
    EXPECT_TRUE(m_sat0.PushDown(Datagram(0)));
    EXPECT_TRUE(m_sat0.PushDown(Make(Packet())));
}

// The error quotes no more than the offending buffer holds, and nothing is
// sent without a route back.
TEST_F(RouterLayerTest, IcmpErrorsQuoteOnlyWhatIsThere) {
    // The datagram is 23 bytes, fewer than the 28 that a header and 8 payload bytes would take, so
    // the error quotes 23.
    Packet p;
    p.payload = 3;
    MssgBuf* offending = Make(p);
    const Bytes before = DataOf(offending);
    // Called directly, without PushUp. The offending packet stays with the test, which compares it
    // unchanged and releases it at the end.
    m_eth0.SendIcmpError(11, 0, 0, offending);
    EXPECT_EQ(DataOf(offending), before);
    ASSERT_EQ(m_eth0_mux.m_down.size(), 1u);
    const MssgBuf* icmp = m_eth0_mux.m_down[0];
    ASSERT_EQ(icmp->m_length, 4u + 20 + 8 + 23);
    // The quotation starts at 32: 4 prefix, 20 IP header and 8 ICMP header bytes.
    EXPECT_EQ(Bytes(icmp->Data() + 32, icmp->Data() + icmp->m_length),
              Bytes(before.begin() + 4, before.end()));
    EXPECT_TRUE(Ipv4PayloadChecksumOk(icmp->Data() + 4));

    // Padding behind the datagram is not quoted either.
    m_eth0_mux.Clear();
    Packet padded;
    // The buffer holds 12 bytes behind the header, enough for a quotation of 8, but the announced
    // length allows just 2, hence 22 quoted bytes.
    padded.payload = 2;
    padded.padding = 10;
    MssgBuf* short_one = Make(padded);
    m_eth0.SendIcmpError(11, 0, 0, short_one);
    ASSERT_EQ(m_eth0_mux.m_down.size(), 1u);
    EXPECT_EQ(m_eth0_mux.m_down[0]->m_length, 4u + 20 + 8 + 22);

    Packet stranger;
    stranger.vid = 4;
    stranger.source = Addr(10, 9, 9, 9);
    MssgBuf* unroutable = Make(stranger);
    MssgBuf* runt = FromBytes(Cat(Prefix(1), Bytes(19, 0x45)));
    for (const MssgBuf* b : {unroutable, runt}) m_eth0.SendIcmpError(11, 0, 0, b);
    EXPECT_EQ(m_eth0_mux.m_down.size(), 1u);
    for (MssgBuf* b : {offending, short_one, unroutable, runt}) MssgBuf::Release(b, "test");
}

TEST_F(RouterLayerTest, ReloadCopiesMetricAndForcedIntoTheInterface) {
    Group group("ETH0");
    group.SetValue("metric", "300");
    group.SetValue("forced", "1");
    group.SetValue("mtu", "1400");
    EXPECT_TRUE(m_eth0.Reload(&group));
    // The interface keeps the low 8 bits of the metric: 300 - 256 = 44.
    EXPECT_EQ(m_eth0.GetMetric(), 44);
    EXPECT_TRUE(m_eth0.IsForced());
    EXPECT_EQ(m_eth0.Params().GetInt(Router::Layer::kMtu), 1400);
    // The group does not mention this key, so its default of 1 stays.
    EXPECT_EQ(m_eth0.Params().GetInt(Router::Layer::kVerifySource), 1);
    // A null group is accepted, and the settings loaded before stay as they are.
    EXPECT_TRUE(m_eth0.Reload(nullptr));
    EXPECT_EQ(m_eth0.Params().GetInt(Router::Layer::kMtu), 1400);
}

TEST_F(RouterLayerTest, DestructionDropsTheLayersRoutesOfEveryVlan) {
    Config::VLANInterface vlans;
    // Allocated on the heap so that the test decides when the destructor runs, while the core is
    // still in use.
    auto* int1 = new Router::Layer(&m_core, &vlans, "int1");
    int1->SetActive(true);
    for (uint16_t vid : {1, 2, 4095})
        m_core.AddRoute(vid, Addr(100, 64, 0, 0), Addr(255, 192, 0, 0), IpAddr(), int1, 1, 0, "S");
    // Shows that the route was in place in the highest VLAN used here, so the null found after the
    // deletion means it was removed.
    EXPECT_EQ(m_core.Lookup(4095, Addr(100, 64, 1, 1)), int1);
    delete int1;
    // With int1's routes gone, VLANs 1 and 2 fall back to their default route through sat0, while
    // VLAN 4095 has no other route.
    for (uint16_t vid : {1, 2, 4095})
        EXPECT_EQ(m_core.Lookup(vid, Addr(100, 64, 1, 1)), vid == 4095 ? nullptr : &m_sat0) << vid;
    // Routes of other layers are left alone.
    EXPECT_EQ(m_core.Lookup(1, kLanHost), &m_eth0);
}

}  // namespace

#include "net/mesh/ethmesh_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"

namespace {

using Morvane::ETHMESH::Layer;
using Morvane::Testing::Bytes;

struct Recorder : Morvane::Testing::RecordingProtocol {
    Recorder() : RecordingProtocol("MUX-MAC") {}
};

MssgBuf* Frame(const Bytes& bytes) { return Morvane::Testing::BufferOf(bytes, 64); }

struct Datagram {
    uint16_t vlan_word = 0x0001;
    uint8_t protocol = 17;
    uint8_t ihl = 5;
    uint8_t to[4] = {192, 168, 11, 101};
    uint16_t port = 2908;
};

// The stack form: VLAN word, EtherType, an IPv4 header of ihl words (options
// zero) from 192.168.0.10, then a transport header whose destination port is
// at its bytes 2-3.
Bytes Packet(const Datagram& d) {
    Bytes bytes = {static_cast<uint8_t>(d.vlan_word >> 8), static_cast<uint8_t>(d.vlan_word), 0x08,
                   0x00};
    Bytes ip(d.ihl * 4u, 0);
    ip[0] = static_cast<uint8_t>(0x40 | d.ihl);
    ip[3] = static_cast<uint8_t>(ip.size() + 8);
    ip[8] = 64;
    ip[9] = d.protocol;
    ip[12] = 192, ip[13] = 168, ip[14] = 0, ip[15] = 10;
    for (int i = 0; i < 4; ++i) ip[16 + i] = d.to[i];
    bytes.insert(bytes.end(), ip.begin(), ip.end());
    const Bytes transport = {
        0x30, 0x39, static_cast<uint8_t>(d.port >> 8), static_cast<uint8_t>(d.port), 0x00, 0x08,
        0x00, 0x00};
    bytes.insert(bytes.end(), transport.begin(), transport.end());
    return bytes;
}

Bytes Cut(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Dropped (true) or passed up whole (false).
bool Dropped(Layer& layer, Recorder& upper, const Bytes& packet) {
    MssgBuf* buffer = Frame(packet);
    EXPECT_NE(buffer, nullptr);
    if (buffer == nullptr) return false;
    const size_t before = upper.m_taken.size();
    EXPECT_TRUE(layer.PushUp(buffer));
    if (upper.m_taken.size() == before + 1 && upper.m_taken.back() == buffer) {
        EXPECT_EQ(Morvane::Testing::DataOf(buffer), packet);
        return false;
    }
    EXPECT_EQ(buffer->m_free, 1);
    EXPECT_STREQ(buffer->m_releaser, "ETHMESH-Layer");
    return true;
}

TEST(EthmeshLayer, DropsOnlyTheListenersDatagramsOfVlanOne) {
    Layer layer;
    Recorder upper;
    layer.SetUpper(&upper);

    Datagram vlan2, port2909, tcp, other_host, priority, options;
    vlan2.vlan_word = 0x0002;
    port2909.port = 2909;
    tcp.protocol = 6;
    other_host.to[3] = 102;
    priority.vlan_word = 0xE001;  // priority bits above VLAN 1
    options.ihl = 6;              // the port lies behind the options
    struct Case {
        const char* name;
        Bytes packet;
        bool dropped;
    };
    const Case cases[] = {
        {"listener", Packet(Datagram()), true},
        {"priority bits set", Packet(priority), true},
        {"IPv4 options", Packet(options), true},
        {"VLAN 2", Packet(vlan2), false},
        {"port 2909", Packet(port2909), false},
        {"TCP", Packet(tcp), false},
        {"another address", Packet(other_host), false},
        // Too short for what the test would read next: up as it came.
        {"cut inside the port", Cut(Packet(Datagram()), 4 + 20 + 3), false},
        {"cut inside the port behind options", Cut(Packet(options), 4 + 24 + 3), false},
        {"cut before the protocol", Cut(Packet(Datagram()), 4 + 9), false},
        {"VLAN word alone", Cut(Packet(Datagram()), 2), false},
        {"empty", Bytes(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Dropped(layer, upper, c.packet), c.dropped);
    }
}

TEST(EthmeshLayer, ReloadStartsFromTheDefaultsAndTakesTheGroupsKeys) {
    Options options;
    ASSERT_TRUE(options.Parse(
        "[OOB]\ndata_rmt_listener = 10.1.2.3\ndata_rmt_port = 5000\n[OOB_PORT]\ndata_rmt_port = "
        "6000\n",
        false));
    Layer layer;
    Recorder upper;
    layer.SetUpper(&upper);
    Datagram listener, moved;
    moved.to[0] = 10, moved.to[1] = 1, moved.to[2] = 2, moved.to[3] = 3;
    moved.port = 5000;

    EXPECT_TRUE(layer.Reload(options.FindGroup("OOB")));
    EXPECT_TRUE(Dropped(layer, upper, Packet(moved)));
    EXPECT_FALSE(Dropped(layer, upper, Packet(listener)));

    // Keys the group lacks go back to their defaults.
    EXPECT_TRUE(layer.Reload(options.FindGroup("OOB_PORT")));
    listener.port = 6000;
    EXPECT_TRUE(Dropped(layer, upper, Packet(listener)));

    EXPECT_TRUE(layer.Reload(nullptr));
    listener.port = 2908;
    EXPECT_TRUE(Dropped(layer, upper, Packet(listener)));
    EXPECT_FALSE(Dropped(layer, upper, Packet(moved)));

    // A listener text that is no address matches nothing.
    ASSERT_TRUE(layer.Params().SetValue("data_rmt_listener", Value("listener")));
    EXPECT_FALSE(Dropped(layer, upper, Packet(listener)));
}

TEST(EthmeshLayer, RefusedOrUnwiredUpwardBuffersAreReleasedAndDownPassesUnchanged) {
    Layer layer;
    Recorder neighbour;
    const Bytes packet = Packet(Datagram{0x0005});
    for (bool wired : {false, true}) {
        SCOPED_TRACE(wired ? "refused" : "no upper");
        if (wired) {
            layer.SetUpper(&neighbour);
            neighbour.m_refuse = true;
        }
        MssgBuf* buffer = Frame(packet);
        EXPECT_TRUE(layer.PushUp(buffer));
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "ETHMESH-Layer");
    }
    EXPECT_EQ(neighbour.m_offered, 1);

    // Down the listener's own datagram passes like any other.
    neighbour.m_refuse = false;
    layer.SetLower(&neighbour);
    MssgBuf* buffer = Frame(Packet(Datagram()));
    EXPECT_TRUE(layer.PushDown(buffer));
    EXPECT_EQ(neighbour.m_taken, std::vector<MssgBuf*>{buffer});
}

}  // namespace

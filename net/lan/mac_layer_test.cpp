#include "net/lan/mac_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/callback.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/lan/prec_layer.h"

namespace {

using Morvane::MAC::Layer;
using Morvane::Testing::Bytes;

using Recorder = Morvane::Testing::RecordingProtocol;
using Morvane::Testing::Cat;

MssgBuf* Make(const Bytes& bytes, uint32_t headroom = 64) {
    return Morvane::Testing::BufferOf(bytes, headroom, "mac-test");
}

const Bytes kDst = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
const Bytes kSrc = {0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
const uint8_t kPortMac[6] = {0x00, 0x0A, 0x35, 0x01, 0x02, 0x03};
// An IPv4 header start: version/IHL, TOS 0xB8, total length 20 and the rest zero.
const Bytes kIp = {0x45, 0xB8, 0x00, 0x14, 0, 0, 0, 0, 64, 17, 0, 0};

uint32_t FixedClock() { return 0xFFFFFFF0u; }

struct Fixture {
    explicit Fixture(const char* options = nullptr) {
        Options parsed;
        Group* group = nullptr;
        if (options != nullptr) {
            EXPECT_TRUE(parsed.Parse(options, false));
            group = parsed.FindGroup("VLAN");
        }
        EXPECT_TRUE(mac.Reload(group, kPortMac));
        mac.SetUpper(&upper);
        mac.SetLower(&lower);
        mac.SetClock(FixedClock);
    }
    uint32_t Stat(const char* name) { return mac.Stats().GetUInt(name); }

    Layer mac;
    Recorder upper{"upper"};
    Recorder lower{"lower"};
};

constexpr const char kMode0Vid5[] = "[VLAN]\nmode = 0\nvid = 5\n";

struct UpCase {
    const char* name;
    const char* options;
    Bytes frame;
    Bytes up;  // empty: released
    uint32_t rx_norm;
    uint32_t rx_vlan;
};

class MacUp : public ::testing::TestWithParam<UpCase> {};

// Frames from the LAN become VLAN word, EtherType and payload; the counters
// count every frame long enough to read, before the mode 0 filter.
TEST_P(MacUp, TurnsFramesIntoTheStackForm) {
    const UpCase& t = GetParam();
    Fixture f(t.options);
    MssgBuf* buffer = Make(t.frame);
    ASSERT_NE(buffer, nullptr);

    EXPECT_TRUE(f.mac.PushUp(buffer));
    if (t.up.empty()) {
        EXPECT_TRUE(f.upper.m_taken.empty());
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "MAC-Layer");
    } else {
        EXPECT_EQ(f.upper.Only(), t.up);
        EXPECT_EQ(buffer->m_rx_time, 0xFFFFFFF0u);
        EXPECT_EQ(f.Stat("curr_timestamp"), 0xFFFFFFF0u);
    }
    EXPECT_EQ(f.Stat("rx_norm"), t.rx_norm);
    EXPECT_EQ(f.Stat("rx_vlan"), t.rx_vlan);
    EXPECT_TRUE(f.lower.m_taken.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MacUp,
    ::testing::Values(
        UpCase{"UntaggedIsVlan1", nullptr, Cat({kDst, kSrc, {0x08, 0x00}, kIp}),
               Cat({{0x00, 0x01, 0x08, 0x00}, kIp}), 1, 0},
        // 802.1Q: TPID 0x8100, then PCP 5, DEI 0, VID 20 (0xA014), inner type.
        UpCase{"TaggedKeepsItsWord", nullptr,
               Cat({kDst, kSrc, {0x81, 0x00, 0xA0, 0x14, 0x08, 0x00}, kIp}),
               Cat({{0xA0, 0x14, 0x08, 0x00}, kIp}), 0, 1},
        UpCase{"ArpUntagged",
               nullptr,
               Cat({kDst, kSrc, {0x08, 0x06, 0x00, 0x01}}),
               {0x00, 0x01, 0x08, 0x06, 0x00, 0x01},
               1,
               0},
        UpCase{"Mode0UntaggedTakesVid", kMode0Vid5, Cat({kDst, kSrc, {0x08, 0x00}, kIp}),
               Cat({{0x00, 0x05, 0x08, 0x00}, kIp}), 1, 0},
        UpCase{"Mode0TaggedVlan1KeepsPriority", kMode0Vid5,
               Cat({kDst, kSrc, {0x81, 0x00, 0x60, 0x01, 0x08, 0x00}, kIp}),
               Cat({{0x60, 0x05, 0x08, 0x00}, kIp}), 0, 1},
        UpCase{"Mode0DropsOtherVlans",
               kMode0Vid5,
               Cat({kDst, kSrc, {0x81, 0x00, 0x00, 0x07, 0x08, 0x00}, kIp}),
               {},
               0,
               1},
        // The shortest frames each form can hold go up with an empty payload.
        UpCase{
            "Untagged14", nullptr, Cat({kDst, kSrc, {0x08, 0x00}}), {0x00, 0x01, 0x08, 0x00}, 1, 0},
        UpCase{"Tagged18",
               nullptr,
               Cat({kDst, kSrc, {0x81, 0x00, 0x00, 0x14, 0x08, 0x00}}),
               {0x00, 0x14, 0x08, 0x00},
               0,
               1},
        // Too short to read: released before anything is counted.
        UpCase{"Untagged13", nullptr, Cat({kDst, kSrc, {0x08}}), {}, 0, 0},
        UpCase{"Empty", nullptr, {}, {}, 0, 0},
        UpCase{"Tagged17", nullptr, Cat({kDst, kSrc, {0x81, 0x00, 0x00, 0x14, 0x08}}), {}, 0, 0},
        UpCase{"TaggedTpidOnly", nullptr, Cat({kDst, kSrc, {0x81, 0x00}}), {}, 0, 0}),
    [](const ::testing::TestParamInfo<UpCase>& info) { return info.param.name; });

TEST(MacLayer, ReleasesWhatTheUpperRefusesOrWhenThereIsNone) {
    Fixture f;
    f.upper.m_refuse = true;
    MssgBuf* refused = Make(Cat({kDst, kSrc, {0x08, 0x00}, kIp}));
    EXPECT_TRUE(f.mac.PushUp(refused));
    EXPECT_EQ(refused->m_free, 1);
    EXPECT_STREQ(refused->m_releaser, "MAC-Layer");

    f.mac.SetUpper(nullptr);
    MssgBuf* orphan = Make(Cat({kDst, kSrc, {0x08, 0x00}, kIp}));
    EXPECT_TRUE(f.mac.PushUp(orphan));
    EXPECT_EQ(orphan->m_free, 1);
    EXPECT_EQ(f.Stat("rx_norm"), 2u);
}

struct DownCase {
    const char* name;
    const char* options;
    Bytes packet;
    Bytes next_hop;
    Bytes frame;  // empty: released
    uint16_t vlan_id;
    uint32_t tx_norm;
    uint32_t tx_vlan;
};

class MacDown : public ::testing::TestWithParam<DownCase> {};

// Stack packets leave as Ethernet frames to the next hop's address from the
// port's own; every VLAN but 1 carries an 802.1Q tag.
TEST_P(MacDown, FramesStackPackets) {
    const DownCase& t = GetParam();
    Fixture f(t.options);
    MssgBuf* buffer = Make(t.packet);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer->m_next_hop_mac, t.next_hop.data(), 6);

    EXPECT_TRUE(f.mac.PushDown(buffer));
    if (t.frame.empty()) {
        EXPECT_TRUE(f.lower.m_taken.empty());
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, "MAC-Layer");
    } else {
        EXPECT_EQ(f.lower.Only(), t.frame);
        EXPECT_EQ(buffer->m_vlan_id, t.vlan_id);
    }
    EXPECT_EQ(f.Stat("tx_norm"), t.tx_norm);
    EXPECT_EQ(f.Stat("tx_vlan"), t.tx_vlan);
    EXPECT_TRUE(f.upper.m_taken.empty());
}

const Bytes kPort(kPortMac, kPortMac + 6);
// RFC 1112: 239.255.255.250 maps to 01-00-5E and its low 23 bits.
const Bytes kGroupMac = {0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA};

INSTANTIATE_TEST_SUITE_P(
    Cases, MacDown,
    ::testing::Values(
        DownCase{"Vlan1LeavesUntagged", nullptr, Cat({{0x00, 0x01, 0x08, 0x00}, kIp}), kDst,
                 Cat({kDst, kPort, {0x08, 0x00}, kIp}), 1, 1, 0},
        // The priority that PREC wrote becomes the tag's PCP.
        DownCase{"Vlan20LeavesTagged", nullptr, Cat({{0xA0, 0x14, 0x08, 0x00}, kIp}), kDst,
                 Cat({kDst, kPort, {0x81, 0x00, 0xA0, 0x14, 0x08, 0x00}, kIp}), 20, 0, 1},
        DownCase{"MulticastGroup", nullptr, Cat({{0x00, 0x01, 0x08, 0x00}, kIp}), kGroupMac,
                 Cat({kGroupMac, kPort, {0x08, 0x00}, kIp}), 1, 1, 0},
        DownCase{"PrefixOnly",
                 nullptr,
                 {0x00, 0x01, 0x08, 0x06},
                 kDst,
                 Cat({kDst, kPort, {0x08, 0x06}}),
                 1,
                 1,
                 0},
        DownCase{"Mode0VidLeavesUntagged", kMode0Vid5, Cat({{0x00, 0x05, 0x08, 0x00}, kIp}), kDst,
                 Cat({kDst, kPort, {0x08, 0x00}, kIp}), 1, 1, 0},
        DownCase{"Mode0DropsOtherVlans",
                 kMode0Vid5,
                 Cat({{0x00, 0x06, 0x08, 0x00}, kIp}),
                 kDst,
                 {},
                 0,
                 0,
                 0},
        DownCase{"TooShortForAPrefix", nullptr, {0x00, 0x01, 0x08}, kDst, {}, 0, 0, 0}),
    [](const ::testing::TestParamInfo<DownCase>& info) { return info.param.name; });

// As the Ethernet column chains them: the precedence of TOS 0xB8 (5) leaves
// as the tag's PCP on VLAN 20, and VLAN 1 leaves untagged whatever its TOS.
TEST(MacLayer, PrecedenceAboveBecomesThePcpOfTheTag) {
    Fixture f;
    Morvane::PREC::Layer prec;
    prec.SetLower(&f.mac);

    MssgBuf* tagged = Make(Cat({{0x00, 0x14, 0x08, 0x00}, kIp}));
    std::memcpy(tagged->m_next_hop_mac, kDst.data(), 6);
    EXPECT_TRUE(prec.PushDown(tagged));
    EXPECT_EQ(f.lower.Only(), Cat({kDst, kPort, {0x81, 0x00, 0xA0, 0x14, 0x08, 0x00}, kIp}));

    Fixture untagged;
    prec.SetLower(&untagged.mac);
    MssgBuf* plain = Make(Cat({{0x00, 0x01, 0x08, 0x00}, kIp}));
    std::memcpy(plain->m_next_hop_mac, kDst.data(), 6);
    EXPECT_TRUE(prec.PushDown(plain));
    EXPECT_EQ(untagged.lower.Only(), Cat({kDst, kPort, {0x08, 0x00}, kIp}));
}

TEST(MacLayer, ReleasesAPacketWithoutHeadroomOrWhenTheLowerRefuses) {
    Fixture f;
    MssgBuf* tight = Make(Cat({{0x00, 0x14, 0x08, 0x00}, kIp}), 13);
    EXPECT_TRUE(f.mac.PushDown(tight));
    EXPECT_EQ(tight->m_free, 1);
    EXPECT_EQ(f.Stat("tx_vlan"), 0u);

    // Ten bytes are enough untagged.
    MssgBuf* fits = Make(Cat({{0x00, 0x01, 0x08, 0x00}, kIp}), 10);
    std::memcpy(fits->m_next_hop_mac, kDst.data(), 6);
    EXPECT_TRUE(f.mac.PushDown(fits));
    EXPECT_EQ(f.lower.Only(), Cat({kDst, kPort, {0x08, 0x00}, kIp}));

    f.lower.m_refuse = true;
    MssgBuf* refused = Make(Cat({{0x00, 0x01, 0x08, 0x00}, kIp}));
    EXPECT_TRUE(f.mac.PushDown(refused));
    EXPECT_EQ(refused->m_free, 1);
    EXPECT_STREQ(refused->m_releaser, "MAC-Layer");
}

// VRRP's virtual-MAC lookup: remembers the VLAN it was asked for and answers
// the group's address (00-00-5E-00-01-VRID) for the VLANs that have one.
struct VirtualMacs {
    void Lookup(uint16_t vid, uint8_t* mac) {
        asked.push_back(vid);
        if (vid == 20 || vid == 5) {
            const uint8_t group[6] = {0x00, 0x00, 0x5E, 0x00, 0x01, 0x07};
            std::memcpy(mac, group, 6);
        }
    }
    std::vector<uint16_t> asked;
};

Bytes Vrrp(uint16_t word) {
    Bytes ip = kIp;
    ip[9] = 112;
    return Cat({{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0x08, 0x00}, ip});
}

TEST(MacLayer, VrrpLeavesFromTheVirtualMacOrNotAtAll) {
    const Bytes kVirtual = {0x00, 0x00, 0x5E, 0x00, 0x01, 0x07};
    Bytes ip = Vrrp(0x0014);
    ip.erase(ip.begin(), ip.begin() + 4);

    Fixture f;
    // No callback yet: dropped.
    EXPECT_TRUE(f.mac.PushDown(Make(Vrrp(0x0014))));
    EXPECT_TRUE(f.lower.m_taken.empty());

    VirtualMacs macs;
    f.mac.SetVirtualMacCallback(MakeCallback(&macs, &VirtualMacs::Lookup));
    MssgBuf* advert = Make(Vrrp(0x0014));
    std::memcpy(advert->m_next_hop_mac, kDst.data(), 6);
    EXPECT_TRUE(f.mac.PushDown(advert));
    EXPECT_EQ(f.lower.Only(), Cat({kDst, kVirtual, {0x81, 0x00, 0x00, 0x14, 0x08, 0x00}, ip}));

    // No group on VLAN 1: the callback leaves the address zero and it is dropped.
    MssgBuf* lost = Make(Vrrp(0x0001));
    EXPECT_TRUE(f.mac.PushDown(lost));
    EXPECT_EQ(lost->m_free, 1);
    EXPECT_EQ(f.lower.m_taken.size(), 1u);
    EXPECT_EQ(macs.asked, (std::vector<uint16_t>{20, 1}));

    // Other IPv4 packets never ask.
    EXPECT_TRUE(f.mac.PushDown(Make(Cat({{0x00, 0x14, 0x08, 0x00}, kIp}))));
    EXPECT_EQ(macs.asked.size(), 2u);

    // In mode 0 the lookup is by "vid", the frame untagged.
    Fixture mode0(kMode0Vid5);
    mode0.mac.SetVirtualMacCallback(MakeCallback(&macs, &VirtualMacs::Lookup));
    MssgBuf* untagged = Make(Vrrp(0x0005));
    std::memcpy(untagged->m_next_hop_mac, kDst.data(), 6);
    EXPECT_TRUE(mode0.mac.PushDown(untagged));
    EXPECT_EQ(mode0.lower.Only(), Cat({kDst, kVirtual, {0x08, 0x00}, ip}));
    EXPECT_EQ(macs.asked.back(), 5u);
}

TEST(MacLayer, ReloadResetsThenLoadsAndKeepsThePortMac) {
    Layer mac;
    const uint8_t kZero[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(mac.PortMac(), kZero, 6));
    EXPECT_EQ(mac.Params().GetInt("mode"), 1);
    EXPECT_EQ(mac.Params().GetInt("vid"), 1);

    Options options;
    ASSERT_TRUE(options.Parse("[VLAN]\nmode = 0\nvid = 5\n", false));
    EXPECT_TRUE(mac.Reload(options.FindGroup("VLAN"), kPortMac));
    EXPECT_EQ(mac.Params().GetInt("mode"), 0);
    EXPECT_EQ(mac.Params().GetInt("vid"), 5);
    EXPECT_EQ(0, std::memcmp(mac.PortMac(), kPortMac, 6));

    // A group without the keys, then none at all: the defaults come back.
    Options partial;
    ASSERT_TRUE(partial.Parse("[VLAN]\nvid = 9\n", false));
    EXPECT_TRUE(mac.Reload(partial.FindGroup("VLAN"), kPortMac));
    EXPECT_EQ(mac.Params().GetInt("mode"), 1);
    EXPECT_EQ(mac.Params().GetInt("vid"), 9);
    EXPECT_TRUE(mac.Reload(nullptr, kPortMac));
    EXPECT_EQ(mac.Params().GetInt("vid"), 1);
}

std::string RunMac(Layer* mac, std::vector<const char*> words) {
    Morvane::Testing::RecordingWritable out;
    EXPECT_EQ(Layer::Command(mac, &out, static_cast<int>(words.size()), words.data()), 0);
    return out.Take();
}

TEST(MacLayer, ConsoleTranscript) {
    Fixture f;
    ASSERT_TRUE(f.mac.PushUp(Make(Cat({kDst, kSrc, {0x81, 0x00, 0x00, 0x14, 0x08, 0x00}, kIp}))));

    EXPECT_EQ(RunMac(&f.mac, {"mac"}), "USAGE: mac {stats|params}\r\n");
    EXPECT_EQ(RunMac(&f.mac, {"mac", "table"}), "USAGE: mac {stats|params}\r\n");
    EXPECT_EQ(RunMac(&f.mac, {"mac", "stats"}),
              "rx_norm = 0\nrx_vlan = 1\ntx_norm = 0\ntx_vlan = 0\n"
              "curr_timestamp = 4294967280\n");
    EXPECT_EQ(RunMac(&f.mac, {"mac", "params"}), "mode = 1\nvid = 1\n");
    EXPECT_EQ(RunMac(&f.mac, {"mac", "params", "set", "vid", "20"}), "vid = 20\n");
    EXPECT_EQ(RunMac(&f.mac, {"mac", "params", "show", "vid"}), "vid = 20\n");
    EXPECT_EQ(RunMac(&f.mac, {"mac", "stats", "reset"}),
              "rx_norm = 0\nrx_vlan = 0\ntx_norm = 0\ntx_vlan = 0\ncurr_timestamp = 0\n");
}

}  // namespace

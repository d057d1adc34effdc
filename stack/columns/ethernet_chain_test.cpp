// The Ethernet column end to end, built as the stack builds it: a test driver
// below the "eth0" device shim, a recording sink above MUX-IP.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/lan/device_shim.h"
#include "stack/columns/ethernet_column.h"

namespace {

using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;

using Morvane::Testing::Outstanding;

// The same address as kPort, here as the plain array that Reload takes; the two must stay equal or
// the expected frames no longer match.
const uint8_t kPortMac[6] = {0x00, 0x0A, 0x35, 0x01, 0x02, 0x03};
const Bytes kPort = {0x00, 0x0A, 0x35, 0x01, 0x02, 0x03};
const Bytes kPeer = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
const Bytes kPeer2 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x32};

// IPv4/UDP headers with their checksums worked out by hand, 4 payload bytes.
const Bytes kIpUp1 = {0x45, 0x00, 0x00, 0x18, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x5F, 0x79,
                      192,  168,  77,   9,    192,  168,  77,   1,    0xDE, 0xAD, 0xBE, 0xEF};
// The total length 0x0018 is 20 header bytes plus 4 of payload. Bytes 10 and 11 hold the header
// checksum, so a changed address, TOS or identification needs a new one.
const Bytes kIpUp20 = {0x45, 0x00, 0x00, 0x18, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x66, 0xA3,
                       10,   20,   0,    9,    10,   20,   0,    1,    0xDE, 0xAD, 0xBE, 0xEF};
// Swapped addresses leave the sum alone, and an identification one higher than in kIpUp1 lowers
// the checksum by one, from 0x5F79 to 0x5F78.
const Bytes kIpDown1 = {0x45, 0x00, 0x00, 0x18, 0x00, 0x02, 0x00, 0x00, 0x40, 0x11, 0x5F, 0x78,
                        192,  168,  77,   1,    192,  168,  77,   9,    0xDE, 0xAD, 0xBE, 0xEF};
// TOS 0xA0: precedence 5.
const Bytes kIpDown20 = {0x45, 0xA0, 0x00, 0x18, 0x00, 0x03, 0x00, 0x00, 0x40, 0x11, 0x66, 0x01,
                         10,   20,   0,    1,    10,   20,   0,    9,    0xDE, 0xAD, 0xBE, 0xEF};
const Bytes kIpToUnknown = {0x45, 0x00, 0x00, 0x18, 0x00, 0x04, 0x00, 0x00, 0x40, 0x11, 0x5F, 0x4D,
                            192,  168,  77,   1,    192,  168,  77,   50,   0xDE, 0xAD, 0xBE, 0xEF};

// Moves frames between the test and the shim as a packet driver would.
class TestDriver : public Morvane::Devices::Driver {
  public:
    // Only counts the call. Frames stay queued in the shim until a test pulls them, which lets it
    // look at them in one go.
    void EnableTx() override { ++m_kicks; }

    // The buffer comes from the driver base and goes back to it through ReceiveFrame, so there is
    // nothing to free here afterwards. A true result means the frame was taken in, not that it
    // reached the sink.
    bool Receive(const Bytes& frame) {
        uint8_t* data = AllocRxBuffer(static_cast<uint32_t>(frame.size()), 4, 0);
        if (data == nullptr) return false;
        std::copy(frame.begin(), frame.end(), data);
        return ReceiveFrame(data, static_cast<uint32_t>(frame.size()));
    }
    // Every frame the shim has to send, each buffer given back.
    std::vector<Bytes> PullAll() {
        std::vector<Bytes> frames;
        uint32_t length = 0;
        // A null pointer marks the empty queue and ends the loop. The bytes are copied before the
        // buffer is given back, since the pointer must not be used after that.
        while (uint8_t* data = PullTxFrame(nullptr, &length)) {
            frames.emplace_back(data, data + length);
            FreeRxBuffer(data);
        }
        return frames;
    }
    int m_kicks = 0;
};

// Copies the bytes, then releases the buffer, as a layer that answers true has taken it over.
class Sink : public Protocol {
  public:
    Sink() : Protocol("sink") {}
    bool PushUp(MssgBuf* buffer) override {
        m_got.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        MssgBuf::Release(buffer, "sink");
        return true;
    }
    std::vector<Bytes> m_got;
};

// A stack packet (VLAN word, EtherType, IPv4) with its next hop, as the
// router hands it to MUX-IP.
MssgBuf* Packet(uint16_t vlan_word, const Bytes& ip, IpAddr next_hop) {
    // The VLAN word goes in high byte first: 0x0014 gives 00 14 08 00 in front of the IPv4 header.
    const Bytes prefix = {static_cast<uint8_t>(vlan_word >> 8), static_cast<uint8_t>(vlan_word),
                          0x08, 0x00};
    MssgBuf* buffer = Morvane::Testing::BufferOf(Cat({prefix, ip}), 64, "chain-test");
    // The next hop travels beside the packet, not in it, and is the address that ARP resolves.
    if (buffer != nullptr) buffer->m_next_hop = next_hop;
    return buffer;
}

// Under mode 1 these tests see VLAN 1 untagged and VLAN 20 tagged. Mode 0 carries the VLAN named
// by "vid" alone, without a tag.
constexpr const char kTagged[] = "[ARP]\nquery = 1\nreply = 1\n[VLAN]\nmode = 1\n";
constexpr const char kModeZero[] = "[ARP]\nquery = 1\nreply = 1\n[VLAN]\nmode = 0\nvid = 20\n";

// A fixed time, so the MAC layer's timestamp statistic can be compared exactly.
uint32_t Clock() { return 4242; }

class EthernetChain : public ::testing::Test {
  protected:
    void Build(const char* options_text) {
        m_vlans.SetAddress(1, IpAddr(0xC0A84D01u));
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        m_vlans.SetAddress(20, IpAddr(0x0A140001u));
        m_vlans.SetNetmask(20, IpAddr(0xFFFF0000u));
        m_column.SetManager(&m_timers);
        m_column.m_mac.SetClock(&Clock);
        ASSERT_TRUE(m_options.Parse(options_text, false));
        ASSERT_TRUE(m_column.Reload(&m_options, kPortMac));
        m_column.Bottom()->SetLower(&m_shim);
        m_shim.SetUpper(m_column.Bottom());
        m_driver.SetInterface(&m_shim);
        m_shim.SetDriver(&m_driver);
        m_column.Top()->SetUpper(&m_sink);
        // Taken last, when setup has made its own allocations. A test that ends with the same
        // count has shown that each buffer it used came back.
        m_free = Outstanding();
    }
    void TearDown() override {
        // The driver is declared after the shim and so destroyed before it; unlinking both sides
        // first leaves neither with a pointer to a dead object.
        m_shim.SetDriver(nullptr);
        m_driver.SetInterface(nullptr);
    }
    bool Down(uint16_t vlan_word, const Bytes& ip, IpAddr next_hop) {
        MssgBuf* buffer = Packet(vlan_word, ip, next_hop);
        if (buffer == nullptr) return false;
        // On true the column has taken the buffer. On false it still belongs to the caller, who
        // must release it.
        if (m_column.Top()->PushDown(buffer)) return true;
        MssgBuf::Release(buffer, "chain-test");
        return false;
    }

    // The addressing and the timer manager are declared before the column that points to them, so
    // they outlive it.
    Morvane::Config::VLANInterface m_vlans;
    Morvane::Testing::TestTimerManager m_timers;
    Options m_options;
    Morvane::Column::Ethernet m_column{&m_vlans, "eth0"};
    Morvane::DeviceShim m_shim{"eth0", 64, 512};
    TestDriver m_driver;
    Sink m_sink;
    uint32_t m_free = 0;
};

TEST_F(EthernetChain, FramesGoUpUntaggedAndTaggedInTheStackForm) {
    Build(kTagged);
    // Untagged, padded to the 60-byte minimum: the padding is trimmed.
    const Bytes untagged = Cat({kPort, kPeer, {0x08, 0x00}, kIpUp1, Bytes(22, 0)});
    // Two addresses of 6 bytes, the EtherType's 2, the packet's 24 and 22 of padding. The sink
    // later sees 4 + 24 bytes, with none of the padding.
    ASSERT_EQ(untagged.size(), 60u);
    EXPECT_TRUE(m_driver.Receive(untagged));
    // Tagged VLAN 20, PCP 3.
    EXPECT_TRUE(
        m_driver.Receive(Cat({kPort, kPeer, {0x81, 0x00, 0x60, 0x14, 0x08, 0x00}, kIpUp20})));

    ASSERT_EQ(m_sink.m_got.size(), 2u);
    // The untagged frame gets the VLAN word 0x0001. The tagged one keeps its own: PCP 3 shifted
    // left by 13 is 0x6000, and VLAN 20 adds 0x14.
    EXPECT_EQ(m_sink.m_got[0], Cat({{0x00, 0x01, 0x08, 0x00}, kIpUp1}));
    EXPECT_EQ(m_sink.m_got[1], Cat({{0x60, 0x14, 0x08, 0x00}, kIpUp20}));
    EXPECT_EQ(m_shim.Stats().GetUInt("rx_count"), 2u);
    EXPECT_EQ(m_column.m_mac.Stats().GetUInt("curr_timestamp"), 4242u);
    EXPECT_EQ(Outstanding(), m_free);
}

TEST_F(EthernetChain, PacketsLeaveTheDriverAsWholeFramesWithPrecedenceAsPcp) {
    Build(kTagged);
    // With the next hops already in the cache, both packets leave at once and no ARP request mixes
    // with the frames pulled below.
    m_column.m_arp.Update(1, IpAddr(0xC0A84D09u), kPeer.data());
    m_column.m_arp.Update(20, IpAddr(0x0A140009u), kPeer.data());

    ASSERT_TRUE(Down(0x0001, kIpDown1, IpAddr(0xC0A84D09u)));
    // The VLAN word has no priority bits set, so the PCP in the frame can only come from the
    // packet: the top three bits of TOS 0xA0 are 5.
    ASSERT_TRUE(Down(0x0014, kIpDown20, IpAddr(0x0A140009u)));
    EXPECT_GE(m_driver.m_kicks, 2);

    const std::vector<Bytes> frames = m_driver.PullAll();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Cat({kPeer, kPort, {0x08, 0x00}, kIpDown1}));
    // Precedence 5 -> PCP 5: TCI 0xA014.
    EXPECT_EQ(frames[1], Cat({kPeer, kPort, {0x81, 0x00, 0xA0, 0x14, 0x08, 0x00}, kIpDown20}));
    EXPECT_EQ(Outstanding(), m_free);
}

TEST_F(EthernetChain, ModeZeroCarriesTheOneVidUntagged) {
    Build(kModeZero);
    // VLAN 1 gets a cache entry too. Without it, its packet below could be missing merely because
    // the address was unresolved.
    m_column.m_arp.Update(1, IpAddr(0xC0A84D09u), kPeer.data());
    m_column.m_arp.Update(20, IpAddr(0x0A140009u), kPeer.data());

    // Untagged frames belong to "vid"; a tagged frame is not the LAN's.
    EXPECT_TRUE(m_driver.Receive(Cat({kPort, kPeer, {0x08, 0x00}, kIpUp20})));
    // The call succeeds although the frame is dropped on the way up; the single entry in the sink
    // shows the drop.
    EXPECT_TRUE(
        m_driver.Receive(Cat({kPort, kPeer, {0x81, 0x00, 0x00, 0x14, 0x08, 0x00}, kIpUp20})));
    ASSERT_EQ(m_sink.m_got.size(), 1u);
    EXPECT_EQ(m_sink.m_got[0], Cat({{0x00, 0x14, 0x08, 0x00}, kIpUp20}));

    // Down, VLAN 20 leaves untagged whatever its precedence; VLAN 1 is not sent.
    ASSERT_TRUE(Down(0x0014, kIpDown20, IpAddr(0x0A140009u)));
    // Here too true only means that the buffer was taken. The frame count shows it was not sent,
    // and the closing count that it was released.
    ASSERT_TRUE(Down(0x0001, kIpDown1, IpAddr(0xC0A84D09u)));
    const std::vector<Bytes> frames = m_driver.PullAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kPeer, kPort, {0x08, 0x00}, kIpDown20}));
    EXPECT_EQ(Outstanding(), m_free);
}

// Who-has 192.168.77.50, tell 192.168.77.1, broadcast (RFC 826).
const Bytes kRequest = Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                            kPort,
                            {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01},
                            kPort,
                            {192, 168, 77, 1},
                            {0, 0, 0, 0, 0, 0},
                            {192, 168, 77, 50}});

TEST_F(EthernetChain, ArpRequestThenReplyFlushesTheQueuedPacket) {
    Build(kTagged);
    ASSERT_TRUE(Down(0x0001, kIpToUnknown, IpAddr(0xC0A84D32u)));
    // Only the request comes out; the packet itself waits in the ARP layer for an answer.
    std::vector<Bytes> frames = m_driver.PullAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], kRequest);

    // 192.168.77.50 is at kPeer2.
    const Bytes reply = Cat({kPort,
                             kPeer2,
                             {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02},
                             kPeer2,
                             {192, 168, 77, 50},
                             kPort,
                             {192, 168, 77, 1},
                             Bytes(18, 0)});
    // The ARP message takes 28 bytes after the 14-byte Ethernet header, and 18 zeros bring the
    // frame to 60.
    EXPECT_TRUE(m_driver.Receive(reply));
    frames = m_driver.PullAll();
    // The reply alone sets the waiting packet free, with no further push from above, and it goes
    // to the address just learned.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Cat({kPeer2, kPort, {0x08, 0x00}, kIpToUnknown}));
    // MUX-MAC hands ARP frames to the ARP layer, so nothing of the exchange reaches the layer
    // above MUX-IP.
    EXPECT_TRUE(m_sink.m_got.empty());
    EXPECT_EQ(Outstanding(), m_free);
}

TEST_F(EthernetChain, WithoutAReplyTheQueuedPacketIsDroppedAfterThreeTicks) {
    Build(kTagged);
    ASSERT_TRUE(Down(0x0001, kIpToUnknown, IpAddr(0xC0A84D32u)));
    ASSERT_EQ(m_driver.PullAll(), std::vector<Bytes>{kRequest});
    // PullAll has already given back the request's buffer, so the one extra buffer is the waiting
    // packet.
    const uint32_t waiting = m_free + 1;

    // The ticks are called directly, not through m_timers. The packet survives two of them and is
    // released on the third.
    m_column.m_arp.OnTimeout(1000);
    m_column.m_arp.OnTimeout(2000);
    EXPECT_EQ(Outstanding(), waiting);
    m_column.m_arp.OnTimeout(3000);
    EXPECT_EQ(Outstanding(), m_free);
    // No second request in those ticks, and nothing sent later.
    EXPECT_TRUE(m_driver.PullAll().empty());
}

TEST_F(EthernetChain, ArpRequestsForTheOwnAddressAreAnsweredOutOfThePort) {
    Build(kTagged);
    // Who-has 192.168.77.1, tell 192.168.77.9; the answer goes back to the asker.
    EXPECT_TRUE(m_driver.Receive(Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                      kPeer,
                                      {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01},
                                      kPeer,
                                      {192, 168, 77, 9},
                                      {0, 0, 0, 0, 0, 0},
                                      {192, 168, 77, 1}})));
    const std::vector<Bytes> frames = m_driver.PullAll();
    ASSERT_EQ(frames.size(), 1u);
    // The answer goes to the asker's own address, not to broadcast. The operation changes from 1
    // to 2, sender and target swap places with the port's address filled in, and the 42 bytes
    // leave the column without padding.
    EXPECT_EQ(frames[0], Cat({kPeer,
                              kPort,
                              {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02},
                              kPort,
                              {192, 168, 77, 1},
                              kPeer,
                              {192, 168, 77, 9}}));
    EXPECT_TRUE(m_sink.m_got.empty());
    EXPECT_EQ(Outstanding(), m_free);
}

}  // namespace

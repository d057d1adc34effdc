/*
 * Drives the VRRP layer through a real router, ARP and MAC layer and checks the exact frames and
 * hook calls that come out. Hand-built advertisements go in at the router layer and whatever
 * leaves the MAC layer lands in a recording wire, which shares one event list with the hooks, so a
 * test can assert their relative order. Time moves by calling the tick directly, except in the
 * test that uses the timer manager with a manual clock. Initialisation has to precede a reload,
 * and groups leave Initialize only once the satellite side is up. After each test the number of
 * outstanding buffers must be what it was before.
 */
#include "net/vrrp/vrrp_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_control/hub_control_messages.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/ipv4/ipv4_header.h"
#include "net/lan/mac_layer.h"
#include "net/router/router_layer.h"

namespace {

using Morvane::Config::VLANInterface;
using Morvane::Config::VLANList;
using Morvane::Testing::Bytes;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TraceCapture;
using Morvane::VRRP::Group;
using Morvane::VRRP::Layer;

// The ARP and MAC layers are started with this address. It shows up as the Ethernet source of ARP
// frames, while advertisements leave with the group's virtual MAC.
const uint8_t kPortMac[6] = {0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
const uint8_t kHostMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The virtual addresses differ from the remote's own ones, so groups configured with them are not
// address owners. Tests that need an owner configure the remote's own address as vrrp_addr.
constexpr IpAddr kOwn1(0xC0A84D01u);      // 192.168.77.1, the remote on VLAN 1
constexpr IpAddr kVirtual1(0xC0A84DFEu);  // 192.168.77.254
constexpr IpAddr kOwn5(0x0A050001u);      // 10.5.0.1 on VLAN 5
constexpr IpAddr kVirtual5(0x0A0500FEu);  // 10.5.0.254

// Router id 7 (version 2) on VLAN 1 and router id 9 (version 3) on VLAN 5,
// both priority 100 with a 1000 ms interval.
const char kTwoGroups[] =
    "[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 1\nvrrp_addr = 192.168.77.254\nvrrp_priority = 100\n"
    "[VRRP_5]\nvrrp_id = 9\nvrrp_enabled = 1\nvrrp_addr = 10.5.0.254\nvrrp_priority = 100\n"
    "vrrp_version = 3\n";

// The independent Internet checksum of the tests (RFC 1071).
uint16_t Checksum(const Bytes& bytes, size_t from, size_t count, uint32_t sum = 0) {
    // Reads big-endian 16-bit words. For an odd count the last byte becomes the high half of a
    // word whose low half is zero, as with the 11-byte version 3 case below.
    for (size_t i = 0; i < count; i += 2) {
        uint32_t word = static_cast<uint32_t>(bytes[from + i]) << 8;
        if (i + 1 < count) word |= bytes[from + i + 1];
        sum += word;
    }
    while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
    // The complement of the folded sum is the value to store, provided the checksum field was zero
    // while summing. The sum argument lets a caller add a pseudo header first.
    return static_cast<uint16_t>(~sum);
}

void Put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// A received advertisement in the stack form, checksums made here.
struct Advert {
    // The defaults together form an advertisement that router id 7 of kTwoGroups accepts, so a
    // test changes just the fields it is about.
    uint16_t vid = 1;
    IpAddr source = IpAddr(0xC0A84D02u);  // 192.168.77.2
    uint8_t router_id = 7;
    uint8_t priority = 100;
    uint8_t version = 2;
    uint16_t interval = 1;  // seconds (v2) or centiseconds (v3)
    IpAddr address = kVirtual1;
    IpAddr destination = IpAddr(0xE0000012u);
    uint8_t ttl = 255;
    uint8_t type = 1;
    uint8_t count = 1;
    // Added to the correct VRRP checksum; any small non-zero value makes it wrong while the rest
    // of the packet stays valid.
    int checksum_delta = 0;
    int cut = 0;  // VRRP bytes left out of the datagram

    // Lays out the VLAN word at 0, the EtherType at 2, the IPv4 header at 4 and the VRRP part at
    // 24. Both checksums are computed last over their region, so fields must be written before
    // them.
    Bytes Make() const {
        // A full version 2 message is 8 header bytes, one 4-byte address and 8 authentication
        // bytes, 20 in all; version 3 has no authentication and ends at 12. The IP total length
        // below follows the cut, so a shortened packet is consistent in itself.
        const size_t vrrp_length = (version == 2 ? 20 : 12) - cut;
        // Zero filling matters: the checksum fields must read as zero while they are summed, and
        // the version 2 authentication fields stay zero.
        Bytes b(4 + 20 + vrrp_length, 0);
        Put16(b, 0, vid);
        Put16(b, 2, 0x0800);
        // Version 4 and a header of 5 words, that is 20 bytes without options, which is why the
        // VRRP part starts at 4 + 20.
        b[4] = 0x45;
        Put16(b, 6, static_cast<uint16_t>(20 + vrrp_length));
        Put16(b, 10, 0x4000);
        b[12] = ttl;
        // 112 is the IP protocol number of VRRP; the same number goes into the version 3 pseudo
        // header below.
        b[13] = 112;
        for (int i = 0; i < 4; ++i) {
            b[16 + i] = source.m_bytes[i];
            b[20 + i] = destination.m_bytes[i];
        }
        // Covers the 20 header bytes at index 4; its own field at index 14 is still zero here.
        Put16(b, 14, Checksum(b, 4, 20));
        const size_t v = 24;
        b[v] = static_cast<uint8_t>(version << 4 | type);
        b[v + 1] = router_id;
        b[v + 2] = priority;
        b[v + 3] = count;
        // Version 2 has the authentication type at offset 4 and a one-byte interval at 5; version
        // 3 uses both bytes for the interval, so 200 centiseconds become 00 C8.
        if (version == 2)
            b[v + 5] = static_cast<uint8_t>(interval);
        else
            Put16(b, v + 4, interval);
        // The bound keeps a cut packet from being written past its end: 8 VRRP bytes get no
        // address byte, 11 get three, and 12 or more get all four.
        for (int i = 0; i < 4 && 8 + i < static_cast<int>(vrrp_length); ++i)
            b[v + 8 + i] = address.m_bytes[i];
        // Version 3 also sums source, destination, protocol and VRRP length, added here as 16-bit
        // words; for version 2 the extra sum stays 0.
        uint32_t pseudo = 0;
        if (version == 3) {
            pseudo = (source.ToU32() >> 16) + (source.ToU32() & 0xFFFF) +
                     (destination.ToU32() >> 16) + (destination.ToU32() & 0xFFFF) + 112 +
                     static_cast<uint32_t>(vrrp_length);
        }
        // Below 8 bytes there would be no checksum field to write to.
        if (vrrp_length >= 8)
            Put16(b, v + 6,
                  static_cast<uint16_t>(Checksum(b, v, vrrp_length, pseudo) + checksum_delta));
        return b;
    }
};

MssgBuf* Make(const Bytes& bytes) { return Morvane::Testing::BufferOf(bytes, 128); }

// Below the MAC layer: keeps each frame's bytes and the order of events.
class Wire : public Protocol {
  public:
    explicit Wire(std::vector<std::string>* events) : Protocol("wire"), m_events(events) {}
    // Copies the frame before releasing the buffer, and returns true because the buffer now
    // belongs to the wire and the caller must not release it again.
    bool PushDown(MssgBuf* buffer) override {
        m_frames.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        const Bytes& f = m_frames.back();
        // The EtherType behind an 802.1Q tag or the plain one.
        const size_t type = f.size() > 13 && f[12] == 0x81 && f[13] == 0x00 ? 16 : 12;
        // The EtherType sits at index 12, or at 16 behind a VLAN tag; 08 06 there marks ARP.
        // Whatever else arrives is logged as an advertisement.
        const bool arp = f.size() > type + 1 && f[type] == 0x08 && f[type + 1] == 0x06;
        // The IP header starts 2 bytes after the EtherType, VRRP 20 bytes later and the priority
        // is its third byte: 2 + 20 + 2 = 24. Untagged that is frame byte 36, tagged byte 40.
        m_events->push_back(arp ? "arp" : Morvane::Testing::Format("advert %u", f[type + 24]));
        MssgBuf::Release(buffer, "wire");
        return true;
    }
    // Swapping empties the list, so a call returns just the frames since the previous one.
    std::vector<Bytes> Take() {
        std::vector<Bytes> frames;
        frames.swap(m_frames);
        return frames;
    }
    std::vector<Bytes> m_frames;
    std::vector<std::string>* m_events;
};

// Global because the registrar is a plain function pointer whose context is the layer, not the
// fixture. It outlives a test, so the fixture's constructor clears it.
std::vector<std::string> g_registered;

bool RecordRegistration(void* context, const char* path, CommandHandler handler, const char* help,
                        uint32_t access, bool debug_only) {
    // The last number is 1 when the handler is the layer's command function and a context came
    // with it, so one string comparison covers the whole registration.
    g_registered.push_back(
        Morvane::Testing::Format("%s \"%s\" %08X %d %d", path, help, access, debug_only ? 1 : 0,
                                 context != nullptr && handler == &Layer::Command));
    return true;
}

// The VRRP layer over a real router layer, ARP layer and MAC layer, a wire
// below them and every hook recorded in one event list.
class VrrpTest : public ::testing::Test {
  protected:
    VrrpTest()
        : m_router(nullptr, &m_vlans, "eth0"),
          m_arp(&m_vlans),
          m_wire(&m_events),
          m_vrrp(&m_vlans, &m_vlan_list) {
        // The layer compares a group's vrrp_addr with these addresses to tell an owner from a
        // non-owner, and uses them as the source of its advertisements.
        m_vlans.SetAddress(1, kOwn1);
        m_vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        m_vlans.SetAddress(5, kOwn5);
        m_vlans.SetNetmask(5, IpAddr(0xFFFF0000u));
        // VLAN 1 gets its group in the tests without being added; further VLANs need an entry here
        // as well as a section in the options.
        m_vlan_list.Add(5);
        // No core in this chain: the source check has no routes to look at.
        m_router.Params().SetInt(Morvane::Router::Layer::kVerifySource, 0);
        m_router.SetActive(true);
        // Received advertisements go from the router layer to the VRRP layer. In the other
        // direction the chain is VRRP, router, ARP, MAC and wire, with gratuitous ARPs entering
        // below the ARP layer.
        m_router.SetVrrp(&m_vrrp);
        m_router.SetLower(&m_arp);
        m_arp.SetLower(&m_mac);
        m_arp.SetTimerManager(&m_timers);
        m_arp.Start(nullptr, kPortMac);
        m_mac.Reload(nullptr, kPortMac);
        m_mac.SetLower(&m_wire);
        m_vrrp.SetLower(&m_router);
        m_vrrp.SetTimerManager(&m_timers);
        // Five hooks feed the same event list as the wire. They are set before the first reload so
        // that nothing a reload triggers is missed.
        m_vrrp.SetVirtualMacHook(MakeCallback(this, &VrrpTest::OnMac));
        m_vrrp.SetLanPortHook(MakeCallback(this, &VrrpTest::OnLanPort));
        m_vrrp.SetAddressAddHook(MakeCallback(this, &VrrpTest::OnAdd));
        m_vrrp.SetAddressRemoveHook(MakeCallback(this, &VrrpTest::OnRemove));
        m_vrrp.SetGroupsHook(MakeCallback(this, &VrrpTest::OnGroups));
        m_vrrp.SetCommandRegistrar(&RecordRegistration);
        // A reload without this call is refused, as the test with the bare layer shows.
        m_vrrp.Init(&m_arp, &m_mac, &m_third);
        g_registered.clear();
    }

    // Taken after the constructor has built the stack, so buffers it may hold do not count against
    // the test.
    void SetUp() override { m_outstanding = Outstanding(); }
    // Runs before the fixture's members are destroyed, so a buffer still held by a layer counts as
    // kept instead of being hidden by a destructor.
    void TearDown() override { EXPECT_EQ(Outstanding(), m_outstanding) << "a buffer was kept"; }

    void OnMac(const uint8_t* mac, bool on) {
        // The last byte of the virtual MAC is the router id (00:00:5e:00:01:07 for 7), which tells
        // the groups apart in the log.
        m_events.push_back(Morvane::Testing::Format("mac %02x %s", mac[5], on ? "on" : "off"));
    }
    // The hook carries nothing that names the group, so a "port" entry is attributed by the
    // entries around it.
    void OnLanPort(bool*) { m_events.push_back("port"); }
    void OnAdd(uint16_t vid, IpAddr address) {
        m_events.push_back(Morvane::Testing::Format("add %u %s", vid, address.ToString().c_str()));
    }
    void OnRemove(uint16_t vid, IpAddr address) {
        m_events.push_back(
            Morvane::Testing::Format("remove %u %s", vid, address.ToString().c_str()));
    }
    void OnGroups(bool any) { m_events.push_back(any ? "groups yes" : "groups no"); }

    bool Reload(const std::string& text) {
        Options options;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The Options object lives only for this call.
        EXPECT_TRUE(options.Parse(text.c_str(), false));
        return m_vrrp.Reload(&options);
    }
    // Reloads, brings the satellite side up and forgets what that caused.
    void Start(const std::string& text) {
        // A failure here returns from Start alone; the test body carries on and fails in its own
        // checks.
        ASSERT_TRUE(Reload(text));
        m_vrrp.SetSatInterface(true);
        // An owner becomes Master as soon as the satellite side is up, so its first frames are
        // thrown away here. Tests that want them call Reload and SetSatInterface themselves.
        Clear();
    }
    void Clear() {
        m_events.clear();
        m_wire.Take();
    }
    std::vector<std::string> Events() {
        std::vector<std::string> events;
        events.swap(m_events);
        return events;
    }
    void Tick(int n = 1) {
        // Calls the timeout directly, so it works even when the timer is stopped; one call stands
        // for one 100 ms tick.
        for (int i = 0; i < n; ++i) m_vrrp.OnTimeout(0);
    }
    // Up from the router layer, as the IP MUX hands it; the caller's release.
    void Receive(const Advert& advert) {
        MssgBuf* buffer = Make(advert.Make());
        ASSERT_NE(buffer, nullptr);
        // True means the router layer took the buffer; on false it is still ours and has to be
        // released once.
        if (!m_router.PushUp(buffer)) MssgBuf::Release(buffer, "mux");
    }
    // The next IPv4 identification the layer takes.
    static void NextIdentificationIs(uint16_t id) {
        // Draws identifications until id - 1 has been handed out. For 0x1234 it stops after
        // 0x1233, so the next packet carries 0x1234 and its bytes and header checksum can be
        // written out in advance.
        while (IpNextIdentification() != static_cast<uint16_t>(id - 1)) {
        }
    }
    uint32_t Stat(const char* name) { return m_vrrp.Stats().GetUInt(name); }
    static uint32_t Stat(Group* group, const char* name) { return group->m_stats.GetUInt(name); }
    Group* Id(uint32_t id) { return m_vrrp.FindById(id); }

    uint32_t m_outstanding = 0;
    // Must be declared before m_wire, which is constructed with its address.
    std::vector<std::string> m_events;
    TestTimerManager m_timers;
    VLANInterface m_vlans;
    VLANList m_vlan_list;
    Morvane::Router::Layer m_router;
    Morvane::ARP::Layer m_arp;
    Morvane::MAC::Layer m_mac;
    Wire m_wire;
    Protocol m_third{"int0"};
    // Declared last and therefore destroyed first: its destructor takes its registrations back
    // from the ARP and MAC layers, which must still exist then.
    Layer m_vrrp;
};

using Strings = std::vector<std::string>;

// RFC 3768 and 5798 advertisements and the RFC 826 gratuitous ARP, written
// out by hand with their checksums, as they leave the MAC layer when both
// Backups take over after 36 ticks (3 x 1000 + 609 ms of skew, rounded).
TEST_F(VrrpTest, BackupsTakeOverAfterTheMasterDownTimeAndAnnounceThemselves) {
    Start(kTwoGroups);
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    EXPECT_EQ(Id(9)->m_state, Group::kBackup);
    // (256 - 100) x 1000 / 256 is 609.375, cut to 609. Together with 3 x 1000 that is 3609 ms, and
    // (3609 + 50) / 100 gives the 36 ticks.
    EXPECT_EQ(m_vrrp.Skew(Id(7)), 609u);
    EXPECT_EQ(m_vrrp.MasterDownInterval(Id(7)), 3609u);
    EXPECT_EQ(Id(7)->m_master_down_countdown, 36u);

    // One tick short of the limit nothing may be on the wire yet.
    Tick(35);
    EXPECT_TRUE(m_wire.m_frames.empty());
    // Set just before the tick that sends: router id 7 takes 0x1234 and router id 9 takes 0x1235,
    // which also fixes the order in which the groups are served.
    NextIdentificationIs(0x1234);
    Tick();
    EXPECT_EQ(Id(7)->m_state, Group::kMaster);
    EXPECT_EQ(Id(9)->m_state, Group::kMaster);
    std::vector<Bytes> frames = m_wire.Take();
    ASSERT_EQ(frames.size(), 4u);
    // The VRRP part reads version 2 and type 1 (21), router id 7, priority 100 (64), one address,
    // no authentication, 1 second, checksum and address. Its words sum to 193AF, folded 93B0,
    // whose complement is 6C4F.
    const Bytes v2 = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x12, 0x00, 0x00, 0x5E, 0x00, 0x01, 0x07,
                      0x08, 0x00,                                                              //
                      0x45, 0x00, 0x00, 0x28, 0x12, 0x34, 0x40, 0x00, 0xFF, 0x70, 0x7B, 0x75,  //
                      0xC0, 0xA8, 0x4D, 0x01, 0xE0, 0x00, 0x00, 0x12,                          //
                      0x21, 0x07, 0x64, 0x01, 0x00, 0x01, 0x6C, 0x4F, 0xC0, 0xA8, 0x4D, 0xFE,  //
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The Ethernet source is the port's MAC, but the ARP sender is the virtual MAC, which is what
    // hosts put in their tables. Sender and target address are both the virtual address.
    const Bytes arp7 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0xAA,
                        0xBB, 0xCC, 0x08, 0x06,                                      //
                        0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,              //
                        0x00, 0x00, 0x5E, 0x00, 0x01, 0x07, 0xC0, 0xA8, 0x4D, 0xFE,  //
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0xA8, 0x4D, 0xFE};
    // VLAN 5 leaves with an 802.1Q tag. The interval is 100 centiseconds (00 64), and the checksum
    // 74F9 includes the pseudo header with protocol 112 and length 12.
    const Bytes v3 = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x12, 0x00, 0x00, 0x5E, 0x00, 0x01, 0x09,  //
                      0x81, 0x00, 0x00, 0x05, 0x08, 0x00,                                      //
                      0x45, 0x00, 0x00, 0x20, 0x12, 0x35, 0x40, 0x00, 0xFF, 0x70, 0x7F, 0x20,  //
                      0x0A, 0x05, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x12,                          //
                      0x31, 0x09, 0x64, 0x01, 0x00, 0x64, 0x74, 0xF9, 0x0A, 0x05, 0x00, 0xFE};
    const Bytes arp9 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC,  //
                        0x81, 0x00, 0x00, 0x05, 0x08, 0x06,                                      //
                        0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,                          //
                        0x00, 0x00, 0x5E, 0x00, 0x01, 0x09, 0x0A, 0x05, 0x00, 0xFE,              //
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x05, 0x00, 0xFE};
    EXPECT_EQ(frames[0], v2);
    EXPECT_EQ(frames[1], arp7);
    EXPECT_EQ(frames[2], v3);
    EXPECT_EQ(frames[3], arp9);
    EXPECT_EQ(Stat(Id(7), "master_down_timeout_cnt"), 1u);
    EXPECT_EQ(Stat(Id(7), "send_advertisement_cnt"), 1u);
    EXPECT_EQ(Stat(Id(7), "send_gratuitous_arp_cnt"), 1u);
    // The advertisement countdown was reloaded on entering Master: (1000 + 50) / 100 = 10.
    EXPECT_EQ(Stat(Id(7), "advertisement_tmr_ticks"), 10u);

    // Then one advertisement every 10 ticks.
    Tick(9);
    EXPECT_TRUE(m_wire.m_frames.empty());
    Tick();
    EXPECT_EQ(m_wire.Take().size(), 2u);
    // Just the second advertisement counts as a timeout; the first one came from the master-down
    // countdown.
    EXPECT_EQ(Stat(Id(7), "advertisement_timeout_cnt"), 1u);
}

// Entering Master: advertisement, gratuitous ARP, then the hooks in order;
// the address is added only for an owner or with the accept flag.
TEST_F(VrrpTest, TransitionsCallTheHooksInOrder) {
    // kTwoGroups ends inside the VRRP_5 section, so the appended accept flag applies to router id
    // 9 alone. That is why just VLAN 5 gets an "add" event below.
    Start(std::string(kTwoGroups) + "vrrp_accept_enabled = 1\n");
    Tick(36);
    EXPECT_EQ(Events(), (Strings{"advert 100", "arp", "mac 07 on", "port", "advert 100", "arp",
                                 "mac 09 on", "port", "add 5 10.5.0.254"}));

    // A higher priority sends the Master back: its priority-0 advertisement
    // first, then the hooks.
    Advert higher;
    higher.priority = 200;
    Receive(higher);
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    // The advertisement must precede "mac 07 off". The address is removed although it was never
    // added, so the receiver of the hook has to cope with that.
    EXPECT_EQ(Events(), (Strings{"advert 0", "mac 07 off", "port", "remove 1 192.168.77.254"}));
    EXPECT_EQ(Stat(Id(7), "rcvd_adver_priority_high_cnt"), 1u);
    // The first entry into Backup was the start, the second is this step back.
    EXPECT_EQ(Stat(Id(7), "goto_state_backup_cnt"), 2u);

    // Leaving the network: every group to Initialize, a priority-0
    // advertisement for the Master only, every virtual address removed.
    m_vrrp.SetSatInterface(false);
    // Router id 7 is in Backup here and leaves without a packet; router id 9 is Master and resigns
    // with priority 0 first.
    EXPECT_EQ(Events(), (Strings{"mac 07 off", "port", "remove 1 192.168.77.254", "advert 0",
                                 "mac 09 off", "port", "remove 5 10.5.0.254"}));
    EXPECT_EQ(Id(7)->m_state, Group::kInitialize);
    EXPECT_EQ(Id(9)->m_state, Group::kInitialize);
    EXPECT_FALSE(m_vrrp.IsActive());
    // The timer is stopped, yet these direct ticks still reach the layer; groups in Initialize
    // must not react to them.
    Tick(100);
    EXPECT_TRUE(Events().empty());
}

TEST_F(VrrpTest, TheOwnerRunsAt255AndANonOwnerCannot) {
    TraceCapture trace;
    // Router id 7 asks for 255 without owning .254, while router id 9 asks for 100 and does own
    // 10.5.0.1. Both configured priorities get replaced.
    Start(
        "[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 1\nvrrp_addr = 192.168.77.254\nvrrp_priority = "
        "255\n"
        "[VRRP_5]\nvrrp_id = 9\nvrrp_enabled = 1\nvrrp_addr = 10.5.0.1\nvrrp_priority = 100\n"
        "vrrp_version = 3\n");
    EXPECT_TRUE(trace.Has(0,
                          "VRRP_ID: 7 Configured priority: 255 is invalid because remote is not "
                          "address owner. Setting it to 100\n"));
    EXPECT_TRUE(trace.Has(
        0, "VRRP_ID: 9 Configured priority: 100 Setting priority to 255 because address owner\n"));
    EXPECT_EQ(Id(7)->RunningPriority(), 100u);
    EXPECT_EQ(Id(9)->RunningPriority(), 255u);
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    EXPECT_EQ(Id(9)->m_state, Group::kMaster);

    // An owner at 255 takes over at once and always adds its address.
    m_vrrp.SetSatInterface(false);
    Clear();
    NextIdentificationIs(0x1234);
    m_vrrp.SetSatInterface(true);
    // The non-owner passes through the Backup hooks first. The owner skips Backup, sends, and adds
    // its address although the accept flag is not set.
    EXPECT_EQ(Events(), (Strings{"mac 07 off", "port", "remove 1 192.168.77.254", "advert 255",
                                 "arp", "mac 09 on", "port", "add 5 10.5.0.1"}));
}

TEST_F(VrrpTest, AnOwnersAdvertisementCarries255) {
    // Plain Reload, since Start would discard the frames an owner sends when the satellite side
    // comes up.
    Reload(
        "[VRRP_5]\nvrrp_id = 9\nvrrp_enabled = 1\nvrrp_addr = 10.5.0.1\nvrrp_priority = 100\n"
        "vrrp_version = 3\n");
    NextIdentificationIs(0x1234);
    m_vrrp.SetSatInterface(true);
    std::vector<Bytes> frames = m_wire.Take();
    ASSERT_EQ(frames.size(), 2u);
    // The priority byte is FF. The IP header checksum is 7F21, one more than in the takeover test,
    // because the identification is 1234 and not 1235.
    const Bytes v3 = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x12, 0x00, 0x00, 0x5E, 0x00, 0x01, 0x09,  //
                      0x81, 0x00, 0x00, 0x05, 0x08, 0x00,                                      //
                      0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00, 0xFF, 0x70, 0x7F, 0x21,  //
                      0x0A, 0x05, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x12,                          //
                      0x31, 0x09, 0xFF, 0x01, 0x00, 0x64, 0xDA, 0xF5, 0x0A, 0x05, 0x00, 0x01};
    EXPECT_EQ(frames[0], v3);
}

// The interval field: whole seconds (version 2) or centiseconds in 12 bits
// (version 3) of the configured interval's low 16 bits, at least 1.
TEST_F(VrrpTest, TheAdvertisedIntervalIsTheConfiguredOneInTheVersionsUnit) {
    struct Case {
        const char* keys;
        uint8_t high;
        uint8_t low;
    };
    // Worked cases: 3999 ms is cut to 3 seconds; 66536 loses its high bits, leaving 1000 ms or 1
    // second; 65535 ms is 6553 centiseconds, hex 1999, of which 12 bits leave 999.
    const Case cases[] = {
        {"vrrp_adver_interval = 3000\n", 0x00, 0x03},
        {"vrrp_adver_interval = 3999\n", 0x00, 0x03},
        {"vrrp_adver_interval = 66536\n", 0x00, 0x01},  // 1000 in the low 16 bits
        {"vrrp_version = 3\nvrrp_adver_interval = 250\n", 0x00, 0x19},
        {"vrrp_version = 3\nvrrp_adver_interval = 65535\n", 0x09, 0x99},  // 6553, 12 bits
        {"vrrp_version = 3\nvrrp_adver_interval = 65636\n", 0x00, 0x0A},  // 100 in 16 bits
    };
    for (const Case& c : cases) {
        // The keys are appended inside the VRRP_1 section, and the address is the remote's own, so
        // this group is an owner.
        Start(std::string("[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 1\nvrrp_addr = 192.168.77.1\n") +
              c.keys);
        // Start has already thrown the first advertisement away. Going down and up again yields a
        // new one, and the clear between drops the resignation sent on the way down.
        m_vrrp.SetSatInterface(false);
        Clear();
        m_vrrp.SetSatInterface(true);  // the owner: Master at once
        const std::vector<Bytes> frames = m_wire.Take();
        ASSERT_FALSE(frames.empty()) << c.keys;
        ASSERT_GE(frames[0].size(), 40u) << c.keys;
        // VLAN 1 is untagged, so the interval field is at 14 + 20 + 4 = 38. The first frame is the
        // advertisement, as the gratuitous ARP follows it.
        EXPECT_EQ(frames[0][38], c.high) << c.keys;
        EXPECT_EQ(frames[0][39], c.low) << c.keys;
    }
}

// A Master that resigns (priority 0) lets a Backup at 254, whose skew is 7 ms
// (0 ticks), take over at the next tick.
TEST_F(VrrpTest, APriorityZeroAdvertisementHandsOverAtTheNextTick) {
    Start(
        "[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 1\nvrrp_addr = 192.168.77.254\nvrrp_priority = "
        "254\n");
    // (256 - 254) x 1000 / 256 is 7.8, cut to 7 ms, and (7 + 50) / 100 is 0 ticks.
    EXPECT_EQ(m_vrrp.Skew(Id(7)), 7u);
    Advert resign;
    resign.priority = 0;
    Receive(resign);
    EXPECT_EQ(Stat(Id(7), "rcvd_adver_priority_zero_cnt"), 1u);
    // The countdown is held at 1 at least. The takeover therefore happens in the next tick and not
    // inside the receive call, where the state is still Backup.
    EXPECT_EQ(Id(7)->m_master_down_countdown, 1u);
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    Tick();
    EXPECT_EQ(Id(7)->m_state, Group::kMaster);

    // As Master, a priority-0 advertisement is answered at once.
    Clear();
    Receive(resign);
    // The answer carries the group's own priority and restarts the advertisement countdown at its
    // full 10 ticks.
    EXPECT_EQ(Events(), (Strings{"advert 254"}));
    EXPECT_EQ(Id(7)->m_adver_countdown, 10u);
}

TEST_F(VrrpTest, EqualPrioritiesCompareTheAddresses) {
    Start(kTwoGroups);
    Advert equal;
    equal.source = IpAddr(0xC0A84D09u);  // 192.168.77.9, above the remote's .1
    Tick(20);
    Receive(equal);
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    // The 20 ticks had brought the countdown down to 16. The larger sender address counts as the
    // rightful Master and restarts it at 36.
    EXPECT_EQ(Id(7)->m_master_down_countdown, 36u);

    equal.source = IpAddr(0xC0A84C09u);  // 192.168.76.9, below
    Receive(equal);
    EXPECT_EQ(Id(7)->m_state, Group::kMaster);
    EXPECT_EQ(Stat(Id(7), "rcvd_adver_priority_equal_cnt"), 2u);

    // A Master steps back only for the larger address.
    Receive(equal);
    EXPECT_EQ(Id(7)->m_state, Group::kMaster);
    equal.source = IpAddr(0xC0A84D09u);
    Receive(equal);
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
}

TEST_F(VrrpTest, WithoutPreemptionABackupKeepsALowerMaster) {
    Start(
        "[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 1\nvrrp_addr = 192.168.77.254\n"
        "vrrp_premption_enabled = 0\n"
        "[VRRP_5]\nvrrp_id = 9\nvrrp_enabled = 1\nvrrp_addr = 10.5.0.254\nvrrp_version = 3\n");
    Advert lower;
    lower.priority = 50;
    // 150 ticks in total, far more than the 36 of one countdown; the group stays Backup because
    // each message arrives after 30 and restarts it.
    for (int i = 0; i < 5; ++i) {
        Tick(30);
        Receive(lower);
        EXPECT_EQ(Id(7)->m_master_down_countdown, 36u);
    }
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    EXPECT_EQ(Stat(Id(7), "rcvd_adver_priority_low_cnt"), 5u);

    // With preemption (router id 9) the lower Master is ignored.
    Advert lower9;
    // Router id 9 was already Master when this arrives, since no advertisement had restarted its
    // countdown. The lower priority is counted and changes nothing.
    lower9.vid = 5;
    lower9.router_id = 9;
    lower9.version = 3;
    lower9.interval = 100;
    lower9.address = kVirtual5;
    lower9.source = IpAddr(0x0A050002u);
    lower9.priority = 50;
    Receive(lower9);
    EXPECT_EQ(Id(9)->m_state, Group::kMaster);  // its countdown ran out at tick 36
    EXPECT_EQ(Stat(Id(9), "rcvd_adver_priority_low_cnt"), 1u);
}

// The learned interval sets the master-down time: 200 centiseconds is
// 2000 ms, so 3 x 2000 + 1218 ms of skew, 72 ticks.
TEST_F(VrrpTest, AHigherVersion3MasterTeachesItsInterval) {
    Start(kTwoGroups);
    Advert higher;
    higher.vid = 5;
    higher.router_id = 9;
    higher.version = 3;
    higher.interval = 200;
    higher.address = kVirtual5;
    higher.source = IpAddr(0x0A050002u);
    higher.priority = 200;
    Receive(higher);
    // Centiseconds on the wire, milliseconds in the group. The configured interval is 1000 ms, so
    // a difference is learned in version 3, whereas version 2 refuses the packet, as the next test
    // shows.
    EXPECT_EQ(Id(9)->m_learned_interval, 2000u);
    EXPECT_EQ(Id(9)->m_master_down_countdown, 72u);
    EXPECT_EQ(Stat(Id(9), "rcvd_adver_priority_high_cnt"), 1u);
}

// Each check in its order; a failed one counts and nothing else happens.
TEST_F(VrrpTest, ReceivedAdvertisementsAreCheckedInOrder) {
    Start(kTwoGroups);
    struct Case {
        const char* what;
        Advert advert;
        const char* counter;  // a layer counter, or the group's with "7:"
    };
    // Each case starts from the acceptable default and changes what its description names, so the
    // expected counter points at one check.
    auto with = [](auto change) {
        Advert a;
        change(a);
        return a;
    };
    const Case cases[] = {
        {"TTL 254", with([](Advert& a) { a.ttl = 254; }), "adver_ttl_mismatch"},
        {"unknown router id", with([](Advert& a) { a.router_id = 8; }), "vrrp_router_id_mismatch"},
        {"router id 9 on VLAN 1", with([](Advert& a) { a.router_id = 9; }),
         "vrrp_adver_vid_mismatch"},
        {"version 3 to a version-2 group", with([](Advert& a) { a.version = 3; }),
         "vrrp_version_mismatch"},
        {"a wrong checksum", with([](Advert& a) { a.checksum_delta = 1; }), "vrrp_checksum_failed"},
        {"type 2", with([](Advert& a) { a.type = 2; }), "vrrp_type_mismatch"},
        {"two addresses", with([](Advert& a) { a.count = 2; }), "vrrp_addr_cnt_nok"},
        {"another address", with([](Advert& a) { a.address = IpAddr(0xC0A84DFDu); }),
         "vrrp_addr_mismatch"},
        {"a 2 s interval", with([](Advert& a) { a.interval = 2; }),
         "7:rcvd_adver_interval_mismatch"},
        // The version-2 checksum covers what there is: too short a VRRP
        // part is refused before any of it is read.
        {"8 VRRP bytes", with([](Advert& a) { a.cut = 12; }), "vrrp_checksum_failed"},
        {"12 VRRP bytes, version 2", with([](Advert& a) { a.cut = 8; }), "vrrp_checksum_failed"},
        {"11 bytes, version 3", with([](Advert& a) {
             a.vid = 5;
             a.router_id = 9;
             a.version = 3;
             // Leaves 11 bytes, one short of the smallest version 3 message with an address. The
             // other fields match router id 9, so the length is what gets it refused.
             a.cut = 1;
         }),
         "vrrp_checksum_failed"},
    };
    for (const Case& c : cases) {
        // No tick passes between here and the comparison below, so a changed countdown would mean
        // the refused packet had restarted it.
        const uint32_t countdown = Id(7)->m_master_down_countdown;
        Receive(c.advert);
        for (int i = 0; i < Layer::kStatCount; ++i) {
            const std::string name = m_vrrp.Stats().GetName(i);
            // The one named counter must be 1 and the others 0, which shows that checking stops at
            // the first failure. A name with "7:" matches no layer counter, so there all of them
            // must be 0.
            EXPECT_EQ(m_vrrp.Stats().GetUInt(i), name == c.counter ? 1u : 0u) << c.what << name;
        }
        const bool group_counter = std::string(c.counter) == "7:rcvd_adver_interval_mismatch";
        EXPECT_EQ(Stat(Id(7), "rcvd_adver_interval_mismatch"), group_counter ? 1u : 0u) << c.what;
        EXPECT_EQ(Stat(Id(7), "rcvd_adver_priority_equal_cnt"), 0u) << c.what;
        EXPECT_EQ(Id(7)->m_master_down_countdown, countdown) << c.what;
        // Both sets are cleared so that the next case can expect exactly 1 again.
        m_vrrp.Stats().Reset();
        Id(7)->m_stats.Reset();
    }

    // The destination is checked first of all, before the router layer
    // would have sent it elsewhere: handed over directly.
    Advert elsewhere;
    elsewhere.destination = IpAddr(0xE0000013u);
    MssgBuf* buffer = Make(elsewhere.Make());
    // The layer returns false for whatever it is handed, so the release stays with the caller even
    // when the packet was refused.
    EXPECT_FALSE(m_vrrp.PushDown(buffer));
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(Stat("adver_mcast_addr_mismatch"), 1u);

    // A group in Initialize, or a router id disabled, takes nothing.
    Advert good;
    m_vrrp.SetSatInterface(false);
    Receive(good);
    EXPECT_EQ(Stat("vrrp_adver_state_nok"), 1u);
    m_vrrp.SetSatInterface(true);
    // The group was just restarted and is in Backup again, so this refusal comes from the setting
    // and not from the state; both use the same counter.
    m_vrrp.Settings().SetEnabled(7, false);
    Receive(good);
    EXPECT_EQ(Stat("vrrp_adver_state_nok"), 2u);
}

TEST_F(VrrpTest, RouteTrackingLowersPrioritiesUntilTheMessagesStop) {
    Start(std::string(kTwoGroups) + "[ROUTE_TRACKING]\nmsg_timeout = 50\n");
    EXPECT_EQ(m_vrrp.MsgTimeout(), 50u);
    RouterPriorityMsg msg;
    // The count comes from the message and must be limited to the array; entry 6 is the last one
    // and still has to take effect.
    msg.m_count = 9;             // more than the message holds: its 7 entries count
    msg.m_entries[0] = {0, 99};  // VLAN 0 is skipped
    msg.m_entries[1] = {1, 30};
    msg.m_entries[6] = {5, 100};
    m_vrrp.OnRouterPriority(&msg);
    // 100 - 30 leaves 70 and the group stays Backup; 100 - 100 leaves 0, and a running priority of
    // 0 stops the group.
    EXPECT_EQ(Id(7)->RunningPriority(), 70u);
    EXPECT_EQ(Id(9)->RunningPriority(), 0u);
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    EXPECT_EQ(Id(9)->m_state, Group::kInitialize);

    // After msg_timeout ticks without a message the decrements go; a group
    // that priority 0 stopped stays stopped.
    Tick(49);
    EXPECT_EQ(Id(7)->m_decrement, 30u);
    Tick();
    EXPECT_EQ(Id(7)->m_decrement, 0u);
    EXPECT_EQ(Id(9)->m_decrement, 0u);
    EXPECT_EQ(Id(9)->m_state, Group::kInitialize);

    // A message naming its VLAN starts it again.
    RouterPriorityMsg again;
    again.m_count = 1;
    again.m_entries[0] = {5, 10};
    m_vrrp.OnRouterPriority(&again);
    // A message starts the group again because the new running priority, 100 - 10, is above 0. The
    // mere expiry of the decrement had not done so.
    EXPECT_EQ(Id(9)->m_state, Group::kBackup);
    EXPECT_EQ(Id(9)->RunningPriority(), 90u);
}

TEST_F(VrrpTest, TheLanStatusOfAVlanStopsAndStartsItsGroup) {
    TraceCapture trace;
    Start(kTwoGroups);
    m_vrrp.OnLanStatus(5, false);
    EXPECT_EQ(Id(9)->m_state, Group::kInitialize);
    EXPECT_TRUE(trace.Has(0, "OnLanStatus vid = 5 status = 0\n"));
    m_vrrp.OnLanStatus(5, false);                       // unchanged: logged only
    EXPECT_EQ(Stat(Id(9), "goto_state_init_cnt"), 2u);  // the reload's and this one
    m_vrrp.OnLanStatus(7, true);                        // no group there: not even logged
    EXPECT_FALSE(trace.Has(0, "OnLanStatus vid = 7 status = 1\n"));
    m_vrrp.OnLanStatus(5, true);
    EXPECT_EQ(Id(9)->m_state, Group::kBackup);
    EXPECT_EQ(Stat(Id(9), "startup_event_cnt"), 2u);

    // Down, the group does not start with the satellite side either.
    m_vrrp.OnLanStatus(1, false);
    m_vrrp.SetSatInterface(false);
    m_vrrp.SetSatInterface(true);
    EXPECT_EQ(Id(7)->m_state, Group::kInitialize);
    EXPECT_EQ(Id(9)->m_state, Group::kBackup);
}

TEST_F(VrrpTest, TheLanStatusReportGetsTheGroups) {
    m_vlan_list.Add(6);
    m_vlan_list.Add(7);
    Start(std::string(kTwoGroups) +
          "[VRRP_7]\nvrrp_id = 12\nvrrp_enabled = 1\n"
          "vrrp_addr = 10.7.0.254\n");
    // All three count down 36 ticks and become Master. VLAN 7 then goes down, so that one entry of
    // the report shows Initialize.
    Tick(36);  // 7 and 9 Master; 12, a non-owner too
    m_vrrp.OnLanStatus(7, false);
    RmtLanStatusMsg msg;
    msg.m_count = 2;
    msg.m_entries[0].m_vlanId = 5;
    msg.m_entries[0].m_portState = 1;
    msg.m_entries[1].m_vlanId = 6;  // no group: untouched
    msg.m_entries[1].m_routerId = 3;
    m_vrrp.FillLanStatus(&msg);
    // VLAN 5 is completed in place and VLAN 6 left alone. The groups on VLANs 1 and 7 had no entry
    // and are appended in list order: 2 + 2 = 4.
    ASSERT_EQ(msg.m_count, 4u);
    EXPECT_EQ(msg.m_entries[0].m_routerId, 9u);
    EXPECT_EQ(msg.m_entries[0].m_routerPriority, 100u);
    EXPECT_EQ(msg.m_entries[0].m_routerState, 1u);
    // Filling in the router fields must keep the port state the caller had set.
    EXPECT_EQ(msg.m_entries[0].m_portState, 1u);
    EXPECT_EQ(msg.m_entries[1].m_routerId, 3u);
    EXPECT_EQ(msg.m_entries[2].m_vlanId, 1u);
    EXPECT_EQ(msg.m_entries[2].m_routerId, 7u);
    EXPECT_EQ(msg.m_entries[3].m_vlanId, 7u);
    EXPECT_EQ(msg.m_entries[3].m_routerId, 12u);
    // A stopped group reports priority 0 and not its configured one.
    EXPECT_EQ(msg.m_entries[3].m_routerPriority, 0u);  // Initialize
    EXPECT_EQ(msg.m_entries[3].m_routerState, 2u);

    // A full report takes no more entries.
    RmtLanStatusMsg full;
    full.m_count = 8;
    // VLANs 100 to 107 have no group, so the groups would all need new entries, and there is no
    // room for them.
    for (uint16_t i = 0; i < 8; ++i) full.m_entries[i].m_vlanId = static_cast<uint16_t>(100 + i);
    m_vrrp.FillLanStatus(&full);
    EXPECT_EQ(full.m_count, 8u);
}

TEST_F(VrrpTest, OnlyVlansWithAnEnabledRouterGetAGroup) {
    TraceCapture trace;
    m_vlan_list.Add(6);
    m_vlan_list.Add(8);
    // VLAN 5 has no "VRRP_5"; VLAN 6 names a router id configured disabled;
    // VLAN 8 a router id nothing configures.
    ASSERT_TRUE(
        Reload("[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 0\nvrrp_addr = 192.168.77.254\n"
               "[VRRP_6]\nvrrp_id = 11\nvrrp_enabled = 0\nvrrp_addr = 10.6.0.254\n"
               "[VRRP_8]\nvrrp_id = 12\n"));
    // The reload succeeds although no group results. The groups hook still reports it, while the
    // console command and the ARP hook stay unregistered.
    EXPECT_EQ(m_vrrp.FirstGroup(), nullptr);
    EXPECT_EQ(Events(), (Strings{"groups no"}));
    EXPECT_TRUE(g_registered.empty());
    EXPECT_FALSE(static_cast<bool>(m_arp.GetVrrpRequestHook()));

    // The first reload that makes a group registers the command, once.
    ASSERT_TRUE(Reload(kTwoGroups));
    ASSERT_TRUE(Reload(kTwoGroups));
    // Two reloads, one registration. The trailing "0 1" means not debug only, and the expected
    // handler with a context.
    EXPECT_EQ(g_registered, (Strings{"vrrp \"VRRP statistics\" EFFFFFFE 0 1"}));
    EXPECT_TRUE(static_cast<bool>(m_arp.GetVrrpRequestHook()));
    EXPECT_TRUE(static_cast<bool>(m_mac.GetVirtualMacCallback()));
    EXPECT_EQ(Id(7)->m_vlan_id, 1u);
    EXPECT_EQ(Id(9)->m_vlan_id, 5u);
    EXPECT_EQ(m_vrrp.Next(Id(9)), nullptr);
    EXPECT_EQ(Id(7)->m_state, Group::kInitialize);  // the satellite side is down
    EXPECT_FALSE(m_vrrp.IsActive());

    // Refusals: the old groups are gone all the same.
    EXPECT_FALSE(m_vrrp.Reload(nullptr));
    EXPECT_EQ(m_vrrp.FirstGroup(), nullptr);
    // A layer without Init has no ARP or MAC layer to work with, and the reload must say so
    // instead of starting.
    Layer bare(&m_vlans, &m_vlan_list);
    Options options;
    ASSERT_TRUE(options.Parse(kTwoGroups, false));
    EXPECT_FALSE(bare.Reload(&options));
    EXPECT_TRUE(trace.Has(0, "VRRP Reload Failed: interface not initialized\n"));
}

// The 100 ms tick runs while the satellite side is up and groups exist.
TEST_F(VrrpTest, TheTimerRunsOnlyInTheNetworkWithGroups) {
    ASSERT_TRUE(Reload(kTwoGroups));
    EXPECT_FALSE(m_vrrp.IsActive());
    m_vrrp.SetSatInterface(true);
    EXPECT_TRUE(m_vrrp.IsActive());
    EXPECT_EQ(m_vrrp.m_interval, 100u);
    // The satellite state survives a reload, so the new groups start straight away and need no
    // further SetSatInterface call.
    ASSERT_TRUE(Reload(kTwoGroups));  // restarted with the satellite side still up
    EXPECT_TRUE(m_vrrp.IsActive());
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    // A section that just names a router id enables nothing, so no group is left and the tick
    // stops.
    ASSERT_TRUE(Reload("[VRRP_1]\nvrrp_id = 7\n"));
    EXPECT_FALSE(m_vrrp.IsActive());
}

// Through the timer manager on the millisecond tick, across its wrap.
TEST_F(VrrpTest, TheTimerDrivesTheCountdownsAcrossTheTickWrap) {
    Morvane::ManualClock clock;
    // Has to be in place before Start, so that the timer is scheduled on this clock.
    Morvane::SetClock(&clock);
    // Unsigned subtraction gives the forward distance to FFFFFC00, whatever the current tick is.
    // From there the 32-bit counter wraps after 1024 ms, during the 11th step.
    clock.AdvanceMs(static_cast<uint32_t>(0xFFFFFC00u - GetTickMs()));
    Start(kTwoGroups);
    for (int i = 0; i < 35; ++i) {
        clock.AdvanceMs(100);
        m_timers.RunExpired();
    }
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    EXPECT_EQ(Id(7)->m_master_down_countdown, 1u);
    clock.AdvanceMs(100);
    m_timers.RunExpired();
    EXPECT_EQ(Id(7)->m_state, Group::kMaster);
    // 36 steps are 3600 ms, and 3600 - 1024 = 2576, which is below 0x1000.
    EXPECT_LT(GetTickMs(), 0x1000u);  // the tick wrapped on the way
    // The clock is a local object, so it must be taken out before the test returns.
    Morvane::SetClock(nullptr);
}

// What the layers below refuse is released and counted nowhere; a refused
// advertisement is logged.
TEST_F(VrrpTest, RefusedSendsAreReleased) {
    TraceCapture trace;
    RecordingProtocol refusing("refusing");
    refusing.m_refuse = true;
    // Two places have to refuse: advertisements go to the VRRP layer's lower layer, gratuitous
    // ARPs to whatever is below the ARP layer.
    m_vrrp.SetLower(&refusing);
    m_arp.SetLower(&refusing);
    Start("[VRRP_5]\nvrrp_id = 9\nvrrp_enabled = 1\nvrrp_addr = 10.5.0.1\nvrrp_version = 3\n");
    EXPECT_EQ(Id(9)->m_state, Group::kMaster);
    // One advertisement and one gratuitous ARP were offered. The group is Master all the same,
    // since a refused send does not undo the transition.
    EXPECT_EQ(refusing.m_offered, 2);
    EXPECT_TRUE(trace.Has(0, "VRRP : ID=9 Send Advertisement Failed\n"));
    EXPECT_FALSE(trace.Has(0, "VRRP : ID=9 Send GratuitousARP IP 10.5.0.1\n"));
    EXPECT_EQ(Stat(Id(9), "send_advertisement_cnt"), 0u);
    EXPECT_EQ(Stat(Id(9), "send_gratuitous_arp_cnt"), 0u);
    m_arp.SetLower(&m_mac);
}

// A Master deleted by a reload resigns unless its VLAN gets a group again.
TEST_F(VrrpTest, AReloadLetsADeletedMasterResignWhereNoGroupReplacesIt) {
    Start(kTwoGroups);
    Tick(36);
    Clear();
    NextIdentificationIs(0x1234);
    // VRRP goes from VLAN 1; VLAN 5 keeps it.
    ASSERT_TRUE(Reload(
        "[VRRP_5]\nvrrp_id = 9\nvrrp_enabled = 1\nvrrp_addr = 10.5.0.254\nvrrp_version = 3\n"));
    std::vector<Bytes> frames = m_wire.Take();
    ASSERT_GE(frames.size(), 1u);
    // Like the takeover frame for router id 7 but with priority 0: the sum is 6400 smaller, so the
    // checksum rises from 6C4F to D04F. The source is still the virtual MAC, though the group is
    // being deleted.
    const Bytes resign = {
        0x01, 0x00, 0x5E, 0x00, 0x00, 0x12, 0x00, 0x00, 0x5E, 0x00, 0x01, 0x07, 0x08, 0x00,  //
        0x45, 0x00, 0x00, 0x28, 0x12, 0x34, 0x40, 0x00, 0xFF, 0x70, 0x7B, 0x75,              //
        0xC0, 0xA8, 0x4D, 0x01, 0xE0, 0x00, 0x00, 0x12,                                      //
        0x21, 0x07, 0x00, 0x01, 0x00, 0x01, 0xD0, 0x4F, 0xC0, 0xA8, 0x4D, 0xFE,              //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(frames[0], resign);
    const Strings events = Events();
    // The iterators below step 4 entries in, so a shorter list has to end the test here.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(
        Strings(events.begin(), events.begin() + 4),
        (Strings{"remove 1 192.168.77.254", "remove 5 10.5.0.254", "advert 0", "mac 07 off"}));
    // VLAN 5's new group starts in Backup, with nothing sent for the old one.
    EXPECT_EQ(Strings(events.begin() + 4, events.end()),
              (Strings{"mac 09 off", "port", "remove 5 10.5.0.254", "groups yes"}));

    // A refused reload makes every Master resign.
    Tick(36);
    Clear();
    EXPECT_FALSE(m_vrrp.Reload(nullptr));
    EXPECT_EQ(Events(), (Strings{"remove 5 10.5.0.254", "advert 0", "mac 09 off"}));
}

TEST_F(VrrpTest, TheMasterAnswersArpForTheVirtualAddressAndTheBackupKeepsQuiet) {
    Start(kTwoGroups);
    // An ARP request in the stack form: VLAN word, EtherType, then the ARP body with operation 1
    // and an empty target MAC. The VLAN id is written in one byte, so it must stay below 256.
    auto request = [](uint16_t vid, IpAddr target) {
        Bytes b = {
            0x00, static_cast<uint8_t>(vid), 0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00,
            0x01};
        b.insert(b.end(), kHostMac, kHostMac + 6);
        b.insert(b.end(), {0xC0, 0xA8, 0x4D, 0x63});  // 192.168.77.99
        b.insert(b.end(), 6, 0x00);
        b.insert(b.end(), target.m_bytes, target.m_bytes + 4);
        return b;
    };
    auto send = [&](const Bytes& frame) {
        // Goes in at the ARP layer, which consults the VRRP layer through the hook registered by
        // the reload.
        MssgBuf* buffer = Make(frame);
        if (!m_arp.PushUp(buffer)) MssgBuf::Release(buffer, "mux");
    };

    // On VLAN 1 the ARP layer answers for its own address only when told to.
    m_arp.Params().SetInt(Morvane::ARP::Layer::kReply, 1);
    send(request(1, kVirtual1));  // Backup: nobody answers
    send(request(1, kOwn1));
    std::vector<Bytes> frames = m_wire.Take();
    ASSERT_EQ(frames.size(), 1u);
    // 14 Ethernet bytes and 8 of the ARP header put the sender MAC at byte 22. The remote's own
    // address is answered with the port's MAC, not a virtual one.
    EXPECT_EQ(Bytes(frames[0].begin() + 22, frames[0].begin() + 28), Bytes(kPortMac, kPortMac + 6));

    Tick(36);
    m_wire.Take();
    send(request(1, kVirtual1));
    frames = m_wire.Take();
    ASSERT_EQ(frames.size(), 1u);
    // Sent to the asking host alone, and the virtual MAC appears as ARP sender while the Ethernet
    // source remains the port's.
    const Bytes reply = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0x00, 0x00, 0xAA,
                         0xBB, 0xCC, 0x08, 0x06,                                      //
                         0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02,              //
                         0x00, 0x00, 0x5E, 0x00, 0x01, 0x07, 0xC0, 0xA8, 0x4D, 0xFE,  //
                         0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC0, 0xA8, 0x4D, 0x63};
    EXPECT_EQ(frames[0], reply);
    EXPECT_EQ(Stat(Id(7), "send_arp_response_cnt"), 1u);

    // The address of VLAN 5's group asked on VLAN 1 is not the group's.
    send(request(1, kVirtual5));
    // Both groups are Master by now, so the silence comes from the VLAN and not from the state.
    EXPECT_TRUE(m_wire.Take().empty());
}

TEST_F(VrrpTest, TheVirtualMacIsTheGroupsOfTheVlan) {
    TraceCapture trace;
    // The satellite side stays down: the MAC is available for a group in Initialize as well, as
    // the lookup goes by VLAN.
    ASSERT_TRUE(Reload(kTwoGroups));
    uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    m_vrrp.GetVirtualMac(5, mac);
    EXPECT_EQ(Bytes(mac, mac + 6), (Bytes{0x00, 0x00, 0x5E, 0x00, 0x01, 0x09}));
    uint8_t other[6] = {1, 2, 3, 4, 5, 6};
    m_vrrp.GetVirtualMac(6, other);
    // Without a group on the VLAN the caller's bytes stay as they were, so a caller has to fill
    // them in beforehand.
    EXPECT_EQ(Bytes(other, other + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(trace.Has(-1, "VRRP : Send Advertisement MACAddressCallback return failed\n"));
}

struct Console {
    explicit Console(Layer* layer) : m_layer(layer) {}
    std::string Run(std::vector<const char*> words) {
        // The command expects its own name as the first word and counts it in argc.
        words.insert(words.begin(), "vrrp");
        RecordingWritable out;
        Layer::Command(m_layer, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }
    Layer* m_layer;
};

TEST_F(VrrpTest, TheConsoleShowsAndDrivesTheGroups) {
    Start(kTwoGroups);
    Tick(36);
    // Puts router id 9 into Initialize, so the table below shows two different states.
    m_vrrp.OnLanStatus(5, false);
    Console console(&m_vrrp);
    const char kUsage[] = "Usage: <vrrp_id> params|stats|status|enable|disable";
    EXPECT_EQ(console.Run({}), kUsage);
    EXPECT_EQ(console.Run({"7"}), kUsage);
    EXPECT_EQ(console.Run({"foo"}), kUsage);
    EXPECT_EQ(console.Run({"0", "status"}), "Valid range for vrrp_id is 1 to 255\n");
    EXPECT_EQ(console.Run({"256", "status"}), "Valid range for vrrp_id is 1 to 255\n");
    // The whole word must be a number; 7 followed by a letter is rejected like an id out of range.
    EXPECT_EQ(console.Run({"7x", "status"}), "Valid range for vrrp_id is 1 to 255\n");
    EXPECT_EQ(console.Run({"8", "status"}),
              "This VRRP id options configurations does not exist \n");
    // An unknown word after a valid id, or an incomplete "params set", is ignored without a
    // message.
    EXPECT_EQ(console.Run({"7", "nothing"}), "");
    EXPECT_EQ(console.Run({"7", "params", "set"}), "");

    EXPECT_EQ(console.Run({"status"}),
              "VLAN  RtrID Address               State Running Priority\n"
              "    1     7 192.168.77.254       Master         100\n"
              "    5     9 10.5.0.254       Initialize         100\n");
    EXPECT_EQ(console.Run({"7", "params"}),
              "vrrp_enabled = 1\n"
              "vrrp_state = Master\n"
              "vrrp_mac_addr = 00:00:5e:00:01:07\n"
              "vrrp_ip_addr = 192.168.77.254\n"
              "vrrp_configured_priority = 100\n"
              "vrrp_priority_configuration_override = 100\n"
              "vrrp_route_tracking_priority_decrement = 0\n"
              "vrrp_running_priority = 100\n"
              "vlan_id = 1\n"
              "vrrp_adver_interval_ms = 1000\n"
              "vrrp_master_down_interval_ms = 3609\n"
              "vrrp_premption_enabled = 1\n"
              "vrrp_accept_enabled = 0\n");
    EXPECT_EQ(console.Run({"7", "params", "show"}), console.Run({"7", "params"}));
    EXPECT_EQ(console.Run({"9", "status"}),
              "vrrp_state               = Initialize\n"
              "sat_interface            = UP\n"
              "vlan_interface           = DOWN\n"
              "vrrp_running_priority    = 100\n");
    EXPECT_EQ(console.Run({"7", "priority_decrement", "40"}), "");
    // 100 - 40 = 60. The decrement stays through the disable and enable below and changes the
    // countdown there.
    EXPECT_EQ(Id(7)->RunningPriority(), 60u);
    EXPECT_EQ(console.Run({"7", "stats"}),
              "vrrp_state = Master\n"
              "startup_event_cnt = 1\n"
              "goto_state_init_cnt = 1\n"
              "goto_state_master_cnt = 1\n"
              "goto_state_backup_cnt = 1\n"
              "advertisement_tmr_ticks = 10\n"
              "master_down_tmr_ticks = 0\n"
              "advertisement_timeout_cnt = 0\n"
              "master_down_timeout_cnt = 1\n"
              "send_advertisement_cnt = 1\n"
              "send_gratuitous_arp_cnt = 1\n"
              "send_arp_response_cnt = 0\n"
              "rcvd_adver_priority_high_cnt = 0\n"
              "rcvd_adver_priority_low_cnt = 0\n"
              "rcvd_adver_priority_equal_cnt = 0\n"
              "rcvd_adver_priority_zero_cnt = 0\n"
              "rcvd_adver_interval_mismatch = 0\n");
    // Asking for one counter still prints the state line first.
    EXPECT_EQ(console.Run({"7", "stats", "show", "master_down_tmr_ticks"}),
              "vrrp_state = Master\nmaster_down_tmr_ticks = 0\n");
    EXPECT_EQ(console.Run({"stats", "show", "vrrp_checksum_failed"}), "vrrp_checksum_failed = 0\n");

    // Disable and enable a group; then the whole satellite side.
    EXPECT_EQ(console.Run({"7", "disable"}), "");
    EXPECT_EQ(Id(7)->m_state, Group::kInitialize);
    EXPECT_FALSE(m_vrrp.Settings().IsEnabled(7));
    EXPECT_EQ(console.Run({"7", "enable"}), "");
    EXPECT_EQ(Id(7)->m_state, Group::kBackup);
    EXPECT_TRUE(m_vrrp.Settings().IsEnabled(7));
    // At priority 60 the skew is 196 x 1000 / 256 = 765 ms, so 3765 ms round to 38 ticks, shown as
    // 3800.
    EXPECT_EQ(console.Run({"7", "stats", "show", "master_down_tmr_ticks"}),
              "vrrp_state = Backup\nmaster_down_tmr_ticks = 3800\n");
    // Without a router id the word acts on the satellite side and thus on all groups.
    EXPECT_EQ(console.Run({"disable"}), "");
    EXPECT_FALSE(m_vrrp.SatInterface());
    EXPECT_EQ(console.Run({"enable"}), "");
    EXPECT_TRUE(m_vrrp.SatInterface());
}

}  // namespace

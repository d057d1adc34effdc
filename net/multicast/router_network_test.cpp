/*
 * Pushes hand-built packets through router networks, the multicast router, the satellite filter
 * and the console command, and checks the bytes, counters, statistics and trace text that come
 * out. The fixtures place networks between a multicast router above and recording sinks below, so
 * a packet pushed up one network can be read back from the sinks of the others. Membership records
 * link the steps: a report or a direct timer setting creates them, ticks age them, and they decide
 * where later data goes. A push that returns true has consumed its buffer, while after false the
 * test still owns it and releases it. Several cases build on the settings, records and sink
 * contents left by earlier steps in the same test, so the order of steps matters.
 */
#include "net/multicast/router_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/igmp/igmp_header.h"
#include "net/ipv4/ipv4_header.h"
#include "net/multicast/igmp_console.h"
#include "net/multicast/router_multicast.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TraceCapture;
using Router::Network;

IpAddr Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // The casts come before the shifts because a uint8_t promotes to signed int, and a first byte
    // such as 239 shifted left by 24 would not fit in one. Ip(239, 1, 1, 1) gives 0xEF010101.
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

const IpAddr kHost = Ip(192, 168, 1, 20);
const IpAddr kGroup = Ip(239, 1, 1, 1);

using Sink = Morvane::Testing::RecordingProtocol;

// The returned buffer belongs to the caller until a push returns true. A test that expects false
// keeps the pointer so that it can release the buffer itself.
MssgBuf* Buffer(const Bytes& bytes) { return Morvane::Testing::BufferOf(bytes, 128); }

// An IGMP packet as a host sends it: VLAN word, EtherType, IPv4 with the
// router alert and TTL 1, then the message; both checksums filled in.
Bytes IgmpPacket(uint16_t vid, IpAddr source, IpAddr destination, const Bytes& igmp) {
    // Offsets into the packet are 4 higher than in the IPv4 header, because the VLAN word and
    // EtherType come first: total length at 6, TTL at 12, header checksum at 14, source at 16,
    // destination at 20, options at 24 and the IGMP message at 28. The tests index packets by
    // these numbers. 0x46 gives a header of 6 words, 24 bytes, which makes room for the router
    // alert.
    Bytes p = {static_cast<uint8_t>(vid >> 8),
               static_cast<uint8_t>(vid),
               0x08,
               0x00,
               0x46,
               0x00,
               0,
               0,
               0x00,
               0x01,
               0x00,
               0x00,
               0x01,
               0x02,
               0,
               0};
    // The total length covers the IPv4 header and the message but not the 4 bytes in front: a
    // message of 8 bytes gives 32, stored as 0x00 0x20.
    const uint16_t total = static_cast<uint16_t>(24 + igmp.size());
    p[6] = static_cast<uint8_t>(total >> 8);
    p[7] = static_cast<uint8_t>(total);
    for (IpAddr a : {source, destination})
        for (uint8_t byte : a.m_bytes) p.push_back(byte);
    p.insert(p.end(), {0x94, 0x04, 0x00, 0x00});
    p.insert(p.end(), igmp.begin(), igmp.end());
    // The checksum has to wait until the addresses and the option are in place, since it covers
    // all 24 header bytes.
    Ipv4SetHeaderChecksum(p.data() + 4);
    // Too short a message for a checksum stays as it is.
    string error;
    if (igmp.size() >= 8) IgmpSetChecksum(p.data() + 28, static_cast<uint32_t>(igmp.size()), error);
    return p;
}

// The 8-byte message form shared by version 1 and 2 messages and the version 2 query, which differ
// in the type byte: 0x11 query, 0x12 version 1 report, 0x16 version 2 report, 0x17 leave. The
// checksum stays zero here and is filled in by IgmpPacket.
Bytes V2(uint8_t type, IpAddr group) {
    return {type, 0, 0, 0, group.m_bytes[0], group.m_bytes[1], group.m_bytes[2], group.m_bytes[3]};
}

// One group record of a version 3 report. In these tests types 2 and 4 without sources act as
// joins, type 3 without sources as a leave, and type 1 with sources as a join.
struct Record {
    uint8_t type;
    IpAddr group;
    uint16_t sources = 0;
};

// An IGMPv3 report; each record's sources are 10.0.0.1, 10.0.0.2, ...
Bytes V3Report(std::initializer_list<Record> records) {
    // The record count is a 16-bit field at bytes 6 and 7 of the message. Just the low byte is
    // written, so a list may hold at most 255 records.
    Bytes m = {0x22, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(records.size())};
    for (const Record& r : records) {
        // A record takes 8 bytes plus 4 for each source, with no auxiliary data. One record
        // without sources therefore makes a message of 16 bytes and a datagram of 24 + 16 = 40.
        // The source count also fills just its low byte, which limits it to 255.
        m.insert(m.end(), {r.type, 0, 0, static_cast<uint8_t>(r.sources)});
        m.insert(m.end(), r.group.m_bytes, r.group.m_bytes + 4);
        for (uint16_t s = 1; s <= r.sources; ++s) m.insert(m.end(), {10, 0, 0, uint8_t(s)});
    }
    return m;
}

// A UDP datagram of 8 bytes to the group, header checksum filled in.
Bytes DataPacket(uint16_t vid, IpAddr source, IpAddr group, uint8_t ttl) {
    // The header has no options here, so the total length is fixed at 20 + 8 = 28 and the UDP
    // header starts at packet offset 24. The TTL is again at offset 12, where the tests read it
    // back.
    Bytes p = {static_cast<uint8_t>(vid >> 8),
               static_cast<uint8_t>(vid),
               0x08,
               0x00,
               0x45,
               0x00,
               0x00,
               28,
               0x00,
               0x07,
               0x00,
               0x00,
               ttl,
               0x11,
               0,
               0};
    for (IpAddr a : {source, group})
        for (uint8_t byte : a.m_bytes) p.push_back(byte);
    // UDP from port 1024 to port 5000 with length 8, meaning a header without payload. A zero UDP
    // checksum means that none was computed, which IPv4 allows.
    p.insert(p.end(), {0x04, 0x00, 0x13, 0x88, 0x00, 0x08, 0x00, 0x00});
    Ipv4SetHeaderChecksum(p.data() + 4);
    return p;
}

// The next identification the query builders take is id.
void NextIdIs(uint16_t id) {
    // Draws identifications until id - 1 has been handed out. For 0x1234 the loop stops after
    // 0x1233, so the next two packets carry 0x1234 and 0x1235. The cast makes id 0 wait for 65535
    // instead of -1, which no 16-bit value could match.
    while (IpNextIdentification() != static_cast<uint16_t>(id - 1)) {
    }
}

// One network of each use: "eth0" (an Ethernet network at 192.168.1.1 on
// VLAN 1 and 10.2.0.1 on VLAN 2) under a multicast router with "int0".
class NetworkTest : public ::testing::Test {
  protected:
    // The order of the AddNetwork calls is the order in which the router lists its networks, and
    // the console table test relies on "int0" coming before "eth0".
    NetworkTest() {
        eth_vlans.SetAddress(1, Ip(192, 168, 1, 1));
        eth_vlans.SetAddress(2, Ip(10, 2, 0, 1));
        int_vlans.SetAddress(1, Ip(10, 255, 0, 1));
        eth0.SetLower(&eth0_lower);
        int0.SetLower(&int0_lower);
        multicast.AddNetwork(&int0, "int0");
        multicast.AddNetwork(&eth0, "eth0");
    }

    bool Up(Network& network, const Bytes& packet) { return network.PushUp(Buffer(packet)); }
    // Walks the records for the exact pair of VLAN and group. The value 999999 for a missing
    // record lies far above any counter set here, so a deleted record cannot be mistaken for one
    // at 0 or below.
    int32_t Counter(const Network& network, uint16_t vid, IpAddr group) {
        const Network::GroupList& groups = network.Groups();
        for (auto* n = groups.First(); n != nullptr; n = groups.Next(n))
            if (n->m_value.m_vlan_id == vid && n->m_value.m_group == group)
                return n->m_value.m_counter;
        return 999999;  // no record
    }
    // VLANs passed in extra stay in vlan_list for later calls in the same test. VLAN 1 is read
    // without being added. The options object dies when this helper returns while the exclude
    // lists remain usable, because the network stores the ranges itself.
    void ReloadVlans(const char* text, std::initializer_list<uint16_t> extra = {}) {
        Options options;
        ASSERT_TRUE(options.Parse(text, false));
        for (uint16_t vid : extra) vlan_list.Add(vid);
        EXPECT_TRUE(eth0.ReloadVlans(&options, &vlan_list));
    }

    // The addressing is declared before the networks and so destroyed after them. They hold a
    // plain pointer to it and do not own it.
    Config::VLANInterface eth_vlans;
    Config::VLANInterface int_vlans;
    Config::VLANList vlan_list;
    Router::Multicast multicast;
    Router::EthernetNetwork int0{&int_vlans, "int0"};
    Router::EthernetNetwork eth0{&eth_vlans, "eth0"};
    Sink int0_lower{"int0-mux"};
    Sink eth0_lower{"eth0-mux"};
};

TEST_F(NetworkTest, DefaultsCountersAndExpiryLimitsOfTheThreeKinds) {
    const char* names[] = {
        "igmp_leave_ignore", "igmp_pollrate",    "igmp_timeout", "igmp_verify_checksum",
        "igmp_off",          "igmpv3_query_off", "use_ttl",      "enable_verify_down"};
    // The values run parallel to names, and both follow the order of the Param enum, because the
    // set is read by index here. A new setting has to take the same place in all three.
    const int32_t defaults[] = {0, 125, 10, 1, 0, 0, 1, 1};
    ASSERT_EQ(eth0.Params().Count(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(eth0.Params().GetName(i), names[i]);
        EXPECT_EQ(eth0.Params().GetInt(i), defaults[i]) << names[i];
    }
    ASSERT_EQ(eth0.Stats().Count(), 3u);
    EXPECT_STREQ(eth0.Stats().GetName(0), "igmp_bad_checksum_packets");
    EXPECT_STREQ(eth0.Stats().GetName(1), "ttl_expire");
    EXPECT_STREQ(eth0.Stats().GetName(2), "down_not_permit");

    Router::SatelliteNetwork sat0(&eth_vlans, "sat0", 0);
    Router::TunnelNetwork tun0(&eth_vlans, "tun0");
    EXPECT_EQ(eth0.GetKind(), Network::kEthernet);
    EXPECT_EQ(sat0.GetKind(), Network::kSatellite);
    EXPECT_EQ(tun0.GetKind(), Network::kTunnel);
    // With the default timeout of 10 the limit is -(10 + 1) = -11. The satellite network adds the
    // poll rate instead of 1 and gets -(10 + 125) = -135, so its members outlive a query by a
    // whole extra poll period.
    EXPECT_EQ(eth0.GetExpiryLimit(), -11);
    EXPECT_EQ(tun0.GetExpiryLimit(), -11);
    EXPECT_EQ(sat0.GetExpiryLimit(), -135);

    // Reload recomputes the limit; "ETH0" reads the leave setting in decimal.
    Group eth0_group("ETH0");
    eth0_group.SetValue("igmp_timeout", "20");
    // The leading zero is what tells the two readings apart: "010" is 10 when read as decimal and
    // 8 when read as octal. The name of the group, "ETH0" here and "SAT0" below, selects the
    // reading.
    eth0_group.SetValue("igmp_leave_ignore", "010");
    EXPECT_TRUE(eth0.Reload(&eth0_group));
    EXPECT_EQ(eth0.GetExpiryLimit(), -21);
    EXPECT_EQ(eth0.Params().GetInt("igmp_leave_ignore"), 10);
    Group other("SAT0");
    other.SetValue("igmp_leave_ignore", "010");
    other.SetValue("igmp_pollrate", "100");
    EXPECT_TRUE(sat0.Reload(&other));
    EXPECT_EQ(sat0.Params().GetInt("igmp_leave_ignore"), 8);  // the set's own reading, octal
    EXPECT_EQ(sat0.GetExpiryLimit(), -110);
}

// The query that goes out at the 126th tick, written from RFC 2236 and 3376:
// IPv4 header with the router alert, TTL 1, to 224.0.0.1 from the network's
// own address, then the group-specific query.
//   v2 header: 4600+0020+1234+4000+0102+0000+c0a8+0101+e000+0001+9404+0000
//     = 0x2cf04 -> 0xcf06 -> ~ 0x30f9; message 1164+0000+ef01+0101 = 0x10166
//     -> 0x0167 -> ~ 0xfe98
//   v3 header: 4600+0024+1235+4000+0102+0000+c0a8+0101+e000+0001+9404+0000
//     = 0x2cf09 -> 0xcf0b -> ~ 0x30f4; message 1164+0000+ef01+0101+027d+0000
//     = 0x103e3 -> 0x03e4 -> ~ 0xfc1b (QRV 2, QQIC 125, no sources)
const Bytes kV2Query = {0x00, 0x01, 0x08, 0x00, 0x46, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00,
                        0x01, 0x02, 0x30, 0xf9, 0xc0, 0xa8, 0x01, 0x01, 0xe0, 0x00, 0x00, 0x01,
                        0x94, 0x04, 0x00, 0x00, 0x11, 0x64, 0xfe, 0x98, 0xef, 0x01, 0x01, 0x01};
// The identification is one higher than in kV2Query, so the version 2 query must be built first.
// Swapping the two would change both identifications and with them both header checksums.
const Bytes kV3Query = {0x00, 0x01, 0x08, 0x00, 0x46, 0x00, 0x00, 0x24, 0x12, 0x35,
                        0x40, 0x00, 0x01, 0x02, 0x30, 0xf4, 0xc0, 0xa8, 0x01, 0x01,
                        0xe0, 0x00, 0x00, 0x01, 0x94, 0x04, 0x00, 0x00, 0x11, 0x64,
                        0xfc, 0x1b, 0xef, 0x01, 0x01, 0x01, 0x02, 0x7d, 0x00, 0x00};

TEST_F(NetworkTest, AReportedGroupIsQueriedAtTick126AndGoesAfterItsTimeout) {
    ASSERT_TRUE(Up(eth0, IgmpPacket(1, kHost, kGroup, V2(0x16, kGroup))));
    EXPECT_EQ(Counter(eth0, 1, kGroup), 125);
    // The report went up and was flooded to "int0" only.
    EXPECT_EQ(int0_lower.m_taken.size(), 1u);
    EXPECT_TRUE(eth0_lower.m_taken.empty());
    int0_lower.Clear();

    // These ticks take the counter from 125 to 0 without a query. Reaching 0 only makes the query
    // due; the next tick sends it and moves the counter on to -1.
    for (int tick = 1; tick <= 125; ++tick) eth0.Tick(tick);
    EXPECT_EQ(Counter(eth0, 1, kGroup), 0);
    EXPECT_TRUE(eth0_lower.m_taken.empty());

    // The identification is set right before the tick, since any packet built in between would use
    // up 0x1234 and the byte comparison would fail.
    NextIdIs(0x1234);
    eth0.Tick(126);
    ASSERT_EQ(eth0_lower.m_taken.size(), 2u);
    EXPECT_EQ(DataOf(eth0_lower.m_taken[0]), kV2Query);
    EXPECT_EQ(DataOf(eth0_lower.m_taken[1]), kV3Query);
    EXPECT_EQ(eth0_lower.m_taken[0]->m_next_hop, Ip(224, 0, 0, 1));
    // The context must point at the next hop stored in this same buffer. A pointer into another
    // buffer would dangle as soon as that one is released.
    EXPECT_EQ(eth0_lower.m_taken[0]->m_context, &eth0_lower.m_taken[0]->m_next_hop);
    EXPECT_TRUE(int0_lower.m_taken.empty());  // sent out here only
    EXPECT_EQ(Counter(eth0, 1, kGroup), -1);

    // During these ten ticks the counter goes from -1 to -11. The limit itself still counts as
    // membership, so a late report can keep the group without any gap in its data.
    for (int tick = 127; tick <= 136; ++tick) {
        eth0.Tick(tick);
        EXPECT_TRUE(eth0.IsMember(1, kGroup)) << tick;
    }
    eth0.Tick(137);  // 11 ticks after the query
    // At -12 the counter is below the limit of -11: membership has ended, but the record is still
    // in the list. The next tick removes it, so a lapsed record exists for one tick.
    EXPECT_EQ(Counter(eth0, 1, kGroup), -12);
    EXPECT_FALSE(eth0.IsMember(1, kGroup));
    eth0.Tick(138);
    EXPECT_EQ(Counter(eth0, 1, kGroup), 999999);
    EXPECT_EQ(eth0_lower.m_taken.size(), 2u);  // one query only
    EXPECT_FALSE(eth0.IsMember(2, kGroup));
}

TEST_F(NetworkTest, QueriesFollowTheSettingsAndNeedAMulticastRouter) {
    eth0.Params().SetInt("igmpv3_query_off", 1);
    // Setting the counter to 0 makes the query due at the next tick, which saves running down a
    // whole poll period.
    eth0.SetGroupTimer(1, kGroup, 0);
    eth0.Tick(1);
    ASSERT_EQ(eth0_lower.m_taken.size(), 1u);  // IGMPv2 only
    EXPECT_EQ(DataOf(eth0_lower.m_taken[0]).size(), kV2Query.size());

    // A refused query is released; the tick goes on.
    eth0_lower.Clear();
    eth0_lower.m_refuse = true;
    TraceCapture trace;
    RecordingWritable screen;
    eth0.m_trace.AddMember(3, &screen);
    eth0.Params().SetInt("igmpv3_query_off", 0);
    // The count is taken after the sink has been cleared, so the buffers of the first query are
    // already back and any difference would come from the refused queries. The group on VLAN 1 is
    // at -1 by now and sends nothing in this tick, which leaves the new group as the one source of
    // queries.
    const uint32_t free_before = MssgBuf::FreeCount();
    eth0.SetGroupTimer(2, Ip(239, 9, 9, 9), 0);
    eth0.Tick(2);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
    EXPECT_TRUE(screen.Has("IGMP Create Query:eth0  Group:239.9.9.9\n"));
    EXPECT_TRUE(screen.Has("Unable to pushdown IGMP v2 Query\n"));
    EXPECT_TRUE(screen.Has("Unable to pushdown IGMP v3 Query\n"));
    eth0_lower.m_refuse = false;

    // Without a multicast router nothing is sent; a group that is no
    // multicast address is logged.
    Router::EthernetNetwork alone(&eth_vlans, "eth9");
    // This network is not added to the router. Its counters still run, as the step from 0 to -1
    // shows, but its queries go nowhere. SetGroupTimer does not check the address, which is how a
    // unicast address can get into a record here.
    Sink lower("lower");
    alone.SetLower(&lower);
    alone.SetGroupTimer(1, kGroup, 0);
    alone.SetGroupTimer(1, Ip(10, 1, 2, 3), 0);
    alone.Tick(1);
    EXPECT_TRUE(lower.m_taken.empty());
    EXPECT_EQ(Counter(alone, 1, kGroup), -1);
    EXPECT_TRUE(trace.Has(0, "\n WRONG Mcast address query = 10.1.2.3\n")) << trace.tagged();
    // The screen is local to the test body while eth0 belongs to the fixture and lives longer, so
    // it has to leave the trace before it goes out of scope.
    eth0.m_trace.RemoveMember(&screen);
}

TEST_F(NetworkTest, ReportsQueriesAndDataAreCheckedOnTheWayUp) {
    RecordingWritable screen;
    eth0.m_trace.AddMember(4, &screen);
    const IpAddr link_local = Ip(224, 0, 0, 251);

    // 224.0.0.0/24 is not routable: the report is not recorded.
    EXPECT_TRUE(Up(eth0, IgmpPacket(1, kHost, link_local, V2(0x16, link_local))));
    EXPECT_EQ(Counter(eth0, 1, link_local), 999999);
    // A version 1 report counts as a join.
    EXPECT_TRUE(Up(eth0, IgmpPacket(2, kHost, kGroup, V2(0x12, kGroup))));
    EXPECT_EQ(Counter(eth0, 2, kGroup), 125);
    EXPECT_TRUE(screen.Has("IGMP JOIN:eth0  Group:239.1.1.1 Src:192.168.1.20\n"));
    // A general query goes up, a query for a unicast group does not.
    EXPECT_TRUE(Up(eth0, IgmpPacket(1, kHost, Ip(224, 0, 0, 1), V2(0x11, IpAddr()))));
    EXPECT_TRUE(screen.Has("IGMP QUERY:eth0  Group:0.0.0.0 Src:192.168.1.20\n"));
    EXPECT_TRUE(Up(eth0, IgmpPacket(1, kHost, Ip(224, 0, 0, 1), V2(0x11, Ip(10, 0, 0, 1)))));
    EXPECT_EQ(int0_lower.m_taken.size(), 2u);  // the v1 report and the general query
    int0_lower.Clear();

    // A bad checksum is counted, unless the check is off.
    Bytes bad = IgmpPacket(1, kHost, kGroup, V2(0x16, Ip(239, 5, 5, 5)));
    // Byte 31 is the low byte of the IGMP checksum, at 28 + 3. Flipping one bit there leaves the
    // IPv4 header checksum valid, so the message check alone decides the outcome.
    bad[31] ^= 0x01;
    EXPECT_TRUE(Up(eth0, bad));
    EXPECT_EQ(eth0.Stats().GetUInt("igmp_bad_checksum_packets"), 1u);
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 5, 5, 5)), 999999);
    eth0.Params().SetInt("igmp_verify_checksum", 0);
    EXPECT_TRUE(Up(eth0, bad));
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 5, 5, 5)), 125);
    // A message too short to parse and a total length beyond the buffer.
    EXPECT_TRUE(Up(eth0, IgmpPacket(1, kHost, kGroup, {0x16, 0, 0, 0})));
    // The checksum check has been off since the previous case, so it is the parser that turns down
    // this message of 4 bytes.
    EXPECT_TRUE(screen.Has("Unable to Parse IGMP Header: "));
    Bytes long_total = IgmpPacket(1, kHost, kGroup, V2(0x16, Ip(239, 6, 6, 6)));
    // Raises the total length from 32 to 33 while the buffer still holds 32 bytes of datagram.
    // Such a report leaves no record.
    long_total[7] += 1;
    EXPECT_TRUE(Up(eth0, long_total));
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 6, 6, 6)), 999999);
    int0_lower.Clear();

    // Data: TTL 1 (and 0) expire; otherwise the TTL steps down with the
    // header checksum.
    EXPECT_TRUE(Up(eth0, DataPacket(1, kHost, kGroup, 1)));
    EXPECT_TRUE(Up(eth0, DataPacket(1, kHost, kGroup, 0)));
    EXPECT_EQ(eth0.Stats().GetUInt("ttl_expire"), 2u);
    // Data goes down just to networks with members, so without this record the packet with TTL 64
    // would not reach the sink and its rewritten header could not be checked.
    int0.SetGroupTimer(1, kGroup, 125);
    EXPECT_TRUE(Up(eth0, DataPacket(1, kHost, kGroup, 64)));
    ASSERT_EQ(int0_lower.m_taken.size(), 1u);
    const Bytes out = DataOf(int0_lower.m_taken[0]);
    EXPECT_EQ(out[12], 63);
    // 4500+001c+0007+0000+3f11+0000+c0a8+0114+ef01+0101 = 0x235f2 -> 0x35f4 -> ~ 0xca0b
    EXPECT_EQ(out[14], 0xca);
    EXPECT_EQ(out[15], 0x0b);
    // Link-local data is never routed.
    EXPECT_TRUE(Up(eth0, DataPacket(1, kHost, link_local, 64)));
    EXPECT_EQ(int0_lower.m_taken.size(), 1u);
    // "use_ttl" off, or another kind of network, leaves the TTL alone.
    Router::SatelliteNetwork sat0(&eth_vlans, "sat0", 0);
    // The TTL step belongs to Ethernet arrival networks. On the satellite network a packet with
    // TTL 1 is passed on unchanged, where "eth0" counted the same packet as expired.
    multicast.AddNetwork(&sat0, "sat0");
    EXPECT_TRUE(Up(sat0, DataPacket(1, kHost, kGroup, 1)));
    ASSERT_EQ(int0_lower.m_taken.size(), 2u);
    EXPECT_EQ(DataOf(int0_lower.m_taken[1])[12], 1);

    // Switched off, the network takes nothing, either way.
    eth0.Params().SetInt("igmp_off", 1);
    // One buffer serves both calls, because a push that returns false leaves it with the caller.
    // It must then be released exactly once.
    MssgBuf* buffer = Buffer(DataPacket(1, kHost, kGroup, 64));
    EXPECT_FALSE(eth0.PushUp(buffer));
    EXPECT_FALSE(eth0.PushDown(buffer));
    MssgBuf::Release(buffer, "test");
    eth0.m_trace.RemoveMember(&screen);
}

TEST_F(NetworkTest, AVersion3ReportStopsAtAnExcludedRecord) {
    ReloadVlans("[ETH0_1]\nexclude = 239.2.0.0 - 239.2.255.255, 239.3.0.1\n");
    ASSERT_NE(eth0.ExcludeList(1), nullptr);
    RecordingWritable screen;
    eth0.m_trace.AddMember(3, &screen);
    const Bytes report =
        IgmpPacket(1, kHost, Ip(224, 0, 0, 22),
                   V3Report({{4, kGroup}, {2, Ip(239, 2, 0, 5)}, {4, Ip(239, 4, 4, 4)}}));
    ASSERT_TRUE(Up(eth0, report));
    // The records are handled in order. The first is taken, the second falls into the excluded
    // range and ends the walk, and so the third leaves no record although its group is allowed.
    // The report still goes up because its first record was accepted.
    EXPECT_EQ(Counter(eth0, 1, kGroup), 125);
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 2, 0, 5)), 999999);
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 4, 4, 4)), 999999);
    EXPECT_EQ(int0_lower.m_taken.size(), 1u);  // the report still goes up
    EXPECT_TRUE(screen.Has("IGMP JOINv3:eth0  Group:239.1.1.1 Src:192.168.1.20 type =0x4\n"));
    EXPECT_TRUE(screen.Has("Authorize Block! EF020005:239.2.0.5 vid: 1\n"));

    // The list is the VLAN's own: VLAN 2 takes the group.
    ASSERT_TRUE(
        Up(eth0, IgmpPacket(2, kHost, Ip(224, 0, 0, 22), V3Report({{2, Ip(239, 2, 0, 5)}}))));
    EXPECT_EQ(Counter(eth0, 2, Ip(239, 2, 0, 5)), 125);
    // Version 2 reports and excluded single addresses are refused too.
    ASSERT_TRUE(Up(eth0, IgmpPacket(1, kHost, Ip(239, 3, 0, 1), V2(0x16, Ip(239, 3, 0, 1)))));
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 3, 0, 1)), 999999);

    // A record whose group is no multicast address ends the walk; a report
    // that changed nothing is released.
    int0_lower.Clear();
    ASSERT_TRUE(Up(eth0, IgmpPacket(1, kHost, Ip(224, 0, 0, 22),
                                    V3Report({{2, Ip(10, 0, 0, 1)}, {2, Ip(239, 7, 7, 7)}}))));
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 7, 7, 7)), 999999);
    EXPECT_TRUE(int0_lower.m_taken.empty());

    // A header longer than the datagram, and records cut short.
    screen.Clear();
    // Level 0 cuts this session down to the error line, so that the whole text can be compared.
    // The level goes back to 3 for the next case.
    eth0.m_trace.AddMember(0, &screen);
    Bytes long_header = IgmpPacket(1, kHost, Ip(224, 0, 0, 22), V3Report({{2, kGroup}}));
    // A low nibble of 15 means 15 * 4 = 60 header bytes, but the datagram is 24 + 16 = 40 long.
    // The report is handed directly to HandleReportV3, and the true result means that the buffer
    // has been consumed.
    long_header[4] = 0x4F;  // 60 bytes of header in a datagram of 40
    EXPECT_TRUE(eth0.HandleReportV3(Buffer(long_header)));
    EXPECT_EQ(screen.Take(), "Invalid IP header sizes 60 > 40\n");
    eth0.m_trace.AddMember(3, &screen);
    Bytes cut = IgmpPacket(1, kHost, Ip(224, 0, 0, 22), V3Report({{2, Ip(239, 7, 7, 7)}}));
    // Byte 35 is the low byte of the record count, at 28 + 7. Changing it spoils the IGMP checksum
    // too, so the check is switched off below to let the report reach the parser.
    cut[35] = 2;  // two records announced, one present
    eth0.Params().SetInt("igmp_verify_checksum", 0);
    EXPECT_TRUE(Up(eth0, cut));
    EXPECT_TRUE(screen.Has("Unable to Parse IGMP v3 Report: ")) << screen.m_text;
    // Not even the complete first record is taken: a report that does not parse to its end changes
    // no counter.
    EXPECT_EQ(Counter(eth0, 1, Ip(239, 7, 7, 7)), 999999);
    eth0.m_trace.RemoveMember(&screen);
}

TEST_F(NetworkTest, ExcludeListsAndTheLeaveSettingComeFromTheVlanGroups) {
    TraceCapture trace;
    ReloadVlans(
        "[ETH0_2]\nexclude = 239.1.0.0-239.1.0.9,239.1.0.10\nigmp_leave_ignore = 1\n"
        "[ETH0_3]\nexclude = 239.1.1.1 239.1.1.2\n",
        {2, 3});
    ASSERT_NE(eth0.ExcludeList(2), nullptr);
    const RangeSet<IpAddr>& list = *eth0.ExcludeList(2);
    ASSERT_EQ(list.Count(), 1u);  // touching ranges merged
    EXPECT_EQ(list.First()->m_value.m_low, Ip(239, 1, 0, 0));
    EXPECT_EQ(list.First()->m_value.m_high, Ip(239, 1, 0, 10));
    // The value comes from the group of VLAN 2 but lands in the settings of the whole network,
    // because there is one leave setting per network and not one per VLAN.
    EXPECT_EQ(eth0.Params().GetInt("igmp_leave_ignore"), 1);
    EXPECT_TRUE(trace.Has(0, "Processing error:Exclude list on vlan 3\n")) << trace.tagged();
    EXPECT_EQ(eth0.ExcludeList(1), nullptr);
    EXPECT_FALSE(eth0.IsAuthorized(Ip(239, 1, 0, 3), 2));
    EXPECT_TRUE(eth0.IsAuthorized(Ip(239, 1, 0, 11), 2));

    // A reload empties the map; satellite networks keep none.
    ReloadVlans("[ETH0_4]\nexclude = 239.0.0.1\n");
    EXPECT_EQ(eth0.ExcludeList(2), nullptr);
    Router::SatelliteNetwork sat0(&eth_vlans, "sat0", 0);
    Options options;
    ASSERT_TRUE(options.Parse("[ETH0_1]\nexclude = 239.0.0.0-239.255.255.255\n", false));
    EXPECT_TRUE(sat0.ReloadVlans(&options, &vlan_list));
    EXPECT_EQ(sat0.ExcludeList(1), nullptr);
}

// One leave message and its expected effect. With the setting on, the leave neither touches the
// counter nor travels on to the other network.
struct LeaveCase {
    const char* name;
    int32_t ignore;
    bool v3;
    int32_t counter;  // afterwards, from 50
    bool goes_up;
};

TEST_F(NetworkTest, LeavesFollowTheLeaveIgnoreSetting) {
    const LeaveCase cases[] = {
        {"v2 leave", 0, false, 0, true},
        {"v2 leave ignored", 1, false, 50, false},
        {"v3 leave", 0, true, 0, true},
        {"v3 leave ignored", 1, true, 50, false},
    };
    for (const LeaveCase& c : cases) {
        // Setting, counter and sink are reset for each case, so that a counter of 50 afterwards
        // proves the leave was ignored and the sink holds nothing from the case before.
        eth0.Params().SetInt("igmp_leave_ignore", c.ignore);
        eth0.SetGroupTimer(1, kGroup, 50);
        int0_lower.Clear();
        const Bytes packet = c.v3 ? IgmpPacket(1, kHost, Ip(224, 0, 0, 22), V3Report({{3, kGroup}}))
                                  : IgmpPacket(1, kHost, Ip(224, 0, 0, 2), V2(0x17, kGroup));
        EXPECT_TRUE(Up(eth0, packet)) << c.name;
        // An accepted leave sets the counter to 0 and does not delete the record. The group stays
        // a member while it is queried, which gives other hosts on the VLAN time to report that
        // they still want it.
        EXPECT_EQ(Counter(eth0, 1, kGroup), c.counter) << c.name;
        EXPECT_EQ(int0_lower.m_taken.size(), c.goes_up ? 1u : 0u) << c.name;
    }
    // A record of type 1 with sources is a join, not a leave.
    eth0.Params().SetInt("igmp_leave_ignore", 0);
    eth0.SetGroupTimer(1, kGroup, 50);
    EXPECT_TRUE(Up(eth0, IgmpPacket(1, kHost, Ip(224, 0, 0, 22), V3Report({{1, kGroup, 2}}))));
    EXPECT_EQ(Counter(eth0, 1, kGroup), 125);
    // After a leave the query is due at the next tick.
    EXPECT_TRUE(Up(eth0, IgmpPacket(1, kHost, Ip(224, 0, 0, 2), V2(0x17, kGroup))));
    eth0.Tick(1);
    EXPECT_EQ(eth0_lower.m_taken.size(), 2u);
}

TEST_F(NetworkTest, DataGoesDownOnlyToMembersAndNeverTo239252OnTheSatellite) {
    Router::SatelliteNetwork sat0(&eth_vlans, "sat0", 0);
    Sink sat0_lower("sat0-mux");
    sat0.SetLower(&sat0_lower);
    const IpAddr reserved = Ip(239, 252, 1, 1);
    sat0.SetGroupTimer(1, reserved, 125);
    sat0.SetGroupTimer(1, Ip(239, 251, 255, 255), 125);
    eth0.SetGroupTimer(1, reserved, 125);

    // The satellite network has a member for this group, so it is the range check that stops the
    // packet. The push still returns true, because the packet was released and not handed back.
    EXPECT_TRUE(sat0.PushDown(Buffer(DataPacket(1, kHost, reserved, 64))));
    EXPECT_TRUE(sat0_lower.m_taken.empty());
    EXPECT_EQ(sat0.Stats().GetUInt("down_not_permit"), 1u);
    EXPECT_TRUE(sat0.PushDown(Buffer(DataPacket(1, kHost, Ip(239, 251, 255, 255), 64))));
    EXPECT_EQ(sat0_lower.m_taken.size(), 1u);
    // The Ethernet network sends the group to its members.
    EXPECT_TRUE(eth0.PushDown(Buffer(DataPacket(1, kHost, reserved, 64))));
    EXPECT_EQ(eth0_lower.m_taken.size(), 1u);
    EXPECT_EQ(eth0.Stats().GetUInt("down_not_permit"), 0u);
    sat0.Params().SetInt("enable_verify_down", 0);
    EXPECT_TRUE(sat0.PushDown(Buffer(DataPacket(1, kHost, reserved, 64))));
    EXPECT_EQ(sat0_lower.m_taken.size(), 2u);
    EXPECT_EQ(sat0_lower.m_taken[1]->m_next_hop, reserved);

    // No member on the packet's VLAN, a lapsed member: released.
    EXPECT_TRUE(eth0.PushDown(Buffer(DataPacket(2, kHost, reserved, 64))));
    // One below the limit of -11: the record still exists but no longer counts as membership, so
    // the data is released just as it is for a VLAN without a record.
    eth0.SetGroupTimer(1, reserved, -12);
    EXPECT_TRUE(eth0.PushDown(Buffer(DataPacket(1, kHost, reserved, 64))));
    EXPECT_EQ(eth0_lower.m_taken.size(), 1u);
    // Members, but the lower refuses: the caller keeps the packet.
    eth0.SetGroupTimer(1, reserved, 3);
    eth0_lower.m_refuse = true;
    MssgBuf* buffer = Buffer(DataPacket(1, kHost, reserved, 64));
    EXPECT_FALSE(eth0.PushDown(buffer));
    MssgBuf::Release(buffer, "test");
}

TEST_F(NetworkTest, IgmpGoesDownWithTheOwnAddressAndTunnelsSendOnlyTheirOwn) {
    const Bytes join = IgmpPacket(2, Ip(172, 16, 0, 9), Ip(239, 1, 1, 1), V2(0x16, kGroup));
    EXPECT_TRUE(eth0.PushDown(Buffer(join)));
    ASSERT_EQ(eth0_lower.m_taken.size(), 1u);
    const Bytes out = DataOf(eth0_lower.m_taken[0]);
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 20), (Bytes{10, 2, 0, 1}));
    EXPECT_TRUE(Ipv4VerifyHeaderChecksum(out.data() + 4));
    // The message must come through byte for byte. The IGMP checksum does not cover the IP
    // addresses, so a new source calls for a new IPv4 header checksum and nothing more.
    EXPECT_EQ(Bytes(out.begin() + 28, out.end()), Bytes(join.begin() + 28, join.end()));

    // An unknown type and a message that does not parse are released.
    EXPECT_TRUE(eth0.PushDown(Buffer(IgmpPacket(1, kHost, kGroup, V2(0x30, kGroup)))));
    EXPECT_TRUE(eth0.PushDown(Buffer(IgmpPacket(1, kHost, kGroup, {0x16, 0}))));
    EXPECT_EQ(eth0_lower.m_taken.size(), 1u);

    Router::TunnelNetwork tun0(&eth_vlans, "tun0");
    Sink tun0_lower("tun0-mux");
    tun0.SetLower(&tun0_lower);
    EXPECT_TRUE(tun0.PushDown(Buffer(IgmpPacket(1, kHost, kGroup, V2(0x16, kGroup)))));
    EXPECT_TRUE(tun0_lower.m_taken.empty());
    EXPECT_TRUE(tun0.PushDown(Buffer(IgmpPacket(1, IpAddr(), kGroup, V2(0x16, kGroup)))));
    EXPECT_TRUE(tun0.PushDown(Buffer(IgmpPacket(1, Ip(192, 168, 1, 1), kGroup, V2(0x16, kGroup)))));
    EXPECT_EQ(tun0_lower.m_taken.size(), 2u);
    // A tunnel network records reports but passes none up.
    multicast.AddNetwork(&tun0, "tun0");
    EXPECT_TRUE(Up(tun0, IgmpPacket(1, kHost, kGroup, V2(0x16, kGroup))));
    EXPECT_EQ(Counter(tun0, 1, kGroup), 125);
    EXPECT_TRUE(int0_lower.m_taken.empty());
}

// ---- the multicast router

// "int0", "eth0", "int1" and "sat0", each with its own address on VLAN 1.
class MulticastTest : public ::testing::Test {
  protected:
    MulticastTest() {
        for (int i = 0; i < 4; ++i) {
            // Network i owns 10.0.i.1, so the third byte of a source address, at packet offset 18,
            // tells which network sent the packet.
            vlans[i].SetAddress(1, Ip(10, 0, static_cast<uint8_t>(i), 1));
            networks[i]->SetLower(&lowers[i]);
            EXPECT_TRUE(multicast.AddNetwork(networks[i], names[i]));
        }
    }

    const char* names[4] = {"int0", "eth0", "int1", "sat0"};
    Config::VLANInterface vlans[4];
    Router::Multicast multicast;
    Router::EthernetNetwork int0{&vlans[0], "int0"};
    Router::EthernetNetwork eth0{&vlans[1], "eth0"};
    Router::EthernetNetwork int1{&vlans[2], "int1"};
    Router::SatelliteNetwork sat0{&vlans[3], "sat0", 0};
    // The same index stands for one interface in names, vlans, networks and lowers, and it is also
    // the order in which the router holds the networks. The tests depend on both.
    Network* networks[4] = {&int0, &eth0, &int1, &sat0};
    Sink lowers[4] = {Sink("l0"), Sink("l1"), Sink("l2"), Sink("l3")};
};

TEST_F(MulticastTest, AReportFloodsToEveryOtherNetworkWithItsOwnSource) {
    // A network that has already been added is refused even under a new name, as a second entry
    // would hand it every flooded packet twice.
    EXPECT_FALSE(multicast.AddNetwork(&eth0, "again"));
    EXPECT_EQ(eth0.GetMulticast(), &multicast);
    EXPECT_EQ(multicast.GetNetwork("sat0"), &sat0);
    EXPECT_EQ(multicast.GetNetwork("SAT0"), nullptr);

    MssgBuf* report = Buffer(IgmpPacket(1, kHost, kGroup, V2(0x16, kGroup)));
    ASSERT_TRUE(eth0.PushUp(report));
    EXPECT_TRUE(lowers[1].m_taken.empty());
    for (int i : {0, 2, 3}) {
        ASSERT_EQ(lowers[i].m_taken.size(), 1u) << names[i];
        EXPECT_EQ(DataOf(lowers[i].m_taken[0])[19], 1);
        EXPECT_EQ(DataOf(lowers[i].m_taken[0])[18], i);
        // Checked for the copies as well: a copied context must be pointed at the copy's own next
        // hop, or it would still refer to the original buffer.
        EXPECT_EQ(lowers[i].m_taken[0]->m_context, &lowers[i].m_taken[0]->m_next_hop);
    }
    // The first target takes the buffer itself, the others a copy.
    EXPECT_EQ(lowers[0].m_taken[0], report);
    EXPECT_STREQ(lowers[2].m_taken[0]->m_owner, "multicast");
}

TEST_F(MulticastTest, DataReachesOnlyOtherNetworksWithMembers) {
    eth0.SetGroupTimer(1, kGroup, 125);
    sat0.SetGroupTimer(1, kGroup, 125);
    // Membership is kept per VLAN, so this record must not attract the VLAN 1 packet below.
    int1.SetGroupTimer(2, kGroup, 125);  // another VLAN
    EXPECT_TRUE(eth0.PushUp(Buffer(DataPacket(1, kHost, kGroup, 64))));
    EXPECT_TRUE(lowers[0].m_taken.empty());
    EXPECT_TRUE(lowers[1].m_taken.empty());
    EXPECT_TRUE(lowers[2].m_taken.empty());
    EXPECT_EQ(lowers[3].m_taken.size(), 1u);

    // Members only on the arrival network: released.
    eth0.SetGroupTimer(1, Ip(239, 8, 8, 8), 10);
    uint32_t free_before = MssgBuf::FreeCount();
    EXPECT_TRUE(eth0.PushUp(Buffer(DataPacket(1, kHost, Ip(239, 8, 8, 8), 64))));
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
    // Nothing new was delivered: the satellite sink still holds its one packet from before, and
    // the others hold none.
    for (Sink& lower : lowers) EXPECT_LE(lower.m_taken.size(), 1u);

    // A refused copy is released, the others still delivered.
    lowers[3].m_refuse = true;
    int0.SetGroupTimer(1, kGroup, 125);
    free_before = MssgBuf::FreeCount();
    EXPECT_TRUE(eth0.PushUp(Buffer(DataPacket(1, kHost, kGroup, 64))));
    EXPECT_EQ(lowers[0].m_taken.size(), 1u);
    EXPECT_EQ(lowers[3].m_taken.size(), 1u);
    // The fall by one is the buffer in the sink of "int0". Had the copy refused by the satellite
    // sink not been released, the count would have dropped by two.
    EXPECT_EQ(MssgBuf::FreeCount(), free_before - 1);  // only int0's is held

    // A removed network gets nothing more.
    multicast.RemoveNetwork(&int0);
    EXPECT_TRUE(eth0.PushUp(Buffer(DataPacket(1, kHost, kGroup, 64))));
    EXPECT_EQ(lowers[0].m_taken.size(), 1u);
}

TEST_F(MulticastTest, AtMost32NetworksGetAPacket) {
    std::vector<std::unique_ptr<Router::EthernetNetwork>> more;
    Sink sink("many");
    for (int i = 0; i < 30; ++i) {
        more.push_back(std::make_unique<Router::EthernetNetwork>(&vlans[0], "more"));
        more.back()->SetLower(&sink);
        more.back()->SetGroupTimer(1, kGroup, 5);
        multicast.AddNetwork(more.back().get(), "more");
    }
    for (Network* n : networks) n->SetGroupTimer(1, kGroup, 5);
    // From none of them: 34 members, the first 32 in list order served.
    EXPECT_TRUE(multicast.PushDown(Buffer(DataPacket(1, kHost, kGroup, 64))));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lowers[i].m_taken.size(), 1u) << names[i];
    // The first 32 places go to the 4 networks of the fixture and then to 28 of the 30 added here.
    // The last two get nothing although they have members. PushDown names no arrival network, so
    // none is skipped.
    EXPECT_EQ(sink.m_taken.size(), 28u);
    // The networks leave the router as they go.
    more.clear();
    // Destroying the networks takes them off the router's list. Otherwise the router would keep
    // pointers to deleted objects and use them at the next packet or tick.
    EXPECT_EQ(multicast.Networks().Count(), 4u);
}

TEST_F(MulticastTest, TheFirstTickSendsGeneralQueriesToEveryNetworkThenEvery1250) {
    Morvane::Testing::TestTimerManager timers;
    EXPECT_FALSE(multicast.Start());
    multicast.SetManager(&timers);
    EXPECT_TRUE(multicast.Start());
    EXPECT_TRUE(multicast.IsActive());

    // The countdown is static and so shared by all routers in the process, which means that an
    // earlier test may have left any value in it. Setting it to 0 makes the general query due at
    // the first tick.
    Router::Multicast::SetGeneralQueryCountdownForTest(0);
    eth0.SetGroupTimer(1, kGroup, 5000);  // no group query in this test
    multicast.OnTimeout(1000);
    EXPECT_EQ(Router::Multicast::GeneralQueryCountdownForTest(), 1249u);
    EXPECT_EQ(eth0.Groups().First()->m_value.m_counter, 4999);  // the networks ticked
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(lowers[i].m_taken.size(), 2u) << names[i];
        const Bytes v2 = DataOf(lowers[i].m_taken[0]);
        const Bytes v3 = DataOf(lowers[i].m_taken[1]);
        for (const Bytes& q : {v2, v3}) {
            EXPECT_EQ(Bytes(q.begin(), q.begin() + 4), (Bytes{0x00, 0x01, 0x08, 0x00}));
            EXPECT_EQ(Bytes(q.begin() + 16, q.begin() + 24),
                      (Bytes{10, 0, static_cast<uint8_t>(i), 1, 224, 0, 0, 1}));
            EXPECT_EQ(q[28], 0x11);
            // The zero group address makes this a general query; a query for one group would carry
            // that group here.
            EXPECT_EQ(Bytes(q.begin() + 32, q.begin() + 36), (Bytes{0, 0, 0, 0}));
            EXPECT_TRUE(Ipv4VerifyHeaderChecksum(q.data() + 4));
        }
        // 4 bytes of VLAN word and EtherType, 24 of IPv4 header, then 8 bytes of version 2 message
        // or 12 of version 3 message.
        EXPECT_EQ(v2.size(), 36u);
        EXPECT_EQ(v3.size(), 40u);
        lowers[i].Clear();
    }
    // The first tick left 1249, and these 1249 ticks bring the countdown to 0 without sending. The
    // tick after them, number 1251, sends again, which gives a period of 1250 ticks.
    for (uint32_t tick = 2; tick <= 1250; ++tick) multicast.OnTimeout(tick * 1000);
    for (Sink& lower : lowers) EXPECT_TRUE(lower.m_taken.empty());
    multicast.OnTimeout(1251000);
    for (Sink& lower : lowers) EXPECT_EQ(lower.m_taken.size(), 2u);
    // Start does not restart the countdown.
    EXPECT_TRUE(multicast.Start());
    EXPECT_EQ(Router::Multicast::GeneralQueryCountdownForTest(), 1249u);
}

TEST_F(MulticastTest, ReloadNetworksReloadsEachInOrder) {
    Group group("ETH0");
    group.SetValue("igmp_timeout", "3");
    multicast.ReloadNetworks(&group);
    for (Network* n : networks) EXPECT_EQ(n->Params().GetInt("igmp_timeout"), 3);
    // -(3 + 1) = -4 here and -(3 + 125) = -128 on the satellite network, so the limit was
    // recomputed on both kinds. The group name "ETH0" does not keep the other networks from
    // reading it.
    EXPECT_EQ(eth0.GetExpiryLimit(), -4);
    EXPECT_EQ(sat0.GetExpiryLimit(), -128);

    // A router that goes first leaves its networks without one.
    Router::EthernetNetwork lone(&vlans[0], "lone");
    {
        // The inner scope destroys the router before the network. The router has to clear the
        // network's pointer as it goes, or the PushUp below would run into a dead object.
        Router::Multicast other;
        EXPECT_TRUE(other.AddNetwork(&lone, "lone"));
        EXPECT_EQ(lone.GetMulticast(), &other);
    }
    EXPECT_EQ(lone.GetMulticast(), nullptr);
    lone.SetLower(&lowers[0]);
    MssgBuf* report = Buffer(IgmpPacket(1, kHost, kGroup, V2(0x16, kGroup)));
    EXPECT_FALSE(lone.PushUp(report));  // nowhere to go up: the caller keeps it
    MssgBuf::Release(report, "test");
}

// ---- the filter, on a real core with two router layers

Router::Table* NewSlowTable() { return new Router::SlowTable(); }

TEST(MulticastFilter, PassesOnlyWhatTheSourceRouteBringsThroughTheSatelliteLayer) {
    Morvane::Testing::TestTimerManager timers;
    Router::VLANTable table(&NewSlowTable);
    table.SetManager(&timers);
    Router::Core core(&table);
    Router::Layer sat0(&core, nullptr, "sat0");
    Router::Layer eth0(&core, nullptr, "eth0");
    sat0.SetActive(true);
    eth0.SetActive(true);
    ASSERT_TRUE(core.AddRoute(1, Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), IpAddr(), &sat0, 1, 0, "S"));
    ASSERT_TRUE(
        core.AddRoute(1, Ip(192, 168, 1, 0), Ip(255, 255, 255, 0), IpAddr(), &eth0, 1, 0, "S"));
    ASSERT_TRUE(
        core.AddRoute(2, Ip(192, 168, 1, 0), Ip(255, 255, 255, 0), IpAddr(), &sat0, 1, 0, "S"));

    Router::MulticastFilter filter(&core, &sat0, "sat0");
    Sink upper("upper");
    filter.SetUpper(&upper);
    EXPECT_FALSE(filter.IsEnabled());

    struct Case {
        uint16_t vid;
        IpAddr source;
        bool enabled;
        bool passes;
    };
    const Case cases[] = {
        {1, Ip(10, 1, 2, 3), true, true},    {1, Ip(192, 168, 1, 5), true, false},
        {2, Ip(192, 168, 1, 5), true, true}, {1, Ip(172, 16, 0, 1), true, false},
        {1, IpAddr(), true, false},          {1, Ip(192, 168, 1, 5), false, true},
        {1, Ip(172, 16, 0, 1), false, true}, {1, IpAddr(), false, false},
    };
    for (const Case& c : cases) {
        filter.SetEnabled(c.enabled);
        upper.Clear();
        // The result is true for blocked packets too, because the filter releases them itself.
        // Just the sink above shows whether a packet passed.
        EXPECT_TRUE(filter.PushUp(Buffer(DataPacket(c.vid, c.source, kGroup, 5))));
        EXPECT_EQ(upper.m_taken.size(), c.passes ? 1u : 0u)
            << c.vid << " " << c.source.ToString().c_str() << " " << c.enabled;
    }
    // Refused above, or nobody above: released all the same.
    const uint32_t free_before = MssgBuf::FreeCount();
    upper.m_refuse = true;
    EXPECT_TRUE(filter.PushUp(Buffer(DataPacket(1, Ip(10, 1, 2, 3), kGroup, 5))));
    filter.SetUpper(nullptr);
    EXPECT_TRUE(filter.PushUp(Buffer(DataPacket(1, Ip(10, 1, 2, 3), kGroup, 5))));
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
}

// ---- the console

std::string Igmp(Router::Multicast* multicast, std::initializer_list<const char*> words,
                 RecordingWritable& screen) {
    // The command word comes first, as on a real command line, so the given words start at index
    // 1.
    std::vector<const char*> argv = {"igmp"};
    argv.insert(argv.end(), words.begin(), words.end());
    EXPECT_EQ(Router::IgmpCommand(multicast, &screen, static_cast<int>(argv.size()), argv.data()),
              0);
    // Taking the text also empties the screen, so the next call is compared with its own output
    // alone.
    return screen.Take();
}

TEST_F(NetworkTest, TheIgmpCommandTranscript) {
    const char kUsage[] =
        "Usage: table|params network|stats network|debug network [level|on|off]\n";
    RecordingWritable screen;
    eth0.SetGroupTimer(1, kGroup, 125);
    eth0.SetGroupTimer(2, Ip(239, 255, 10, 200), -3);
    int0.SetGroupTimer(1, Ip(224, 1, 2, 3), 7);

    EXPECT_EQ(Igmp(&multicast, {"table"}, screen),
              "VLAN Group           Interface TTL\r\n"
              "   1 224.1.2.3       int0        7\r\n"
              "   2 239.255.10.200  eth0       -3\r\n"
              "   1 239.1.1.1       eth0      125\r\n");
    EXPECT_EQ(Igmp(&multicast, {"params", "eth0"}, screen),
              "igmp_leave_ignore = 0\nigmp_pollrate = 125\nigmp_timeout = 10\n"
              "igmp_verify_checksum = 1\nigmp_off = 0\nigmpv3_query_off = 0\nuse_ttl = 1\n"
              "enable_verify_down = 1\n");
    EXPECT_EQ(Igmp(&multicast, {"params", "eth0", "set", "igmp_timeout", "30"}, screen),
              "igmp_timeout = 30\n");
    EXPECT_EQ(eth0.GetExpiryLimit(), -31);  // recomputed
    EXPECT_EQ(Igmp(&multicast, {"stats", "int0"}, screen),
              "igmp_bad_checksum_packets = 0\nttl_expire = 0\ndown_not_permit = 0\n");
    EXPECT_EQ(Igmp(&multicast, {"stats", "eth1"}, screen), "Network not found\n");
    EXPECT_EQ(Igmp(&multicast, {"params"}, screen), kUsage);
    EXPECT_EQ(Igmp(&multicast, {"nonsense"}, screen), kUsage);
    EXPECT_EQ(Igmp(&multicast, {}, screen), kUsage);
    // A negative count with a null array must end in the usage text before any word is read.
    EXPECT_EQ(Router::IgmpCommand(&multicast, &screen, -1, nullptr), 0);
    EXPECT_EQ(screen.Take(), kUsage);

    // "debug": no level word is the usage; "on" or several words give 3.
    EXPECT_EQ(Igmp(&multicast, {"debug", "eth0"}, screen), kUsage);
    EXPECT_EQ(Igmp(&multicast, {"debug", "eth9", "on"}, screen), "Network not found\n");
    EXPECT_EQ(Igmp(&multicast, {"debug", "eth0", "on"}, screen),
              "Enabling Multicast Debug output (DebugLevel:3)\n");
    EXPECT_EQ(eth0.m_trace.GetLevel(&screen), 3);
    EXPECT_EQ(Igmp(&multicast, {"debug", "eth0", "5"}, screen),
              "Enabling Multicast Debug output (DebugLevel:5)\n");
    EXPECT_EQ(eth0.m_trace.GetLevel(&screen), 5);
    // A second word after the network name makes the command ignore the number, so the level is 3
    // and not 7.
    EXPECT_EQ(Igmp(&multicast, {"debug", "eth0", "7", "x"}, screen),
              "Enabling Multicast Debug output (DebugLevel:3)\n");
    EXPECT_EQ(Igmp(&multicast, {"debug", "eth0", "loud"}, screen), kUsage);
    // The attached session sees the network's trace.
    ASSERT_TRUE(Up(eth0, IgmpPacket(1, kHost, kGroup, V2(0x16, Ip(239, 4, 3, 2)))));
    // The session is still attached from the earlier debug command, since the unknown word "loud"
    // produced the usage text and did not detach it.
    EXPECT_EQ(screen.Take(), "IGMP JOIN:eth0  Group:239.4.3.2 Src:192.168.1.20\n");
    EXPECT_EQ(Igmp(&multicast, {"debug", "eth0", "off"}, screen),
              "Quenching Network Debug output\n");
    // -1 means that the screen is no longer a member of the trace. The report that follows is
    // still processed but prints nothing.
    EXPECT_EQ(eth0.m_trace.GetLevel(&screen), -1);
    ASSERT_TRUE(Up(eth0, IgmpPacket(1, kHost, kGroup, V2(0x16, Ip(239, 4, 3, 2)))));
    EXPECT_EQ(screen.Take(), "");
}

}  // namespace

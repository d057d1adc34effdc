/*
 * Runs the shared packet-field processors over hand-written packets and compares what they read,
 * match, look up and trace with literal expected values. Byte blocks are joined into packet data,
 * Make wraps them with metadata words in a buffer, and Read pulls one predicate's value out
 * through the registry. The lookup and match tests call Extract first, because GetChild and
 * Evaluate work on the value the processor kept from it. The processors outlive each test, so
 * trace sessions are detached again, and the buffers are released by the test that made them.
 */
#include "qos/classify/mssg_processor.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Cat;

// Held in 64 bits so that it compares directly with what Read returns. It is a real value,
// 0x00000000FFFFFFFF, delivered with Extract answering true, and so differs from nullopt, where
// Extract answered false.
constexpr uint64_t kNone = 0xFFFFFFFFu;

// The stack's internal form: VLAN word 0x3064 (priority bits above the id), EtherType.
const Bytes kInternal4 = {0x30, 0x64, 0x08, 0x00};
// VLAN word 7 without priority bits, then the IPv6 EtherType.
const Bytes kInternal6 = {0x00, 0x07, 0x86, 0xDD};

// IPv4, IHL 6 (one option word), TOS 0xB8, TCP, 10.1.2.3 -> 192.168.1.9.
const Bytes kIpv4Options = {0x46, 0xB8, 0x00, 0x2C, 0x00, 0x01, 0x00, 0x00, 0x40, 0x06, 0x00, 0x00,
                            10,   1,    2,    3,    192,  168,  1,    9,    0x01, 0x01, 0x01, 0x00};
// Ports 0x04D2 = 1234 and 0x0050 = 80; the nibble 5 in byte 12 gives a header of 5 * 4 = 20 bytes,
// which is the whole block.
const Bytes kTcp1234To80 = {0x04, 0xD2, 0x00, 0x50, 0, 0, 0, 0, 0, 0,
                            0,    0,    0x50, 0,    0, 0, 0, 0, 0, 0};
// IPv4 ICMP echo, IHL 5, TOS 0.
const Bytes kIpv4Icmp = {0x45, 0x00, 0x00, 0x1C, 0x00, 0x02, 0x00, 0x00, 0x40, 0x01,
                         0x00, 0x00, 10,   0,    0,    1,    10,   0,    0,    2,
                         0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
// IPv6, traffic class 0xB8, flow label 0x12345, next header 0 (hop-by-hop),
// 2001:db8::1 -> 2001:db8::2; then an 8-byte hop-by-hop header naming TCP.
const Bytes kIpv6HopByHop = {
    0x6B, 0x81, 0x23, 0x45, 0x00, 0x1C, 0x00, 0x40, 0x20, 0x01, 0x0D, 0xB8, 0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0x01, 0x20, 0x01, 0x0D, 0xB8, 0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0x02, 0x06, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00};
// IPv6 UDP 5000 -> 53, traffic class 0.
const Bytes kIpv6Udp = {0x60, 0x00, 0x00, 0x00, 0x00, 0x08, 0x11, 0x40, 0x20, 0x01, 0x0D, 0xB8,
                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x01,
                        0x20, 0x01, 0x0D, 0xB8, 0,    0,    0,    0,    0,    0,    0,    0,
                        0,    0,    0,    0x02, 0x13, 0x88, 0x00, 0x35, 0x00, 0x08, 0x00, 0x00};
// Destination address first, then source, as on the wire: 00:11:22:33:44:55 and 66:77:88:99:AA:BB.
const Bytes kMacs = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
// Outer tag 0x88A8 with priority 5 and id 100, inner 0x8100 with priority 1 and id 200.
const Bytes kTwoTags = {0x88, 0xA8, 0xA0, 0x64, 0x81, 0x00, 0x20, 0xC8};

// A packet as the tests describe it: the data bytes plus the metadata that travels beside them.
// Rows that leave out the last two members get 0 for both.
struct Packet {
    Bytes bytes;
    bool frame;  // flags bit 0x800
    // Expected back as the SVN id, and also as the VLAN id of a frame whose data give no tag. In
    // the internal form the VLAN id comes from the data instead: the first row sets 0x77 here and
    // still expects id 0x064.
    uint32_t vlan_word = 0;
    // Expected back as the SVN priority, and as the VLAN priority of a frame without a tag in its
    // data.
    uint32_t pcp = 0;
};

// Sets all three metadata words on each buffer, so a test depends only on its Packet. The caller
// must give the buffer back with MssgBuf::Release.
MssgBuf* Make(const Packet& p) {
    MssgBuf* buffer = Testing::BufferOf(p.bytes);
    buffer->m_flags = p.frame ? kFlagEthernetFrame : 0;
    buffer->m_vlan_word = p.vlan_word;
    buffer->m_priority = p.pcp;
    return buffer;
}

// The value a normal processor reads, or nullopt for "no field".
std::optional<uint64_t> Read(int id, const MssgBuf* packet) {
    // The processor is the shared registry object, so the value has to be fetched right after
    // Extract, before another Extract on it replaces the value.
    MssgProcessor* processor = GetProcessor(id, false);
    if (!processor->Extract(packet)) return std::nullopt;
    // Each processor derives from one of three value-holding bases. The two casts that may fail
    // rule out the 32-bit and 64-bit ones, which is what makes the unchecked IPv6 cast below
    // valid; a fourth base would need its own branch before it.
    if (auto* p = dynamic_cast<IntProcessor*>(processor)) return p->GetValue();
    if (auto* p = dynamic_cast<LongLongProcessor*>(processor)) return p->GetValue();
    const UInt128& v = static_cast<IPv6AddrProcessor*>(processor)->GetValue();
    return v.m_low ^ v.m_high;  // enough to tell the test's addresses apart
}

// Separates three outcomes that are easy to mix up: no field (nullopt), a number field that is
// absent or cut off (kNone), and an address of the other IP version, which is read successfully as
// 0. The byte 0xB8 is 10111000 in binary: DSCP is the upper six bits, 46, precedence the upper
// three, 5, and the TOS value is the remaining 24.
TEST(Extract, FieldsOfHandWrittenPackets) {
    using Want = std::map<int, std::optional<uint64_t>>;
    // The folded form Read returns for 2001:db8::1: upper half 0x20010DB800000000 xor lower half
    // 1.
    const uint64_t v6_1 = 0x20010DB800000000ull ^ 1;
    const uint64_t v6_2 = 0x20010DB800000000ull ^ 2;
    // The truncated rows cut just behind one field and inside the next. Fourteen bytes of IPv4
    // header include the protocol at offset 9 but only half of the source address at 12 to 15.
    // Thirty bytes of IPv6 hold the source address at 8 to 23 but not all of the destination at 24
    // to 39. A tag's control word cut after 0xA0 still yields priority 0xA0 >> 5 = 5, while the id
    // needs both bytes and reads kNone.
    struct Case {
        const char* what;
        Packet packet;
        // Lists only the predicates a row checks, keyed by predicate id; predicates left out are
        // not tested for that packet.
        Want want;
    } cases[] = {
        {"IPv4 with an option word, ports behind 24 bytes",
         {Cat({kInternal4, kIpv4Options, kTcp1234To80}), false, 0x77, 3},
         {{kSrcIpv4, 0x0A010203},
          {kDestIpv4, 0xC0A80109},
          {kSrcIpv6, 0},
          {kDestIpv6, 0},
          {kSrcPort, 1234},
          {kDestPort, 80},
          {kProtocol, 6},
          {kDscp, 46},
          {kTos, 24},
          {kPrecedence, 5},
          {kVlanId, 0x064},
          {kSvnId, 0x77},
          {kSvnPcp, 3}}},
        {"ICMP has no ports",
         {Cat({kInternal4, kIpv4Icmp}), false},
         {{kSrcPort, kNone}, {kDestPort, kNone}, {kProtocol, 1}, {kDscp, 0}, {kPrecedence, 0}}},
        {"IPv6 behind a hop-by-hop header: no ports; IPv4 addresses read 0",
         {Cat({kInternal6, kIpv6HopByHop}), false},
         {{kSrcIpv4, 0},
          {kDestIpv4, 0},
          {kSrcIpv6, v6_1},
          {kDestIpv6, v6_2},
          {kSrcPort, kNone},
          {kDestPort, kNone},
          {kProtocol, 0},
          {kDscp, 46},
          {kTos, 24},
          {kPrecedence, 5},
          {kVlanId, 7}}},
        {"IPv6 UDP",
         {Cat({kInternal6, kIpv6Udp}), false},
         {{kSrcPort, 5000}, {kDestPort, 53}, {kProtocol, 17}, {kTos, 0}}},
        {"two stacked tags before IPv4",
         {Cat({kMacs, kTwoTags, {0x08, 0x00}, kIpv4Icmp}), true, 0x1234, 6},
         {{kDestMac, 0x001122334455ull},
          {kSrcMac, 0x66778899AABBull},
          {kEtherType, 0x88A8},
          {kEffecEtherType, 0x0800},
          {kVlanId, 100},
          {kVlanPcp, 5},
          {kSvnId, 0x1234},
          {kSvnPcp, 6},
          {kProtocol, 1},
          {kSrcIpv4, 0x0A000001}}},
        {"untagged frame: VLAN id and PCP from the metadata words",
         {Cat({kMacs, {0x86, 0xDD}, kIpv6Udp}), true, 0x00050064, 2},
         {{kEtherType, 0x86DD},
          {kEffecEtherType, 0x86DD},
          {kVlanId, 0x00050064},
          {kSvnId, 0x00050064},
          {kVlanPcp, 2},
          {kDestPort, 53},
          {kSrcIpv6, v6_1}}},
        {"frame type and version disagree: no IP header",
         {Cat({kMacs, {0x08, 0x00}, kIpv6Udp}), true},
         {{kSrcIpv4, std::nullopt},
          {kSrcIpv6, std::nullopt},
          {kProtocol, kNone},
          {kDestPort, kNone},
          {kTos, kNone}}},
        {"data end inside the tags",
         {Cat({kMacs, kTwoTags}), true, 9, 1},
         {{kEtherType, 0x88A8},
          {kEffecEtherType, kNone},
          {kVlanId, 100},
          {kVlanPcp, 5},
          {kProtocol, kNone},
          {kDestIpv4, std::nullopt}}},
        {"data end inside the outer tag's control word",
         {Cat({kMacs, {0x81, 0x00, 0xA0}}), true, 9, 1},
         {{kVlanId, kNone}, {kVlanPcp, 5}, {kEffecEtherType, kNone}}},
        {"data end inside the MAC addresses",
         {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, true, 9, 1},
         {{kDestMac, 0x001122334455ull},
          {kSrcMac, std::nullopt},
          {kEtherType, kNone},
          {kVlanId, 9},
          {kVlanPcp, 1}}},
        {"IPv4 data end inside the source address",
         {Cat({kInternal4, Bytes(kIpv4Options.begin(), kIpv4Options.begin() + 14)}), false},
         {{kSrcIpv4, std::nullopt}, {kDestIpv4, std::nullopt}, {kProtocol, 6}, {kSrcPort, kNone}}},
        {"TCP header cut before the destination port",
         {Cat({kInternal4, kIpv4Options, {0x04, 0xD2, 0x00}}), false},
         {{kSrcPort, 1234}, {kDestPort, kNone}}},
        {"internal form with only the VLAN word",
         {{0x00, 0x05}, false},
         {{kVlanId, 5}, {kSrcIpv4, std::nullopt}, {kProtocol, kNone}, {kTos, kNone}}},
        {"IPv6 data end inside the destination address",
         {Cat({kInternal6, Bytes(kIpv6Udp.begin(), kIpv6Udp.begin() + 30)}), false},
         {{kSrcIpv6, v6_1}, {kDestIpv6, std::nullopt}, {kDestPort, kNone}, {kProtocol, 17}}},
        {"empty data", {{}, false}, {{kVlanId, kNone}, {kSrcIpv4, std::nullopt}, {kTos, kNone}}},
    };
    for (const Case& c : cases) {
        MssgBuf* packet = Make(c.packet);
        ASSERT_NE(packet, nullptr) << c.what;
        for (const auto& [id, value] : c.want) {
            // Comparing optionals keeps "no field" apart from every number: nullopt equals only
            // nullopt, so a field wrongly read as 0 fails here.
            EXPECT_EQ(Read(id, packet), value) << c.what << ", predicate " << id;
            // The fast variant reads the same field.
            if (MssgProcessor* fast = GetProcessor(id, true)) {
                // Only the answer of Extract is compared, not the value. The fast processor is a
                // separate object with its own current value.
                EXPECT_EQ(fast->Extract(packet), value.has_value()) << c.what << " " << id;
            }
        }
        MssgBuf::Release(packet, "test");
    }
}

// The third packet carries a valid IPv4 header behind EtherType 0x0806, so the version nibble
// alone must not be enough to report a header.
TEST(GetIpHeader, FindsTheHeaderBehindTagsOrAtOffsetFour) {
    MssgBuf* internal = Make({Cat({kInternal4, kIpv4Icmp}), false});
    // Two bytes of VLAN word and two of EtherType come before the header.
    EXPECT_EQ(GetIpHeader(internal), internal->Data() + 4);
    MssgBuf* tagged = Make({Cat({kMacs, kTwoTags, {0x08, 0x00}, kIpv4Icmp}), true});
    // 12 bytes of MAC addresses, two tags of 4 bytes each and 2 bytes of EtherType make 22.
    EXPECT_EQ(GetIpHeader(tagged), tagged->Data() + 22);
    MssgBuf* arp = Make({Cat({kMacs, {0x08, 0x06}, kIpv4Icmp}), true});
    EXPECT_EQ(GetIpHeader(arp), nullptr);
    for (MssgBuf* b : {internal, tagged, arp}) MssgBuf::Release(b, "test");
}

// Pins the texts that consoles and rule groups see. The IPv4 and IPv6 address predicates share
// their key names, so a key does not identify a predicate; the id does.
TEST(Registry, NamesKeysKindsAndMissingEntries) {
    struct Case {
        int id;
        const char* name;
        const char* key;
        uint32_t kind;
        bool fast;
    } cases[] = {
        {0, "IPv4SrcAddrProcessor", "SOURCE_IP_ADDR", 1, true},
        {1, "IPv4DestAddrProcessor", "DEST_IP_ADDR", 1, true},
        {2, "IPv6SrcAddrProcessor", "SOURCE_IP_ADDR", 2, false},
        {3, "IPv6DestAddrProcessor", "DEST_IP_ADDR", 2, false},
        {4, "IPv4SrcPortProcessor", "SOURCE_PORT", 0, true},
        {5, "IPv4DestPortProcessor", "DEST_PORT", 0, true},
        {6, "IPv4ProtocolProcessor", "PROTOCOL", 0, true},
        {7, "IPv4DscpProcessor", "DSCP", 0, true},
        {8, "IPv4TosProcessor", "TOS", 0, true},
        {9, "IPv4PrecedenceProcessor", "PRECEDENCE", 0, true},
        {10, "VlanIdProcessor", "VLAN_ID", 0, true},
        {11, "DestMACAddrProcessor", "DEST_MAC_ADDR", 3, false},
        {12, "SrcMACAddrProcessor", "SOURCE_MAC_ADDR", 3, false},
        {13, "EtherTypeProcessor", "ETHER_TYPE", 0, true},
        {14, "EffecEtherTypeProcessor", "EFFEC_ETHER_TYPE", 0, true},
        {15, "SVNIdProcessor", "SVN_ID", 0, true},
        {16, "VLANPCPProcessor", "VLAN_PCP", 0, true},
        {17, "SVNPCPProcessor", "SVN_PCP", 0, true},
    };
    for (const Case& c : cases) {
        MssgProcessor* p = GetProcessor(c.id, false);
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_STREQ(p->GetName().c_str(), c.name);
        EXPECT_STREQ(p->GetKeyName(), c.key);
        EXPECT_EQ(p->GetKind(), c.kind);
        EXPECT_EQ(p->GetPredicateId(), c.id);
        MssgProcessor* f = GetProcessor(c.id, true);
        // Ids 2, 3, 11 and 12 have values wider than 32 bits and must have no fast entry.
        EXPECT_EQ(f != nullptr, c.fast) << c.id;
        if (f) {
            EXPECT_EQ(std::string(f->GetName().c_str()), std::string(c.name) + "(Fast)");
            EXPECT_EQ(f->GetPredicateId(), c.id);
        }
    }
    // 18 is the first index past the table and -1 lies before it; id 2 is valid but has no fast
    // variant.
    EXPECT_EQ(GetProcessor(18, false), nullptr);
    EXPECT_EQ(GetProcessor(-1, false), nullptr);
    EXPECT_EQ(GetProcessor(2, true), nullptr);
    // The port processor accepts the full 32-bit range, including the value that stands for a
    // missing port.
    EXPECT_TRUE(GetProcessor(kDestPort, false)->IsInRange(0xFFFFFFFFu));
}

// A fake child pointer: the lookups never dereference it.
RuleSetTree* Child(uintptr_t n) { return reinterpret_cast<RuleSetTree*>(n * 16); }

TEST(GetChild, RangeIndexHashAndTheSvnSecondLookup) {
    TreeIndex node;
    // The map key is the upper end of a child's range and the second member of the pair its lower
    // end. These three entries cover 0..79, 80..80 and 1000..0xFFFFFFFF, so 1234 belongs to the
    // last one and 80 sits exactly on a boundary.
    node.m_range32[79] = {Child(1), 0};
    node.m_range32[80] = {Child(2), 80};
    node.m_range32[0xFFFFFFFFu] = {Child(3), 1000};
    MssgBuf* packet = Make({Cat({kInternal4, kIpv4Options, kTcp1234To80}), false});
    MssgProcessor* port = GetProcessor(kSrcPort, false);
    ASSERT_TRUE(port->Extract(packet));  // 1234
    EXPECT_EQ(port->GetChild(node, packet), Child(3));
    MssgProcessor* dest = GetProcessor(kDestPort, false);
    ASSERT_TRUE(dest->Extract(packet));  // 80
    EXPECT_EQ(dest->GetChild(node, packet), Child(2));
    // The wide range has to go before the next two are added, since 1000..1233 and 1235..5000
    // would overlap it.
    node.m_range32.erase(0xFFFFFFFFu);
    node.m_range32[1233] = {Child(4), 1000};
    node.m_range32[5000] = {Child(5), 1235};  // 1234 falls in the gap
    // No new Extract is needed: the destination port was read by another processor, so this one
    // still holds 1234. The nearest upper end is 5000, but that range starts at 1235, so the lower
    // end must be checked too.
    EXPECT_EQ(port->GetChild(node, packet), nullptr);

    node.m_hash.Reset(3);
    node.m_hash.Insert(80, Child(6));
    node.m_hash.Insert(80 + ChildHash::kMinBuckets, Child(7));  // same bucket
    MssgProcessor* fast = GetProcessor(kDestPort, true);
    ASSERT_TRUE(fast->Extract(packet));
    // Both keys share a bucket, so the lookup has to compare the full key; going by the bucket
    // alone could return Child(7).
    EXPECT_EQ(fast->GetChild(node, packet), Child(6));
    EXPECT_EQ(node.m_hash.Count(), 2u);
    EXPECT_GE(node.m_hash.BucketCount(), 100u);

    // SVN id: the word's upper half is tried when the whole word finds nothing.
    TreeIndex svn;
    svn.m_range32[5] = {Child(8), 5};
    // The upper half is 0x00050064 >> 16 = 5. The whole word lies outside the range 5..5, so only
    // the second lookup can find the child. The metadata is changed before Extract, which reads
    // it.
    packet->m_vlan_word = 0x00050064;
    MssgProcessor* id = GetProcessor(kSvnId, false);
    ASSERT_TRUE(id->Extract(packet));
    EXPECT_EQ(id->GetChild(svn, packet), Child(8));
    // The fast variant replaces the SVN processor's own GetChild with a single hash lookup of the
    // whole word, so key 5 is not found even though it is present.
    MssgProcessor* fast_id = GetProcessor(kSvnId, true);
    svn.m_hash.Reset(1);
    svn.m_hash.Insert(5, Child(8));
    ASSERT_TRUE(fast_id->Extract(packet));
    EXPECT_EQ(fast_id->GetChild(svn, packet), nullptr);  // no second lookup by hash
    MssgBuf::Release(packet, "test");
}

// Needs no packet data at all, because the SVN id comes from the metadata word.
TEST(Evaluate, SvnIdMatchesTheWordOrItsUpperHalf) {
    MssgBuf* packet = Make({{}, true, 0x00050064});
    MssgProcessor* svn = GetProcessor(kSvnId, false);
    ASSERT_TRUE(svn->Extract(packet));
    const UInt32 type(0, 0xFFFFFFFFu);
    EXPECT_TRUE(svn->Evaluate(packet, Interval32(5, 5, &type)));
    EXPECT_TRUE(svn->Evaluate(packet, Interval32(0x00050064, 0x00050064, &type)));
    EXPECT_TRUE(svn->Evaluate(packet, Interval32(5, 0, &type)));  // the upper bound is not read
    // 0x64 is the lower half, the VLAN id, which is never matched on its own.
    EXPECT_FALSE(svn->Evaluate(packet, Interval32(0x64, 0x64, &type)));
    MssgBuf::Release(packet, "test");
}

TEST(Trace, DtraceSwitchesAndEveryTraceLine) {
    Testing::RecordingWritable session;
    MssgProcessor* dest = GetProcessor(kDestPort, false);
    // The answer is the requested state, not whether anything changed, so the repeated call also
    // answers true.
    EXPECT_TRUE(dest->SetDebug(&session, true));
    EXPECT_TRUE(dest->SetDebug(&session, true));  // already on: silent
    EXPECT_EQ(session.Take(), "enable member trace on IPv4DestPortProcessor\n");

    MssgBuf* packet = Make({Cat({kInternal4, kIpv4Options, kTcp1234To80}), false});
    const UInt32 type(0, 0xFFFFFFFFu);
    // Left empty on purpose: GetChild finds nothing but still writes its trace line.
    TreeIndex node;
    ASSERT_TRUE(dest->Extract(packet));
    // The result is ignored, as only the text matters. The interval runs from 81 to the maximum
    // and is printed by the value below its lower end, hence "> 80".
    dest->Evaluate(packet, Interval32(81, 0xFFFFFFFFu, &type));
    dest->GetChild(node, packet);
    EXPECT_EQ(session.Take(),
              "Evaluate(80) by DEST_PORT against interval > 80\n"
              "GetChild(80) on DEST_PORT\n");
    EXPECT_FALSE(dest->SetDebug(&session, false));
    EXPECT_EQ(session.Take(), "disable member trace on IPv4DestPortProcessor\n");
    dest->Evaluate(packet, Interval32(81, 0xFFFFFFFFu, &type));
    EXPECT_EQ(session.Take(), "");

    // All rows use the same internal-form IPv4 packet. Its IPv6 source and SVN id therefore read
    // 0, and the destination MAC is simply the first six data bytes: the VLAN word 30:64, the
    // EtherType 08:00 and the start of the IP header 46:b8.
    struct Case {
        int id;
        bool fast;
        const char* lines;
    } cases[] = {
        {kSrcIpv4, false,
         "Evaluate(10.1.2.3) by SOURCE_IP_ADDR against interval all space\n"
         "GetChild(10.1.2.3) on SOURCE_IP_ADDR\n"},
        {kSrcIpv6, false,
         "IPv6AddrProcessor::Evaluate (0x00000000000000000000000000000000) on SOURCE_IP_ADDR "
         "against interval all space\n"
         "GetChild by SOURCE_IP_ADDR, Value is 0x00000000000000000000000000000000\n"},
        {kSvnId, false,
         "SVNIdProcessor::Evaluate(0) by SVN_ID against interval all space\n"
         "SVNIdProcessor::GetChild(0) on SVN_ID\n"},
        {kDestMac, false,
         "Evaluate(30:64:08:00:46:b8) by DEST_MAC_ADDR against interval all space\n"
         "GetChild(30:64:08:00:46:b8) on DEST_MAC_ADDR\n"},
        {kDestPort, true,
         "Evaluate(80) by DEST_PORT against interval all space\n"
         "FastMssgProcessor::GetChild(80) on DEST_PORT\n"},
    };
    const MACUtilOp mac(0, ~0ull);
    const Interval32 all32(0, 0xFFFFFFFFu, &type);
    const Interval64 all64(0, ~0ull, &mac);
    const Interval128 all128(UINT128_ZERO, UINT128_ALL_ONES, &kUInt128Type);
    for (const Case& c : cases) {
        MssgProcessor* p = GetProcessor(c.id, c.fast);
        ASSERT_TRUE(p->SetDebug(&session, true));
        // Drops the "enable member trace" line, so that the comparison below sees only the lines
        // of Evaluate and GetChild.
        session.Clear();
        ASSERT_TRUE(p->Extract(packet));
        // The interval is picked by kind to match the width of the value; numbers and IPv4
        // addresses share the 32-bit one. The casts give the branches the common base type that
        // the conditional operator needs.
        const IntervalIntf& all =
            p->GetKind() == kKindIpv6  ? static_cast<const IntervalIntf&>(all128)
            : p->GetKind() == kKindMac ? static_cast<const IntervalIntf&>(all64)
                                       : all32;
        EXPECT_TRUE(p->Evaluate(packet, all));
        p->GetChild(node, packet);
        EXPECT_EQ(session.Take(), c.lines) << c.id;
        // The processor lives on in the registry while the session is local to this test, so it
        // must be detached before it goes out of scope.
        p->SetDebug(&session, false);
    }
    MssgBuf::Release(packet, "test");
}

}  // namespace
}  // namespace Morvane

/*
 * Reads one field out of a packet and matches it against rule intervals and decision-tree nodes.
 * Extract stores the field in m_value; Evaluate and GetChild ignore the packet argument and use
 * the stored value, so Extract has to run first. The IP fields go through GetIpHeader, which steps
 * over the link header and tags. Processors are built once in a registry and shared by all callers
 * of GetProcessor, so a stored value lasts only until the next Extract on that object. ChildHash
 * files child nodes by value in chained buckets.
 */
#include "qos/classify/mssg_processor.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane {

namespace {

// Stands for a field the packet does not have. Extract still returns true with it, and it is
// compared like any number: an interval whose upper bound is 0xFFFFFFFF contains it. The address
// processors return false instead when they cannot read their field.
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

bool IsTagIdentifier(uint32_t type) {
    return type == 0x8100 || type == 0x88A8 || type == 0x9100 || type == 0x9200 || type == 0x9300;
}

// Network byte order; the caller has checked that both bytes exist.
uint32_t Load16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// Offset of the first type field of the frame that is no tag identifier, or
// -1 when the data end before one.
int32_t EffectiveTypeOffset(const uint8_t* data, uint32_t length) {
    // The type field follows the two 6-byte MAC addresses.
    uint32_t at = 12;
    while (at + 2 <= length) {
        if (!IsTagIdentifier(Load16(data + at))) return static_cast<int32_t>(at);
        // A tag is its 2-byte identifier and 2 bytes of tag data, so the next type field is 4
        // further on. With 0x8100 at 12 and 0x0800 at 16 the result is 16.
        at += 4;
    }
    return -1;
}

// The IPv4 or IPv6 header with the bytes that follow it in the data.
struct IpView {
    const uint8_t* ip = nullptr;
    // Stays 0 when there is no header, because GetIpHeader writes it only on success.
    uint32_t available = 0;
    // Needs a non-null ip; GetIpHeader then guarantees at least this first byte.
    uint32_t Version() const { return ip[0] >> 4; }
};

IpView ViewOf(const MssgBuf* packet) {
    IpView view;
    view.ip = GetIpHeader(packet, &view.available);
    return view;
}

// The byte at offset of the header, or kNoValue past the data.
uint32_t IpByte(const IpView& view, uint32_t offset) {
    // Without a header available is 0, so the null pointer is not read.
    return offset < view.available ? view.ip[offset] : kNoValue;
}

// The type-of-service byte: TOS of IPv4, traffic class of any other version.
uint32_t TosByte(const IpView& view) {
    if (view.ip == nullptr || view.available < 2) return kNoValue;
    if (view.Version() == 4) return view.ip[1];
    // The traffic class straddles two bytes: 0x6A 0xB0 gives 0x6AB, and the mask drops the version
    // nibble to leave 0xAB.
    return ((static_cast<uint32_t>(view.ip[0]) << 4) | (view.ip[1] >> 4)) & 0xFF;
}

// Reads the port at offset field of the transport header: 0 for the source, 2 for the destination.
// TCP and UDP both keep their ports there, so one routine serves both.
uint32_t PortAt(const MssgBuf* packet, uint32_t field) {
    const IpView view = ViewOf(packet);
    if (view.ip == nullptr) return kNoValue;
    uint32_t protocol;
    uint32_t transport;
    if (view.Version() == 4) {
        protocol = IpByte(view, 9);
        // The low nibble counts 32-bit words: 0x45 means 5 words, so the transport header starts
        // at byte 20.
        transport = 4 * (view.ip[0] & 0x0F);
    } else {
        protocol = IpByte(view, 6);
        transport = 40;
    }
    // A protocol byte past the data comes back as kNoValue and is turned away here too.
    if (protocol != 6 && protocol != 17) return kNoValue;
    if (transport + field + 2 > view.available) return kNoValue;
    return Load16(view.ip + transport + field);
}

bool Ipv4AddressAt(const MssgBuf* packet, uint32_t offset, uint32_t* value) {
    const IpView view = ViewOf(packet);
    if (view.ip == nullptr) return false;
    // An IP packet of another version succeeds with address 0, so conditions on this field see 0
    // and not a failed extraction.
    if (view.Version() != 4) {
        *value = 0;
        return true;
    }
    // On failure the output keeps its former value, so the caller must heed the result.
    if (offset + 4 > view.available) return false;
    const uint8_t* p = view.ip + offset;
    *value = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
             static_cast<uint32_t>(p[2]) << 8 | p[3];
    return true;
}

bool Ipv6AddressAt(const MssgBuf* packet, uint32_t offset, UInt128* value) {
    const IpView view = ViewOf(packet);
    if (view.ip == nullptr) return false;
    // As for IPv4 addresses, a packet of another version yields zero and succeeds.
    if (view.Version() != 6) {
        *value = UINT128_ZERO;
        return true;
    }
    if (offset + 16 > view.available) return false;
    value->SetBytes(view.ip + offset);
    return true;
}

bool MacAt(const MssgBuf* packet, uint32_t offset, uint64_t* value) {
    if (offset + 6 > packet->m_length) return false;
    const uint8_t* p = packet->Data() + offset;
    uint64_t v = 0;
    // Builds the number with the first byte on the wire highest, the order UInt64::ToString
    // prints, so 00:11:22:33:44:55 becomes 0x001122334455.
    for (int i = 0; i < 6; ++i) v = v << 8 | p[i];
    *value = v;
    return true;
}

}  // namespace

// Returns a pointer into the packet's own data, not a copy, with the bytes left from there in
// available. Null means no IP header was found, and available is then untouched.
const uint8_t* GetIpHeader(const MssgBuf* packet, uint32_t* available) {
    const uint8_t* data = packet->Data();
    const uint32_t length = packet->m_length;
    uint32_t at;
    if ((packet->m_flags & kFlagEthernetFrame) == 0) {
        // Without the Ethernet flag the data begin with 4 bytes ahead of the IP header, the first
        // two of which VlanIdProcessor reads as the tag word. Type and version are not compared on
        // this path, so callers look at the version nibble themselves.
        at = 4;
        if (length <= at) return nullptr;
    } else {
        const int32_t type_at = EffectiveTypeOffset(data, length);
        if (type_at < 0) return nullptr;
        at = static_cast<uint32_t>(type_at) + 2;
        // Asks for at least one byte of the header, which the version read below and
        // IpView::Version depend on.
        if (length <= at) return nullptr;
        const uint32_t type = Load16(data + type_at);
        const uint32_t version = data[at] >> 4;
        // The type field and the version nibble must agree; 0x0800 followed by a version 6 header
        // counts as no IP header.
        if (!(type == 0x0800 && version == 4) && !(type == 0x86DD && version == 6)) return nullptr;
    }
    if (available) *available = length - at;
    return data + at;
}

const uint8_t* GetIpHeader(const MssgBuf* packet) { return GetIpHeader(packet, nullptr); }

MssgProcessor::MssgProcessor(uint32_t kind, const char* name) : m_kind(kind), m_name(name) {}

MssgProcessor::~MssgProcessor() = default;

string MssgProcessor::GetName() const { return m_name; }

// The default takes any value; IntProcessor narrows it to its own inclusive limits.
bool MssgProcessor::IsInRange(uint32_t) const { return true; }

// Adds or removes the session as a trace listener and tells it so. When the session is already in
// the wanted state nothing is printed and the result is true; false comes back only after a
// removal.
bool MssgProcessor::SetDebug(Writable* session, bool on) {
    const bool member = m_trace.FindMember(session) != nullptr;
    if (member == on) return true;
    m_trace.RemoveMember(session);
    if (on) {
        m_trace.AddMember(5, session);
        session->Printf("enable member trace on %s\n", GetName().c_str());
        return true;
    }
    session->Printf("disable member trace on %s\n", GetName().c_str());
    return false;
}

// The kind picks the value type: kKindIpv4 selects the address type, any other kind the number
// type.
IntProcessor::IntProcessor(uint32_t kind, const char* name)
    : MssgProcessor(kind, name),
      m_value_type(kind == kKindIpv4 ? static_cast<const UInt32*>(&m_ipv4_type) : &m_number_type) {}

bool IntProcessor::Evaluate(const MssgBuf*, const IntervalIntf& interval) {
    // Checked first so that the texts are built only when a session is listening, since this runs
    // for each condition tested.
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "Evaluate(%s) by %s against interval %s\n", ValueText().c_str(),
                            GetKeyName(), interval.ToString().c_str());
    }
    // Passes the address of a 32-bit value, so the interval must be 32 bits wide; ContainsValue
    // reads as many bytes as its own type has.
    return interval.ContainsValue(&m_value);
}

RuleSetTree* IntProcessor::GetChild(const TreeIndex& node, const MssgBuf*) {
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "GetChild(%s) on %s\n", ValueText().c_str(), GetKeyName());
    }
    // Looks in the node's 32-bit ranges; the 64-bit and 128-bit processors each use the range set
    // of their own width.
    return FindInRange(node.m_range32, m_value);
}

bool IntProcessor::IsInRange(uint32_t value) const { return m_lower <= value && value <= m_upper; }

LongLongProcessor::LongLongProcessor(const char* name) : MssgProcessor(kKindMac, name) {}

bool LongLongProcessor::Evaluate(const MssgBuf*, const IntervalIntf& interval) {
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "Evaluate(%s) by %s against interval %s\n",
                            m_mac_type.ToString(m_value).c_str(), GetKeyName(),
                            interval.ToString().c_str());
    }
    return interval.ContainsValue(&m_value);
}

RuleSetTree* LongLongProcessor::GetChild(const TreeIndex& node, const MssgBuf*) {
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "GetChild(%s) on %s\n", m_mac_type.ToString(m_value).c_str(),
                            GetKeyName());
    }
    return FindInRange<uint64_t>(node.m_range64, m_value);
}

// Both limits belong to the range, as in the 32-bit test.
bool LongLongProcessor::IsInRange64(uint64_t value) const {
    return m_lower64 <= value && value <= m_upper64;
}

IPv6AddrProcessor::IPv6AddrProcessor(const char* name) : MssgProcessor(kKindIpv6, name) {}

bool IPv6AddrProcessor::Evaluate(const MssgBuf*, const IntervalIntf& interval) {
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "IPv6AddrProcessor::Evaluate (%s) on %s against interval %s\n",
                            m_value.ToString().c_str(), GetKeyName(), interval.ToString().c_str());
    }
    return interval.ContainsValue(&m_value);
}

RuleSetTree* IPv6AddrProcessor::GetChild(const TreeIndex& node, const MssgBuf*) {
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "GetChild by %s, Value is %s\n", GetKeyName(),
                            m_value.ToString().c_str());
    }
    return FindInRange(node.m_range128, m_value);
}

IPv4SrcAddrProcessor::IPv4SrcAddrProcessor() : IntProcessor(kKindIpv4, "IPv4SrcAddrProcessor") {}
// The source address is at byte 12 of the IPv4 header and the destination at 16; in IPv6 they are
// at 8 and 24.
bool IPv4SrcAddrProcessor::Extract(const MssgBuf* packet) {
    return Ipv4AddressAt(packet, 12, &m_value);
}

IPv4DestAddrProcessor::IPv4DestAddrProcessor() : IntProcessor(kKindIpv4, "IPv4DestAddrProcessor") {}
bool IPv4DestAddrProcessor::Extract(const MssgBuf* packet) {
    return Ipv4AddressAt(packet, 16, &m_value);
}

IPv6SrcAddrProcessor::IPv6SrcAddrProcessor() : IPv6AddrProcessor("IPv6SrcAddrProcessor") {}
bool IPv6SrcAddrProcessor::Extract(const MssgBuf* packet) {
    return Ipv6AddressAt(packet, 8, &m_value);
}

IPv6DestAddrProcessor::IPv6DestAddrProcessor() : IPv6AddrProcessor("IPv6DestAddrProcessor") {}
bool IPv6DestAddrProcessor::Extract(const MssgBuf* packet) {
    return Ipv6AddressAt(packet, 24, &m_value);
}

IPSrcPortProcessor::IPSrcPortProcessor() : IntProcessor(kKindNumber, "IPv4SrcPortProcessor") {}
bool IPSrcPortProcessor::Extract(const MssgBuf* packet) {
    m_value = PortAt(packet, 0);
    return true;
}

IPDestPortProcessor::IPDestPortProcessor() : IntProcessor(kKindNumber, "IPv4DestPortProcessor") {}
bool IPDestPortProcessor::Extract(const MssgBuf* packet) {
    m_value = PortAt(packet, 2);
    return true;
}

IPProtocolProcessor::IPProtocolProcessor() : IntProcessor(kKindNumber, "IPv4ProtocolProcessor") {}
bool IPProtocolProcessor::Extract(const MssgBuf* packet) {
    const IpView view = ViewOf(packet);
    if (view.ip == nullptr) {
        m_value = kNoValue;
    } else {
        // The protocol is byte 9 in IPv4 and the next-header byte 6 otherwise.
        m_value = IpByte(view, view.Version() == 4 ? 9 : 6);
    }
    return true;
}

IPDscpProcessor::IPDscpProcessor() : IntProcessor(kKindNumber, "IPv4DscpProcessor") {}
bool IPDscpProcessor::Extract(const MssgBuf* packet) {
    const uint32_t tos = TosByte(ViewOf(packet));
    // The marker is tested before the shift; otherwise 0xFFFFFFFF would turn into 63, an ordinary
    // DSCP. A type-of-service byte of 0xB8 gives 46.
    m_value = tos == kNoValue ? kNoValue : (tos >> 2) & 63;
    return true;
}

IPTosProcessor::IPTosProcessor() : IntProcessor(kKindNumber, "IPv4TosProcessor") {}
bool IPTosProcessor::Extract(const MssgBuf* packet) {
    const uint32_t tos = TosByte(ViewOf(packet));
    // Keeps the low five bits, so 0xB8 gives 24; the top three are the precedence, here 5.
    m_value = tos == kNoValue ? kNoValue : tos & 31;
    return true;
}

IPPrecedenceProcessor::IPPrecedenceProcessor()
    : IntProcessor(kKindNumber, "IPv4PrecedenceProcessor") {}
bool IPPrecedenceProcessor::Extract(const MssgBuf* packet) {
    const uint32_t tos = TosByte(ViewOf(packet));
    m_value = tos == kNoValue ? kNoValue : (tos >> 5) & 7;
    return true;
}

VlanIdProcessor::VlanIdProcessor() : IntProcessor(kKindNumber, "VlanIdProcessor") {}
bool VlanIdProcessor::Extract(const MssgBuf* packet) {
    const uint8_t* data = packet->Data();
    const uint32_t length = packet->m_length;
    if ((packet->m_flags & kFlagEthernetFrame) == 0) {
        // The low 12 bits of a tag word are the VLAN id: 0xA064 gives 100.
        m_value = length >= 2 ? Load16(data) & 0x0FFF : kNoValue;
    } else if (length >= 14 && IsTagIdentifier(Load16(data + 12))) {
        // A frame that has the tag identifier but ends before the tag word gets kNoValue and does
        // not fall back to the packet's own word.
        m_value = length >= 16 ? Load16(data + 14) & 0x0FFF : kNoValue;
    } else {
        // An untagged frame takes the word kept beside the data, whole and without the 12-bit
        // mask.
        m_value = packet->m_vlan_word;
    }
    return true;
}

DestMACAddrProcessor::DestMACAddrProcessor() : LongLongProcessor("DestMACAddrProcessor") {}
// A frame too short for the address makes Extract return false and leaves the earlier m_value in
// place.
bool DestMACAddrProcessor::Extract(const MssgBuf* packet) { return MacAt(packet, 0, &m_value); }

SrcMACAddrProcessor::SrcMACAddrProcessor() : LongLongProcessor("SrcMACAddrProcessor") {}
bool SrcMACAddrProcessor::Extract(const MssgBuf* packet) { return MacAt(packet, 6, &m_value); }

EtherTypeProcessor::EtherTypeProcessor() : IntProcessor(kKindNumber, "EtherTypeProcessor") {}
bool EtherTypeProcessor::Extract(const MssgBuf* packet) {
    // Takes the type field at its fixed place, so a tagged frame yields the tag identifier, such
    // as 0x8100; EffecEtherTypeProcessor yields the type behind the tags.
    m_value = packet->m_length >= 14 ? Load16(packet->Data() + 12) : kNoValue;
    return true;
}

EffecEtherTypeProcessor::EffecEtherTypeProcessor()
    : IntProcessor(kKindNumber, "EffecEtherTypeProcessor") {}
bool EffecEtherTypeProcessor::Extract(const MssgBuf* packet) {
    const int32_t at = EffectiveTypeOffset(packet->Data(), packet->m_length);
    m_value = at < 0 ? kNoValue : Load16(packet->Data() + at);
    return true;
}

SVNIdProcessor::SVNIdProcessor() : IntProcessor(kKindNumber, "SVNIdProcessor") {}
bool SVNIdProcessor::Extract(const MssgBuf* packet) {
    m_value = packet->m_vlan_word;
    return true;
}

// Compares the interval's lower bound with the whole word and with its high 16 bits. A stored
// 0x00640005 matches a lower bound of 100 through the high half, 0x64.
bool SVNIdProcessor::Evaluate(const MssgBuf*, const IntervalIntf& interval) {
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "SVNIdProcessor::Evaluate(%s) by %s against interval %s\n",
                            ValueText().c_str(), GetKeyName(), interval.ToString().c_str());
    }
    const uint32_t lower = Interval32::Of(interval).Lower();
    return lower == m_value || lower == (m_value >> 16);
}

RuleSetTree* SVNIdProcessor::GetChild(const TreeIndex& node, const MssgBuf*) {
    if (!m_trace.IsEmpty()) {
        m_trace.PrintfLevel(5, "SVNIdProcessor::GetChild(%s) on %s\n", ValueText().c_str(),
                            GetKeyName());
    }
    // The whole word has priority; the high half is tried only when that finds no child and the
    // half is not zero.
    RuleSetTree* child = FindInRange(node.m_range32, m_value);
    if (child == nullptr && (m_value >> 16) != 0) {
        child = FindInRange(node.m_range32, m_value >> 16);
    }
    return child;
}

VLANPCPProcessor::VLANPCPProcessor() : IntProcessor(kKindNumber, "VLANPCPProcessor") {}
bool VLANPCPProcessor::Extract(const MssgBuf* packet) {
    const uint8_t* data = packet->Data();
    const uint32_t length = packet->m_length;
    if (length >= 14 && IsTagIdentifier(Load16(data + 12))) {
        // Byte 14 is the first of the tag word and its top three bits are the priority, so 0xA0
        // gives 5. One byte is enough, hence 15 and not 16.
        m_value = length >= 15 ? data[14] >> 5 : kNoValue;
    } else {
        m_value = packet->m_priority;
    }
    return true;
}

SVNPCPProcessor::SVNPCPProcessor() : IntProcessor(kKindNumber, "SVNPCPProcessor") {}
bool SVNPCPProcessor::Extract(const MssgBuf* packet) {
    m_value = packet->m_priority;
    return true;
}

namespace {

// Built before main runs (a namespace-scope object below asks for it), so
// every classifier finds the processors in place; never destroyed.
struct Registry {
    // Slot 0 holds the plain processor and slot 1 the fast one. The braces make every slot null at
    // first, so predicates given no fast form, the IPv6 and MAC addresses, return null for it.
    MssgProcessor* entries[kPredicateCount][2] = {};

    // The plain and fast objects are separate, so each predicate registered this way has two
    // processors.
    template <typename P>
    void Both(int id) {
        entries[id][0] = new P();
        entries[id][1] = new FastMssgProcessor<P>();
    }

    Registry() {
        Both<IPv4SrcAddrProcessor>(kSrcIpv4);
        Both<IPv4DestAddrProcessor>(kDestIpv4);
        entries[kSrcIpv6][0] = new IPv6SrcAddrProcessor();
        entries[kDestIpv6][0] = new IPv6DestAddrProcessor();
        Both<IPSrcPortProcessor>(kSrcPort);
        Both<IPDestPortProcessor>(kDestPort);
        Both<IPProtocolProcessor>(kProtocol);
        Both<IPDscpProcessor>(kDscp);
        Both<IPTosProcessor>(kTos);
        Both<IPPrecedenceProcessor>(kPrecedence);
        Both<VlanIdProcessor>(kVlanId);
        entries[kDestMac][0] = new DestMACAddrProcessor();
        entries[kSrcMac][0] = new SrcMACAddrProcessor();
        Both<EtherTypeProcessor>(kEtherType);
        Both<EffecEtherTypeProcessor>(kEffecEtherType);
        Both<SVNIdProcessor>(kSvnId);
        Both<VLANPCPProcessor>(kVlanPcp);
        Both<SVNPCPProcessor>(kSvnPcp);
    }
};

// Building on first use also serves a caller that runs during static initialisation, before the
// object below is set up.
Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

[[maybe_unused]] const Registry& kFilledAtStart = TheRegistry();

}  // namespace

// Null means an id out of range or a slot left empty. The registry keeps ownership, so callers
// must not delete the result.
MssgProcessor* GetProcessor(int predicate, bool fast) {
    if (predicate < 0 || predicate >= kPredicateCount) return nullptr;
    return TheRegistry().entries[predicate][fast ? 1 : 0];
}

void ChildHash::Reset(uint32_t entries) {
    m_entries.clear();
    m_entries.reserve(entries);
    // Setting the low bit makes the bucket count odd, so 100 entries get 101 buckets. The count
    // stays fixed until the next Reset, however many entries are inserted.
    const uint32_t buckets = entries < kMinBuckets ? kMinBuckets : entries | 1u;
    // -1 marks an empty chain, since 0 is a valid entry index.
    m_heads.assign(buckets, -1);
}

void ChildHash::Clear() {
    m_entries.clear();
    // clear alone keeps the capacity; this asks for the memory back. The children are pointers and
    // are not deleted.
    m_entries.shrink_to_fit();
    m_heads.clear();
    m_heads.shrink_to_fit();
}

void ChildHash::Insert(uint32_t value, RuleSetTree* child) {
    // Allows an insert without a Reset or after Clear; the modulo below would otherwise divide by
    // zero.
    if (m_heads.empty()) m_heads.assign(kMinBuckets, -1);
    const uint32_t bucket = value % m_heads.size();
    // The new entry links to the old head before it becomes the head, so the newest comes first in
    // its chain. With 101 buckets, 5 and 106 share bucket 5, and 106 points back to 5. Links are
    // indexes, so they stay right when the vector moves its storage.
    m_entries.push_back({value, m_heads[bucket], child});
    m_heads[bucket] = static_cast<int32_t>(m_entries.size() - 1);
}

}  // namespace Morvane

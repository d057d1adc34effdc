/*
 * Handles multicast for one network: it learns from IGMP which groups are wanted on each VLAN and
 * lets data down only for those. PushUp checks a packet, hands IGMP to HandleIgmp or
 * HandleReportV3, which set the group counters, and passes packets on to the multicast router
 * through SendUp. PushDown is the way out, for the router's packets and SendQuery's alike. The
 * counters in m_groups link both directions: reports set them, Tick steps them down, and IsMember
 * compares them with m_expiry_limit. A result of false leaves the buffer with the caller.
 */
#include "net/multicast/router_network.h"

#include <strings.h>

#include <cstdlib>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/string.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/igmp/igmp_header.h"
#include "net/multicast/router_multicast.h"
#include "net/router/router_messages.h"

namespace Morvane::Router {

namespace {

const ParamDef kParamDefs[Network::kParamCount] = {
    {"igmp_leave_ignore", Value(int32_t{0})}, {"igmp_pollrate", Value(int32_t{125})},
    {"igmp_timeout", Value(int32_t{10})},     {"igmp_verify_checksum", Value(int32_t{1})},
    {"igmp_off", Value(int32_t{0})},          {"igmpv3_query_off", Value(int32_t{0})},
    {"use_ttl", Value(int32_t{1})},           {"enable_verify_down", Value(int32_t{1})},
};

const ParamDef kStatDefs[Network::kStatCount] = {
    {"igmp_bad_checksum_packets", Value(uint32_t{0})},
    {"ttl_expire", Value(uint32_t{0})},
    {"down_not_permit", Value(uint32_t{0})},
};

const char kOwner[] = "network";
constexpr uint32_t kPrefix = 4;  // VLAN word and EtherType
constexpr uint32_t kBaseHeader = 20;
constexpr uint8_t kProtocolIgmp = 2;
constexpr IpAddr kAllHosts(0xE0000001u);
constexpr IpAddr kAnyAddress;

IpAddr GetAddr(const uint8_t* at) { return IpAddr(LoadBe32(at)); }
uint16_t VlanOf(const MssgBuf* buffer) { return LoadBe16(buffer->Data()) & 0x0FFFu; }
// The low four bits of the first byte count 32-bit words: 0x45 gives 20 bytes, 0x46 gives 24.
uint32_t HeaderLength(const uint8_t* ip) { return (ip[0] & 0x0Fu) * 4u; }
uint32_t TotalLength(const uint8_t* ip) { return LoadBe16(ip + 2); }
bool IsMulticast(IpAddr address) { return (address.ToU32() >> 28) == 0xEu; }
const char* Text(IpAddr address) { return FormatIpv4Static(address.ToU32()); }

// The base header is there and the header the packet announces lies in the
// bytes present, so every header field and the header checksum can be read;
// nothing is looked at in a packet that fails.
bool HeaderFits(const MssgBuf* buffer) {
    if (buffer->m_length < kPrefix + kBaseHeader) return false;
    const uint8_t* ip = buffer->Data() + kPrefix;
    const uint32_t header = HeaderLength(ip);
    return header >= kBaseHeader && header <= buffer->m_length - kPrefix;
}

// The IGMP message behind the header; 0 bytes when the lengths contradict
// each other, so the parsers refuse it.
uint32_t MessageLength(const uint8_t* ip) {
    const uint32_t header = HeaderLength(ip);
    const uint32_t total = TotalLength(ip);
    // Compared first because the subtraction is unsigned: total 16 with header 20 would wrap to a
    // huge length. Total 32 with header 24 gives 8.
    return total < header ? 0 : total - header;
}

void Release(MssgBuf* buffer) { MssgBuf::Release(buffer, kOwner); }

}  // namespace

Network::Network(VLAN::Interface* vlans, const char* name, Kind kind)
    : Protocol(name),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_vlans(vlans),
      m_kind(kind) {
    m_params.Reset();
    m_stats.Reset();
    // Reads m_params, so Reset must have filled in the defaults before.
    UpdateExpiryLimit();
}

Network::~Network() {
    // Takes this network off the router's list; a router destroyed earlier has already set the
    // pointer to null.
    if (m_multicast != nullptr) m_multicast->RemoveNetwork(this);
}

// Sets how far below 0 a counter may fall before its group ends. With the defaults (timeout 10,
// poll rate 125) a satellite network gets -135, the other kinds -11. It must run again whenever
// either parameter changes. The 64-bit sum keeps two large 32-bit settings from overflowing.
void Network::UpdateExpiryLimit() {
    const int64_t timeout = m_params.GetInt(kTimeout);
    const int64_t span = m_kind == kSatellite ? timeout + m_params.GetInt(kPollrate) : timeout + 1;
    // Kept one above INT32_MIN, so a member's counter can always step down.
    int64_t limit = -span;
    if (limit < INT32_MIN + 1) limit = INT32_MIN + 1;
    // Only negative settings make the limit positive; on a satellite network two large ones
    // together would not fit 32 bits.
    if (limit > INT32_MAX) limit = INT32_MAX;
    m_expiry_limit = static_cast<int32_t>(limit);
}

bool Network::Reload(::Group* group) {
    m_params.Load(group);
    if (group != nullptr && strcasecmp(group->GetName(), "ETH0") == 0) {
        if (const char* text = GroupGetValue(group, "igmp_leave_ignore"))
            m_params.SetInt(kLeaveIgnore, static_cast<int32_t>(strtol(text, nullptr, 10)));
    }
    UpdateExpiryLimit();
    return true;
}

// Rebuilds the exclude lists from option groups named by VLAN, such as ETH0_12 for VLAN 12. The
// old lists go first, so even an early return leaves none behind, and pointers obtained from
// ExcludeList end here. kLeaveIgnore is one setting for the whole network: the last VLAN group
// that gives it decides.
bool Network::ReloadVlans(Options* options, Config::VLANList* vlans) {
    m_excludes.clear();
    if (m_kind != kEthernet || options == nullptr || vlans == nullptr) return true;
    for (uint32_t i = 0; i < vlans->GetCount(); ++i) {
        const uint16_t vid = vlans->GetVlanId(i);
        ::Group* group = options->FindGroup(string::Format("ETH0_%d", vid).c_str());
        if (group == nullptr) continue;
        if (const char* text = GroupGetValue(group, "igmp_leave_ignore"))
            m_params.SetInt(kLeaveIgnore, static_cast<int32_t>(strtol(text, nullptr, 10)));
        if (const char* text = GroupGetValue(group, "exclude")) {
            if (!parse_rangeset(m_excludes[vid], text, 0))
                TraceLevelPrintf(0, "Processing error:Exclude list on vlan %d\n", vid);
        }
    }
    return true;
}

const RangeSet<IpAddr>* Network::ExcludeList(uint16_t vid) const {
    auto it = m_excludes.find(vid);
    return it == m_excludes.end() ? nullptr : &it->second;
}

// The [] lookup enters an empty list for a VLAN that has none, so the method can't be const;
// ExcludeList uses find and leaves the map alone. An empty list excludes nothing.
bool Network::IsAuthorized(IpAddr group, uint16_t vid) {
    if (!RangeSetContains(m_excludes[vid], group)) return true;
    ChannelLevelPrintf(&m_trace, 2, "Authorize Block! %08X:%s vid: %d\n", group.ToU32(),
                       Text(group), vid);
    return false;
}

Network::GroupRecord* Network::FindGroup(uint16_t vid, IpAddr group) const {
    for (GroupRecord* node = m_groups.First(); node != nullptr; node = m_groups.Next(node)) {
        if (node->m_value.m_vlan_id == vid && node->m_value.m_group == group) return node;
    }
    return nullptr;
}

// Keeps one record per VLAN and group: an existing one gets the new value, otherwise one is added.
// A leave for an unknown group therefore creates a record too, which Tick then runs down.
Network::GroupRecord* Network::SetGroupTimer(uint16_t vid, IpAddr group, int32_t value) {
    GroupRecord* node = FindGroup(vid, group);
    if (node == nullptr) {
        node = new GroupRecord(Group{vid, group, value});
        m_groups.PushFront(node);
    }
    node->m_value.m_counter = value;
    return node;
}

bool Network::IsMember(uint16_t vid, IpAddr group) const {
    const GroupRecord* node = FindGroup(vid, group);
    // A negative counter can still mean a member: with a limit of -11, a counter of -11 counts and
    // -12 does not, though that record stays until the next Tick.
    return node != nullptr && node->m_value.m_counter >= m_expiry_limit;
}

bool Network::IsRoutable(IpAddr group) const {
    return (group.ToU32() & 0xFFFFFF00u) != 0xE0000000u;
}

bool Network::IsDownPermitted(IpAddr group) {
    if (m_params.GetInt(kEnableVerifyDown) == 0) return true;
    if ((group.ToU32() & 0xFFFC0000u) != 0xEFFC0000u) return true;
    m_stats.IncUInt(kDownNotPermit);
    return false;
}

bool Network::SendUp(MssgBuf* buffer) {
    // Route compares this pointer with the networks on its list, so the packet does not come back
    // here.
    buffer->m_context = static_cast<Network*>(this);
    return m_multicast != nullptr && m_multicast->PushUp(buffer);
}

bool Network::PushUp(MssgBuf* buffer) {
    // While switched off, the network leaves the buffer untouched with the caller.
    if (m_params.GetInt(kOff) != 0) return false;
    uint8_t* ip = buffer->Data() + kPrefix;
    if (!HeaderFits(buffer) || !MssgBuf::CheckIpLength(buffer, ip)) {
        Release(buffer);
        return true;
    }

    if (ip[9] == kProtocolIgmp) {
        const uint8_t* message = ip + HeaderLength(ip);
        const uint32_t length = MessageLength(ip);
        IgmpHeader header;
        string error;
        if (!header.Decode(message, length, error)) {
            ChannelLevelPrintf(&m_trace, 3, "Unable to Parse IGMP Header: %s\n", error.c_str());
            Release(buffer);
            return true;
        }
        // Failures here are counted as well as traced, while a message that can't be decoded is
        // only traced.
        if (m_params.GetInt(kVerifyChecksum) != 0 && !IgmpVerifyChecksum(message, length, error)) {
            m_stats.IncUInt(kBadChecksum);
            ChannelLevelPrintf(&m_trace, 3, "IGMP Header Checksum verification failed: %s\n",
                               error.c_str());
            Release(buffer);
            return true;
        }
        // A v3 report carries a list of group records instead of a single group, so it has its own
        // handler. Either handler can return SendUp's false, and the caller then still holds the
        // buffer.
        return header.m_type == kIgmpReportV3 ? HandleReportV3(buffer) : HandleIgmp(buffer);
    }

    if (!IsRoutable(GetAddr(ip + 16))) {
        Release(buffer);
        return true;
    }
    if (m_kind == kEthernet && m_params.GetInt(kUseTtl) != 0) {
        // TTL 0 is dropped with TTL 1: stepping it down would give 255.
        if (ip[8] <= 1) {
            m_stats.IncUInt(kTtlExpire);
            Release(buffer);
            return true;
        }
        // The header checksum covers the TTL, so it must be computed again; with the old one, the
        // next receiver would see a damaged header. A TTL of 64 leaves as 63.
        --ip[8];
        Ipv4SetHeaderChecksum(ip);
    }
    return SendUp(buffer);
}

bool Network::HandleIgmp(MssgBuf* buffer) {
    uint8_t* ip = buffer->Data() + kPrefix;
    if (!HeaderFits(buffer) || !MssgBuf::CheckIpLength(buffer, ip)) {
        Release(buffer);
        return true;
    }
    IgmpHeader header;
    string error;
    if (!header.Decode(ip + HeaderLength(ip), MessageLength(ip), error)) {
        ChannelLevelPrintf(&m_trace, 3, "Unable to Parse IGMP Header: %s\n", error.c_str());
        Release(buffer);
        return true;
    }
    const uint16_t vid = VlanOf(buffer);
    const IpAddr group = header.m_group;
    const IpAddr source = GetAddr(ip + 12);
    if (m_kind == kEthernet && !IsAuthorized(group, vid)) {
        Release(buffer);
        return true;
    }
    const char* name = GetName().c_str();

    switch (header.m_type) {
        case kIgmpQuery:
            if (IsMulticast(group) || group == kAnyAddress) {
                ChannelLevelPrintf(&m_trace, 4, "IGMP QUERY:%s  Group:%s Src:%s\n", name,
                                   Text(group), FormatIpv4(source.ToU32()).c_str());
                return SendUp(buffer);
            }
            break;
        case kIgmpReportV1:
        case kIgmpReportV2:
            if (IsRoutable(GetAddr(ip + 16)) && IsMulticast(group)) {
                ChannelLevelPrintf(&m_trace, 3, "IGMP JOIN:%s  Group:%s Src:%s\n", name,
                                   Text(group), FormatIpv4(source.ToU32()).c_str());
                // Each report starts the counter again at the poll rate, so a group lives as long
                // as reports keep coming. A tunnel records the join, but the report itself is
                // released below.
                SetGroupTimer(vid, group, m_params.GetInt(kPollrate));
                if (m_kind != kTunnel) return SendUp(buffer);
            }
            break;
        case kIgmpLeave:
            if (m_params.GetInt(kLeaveIgnore) == 0 && IsMulticast(group)) {
                // A leave does not end the group at once. At 0 the next Tick asks for remaining
                // members, and a report in answer restores the counter; without one the group ends
                // once the counter is below m_expiry_limit.
                SetGroupTimer(vid, group, 0);
                ChannelLevelPrintf(&m_trace, 3, "IGMP LEAVE:%s  Group:%s Src:%s\n", name,
                                   Text(group), FormatIpv4(source.ToU32()).c_str());
                if (m_kind != kTunnel) return SendUp(buffer);
            }
            break;
        default:
            break;
    }
    Release(buffer);
    return true;
}

bool Network::HandleReportV3(MssgBuf* buffer) {
    uint8_t* ip = buffer->Data() + kPrefix;
    if (buffer->m_length < kPrefix + kBaseHeader) {
        Release(buffer);
        return true;
    }
    const uint32_t header_length = HeaderLength(ip);
    const uint32_t total = TotalLength(ip);
    // Tested ahead of HeaderFits so that this case gets its own trace; it also keeps total -
    // header_length below from wrapping.
    if (header_length > total) {
        ChannelLevelPrintf(&m_trace, 0, "Invalid IP header sizes %u > %u\n", header_length, total);
        Release(buffer);
        return true;
    }
    if (!HeaderFits(buffer) || !MssgBuf::CheckIpLength(buffer, ip)) {
        Release(buffer);
        return true;
    }
    IgmpReportHeader report;
    string error;
    if (!report.Decode(ip + header_length, total - header_length, error)) {
        ChannelLevelPrintf(&m_trace, 3, "Unable to Parse IGMP v3 Report: %s\n", error.c_str());
        Release(buffer);
        return true;
    }

    const uint16_t vid = VlanOf(buffer);
    const char* name = GetName().c_str();
    const string source = FormatIpv4(LoadBe32(ip + 12));
    bool changed = false;
    for (auto* node = report.m_groupRecords.First(); node != nullptr;
         node = report.m_groupRecords.Next(node)) {
        const IgmpReportHeader::GroupRecord& record = node->m_value;
        const IpAddr group = record.m_multicastAddress;
        // A record that fails this test, the exclude list or the leave setting ends the walk:
        // records before it keep their effect, later ones are not looked at.
        if (!IsMulticast(group)) break;
        if (m_kind == kEthernet && !IsAuthorized(group, vid)) break;
        // In IGMPv3, types 1 and 3 are the include modes. Including no source at all means the
        // group is no longer wanted, which is how v3 expresses a leave.
        const bool leave =
            record.NumSources() == 0 && (record.m_recordType == 1 || record.m_recordType == 3);
        if (leave) {
            if (m_params.GetInt(kLeaveIgnore) != 0) break;
            ChannelLevelPrintf(&m_trace, 3, "IGMP LEAVEv3:%s  Group:%s Src:%s\n", name, Text(group),
                               source.c_str());
            SetGroupTimer(vid, group, 0);
            changed = true;
        } else if (IsRoutable(group)) {
            ChannelLevelPrintf(&m_trace, 3, "IGMP JOINv3:%s  Group:%s Src:%s type =0x%x\n", name,
                               Text(group), source.c_str(),
                               static_cast<unsigned>(record.m_recordType));
            SetGroupTimer(vid, group, m_params.GetInt(kPollrate));
            changed = true;
        }
    }
    // One changed record is enough to send the report on, whole and once.
    if (changed && m_kind != kTunnel) return SendUp(buffer);
    Release(buffer);
    return true;
}

bool Network::PushDown(MssgBuf* buffer) {
    if (m_params.GetInt(kOff) != 0) return false;
    if (!HeaderFits(buffer)) {
        Release(buffer);
        return true;
    }
    uint8_t* ip = buffer->Data() + kPrefix;
    const IpAddr destination = GetAddr(ip + 16);
    const uint16_t vid = VlanOf(buffer);
    // On the way down m_context no longer names a network but points to the next hop, which is
    // kept in the buffer itself and so lives as long as it does.
    buffer->m_next_hop = destination;
    buffer->m_context = &buffer->m_next_hop;

    if (ip[9] == kProtocolIgmp) {
        const IpAddr own = m_vlans != nullptr ? m_vlans->GetAddress(vid) : kAnyAddress;
        if (m_kind == kTunnel) {
            const IpAddr source = GetAddr(ip + 12);
            if (!(source == kAnyAddress) && !(source == own)) {
                Release(buffer);
                return true;
            }
        }
        // The new source changes the IP header, so that checksum is computed again. The IGMP
        // checksum covers only the message and is not affected.
        StoreBe32(ip + 12, own.ToU32());
        Ipv4SetHeaderChecksum(ip);
        if (MssgBuf::CheckIpLength(buffer, ip)) {
            IgmpHeader header;
            string error;
            if (header.Decode(ip + HeaderLength(ip), MessageLength(ip), error)) {
                switch (header.m_type) {
                    case kIgmpQuery:
                    case kIgmpReportV1:
                    case kIgmpReportV2:
                    case kIgmpLeave:
                    case kIgmpReportV3:
                        return m_lower != nullptr && m_lower->PushDown(buffer);
                    default:
                        break;
                }
            } else {
                ChannelLevelPrintf(&m_trace, 3, "Unable to Parse IGMP Header: %s\n", error.c_str());
            }
        }
        Release(buffer);
        return true;
    }

    if (m_kind == kSatellite && !IsDownPermitted(destination)) {
        Release(buffer);
        return true;
    }
    // Without a lower layer the result is false, and Route or SendQuery releases the buffer.
    if (IsMember(vid, destination)) return m_lower != nullptr && m_lower->PushDown(buffer);
    Release(buffer);
    return true;
}

void Network::SendQuery(uint16_t vid, IpAddr group, bool v3) {
    string error;
    MssgBuf* query = v3 ? BuildIgmpV3(vid, kAllHosts, kAnyAddress, kIgmpQuery, group, &error)
                        : BuildIgmpV2(vid, kAllHosts, kAnyAddress, kIgmpQuery, group, &error);
    if (query == nullptr) {
        ChannelLevelPrintf(
            &m_trace, 3,
            v3 ? "Could not create IGMP v3 Query: %s\n" : "Could not create IGMP v2 Query: %s\n",
            error.c_str());
        return;
    }
    if (!PushDown(query)) {
        ChannelLevelPrintf(
            &m_trace, 3,
            v3 ? "Unable to pushdown IGMP v3 Query\n" : "Unable to pushdown IGMP v2 Query\n");
        // PushDown returned false, for instance while igmp_off is set, so the buffer is still held
        // here.
        Release(query);
    }
}

// Ages each group by one step per call. With a poll rate of 125 and a limit of -11, a join starts
// at 125 and reaches 0 after 125 ticks; tick 126 queries and leaves -1, tick 137 leaves -12, which
// is no longer a member, and tick 138 deletes the record.
void Network::Tick(uint32_t /*now*/) {
    const char* name = GetName().c_str();
    GroupRecord* node = m_groups.First();
    while (node != nullptr) {
        // Fetched first, because the node may be deleted below.
        GroupRecord* next = m_groups.Next(node);
        Group& record = node->m_value;
        if (record.m_counter < m_expiry_limit) {
            ChannelLevelPrintf(&m_trace, 3, "IGMP Remove:%s  Group:%s\n", name,
                               Text(record.m_group));
            delete node;
        } else if (record.m_counter != 0) {
            --record.m_counter;
        } else {
            ChannelLevelPrintf(&m_trace, 3, "IGMP Create Query:%s  Group:%s\n", name,
                               Text(record.m_group));
            if (!IsMulticast(record.m_group)) {
                const uint32_t g = record.m_group.ToU32();
                TraceLevelPrintf(0, "\n WRONG Mcast address query = %u.%u.%u.%u\n", g >> 24,
                                 (g >> 16) & 0xFFu, (g >> 8) & 0xFFu, g & 0xFFu);
            } else if (m_multicast != nullptr) {
                SendQuery(record.m_vlan_id, record.m_group, false);
                if (m_params.GetInt(kV3QueryOff) == 0)
                    SendQuery(record.m_vlan_id, record.m_group, true);
            }
            // Steps past 0 even when no query was sent, so the group still expires, and a run-down
            // queries only once.
            --record.m_counter;
        }
        node = next;
    }
}

}  // namespace Morvane::Router

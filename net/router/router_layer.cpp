#include "net/router/router_layer.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/ipv4/ipv4_header.h"
#include "net/router/router_core.h"
#include "net/router/router_messages.h"

namespace Morvane::Router {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"verify_version", Value(int32_t{1})}, {"verify_length", Value(int32_t{1})},
    {"verify_source", Value(int32_t{1})},  {"verify_checksum", Value(int32_t{1})},
    {"forced", Value(int32_t{0})},         {"metric", Value(int32_t{1})},
    {"mtu", Value(int32_t{1500})},
};

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"norm_broadcast", Value(uint32_t{0})}, {"vlan_broadcast", Value(uint32_t{0})},
    {"norm_multicast", Value(uint32_t{0})}, {"vlan_multicast", Value(uint32_t{0})},
    {"norm_unicast", Value(uint32_t{0})},   {"vlan_unicast", Value(uint32_t{0})},
    {"error_version", Value(uint32_t{0})},  {"error_length", Value(uint32_t{0})},
    {"error_source", Value(uint32_t{0})},   {"error_checksum", Value(uint32_t{0})},
    {"error_vlan", Value(uint32_t{0})},     {"error_ttl", Value(uint32_t{0})},
    {"error_route", Value(uint32_t{0})},    {"mtu_drop", Value(uint32_t{0})},
    {"mtu_frag", Value(uint32_t{0})},       {"mtu_pass", Value(uint32_t{0})},
};

constexpr uint32_t kPrefix = 4;
constexpr uint32_t kBaseHeader = 20;
constexpr uint32_t kHeadroom = 128;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolVrrp = 112;
constexpr uint8_t kIcmpTimeExceeded = 11;
constexpr uint8_t kIcmpUnreachable = 3;
constexpr uint8_t kIcmpFragmentationNeeded = 4;
constexpr uint16_t kFlagDontFragment = 0x4000;
constexpr uint16_t kFlagMoreFragments = 0x2000;
constexpr uint16_t kFlagBits = 0xE000;
constexpr uint16_t kOffsetBits = 0x1FFF;
// The most payload an ICMP error quotes behind the offending header.
constexpr uint32_t kQuotedPayload = 8;

constexpr IpAddr kBroadcast(0xFFFFFFFFu);
constexpr IpAddr kAnyAddress;
constexpr IpAddr kRipGroup(0xE0000009u);
constexpr IpAddr kVrrpGroup(0xE0000012u);

const char kReleaser[] = "router";

IpAddr GetAddr(const uint8_t* at) { return IpAddr(LoadBe32(at)); }

uint16_t VlanOf(const MssgBuf* buffer) { return LoadBe16(buffer->Data()) & 0x0FFFu; }

uint32_t HeaderLength(const uint8_t* ip) { return (ip[0] & 0x0Fu) * 4u; }

bool IsMulticast(IpAddr address) { return (address.ToU32() >> 28) == 0xEu; }

// The bytes behind the prefix, as a signed count so a runt never wraps.
int64_t IpBytes(const MssgBuf* buffer) { return int64_t{buffer->m_length} - kPrefix; }

// Whether every header field can be read and the datagram lies inside the
// buffer; a packet that fails is never looked into further.
bool FitsBuffer(const MssgBuf* buffer) {
    if (IpBytes(buffer) < kBaseHeader) return false;
    const uint8_t* ip = buffer->Data() + kPrefix;
    if (HeaderLength(ip) > IpBytes(buffer)) return false;
    return MssgBuf::CheckIpLength(buffer, ip);
}

void SetNextHop(MssgBuf* buffer, IpAddr next_hop) {
    buffer->m_next_hop = next_hop;
    buffer->m_context = &buffer->m_next_hop;
}

}  // namespace

Layer::Layer(Core* core, VLAN::Interface* vlans, const char* name)
    : Interface(name, 1),
      Protocol(name),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_core(core),
      m_vlans(vlans) {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() {
    if (m_core == nullptr) return;
    for (uint16_t vid = 1; vid < 4096; ++vid) m_core->DropInterfaceRoutes(vid, this);
}

bool Layer::Reload(::Group* group) {
    m_params.Load(group);
    SetMetric(static_cast<uint8_t>(m_params.GetInt(kMetric)));
    SetForced(m_params.GetInt(kForced) != 0);
    return true;
}

bool Layer::PushUp(MssgBuf* buffer) {
    // Guards memory, not policy: whatever the settings say, nothing below
    // reads a field that is not there.
    if (!FitsBuffer(buffer)) {
        m_stats.IncUInt(kErrorLength);
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }
    uint8_t* ip = buffer->Data() + kPrefix;
    const uint16_t vid = VlanOf(buffer);
    const IpAddr source = GetAddr(ip + 12);
    const IpAddr destination = GetAddr(ip + 16);
    const bool norm = vid == 1;
    bool good = true;

    if (m_params.GetInt(kVerifyVersion) != 0 && (ip[0] >> 4) != 4) {
        m_stats.IncUInt(kErrorVersion);
        good = false;
    }
    if (m_params.GetInt(kVerifyLength) != 0) {
        const uint32_t header_length = HeaderLength(ip);
        const uint16_t total = LoadBe16(ip + 2);
        const uint16_t present = static_cast<uint16_t>(buffer->m_length - kPrefix);
        if (header_length == 0 || total < header_length || total < present) {
            m_stats.IncUInt(kErrorLength);
            good = false;
        }
    }
    if (m_params.GetInt(kVerifyChecksum) != 0 && !Ipv4VerifyHeaderChecksum(ip)) {
        m_stats.IncUInt(kErrorChecksum);
        good = false;
    }
    if (m_params.GetInt(kVerifySource) != 0 && source != kAnyAddress &&
        (m_core == nullptr || !m_core->VerifySource(vid, source, this))) {
        m_stats.IncUInt(kErrorSource);
        good = false;
    }
    const IpAddr own = m_vlans ? m_vlans->GetAddress(vid) : kAnyAddress;
    if (own == kAnyAddress) {
        m_stats.IncUInt(kErrorVlan);
        good = false;
    }
    if (!good) {
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }

    const IpAddr directed(own.ToU32() | ~m_vlans->GetNetmask(vid).ToU32());
    if (destination == kBroadcast || destination == directed) {
        m_stats.IncUInt(norm ? kNormBroadcast : kVlanBroadcast);
        SetNextHop(buffer, kBroadcast);
        return m_peer != nullptr && m_peer->PushDown(buffer);
    }

    if (IsMulticast(destination)) {
        m_stats.IncUInt(norm ? kNormMulticast : kVlanMulticast);
        buffer->m_next_hop = destination;
        buffer->m_context = static_cast<Layer*>(this);
        if (destination == kRipGroup) return m_rip != nullptr && m_rip->PushUp(buffer);
        if (destination == kVrrpGroup)
            return ip[9] == kProtocolVrrp && m_vrrp != nullptr && m_vrrp->PushDown(buffer);
        return m_network != nullptr && m_network->PushUp(buffer);
    }

    if (m_core == nullptr) return false;
    m_stats.IncUInt(norm ? kNormUnicast : kVlanUnicast);

    const uint8_t ttl = ip[8];
    if (ttl == 0 || (ttl == 1 && destination != own)) {
        m_stats.IncUInt(kErrorTtl);
        const uint32_t header_length = HeaderLength(ip);
        const bool time_exceeded = ip[9] == kProtocolIcmp && header_length < IpBytes(buffer) &&
                                   ip[header_length] == kIcmpTimeExceeded;
        if (!time_exceeded) SendIcmpError(kIcmpTimeExceeded, 0, 0, buffer);
        return false;
    }
    if (ttl > 1) {
        // The TTL is the high byte of its header word, so the checksum
        // changes by exactly 0x0100 in one's-complement arithmetic.
        ip[8] = static_cast<uint8_t>(ttl - 1);
        uint32_t sum = LoadBe16(ip + 10) + 0x0100u;
        sum = (sum & 0xFFFFu) + (sum >> 16);
        StoreBe16(ip + 10, static_cast<uint16_t>(sum));
    }

    IpAddr next_hop;
    Interface* iface = m_core->Lookup(vid, destination, &next_hop);
    Layer* egress = iface ? iface->GetRouterLayer() : nullptr;
    if (egress == nullptr) {
        if (ip[9] != kProtocolIcmp) m_stats.IncUInt(kErrorRoute);
        return false;
    }
    SetNextHop(buffer, next_hop);
    return egress->PushDown(buffer);
}

MssgBuf* Layer::MakePiece(const MssgBuf* packet, uint32_t header, uint32_t from, uint32_t count,
                          uint16_t fragment) {
    MssgBuf* piece = MssgBuf::Allocate(kReleaser, kHeadroom);
    if (piece == nullptr) return nullptr;
    if (!piece->Append(kPrefix + header + count)) {
        MssgBuf::Release(piece, kReleaser);
        return nullptr;
    }
    MssgBuf::CopyMeta(piece, packet);
    SetNextHop(piece, packet->m_next_hop);
    const uint8_t* data = packet->Data();
    const uint8_t* ip = data + kPrefix;
    uint8_t* out = piece->Data();
    memcpy(out, data, kPrefix);
    uint8_t* out_ip = out + kPrefix;
    if (header == HeaderLength(ip))
        memcpy(out_ip, ip, header);
    else
        Ipv4CopyBaseHeader(out_ip, ip);
    memcpy(out_ip + header, ip + HeaderLength(ip) + from, count);
    StoreBe16(out_ip + 2, static_cast<uint16_t>(header + count));
    StoreBe16(out_ip + 6, fragment);
    Ipv4SetHeaderChecksum(out_ip);
    return piece;
}

void Layer::Fragment(const MssgBuf* packet, MssgQueue* queue) {
    const int64_t mtu = m_params.GetInt(kMtu);
    const int64_t present = IpBytes(packet);
    if (present < kBaseHeader) return;
    const uint8_t* ip = packet->Data() + kPrefix;
    const uint32_t header_length = HeaderLength(ip);
    // Cut what the header announces, never past the bytes present.
    uint32_t total = LoadBe16(ip + 2);
    if (total > present) total = static_cast<uint32_t>(present);
    if (header_length < kBaseHeader || header_length > total) return;
    const uint32_t payload = total - header_length;
    const uint16_t field = LoadBe16(ip + 6);
    const uint16_t flags = field & kFlagBits;
    const uint32_t offset = field & kOffsetBits;

    uint32_t header = header_length;
    uint32_t from = 0;
    for (;;) {
        const uint32_t units = offset + from / 8;
        // An offset past 13 bits would spill into the flags.
        if (units > kOffsetBits) return;
        const uint32_t left = payload - from;
        if (header + left <= mtu) {
            MssgBuf* piece =
                MakePiece(packet, header, from, left, static_cast<uint16_t>(flags | units));
            if (piece) queue->PushBack(piece);
            return;
        }
        const int64_t n = (mtu - header) / 8;
        if (n < 1) return;
        const uint32_t count = static_cast<uint32_t>(n) * 8;
        MssgBuf* piece = MakePiece(packet, header, from, count,
                                   static_cast<uint16_t>(flags | kFlagMoreFragments | units));
        if (piece == nullptr) return;
        queue->PushBack(piece);
        from += count;
        // Options travel in the first piece only.
        header = kBaseHeader;
    }
}

void Layer::SendDown(MssgBuf* buffer) {
    if (buffer->m_next_hop == kAnyAddress && IpBytes(buffer) >= kBaseHeader)
        SetNextHop(buffer, GetAddr(buffer->Data() + kPrefix + 16));
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, kReleaser);
}

bool Layer::PushDown(MssgBuf* buffer) {
    const int64_t mtu = m_params.GetInt(kMtu);
    if (IpBytes(buffer) <= mtu) {
        m_stats.IncUInt(kMtuPass);
        SendDown(buffer);
        return true;
    }
    const uint8_t* ip = buffer->Data() + kPrefix;
    if (IpBytes(buffer) >= kBaseHeader && (LoadBe16(ip + 6) & kFlagDontFragment) != 0) {
        if (ip[9] != kProtocolIcmp && !IsMulticast(GetAddr(ip + 16)))
            SendIcmpError(kIcmpUnreachable, kIcmpFragmentationNeeded, static_cast<uint32_t>(mtu),
                          buffer);
        m_stats.IncUInt(kMtuDrop);
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }
    m_stats.IncUInt(kMtuFrag);
    static const Morvane::string kQueueName("Router::Layer");
    MssgQueue pieces(kQueueName);
    Fragment(buffer, &pieces);
    MssgBuf::Release(buffer, kReleaser);
    while (MssgBuf* piece = pieces.First()) SendDown(pieces.Remove(piece));
    return true;
}

void Layer::SendIcmpError(uint8_t type, uint8_t code, uint32_t extra, const MssgBuf* offending) {
    if (m_core == nullptr || offending == nullptr || IpBytes(offending) < kBaseHeader) return;
    const uint16_t vid = VlanOf(offending);
    const uint8_t* ip = offending->Data() + kPrefix;
    const IpAddr destination = GetAddr(ip + 12);
    IpAddr next_hop;
    Interface* iface = m_core->Lookup(vid, destination, &next_hop);
    Layer* egress = iface ? iface->GetRouterLayer() : nullptr;
    if (egress == nullptr) return;
    const IpAddr source = egress->GetVlans() ? egress->GetVlans()->GetAddress(vid) : kAnyAddress;

    // The header and the first payload bytes, of the datagram only, and never
    // more than the buffer holds.
    uint32_t available = static_cast<uint32_t>(IpBytes(offending));
    const uint32_t total = LoadBe16(ip + 2);
    if (total >= kBaseHeader && total < available) available = total;
    uint32_t quoted = HeaderLength(ip) + kQuotedPayload;
    if (quoted > available) quoted = available;

    MssgBuf* message = BuildIcmp(vid, destination, source, type, code, extra, ip, quoted);
    if (message == nullptr) return;
    SetNextHop(message, next_hop);
    if (!egress->PushDown(message)) MssgBuf::Release(message, kReleaser);
}

}  // namespace Morvane::Router

/*
 * Exchanges RIP version 2 messages for a router layer, turning received responses into routes of
 * the core and the core's routes into responses. PushUp checks a datagram from the outside in,
 * then either answers a request through SendFullTable or learns entry by entry. Outgoing messages,
 * whether periodic, requested or triggered, take one path: a walk over the core's routes calls
 * SelectRoute, which hands wire entries to a Builder on the stack, and a closing Flush sends the
 * rest. OnTimeout drives the periodic updates through m_countdown, which other methods set to 1 to
 * bring the next one forward.
 */
#include "net/rip/rip_layer.h"

#include <strings.h>

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/ipv4/ipv4_header.h"
#include "net/router/route.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace Morvane::RIP {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"verify_source", Value(int32_t{1})},
};

const ParamDef kStatDefs[Layer::kStatCount] = {
    {"error_source", Value(uint32_t{0})},
};

constexpr char kName[] = "rip";
constexpr uint32_t kHeadroom = 128;
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kUdpHeader = 8;
constexpr uint32_t kRipHeader = 4;
constexpr uint32_t kEntry = 20;
// Header and 25 entries: the most one message may carry.
constexpr uint32_t kMaxRipPart = kRipHeader + Layer::kEntriesPerMessage * kEntry;
// VLAN word, EtherType, IPv4, UDP and RIP headers of an outgoing message.
constexpr uint32_t kMessageHeaders = kPrefix + kIpHeader + kUdpHeader + kRipHeader;

constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kCommandRequest = 1;
constexpr uint8_t kCommandResponse = 2;
constexpr uint8_t kVersion = 2;
constexpr uint16_t kFamilyIp = 2;
constexpr uint32_t kUnreachable = 16;
constexpr int32_t kRouteAge = 180;
constexpr uint16_t kVlanIds = 4096;

constexpr IpAddr kAnyAddress;
constexpr IpAddr kRipGroup(0xE0000009u);
constexpr IpAddr kBroadcast(0xFFFFFFFFu);

uint8_t g_standby = 0;

bool IsMulticast(IpAddr address) { return (address.ToU32() >> 28) == 0xEu; }
bool IsLoopback(IpAddr address) { return (address.ToU32() >> 24) == 127u; }

bool SourceIs(const Router::Route& route, const char* tag) {
    const char* source = route.GetSource();
    return source != nullptr && strcmp(source, tag) == 0;
}

bool SourceBeginsWith(const Router::Route& route, char first) {
    const char* source = route.GetSource();
    return source != nullptr && source[0] == first;
}

// The LAN router layer's interface takes the LAN device's name at reload; its
// layer keeps the name "eth0".
bool IsLanInterface(Router::Interface* iface) {
    if (strcasecmp(iface->GetName(), "eth0") == 0) return true;
    Router::Layer* layer = iface->GetRouterLayer();
    return layer != nullptr && strcmp(layer->Protocol::GetName().c_str(), "eth0") == 0;
}

}  // namespace

// One response being filled: the buffer is taken at the first entry and sent
// at the 25th and by Flush.
class Layer::Builder {
  public:
    Builder(const Layer* layer, uint16_t vid, IpAddr source)
        : m_layer(layer), m_vid(vid), m_source(source) {}
    // Covers a builder dropped with entries still unsent; after Flush there is nothing left to
    // release.
    ~Builder() {
        if (m_buffer != nullptr) MssgBuf::Release(m_buffer, kName);
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    const Layer* GetLayer() const { return m_layer; }

    // Entries are lost, not queued, while the pool is empty.
    void Add(const uint8_t entry[kEntry]) {
        if (m_buffer == nullptr && !Begin()) return;
        if (!m_buffer->Append(kEntry, entry)) return;
        if (++m_count == kEntriesPerMessage) Flush();
    }

    void Flush() {
        if (m_buffer == nullptr) return;
        // The builder lets go of the buffer before sending, so the next Add starts a fresh message
        // and the destructor cannot release this one again.
        MssgBuf* buffer = m_buffer;
        m_buffer = nullptr;
        const uint32_t n = m_count;
        m_count = 0;
        uint8_t* ip = buffer->Data() + kPrefix;
        // The lengths wait until the entry count is known: 25 entries give 500 + 32 = 532 bytes
        // for IPv4 and 512 for UDP. The header checksum covers the total length, so it comes
        // after.
        StoreBe16(ip + 2, static_cast<uint16_t>(kEntry * n + kIpHeader + kUdpHeader + kRipHeader));
        Ipv4SetHeaderChecksum(ip);
        StoreBe16(ip + kIpHeader + 4, static_cast<uint16_t>(kEntry * n + kUdpHeader + kRipHeader));
        buffer->m_next_hop = kRipGroup;
        // Points into the buffer itself, so the next hop lives as long as the message does.
        buffer->m_context = &buffer->m_next_hop;
        Protocol* lower = m_layer->GetLower();
        if (lower == nullptr || !lower->PushDown(buffer)) MssgBuf::Release(buffer, kName);
    }

  private:
    bool Begin() {
        m_buffer = MssgBuf::Allocate(kName, kHeadroom);
        if (m_buffer == nullptr) return false;
        if (!m_buffer->Append(kMessageHeaders)) {
            MssgBuf::Release(m_buffer, kName);
            m_buffer = nullptr;
            return false;
        }
        uint8_t* data = m_buffer->Data();
        // Zeroing also leaves the UDP checksum at 0, which IPv4 reads as not computed, so Flush
        // need not fill it in.
        memset(data, 0, kMessageHeaders);
        StoreBe16(data, m_vid & 0x0FFFu);
        StoreBe16(data + 2, 0x0800);
        uint8_t* ip = data + kPrefix;
        ip[0] = 0x45;
        StoreBe16(ip + 4, IpNextIdentification());
        StoreBe16(ip + 6, 0x4000);
        ip[8] = 1;
        ip[9] = kProtocolUdp;
        StoreBe32(ip + 12, m_source.ToU32());
        StoreBe32(ip + 16, kRipGroup.ToU32());
        uint8_t* udp = ip + kIpHeader;
        StoreBe16(udp, kPort);
        StoreBe16(udp + 2, kPort);
        uint8_t* rip = udp + kUdpHeader;
        rip[0] = kCommandResponse;
        rip[1] = kVersion;
        return true;
    }

    const Layer* m_layer;
    uint16_t m_vid;
    IpAddr m_source;
    MssgBuf* m_buffer = nullptr;
    uint32_t m_count = 0;
};

Layer::Layer(Router::Core* core, Router::Layer* router, VLAN::Interface* vlans,
             RIP::Interface* settings, Config::VLANList* vlan_list)
    : Protocol(kName),
      Timer::Periodic(kName),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_core(core),
      m_router(router),
      m_vlans(vlans),
      m_settings(settings),
      m_vlan_list(vlan_list) {
    m_params.Reset();
    m_stats.Reset();
}

Layer::~Layer() { Deactivate(); }

bool Layer::IsStandby() { return g_standby != 0; }

bool Layer::MayUseVlan(uint16_t vid) const {
    return m_settings != nullptr && m_settings->IsEnabled(vid);
}

bool Layer::InterfaceUp() const {
    return m_router != nullptr && (m_router->IsActive() || m_router->IsForced());
}

bool Layer::PushUp(MssgBuf* buffer) {
    // 24 bytes cover the VLAN word, the EtherType and a plain IPv4 header, so the reads up to
    // ip[9] stay inside the buffer.
    if (buffer == nullptr || buffer->m_length < kPrefix + kIpHeader) return false;
    const uint8_t* data = buffer->Data();
    const uint16_t vid = LoadBe16(data) & 0x0FFFu;
    uint8_t* ip = buffer->Data() + kPrefix;
    if (!MayUseVlan(vid) || ip[9] != kProtocolUdp) return false;

    // Nothing is read outside the datagram, whoever handed it over.
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t present = buffer->m_length - kPrefix;
    // The header length comes from the packet and may include options, so the UDP header has to
    // fit behind it. The total length may not claim more than is present.
    if (header < kIpHeader || header + kUdpHeader > present || LoadBe16(ip + 2) > present)
        return false;
    if (!UdpVerifyChecksum(ip)) return false;
    const uint8_t* udp = ip + header;
    if (LoadBe16(udp + 2) != kPort) return false;
    // A part shorter than its own header holds nothing to read.
    const uint32_t rip_length = present - header - kUdpHeader;
    if (rip_length < kRipHeader || rip_length > kMaxRipPart) return false;
    const uint8_t* rip = udp + kUdpHeader;
    if (rip[1] != kVersion) return false;

    const IpAddr source(LoadBe32(ip + 12));
    const IpAddr own = m_vlans ? m_vlans->GetAddress(vid) : kAnyAddress;
    const uint32_t mask = m_vlans ? m_vlans->GetNetmask(vid).ToU32() : 0;
    if (m_params.GetInt(kVerifySource) != 0 && (source.ToU32() & mask) != (own.ToU32() & mask)) {
        m_stats.IncUInt(kErrorSource);
        return false;
    }

    const uint32_t entries = (rip_length - kRipHeader) / kEntry;
    if (rip[0] == kCommandRequest) {
        // The entries are counted but not read, so a request for one network gets the whole table
        // too. The answer goes to the group address, not to the asking router.
        if (!IsStandby() && entries > 0) SendFullTable(vid);
        return false;
    }
    if (rip[0] != kCommandResponse) return false;

    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = rip + kRipHeader + i * kEntry;
        const IpAddr address(LoadBe32(entry + 4));
        const IpAddr netmask(LoadBe32(entry + 8));
        const IpAddr next_hop(LoadBe32(entry + 12));
        uint32_t metric = LoadBe32(entry + 16);
        if (LoadBe16(entry) != kFamilyIp ||
            (address.ToU32() & netmask.ToU32()) != address.ToU32() || address == kBroadcast ||
            IsMulticast(address) || IsLoopback(address) || metric > kUnreachable ||
            m_core == nullptr)
            continue;
        const IpAddr gateway = next_hop == kAnyAddress ? source : next_hop;
        // A route through our own address would lead packets back to this router.
        if (gateway == own) continue;
        // The gateway is part of the key, so the same network learned through two gateways gives
        // two separate routes.
        Router::Route* route = m_core->FindRoute(vid, address, netmask, gateway, m_router);
        if (route == nullptr) {
            if (metric < kUnreachable)
                m_core->AddRoute(vid, address, netmask, gateway, m_router,
                                 static_cast<uint8_t>(metric), kRouteAge, "D");
        } else if (route->IsDynamic()) {
            // Metric 16 withdraws a learned route, an equal or lower one renews it with age 180,
            // and a higher one changes nothing, so the route keeps its old metric and age.
            if (metric == kUnreachable) {
                m_core->DeleteRouteObj(vid, *route);
            } else if (route->GetMetric() != kUnreachable && metric <= route->GetMetric()) {
                m_core->AddRoute(vid, address, netmask, gateway, m_router,
                                 static_cast<uint8_t>(metric), kRouteAge, "D");
            }
        }
    }
    MssgBuf::Release(buffer, kName);
    return true;
}

bool Layer::SelectRoute(Router::Route* route, uint8_t*, void* context) {
    auto* builder = static_cast<Builder*>(context);
    const Layer* self = builder->GetLayer();
    Router::Interface* iface = route->GetInterface();
    if (iface == nullptr) return false;

    // Costs add up as a route is passed on: 3 plus an interface metric of 1 goes out as 4, while
    // 14 + 3 = 17 is held at 16.
    uint32_t metric = uint32_t{route->GetMetric()} + iface->GetMetric();
    if (metric > kUnreachable || !(iface->IsActive() || iface->IsForced()) || route->GetAge() < 0)
        metric = kUnreachable;

    // A default route without a gateway does not count here and passes the next rule.
    const bool is_default = route->GetNetwork() == kAnyAddress &&
                            route->GetNetmask() == kAnyAddress &&
                            route->GetGateway() != kAnyAddress;
    if (is_default && SourceBeginsWith(*route, 'A') && IsLanInterface(iface)) return false;
    // Split horizon: never back to where the route leads.
    if (self->m_router != nullptr && iface == static_cast<Router::Interface*>(self->m_router))
        return false;
    if (SourceIs(*route, "M")) return false;
    if (strncasecmp(iface->GetName(), "int", 3) == 0) return false;

    // The next hop stays 0, which tells the receiver to use the sender of the message, as PushUp
    // does.
    uint8_t entry[kEntry] = {};
    StoreBe16(entry, kFamilyIp);
    StoreBe32(entry + 4, route->GetNetwork().ToU32());
    StoreBe32(entry + 8, route->GetNetmask().ToU32());
    StoreBe32(entry + 16, metric);
    builder->Add(entry);
    return true;
}

void Layer::SendFullTable(uint16_t vid) {
    if (m_core == nullptr) return;
    Builder builder(this, vid, m_vlans ? m_vlans->GetAddress(vid) : kAnyAddress);
    // When no route is selected no buffer is taken, and Flush has nothing to send.
    m_core->ForEachBestRoute(vid, &SelectRoute, &builder);
    builder.Flush();
}

bool Layer::Start(int interval) {
    // This sets the first wait alone, as OnTimeout reloads kUpdateTicks afterwards: after Start(7)
    // the first update is due at tick 7 and the next one 30 ticks later.
    m_countdown = static_cast<uint32_t>(interval);
    return Timer::Periodic::Start(kTickMs);
}

bool Layer::Reload(int interval, ::Group* group) {
    m_params.Load(group);
    return Start(interval);
}

void Layer::OnInterfaceChange(Router::Interface* iface) {
    if (iface != nullptr && !iface->IsActive() && !iface->IsForced() && !IsStandby() &&
        m_core != nullptr && m_core->GetVlanTable() != nullptr) {
        for (uint16_t vid = 0; vid < kVlanIds; ++vid) {
            if (m_core->GetVlanTable()->GetTable(vid) == nullptr || !MayUseVlan(vid)) continue;
            Builder builder(this, vid, m_vlans ? m_vlans->GetAddress(vid) : kAnyAddress);
            // SelectRoute sees the interface as down, so these routes go out with metric 16.
            m_core->ForEachDownStaticRoute(vid, &SelectRoute, &builder, iface->GetName());
            builder.Flush();
        }
    }
    m_countdown = 1;
}

void Layer::OnTimeout(uint32_t) {
    // A countdown of 0 (a start with 0) fires at the next tick instead of
    // wrapping.
    if (m_countdown > 1) {
        --m_countdown;
        return;
    }
    // Reloaded before the checks, so a tick that finds RIP silenced still uses up its turn and the
    // next try is 30 ticks away.
    m_countdown = kUpdateTicks;
    if (IsStandby() || !InterfaceUp() || m_core == nullptr || m_core->GetVlanTable() == nullptr)
        return;
    for (uint16_t vid = 0; vid < kVlanIds; ++vid) {
        if (m_core->GetVlanTable()->GetTable(vid) != nullptr && MayUseVlan(vid)) SendFullTable(vid);
    }
}

bool Layer::SetStandby(bool standby) {
    if (m_router == nullptr) return false;
    // The flag has to change before SetActive: the interface change can come back through
    // OnInterfaceChange, which must already see standby on, or it would send a triggered update.
    g_standby = standby ? 1 : 0;
    TraceLevelPrintf(
        0, "%s", standby ? "RIP: Setting standby mode ON\n" : "RIP: Setting standby mode OFF\n");
    m_router->SetActive(!standby);
    return true;
}

void Layer::SetInterfaceActive(bool active) {
    if (m_router != nullptr) m_router->SetActive(active);
    if (active) m_countdown = 1;
}

}  // namespace Morvane::RIP

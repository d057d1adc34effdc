/*
 * Passes multicast packets between the listed networks, and checks received ones by looking up the
 * interface behind their source. A packet reaches Route either from a network's SendUp, which
 * leaves that network in m_context as the arrival mark, or through PushDown, which clears the
 * mark; Route then picks the targets and calls their PushDown. Buffers change hands by return
 * value: true means the callee has dealt with the buffer, false leaves it with the caller, who
 * must release it. OnTimeout drives both the general queries and the group counters inside the
 * networks.
 */
#include "net/multicast/router_multicast.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/string.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/igmp/igmp_header.h"
#include "net/multicast/router_network.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/router_messages.h"

namespace Morvane::Router {

namespace {

const char kOwner[] = "multicast";
const char kFilterOwner[] = "McastFilter";
constexpr uint32_t kPrefix = 4;
constexpr uint32_t kBaseHeader = 20;
constexpr uint8_t kProtocolIgmp = 2;
constexpr IpAddr kAllHosts(0xE0000001u);
constexpr IpAddr kAnyAddress;

// Ticks left to the next general query, for every multicast router of the
// process.
uint32_t g_query_countdown = 0;

// With 24 bytes present, the fields up to offset 19 behind the prefix can be read, such as the
// destination at 16.
bool HoldsBaseHeader(const MssgBuf* buffer) { return buffer->m_length >= kPrefix + kBaseHeader; }

}  // namespace

Multicast::Multicast() : Protocol("multicast"), Timer::Periodic("multicast") {}

// A network may outlive the router, and ~Network calls RemoveNetwork through its pointer, so that
// pointer must be null before the list is gone.
Multicast::~Multicast() {
    for (auto* node = m_networks.First(); node != nullptr; node = m_networks.Next(node))
        node->m_value.m_network->SetMulticast(nullptr);
}

uint32_t Multicast::GeneralQueryCountdownForTest() { return g_query_countdown; }
void Multicast::SetGeneralQueryCountdownForTest(uint32_t ticks) { g_query_countdown = ticks; }

bool Multicast::Start() { return Periodic::Start(kTickMs); }

bool Multicast::AddNetwork(Network* network, const char* name) {
    if (network == nullptr) return false;
    for (auto* node = m_networks.First(); node != nullptr; node = m_networks.Next(node)) {
        if (node->m_value.m_network == network) return false;
    }
    m_networks.PushBack(new NetworkList::Node(Layer{network, name}));
    network->SetMulticast(this);
    return true;
}

void Multicast::RemoveNetwork(Network* network) {
    for (auto* node = m_networks.First(); node != nullptr; node = m_networks.Next(node)) {
        if (node->m_value.m_network == network) {
            // The walk can't go on from a deleted node, and AddNetwork refuses duplicates, so
            // there is no second entry to look for.
            delete node;
            return;
        }
    }
}

void Multicast::ReloadNetworks(::Group* group) {
    for (auto* node = m_networks.First(); node != nullptr; node = m_networks.Next(node))
        node->m_value.m_network->Reload(group);
}

Network* Multicast::GetNetwork(const char* name) const {
    if (name == nullptr) return nullptr;
    for (auto* node = m_networks.First(); node != nullptr; node = m_networks.Next(node)) {
        const char* listed = node->m_value.m_name;
        if (listed != nullptr && strcmp(listed, name) == 0) return node->m_value.m_network;
    }
    return nullptr;
}

bool Multicast::PushUp(MssgBuf* buffer) { return Route(buffer); }

bool Multicast::PushDown(MssgBuf* buffer) {
    buffer->m_context = nullptr;
    return Route(buffer);
}

bool Multicast::Route(MssgBuf* buffer) {
    if (!HoldsBaseHeader(buffer)) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    const uint8_t* ip = buffer->Data() + kPrefix;
    const bool igmp = ip[9] == kProtocolIgmp;
    const uint16_t vid = LoadBe16(buffer->Data()) & 0x0FFFu;
    const IpAddr destination(LoadBe32(ip + 16));
    // Read before m_context is cleared below. Null, as PushDown leaves it, matches no listed
    // network, so none is skipped.
    const void* arrival = buffer->m_context;

    Network* targets[kMaxTargets];
    uint32_t count = 0;
    for (auto* node = m_networks.First(); node != nullptr && count < kMaxTargets;
         node = m_networks.Next(node)) {
        Network* network = node->m_value.m_network;
        if (static_cast<const void*>(network) == arrival) continue;
        // IGMP skips the membership test, since queries and reports must also reach networks
        // without a member yet.
        if (igmp || network->IsMember(vid, destination)) targets[count++] = network;
    }
    buffer->m_context = nullptr;
    if (count == 0) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }

    // Runs backwards so that clones are made while the original is still held: with 3 targets,
    // targets 2 and 1 get clones and target 0 takes the buffer last. A failed clone costs just
    // that target its packet.
    for (uint32_t i = count; i-- > 0;) {
        MssgBuf* copy = i == 0 ? buffer : MssgBuf::Clone(buffer, kOwner);
        if (copy == nullptr) continue;
        if (!targets[i]->PushDown(copy)) MssgBuf::Release(copy, kOwner);
    }
    return true;
}

void Multicast::OnTimeout(uint32_t now) {
    if (g_query_countdown == 0) {
        string error;
        if (MssgBuf* v2 = BuildIgmpV2(1, kAllHosts, kAnyAddress, kIgmpQuery, kAnyAddress, &error)) {
            if (!PushDown(v2)) MssgBuf::Release(v2, kOwner);
        }
        if (MssgBuf* v3 = BuildIgmpV3(1, kAllHosts, kAnyAddress, kIgmpQuery, kAnyAddress, &error)) {
            if (!PushDown(v3)) MssgBuf::Release(v3, kOwner);
        }
        // Set to 1250 and stepped to 1249 in the same tick, so the tick that finds 0 again comes
        // 1250 ticks later.
        g_query_countdown = kQueryInterval;
    }
    --g_query_countdown;
    for (auto* node = m_networks.First(); node != nullptr; node = m_networks.Next(node))
        node->m_value.m_network->Tick(now);
}

// ---- MulticastFilter

MulticastFilter::MulticastFilter(Core* core, Router::Layer* expected, const char* name)
    : Protocol(name), m_core(core), m_expected(expected) {}

bool MulticastFilter::PushUp(MssgBuf* buffer) {
    if (!HoldsBaseHeader(buffer)) {
        MssgBuf::Release(buffer, kFilterOwner);
        return true;
    }
    const uint8_t* ip = buffer->Data() + kPrefix;
    const IpAddr source(LoadBe32(ip + 12));
    if (source == kAnyAddress) {
        MssgBuf::Release(buffer, kFilterOwner);
        return true;
    }
    const uint16_t vid = LoadBe16(buffer->Data()) & 0x0FFFu;
    // Without a core there is no interface, and nothing passes while the filter is enabled.
    Interface* iface = m_core != nullptr ? m_core->Lookup(vid, source) : nullptr;
    const bool passes =
        iface != nullptr && m_expected != nullptr && iface->GetRouterLayer() == m_expected;
    if ((passes || !IsEnabled()) && m_upper != nullptr && m_upper->PushUp(buffer)) return true;
    MssgBuf::Release(buffer, kFilterOwner);
    return true;
}

}  // namespace Morvane::Router

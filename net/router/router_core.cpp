/*
 * Forwards walks and lookups to the VLAN table set and takes route changes through finding,
 * storing, logging and notifying. A route is identified by VLAN, network, netmask, gateway and
 * interface; KeyOf and the Route constructor build that key for searching, storing and deleting
 * alike. Deleting by key and dropping an interface's routes both end in DeleteRouteObj, which logs
 * the removal and tells the route listener.
 */
#include "net/router/router_core.h"

#include <cstring>

#include "net/router/route_log.h"
#include "net/router/route_table.h"
#include "net/router/vlan_table.h"

namespace Morvane::Router {

namespace {

// Exact comparison with the two static tags: "SA", any other text and null all count as dynamic.
bool IsDynamicSource(const char* source) {
    return source == nullptr || (strcmp(source, "A") != 0 && strcmp(source, "S") != 0);
}

void KeyOf(Route& key, uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway) {
    key.SetVlanId(vid);
    key.SetNetwork(network);
    key.SetNetmask(netmask);
    key.SetGateway(gateway);
}

}  // namespace

Core::Core(VLANTable* table) : m_table(table) {}

Core::~Core() = default;

void Core::OnInterfaceChange(Interface* iface) {
    if (m_interface_listener) m_interface_listener->OnInterfaceChange(iface);
}

void Core::ForEachRoute(uint16_t vid, RouteVisitor visitor, void* context) {
    m_table->ForEach(vid, visitor, context);
}

void Core::ForEachBestRoute(uint16_t vid, RouteSelector selector, void* context) {
    m_table->ForEachBest(vid, selector, context);
}

void Core::ForEachDownStaticRoute(uint16_t vid, RouteSelector selector, void* context,
                                  const char* interface_name) {
    m_table->ForEachDownStatic(vid, selector, context, interface_name);
}

bool Core::VerifySource(uint16_t vid, IpAddr address, const Interface* iface) {
    return m_table->IsValidSource(vid, address, iface);
}

Interface* Core::Lookup(uint16_t vid, IpAddr destination, IpAddr* next_hop) {
    const Route* route = m_table->Lookup(vid, destination);
    if (route == nullptr) return nullptr;
    if (next_hop) *next_hop = route->GetGateway() == IpAddr() ? destination : route->GetGateway();
    return route->GetInterface();
}

Route* Core::FindRoute(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway,
                       Interface* iface) {
    Route key(iface);
    KeyOf(key, vid, network, netmask, gateway);
    return m_table->Find(vid, key);
}

bool Core::AddRoute(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway, Interface* iface,
                    uint8_t metric, int32_t age, const char* source) {
    Route* route = FindRoute(vid, network, netmask, gateway, iface);
    const bool added = route == nullptr;
    if (added) {
        route = new Route(iface);
        KeyOf(*route, vid, network, netmask, gateway);
        route->SetMetric(metric);
        // On failure (an id beyond the set, a factory without a table) the new route is still the
        // core's to delete; after success the core no longer frees it.
        if (!m_table->Add(vid, route)) {
            delete route;
            return false;
        }
    }
    // Shared by both paths, so an update overwrites metric, age, source and flag on the stored
    // object, and pointers to it stay good.
    route->SetMetric(metric);
    route->SetAge(age);
    route->SetSource(source);
    route->SetDynamic(IsDynamicSource(source));
    if (added) {
        // Fetched after Add, which may have just made the table, and logged after SetDynamic,
        // which decides the reason.
        if (Table* table = m_table->GetTable(vid))
            table->Log(*route, true, route->IsDynamic() ? Log::kRip : Log::kConfig);
    }
    return true;
}

bool Core::DeleteRoute(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway,
                       Interface* iface) {
    Route key(iface);
    KeyOf(key, vid, network, netmask, gateway);
    return DeleteRouteObj(vid, key);
}

bool Core::DeleteRouteObj(uint16_t vid, const Route& route) {
    // Must come before Delete: the argument may be the stored route itself, as in
    // DropInterfaceRoutes, and is gone afterwards.
    if (Table* table = m_table->GetTable(vid)) table->Log(route, false, Log::kConfig);
    if (m_route_listener == nullptr) return m_table->Delete(vid, route);
    // The listener hears of the route after it is gone: keep what it needs.
    Route told(route.GetInterface());
    KeyOf(told, vid, route.GetNetwork(), route.GetNetmask(), route.GetGateway());
    told.SetSource(route.GetSource());
    told.SetDynamic(route.IsDynamic());
    told.SetAge(route.GetAge());
    told.SetMetric(255);
    if (!m_table->Delete(vid, route)) return false;
    m_route_listener->OnRouteDeleted(told);
    return true;
}

void Core::DropInterfaceRoutes(uint16_t vid, const Interface* iface) {
    struct Walk {
        Core* core;
        uint16_t vid;
        const Interface* iface;
    } walk{this, vid, iface};
    // Matches are deleted inside the walk, so ForEach has to allow its visitor to remove the route
    // it was just given.
    ForEachRoute(
        vid,
        [](Route* route, void* context) {
            auto* w = static_cast<Walk*>(context);
            if (route->GetInterface() == w->iface) w->core->DeleteRouteObj(w->vid, *route);
        },
        &walk);
}

// Slots 0 and 1 hold the kind, 2 and 3 the state, so one route raises two: a static route on an
// active interface with metric 16 adds to 0 and 2.
void Core::CountRoute(const Route& route, uint32_t counters[kRouteCounters]) {
    ++counters[route.IsDynamic() ? 1 : 0];
    ++counters[2 + (route.IsUsable() && route.IsReachable() ? 1 : 0)];
}

}  // namespace Morvane::Router

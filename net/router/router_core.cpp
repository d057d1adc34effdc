#include "net/router/router_core.h"

#include <algorithm>

#include "net/router/vlan_table.h"

namespace Morvane::Router {

namespace {

bool Same(const Core::RouteRecord& route, uint16_t vid, IpAddr dest, IpAddr mask, IpAddr gateway,
          Layer* layer) {
    return route.vid == vid && route.dest == dest && route.mask == mask &&
           route.gateway == gateway && route.layer == layer;
}

}  // namespace

Core::Core(VLANTable& table) : m_table(table) {}

void Core::OnInterfaceChange(Interface* iface) {
    ++m_interface_changes;
    m_last_changed = iface;
}

bool Core::AddRoute(uint16_t vid, IpAddr dest, IpAddr mask, IpAddr gateway, Layer* layer,
                    uint8_t metric, int flag, const char* origin) {
    ++m_adds;
    if (m_fail || vid >= VLANTable::kVlanIds) return false;
    for (RouteRecord& route : m_routes) {
        if (Same(route, vid, dest, mask, gateway, layer)) {
            route.metric = metric;
            route.flag = flag;
            route.origin = origin ? origin : "";
            return true;
        }
    }
    if (!m_table.CreateTable(vid)) return false;
    m_routes.push_back({vid, dest, mask, gateway, layer, metric, flag, origin ? origin : ""});
    return true;
}

bool Core::DeleteRoute(uint16_t vid, IpAddr dest, IpAddr mask, IpAddr gateway, Layer* layer) {
    ++m_deletes;
    if (m_fail) return false;
    auto it = std::find_if(m_routes.begin(), m_routes.end(), [&](const RouteRecord& route) {
        return Same(route, vid, dest, mask, gateway, layer);
    });
    if (it == m_routes.end()) return false;
    m_routes.erase(it);
    return true;
}

bool Core::DeleteRoutesVia(uint16_t vid, Layer* layer) {
    ++m_deletes_via;
    if (m_fail || vid >= VLANTable::kVlanIds) return false;
    std::erase_if(m_routes, [&](const RouteRecord& route) {
        return route.vid == vid && route.layer == layer;
    });
    return true;
}

}  // namespace Morvane::Router

// Placeholder until the router core is built: it keeps its routes in a list.
//
// Router::Core is the one routing core of a stack, in front of the per-VLAN
// route tables. Until the tables hold routes it keeps the routes itself, so the
// stack managers' route set-up and tear-down can run and be checked: a route
// is the same route when its VLAN, destination, mask, gateway and layer agree,
// and adding it again updates it in place. It does not yet look anything up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "net/router/router_interface.h"

class Protocol;

namespace Morvane::Router {

class Layer;
class VLANTable;

class Core : public Router::Interface::Handler {
  public:
    struct RouteRecord {
        uint16_t vid;
        IpAddr dest, mask, gateway;
        Layer* layer;
        uint8_t metric;
        int flag;
        std::string origin;
    };

    // The table is not owned.
    explicit Core(VLANTable& table);

    // Counted; passed nowhere until the listener is a RIP layer.
    void OnInterfaceChange(Interface* iface) override;

    // False for an id of 4096 or more, or when the VLAN has no table and none
    // can be made; an existing route gets the metric, flag and origin. A null
    // origin is the empty tag.
    bool AddRoute(uint16_t vid, IpAddr dest, IpAddr mask, IpAddr gateway, Layer* layer,
                  uint8_t metric, int flag, const char* origin);
    // Removes the one matching route; false when there is none.
    bool DeleteRoute(uint16_t vid, IpAddr dest, IpAddr mask, IpAddr gateway, Layer* layer);
    // Removes every route of the VLAN through the layer, none being no failure.
    bool DeleteRoutesVia(uint16_t vid, Layer* layer);
    // In the order they were first added.
    const std::vector<RouteRecord>& Routes() const { return m_routes; }

    void SetListener(Protocol* listener) { m_listener = listener; }
    Protocol* GetListener() const { return m_listener; }

    bool m_fail = false;
    int m_adds = 0;
    int m_deletes = 0;
    int m_deletes_via = 0;
    int m_interface_changes = 0;
    Interface* m_last_changed = nullptr;

  private:
    VLANTable& m_table;
    Protocol* m_listener = nullptr;
    std::vector<RouteRecord> m_routes;
};

}  // namespace Morvane::Router

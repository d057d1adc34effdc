// Morvane::Router::Core: the one routing core of a stack.
//
// It stands in front of the per-VLAN route tables and is their only writer:
// configuration, RIP, the mesh control and the console add and delete routes
// through it, and it writes the change-log records of those changes. It is
// also the change handler of the router interfaces and passes their changes
// on to the interface listener (the LAN RIP layer). Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "net/router/route.h"
#include "net/router/router_interface.h"

namespace Morvane::Router {

class Layer;
class VLANTable;

// Told of every route the core deleted, as the route with metric 255.
class RouteListener {
  public:
    virtual ~RouteListener() = default;
    virtual void OnRouteDeleted(const Route& route) = 0;
};

class Core : public Interface::Handler {
  public:
    // counters of CountRoute: static, dynamic, not usable, usable.
    static constexpr int kRouteCounters = 4;

    // The table is not owned.
    explicit Core(VLANTable* table);
    ~Core() override;

    // Passed on to the interface listener.
    void OnInterfaceChange(Interface* iface) override;
    virtual void ForEachRoute(uint16_t vid, RouteVisitor visitor, void* context);
    virtual void ForEachBestRoute(uint16_t vid, RouteSelector selector, void* context);
    virtual void ForEachDownStaticRoute(uint16_t vid, RouteSelector selector, void* context,
                                        const char* interface_name);

    void SetInterfaceListener(Interface::Handler* listener) { m_interface_listener = listener; }
    Interface::Handler* GetInterfaceListener() const { return m_interface_listener; }
    void SetRouteListener(RouteListener* listener) { m_route_listener = listener; }
    RouteListener* GetRouteListener() const { return m_route_listener; }
    VLANTable* GetVlanTable() const { return m_table; }

    // A usable route of the VLAN covering the address leads through the interface.
    bool VerifySource(uint16_t vid, IpAddr address, const Interface* iface);
    // The route's interface, with the gateway as next hop, or the destination
    // itself when the gateway is 0.0.0.0; null without a usable route.
    Interface* Lookup(uint16_t vid, IpAddr destination, IpAddr* next_hop = nullptr);
    Route* FindRoute(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway,
                     Interface* iface);
    // Updates a stored route in place; only a new route is logged.
    bool AddRoute(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway, Interface* iface,
                  uint8_t metric, int32_t age, const char* source);
    // Logs the deletion first, whether or not the route is there.
    bool DeleteRoute(uint16_t vid, IpAddr network, IpAddr netmask, IpAddr gateway,
                     Interface* iface);
    bool DeleteRouteObj(uint16_t vid, const Route& route);
    // Every route of the VLAN through the interface.
    void DropInterfaceRoutes(uint16_t vid, const Interface* iface);
    // counters[dynamic] and counters[2 + usable and reachable] rise by one.
    static void CountRoute(const Route& route, uint32_t counters[kRouteCounters]);

  private:
    VLANTable* m_table;
    Interface::Handler* m_interface_listener = nullptr;
    RouteListener* m_route_listener = nullptr;
};

}  // namespace Morvane::Router

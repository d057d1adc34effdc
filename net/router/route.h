// Morvane::Router::Route and the per-prefix route lists of the route tables.
//
// A route leads through one router interface; the tables keep the routes of
// one (network, netmask) pair together in a SlowList (FastList in the trie),
// which owns them. Two routes are the same route when network, netmask,
// gateway and interface object agree; VLAN, metric, age and source are not
// compared. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"

namespace Morvane::Router {

class Interface;

class Route {
  public:
    static constexpr uint8_t kUnreachable = 16;

    // VLAN 1, 0.0.0.0/0 via 0.0.0.0, age 0, metric 1, static, no source.
    explicit Route(Interface* iface);
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;
    virtual ~Route();

    Interface* GetInterface() const { return m_interface; }
    // Null until set.
    const char* GetSource() const { return m_source; }
    // Keeps a private copy; null clears it.
    void SetSource(const char* source);
    uint16_t GetVlanId() const { return m_vlan_id; }
    void SetVlanId(uint16_t vid) { m_vlan_id = vid; }
    IpAddr GetNetwork() const { return m_network; }
    void SetNetwork(IpAddr network) { m_network = network; }
    IpAddr GetNetmask() const { return m_netmask; }
    void SetNetmask(IpAddr netmask) { m_netmask = netmask; }
    IpAddr GetGateway() const { return m_gateway; }
    void SetGateway(IpAddr gateway) { m_gateway = gateway; }
    int32_t GetAge() const { return m_age; }
    void SetAge(int32_t age) { m_age = age; }
    uint8_t GetMetric() const { return m_metric; }
    void SetMetric(uint8_t metric) { m_metric = metric; }
    bool IsDynamic() const { return m_dynamic; }
    void SetDynamic(bool dynamic) { m_dynamic = dynamic; }

    bool IsReachable() const { return m_metric < kUnreachable; }
    // Through an active or forced interface, and not expired.
    bool IsUsable() const;
    // Route metric plus interface metric, as an 8-bit sum.
    uint8_t GetCost() const;
    bool SameRoute(const Route& other) const;

  private:
    Interface* m_interface;
    char* m_source = nullptr;
    uint16_t m_vlan_id = 1;
    IpAddr m_network;
    IpAddr m_netmask;
    IpAddr m_gateway;
    int32_t m_age = 0;
    uint8_t m_metric = 1;
    bool m_dynamic = false;
};

// Visitors may delete the route they are given.
using RouteVisitor = void (*)(Route* route, void* context);
// advertised_metric is the prefix's advertised-metric byte for the best
// route, null for the others.
using RouteSelector = bool (*)(Route* route, uint8_t* advertised_metric, void* context);

class SlowList {
  public:
    SlowList(IpAddr network, IpAddr netmask);
    SlowList(const SlowList&) = delete;
    SlowList& operator=(const SlowList&) = delete;
    virtual ~SlowList();

    // The address is not examined: the caller matched the prefix.
    virtual bool HasUsableRouteVia(IpAddr address, const Interface* iface) const;
    // The usable route of lowest cost, the earlier on a tie; null when none is usable.
    virtual Route* Best() const;
    virtual Route* Find(const Route& key) const;
    // False, the route still the caller's, when the same route is stored.
    virtual bool Insert(Route* route);
    // Destroys the stored route equal to the key (never the key itself).
    virtual bool Remove(const Route& key);
    virtual void ForEach(RouteVisitor visitor, void* context);
    // The best route with the advertised-metric byte, then the alternative
    // when the selector declined and the best cost is below 16.
    virtual void ForBest(RouteSelector selector, void* context);
    // The first route only, when it is a static "S" route through the named
    // interface that is not usable.
    virtual void ForDownStatic(RouteSelector selector, void* context, const char* interface_name);

    IpAddr GetNetwork() const { return m_network; }
    IpAddr GetNetmask() const { return m_netmask; }
    bool Covers(IpAddr address) const {
        return (address.ToU32() & m_netmask.ToU32()) == m_network.ToU32();
    }
    uint32_t Count() const { return m_routes.Count(); }
    bool IsEmpty() const { return m_routes.IsEmpty(); }
    uint8_t GetAdvertisedMetric() const { return m_advertised_metric; }
    // In insertion order.
    Route* First() const;

  private:
    using Node = Dlist<Route*>::Node;
    Node* FindNode(const Route& key) const;

    Dlist<Route*> m_routes;
    IpAddr m_network;
    IpAddr m_netmask;
    uint8_t m_advertised_metric = 255;
};

class FastList : public SlowList {
  public:
    using SlowList::SlowList;
};

}  // namespace Morvane::Router

#include "net/router/route.h"

#include <cstdlib>
#include <cstring>

#include "messages/xdr/xdr_helpers.h"
#include "net/router/router_interface.h"

namespace Morvane::Router {

Route::Route(Interface* iface) : m_interface(iface) {}

Route::~Route() { free(m_source); }

void Route::SetSource(const char* source) {
    // Copy before freeing: the text may be this route's own source.
    char* copy = source ? strdup(source) : nullptr;
    free(m_source);
    m_source = copy;
}

bool Route::IsUsable() const {
    return m_interface != nullptr && (m_interface->IsActive() || m_interface->IsForced()) &&
           m_age >= 0;
}

uint8_t Route::GetCost() const {
    const uint8_t iface_metric = m_interface ? m_interface->GetMetric() : 0;
    return static_cast<uint8_t>(m_metric + iface_metric);
}

bool Route::SameRoute(const Route& other) const {
    return m_network == other.m_network && m_netmask == other.m_netmask &&
           m_gateway == other.m_gateway && m_interface == other.m_interface;
}

SlowList::SlowList(IpAddr network, IpAddr netmask) : m_network(network), m_netmask(netmask) {}

SlowList::~SlowList() { DeleteNodesAndValues(&m_routes); }

Route* SlowList::First() const {
    const Node* node = m_routes.First();
    return node ? node->m_value : nullptr;
}

SlowList::Node* SlowList::FindNode(const Route& key) const {
    for (Node* node = m_routes.First(); node; node = m_routes.Next(node)) {
        if (node->m_value->SameRoute(key)) return node;
    }
    return nullptr;
}

bool SlowList::HasUsableRouteVia(IpAddr, const Interface* iface) const {
    for (const Node* node = m_routes.First(); node; node = m_routes.Next(node)) {
        const Route* route = node->m_value;
        if (route->GetInterface() == iface && route->IsUsable()) return true;
    }
    return false;
}

Route* SlowList::Best() const {
    Route* best = nullptr;
    for (const Node* node = m_routes.First(); node; node = m_routes.Next(node)) {
        Route* route = node->m_value;
        if (!route->IsUsable()) continue;
        if (best == nullptr || route->GetCost() < best->GetCost()) best = route;
    }
    return best;
}

Route* SlowList::Find(const Route& key) const {
    const Node* node = FindNode(key);
    return node ? node->m_value : nullptr;
}

bool SlowList::Insert(Route* route) {
    if (route == nullptr || FindNode(*route) != nullptr) return false;
    m_routes.PushBack(new Node(route));
    return true;
}

bool SlowList::Remove(const Route& key) {
    Node* node = FindNode(key);
    if (node == nullptr) return false;
    Route* route = node->m_value;
    delete node;
    // The key may be the stored route itself: it goes only after its node.
    delete route;
    m_advertised_metric = 0;
    return true;
}

void SlowList::ForEach(RouteVisitor visitor, void* context) {
    for (Node* node = m_routes.First(); node;) {
        Node* next = m_routes.Next(node);
        visitor(node->m_value, context);
        node = next;
    }
}

void SlowList::ForBest(RouteSelector selector, void* context) {
    const Node* node = m_routes.First();
    if (node == nullptr) return;
    Route* best = node->m_value;
    unsigned best_cost = best->IsUsable() ? best->GetCost() : Route::kUnreachable;
    Route* alternative = nullptr;
    for (node = m_routes.Next(node); node; node = m_routes.Next(node)) {
        Route* route = node->m_value;
        if (route->IsUsable() && route->IsReachable() && route->GetCost() < best_cost) {
            best = route;
            best_cost = route->GetCost();
        } else {
            alternative = route;
        }
    }
    if (!selector(best, &m_advertised_metric, context) && alternative != nullptr &&
        best_cost < Route::kUnreachable)
        selector(alternative, nullptr, context);
}

void SlowList::ForDownStatic(RouteSelector selector, void* context, const char* interface_name) {
    Route* route = First();
    if (route == nullptr || route->GetInterface() == nullptr || interface_name == nullptr) return;
    const char* source = route->GetSource();
    if (strcmp(route->GetInterface()->GetName(), interface_name) == 0 && !route->IsDynamic() &&
        !route->IsUsable() && source != nullptr && source[0] == 'S')
        selector(route, nullptr, context);
}

}  // namespace Morvane::Router

/*
 * Ages and logs routes for every table kind, and implements the kind that scans its prefix lists
 * one after another. Ageing goes through the virtual walk and deletion, so each kind keeps control
 * of its own structure. In the scanning kind a prefix list appears with its first route and goes
 * with its last, so no empty list stays behind. Usability is asked at each query, so a changed
 * interface or age takes effect without touching the table.
 */
#include "net/router/route_table.h"

#include <cstring>

#include "foundation/loop/tick.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/router/router_interface.h"

namespace Morvane::Router {

Table::Table() : Timer::Periodic("table") {}

Table::~Table() = default;

void Table::OnTimeout(uint32_t) {
    // The table's own walk and Delete: the trie defers its pruning to the
    // end of its walk.
    ForEach(
        [](Route* route, void* context) {
            auto* table = static_cast<Table*>(context);
            // Configured and attached routes never age while reachable.
            if (!route->IsDynamic() && route->IsReachable()) return;
            const Interface* iface = route->GetInterface();
            const bool fast = table->IsFastFailover() && iface != nullptr &&
                              strcmp(iface->GetName(), "sat0") == 0;
            // An age of 180 leaves on tick 241 under the normal limit (-60 - 1 is below -60) and
            // on tick 36 under the fast one (145 - 1 is below 145).
            const int32_t limit = fast ? kFastFailoverAgeLimit : kAgeLimit;
            // Wide, so that the lowest age cannot overflow on the way down.
            if (static_cast<int64_t>(route->GetAge()) - 1 < limit) {
                // Logged first, because Delete destroys the route that both calls refer to.
                table->Log(*route, false, Log::kTimeout);
                table->Delete(*route);
            } else {
                route->SetAge(route->GetAge() - 1);
            }
        },
        this);
}

void Table::SetLogEnabled(bool enabled) { m_log_enabled = enabled; }
void Table::SetFastFailover(bool fast) { m_fast_failover = fast; }
bool Table::IsFastFailover() const { return m_fast_failover; }
bool Table::IsLogEnabled() const { return m_log_enabled; }
void Table::ClearLog() { m_log.Clear(); }
void Table::Log(const Route& route, bool added, uint8_t reason) {
    if (!m_log_enabled) return;
    m_log.Add(new Log::Instance(route, added, reason, GetTickMs()));
}
void Table::PrintLog(Writable* out) const { m_log.Print(out); }

SlowTable::~SlowTable() { DeleteNodesAndValues(&m_lists); }

SlowTable::Node* SlowTable::FindList(IpAddr network, IpAddr netmask) const {
    for (Node* node = m_lists.First(); node; node = m_lists.Next(node)) {
        const SlowList* list = node->m_value;
        if (list->GetNetwork() == network && list->GetNetmask() == netmask) return node;
    }
    return nullptr;
}

bool SlowTable::IsValidSource(IpAddr address, const Interface* iface) {
    for (const Node* node = m_lists.First(); node; node = m_lists.Next(node)) {
        const SlowList* list = node->m_value;
        // A shorter covering prefix counts too, so a covering list without a route through the
        // interface does not end the search.
        if (list->Covers(address) && list->HasUsableRouteVia(address, iface)) return true;
    }
    return false;
}

Route* SlowTable::Lookup(IpAddr address) {
    Route* answer = nullptr;
    // Zero is also the mask of a default route, so the null check below, not the mask, admits the
    // first candidate.
    uint32_t answer_mask = 0;
    for (const Node* node = m_lists.First(); node; node = m_lists.Next(node)) {
        const SlowList* list = node->m_value;
        if (!list->Covers(address)) continue;
        Route* best = list->Best();
        // A prefix without a usable route is passed over, which lets a shorter one answer.
        if (best == nullptr) continue;
        // Strictly larger: on equal masks the list met first stays.
        if (answer == nullptr || best->GetNetmask().ToU32() > answer_mask) {
            answer = best;
            answer_mask = best->GetNetmask().ToU32();
        }
    }
    return answer;
}

Route* SlowTable::Find(const Route& key) {
    const Node* node = FindList(key.GetNetwork(), key.GetNetmask());
    return node ? node->m_value->Find(key) : nullptr;
}

bool SlowTable::Add(Route* route) {
    if (route == nullptr) return false;
    Node* node = FindList(route->GetNetwork(), route->GetNetmask());
    if (node == nullptr) {
        // A new list holds no equal route that could make it refuse this one, so a refused insert
        // leaves no empty list behind.
        node = new Node(new SlowList(route->GetNetwork(), route->GetNetmask()));
        m_lists.PushBack(node);
    }
    return node->m_value->Insert(route);
}

bool SlowTable::Delete(const Route& key) {
    Node* node = FindList(key.GetNetwork(), key.GetNetmask());
    if (node == nullptr) return false;
    SlowList* list = node->m_value;
    if (!list->Remove(key)) return false;
    // The key may have been the stored route itself, now destroyed, so it is not read after
    // Remove.
    if (list->IsEmpty()) {
        delete node;
        delete list;
    }
    return true;
}

void SlowTable::ForEach(RouteVisitor visitor, void* context) {
    for (Node* node = m_lists.First(); node;) {
        // Taken first, because the visitor may delete the last route of this list and with it the
        // node. A visitor must leave the following list alone, or this pointer dangles.
        Node* next = m_lists.Next(node);
        node->m_value->ForEach(visitor, context);
        node = next;
    }
}

void SlowTable::ForEachBest(RouteSelector selector, void* context) {
    for (Node* node = m_lists.First(); node;) {
        Node* next = m_lists.Next(node);
        node->m_value->ForBest(selector, context);
        node = next;
    }
}

void SlowTable::ForEachDownStatic(RouteSelector selector, void* context,
                                  const char* interface_name) {
    for (Node* node = m_lists.First(); node;) {
        Node* next = m_lists.Next(node);
        node->m_value->ForDownStatic(selector, context, interface_name);
        node = next;
    }
}

}  // namespace Morvane::Router

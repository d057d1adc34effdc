#include "net/router/fast_table.h"

namespace Morvane::Router {

FastTable::FastTable(uint32_t bit, FastTable* parent)
    : m_parent(parent), m_bit(bit), m_interim(new SlowTable()) {}

FastTable::~FastTable() {
    delete m_interim;
    delete m_list;
    delete m_child0;
    delete m_child1;
}

bool FastTable::IsValidSource(IpAddr address, const Interface* iface) {
    return m_interim->IsValidSource(address, iface);
}
Route* FastTable::Lookup(IpAddr address) { return m_interim->Lookup(address); }
Route* FastTable::Find(const Route& key) { return m_interim->Find(key); }
bool FastTable::Add(Route* route) { return m_interim->Add(route); }
bool FastTable::Delete(const Route& key) { return m_interim->Delete(key); }
void FastTable::ForEach(RouteVisitor visitor, void* context) {
    m_interim->ForEach(visitor, context);
}
void FastTable::ForEachBest(RouteSelector selector, void* context) {
    m_interim->ForEachBest(selector, context);
}
void FastTable::ForEachDownStatic(RouteSelector selector, void* context,
                                  const char* interface_name) {
    m_interim->ForEachDownStatic(selector, context, interface_name);
}
void FastTable::Log(const Route& route, bool added, uint8_t reason) {
    Table::Log(route, added, reason);
}
bool FastTable::SanityCheck(const FastTable*, bool) { return true; }
Morvane::string FastTable::Dump(const FastTable*, Writable*) { return Morvane::string(); }
int FastTable::ConsoleCommand(FastTable*, Writable*, int, const char* const*) { return 0; }

}  // namespace Morvane::Router

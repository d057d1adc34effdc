#include "net/router/vlan_table.h"

#include <cstdio>

namespace Morvane::Router {

VLANTable::VLANTable(Factory factory) : Timer::Group("router", 1), m_factory(factory) {}

VLANTable::~VLANTable() {
    for (Table*& table : m_tables) {
        delete table;
        table = nullptr;
    }
}

Table* VLANTable::GetTable(uint16_t vid) const { return vid < kVlanIds ? m_tables[vid] : nullptr; }

bool VLANTable::IsValidSource(uint16_t vid, IpAddr address, const Interface* iface) {
    Table* table = GetTable(vid);
    return table != nullptr && table->IsValidSource(address, iface);
}

Route* VLANTable::Lookup(uint16_t vid, IpAddr address) {
    Table* table = GetTable(vid);
    return table ? table->Lookup(address) : nullptr;
}

Route* VLANTable::Find(uint16_t vid, const Route& key) {
    Table* table = GetTable(vid);
    return table ? table->Find(key) : nullptr;
}

bool VLANTable::Add(uint16_t vid, Route* route) {
    if (vid >= kVlanIds) return false;
    Table*& table = m_tables[vid];
    if (table == nullptr) {
        if (m_factory == nullptr || (table = m_factory()) == nullptr) return false;
        char name[16];
        snprintf(name, sizeof name, "vlan%u", static_cast<unsigned>(vid));
        table->SetName(name);
        table->SetManager(this);
        table->Start(kAgeingPeriodMs);
    }
    return table->Add(route);
}

bool VLANTable::Delete(uint16_t vid, const Route& key) {
    Table* table = GetTable(vid);
    return table != nullptr && table->Delete(key);
}

void VLANTable::ForEach(uint16_t vid, RouteVisitor visitor, void* context) {
    if (Table* table = GetTable(vid)) table->ForEach(visitor, context);
}

void VLANTable::ForEachBest(uint16_t vid, RouteSelector selector, void* context) {
    if (Table* table = GetTable(vid)) table->ForEachBest(selector, context);
}

void VLANTable::ForEachDownStatic(uint16_t vid, RouteSelector selector, void* context,
                                  const char* interface_name) {
    if (Table* table = GetTable(vid)) table->ForEachDownStatic(selector, context, interface_name);
}

}  // namespace Morvane::Router

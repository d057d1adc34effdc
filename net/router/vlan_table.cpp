#include "net/router/vlan_table.h"

#include <string>

namespace Morvane::Router {

VLANTable::VLANTable() : m_timers("VLANTable", 0) {}

VLANTable::~VLANTable() = default;

void VLANTable::SetFactory(Factory f, void* context) {
    m_factory = f;
    m_factory_context = context;
}

Table* VLANTable::GetTable(uint16_t vid) const {
    auto it = m_tables.find(vid);
    return it == m_tables.end() ? nullptr : it->second.get();
}

Table* VLANTable::CreateTable(uint16_t vid) {
    if (vid >= kVlanIds) return nullptr;
    if (Table* table = GetTable(vid)) return table;
    if (!m_factory) return nullptr;
    Table* table = m_factory(m_factory_context);
    if (!table) return nullptr;
    table->SetName(("vlan" + std::to_string(vid)).c_str());
    m_tables[vid].reset(table);
    return table;
}

}  // namespace Morvane::Router

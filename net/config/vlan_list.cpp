/*
 * Builds a duplicate-free list of VLAN ids in order of first appearance, ParseEntry handing each
 * id other than 1 to Add, which appends at m_count.
 */
#include "net/config/vlan_list.h"

namespace Morvane::Config {

bool VLANList::ParseEntry(uint16_t vlan_id, Group* /*group*/) {
    if (m_count >= IdTable<VLANListEntry>::kIdCount) return false;
    if (vlan_id == 1) return true;
    return Add(vlan_id);
}

uint16_t VLANList::GetVlanId(uint32_t position) {
    VLANListEntry* entry = m_table.Touch(position);
    return entry ? entry->m_vlan_id : VLANListEntry().m_vlan_id;
}

bool VLANList::SetVlanId(uint32_t position, uint16_t vlan_id) {
    VLANListEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_vlan_id = vlan_id;
    return true;
}

bool VLANList::Add(uint16_t vlan_id) {
    for (uint32_t position = 0; position < m_count; ++position) {
        if (GetVlanId(position) == vlan_id) return true;
    }
    // The count grows only after the write succeeded. With 1 and 20 listed, adding 30 fills
    // position 2 and makes the count 3, while adding 20 again returns above with the count still
    // 2.
    if (!SetVlanId(m_count, vlan_id)) return false;
    ++m_count;
    return true;
}

}  // namespace Morvane::Config

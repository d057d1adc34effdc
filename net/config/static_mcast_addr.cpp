/*
 * Appends multicast groups to a table indexed by list position, with m_count as both the number of
 * filled positions and the next one to write. ParseEntry never starts over by itself, so the
 * groups of successive calls accumulate until Reset. The accessors do not compare a position with
 * m_count, so callers stay below GetCount.
 */
#include "net/config/static_mcast_addr.h"

#include "foundation/core/dlist.h"
#include "foundation/core/text_helpers.h"
#include "foundation/options/group.h"
#include "foundation/options/key.h"

namespace Morvane::Config {

bool StaticMcastAddr::ParseEntry(uint16_t vlan_id, Group* group) {
    Dlist<Key*> keys;
    group->ListKeys(keys);
    for (Dlist<Key*>::Node* node = keys.First(); node; node = keys.Next(node)) {
        Key* key = node->m_value;
        if (!PrefixMatchNoCase("group", key->GetName())) continue;
        if (m_count >= IdTable<StaticMcastAddrEntry>::kIdCount) return false;
        if (!SetVlanId(m_count, vlan_id)) return false;
        IpAddr address;
        if (!ReadIpAddr(group->GetValue(key->GetName()), address)) return false;
        SetGroup(m_count, address);
        // Counting comes last, so a key that fails above leaves the accepted entries listed. With
        // two held and a bad third value, m_count remains 2 and the next append reuses position 2.
        ++m_count;
    }
    return true;
}

uint16_t StaticMcastAddr::GetVlanId(uint32_t position) {
    StaticMcastAddrEntry* entry = m_table.Touch(position);
    return entry ? entry->m_vlan_id : StaticMcastAddrEntry().m_vlan_id;
}

bool StaticMcastAddr::SetVlanId(uint32_t position, uint16_t vlan_id) {
    StaticMcastAddrEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_vlan_id = vlan_id;
    return true;
}

IpAddr StaticMcastAddr::GetGroup(uint32_t position) {
    StaticMcastAddrEntry* entry = m_table.Touch(position);
    return entry ? entry->m_group : IpAddr();
}

bool StaticMcastAddr::SetGroup(uint32_t position, IpAddr group) {
    StaticMcastAddrEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_group = group;
    return true;
}

}  // namespace Morvane::Config

/*
 * Answers whether RIP runs on a VLAN by combining two stored flags at the time of the read.
 * SetEnabled changes only the RIP flag, so it cannot turn RIP on while the NAT flag is set.
 */
#include "net/config/rip_interface.h"

#include "foundation/options/group.h"

namespace Morvane::Config {

bool RIPInterface::IsEnabled(uint32_t vlan_id) {
    RIPInterfaceEntry* entry = m_table.Touch(vlan_id);
    return entry && entry->m_rip_enabled && !entry->m_nat_enabled;
}

bool RIPInterface::SetEnabled(uint32_t vlan_id, bool enabled) {
    RIPInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (!entry) return false;
    entry->m_rip_enabled = enabled ? 1 : 0;
    return true;
}

void RIPInterface::Clear() { m_table.Release(); }

bool RIPInterface::ParseEntry(uint16_t vlan_id, Group* group) {
    const char* text = group->GetValue("rip_enabled");
    if (!text) return true;
    bool value = false;
    if (!ReadBool(text, value)) return false;
    SetEnabled(vlan_id, value);
    text = group->GetValue("nat_enabled");
    // Without the key the NAT flag keeps its value: ETH0 with both keys at 1, then ETH0_1 with
    // only rip_enabled = 1, share id 1 and leave RIP off.
    if (!text) return true;
    if (!ReadBool(text, value)) return false;
    RIPInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (entry) entry->m_nat_enabled = value ? 1 : 0;
    return true;
}

}  // namespace Morvane::Config

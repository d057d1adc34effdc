/*
 * Keeps the address settings in a table indexed by the VLAN id itself, so no search or count is
 * needed. ParseEntry stores through the same setters that callers use, so the last write to a
 * field wins whichever way it came. A key absent from a group leaves its field alone, so two
 * groups for one VLAN add up until Clear releases the table.
 */
#include "net/config/vlan_interface.h"

#include "foundation/options/group.h"

namespace Morvane::Config {

IpAddr VLANInterface::GetAddress(uint32_t vlan_id) {
    VLANInterfaceEntry* entry = m_table.Touch(vlan_id);
    return entry ? entry->m_address : IpAddr();
}

bool VLANInterface::SetAddress(uint32_t vlan_id, IpAddr address) {
    VLANInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (!entry) return false;
    entry->m_address = address;
    return true;
}

IpAddr VLANInterface::GetNetmask(uint32_t vlan_id) {
    VLANInterfaceEntry* entry = m_table.Touch(vlan_id);
    return entry ? entry->m_netmask : IpAddr();
}

bool VLANInterface::SetNetmask(uint32_t vlan_id, IpAddr netmask) {
    VLANInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (!entry) return false;
    entry->m_netmask = netmask;
    return true;
}

IpAddr VLANInterface::GetGateway(uint32_t vlan_id) {
    VLANInterfaceEntry* entry = m_table.Touch(vlan_id);
    return entry ? entry->m_gateway : IpAddr();
}

bool VLANInterface::SetGateway(uint32_t vlan_id, IpAddr gateway) {
    VLANInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (!entry) return false;
    entry->m_gateway = gateway;
    return true;
}

void VLANInterface::Clear() { m_table.Release(); }

bool VLANInterface::ParseEntry(uint16_t vlan_id, Group* group) {
    bool result = true;
    IpAddr value;
    if (const char* text = group->GetValue("address")) {
        // The three keys share value, so each setter runs only after its own read succeeded;
        // otherwise an address left in value could be stored as the netmask.
        result = ReadIpAddr(text, value);
        if (result) SetAddress(vlan_id, value);
    }
    if (const char* text = group->GetValue("netmask")) {
        result = ReadIpAddr(text, value);
        if (result) SetNetmask(vlan_id, value);
    }
    const char* text = group->GetValue("gateway");
    if (!text) return result;
    if (!ReadIpAddr(text, value)) return false;
    SetGateway(vlan_id, value);
    return true;
}

}  // namespace Morvane::Config

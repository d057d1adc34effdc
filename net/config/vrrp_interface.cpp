/*
 * Turns option groups into virtual router settings in a table indexed by router id, and answers
 * queries from it. ParseEntry works in two stages: it first disables the named router and checks
 * the required keys, then fills the entry and settles the optional ones. The getters go through
 * Read, so they share one fallback for an id without an entry.
 */
#include "net/config/vrrp_interface.h"

#include <algorithm>

#include "foundation/core/trace.h"
#include "foundation/options/group.h"

namespace Morvane::Config {

namespace {

constexpr uint32_t kVersion3 = 3;
constexpr uint32_t kVersion2 = 2;
constexpr uint32_t kVersion3Floor = 100;   // ms
constexpr uint32_t kVersion2Floor = 1000;  // ms

bool IsRouterIdOrPriority(uint32_t value) { return value >= 1 && value <= 255; }

}  // namespace

bool VRRPInterface::ParseEntry(uint16_t vlan_id, Group* group) {
    uint32_t router_id = 0;
    // An id outside 1 to 255, such as 0 or 256, ends here before the table is touched, so no
    // router is disabled by it.
    if (!ReadUnsigned(group->GetValue("vrrp_id"), router_id) || !IsRouterIdOrPriority(router_id))
        return true;
    VRRPInterfaceEntry* entry = m_table.Touch(router_id);
    if (!entry) return true;
    // Cleared before the remaining checks, so each early return below leaves the router off while
    // its address, priority and other fields keep their earlier values. When two groups name the
    // same id, the later one decides.
    entry->m_enabled = 0;

    bool enabled = false;
    if (!ReadBool(group->GetValue("vrrp_enabled"), enabled) || !enabled) return true;
    IpAddr address;
    if (!ReadIpAddr(group->GetValue("vrrp_addr"), address)) return true;

    uint32_t priority = 0;
    // A missing or unreadable priority falls back to 100, but one that reads as a number out of
    // range, such as 0 or 300, leaves the router disabled.
    if (ReadUnsigned(group->GetValue("vrrp_priority"), priority)) {
        if (!IsRouterIdOrPriority(priority)) {
            TraceLevelPrintf(0, "Invalid priority %d configured. VRRP %d is disabled\n",
                             static_cast<int>(priority), static_cast<int>(router_id));
            return true;
        }
    } else {
        TraceLevelPrintf(0, "no priority %d configured for VRRP %d using default value %d\n",
                         static_cast<int>(priority), static_cast<int>(router_id),
                         static_cast<int>(kDefaultPriority));
        priority = kDefaultPriority;
    }

    entry->m_enabled = 1;
    entry->m_vlan_id = vlan_id;
    entry->m_address = address;
    entry->m_priority = priority;

    uint32_t version = 0;
    uint32_t floor = kVersion2Floor;
    // Only a readable 3 selects version 3; a missing key or a value such as 4 gives version 2 and
    // its higher floor.
    if (ReadUnsigned(group->GetValue("vrrp_version"), version) && version == kVersion3) {
        entry->m_version = kVersion3;
        floor = kVersion3Floor;
    } else {
        entry->m_version = kVersion2;
    }

    uint32_t interval = 0;
    if (ReadUnsigned(group->GetValue("vrrp_adver_interval"), interval)) {
        // The floor depends on the version, which must be settled first: 250 stays 250 under
        // version 3 but becomes 1000 under version 2, and 50 becomes 100 or 1000.
        entry->m_adver_interval = std::max(interval, floor);
    } else {
        entry->m_adver_interval = kDefaultAdverInterval;
    }

    bool flag = false;
    // Preemption is on unless its key reads as false, accept is off unless its key reads as true.
    // flag counts only after a successful read, so sharing it carries nothing over.
    entry->m_preempt = ReadBool(group->GetValue("vrrp_premption_enabled"), flag) ? flag : true;
    entry->m_accept = ReadBool(group->GetValue("vrrp_accept_enabled"), flag) ? flag : false;
    return true;
}

// Returns a copy, so the getters need no null check and cannot change the table.
VRRPInterfaceEntry VRRPInterface::Read(uint32_t router_id) {
    VRRPInterfaceEntry* entry = m_table.Touch(router_id);
    return entry ? *entry : VRRPInterfaceEntry();
}

bool VRRPInterface::IsEnabled(uint32_t router_id) { return Read(router_id).m_enabled != 0; }

bool VRRPInterface::SetEnabled(uint32_t router_id, bool enabled) {
    VRRPInterfaceEntry* entry = m_table.Touch(router_id);
    if (!entry) return false;
    entry->m_enabled = enabled ? 1 : 0;
    return true;
}

uint32_t VRRPInterface::GetVersion(uint32_t router_id) { return Read(router_id).m_version; }

uint32_t VRRPInterface::GetVlanId(uint32_t router_id) { return Read(router_id).m_vlan_id; }

IpAddr VRRPInterface::GetAddress(uint32_t router_id) { return Read(router_id).m_address; }

uint32_t VRRPInterface::GetPriority(uint32_t router_id) { return Read(router_id).m_priority; }

uint32_t VRRPInterface::GetAdverInterval(uint32_t router_id) {
    return Read(router_id).m_adver_interval;
}

bool VRRPInterface::IsPreemptEnabled(uint32_t router_id) { return Read(router_id).m_preempt != 0; }

bool VRRPInterface::IsAcceptEnabled(uint32_t router_id) { return Read(router_id).m_accept != 0; }

}  // namespace Morvane::Config

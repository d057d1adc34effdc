/*
 * Keeps each VLAN's NAT switch and timeouts in a table filled on demand, with the switch mirrored
 * in a bit array. A parse first empties both, then ParseEntry writes a group's values through the
 * setters. SetEnabled and Clear hold the two copies of the switch together, so it has to be
 * changed through them and not in the entry alone.
 */
#include "net/config/nat_interface.h"

#include <algorithm>
#include <iterator>

#include "foundation/options/group.h"

namespace Morvane::Config {

bool NATInterface::IsEnabled(uint32_t vlan_id) {
    // Without this check id 4096 would index word 64, one past the end of the array.
    if (vlan_id >= kIdCount) return false;
    return (m_enabled_bits[vlan_id / 64] >> (vlan_id % 64) & 1u) != 0;
}

bool NATInterface::SetEnabled(uint32_t vlan_id, bool enabled) {
    NATInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (!entry) return false;
    entry->m_enabled = enabled ? 1 : 0;
    // Touch has refused ids of 4096 or more, so the word index stays below 64; id 130 gives word
    // 2, bit 2.
    const uint64_t bit = uint64_t{1} << (vlan_id % 64);
    if (enabled)
        m_enabled_bits[vlan_id / 64] |= bit;
    else
        m_enabled_bits[vlan_id / 64] &= ~bit;
    return true;
}

uint32_t NATInterface::GetCloseTimeout(uint32_t vlan_id) {
    // Reading a new VLAN creates its entry and answers 0; the 30000 default comes in only through
    // ParseEntry.
    NATInterfaceEntry* entry = m_table.Touch(vlan_id);
    return entry ? entry->m_close_timeout : 0;
}

bool NATInterface::SetCloseTimeout(uint32_t vlan_id, uint32_t timeout_ms) {
    NATInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (!entry) return false;
    entry->m_close_timeout = timeout_ms;
    return true;
}

uint32_t NATInterface::GetIdleTimeout(uint32_t vlan_id) {
    NATInterfaceEntry* entry = m_table.Touch(vlan_id);
    return entry ? entry->m_idle_timeout : 0;
}

bool NATInterface::SetIdleTimeout(uint32_t vlan_id, uint32_t timeout_ms) {
    NATInterfaceEntry* entry = m_table.Touch(vlan_id);
    if (!entry) return false;
    entry->m_idle_timeout = timeout_ms;
    return true;
}

void NATInterface::Clear() {
    m_table.Release();
    // Bits left set after the release would still read as enabled.
    std::fill(std::begin(m_enabled_bits), std::end(m_enabled_bits), 0);
}

bool NATInterface::ParseEntry(uint16_t vlan_id, Group* group) {
    bool result = true;
    const char* text = group->GetValue("nat_enabled");
    if (!text) {
        SetEnabled(vlan_id, false);
    } else {
        bool enabled = false;
        result = ReadBool(text, enabled);
        if (result) SetEnabled(vlan_id, enabled);
    }

    uint32_t value = 0;
    text = group->GetValue("nat_idle_timeout");
    if (!text) {
        SetIdleTimeout(vlan_id, kDefaultIdleTimeout);
    } else {
        // Replaces the answer for nat_enabled: "yes" there and "5000" here, with no close timeout,
        // leave the switch as it was and answer true.
        result = ReadUnsigned(text, value);
        if (result) SetIdleTimeout(vlan_id, value);
    }

    text = group->GetValue("nat_close_timeout");
    if (!text) {
        SetCloseTimeout(vlan_id, kDefaultCloseTimeout);
        return result;
    }
    if (!ReadUnsigned(text, value)) return false;
    SetCloseTimeout(vlan_id, value);
    return true;
}

}  // namespace Morvane::Config

/*
 * Appends one route per option group to a table indexed by position, where the group's id is just
 * another field. ParseEntry fills the position at m_count through the setters and raises the count
 * only after the last key has passed. Clear is not overridden, so a second Parse adds to the first
 * unless Reset comes between them; Reset keeps the entries and lets later groups overwrite them.
 */
#include "net/config/route_list.h"

#include <cstring>

#include "foundation/options/group.h"

namespace Morvane::Config {

bool RouteList::ParseEntry(uint16_t id, Group* group) {
    const uint32_t position = m_count;
    // With 4096 routes counted the group is refused before anything is written, so parsing cannot
    // push m_count past 4096.
    if (position >= IdTable<RouteListEntry>::kIdCount) return false;
    SetId(position, id);
    const char* interface = group->GetValue("interface");
    if (!interface) return false;
    SetInterface(position, interface);

    IpAddr address;
    // A missing key gives a null text, which ReadIpAddr refuses; the false then ends the walk in
    // Parser::Parse.
    if (!ReadIpAddr(group->GetValue("network"), address)) return false;
    SetNetwork(position, address);
    if (!ReadIpAddr(group->GetValue("netmask"), address)) return false;
    SetNetmask(position, address);
    if (!ReadIpAddr(group->GetValue("gateway"), address)) return false;
    SetGateway(position, address);

    uint32_t metric = 0;
    // The limit is checked before the cast to 8 bits, which would turn 256 into 0.
    if (!ReadUnsigned(group->GetValue("metric"), metric) || metric >= 256) return false;
    SetMetric(position, static_cast<uint8_t>(metric));
    ++m_count;
    return true;
}

uint16_t RouteList::GetId(uint32_t position) {
    RouteListEntry* entry = m_table.Touch(position);
    return entry ? entry->m_id : RouteListEntry().m_id;
}

bool RouteList::SetId(uint32_t position, uint16_t id) {
    RouteListEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_id = id;
    return true;
}

const char* RouteList::GetInterface(uint32_t position) {
    // An untouched position answers an empty text and not null, since Touch creates its entry. The
    // pointer leads into the entry, so a later SetInterface changes the text behind it.
    RouteListEntry* entry = m_table.Touch(position);
    return entry ? entry->m_interface : nullptr;
}

bool RouteList::SetInterface(uint32_t position, const char* name) {
    RouteListEntry* entry = m_table.Touch(position);
    if (!entry || !name) return false;
    // The length stops at 15, so the terminator lands at index 15 at the latest, the last of the
    // array's 16 characters.
    size_t length = strnlen(name, RouteListEntry::kInterfaceLength);
    memcpy(entry->m_interface, name, length);
    entry->m_interface[length] = '\0';
    return true;
}

IpAddr RouteList::GetNetwork(uint32_t position) {
    RouteListEntry* entry = m_table.Touch(position);
    return entry ? entry->m_network : IpAddr();
}

bool RouteList::SetNetwork(uint32_t position, IpAddr network) {
    RouteListEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_network = network;
    return true;
}

IpAddr RouteList::GetNetmask(uint32_t position) {
    RouteListEntry* entry = m_table.Touch(position);
    return entry ? entry->m_netmask : IpAddr();
}

bool RouteList::SetNetmask(uint32_t position, IpAddr netmask) {
    RouteListEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_netmask = netmask;
    return true;
}

IpAddr RouteList::GetGateway(uint32_t position) {
    RouteListEntry* entry = m_table.Touch(position);
    return entry ? entry->m_gateway : IpAddr();
}

bool RouteList::SetGateway(uint32_t position, IpAddr gateway) {
    RouteListEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_gateway = gateway;
    return true;
}

uint8_t RouteList::GetMetric(uint32_t position) {
    RouteListEntry* entry = m_table.Touch(position);
    return entry ? entry->m_metric : RouteListEntry().m_metric;
}

bool RouteList::SetMetric(uint32_t position, uint8_t metric) {
    RouteListEntry* entry = m_table.Touch(position);
    if (!entry) return false;
    entry->m_metric = metric;
    return true;
}

}  // namespace Morvane::Config

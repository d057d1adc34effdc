/*
 * Builds each port-forwarding rule in a local object and stores it only once the whole group has
 * passed, so a refused group leaves the table as it was. Get and Set work on bare positions and do
 * not move the count, which only parsing raises.
 */
#include "net/config/rule_list.h"

#include "foundation/options/group.h"

namespace Morvane::Config {

NAT::Rule* RuleList::Get(uint32_t position) { return m_table.Touch(position); }

bool RuleList::Set(uint32_t position, const NAT::Rule& rule) {
    NAT::Rule* entry = m_table.Touch(position);
    if (!entry) return false;
    *entry = rule;
    return true;
}

bool RuleList::ParseEntry(uint16_t vlan_id, Group* group) {
    const uint32_t position = m_count;
    if (position >= IdTable<NAT::Rule>::kIdCount) return false;
    NAT::Rule rule;
    rule.SetVlanId(vlan_id);

    uint32_t protocol = 0;
    if (!ReadUnsigned(group->GetValue("protocol"), protocol) || protocol > 65535) return false;
    rule.SetProtocol(static_cast<uint16_t>(protocol));

    IpAddr address;
    if (!ReadIpAddr(group->GetValue("address"), address)) return false;
    rule.SetAddress(address);

    uint32_t first = 0;
    uint32_t last = 0;
    if (!ReadRange(group->GetValue("port_range"), first, last)) return false;
    // A first port beyond 65535 is not narrowed here but refused below: "70000" fails the limit on
    // last, "70000-80" fails first > last.
    if (first <= 65535) rule.SetFirstPort(static_cast<uint16_t>(first));
    if (last > 65535) return false;
    rule.SetLastPort(static_cast<uint16_t>(last));
    if (first > last) return false;

    Set(position, rule);
    ++m_count;
    return true;
}

}  // namespace Morvane::Config

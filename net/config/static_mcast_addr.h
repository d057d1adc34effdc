// Config::StaticMcastAddr: the static multicast groups of the LAN, one
// position for every key whose name begins with "group" (group, group1,
// group_a ...) in the "ETH0" groups, on that group's VLAN.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::Config {

struct StaticMcastAddrEntry {
    uint16_t m_vlan_id = 1;
    IpAddr m_group;
};

class StaticMcastAddr : public Parser {
  public:
    StaticMcastAddr() = default;
    ~StaticMcastAddr() override = default;

    // The group's keys in the group's order; a value that is no dotted quad
    // fails.
    bool ParseEntry(uint16_t vlan_id, Group* group) override;
    void Reset() { m_count = 0; }
    uint16_t GetCount() const { return m_count; }
    uint16_t GetVlanId(uint32_t position);
    bool SetVlanId(uint32_t position, uint16_t vlan_id);
    IpAddr GetGroup(uint32_t position);
    bool SetGroup(uint32_t position, IpAddr group);

    const IdTable<StaticMcastAddrEntry>& Table() const { return m_table; }

  private:
    IdTable<StaticMcastAddrEntry> m_table;
    uint16_t m_count = 0;
};

}  // namespace Morvane::Config

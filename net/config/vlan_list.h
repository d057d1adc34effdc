// Config::VLANList: the VLAN ids of the stack in list order, VLAN 1 always at
// position 0 and the others once each in the order of their "ETH0" groups.
#pragma once

#include <cstdint>

#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::Config {

struct VLANListEntry {
    uint16_t m_vlan_id = 1;
};

class VLANList : public Parser {
  public:
    VLANList() = default;
    ~VLANList() override = default;

    // The group's keys are not read: a group only names its VLAN.
    bool ParseEntry(uint16_t vlan_id, Group* group) override;
    // Back to VLAN 1 alone; later positions keep their contents until
    // overwritten.
    void Reset() { m_count = 1; }
    uint16_t GetCount() const { return m_count; }
    // 1 for a position of 4096 or more.
    uint16_t GetVlanId(uint32_t position);
    bool SetVlanId(uint32_t position, uint16_t vlan_id);
    // True when the VLAN is listed already or was appended.
    bool Add(uint16_t vlan_id);

    const IdTable<VLANListEntry>& Table() const { return m_table; }

  private:
    IdTable<VLANListEntry> m_table;
    uint16_t m_count = 1;  // position 0 holds VLAN 1 from construction
};

}  // namespace Morvane::Config

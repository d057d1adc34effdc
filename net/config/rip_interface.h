// Whether RIP runs on each VLAN: RIP::Interface is what the RIP layer reads,
// Config::RIPInterface fills it from the "rip_enabled" and "nat_enabled" keys
// of the "ETH0" groups. RIP is off on a VLAN that does NAT.
#pragma once

#include <cstdint>

#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::RIP {

class Interface {
  public:
    virtual ~Interface() = default;
    virtual bool IsEnabled(uint32_t vlan_id) = 0;
    // Sets the RIP flag; false for an id of 4096 or more.
    virtual bool SetEnabled(uint32_t vlan_id, bool enabled) = 0;
};

}  // namespace Morvane::RIP

namespace Morvane::Config {

struct RIPInterfaceEntry {
    uint8_t m_rip_enabled = 0;
    uint8_t m_nat_enabled = 0;
};

class RIPInterface : public RIP::Interface, public Parser {
  public:
    RIPInterface() = default;
    ~RIPInterface() override = default;

    // The RIP flag is set and the NAT flag is not.
    bool IsEnabled(uint32_t vlan_id) override;
    bool SetEnabled(uint32_t vlan_id, bool enabled) override;
    void Clear() override;
    // Without "rip_enabled" nothing is read; a value other than "0" or "1"
    // fails.
    bool ParseEntry(uint16_t vlan_id, Group* group) override;

    const IdTable<RIPInterfaceEntry>& Table() const { return m_table; }

  private:
    IdTable<RIPInterfaceEntry> m_table;
};

}  // namespace Morvane::Config

// The address, netmask and gateway of each VLAN: VLAN::Interface is what the
// layers read them through, Config::VLANInterface fills it from the "ETH0"
// (or "SAT0") groups' "address", "netmask" and "gateway" keys.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::VLAN {

class Interface {
  public:
    virtual ~Interface() = default;
    // Reads answer 0.0.0.0 for a VLAN without settings (and for an id of 4096
    // or more); writes answer false for such an id.
    virtual IpAddr GetAddress(uint32_t vlan_id) = 0;
    virtual bool SetAddress(uint32_t vlan_id, IpAddr address) = 0;
    virtual IpAddr GetNetmask(uint32_t vlan_id) = 0;
    virtual bool SetNetmask(uint32_t vlan_id, IpAddr netmask) = 0;
    virtual IpAddr GetGateway(uint32_t vlan_id) = 0;
    virtual bool SetGateway(uint32_t vlan_id, IpAddr gateway) = 0;
};

}  // namespace Morvane::VLAN

namespace Morvane::Config {

struct VLANInterfaceEntry {
    IpAddr m_address;
    IpAddr m_netmask;
    IpAddr m_gateway;
};

class VLANInterface : public VLAN::Interface, public Parser {
  public:
    VLANInterface() = default;
    ~VLANInterface() override = default;

    IpAddr GetAddress(uint32_t vlan_id) override;
    bool SetAddress(uint32_t vlan_id, IpAddr address) override;
    IpAddr GetNetmask(uint32_t vlan_id) override;
    bool SetNetmask(uint32_t vlan_id, IpAddr netmask) override;
    IpAddr GetGateway(uint32_t vlan_id) override;
    bool SetGateway(uint32_t vlan_id, IpAddr gateway) override;
    // Empties the table: each parse describes exactly the current options.
    void Clear() override;
    // A malformed value is skipped (the field keeps its value); the answer is
    // that of the last key present, true when none is.
    bool ParseEntry(uint16_t vlan_id, Group* group) override;

    const IdTable<VLANInterfaceEntry>& Table() const { return m_table; }

  private:
    IdTable<VLANInterfaceEntry> m_table;
};

}  // namespace Morvane::Config

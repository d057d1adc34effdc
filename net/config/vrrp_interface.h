// Config::VRRPInterface: the virtual routers of the "VRRP" groups, keyed by
// the router id ("vrrp_id", 1 to 255). A parse disables every router id that
// a group names and enables it again only when the group configures it
// completely ("vrrp_enabled" = 1 and a "vrrp_addr"); the table is never
// cleared, so a router id that no group names keeps what it had.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::Config {

struct VRRPInterfaceEntry {
    uint8_t m_enabled = 0;
    uint32_t m_version = 0;
    uint32_t m_vlan_id = 1;
    IpAddr m_address;  // the virtual address
    uint32_t m_priority = 0;
    uint32_t m_adver_interval = 0;  // ms
    uint8_t m_preempt = 0;
    uint8_t m_accept = 0;
};

class VRRPInterface : public Parser {
  public:
    static constexpr uint32_t kDefaultPriority = 100;
    static constexpr uint32_t kDefaultAdverInterval = 1000;  // ms

    VRRPInterface() = default;
    ~VRRPInterface() override = default;

    // Always true: a group that does not configure its router completely
    // leaves it disabled, and the two priority texts say why at level 0.
    bool ParseEntry(uint16_t vlan_id, Group* group) override;

    // Reads of an id of 4096 or more answer the defaults, writes false.
    bool IsEnabled(uint32_t router_id);
    bool SetEnabled(uint32_t router_id, bool enabled);
    uint32_t GetVersion(uint32_t router_id);
    uint32_t GetVlanId(uint32_t router_id);
    IpAddr GetAddress(uint32_t router_id);
    uint32_t GetPriority(uint32_t router_id);
    uint32_t GetAdverInterval(uint32_t router_id);  // ms
    bool IsPreemptEnabled(uint32_t router_id);
    bool IsAcceptEnabled(uint32_t router_id);

    const IdTable<VRRPInterfaceEntry>& Table() const { return m_table; }

  private:
    // The entry when it exists or could be made; the defaults otherwise.
    VRRPInterfaceEntry Read(uint32_t router_id);

    IdTable<VRRPInterfaceEntry> m_table;
};

}  // namespace Morvane::Config

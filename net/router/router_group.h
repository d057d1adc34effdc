// Morvane::Router::Group: the key of one multicast group on one VLAN.
//
// The IGMP layer's group timers derive from it. It sits apart from
// router_interface.h because the router layer's headers name the option
// group ::Group unqualified inside this namespace.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"

namespace Morvane::Router {

class Group {
  public:
    // The address as a number, first byte most significant.
    Group(uint16_t vid, uint32_t address) : m_vlan_id(vid), m_address(address) {}
    virtual ~Group() = default;

    uint16_t GetVlanId() const { return m_vlan_id; }
    IpAddr GetAddress() const { return m_address; }

  private:
    uint16_t m_vlan_id;
    IpAddr m_address;
};

}  // namespace Morvane::Router

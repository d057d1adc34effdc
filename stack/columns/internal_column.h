// Morvane::Column::Internal: the column of the modem's own host ("int0",
// "int1").
//
// MUX-IP hands UDP, TCP, ICMP and IGMP to their layers, which all lead down
// through the VLAN stripper to SHIM; IGMP that the host sends ends in the Null
// layer. The stack managers set MUX-IP's upper (the host router layer) and
// replace SHIM's lower with the kernel tun path.
#pragma once

#include <vector>

#include "net/icmp/icmp_layer.h"
#include "net/lan/null_layer.h"
#include "net/lan/shim_layer.h"
#include "net/lan/vlan_stripper.h"
#include "net/multicast/igmp_layer.h"
#include "net/mux/mux.h"
#include "stack/columns/column_base.h"

class Options;

namespace Morvane::Column {

class Internal : public Base {
  public:
    // The VLAN addressing is only handed to the members; it is not owned.
    Internal(VLAN::Interface* vlans, const char* name);
    ~Internal() override;

    // Nothing of the host's column takes options yet: true.
    virtual bool Reload(const Options* options);

    Protocol* Top() { return &m_mux_ip; }
    Protocol* Bottom() { return &m_shim; }
    // Every member, in construction order.
    std::vector<Protocol*> Layers();

    // Construction order; destroyed in reverse.
    MUX::IP::Down m_mux_ip;
    MUX::UDP::Down m_mux_udp;
    MUX::TCP::Down m_mux_tcp;
    ICMP::Layer m_icmp;
    IGMP::Layer m_igmp;
    VLAN::Stripper m_stripper;
    SHIM::Layer m_shim;
    Null::Layer m_null;
};

}  // namespace Morvane::Column

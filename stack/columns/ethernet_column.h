// Morvane::Column::Ethernet: the LAN port's column ("eth0").
//
// Downward MUX-IP -> PREC -> ARP -> MAC -> SHIM; upward SHIM -> MAC -> MUX-MAC,
// which hands ARP frames to the ARP layer and IPv4 straight to MUX-IP. The
// stack manager sets MUX-IP's upper (the LAN router layer) and SHIM's lower
// (the LAN device shim). On a mesh remote the reload puts the mesh layer
// between MAC and MUX-MAC, for good.
#pragma once

#include <cstdint>
#include <vector>

#include "net/lan/arp_layer.h"
#include "net/lan/mac_layer.h"
#include "net/lan/prec_layer.h"
#include "net/lan/shim_layer.h"
#include "net/mesh/ethmesh_layer.h"
#include "net/multicast/igmp_layer.h"
#include "net/mux/mux.h"
#include "stack/columns/column_base.h"

class Options;

namespace Morvane::Column {

class Ethernet : public Base {
  public:
    // The VLAN addressing is only handed to the members; it is not owned.
    Ethernet(VLAN::Interface* vlans, const char* name);
    ~Ethernet() override;

    // ARP with group "ARP", then, when that succeeded, MAC with group "VLAN";
    // the answer is theirs. OPTIONS_FILE is_mesh non-zero also reloads the
    // mesh layer (group "OOB", its answer ignored) and inserts it.
    virtual bool Reload(const Options* options, const uint8_t mac[6]);

    Protocol* Top() { return &m_mux_ip; }
    Protocol* Bottom() { return &m_shim; }
    // Every member, in construction order.
    std::vector<Protocol*> Layers();

    // Construction order; destroyed in reverse.
    MUX::IP::Down m_mux_ip;
    IGMP::Layer m_igmp;
    PREC::Layer m_prec;
    ARP::Layer m_arp;
    MUX::MAC::Up m_mux_mac;
    MUX::PWETH::Up m_mux_pweth;
    ETHMESH::Layer m_ethmesh;
    MAC::Layer m_mac;
    SHIM::Layer m_shim;
};

}  // namespace Morvane::Column

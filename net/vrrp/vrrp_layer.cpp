#include "net/vrrp/vrrp_layer.h"

namespace Morvane::VRRP {

Layer::Layer(VLAN::Interface* vlans, Config::VLANList* vlan_list)
    : SinkLayer("VRRP"), m_vlans(vlans), m_vlan_list(vlan_list) {}

bool Layer::Init(Protocol* arp, Protocol* mac, Protocol* internal) {
    ++m_inits;
    m_arp = arp;
    m_mac = mac;
    m_internal = internal;
    return !m_fail;
}

bool Layer::Reload(const Options* options) {
    ++m_reloads;
    m_last_options = options;
    return !m_fail;
}

}  // namespace Morvane::VRRP

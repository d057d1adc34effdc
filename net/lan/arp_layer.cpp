#include "net/lan/arp_layer.h"

#include <cstring>

namespace Morvane::ARP {

Layer::Layer(VLAN::Interface* vlans) : SinkLayer("arp"), m_vlans(vlans) {}

Layer::~Layer() = default;

bool Layer::Reload(const Group* group, const uint8_t mac[6]) {
    ++m_reloads;
    m_group = group;
    if (mac) std::memcpy(m_mac, mac, sizeof(m_mac));
    return !m_fail;
}

}  // namespace Morvane::ARP

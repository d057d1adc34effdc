#include "net/rip/rip_layer.h"

namespace Morvane::RIP {

Layer::Layer(Router::Core* core, Router::Layer* lan, VLAN::Interface* vlans,
             Config::RIPInterface* settings, Config::VLANList* vlan_list)
    : SinkLayer("RIP"),
      m_core(core),
      m_lan(lan),
      m_vlans(vlans),
      m_settings(settings),
      m_vlan_list(vlan_list) {}

void Layer::OnInterfaceChange(Router::Interface*) { ++m_interface_changes; }

bool Layer::Start(int interval) {
    ++m_starts;
    m_interval = interval;
    m_periodic = !m_fail;
    return !m_fail;
}

void Layer::StopPeriodic() {
    ++m_stops;
    m_periodic = false;
}

}  // namespace Morvane::RIP

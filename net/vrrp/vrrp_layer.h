// Placeholder until the VRRP layer is built: it keeps its arguments and links and answers success.
//
// VRRP::Layer runs the virtual routers of the LAN VLANs (versions 2 and 3);
// until it exists it releases every buffer it is handed under its name ("VRRP").
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "foundation/core/sink_layer.h"
#include "foundation/loop/timer.h"

class Options;

namespace Morvane::VLAN {
class Interface;
}
namespace Morvane::Config {
class VLANList;
}

namespace Morvane::VRRP {

class Layer : public SinkLayer {
  public:
    // Told of a virtual MAC address to add to the LAN port or to drop from it.
    using VirtualMacHook = std::function<void(const uint8_t mac[6], bool add)>;

    Layer(VLAN::Interface* vlans, Config::VLANList* vlan_list);

    void SetTimerManager(Timer::Manager* m) { m_timer_manager = m; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }

    bool Init(Protocol* arp, Protocol* mac, Protocol* internal);
    bool Reload(const Options* options);
    void SetVirtualMacHook(VirtualMacHook hook) { m_virtual_mac_hook = std::move(hook); }
    const VirtualMacHook& GetVirtualMacHook() const { return m_virtual_mac_hook; }

    VLAN::Interface* m_vlans;
    Config::VLANList* m_vlan_list;
    Protocol* m_arp = nullptr;
    Protocol* m_mac = nullptr;
    Protocol* m_internal = nullptr;

    bool m_fail = false;
    int m_inits = 0;
    int m_reloads = 0;
    const Options* m_last_options = nullptr;

  private:
    Timer::Manager* m_timer_manager = nullptr;
    VirtualMacHook m_virtual_mac_hook;
};

}  // namespace Morvane::VRRP

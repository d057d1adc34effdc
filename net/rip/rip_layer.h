// Placeholder until the RIP layer is built: it keeps its arguments and links and answers success.
//
// RIP::Layer speaks RIP version 2 on the VLANs of one router layer, learning
// routes into the router core; until it exists it releases every buffer it is
// handed under its name ("RIP").
#pragma once

#include "foundation/core/sink_layer.h"
#include "foundation/loop/timer.h"
#include "net/router/router_interface.h"

namespace Morvane::Router {
class Core;
class Layer;
}  // namespace Morvane::Router
namespace Morvane::VLAN {
class Interface;
}
namespace Morvane::Config {
class RIPInterface;
class VLANList;
}  // namespace Morvane::Config

namespace Morvane::RIP {

class Layer : public SinkLayer, public Router::Interface::Handler {
  public:
    Layer(Router::Core* core, Router::Layer* lan, VLAN::Interface* vlans,
          Config::RIPInterface* settings, Config::VLANList* vlan_list);

    // Counted until RIP follows its interfaces.
    void OnInterfaceChange(Router::Interface* iface) override;

    // Records the period (seconds) of the periodic update.
    bool Start(int interval);
    void StopPeriodic();

    void SetTimerManager(Timer::Manager* m) { m_timer_manager = m; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }

    Router::Core* m_core;
    Router::Layer* m_lan;
    VLAN::Interface* m_vlans;
    Config::RIPInterface* m_settings;
    Config::VLANList* m_vlan_list;

    bool m_fail = false;
    int m_starts = 0;
    int m_stops = 0;
    int m_interval = 0;
    int m_interface_changes = 0;
    bool m_periodic = false;

  private:
    Timer::Manager* m_timer_manager = nullptr;
};

}  // namespace Morvane::RIP

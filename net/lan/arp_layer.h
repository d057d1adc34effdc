// Placeholder until the ARP layer is built: it keeps its arguments and links and answers success.
//
// Resolves next hops to Ethernet addresses on the LAN port; the column manages
// its timer.
#pragma once

#include <cstdint>

#include "foundation/core/sink_layer.h"
#include "foundation/loop/timer.h"

class Group;

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::ARP {

class Layer : public SinkLayer {
  public:
    // The VLAN addressing is not owned.
    explicit Layer(VLAN::Interface* vlans);
    ~Layer() override;

    // Keeps the group and the port's MAC address of the last call.
    bool Reload(const Group* group, const uint8_t mac[6]);

    void SetTimerManager(Timer::Manager* manager) { m_timer_manager = manager; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }
    VLAN::Interface* Vlans() const { return m_vlans; }

    bool m_fail = false;
    int m_reloads = 0;
    const Group* m_group = nullptr;
    uint8_t m_mac[6] = {0, 0, 0, 0, 0, 0};

  private:
    VLAN::Interface* m_vlans;
    Timer::Manager* m_timer_manager = nullptr;
};

}  // namespace Morvane::ARP

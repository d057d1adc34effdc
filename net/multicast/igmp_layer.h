// Placeholder until the IGMP layer is built: it keeps its memberships and answers success.
//
// Keeps the modem's own multicast memberships alive on a column; the column
// manages its group timers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

#include "foundation/core/ip_addr.h"
#include "foundation/core/sink_layer.h"
#include "foundation/loop/timer.h"

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::IGMP {

class Layer : public SinkLayer {
  public:
    // The VLAN addressing is not owned.
    explicit Layer(VLAN::Interface* vlans);
    ~Layer() override;

    // A failing call changes no membership.
    bool Join(uint16_t vid, IpAddr group);
    bool Leave(uint16_t vid, IpAddr group);
    bool IsMember(uint16_t vid, IpAddr group) const;
    size_t MemberCount() const { return m_members.size(); }

    void SetTimerManager(Timer::Manager* manager) { m_timer_manager = manager; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }
    VLAN::Interface* Vlans() const { return m_vlans; }

    bool m_fail = false;
    int m_joins = 0;
    int m_leaves = 0;

  private:
    VLAN::Interface* m_vlans;
    Timer::Manager* m_timer_manager = nullptr;
    std::set<std::pair<uint16_t, uint32_t>> m_members;
};

}  // namespace Morvane::IGMP

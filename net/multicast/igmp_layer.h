// Morvane::IGMP::Layer: keeps the modem's own multicast memberships alive on
// a column.
//
// For each (VLAN, group) joined it runs a GroupTimer that sends an IGMPv2 and
// an IGMPv3 report to the upper layer at once and then every 110.1 to 120 s,
// sooner when a query passing down asks for reports, and a leave of both forms
// once the group is left. The layer is the timer group of its group timers;
// the column manages the layer. Queries and every other IGMP packet going
// down pass on unchanged; only malformed ones stop here. Event-loop thread
// only.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "net/router/router_group.h"

namespace Morvane::VLAN {
class Interface;
}

namespace Morvane::IGMP {

class Layer;

class GroupTimer : public Router::Group, public Timer::Oneshot {
  public:
    // Type 17 and not in any list until the layer appends it.
    GroupTimer(Layer* layer, uint16_t vid, IpAddr group);
    // Leaves the layer's list and the timer queue.
    ~GroupTimer() override;

    // Sends both reports (or both leaves); after a leave the timer deletes
    // itself, otherwise it runs again in 120000 - 100 * r ms.
    void OnTimeout(uint32_t now) override;

    bool IsReporting() const;

    Layer* m_layer;
    uint8_t m_type = 17;
    // The layer's circular list; a timer alone links to itself.
    GroupTimer* m_list_prev;
    GroupTimer* m_list_next;
};

class Layer : public Protocol, public Timer::Group {
  public:
    // Named "igmp"; the VLAN addressing is not owned (null reads as 0.0.0.0).
    explicit Layer(VLAN::Interface* vlans);
    // Deletes every group timer.
    ~Layer() override;

    // An IGMP packet in the stack form. True when it was dropped (released as
    // "igmp": truncated, unparsable or with a bad checksum); otherwise the
    // lower layer's answer, false without one.
    bool PushDown(MssgBuf* buffer) override;

    // Reports the group from 1 ms on; the timer's start result.
    virtual bool JoinGroup(uint16_t vid, IpAddr group);
    // Sends the leave in 1 ms, then forgets the group; nothing for a group
    // never joined.
    virtual void LeaveGroup(uint16_t vid, IpAddr group);

    // The group's timer, or null.
    GroupTimer* FindTimer(uint16_t vid, IpAddr group) const;
    // A timer for the group sends reports (joined and not being left).
    bool IsMember(uint16_t vid, IpAddr group) const;
    VLAN::Interface* Vlans() const { return m_vlans; }

    MemberSet m_trace;

  private:
    friend class GroupTimer;

    // Hands a report to the upper layer, releasing it when refused.
    void SendUp(MssgBuf* buffer);
    // Runs a reporting timer again within max_resp tenths of a second.
    void Restart(GroupTimer* timer, uint32_t max_resp);

    VLAN::Interface* m_vlans;
    // Sentinel of the list (VLAN 1, 0.0.0.0); never started, never found.
    GroupTimer m_timers;
};

}  // namespace Morvane::IGMP

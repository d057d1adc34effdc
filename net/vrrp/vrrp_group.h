// Morvane::VRRP::Group: one virtual router, the VRRP group of one VLAN.
//
// The layer owns its groups and runs their state machine; a group holds the
// state and timers of its router and nothing of the settings, which the layer
// reads by router id from its settings table. Groups sit in the layer's
// circular list behind a sentinel. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/options/param_set.h"

namespace Morvane::VRRP {

class Group {
  public:
    enum State : uint32_t { kInitialize = 0, kMaster = 1, kBackup = 2 };

    enum Param : int {
        kEnabled = 0,
        kId,
        kPriority,
        kAddr,
        kAddrLen,
        kAdverInterval,
        kPreemptionEnabled,
        kAcceptEnabled,
        kSpare,
        kParamCount
    };
    enum Stat : int {
        kStartupEvents = 0,
        kGotoInit,
        kGotoMaster,
        kGotoBackup,
        kAdverTimerTicks,
        kMasterDownTimerTicks,
        kAdverTimeouts,
        kMasterDownTimeouts,
        kSentAdvertisements,
        kSentGratuitousArps,
        kSentArpResponses,
        kPriorityHigh,
        kPriorityLow,
        kPriorityEqual,
        kPriorityZero,
        kIntervalMismatch,
        kStatCount
    };

    // In Initialize, LAN up, the virtual MAC 00-00-5E-00-01-<router id>, the
    // parameters at their defaults and the counters 0; unlinked.
    Group(uint8_t router_id, uint16_t vlan_id);
    virtual ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    static const char* StateName(uint32_t state);

    // The configured priority in force less the route-tracking decrement; 0
    // when the decrement is not smaller.
    uint32_t RunningPriority() const;
    uint32_t ConfiguredPriority() const { return m_params.GetUInt(kPriority); }
    void SetConfiguredPriority(uint32_t priority) {
        m_params.SetInt(kPriority, static_cast<int32_t>(priority));
    }
    // The countdown and its mirror in the counters.
    void SetAdverCountdown(uint32_t ticks);

    Group* m_prev;
    Group* m_next;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    uint32_t m_state = kInitialize;
    uint8_t m_router_id;
    uint16_t m_vlan_id;
    uint8_t m_virtual_mac[6];
    uint8_t m_owner = 0;
    uint32_t m_learned_interval = 0;  // ms; 0: the configured one applies
    uint32_t m_adver_countdown = 0;   // ticks; 0: not running
    uint32_t m_master_down_countdown = 0;
    uint8_t m_lan_up = 1;
    uint32_t m_decrement = 0;
};

}  // namespace Morvane::VRRP

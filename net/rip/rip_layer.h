// Morvane::RIP::Layer: RIP version 2 (224.0.0.9, UDP port 520) on the VLANs
// of one router layer.
//
// The router layer hands it every packet for 224.0.0.9; responses of other
// routers become dynamic "D" routes of the router core, requests are answered
// with the full table, and the full table goes out on every VLAN that RIP may
// use every 30 ticks of its 1000 ms timer, sooner after an interface change.
// Its lower neighbour is the router layer, through whose PushDown its messages
// leave. A process-wide standby flag silences every RIP layer.
//
// Messages inside the stack: VLAN word, EtherType 0x0800, IPv4 header, UDP
// header, the 4-byte RIP header and whole 20-byte entries, big-endian.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "net/config/rip_interface.h"
#include "net/router/router_interface.h"

class Group;

namespace Morvane::Router {
class Core;
class Layer;
class Route;
}  // namespace Morvane::Router
namespace Morvane::VLAN {
class Interface;
}
namespace Morvane::Config {
class VLANList;
}

namespace Morvane::RIP {

class Layer : public Protocol, public Router::Interface::Handler, public Timer::Periodic {
  public:
    enum Param { kVerifySource, kParamCount };
    enum Stat { kErrorSource, kStatCount };

    static constexpr uint32_t kUpdateTicks = 30;
    static constexpr uint32_t kTickMs = 1000;
    static constexpr uint32_t kEntriesPerMessage = 25;
    static constexpr uint16_t kPort = 520;

    // Countdown 30, settings at their defaults. Nothing given is owned.
    Layer(Router::Core* core, Router::Layer* router, VLAN::Interface* vlans,
          RIP::Interface* settings, Config::VLANList* vlan_list);
    ~Layer() override;

    using Protocol::GetName;

    // True only for a response, which is then released; a request (answered
    // or not) and anything malformed or foreign is left to the caller.
    bool PushUp(MssgBuf* buffer) override;
    // The interval becomes the update countdown; the timer ticks every 1000 ms.
    virtual bool Start(int interval);
    // The timer's own start, with a period in milliseconds.
    using Timer::Periodic::Start;
    // Loads the settings from the group (missing keys keep their values), then
    // Start.
    virtual bool Reload(int interval, ::Group* group);
    // An interface that went down has its static routes poisoned at once; in
    // every case a full update follows at the next tick.
    void OnInterfaceChange(Router::Interface* iface) override;
    void OnTimeout(uint32_t now) override;

    // False without a router layer. Standby holds for every RIP layer of the
    // process; the own interface goes inactive while it is on.
    bool SetStandby(bool standby);
    static bool IsStandby();
    // Active brings the next full update forward to the next tick.
    void SetInterfaceActive(bool active);

    void SetTimerManager(Timer::Manager* manager) { SetManager(manager); }
    Timer::Manager* TimerManager() const { return GetManager(); }
    Router::Core* GetCore() const { return m_core; }
    Router::Layer* GetRouterLayer() const { return m_router; }
    Config::VLANList* GetVlanList() const { return m_vlan_list; }
    uint32_t GetCountdown() const { return m_countdown; }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    class Builder;

    // Every best route of the VLAN, as one or more responses.
    void SendFullTable(uint16_t vid);
    // A walk's selector (context: the builder): the route's entry, unless a
    // rule keeps it off the wire; true when it was added.
    static bool SelectRoute(Router::Route* route, uint8_t* advertised, void* builder);
    bool MayUseVlan(uint16_t vid) const;
    bool InterfaceUp() const;

    Value m_param_values[kParamCount];
    Value m_stat_values[kStatCount];
    ParamSet m_params;
    ParamSet m_stats;
    Router::Core* m_core;
    Router::Layer* m_router;
    VLAN::Interface* m_vlans;
    RIP::Interface* m_settings;
    Config::VLANList* m_vlan_list;
    uint32_t m_countdown = kUpdateTicks;  // ticks until the next full update
};

}  // namespace Morvane::RIP

// Morvane::Router::Multicast: the stack's multicast router, and
// Morvane::Router::MulticastFilter, the reverse-path check of the satellite
// receive path.
//
// The multicast router holds the router networks of the interfaces in the
// order they were added. It floods IGMP from one network to every other (each
// proxies it out with its own address) and multicast data to every other
// network with members for the group, never back to the arrival network and
// to at most 32 networks; the first target takes the buffer itself, the others
// a copy each. Once a second its timer runs every network's Tick, and every
// 1250 s, starting at the first tick, it floods IGMPv2 and IGMPv3 general
// queries on VLAN 1. The countdown to those queries is one for the whole
// process and survives Start.
//
// Event-loop thread only; the timer fires on it.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"

class Group;
class MssgBuf;

namespace Morvane::Router {

class Core;
class Layer;
class Network;

class Multicast : public Protocol, public Timer::Periodic {
  public:
    static constexpr uint32_t kMaxTargets = 32;
    static constexpr uint32_t kTickMs = 1000;
    static constexpr uint32_t kQueryInterval = 1250;  // ticks between general queries

    // One network of the list; neither is owned.
    struct Layer {
        Network* m_network = nullptr;
        const char* m_name = nullptr;
    };
    using NetworkList = Dlist<Layer>;

    // No networks, the timer not running.
    Multicast();
    // Deletes the nodes and tells each network it has no multicast router.
    ~Multicast() override;

    // From a network: Route. Always true.
    bool PushUp(MssgBuf* buffer) override;
    // From no network (a query of ours): Route to every network. Always true.
    bool PushDown(MssgBuf* buffer) override;
    // Runs the timer every second; false without a timer manager.
    virtual bool Start();
    using Periodic::Start;
    void OnTimeout(uint32_t now) override;

    // False when the network is listed already; the name is not copied.
    bool AddNetwork(Network* network, const char* name);
    void RemoveNetwork(Network* network);
    // Reload (group) of every network, in list order.
    void ReloadNetworks(::Group* group);
    // The network listed under the name (exact), or null.
    Network* GetNetwork(const char* name) const;
    const NetworkList& Networks() const { return m_networks; }

    // Delivers the buffer to its targets or releases it ("multicast"). Always
    // true.
    bool Route(MssgBuf* buffer);

    static uint32_t GeneralQueryCountdownForTest();
    static void SetGeneralQueryCountdownForTest(uint32_t ticks);

  private:
    NetworkList m_networks;
};

class MulticastFilter : public Protocol {
  public:
    // Disabled at first; core and layer are not owned.
    MulticastFilter(Core* core, Router::Layer* expected, const char* name);

    // Passes up multicast whose source is routed through the expected router
    // layer, and everything while disabled; the rest, packets from 0.0.0.0
    // and those the upper layer refuses are released ("McastFilter"). Always
    // true.
    bool PushUp(MssgBuf* buffer) override;
    virtual bool IsEnabled() const { return m_enabled != 0; }
    virtual void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

  private:
    Core* m_core;
    Router::Layer* m_expected;
    uint8_t m_enabled = 0;
};

}  // namespace Morvane::Router

// Placeholder until the router layer is built: it keeps its links and answers success.
//
// Router::Layer is the IPv4 forwarding point of one router interface ("int0",
// "eth0", ...): a Protocol sitting on its column's IP MUX and an interface of
// the process-wide list under the same name, metric 1. Until forwarding exists
// it releases every buffer it is handed under its name.
#pragma once

#include "foundation/core/sink_layer.h"
#include "net/router/router_interface.h"

class Group;

namespace Morvane::Router {

class Network;

class Layer : public SinkLayer, public Router::Interface {
  public:
    explicit Layer(const char* name);

    // The interface's name: the stack renames the LAN layer's interface after
    // its device, and the Protocol name stays.
    using Router::Interface::GetName;

    Protocol* GetLayer() override { return this; }

    void SetPeer(Layer* peer) { m_peer = peer; }
    Layer* GetPeer() const { return m_peer; }
    void SetNetwork(Router::Network* network) { m_network = network; }
    Router::Network* GetNetwork() const { return m_network; }
    void SetRipHook(Protocol* rip) { m_rip = rip; }
    Protocol* GetRipHook() const { return m_rip; }
    void SetVrrpHook(Protocol* vrrp) { m_vrrp = vrrp; }
    Protocol* GetVrrpHook() const { return m_vrrp; }

    bool Reload(const ::Group* group);

    bool m_fail = false;
    int m_reloads = 0;
    const ::Group* m_last_group = nullptr;

  private:
    Layer* m_peer = nullptr;
    Router::Network* m_network = nullptr;
    Protocol* m_rip = nullptr;
    Protocol* m_vrrp = nullptr;
};

}  // namespace Morvane::Router

// Placeholder until the multicast router is built: it keeps its networks and answers success.
//
// Router::Multicast forwards multicast between the router networks that the
// stack managers add to it by name.
#pragma once

#include <map>
#include <string>

#include "foundation/loop/timer.h"

namespace Morvane::Router {

class Network;

class Multicast {
  public:
    // A second network of the same name takes the first one's place; a null
    // network or name is refused.
    bool AddNetwork(const char* name, Router::Network* network);
    // Null for an unknown name.
    Router::Network* GetNetwork(const char* name) const;
    bool Reload();

    void SetTimerManager(Timer::Manager* m) { m_timer_manager = m; }
    Timer::Manager* TimerManager() const { return m_timer_manager; }

    bool m_fail = false;
    int m_adds = 0;
    int m_reloads = 0;

  private:
    std::map<std::string, Router::Network*> m_networks;
    Timer::Manager* m_timer_manager = nullptr;
};

}  // namespace Morvane::Router

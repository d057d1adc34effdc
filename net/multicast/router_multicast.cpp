#include "net/multicast/router_multicast.h"

namespace Morvane::Router {

bool Multicast::AddNetwork(const char* name, Router::Network* network) {
    ++m_adds;
    if (m_fail || !name || !network) return false;
    m_networks[name] = network;
    return true;
}

Router::Network* Multicast::GetNetwork(const char* name) const {
    if (!name) return nullptr;
    auto it = m_networks.find(name);
    return it == m_networks.end() ? nullptr : it->second;
}

bool Multicast::Reload() {
    ++m_reloads;
    return !m_fail;
}

}  // namespace Morvane::Router

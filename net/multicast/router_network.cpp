#include "net/multicast/router_network.h"

namespace Morvane::Router {

Network::Network(const char* name) : SinkLayer(name) {}

bool Network::Reload(const Options* options, const Config::VLANList* vlans) {
    ++m_option_reloads;
    m_last_options = options;
    m_last_vlans = vlans;
    return !m_fail;
}

bool Network::Reload(const ::Group* group) {
    ++m_group_reloads;
    m_last_group = group;
    return !m_fail;
}

}  // namespace Morvane::Router

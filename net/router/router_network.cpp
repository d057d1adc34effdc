#include "net/router/router_network.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::Router {

Network::Network(const char* name) : Protocol(name) {}

bool Network::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Network::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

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

#include "net/router/router_layer.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::Router {

Layer::Layer(const char* name) : Protocol(name), Router::Interface(name, 1) {}

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, Protocol::GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, Protocol::GetName().c_str());
    return true;
}

bool Layer::Reload(const ::Group* group) {
    ++m_reloads;
    m_last_group = group;
    return !m_fail;
}

}  // namespace Morvane::Router

#include "net/router/router_layer.h"

namespace Morvane::Router {

Layer::Layer(const char* name) : SinkLayer(name), Router::Interface(name, 1) {}

bool Layer::Reload(const ::Group* group) {
    ++m_reloads;
    m_last_group = group;
    return !m_fail;
}

}  // namespace Morvane::Router

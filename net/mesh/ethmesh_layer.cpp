#include "net/mesh/ethmesh_layer.h"

namespace Morvane::ETHMESH {

Layer::Layer() : SinkLayer("ETHMESH-Layer") {}

Layer::~Layer() = default;

bool Layer::Reload(const Group* group) {
    ++m_reloads;
    m_group = group;
    return !m_fail;
}

}  // namespace Morvane::ETHMESH

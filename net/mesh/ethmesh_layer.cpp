#include "net/mesh/ethmesh_layer.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::ETHMESH {

Layer::Layer() : Protocol("ETHMESH-Layer") {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::Reload(const Group* group) {
    ++m_reloads;
    m_group = group;
    return !m_fail;
}

}  // namespace Morvane::ETHMESH

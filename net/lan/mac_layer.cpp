#include "net/lan/mac_layer.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"

namespace Morvane::MAC {

Layer::Layer() : Protocol("MAC-Layer") {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::Reload(const Group* group, const uint8_t mac[6]) {
    ++m_reloads;
    m_group = group;
    if (mac) std::memcpy(m_mac, mac, sizeof(m_mac));
    return !m_fail;
}

}  // namespace Morvane::MAC

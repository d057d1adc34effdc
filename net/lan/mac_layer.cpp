#include "net/lan/mac_layer.h"

#include <cstring>

namespace Morvane::MAC {

Layer::Layer() : SinkLayer("MAC-Layer") {}

Layer::~Layer() = default;

bool Layer::Reload(const Group* group, const uint8_t mac[6]) {
    ++m_reloads;
    m_group = group;
    if (mac) std::memcpy(m_mac, mac, sizeof(m_mac));
    return !m_fail;
}

}  // namespace Morvane::MAC

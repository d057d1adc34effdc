#include "net/multicast/igmp_layer.h"

namespace Morvane::IGMP {

Layer::Layer(VLAN::Interface* vlans) : SinkLayer("igmp"), m_vlans(vlans) {}

Layer::~Layer() = default;

bool Layer::Join(uint16_t vid, IpAddr group) {
    ++m_joins;
    if (m_fail) return false;
    m_members.insert({vid, group.ToU32()});
    return true;
}

bool Layer::Leave(uint16_t vid, IpAddr group) {
    ++m_leaves;
    if (m_fail) return false;
    m_members.erase({vid, group.ToU32()});
    return true;
}

bool Layer::IsMember(uint16_t vid, IpAddr group) const {
    return m_members.count({vid, group.ToU32()}) != 0;
}

}  // namespace Morvane::IGMP

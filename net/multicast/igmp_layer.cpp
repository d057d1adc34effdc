#include "net/multicast/igmp_layer.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::IGMP {

Layer::Layer(VLAN::Interface* vlans) : Protocol("igmp"), m_vlans(vlans) {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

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

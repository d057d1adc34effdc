#include "net/icmp/icmp_layer.h"

#include "foundation/core/mssg_buf.h"

namespace Morvane::ICMP {

Layer::Layer(VLAN::Interface* vlans) : Protocol("ICMP"), m_vlans(vlans) {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

bool Layer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, GetName().c_str());
    return true;
}

}  // namespace Morvane::ICMP

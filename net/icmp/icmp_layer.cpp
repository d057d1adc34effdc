#include "net/icmp/icmp_layer.h"

namespace Morvane::ICMP {

Layer::Layer(VLAN::Interface* vlans) : SinkLayer("ICMP"), m_vlans(vlans) {}

Layer::~Layer() = default;

}  // namespace Morvane::ICMP

#include "net/icmp/icmp_layer.h"

namespace Morvane::ICMP {

Layer::Layer(VLAN::Interface* vlans) : SinkLayer("ICMP"), m_vlans(vlans) {}

Layer::~Layer() = default;

void Layer::ReportEchoReply(uint16_t identifier, uint16_t sequence) {
    m_echo_reply_listener.invoke(static_cast<uint32_t>(identifier) << 16 | sequence);
}

}  // namespace Morvane::ICMP

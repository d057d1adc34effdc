/*
 * Wires the host column once, in its constructor, by handing each layer raw pointers to neighbours
 * that are members of the same object, so these links hold only while the column stays where it
 * was built. Later calls leave the wiring alone.
 */
#include "stack/columns/internal_column.h"

namespace Morvane::Column {

namespace {

constexpr uint32_t kIpProtocolIcmp = 1;
constexpr uint32_t kIpProtocolIgmp = 2;
constexpr uint32_t kIpProtocolTcp = 6;
constexpr uint32_t kIpProtocolUdp = 17;

}  // namespace

Internal::Internal(VLAN::Interface* vlans, const char* name)
    : Base(name), m_icmp(vlans), m_igmp(vlans), m_stripper(name) {
    m_mux_ip.SetLower(&m_stripper);
    m_mux_ip.Register(kIpProtocolUdp, &m_mux_udp);
    m_mux_ip.Register(kIpProtocolTcp, &m_mux_tcp);
    m_mux_ip.Register(kIpProtocolIcmp, &m_icmp);
    m_mux_ip.Register(kIpProtocolIgmp, &m_igmp);

    m_mux_udp.SetUpper(&m_mux_ip);
    m_mux_udp.SetLower(&m_stripper);

    m_mux_tcp.SetUpper(&m_mux_ip);
    m_mux_tcp.SetLower(&m_stripper);

    m_icmp.SetUpper(&m_mux_ip);
    m_icmp.SetLower(&m_stripper);

    m_igmp.SetUpper(&m_mux_ip);
    m_igmp.SetLower(&m_null);
    m_igmp.SetManager(this);

    m_stripper.SetUpper(&m_mux_ip);
    m_stripper.SetLower(&m_shim);

    m_shim.SetUpper(&m_stripper);
    m_shim.SetLower(&m_null);
}

Internal::~Internal() = default;

bool Internal::Reload(const Options* /*options*/) { return true; }

// Keep this list in step with the declaration order in the header: the column test checks that the
// addresses rise from one entry to the next.
std::vector<Protocol*> Internal::Layers() {
    return {&m_mux_ip, &m_mux_udp, &m_mux_tcp, &m_icmp, &m_igmp, &m_stripper, &m_shim, &m_null};
}

}  // namespace Morvane::Column

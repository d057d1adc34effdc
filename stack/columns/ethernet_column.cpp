/*
 * Joins the LAN port's layers into one column and starts those that take options. The constructor
 * sets all the inner links, leaving only the top and bottom ends for the owner to connect. Reload
 * then configures ARP and MAC, and on a mesh remote changes the upward path.
 */
#include "stack/columns/ethernet_column.h"

#include "foundation/options/options.h"

namespace Morvane::Column {

namespace {

constexpr uint32_t kIpProtocolIgmp = 2;
constexpr uint32_t kEtherTypeArp = 0x0806;
constexpr uint32_t kEtherTypeIpv4 = 0x0800;

Group* FindGroup(const Options* options, const char* name) {
    // Null options give a null group, so the layers are called either way and must handle a
    // missing group themselves.
    return options ? options->FindGroup(name) : nullptr;
}

}  // namespace

Ethernet::Ethernet(VLAN::Interface* vlans, const char* name)
    : Base(name), m_igmp(vlans), m_arp(vlans) {
    m_mux_ip.SetLower(&m_prec);
    m_mux_ip.Register(kIpProtocolIgmp, &m_igmp);

    m_igmp.SetUpper(&m_mux_ip);
    m_igmp.SetLower(&m_prec);
    // The timer group base is already constructed here, so the column can be handed out as a
    // manager from its own constructor.
    m_igmp.SetManager(this);

    m_prec.SetUpper(&m_mux_ip);
    m_prec.SetLower(&m_arp);

    m_arp.SetUpper(&m_prec);
    m_arp.SetLower(&m_mac);
    m_arp.SetTimerManager(this);

    m_mux_mac.Register(kEtherTypeArp, &m_arp);
    m_mux_mac.Register(kEtherTypeIpv4, &m_mux_ip);

    m_mac.SetUpper(&m_mux_mac);
    m_mac.SetLower(&m_shim);

    m_shim.SetUpper(&m_mac);
}

Ethernet::~Ethernet() = default;

bool Ethernet::Reload(const Options* options, const uint8_t mac[6]) {
    bool result = m_arp.Start(FindGroup(options, "ARP"), mac);
    if (result) result = m_mac.Reload(FindGroup(options, "VLAN"), mac);

    // This part runs even when ARP or MAC failed, and it leaves the result alone.
    int32_t is_mesh = 0;
    GroupGetInt(FindGroup(options, "OPTIONS_FILE"), "is_mesh", &is_mesh, 0);
    if (is_mesh != 0) {
        m_ethmesh.Reload(FindGroup(options, "OOB"));
        m_mac.SetUpper(&m_ethmesh);
        m_ethmesh.SetUpper(&m_mux_mac);
    }
    return result;
}

std::vector<Protocol*> Ethernet::Layers() {
    return {&m_mux_ip,    &m_igmp,    &m_prec, &m_arp, &m_mux_mac,
            &m_mux_pweth, &m_ethmesh, &m_mac,  &m_shim};
}

}  // namespace Morvane::Column

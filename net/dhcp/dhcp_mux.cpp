#include "net/dhcp/dhcp_mux.h"

#include <cctype>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/udp_port_reservation.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "net/dhcp/dhcp_message.h"
#include "net/dhcp/dhcp_server.h"
#include "net/dhcp/dhcp_server_texts.h"

namespace Morvane {

namespace {

class SocketPortReserver : public PortReserver {
  public:
    bool ReservePort(uint16_t port) override { return m_socket.ReservePort(port); }

  private:
    UdpPortReservationSocket m_socket;
};

}  // namespace

PortReserver& ProcessPortReserver() {
    // Never destroyed: the port stays held until the process ends.
    static SocketPortReserver* reserver = new SocketPortReserver();
    return *reserver;
}

int ParseDhcpGroupName(const char* name) {
    if (name == nullptr || std::strncmp(name, "DHCP", 4) != 0) return -1;
    const char* rest = name + 4;
    if (*rest == '\0') return 1;
    if (*rest != '_' || !std::isdigit(static_cast<unsigned char>(rest[1]))) return -1;
    int32_t vlan_id = 0;
    // Reading stops at the first non-digit (the rest of the name is ignored)
    // or as soon as the number can no longer be a VLAN id.
    for (const char* at = rest + 1; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
        vlan_id = vlan_id * 10 + (*at - '0');
        if (vlan_id >= Dhcpmux::kVlanLimit) return -1;
    }
    return vlan_id;
}

Morvane::string DhcpGroupName(uint16_t vlan_id) {
    return Morvane::string::Format("DHCP_%hu", vlan_id);
}

Dhcpmux::Dhcpmux() : Protocol("Dhcpmux") {}

Dhcpmux::~Dhcpmux() { ClearServers(true); }

bool Dhcpmux::PushUp(MssgBuf* frame) { return m_upper != nullptr && m_upper->PushUp(frame); }

bool Dhcpmux::PushDown(MssgBuf* frame) {
    if (frame == nullptr || frame->m_length < 2) return false;
    const uint16_t vlan_id =
        static_cast<uint16_t>((frame->Data()[0] << 8 | frame->Data()[1]) & 0x0FFF);
    if (DHCPServer* server = FindServer(vlan_id)) return server->PushDown(frame);
    return m_lower != nullptr && m_lower->PushDown(frame);
}

void Dhcpmux::SetUpper(Protocol* upper) {
    m_upper = upper;
    for (auto* node = m_entries.First(); node != nullptr; node = m_entries.Next(node))
        node->m_value.m_server->SetUpper(upper);
}

void Dhcpmux::SetLower(Protocol* lower) {
    m_lower = lower;
    for (auto* node = m_entries.First(); node != nullptr; node = m_entries.Next(node))
        node->m_value.m_server->SetLower(lower);
}

bool Dhcpmux::Init(ARP::Interface* arp, VLAN::Interface* vlans, Timer::Manager* timers,
                   PortReserver* reserver) {
    m_arp = arp;
    m_vlans = vlans;
    m_timers = timers;
    if (reserver == nullptr) reserver = &ProcessPortReserver();
    return reserver->ReservePort(kDhcpServerPort);
}

bool Dhcpmux::Reload(Options* options) {
    if (options == nullptr) return false;
    Dlist<Group*> groups;
    options->GetGroupList(groups);
    for (auto* node = groups.First(); node != nullptr; node = groups.Next(node)) {
        Group* group = node->m_value;
        const int vlan_id = ParseDhcpGroupName(group->GetName());
        if (vlan_id < 0) continue;
        if (FindServer(static_cast<uint16_t>(vlan_id)) != nullptr) {
            DhcpTrace(0, DhcpTexts::kRedundantGroup, vlan_id);
            continue;
        }
        auto* server = new DHCPServer(static_cast<uint16_t>(vlan_id), m_arp, m_vlans);
        server->SetManager(m_timers);
        if (!AddServer(server, static_cast<uint16_t>(vlan_id))) {
            delete server;
            break;
        }
        // A server that fails stays, with its failure as its status.
        server->Initialize(group);
    }
    return true;
}

DHCPServer* Dhcpmux::FindServer(uint16_t vlan_id) const {
    for (auto* node = m_entries.First(); node != nullptr; node = m_entries.Next(node))
        if (node->m_value.m_vlan_id == vlan_id) return node->m_value.m_server;
    return nullptr;
}

bool Dhcpmux::AddServer(DHCPServer* server, uint16_t vlan_id) {
    if (server == nullptr || vlan_id >= kVlanLimit || FindServer(vlan_id) != nullptr) return false;
    server->SetUpper(m_upper);
    server->SetLower(m_lower);
    m_entries.PushBack(new Dlist<entry>::Node(entry{vlan_id, server}));
    return true;
}

bool Dhcpmux::RemoveServer(uint16_t vlan_id) {
    for (auto* node = m_entries.First(); node != nullptr; node = m_entries.Next(node)) {
        if (node->m_value.m_vlan_id == vlan_id) {
            delete node;
            return true;
        }
    }
    return false;
}

void Dhcpmux::ClearServers(bool delete_servers) {
    while (auto* node = m_entries.First()) {
        if (delete_servers) delete node->m_value.m_server;
        delete node;
    }
}

}  // namespace Morvane

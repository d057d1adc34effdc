// Morvane::Dhcpmux: the DHCP front layer. It sits on the internal column's
// UDP multiplexer (ports 67 and 68), owns one DHCPServer per VLAN that has a
// DHCP option group, hands each frame to the server of its VLAN and gives
// every server its own upper layer, so replies climb back through the
// multiplexer toward the LAN.
//
// Groups: "DHCP" configures VLAN 1, "DHCP_<digits>" the VLAN of that number
// (below 4096). Servers are made once per VLAN and live as long as the mux: a
// reload only adds servers for VLANs that have none yet.
//
// Init holds UDP port 67 for the life of the process so that no other program
// takes it; the socket is never read. Where it is held is a seam
// (PortReserver): the real one binds a socket, tests pass their own.
// Event-loop thread.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/protocol.h"
#include "foundation/core/string.h"

class Options;

namespace Morvane::ARP {
class Interface;
}
namespace Morvane::VLAN {
class Interface;
}
namespace Morvane::Timer {
class Manager;
}

namespace Morvane {

class DHCPServer;

// How the front layer holds a UDP port.
class PortReserver {
  public:
    virtual ~PortReserver() = default;
    // True when the port is held from now on.
    virtual bool ReservePort(uint16_t port) = 0;
};

// The process's own hold on the DHCP server port: a socket bound to it on
// every local address, open until the process ends.
PortReserver& ProcessPortReserver();

// The VLAN a group configures, or -1 when the name is no DHCP group name.
int ParseDhcpGroupName(const char* name);
// "DHCP_%hu" of the VLAN id: the group the console's enable reads.
Morvane::string DhcpGroupName(uint16_t vlan_id);

class Dhcpmux : public Protocol {
  public:
    static constexpr uint16_t kVlanLimit = 4096;

    struct entry {
        uint16_t m_vlan_id = 0;
        DHCPServer* m_server = nullptr;  // owned
    };

    Dhcpmux();
    // Deletes every server.
    ~Dhcpmux() override;

    bool PushUp(MssgBuf* frame) override;
    bool PushDown(MssgBuf* frame) override;
    void SetUpper(Protocol* upper) override;
    void SetLower(Protocol* lower) override;

    // Keeps the three (not owned) for the servers it makes, then holds UDP
    // port 67 through the reserver (the process's own when null). The result
    // tells whether the port is held.
    bool Init(ARP::Interface* arp, VLAN::Interface* vlans, Timer::Manager* timers,
              PortReserver* reserver = nullptr);
    // Makes and initialises a server for every DHCP group of a VLAN without
    // one. False without options.
    bool Reload(Options* options);

    DHCPServer* FindServer(uint16_t vlan_id) const;
    // The mux owns the server from a true answer on.
    bool AddServer(DHCPServer* server, uint16_t vlan_id);
    // Unlinks the entry; the server stays alive and becomes the caller's.
    bool RemoveServer(uint16_t vlan_id);
    void ClearServers(bool delete_servers);

    const Dlist<entry>& Entries() const { return m_entries; }

  private:
    Dlist<entry> m_entries;
    ARP::Interface* m_arp = nullptr;
    VLAN::Interface* m_vlans = nullptr;
    Timer::Manager* m_timers = nullptr;
};

}  // namespace Morvane

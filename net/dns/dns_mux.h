// Morvane::DNSMux: the DNS proxy front on UDP port 53 of the internal column.
//
// It owns one DNSServer per VLAN that has a DNS option group ("DNS" for
// VLAN 1, "DNS_<id>" for VLAN <id>), hands each packet to the server of the
// packet's VLAN, rebuilds every server at each reload, keeps UDP port 53
// reserved in the host's own stack while any server is enabled (kept across
// reloads, released with the front) and serves the console command "dns".
//
// Frames start with the stack's VLAN word and EtherType, then the IPv4
// header; one too short to hold that prefix, its IPv4 header and a UDP
// header is refused. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/command_hook.h"
#include "foundation/core/dlist.h"
#include "foundation/core/protocol.h"
#include "foundation/core/string.h"
#include "foundation/net/udp_port_reservation.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {

namespace Timer {
class Manager;
}
namespace VLAN {
class Interface;
}

class DNSServer;

inline constexpr const char kDnsCommandName[] = "dns";
inline constexpr const char kDnsCommandHelp[] = "DNS control";
inline constexpr uint32_t kDnsCommandAccess = 0xEFFFFFFEu;

// The VLAN id a DNS option group configures, or -1 for a name that is not one.
int ParseDnsGroupName(const char* name);

class DNSMux : public Protocol {
  public:
    struct entry {
        uint16_t m_vlan = 0;  // below 4096
        DNSServer* m_server = nullptr;
    };

    static constexpr uint32_t kPort = 53;

    // Neither pointer is owned. A registrar, when given, registers "dns" with
    // the front as its context.
    DNSMux(Timer::Manager* timers, VLAN::Interface* vlans, CommandRegistrar registrar = nullptr);
    // Deletes every server; the port is let go.
    ~DNSMux() override;

    // Up to the upper layer; false without one.
    bool PushUp(MssgBuf* buffer) override;
    // The server of the packet's VLAN takes it when it is enabled; false
    // (the caller keeps it) otherwise.
    bool PushDown(MssgBuf* buffer) override;
    // Also on every server, so that they send through the front's neighbours.
    void SetUpper(Protocol* upper) override;
    void SetLower(Protocol* lower) override;

    // Every server built afresh from the option groups; false after the first
    // failing group or a failed port reservation (what was built stays).
    bool Reload(Options& options);
    bool AddServer(DNSServer* server, uint16_t vlan);
    // The entry goes; the server is not deleted.
    bool RemoveServer(uint16_t vlan);
    void Clear(bool deleteServers);
    void ListVlans(Writable& out) const;
    DNSServer* FindServer(uint16_t vlan) const;
    const Dlist<entry>& Entries() const { return m_entries; }

    // The "dns" console, argv[0] the command word. Returns 0.
    int HandleCommand(Writable* out, int argc, const char* const argv[]);
    static int Command(void* context, Writable* out, int argc, const char* const argv[]);

  protected:
    // The seam to the host's stack: holds the port, false with the reason.
    virtual bool ReservePort(uint32_t port, Morvane::string* error);

  private:
    Dlist<entry>::Node* FindEntry(uint16_t vlan) const;

    Timer::Manager* m_timers;
    VLAN::Interface* m_vlans;
    UdpPortReservationSocket m_reservation;
    Dlist<entry> m_entries;
};

}  // namespace Morvane

// The "dhcp" console command over the front layer's servers: status,
// settings, ranges, leases, scan lists and extension options, the shared
// debug level, disable and enable. The stack manager registers it with itself
// as context, through DhcpConsoleHost; layers below the console never include
// it, so the registration goes through the CommandRegistrar it is handed.
#pragma once

#include <cstdint>

#include "foundation/core/command_hook.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/range_set.h"
#include "foundation/core/string.h"

class Options;
class Writable;

namespace Morvane {

class Dhcpmux;

// What the command needs of its context.
class DhcpConsoleHost {
  public:
    virtual ~DhcpConsoleHost() = default;
    virtual Dhcpmux* GetDhcpmux() = 0;
    // The option store of the stack's last reload; null when none.
    virtual Options* GetCurrentOptions() = 0;
};

inline constexpr const char kDhcpCommandName[] = "dhcp";
inline constexpr uint32_t kDhcpCommandAccess = 0xEFFFFFFEu;

// context is a DhcpConsoleHost. argv[0] "dhcp", argv[1] the VLAN id, argv[2]
// the sub-command, argv[3] its argument; argc < 0 asks for the usage. Returns 0.
int DhcpCommand(void* context, Writable* session, int argc, const char* const argv[]);

// Registers "dhcp" (help "DHCP server command", not debug-only) with the host
// as its context.
bool RegisterDhcpCommand(CommandRegistrar registrar, DhcpConsoleHost* host);

// The ranges joined by ',': one address alone, a longer range "first-last";
// "" for an empty set.
Morvane::string RangeSetText(const RangeSet<IpAddr>& set);

}  // namespace Morvane

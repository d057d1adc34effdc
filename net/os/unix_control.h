// The operating-system settings that follow the options: the LAN port's address and
// /etc/network/interfaces, the kernel's default route, and the password hashes of the system
// accounts in /etc/shadow (or /etc/passwd when there is no shadow file).
//
// UnixControl keeps no state; each operation reads what it needs from the options it is given,
// traces what it did or why it failed, and answers false at the first failure. The account
// helpers below it answer with an error text instead of tracing. Account files are replaced
// whole under an fcntl write lock with a backup ("-" name), except on the partition-switch model,
// whose script installs the new copy. Board paths go through SysPath; interface requests through
// the seam of interface_seam.h.
#pragma once

#include <cstdio>

#include "foundation/core/string.h"

class Options;

namespace Morvane {

class UnixControl {
  public:
    // SyncEth0 on a temporary IPv4 stream socket, then SyncRootPassword when that succeeded.
    bool Reload(Options& options);
    // Address, netmask, broadcast and up flag of the "ETH0"/"interface" port, and
    // /etc/network/interfaces. True without action when no interface is set.
    bool SyncEth0(int socket, Options& options);
    // "SECURITY"/"os_password" as the hash of root, or of morvane.
    bool SyncRootPassword(Options& options);
    bool SyncMorvanePassword(Options& options);
    // The kernel's default route from route 1 of the "ROUTE" groups, or SyncTunnelRoutes.
    bool SyncRoutes(Options& options);
    // The default route through tun0 for a satellite VLAN set-up, else from the route list.
    bool SyncTunnelRoutes(Options& options);
};

// The current hash of user in the account file.
bool QueryOSPasswd(const char* user, string& hash, string& error);
// Replaces user's hash. A hash holding ':' or a control character is refused ("Invalid
// password hash"): it would add fields or lines to the account file.
bool UpdateOSPasswd(const char* user, const char* hash, string& error);
// Copies all of source (from its start) to destination, created with mode 0600 (the process's
// file-creation mask is left at 077), and gives it source's access and modification times.
bool CopyFile(const char* destination, FILE* source, string& error);

}  // namespace Morvane

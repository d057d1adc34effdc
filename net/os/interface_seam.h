// The one way the program asks the kernel about a network interface, and tells it what to set.
//
// On the board a request is the ioctl of the same number on the caller's socket, and so it is
// under a simulated root when MORVANE_REAL_INTERFACES is "1" (kRealInterfacesVariable: a run in
// a network namespace of its own). Otherwise, under a simulated root (MORVANE_SYSROOT set), no
// kernel interface is touched: each interface is a folder /var/lib/simboard/net/<name>/ of the
// root (through SysPath) holding one text file per setting, each a single line:
//
//   mac        "02:00:5e:10:00:01"  hardware address, lower-case hex; missing reads as zeros
//   address    "192.168.77.1"       IPv4 address; missing: the get fails with EADDRNOTAVAIL
//   netmask    "255.255.255.0"      the same
//   broadcast  "192.168.77.255"     the same
//   up         "1" or "0"           the up flag; missing reads as down
//   index      "2"                  the interface index; missing: SIOCGIFINDEX fails with ENODEV
//
// An interface whose folder is missing, or a name that is empty, 16 characters or longer, or
// holds '/' or is "." or "..", fails with ENODEV. Set requests write their file whole.
#pragma once

#include <net/if.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace Morvane {

// The folder of the simulated interfaces, by board path.
inline constexpr const char kSimInterfaceDir[] = "/var/lib/simboard/net";

// True when interface requests go to the simulated root's files: a root is set and real
// interfaces are not asked for.
bool InterfacesAreSimulated();

// A socket for interface requests: socket(domain, type, protocol) on the board; under a
// simulated root an IPv4 datagram socket, which any process may open, whatever was asked.
// Close-on-exec either way.
int OpenInterfaceSocket(int domain, int type, int protocol);

// One interface request on socket: SIOCGIFINDEX, SIOCGIFFLAGS, SIOCSIFFLAGS, SIOCGIFHWADDR,
// SIOCGIFADDR, SIOCSIFADDR, SIOCGIFNETMASK, SIOCSIFNETMASK, SIOCGIFBRDADDR or SIOCSIFBRDADDR. 0 on
// success; -1 with errno set otherwise (EINVAL for another request under a simulated root).
int InterfaceRequest(int socket, unsigned long request, ifreq& ifr);

// Creates the simulated interface name (down, no address) with the hardware address mac under
// the current root; a new interface takes the index after the highest one there (lo holds 1),
// one that exists keeps its own. False when interfaces are not simulated or the files cannot be
// written.
bool CreateSimulatedInterface(const char* name, const uint8_t mac[6]);

}  // namespace Morvane

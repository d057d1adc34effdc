// Questions about one network interface through the interface seam: on the
// board the kernel's, under a simulated root the root's files.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"

namespace Morvane {

// The interface's 6-byte hardware address; false, with a level-0 line, when
// it cannot be asked.
bool ProbeHardware(const char* name, uint8_t address[6]);
// The interface's IPv4 address and netmask; true only when both were read.
bool GetInterfaceAddress(const char* name, IpAddr* address, IpAddr* netmask);

}  // namespace Morvane

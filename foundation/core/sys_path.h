// Morvane::SysPath: the one seam between the program and the board's file tree.
//
// Every absolute board path (/proc, /sys, /dev, /etc, /var, /mnt, board scripts,
// system programs) goes through SysPath. With the environment variable
// MORVANE_SYSROOT set, the path is placed under that directory, so a simulated
// board or a test can stand in for the real one; unset (as on the board), the
// path is returned as it is.
#pragma once

#include "foundation/core/string.h"

namespace Morvane {

// The environment variable naming the simulated root.
inline constexpr const char kSysRootVariable[] = "MORVANE_SYSROOT";
// Set to "1" beside a simulated root, the kernel's network interfaces and packet
// sockets are used although the rest of the board is simulated: a run inside a
// network namespace of its own. Any other value, or unset, changes nothing.
inline constexpr const char kRealInterfacesVariable[] = "MORVANE_REAL_INTERFACES";

// Maps an absolute board path onto the simulated root. Relative paths, an unset
// or empty root and a null path are left alone (null reads as "").
string SysPath(const char* path);

}  // namespace Morvane

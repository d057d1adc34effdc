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

// Maps an absolute board path onto the simulated root. Relative paths, an unset
// or empty root and a null path are left alone (null reads as "").
string SysPath(const char* path);

}  // namespace Morvane

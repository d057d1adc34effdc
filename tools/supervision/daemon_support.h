// What both supervision daemons share: their system-log line, which under a
// simulated root goes to the root's log file in place of the host's, and the
// board command line whose program is placed under that root.
#pragma once

#include <string>

namespace Morvane::Supervision {

// The root's stand-in for the system log, by board path.
inline constexpr const char kSimulatedSyslogFile[] = "/var/log/syslog";

// syslog(priority, "%s", text) without openlog; with MORVANE_SYSROOT set, one line
// "<identity>: <priority> text" appended to the root's log file, as the main program
// keeps it there.
void DaemonSyslog(int priority, const char* text);

// The line with its first word (the program) through SysPath; the rest as it is.
std::string BoardCommandLine(const char* line);

}  // namespace Morvane::Supervision

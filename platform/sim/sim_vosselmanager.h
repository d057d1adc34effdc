// A stand-in for the outside routing manager, run at its board path in a
// simulated root.
//
// Started, it daemonises: the starting process exits 0 once the daemon has
// bound the manager's socket, so the caller that waits for it goes on at once.
// The daemon appends each datagram it receives, as one line, to the root's
// received log and answers it: it sends to talvor's socket each file a test
// left in the outbox (whole file, one datagram, in name order; the file is
// removed before it is sent; names starting with '.' are skipped, so a test
// writes one there and renames it). A file whose name begins with a number n
// waits until the daemon has received n datagrams: a test that leaves the
// answer to a later datagram knows, once it comes, that every datagram up to
// that one is in the log. It ends when its socket file is removed or replaced
// (a newer stand-in started, or the root went away), or after two minutes
// without a datagram.
#pragma once

#include <string>

namespace Morvane::Sim {

// Board paths.
inline constexpr const char kVosselManagerProgram[] = "/usr/bin/vosselmanager";
inline constexpr const char kVosselManagerSocket[] = "/var/run/morvane/vosselmanager_intf";
inline constexpr const char kVosselTalvorSocket[] = "/var/run/morvane/talvor_intf";
inline constexpr const char kVosselStubReceived[] = "/var/lib/simboard/vosselmanager/received.log";
inline constexpr const char kVosselStubOutbox[] = "/var/lib/simboard/vosselmanager/outbox";
inline constexpr const char kVosselStubPid[] = "/var/lib/simboard/vosselmanager/pid";

// Writes at the root's program path a script that runs program (the built
// stand-in) with the caller's environment.
bool InstallVosselManagerStub(const std::string& root, const std::string& program,
                              std::string* error);

// The stand-in's main: 0 once the daemon is up, 1 when it could not bind.
// Only the starting process returns.
int VosselManagerStubMain();

}  // namespace Morvane::Sim

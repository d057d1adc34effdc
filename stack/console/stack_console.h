// The stack manager's console commands: the stack table and the version reports.
//
// The commands act on the running stack only through its StackConsoleHost, so
// a stack in construction or a test can stand behind them. Programs run with
// argument vectors through SysPath, never through a shell.
#pragma once

#include "stack/console/stack_console_host.h"

class Writable;

namespace Morvane {

namespace Timer {
class Manager;
}

// Registers the stack's console commands in table order; peek and poke only when !fips.
// host and timers must outlive the commands registered with them as context.
// Reading the process start time again is part of it: a new stack starts its uptime afresh.
void RegisterStackConsoleCommands(StackConsoleHost* host, Timer::Manager* timers, bool fips);
// Registers "versions_report" and "packages".
void RegisterVersionCommands(StackConsoleHost* host);

// "DID" and "dgm_pkg_rx" (context: the StackConsoleHost), for the stacks that
// register them without the whole table.
int DidCommand(void* context, Writable* session, int argc, const char* const argv[]);
int DgmPkgRxCommand(void* context, Writable* session, int argc, const char* const argv[]);

// How "reset" tells a diagnostic center that a reboot (board) or a service
// restart is being scheduled; installed by the center's owner, null for none.
using DiagnosticResetNotifyFn = void (*)(void* center, bool board);
void SetDiagnosticResetNotify(DiagnosticResetNotifyFn notify);

}  // namespace Morvane

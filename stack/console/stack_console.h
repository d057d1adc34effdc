// The stack manager's console commands: the stack table and the version reports.
#pragma once

#include "stack/console/stack_console_host.h"

namespace Morvane {

namespace Timer {
class Manager;
}

// Registers the stack's console commands in table order; peek and poke only when !fips.
void RegisterStackConsoleCommands(StackConsoleHost* host, Timer::Manager* timers, bool fips);
// Registers "versions_report" and "packages".
void RegisterVersionCommands(StackConsoleHost* host);

}  // namespace Morvane

#include "stack/console/stack_console.h"

namespace Morvane {

void RegisterStackConsoleCommands(StackConsoleHost* host, Timer::Manager* timers, bool fips) {
    (void)host;
    (void)timers;
    (void)fips;
}

void RegisterVersionCommands(StackConsoleHost* host) { (void)host; }

}  // namespace Morvane

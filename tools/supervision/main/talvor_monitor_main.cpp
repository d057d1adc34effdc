// talvor_monitor: keeps the main program running.
#include "tools/supervision/watchdog_system.h"

int main(int argc, char** argv) { return Morvane::Supervision::WatchdogMain(argc, argv); }

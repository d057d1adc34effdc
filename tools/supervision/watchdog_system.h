// The watchdog's interface over the real calls: the clock, sleep, the /proc
// lookups, stat and the heartbeat stream, system(), standard error and the
// system log. Every board path and the program of every command line go
// through SysPath.
#pragma once

#include "tools/supervision/watchdog.h"

namespace Morvane::Supervision {

class RealWatchdogSystem : public WatchdogSystem {
  public:
    int64_t Now() override;
    void Sleep(int seconds) override;
    bool IsProcessNamed(const char* name, int pid) override;
    int FindProcessByName(const char* name) override;
    bool FileExists(const char* path) override;
    int Stat(const char* path, FileStamp& stamp) override;
    int OpenForRead(const char* path) override;
    int ReadFirstByte(int handle, char& byte) override;
    void Close(int handle) override;
    int RunCommand(const char* line) override;
    void Echo(const char* line) override;
    void Log(int priority, const char* text) override;
};

// The program: the single-instance check, the command line, detaching, the
// working directory, then cycles until one ends the program.
int WatchdogMain(int argc, char** argv);

}  // namespace Morvane::Supervision

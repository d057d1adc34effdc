#include "tools/supervision/watchdog_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/version.h"
#include "tools/supervision/daemon_support.h"

namespace Morvane::Supervision {

int64_t RealWatchdogSystem::Now() { return static_cast<int64_t>(time(nullptr)); }

void RealWatchdogSystem::Sleep(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

bool RealWatchdogSystem::IsProcessNamed(const char* name, int pid) {
    return ::IsProcessNamed(name, pid);
}

int RealWatchdogSystem::FindProcessByName(const char* name) { return ::FindProcessByName(name); }

bool RealWatchdogSystem::FileExists(const char* path) {
    return access(SysPath(path).c_str(), F_OK) == 0;
}

int RealWatchdogSystem::Stat(const char* path, FileStamp& stamp) {
    struct stat info;
    if (stat(SysPath(path).c_str(), &info) != 0) return errno;
    stamp.m_mtime = static_cast<int64_t>(info.st_mtime);
    stamp.m_device = info.st_dev;
    stamp.m_inode = info.st_ino;
    return 0;
}

int RealWatchdogSystem::OpenForRead(const char* path) {
    return open(SysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
}

int RealWatchdogSystem::ReadFirstByte(int handle, char& byte) {
    ssize_t got = pread(handle, &byte, 1, 0);
    return got < 0 ? -1 : static_cast<int>(got);
}

void RealWatchdogSystem::Close(int handle) { close(handle); }

int RealWatchdogSystem::RunCommand(const char* line) {
    return system(BoardCommandLine(line).c_str());
}

void RealWatchdogSystem::Echo(const char* line) { fputs(line, stderr); }

void RealWatchdogSystem::Log(int priority, const char* text) { DaemonSyslog(priority, text); }

int WatchdogMain(int argc, char** argv) {
    if (FindOtherInstance(kWatchdogProcessName) != 0) {
        TraceLevelPrintf(0, "%s", kDecliningText);
        return 1;
    }
    BuildSoftwareVersion();
    WatchdogSettings settings;
    switch (ParseWatchdogCommandLine(argc, argv, settings)) {
        case CommandLineResult::kVersion:
            fputs(WatchdogVersionText().c_str(), stdout);
            return 0;
        case CommandLineResult::kUsage:
            fputs(WatchdogUsageText().c_str(), stderr);
            return 1;
        case CommandLineResult::kRun:
            break;
    }
    if (daemon(1, 0) != 0) perror("daemon");
    EnterWorkingDirectory();
    RealWatchdogSystem system;
    Watchdog watchdog(settings, system);
    watchdog.Start();
    for (;;) {
        int status = watchdog.RunCycle();
        if (status >= 0) return status;
    }
}

}  // namespace Morvane::Supervision

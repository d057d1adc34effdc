#include "tools/supervision/daemon_support.h"

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"

namespace Morvane::Supervision {

namespace {

bool UnderSimulatedRoot() {
    const char* root = getenv(kSysRootVariable);
    return root != nullptr && *root != '\0';
}

}  // namespace

void DaemonSyslog(int priority, const char* text) {
    if (!UnderSimulatedRoot()) {
        syslog(priority, "%s", text);
        return;
    }
    // The identity syslog takes when nobody called openlog.
    std::string line =
        std::string(program_invocation_short_name) + ": <" + std::to_string(priority) + "> " + text;
    if (line.back() != '\n') line += '\n';
    int fd = open(SysPath(kSimulatedSyslogFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                  0600);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

std::string BoardCommandLine(const char* line) {
    const char* start = line + strspn(line, " \t");
    const size_t length = strcspn(start, " \t\n");
    std::string program(start, length);
    return std::string(line, start) + SysPath(program.c_str()).c_str() + (start + length);
}

}  // namespace Morvane::Supervision

// Runs a piece of a test in a network namespace of its own, so that the
// interfaces, sockets and packets it makes never reach the host.
//
// The body runs in a forked child: as root the child takes a new network
// namespace; otherwise it takes a user namespace with it, in which it is root.
// Loopback is brought up first. The body answers 0 when every step passed,
// else the number of the step that failed (1 to 76); the child never returns
// into the test framework.
//
//     const int status = Morvane::Testing::RunInNetworkNamespace([] { ...; return 0; });
//     if (status == Morvane::Testing::kNoNamespace)
//         MRV_SKIP_UNLESS_CI() << "no network namespace";  // foundation/testing/ci_skip.h
//     EXPECT_EQ(status, 0) << "the step that failed";
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace Morvane::Testing {

// The child could not enter a namespace (or bring its loopback up).
constexpr int kNoNamespace = 77;
// The child did not end by returning from the body (a signal, a crash).
constexpr int kChildDied = 99;

namespace NetnsDetail {

inline bool WriteFile(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t length = std::strlen(text);
    const bool ok = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return ok;
}

inline bool EnterNamespace() {
    if (unshare(CLONE_NEWNET) == 0) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
    if (!WriteFile("/proc/self/uid_map", map)) return false;
    WriteFile("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
    return WriteFile("/proc/self/gid_map", map);
}

inline bool LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace NetnsDetail

// The body's answer, kNoNamespace, or kChildDied.
inline int RunInNetworkNamespace(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return kNoNamespace;
    if (pid == 0) {
        if (!NetnsDetail::EnterNamespace() || !NetnsDetail::LoopbackUp()) _exit(kNoNamespace);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kChildDied;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChildDied;
}

}  // namespace Morvane::Testing

// In a body: answers step n when the condition fails, after naming it on
// stderr (the child's only way to say which check it was).
#define MRV_NETNS_STEP(n, condition)                                     \
    do {                                                                 \
        if (!(condition)) {                                              \
            std::fprintf(stderr, "step %d failed: %s\n", n, #condition); \
            return n;                                                    \
        }                                                                \
    } while (0)

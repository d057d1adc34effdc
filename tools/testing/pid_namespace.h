#pragma once

// Runs a piece of a test as process 1 of a PID namespace of its own, so that
// whatever it starts (a daemon that detached included) ends when it returns:
// the kernel kills the rest of a namespace whose first process ends. The body
// answers 0 when every step passed, else the number of the step that failed
// (1 to 76). It has its own mount namespace with its own /proc; as root it
// comes alone, otherwise with a user namespace in which the body is root. The body is bounded by an
// alarm.
//
//     const int status = RunInPidNamespace([] { ...; return 0; });
//     if (status == kNoPidNamespace) GTEST_SKIP() << "no PID namespace";

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "foundation/testing/netns.h"

namespace Morvane::Testing {

constexpr int kNoPidNamespace = 77;
constexpr int kPidNamespaceBodyDied = 99;

namespace PidnsDetail {

inline bool EnterNamespace() {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) == 0) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) return false;
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
    if (!NetnsDetail::WriteFile("/proc/self/uid_map", map)) return false;
    NetnsDetail::WriteFile("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
    return NetnsDetail::WriteFile("/proc/self/gid_map", map);
}

inline int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kPidNamespaceBodyDied;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kPidNamespaceBodyDied;
}

// The namespace's own /proc, in a mount namespace of its own: what reads /proc
// by pid (the sanitizers' leak check among them) sees the namespace's pids.
inline bool MountOwnProc() {
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

}  // namespace PidnsDetail

// The body's answer, kNoPidNamespace, or kPidNamespaceBodyDied.
inline int RunInPidNamespace(const std::function<int()>& body, unsigned bound_seconds = 30) {
    std::fflush(nullptr);
    const pid_t outer = fork();
    if (outer < 0) return kNoPidNamespace;
    if (outer == 0) {
        if (!PidnsDetail::EnterNamespace()) _exit(kNoPidNamespace);
        // The namespace's first process is the next child.
        const pid_t first = fork();
        if (first < 0) _exit(kNoPidNamespace);
        if (first == 0) {
            if (!PidnsDetail::MountOwnProc()) _exit(kNoPidNamespace);
            alarm(bound_seconds);
            const int status = body();
            std::fflush(nullptr);
            _exit(status);
        }
        _exit(PidnsDetail::WaitFor(first));
    }
    return PidnsDetail::WaitFor(outer);
}

// In the body: waits for every remaining child (a detached daemon is one, as
// process 1 adopts it); the number of children that did not exit with 0.
inline int WaitForAllChildren() {
    int failed = 0;
    int status = 0;
    for (;;) {
        const pid_t pid = wait(&status);
        if (pid < 0) {
            if (errno == EINTR) continue;
            return failed;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
}

}  // namespace Morvane::Testing

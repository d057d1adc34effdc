#include "tools/supervision/cpu_warden.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/select.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/core/string.h"
#include "foundation/net/os_utils.h"
#include "tools/supervision/daemon_support.h"
#include "tools/supervision/watchdog.h"

namespace Morvane::Supervision {

std::string WatchedName(int argc, const char* const* argv) {
    if (argc != 2) return kDefaultWatchedName;
    std::string name(argv[1]);
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    return name;
}

CpuWarden::CpuWarden(const std::string& name, WardenSystem& system)
    : m_name(name), m_system(system) {}

void CpuWarden::RunCycle() {
    const int ready = m_system.WaitReadable(1);
    if (ready < 0) {
        m_system.Perror("Select Loop Error: ");
        m_system.Sleep(5);
        return;
    }
    if (ready > 0) {
        char buffer[256] = {};
        // Several messages read at once show only up to the first one's NUL.
        const int got = m_system.Read(buffer, 255);
        if (got > 0) {
            m_system.Print(buffer);
            m_silence = 0;
        } else if (got == 0) {
            // The child is gone: the pipe stays readable, and a realtime loop
            // that never waits would starve everything it guards.
            m_system.Sleep(1);
        }
    }
    CheckWatchedProcess();
    m_silence += 1;
}

void CpuWarden::CheckWatchedProcess() {
    const int pid = m_system.FindProcessByName(m_name.c_str());
    if (pid == 0) return;
    const int policy = m_system.GetScheduler(pid);
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        if (m_system.SetScheduler(pid, policy, m_system.MaxFifoPriority() - 1) != 0)
            m_system.Perror("sched_setscheduler");
    }
    if (m_silence > kSilenceLimit) {
        m_system.Abort(pid);
        string text = string::Format("Program %s is killed by realtime monitor\n", m_name.c_str());
        m_system.Log(LOG_USER | LOG_WARNING, text.c_str());
    }
}

namespace {

class RealWardenSystem : public WardenSystem {
  public:
    explicit RealWardenSystem(int fd) : m_fd(fd) {}
    int WaitReadable(int seconds) override {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_fd, &set);
        timeval timeout = {seconds, 0};
        int ready = select(m_fd + 1, &set, nullptr, nullptr, &timeout);
        return ready < 0 ? -1 : (ready > 0 && FD_ISSET(m_fd, &set) ? 1 : 0);
    }
    int Read(char* buffer, int size) override {
        return static_cast<int>(read(m_fd, buffer, static_cast<size_t>(size)));
    }
    void Print(const char* text) override {
        printf("%s", text);
        fflush(stdout);
    }
    void Perror(const char* text) override { perror(text); }
    void Sleep(int seconds) override { sleep(static_cast<unsigned>(seconds)); }
    int FindProcessByName(const char* name) override { return ::FindProcessByName(name); }
    int GetScheduler(int pid) override { return sched_getscheduler(pid); }
    int SetScheduler(int pid, int policy, int priority) override {
        sched_param param = {};
        param.sched_priority = priority;
        return sched_setscheduler(pid, policy, &param);
    }
    int MaxFifoPriority() override { return sched_get_priority_max(SCHED_FIFO); }
    void Abort(int pid) override { kill(pid, SIGABRT); }
    void Log(int priority, const char* text) override { DaemonSyslog(priority, text); }

  private:
    int m_fd;
};

}  // namespace

int CpuWardenMain(int argc, char** argv) {
    const std::string name = WatchedName(argc, argv);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        printf("Failed to create pipe");
        fflush(stdout);
        return 255;
    }
    if (daemon(1, 0) != 0) perror("daemon");
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        for (;;) {
            ssize_t ignored = write(pipe_fds[1], kWardenMessage, sizeof kWardenMessage);
            (void)ignored;
            usleep(kWardenMessageSeconds * 1000000u);
        }
    }
    close(pipe_fds[1]);
    fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
    sched_param param = {};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) perror("sched_setscheduler");
    RealWardenSystem system(pipe_fds[0]);
    CpuWarden warden(name, system);
    for (;;) warden.RunCycle();
}

}  // namespace Morvane::Supervision

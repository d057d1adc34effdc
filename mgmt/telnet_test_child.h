#pragma once

// The system's own telnet client (/usr/bin/telnet) as a child process on a
// console's TCP port, for tests that must speak to the console as an operator
// does. Header-only; only *_test.cpp files include it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace Console::Testing {

inline constexpr const char kTelnetProgram[] = "/usr/bin/telnet";

// The client as a child process; its output is read without blocking.
class TelnetChild {
  public:
    ~TelnetChild() {
        Kill();
        for (int fd : {m_in, m_out, m_err})
            if (fd >= 0) close(fd);
    }

    // HOME points at an empty folder so that no .telnetrc of the machine's
    // user changes the client's behaviour. On a terminal, the client's stdin,
    // stdout and stderr are all the terminal's one side, the test's the other.
    bool Start(uint16_t port, bool offers, bool terminal, const std::string& home) {
        int in[2], out[2], err[2];
        if (terminal) {
            int ours, theirs;
            if (openpty(&ours, &theirs, nullptr, nullptr, nullptr) != 0) return false;
            fcntl(ours, F_SETFD, FD_CLOEXEC);
            fcntl(theirs, F_SETFD, FD_CLOEXEC);
            in[0] = theirs;
            in[1] = ours;
            out[0] = fcntl(ours, F_DUPFD_CLOEXEC, 0);
            out[1] = fcntl(theirs, F_DUPFD_CLOEXEC, 0);
            err[0] = -1;
            err[1] = fcntl(theirs, F_DUPFD_CLOEXEC, 0);
            m_err_closed = true;
        } else if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
                   pipe2(err, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        const std::string port_text = (offers ? "-" : "") + std::to_string(port);
        const std::string home_env = "HOME=" + home;
        const char* argv[] = {kTelnetProgram, "--", "127.0.0.1", port_text.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/bin:/bin", home_env.c_str(), "LC_ALL=C", nullptr};
        const int spawned =
            posix_spawn(&m_pid, kTelnetProgram, &actions, nullptr, const_cast<char* const*>(argv),
                        const_cast<char* const*>(envp));
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
        if (m_err >= 0) fcntl(m_err, F_SETFL, O_NONBLOCK);
        if (spawned != 0) m_pid = -1;
        return spawned == 0;
    }

    bool Type(const std::string& text) {
        return write(m_in, text.data(), text.size()) == ssize_t(text.size());
    }

    // Waits up to a few milliseconds for output and takes what is there.
    void Read() {
        // A pipe at its end would wake poll at once: it is left out, as is a
        // terminal's missing stderr.
        pollfd ready[2] = {{m_out_closed ? -1 : m_out, POLLIN, 0},
                           {m_err_closed ? -1 : m_err, POLLIN, 0}};
        if (poll(ready, 2, 5) <= 0) return;
        Drain(m_out, m_stdout, m_out_closed);
        Drain(m_err, m_stderr, m_err_closed);
    }

    // Waits up to five seconds for the client to leave by itself, then kills
    // it. The exit status, or -1 when it had to be killed.
    int Reap() {
        if (m_pid < 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            Read();
        }
        Kill();
        return -1;
    }

    const std::string& Stdout() const { return m_stdout; }
    // What the client showed so far, its CRs left out.
    std::string Screen() const {
        std::string screen;
        for (char c : m_stdout)
            if (c != '\r') screen.push_back(c);
        return screen;
    }
    const std::string& Stderr() const { return m_stderr; }
    // Its output at its end: the client has gone.
    bool Closed() const { return m_out_closed && m_err_closed; }

  private:
    static void Drain(int fd, std::string& into, bool& closed) {
        char buffer[4096];
        while (!closed) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, size_t(got));
                continue;
            }
            // A terminal's side reads EIO once the client has closed its end.
            if (got == 0 || (got < 0 && errno == EIO)) closed = true;
            return;
        }
    }

    void Kill() {
        if (m_pid < 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1, m_err = -1;
    bool m_out_closed = false, m_err_closed = false;
    std::string m_stdout;
    std::string m_stderr;
};

}  // namespace Console::Testing

// The remote between three network namespaces of its own, as a test or a
// benchmark drives it: scripts/run-talvor with NETNS=1 on a fresh root, the
// commands it prints run in the LAN and hub namespaces, and everything it made
// checked gone at the end. No test framework here, so the benchmark shares it.
//
// ChildProcess is a program with its standard output and error on one pipe,
// waited on against a deadline, in a process group of its own so that a bound
// that runs out ends all it started. NetnsRun starts the script on a
// folder of links to the built programs (the script makes its root there, so
// runs side by side never share one) and reads what it prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stack/main/process_support.h"

#ifndef MRV_NETNS_TALVOR_PATH
#error "MRV_NETNS_TALVOR_PATH names the built talvor"
#endif

namespace Morvane::Testing {

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (m_pid > 0 && !m_reaped) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        // With the group gone the pipe closes, and the reader ends.
        if (m_reader.joinable()) m_reader.join();
        if (m_pidfd >= 0) close(m_pidfd);
    }

    // argv[0] is looked up in PATH; env adds NAME=VALUE words. The child gets
    // death_signal when this process dies first, so nothing outlives a test
    // that a bound or a crash ended. A thread of its own reads the output as it
    // comes, so a child that writes much never blocks on a full pipe.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               int death_signal = SIGKILL) {
        int pipe_fds[2];
        if (argv.empty() || pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
        std::fflush(nullptr);
        m_pid = fork();
        if (m_pid < 0) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            return false;
        }
        if (m_pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, death_signal);
            const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (null_fd >= 0) dup2(null_fd, 0);
            dup2(pipe_fds[1], 1);
            dup2(pipe_fds[1], 2);
            for (const std::string& pair : env) putenv(const_cast<char*>(pair.c_str()));
            std::vector<char*> words;
            for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
            words.push_back(nullptr);
            execvp(words[0], words.data());
            _exit(127);
        }
        // Both sides set the group, so a signal to it never races the child's exec.
        setpgid(m_pid, m_pid);
        close(pipe_fds[1]);
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        const int fd = pipe_fds[0];
        m_reader = std::thread([this, fd] { Read(fd); });
        return true;
    }

    // Until the output holds text after position from, within bound_ms.
    bool WaitFor(const std::string& text, int bound_ms, size_t from = 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(bound_ms), [&] {
            return m_output.find(text, from) != std::string::npos || m_closed;
        }) && m_output.find(text, from) != std::string::npos;
    }
    // Until the output holds at least bytes, within bound_ms.
    bool WaitForSize(size_t bytes, int bound_ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(bound_ms), [&] {
            return m_output.size() >= bytes || m_closed;
        }) && m_output.size() >= bytes;
    }
    // Until the child closes its output, within bound_ms.
    bool ReadToEnd(int bound_ms) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(bound_ms),
                                  [&] { return m_closed; });
    }
    // The wait status once the child ended within bound_ms; else its group
    // is killed and -1 answered.
    int Wait(int bound_ms) {
        if (m_pid <= 0) return -1;
        if (m_reaped) return m_status;
        pollfd p{m_pidfd, POLLIN, 0};
        if (m_pidfd >= 0 && poll(&p, 1, bound_ms) > 0 &&
            waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_reaped = true;
            return m_status;
        }
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, &m_status, 0);
        m_reaped = true;
        return -1;
    }
    void Signal(int number) {
        if (m_pid > 0 && !m_reaped) kill(m_pid, number);
    }
    bool Running() const { return m_pid > 0 && !m_reaped; }
    pid_t Pid() const { return m_pid; }
    std::string Output() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_output;
    }
    size_t OutputSize() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_output.size();
    }

  private:
    void Read(int fd) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (got <= 0) {
                m_closed = true;
                m_changed.notify_all();
                break;
            }
            m_output.append(buffer, static_cast<size_t>(got));
            m_changed.notify_all();
        }
        close(fd);
    }

    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_reaped = false;
    int m_status = 0;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;  // guarded by m_mutex, as m_closed
    bool m_closed = false;
};

struct ShellResult {
    int m_code = -1;  // as ExitCode
    std::string m_output;
};

// A shell command line, its output and exit code, ended within bound_ms.
inline ShellResult Shell(const std::string& command, int bound_ms) {
    ChildProcess child;
    ShellResult result;
    if (!child.Start({"/bin/sh", "-c", command})) return result;
    child.ReadToEnd(bound_ms);
    result.m_code = ExitCode(child.Wait(1000));
    result.m_output = child.Output();
    return result;
}

// The rest of the first line of text that starts with head, or "".
inline std::string LineAfter(const std::string& text, const std::string& head) {
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        if (text.compare(at, head.size(), head) == 0)
            return text.substr(at + head.size(), eol - at - head.size());
        at = eol + 1;
    }
    return "";
}

// The value of "key=value" among space-separated words, or "".
inline std::string WordValue(const std::string& words, const std::string& key) {
    const std::string head = key + "=";
    size_t at = 0;
    while ((at = words.find(head, at)) != std::string::npos) {
        if (at == 0 || words[at - 1] == ' ') {
            const size_t from = at + head.size();
            const size_t end = words.find(' ', from);
            return words.substr(from, end == std::string::npos ? std::string::npos : end - from);
        }
        at += head.size();
    }
    return "";
}

// Every process whose command line holds text, as "pid: command line".
inline std::vector<std::string> ProcessesMentioning(const std::string& text) {
    std::vector<std::string> found;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failure)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = ReadText(entry.path().string() + "/cmdline");
        for (char& c : line)
            if (c == '\0') c = ' ';
        if (line.find(text) != std::string::npos && std::stoi(name) != getpid())
            found.push_back(name + ": " + line);
    }
    return found;
}

// Files moved into a folder, as its inotify descriptor reports them: a
// writer that replaces a file whole (temporary file, then rename) is done with
// it when the rename shows.
class FolderMoves {
  public:
    explicit FolderMoves(const std::string& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO) < 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderMoves() {
        if (m_fd >= 0) close(m_fd);
    }
    FolderMoves(const FolderMoves&) = delete;
    FolderMoves& operator=(const FolderMoves&) = delete;

    bool Watching() const { return m_fd >= 0; }
    // Until a file of that name was moved in since the last one seen, within
    // bound_ms.
    bool WaitFor(const std::string& name, int bound_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        while (m_fd >= 0) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name) ++m_seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (m_seen > 0) {
                --m_seen;
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
        return false;
    }

  private:
    int m_fd;
    int m_seen = 0;
};

class NetnsRun {
  public:
    // Every wait of the run's own start ends within this many milliseconds.
    static constexpr int kStartBoundMs = 60000;
    // The script removes what it made within this many milliseconds of SIGTERM.
    static constexpr int kStopBoundMs = 30000;

    NetnsRun() {
        std::string pattern = "/tmp/mrv_netns_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
        m_prefix = "mrvt" + std::to_string(getpid()) + "-";
    }
    ~NetnsRun() {
        if (m_script.Running()) Stop();
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    NetnsRun(const NetnsRun&) = delete;
    NetnsRun& operator=(const NetnsRun&) = delete;

    // Starts the script for the profile (normal or scpc), every host-side port
    // 0, and reads what it prints up to the line of the hub network; false
    // with the reason and the script's output when that does not come.
    bool Start(const std::string& profile, std::string* error) {
        if (m_folder.empty()) return Fail(error, "no temporary folder");
        if (!LinkPrograms()) return Fail(error, "cannot link the built programs in " + m_folder);
        const std::vector<std::string> env = {"NETNS=1", "NETNS_PREFIX=" + m_prefix, "KEEP_ROOT=0",
                                              "RECOVERY=0"};
        // SIGTERM, not SIGKILL, when this process dies first: the script then
        // removes what it made.
        if (!m_script.Start({MRV_NETNS_SCRIPT_PATH, m_folder, profile, "0", "0", "0"}, env,
                            SIGTERM))
            return Fail(error, "cannot start " MRV_NETNS_SCRIPT_PATH);
        if (!m_script.WaitFor("\nHub network (", kStartBoundMs))
            return Fail(error, "the script did not print its namespaces:\n" + m_script.Output());
        const std::string out = m_script.Output();
        const std::string names = LineAfter(out, "Namespaces: ");
        m_modem = WordValue(names, "modem");
        m_lan = WordValue(names, "lan");
        m_hub = WordValue(names, "hub");
        m_run = LineAfter(out, "Run folder: ");
        const std::string console = LineAfter(out, "Console: telnet 127.0.0.1 ");
        m_console_port = static_cast<uint16_t>(std::atoi(console.c_str()));
        const std::string board = LineAfter(out, "Simulated board (" + profile + " profile) in ");
        m_root = board;
        // "    lease:     <prefix>udhcpc -i lan0 ... -f -q   (resolver: ...)"
        std::string lease = LineAfter(out, "    lease:     ");
        lease = lease.substr(0, lease.find("   ("));
        const size_t udhcpc = lease.find("udhcpc ");
        if (m_modem.empty() || m_lan.empty() || m_hub.empty() || m_run.empty() ||
            m_console_port == 0 || m_root.empty() || udhcpc == std::string::npos)
            return Fail(error, "the script's lines are not as expected:\n" + out);
        m_lan_prefix = lease.substr(0, udhcpc);
        m_lease = lease;
        // The hub's commands enter its namespace as the LAN host's enter theirs.
        m_hub_prefix = m_lan_prefix;
        const size_t name_at = m_hub_prefix.rfind(" " + m_lan);
        if (name_at == std::string::npos)
            return Fail(error, "no namespace name in the lease command: " + lease);
        m_hub_prefix.replace(name_at + 1, m_lan.size(), m_hub);
        return true;
    }

    // SIGTERM to the script; its exit code once it ended, -1 when it did not
    // within the bound (its group is killed then).
    int Stop() {
        m_script.Signal(SIGTERM);
        m_script.ReadToEnd(kStopBoundMs);
        return ExitCode(m_script.Wait(kStopBoundMs));
    }

    // What is left of the run on the host: namespaces of its names, processes
    // that name its folder or its namespaces. Empty when everything is gone.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> left;
        for (const std::string& name : {m_modem, m_lan, m_hub})
            if (!name.empty() && std::filesystem::exists("/run/netns/" + name))
                left.push_back("namespace " + name);
        for (const std::string& text : {m_folder, m_prefix})
            for (const std::string& process : ProcessesMentioning(text))
                left.push_back("process " + process);
        return left;
    }

    ChildProcess& Script() { return m_script; }
    const std::string& Folder() const { return m_folder; }
    const std::string& Root() const { return m_root; }
    const std::string& RunFolder() const { return m_run; }
    const std::string& LanNamespace() const { return m_lan; }
    const std::string& HubNamespace() const { return m_hub; }
    const std::string& ModemNamespace() const { return m_modem; }
    uint16_t ConsolePort() const { return m_console_port; }
    // The printed lease command, and what runs a command in the LAN host's and
    // the hub network's namespaces (with its trailing space).
    const std::string& LeaseCommand() const { return m_lease; }
    const std::string& LanPrefix() const { return m_lan_prefix; }
    const std::string& HubPrefix() const { return m_hub_prefix; }

  private:
    static bool Fail(std::string* error, const std::string& text) {
        if (error) *error = text;
        return false;
    }
    // The layout the script expects of a build folder, as links.
    bool LinkPrograms() {
        namespace fs = std::filesystem;
        std::error_code failure;
        fs::create_directories(m_folder + "/stack", failure);
        fs::create_directories(m_folder + "/platform/sim", failure);
        fs::create_symlink(MRV_NETNS_TALVOR_PATH, m_folder + "/stack/talvor", failure);
        if (failure) return false;
        fs::create_symlink(MRV_NETNS_SIMBOARD_PATH, m_folder + "/platform/sim/simboard", failure);
        if (failure) return false;
        fs::create_directory_symlink(MRV_NETNS_TOOLS_DIR, m_folder + "/tools", failure);
        return !failure;
    }

    std::string m_folder;
    std::string m_prefix;
    ChildProcess m_script;
    std::string m_modem, m_lan, m_hub, m_run, m_root;
    std::string m_lease, m_lan_prefix, m_hub_prefix;
    uint16_t m_console_port = 0;
};

}  // namespace Morvane::Testing

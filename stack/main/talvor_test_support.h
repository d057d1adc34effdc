// Test helpers of the program tests: a simulated root made for the run, the
// built talvor started on it as a child with its outputs read, the console's
// local socket and the system's telnet client on its TCP port, and the root's
// simulated LAN port. Header-only, for the stack's
// test program, which names the built program in MRV_TALVOR_PATH. Every wait
// is on a descriptor with a bound, so a failure ends within seconds.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/os/interface_seam.h"
#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_board.h"
#include "stack/main/process_support.h"

#ifndef MRV_TALVOR_PATH
#error "MRV_TALVOR_PATH names the built talvor"
#endif

namespace Morvane::Testing {

// Every wait of a program test ends within this many milliseconds.
inline constexpr int kBoundMs = 20000;
// A remote's way into the simulated hub's network runs on the board's real
// clock (some 15 s), so a loaded machine gets a longer bound for it.
inline constexpr int kAcquireBoundMs = 3 * kBoundMs;
// The serial number of every root the program tests make.
inline constexpr uint32_t kSerial = 31337;
// The start of the line the console traces once it listens.
inline constexpr char kConsoleUp[] = "Console listening";
// The lines that name the ports the kernel picked.
inline constexpr char kConsolePortLine[] = "Console listening on TCP port ";
inline constexpr char kTlsPortLine[] = "tls_mnc_server listening on port ";
inline constexpr char kUdpPortLine[] = "TalvorUdpQueryResponder listening on UDP port ";

inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// A simulated root of its own, removed at the end.
class Root {
  public:
    Root() {
        std::string pattern = "/tmp/mrv_talvor_XXXXXX";
        // Without its folder a test would write where the host keeps its own files.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_dir = pattern;
    }
    ~Root() {
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    // A board of the model with its default option file.
    bool Create(int model) {
        std::string error;
        bool ok = Morvane::Sim::CreateRoot(m_dir, model, kSerial, &error);
        EXPECT_TRUE(ok) << error;
        // A port of the kernel's choosing: tests run side by side.
        if (ok) SetOption("CONSOLE", "listen_port", "0");
        return ok;
    }
    // A root of the named profile, its console on a port the kernel picks.
    bool CreateProfile(const char* profile) {
        std::string error;
        bool ok = Morvane::Sim::CreateProfileRoot(m_dir, profile, 0, 0, 0, kSerial, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // The console password made for the user at creation.
    std::string Password(const std::string& user) const {
        std::ifstream in(Path(Morvane::Sim::kSimPasswordsPath));
        std::string name, password;
        while (in >> name >> password)
            if (name == user) return password;
        return "";
    }
    std::string Path(const std::string& board_path) const { return m_dir + board_path; }
    std::string Option() const { return Path("/etc/morvane/talvor/talvor.opt"); }
    // Sets key = value in the group (its line replaced when it has one), adding
    // the group when missing.
    void SetOption(const std::string& group, const std::string& key, const std::string& value) {
        std::string text = ReadText(Option());
        std::string header = "[" + group + "]\n";
        std::string line = key + " = " + value + "\n";
        size_t at = text.find(header);
        if (at == std::string::npos) {
            WriteText(Option(), text + header + line);
            return;
        }
        size_t body = at + header.size();
        size_t end = text.find("\n[", body - 1);
        end = end == std::string::npos ? text.size() : end + 1;
        for (size_t pos = body; pos < end;) {
            size_t eol = text.find('\n', pos);
            eol = eol == std::string::npos ? text.size() : eol + 1;
            std::string current = text.substr(pos, eol - pos);
            if (current.rfind(key + " ", 0) == 0 || current.rfind(key + "=", 0) == 0) {
                text.replace(pos, eol - pos, line);
                WriteText(Option(), text);
                return;
            }
            pos = eol;
        }
        text.insert(body, line);
        WriteText(Option(), text);
    }

    // Every entry below the root, for "touches nothing".
    std::vector<std::string> Listing() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir))
            out.push_back(entry.path().string());
        return out;
    }
    const std::string& Dir() const { return m_dir; }

  private:
    std::string m_dir;
};

// The program as a child: its own standard output and error, read until the
// child closes them or the bound runs out.
class Talvor {
  public:
    // in_child runs in the child, before the program replaces it.
    Talvor(const Root& root, std::vector<std::string> args,
           const std::function<void()>& in_child = nullptr) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (in_child) in_child();
            setenv("MORVANE_SYSROOT", root.Dir().c_str(), 1);
            unsetenv("MORVANE_ROOT");
            std::vector<std::string> words;
            // A cross build runs under qemu-user, which the kernel here cannot
            // start by itself: the child goes through the same emulator.
            const char* qemu = getenv("MRV_QEMU");
            const char* triple = getenv("MRV_QEMU_TRIPLE");
            const char* sysroot = getenv("MRV_QEMU_SYSROOT");
            if (qemu && triple && sysroot) {
                words = {qemu,
                         "-L",
                         std::string("/usr/") + triple,
                         "-E",
                         std::string("LD_LIBRARY_PATH=") + sysroot + "/usr/lib/" + triple,
                         "-0",
                         "talvor",
                         MRV_TALVOR_PATH};
                unsetenv("MRV_QEMU_PROGRAM");
            } else {
                words = {"talvor"};
            }
            for (std::string& a : args) words.push_back(a);
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            if (qemu && triple && sysroot) {
                execvp(qemu, argv.data());
            } else {
                execv(MRV_TALVOR_PATH, argv.data());
            }
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        m_out_fd = out[0];
        m_err_fd = err[0];
    }
    ~Talvor() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out_fd >= 0) close(m_out_fd);
        if (m_err_fd >= 0) close(m_err_fd);
    }

    // Reads what is there within ms; false once both outputs are closed.
    bool Pump(int ms) {
        pollfd fds[2] = {{m_out_fd, POLLIN, 0}, {m_err_fd, POLLIN, 0}};
        if (m_out_fd < 0 && m_err_fd < 0) return false;
        if (poll(fds, 2, ms) <= 0) return true;
        ReadFrom(fds[0], m_out_fd, m_out);
        ReadFrom(fds[1], m_err_fd, m_err);
        return m_out_fd >= 0 || m_err_fd >= 0;
    }
    // Until the text shows in standard output or error, within bound_ms.
    bool WaitFor(const std::string& text, int bound_ms = kBoundMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        while (m_out.find(text) == std::string::npos && m_err.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !Pump(100)) return Seen(text);
        }
        return true;
    }
    // Until the file holds exactly the text, reading the outputs meanwhile.
    bool WaitForFile(const std::string& path, const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (ReadText(path) != text) {
            if (std::chrono::steady_clock::now() > end) return false;
            Pump(100);
        }
        return true;
    }
    bool Seen(const std::string& text) const {
        return m_out.find(text) != std::string::npos || m_err.find(text) != std::string::npos;
    }
    // The wait status once the child ended, -1 when it did not in time.
    int Wait() {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (Pump(100) && std::chrono::steady_clock::now() < end) {
        }
        int status = 0;
        // The outputs close before the process is gone: wait for it, bounded.
        while (std::chrono::steady_clock::now() < end) {
            pid_t got = waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                m_reaped = true;
                return status;
            }
            pollfd none{-1, 0, 0};
            poll(&none, 0, 10);
        }
        return -1;
    }
    void Signal(int number) { kill(m_pid, number); }
    pid_t Pid() const { return m_pid; }
    // SIGSTOP, and back once the child is stopped: kill only queues it.
    bool Stop() {
        kill(m_pid, SIGSTOP);
        int status = 0;
        return waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    }

    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

  private:
    static void ReadFrom(const pollfd& p, int& fd, std::string& into) {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        } else {
            close(fd);
            fd = -1;
        }
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_out_fd = -1;
    int m_err_fd = -1;
    std::string m_out;
    std::string m_err;
};

// The console's local socket in the root, once the program says it listens.
class ConsoleClient {
  public:
    explicit ConsoleClient(const Root& root) {
        std::string path = root.Path("/var/run/morvane/talvor.console");
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof(addr.sun_path)) return;
        memcpy(addr.sun_path, path.c_str(), path.size());
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~ConsoleClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Connected() const { return m_fd >= 0; }
    void Send(const std::string& text) {
        ssize_t n = write(m_fd, text.data(), text.size());
        EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
    }
    // Everything up to and with the text, or what came within the bound.
    std::string ReadUntil(const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (m_buffer.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[1024];
            ssize_t n = read(m_fd, buf, sizeof(buf));
            if (n <= 0) break;
            m_buffer.append(buf, static_cast<size_t>(n));
        }
        size_t at = m_buffer.find(text);
        std::string out;
        if (at == std::string::npos) {
            out.swap(m_buffer);
        } else {
            out = m_buffer.substr(0, at + text.size());
            m_buffer.erase(0, at + text.size());
        }
        return out;
    }

  private:
    int m_fd = -1;
    std::string m_buffer;
};

// The system's own telnet client (/usr/bin/telnet) on the console's TCP port,
// its input and output on pipes. What it shows is read with the CRs taken out.
class TelnetClient {
  public:
    explicit TelnetClient(const Root& root, uint16_t port)
        : TelnetClient(root.Path("/home"), port) {}
    // home: the client's HOME, a folder of the test's.
    TelnetClient(const std::string& home, uint16_t port) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::filesystem::create_directories(home);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            // No .telnetrc of the machine's user changes what the client does.
            setenv("HOME", home.c_str(), 1);
            setenv("LC_ALL", "C", 1);
            const std::string port_text = std::to_string(port);
            execl("/usr/bin/telnet", "telnet", "--", "127.0.0.1", port_text.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~TelnetClient() {
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }
    void Type(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(write(m_in, text.data(), text.size()), ssize_t(text.size()));
    }
    // Everything shown up to and with the text, or what came within the bound.
    std::string ReadUntil(const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (m_screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end &&
               m_out >= 0) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = read(m_out, buf, sizeof(buf));
            if (n <= 0) {
                close(m_out);
                m_out = -1;
                break;
            }
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] != '\r') m_screen.push_back(buf[i]);
        }
        size_t at = m_screen.find(text);
        std::string shown;
        if (at == std::string::npos) {
            shown.swap(m_screen);
        } else {
            shown = m_screen.substr(0, at + text.size());
            m_screen.erase(0, at + text.size());
        }
        return shown;
    }
    // Logged in as the user: what the login showed up to the first prompt.
    std::string LogIn(const std::string& user, const std::string& password,
                      const std::string& prompt) {
        std::string shown = ReadUntil("Username: ");
        Type(user);
        shown += ReadUntil("Password: ");
        Type(password);
        return shown + ReadUntil(prompt);
    }
    // The command's screen up to the next prompt, the prompt left out.
    std::string Run(const std::string& command, const std::string& prompt) {
        Type(command);
        std::string shown = ReadUntil(prompt);
        if (shown.size() >= prompt.size() &&
            shown.compare(shown.size() - prompt.size(), prompt.size(), prompt) == 0)
            shown.resize(shown.size() - prompt.size());
        return shown;
    }

  private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_screen;
};

// The port of a "<text> <port>" line the program traced, or 0.
inline uint16_t TracedPort(const Talvor& talvor, const std::string& text) {
    for (const std::string* out : {&talvor.Err(), &talvor.Out()}) {
        const size_t at = out->find(text);
        if (at != std::string::npos) return uint16_t(std::stoul(out->substr(at + text.size())));
    }
    return 0;
}

// The LAN side of an interface's simulated port in the root: each datagram
// sent to the port the packet driver is bound to is one frame from the LAN,
// and what the stack sends arrives, one frame a datagram, at the wire, which
// this end binds.
class SimLanPort {
  public:
    SimLanPort(const Root& root, const std::string& interface) {
        const std::string folder = root.Path(std::string(kSimInterfaceDir) + "/" + interface);
        m_port = folder + "/port";
        m_wire = folder + "/wire";
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        if (m_fd < 0 || !Address(m_wire, &at)) return;
        unlink(m_wire.c_str());
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~SimLanPort() {
        if (m_fd < 0) return;
        close(m_fd);
        unlink(m_wire.c_str());
    }
    SimLanPort(const SimLanPort&) = delete;
    SimLanPort& operator=(const SimLanPort&) = delete;

    bool Bound() const { return m_fd >= 0; }
    // One frame from the LAN; false when the port took it not whole.
    bool Send(const std::vector<uint8_t>& frame) {
        sockaddr_un to{};
        if (m_fd < 0 || !Address(m_port, &to)) return false;
        return sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof(to)) == static_cast<ssize_t>(frame.size());
    }
    // The next frame the stack sent, or an empty one when none came within ms.
    std::vector<uint8_t> Receive(int ms = kBoundMs) {
        pollfd p{m_fd, POLLIN, 0};
        if (m_fd < 0 || poll(&p, 1, ms) <= 0) return {};
        uint8_t buffer[2048];
        const ssize_t got = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got <= 0) return {};
        return std::vector<uint8_t>(buffer, buffer + got);
    }

  private:
    static bool Address(const std::string& path, sockaddr_un* address) {
        address->sun_family = AF_UNIX;
        if (path.size() >= sizeof(address->sun_path)) return false;
        memcpy(address->sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    std::string m_port;
    std::string m_wire;
    int m_fd = -1;
};

// ---- The remote profiles: the admin's console and the simulated hub's log ----

inline constexpr char kRemotePrompt[] = "RMT:31337> ";

// The hub's log line "... DID <n>, ..." of its start: the remote's DID.
inline std::string HubDid(const std::string& log, const std::string& mode = "tdma") {
    const std::string head = "hub start: " + mode + ", DID ";
    const size_t at = log.find(head);
    if (at == std::string::npos) return "";
    const size_t from = at + head.size();
    const size_t comma = log.find(',', from);
    return comma == std::string::npos ? "" : log.substr(from, comma - from);
}

// The admin's telnet session on the remote's console, logged in; null, with
// the failure added, when it cannot be had.
inline std::unique_ptr<TelnetClient> RemoteAdmin(const Root& root, const Talvor& talvor) {
    const uint16_t port = TracedPort(talvor, kConsolePortLine);
    if (port == 0) {
        ADD_FAILURE() << "no console port traced\n" << talvor.Err();
        return nullptr;
    }
    auto admin = std::make_unique<TelnetClient>(root, port);
    if (!admin->Started()) {
        ADD_FAILURE() << "telnet did not start";
        return nullptr;
    }
    const std::string login = admin->LogIn("admin", root.Password("admin"), kRemotePrompt);
    if (login.find(kRemotePrompt) == std::string::npos) {
        ADD_FAILURE() << login;
        return nullptr;
    }
    return admin;
}

// The command asked again, pause_ms apart and within the bound, until its
// answer holds text; the last answer.
inline std::string AnswerShowing(TelnetClient& admin, Talvor& talvor, const std::string& command,
                                 const std::string& text, int pause_ms = 250) {
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (std::chrono::steady_clock::now() < end) {
        answer = admin.Run(command, kRemotePrompt);
        if (answer.find(text) != std::string::npos) break;
        talvor.Pump(pause_ms);
    }
    return answer;
}

// "remotestate" asked again until its answer holds line; the last answer.
inline std::string RemoteStateShowing(TelnetClient& admin, Talvor& talvor, const std::string& line,
                                      int pause_ms) {
    return AnswerShowing(admin, talvor, "remotestate", line, pause_ms);
}

// The hub's log, read again 200 ms apart within the bound until it holds
// text; the last reading.
inline std::string HubLogShowing(const Root& root, Talvor& talvor, const std::string& text) {
    std::string log;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (std::chrono::steady_clock::now() < end) {
        log = ReadText(root.Path("/var/log/simboard/hub.log"));
        if (log.find(text) != std::string::npos) break;
        talvor.Pump(200);
    }
    return log;
}

}  // namespace Morvane::Testing

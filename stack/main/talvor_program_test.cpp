// The built program, run as a child on a fresh simulated root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "crypto/password_hash.h"
#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_board.h"

#ifndef MRV_TALVOR_PATH
#error "MRV_TALVOR_PATH names the built talvor"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBoundMs = 20000;
constexpr uint32_t kSerial = 31337;
// A board that is not TRANSEC-capable: outside FIPS mode it starts without
// the software self-test.
constexpr int kPlainModel = 160;
constexpr char kUsage[] =
    "usage:\n\ttalvor [debug]\n\ttalvor recovery(Enter Recovery state directly)\n\ttalvor --help "
    "\n\ttalvor -cfg <config file path with name> \n\ttalvor --version\n\n\tdebug: dont run as "
    "daemon\n";

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

class Root {
  public:
    Root() {
        std::string pattern = "/tmp/mrv_talvor_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_dir = pattern;
    }
    ~Root() {
        std::error_code ignored;
        if (!m_dir.empty()) fs::remove_all(m_dir, ignored);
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
        bool ok = Morvane::Sim::CreateProfileRoot(m_dir, profile, 0, 0, kSerial, &error);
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
        for (const auto& entry : fs::recursive_directory_iterator(m_dir))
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
    // Until the text shows in standard output or error.
    bool WaitFor(const std::string& text) {
        auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
        while (m_out.find(text) == std::string::npos && m_err.find(text) == std::string::npos) {
            if (Clock::now() > end || !Pump(100)) return Seen(text);
        }
        return true;
    }
    bool Seen(const std::string& text) const {
        return m_out.find(text) != std::string::npos || m_err.find(text) != std::string::npos;
    }
    // The wait status once the child ended, -1 when it did not in time.
    int Wait() {
        auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
        while (Pump(100) && Clock::now() < end) {
        }
        int status = 0;
        // The outputs close before the process is gone: wait for it, bounded.
        while (Clock::now() < end) {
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

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status; }

// ---- Runs that end before any loop ----

TEST(TalvorCommandLine, OtherWordsPrintTheUsageAndTouchNothing) {
    const std::string long_path = "/" + std::string(127, 'p');
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"--HELP"},
        {"Debug", "nonsense"},
        {"-cfg"},
        {"DEBUG", "-CFG"},
        {"-cfg", long_path},
        {"-Cfg", "/etc/other.opt", "--help"},
        {"recovery", "realtime", "x"},
    };
    for (const auto& args : cases) {
        Root root;
        Talvor talvor(root, args);
        int status = talvor.Wait();
        EXPECT_EQ(ExitCode(status), 0) << args[0];
        EXPECT_EQ(talvor.Out(), kUsage) << args[0];
        EXPECT_TRUE(root.Listing().empty()) << args[0];
    }
}

TEST(TalvorCommandLine, VersionPrintsTheBuildTexts) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"DEBUG", "--Version"}, {"--version", "x"}}) {
        Root root;
        Talvor talvor(root, args);
        EXPECT_EQ(ExitCode(talvor.Wait()), 0);
        EXPECT_EQ(talvor.Out().rfind("Code Version: ", 0), 0u) << talvor.Out();
        EXPECT_NE(talvor.Out().find("\nBuild Comment: "), std::string::npos);
        EXPECT_NE(talvor.Out().find("\nBuild Label: "), std::string::npos);
        EXPECT_NE(talvor.Out().find("\n~~~~~~~~\n"), std::string::npos);
        EXPECT_TRUE(root.Listing().empty());
    }
}

TEST(TalvorStart, DetachedInstanceInTheRootRefusesTheStart) {
    Root root;
    ASSERT_TRUE(root.Create(104));
    WriteText(root.Path("/proc/4242/stat"), "4242 (talvor) S 1 4242 4242 0 -1\n");
    Talvor talvor(root, {"debug"});
    EXPECT_EQ(ExitCode(talvor.Wait()), 1);
    EXPECT_NE(talvor.Err().find("Talvor declining to start while another talvor is running...\n"),
              std::string::npos)
        << talvor.Err();
}

TEST(TalvorStart, MissingAndBadOptionFilesEndTheStart) {
    {
        Root root;
        ASSERT_TRUE(root.Create(104));
        fs::remove(root.Option());
        Talvor talvor(root, {"debug"});
        EXPECT_EQ(ExitCode(talvor.Wait()), 1);
        EXPECT_NE(talvor.Err().find("Cannot access config file /etc/morvane/talvor/talvor.opt: No "
                                    "such file or directory.\n"),
                  std::string::npos)
            << talvor.Err();
    }
    {
        Root root;
        ASSERT_TRUE(root.Create(104));
        Talvor talvor(root, {"-cfg", "/etc/morvane/none.opt", "debug"});
        EXPECT_EQ(ExitCode(talvor.Wait()), 1);
        EXPECT_TRUE(talvor.Seen("Cannot access config file /etc/morvane/none.opt: "));
    }
    {
        Root root;
        ASSERT_TRUE(root.Create(104));
        WriteText(root.Option(), "[NMS\nx = 1\n");
        Talvor talvor(root, {"debug"});
        EXPECT_EQ(ExitCode(talvor.Wait()), 1);
        EXPECT_TRUE(talvor.Seen("Failed to load config file /etc/morvane/talvor/talvor.opt!:"))
            << talvor.Err();
    }
}

// ---- Runs that come up ----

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
        auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
        while (m_buffer.find(text) == std::string::npos && Clock::now() < end) {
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

constexpr char kUserPassword[] = "user-Pw-41";
constexpr char kAdminPassword[] = "admin-Pw-41";
constexpr char kConsoleUp[] = "Console listening";

// A root whose console passwords the test knows. The console reads them from
// the tunables, which start-up refreshes from the options: an error stack
// entered before any stack manager exists takes them from there too.
void AddPasswords(Root& root) {
    root.SetOption("SECURITY", "password", HashNewPassword(kUserPassword, kPasswordHashV3).c_str());
    root.SetOption("SECURITY", "admin_password",
                   HashNewPassword(kAdminPassword, kPasswordHashV3).c_str());
}

// Logs in as admin and runs "status"; what it printed.
std::string ErrorStatus(const Root& root, const std::string& password = kAdminPassword) {
    ConsoleClient console(root);
    EXPECT_TRUE(console.Connected());
    console.Send("admin\n" + password + "\n");
    const std::string prompt = "ErrorStack> ";
    std::string login = console.ReadUntil(prompt);
    EXPECT_NE(login.find(prompt), std::string::npos) << login;
    console.Send("status\n");
    return console.ReadUntil(prompt);
}

TEST(TalvorRun, NormalProfilePassesTheSelfTestServesTheConsoleAndStopsOnSigint) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    // A talvor that is not detached (its parent is not process 1) does not count.
    WriteText(root.Path("/proc/777/stat"), "777 (talvor) S 55 777 777 0 -1\n");
    // A saved time ahead of the host's: the program's clock moves, the host's not.
    WriteText(root.Path("/etc/morvane/talvor/talvor_state.xml"),
              "<time-of-day>\n\t<utc_time>2030-01-01 00:00:00</utc_time>\n</time-of-day>\n");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("initialize system clock to ")) << talvor.Err();
    EXPECT_LT(time(nullptr), 1893456000);

    EXPECT_TRUE(talvor.Seen("Running start-up self-tests...\n"));
    EXPECT_FALSE(talvor.Seen("Fail to complete")) << talvor.Err();

    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    console.Send("admin\n" + root.Password("admin") + "\n");
    // The prompt is the console's name: the modem type and the serial number.
    const std::string prompt = ":31337> ";
    EXPECT_NE(console.ReadUntil(prompt).find(prompt), std::string::npos);
    console.Send("sn\n");
    std::string sn = console.ReadUntil(prompt);
    EXPECT_EQ(sn.rfind("Serial Number: 31337\n\r", 0), 0u) << sn;

    talvor.Signal(SIGINT);
    int status = talvor.Wait();
    EXPECT_EQ(ExitCode(status), 0) << talvor.Err();
    EXPECT_NE(talvor.Out().find("receive signal 2\n"), std::string::npos);
    EXPECT_TRUE(talvor.Seen("Shut down\n"));
    EXPECT_TRUE(talvor.Seen("Exiting main\n"));

    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_NE(calls.find("/usr/sbin/EnableShell.sh\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/sbin/init 'q'\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/usr/bin/killall '-9' 'vosselmanager'\n"), std::string::npos) << calls;
    // The working directory is the link into the root, and syslog copies stay
    // in the root.
    EXPECT_EQ(fs::read_symlink(root.Path("/var/run/morvane")), root.Path("/var/log/morvane"));
    EXPECT_NE(ReadText(root.Path("/var/log/syslog")).find("talvor: "), std::string::npos);
}

// The boot role on model 133: the LAN side of the stack, its console and the
// NMS link, every peer on loopback.
TEST(TalvorRun, BootProfileComesUpWithItsRoleAndStopsOnSigint) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    // A talvor that is not detached (its parent is not process 1) does not count.
    WriteText(root.Path("/proc/777/stat"), "777 (talvor) S 55 777 777 0 -1\n");
    // A saved time ahead of the host's: the program's clock moves, the host's not.
    WriteText(root.Path("/etc/morvane/talvor/talvor_state.xml"),
              "<time-of-day>\n\t<utc_time>2030-01-01 00:00:00</utc_time>\n</time-of-day>\n");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("initialize system clock to ")) << talvor.Err();
    EXPECT_LT(time(nullptr), 1893456000);
    // Not TRANSEC-capable and FIPS off: no self-test.
    EXPECT_FALSE(talvor.Seen("Running start-up self-tests...\n"));

    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    console.Send("admin\n" + root.Password("admin") + "\n");
    // The prompt is the console's name: the modem type and the serial number.
    const std::string prompt = ":31337> ";
    EXPECT_NE(console.ReadUntil(prompt).find(prompt), std::string::npos);
    console.Send("sn\n");
    std::string sn = console.ReadUntil(prompt);
    EXPECT_EQ(sn.rfind("Serial Number: 31337\n\r", 0), 0u) << sn;

    talvor.Signal(SIGINT);
    int status = talvor.Wait();
    EXPECT_EQ(ExitCode(status), 0) << talvor.Err();
    EXPECT_NE(talvor.Out().find("receive signal 2\n"), std::string::npos);
    EXPECT_TRUE(talvor.Seen("Shut down\n"));
    EXPECT_TRUE(talvor.Seen("Exiting main\n"));

    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_NE(calls.find("/usr/sbin/EnableShell.sh\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/sbin/init 'q'\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/usr/bin/killall '-9' 'vosselmanager'\n"), std::string::npos) << calls;
    // The working directory is the link into the root, and syslog copies stay
    // in the root.
    EXPECT_EQ(fs::read_symlink(root.Path("/var/run/morvane")), root.Path("/var/log/morvane"));
    EXPECT_NE(ReadText(root.Path("/var/log/syslog")).find("talvor: "), std::string::npos);
}

TEST(TalvorRun, FipsModeOnATransecBoardDisablesTheShell) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    root.SetOption("FIPS", "on", "1");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("FIPS mode initialization completed with no errors\n"))
        << talvor.Err();
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("receive signal 15\n"));
    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_NE(calls.find("/usr/sbin/DisableShell.sh\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("EnableShell"), std::string::npos) << calls;
}

TEST(TalvorRun, SecondStopSignalAborts) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    // Both signals wait while the process is stopped, so they come one right
    // after the other.
    ASSERT_TRUE(talvor.Stop());
    talvor.Signal(SIGTERM);
    talvor.Signal(SIGINT);
    talvor.Signal(SIGCONT);
    int status = talvor.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << talvor.Out();
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

TEST(TalvorRun, ServicesNamedInTheOptionsAreStarted) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    root.SetOption("SERVICES", "sshd", "1");
    root.SetOption("SERVICES", "inet", "0");
    WriteText(root.Path("/var/lib/simboard/service.rc"), "3\n");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("Failed to start service: sshd\n")) << talvor.Err();
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0);
    std::string calls = ReadText(root.Path("/var/log/simboard/calls.log"));
    EXPECT_NE(calls.find("/sbin/service 'sshd' 'start'\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("'inet'"), std::string::npos) << calls;
}

TEST(TalvorStart, ErrorProfileEndsInTheErrorStack) {
    constexpr char kReason[] =
        "Trying to enter FIPS mode but this model or mode does nos support FIPS";
    Root root;
    ASSERT_TRUE(root.CreateProfile("error"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_NE(talvor.Err().find(std::string(kReason) + "\n"), std::string::npos) << talvor.Err();
    EXPECT_TRUE(talvor.Seen(std::string("Reason to enter Error State:   ") + kReason + "\n"));
    std::string status = ErrorStatus(root, root.Password("admin"));
    EXPECT_NE(status.find("talvor "), std::string::npos) << status;
    EXPECT_NE(status.find("FIPS mode on\n"), std::string::npos) << status;
    EXPECT_NE(status.find(std::string("Error Status mode: ") + kReason), std::string::npos)
        << status;
    const std::string beat = root.Path("/var/log/morvane/talvor.heartbeat");
    EXPECT_TRUE(fs::exists(beat));
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    EXPECT_FALSE(fs::exists(beat));
}

TEST(TalvorStart, ChangedByteOfASignedFileFailsTheSelfTest) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    const std::string image = root.Path(Morvane::Sim::kSimSignedImage);
    std::string bytes = ReadText(image);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x01;
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_NE(talvor.Err().find("Fail to complete startup self test: Bad Signature for "),
              std::string::npos)
        << talvor.Err();
    EXPECT_TRUE(
        talvor.Seen("Reason to enter Error State:   Fail to complete Startup Self Tests\n"));
    std::string status = ErrorStatus(root, root.Password("admin"));
    EXPECT_NE(status.find("Error Status mode: Fail to complete Startup Self Tests"),
              std::string::npos)
        << status;
    talvor.Signal(SIGINT);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
}

TEST(TalvorStart, FailedSelfTestEntersTheErrorStack) {
    // A TRANSEC-capable board runs the self-test whatever the FIPS mode; this
    // root has no packages to check.
    Root root;
    ASSERT_TRUE(root.Create(104));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(
        talvor.WaitFor("Reason to enter Error State:   Fail to complete Startup Self Tests\n"))
        << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Running start-up self-tests...\n"));
    EXPECT_NE(talvor.Err().find("Fail to complete startup self test: "), std::string::npos);
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    talvor.Signal(SIGSTOP);
    talvor.Signal(SIGTERM);
    talvor.Signal(SIGINT);
    talvor.Signal(SIGCONT);
    int status = talvor.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

// ---- Checkpoint, extras ----

constexpr char kCheckpoint[] = "/etc/morvane/certs_sha512/keyroll_checkpoint";

TEST(TalvorStart, CheckpointOutsideFipsModeIsRemovedAndTheStartGoesOn) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    WriteText(root.Path(kCheckpoint), "sealed key");
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    EXPECT_FALSE(fs::exists(root.Path(kCheckpoint)));
    EXPECT_TRUE(talvor.Seen("ACC key file was not found"));
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0);
}

TEST(TalvorStart, BrokenCryptoModesEndInTheErrorStack) {
    constexpr char kNoFips[] =
        "Trying to enter FIPS mode but this model or mode does nos support FIPS";
    struct Case {
        int model;
        const char* enc_flag;  // null: none
        bool checkpoint;
        const char* traced;  // null: nothing
        const char* reason;
    };
    const Case cases[] = {
        {133, nullptr, false, nullptr, kNoFips},
        {104, "0", true, "InTransecMode = No\n", "Remote can only be in TRANSEC and FIPS mode"},
        {133, "1", true, "InTransecMode = Yes\n", kNoFips},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Root root;
        ASSERT_TRUE(root.Create(c.model));
        AddPasswords(root);
        root.SetOption("FIPS", "on", "1");
        if (c.enc_flag) root.SetOption("TRANSEC", "enc_flag", c.enc_flag);
        if (c.checkpoint) WriteText(root.Path(kCheckpoint), "sealed key");
        Talvor talvor(root, {"debug"});
        ASSERT_TRUE(talvor.WaitFor(std::string("Reason to enter Error State:   ") + c.reason))
            << talvor.Err();
        ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
        if (c.traced) {
            EXPECT_TRUE(talvor.Seen(c.traced)) << talvor.Err();
        }
        if (std::string(c.reason) == kNoFips) {
            EXPECT_NE(talvor.Err().find(std::string(kNoFips) + "\n"), std::string::npos);
        }

        // Once the console answers, the error stack's loop runs.
        std::string status = ErrorStatus(root);
        EXPECT_NE(status.find("talvor "), std::string::npos) << status;
        EXPECT_NE(status.find("FIPS mode on\n"), std::string::npos) << status;
        EXPECT_NE(status.find(std::string("Error Status mode: ") + c.reason), std::string::npos)
            << status;
        // The heartbeat never says healthy in the error state.
        const std::string beat = root.Path("/var/log/morvane/talvor.heartbeat");
        EXPECT_TRUE(fs::exists(beat));
        EXPECT_EQ(ReadText(beat).find('1'), std::string::npos);

        talvor.Signal(SIGTERM);
        EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
        EXPECT_FALSE(fs::exists(beat));
        // The checkpoint goes with the error state.
        EXPECT_FALSE(fs::exists(root.Path(kCheckpoint)));
    }
}

TEST(TalvorStart, ExtrasKeyAsksForRecoveryOnce) {
    Root root;
    ASSERT_TRUE(root.Create(kPlainModel));
    const std::string extras = root.Path("/etc/morvane/talvor/talvor_extras.opt");
    WriteText(extras, "[OPTIONS_FILE]\ngo_error_stack_SI_invalid = 1\nother = 2\n");
    Talvor talvor(root, {"debug"});
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Recovery Mode Enterred\n"));
    EXPECT_TRUE(talvor.Seen("InTransecMode = No\n"));
    std::string saved = ReadText(extras);
    EXPECT_NE(saved.find("go_error_stack_SI_invalid = 0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("other = 2"), std::string::npos) << saved;
}

TEST(TalvorStart, RecoveryIsRefusedInTransecMode) {
    Root root;
    ASSERT_TRUE(root.Create(kPlainModel));
    AddPasswords(root);
    root.SetOption("TRANSEC", "enc_flag", "1");
    Talvor talvor(root, {"Recovery", "DEBUG"});
    ASSERT_TRUE(talvor.WaitFor("Reason to enter Error State:   Start talvor in recovery stack\n"))
        << talvor.Err();
    EXPECT_TRUE(talvor.Seen("InTransecMode = Yes\n"));
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    std::string status = ErrorStatus(root);
    EXPECT_NE(status.find("Not in FIPS mode\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Error Status mode: Start talvor in recovery stack"), std::string::npos)
        << status;
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
}

}  // namespace

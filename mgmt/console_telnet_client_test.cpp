// The console driven by the system's own telnet client (/usr/bin/telnet, the
// Debian package "telnet"), its stdin, stdout and stderr on pipes, against
// the server on 127.0.0.1 at a port the kernel picks. Each test types a login
// and a few commands as the prompts appear and compares what the client
// printed with testdata/<name>.screen, written by hand.
//
// A screen is the client's stdout, then its stderr (where it writes only
// "Connection closed by foreign host." as it leaves), with each CR shown as
// the two characters "\r": the client keeps CR LF while the server echoes and
// turns it into LF while it echoes itself. With no terminal behind the pipe,
// nothing echoes what is typed when the client echoes, so in line mode the
// typed lines are not on the screen.
//
// Given a port, the client waits for the server to negotiate; given "-port"
// it offers its own options first, as it does on the telnet port. Both show
// the same screen.
//
// The *_terminal cases put the client on a pseudo-terminal instead, as an
// operator has it: Enter sends CR, the client sets the terminal's echo as the
// server asks (so an echo done twice, or a password shown, is on the screen),
// and the terminal ends every line the client writes itself with CR LF. The
// two modes then show the same screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "crypto/password_hash.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_output.h"
#include "mgmt/telnet_console_server.h"

namespace {

using Morvane::Testing::Slurp;

constexpr const char kTelnet[] = "/usr/bin/telnet";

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
        const char* argv[] = {kTelnet, "--", "127.0.0.1", port_text.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/bin:/bin", home_env.c_str(), "LC_ALL=C", nullptr};
        const int spawned =
            posix_spawn(&m_pid, kTelnet, &actions, nullptr, const_cast<char* const*>(argv),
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

struct ClientCase {
    const char* name;
    const char* screen;
    int mode;  // TELNET telnet_negotiation_mode
    bool offers;
    bool terminal;
};

void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.name; }

class TelnetClientTest : public ::testing::TestWithParam<ClientCase> {
  protected:
    void SetUp() override {
        char root[] = "/tmp/mrvtXXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        m_root = root;
        setenv("MORVANE_SYSROOT", m_root.c_str(), 1);
        std::filesystem::create_directories(m_root + "/var/run/morvane");
        std::filesystem::create_directories(m_root + "/home");

        Morvane::GetGlobalParamTable().ResetAll();
        ParamSet& security = Morvane::GetGlobalParams(Morvane::Params::kSecurity);
        security.SetValue(Morvane::Params::kPassword,
                          Value(HashNewPassword("user-pw", kPasswordHashV3).c_str()));
        Morvane::GetGlobalParams(Morvane::Params::kTelnet)
            .SetInt(Morvane::Params::kTelnetNegotiationMode, GetParam().mode);
        ConsoleClearCommands();
        BaseConsoleCommands::Instance().Register(true);

        m_server = std::make_unique<TelnetConsoleServer>(&m_loop);
        ASSERT_TRUE(m_server->Init(0, true));
        ASSERT_NE(m_server->Port(), 0);
    }

    void TearDown() override {
        m_server.reset();
        ConsoleClearCommands();
        SetConsoleOutput(nullptr);
        Morvane::ResetTraceDefaults();
        Morvane::GetGlobalParamTable().ResetAll();
        unsetenv("MORVANE_SYSROOT");
        std::filesystem::remove_all(m_root);
    }

    // Runs the loop's passes and reads the client until done() or five seconds.
    template <typename Done>
    bool Pump(TelnetChild& client, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            m_loop.RunPass();
            client.Read();
            if (done()) return true;
        }
        return false;
    }

    static bool EndsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Types the line once the client has shown the prompt after what it
    // showed when the last line was typed: an earlier prompt does not count.
    ::testing::AssertionResult Answer(TelnetChild& client, const std::string& prompt,
                                      const std::string& line) {
        if (!Pump(client, [&] {
                return client.Stdout().size() > m_shown && EndsWith(client.Stdout(), prompt);
            }))
            return ::testing::AssertionFailure()
                   << "no \"" << prompt << "\" before typing \"" << line << "\"\n"
                   << Screen(client);
        m_shown = client.Stdout().size();
        if (!client.Type(line + (GetParam().terminal ? "\r" : "\n")))
            return ::testing::AssertionFailure() << "cannot type";
        return ::testing::AssertionSuccess();
    }

    // The screen as the testdata files write it.
    static std::string Screen(const TelnetChild& client) {
        std::string screen;
        for (char c : client.Stdout() + client.Stderr()) {
            if (c == '\r')
                screen += "\\r";
            else
                screen += c;
        }
        return screen;
    }

    std::string m_root;
    size_t m_shown = 0;
    EventLoop m_loop;
    std::unique_ptr<TelnetConsoleServer> m_server;
};

TEST_P(TelnetClientTest, ScreenMatches) {
    ASSERT_EQ(access(kTelnet, X_OK), 0)
        << kTelnet << " is not installed: run scripts/install-deps as root";
    const std::string expected = Slurp(
        (std::filesystem::path(__FILE__).parent_path() / "testdata" / GetParam().screen).string() +
        ".screen");
    ASSERT_NE(expected, "<missing>") << GetParam().screen;

    TelnetChild client;
    ASSERT_TRUE(
        client.Start(m_server->Port(), GetParam().offers, GetParam().terminal, m_root + "/home"));
    // A missing prompt ends the test at once; the client is killed on the way out.
    ASSERT_TRUE(Answer(client, "Username: ", "user"));
    ASSERT_TRUE(Answer(client, "Password: ", "user-pw"));
    ASSERT_TRUE(Answer(client, "talvor> ", "help"));
    ASSERT_TRUE(Answer(client, "talvor> ", "frobnicate now"));
    ASSERT_TRUE(Answer(client, "talvor> ", "exit"));
    EXPECT_TRUE(Pump(client, [&] { return client.Closed(); })) << Screen(client);
    EXPECT_EQ(client.Reap(), 0) << client.Stderr();
    EXPECT_EQ(m_server->GetClientCount(), 0u);

    EXPECT_EQ(Screen(client), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Console, TelnetClientTest,
    ::testing::Values(ClientCase{"character", "client_character", 1, false, false},
                      ClientCase{"character_offers", "client_character", 1, true, false},
                      ClientCase{"line", "client_line", 2, false, false},
                      ClientCase{"line_offers", "client_line", 2, true, false},
                      ClientCase{"character_terminal", "client_terminal", 1, false, true},
                      ClientCase{"line_terminal", "client_terminal", 2, false, true}),
    [](const ::testing::TestParamInfo<ClientCase>& info) { return std::string(info.param.name); });

}  // namespace

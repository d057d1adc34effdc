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
#include "foundation/core/console_output.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_commands.h"
#include "mgmt/telnet_console_server.h"
#include "mgmt/telnet_test_child.h"

namespace {

using Morvane::Testing::Slurp;

constexpr const char* kTelnet = Console::Testing::kTelnetProgram;

using Console::Testing::TelnetChild;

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

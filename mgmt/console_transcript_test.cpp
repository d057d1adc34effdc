// Transcripts of whole console conversations over real connections: the
// telnet server on 127.0.0.1 (a port the kernel picks) and the local socket.
// Each testdata/<name>.in holds what the operator types, <name>.screen the
// screen a terminal shows afterwards, both written by hand.
//
// Transcripts named default_* run with the user password as the
// installation's default.
//
// Lines of a .in file: a text is typed and ended with Enter, then the test
// waits for the next prompt; "\t" stands for a tab. Directives:
//   !send <text>   typed and ended, without waiting
//   !ctrl-c        Ctrl-C (IAC IP in line mode), then wait for a prompt
//   !fifo <text>   the slow stub is fed the line; wait until it is shown
//   !long <n>      n characters typed and ended
//   !wait <text>   wait until the screen ends with the text ("\n" allowed)
//   !closed        wait until the server closes the connection
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/password_hash.h"
#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_commands.h"
#include "mgmt/telnet_console_server.h"

namespace {

using Morvane::Testing::Put;
using Morvane::Testing::Slurp;

enum class Link { kTelnet, kTelnetLine, kUnix };

// A terminal as common telnet clients are: it asks for go-ahead suppression
// and offers its window size and terminal type, takes the server's echo and
// go-ahead suppression, refuses everything else once, and shows what it gets.
class TestClient {
  public:
    ~TestClient() {
        if (m_fd >= 0) close(m_fd);
    }

    bool ConnectTcp(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) return false;
        m_telnet = true;
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
        SendRaw("\xff\xfd\x03\xff\xfb\x1f\xff\xfb\x18");
        return true;
    }

    bool ConnectUnix(const std::string& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return false;
        std::strcpy(address.sun_path, path.c_str());
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) return false;
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
        return true;
    }

    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // Reads what is there; false once the server has closed.
    bool Poll() {
        char buffer[4096];
        while (true) {
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                for (ssize_t i = 0; i < got; ++i) OnByte(uint8_t(buffer[i]));
                continue;
            }
            if (got == 0) m_closed = true;
            return !m_closed;
        }
    }

    // A terminal shows what is typed itself unless the server echoes.
    void LocalEcho(const std::string& text) {
        if (!m_telnet || m_him[1]) return;
        for (char c : text) Show(uint8_t(c));
        Show('\n');
    }

    const std::string& Screen() const { return m_screen; }
    int Fd() const { return m_fd; }
    bool Closed() const { return m_closed; }
    bool m_telnet = false;

  private:
    void Answer(uint8_t verb, uint8_t option) {
        const char bytes[3] = {char(0xff), char(verb), char(option)};
        SendRaw(std::string(bytes, 3));
    }

    void OnVerb(uint8_t verb, uint8_t option) {
        const bool wanted_him = option == 1 || option == 3;  // ECHO, SGA from the server
        switch (verb) {
            case 0xfb:  // WILL
                if (wanted_him) {
                    if (!m_him[option]) Answer(0xfd, option);
                    m_him[option] = true;
                } else if (!m_answered_him[option]) {
                    Answer(0xfe, option);
                    m_answered_him[option] = true;
                }
                break;
            case 0xfc:  // WONT
                if (m_him[option]) Answer(0xfe, option);
                m_him[option] = false;
                break;
            case 0xfd:  // DO: only what this client offered itself
                if (option == 0x1f || option == 0x18) {
                    m_us[option] = true;
                } else if (!m_answered_us[option]) {
                    Answer(0xfc, option);
                    m_answered_us[option] = true;
                }
                break;
            case 0xfe:  // DONT
                m_us[option] = false;
                break;
        }
    }

    void OnByte(uint8_t c) {
        if (!m_telnet) {
            Show(c);
            return;
        }
        switch (m_state) {
            case 0:
                if (c == 0xff)
                    m_state = 1;
                else
                    Show(c);
                return;
            case 1:
                if (c == 0xff) {
                    Show(c);
                    m_state = 0;
                } else if (c >= 0xfb) {
                    m_verb = c;
                    m_state = 2;
                } else {
                    m_state = 0;
                }
                return;
            case 2:
                OnVerb(m_verb, c);
                m_state = 0;
                return;
        }
    }

    void Show(uint8_t c) {
        if (c == '\r' || c == '\0') return;
        if (c == '\b') {
            if (!m_screen.empty() && m_screen.back() != '\n') m_screen.pop_back();
            return;
        }
        m_screen += char(c);
    }

    int m_fd = -1;
    bool m_closed = false;
    std::string m_screen;
    int m_state = 0;
    uint8_t m_verb = 0;
    bool m_him[256] = {};
    bool m_answered_him[256] = {};
    bool m_us[256] = {};
    bool m_answered_us[256] = {};
};

std::string g_stub;
std::string g_quick;
std::string g_fifo;

int SlowCommand(void*, Console::Session* session, int, const char* const[]) {
    session->RunCommand({g_stub, g_fifo});
    return 0;
}

int QuickCommand(void*, Console::Session* session, int, const char* const[]) {
    session->RunCommand({g_quick});
    return 0;
}

int MissingCommand(void*, Console::Session* session, int, const char* const[]) {
    session->RunCommand({"/usr/bin/not_installed", "x"});
    return 0;
}

int ArgsCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    out->Printf("%s:", static_cast<const char*>(context));
    for (int i = 0; i < argc; ++i) out->Printf(" %s", argv[i]);
    if (argc < 0) out->Printf(" (help) %s", argv[0]);
    out->Puts("\n");
    return 0;
}

int ClearCommand(void*, Writable* out, int, const char* const[]) {
    ConsoleClearCommands();
    out->Puts("tree cleared\n");
    return 0;
}

int PrintfCommand(void*, Writable*, int, const char* const[]) {
    ConsolePrintf("through ConsolePrintf\n");
    TracePrintf("through TracePrintf\n");
    TraceLevelPrintf(5, "dropped at level 5\n");
    return 0;
}

void PasswordDone(Console::Session* session, Console::ChgPwdRecord* record) {
    session->Printf("dialogue: current \"%s\" new \"%s\" target %u asked %d abandoned %d\n",
                    record->m_current.c_str(), record->m_new.c_str(), record->m_target_level,
                    record->m_asked_current, record->m_abandoned);
}

int PasswdCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    const uint32_t target =
        argc > 1 ? ConsoleUserTable::Lookup(argv[1]) : session->GetAccessLevel();
    session->SetState(new Console::ChgPwdState(session, &PasswordDone, target, nullptr));
    return 0;
}

class TranscriptTest : public ::testing::TestWithParam<std::pair<const char*, Link>> {
  protected:
    void SetUp() override {
        char root[] = "/tmp/mrvcXXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        m_root = root;
        setenv("MORVANE_SYSROOT", m_root.c_str(), 1);
        std::filesystem::create_directories(m_root + "/var/run/morvane");
        std::filesystem::create_directories(m_root + "/usr/bin");
        g_stub = "/usr/bin/slowstub";
        g_fifo = m_root + "/feed";
        Put(m_root + g_stub,
            "#!/bin/sh\nwhile IFS= read -r line; do echo \"$line\"; done < \"$1\"\n");
        chmod((m_root + g_stub).c_str(), 0755);
        g_quick = "/usr/bin/quickstub";
        Put(m_root + g_quick, "#!/bin/sh\necho done\n");
        chmod((m_root + g_quick).c_str(), 0755);
        ASSERT_EQ(mkfifo(g_fifo.c_str(), 0600), 0);
        // Held open for reading and writing: the stub's open never waits.
        m_fifo = open(g_fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(m_fifo, 0);

        Morvane::GetGlobalParamTable().ResetAll();
        ParamSet& security = Morvane::GetGlobalParams(Morvane::Params::kSecurity);
        const Morvane::string user_hash = HashNewPassword("user-pw", kPasswordHashV3);
        security.SetValue(Morvane::Params::kPassword, Value(user_hash.c_str()));
        m_saved_defs = security.m_defs;
        if (std::strncmp(GetParam().first, "default_", 8) == 0) {
            for (int i = 0; i < Morvane::Params::kSecurityCount; ++i) m_defs[i] = m_saved_defs[i];
            m_defs[Morvane::Params::kPassword].m_default = Value(user_hash.c_str());
            security.m_defs = m_defs;
        }
        security.SetValue(Morvane::Params::kAdminPassword,
                          Value(HashNewPassword("admin-pw", kPasswordHashV3).c_str()));
        if (GetParam().second == Link::kTelnetLine)
            Morvane::GetGlobalParams(Morvane::Params::kTelnet)
                .SetInt(Morvane::Params::kTelnetNegotiationMode, 2);
        SetLocalNMDID(NMDID(4242, 156u));

        ConsoleClearCommands();
        BaseConsoleCommands::Instance().Register(true);
        static char tx[] = "tx";
        static char pm[] = "pm";
        static char admin[] = "admin";
        static char nobody[] = "nobody";
        static char debug[] = "debug";
        ConsoleRegisterCommand(0, &ArgsCommand, tx, "tx/cli", "Transmit CLI", false);
        ConsoleRegisterCommand(4, &ArgsCommand, pm, "tx/powermode\t", "Power mode", false);
        ConsoleRegisterCommand(4, &ArgsCommand, admin, "adminonly", "Level 4 only", false);
        ConsoleRegisterCommand(0x10000000, &ArgsCommand, nobody, "nobody", "No user", false);
        ConsoleRegisterCommand(0, &ArgsCommand, debug, "dbg", "Debug only", true);
        ConsoleRegisterCommand(0, &SlowCommand, nullptr, "slow", "Run the slow stub", false);
        ConsoleRegisterCommand(0, &QuickCommand, nullptr, "quick", "Run the quick stub", false);
        ConsoleRegisterCommand(0, &MissingCommand, nullptr, "missing", "Run nothing", false);
        ConsoleRegisterCommand(4, &ClearCommand, nullptr, "clear", "Clear the tree", false);
        ConsoleRegisterCommand(0, &PrintfCommand, nullptr, "printf", "Trace texts", false);
        ConsoleRegisterCommand(0, &PasswdCommand, nullptr, "passwd", "Change password", false);
        ConsoleRegisterCommand(0xFFFFFFFE, &SnCommand, nullptr, "sn", kSnCommandHelp, false);
        ConsoleRegisterCommand(4, &PcmdCommand, nullptr, "pcmd", kPcmdCommandHelp, false);
        ConsoleRegisterCommand(4, &CspCommand, nullptr, "csp", kCspCommandHelp, false);

        m_server = std::make_unique<TelnetConsoleServer>(&m_loop);
        ASSERT_TRUE(m_server->Init(0, true));
        ASSERT_NE(m_server->Port(), 0);
    }

    void TearDown() override {
        m_server.reset();
        if (m_fifo >= 0) close(m_fifo);
        ConsoleClearCommands();
        SetConsoleOutput(nullptr);
        Morvane::ResetTraceDefaults();
        Morvane::GetGlobalParams(Morvane::Params::kSecurity).m_defs = m_saved_defs;
        Morvane::GetGlobalParamTable().ResetAll();
        SetLocalNMDID(NMDID());
        unsetenv("MORVANE_SYSROOT");
        std::filesystem::remove_all(m_root);
    }

    // Runs the loop and reads the client until done() or five seconds.
    template <typename Done>
    bool Pump(TestClient& client, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            m_loop.RunPass();
            client.Poll();
            if (done()) return true;
        }
        return false;
    }

    static bool EndsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    static bool AtPrompt(const std::string& screen) {
        for (const char* prompt : {"> ", "Username: ", "Password: ", "password: "})
            if (EndsWith(screen, prompt)) return true;
        return false;
    }

    static std::string Unescape(std::string text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() &&
                (text[i + 1] == 't' || text[i + 1] == 'n')) {
                out += text[i + 1] == 't' ? '\t' : '\n';
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    void Type(TestClient& client, const std::string& text) {
        const Link link = GetParam().second;
        const std::string end = link == Link::kUnix     ? "\n"
                                : link == Link::kTelnet ? std::string("\r\0", 2)
                                                        : "\r\n";
        client.SendRaw(text + end);
        client.LocalEcho(text);
    }

    void WaitPrompt(TestClient& client, size_t before, const std::string& what) {
        EXPECT_TRUE(Pump(client,
                         [&] {
                             return client.Closed() ||
                                    (client.Screen().size() > before && AtPrompt(client.Screen()));
                         }))
            << "no prompt after " << what << "\n"
            << client.Screen();
    }

    void Play(TestClient& client, const std::string& script) {
        std::istringstream lines(script);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t before = client.Screen().size();
            if (line.rfind("!send ", 0) == 0) {
                Type(client, Unescape(line.substr(6)));
            } else if (line == "!ctrl-c") {
                client.SendRaw(GetParam().second == Link::kTelnetLine ? "\xff\xf4" : "\x03");
                WaitPrompt(client, before, line);
            } else if (line.rfind("!fifo ", 0) == 0) {
                const std::string text = line.substr(6) + "\n";
                ASSERT_EQ(write(m_fifo, text.data(), text.size()), ssize_t(text.size()));
                EXPECT_TRUE(Pump(client, [&] { return EndsWith(client.Screen(), text); }))
                    << line << "\n"
                    << client.Screen();
            } else if (line.rfind("!long ", 0) == 0) {
                Type(client, std::string(std::stoul(line.substr(6)), 'x'));
                WaitPrompt(client, before, line);
            } else if (line.rfind("!wait ", 0) == 0) {
                const std::string text = Unescape(line.substr(6));
                EXPECT_TRUE(Pump(client, [&] { return EndsWith(client.Screen(), text); }))
                    << line << "\n"
                    << client.Screen();
            } else if (line == "!closed") {
                EXPECT_TRUE(Pump(client, [&] { return client.Closed(); })) << client.Screen();
            } else {
                Type(client, Unescape(line));
                WaitPrompt(client, before, line);
            }
        }
    }

    std::string m_root;
    int m_fifo = -1;
    const ParamDef* m_saved_defs = nullptr;
    ParamDef m_defs[Morvane::Params::kSecurityCount] = {};
    EventLoop m_loop;
    std::unique_ptr<TelnetConsoleServer> m_server;
};

TEST_P(TranscriptTest, ScreenMatches) {
    const std::string base =
        (std::filesystem::path(__FILE__).parent_path() / "testdata" / GetParam().first).string();
    const std::string script = Slurp(base + ".in");
    const std::string expected = Slurp(base + ".screen");
    ASSERT_NE(script, "<missing>") << base;
    ASSERT_NE(expected, "<missing>") << base;

    TestClient client;
    if (GetParam().second == Link::kUnix)
        ASSERT_TRUE(client.ConnectUnix(m_server->LocalPath()));
    else
        ASSERT_TRUE(client.ConnectTcp(m_server->Port()));
    EXPECT_TRUE(Pump(client, [&] { return AtPrompt(client.Screen()); })) << client.Screen();
    Play(client, script);
    EXPECT_EQ(client.Screen(), expected);
}

INSTANTIATE_TEST_SUITE_P(Console, TranscriptTest,
                         ::testing::Values(std::make_pair("login_telnet", Link::kTelnet),
                                           std::make_pair("three_failures", Link::kTelnet),
                                           std::make_pair("line_mode", Link::kTelnetLine),
                                           std::make_pair("levels_unix", Link::kUnix),
                                           std::make_pair("diagnostic_telnet", Link::kTelnet),
                                           std::make_pair("crypto_unix", Link::kUnix),
                                           std::make_pair("default_password", Link::kTelnet),
                                           std::make_pair("runner_unix", Link::kUnix),
                                           std::make_pair("runner_telnet", Link::kTelnet),
                                           std::make_pair("passwd_telnet", Link::kTelnet),
                                           std::make_pair("pcmd_telnet", Link::kTelnet)),
                         [](const ::testing::TestParamInfo<std::pair<const char*, Link>>& info) {
                             return std::string(info.param.first);
                         });

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char root[] = "/tmp/mrvsXXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        m_root = root;
        setenv("MORVANE_SYSROOT", m_root.c_str(), 1);
        std::filesystem::create_directories(m_root + "/var/run/morvane");
        Morvane::GetGlobalParamTable().ResetAll();
    }
    void TearDown() override {
        unsetenv("MORVANE_SYSROOT");
        std::filesystem::remove_all(m_root);
    }
    void Pump(TestClient& client, bool (*done)(TestClient&, TelnetConsoleServer&),
              TelnetConsoleServer& server) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline && !done(client, server)) {
            m_loop.RunPass();
            client.Poll();
        }
        EXPECT_TRUE(done(client, server)) << client.Screen();
    }

    std::string m_root;
    EventLoop m_loop;
};

bool CloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST_F(ServerTest, SessionsCountAndCloseWithTheServer) {
    auto server = std::make_unique<TelnetConsoleServer>(&m_loop);
    EXPECT_EQ(server->Port(), 0);
    ASSERT_TRUE(server->Init(0, true));
    const std::string path = m_root + "/var/run/morvane/talvor.console";
    EXPECT_EQ(server->LocalPath(), path);
    EXPECT_EQ(Morvane::Testing::ModeOf(path) & 0777, 0600u);
    EXPECT_EQ(server->GetClientCount(), 0u);

    TestClient tcp;
    TestClient local;
    ASSERT_TRUE(tcp.ConnectTcp(server->Port()));
    ASSERT_TRUE(local.ConnectUnix(path));
    Pump(
        tcp,
        [](TestClient& client, TelnetConsoleServer& s) {
            client.Poll();
            return s.GetClientCount() == 2 && client.Screen() == "Username: ";
        },
        *server);
    Pump(
        local,
        [](TestClient& client, TelnetConsoleServer&) { return client.Screen() == "Username: "; },
        *server);
    EXPECT_EQ(Console::Manager::Instance().Sessions().size(), 2u);

    // Every descriptor the console holds is closed in a child it starts.
    for (int fd = 3; fd < 256; ++fd) {
        FileDescriptorHandler* handler = m_loop.NormalHandler(fd);
        if (handler) {
            EXPECT_TRUE(CloseOnExec(fd)) << handler->Name().c_str();
        }
    }

    server.reset();
    EXPECT_TRUE(Console::Manager::Instance().Sessions().empty());
    EXPECT_EQ(Morvane::Testing::ModeOf(path), mode_t(07777));  // removed
    // Closed at once, so the peers see the end without another loop pass.
    for (TestClient* client : {&tcp, &local}) {
        pollfd ready{client->Fd(), POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 5000), 1);
        client->Poll();
        EXPECT_TRUE(client->Closed());
    }
}

bool AnyPassword(const char*, const char* stored) { return stored != nullptr; }

TEST_F(ServerTest, AClientThatDoesNotReadIsClosedWithATrace) {
    Morvane::GetGlobalParams(Morvane::Params::kSecurity)
        .SetValue(Morvane::Params::kPassword, Value("stored"));
    Console::SetPasswordCheck(&AnyPassword);
    ConsoleClearCommands();
    ConsoleRegisterCommand(
        0,
        [](void*, Writable* out, int, const char* const[]) {
            const std::string line(1023, 'f');
            for (int i = 0; i < 2048; ++i) out->Printf("%s\n", line.c_str());
            return 0;
        },
        nullptr, "flood", "", false);
    TelnetConsoleServer server(&m_loop);
    ASSERT_TRUE(server.Init(0, true));
    TestClient client;
    ASSERT_TRUE(client.ConnectUnix(server.LocalPath()));
    Morvane::Testing::TraceCapture trace;
    client.SendRaw("user\nx\nflood\n");
    // The client never reads: the queue fills and the session goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool connected = false;
    while (std::chrono::steady_clock::now() < deadline) {
        m_loop.RunPass();
        connected = connected || server.GetClientCount() == 1;
        if (connected && server.GetClientCount() == 0) break;
    }
    EXPECT_EQ(server.GetClientCount(), 0u);
    EXPECT_TRUE(trace.Has(0, "Console::Session(local) output queue full, closing the session\n"))
        << trace.tagged();
    ConsoleClearCommands();
    Console::SetPasswordCheck(nullptr);
}

TEST_F(ServerTest, ALeavingClientLowersTheCount) {
    TelnetConsoleServer server(&m_loop);
    ASSERT_TRUE(server.Init(0, false));
    {
        TestClient client;
        ASSERT_TRUE(client.ConnectTcp(server.Port()));
        Pump(
            client, [](TestClient&, TelnetConsoleServer& s) { return s.GetClientCount() == 1; },
            server);
    }
    TestClient other;
    Pump(
        other, [](TestClient&, TelnetConsoleServer& s) { return s.GetClientCount() == 0; }, server);
}

}  // namespace

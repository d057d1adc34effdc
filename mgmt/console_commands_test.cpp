/*
 * Exercises the command handlers, the CSP gate, output routing, the password dialogue and the
 * child processes of sessions, by typing into sessions that write to a fake transport. The base
 * fixture resets parameters, the command tree, hooks and FIPS mode around each test, because they
 * are global and would carry over. LogIn takes a session past the login, and Run types one line
 * and returns the text it produced. A second fixture adds an event loop and a script that waits on
 * a FIFO, so a test decides when the child goes on.
 */
#include "mgmt/console_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "crypto/fips/fips_mode.h"
#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_test_support.h"
#include "mgmt/event_log.h"

namespace {

using Console::Mode;
using Console::Session;

using Console::Testing::FakeTransport;

// Accepts whatever is typed as long as a stored password exists, which is why SetUp fills in both
// password parameters.
bool AcceptAll(const char*, const char* stored) { return stored != nullptr; }

ParamSet& Security() { return Morvane::GetGlobalParams(Morvane::Params::kSecurity); }

class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::GetGlobalParamTable().ResetAll();
        Security().SetValue(Morvane::Params::kPassword, Value("u"));
        Security().SetValue(Morvane::Params::kAdminPassword, Value("a"));
        Console::SetPasswordCheck(&AcceptAll);
        // The command object is a singleton and may still count itself as registered from an
        // earlier test; clearing the tree first makes Register take effect.
        ConsoleClearCommands();
        BaseConsoleCommands::Instance().Register(true);
    }
    void TearDown() override {
        m_sessions.clear();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        SetConsoleOutput(nullptr);
        Morvane::ResetTraceDefaults();
        Morvane::SetParamsAccessCheck(nullptr);
        ResetFipsDefaults();
        Morvane::GetGlobalParamTable().ResetAll();
    }

    // Types the name and "x" as the password, then throws away the login output so that a test
    // starts with an empty transport. The reference stays valid when more sessions are added,
    // because the vector holds pointers and the sessions do not move.
    Session& LogIn(const char* user, FakeTransport& transport, EventLoop* loop = nullptr) {
        m_sessions.push_back(
            std::make_unique<Session>(nullptr, &transport, Mode::kPlain, true, user, loop));
        Session& session = *m_sessions.back();
        session.Start();
        Type(session, std::string(user) + "\nx\n");
        transport.Take();
        return session;
    }
    static void Type(Session& session, const std::string& text) {
        Console::Testing::Type(session, text);
    }
    static std::string Run(Session& session, FakeTransport& transport, const std::string& line) {
        return Console::Testing::RunLine(session, transport, line);
    }

    std::vector<std::unique_ptr<Session>> m_sessions;
};

TEST_F(CommandsTest, RegisterOncePerTree) {
    const uint32_t before = Console::GlobalCommandTree().Generation();
    // SetUp has registered already, so this call must return early and leave the generation alone.
    BaseConsoleCommands::Instance().Register(true);
    EXPECT_EQ(Console::GlobalCommandTree().Generation(), before);
    EXPECT_TRUE(BaseConsoleCommands::Instance().IsRegistered());
    ConsoleClearCommands();
    EXPECT_FALSE(BaseConsoleCommands::Instance().IsRegistered());
    BaseConsoleCommands::Instance().Register(false);
    const Console::CommandNode& root = Console::GlobalCommandTree().Root();
    EXPECT_NE(root.Child("tlev"), nullptr);
    EXPECT_NE(root.Child("eloop"), nullptr);
    EXPECT_NE(root.Child("mem"), nullptr);
    EXPECT_NE(root.Child("debugmode"), nullptr);
    EXPECT_EQ(root.Child("params"), nullptr);
    EXPECT_EQ(root.Child("stats"), nullptr);
}

TEST_F(CommandsTest, ParamsIsForLevel4AndBehindTheCspGate) {
    ConsoleRegisterCommand(4, &CspCommand, nullptr, "csp", kCspCommandHelp, false);
    FakeTransport user_out, admin_out;
    Session& user = LogIn("user", user_out);
    Session& admin = LogIn("admin", admin_out);
    // A session without the level is told that the command is unknown, not that it is denied, and
    // the stored password must stay "a".
    EXPECT_EQ(Run(user, user_out, "params SECURITY set admin_password mine"),
              "% Unknown command: params SECURITY set admin_password mine\n");
    EXPECT_STREQ(Security().GetValue(Morvane::Params::kAdminPassword).AsString(), "a");
    EXPECT_EQ(Run(admin, admin_out, "params GLOBAL show debug_level"), "debug_level = 3\n");
    SetFipsMode(true);
    // Level 4 was enough outside FIPS mode; now the same line is refused until this session turns
    // csp on.
    EXPECT_EQ(Run(admin, admin_out, "params GLOBAL show debug_level"), "% CSP access denied\n");
    EXPECT_EQ(Run(admin, admin_out, "csp on"), "CSP access is on\n");
    EXPECT_EQ(Run(admin, admin_out, "params GLOBAL show debug_level"), "debug_level = 3\n");
    // stats stands outside the gate.
    EXPECT_EQ(Run(user, user_out, "stats PACKET_SOCKET show rx_bytes"), "rx_bytes = 0\n");
}

TEST_F(CommandsTest, CheckCspAccess) {
    FakeTransport admin_out, crypto_out;
    Session& admin = LogIn("admin", admin_out);
    Session& crypto = LogIn("crypto", crypto_out);
    // An output that is no console session: it passes outside FIPS mode and must be refused inside
    // it.
    Morvane::Testing::RecordingWritable plain;
    EXPECT_TRUE(CheckCspAccess(&plain));
    EXPECT_TRUE(CheckCspAccess(&crypto));
    SetFipsMode(true);
    EXPECT_FALSE(CheckCspAccess(&plain));
    EXPECT_EQ(plain.m_text, "% CSP access denied\n");
    EXPECT_FALSE(CheckCspAccess(&admin));
    admin.SetVariable("CSP_ENABLED", 1);
    EXPECT_TRUE(CheckCspAccess(&admin));
    crypto.SetVariable("CSP_ENABLED", 1);
    EXPECT_FALSE(CheckCspAccess(&crypto));  // level 4 only
    EXPECT_EQ(crypto_out.Take(), "% CSP access denied\n");
    // Only the value 1 opens the gate; a check for non-zero would let 2 through.
    admin.SetVariable("CSP_ENABLED", 2);
    EXPECT_FALSE(CheckCspAccess(&admin));
}

TEST_F(CommandsTest, CspTlevDebugmodeAndSmallHandlers) {
    FakeTransport out;
    Session& admin = LogIn("admin", out);
    ConsoleRegisterCommand(4, &CspCommand, nullptr, "csp", kCspCommandHelp, false);
    ConsoleRegisterCommand(4, &SnCommand, nullptr, "sn", kSnCommandHelp, false);
    ConsoleRegisterCommand(4, &DelayCommand, nullptr, "delay", kDelayCommandHelp, false);
    ConsoleRegisterCommand(4, &DumpAllCommand, nullptr, "dump_all", kDumpAllCommandHelp, false);
    Options options;
    ConsoleRegisterCommand(4, &LaninfoCommand, &options, "laninfo", kLaninfoCommandHelp, false);
    SetLocalNMDID(NMDID(77, 156u));
    struct Case {
        const char* line;
        const char* out;
    };
    // The rows run in order on one session and build on each other: "tlev 0x1" leaves level 1, the
    // refused "tlev 6" does not change it, and so "tlev on" reports level 1. The 3 in the first
    // tlev row is the default after ResetAll. An empty text means the command prints nothing.
    const Case cases[] = {
        {"csp", "CSP access is off\n"},
        {"csp on", "CSP access is on\n"},
        {"csp show", "CSP access is on\n"},
        {"csp off", "CSP access is off\n"},
        {"csp maybe", "usage: csp [show|on|off]\n"},
        {"tlev", "trace level 3, console trace off\n"},
        {"tlev 5", "trace level 5, console trace off\n"},
        {"tlev 0x1", "trace level 1, console trace off\n"},
        {"tlev 6", "usage: tlev [<level 0-5> | on | off]\n"},
        {"tlev on", "trace level 1, console trace on\n"},
        {"tlev 1 2", "usage: tlev [<level 0-5> | on | off]\n"},
        {"tlev off", "trace level 1, console trace off\n"},
        {"debugmode", "debug mode is off\n"},
        {"debugmode on", "debug mode is on\n"},
        {"debugmode off", "debug mode is off\n"},
        {"debugmode x", "usage: debugmode on|off\n"},
        {"sn", "Serial Number: 77\n\r"},
        {"delay", "Usage: delay <msecs to sleep>\n"},
        {"delay 0", ""},
        {"laninfo", "No LAN address configured\n"},
        {"nms_echo", "usage: nms_echo <text>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(admin, out, c.line), c.out) << c.line;
    // The handler holds a pointer to these options, so values set after registration must show up.
    options.SetValue("ETH0", "address", "192.168.0.1");
    options.SetValue("ETH0", "netmask", "255.255.255.0");
    EXPECT_EQ(Run(admin, out, "laninfo"), "IP address: 192.168.0.1\nNetmask:    255.255.255.0\n");
    const std::string dump = Run(admin, out, "dump_all");
    EXPECT_NE(dump.find("tlev                             0xFFFFFFFE -     Trace control\n"),
              std::string::npos);
    EXPECT_NE(dump.find("params                           0x00000004 -     Tunable parameters\n"),
              std::string::npos);
    SetLocalNMDID(NMDID());
}

TEST_F(CommandsTest, OptionsRunsItsActions) {
    FakeTransport out;
    Session& admin = LogIn("admin", out);
    // Static because the lambda must have no captures to convert to a plain Action pointer. It is
    // zeroed by hand, as it keeps its value if the test runs again in the same process.
    static int flashed;
    flashed = 0;
    OptionsCommandControlObj control;
    control.m_flash = [](OptionsCommandControlObj* self, Writable* session) {
        ++flashed;
        session->Printf("flashed %d\n", self->m_modify_allowed);
        return true;
    };
    control.m_reload = [](OptionsCommandControlObj*, Writable*) { return false; };
    ConsoleRegisterCommand(0, &OptionsCommand, &control, "options", kOptionsCommandHelp, false);
    EXPECT_EQ(Run(admin, out, "options flash"), "flashed 0\n");
    EXPECT_EQ(flashed, 1);
    EXPECT_EQ(Run(admin, out, "options reload"), "");
    EXPECT_EQ(Run(admin, out, "options edit"), "usage: options flash|reload\n");
    // A known word without an action must be told apart from an unknown one such as "edit", which
    // gets the usage.
    control.m_reload = nullptr;
    EXPECT_EQ(Run(admin, out, "options reload"), "options reload not available\n");
}

TEST_F(CommandsTest, ConsolePrintfReachesTheRunningSessionElseTheTraceWatchers) {
    FakeTransport watcher_out, other_out;
    Session& watcher = LogIn("user", watcher_out);
    Session& other = LogIn("admin", other_out);
    Run(watcher, watcher_out, "tlev on");
    ConsoleRegisterCommand(
        0,
        [](void*, Writable*, int, const char* const[]) {
            ConsolePrintf("from the command\n");
            TraceLevelPrintf(2, "levelled %d\n", 2);
            TraceLevelPrintf(4, "too detailed\n");
            return 0;
        },
        nullptr, "say", "", false);
    // debug_level is 3, so the level 2 text passes and the level 4 text is dropped. The running
    // session gets the output although its own trace is off, and the watcher gets nothing.
    EXPECT_EQ(Run(other, other_out, "say"), "from the command\nlevelled 2\n");
    EXPECT_EQ(watcher_out.Take(), "");
    // With no command running, the router falls back to the sessions that turned tracing on.
    TracePrintf("nobody runs: %s\n", "broadcast");
    EXPECT_EQ(watcher_out.Take(), "nobody runs: broadcast\n");
    EXPECT_EQ(other_out.Take(), "");
}

TEST_F(CommandsTest, NmsEchoPostsAnEvent) {
    FakeTransport out;
    Session& admin = LogIn("admin", out);
    GlobalEventLog().Clear();
    // Two spaces are typed and one is posted, since the handler joins the words again.
    EXPECT_EQ(Run(admin, out, "nms_echo hello  there"), "");
    ASSERT_EQ(GlobalEventLog().Records().size(), 1u);
    EXPECT_STREQ(GlobalEventLog().Records()[0].m_text.c_str(), "hello there\n");
    EXPECT_EQ(GlobalEventLog().Records()[0].m_second_code, 3u);
    GlobalEventLog().Clear();
}

TEST_F(CommandsTest, PasswordDialogueWipesAndLeaves) {
    FakeTransport out;
    Session& user = LogIn("user", out);
    // Static so that the callback needs no captures. It holds copies, as the record's own texts
    // are wiped once the callback returns.
    static std::string seen;
    auto done = [](Session*, Console::ChgPwdRecord* record) {
        seen = record->m_current + "/" + record->m_new + "/" +
               std::to_string(record->m_asked_current) + std::to_string(record->m_abandoned);
    };
    auto* state = new Console::ChgPwdState(&user, done, Console::kLevelUser, nullptr);
    user.SetState(state);
    EXPECT_EQ(out.Take(), "Current password: ");
    Type(user, "old\nnew\nnew\n");
    // The digits are m_asked_current, 1 because the target is the session's own level, and
    // m_abandoned, 0.
    EXPECT_EQ(seen, "old/new/10");
    EXPECT_EQ(user.GetState(), nullptr);
    EXPECT_EQ(out.Take(), "New password: Retype new password: talvor> ");
}

std::string g_root;

// Runs real child processes. MORVANE_SYSROOT points at a fresh temporary directory, so "/bin/stub"
// is found there and not in the system's own /bin.
class RunnerTest : public CommandsTest {
  protected:
    void SetUp() override {
        CommandsTest::SetUp();
        char root[] = "/tmp/mrvrXXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        g_root = root;
        setenv("MORVANE_SYSROOT", root, 1);
        std::filesystem::create_directories(g_root + "/bin");
        // Writes a line, then waits on its FIFO for as long as it is alive.
        Morvane::Testing::Put(g_root + "/bin/stub",
                              "#!/bin/sh\necho started\nread line < \"$1\"\necho \"$line\"\n");
        chmod((g_root + "/bin/stub").c_str(), 0755);
        ASSERT_EQ(mkfifo((g_root + "/fifo").c_str(), 0600), 0);
        // Opening for reading and writing returns at once on Linux, even with no peer. It also
        // keeps a writer on the FIFO, so the stub's open succeeds and its read waits for a line
        // instead of meeting end of file.
        m_fifo = open((g_root + "/fifo").c_str(), O_RDWR | O_NONBLOCK);
    }
    // The base goes first: it ends the sessions while the FIFO and the directory their children
    // use still exist.
    void TearDown() override {
        CommandsTest::TearDown();
        close(m_fifo);
        unsetenv("MORVANE_SYSROOT");
        std::filesystem::remove_all(g_root);
    }
    // Runs the loop until the condition holds or five seconds have passed. The last check catches
    // a condition met by the final pass.
    template <typename Done>
    bool Pump(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            m_loop.RunPass();
        }
        return done();
    }

    // Derived members are destroyed before the base's m_sessions, so TearDown has to empty the
    // sessions while this loop still exists.
    EventLoop m_loop;
    int m_fifo = -1;
};

TEST_F(RunnerTest, OutputWaitsWhileTheClientIsBehind) {
    FakeTransport out;
    Session& user = LogIn("user", out, &m_loop);
    // Set before the command starts, so that the session finds 1048576 bytes queued and does not
    // begin to read the child's output.
    out.m_queued = 1 << 20;
    ASSERT_TRUE(user.RunCommand({"/bin/stub", g_root + "/fifo"}));
    EXPECT_TRUE(user.IsRunning());
    const int fd = user.ChildOutputFd();
    ASSERT_GE(fd, 0);
    // Nothing is read while the queue is above the mark.
    EXPECT_FALSE(m_loop.WatchesReadForTest(fd));
    m_loop.RunPass();
    EXPECT_EQ(out.Take(), "");
    out.m_queued = 0;
    user.OnOutputDrained();
    EXPECT_TRUE(m_loop.WatchesReadForTest(fd));
    // Looks at m_sent without taking it, so that the final check still sees the whole output.
    EXPECT_TRUE(Pump([&] { return out.m_sent == "started\n"; })) << out.m_sent;
    // Gives the waiting script its line; it echoes the line and exits, which ends the command.
    ASSERT_EQ(write(m_fifo, "bye\n", 4), 4);
    EXPECT_TRUE(Pump([&] { return !user.IsRunning(); }));
    EXPECT_EQ(out.Take(), "started\nbye\ntalvor> ");
}

TEST_F(RunnerTest, AClosedSessionEndsAndReapsItsChild) {
    FakeTransport out;
    Session& user = LogIn("user", out, &m_loop);
    // No test code writes to the FIFO here, so the stub is still waiting when its session is
    // destroyed.
    ASSERT_TRUE(user.RunCommand({"/bin/stub", g_root + "/fifo"}));
    // Saved now, because the session cannot be asked once it is gone.
    const pid_t pid = user.ChildPid();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(user.RunCommand({"/bin/stub"}));  // one child at a time
    m_sessions.clear();
    // Reaped: the pid no longer names a process, not even a zombie.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(RunnerTest, NoShellIsInvolved) {
    FakeTransport out;
    Session& user = LogIn("user", out, &m_loop);
    // The whole string is taken as one program name, and no such file exists. A shell would have
    // split it at the semicolon and run both parts.
    EXPECT_FALSE(user.RunCommand({"/bin/stub; echo injected"}));
    EXPECT_EQ(out.Take(), "Failed to start /bin/stub; echo injected: No such file or directory\n");
}

}  // namespace

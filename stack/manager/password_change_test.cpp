// "passwd" on a stack manager. The dialogues run over the system's own telnet
// client (/usr/bin/telnet) against a console server on 127.0.0.1 at a port
// the kernel picks, in character mode, where the server echoes what is typed:
// a password echoed by mistake would be on the screen. The access gate runs
// through the handler on sessions fed in-process, FIPS mode included.
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "crypto/password_hash.h"
#include "crypto/random.h"
#include "foundation/options/file_options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_commands.h"
#include "mgmt/telnet_console_server.h"
#include "mgmt/telnet_test_child.h"
#include "stack/console/stack_console.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/startup_helpers.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Testing::Put;
using Testing::Slurp;
using Testing::TempSysRoot;
using Testing::TraceCapture;

constexpr const char* kTelnet = Console::Testing::kTelnetProgram;
constexpr const char kPrompt[] = "talvor> ";

// Distinct texts, so that a search for one finds only that one.
constexpr const char kUserPw[] = "Ux7-user-old";
constexpr const char kAdminPw[] = "Ax7-admin-old";
constexpr const char kNewPw[] = "Nq4-brand-new";
constexpr const char kOldOsHash[] = "$1$boot$Vd0u3C1fe8AMrHf9kR8iE.";

ParamSet& Security() { return GetGlobalParams(Params::kSecurity); }

// Made once: each hash costs the full key-derivation count.
const std::string& UserHash() {
    static const std::string hash = HashNewPassword(kUserPw, kPasswordHashV3).c_str();
    return hash;
}
const std::string& AdminHash() {
    static const std::string hash = HashNewPassword(kAdminPw, kPasswordHashV3).c_str();
    return hash;
}

std::string OptionText() {
    return "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n"
           "[SECURITY]\npassword = " +
           UserHash() + "\nadmin_password = " + AdminHash() + "\nos_password = " + kOldOsHash +
           "\n";
}

std::string ShadowText(const std::string& root_hash) {
    return "root:" + root_hash + ":18000:0:99999:7:::\nmorvane:$1$m$:18000::\n";
}

// The telnet client, and where its screen was when the test last typed: a
// prompt shown before that does not count as the answer to what was typed.
class TelnetChild : public Console::Testing::TelnetChild {
  public:
    bool Start(uint16_t port, const std::string& home) {
        return Console::Testing::TelnetChild::Start(port, false, false, home);
    }
    bool TypeLine(const std::string& line) { return Type(line + "\n"); }

    size_t m_mark = 0;
};

// The handler for every level: the board opens "passwd" to level 4 only, so a
// session of another level reaches the handler through this word.
int AnyLevelPasswd(void* context, Console::Session* session, int argc, const char* const argv[]) {
    return static_cast<TalvorStackMgr*>(context)->PasswdCommand(session, argc, argv);
}

bool FailEveryRename(ReplaceStep step, const char*) { return step != ReplaceStep::kBeforeRename; }
bool NoRandom(uint8_t*, size_t) { return false; }

// A stack manager holding the option file's options, its console commands
// registered as Init registers them, and a console server on its own loop.
class PasswordChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(access(kTelnet, X_OK), 0)
            << kTelnet << " is not installed: run scripts/install-deps as root";
        Put(Path(kTalvorOptionFile), OptionText());
        Put(Path("/etc/shadow"), ShadowText(kOldOsHash));
        fs::create_directories(Path("/home"));
        fs::create_directories(Path("/var/run/morvane"));

        GetGlobalParamTable().ResetAll();
        GetGlobalParams(Params::kTelnet).SetInt(Params::kTelnetNegotiationMode, 1);
        m_stack = std::make_unique<TalvorStackMgr>();
        FileOptions file;
        ASSERT_TRUE(file.Load(Path(kTalvorOptionFile).c_str(), true));
        m_stack->m_options = file;
        ASSERT_TRUE(Security().LoadGroup(&m_stack->m_options, "SECURITY"));
        ConsoleClearCommands();
        RegisterStackConsoleCommands(m_stack.get(), m_stack.get(), false);
        ASSERT_TRUE(ConsoleRegisterCommand(Console::kAccessAll, &AnyLevelPasswd, m_stack.get(),
                                           "passwd_any", "", false));
        m_server = std::make_unique<TelnetConsoleServer>(&m_loop);
        ASSERT_TRUE(m_server->Init(0, true));
        m_trace = std::make_unique<TraceCapture>(TraceCapture::kTrace | TraceCapture::kAux |
                                                 TraceCapture::kSyslog);
    }

    void TearDown() override {
        m_clients.clear();
        m_server.reset();
        m_trace.reset();
        SetReplaceStepHook(nullptr);
        SetRngSourceForTest(nullptr);
        ConsoleClearCommands();
        m_stack.reset();
        ResetFipsDefaults();
        GetGlobalParamTable().ResetAll();
    }

    std::string Path(const std::string& board_path) const { return m_root.Dir() + board_path; }
    std::string OptionFile() const { return Slurp(Path(kTalvorOptionFile)); }
    std::string Shadow() const { return Slurp(Path("/etc/shadow")); }
    std::string FileValue(const char* key) {
        FileOptions file;
        if (!file.Load(Path(kTalvorOptionFile).c_str(), true)) return "<unreadable>";
        const char* value = file.GetValue("SECURITY", key);
        return value ? value : "<none>";
    }
    std::string RunningValue(const char* key) {
        const char* value = m_stack->m_options.GetValue("SECURITY", key);
        return value ? value : "<none>";
    }

    // Runs the loop and reads the client until the screen, past what it
    // showed at the last mark, ends with one of the texts; a bound of five
    // seconds. The text it ended with, or "".
    std::string WaitFor(TelnetChild& client, const std::vector<std::string>& texts) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            m_loop.RunPass();
            client.Read();
            const std::string screen = client.Screen();
            for (const std::string& text : texts)
                if (screen.size() >= client.m_mark + text.size() &&
                    screen.compare(screen.size() - text.size(), text.size(), text) == 0)
                    return text;
        }
        return "";
    }

    TelnetChild& Connect() {
        m_clients.push_back(std::make_unique<TelnetChild>());
        EXPECT_TRUE(m_clients.back()->Start(m_server->Port(), Path("/home")));
        return *m_clients.back();
    }

    // Types each line once the screen ends with the prompt before it; the
    // screen from the first typed line to the prompt that follows the last.
    std::string Converse(TelnetChild& client,
                         const std::vector<std::pair<std::string, std::string>>& steps,
                         const std::vector<std::string>& last = {kPrompt}) {
        size_t start = std::string::npos;
        for (const auto& [prompt, line] : steps) {
            if (WaitFor(client, {prompt}).empty()) {
                ADD_FAILURE() << "no \"" << prompt << "\" on:\n" << client.Screen();
                return client.Screen();
            }
            client.m_mark = client.Screen().size();
            if (start == std::string::npos) start = client.m_mark;
            EXPECT_TRUE(client.TypeLine(line));
        }
        const std::string ended = WaitFor(client, last);
        EXPECT_NE(ended, "") << client.Screen();
        // The prompt shown last still counts for the next conversation.
        client.m_mark = client.Screen().size() - ended.size();
        return client.Screen().substr(start);
    }

    // Logged in, at the command prompt.
    TelnetChild& LogIn(const char* user, const char* password) {
        TelnetChild& client = Connect();
        const std::string shown =
            Converse(client, {{"Username: ", user}, {"Password: ", password}});
        EXPECT_TRUE(shown.ends_with(kPrompt)) << shown;
        return client;
    }

    // Whether a new session logs in with the password.
    bool LogsIn(const char* user, const char* password) {
        TelnetChild& client = Connect();
        const std::string shown = Converse(client, {{"Username: ", user}, {"Password: ", password}},
                                           {kPrompt, "Login incorrect\nUsername: "});
        return shown.ends_with(kPrompt);
    }

    // No typed password in clear on any screen, in any trace or log line, or
    // in any file of the root.
    void ExpectNowhere(const std::vector<const char*>& secrets) {
        for (const char* secret : secrets) {
            for (const auto& client : m_clients)
                EXPECT_EQ(client->Screen().find(secret), std::string::npos) << secret;
            EXPECT_EQ(m_trace->text().find(secret), std::string::npos) << secret;
            for (const std::string& line : m_trace->syslog())
                EXPECT_EQ(line.find(secret), std::string::npos) << secret;
            for (const auto& entry : fs::recursive_directory_iterator(m_root.Dir())) {
                if (!entry.is_regular_file()) continue;
                EXPECT_EQ(Slurp(entry.path().string()).find(secret), std::string::npos)
                    << secret << " in " << entry.path();
            }
        }
    }

    TempSysRoot m_root;
    EventLoop m_loop;
    std::unique_ptr<TalvorStackMgr> m_stack;
    std::unique_ptr<TelnetConsoleServer> m_server;
    std::unique_ptr<TraceCapture> m_trace;
    std::vector<std::unique_ptr<TelnetChild>> m_clients;
};

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

TEST_F(PasswordChangeTest, AdminChangesTheUserPasswordWithoutTheCurrentOne) {
    TelnetChild& admin = LogIn("admin", kAdminPw);
    EXPECT_EQ(Converse(admin, {{kPrompt, "passwd user"},
                               {"New password: ", kNewPw},
                               {"Retype new password: ", kNewPw}}),
              "passwd user\nNew password: \nRetype new password: \n"
              "password change successful.\ntalvor> ");

    const std::string stored = FileValue("password");
    EXPECT_TRUE(StartsWith(stored, "$mrv3$")) << stored;
    EXPECT_TRUE(CheckPasswordHash(kNewPw, stored.c_str()));
    EXPECT_EQ(RunningValue("password"), stored);
    EXPECT_STREQ(Security().GetValue(Params::kPassword).AsString(), stored.c_str());
    // The other levels and the system's account stay as they were.
    EXPECT_EQ(FileValue("admin_password"), AdminHash());
    EXPECT_EQ(FileValue("os_password"), kOldOsHash);
    EXPECT_EQ(Shadow(), ShadowText(kOldOsHash));

    EXPECT_FALSE(LogsIn("user", kUserPw));
    EXPECT_TRUE(LogsIn("user", kNewPw));
    ExpectNowhere({kUserPw, kAdminPw, kNewPw});
}

struct OwnCase {
    const char* name;
    const char* user;
    const char* password;
    const char* command;
    const char* key;
    int index;
};

void PrintTo(const OwnCase& c, std::ostream* out) { *out << c.name; }

class OwnChangeTest : public PasswordChangeTest, public ::testing::WithParamInterface<OwnCase> {};

// The current password is asked and must match; the admin's change also
// replaces the system's root password.
TEST_P(OwnChangeTest, TheCurrentPasswordMustMatchTheStoredHash) {
    const OwnCase& c = GetParam();
    TelnetChild& client = LogIn(c.user, c.password);
    const std::string file = OptionFile();
    const std::string expected_dialogue = std::string(c.command) +
                                          "\nCurrent password: \nNew password: \n"
                                          "Retype new password: \n";

    EXPECT_EQ(Converse(client, {{kPrompt, c.command},
                                {"Current password: ", "Wr0ng-guess"},
                                {"New password: ", kNewPw},
                                {"Retype new password: ", kNewPw}}),
              expected_dialogue + "can not verify current password.\ntalvor> ");
    EXPECT_EQ(OptionFile(), file);
    EXPECT_EQ(Shadow(), ShadowText(kOldOsHash));

    EXPECT_EQ(Converse(client, {{kPrompt, c.command},
                                {"Current password: ", c.password},
                                {"New password: ", kNewPw},
                                {"Retype new password: ", kNewPw}}),
              expected_dialogue + "password change successful.\ntalvor> ");
    const std::string stored = FileValue(c.key);
    EXPECT_TRUE(StartsWith(stored, "$mrv3$")) << stored;
    EXPECT_TRUE(CheckPasswordHash(kNewPw, stored.c_str()));
    EXPECT_FALSE(CheckPasswordHash(c.password, stored.c_str()));
    EXPECT_STREQ(Security().GetValue(c.index).AsString(), stored.c_str());

    const std::string os_hash = FileValue("os_password");
    if (c.index == Params::kAdminPassword) {
        // The MD5-crypt form, checked by the system's own crypt.
        EXPECT_TRUE(StartsWith(os_hash, "$1$")) << os_hash;
        const char* again = crypt(kNewPw, os_hash.c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::string(again), os_hash);
        EXPECT_STREQ(Security().GetValue(Params::kOsPassword).AsString(), os_hash.c_str());
        EXPECT_EQ(Shadow(), ShadowText(os_hash));
    } else {
        EXPECT_EQ(os_hash, kOldOsHash);
        EXPECT_EQ(Shadow(), ShadowText(kOldOsHash));
    }

    EXPECT_FALSE(LogsIn(c.user, c.password));
    EXPECT_TRUE(LogsIn(c.user, kNewPw));
    ExpectNowhere({kUserPw, kAdminPw, kNewPw, "Wr0ng-guess"});
}

INSTANTIATE_TEST_SUITE_P(
    Levels, OwnChangeTest,
    ::testing::Values(OwnCase{"user", "user", kUserPw, "passwd_any", "password", Params::kPassword},
                      OwnCase{"admin", "admin", kAdminPw, "passwd", "admin_password",
                              Params::kAdminPassword}),
    [](const ::testing::TestParamInfo<OwnCase>& info) { return std::string(info.param.name); });

// Each refusal is one line, and the file, the options, the running values and
// the system's account stay as they were.
TEST_F(PasswordChangeTest, RefusalsPrintOneLineAndChangeNothing) {
    const std::string file = OptionFile();
    const std::string dialogue = "\nNew password: \nRetype new password: \n";
    TelnetChild& admin = LogIn("admin", kAdminPw);
    EXPECT_EQ(Converse(admin, {{kPrompt, "passwd nobody"}}),
              "passwd nobody\ninvalid user\ntalvor> ");
    // Levels 8 and 0x80000000 have no password of their own to store.
    for (const char* other : {"crypto", "diagnostic"}) {
        const std::string command = std::string("passwd ") + other;
        EXPECT_EQ(Converse(admin, {{kPrompt, command},
                                   {"New password: ", kNewPw},
                                   {"Retype new password: ", kNewPw}}),
                  command + dialogue + "password change failed.\ntalvor> ");
    }
    EXPECT_EQ(Converse(admin, {{kPrompt, "passwd user"},
                               {"New password: ", kNewPw},
                               {"Retype new password: ", "Nq4-brand-neW"}}),
              "passwd user" + dialogue + "Sorry, passwords do not match\ntalvor> ");

    TelnetChild& user = LogIn("user", kUserPw);
    EXPECT_EQ(Converse(user, {{kPrompt, "passwd_any admin"}}),
              "passwd_any admin\n\nnot authorized to change other user's password.\ntalvor> ");
    // Level 8 logs in with the admin password but has no hash to prove its own.
    TelnetChild& crypto = LogIn("crypto", kAdminPw);
    EXPECT_EQ(
        Converse(crypto, {{kPrompt, "passwd_any"},
                          {"Current password: ", kAdminPw},
                          {"New password: ", kNewPw},
                          {"Retype new password: ", kNewPw}}),
        "passwd_any\nCurrent password: " + dialogue + "can not verify current password.\ntalvor> ");

    EXPECT_EQ(OptionFile(), file);
    EXPECT_EQ(Shadow(), ShadowText(kOldOsHash));
    EXPECT_EQ(RunningValue("password"), UserHash());
    EXPECT_EQ(RunningValue("admin_password"), AdminHash());
    EXPECT_EQ(RunningValue("os_password"), kOldOsHash);
    EXPECT_STREQ(Security().GetValue(Params::kPassword).AsString(), UserHash().c_str());
    EXPECT_STREQ(Security().GetValue(Params::kAdminPassword).AsString(), AdminHash().c_str());

    // Without a salt there is no hash to store.
    SetRngSourceForTest(&NoRandom);
    EXPECT_EQ(Converse(admin, {{kPrompt, "passwd user"},
                               {"New password: ", kNewPw},
                               {"Retype new password: ", kNewPw}}),
              "passwd user" + dialogue + "password change failed.\ntalvor> ");
    SetRngSourceForTest(nullptr);
    EXPECT_EQ(OptionFile(), file);
    EXPECT_STREQ(Security().GetValue(Params::kPassword).AsString(), UserHash().c_str());

    // Without options the file would be replaced by SECURITY alone.
    m_stack->m_options.Clear();
    EXPECT_EQ(Converse(admin, {{kPrompt, "passwd user"},
                               {"New password: ", kNewPw},
                               {"Retype new password: ", kNewPw}}),
              "passwd user" + dialogue + "Cannot change password: options not loaded\ntalvor> ");
    EXPECT_EQ(OptionFile(), file);
    ExpectNowhere({kUserPw, kAdminPw, kNewPw, "Nq4-brand-neW"});
}

// A file the replacement cannot rename leaves it whole, and the options put
// back as they were, so that a later save stores no change reported as failed.
TEST_F(PasswordChangeTest, AFailedSaveKeepsTheOldFileOptionsAndRunningValues) {
    const std::string file = OptionFile();
    // A key that was missing goes missing again.
    m_stack->m_options.RemoveKey("SECURITY", "os_password");
    TelnetChild& admin = LogIn("admin", kAdminPw);
    SetReplaceStepHook(&FailEveryRename);
    EXPECT_EQ(Converse(admin, {{kPrompt, "passwd"},
                               {"Current password: ", kAdminPw},
                               {"New password: ", kNewPw},
                               {"Retype new password: ", kNewPw}}),
              "passwd\nCurrent password: \nNew password: \nRetype new password: \n"
              "password change failed.\ntalvor> ");
    SetReplaceStepHook(nullptr);

    EXPECT_EQ(OptionFile(), file);
    EXPECT_EQ(Shadow(), ShadowText(kOldOsHash));
    EXPECT_EQ(RunningValue("admin_password"), AdminHash());
    EXPECT_EQ(RunningValue("os_password"), "<none>");
    EXPECT_STREQ(Security().GetValue(Params::kAdminPassword).AsString(), AdminHash().c_str());
    EXPECT_STREQ(Security().GetValue(Params::kOsPassword).AsString(), kOldOsHash);

    ASSERT_TRUE(m_stack->SaveOptions());
    EXPECT_EQ(FileValue("admin_password"), AdminHash());
    EXPECT_EQ(FileValue("os_password"), "<none>");
    EXPECT_TRUE(LogsIn("admin", kAdminPw));

    // Options without SECURITY get none back.
    const std::string saved = OptionFile();
    m_stack->m_options.RemoveGroup("SECURITY");
    SetReplaceStepHook(&FailEveryRename);
    EXPECT_EQ(Converse(admin, {{kPrompt, "passwd user"},
                               {"New password: ", kNewPw},
                               {"Retype new password: ", kNewPw}}),
              "passwd user\nNew password: \nRetype new password: \n"
              "password change failed.\ntalvor> ");
    SetReplaceStepHook(nullptr);
    EXPECT_EQ(m_stack->m_options.FindGroup("SECURITY"), nullptr);
    EXPECT_EQ(OptionFile(), saved);
    EXPECT_STREQ(Security().GetValue(Params::kPassword).AsString(), UserHash().c_str());

    ExpectNowhere({kAdminPw, kNewPw});
}

// ---- The access gate, through the handler ----

class RecordingTransport : public Console::Transport {
  public:
    bool Send(const char* data, uint32_t len) override {
        m_sent.append(data, len);
        return true;
    }
    uint32_t QueuedBytes() const override { return 0; }
    void RequestClose(bool) override {}
    std::string Take() {
        std::string sent;
        sent.swap(m_sent);
        return sent;
    }
    std::string m_sent;
};

struct GateCase {
    bool fips;
    const char* user;
    int csp;             // the session's CSP_ENABLED
    const char* target;  // null: the command word alone
    const char* shown;
    bool dialogue;
};

TEST_F(PasswordChangeTest, WhoMayChangeWhichPasswordFollowsTheLevelAndFipsMode) {
    constexpr const char* kNotAuthorized = "\nnot authorized to change other user's password.\n";
    constexpr const char* kDenied = "% CSP access denied\n";
    const GateCase cases[] = {
        {false, "user", 0, nullptr, "Current password: ", true},
        {false, "user", 0, "admin", kNotAuthorized, false},
        {false, "user", 0, "nobody", "invalid user\n", false},
        {false, "admin", 0, "user", "New password: ", true},
        // Outside FIPS mode levels 4 and 0x80000000 may change another's.
        {false, "crypto", 0, "user", kNotAuthorized, false},
        {false, "diagnostic", 0, "admin", "New password: ", true},
        {false, "crypto", 0, "crypto", "Current password: ", true},
        // In FIPS mode the gate lets only a level-4 session with CSP access
        // through, and level 4 may change only its own password.
        {true, "admin", 1, nullptr, "Current password: ", true},
        {true, "admin", 1, "user", kNotAuthorized, false},
        {true, "admin", 1, "nobody", "invalid user\n", false},
        {true, "admin", 0, "user", kDenied, false},
        {true, "crypto", 1, "user", kDenied, false},
        {true, "user", 1, nullptr, kDenied, false},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(std::string(c.fips ? "fips " : "") + c.user + " -> " +
                     (c.target ? c.target : "own"));
        ResetFipsDefaults();
        RecordingTransport transport;
        Console::Session session(nullptr, &transport, Console::Mode::kPlain, true, "gate", &m_loop);
        session.Start();
        const std::string password = std::strcmp(c.user, "user") == 0 ? kUserPw : kAdminPw;
        const std::string login = std::string(c.user) + "\n" + password + "\n";
        session.Feed(reinterpret_cast<const uint8_t*>(login.data()), login.size());
        ASSERT_TRUE(session.IsLoggedIn());
        transport.Take();
        session.SetVariable("CSP_ENABLED", c.csp);
        SetFipsMode(c.fips);

        const char* argv[] = {"passwd", c.target};
        EXPECT_EQ(m_stack->PasswdCommand(&session, c.target ? 2 : 1, argv), 0);
        EXPECT_EQ(transport.Take(), c.shown);
        EXPECT_EQ(session.GetState() != nullptr, c.dialogue);
    }
    EXPECT_EQ(OptionFile(), OptionText());
}

}  // namespace
}  // namespace Morvane

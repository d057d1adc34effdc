#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/options/file_options.h"
#include "foundation/options/group.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "mgmt/dgram_package_receiver.h"
#include "pki/store/cert_stores.h"
#include "stack/manager/manager_test_fixture.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Console::Session;
using Console::Testing::FakeTransport;
using Testing::kBaseOptions;
using Testing::ManagerTest;
using Testing::Put;
using Testing::Slurp;
using Testing::TraceCapture;

constexpr char kMainFile[] = "/etc/morvane/talvor/talvor.opt";
constexpr char kBackupFile[] = "/etc/morvane/talvor/talvor.opt.bak";
constexpr char kExtrasFile[] = "/etc/morvane/talvor/talvor_extras.opt";
constexpr char kCertDir[] = "/etc/morvane/certs_sha512";

constexpr char kOptionsWritten[] =
    "TalvorStackMgr: options written to disk successfully\n"
    "You must reset for the changes to take effect\n";
constexpr char kOptionsWriteFailed[] = "TalvorStackMgr: FAILED to write options to disk\n";
constexpr char kExtrasWritten[] =
    "TalvorStackMgr: extras written to disk successfully\n"
    "You must reset for the changes to take effect\n";
constexpr char kExtrasWriteFailed[] = "TalvorStackMgr: Failed to write extras to disk\n";

bool AcceptAll(const char*, const char* stored) { return stored != nullptr; }

std::string TextOf(Options& options) {
    char* text = options.ToText(false);
    std::string copy = text != nullptr ? text : "";
    free(text);
    return copy;
}

// The replacement step a test fails, for the one file it names.
ReplaceStep g_failing_step = ReplaceStep::kTempOpened;
std::string g_failing_target;
bool FailOneStep(ReplaceStep step, const char* path) {
    return !(step == g_failing_step && g_failing_target == path);
}

// A boot stack on a simulated root, run through the console as an operator
// would: sessions log in against the stack's command tree.
class PersistenceTest : public ManagerTest {
  public:
    void TearDown() override {
        SetReplaceStepHook(nullptr);
        m_sessions.clear();
        Console::SetPasswordCheck(nullptr);
        GetGlobalParamTable().ResetAll();
        ManagerTest::TearDown();
    }

    // Init and Reload reset the parameter table, so the passwords are set
    // at each login.
    Session& LogIn(const char* user, bool debug = false) {
        ParamSet& security = GetGlobalParams(Params::kSecurity);
        security.SetValue(Params::kPassword, Value("u"));
        security.SetValue(Params::kAdminPassword, Value("a"));
        Console::SetPasswordCheck(&AcceptAll);
        m_transports.push_back(std::make_unique<FakeTransport>());
        FakeTransport& transport = *m_transports.back();
        m_sessions.push_back(
            std::make_unique<Session>(nullptr, &transport, Console::Mode::kPlain, true, user));
        Session& session = *m_sessions.back();
        session.Start();
        Type(session, std::string(user) + "\nx\n");
        EXPECT_TRUE(session.IsLoggedIn()) << user;
        session.SetDebugMode(debug);
        transport.Take();
        m_out[&session] = &transport;
        return session;
    }
    static void Type(Session& session, const std::string& text) {
        Console::Testing::Type(session, text);
    }
    // What the lines print, without the prompts after them.
    std::string Run(Session& session, const std::vector<std::string>& lines) {
        std::string screen;
        for (const std::string& line : lines) {
            Type(session, line + "\n");
            std::string out = m_out[&session]->Take();
            const size_t end = out.rfind('\n');
            out.resize(end == std::string::npos ? 0 : end + 1);
            screen += out;
        }
        return screen;
    }

    std::vector<std::unique_ptr<FakeTransport>> m_transports;
    std::vector<std::unique_ptr<Session>> m_sessions;
    std::map<Session*, FakeTransport*> m_out;
};

// ---- Registration ----

TEST_F(PersistenceTest, OptionsAndExtrasAreRegisteredOnTheirRecords) {
    ASSERT_TRUE(Init());
    TalvorStackMgr& stack = Stack();
    struct Row {
        const char* name;
        uint32_t access;
        bool debug;
        const char* help;
        OptionsCommandControlObj* control;
        Options* options;
    };
    const Row rows[] = {
        {"options", 0xEFFFFFFE, false, "Options file manipulation", &stack.m_options_ctrl,
         &stack.m_options},
        {"extras", 4, true, "Extras option file manipulation", &stack.m_extras_ctrl,
         &GetExtrasFileOptions()},
    };
    const Console::CommandNode& root = Console::GlobalCommandTree().Root();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Console::CommandNode* node = root.Child(row.name);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->HasCommand());
        EXPECT_EQ(node->GetCommand().m_access, row.access);
        EXPECT_EQ(node->GetCommand().m_debug_only, row.debug);
        EXPECT_EQ(node->GetCommand().m_help, row.help);
        EXPECT_EQ(node->GetCommand().m_context, row.control);
        EXPECT_EQ(row.control->m_context, &stack);
        EXPECT_EQ(row.control->m_options, row.options);
        EXPECT_TRUE(row.control->m_modify_allowed);
    }
    // The commands go with the stack that serves them.
    m_stack.reset();
    EXPECT_EQ(root.Child("options"), nullptr);
    EXPECT_EQ(root.Child("extras"), nullptr);
}

TEST_F(PersistenceTest, ASecureLocationHasNoExtrasCommand) {
    ASSERT_TRUE(Init(std::string(kBaseOptions) + "[MODEM_INSTALLATION]\nsecure_location = 1\n"));
    const Console::CommandNode& root = Console::GlobalCommandTree().Root();
    EXPECT_NE(root.Child("options"), nullptr);
    EXPECT_EQ(root.Child("extras"), nullptr);
    // The record is set up all the same: the extras are still read by others.
    EXPECT_EQ(Stack().m_extras_ctrl.m_options, &GetExtrasFileOptions());
    Session& admin = LogIn("admin", true);
    EXPECT_EQ(Run(admin, {"extras reload"}).find("extras read"), std::string::npos);
}

// ---- The main options ----

TEST_F(PersistenceTest, FlashingTwiceWritesTheSameFileAndAppliesNothing) {
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Stack().ApplyOptions(m_options, m_options));
    const std::string applied = TextOf(Stack().m_full_options);
    // An edit in memory, as the editing sub-commands make.
    ASSERT_TRUE(Stack().m_options.Parse(
        "[ETH0]\ninterface = ixp0\naddress = 10.1.1.1\nnetmask = 255.255.255.0\n", false));
    // A parsed set keeps its text as it came.
    const std::string file =
        "[ETH0]\ninterface = ixp0\naddress = 10.1.1.1\nnetmask = 255.255.255.0\n";

    Session& user = LogIn("user");
    EXPECT_EQ(Run(user, {"options flash"}), kOptionsWritten);
    EXPECT_EQ(Slurp(Path(kMainFile)), file);
    EXPECT_EQ(Run(user, {"options flash"}), kOptionsWritten);
    EXPECT_EQ(Slurp(Path(kMainFile)), file);
    // Only a reset applies the file.
    EXPECT_EQ(TextOf(Stack().m_full_options), applied);
    EXPECT_NE(TextOf(Stack().m_options), applied);
    // Nothing but the file is left in the folder.
    EXPECT_FALSE(fs::exists(Path(kMainFile) + ".bak"));
    for (const auto& entry : fs::directory_iterator(Path("/etc/morvane/talvor")))
        EXPECT_EQ(entry.path().filename().string().find("talvor.opt."), std::string::npos)
            << entry.path();
}

TEST_F(PersistenceTest, ReloadReplacesTheOptionsOnlyWhenTheFileLoads) {
    ASSERT_TRUE(Init());
    Session& user = LogIn("user");
    const std::string before = TextOf(Stack().m_options);

    // No file: the load's own error text, the options kept.
    fs::remove(Path(kMainFile));
    EXPECT_EQ(Run(user, {"options reload"}),
              "TalvorStackMgr: FAILED to write read options from disk: Unable to open file.\n");
    EXPECT_EQ(TextOf(Stack().m_options), before);

    // Comments are stripped after values, as the option files are read at start.
    Put(Path(kMainFile), "[NEW]\nkey = 7 # seven\n");
    EXPECT_EQ(Run(user, {"options reload"}),
              "TalvorStackMgr: options read from disk successfully\n");
    EXPECT_STREQ(GroupGetValue(Stack().m_options.FindGroup("NEW"), "key"), "7");
    EXPECT_EQ(Stack().m_options.FindGroup("ETH0"), nullptr);
}

TEST_F(PersistenceTest, AFailedFlashPrintsTheFailureAndLeavesTheOldFileWhole) {
    ASSERT_TRUE(Init());
    const std::string old_file = "[OLD]\r\nkept = byte for byte\r\n# a comment\r\n";
    Put(Path(kMainFile), old_file);
    ASSERT_TRUE(Stack().m_options.Parse("[NEW]\nkey = 1\n", false));
    Session& user = LogIn("user");
    const std::string folder = Path("/etc/morvane/talvor");
    const std::vector<std::string> names = Testing::Names(folder);
    g_failing_target = Path(kMainFile);
    for (ReplaceStep step :
         {ReplaceStep::kTempOpened, ReplaceStep::kBeforeSync, ReplaceStep::kBeforeRename}) {
        SCOPED_TRACE(static_cast<int>(step));
        g_failing_step = step;
        SetReplaceStepHook(&FailOneStep);
        EXPECT_EQ(Run(user, {"options flash"}), kOptionsWriteFailed);
        SetReplaceStepHook(nullptr);
        EXPECT_EQ(Slurp(Path(kMainFile)), old_file);
        EXPECT_EQ(Testing::Names(folder), names);
    }
    // The next flash finds nothing left over from the failures.
    EXPECT_EQ(Run(user, {"options flash"}), kOptionsWritten);
    EXPECT_EQ(Slurp(Path(kMainFile)), "[NEW]\nkey = 1\n");
}

TEST_F(PersistenceTest, AReceivedPackageIsWrittenButNotApplied) {
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Stack().ApplyOptions(m_options, m_options));
    // The receiver delivers through the callback that Reload gave it.
    const DgramPackageReceiver::OptionsPackageFn& deliver =
        Stack().m_package_receiver->GetOptionsPackageCallback();
    ASSERT_TRUE(deliver);
    const std::string running = TextOf(Stack().m_options);
    Options package;
    ASSERT_TRUE(package.Parse("[FROM_NMS]\nkey = 5\n", false));

    TraceCapture trace;
    bool ok = false;
    deliver(package, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Slurp(Path(kMainFile)), "[FROM_NMS]\nkey = 5\n");
    EXPECT_EQ(TextOf(Stack().m_options), running);
    EXPECT_TRUE(trace.empty()) << trace.tagged();

    Options next;
    ASSERT_TRUE(next.Parse("[LATER]\nkey = 6\n", false));
    g_failing_target = Path(kMainFile);
    g_failing_step = ReplaceStep::kBeforeRename;
    SetReplaceStepHook(&FailOneStep);
    ok = true;
    deliver(next, ok);
    SetReplaceStepHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(
        trace.Count(0, "TalvorStackMgr::OnRxOptionsPackage FAILED to write options to disk\n"), 1)
        << trace.tagged();
    EXPECT_EQ(Slurp(Path(kMainFile)), "[FROM_NMS]\nkey = 5\n");
    EXPECT_EQ(TextOf(Stack().m_options), running);
}

// ---- The extras ----

TEST_F(PersistenceTest, ExtrasFlashAndReloadGoThroughTheExtrasFile) {
    Put(Path(kExtrasFile), "[X]\nk = 1\n");
    ASSERT_TRUE(Init());
    FileOptions& extras = GetExtrasFileOptions();
    const std::string extras_path = Path(kExtrasFile);
    ASSERT_STREQ(extras.Path(), extras_path.c_str());
    Session& admin = LogIn("admin", true);

    ASSERT_TRUE(extras.Parse("[X]\nk = 2\n", true));
    EXPECT_EQ(Run(admin, {"extras flash"}), kExtrasWritten);
    EXPECT_EQ(Slurp(extras_path), "[X]\nk = 2\n");

    // The object remembers another file (as after a load from elsewhere); a
    // reload takes the extras file's content and path.
    const std::string elsewhere = Path("/tmp/other.opt");
    Put(elsewhere, "[OTHER]\no = 1\n");
    ASSERT_TRUE(extras.Load(elsewhere.c_str(), true));
    Put(extras_path, "[Z]\nz = 3\n");
    EXPECT_EQ(Run(admin, {"extras reload"}),
              "TalvorStackMgr: extras read from disk successfully\n");
    EXPECT_STREQ(extras.Path(), extras_path.c_str());
    EXPECT_EQ(TextOf(extras), "[Z]\nz = 3\n");
    EXPECT_EQ(extras.GetError(), nullptr);
    EXPECT_EQ(GetPublishedExtras(), &extras);
    // The main options are another file.
    EXPECT_EQ(Stack().m_options.FindGroup("Z"), nullptr);

    // A missing file keeps both.
    fs::remove(extras_path);
    ASSERT_TRUE(extras.Load(elsewhere.c_str(), true));
    EXPECT_EQ(Run(admin, {"extras reload"}),
              "TalvorStackMgr: Failed to read extras from disk: Unable to open file.\n");
    EXPECT_STREQ(extras.Path(), elsewhere.c_str());
    EXPECT_STREQ(GroupGetValue(extras.FindGroup("OTHER"), "o"), "1");
    EXPECT_EQ(extras.FindGroup("Z"), nullptr);
}

TEST_F(PersistenceTest, AFailedExtrasFlashLeavesTheFileAndLetsTheNextOneWrite) {
    Put(Path(kExtrasFile), "[X]\nk = 1\n");
    ASSERT_TRUE(Init());
    FileOptions& extras = GetExtrasFileOptions();
    ASSERT_TRUE(extras.Parse("[X]\nk = 2\n", true));
    Session& admin = LogIn("admin", true);
    g_failing_target = Path(kExtrasFile);
    g_failing_step = ReplaceStep::kBeforeSync;
    SetReplaceStepHook(&FailOneStep);
    EXPECT_EQ(Run(admin, {"extras flash"}), kExtrasWriteFailed);
    SetReplaceStepHook(nullptr);
    EXPECT_EQ(Slurp(Path(kExtrasFile)), "[X]\nk = 1\n");
    // The process-wide object, which other modules read, carries no error
    // from it, and the next flash is not refused for one.
    EXPECT_EQ(extras.GetError(), nullptr);
    EXPECT_EQ(Run(admin, {"extras flash"}), kExtrasWritten);
    EXPECT_EQ(Slurp(Path(kExtrasFile)), "[X]\nk = 2\n");
}

// ---- A session ----

TEST_F(PersistenceTest, AnOperatorFlashesAndReloadsBothFilesInOneSession) {
    Put(Path(kExtrasFile), "[X]\nk = 1\n");
    ASSERT_TRUE(Init());
    Session& admin = LogIn("admin", true);
    EXPECT_EQ(Run(admin, {"options flash", "options reload", "extras flash", "extras reload",
                          "options", "extras erase"}),
              std::string(kOptionsWritten) +
                  "TalvorStackMgr: options read from disk successfully\n" + kExtrasWritten +
                  "TalvorStackMgr: extras read from disk successfully\n"
                  "usage: options flash|reload\n"
                  "usage: options flash|reload\n");
    EXPECT_EQ(Slurp(Path(kMainFile)), kBaseOptions);
    EXPECT_EQ(Slurp(Path(kExtrasFile)), "[X]\nk = 1\n");

    // The extras are the administrator's, and only in debug mode.
    Put(Path(kExtrasFile), "[Y]\nk = 2\n");
    Session& user = LogIn("user", true);
    Session& plain = LogIn("admin");
    for (Session* session : {&user, &plain}) {
        EXPECT_EQ(Run(*session, {"extras reload"}).find("TalvorStackMgr"), std::string::npos);
        EXPECT_EQ(Run(*session, {"extras flash"}).find("TalvorStackMgr"), std::string::npos);
    }
    EXPECT_EQ(Slurp(Path(kExtrasFile)), "[Y]\nk = 2\n");
    EXPECT_NE(GetExtrasFileOptions().FindGroup("X"), nullptr);
}

// ---- Erasing the configuration ----

TEST_F(PersistenceTest, EraseRemovesBothOptionFilesAndTheCredentialsButNotTheExtras) {
    Put(Path(kMainFile), "[ETH0]\ninterface = ixp0\n");
    Put(Path(kBackupFile), "[ETH0]\ninterface = old\n");
    Put(Path(kExtrasFile), "[X]\nk = 1\n");
    // The local key and certificate in the store's own format: one entry each.
    for (const char* name : {"/x509_local_key.txt", "/x509_local_cert.txt"}) {
        const std::string file = Path(std::string(kCertDir) + name);
        const std::string pem = Slurp(file);
        Put(file, "==0010==\n\n0\n1\n" + std::to_string(pem.size()) + "\n" + pem);
    }
    ASSERT_TRUE(Init());
    HostCert& host = GetHostCert();
    ASSERT_EQ(host.GetFlags(), HostCert::kHasKey | HostCert::kHasCertificate);
    ASSERT_TRUE(GetCorporateCert().IsLoaded());
    ASSERT_TRUE(GetCustomerCert().IsLoaded());

    Stack().EraseConfiguration();
    EXPECT_EQ(Slurp(Path(kMainFile)), "<missing>");
    EXPECT_EQ(Slurp(Path(kBackupFile)), "<missing>");
    EXPECT_EQ(Stack().m_options.FindGroup("ETH0"), nullptr);
    EXPECT_EQ(TextOf(Stack().m_options), "");
    EXPECT_EQ(Slurp(Path(std::string(kCertDir) + "/x509_local_key.txt")), "<missing>");
    EXPECT_EQ(Slurp(Path(std::string(kCertDir) + "/x509_local_cert.txt")), "<missing>");
    EXPECT_EQ(host.GetFlags(), 0u);
    EXPECT_FALSE(GetCorporateCert().IsLoaded());
    EXPECT_FALSE(GetCustomerCert().IsLoaded());
    EXPECT_EQ(Slurp(Path(kExtrasFile)), "[X]\nk = 1\n");
    EXPECT_NE(GetExtrasFileOptions().FindGroup("X"), nullptr);
    // Nothing is left beside them either.
    for (const auto& entry : fs::directory_iterator(Path("/etc/morvane/talvor")))
        EXPECT_EQ(entry.path().filename().string().find("talvor.opt"), std::string::npos)
            << entry.path();

    // Again, with nothing left to remove: nothing comes back.
    Stack().EraseConfiguration();
    EXPECT_EQ(Slurp(Path(kMainFile)), "<missing>");
    EXPECT_EQ(Slurp(Path(kBackupFile)), "<missing>");
}

}  // namespace
}  // namespace Morvane

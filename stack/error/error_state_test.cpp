#include "stack/error/error_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "crypto/password_hash.h"
#include "foundation/core/program_name.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/options/version.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/telnet_console_server.h"
#include "stack/board/board_info.h"
#include "stack/error/error_texts.h"
#include "stack/error/startup_state.h"

namespace Morvane {
namespace {

using Testing::Put;
using Testing::Slurp;
using Testing::TempSysRoot;
using Testing::TraceCapture;

constexpr char kAdminPassword[] = "Error-stack-admin-7";
constexpr char kUserPassword[] = "Error-stack-user-3";

// A timer of the global loop that runs a function when it is due.
class CallTimer : public BaseTimer {
  public:
    explicit CallTimer(std::function<void()> call)
        : BaseTimer("test call", &GlobalEventLoop()), m_call(std::move(call)) {}
    // Due now on the test's clock: the next loop pass runs it.
    void AddNow() {
        timeval now;
        GetWallClock(&now);
        m_expiry_sec = static_cast<int32_t>(now.tv_sec);
        m_expiry_usec = static_cast<int32_t>(now.tv_usec);
        Keeper()->AddTimer(this);
    }
    void Expire(const timeval&) override {
        ++m_fired;
        m_call();
    }
    std::function<void()> m_call;
    int m_fired = 0;
};

// A plain-line client of the console's local socket, on the global loop: it
// waits for each text in turn and answers with the step's line.
class ScriptedClient : public FileDescriptorHandler {
  public:
    struct Step {
        std::string wait_for;
        std::string send;                 // sent once wait_for has appeared
        std::function<void()> then = {};  // run after sending
    };

    ScriptedClient(const std::string& path, std::vector<Step> steps)
        : FileDescriptorHandler("test client", -1, &GlobalEventLoop(), kEventRead),
          m_steps(std::move(steps)) {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_fd < 0 || path.size() >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
        m_connected = GlobalEventLoop().AddHandler(this);
    }

    void read() override {
        char buffer[4096];
        ssize_t got;
        while ((got = recv(m_fd, buffer, sizeof(buffer), 0)) > 0) m_screen.append(buffer, got);
        if (got == 0) {
            m_closed = true;
            SetEvents(0);
        }
        while (m_step < m_steps.size()) {
            const size_t at = m_screen.find(m_steps[m_step].wait_for, m_seen);
            if (at == std::string::npos) break;
            m_seen = at + m_steps[m_step].wait_for.size();
            const Step& step = m_steps[m_step++];
            if (!step.send.empty()) send(m_fd, step.send.data(), step.send.size(), MSG_NOSIGNAL);
            if (step.then) step.then();
        }
    }
    void write() override {}

    bool Done() const { return m_step == m_steps.size(); }

    std::vector<Step> m_steps;
    size_t m_step = 0;
    size_t m_seen = 0;  // the screen before this has been matched
    std::string m_screen;
    bool m_connected = false;
    bool m_closed = false;
};

// Stops the global loop if a test has not finished within its bound, so a
// failure ends within seconds instead of hanging.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds bound)
        : m_thread([this, bound] {
              std::unique_lock<std::mutex> hold(m_mutex);
              if (!m_cv.wait_for(hold, bound, [this] { return m_done; })) {
                  m_fired = true;
                  GlobalEventLoop().Stop(true);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    bool Fired() const { return m_fired; }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// What the test's console start was asked.
std::vector<std::string>& ConsoleCallers() {
    static std::vector<std::string> callers;
    return callers;
}
std::vector<int>& LedStates() {
    static std::vector<int> states;
    return states;
}
int& AssertInstalls() {
    static int count = 0;
    return count;
}

// Start-up's console start as the error entry sees it, on a port the kernel
// picks and on the local socket of the root.
bool StartConsole(Options*, const char* caller) {
    ConsoleCallers().push_back(caller ? caller : "(null)");
    StartupState& state = GetStartupState();
    if (state.m_console_server) return true;
    auto server = std::make_unique<TelnetConsoleServer>();
    if (!server->Init(0, true)) return false;
    state.m_console_server = server.release();
    return true;
}
bool RefuseConsole(Options*, const char* caller) {
    ConsoleCallers().push_back(caller);
    return false;
}

class ErrorStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        m_run_dir = m_root.Dir() + "/var/run/morvane";
        std::filesystem::create_directories(m_run_dir);
        // The heartbeat file is relative: the program works in /var/run/morvane.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_old_cwd = cwd;
        ASSERT_EQ(chdir(m_run_dir.c_str()), 0);

        SetClock(&m_clock);
        SetProgramName("talvor");
        ResetFipsDefaults();
        HeartbeatTimer::ResetDefaults();
        ResetStartupStateForTest();
        GetGlobalParamTable().ResetAll();
        ConsoleCallers().clear();
        LedStates().clear();
        AssertInstalls() = 0;

        StartupState& state = GetStartupState();
        state.m_init_console = &StartConsole;
        state.m_set_status_led = [](int led_state) { LedStates().push_back(led_state); };
        state.m_install_assert_handler = [] { ++AssertInstalls(); };

        // The working options with the console's passwords, loaded into the
        // tunables as start-up does once the options are read.
        m_options.SetValue("SECURITY", "admin_password",
                           HashNewPassword(kAdminPassword, kPasswordHashV3).c_str());
        m_options.SetValue("SECURITY", "password",
                           HashNewPassword(kUserPassword, kPasswordHashV3).c_str());
        m_options.SetValue("CONSOLE", "listen_port", "0");
        GetGlobalParamTable().LoadAll(&m_options);

        Put(m_root.Dir() + "/etc/morvane/certs_sha512/keyroll_checkpoint", "key roll");
    }

    void TearDown() override {
        ResetStartupStateForTest();
        GetGlobalParamTable().ResetAll();
        ResetFipsDefaults();
        HeartbeatTimer::ResetDefaults();
        Console::Manager::Instance().SetName("talvor");
        GlobalEventLoop().Stop(false);
        SetClock(nullptr);
        ResetTickDefaults();
        SetProgramName(nullptr);
        ASSERT_EQ(chdir(m_old_cwd.c_str()), 0);
    }

    void WriteBoard(const std::string& model) {
        for (const auto& [name, text] :
             {std::pair<const char*, std::string>{"assembly_part_number", "ASSY\n"},
              {"board_revision", "1\n"},
              {"cpu_type", "cpu\n"},
              {"model_number", model},
              {"serial_number", "4242\n"}})
            Put(m_root.Dir() + "/proc/board_info/" + name, text);
    }

    // Runs the error entry with a client that logs in and stops the loop once
    // until has appeared; the client's screen.
    std::string LogInOnce(const std::string& user, const std::string& password,
                          const std::string& until) {
        std::unique_ptr<ScriptedClient> client;
        CallTimer connect([&] {
            client = std::make_unique<ScriptedClient>(
                SysPath(TelnetConsoleServer::kLocalSocketPath).c_str(),
                std::vector<ScriptedClient::Step>{
                    {"Username: ", user + "\n"},
                    {"Password: ", password + "\n"},
                    {until, "", [] { GlobalEventLoop().Stop(true); }},
                });
        });
        connect.AddNow();
        Watchdog watchdog(std::chrono::seconds(20));
        EnterErrorState("Fail to complete Startup Self Tests", &m_options, false);
        EXPECT_FALSE(watchdog.Fired());
        return client ? client->m_screen : "(no client)";
    }

    std::string Heartbeat() const { return Slurp(m_run_dir + "/talvor.heartbeat"); }

    static std::string StatusText(const char* mode_line, const std::string& reason) {
        string version;
        GetSoftwareVersion(version);
        return std::string("talvor ") + version.c_str() + "\n" + mode_line +
               "Error Status mode: " + reason;
    }

    TempSysRoot m_root{"mrv_err"};
    std::string m_run_dir;
    std::string m_old_cwd;
    ManualClock m_clock;
    Options m_options;
};

// The whole way from start-up: the entry starts its own console, an operator
// logs in with the password of the working options, reads "status", the
// heartbeat says '0', and a stop ends it all.
TEST_F(ErrorStateTest, FromStartUpWithItsOwnConsole) {
    WriteBoard("133\n");
    SetFipsMode(true);
    const std::string reason = "Fail to complete Startup Self Tests";
    const std::string socket_path = SysPath(TelnetConsoleServer::kLocalSocketPath).c_str();

    std::unique_ptr<ScriptedClient> client;
    std::string heartbeat_seen;
    int heartbeat_checks = 0;
    CallTimer check_heartbeat([&] {
        heartbeat_seen = Heartbeat();
        if (heartbeat_seen == "0" || ++heartbeat_checks > 1000) {
            GlobalEventLoop().Stop(true);
        } else {
            check_heartbeat.AddNow();
        }
    });
    CallTimer connect([&] {
        client = std::make_unique<ScriptedClient>(
            socket_path, std::vector<ScriptedClient::Step>{
                             {"Username: ", "admin\n"},
                             {"Password: ", std::string(kAdminPassword) + "\n"},
                             {"ErrorStack> ", "status\n"},
                             {"ErrorStack> ", "",
                              [&] {
                                  // Past the heartbeat's period, wherever its phase fell.
                                  m_clock.AdvanceMs(10001);
                                  check_heartbeat.AddNow();
                              }},
                         });
        EXPECT_TRUE(client->m_connected) << socket_path;
    });
    connect.AddNow();

    TraceCapture trace;
    Watchdog watchdog(std::chrono::seconds(20));
    EnterErrorState(reason.c_str(), &m_options, false);

    EXPECT_FALSE(watchdog.Fired()) << (client ? client->m_screen : "(no client)");
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->Done()) << client->m_screen;
    EXPECT_EQ(client->m_screen, "Username: Password: ErrorStack> " +
                                    StatusText("FIPS mode on\n", reason) + "ErrorStack> ");
    EXPECT_EQ(heartbeat_seen, "0");
    EXPECT_TRUE(trace.Has(0, "Reason to enter Error State:   " + reason + "\n")) << trace.tagged();

    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_EQ(std::string(GetFipsErrorText().c_str()), reason);
    EXPECT_EQ(ConsoleCallers(), std::vector<std::string>{"ErrorStateStack"});
    EXPECT_EQ(LedStates(), std::vector<int>{2});
    EXPECT_EQ(AssertInstalls(), 1);
    EXPECT_EQ(Console::Manager::Instance().GetName(), "ErrorStack");
    // Created here, so deleted here; the stack took its heartbeat file along.
    EXPECT_EQ(GetStartupState().m_console_server, nullptr);
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    EXPECT_EQ(Heartbeat(), "<missing>");
    EXPECT_FALSE(
        std::filesystem::exists(m_root.Dir() + "/etc/morvane/certs_sha512/keyroll_checkpoint"));
    client.reset();
}

// From the end of `main`: a running stack asked for the error state, which
// stopped its loop; the error stack must not stop on that same request, and
// keeps the console that main made.
TEST_F(ErrorStateTest, AfterARequestKeepsRunningOnMainsConsole) {
    ASSERT_TRUE(StartConsole(&m_options, "Talvor"));
    TelnetConsoleServer* console = GetStartupState().m_console_server;
    ConsoleCallers().clear();

    RequestErrorState("Enter Error State by console command");
    EXPECT_TRUE(IsFipsErrorState());
    EXPECT_TRUE(GlobalEventLoop().StopRequestedForTest());

    std::unique_ptr<ScriptedClient> client;
    CallTimer connect([&] {
        client = std::make_unique<ScriptedClient>(
            console->LocalPath(), std::vector<ScriptedClient::Step>{
                                      {"Username: ", "user\n"},
                                      {"Password: ", std::string(kUserPassword) + "\n"},
                                      {"ErrorStack> ", "status\n"},
                                      {"ErrorStack> ", "", [] { GlobalEventLoop().Stop(true); }},
                                  });
    });
    connect.AddNow();

    TraceCapture trace;
    Watchdog watchdog(std::chrono::seconds(20));
    EnterErrorState("", &m_options, false);

    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(connect.m_fired, 1);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->m_screen,
              "Username: Password: ErrorStack> " +
                  StatusText("Not in FIPS mode\n", "Enter Error State by console command") +
                  "ErrorStack> ");
    EXPECT_TRUE(trace.Has(0, "Reason to enter Error State:   \n")) << trace.tagged();
    // No board files in this root: only the LED is skipped.
    EXPECT_TRUE(trace.Has(0, "Error Stack: Failed to get board-info\n")) << trace.tagged();
    EXPECT_TRUE(LedStates().empty());
    EXPECT_TRUE(ConsoleCallers().empty());
    EXPECT_EQ(GetStartupState().m_console_server, console);
    EXPECT_EQ(Heartbeat(), "<missing>");
    client.reset();
}

// Until start-up loads the working options into the tunables, the console
// holds the installation's password, which it refuses; the error stack must
// take the tunables as they are then, or nobody could read its reason.
TEST_F(ErrorStateTest, TheConsoleAdmitsThePasswordsOfTheWorkingOptions) {
    const string factory = HashNewPassword("factory-pw", kPasswordHashV3);
    ParamSet& security = GetGlobalParams(Params::kSecurity);
    const ParamDef* saved = security.m_defs;
    ParamDef defs[Params::kSecurityCount];
    for (int i = 0; i < Params::kSecurityCount; ++i) defs[i] = saved[i];
    defs[Params::kAdminPassword].m_default = Value(factory.c_str());
    security.m_defs = defs;
    struct Restore {
        ParamSet& set;
        const ParamDef* defs;
        ~Restore() {
            set.m_defs = defs;
            GetGlobalParamTable().ResetAll();
        }
    } restore{security, saved};

    GetGlobalParamTable().ResetAll();
    const std::string refused = LogInOnce("admin", "factory-pw", "Default password not allowed\n");
    EXPECT_EQ(refused.rfind("Username: Password: Default password not allowed\n", 0), 0u)
        << refused;

    GetGlobalParamTable().LoadAll(&m_options);
    EXPECT_EQ(LogInOnce("admin", kAdminPassword, "ErrorStack> "),
              "Username: Password: ErrorStack> ");
    const std::string wrong = LogInOnce("admin", "factory-pw", "Username: ");
    EXPECT_EQ(wrong.find("ErrorStack> "), std::string::npos) << wrong;
}

// The random generator's failure enters the error state inside a handler of
// the running loop: the error loop runs nested, and when it stops the outer
// run sees the same stop request and ends too.
TEST_F(ErrorStateTest, NestedInAHandlerOfTheRunningLoop) {
    ASSERT_TRUE(StartConsole(&m_options, "Talvor"));
    int inner_passes = 0;
    bool returned = false;
    CallTimer stop_inner([&] {
        ++inner_passes;
        GlobalEventLoop().Stop(true);
    });
    CallTimer failure([&] {
        stop_inner.AddNow();
        EnterErrorState("RNG CONT test failed", &m_options, false);
        returned = true;
    });
    failure.AddNow();
    Watchdog watchdog(std::chrono::seconds(20));
    GlobalEventLoop().Stop(false);
    GlobalEventLoop().Main();
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(inner_passes, 1);
    EXPECT_TRUE(returned);
    EXPECT_NE(GetStartupState().m_console_server, nullptr);
    EXPECT_EQ(std::string(GetFipsErrorText().c_str()), "RNG CONT test failed");
}

// A stop signal that comes while the error stack is still being set up (here
// while it reads the board record) stops it as soon as its loop runs; only a
// request made before the entry began is forgotten.
TEST_F(ErrorStateTest, AStopDuringTheSetUpIsKept) {
    WriteBoard("133\n");
    const std::string fifo = m_root.Dir() + "/proc/board_info/assembly_part_number";
    ASSERT_EQ(unlink(fifo.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    GlobalEventLoop().Stop(true);  // the request that ended the running stack
    // The writer's open waits for the entry's read; the stop comes before the
    // text, so the read ends only after it.
    std::thread board([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        GlobalEventLoop().Stop(true);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "ASSY\n", 5), 5);
            close(fd);
        }
    });
    CallTimer never([] {});
    never.AddNow();
    Watchdog watchdog(std::chrono::seconds(20));
    EnterErrorState("Fail to complete Known Answer Tests", &m_options, false);
    board.join();
    EXPECT_FALSE(watchdog.Fired()) << "the stop that came during the set-up was lost";
    EXPECT_EQ(never.m_fired, 0);
    EXPECT_EQ(LedStates(), std::vector<int>{2});
    EXPECT_EQ(GetStartupState().m_console_server, nullptr);
}

TEST_F(ErrorStateTest, WithoutAConsoleItReturnsAtOnce) {
    for (StartupState::InitConsoleFn start : {&RefuseConsole, StartupState::InitConsoleFn()}) {
        SCOPED_TRACE(start ? "the console start fails" : "no console start installed");
        GetStartupState().m_init_console = start;
        ConsoleCallers().clear();
        CallTimer never([] { GlobalEventLoop().Stop(true); });
        never.AddNow();
        TraceCapture trace;
        EnterErrorState("RNG CONT test failed", &m_options, false);
        EXPECT_EQ(never.m_fired, 0);
        EXPECT_TRUE(IsFipsErrorState());
        EXPECT_EQ(trace.Count(0, ErrorTexts::kNoConsoleStarter), start ? 0 : 1);
        EXPECT_EQ(ConsoleCallers().size(), start ? 1u : 0u);
        EXPECT_EQ(GetStartupState().m_console_server, nullptr);
        EXPECT_EQ(AssertInstalls(), 0);
        EXPECT_EQ(Heartbeat(), "<missing>");
    }
}

// The error stack's timers ride the loop through the root timer.
TEST_F(ErrorStateTest, RootTimerFollowsTheEarliestTimer) {
    m_clock.SetTime(1000000000, 999000);
    ErrorTalvorStackMgr stack;
    EXPECT_STREQ(stack.GetName(), "ErrorStack");
    EXPECT_STREQ(stack.m_root_timer.m_name, "ErrorRootTimer");
    EXPECT_FALSE(stack.m_root_timer.m_scheduled);

    // No timer: 0x7FFFFFFF ms ahead, carried into seconds.
    stack.OnNextChanged();
    EXPECT_TRUE(stack.m_root_timer.m_scheduled);
    EXPECT_EQ(stack.m_root_timer.m_expiry_sec, 1000000000 + 2147483 + 1);
    EXPECT_EQ(stack.m_root_timer.m_expiry_usec, 646000);

    struct Count : Timer::Oneshot {
        Count() : Oneshot("count") {}
        void OnTimeout(uint32_t) override { ++m_count; }
        int m_count = 0;
    } once;
    once.SetManager(&stack);
    ASSERT_TRUE(once.Start(1500));
    EXPECT_TRUE(stack.m_root_timer.m_scheduled);
    EXPECT_EQ(stack.m_root_timer.m_expiry_sec, 1000000002);
    EXPECT_EQ(stack.m_root_timer.m_expiry_usec, 499000);
    EXPECT_EQ(GlobalEventLoop().FirstTimer(), &stack.m_root_timer);

    m_clock.AdvanceMs(1499);
    GlobalEventLoop().FireTimers();
    EXPECT_EQ(once.m_count, 0);
    m_clock.AdvanceMs(1);
    GlobalEventLoop().FireTimers();
    EXPECT_EQ(once.m_count, 1);
    // Re-armed for the empty queue.
    EXPECT_TRUE(stack.m_root_timer.m_scheduled);
    EXPECT_EQ(stack.m_root_timer.m_expiry_sec, 1000000002 + 2147483 + 1);
}

TEST_F(ErrorStateTest, InitStartsTheHeartbeatAndRegistersStatus) {
    SetFipsErrorState("KAT");
    HeartbeatTimer::SetErrorStateQuery(&IsFipsErrorState);
    {
        ErrorTalvorStackMgr stack;
        EXPECT_TRUE(stack.Init());
        EXPECT_TRUE(stack.Start());
        EXPECT_TRUE(stack.Shutdown());
        EXPECT_EQ(stack.m_heartbeat.GetManager(), &stack);
        EXPECT_TRUE(stack.m_heartbeat.IsActive());
        EXPECT_TRUE(stack.m_root_timer.m_scheduled);
        EXPECT_EQ(Heartbeat(), "");
        // One beat: the next loop pass writes it.
        stack.m_heartbeat.BeatNow();
        GlobalEventLoop().RunPass();
        EXPECT_EQ(Heartbeat(), "0");

        std::vector<std::string> words = {"status"};
        Testing::RecordingWritable out;
        Console::Caller caller{&out, nullptr, Console::kLevelUser, false};
        Console::GlobalCommandTree().Execute(words, caller);
        EXPECT_EQ(out.m_text, StatusText("Not in FIPS mode\n", "KAT"));
        // A level outside the mask does not see it.
        out.Clear();
        Console::Caller nobody{&out, nullptr, Console::kLevelUnknown, false};
        Console::GlobalCommandTree().Execute(words, nobody);
        EXPECT_EQ(out.m_text.find("Error Status mode"), std::string::npos) << out.m_text;
    }
    EXPECT_EQ(Heartbeat(), "<missing>");
}

TEST(FipsStatusCommandTest, PrintsTheStatusAndNothingForHelp) {
    ResetFipsDefaults();
    SetProgramName("talvor");
    string version;
    GetSoftwareVersion(version);
    Testing::RecordingWritable out;
    const char* argv[] = {"status"};
    EXPECT_EQ(FipsStatusCommand(nullptr, &out, 1, argv), 0);
    EXPECT_EQ(out.Take(), std::string("talvor ") + version.c_str() + "\nNot in FIPS mode\n");
    EXPECT_EQ(FipsStatusCommand(nullptr, &out, -1, argv), 0);
    EXPECT_EQ(out.Take(), "");
    SetProgramName(nullptr);
}

}  // namespace
}  // namespace Morvane

#include "tools/supervision/watchdog.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "foundation/core/program_name.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "tools/testing/run_program.h"

namespace Morvane::Supervision {
namespace {

using Lines = std::vector<std::string>;

// The heartbeat file as the fake system holds it: missing, or one byte of an
// age in seconds at the cycle's stat, in the file of an inode number.
struct Heartbeat {
    bool m_exists = false;
    int m_age = 0;
    char m_byte = '1';
    int m_inode = 1;
};

class FakeSystem : public WatchdogSystem {
  public:
    int64_t Now() override { return m_now; }
    void Sleep(int seconds) override { m_now += seconds; }
    bool IsProcessNamed(const char* name, int pid) override {
        auto it = m_processes.find(name);
        return pid != 0 && it != m_processes.end() && it->second == pid;
    }
    int FindProcessByName(const char* name) override {
        auto it = m_processes.find(name);
        return it == m_processes.end() ? 0 : it->second;
    }
    bool FileExists(const char* path) override {
        return std::string(path) == kMainOptionFile && m_main_option_file;
    }
    int Stat(const char* path, FileStamp& stamp) override {
        EXPECT_STREQ(path, "/var/run/morvane/talvor.heartbeat");
        if (!m_heartbeat.m_exists) return ENOENT;
        stamp.m_mtime = m_now - m_heartbeat.m_age;
        stamp.m_device = 8;
        stamp.m_inode = static_cast<ino_t>(m_heartbeat.m_inode);
        return 0;
    }
    int OpenForRead(const char*) override {
        ++m_opens;
        if (!m_heartbeat.m_exists || m_open_fails) {
            errno = ENOENT;
            return -1;
        }
        m_handle_inode[++m_last_handle] = m_heartbeat.m_inode;
        return m_last_handle;
    }
    int ReadFirstByte(int handle, char& byte) override {
        // What a stream kept open sees: the file of the inode it was opened on.
        auto it = m_bytes_of_inode.find(m_handle_inode.at(handle));
        if (it == m_bytes_of_inode.end()) return 0;
        byte = it->second;
        return 1;
    }
    void Close(int handle) override { m_handle_inode.erase(handle); }
    int RunCommand(const char* line) override {
        m_events.push_back(std::string("run ") + line);
        return m_start_status;
    }
    void Echo(const char* line) override { m_echoed.push_back(line); }
    void Log(int priority, const char* text) override {
        m_events.push_back("log " + std::to_string(priority) + " " + text);
    }

    void SetHeartbeat(const Heartbeat& heartbeat) {
        m_heartbeat = heartbeat;
        if (heartbeat.m_exists) m_bytes_of_inode[heartbeat.m_inode] = heartbeat.m_byte;
    }

    int64_t m_now = 100000;
    std::map<std::string, int> m_processes;
    bool m_main_option_file = true;
    bool m_open_fails = false;
    int m_start_status = 0;
    int m_opens = 0;
    Heartbeat m_heartbeat;
    std::map<int, char> m_bytes_of_inode;
    std::map<int, int> m_handle_inode;
    int m_last_handle = 2;
    Lines m_events;
    Lines m_echoed;
};

// One cycle: what the system shows and what must come of it.
struct Cycle {
    bool m_main_running;
    Heartbeat m_heartbeat;
    bool m_sshd_running;
    Lines m_expected;
    int m_exit = -1;
};

struct Scenario {
    const char* m_name;
    std::vector<const char*> m_args;  // command-line options
    bool m_main_option_file;
    std::vector<Cycle> m_cycles;
};

constexpr int kWarning = LOG_DAEMON | LOG_WARNING;
constexpr int kError = LOG_DAEMON | LOG_ERR;

std::string Log(int priority, const std::string& text) {
    return "log " + std::to_string(priority) + " Talvor Monitor: " + text;
}
const std::string kLed = "run /usr/sbin/led_ctl.sh all error";
const std::string kKill = "run /usr/bin/killall -9 talvor";
const std::string kReboot = "run /sbin/shutdown -r now";
const std::string kMainCfg = "-cfg /etc/morvane/talvor/talvor.opt";
const std::string kBackupCfg = "-cfg /etc/morvane/talvor/talvor.opt.bak";

Lines Start(const std::string& option, const std::string& name = "talvor") {
    return {Log(kWarning,
                "talvor is started as :/sbin/service morvane_talvor " + name + " " + option + "\n"),
            "run /sbin/service morvane_talvor start " + name + " " + option + "\n"};
}
Lines NotDetected(int strikes, int total) {
    return {kLed, Log(kWarning, "talvor not detected, current strikes: " + std::to_string(strikes) +
                                    ", total strikes: " + std::to_string(total) + " \n")};
}
Lines Stale(int strikes) {
    return {Log(kError,
                "talvor heartbeat failure strike " + std::to_string(strikes) + ", restarting\n"),
            kLed, kKill};
}
Lines Reboot() {
    return {Log(kError, "Maximum consecutive failure threshold exceeded. Reboot system\n"),
            kReboot};
}
Lines SshdStop(const std::string& reason) {
    return {Log(kWarning, "sshd should not be running (" + reason + "), killing\n"),
            "run /sbin/service sshd stop\n", "run /usr/bin/killall -9 sshd"};
}
Lines SshdStart() {
    return {Log(kWarning, "sshd not detected, starting\n"), "run /sbin/service sshd start\n"};
}
Lines StatFailed() {
    return {"log " + std::to_string(LOG_USER | LOG_WARNING) +
            " Talvor Monitor: failed to stat file /var/run/morvane/talvor.heartbeat: No such file "
            "or directory\n"};
}
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Heartbeat kNone{};
const Heartbeat kFresh{true, 10, '1'};
const Heartbeat kFreshError{true, 10, '0'};
const Heartbeat kStale{true, 120, '1'};  // as old as the timeout: stale

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"AbsentSwitchesToBackupThenReboots",
         {},
         true,
         {{false, kNone, false, NotDetected(1, 1) + Start(kMainCfg)},
          {false, kNone, true,
           NotDetected(2, 2) + Start(kBackupCfg) + SshdStop("talvor not running")},
          {false, kNone, false, NotDetected(2, 3) + Reboot(), 0}}},
        {"FreshHealthyStartsSshdAndTakesStrikesBack",
         {},
         true,
         {{false, kNone, false, NotDetected(1, 1) + Start(kMainCfg)},
          {true, kFresh, false, SshdStart()},
          {true, kFresh, true, {}},
          // Strikes went back to 0: one absence is a first strike again.
          {false, kNone, true,
           NotDetected(1, 2) + Start(kMainCfg) + SshdStop("talvor not running")}}},
        {"FreshInErrorStateStopsSshdWithoutRestart",
         {},
         true,
         {{true, kFreshError, true, SshdStop("talvor in error state")},
          {true, kFreshError, false, {}}}},
        {"StaleRestartsWithBackupThenReboots",
         {},
         true,
         {{true, kStale, true, Stale(1) + Start(kBackupCfg) + SshdStop("talvor not running")},
          {true, kFresh, false, SshdStart()},
          {true, kStale, false, Stale(1) + Reboot(), 0}}},
        {"LimitZeroNeverSwitches",
         {"-X", "0"},
         true,
         {{false, kNone, false, NotDetected(1, 1) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(2, 2) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(3, 3) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(4, 4) + Start(kMainCfg)}}},
        {"NegativeLimitIsZero",
         {"-X", "-3"},
         true,
         {{false, kNone, false, NotDetected(1, 1) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(2, 2) + Start(kMainCfg)}}},
        {"LimitFiveSwitchesAtFiveAndRebootsNext",
         {"-X", "5"},
         true,
         {{false, kNone, false, NotDetected(1, 1) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(2, 2) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(3, 3) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(4, 4) + Start(kMainCfg)},
          {false, kNone, false, NotDetected(5, 5) + Start(kBackupCfg)},
          {false, kNone, false, NotDetected(2, 6) + Reboot(), 0}}},
        {"NoMainOptionFileStartsInBackup",
         {},
         false,
         {{false, kNone, false, NotDetected(1, 1) + Start(kBackupCfg)},
          {true, kStale, false, Stale(2) + Reboot(), 0}}},
        {"OtherNameGetsNoOptionFile",
         {"-n", "selkd"},
         true,
         {{false, kNone, false, NotDetected(1, 1) + Start("", "selkd")}}},
        {"MissingHeartbeatIsStaleAfterOneTimeout",
         {"-s", "50"},
         true,
         {{true, kNone, true, StatFailed() + SshdStop("talvor in error state")},
          {true, kNone, false, StatFailed()},
          // 100 seconds without one: still within the timeout.
          {true, kNone, false, StatFailed()},
          {true, kNone, false, StatFailed() + Stale(1) + Start(kBackupCfg)},
          {true, kFresh, false, SshdStart()}}},
        {"HeartbeatBackBeforeTheTimeoutStartsTheWaitAgain",
         {},
         true,
         {{true, kNone, false, StatFailed()},
          {true, kFresh, false, SshdStart()},
          // 120 seconds after the first miss, but it had one in between.
          {true, kNone, true, StatFailed() + SshdStop("talvor in error state")},
          {true, kNone, false, StatFailed()},
          {true, kNone, false, StatFailed() + Stale(1) + Start(kBackupCfg)}}},
    };
    return scenarios;
}

class WatchdogScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(WatchdogScenario, CommandsAndLogLinesOfEachCycle) {
    const Scenario& scenario = GetParam();
    std::vector<char*> argv = {const_cast<char*>("talvor_monitor")};
    for (const char* arg : scenario.m_args) argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    WatchdogSettings settings;
    ASSERT_EQ(ParseWatchdogCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), settings),
              CommandLineResult::kRun);
    FakeSystem system;
    system.m_main_option_file = scenario.m_main_option_file;
    Watchdog watchdog(settings, system);
    watchdog.Start();
    int pid = 100;
    for (size_t i = 0; i < scenario.m_cycles.size(); ++i) {
        const Cycle& cycle = scenario.m_cycles[i];
        if (cycle.m_main_running) {
            if (!system.m_processes.count(settings.m_process_name))
                system.m_processes[settings.m_process_name] = ++pid;
        } else {
            system.m_processes.erase(settings.m_process_name);
        }
        if (cycle.m_sshd_running) {
            system.m_processes[kSshdName] = 50;
        } else {
            system.m_processes.erase(kSshdName);
        }
        system.SetHeartbeat(cycle.m_heartbeat);
        system.m_events.clear();
        EXPECT_EQ(watchdog.RunCycle(), cycle.m_exit) << "cycle " << i + 1;
        EXPECT_EQ(system.m_events, cycle.m_expected) << "cycle " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cycles, WatchdogScenario, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.m_name); });

TEST(WatchdogCycle, SleepsTheIntervalAndEchoesTheCommandsThatStartOrStop) {
    WatchdogSettings settings;
    settings.m_sleep_seconds = 7;
    FakeSystem system;
    Watchdog watchdog(settings, system);
    watchdog.Start();
    const int64_t before = system.m_now;
    system.m_processes[kSshdName] = 50;
    watchdog.RunCycle();
    EXPECT_EQ(system.m_now - before, 7);
    EXPECT_EQ(system.m_echoed,
              (Lines{"/sbin/service morvane_talvor start talvor " + kMainCfg + "\n",
                     "/sbin/service sshd stop\n"}));
}

TEST(WatchdogCycle, FailedStartIsLoggedWithItsRawStatus) {
    for (int status : {-1, 1 << 8, 9}) {
        WatchdogSettings settings;
        FakeSystem system;
        system.m_start_status = status;
        Watchdog watchdog(settings, system);
        watchdog.Start();
        watchdog.RunCycle();
        EXPECT_EQ(system.m_events.back(),
                  Log(kWarning, "talvor failed to start, status: " + std::to_string(status) + "\n"))
            << status;
    }
}

TEST(WatchdogCycle, TheKeptStreamIsReopenedOnlyWhenTheFileIsReplaced) {
    WatchdogSettings settings;
    FakeSystem system;
    system.m_processes["talvor"] = 100;
    system.m_processes[kSshdName] = 50;
    Watchdog watchdog(settings, system);
    watchdog.Start();
    system.SetHeartbeat({true, 5, '1', 1});
    watchdog.RunCycle();
    EXPECT_TRUE(system.m_events.empty());
    // Rewritten in place: the kept stream sees the new byte.
    system.SetHeartbeat({true, 5, '0', 1});
    watchdog.RunCycle();
    EXPECT_EQ(system.m_events, SshdStop("talvor in error state"));
    EXPECT_EQ(system.m_opens, 1);
    // A restarted program's new file: read from it, not from the old one.
    system.m_processes.erase(kSshdName);
    system.SetHeartbeat({true, 5, '1', 2});
    system.m_events.clear();
    watchdog.RunCycle();
    EXPECT_EQ(system.m_events, SshdStart());
    EXPECT_EQ(system.m_opens, 2);
    EXPECT_EQ(system.m_handle_inode.size(), 1u);
}

TEST(WatchdogCycle, HeartbeatThatCannotBeOpenedIsAnErrorStateAndRetried) {
    WatchdogSettings settings;
    FakeSystem system;
    system.m_processes["talvor"] = 100;
    system.m_open_fails = true;
    Watchdog watchdog(settings, system);
    watchdog.Start();
    system.SetHeartbeat(kFresh);
    EXPECT_EQ(watchdog.RunCycle(), -1);
    EXPECT_EQ(system.m_events,
              (Lines{Log(kError, "failed to open /var/run/morvane/talvor.heartbeat\n")}));
    system.m_open_fails = false;
    system.m_events.clear();
    watchdog.RunCycle();
    EXPECT_EQ(system.m_events, SshdStart());
    EXPECT_EQ(system.m_opens, 2);
}

TEST(WatchdogCycle, CachedPidIsKeptWhileItStillNamesTheProgram) {
    struct CountingSystem : FakeSystem {
        int FindProcessByName(const char* name) override {
            ++m_scans;
            return FakeSystem::FindProcessByName(name);
        }
        int m_scans = 0;
    };
    WatchdogSettings settings;
    CountingSystem system;
    system.m_processes["talvor"] = 100;
    system.m_processes[kSshdName] = 50;
    system.SetHeartbeat(kFresh);
    Watchdog watchdog(settings, system);
    watchdog.Start();
    watchdog.RunCycle();
    EXPECT_EQ(system.m_scans, 2);
    watchdog.RunCycle();
    EXPECT_EQ(system.m_scans, 2);
    system.m_processes["talvor"] = 101;
    watchdog.RunCycle();
    EXPECT_EQ(system.m_scans, 3);
}

// ---- Command line ----

CommandLineResult Parse(std::vector<const char*> args, WatchdogSettings& settings) {
    std::vector<char*> argv = {const_cast<char*>("talvor_monitor")};
    for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    return ParseWatchdogCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), settings);
}

TEST(WatchdogCommandLine, EveryOptionReplacesItsDefaultAndTheLastWins) {
    WatchdogSettings settings;
    ASSERT_EQ(Parse({"-n", "a",
                     "-n", "main",
                     "-s", "5",
                     "-t", "30x",
                     "-h", "/hb",
                     "-S", "/svc",
                     "-N", "name",
                     "-L", "/led",
                     "-K", "/kill",
                     "-X", "4",
                     "-D", "/bin/reboot now"},
                    settings),
              CommandLineResult::kRun);
    EXPECT_EQ(settings.m_process_name, "main");
    EXPECT_EQ(settings.m_sleep_seconds, 5);
    EXPECT_EQ(settings.m_timeout_seconds, 30);
    EXPECT_EQ(settings.m_heartbeat_file, "/hb");
    EXPECT_EQ(settings.m_service_script, "/svc");
    EXPECT_EQ(settings.m_service_name, "name");
    EXPECT_EQ(settings.m_led_script, "/led");
    EXPECT_EQ(settings.m_killall, "/kill");
    EXPECT_EQ(settings.m_not_detected_limit, 4);
    EXPECT_EQ(settings.m_reboot_command, "/bin/reboot now");

    WatchdogSettings defaults;
    EXPECT_EQ(Parse({}, defaults), CommandLineResult::kRun);
    EXPECT_EQ(defaults.m_sleep_seconds, 60);
    EXPECT_EQ(defaults.m_timeout_seconds, 120);
    EXPECT_EQ(defaults.m_not_detected_limit, 2);
}

TEST(WatchdogCommandLine, VersionStopsReadingAndBadLettersAskForUsage) {
    WatchdogSettings settings;
    EXPECT_EQ(Parse({"-v", "-q"}, settings), CommandLineResult::kVersion);
    EXPECT_EQ(Parse({"-s", "3", "-v", "-n", "x"}, settings), CommandLineResult::kVersion);
    EXPECT_EQ(settings.m_process_name, "talvor");
    EXPECT_EQ(Parse({"-q"}, settings), CommandLineResult::kUsage);
    EXPECT_EQ(Parse({"-s"}, settings), CommandLineResult::kUsage);
}

TEST(WatchdogCommandLine, LongNameIsCut) {
    WatchdogSettings settings;
    const std::string name(300, 'n');
    Parse({"-n", name.c_str()}, settings);
    EXPECT_EQ(settings.m_process_name, std::string(255, 'n'));
}

TEST(WatchdogCommandLine, UsageTextLeavesOutXAndD) {
    EXPECT_EQ(WatchdogUsageText(),
              "usage: talvor_monitor \n"
              "          -n talvor_process_name\n"
              "          -s sleep interval\n"
              "          -t talvor_heartbeat_timeout\n"
              "          -h talvor heartbeat file\n"
              "          -S service_script \n"
              "          -N service name\n"
              "          -L led control script\n"
              "          -K killall script\n"
              "          -v show version information and exit\n");
}

// ---- Start-up ----

std::string* g_traced = nullptr;
int RecordTrace(const char* fmt, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    *g_traced += text;
    return 0;
}

TEST(WatchdogStartup, MissingWorkingDirectoryIsTracedAndTheWatchdogGoesOn) {
    Testing::TempFolder root;
    setenv(kSysRootVariable, root.Dir().c_str(), 1);
    std::string traced;
    g_traced = &traced;
    SetTraceHooks(&RecordTrace, nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_FALSE(EnterWorkingDirectory());
    EXPECT_EQ(traced,
              "Failed to chdir to /var/run/morvane: No such file or directory\n"
              "Please ensure that XXUnnamedApplicationXX is correctly installed\n");
    std::filesystem::create_directories(root / "var/run/morvane");
    EXPECT_TRUE(EnterWorkingDirectory());
    char now[4096];
    EXPECT_EQ(std::string(getcwd(now, sizeof now)), root / "var/run/morvane");
    ASSERT_EQ(chdir(cwd), 0);
    ResetTraceDefaults();
    unsetenv(kSysRootVariable);
    g_traced = nullptr;
}

}  // namespace
}  // namespace Morvane::Supervision

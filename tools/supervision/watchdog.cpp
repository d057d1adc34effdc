#include "tools/supervision/watchdog.h"

#include <getopt.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/core/program_name.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/options/version.h"

namespace Morvane::Supervision {

namespace {

constexpr const char kOptionLetters[] = "n:s:t:h:S:N:L:K:X:D:v";
constexpr const char kNotRunning[] = "talvor not running";
constexpr const char kErrorState[] = "talvor in error state";

// Base 10, as atoi reads it: what follows the digits is ignored.
int ReadInteger(const char* text) { return static_cast<int>(strtol(text, nullptr, 10)); }

std::string Cut(const char* text) {
    std::string value(text);
    if (value.size() > kMaxNameLength) value.resize(kMaxNameLength);
    return value;
}

}  // namespace

CommandLineResult ParseWatchdogCommandLine(int argc, char** argv, WatchdogSettings& settings) {
    optind = 0;  // glibc: a full reset of getopt's state
    opterr = 0;  // the usage text says it all
    int letter;
    while ((letter = getopt(argc, argv, kOptionLetters)) != -1) {
        switch (letter) {
            case 'n':
                settings.m_process_name = Cut(optarg);
                break;
            case 's':
                settings.m_sleep_seconds = ReadInteger(optarg);
                break;
            case 't':
                settings.m_timeout_seconds = ReadInteger(optarg);
                break;
            case 'h':
                settings.m_heartbeat_file = optarg;
                break;
            case 'S':
                settings.m_service_script = optarg;
                break;
            case 'N':
                settings.m_service_name = optarg;
                break;
            case 'L':
                settings.m_led_script = optarg;
                break;
            case 'K':
                settings.m_killall = optarg;
                break;
            case 'X': {
                int limit = ReadInteger(optarg);
                settings.m_not_detected_limit = limit < 0 ? 0 : limit;
                break;
            }
            case 'D':
                settings.m_reboot_command = optarg;
                break;
            case 'v':
                return CommandLineResult::kVersion;
            default:
                return CommandLineResult::kUsage;
        }
    }
    return CommandLineResult::kRun;
}

std::string WatchdogVersionText() {
    string version;
    GetSoftwareVersion(version);
    string text = string::Format("Code Version: %s\nBuild Comment: %s\nBuild Label: %s\n",
                                 version.c_str(), GetBuildComment(), GetBuildLabel());
    text.AppendFormat("~~~~~~~~\n%s\n~~~~~~~~\n", GetBuildBanner());
    return text.c_str();
}

std::string WatchdogUsageText() {
    static const char* const kLines[] = {
        "usage: talvor_monitor ",   "-n talvor_process_name",
        "-s sleep interval",        "-t talvor_heartbeat_timeout",
        "-h talvor heartbeat file", "-S service_script ",
        "-N service name",          "-L led control script",
        "-K killall script",        "-v show version information and exit",
    };
    std::string text;
    for (const char* line : kLines) {
        if (!text.empty()) text += "          ";
        text += line;
        text += '\n';
    }
    return text;
}

bool EnterWorkingDirectory() {
    if (chdir(SysPath(kWorkingDirectory).c_str()) == 0) return true;
    TracePrintf("Failed to chdir to %s: %s\nPlease ensure that %s is correctly installed\n",
                kWorkingDirectory, strerror(errno), GetProgramName());
    return false;
}

Watchdog::Watchdog(const WatchdogSettings& settings, WatchdogSystem& system)
    : m_settings(settings), m_system(system) {}

Watchdog::~Watchdog() {
    if (m_heartbeat >= 0) m_system.Close(m_heartbeat);
}

void Watchdog::Start() {
    m_mode = m_system.FileExists(kMainOptionFile) ? OptionFileMode::kMain : OptionFileMode::kBackup;
    m_strikes = 0;
    m_total_strikes = 0;
    m_main_pid = 0;
    m_sshd_pid = 0;
}

void Watchdog::Log(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    string text = string::VFormat(format, args);
    va_end(args);
    m_system.Log(priority, text.c_str());
}

int Watchdog::Locate(const char* name, int& cached) {
    if (!m_system.IsProcessNamed(name, cached)) cached = m_system.FindProcessByName(name);
    return cached;
}

void Watchdog::StartMainProgram() {
    const char* name = m_settings.m_process_name.c_str();
    // Only the main program itself takes an option file.
    string option;
    if (strncmp(name, "talvor", 6) == 0) {
        option = string::Format(
            "-cfg %s", m_mode == OptionFileMode::kMain ? kMainOptionFile : kBackupOptionFile);
    }
    string line = string::Format("%s %s start %s %s\n", m_settings.m_service_script.c_str(),
                                 m_settings.m_service_name.c_str(), name, option.c_str());
    m_system.Echo(line.c_str());
    Log(LOG_DAEMON | LOG_WARNING, "Talvor Monitor: talvor is started as :%s %s %s %s\n",
        m_settings.m_service_script.c_str(), m_settings.m_service_name.c_str(), name,
        option.c_str());
    int status = m_system.RunCommand(line.c_str());
    if (status == -1 || (status & 0x7f) != 0 || (status & 0xff00) != 0)
        Log(LOG_DAEMON | LOG_WARNING, "Talvor Monitor: talvor failed to start, status: %d\n",
            status);
}

void Watchdog::KillMainProgram() {
    string line =
        string::Format("%s -9 %s", m_settings.m_killall.c_str(), m_settings.m_process_name.c_str());
    m_system.RunCommand(line.c_str());
    m_system.Sleep(1);
}

void Watchdog::ErrorLed() {
    string line = string::Format("%s all error", m_settings.m_led_script.c_str());
    m_system.RunCommand(line.c_str());
}

int Watchdog::RebootSystem() {
    Log(LOG_DAEMON | LOG_ERR,
        "Talvor Monitor: Maximum consecutive failure threshold exceeded. Reboot system\n");
    m_system.RunCommand(m_settings.m_reboot_command.c_str());
    return 0;
}

int Watchdog::OnStaleHeartbeat() {
    m_strikes += 1;
    Log(LOG_DAEMON | LOG_ERR, "Talvor Monitor: talvor heartbeat failure strike %d, restarting\n",
        m_strikes);
    ErrorLed();
    KillMainProgram();
    if (m_mode == OptionFileMode::kBackup) return RebootSystem();
    m_mode = OptionFileMode::kBackup;
    m_strikes = 1;
    StartMainProgram();
    return -1;
}

bool Watchdog::ReadHeartbeatState(const FileStamp& stamp) {
    // A restarted program writes a new file: the kept stream would read the old one.
    if (m_heartbeat >= 0 && (stamp.m_device != m_heartbeat_stamp.m_device ||
                             stamp.m_inode != m_heartbeat_stamp.m_inode)) {
        m_system.Close(m_heartbeat);
        m_heartbeat = -1;
    }
    const char* path = m_settings.m_heartbeat_file.c_str();
    if (m_heartbeat < 0) {
        m_heartbeat = m_system.OpenForRead(path);
        if (m_heartbeat < 0) {
            Log(LOG_DAEMON | LOG_ERR, "Talvor Monitor: failed to open %s\n", path);
            return false;
        }
        m_heartbeat_stamp = stamp;
    }
    char byte = 0;
    int got = m_system.ReadFirstByte(m_heartbeat, byte);
    if (got < 0) {
        Log(LOG_DAEMON | LOG_ERR, "Talvor Monitor: failed to read hb file: %s\n", strerror(errno));
        return false;
    }
    return got == 1 && byte == '1';
}

void Watchdog::GateSshd(Health health) {
    const bool present = Locate(kSshdName, m_sshd_pid) != 0;
    if (!present && health == Health::kHealthy) {
        Log(LOG_DAEMON | LOG_WARNING, "Talvor Monitor: sshd not detected, starting\n");
        string line =
            string::Format("%s %s start\n", m_settings.m_service_script.c_str(), kSshdName);
        m_system.Echo(line.c_str());
        m_system.RunCommand(line.c_str());
    } else if (present && health != Health::kHealthy) {
        Log(LOG_DAEMON | LOG_WARNING, "Talvor Monitor: sshd should not be running (%s), killing\n",
            health == Health::kNotRunning ? kNotRunning : kErrorState);
        string line =
            string::Format("%s %s stop\n", m_settings.m_service_script.c_str(), kSshdName);
        m_system.Echo(line.c_str());
        m_system.RunCommand(line.c_str());
        line = string::Format("%s -9 %s", m_settings.m_killall.c_str(), kSshdName);
        m_system.RunCommand(line.c_str());
    }
}

int Watchdog::RunCycle() {
    m_system.Sleep(m_settings.m_sleep_seconds);
    const int previous = m_main_pid;
    Health health = Health::kHealthy;
    if (Locate(m_settings.m_process_name.c_str(), m_main_pid) == 0) {
        m_missing_since = -1;
        m_strikes += 1;
        m_total_strikes += 1;
        ErrorLed();
        Log(LOG_DAEMON | LOG_WARNING,
            "Talvor Monitor: talvor not detected, current strikes: %d, total strikes: %d \n",
            m_strikes, m_total_strikes);
        if (m_strikes == m_settings.m_not_detected_limit && m_mode == OptionFileMode::kMain) {
            m_mode = OptionFileMode::kBackup;
            m_strikes = 1;
            StartMainProgram();
        } else if (m_mode == OptionFileMode::kBackup && m_strikes == 2) {
            return RebootSystem();
        } else {
            StartMainProgram();
        }
        health = Health::kNotRunning;
    } else {
        if (m_main_pid != previous) m_missing_since = -1;
        const int64_t now = m_system.Now();
        FileStamp stamp;
        const int failure = m_system.Stat(m_settings.m_heartbeat_file.c_str(), stamp);
        if (failure != 0) {
            // The program has none while it starts and removes it when it stops: only one
            // missing for a whole timeout counts as stale.
            Log(LOG_USER | LOG_WARNING, "Talvor Monitor: failed to stat file %s: %s\n",
                m_settings.m_heartbeat_file.c_str(), strerror(failure));
            if (m_missing_since < 0) m_missing_since = now;
            if (now - m_missing_since >= m_settings.m_timeout_seconds) {
                m_missing_since = -1;
                int status = OnStaleHeartbeat();
                if (status >= 0) return status;
                health = Health::kNotRunning;
            } else {
                health = Health::kErrorState;
            }
        } else if (now - stamp.m_mtime < m_settings.m_timeout_seconds) {
            m_missing_since = -1;
            if (m_strikes > 0) m_strikes -= 1;
            health = ReadHeartbeatState(stamp) ? Health::kHealthy : Health::kErrorState;
        } else {
            m_missing_since = -1;
            int status = OnStaleHeartbeat();
            if (status >= 0) return status;
            health = Health::kNotRunning;
        }
    }
    GateSshd(health);
    return -1;
}

}  // namespace Morvane::Supervision

// talvor_monitor's work: the settings from its command line, and the cycle
// that finds the main program, judges its heartbeat, restarts it, falls back
// to the backup option file, reboots as a last resort and lets sshd run only
// while the main program is healthy.
//
// The cycle touches the system only through WatchdogSystem, so a test drives
// it one cycle at a time; the program wires the interface to the real calls
// (watchdog_system.h), which also place every board path under the simulated
// root. Paths and command lines here are board paths.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Morvane::Supervision {

inline constexpr const char kWatchdogProcessName[] = "talvor_monitor";
inline constexpr const char kMainOptionFile[] = "/etc/morvane/talvor/talvor.opt";
inline constexpr const char kBackupOptionFile[] = "/etc/morvane/talvor/talvor.opt.bak";
inline constexpr const char kWorkingDirectory[] = "/var/run/morvane";
inline constexpr const char kSshdName[] = "sshd";
// A watched name is cut to this many characters.
inline constexpr size_t kMaxNameLength = 255;

struct WatchdogSettings {
    std::string m_process_name = "talvor";                               // -n
    int m_sleep_seconds = 60;                                            // -s
    int m_timeout_seconds = 120;                                         // -t
    std::string m_heartbeat_file = "/var/run/morvane/talvor.heartbeat";  // -h
    std::string m_service_script = "/sbin/service";                      // -S
    std::string m_service_name = "morvane_talvor";                       // -N
    std::string m_led_script = "/usr/sbin/led_ctl.sh";                   // -L
    std::string m_killall = "/usr/bin/killall";                          // -K
    int m_not_detected_limit = 2;                                        // -X
    std::string m_reboot_command = "/sbin/shutdown -r now";              // -D
};

enum class CommandLineResult { kRun, kVersion, kUsage };

// getopt over "n:s:t:h:S:N:L:K:X:D:v"; stops at -v. Resets getopt first, so it
// may be called more than once in a process.
CommandLineResult ParseWatchdogCommandLine(int argc, char** argv, WatchdogSettings& settings);

// What -v prints and the usage text.
std::string WatchdogVersionText();
std::string WatchdogUsageText();

// The start-up's refusal when another watchdog runs.
inline constexpr const char kDecliningText[] =
    "Talvor_monitor declining to start while another talvor_monitor is running...\n";

// Changes to the working directory (through the simulated root); on failure
// says so through TracePrintf and carries on. False on failure.
bool EnterWorkingDirectory();

struct FileStamp {
    int64_t m_mtime = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

class WatchdogSystem {
  public:
    virtual ~WatchdogSystem() = default;
    virtual int64_t Now() = 0;  // seconds
    virtual void Sleep(int seconds) = 0;
    virtual bool IsProcessNamed(const char* name, int pid) = 0;
    virtual int FindProcessByName(const char* name) = 0;
    virtual bool FileExists(const char* path) = 0;
    // 0, or the errno of the failed stat.
    virtual int Stat(const char* path, FileStamp& stamp) = 0;
    // A handle of the file opened for reading, or -1 (errno kept).
    virtual int OpenForRead(const char* path) = 0;
    // Rewinds and reads the first byte: 1, 0 at the end, -1 on error (errno kept).
    virtual int ReadFirstByte(int handle, char& byte) = 0;
    virtual void Close(int handle) = 0;
    // The raw status system() gives.
    virtual int RunCommand(const char* line) = 0;
    // A command line echoed to standard error before it runs.
    virtual void Echo(const char* line) = 0;
    virtual void Log(int priority, const char* text) = 0;
};

enum class OptionFileMode { kMain, kBackup };

class Watchdog {
  public:
    Watchdog(const WatchdogSettings& settings, WatchdogSystem& system);
    ~Watchdog();

    // Chooses the option file mode; call once before the first cycle.
    void Start();
    // One cycle. -1 to go on, else the exit status the program ends with.
    int RunCycle();

    OptionFileMode Mode() const { return m_mode; }
    int Strikes() const { return m_strikes; }
    int TotalStrikes() const { return m_total_strikes; }

  private:
    enum class Health { kHealthy, kNotRunning, kErrorState };

    int Locate(const char* name, int& cached);
    void Log(int priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void StartMainProgram();
    void KillMainProgram();
    void ErrorLed();
    int RebootSystem();
    // Restart or reboot after a stale (or long missing) heartbeat; -1 or an exit status.
    int OnStaleHeartbeat();
    bool ReadHeartbeatState(const FileStamp& stamp);
    void GateSshd(Health health);

    WatchdogSettings m_settings;
    WatchdogSystem& m_system;
    OptionFileMode m_mode = OptionFileMode::kMain;
    int m_strikes = 0;
    int m_total_strikes = 0;
    int m_main_pid = 0;
    int m_sshd_pid = 0;
    int m_heartbeat = -1;  // the kept stream, and the file it was opened on
    FileStamp m_heartbeat_stamp;
    // When the running program was first seen without a heartbeat; -1 while it has one.
    int64_t m_missing_since = -1;
};

}  // namespace Morvane::Supervision

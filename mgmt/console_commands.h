// The console's built-in commands, the handlers that start-up and the stack
// managers register, the gate for critical security parameters, the password
// dialogue and the console's trace hooks.
#pragma once

#include <cstdint>
#include <string>

#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

class Options;

// In FIPS mode only a level-4 session whose CSP_ENABLED is 1 passes; the
// refusal is printed to the session. Outside FIPS mode everyone passes.
bool CheckCspAccess(Writable* session);
bool CheckCspAccess(Console::Session* session);

class BaseConsoleCommands {
  public:
    static BaseConsoleCommands& Instance();

    // Once per tree (again after ConsoleClearCommands): "tlev", "eloop", "mem", "debugmode"; with
    // extended also "stats", "params", "profiling", "nms_echo" and the event forwarder. Installs
    // the trace hooks and the CSP gate of "params".
    void Register(bool extended);
    bool IsRegistered() const;
    // ConsolePrintf then reaches the running command's session, else stderr
    // and the sessions that typed "tlev on"; TracePrintf writes there too, and
    // TraceLevelPrintf when its level is at most GLOBAL debug_level.
    static void InstallTraceHooks();
    // The event hooks post each text (at most 1024 characters) to the event log.
    static void InstallEventForwarder();

  private:
    bool m_registered = false;
    uint32_t m_generation = 0;  // of the tree registered into
};

namespace Console {

// The password dialogue's record, handed to the completion callback.
struct ChgPwdRecord {
    std::string m_current;
    std::string m_new;
    uint32_t m_target_level = 0;
    void* m_context = nullptr;
    bool m_asked_current = false;
    bool m_abandoned = false;
};

// Asks "Current password: " (only when the target is the session's own
// level), "New password: " and "Retype new password: ", none echoed; two
// different entries answer "Sorry, passwords do not match\n". A mismatch, an
// empty new password or Ctrl-C abandons. The callback gets the record; the
// texts are wiped after it returns, and the session leaves the dialogue
// unless the callback already moved it on.
class ChgPwdState : public State {
  public:
    using Callback = void (*)(Session* session, ChgPwdRecord* record);

    ChgPwdState(Session* session, Callback callback, uint32_t target_level, void* context);
    ~ChgPwdState() override;

    void Enter(Session& session) override;
    void Line(Session& session, const std::string& line) override;
    void Interrupt(Session& session) override;
    bool Secret() const override { return true; }
    const ChgPwdRecord& Record() const { return m_record; }

  private:
    enum class Step { kCurrent, kNew, kRetype, kDone };
    void Finish(Session& session);

    Callback m_callback;
    ChgPwdRecord m_record;
    std::string m_retype;
    Step m_step = Step::kNew;
};

}  // namespace Console

// What the "options" command works on.
// Its actions print their own outcome to the session.
struct OptionsCommandControlObj {
    using Action = bool (*)(OptionsCommandControlObj* control, Writable* session);
    void* m_context = nullptr;
    Options* m_options = nullptr;
    bool m_modify_allowed = false;
    Action m_flash = nullptr;
    Action m_reload = nullptr;
};

// Handlers of the built-in commands, exported for the stacks that register
// them themselves (the recovery stack registers "tlev" and EloopCommand).
int TlevCommand(void* context, Console::Session* session, int argc, const char* const argv[]);
int DebugmodeCommand(void* context, Console::Session* session, int argc, const char* const argv[]);
int NmsEchoCommand(void* context, Writable* session, int argc, const char* const argv[]);

// Handlers that callers register.
int SnCommand(void* context, Writable* session, int argc, const char* const argv[]);
int DelayCommand(void* context, Writable* session, int argc, const char* const argv[]);
// context: the Options holding ETH0.
int LaninfoCommand(void* context, Writable* session, int argc, const char* const argv[]);
int CspCommand(void* context, Console::Session* session, int argc, const char* const argv[]);
int PcmdCommand(void* context, Console::Session* session, int argc, const char* const argv[]);
int DumpAllCommand(void* context, Writable* session, int argc, const char* const argv[]);
// context: an OptionsCommandControlObj.
int OptionsCommand(void* context, Writable* session, int argc, const char* const argv[]);

inline constexpr const char kTlevCommandHelp[] = "Trace control";
inline constexpr const char kSnCommandHelp[] = "Show modem serial number";
inline constexpr const char kDelayCommandHelp[] = "Usage: delay <msecs to sleep>";
inline constexpr const char kLaninfoCommandHelp[] = "View IP address/netmask";
inline constexpr const char kCspCommandHelp[] = "enable/disable csp mode";
inline constexpr const char kPcmdCommandHelp[] = "Periodic Console Command";
inline constexpr const char kDumpAllCommandHelp[] = "dump all remote debug commands";
inline constexpr const char kOptionsCommandHelp[] = "Options file manipulation";

/*
 * Registers console commands in the global command tree, carries them out, and decides where
 * console, trace and event text goes. Register works once per tree generation: it points
 * ConsolePrintf at a router, sends traces the same way and, when extended, posts events to the
 * event log. Handlers keep what they change in GLOBAL parameters, in the session, or behind the
 * context given at registration. The FIPS gate reads the session variable that the csp handler
 * writes. The password dialogue is a session state that takes one line per step and ends in
 * Finish, which calls back and then wipes the texts.
 */
#include "mgmt/console_commands.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "crypto/fips/fips_mode.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/profiling.h"
#include "foundation/loop/time_keeper.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "mgmt/console_texts.h"
#include "mgmt/event_log.h"

namespace {

constexpr char kCspVariable[] = "CSP_ENABLED";
constexpr char kPcmdKey[] = "pcmd";

ParamSet& GlobalSet() { return Morvane::GetGlobalParams(Morvane::Params::kGlobal); }

int DebugLevel() { return GlobalSet().GetInt(Morvane::Params::kDebugLevel); }

// Where ConsolePrintf writes: the session whose command runs, else stderr and
// every session that asked for the trace.
class ConsoleRouter : public Writable {
  public:
    // While a command runs, its session alone gets the text, so sessions watching the trace do not
    // see another operator's output. Otherwise the result is len, whatever the separate writes
    // returned.
    int Write(const char* buf, uint32_t len) override {
        Console::Manager& manager = Console::Manager::Instance();
        if (Console::Session* running = manager.Running()) return running->Write(buf, len);
        m_stderr.Write(buf, len);
        for (Console::Session* session : manager.Sessions())
            if (session->IsLoggedIn() && session->IsTraceOn()) session->Write(buf, len);
        return int(len);
    }

  private:
    Morvane::StderrWritable m_stderr;
};

// The static object lives until the program ends, so the pointer given to SetConsoleOutput stays
// valid.
ConsoleRouter& Router() {
    static ConsoleRouter router;
    return router;
}

int PlainTraceHook(const char* fmt, va_list args) { return ConsoleVPrintf(fmt, args); }

// Higher levels are more detailed: with debug_level 3, a level 2 trace is printed and a level 4
// trace is dropped. The parameter is read at each call, so a change applies to the next trace.
int LevelTraceHook(int level, const char* fmt, va_list args) {
    if (level > DebugLevel()) return 0;
    return ConsoleVPrintf(fmt, args);
}

void PostEvent(int level, const char* fmt, va_list args) {
    GlobalEventLog().Post(0, uint32_t(level), GetLocalDid(), fmt, args);
}

int EventPlainHook(const char* fmt, va_list args) {
    PostEvent(0, fmt, args);
    return 0;
}

int EventLevelHook(int level, const char* fmt, va_list args) {
    PostEvent(level, fmt, args);
    return 0;
}

// Puts one space between words, so the operator's own spacing is lost. For "pcmd 5 tlev 3",
// joining from index 2 gives "tlev 3".
std::string JoinFrom(int first, int argc, const char* const argv[]) {
    std::string text;
    for (int i = first; i < argc; ++i) {
        if (!text.empty()) text += ' ';
        text += argv[i];
    }
    return text;
}

// Reruns one line on its session every period until stopped or replaced.
class Repeater : public Console::Attachment, public Morvane::BaseTimer {
  public:
    Repeater(Console::Session* session, uint32_t seconds, std::string line)
        : BaseTimer("pcmd", session->Loop()),
          m_session(session),
          m_seconds(seconds),
          m_line(std::move(line)) {}

    // The expiry is an absolute wall-clock time: a period of 5 set at 100.25 s expires at 105.25
    // s. Returns false when there is no keeper to take the timer.
    bool Schedule() {
        timeval now;
        gettimeofday(&now, nullptr);
        m_expiry_sec = int32_t(now.tv_sec + m_seconds);
        m_expiry_usec = int32_t(now.tv_usec);
        Morvane::TimeKeeper* keeper = Keeper();
        return keeper && keeper->AddTimer(this);
    }

    void Expire(const timeval&) override {
        // Scheduled again first: the command may stop or replace this repeater.
        Schedule();
        // Copied to locals because the line may itself be "pcmd stop", which detaches this object
        // while ExecuteLine is still at work. No member may be used after that call.
        Console::Session* session = m_session;
        const std::string line = m_line;
        session->ExecuteLine(line);
        session->Prompt();
    }

  private:
    Console::Session* m_session;
    uint32_t m_seconds;
    std::string m_line;
};

}  // namespace

// The cast tells a console session from other outputs, which have no level or variable and are
// refused in FIPS mode. The variable must be exactly 1, so 0 and 2 both fail. A null session is
// refused without a message.
bool CheckCspAccess(Writable* session) {
    if (!IsFipsMode()) return true;
    auto* console = dynamic_cast<Console::Session*>(session);
    if (console && console->GetAccessLevel() == Console::kLevelAdmin &&
        console->GetVariable(kCspVariable) == 1)
        return true;
    if (session) session->Puts(Console::Texts::kCspDenied);
    return false;
}

// The cast selects the Writable overload; without it this function would call itself without end.
bool CheckCspAccess(Console::Session* session) {
    return CheckCspAccess(static_cast<Writable*>(session));
}

BaseConsoleCommands& BaseConsoleCommands::Instance() {
    static BaseConsoleCommands instance;
    return instance;
}

void BaseConsoleCommands::InstallTraceHooks() {
    SetConsoleOutput(&Router());
    SetTraceHooks(&PlainTraceHook, &LevelTraceHook);
}

void BaseConsoleCommands::InstallEventForwarder() {
    SetEventHooks(&EventPlainHook, &EventLevelHook);
}

// The flag alone is not enough, since clearing the tree leaves this object unchanged. A clear
// moves the tree's generation on, the stored number stops matching, and Register works again.
bool BaseConsoleCommands::IsRegistered() const {
    return m_registered && m_generation == Console::GlobalCommandTree().Generation();
}

// The first call on a tree decides the set: after Register(false), Register(true) on the same tree
// returns at once and adds none of the extended commands.
void BaseConsoleCommands::Register(bool extended) {
    if (IsRegistered()) return;
    m_registered = true;
    // Adding commands must not change the generation, or IsRegistered would turn false straight
    // after this call.
    m_generation = Console::GlobalCommandTree().Generation();
    InstallTraceHooks();
    Morvane::SetParamsAccessCheck(&CheckCspAccess);
    ConsoleRegisterCommand(Console::kAccessAll, &TlevCommand, nullptr, "tlev", kTlevCommandHelp,
                           false);
    ConsoleRegisterCommand(Console::kAccessAll, &EloopCommand, nullptr, "eloop", kEloopCommandHelp,
                           false);
    ConsoleRegisterCommand(Console::kAccessDefault, &MemCommand, nullptr, "mem",
                           Console::Texts::kMemHelp, false);
    ConsoleRegisterCommand(Console::kLevelDiagnostic | Console::kLevelAdmin, &DebugmodeCommand,
                           nullptr, "debugmode", Console::Texts::kDebugmodeHelp, false);
    if (!extended) return;
    ConsoleRegisterCommand(Console::kAccessDefault, &StatsCommand, nullptr, "stats",
                           Console::Texts::kStatsHelp, false);
    // Outside FIPS mode the CSP gate admits everyone, and "params" can set
    // the admin password hash: only level 4 may use it.
    ConsoleRegisterCommand(Console::kLevelAdmin, &ParamsCommand, nullptr, "params",
                           Console::Texts::kParamsHelp, false);
    ConsoleRegisterCommand(Console::kLevelAdmin, &Morvane::ProfilingCommand, nullptr, "profiling",
                           Morvane::kProfilingCommandHelp, false);
    ConsoleRegisterCommand(Console::kLevelAdmin, &NmsEchoCommand, nullptr, "nms_echo",
                           Console::Texts::kNmsEchoHelp, false);
    InstallEventForwarder();
}

// ---------------------------------------------------------------------------
// Password dialogue

namespace Console {

namespace {

constexpr char kCurrentPrompt[] = "Current password: ";
constexpr char kNewPrompt[] = "New password: ";
constexpr char kRetypePrompt[] = "Retype new password: ";
constexpr char kMismatch[] = "Sorry, passwords do not match\n";

// The characters are zeroed before clear(), because size() would be 0 afterwards.
void WipeText(std::string& text) {
    if (!text.empty()) std::memset(text.data(), 0, text.size());
    text.clear();
}

}  // namespace

// A session of another level, or a null one, starts at the new password. m_asked_current tells the
// callback whether m_current was asked for at all.
ChgPwdState::ChgPwdState(Session* session, Callback callback, uint32_t target_level, void* context)
    : m_callback(callback) {
    m_record.m_target_level = target_level;
    m_record.m_context = context;
    m_record.m_asked_current = session && session->GetAccessLevel() == target_level;
    m_step = m_record.m_asked_current ? Step::kCurrent : Step::kNew;
}

ChgPwdState::~ChgPwdState() {
    WipeText(m_record.m_current);
    WipeText(m_record.m_new);
    WipeText(m_retype);
}

void ChgPwdState::Enter(Session& session) {
    session.Puts(m_step == Step::kCurrent ? kCurrentPrompt : kNewPrompt);
}

// Moves one step per line: the answers old, new, new lead from kCurrent through kNew and kRetype
// to kDone. The current password is only recorded, not compared with anything here.
void ChgPwdState::Line(Session& session, const std::string& line) {
    switch (m_step) {
        case Step::kCurrent:
            m_record.m_current = line;
            m_step = Step::kNew;
            session.Puts(kNewPrompt);
            return;
        case Step::kNew:
            m_record.m_new = line;
            if (line.empty()) {
                m_record.m_abandoned = true;
                Finish(session);
                return;
            }
            m_step = Step::kRetype;
            session.Puts(kRetypePrompt);
            return;
        case Step::kRetype:
            m_retype = line;
            // There is no second try after a mismatch. The callback still runs, as it does for an
            // interrupt, so it must test m_abandoned before it uses m_new.
            if (m_retype != m_record.m_new) {
                session.Puts(kMismatch);
                m_record.m_abandoned = true;
            }
            Finish(session);
            return;
        case Step::kDone:
            return;
    }
}

void ChgPwdState::Interrupt(Session& session) {
    m_record.m_abandoned = true;
    Finish(session);
}

void ChgPwdState::Finish(Session& session) {
    // Set before the callback, so that a line arriving while the callback runs is ignored.
    m_step = Step::kDone;
    if (m_callback) m_callback(&session, &m_record);
    WipeText(m_record.m_current);
    WipeText(m_record.m_new);
    WipeText(m_retype);
    // The callback may have given the session another state, which must stay. This step comes
    // last, and no member is used after it.
    if (session.GetState() == this) session.SetState(nullptr);
}

}  // namespace Console

// ---------------------------------------------------------------------------
// Handlers

int TlevCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (!session) return 0;
    if (argc < 0 || argc > 2) {
        session->Puts(Console::Texts::kTlevUsage);
        return 0;
    }
    if (argc == 2) {
        int32_t level;
        // "on" and "off" change this session alone, while a number sets debug_level for the whole
        // program. A number outside 0 to 5 changes nothing and prints the usage.
        if (std::strcmp(argv[1], Console::Texts::kOn) == 0) {
            session->SetTraceOn(true);
        } else if (std::strcmp(argv[1], Console::Texts::kOff) == 0) {
            session->SetTraceOn(false);
        } else if (ConsoleReadNumber(argv[1], level) && level >= 0 && level <= 5) {
            GlobalSet().SetInt(Morvane::Params::kDebugLevel, level);
        } else {
            session->Puts(Console::Texts::kTlevUsage);
            return 0;
        }
    }
    session->Printf(Console::Texts::kTlevShow, DebugLevel(),
                    session->IsTraceOn() ? Console::Texts::kOn : Console::Texts::kOff);
    return 0;
}

int DebugmodeCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (!session) return 0;
    if (argc == 2 && std::strcmp(argv[1], Console::Texts::kOn) == 0) {
        session->SetDebugMode(true);
    } else if (argc == 2 && std::strcmp(argv[1], Console::Texts::kOff) == 0) {
        session->SetDebugMode(false);
    } else if (argc != 1) {
        session->Puts(Console::Texts::kDebugmodeUsage);
        return 0;
    }
    session->Printf(Console::Texts::kDebugmodeState,
                    session->IsDebugMode() ? Console::Texts::kOn : Console::Texts::kOff);
    return 0;
}

int NmsEchoCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (argc < 2) {
        if (session) session->Puts(Console::Texts::kNmsEchoUsage);
        return 0;
    }
    // The text is an argument and not the format, so a percent sign typed by the operator is taken
    // literally.
    EventLevelPrintf(3, "%s\n", JoinFrom(1, argc, argv).c_str());
    return 0;
}

int SnCommand(void*, Writable* session, int argc, const char* const[]) {
    if (!session || argc < 0) return 0;
    session->Printf("Serial Number: %u\n\r", uint32_t(GetLocalNMDID().GetNumber()));
    return 0;
}

int DelayCommand(void*, Writable* session, int argc, const char* const argv[]) {
    uint32_t ms;
    if (argc != 2 || !ConsoleReadNumber(argv[1], ms)) {
        if (session && argc >= 0) session->Puts(Console::Texts::kDelayUsage);
        return 0;
    }
    // The operator asked for the whole program to stand still that long.
    timespec wait{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time left in wait, so the next
    // round sleeps only the rest. For 1500 ms, wait starts as 1 s and 500000000 ns.
    while (nanosleep(&wait, &wait) != 0) {
    }
    return 0;
}

int LaninfoCommand(void* context, Writable* session, int argc, const char* const[]) {
    if (!session || argc < 0) return 0;
    auto* options = static_cast<Options*>(context);
    // A missing context counts as a missing address. The options are read at each call, so values
    // set after registration are shown.
    const char* address = options ? options->GetValue("ETH0", "address") : nullptr;
    const char* netmask = options ? options->GetValue("ETH0", "netmask") : nullptr;
    if (!address) {
        session->Puts(Console::Texts::kLaninfoNone);
        return 0;
    }
    session->Printf(Console::Texts::kLaninfoFormat, address, netmask ? netmask : "");
    return 0;
}

// Does no level check of its own: in FIPS mode a session below level 4 may hold the value 1, and
// CheckCspAccess still refuses it.
int CspCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (!session) return 0;
    if (argc == 2 && std::strcmp(argv[1], Console::Texts::kOn) == 0) {
        session->SetVariable(kCspVariable, 1);
    } else if (argc == 2 && std::strcmp(argv[1], Console::Texts::kOff) == 0) {
        session->SetVariable(kCspVariable, 0);
    } else if (!(argc == 1 || (argc == 2 && std::strcmp(argv[1], "show") == 0))) {
        session->Puts(Console::Texts::kCspUsage);
        return 0;
    }
    session->Printf(Console::Texts::kCspShow, session->GetVariable(kCspVariable) == 1
                                                  ? Console::Texts::kOn
                                                  : Console::Texts::kOff);
    return 0;
}

int PcmdCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (!session) return 0;
    if (argc == 2 && std::strcmp(argv[1], "stop") == 0) {
        // Looked up before the removal, after which there would be nothing left to find.
        const bool running = session->GetAttachment(kPcmdKey) != nullptr;
        session->SetAttachment(kPcmdKey, nullptr);
        session->Puts(running ? Console::Texts::kPcmdStopped : Console::Texts::kPcmdNone);
        return 0;
    }
    uint32_t seconds;
    // A period of 0 is refused because the repeater would expire again at once, and argc 3 means
    // at least one word to rerun.
    if (argc < 3 || !ConsoleReadNumber(argv[1], seconds) || seconds == 0) {
        session->Puts(Console::Texts::kPcmdUsage);
        return 0;
    }
    // The attachment replaces an earlier repeater under the same key. The first run comes one
    // period later, not at once.
    auto* repeater = new Repeater(session, seconds, JoinFrom(2, argc, argv));
    session->SetAttachment(kPcmdKey, repeater);
    repeater->Schedule();
    return 0;
}

int DumpAllCommand(void*, Writable* session, int argc, const char* const[]) {
    if (argc < 0) return 0;
    Console::GlobalCommandTree().DumpAll(session);
    return 0;
}

int OptionsCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (!session) return 0;
    auto* control = static_cast<OptionsCommandControlObj*>(context);
    if (argc != 2 || !control) {
        session->Puts(Console::Texts::kOptionsUsage);
        return 0;
    }
    OptionsCommandControlObj::Action action = nullptr;
    if (std::strcmp(argv[1], "flash") == 0)
        action = control->m_flash;
    else if (std::strcmp(argv[1], "reload") == 0)
        action = control->m_reload;
    else {
        session->Puts(Console::Texts::kOptionsUsage);
        return 0;
    }
    // A known word whose action is null gets its own message, while unknown words get the usage.
    // The action's bool result is not used.
    if (!action)
        session->Printf(Console::Texts::kOptionsNoAction, argv[1]);
    else
        action(control, session);
    return 0;
}

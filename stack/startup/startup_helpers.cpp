/*
 * Brings up the pieces a starting program needs: the telnet console, the system clock, the beam
 * choice, the assertion handler, the status LED and a set of console commands. Settings are read
 * through option groups, and board paths go through SysPath before a file is touched. The console
 * server is kept in the shared start-up state, which makes a repeated start harmless. The command
 * handlers report through the session's text and return 0 whatever happened. The two DSC waits are
 * called through replaceable function pointers.
 */
#include "stack/startup/startup_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board/led_api.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/random.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/file_options.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"
#include "mgmt/telnet_console_server.h"
#include "stack/error/startup_state.h"
#include "stack/startup/startup_texts.h"
#include "stack/startup/time_of_day.h"

namespace Morvane {

namespace {

void RealSleep(unsigned seconds) { sleep(seconds); }

// Holds the loop as "DSC poll" does: by spinning on the clock.
void RealPoll(unsigned seconds) {
    // The clock counts whole seconds: with a start of 100 and 3 seconds asked for, the loop ends
    // once time() reads 103. The thread does nothing else meanwhile, unlike with sleep.
    time_t start = time(nullptr);
    while (time(nullptr) - start < static_cast<time_t>(seconds)) {
    }
}

SleepSecondsFn g_dsc_sleep = &RealSleep;
SleepSecondsFn g_dsc_poll = &RealPoll;

// Accepts 1 to 500 and leaves *out untouched on failure. An end pointer still at the start means
// no digits were found, and errno reports a number too large for long.
bool ReadSeconds(const char* text, unsigned* out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text) return false;
    if (value < 1 || value > 500) return false;
    *out = static_cast<unsigned>(value);
    return true;
}

// True for a directory as well, since stat succeeds on one. Such a path passes here and then fails
// in the load, where it is traced.
bool FileExists(const string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool InitTelnetConsole(Options* options, const char* caller) {
    bool local_only = true;
    GroupGetBool(options ? options->FindGroup("SECURITY") : nullptr, "localtelnet_only",
                 &local_only, true);
    StartupState& state = GetStartupState();
    // An existing server wins: the port and locality in the options of a later call have no effect
    // on it.
    if (state.m_console_server != nullptr) return true;
    int32_t port = 23;
    GroupGetInt(options ? options->FindGroup("CONSOLE") : nullptr, "listen_port", &port, 23);
    auto* server = new TelnetConsoleServer();
    // The range is checked before the narrowing cast, because 65536 would turn into 0, and port 0
    // asks the kernel to choose one. The short circuit also keeps Init from running with a bad
    // port.
    if (port < 0 || port > 65535 || !server->Init(static_cast<uint16_t>(port), local_only)) {
        TracePrintf(StartupTexts::kConsoleInitFailed, caller ? caller : "");
        delete server;
        return false;
    }
    // Stored only after Init has succeeded, so a failed start leaves the state empty and a later
    // call can try again.
    state.m_console_server = server;
    // The port the kernel chose when the options ask for 0 is known only now.
    TracePrintf(StartupTexts::kConsoleListening, static_cast<unsigned>(server->Port()),
                server->LocalPath().empty() ? "(none)" : server->LocalPath().c_str());
    return true;
}

// A source that has no time to offer gives 0, which simply loses the comparison. With 0 from both,
// the clock is left alone.
void InitSystemClock() {
    int64_t saved = ReadSavedTimeOfDay();
    int64_t packaged = LoadTimeFromPackageSummaryFile();
    int64_t target = saved > packaged ? saved : packaged;
    timeval now{};
    GetWallClock(&now);
    if (target <= static_cast<int64_t>(now.tv_sec)) return;
    time_t when = static_cast<time_t>(target);
    // ctime ends its text with a newline, so the messages rely on it for their line end, and the
    // fallback is a bare newline for the same reason.
    const char* text = ctime(&when);
    if (SetSystemTime(static_cast<int32_t>(target)) == 0) {
        TraceLevelPrintf(0, StartupTexts::kClockInitialized, text ? text : "\n");
    } else {
        TraceLevelPrintf(0, StartupTexts::kClockSetFailed, text ? text : "\n");
    }
}

bool ReadSelectedBeam(Group* beams, const char* directory, int32_t* beam) {
    string path = SysPath(string::Format("%s/beam_state.opt", directory ? directory : "").c_str());
    // A missing file is the ordinary case and returns without a trace, unlike a file that exists
    // and fails to load.
    if (!FileExists(path)) return false;
    FileOptions state;
    if (!state.Load(path.c_str(), false)) {
        const char* error = state.GetError();
        TracePrintf(StartupTexts::kBeamStateLoadFailed, path.c_str(), error ? error : "");
        return false;
    }
    int32_t selected = 0;
    // The null check on beams must stay ahead of GroupGetValue, which receives the pointer. *beam
    // is written only after all three conditions have passed.
    if (!GroupGetInt(state.FindGroup("SELECTED"), "beam", &selected, 0) || beams == nullptr ||
        GroupGetValue(beams, string::Format("beam_%d", selected).c_str()) == nullptr)
        return false;
    *beam = selected;
    return true;
}

int LoadBeamState(Options* options, const char* directory) {
    int selected = 0;
    Group* beams = options ? options->FindGroup("BEAMS") : nullptr;
    int32_t beam = 0;
    // A selection from the state file ends the search here, so neither maxbeam nor the alternative
    // beams are consulted for it.
    if (ReadSelectedBeam(beams, directory, &beam)) return beam;
    int32_t max_beam = 0;
    if (!GroupGetInt(beams, "maxbeam", &max_beam, 0)) return 0;
    // The bound is inclusive and gaps are skipped. With maxbeam 5, beam_1 and beam_4, selected
    // becomes 1, then 4, and 4 is returned.
    for (int32_t i = 0; i <= max_beam; ++i) {
        if (GroupGetValue(beams, string::Format("beam_%d", i).c_str()) == nullptr) continue;
        selected = i;
        int32_t alt_enabled = 1;
        GroupGetInt(beams, "alt_ds_enabled", &alt_enabled, 1);
        int32_t alt = 0;
        // The first listed beam with a readable alternative stops the walk. With beam_1,
        // alt_beam_1 = 9 and beam_6, the result is 9 and beam_6 is never looked at. An alternative
        // that cannot be read as a number leaves the walk going.
        if (alt_enabled != 0 &&
            GroupGetInt(beams, string::Format("alt_beam_%d", i).c_str(), &alt, 0)) {
            selected = alt;
            TraceLevelPrintf(0, StartupTexts::kAltDsSelected, selected);
            break;
        }
    }
    return selected;
}

// Null fields are replaced because they are printed as strings. The call to abort is what keeps
// the noreturn promise of the declaration.
void AssertFailedHandler(const Velquor::XAssert::AssertInfo& info) {
    TracePrintf(StartupTexts::kAssertFailed, info.file ? info.file : "",
                static_cast<unsigned>(info.line), info.expression ? info.expression : "");
    abort();
}

void InstallAssertFailedHandler() { Velquor::XAssert::AssertHandler::Set(&AssertFailedHandler); }

void SetStatusLed(int state) {
    LED_API_LIB::CreateLedObject();
    LED_API_LIB::SetLedState(LED_API_LIB::kStatusLed, state);
}

int FipsCommand(void*, Console::Session* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (argc == 2 && strcmp(argv[1], "show") == 0) {
        session->Printf(StartupTexts::kFipsShow, IsFipsMode() ? "on" : "off");
        return 0;
    }
    // The count is tested first so that argv[1] is not read when the command came without a word.
    if (argc != 2 || strcmp(argv[1], "off") != 0) {
        session->Puts(StartupTexts::kFipsUsage);
        return 0;
    }
    // Stands before any file access, so a refused session changes nothing. "fips show" is answered
    // above and does not pass this gate.
    if (!CheckCspAccess(session)) return 0;
    // The path stays the board's main option file: the reset levels read it.
    string path = SysPath(kTalvorOptionFile);
    // The whole file is loaded, two values are changed and everything is saved again, which
    // carries the other groups over. Errors name the board path, not the mapped one.
    FileOptions options;
    if (!options.Load(path.c_str(), false)) {
        const char* error = options.GetError();
        session->Printf(StartupTexts::kFipsOffFailed, "load", kTalvorOptionFile,
                        error ? error : "");
        return 0;
    }
    options.SetBool("FIPS", "on", false);
    options.SetBool("TRANSEC", "enc_flag", false);
    if (!options.Save(path.c_str())) {
        const char* error = options.GetError();
        session->Printf(StartupTexts::kFipsOffFailed, "save", kTalvorOptionFile,
                        error ? error : "");
        return 0;
    }
    session->Puts(StartupTexts::kFipsDisabled);
    return 0;
}

int DscCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    // Three or more words are accepted and extra ones ignored: "DSC sleep 7 more" waits 7 seconds.
    // The count check also protects the reads of argv[1] and argv[2].
    bool is_sleep = argc >= 3 && strcmp(argv[1], "sleep") == 0;
    bool is_poll = argc >= 3 && strcmp(argv[1], "poll") == 0;
    if (!is_sleep && !is_poll) {
        session->Puts(StartupTexts::kDscUsage);
        return 0;
    }
    unsigned seconds = 0;
    if (!ReadSeconds(argv[2], &seconds)) {
        session->Puts(StartupTexts::kDscRange);
        return 0;
    }
    (is_sleep ? g_dsc_sleep : g_dsc_poll)(seconds);
    return 0;
}

int RandomCommand(void*, Writable* session, int argc, const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (session == nullptr) return 0;
    // The whole buffer is requested although the reply shows four bytes, so a failure anywhere in
    // the request is reported in place of numbers.
    uint8_t bytes[256];
    if (!RandomBytes(bytes, sizeof(bytes))) {
        session->Puts(StartupTexts::kRandomFailure);
        return 0;
    }
    session->Printf(StartupTexts::kRandomLine, bytes[0], bytes[1], bytes[2], bytes[3]);
    return 0;
}

// The last argument marks a command as debug-only, which "delay" and "DSC" are. The options
// pointer is kept as the context of "laninfo".
void RegisterStartupCommands(Options* options, bool fips_csp) {
    ConsoleRegisterCommand(Console::kAccessAll, &SnCommand, nullptr, "sn", kSnCommandHelp, false);
    ConsoleRegisterCommand(0x10000004u, &DelayCommand, nullptr, "delay", kDelayCommandHelp, true);
    ConsoleRegisterCommand(Console::kAccessDefault, &LaninfoCommand, options, "laninfo",
                           kLaninfoCommandHelp, false);
    ConsoleRegisterCommand(Console::kAccessDefault, &DscCommand, nullptr, "DSC",
                           StartupTexts::kDscHelp, true);
    ConsoleRegisterCommand(4u, &FipsCommand, nullptr, "fips", StartupTexts::kFipsHelp, false);
    if (fips_csp) ConsoleRegisterCommand(4u, &CspCommand, nullptr, "csp", kCspCommandHelp, false);
}

void RegisterRandomCommand() {
    ConsoleRegisterCommand(Console::kAccessDefault, &RandomCommand, nullptr, "random",
                           StartupTexts::kRandomHelp, false);
}

void SetDscSleepForTest(SleepSecondsFn sleep_fn, SleepSecondsFn poll_fn) {
    g_dsc_sleep = sleep_fn ? sleep_fn : &RealSleep;
    g_dsc_poll = poll_fn ? poll_fn : &RealPoll;
}

}  // namespace Morvane

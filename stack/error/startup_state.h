// The process-wide start-up state that `main` owns and the error and recovery
// entries reach as well.
//
// `main` fills it while it comes up; the error entry (error_state.h) reads the
// debug flag and the global options when it is called from a handler, uses
// the console server when one exists and creates it otherwise. Whoever deletes
// the console server does so through DeleteConsoleServer, so it is deleted
// once and the pointer never dangles.
//
// The error entry stands beside start-up's helpers, not above them: the
// console start, the assertion handler and the status LED of start-up reach
// it through the hooks below, which `main` installs before anything can enter
// the error state (m_init_console = &InitTelnetConsole,
// m_install_assert_handler = a function that sets AssertFailedHandler as the
// process's assertion hook, m_set_status_led = a function that creates the
// board's LED object once and sets LED 2). Without m_init_console the error
// entry has no console and returns at once; the other two may stay null.
//
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "foundation/options/options.h"

class TelnetConsoleServer;

namespace Morvane {

class TalvorStackMgr;

struct StartupState {
    // Starts the telnet console into m_console_server unless one exists
    // (options, caller name); false when it cannot be started.
    using InitConsoleFn = bool (*)(Options* options, const char* caller);
    using InstallAssertFn = void (*)();
    using SetStatusLedFn = void (*)(int state);

    static constexpr uint32_t kConsoleNameSize = 16;

    // "debug" on the command line: never detach.
    bool m_debug = false;
    // The working options after beam selection.
    Options m_global_options;
    // The manager of the running role, or null; not owned here.
    TalvorStackMgr* m_stack_mgr = nullptr;
    // Owned by the process; see DeleteConsoleServer.
    TelnetConsoleServer* m_console_server = nullptr;
    // "%s:%u" of the modem type name and the board serial number.
    char m_console_name[kConsoleNameSize] = {};

    InitConsoleFn m_init_console = nullptr;
    InstallAssertFn m_install_assert_handler = nullptr;
    SetStatusLedFn m_set_status_led = nullptr;
};

// The one instance.
StartupState& GetStartupState();

// Deletes the console server when there is one and clears the pointer.
void DeleteConsoleServer();

// The secure-storage file of the TRANSEC key-roll key (a board path).
inline constexpr const char kKeyrollCheckpointPath[] =
    "/etc/morvane/certs_sha512/keyroll_checkpoint";
// Removes the checkpoint file (through SysPath), like "rm -rf" on its path.
void RemoveKeyrollCheckpoint();

// Back to the state at program load (the console server deleted, options
// cleared, hooks removed), for tests that must not depend on one another.
void ResetStartupStateForTest();

}  // namespace Morvane

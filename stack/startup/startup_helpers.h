// The helpers the program's entry calls, some shared with the error and
// recovery entries (through the hooks of the start-up state), and the console
// commands it registers. Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "foundation/core/xassert.h"

class Group;
class Options;
class Writable;
namespace Console {
class Session;
}

namespace Morvane {

// The configuration directory and the main option file (board paths).
inline constexpr const char kTalvorConfigDir[] = "/etc/morvane/talvor";
inline constexpr const char kTalvorOptionFile[] = "/etc/morvane/talvor/talvor.opt";

// Starts the start-up state's console server. SECURITY localtelnet_only (default true) and CONSOLE
// listen_port (default 23). True at once while a server exists; false, with the trace naming
// caller, when it cannot be started.
bool InitTelnetConsole(Options* options, const char* caller);

// Moves the clock forward, never back, to the later of the saved hub time
// and the newest package creation time.
void InitSystemClock();

// The beam-state file's SELECTED beam into *beam when BEAMS (beams) holds
// beam_<n>; false when there is no file, no such beam, or the file fails to
// load (traced). directory is a board path.
bool ReadSelectedBeam(Group* beams, const char* directory, int32_t* beam);

// The beam whose option groups apply: the beam-state file's SELECTED beam
// when the options have it, else the last BEAMS beam_<i> up to maxbeam (an
// alternative beam winning when alt_ds_enabled). directory is a board path.
int LoadBeamState(Options* options, const char* directory);

// "Assertion Failed: ..." through the trace, then abort.
[[noreturn]] void AssertFailedHandler(const Velquor::XAssert::AssertInfo& info);
// Before every run of the event loop.
void InstallAssertFailedHandler();
// Creates the board's LED object once and sets the status LED to state.
void SetStatusLed(int state);

// Console handlers (arguments after the name follow argv[0]).
int FipsCommand(void* context, Console::Session* session, int argc, const char* const argv[]);
int DscCommand(void* context, Writable* session, int argc, const char* const argv[]);
int RandomCommand(void* context, Writable* session, int argc, const char* const argv[]);

// "sn", "delay", "laninfo" (over options, which must outlive the console),
// "DSC", "fips"; "csp" when fips_csp is set (FIPS mode on a model other than
// 129).
void RegisterStartupCommands(Options* options, bool fips_csp);
// "random", registered with the management server.
void RegisterRandomCommand();

// The seams of the "DSC" waits, for tests: null
// puts the real ones back.
using SleepSecondsFn = void (*)(unsigned seconds);
void SetDscSleepForTest(SleepSecondsFn sleep, SleepSecondsFn poll);

}  // namespace Morvane

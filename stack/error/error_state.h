// The error state: what is left running when the modem must not run normally.
//
// EnterErrorState sets the cryptographic error flag with its reason (the
// heartbeat then writes '0' and "status" shows the reason), sets the status
// LED, keeps or starts the console and runs the global event loop on a
// minimal stack, ErrorTalvorStackMgr, until the loop is stopped (a stop
// signal); then it takes that stack down and returns, and the caller ends the
// process. It may run nested inside a handler of a running loop: the handlers
// registered then stay registered. RequestErrorState is the way in from a
// running stack: it sets the flag and stops the current loop, so that `main`
// shuts the stack down and enters the error state at its end.
//
// A test drives it like `main` does: it fills the start-up state
// (startup_state.h) and stops the loop from a timer, a handler or a signal.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "foundation/loop/timer.h"
#include "foundation/options/heartbeat.h"
#include "stack/manager/root_timer.h"

class Options;
class Writable;

namespace Morvane {

class ErrorTalvorStackMgr : public Timer::Manager {
  public:
    ErrorTalvorStackMgr();
    ~ErrorTalvorStackMgr() override;

    // The earliest due time changed: the root timer follows it.
    bool OnNextChanged() override;
    // Starts the heartbeat (defaults, no option group) and registers "status".
    virtual bool Init();
    virtual bool Start() { return true; }
    virtual bool Shutdown() { return true; }

    HeartbeatTimer m_heartbeat;
    // Named "ErrorRootTimer".
    RootTimer m_root_timer;
};

// Returns once the error stack's loop has stopped. Options are the working
// options (the console reads them when it has to be started); detach runs
// daemon(1, 0) before the loop.
void EnterErrorState(const char* reason, Options* options, bool detach);

// Sets the error flag with the reason and the global loop's stop request.
void RequestErrorState(const char* reason);

}  // namespace Morvane

// The console command "status": the program, its version, the FIPS mode and,
// while the error state is set, its reason.
int FipsStatusCommand(void* context, Writable* session, int argc, const char* const argv[]);

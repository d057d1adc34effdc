// The reset levels of a running stack: 0 reloads the option files into it,
// 1 restarts the program's service, 2 reboots the operating system.
//
// Levels 1 and 2 report an event, then act from a 5000 ms one-shot timer of
// the stack manager; unless a reboot is forced they first wait for running
// package jobs to end. The process-ending actions (fork and exec of the
// service script or of reboot) sit behind ResetActions, so that a test can run
// them in a child of its own or replace them.
#pragma once

#include <sys/types.h>

namespace Morvane {

class TalvorStackMgr;

inline constexpr const char kServiceRestartTimerName[] = "ServiceRestartFireTimer";
inline constexpr unsigned kResetDelayMs = 5000;

// Level 0 ConfigLevelReset, 1 ServiceLevelReset, any other OSLevelReset
// without force, on the global stack manager; nothing when there is none.
void PerformLevelReset(int level);

// What the timers of levels 1 and 2 finally do, and the fork the real actions
// use. They default to the real actions below and fork(); tests install their
// own.
struct ResetActions {
    void (*m_restart_service)() = nullptr;
    void (*m_reboot)() = nullptr;
    pid_t (*m_fork)() = nullptr;
};
void SetResetActions(const ResetActions& actions);
// Back to the real actions.
void ResetResetActionsForTest();

// The real actions. RestartServiceNow never returns: its child execs the
// service script and the parent waits for the script to replace it; when it
// cannot fork it exits with 255 and signals nobody. RebootNow returns once
// the reboot program ended (or could not be started).
void RestartServiceNow();
void RebootNow();

}  // namespace Morvane

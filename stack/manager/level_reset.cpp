#include "stack/manager/level_reset.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/report_event.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/file_options.h"
#include "foundation/options/group.h"
#include "mgmt/package_jobs.h"
#include "stack/error/startup_state.h"
#include "stack/manager/manager_texts.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/startup_helpers.h"

namespace Morvane {

namespace {

namespace T = ManagerTexts;

inline constexpr const char kMainOptionFile[] = "/etc/morvane/talvor/talvor.opt";
inline constexpr const char kShell[] = "/bin/sh";
inline constexpr const char kServiceRestartCommand[] = "service morvane_talvor restart";
inline constexpr const char kRebootProgram[] = "/sbin/reboot";

ResetActions DefaultActions() {
    ResetActions actions;
    actions.m_restart_service = &RestartServiceNow;
    actions.m_reboot = &RebootNow;
    actions.m_fork = &fork;
    return actions;
}

ResetActions& Actions() {
    static ResetActions actions = DefaultActions();
    return actions;
}

void OnServiceRestartTimer(unsigned, void*) {
    ReportEvent(0, 11, "%s", T::kRestartingService);
    if (Actions().m_restart_service) Actions().m_restart_service();
}

void OnRebootTimer(unsigned, void*) {
    ReportEvent(0, 11, "%s", T::kRebootingOs);
    if (Actions().m_reboot) Actions().m_reboot();
}

void StartResetTimer(TalvorStackMgr* manager, void (*action)(unsigned, void*)) {
    Timer::TimerCallbackHandle callback(new GlobalCallback2<unsigned, void*>(action));
    Timer::FireAndForgetTimer::Create(manager, kServiceRestartTimerName, kResetDelayMs, callback,
                                      manager);
}

// The beam whose groups a level-0 reset keeps: the beam-state file's SELECTED
// beam when BEAMS has it, else BEAMS maxbeam, else 0.
int32_t SelectResetBeam(const Options& options) {
    Group* beams = options.FindGroup("BEAMS");
    int32_t beam = 0;
    if (ReadSelectedBeam(beams, kConfigDirectory, &beam)) return beam;
    int32_t max_beam = 0;
    GroupGetInt(beams, "maxbeam", &max_beam, 0);
    return max_beam;
}

}  // namespace

void SetResetActions(const ResetActions& actions) { Actions() = actions; }

void ResetResetActionsForTest() { Actions() = DefaultActions(); }

void PerformLevelReset(int level) {
    TalvorStackMgr* manager = GetStartupState().m_stack_mgr;
    if (manager == nullptr) return;
    if (level == 0) {
        manager->ConfigLevelReset();
    } else if (level == 1) {
        manager->ServiceLevelReset();
    } else {
        manager->OSLevelReset(false);
    }
}

void RestartServiceNow() {
    const pid_t pid = Actions().m_fork ? Actions().m_fork() : -1;
    if (pid < 0) {
        // Signalling the parent would end whoever started us, not this
        // program: wait for the watchdog instead, from a clean exit.
        TraceLevelPrintf(0, "%s", T::kUnstableState);
        exit(255);
    }
    if (pid == 0) {
        CloseInheritedDescriptors();
        setsid();
        const string shell = SysPath(kShell);
        execl(shell.c_str(), shell.c_str(), "-c", kServiceRestartCommand,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The service script replaces this process; nothing else may run meanwhile.
    for (;;) sleep(1000);
}

void RebootNow() {
    const pid_t pid = Actions().m_fork ? Actions().m_fork() : -1;
    if (pid < 0) {
        const char* reason = strerror(errno);
        TraceLevelPrintf(0, T::kForkFailed, "CbRestartOS", reason ? reason : "NULL");
        return;
    }
    if (pid == 0) {
        setsid();
        const string program = SysPath(kRebootProgram);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool TalvorStackMgr::ConfigLevelReset() {
    const string path = SysPath(kMainOptionFile);
    FileOptions file;
    if (!file.Load(path.c_str(), false)) {
        const char* error = file.GetError();
        TracePrintf(T::kOptionsLoadFailed, kMainOptionFile, error ? error : "");
        return false;
    }
    Options working(file);
    working.SelectIdGroups(SelectResetBeam(file));
    if (!ApplyOptions(working, file)) {
        TracePrintf("%s", T::kStackConfigFailed);
        return false;
    }
    return true;
}

void TalvorStackMgr::ServiceLevelReset() {
    if (IsPackageJobActive()) {
        CallWhenPackageJobsDone([this]() { ServiceLevelReset(); });
        TracePrintf("%s", T::kServiceResetWaits);
        return;
    }
    ReportEvent(0, 11, "%s", T::kSchedulingRestart);
    StartResetTimer(this, &OnServiceRestartTimer);
}

void TalvorStackMgr::OSLevelReset(bool force) {
    if (!force && IsPackageJobActive()) {
        CallWhenPackageJobsDone([this]() { OSLevelReset(false); });
        TracePrintf("%s", T::kOsResetWaits);
        return;
    }
    ReportEvent(0, 11, "%s", T::kSchedulingReboot);
    StartResetTimer(this, &OnRebootTimer);
}

}  // namespace Morvane

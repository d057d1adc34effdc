#include "stack/error/error_state.h"

#include <unistd.h>

#include <memory>
#include <new>

#include "crypto/fips/fips_mode.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"
#include "stack/board/board_info.h"
#include "stack/error/error_texts.h"
#include "stack/error/startup_state.h"

namespace Morvane {

namespace {

constexpr int kStatusLedError = 2;

}  // namespace

ErrorTalvorStackMgr::ErrorTalvorStackMgr()
    : Timer::Manager("ErrorStack", 0), m_root_timer(this, "ErrorRootTimer") {}

// The members go in reverse order: the root timer leaves the time keeper,
// then the heartbeat leaves the loop and removes its file.
ErrorTalvorStackMgr::~ErrorTalvorStackMgr() = default;

bool ErrorTalvorStackMgr::OnNextChanged() {
    m_root_timer.Arm(TimeToNext());
    return true;
}

bool ErrorTalvorStackMgr::Init() {
    m_heartbeat.SetManager(this);
    m_heartbeat.Enable();
    m_heartbeat.Reload(nullptr);
    ConsoleRegisterCommand(Console::kAccessAll, &FipsStatusCommand, nullptr, "status",
                           "Display FIPS status", false);
    return true;
}

void EnterErrorState(const char* reason, Options* options, bool detach) {
    StartupState& state = GetStartupState();
    EventLoop& loop = GlobalEventLoop();
    // The request that ended the running stack must not end this loop too.
    // It is cleared first, not just before the loop runs: a stop signal that
    // comes while the error stack is being set up must still stop it.
    loop.Stop(false);
    RemoveKeyrollCheckpoint();
    TraceLevelPrintf(0, "Reason to enter Error State:   %s\n", reason ? reason : "");
    SetFipsErrorState(reason);
    // The heartbeat says '0' from now on, whichever code installed the query.
    HeartbeatTimer::SetErrorStateQuery(&IsFipsErrorState);

    if (BoardInfo::Load()) {
        if (state.m_set_status_led) state.m_set_status_led(kStatusLedError);
    } else {
        TraceLevelPrintf(0, "Error Stack: Failed to get board-info\n");
    }

    bool created_console = false;
    if (!state.m_console_server) {
        if (!state.m_init_console) {
            TraceLevelPrintf(0, "%s", ErrorTexts::kNoConsoleStarter);
            return;
        }
        if (!state.m_init_console(options, "ErrorStateStack")) return;
        BaseConsoleCommands::Instance().Register(true);
        created_console = true;
    }

    std::unique_ptr<ErrorTalvorStackMgr> stack(new (std::nothrow) ErrorTalvorStackMgr);
    if (stack) stack->Init();

    Console::Manager::Instance().SetName("ErrorStack");
    if (detach && daemon(1, 0) != 0) TraceLevelPrintf(0, "%s", ErrorTexts::kDaemonFailed);
    if (state.m_install_assert_handler) state.m_install_assert_handler();

    loop.Main();

    if (created_console) DeleteConsoleServer();
    stack.reset();
}

void RequestErrorState(const char* reason) {
    SetFipsErrorState(reason);
    GlobalEventLoop().Stop(true);
}

}  // namespace Morvane

int FipsStatusCommand(void*, Writable* session, int argc, const char* const*) {
    if (argc < 0) return 0;
    PrintFipsStatus(session);
    return 0;
}

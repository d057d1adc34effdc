#include "stack/error/startup_state.h"

#include "foundation/core/sys_path.h"
#include "foundation/net/os_utils.h"
#include "mgmt/telnet_console_server.h"

namespace Morvane {

StartupState& GetStartupState() {
    static StartupState state;
    return state;
}

void DeleteConsoleServer() {
    StartupState& state = GetStartupState();
    TelnetConsoleServer* server = state.m_console_server;
    state.m_console_server = nullptr;
    delete server;
}

void RemoveKeyrollCheckpoint() { RemoveTree(SysPath(kKeyrollCheckpointPath)); }

void ResetStartupStateForTest() {
    DeleteConsoleServer();
    StartupState& state = GetStartupState();
    state.m_debug = false;
    state.m_global_options.Clear();
    state.m_stack_mgr = nullptr;
    state.m_console_name[0] = '\0';
    state.m_init_console = nullptr;
    state.m_install_assert_handler = nullptr;
    state.m_set_status_led = nullptr;
}

}  // namespace Morvane

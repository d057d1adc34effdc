#include "stack/startup/startup_services.h"

#include <unistd.h>

#include <cstdio>

#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "crypto/fips/fips_mode.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"
#include "stack/board/board_info.h"
#include "stack/error/error_state.h"
#include "stack/error/startup_state.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/recovery/recovery_texts.h"
#include "stack/role/modem_role.h"
#include "stack/startup/mnc_server.h"
#include "stack/startup/startup_helpers.h"

namespace Morvane {

namespace {

namespace T = RecoveryTexts;

constexpr int kTypeRemote = 2;

// The management server of the recovery run and the options it was started
// with, which must live as long as it does.
TalvorNmsTlsStreamServer* g_recovery_mnc_server = nullptr;
Options g_recovery_mnc_options;

// Takes the management server and the manager down, in that order.
void DeleteRecoveryStack(TalvorStackMgr* stack, MdmCtrl* modem) {
    DeleteMncServer(&g_recovery_mnc_server, stack);
    // The modem control and its polling devices must not reach a manager
    // that is gone.
    if (modem != nullptr) {
        if (ExtIntf* facade = modem->Ext()) facade->SetTimerManager(nullptr);
        modem->SetStackManager(nullptr);
    }
    StartupState& state = GetStartupState();
    if (state.m_stack_mgr == stack) state.m_stack_mgr = nullptr;
    delete stack;
}

}  // namespace

void EnterRecoveryStack(const char* reason, Options* options, MdmCtrl** modem_control,
                        bool initialized, bool load_fpgas, int post_error_count) {
    MdmCtrl* given = modem_control != nullptr ? *modem_control : nullptr;
    TraceLevelPrintf(0, "%s", T::kEntered);
    TraceLevelPrintf(0, T::kEntryArguments, static_cast<void*>(given), initialized ? 1 : 0,
                     load_fpgas ? 1 : 0, post_error_count);
    StartupState& state = GetStartupState();
    const bool debug = state.m_debug;
    // Without options there is nothing to build from; the error state keeps
    // the console.
    static Options no_options;
    Options& opts = options != nullptr ? *options : no_options;

    if (IsFipsMode()) {
        EnterErrorState(reason, &opts, !debug);
        return;
    }
    int32_t enc_flag = 0;
    GroupGetInt(opts.FindGroup("TRANSEC"), "enc_flag", &enc_flag, 0);
    TracePrintf(T::kTransecMode, enc_flag > 0 ? "Yes" : "No");
    if (enc_flag > 0) {
        EnterErrorState(reason, &opts, !debug);
        return;
    }

    if (!BoardInfo::Load()) {
        TraceLevelPrintf(0, "%s", T::kNoBoardInfo);
        return;
    }

    SetStatusLed(2);
    GetGlobalParamTable().ResetAll();
    // The console's passwords stay the configured ones: the defaults would
    // leave the installation's hash, whose login is refused, and lock the
    // operator out of the recovery console.
    GetGlobalParams(Params::kSecurity).LoadGroup(&opts, "SECURITY");

    if (state.m_console_server == nullptr && !InitTelnetConsole(&opts, T::kConsoleCaller)) return;
    EnableSyslogTrace(string(T::kSyslogIdentity));

    ConsoleClearCommands();
    BaseConsoleCommands::InstallTraceHooks();

    // Role selection may make the modem control; it stays the caller's.
    MdmCtrl* local_modem = nullptr;
    MdmCtrl** modem = modem_control != nullptr ? modem_control : &local_modem;
    TalvorStackMgr* stack = nullptr;
    const char* type_name = T::kTypeName;
    int type_code = -1;
    CreateModemAndStack(opts, &stack, modem, &type_name, &type_code, true);

    if (stack == nullptr || (type_code == kTypeRemote && *modem == nullptr)) {
        TraceLevelPrintf(0, "%s", T::kCreateFailedTrace);
        if (stack != nullptr) {
            delete stack;
            state.m_stack_mgr = nullptr;
            DeleteConsoleServer();
        }
        EnterErrorState(T::kCreateFailedReason, &opts, !debug);
        return;
    }

    state.m_stack_mgr = stack;
    // The manager is also the timer manager of the devices that poll (receive
    // lock, power, fans): without one their timers never start.
    if (*modem != nullptr) {
        (*modem)->SetStackManager(stack);
        if (ExtIntf* facade = (*modem)->Ext()) facade->SetTimerManager(stack);
    }

    g_recovery_mnc_options = opts;
    if (!Init_tls_mnc_server(g_recovery_mnc_options, stack, &g_recovery_mnc_server)) return;

    bool failed = false;
    if (!stack->InitRecovery(opts, load_fpgas)) {
        TraceLevelPrintf(0, "%s", T::kInitFailed);
        failed = true;
    }

    if (type_code == kTypeRemote) {
        MdmCtrl* control = *modem;
        // A modem control that start-up already initialised was reloaded with it.
        if (!initialized) {
            if (!control->Init()) {
                TraceLevelPrintf(0, "%s", T::kModemInitFailed);
                SetStatusLed(2);
                return;
            }
            switch (control->Reload(&opts)) {
                case 1:
                    break;
                case 2:
                    TraceLevelPrintf(0, "%s", T::kModemMobileFailure);
                    break;
                default:
                    TraceLevelPrintf(0, "%s", T::kModemReloadFailed);
                    SetStatusLed(2);
                    return;
            }
        }
        if (ExtIntf* facade = control->Ext()) {
            facade->RxOn();
            facade->TxOff();
        }
    }

    if (!failed && !stack->ApplyOptions(opts, opts)) {
        TraceLevelPrintf(0, "%s", T::kApplyFailed);
        failed = true;
    }

    if (failed) {
        DeleteRecoveryStack(stack, *modem);
        DeleteConsoleServer();
        EnterErrorState(T::kInitOrApplyFailedReason, &opts, !debug);
        return;
    }

    Console::Manager::Instance().SetName(T::kConsoleName);
    if (!debug && daemon(1, 0) != 0) perror("daemon");
    InstallAssertFailedHandler();

    GlobalEventLoop().Main();

    DeleteConsoleServer();
    DeleteRecoveryStack(stack, *modem);
}

}  // namespace Morvane

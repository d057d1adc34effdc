#include "stack/startup/talvor_entry.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "board/board_devices.h"
#include "board/ext_intf.h"
#include "board/field_port.h"
#include "board/led_api.h"
#include "board/mdm_ctrl.h"
#include "board/sim_adt7411.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/random.h"
#include "crypto/secure_storage.h"
#include "crypto/transec_ctrl.h"
#include "dbenums/nmdid_names.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/program_name.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/ms_timer.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/file_options.h"
#include "foundation/options/group.h"
#include "foundation/options/heartbeat.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/options/version.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"
#include "mgmt/event_log.h"
#include "mgmt/nms_report.h"
#include "mgmt/nms_tls_link.h"
#include "oob/mesh/mesh_arp.h"
#include "pki/selftest/crypto_self_tests.h"
#include "platform/sim/sim_ms_timer.h"
#include "rx/rx_chain.h"
#include "rx/sim_hestral.h"
#include "rx/sim_soft_demod.h"
#include "rx/sim_stv0900.h"
#include "rx/sim_stv6111.h"
#include "stack/board/board_info.h"
#include "stack/board/board_queries_impl.h"
#include "stack/board/hw_capability.h"
#include "stack/board/transec_ext_port.h"
#include "stack/error/error_state.h"
#include "stack/error/startup_state.h"
#include "stack/manager/scpc_remote_stack_mgr.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/manager/tdma_remote_stack_mgr.h"
#include "stack/recovery/recovery_stack_mgr.h"
#include "stack/role/modem_role.h"
#include "stack/selftest/startup_self_tests.h"
#include "stack/startup/mnc_server.h"
#include "stack/startup/sim_hub_runner.h"
#include "stack/startup/startup_helpers.h"
#include "stack/startup/startup_services.h"
#include "stack/startup/startup_texts.h"
#include "stack/startup/time_of_day.h"
#include "tx/carrier/tx_chain_install.h"
#include "tx/lfc/sim_lfc.h"

namespace Morvane {

namespace {

// Runs a board program with its words and no shell, passing its output on to
// ours. Not system(): that ignores SIGINT while the child runs, and a stop
// signal must never be lost.
bool RunBoardProgram(const string& path, std::initializer_list<const char*> words) {
    std::vector<const char*> argv{path.c_str()};
    argv.insert(argv.end(), words);
    string output;
    const bool ran = RunProgram(path, static_cast<int>(argv.size()), argv.data(), output);
    if (!output.IsEmpty()) fwrite(output.c_str(), 1, output.Length(), stdout);
    return ran;
}

inline constexpr const char kLogDirectory[] = "/var/log/morvane";
inline constexpr const char kRunDirectory[] = "/var/run/morvane";
inline constexpr const char kEnableShellScript[] = "/usr/sbin/EnableShell.sh";
inline constexpr const char kDisableShellScript[] = "/usr/sbin/DisableShell.sh";
inline constexpr const char kInitProgram[] = "/sbin/init";
inline constexpr const char kServiceProgram[] = "/sbin/service";
inline constexpr const char kKillallProgram[] = "/usr/bin/killall";
inline constexpr const char kRoutingManagerName[] = "vosselmanager";

// A phase's verdict: go on, or end the process with this status.
constexpr int kContinue = -1;

std::atomic<int> g_stop_flag{0};
TransecCtrlTx* g_main_transec_tx = nullptr;
EventLoop* g_signal_loop = nullptr;

// What main holds while it runs; released on every return.
struct Startup {
    CommandLine m_command_line;
    FileOptions m_loaded;
    Options m_working;
    AESCipherOP m_checkpoint_cipher;
    std::unique_ptr<SecureStorage> m_checkpoint;
    FileOptions m_extras;
    bool m_recovery = false;
    const char* m_recovery_reason = "Start talvor in recovery stack";
    bool m_transec_capable = false;

    // The role, from step 21 on.
    TalvorStackMgr* m_stack = nullptr;
    MdmCtrl* m_modem = nullptr;
    const char* m_type_name = "???";
    int m_type_code = -1;
    RmtMeshArp* m_mesh_arp = nullptr;
    TransecControllers m_transec;
    TalvorNmsTlsStreamServer* m_mnc_server = nullptr;
    Options m_mnc_options;  // the server's copy of the working options
    // A simulated root's hub, which outlives the role it serves.
    SimHubRunner m_sim_hub;

    // The stack manager outlives the controllers it was given.
    void DeleteTransec() {
        g_main_transec_tx = nullptr;
        if (m_stack) {
            m_stack->m_keyroll_mgr.m_tx_ctrl = nullptr;
            m_stack->m_keyroll_mgr.m_rx1_ctrl = nullptr;
            m_stack->m_keyroll_mgr.m_rx2_ctrl = nullptr;
        }
        m_transec.Delete();
    }

    // What a failed start leaves; the stack manager stays reachable through
    // the start-up state.
    ~Startup() {
        DeleteTransec();
        delete m_mesh_arp;
    }
};

bool Exists(const string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// ---- Syslog copies under a simulated root ----

int g_sim_syslog_fd = -1;
string g_sim_syslog_ident;

void SimOpenLog(const char* ident, int, int) {
    g_sim_syslog_ident = ident ? ident : "";
    if (g_sim_syslog_fd >= 0) return;
    g_sim_syslog_fd = open(SysPath(StartupTexts::kSimulatedSyslogFile).c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void SimVlog(int priority, const char* fmt, va_list args) {
    if (g_sim_syslog_fd < 0) return;
    string line = string::Format("%s: <%d> ", g_sim_syslog_ident.c_str(), priority);
    line.AppendVFormat(fmt, args);
    if (line.Length() == 0 || line.c_str()[line.Length() - 1] != '\n') line.AppendChar('\n');
    ssize_t ignored = write(g_sim_syslog_fd, line.c_str(), line.Length());
    (void)ignored;
}

void SimCloseLog() {}

// The system log is the host's: with a simulated root the copies go to a
// file of the root instead.
void InstallSyslogSeam() {
    const char* root = getenv(kSysRootVariable);
    if (root == nullptr || *root == '\0') return;
    SetSyslogOps(SyslogOps{&SimOpenLog, &SimVlog, &SimCloseLog});
}

// No fpga module answers the millisecond counter's requests on a simulated
// root: the simulated board's counter does.
void InstallMsTimerSeam() {
    const char* root = getenv(kSysRootVariable);
    if (root == nullptr || *root == '\0') return;
    SetMsTimerIoctl(&Sim::SimMsTimerIoctl);
}

// The register fields of a simulated root: the simulated board's chips over its files.
void InstallFieldChips() {
    const char* root = getenv(kSysRootVariable);
    if (root == nullptr || *root == '\0') return;
    AddSimulatedHestral();
    AddSimulatedStv0900();
    AddSimulatedSoftDemod();
    AddSimulatedStv6111();
    AddSimulatedAdt7411();
    AddSimulatedLfc();
    InstallSimulatedBoardChips();
}

void EmptySignalHandler(int) {}

void OnRngContinuousTestFailure() {
    StartupState& state = GetStartupState();
    EnterErrorState("RNG CONT test failed", &state.m_global_options, !state.m_debug);
}

bool Debug() { return GetStartupState().m_debug; }

// A service restart the facade asks for (the receive soft processor stopped
// beating) goes to the stack that runs when it comes.
void ResetServiceOfStack(uint32_t) {
    if (TalvorStackMgr* stack = GetStartupState().m_stack_mgr) stack->ServiceLevelReset();
}

// ---- Phases ----

// Syslog copies, a single instance, clock, generator, working directory, loop
// and buffers.
int EarlySetUp(Startup& s) {
    GetStartupState().m_debug = s.m_command_line.m_debug;
    InstallSyslogSeam();
    InstallMsTimerSeam();
    EnableSyslogTrace(string("talvor"));
    if (FindOtherInstance("talvor") != 0) {
        TraceLevelPrintf(0, "Talvor declining to start while another talvor is running...\n");
        exit(1);
    }
    fflush(stderr);
    AdjustTickOffset(0);
    InitSystemClock();
    string rng_error;
    if (!CreateGlobalRng(&rng_error)) {
        TracePrintf("failed to initialize RNG: %s", rng_error.c_str());
        exit(1);
    }
    SetRngFailureHandler(&OnRngContinuousTestFailure);

    string log_dir = SysPath(kLogDirectory);
    string run_dir = SysPath(kRunDirectory);
    if (!Exists(log_dir)) {
        TracePrintf("mkdir: /var/log/morvane\n");
        if (mkdir(log_dir.c_str(), 0755) != 0)
            TracePrintf("Failed to create /var/log/morvane/:%s\n", strerror(errno));
    }
    if (!Exists(run_dir)) {
        TracePrintf("symlink: /var/log/morvane <-- /var/run/morvane\n");
        // A simulated root may lack /var/run, which the board always has.
        mkdir(SysPath("/var/run").c_str(), 0755);
        if (symlink(log_dir.c_str(), run_dir.c_str()) != 0)
            TracePrintf("Failed to symlink /var/run/morvane/:%s\n", strerror(errno));
    }
    if (chdir(run_dir.c_str()) != 0)
        TracePrintf(
            "Failed to ch to /var/run/morvane: %s\nPlease ensure that %s is correctly installed\n",
            strerror(errno), GetProgramName());

    GlobalEventLoop().Reset(false);
    GetGlobalParamTable().ResetAll();
    GetStatsParamTable().ResetAll();
    MssgBuf::grow(5000);
    // The spoofers' features, announced once per process before any stack
    // joins the exchange: a static initialiser in a library may not be linked.
    SpoofMgr::RegisterFeatures();
    fflush(stderr);
    setenv("MORVANE_ROOT", kTalvorConfigDir, 0);
    return kContinue;
}

// The option file, the beam, the working options.
int LoadOptions(Startup& s) {
    const char* path = s.m_command_line.m_config_path;
    string file = SysPath(path);
    if (access(file.c_str(), F_OK) != 0) {
        TracePrintf("Cannot access config file %s: %s.\n", path, strerror(errno));
        exit(1);
    }
    if (!s.m_loaded.Load(file.c_str(), false)) {
        const char* error = s.m_loaded.GetError();
        TracePrintf("Failed to load config file %s!:%s\n", path, error ? error : "");
        exit(1);
    }
    s.m_working = s.m_loaded;
    int beam = LoadBeamState(&s.m_loaded, kTalvorConfigDir);
    s.m_working.SelectIdGroups(beam);
    GetStartupState().m_global_options = s.m_working;
    // The console reads its passwords from the tunables: an error stack
    // entered before the stack's own Init must see the configured ones.
    GetGlobalParamTable().LoadAll(&s.m_working);
    return kContinue;
}

// FIPS mode and the keyroll checkpoint, the extras file, the
// board record, the capability queries and the self-tests.
int CheckModes(Startup& s) {
    LoadFipsMode(&s.m_working);
    if (!IsFipsMode()) RemoveKeyrollCheckpoint();

    s.m_checkpoint = std::make_unique<SecureStorage>(&s.m_checkpoint_cipher,
                                                     SysPath(kKeyrollCheckpointPath).c_str());
    string size_error;
    if (GetFileSize(SysPath(kKeyrollCheckpointPath), size_error) > 0) {
        bool allowed = false;
        if (IsFipsMode()) {
            int32_t enc_flag = 0;
            GroupGetInt(s.m_working.FindGroup("TRANSEC"), "enc_flag", &enc_flag, 0);
            TracePrintf("InTransecMode = %s\n", enc_flag > 0 ? "Yes" : "No");
            allowed = enc_flag > 0;
        }
        if (!allowed) {
            EnterErrorState("Remote can only be in TRANSEC and FIPS mode", &s.m_working, !Debug());
            return 1;
        }
    } else {
        TracePrintf(
            "ACC key file was not found but hub/remote can be running in NON-FIPS or NON-TRANSEC "
            "mode\n");
    }

    string extras_path = SysPath(string::Format("%s/talvor_extras.opt", kTalvorConfigDir).c_str());
    if (s.m_extras.Load(extras_path.c_str(), false)) {
        bool invalid = false;
        GroupGetBool(s.m_extras.FindGroup("OPTIONS_FILE"), "go_error_stack_SI_invalid", &invalid,
                     false);
        if (invalid) {
            s.m_extras.SetInt("OPTIONS_FILE", "go_error_stack_SI_invalid", 0);
            s.m_extras.Save(extras_path.c_str());
            s.m_recovery = true;
            s.m_recovery_reason = "In recovery stack as per talvor_extras.opt file.";
        }
    }

    if (!BoardInfo::Load()) {
        TracePrintf("Failed to get board-info\n");
        return 1;
    }
    SetLocalNMDID(NMDID(static_cast<int32_t>(BoardInfo::GetSerialNumber()),
                        static_cast<int>(BoardInfo::GetModelNumber())));

    bool transec_capable = HwCapability::Instance(&s.m_working).IsTransecCapable();
    s.m_transec_capable = transec_capable;
    InstallBoardQueries();
    // The board's device classes, before any role makes its modem controller.
    InstallBoardDevices();
    InstallRxChain();
    InstallTxChain();
    InstallFieldChips();
    if (IsFipsMode() && !transec_capable) {
        static const char kReason[] =
            "Trying to enter FIPS mode but this model or mode does nos support FIPS";
        fprintf(stderr, "%s\n", kReason);
        EnterErrorState(kReason, &s.m_working, !Debug());
        return 1;
    }
    if (transec_capable) {
        TracePrintf("Running start-up self-tests...\n");
        TraceWritable progress;
        TraceWritableNull quiet;
        StartupSelfTestState self_test;
        if (!RunStartupSelfTests(&self_test,
                                 Debug() ? static_cast<Writable*>(&progress) : &quiet)) {
            fprintf(stderr, "Fail to complete startup self test: %s\n", self_test.m_error.c_str());
            EnterErrorState("Fail to complete Startup Self Tests", &s.m_working, !Debug());
            return 1;
        }
    }
    return kContinue;
}

// The recovery stack when the command line or the extras file ask for it.
int EnterRecoveryWhenAsked(Startup& s) {
    if (!s.m_recovery && !s.m_command_line.m_recovery) return kContinue;
    // Its receive driver opens a node that a simulated root's hub serves.
    s.m_sim_hub.StartIfPresent();
    EnterRecoveryStack(s.m_recovery_reason, &s.m_working, &s.m_modem, false, true, 0);
    return 1;
}

// The telnet console.
int StartConsole(Startup& s) {
    if (!InitTelnetConsole(&s.m_working, "Talvor")) {
        TraceLevelPrintf(0, "InitTelnetConsole call failed");
        return 1;
    }
    return kContinue;
}

// The simulated hub of a simulated root with a hub file, on the loop before
// the role's drivers open its nodes.
int StartSimulatedHub(Startup& s) {
    s.m_sim_hub.StartIfPresent();
    return kContinue;
}

// The modem role with its modem control and stack manager, its Init, the
// modem control's Init and Reload and the options applied.
int CreateRole(Startup& s) {
    StartupState& state = GetStartupState();
    int result = CreateModemAndStack(s.m_working, &s.m_stack, &s.m_modem, &s.m_type_name,
                                     &s.m_type_code, false);
    if (const RoleFailure* failure = RoleFailureOf(result)) {
        if (result == kRoleNoModemControl && s.m_stack != nullptr) {
            delete s.m_stack;
            s.m_stack = nullptr;
        }
        TraceLevelPrintf(0, "%s", failure->m_trace);
        EnterRecoveryStack(failure->m_reason, &s.m_working, &s.m_modem, false, true, 0);
        return 1;
    }

    state.m_stack_mgr = s.m_stack;
    SetStatusLed(1);
    // The manager is what the modem control reports its devices' events to,
    // and the timer manager of the devices that poll (receive lock, power,
    // fans): without one their timers never start.
    if (s.m_modem) {
        s.m_modem->SetStackManager(s.m_stack);
        if (s.m_modem->Ext()) s.m_modem->Ext()->SetTimerManager(s.m_stack);
        ExtIntfHooks hooks;
        hooks.m_service_level_reset = &ResetServiceOfStack;
        SetExtIntfHooks(hooks);
    }
    if (s.m_type_code == 2) {
        s.m_mesh_arp = new RmtMeshArp(s.m_stack);
        s.m_mesh_arp->SetManager(s.m_stack);
        RmtMeshArp::SetInstance(s.m_mesh_arp);
    }

    const bool initialized = s.m_stack->Init(s.m_working);
    bool failed = !initialized;
    if (!initialized) TracePrintf("failed to initialize stack config\n");

    if (s.m_modem) {
        if (!s.m_modem->Init()) {
            TraceLevelPrintf(0, "failed to initialize modem control\n");
            SetStatusLed(2);
            return 1;
        }
        switch (s.m_modem->Reload(&s.m_working)) {
            case 1:
                break;
            case 2:
                TracePrintf("MOBILE_CFG_FAILURE - failed to reload modem control\n");
                failed = true;
                break;
            default:
                TracePrintf("failed to reload modem control\n");
                SetStatusLed(2);
                failed = true;
                break;
        }
    }

    if (!failed && !s.m_stack->ApplyOptions(s.m_working, s.m_loaded)) {
        TracePrintf("failed to reload stack config\n");
        failed = true;
    }
    if (failed) {
        delete s.m_mesh_arp;
        s.m_mesh_arp = nullptr;
        s.m_stack->Shutdown();
        // The polling devices outlive the stack: none may keep it as their
        // timer manager.
        if (s.m_modem && s.m_modem->Ext()) s.m_modem->Ext()->SetTimerManager(nullptr);
        if (s.m_modem) s.m_modem->SetStackManager(nullptr);
        delete s.m_stack;
        s.m_stack = nullptr;
        state.m_stack_mgr = nullptr;
        EnterRecoveryStack("can't reload stack\n", &s.m_working, &s.m_modem, initialized, false, 0);
        return 1;
    }

    if (s.m_modem && s.m_modem->Ext()) {
        s.m_modem->Ext()->RxOn();
        if (s.m_type_code != 2) s.m_modem->Ext()->TxOn();
    }
    return kContinue;
}

// The TRANSEC controllers with their known-answer tests, the stack's TRANSEC
// in FIPS mode, the cryptographic known-answer tests, the generator again,
// the status report sender and the management server.
int StartCryptoControllers(Startup& s) {
    if (s.m_transec_capable) {
        switch (StartTransecControllers(s.m_working, &s.m_transec)) {
            case TransecStart::kReady:
                g_main_transec_tx = s.m_transec.m_tx;
                break;
            case TransecStart::kCreateFailed:
                return 1;
            case TransecStart::kKatFailed:
                EnterErrorState("Firmware Known Answer Test failed!", &s.m_working, !Debug());
                return 1;
        }
    }

    if (IsFipsMode()) {
        TalvorKeyrollMgr& keyrolls = s.m_stack->m_keyroll_mgr;
        keyrolls.m_tx_ctrl = s.m_transec.m_tx;
        keyrolls.m_rx1_ctrl = s.m_transec.m_rx1;
        keyrolls.m_rx2_ctrl = s.m_transec.m_rx2;
        std::string error;
        if (s.m_stack->InitTransec(&error))
            TracePrintf("stack mgr transec inited\n");
        else
            TracePrintf("stack mgr failed to init transec: %s\n", error.c_str());
    }

    if (s.m_transec_capable) {
        TraceWritable progress;
        TraceWritableNull quiet;
        if (!RunCryptoSelfTests(Debug() ? static_cast<Writable*>(&progress) : &quiet)) {
            fprintf(stderr, "Fail to complete Known Answer Tests\n");
            EnterErrorState("Fail to complete Known Answer Tests", &s.m_working, !Debug());
            return 1;
        }
        TracePrintf("KAT succeeded\n");
    }

    TracePrintf("Reinitializing RNG... ");
    string rng_error;
    if (!CreateGlobalRng(&rng_error)) {
        TracePrintf("failed to initialize RNG: %s", rng_error.c_str());
        exit(1);
    }
    TracePrintf("OK\n");

    Group* nms = s.m_working.FindGroup("NMS");
    const char* nrd_server = GroupGetText(nms, "NRD_server_ip", "255.255.255.255");
    int32_t nrd_port = 2859;
    GroupGetInt(nms, "NRD_remote_status_port_number", &nrd_port, 2859);
    if (!GetNrdReport().init(nrd_server, nrd_port)) {
        TracePrintf("failed to initialize NRD_report\n");
        SetStatusLed(2);
        return 1;
    }

    s.m_mnc_options = s.m_working;
    if (!Init_tls_mnc_server(s.m_mnc_options, s.m_stack, &s.m_mnc_server)) {
        TraceLevelPrintf(0, "Init_tls_mnc_server failed\n");
        return 1;
    }
    s.m_mnc_server->SetOptionFilePath(s.m_command_line.m_config_path);
    return kContinue;
}

// The console's name and commands, the shell, the system services, the
// scheduling class and the detach.
int StartServices(Startup& s) {
    StartupState& state = GetStartupState();
    snprintf(state.m_console_name, sizeof(state.m_console_name), "%s:%u", s.m_type_name,
             BoardInfo::GetSerialNumber());
    Console::Manager::Instance().SetName(state.m_console_name);
    DisableSyslogTrace();
    BaseConsoleCommands::Instance().Register(true);
    bool fips = IsFipsMode();
    bool model_129 = BoardInfo::GetModelNumber() == 129;
    RegisterStartupCommands(&state.m_global_options, fips && !model_129);
    RegisterSystrayCommand(s.m_mnc_server);

    if (!model_129) {
        if (!fips) {
            if (Exists(SysPath(kEnableShellScript)))
                RunBoardProgram(SysPath(kEnableShellScript), {});
        } else {
            if (Exists(SysPath(kDisableShellScript)))
                RunBoardProgram(SysPath(kDisableShellScript), {});
            TraceLevelPrintf(0, "FIPS mode initialization completed with no errors\n");
        }
    }
    RunBoardProgram(SysPath(kInitProgram), {"q"});

    ArmInvalidConfigTimer(s.m_working, s.m_type_code, s.m_stack);

    EnableSyslogTrace(string("talvor"));
    InstallTraceReportHooks();

    for (const char* service : {"sshd", "inet"}) {
        bool wanted = false;
        GroupGetBool(s.m_working.FindGroup("SERVICES"), service, &wanted, false);
        if (!wanted) continue;
        if (!RunBoardProgram(SysPath(kServiceProgram), {service, "start"}))
            fprintf(stderr, "Failed to start service: %s\n", service);
    }

    if (s.m_command_line.m_realtime) {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) perror("sched_setscheduler");
    }
    if (!Debug() && daemon(1, 0) != 0) perror("daemon");
    return kContinue;
}

// The stack's start, the loop until a stop, and what the stop leaves to do
// outside the handler.
void RunLoop(Startup& s) {
    if (s.m_stack) {
        s.m_stack->Start();
        if (HwCapability::Instance().IsScdUpstream()) s.m_stack->OnScpcReturnMode();
    }
    InstallAssertFailedHandler();
    GlobalEventLoop().Main();
    if (StopSignalReceived()) {
        RunBoardProgram(SysPath(kKillallProgram), {"-9", kRoutingManagerName});
    }
}

// The later of the clock and the last hub time, so that the next start never
// sets the clock back to before what this run saw.
void SaveTimestampAtStop(const TalvorStackMgr& stack) {
    timeval now{};
    GetWallClock(&now);
    const int64_t clock = static_cast<int64_t>(now.tv_sec);
    const int64_t received = static_cast<int64_t>(stack.LastTimestamp());
    const int64_t when = clock > received ? clock : received;
    TraceLevelPrintf(0, StartupTexts::kSaveTimestamp, static_cast<long>(when));
    if (!SaveTimeToFile(when)) TraceLevelPrintf(0, "%s", StartupTexts::kSaveTimestampFailed);
}

int Shutdown(Startup& s) {
    if (s.m_stack) SaveTimestampAtStop(*s.m_stack);
    TracePrintf("Shut down\n");
    s.DeleteTransec();
    if (s.m_modem) {
        s.m_modem->Release();
        s.m_modem = nullptr;
    }
    DeleteMncServer(&s.m_mnc_server, s.m_stack);
    GetNmsReport().Shutdown();
    GetNrdReport().Shutdown();
    delete s.m_mesh_arp;
    s.m_mesh_arp = nullptr;
    // The manager lives on to the process's end: handlers may still reach it.
    if (s.m_stack) s.m_stack->Shutdown();
    if (IsFipsErrorState()) {
        TraceLevelPrintf(0, "Entering ErrorState\n");
        EnterErrorState("", &s.m_working, false);
    }
    TraceLevelPrintf(0, "Exiting main\n");
    DeleteConsoleServer();
    return 0;
}

TalvorStackMgr* MakeTdmaRemote() { return new (std::nothrow) TdmaRemoteTalvorStackMgr(); }
TalvorStackMgr* MakeScpcRemote() { return new (std::nothrow) ScpcRemoteTalvorStackMgr(); }

// What the sequence runs on: installed before anything else.
void InstallProcessHooks() {
    SetProgramName("talvor");
    BuildSoftwareVersion();
    HeartbeatTimer::SetErrorStateQuery(&IsFipsErrorState);
    InstallNmdidModelNames();
    InstallEventReportSinks();
    // Before the role, whose facade the TRANSEC controllers are made over.
    InstallTransecFactories();
    SetRoleFactories({&MakeTdmaRemote, &MakeScpcRemote, nullptr});
    StartupState& state = GetStartupState();
    state.m_init_console = &InitTelnetConsole;
    state.m_install_assert_handler = &InstallAssertFailedHandler;
    state.m_set_status_led = &SetStatusLed;
    // After any table of role makers: this adds the recovery maker to it.
    InstallRecoveryRoleFactory();
}

}  // namespace

const RoleFailure* RoleFailureOf(int result) {
    static const RoleFailure kFailures[] = {
        {"talvor Warning: Unknown Modem Type.\n", "fail to create modem"},
        {"Invaild Modem Type\n", "Invalid Modem Type"},
        {"Fail to create satck\n", "fail to create stack\n"},
        {"fail to creat modem\n", "failed to create modem\n"},
    };
    if (result < 0 || result > 3) return nullptr;
    return &kFailures[result];
}

namespace {
void FireInvalidConfigTimer(unsigned int, void* stack) {
    OnInvalidConfigTimer(static_cast<TalvorStackMgr*>(stack));
}
}  // namespace

Timer::FireAndForgetTimer* ArmInvalidConfigTimer(const Options& options, int type_code,
                                                 TalvorStackMgr* stack) {
    if (stack == nullptr || !AllowInvalidConfigTimer(options, type_code)) return nullptr;
    return Timer::FireAndForgetTimer::Create(stack, kInvalidConfigTimerName, kInvalidConfigTimerMs,
                                             MakeCallback(&FireInvalidConfigTimer), stack);
}

namespace {
// What the firmware gets between the two runs of its known-answer tests.
void PauseOneSecond() { sleep(1); }
void (*g_kat_pause)() = &PauseOneSecond;

// Each controller's firmware known-answer test; the texts of those that
// failed are collected.
bool RunFirmwareKats(const std::vector<TransecCtrl*>& controllers,
                     std::vector<std::string>* failures) {
    failures->clear();
    for (TransecCtrl* controller : controllers) {
        std::string error;
        if (!controller->RunKat(&error)) failures->push_back(error);
    }
    return failures->empty();
}
}  // namespace

void TransecControllers::Delete() {
    delete m_rx2;
    m_rx2 = nullptr;
    delete m_rx1;
    m_rx1 = nullptr;
    delete m_tx;
    m_tx = nullptr;
}

TransecStart StartTransecControllers(Options& working, TransecControllers* out) {
    out->m_tx = CreateTransecTxCtrl();
    if (out->m_tx == nullptr) {
        TraceLevelPrintf(1, "failed to create transec_ctrl_tx\n");
        return TransecStart::kCreateFailed;
    }
    out->m_rx1 = CreateTransecRxCtrl(1);
    if (out->m_rx1 == nullptr) {
        TraceLevelPrintf(1, "failed to create transec_ctrl_rx1\n");
        return TransecStart::kCreateFailed;
    }
    bool demod2 = false;
    GroupGetBool(working.FindGroup("MODEM_PARAMETERS"), "is_demod2_active", &demod2, false);
    if (demod2) {
        out->m_rx2 = CreateTransecRxCtrl(2);
        if (out->m_rx2 == nullptr) {
            TraceLevelPrintf(1, "failed to create transec_ctrl_rx2\n");
            return TransecStart::kCreateFailed;
        }
    }
    std::vector<TransecCtrl*> controllers{out->m_tx, out->m_rx1};
    if (out->m_rx2) controllers.push_back(out->m_rx2);
    for (TransecCtrl* controller : controllers) controller->Init();
    std::vector<std::string> failures;
    if (!RunFirmwareKats(controllers, &failures)) {
        g_kat_pause();
        RunFirmwareKats(controllers, &failures);
    }
    for (const std::string& error : failures) TraceLevelPrintf(0, "%s\n", error.c_str());
    if (!failures.empty()) {
        TracePrintf("Firmware KAT failed\n");
        return TransecStart::kKatFailed;
    }
    TracePrintf("Firmware KAT passed\n");
    return TransecStart::kReady;
}

void SetFirmwareKatPauseForTest(void (*pause)()) { g_kat_pause = pause ? pause : &PauseOneSecond; }

TransecCtrlTx* MainTransecTxCtrl() { return g_main_transec_tx; }

CommandLineAction ParseCommandLine(int argc, const char* const argv[], CommandLine* out) {
    *out = CommandLine();
    bool have_path = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        if (strcasecmp(word, "debug") == 0) {
            out->m_debug = true;
        } else if (strcasecmp(word, "recovery") == 0) {
            out->m_recovery = true;
        } else if (strcasecmp(word, "realtime") == 0) {
            out->m_realtime = true;
        } else if (strcasecmp(word, "-cfg") == 0) {
            // Nothing behind it, or a path the buffer cannot hold whole.
            if (i + 1 >= argc || argv[i + 1] == nullptr) return CommandLineAction::kUsage;
            const char* path = argv[++i];
            if (strlen(path) >= sizeof(out->m_config_path)) return CommandLineAction::kUsage;
            memset(out->m_config_path, 0, sizeof(out->m_config_path));
            memcpy(out->m_config_path, path, strlen(path));
            have_path = true;
        } else if (strcasecmp(word, "--version") == 0) {
            return CommandLineAction::kVersion;
        } else {
            return CommandLineAction::kUsage;
        }
    }
    if (!have_path) {
        memset(out->m_config_path, 0, sizeof(out->m_config_path));
        memcpy(out->m_config_path, kTalvorOptionFile, strlen(kTalvorOptionFile));
    }
    return CommandLineAction::kRun;
}

void PrintUsage() { puts(StartupTexts::kUsage); }

void PrintVersion() {
    BuildSoftwareVersion();
    string version;
    GetSoftwareVersion(version);
    printf(StartupTexts::kVersionCode, version.c_str());
    printf(StartupTexts::kVersionComment, GetBuildComment());
    printf(StartupTexts::kVersionLabel, GetBuildLabel());
    printf(StartupTexts::kVersionBanner, GetBuildBanner());
}

void OnStopSignal(int signal_number) {
    // "receive signal %d\n" without stdio, which is not safe here.
    char line[32] = "receive signal ";
    size_t n = strlen(line);
    char digits[12];
    size_t d = 0;
    unsigned value = signal_number < 0 ? 0u : static_cast<unsigned>(signal_number);
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && d < sizeof(digits));
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '\n';
    ssize_t ignored = write(STDOUT_FILENO, line, n);
    (void)ignored;
    if (g_stop_flag.exchange(1) != 0) abort();
    if (g_signal_loop != nullptr) g_signal_loop->Stop(true);
}

void InstallSignalHandlers() {
    g_signal_loop = &GlobalEventLoop();
    struct sigaction stop {};
    stop.sa_handler = &OnStopSignal;
    sigemptyset(&stop.sa_mask);
    // One handler at a time, so the second signal always finds the flag set.
    sigaddset(&stop.sa_mask, SIGTERM);
    sigaddset(&stop.sa_mask, SIGINT);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    struct sigaction pipe_action {};
    pipe_action.sa_handler = &EmptySignalHandler;
    sigemptyset(&pipe_action.sa_mask);
    sigaction(SIGPIPE, &pipe_action, nullptr);
}

bool StopSignalReceived() { return g_stop_flag.load() != 0; }

void ResetStopSignalForTest() { g_stop_flag.store(0); }

int TalvorMain(int argc, const char* const argv[]) {
    InstallProcessHooks();
    TracePrintf("Starting Talvor...\n");
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    InstallSignalHandlers();

    auto s = std::make_unique<Startup>();
    switch (ParseCommandLine(argc, argv, &s->m_command_line)) {
        case CommandLineAction::kUsage:
            PrintUsage();
            return 0;
        case CommandLineAction::kVersion:
            PrintVersion();
            return 0;
        case CommandLineAction::kRun:
            break;
    }

    using Phase = int (*)(Startup&);
    const Phase phases[] = {&EarlySetUp,   &LoadOptions,       &CheckModes, &EnterRecoveryWhenAsked,
                            &StartConsole, &StartSimulatedHub, &CreateRole, &StartCryptoControllers,
                            &StartServices};
    for (Phase phase : phases) {
        int status = phase(*s);
        if (status != kContinue) {
            DeleteConsoleServer();
            return status;
        }
    }
    RunLoop(*s);
    return Shutdown(*s);
}

}  // namespace Morvane

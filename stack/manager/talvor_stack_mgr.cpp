/*
 * Builds and runs the terminal's protocol stack: it owns the layers of the int0 and eth0
 * interfaces, the routers, RIP, VRRP, multicast and the packet driver, and links them by plain
 * pointers. The constructor sets up the timer tree, Init links the layers and picks the driver,
 * and ApplyOptions stores new options and calls ChangeStack. That removes the old routes, reloads
 * the layers from the bottom up and adds the new routes, in this order, because the VLAN and route
 * lists serve both the removal and the adding. Tap mode is decided once in Init and changes the
 * driver, the VLANs and the routes from then on. ReleaseOwned frees the heap objects and may run
 * twice, from Shutdown and from the destructor.
 */
#include "stack/manager/talvor_stack_mgr.h"

#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "drivers/packet/packet_texts.h"
#include "drivers/vossel/vossel_driver.h"
#include "drivers/vossel/vossel_texts.h"
#include "foundation/core/dlist.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/init_reload.h"
#include "foundation/loop/tick.h"
#include "foundation/net/cpu_perf.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/group.h"
#include "foundation/options/param_set.h"
#include "messages/info_request/info_request_messages.h"
#include "messages/xdr/message_handler.h"
#include "mgmt/console_command.h"
#include "mgmt/dgram_package_receiver.h"
#include "mgmt/nms_report.h"
#include "mgmt/telnet_console_server.h"
#include "mgmt/tls_context.h"
#include "net/lan/device_shim_texts.h"
#include "net/router/fast_table.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "stack/board/board_info.h"
#include "stack/board/hw_capability.h"
#include "stack/console/stack_console.h"
#include "stack/error/startup_state.h"
#include "stack/manager/manager_texts.h"

namespace Morvane {

namespace {

namespace T = ManagerTexts;

// These two limits decide whether Init counts BGP as enabled, which tap mode depends on.
constexpr uint32_t kMaxSvns = 8;
constexpr uint32_t kMaxBgpSvns = 6;
constexpr uint16_t kDefaultVlan = 1;
constexpr uint8_t kInterfaceMetric = 1;
constexpr uint32_t kShimPeriodMs = 1000;
constexpr int kRipInterval = 30;
constexpr int kCaHandlerMode = 2;
constexpr uint32_t kNmsInfoRegistration = 48;
constexpr int kModemTypeHub = 1;
constexpr int kModemTypePointToPoint = 4;
// All 32 bits set: a route with this mask matches one address only.
constexpr IpAddr kHostMask{0xFFFFFFFFu};
constexpr IpAddr kInternalGroup{0xEFC00000u};  // 239.192.0.0

inline constexpr const char kVosselHeartbeat[] = "/var/run/morvane/vosselmanager.heartbeat";
inline constexpr const char kBspVersionPattern[] = "/pkg/*bsp/version";
inline constexpr const char kFpgaScript[] = "/usr/sbin/load_fpgas_remote.sh";
inline constexpr const char kPackageInstallScript[] = "package_install.sh";
inline constexpr const char kUdpQueryName[] = "TalvorStackMgr.TalvorUdpQueryResponder";
inline constexpr uint32_t kAccessAllButTwo = 0xEFFFFFFEu;

// Shared by the whole process. GetLanDeviceName hands out a pointer to this buffer, so a caller
// that keeps it sees the new name after a Reload.
char g_lan_device_name[kLanDeviceNameSize] = "ixp0";

// The tunables of the process follow the options given: back to their
// defaults first, so that a key that went away loses its old value.
void RefreshParamTable(const Options& options) {
    ParamSetTable& table = GetGlobalParamTable();
    table.ResetAll();
    // The readers mark what they read as used; nothing else of the options changes.
    table.LoadAll(const_cast<Options*>(&options));
}

// A missing key counts as different, so the answer is false for it.
bool KeyIs(Group* group, const char* key, const char* text) {
    const char* value = GroupGetValue(group, key);
    return value != nullptr && strcmp(value, text) == 0;
}

// The model alone does not switch tap mode on; Init also asks for L2_mode and BGP.
bool IsTapModel(uint32_t model) { return model == 146 || model == 156 || model == 160; }

}  // namespace

// Reload writes these flags and CreateRouteTable reads them. They are created at first use, so the
// order of static initialisation does not matter.
RouterFlags& GetRouterFlags() {
    static RouterFlags flags;
    return flags;
}

// Given to m_vlan_table as its factory. The flags are read at the time of the call, so a change in
// Reload shows in tables made later, not in the type of one that exists.
Router::Table* CreateRouteTable() {
    const RouterFlags& flags = GetRouterFlags();
    Router::Table* table = nullptr;
    if (flags.m_trie_table) {
        table = new Router::FastTable(Router::FastTable::kRootBit, nullptr);
    } else {
        table = new Router::SlowTable();
    }
    table->SetLogEnabled(flags.m_route_log);
    table->SetFastFailover(flags.m_fast_rip_failover);
    return table;
}

const char* GetLanDeviceName() { return g_lan_device_name; }

// Most members receive pointers to other members here, so these only get stored while the object
// is being built. The links between the layers follow in Init.
TalvorStackMgr::TalvorStackMgr()
    : Timer::Manager("root", 0),
      m_mnc_timers("mnc", 0),
      m_vlan_table(&CreateRouteTable),
      m_core(&m_vlan_table),
      m_int0_network(&m_vlan_interface, "int0"),
      m_int0_router(&m_core, &m_vlan_interface, "int0"),
      m_eth0_network(&m_vlan_interface, "eth0"),
      m_eth0_router(&m_core, &m_vlan_interface, "eth0"),
      m_int0(&m_vlan_interface, "int0"),
      m_eth0(&m_vlan_interface, "eth0"),
      m_rip(&m_core, &m_eth0_router, &m_vlan_interface, &m_rip_interface, &m_vlan_list),
      m_vrrp(&m_vlan_interface, &m_vlan_list),
      m_device_shim("eth0", 64, 512),
      m_stats_timer(this),
      m_cert_validity_timer(this),
      m_udp_query_handler(kUdpQueryName) {
    // The timers form a tree. The statistics, certificate, CPU and heartbeat timers hang below
    // m_mnc_timers, RIP and the device shim below m_eth0, and these groups below this manager,
    // whose next expiry is armed on m_root_timer.
    m_mnc_timers.SetManager(this);
    m_int0_router.SetActive(true);
    m_eth0_router.SetActive(true);
    m_eth0_router.SetHandler(&m_core);
    m_rip.SetTimerManager(&m_eth0);
    m_vrrp.SetTimerManager(this);
    m_device_shim.SetManager(&m_eth0);
    m_stats_timer.SetManager(&m_mnc_timers);
    m_cert_validity_timer.SetManager(&m_mnc_timers);
    // The handler is a plain function, so it gets the stack back from the owner pointer that the
    // timer was constructed with.
    m_cert_validity_timer.SetHandler(
        [](void* owner) { static_cast<TalvorStackMgr*>(owner)->OnCertificateValidityTimeout(); });

    m_package_receiver = new DgramPackageReceiver(kPackageInstallScript);
    m_root_timer = new RootTimer(this);
    GetGlobalCpuPerf().SetManager(&m_mnc_timers);
    m_int0.SetManager(this);
    m_eth0.SetManager(this);
    m_multicast.SetManager(&m_vlan_table);
    // The route tables' ageing and the multicast router's timers run only
    // while their group sits in the manager.
    m_vlan_table.SetManager(this);
    m_heartbeat = new HeartbeatTimer();
    m_heartbeat->SetManager(&m_mnc_timers);
    m_ktun = new KTunIf();
    m_udp_query_handler.SetTimerManager(this);

    // There may be no console. The flag records that the hook was set, so that the destructor
    // takes away only what this stack installed.
    if (TelnetConsoleServer* console = GetStartupState().m_console_server) {
        console->SetEventLogHook([this](const char* text) { LogEvent(text); });
        m_event_hook_installed = true;
    }
}

// Every pointer is cleared after its delete, which makes a second call do nothing. The other
// methods test these pointers for null, because the stack object can outlive Shutdown.
void TalvorStackMgr::ReleaseOwned() {
    delete m_root_timer;
    m_root_timer = nullptr;
    delete m_heartbeat;
    m_heartbeat = nullptr;
    if (m_packet_driver != nullptr) {
        // The console commands and the shim both hold the driver's address, so they let go of it
        // before it is deleted.
        ConsoleRemoveCommands(m_packet_driver);
        m_device_shim.SetDriver(nullptr);
        delete m_packet_driver;
        m_packet_driver = nullptr;
    }
    m_ktun_active = false;
    // Reload pointed this filter at m_ktun; the link is cut before the tunnel goes.
    m_tun_filter_down.SetUpper(nullptr);
    delete m_ktun;
    m_ktun = nullptr;
    delete m_package_receiver;
    m_package_receiver = nullptr;
}

TalvorStackMgr::~TalvorStackMgr() {
    if (m_event_hook_installed) {
        // The console may outlive this stack: it must not call into it.
        if (TelnetConsoleServer* console = GetStartupState().m_console_server)
            console->SetEventLogHook(nullptr);
    }
    ReleaseOwned();
    // A writer still in flight holds a callback to this stack and must not outlive it. One that
    // has already reported was taken out of this pointer and deletes itself.
    delete m_status_file_writer;
    m_status_file_writer = nullptr;
    m_rip.Deactivate();
    // The process's CPU monitor stays; it must not keep a manager that goes.
    CpuPerf& cpu = GetGlobalCpuPerf();
    // Another manager may have taken over the monitor since the constructor ran; then it is left
    // alone.
    if (cpu.GetManager() == &m_mnc_timers) {
        cpu.Deactivate();
        cpu.SetManager(nullptr);
    }
    // The base part of an object can have another address than the object itself, so the commands
    // are removed under both pointers. The lines below do the same for the members that served as
    // a command's context.
    ConsoleRemoveCommands(static_cast<StackConsoleHost*>(this));
    ConsoleRemoveCommands(this);
    ConsoleRemoveCommands(&m_options_ctrl);
    ConsoleRemoveCommands(&m_extras_ctrl);
    ConsoleRemoveCommands(&m_device_shim);
    ConsoleRemoveCommands(&m_core);
    ConsoleRemoveCommands(&m_multicast);
    ConsoleRemoveCommands(&m_eth0.m_arp);
    ConsoleRemoveCommands(&m_eth0.m_mac);
    ConsoleRemoveCommands(&m_vrrp);
}

// Keeps the root timer set to the earliest expiry of the tree. Without a root timer, as after
// ReleaseOwned, there is nothing to arm and the answer is still true.
bool TalvorStackMgr::OnNextChanged() {
    if (m_root_timer != nullptr) m_root_timer->Arm(TimeToNext());
    return true;
}

// Links the layers and starts the services, but loads no addresses or routes; these come with
// ChangeStack. The first step that counts as fatal ends it with false, and the destructor then
// frees what was created so far.
bool TalvorStackMgr::Init(const Options& options) {
    RefreshParamTable(options);
    // The stack works on its own copy: the options command and the group lookups below point into
    // m_options, not into the caller's object.
    m_options = options;

    m_multicast.AddNetwork(&m_int0_network, "int0");
    // The two routers are made peers of each other, here and in the eth0 half below. Links between
    // layers likewise need both directions: SetLower for the way down and SetUpper for the way up.
    m_int0_router.SetPeer(&m_eth0_router);
    m_int0_router.SetNetwork(&m_int0_network);
    m_int0_router.SetLower(m_int0.Top());
    m_int0_network.SetLower(m_int0.Top());
    m_int0.Top()->SetUpper(&m_int0_router);
    m_multicast.AddNetwork(&m_eth0_network, "eth0");
    m_eth0_router.SetPeer(&m_int0_router);
    m_eth0_router.SetNetwork(&m_eth0_network);
    m_eth0_router.SetLower(m_eth0.Top());
    m_eth0_network.SetLower(m_eth0.Top());
    m_eth0.Top()->SetUpper(&m_eth0_router);
    // RIP is attached to the eth0 router alone, and the core reports interface events to it.
    m_rip.SetLower(&m_eth0_router);
    m_eth0_router.SetRip(&m_rip);
    m_core.SetInterfaceListener(&m_rip);
    // The shim stands between eth0's lowest layer and the driver. The driver can therefore be
    // chosen below and detached in ReleaseOwned without touching the layers above.
    m_eth0.Bottom()->SetLower(&m_device_shim);
    m_device_shim.SetUpper(m_eth0.Bottom());

    bool l2_mode = false;
    GroupGetBool(m_options.FindGroup("OPTIONS_FILE"), "L2_mode", &l2_mode, false);

    Dlist<Group*> svns;
    m_options.ListSubGroups("SVN", svns);
    uint32_t svn_count = 0;
    uint32_t bgp_count = 0;
    for (auto* node = svns.First(); node != nullptr; node = svns.Next(node)) {
        ++svn_count;
        bool bgp = false;
        GroupGetBool(node->m_value, "bgp_enabled", &bgp, false);
        if (bgp) ++bgp_count;
    }
    // At most eight SVN groups, and between one and six of them with bgp_enabled. Eight groups
    // with six enabled pass; nine groups with one enabled do not, nor does a single group without
    // the key.
    const bool bgp_enabled = svn_count <= kMaxSvns && bgp_count >= 1 && bgp_count <= kMaxBgpSvns;
    // More than one reason can apply: nine groups of which seven are enabled log both limits.
    if (!bgp_enabled) {
        if (svn_count > kMaxSvns) TraceLevelPrintf(0, T::kTooManySvns, kMaxSvns);
        if (bgp_count > kMaxBgpSvns) TraceLevelPrintf(0, T::kTooManyBgpSvns, kMaxBgpSvns);
        if (bgp_count == 0) TraceLevelPrintf(0, "%s", T::kNoBgpSvn);
    }
    const uint32_t model = BoardInfo::GetModelNumber();
    TraceLevelPrintf(0, T::kModeLine, l2_mode ? 1 : 0, bgp_enabled ? 1 : 0,
                     static_cast<int>(model));
    // All three conditions are needed. Model 156 with L2_mode and one BGP group gives tap mode;
    // the same model without a BGP group gets the ordinary driver. Reload does not decide this
    // again, so new options do not switch the driver.
    m_tap_mode = IsTapModel(model) && l2_mode && bgp_enabled;

    if (!m_tap_mode) {
        const string heartbeat = SysPath(kVosselHeartbeat);
        // Removes a heartbeat file left in the runtime folder, since the Vossel driver is not used
        // in this mode. A failed delete is logged and does not stop Init.
        if (access(heartbeat.c_str(), F_OK) == 0 && unlink(heartbeat.c_str()) != 0)
            TraceLevelPrintf(0, "%s", T::kHeartbeatDeleteFailed);
        m_packet_driver = new PacketDriver();
    } else {
        TraceLevelPrintf(0, "%s", T::kHookupTap);
        m_packet_driver = new VosselDriver();
    }

    int32_t is_mesh = 0;
    GroupGetInt(m_options.FindGroup("OPTIONS_FILE"), "is_mesh", &is_mesh, 0);
    if (is_mesh != 0 && m_packet_driver != nullptr) m_packet_driver->SetMeshMode(true);
    TraceLevelPrintf(0, T::kMeshMode, is_mesh);

    // The driver gets its timer manager first, then the tap driver's extra set-up runs, and only
    // after that is it joined to the shim in both directions.
    m_packet_driver->SetTimerManager(&m_eth0);
    if (m_tap_mode) m_packet_driver->ExtraSetUp();
    m_packet_driver->SetInterface(&m_device_shim);
    m_device_shim.SetDriver(m_packet_driver);
    ConsoleRegisterCommand(0, &DeviceShim::ConsoleCommand, &m_device_shim, "eth0",
                           DeviceShimTexts::kHelp, false);
    // The type of the driver decides which command exists: bgpevent for the tap driver, pasoc for
    // the ordinary one.
    if (auto* tap = dynamic_cast<VosselDriver*>(m_packet_driver)) {
        ConsoleRegisterCommand(0, &VosselDriver::BgpEventCommand, tap, "bgpevent",
                               VosselTexts::kBgpEventHelp, false);
    } else {
        ConsoleRegisterCommand(0, &PacketDriver::Command, m_packet_driver, "pasoc",
                               PacketTexts::kHelp, false);
    }

    // On by default. For the hub type it is reversed: the monitor runs only if monitor_cpu is
    // present, reads as a number and is not zero.
    bool monitor_cpu = true;
    if (GetModemTypeCode() == kModemTypeHub) {
        const char* text = GroupGetValue(m_options.FindGroup("DEBUG"), "monitor_cpu");
        int32_t value = 0;
        monitor_cpu = text != nullptr &&
                      GroupGetInt(m_options.FindGroup("DEBUG"), "monitor_cpu", &value, 0) &&
                      value != 0;
    }
    if (monitor_cpu) {
        CpuPerf& cpu = GetGlobalCpuPerf();
        cpu.Start();
        ConsoleRegisterCommand(kAccessAllButTwo, &CpuCommand, &cpu, kCpuCommandName,
                               kCpuCommandHelp, false);
    }

    RegisterStackConsoleCommands(this, this, IsFipsMode());

    // The control block holds pointers to this stack and its options, so the destructor has to
    // remove the command before they go.
    m_options_ctrl.m_context = this;
    m_options_ctrl.m_options = &m_options;
    m_options_ctrl.m_modify_allowed = true;
    m_options_ctrl.m_flash = &FlashOptionsAction;
    m_options_ctrl.m_reload = &ReloadOptionsAction;
    ConsoleRegisterCommand(kAccessAllButTwo, &OptionsCommand, &m_options_ctrl, "options",
                           kOptionsCommandHelp, false);

    FileOptions& extras = GetExtrasFileOptions();
    extras.Load(ExtrasPath().c_str(), true);
    // An extras file that does not load is not fatal: an empty text is parsed in its place. Init
    // fails only if that fails too; otherwise the load error is cleared so that it is not taken
    // for a current one.
    if (extras.GetError() != nullptr && !extras.Parse("", true)) return false;
    extras.SetError(nullptr);
    m_extras_ctrl.m_options = &extras;
    PublishExtras(&extras);
    m_extras_ctrl.m_context = this;
    m_extras_ctrl.m_modify_allowed = true;
    m_extras_ctrl.m_flash = &FlashExtrasAction;
    m_extras_ctrl.m_reload = &ReloadExtrasAction;

    bool secure_location = false;
    GroupGetBool(m_options.FindGroup("MODEM_INSTALLATION"), "secure_location", &secure_location,
                 false);
    // With secure_location set the command is not registered at all. The control block is filled
    // either way, and removing its commands in the destructor needs no case of its own.
    if (!secure_location)
        ConsoleRegisterCommand(Console::kLevelAdmin, &OptionsCommand, &m_extras_ctrl, "extras",
                               T::kExtrasCommandHelp, true);

    Dlist<string> versions;
    FileOptions::GlobFiles(SysPath(kBspVersionPattern).c_str(), versions);
    // At least one version file must match the pattern; if several do, the first in the list is
    // the one read.
    if (versions.First() == nullptr) {
        TraceLevelPrintf(0, "%s", T::kNoBspVersionFile);
        return false;
    }
    string read_error;
    if (!ReadFile(versions.First()->m_value, m_bsp_version, read_error)) {
        // BspVersion returns this member, so after a failed read it shows the reason in place of a
        // version.
        m_bsp_version = read_error;
        TraceLevelPrintf(0, T::kBspVersionLoadFailed, m_bsp_version.c_str());
        return false;
    }

    m_hw_capability = &HwCapability::Instance();
    if (m_hw_capability->GetSinglePortExpansion() != 0) TraceLevelPrintf(0, "%s", T::kOnePortLan);

    RegisterVersionCommands(this);

    if (!InitFpgas()) return false;

    // A failed join is only logged, unlike the steps around it, which end Init.
    if (!m_int0.m_igmp.JoinGroup(kDefaultVlan, kInternalGroup))
        TraceLevelPrintf(0, "%s", T::kMcastJoinFailed);

    InitReload::InitAll(this);

    CaHandler& ca = GetCaHandler();
    // The certificate folder is asked from the handler, so it has to be initialised before the
    // certificates and the TLS files are looked up.
    if (!ca.Init(kCaHandlerMode, nullptr)) {
        TraceLevelPrintf(0, "%s", T::kCaHandlerFailed);
        return false;
    }
    ca.RegisterConsoleCommand();
    const char* directory = ca.CertDirectory();
    // The results of these loads are not tested here. OnCertificateValidityTimeout checks for
    // itself that the host has both its key and its certificate.
    GetHostCert().LoadFromDisk(directory);
    GetCustomerCert().LoadFromDisk(directory);
    GetCorporateCert().LoadFromDisk(directory);

    const string key_file = string::Format("%s/%s", directory, kLocalKeyFile);
    const string cert_file = string::Format("%s/%s", directory, kLocalCertFile);
    std::string tls_error;
    // Needs both files from the folder above; an error here ends Init, and its text goes into the
    // log.
    if (!GlobalTlsContext().Init(key_file.c_str(), cert_file.c_str(), &tls_error)) {
        TraceLevelPrintf(0, T::kSslCtxFailed, tls_error.c_str());
        return false;
    }

    // Kept for Reload, which uses it to choose the default device when the options name none.
    m_second_lan_device = m_hw_capability->IsLanOnSecondEthernetDevice();

    const uint32_t did = GetLocalDid();
    if (!m_keyroll_mgr.Init("keyroll_mgr", did)) {
        TraceLevelPrintf(0, "%s", T::kKeyrollFailed);
        return false;
    }
    TraceLevelPrintf(5, T::kDidIs, static_cast<int>(did), did, did);

    // VRRP works with eth0's ARP and MAC layers but gets the top of int0 as its third argument.
    if (!m_vrrp.Init(&m_eth0.m_arp, &m_eth0.m_mac, m_int0.Top())) {
        TraceLevelPrintf(0, "%s", T::kVrrpFailed);
        return false;
    }
    if (m_packet_driver != nullptr)
        m_vrrp.SetVirtualMacHook(MakeCallback(this, &TalvorStackMgr::OnVirtualMac));
    m_vrrp.SetCommandRegistrar(static_cast<CommandRegistrar>(&ConsoleAddCommand));
    return true;
}

// VRRP calls this through the hook set in Init. The driver can be gone by then, as Shutdown
// deletes it while VRRP stays a member.
void TalvorStackMgr::OnVirtualMac(const uint8_t* mac, bool add) {
    if (m_packet_driver != nullptr) m_packet_driver->ModifyVirtualMac(mac, add);
}

bool TalvorStackMgr::InitRecovery(const Options&, bool) { return true; }

void TalvorStackMgr::Shutdown() { ReleaseOwned(); }

// The order matters. TeardownRoutes walks the VLAN and route lists of the previous load, Reload
// then replaces these lists, and SetupRoutes adds routes from the new ones. A step that fails is
// logged and ends the sequence, so no later step runs on a partly loaded configuration.
bool TalvorStackMgr::ChangeStack() {
    RefreshParamTable(m_options);
    if (!TeardownRoutes()) {
        TraceLevelPrintf(0, "%s", T::kTeardownFailed);
        return false;
    }
    if (!Reload(m_options)) {
        TraceLevelPrintf(0, "%s", T::kReloadFailed);
        return false;
    }
    if (!SetupRoutes()) {
        TraceLevelPrintf(0, "%s", T::kSetupFailed);
        return false;
    }
    if (!m_udp_query_handler.Reload(m_options.FindGroup("UDP_MNC"))) {
        TraceLevelPrintf(0, "%s", T::kUdpQueryFailed);
        return false;
    }
    return true;
}

bool TalvorStackMgr::ApplyOptions(const Options& options, const Options& full) {
    // Copied before the assignments: either may be one of the members.
    Options main_copy(options);
    Options full_copy(full);
    // Both sets must be in place before ChangeStack: it refreshes the tunables and reloads the
    // layers from m_options, and hands m_full_options on to the reload handlers.
    m_options = main_copy;
    m_full_options = full_copy;
    return ChangeStack();
}

// No server is not an error: nothing is registered and the answer is true. The callback holds this
// stack's address, so the stack must exist for as long as the server can call it.
bool TalvorStackMgr::RegisterMncHandlers(MnC_Handler_API* server) {
    if (server != nullptr) {
        server->RegisterHandler(
            NmsInfoRequestDataMsg::kType, kNmsInfoRegistration,
            MncCallbackHandle(new MemberCallback1<TalvorStackMgr, MNCCallbackParams*>(
                this, &TalvorStackMgr::OnNmsInfoRequest)));
    }
    return true;
}

void TalvorStackMgr::OnNmsInfoRequest(MNCCallbackParams* params) {
    if (params == nullptr || m_packet_driver == nullptr) return;
    // The reply is built before the reset below, so it carries the parameters as they were when
    // the request came in.
    params->m_reply = new NmsInfoRequestRspMsg(NmsInfoRequestRspMsg::kAnswered,
                                               BuildInfoRequestEntries(m_packet_driver->Params()));
    // The type is checked before the cast. A message of another type, or none, still gets the
    // reply but cannot ask for a reset.
    auto* request = params->m_received != nullptr &&
                            params->m_received->GetType() == NmsInfoRequestDataMsg::kType
                        ? static_cast<NmsInfoRequestDataMsg*>(params->m_received)
                        : nullptr;
    if (request != nullptr && request->GetReset()) m_packet_driver->RunParamsChangeHook();
}

// Asks whether the host certificate will still be valid when the timer next expires, not whether
// it is valid now. With 86400 seconds to the next expiry and a certificate that ends in 3600, the
// check fails and a new key is started today instead of after the gap.
void TalvorStackMgr::OnCertificateValidityTimeout() {
    HostCert& host = GetHostCert();
    const uint32_t both = HostCert::kHasKey | HostCert::kHasCertificate;
    // Both bits must be set; a key without a certificate, or the reverse, leaves nothing to check.
    if ((host.GetFlags() & both) != both) return;
    timeval now{};
    GetWallClock(&now);
    const time_t at = static_cast<time_t>(now.tv_sec) + m_cert_validity_timer.TimeToExpirySec();
    // ctime_r needs at least 26 bytes. The empty start value leaves a printable string if it
    // cannot convert the time.
    char when[64] = "";
    ctime_r(&at, when);
    string status;
    if (host.GetCertificate().CheckValidity(status, at, 0, true)) {
        TraceLevelPrintf(3, T::kCertValid, T::kCertCheckPrefix, when, status.c_str());
        return;
    }
    TraceLevelPrintf(0, T::kCertInvalid, T::kCertCheckPrefix, when, status.c_str());
    CaHandler& ca = GetCaHandler();
    // Only one key generation runs at a time: while one is going on, the check logs its process
    // and starts no second.
    if (ca.KeyGenerationRunning()) {
        TraceLevelPrintf(0, T::kKeyGenOngoing, T::kCertCheckPrefix,
                         static_cast<int>(ca.KeyGenerationPid()));
        return;
    }
    TraceLevelPrintf(0, T::kKeyGenStarted, T::kCertCheckPrefix, m_cert_validity_timer.GetName(),
                     static_cast<int>(getpid()));
    ca.StartKeyGeneration();
}

TalvorNmsTlsStreamServer* TalvorStackMgr::GetMncServer() const { return m_mnc_server; }
void TalvorStackMgr::SetMncServer(TalvorNmsTlsStreamServer* server) { m_mnc_server = server; }
bool TalvorStackMgr::InitTransec(std::string*) { return true; }
void TalvorStackMgr::ReservedHookOne() {}
void TalvorStackMgr::ReservedHookTwo() {}
bool TalvorStackMgr::OnScpcReturnMode() { return true; }
// The value matches neither of the two type codes tested in this file. With it Init starts the CPU
// monitor without asking the DEBUG group, and Reload syncs the tunnel routes.
int TalvorStackMgr::GetModemTypeCode() const { return -1; }
void* TalvorStackMgr::GetLinkStateMgr() { return nullptr; }

// Applies the options to every layer and can be run again on a live stack. It relies on
// ChangeStack having removed the old routes first, since it replaces the lists they came from.
// Most failures end it with false; VRRP, the package receiver and the NMS report may fail without
// stopping it.
bool TalvorStackMgr::Reload(const Options& options) {
    // The readers mark what they read as used; nothing else of the options changes.
    Options& opts = const_cast<Options&>(options);

    Group* eth0 = opts.FindGroup("ETH0");
    const char* device = GroupGetValue(eth0, "interface");
    // Used only when ETH0 has no interface key; the board decides which of the two ports it is.
    if (device == nullptr) device = m_second_lan_device ? "ixp1" : "ixp0";
    // A device name must fit the kernel's 16 bytes with its NUL: a longer one
    // names no device (or, cut short, another one). Refused before anything is
    // applied, so that the reason is the device, not the operating system.
    if (strlen(device) >= IFNAMSIZ) {
        TraceLevelPrintf(0, T::kNoMacData, device);
        return false;
    }

    // Comes before the probing below, so that the MAC, address and netmask are read after the
    // operating system has taken over the new options.
    if (!m_unix_control.Reload(opts)) {
        TraceLevelPrintf(0, "%s", T::kSyncOsFailed);
        return false;
    }

    snprintf(g_lan_device_name, sizeof(g_lan_device_name), "%s", device);
    m_eth0_router.SetName(g_lan_device_name);

    if (!ProbeHardware(g_lan_device_name, m_lan_mac)) {
        TraceLevelPrintf(0, T::kNoMacData, g_lan_device_name);
        return false;
    }
    // The address and netmask of the default VLAN come from the operating system, not from the
    // option text.
    if (!GetInterfaceAddress(g_lan_device_name, &m_lan_address, &m_lan_netmask)) {
        TraceLevelPrintf(0, T::kNoIpData, g_lan_device_name);
        return false;
    }

    // Entered before the ETH0 group is parsed into the same object a few lines below.
    m_vlan_interface.SetAddress(kDefaultVlan, m_lan_address);
    m_vlan_interface.SetNetmask(kDefaultVlan, m_lan_netmask);
    m_vlan_interface.SetGateway(kDefaultVlan, m_lan_gateway);

    // Reset first, so that VLANs of the previous load do not stay beside the new ones. In tap mode
    // nothing is parsed after it.
    m_vlan_list.Reset();
    if (!m_tap_mode) {
        m_vlan_list.Parse("ETH0", &opts);
    } else {
        TraceLevelPrintf(0, "%s", T::kVlanParsingSkipped);
    }

    m_vlan_interface.Parse("ETH0", &opts);
    m_rip_interface.Parse("ETH0", &opts);
    // The groups of the previous load are left while the list still names them; Parse then fills
    // it anew, and the joins follow further down once the layers are loaded.
    RemoveStaticMcastGroups();
    m_static_mcast.Parse("ETH0", &opts);
    m_route_list.Reset();
    m_route_list.Parse("ROUTE", &opts);

    RouterFlags& flags = GetRouterFlags();
    Group* core = opts.FindGroup("CORE");
    // The trie is the default. Without a type key the flag stays true; with one, only the text
    // trie keeps it so, and another value selects SlowTable.
    flags.m_trie_table = true;
    if (GroupGetValue(core, "type") != nullptr) flags.m_trie_table = KeyIs(core, "type", "trie");
    // Without this key the flag keeps the value it had, whereas the log flag below turns false
    // when its key is missing.
    if (GroupGetValue(core, "rip_failover_fast") != nullptr)
        flags.m_fast_rip_failover = KeyIs(core, "rip_failover_fast", "1");
    flags.m_route_log = KeyIs(core, "log", "enable");

    if (!m_tap_mode) {
        if (m_packet_driver == nullptr || !m_packet_driver->Reload(eth0, m_lan_mac)) {
            TraceLevelPrintf(0, "%s", T::kLayers1Failed);
            return false;
        }
    } else {
        // In tap mode the MAC of sat0 replaces the one read from the LAN device. The driver gets
        // it here, and so does m_eth0 when it is reloaded below.
        if (!ProbeHardware("sat0", m_lan_mac)) {
            TraceLevelPrintf(0, T::kNoMacData, "sat0");
            return false;
        }
        if (m_packet_driver == nullptr ||
            !m_packet_driver->Reload(opts.FindGroup("SAT0"), m_lan_mac)) {
            TraceLevelPrintf(0, "%s", T::kTapLayer1Failed);
            return false;
        }
    }

    // From here the layers are loaded upwards from the driver: multicast, then both routers, then
    // RIP and the interfaces with their networks and timers.
    if (!m_multicast.Start()) {
        TraceLevelPrintf(0, "%s", T::kLayers2Failed);
        return false;
    }

    if (!m_int0_router.Reload(eth0) || !m_eth0_router.Reload(eth0)) {
        TraceLevelPrintf(0, "%s", T::kLayers3Failed);
        return false;
    }

    // The chain stops at the first part that fails, so the parts after it are not loaded. One log
    // text stands for the whole group.
    if (!m_rip.Start(kRipInterval) || !m_int0.Reload(&opts) || !m_eth0.Reload(&opts, m_lan_mac) ||
        !m_eth0_network.ReloadVlans(&opts, &m_vlan_list) || !m_eth0_network.Reload(eth0) ||
        !m_stats_timer.Reload(opts.FindGroup("NMS")) ||
        !m_cert_validity_timer.Reload(opts.FindGroup("ENC"))) {
        TraceLevelPrintf(0, "%s", T::kLayers4Failed);
        return false;
    }

    m_device_shim.Start(kShimPeriodMs);

    // Cleared first, so that it is true only after a tunnel has been loaded and linked in this
    // run. Options without a SAT0_1 group leave it false.
    m_ktun_active = false;
    if (Group* tun = opts.FindGroup("SAT0_1")) {
        if (m_ktun == nullptr || !m_ktun->Reload(tun)) {
            TraceLevelPrintf(0, "%s", T::kKtunFailed);
            return false;
        }
        m_ktun_active = true;
        // The tunnel and int0 are joined bottom to bottom. What int0 sends down goes to
        // m_tun_filter_down and up into m_ktun; what m_ktun sends down goes to m_tun_filter_up and
        // up into int0. Each filter thus sees one direction.
        m_ktun->SetLower(&m_tun_filter_up);
        m_tun_filter_up.SetUpper(m_int0.Bottom());
        m_int0.Bottom()->SetLower(&m_tun_filter_down);
        m_tun_filter_down.SetUpper(m_ktun);
    }

    if (GetModemTypeCode() == kModemTypePointToPoint) {
        m_unix_control.SyncRoutes(opts);
    } else {
        m_unix_control.SyncTunnelRoutes(opts);
    }

    if (m_package_receiver != nullptr) {
        // Built only now, because the address of the default VLAN must already have been set and
        // parsed.
        const std::string target =
            string::Format("INET;%s;9000",
                           m_vlan_interface.GetAddress(kDefaultVlan).ToString().c_str())
                .c_str();
        // Both callbacks capture this stack. ReleaseOwned deletes the receiver, and the destructor
        // runs it at the latest, while the stack's members still exist.
        m_package_receiver->SetRebootCallback([this]() { RequestOsReboot(); });
        m_package_receiver->SetOptionsPackageCallback(
            [this](const Options& received, bool& ok) { OnRxOptionsPackage(received, ok); });
        const uint32_t did = GetLocalDid();
        // Without the NMS key the terminal's own DID serves as the credentials.
        uint32_t credentials = did;
        GroupGetUInt(opts.FindGroup("NMS"), "download_monitor_credentials", &credentials, did);
        // A signature is required unless the FIPS group turns it off; a missing group or key
        // leaves it on.
        bool require_signature = true;
        GroupGetBool(opts.FindGroup("FIPS"), "require_options_signature", &require_signature, true);
        if (!m_package_receiver->Reload("PACKAGE_RXER", target, did, credentials, require_signature,
                                        this))
            TraceLevelPrintf(0, "%s", T::kPackageReceiverFailed);
    }

    if (m_heartbeat != nullptr) {
        m_heartbeat->Enable();
        m_heartbeat->Reload(nullptr);
    }

    if (!GetNmsReport().Reload(&opts)) TraceLevelPrintf(0, "%s", T::kNmsReportFailed);

    // The counterpart of RemoveStaticMcastGroups: each group is joined on eth0 with the VLAN it is
    // listed under, and the next load leaves the same pairs.
    for (uint32_t i = 0; i < m_static_mcast.GetCount(); ++i)
        m_eth0.m_igmp.JoinGroup(m_static_mcast.GetVlanId(i), m_static_mcast.GetGroup(i));

    // VRRP is linked with the eth0 router, in both directions, only if its reload says yes; a no
    // does not make the whole reload fail.
    if (m_vrrp.Reload(&opts)) {
        m_eth0_router.SetVrrp(&m_vrrp);
        m_vrrp.SetLower(&m_eth0_router);
    }

    GlobalTlsContext().Reload(&opts);

    InitReload::ReloadAll(&opts, &m_full_options);

    Group* time_service = opts.FindGroup("NET_TIME_SERVICE");
    GroupGetUInt(time_service, "option", &m_time_service_option, 1);
    int32_t force_heartbeat = 1;
    GroupGetInt(time_service, "net_time_force_heartbeat", &force_heartbeat, 1);
    // Missing or positive means on, since the default is 1; zero and negative values turn it off.
    m_update_heartbeat = force_heartbeat > 0;
    return true;
}

// Gives a VLAN its two own routes: the address itself goes to int0, and the network around it goes
// out through eth0. In tap mode VLANs other than the default get none, which counts as success.
bool TalvorStackMgr::AddIfRoutes(uint16_t vid) {
    if (m_tap_mode && vid != kDefaultVlan) {
        TraceLevelPrintf(0, T::kSkipAddIfRoutes, vid);
        return true;
    }
    const IpAddr address = m_vlan_interface.GetAddress(vid);
    const IpAddr netmask = m_vlan_interface.GetNetmask(vid);
    const bool host =
        m_core.AddRoute(vid, address, kHostMask, address, &m_int0_router, kInterfaceMetric, 0, "A");
    // The network is the address with its host bits cleared: an address ending in 5 under a 24-bit
    // mask gives a network ending in 0. This route is tried even if the host route failed, and the
    // result is true only if both were added.
    const bool network = m_core.AddRoute(vid, IpAddr(address.ToU32() & netmask.ToU32()), netmask,
                                         IpAddr(), &m_eth0_router, kInterfaceMetric, 0, "A");
    return host && network;
}

namespace {

// The router layer whose interface has the name, or null.
Router::Layer* FindRouterLayer(const char* name) {
    // An unknown name gives null, which SetupRoutes logs and the other callers pass over in
    // silence.
    Router::Interface* iface = Router::Interface::Find(name);
    if (iface == nullptr) return nullptr;
    return iface->GetRouterLayer();
}

bool HasName(const char* name) { return name != nullptr && name[0] != '\0'; }

}  // namespace

uint32_t TalvorStackMgr::RoutedVlanCount() {
    // The list always holds VLAN 1; in tap mode it counts as empty, as it was
    // never parsed.
    return m_tap_mode ? 0 : m_vlan_list.GetCount();
}

// Adds the interface routes of every VLAN first and the listed routes after them. A listed route
// without an interface name or one that cannot be added ends it with false, while an unknown
// interface or a VLAN not used in tap mode is logged and skipped.
bool TalvorStackMgr::SetupRoutes() {
    for (uint32_t i = 0; i < RoutedVlanCount(); ++i) {
        if (!AddIfRoutes(m_vlan_list.GetVlanId(i))) return false;
    }
    for (uint32_t i = 0; i < m_route_list.GetCount(); ++i) {
        const char* name = m_route_list.GetInterface(i);
        if (!HasName(name)) return false;
        const uint16_t vid = m_route_list.GetId(i);
        if (m_tap_mode && vid != kDefaultVlan) {
            TraceLevelPrintf(0, T::kSkipStaticRoute, vid);
            continue;
        }
        Router::Layer* layer = FindRouterLayer(name);
        if (layer == nullptr) {
            TraceLevelPrintf(0, T::kUnknownInterface, name);
            continue;
        }
        // Routes from the list carry the mark S and their own metric; those derived from an
        // interface address carry A and the fixed metric 1.
        if (!m_core.AddRoute(vid, m_route_list.GetNetwork(i), m_route_list.GetNetmask(i),
                             m_route_list.GetGateway(i), layer, m_route_list.GetMetric(i), 0, "S"))
            return false;
    }
    return true;
}

// Has to run while the lists still describe the installed routes, so before Reload. For each VLAN
// it drops the routes of int0 and of each known interface that the route list names. In tap mode
// the VLAN count is zero and no routes are dropped.
bool TalvorStackMgr::TeardownRoutes() {
    for (uint32_t v = 0; v < RoutedVlanCount(); ++v) {
        const uint16_t vid = m_vlan_list.GetVlanId(v);
        m_core.DropInterfaceRoutes(vid, &m_int0_router);
        for (uint32_t i = 0; i < m_route_list.GetCount(); ++i) {
            const char* name = m_route_list.GetInterface(i);
            if (!HasName(name)) return false;
            if (Router::Layer* layer = FindRouterLayer(name))
                m_core.DropInterfaceRoutes(vid, layer);
        }
    }
    return true;
}

// Adds or removes the routes of one VLAN while the stack runs. Unlike SetupRoutes it does not stop
// at a failure: the remaining routes are still tried and the result becomes false. Removals are
// not checked, so removing answers true.
bool TalvorStackMgr::UpdateVlanRoutes(uint16_t vid, bool add) {
    bool failed = false;
    if (add) {
        failed = !AddIfRoutes(vid);
    } else {
        // These deletes repeat the values that AddIfRoutes used, so the VLAN must still have the
        // same address and netmask when its routes are removed.
        const IpAddr address = m_vlan_interface.GetAddress(vid);
        const IpAddr netmask = m_vlan_interface.GetNetmask(vid);
        m_core.DeleteRoute(vid, address, kHostMask, address, &m_int0_router);
        m_core.DeleteRoute(vid, IpAddr(address.ToU32() & netmask.ToU32()), netmask, IpAddr(),
                           &m_eth0_router);
    }
    for (uint32_t i = 0; i < m_route_list.GetCount(); ++i) {
        // Listed routes of other VLANs stay as they are.
        if (m_route_list.GetId(i) != vid) continue;
        const char* name = m_route_list.GetInterface(i);
        if (!HasName(name)) continue;
        Router::Layer* layer = FindRouterLayer(name);
        if (layer == nullptr) continue;
        if (add) {
            if (!m_core.AddRoute(vid, m_route_list.GetNetwork(i), m_route_list.GetNetmask(i),
                                 m_route_list.GetGateway(i), layer, m_route_list.GetMetric(i), 0,
                                 "S"))
                failed = true;
        } else {
            m_core.DeleteRoute(vid, m_route_list.GetNetwork(i), m_route_list.GetNetmask(i),
                               m_route_list.GetGateway(i), layer);
        }
    }
    return !failed;
}

// Routes one more address to int0, in the same form as the host route of AddIfRoutes: full mask,
// and the address as its own gateway. In tap mode a VLAN other than the default is skipped and
// reported as success.
bool TalvorStackMgr::AddHostRouteInt0(uint16_t vid, IpAddr address) {
    if (m_tap_mode && vid != kDefaultVlan) {
        TraceLevelPrintf(0, T::kSkipHostRoute, vid);
        return true;
    }
    return m_core.AddRoute(vid, address, kHostMask, address, &m_int0_router, kInterfaceMetric, 0,
                           "A");
}

// Makes no exception for tap mode; the answer is that of DeleteRoute, even for a VLAN whose route
// AddHostRouteInt0 skipped.
bool TalvorStackMgr::RemoveHostRouteInt0(uint16_t vid, IpAddr address) {
    return m_core.DeleteRoute(vid, address, kHostMask, address, &m_int0_router);
}

// The leaves must come before the reset, as the list is the only record here of which groups were
// joined.
void TalvorStackMgr::RemoveStaticMcastGroups() {
    for (uint32_t i = 0; i < m_static_mcast.GetCount(); ++i)
        m_eth0.m_igmp.LeaveGroup(m_static_mcast.GetVlanId(i), m_static_mcast.GetGroup(i));
    m_static_mcast.Reset();
}

void TalvorStackMgr::RequestOsReboot() { OSLevelReset(false); }

bool TalvorStackMgr::InitFpgas() { return true; }

bool TalvorStackMgr::LoadFpgas() { return RunFpgaLoad("morvane_tdma", false); }

// Turns the modem options into the script's command line and runs it. The script reads its
// arguments by position, so each value has a default that keeps the places of the others fixed. If
// the program fails, its output is logged and the answer is false.
bool TalvorStackMgr::RunFpgaLoad(const char* image, bool trace) {
    Group* modem = m_options.FindGroup("MODEM_PARAMETERS");
    int32_t tx_modtype = 0;
    int32_t rx_modtype = 0;
    int32_t tx_fecrate = 0;
    int32_t rx_fecrate = 0;
    GroupGetInt(modem, "tx_modtype", &tx_modtype, 0);
    GroupGetInt(modem, "rx_modtype", &rx_modtype, 0);
    GroupGetInt(modem, "tx_fecrate", &tx_fecrate, 0);
    GroupGetInt(modem, "rx_fecrate", &rx_fecrate, 0);
    int32_t use_mmap = 1;
    GroupGetInt(m_options.FindGroup("RX1"), "use_mmap", &use_mmap, 1);
    string load_flag = GroupGetText(m_options.FindGroup("cause_problems"), "fpga_load_flag", "x");
    // A key that is present but empty is treated like a missing one, so this argument is never an
    // empty word.
    if (load_flag.IsEmpty()) load_flag = "x";
    string product_mode =
        GroupGetText(m_options.FindGroup("OPTIONS_FILE"), "product_mode", "morvane_scpc");
    // Both an empty value and legacy are passed on as morvane_scpc; other texts go through
    // unchanged.
    if (product_mode.IsEmpty() || strcmp(product_mode.c_str(), "legacy") == 0)
        product_mode = "morvane_scpc";

    // Spread spectrum: by the enable key at factor 1, else by the factor.
    auto spread = [modem](int32_t modtype, const char* factor_key, const char* enable_key) {
        if (modtype != 0) return false;
        int32_t factor = 1;
        GroupGetInt(modem, factor_key, &factor, 1);
        // The enable key counts only at factor 1. With modulation type 0, factor 4 gives true
        // whatever the key says, factor 1 with the key at 1 gives true, and factor 0 gives false.
        // Other modulation types have answered false above.
        if (factor != 1) return factor > 1;
        int32_t enable = 0;
        GroupGetInt(modem, enable_key, &enable, 0);
        return enable > 0;
    };
    const bool rx_spread = spread(rx_modtype, "rx_spreading_factor", "rx_spread_enable");
    const bool tx_spread = spread(tx_modtype, "tx_spreading_factor", "tx_spread_enable");

    int32_t is_mesh = 0;
    GroupGetInt(m_options.FindGroup("OPTIONS_FILE"), "is_mesh", &is_mesh, 0);

    // The words go to the script as they are, never through a shell: option
    // texts must not be able to add commands or arguments.
    const string path = SysPath(kFpgaScript);
    const string numbers[] = {string::Format("%d", tx_modtype), string::Format("%d", rx_modtype),
                              string::Format("%d", tx_fecrate), string::Format("%d", rx_fecrate),
                              string::Format("%d", use_mmap)};
    // The pointers refer to the local strings above, which must stay unchanged until RunProgram
    // returns. The array has no closing null entry; its length is passed along instead.
    const char* argv[] = {path.c_str(),
                          is_mesh != 0 ? "mesh" : "nomesh",
                          numbers[0].c_str(),
                          numbers[1].c_str(),
                          numbers[2].c_str(),
                          numbers[3].c_str(),
                          rx_spread ? "ss_enable" : "ss_disable",
                          tx_spread ? "tx_ss_enable" : "tx_ss_disable",
                          product_mode.c_str(),
                          numbers[4].c_str(),
                          load_flag.c_str(),
                          image};
    const int argc = static_cast<int>(sizeof(argv) / sizeof(argv[0]));
    // This line is only for the log. The program is started from the separate words, so spaces
    // within a value do not split it there.
    if (trace) {
        string line(argv[0]);
        for (int i = 1; i < argc; ++i) {
            line.AppendChar(' ');
            line.Append(argv[i]);
        }
        TraceLevelPrintf(0, "%s\n", line.c_str());
    }
    string output;
    if (!RunProgram(path, argc, argv, output)) {
        TraceLevelPrintf(0, T::kFpgaLoadFailed, output.c_str());
        return false;
    }
    return true;
}

void* TalvorStackMgr::GetDiagnosticCenter() { return nullptr; }
void TalvorStackMgr::Start() {}
// A null text is logged as an empty one, because %s needs a valid string.
void TalvorStackMgr::LogEvent(const char* text) { ReportEvent(0, 11, "%s", text ? text : ""); }
int TalvorStackMgr::SetMeshDebug(uint32_t, uint16_t, uint32_t, bool, uint32_t*) { return -2; }
bool TalvorStackMgr::ReservedQuery() { return true; }

Ethernet::Link* TalvorStackMgr::GetEthernetLink() { return nullptr; }

// Returns the member itself, not a copy: the next ApplyOptions changes what a kept reference
// shows.
const Options& TalvorStackMgr::GetOptions(bool full) const {
    return full ? m_full_options : m_options;
}

uint32_t TalvorStackMgr::LastTimestamp() const { return static_cast<uint32_t>(m_last_timestamp); }

bool TalvorStackMgr::UsesSecondEthernetDevice() const { return m_second_lan_device; }

DgramPackageReceiver* TalvorStackMgr::PackageReceiver() { return m_package_receiver; }
const char* TalvorStackMgr::BspVersion() const { return m_bsp_version.c_str(); }
const TreeOptions& TalvorStackMgr::FpgaVersions() const { return m_fpga_versions; }

// Finds the layer at an address given as a number. The number is only compared with the addresses
// of the stack's own layers and never followed, so a stale or mistyped one simply gives null. A
// tunnel already released is a null entry and is passed over.
Protocol* TalvorStackMgr::FindLayer(uintptr_t address) {
    std::vector<Protocol*> layers = m_eth0.Layers();
    for (Protocol* layer : m_int0.Layers()) layers.push_back(layer);
    for (Protocol* layer : std::initializer_list<Protocol*>{
             &m_int0_network, &m_int0_router, &m_eth0_network, &m_eth0_router, &m_rip, &m_vrrp,
             &m_device_shim, &m_tun_filter_up, &m_tun_filter_down, m_ktun})
        layers.push_back(layer);
    for (Protocol* layer : layers) {
        if (layer != nullptr && reinterpret_cast<uintptr_t>(layer) == address) return layer;
    }
    return nullptr;
}

// Works like FindLayer for the three multiplexers of eth0 and the three of int0; a new one has to
// be added to the array to be found.
MUX::Base* TalvorStackMgr::FindMux(uintptr_t address) {
    MUX::Base* muxes[] = {&m_eth0.m_mux_ip, &m_eth0.m_mux_mac, &m_eth0.m_mux_pweth,
                          &m_int0.m_mux_ip, &m_int0.m_mux_udp, &m_int0.m_mux_tcp};
    for (MUX::Base* mux : muxes) {
        if (reinterpret_cast<uintptr_t>(mux) == address) return mux;
    }
    return nullptr;
}

}  // namespace Morvane

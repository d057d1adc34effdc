/*
 * Builds and configures the stack used in recovery, in two steps that must come in order.
 * InitRecovery makes the receive driver, links the layers upwards and starts certificates and TLS;
 * ApplyOptions then feeds the options to the host, the tunnel, the package receiver and the
 * driver. A received frame climbs from the driver to RecoveryLayer, which cuts the prefix and
 * hands the rest to the tunnel. The console rows hold raw pointers to the manager and its members.
 * A failing build is traced so that the console still comes up, while ApplyOptions can report
 * failure to its caller.
 */
#include "stack/recovery/recovery_stack_mgr.h"

#include <string>

#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "drivers/fpga/fpga_driver.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/group.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "mgmt/dgram_package_receiver.h"
#include "mgmt/tls_context.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "rx/inroute_burst_params.h"
#include "stack/board/board_info.h"
#include "stack/console/stack_console.h"
#include "stack/recovery/recovery_texts.h"
#include "stack/role/modem_role.h"

namespace Morvane {

namespace {

namespace T = RecoveryTexts;

constexpr uint32_t kAccessAdmin = Console::kLevelAdmin;
constexpr uint32_t kAccessAll = Console::kAccessAll;
constexpr uint32_t kAccessMost = Console::kAccessDefault;
constexpr int kCaHandlerMode = 2;
constexpr int kProductModeDvbs2 = 2;
constexpr uint32_t kRxAlignment = 16;
constexpr uint32_t kRxReserve = 6;

// Asks for the modem control anew at each call. The result is null without one, so callers test
// it, and UnhookFacade relies on the fresh answer to notice that the facade has changed.
ExtIntf* Facade() {
    MdmCtrl* modem = MdmCtrl::Factory();
    return modem ? modem->Ext() : nullptr;
}

}  // namespace

// ---- RecoveryTalvorStackMgr ----

RecoveryTalvorStackMgr::~RecoveryTalvorStackMgr() = default;

// Both arguments are ignored. The "laninfo" row is bound to the address of m_options, whose
// content BuildStack and ApplyOptions fill in later.
bool RecoveryTalvorStackMgr::InitRecovery(const Options&, bool) {
    ConsoleRegisterCommand(kAccessAll, &TlevCommand, nullptr, "tlev", kTlevCommandHelp, false);
    ConsoleRegisterCommand(kAccessAll, &EloopCommand, &GlobalEventLoop(), "eloop",
                           kEloopCommandHelp, false);
    // The context travels as a void pointer, so it is converted first to the base type the command
    // works with; the address of a base can differ from that of the whole object.
    ConsoleRegisterCommand(kAccessAdmin, &DgmPkgRxCommand, static_cast<StackConsoleHost*>(this),
                           "dgm_pkg_rx", "Datagram Package Download Receiver control", false);
    ConsoleRegisterCommand(kAccessAll, &DidCommand, nullptr, "DID",
                           "Show modem identification number", false);
    ConsoleRegisterCommand(kAccessAll, &SnCommand, nullptr, "sn", kSnCommandHelp, false);
    // The manager's own copy: the console may outlive the caller's options.
    ConsoleRegisterCommand(kAccessAll, &LaninfoCommand, &m_options, "laninfo", kLaninfoCommandHelp,
                           false);
    if (m_heartbeat != nullptr) {
        m_heartbeat->Enable();
        m_heartbeat->Reload(nullptr);
    }
    return true;
}

// ---- SatRecoveryTalvorStackMgr::RecoveryLayer ----

SatRecoveryTalvorStackMgr::RecoveryLayer::RecoveryLayer() : Protocol(string(T::kLayerName)) {}

// Returns true on each path because the buffer is consumed here either way. Eight bytes 00 07 08
// 00 45 00 00 14 go up as the last four; a buffer of exactly four passes the length test, is
// stripped to nothing and is dropped as too small.
bool SatRecoveryTalvorStackMgr::RecoveryLayer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    if (buffer->m_length >= kPrefixSize && buffer->StripFront(kPrefixSize) &&
        buffer->m_length > 0) {
        // Once the upper layer has accepted the buffer it must not be touched again. A missing or
        // refusing upper layer falls through to the release below, without a trace.
        Protocol* upper = GetUpper();
        if (upper != nullptr && upper->PushUp(buffer)) return true;
    } else {
        TraceLevelPrintf(0, "%s", T::kTooSmall);
    }
    MssgBuf::Release(buffer, T::kLayerName);
    return true;
}

// ---- SatRecoveryTalvorStackMgr ----

SatRecoveryTalvorStackMgr::SatRecoveryTalvorStackMgr()
    : m_fpga_shim(T::kShimName, T::kShimRxHeadroom, T::kShimTxQueueLimit), m_acm(nullptr, false) {}

// The order matters: the facade and the OOB layer are unhooked while the members still exist, and
// the shim forgets the driver before it is deleted.
SatRecoveryTalvorStackMgr::~SatRecoveryTalvorStackMgr() {
    UnhookFacade();
    // The shim must not keep a driver that is gone.
    m_fpga_shim.SetDriver(nullptr);
    m_fpga_shim.SetRxControl(nullptr);
    delete m_rx_driver;
    m_rx_driver = nullptr;
}

void SatRecoveryTalvorStackMgr::UnhookFacade() {
    // m_oob_hardware is declared after m_recovery_oob and so is destroyed before it; without this
    // the layer would hold a dangling pointer during its own destruction.
    m_recovery_oob.SetHardware(nullptr);
    // The stored pointer is compared before it is used: if the modem control was replaced or
    // removed since ApplyOptions, the old facade may be gone and must not be called.
    if (m_hooked_facade != nullptr && m_hooked_facade == Facade())
        m_hooked_facade->SetLockStatusListener(nullptr);
    m_hooked_facade = nullptr;
}

bool SatRecoveryTalvorStackMgr::InitRecovery(const Options& options, bool load_fpgas) {
    RecoveryTalvorStackMgr::InitRecovery(options, load_fpgas);
    if (!BuildStack(options, load_fpgas)) TraceLevelPrintf(0, "%s", T::kBuildFailed);
    if (!StartManagement()) TraceLevelPrintf(0, "%s", T::kManagementFailed);
    return true;
}

// False means that the FPGA load failed. A missing board record returns true early, leaving no
// driver, no receive rows and no wiring, and ApplyOptions later fails for want of the driver.
bool SatRecoveryTalvorStackMgr::BuildStack(const Options& options, bool load_fpgas) {
    if (!BoardInfo::Load()) {
        TracePrintf("%s", T::kBuildNoBoardInfo);
        return true;
    }
    SetLocalNMDID(NMDID(static_cast<int32_t>(BoardInfo::GetSerialNumber()),
                        static_cast<int>(BoardInfo::GetModelNumber())));
    // Must precede RegisterRxRows, which passes the address of this copy to the ACM object.
    m_options = options;

    if (load_fpgas && !InitFpgas()) {
        TraceLevelPrintf(0, "%s", T::kLoadFpgaFailed);
        return false;
    }

    ExtIntf* facade = Facade();
    // An existing driver is kept, so a second build does not leak the first.
    if (m_rx_driver == nullptr) m_rx_driver = new RxFPGADriver();
    if (m_rx_driver != nullptr) {
        m_rx_driver->SetInterface(&m_fpga_shim);
        m_fpga_shim.SetDriver(m_rx_driver);
        m_fpga_shim.SetRxControl(m_rx_driver);
        m_rx_driver->SetRxOffset(kRxAlignment, kRxReserve);
    }
    // Comes after the driver is made, since the "fpga" row is skipped while the pointer is null.
    RegisterRxRows(facade);

    // Linked from the top down, so the shim, where frames enter, is connected last. The value of
    // m_ktun is taken here: replacing the tunnel object later needs another SetUpper.
    m_recovery_layer.SetUpper(m_ktun);
    m_vlan_layer.SetUpper(&m_recovery_layer);
    m_ll_multicast.SetUpper(&m_vlan_layer);
    m_recovery_oob.SetMulticastSink(&m_ll_multicast);
    m_fpga_shim.SetUpper(&m_recovery_oob);
    m_recovery_oob.Start(this);
    return true;
}

void SatRecoveryTalvorStackMgr::RegisterRxRows(ExtIntf* facade) {
    if (m_rx_driver != nullptr)
        ConsoleRegisterCommand(kAccessAdmin, &FpgaDriverCommand, m_rx_driver, "fpga", T::kFpgaHelp,
                               true);
    if (facade != nullptr && facade->GetProductMode() == kProductModeDvbs2) {
        m_acm.Init(this, &m_options, facade);
        ConsoleRegisterCommand(kAccessAdmin, &ACMRemote::Command, &m_acm, "dvbs2", T::kDvbs2Help,
                               false);
    }
    ConsoleRegisterCommand(kAccessMost, &OOB::RecoveryOOB::RecoveryStateCommand, &m_recovery_oob,
                           "remotestate", T::kRemoteStateHelp, false);
    ConsoleRegisterCommand(kAccessMost, &OOB::RecoveryOOB::RecoveryOobCommand, &m_recovery_oob,
                           "oob", T::kOobHelp, false);
    ConsoleRegisterCommand(kAccessMost, &KtunCommand, this, "ktun", T::kKtunHelp, false);
}

// Certificate authority, certificates, then TLS. A failing authority returns before the stores and
// the TLS context are touched.
bool SatRecoveryTalvorStackMgr::StartManagement() {
    m_mnc_timers.SetManager(this);
    CaHandler& ca = GetCaHandler();
    if (!ca.Init(kCaHandlerMode, nullptr)) {
        TracePrintf("%s", T::kCaHandlerFailed);
        return false;
    }
    GetHostCert().LoadFromDisk(T::kCertDirectory);
    GetCustomerCert().LoadFromDisk(T::kCertDirectory);
    GetCorporateCert().LoadFromDisk(T::kCertDirectory);

    const string key_file = string::Format("%s/%s", T::kCertDirectory, kLocalKeyFile);
    const string cert_file = string::Format("%s/%s", T::kCertDirectory, kLocalCertFile);
    std::string error;
    if (!GlobalTlsContext().Init(key_file.c_str(), cert_file.c_str(), &error)) {
        TracePrintf(T::kSslCtxFailed, error.c_str());
        return false;
    }
    return true;
}

// Steps run in order and an early false leaves the earlier ones applied, the overwritten option
// members included. Tunnel and package receiver reload failures are traced and passed over.
bool SatRecoveryTalvorStackMgr::ApplyOptions(const Options& options, const Options& extras) {
    // Copied before the assignments: either may be one of the members.
    Options options_copy(options);
    Options extras_copy(extras);
    m_options = options_copy;
    m_full_options = extras_copy;

    if (!m_unix_control.Reload(m_options)) {
        TraceLevelPrintf(0, "%s", T::kSyncOsFailed);
        return false;
    }

    m_ktun_active = false;
    std::string target;
    if (Group* tun = m_options.FindGroup("SAT0_1")) {
        if (m_ktun == nullptr || !m_ktun->Reload(tun)) TraceLevelPrintf(0, "%s", T::kKtunFailed);
        m_ktun_active = true;
        IpAddr address;
        if (ParseIpv4(GroupGetValue(tun, "address"), address))
            target = string::Format(T::kPackageTarget, address.ToString().c_str()).c_str();
    }

    m_unix_control.SyncTunnelRoutes(m_options);

    if (m_package_receiver != nullptr) {
        const uint32_t did = GetLocalDid();
        if (!m_package_receiver->ReloadFilter(target, did)) {
            TraceLevelPrintf(0, "%s", T::kPackageTargetFailed);
            return false;
        }
        // The device id serves as the credentials unless the NMS group sets its own value.
        uint32_t credentials = did;
        GroupGetUInt(m_options.FindGroup("NMS"), "download_monitor_credentials", &credentials, did);
        bool require_signature = true;
        GroupGetBool(m_options.FindGroup("FIPS"), "require_options_signature", &require_signature,
                     true);
        m_package_receiver->SetRebootCallback([this]() { RequestOsReboot(); });
        m_package_receiver->SetOptionsPackageCallback(
            [this](const Options& received, bool& ok) { OnRxOptionsPackage(received, ok); });
        if (!m_package_receiver->Reload("PACKAGE_RXER", target, did, credentials, require_signature,
                                        this))
            TracePrintf("%s", T::kPackageReceiverFailed);
    }

    if (m_rx_driver == nullptr || !m_rx_driver->Reload(m_options.FindGroup("RX1"))) {
        TraceLevelPrintf(0, "%s", T::kRx1Failed);
        return false;
    }

    ExtIntf* facade = Facade();
    // Reset first, so that applying again without a facade does not keep the length of an earlier
    // one.
    m_frame_length_ms = kDefaultFrameLengthMs;
    if (facade != nullptr) {
        m_frame_length_ms = facade->GetFrameLengthMs();
        facade->SetLockStatusListener(m_recovery_oob.GetLockListener());
        m_hooked_facade = facade;
        // On a second apply this frees the previous hardware object, so the new pointer has to be
        // handed to the OOB layer straight away.
        m_oob_hardware = std::make_unique<OOB::FacadeRecoveryHardware>(facade);
        m_recovery_oob.SetHardware(m_oob_hardware.get());
    }

    int32_t fec_rate = 0;
    GroupGetInt(m_options.FindGroup("MODEM_PARAMETERS"), "tx_fecrate", &fec_rate, 0);
    int32_t fp = 0;
    int32_t ft = 0;
    int32_t wt = 0;
    GetInrouteBurstParams(&m_options, fec_rate, fp, ft, wt);
    // The guard keeps a negative value from wrapping in the unsigned conversion: -1 would become
    // 4294967295, here it becomes 0.
    m_recovery_oob.SetPayloadSize(fp > 0 ? static_cast<uint32_t>(fp) : 0);
    m_recovery_oob.SetFrameLengthMs(m_frame_length_ms);
    return true;
}

int SatRecoveryTalvorStackMgr::KtunCommand(void* context, Writable* session, int argc,
                                           const char* const argv[]) {
    // Matches the plain "this" given at registration. m_ktun is read at each call, so the row
    // stays usable, and silent, when the tunnel is gone.
    auto* stack = static_cast<SatRecoveryTalvorStackMgr*>(context);
    if (stack == nullptr || stack->m_ktun == nullptr) return 0;
    return stack->m_ktun->HandleCommand(session, argc, argv);
}

// ---- RemoteRecoveryTalvorStackMgr ----

RemoteRecoveryTalvorStackMgr::~RemoteRecoveryTalvorStackMgr() = default;

TalvorStackMgr* MakeRemoteRecoveryStack() { return new RemoteRecoveryTalvorStackMgr(); }

void InstallRecoveryRoleFactory() {
    // SetRoleFactories takes a whole table, so the current one is read, changed in one field and
    // written back.
    RoleFactories factories = GetRoleFactories();
    factories.remote_recovery = &MakeRemoteRecoveryStack;
    SetRoleFactories(factories);
}

}  // namespace Morvane

#include "stack/manager/sat_stack_mgr.h"

#include <cctype>
#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "accel/udp/compression_layer.h"
#include "accel/udp/udp_session_mgr.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/options/group.h"
#include "messages/xdr/message_handler.h"
#include "mgmt/console_command.h"
#include "mgmt/dgram_package_receiver.h"
#include "net/icmp/icmp_intercept.h"
#include "net/sat/gre_layer.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/l2tp_compression.h"
#include "net/sat/vlan_layer.h"
#include "oob/mesh/mesh_stats.h"
#include "qos/classify/classifier.h"
#include "qos/distributor/core.h"
#include "qos/distributor/jitter_mgmt.h"
#include "stack/manager/sat_manager_texts.h"

namespace Morvane {

namespace {

namespace T = SatManagerTexts;

constexpr uint16_t kDefaultVlan = 1;
constexpr uint8_t kInterfaceMetric = 1;
constexpr int kRipInterval = 30;
constexpr uint32_t kDnsPort = 53;
constexpr uint32_t kDhcpServerPort = 67;
constexpr uint32_t kDhcpClientPort = 68;
// Device types from this one on may compress spoofed traffic.
constexpr uint32_t kFirstCompressingType = 20;
constexpr uint32_t kHubMessage113 = 113;
constexpr uint32_t kHubMessage113Registration = 2;
constexpr IpAddr kHostMask{0xFFFFFFFFu};

inline constexpr uint32_t kAdminOnly = 4;
inline constexpr uint32_t kAllButTwo = 0xEFFFFFFEu;

// The statistics commands of the FPGA paths take no context.
int HdlcCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    return HdlcStatsCommand(session, argc, argv);
}
int DmaCommand(void*, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    return DmaStatsCommand(session, argc, argv);
}

bool StartsWithDigit(const char* text) {
    return text != nullptr && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

// The leading decimal digits of the text, held at INT32_MAX so that a long
// number still names no virtual remote rather than wrapping onto one.
int32_t LeadingNumber(const char* text) {
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)) != 0; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

SATTalvorStackMgr::SATTalvorStackMgr(bool first_mode, bool second_mode)
    : m_int1_network(&m_sat_vlan_config, "int1"),
      m_int1_router(&m_core, &m_sat_vlan_config, "int1"),
      m_sat0_network(&m_sat_vlan_config, "sat0", 0),
      m_sat0_router(&m_core, &m_sat_vlan_config, "sat0"),
      m_int1_column(&m_sat_vlan_config, "int1"),
      m_sat_column(&m_sat_vlan_config, "sat0", first_mode ? 1 : 0, second_mode ? 1 : 0),
      m_sat_rip(&m_core, &m_sat0_router, &m_sat_vlan_config, &m_sat_rip_config, &m_vlan_list),
      m_dnsmux(&m_mnc_timers, &m_vlan_interface, static_cast<CommandRegistrar>(&ConsoleAddCommand)),
      m_first_mode_flag(first_mode ? 1 : 0) {
    m_int1_router.SetActive(true);
    m_sat0_router.SetActive(true);
    m_sat0_router.SetHandler(&m_core);

    m_int1_column.SetManager(this);
    m_sat_column.SetManager(this);
    m_sat_rip.SetTimerManager(&m_sat_column);
    // The BTP receive shim stays under "int0".
    m_tx_shim.SetManager(&m_sat_column);
    m_rx1_shim.SetManager(&m_sat_column);
    m_rx2_shim.SetManager(&m_sat_column);
    m_forced = -1;
}

SATTalvorStackMgr::~SATTalvorStackMgr() {
    m_sat_rip.Deactivate();
    // The shims outlive the satellite column, whose group their timers sit in.
    m_tx_shim.Deactivate();
    m_rx1_shim.Deactivate();
    m_rx2_shim.Deactivate();
    m_sat_column.m_power_mgmt.SetEnableCallback(PowerMgmt::EnableCallback());
    // The base's trampoline must not lead into the "int1" column once it is gone.
    m_tun_filter_up.SetUpper(nullptr);
    ConsoleRemoveCommands(this);
    ConsoleRemoveCommands(static_cast<DhcpConsoleHost*>(this));
    ConsoleRemoveCommands(&m_dnsmux);
    for (const Protocol* layer : m_sat_column.Layers()) ConsoleRemoveCommands(layer);
    ConsoleRemoveCommands(&m_sat_column.m_udp.Compression());
    ConsoleRemoveCommands(&m_sat_column.m_l2tp.Compression());
    ConsoleRemoveCommands(&m_sat_column.m_power_mgmt);
}

bool SATTalvorStackMgr::Init(const Options& options) {
    if (!FPGATalvorStackMgr::Init(options)) return false;

    const char* product_mode = GroupGetValue(options.FindGroup("OPTIONS_FILE"), "product_mode");
    m_dvbs2 = product_mode != nullptr && std::strcmp(product_mode, "dvbs2") == 0;

    m_int1_network.SetLower(m_int1_column.Top());
    m_multicast.AddNetwork(&m_int1_network, "int1");
    m_int1_router.SetPeer(&m_sat0_router);
    m_int1_router.SetNetwork(&m_int1_network);
    m_int1_router.SetLower(m_int1_column.Top());
    m_int1_column.Top()->SetUpper(&m_int1_router);

    m_int0.m_mux_udp.Register(kDnsPort, &m_dnsmux);

    m_sat0_network.SetLower(m_sat_column.Top());
    m_multicast.AddNetwork(&m_sat0_network, "sat0");
    m_sat0_router.SetPeer(&m_int1_router);
    m_sat0_router.SetNetwork(&m_sat0_network);
    m_sat0_router.SetLower(m_sat_column.Top());
    m_sat_column.Top()->SetUpper(&m_sat0_router);

    m_sat_rip.SetLower(&m_sat0_router);
    m_sat0_router.SetRip(&m_sat_rip);

    // The second receive path and the BTP queue are the remote manager's to place.
    m_tx_shim.SetUpper(m_sat_column.Bottom());
    m_rx1_shim.SetUpper(m_sat_column.Bottom());
    m_sat_column.Bottom()->SetLower(&m_tx_shim);

    m_dhcpmux.Init(&m_eth0.m_arp, &m_vlan_interface, &m_eth0, DhcpPortReserver());
    m_int0.m_mux_udp.Register(kDhcpServerPort, &m_dhcpmux);
    m_int0.m_mux_udp.Register(kDhcpClientPort, &m_dhcpmux);
    m_dhcpmux.SetUpper(&m_int0.m_mux_udp);

    RegisterConsoleCommands();

    const bool compress = GetLocalNMDID().GetType() >= kFirstCompressingType;
    m_sat_column.m_spoof.SetCompressionOn(compress);
    m_sat_column.m_l2_spoof.SetCompressionOn(compress);

    m_sat_column.m_power_mgmt.SetEnableCallback(
        MakeCallback(this, &SATTalvorStackMgr::OnPowerMgmtEnabled));
    return true;
}

void SATTalvorStackMgr::RegisterConsoleCommands() {
    Column::Satellite& sat = m_sat_column;
    ConsoleRegisterCommand(kAdminOnly, &QosCommand, this, "qos", T::kQosHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &ClassifierCommand, &sat.m_classifier, "classifier",
                           T::kClassifierHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &ClassifierCommand, &sat.m_l2_classifier, "l2_classifier",
                           T::kL2ClassifierHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &GreCommand, &sat.m_gre, "gre", T::kGreHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &Ipv4Command, &sat.m_ipv4, "ipv4", T::kIpv4Help, false);
    ConsoleRegisterCommand(kAllButTwo, &IcmpV4Intercept::ConsoleCommand, &sat.m_icmp, "icmp",
                           T::kIcmpHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &SpoofConsoleCommand, &sat.m_spoof, "spoof", T::kSpoofHelp,
                           false);
    ConsoleRegisterCommand(kAllButTwo, &UdpCommand, &sat.m_udp, "udp", T::kUdpHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &UdpCompressCommand, &sat.m_udp.Compression(),
                           "udp_compress", T::kUdpCompressHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &L2tpCompressCommand, &sat.m_l2tp.Compression(),
                           "l2tp_compress", T::kL2tpCompressHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &VLAN::Layer::Command, &sat.m_vlan, "vlan", T::kVlanHelp,
                           false);
    ConsoleRegisterCommand(kAllButTwo, &Link::Layer::Command, &sat.m_ll, "ll", T::kLlHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &DhcpCommand, static_cast<DhcpConsoleHost*>(this), "dhcp",
                           T::kDhcpHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &KtunCommand, this, "ktun", T::kKtunHelp, false);
    if (!m_dvbs2)
        ConsoleRegisterCommand(kAllButTwo, &HdlcCommand, this, "hdlc", T::kHdlcHelp, false);
    if (!m_first_mode_flag)
        ConsoleRegisterCommand(kAdminOnly, &DmaCommand, this, "dma", T::kDmaHelp, true);
    ConsoleRegisterCommand(kAllButTwo, &PowerMgmt::Command, &sat.m_power_mgmt, "powermgmt",
                           T::kPowerMgmtHelp, false);
    ConsoleRegisterCommand(kAllButTwo, &JitterMgmtCommand, &sat.m_jitter_mgmt, "jittermgmt",
                           T::kJitterMgmtHelp, false);
}

void* SATTalvorStackMgr::GetLinkStateMgr() { return &m_sat_column.m_ll.GetStateMgr(); }

bool SATTalvorStackMgr::Reload(const Options& options) {
    if (!FPGATalvorStackMgr::Reload(options)) return false;
    // The readers mark what they read as used; nothing else of the options changes.
    Options& opts = const_cast<Options&>(options);

    m_sat_vlan_config.Parse("SAT0", &opts);
    m_sat_rip_config.Parse("SAT0", &opts);
    m_sat_static_mcast.Reset();
    m_sat_static_mcast.Parse("SAT0", &opts);

    Group* sat0 = opts.FindGroup("SAT0");
    if (!m_int1_router.Reload(sat0) || !m_sat0_router.Reload(sat0)) {
        TraceLevelPrintf(0, "%s", T::kLayers1Failed);
        return false;
    }
    if (!m_sat_rip.Start(kRipInterval)) {
        TraceLevelPrintf(0, "%s", T::kLayers2Failed);
        return false;
    }

    GroupGetInt(sat0, "forced", &m_forced, -1);
    int32_t power_management = 0;
    GroupGetInt(opts.FindGroup("POWER_MANAGEMENT"), "enable", &power_management, 0);
    if (power_management != 0 && m_forced == -1) m_sat0_router.SetForced(true);

    if (!m_int1_column.Reload(&opts)) {
        TraceLevelPrintf(0, "%s", T::kInternalColumnFailed);
        return false;
    }
    if (!m_sat_column.Reload(&opts)) {
        TraceLevelPrintf(0, "%s", T::kSatelliteColumnFailed);
        return false;
    }
    if (!m_dhcpmux.Reload(&opts)) {
        TraceLevelPrintf(0, "%s", T::kLayers4Failed);
        return false;
    }

    // The satellite side never checks sources, whatever "SAT0" says.
    m_int1_router.Params().SetInt(Router::Layer::kVerifySource, 0);
    m_sat0_router.Params().SetInt(Router::Layer::kVerifySource, 0);

    if (m_ktun_active && m_ktun != nullptr) {
        // Host traffic of both internal columns still reaches the tun
        // interface through the second trampoline; what the host sends now
        // enters "int1".
        m_ktun->SetLower(&m_tun_filter_up);
        m_tun_filter_up.SetUpper(m_int1_column.Bottom());
        m_int1_column.Bottom()->SetLower(&m_tun_filter_down);
        m_tun_filter_down.SetUpper(m_ktun);
    }

    if (!m_dnsmux.Reload(opts)) {
        TraceLevelPrintf(0, "%s", T::kDnsMuxFailed);
        return false;
    }
    m_dnsmux.SetUpper(&m_int0.m_mux_udp);

    if (!m_sat0_network.Reload(opts.FindGroup("SAT_IGMP"))) {
        TraceLevelPrintf(0, "%s", T::kSatIgmpFailed);
        return false;
    }

    const bool has_address = m_sat_vlan_config.Table().Find(kDefaultVlan) != nullptr;
    const string address =
        has_address ? m_sat_vlan_config.GetAddress(kDefaultVlan).ToString() : string("");
    const string target = string::Format(T::kPackageTarget, address.c_str());
    if (m_package_receiver == nullptr ||
        !m_package_receiver->ReloadFilter(target.c_str(), GetLocalDid())) {
        TraceLevelPrintf(0, "%s", T::kPackageTargetFailed);
        return false;
    }

    for (uint32_t i = 0; i < m_sat_static_mcast.GetCount(); ++i)
        m_sat_column.m_igmp.JoinGroup(m_sat_static_mcast.GetVlanId(i),
                                      m_sat_static_mcast.GetGroup(i));
    return true;
}

bool SATTalvorStackMgr::SetupRoutes() {
    if (!FPGATalvorStackMgr::SetupRoutes()) return false;

    for (uint32_t i = 0; i < m_vlan_list.GetCount(); ++i) {
        const uint16_t vid = m_vlan_list.GetVlanId(i);
        if (m_tap_mode && vid != kDefaultVlan) {
            TraceLevelPrintf(0, "%s", T::kSkipSatRoute);
            continue;
        }
        const IpAddr address = m_sat_vlan_config.GetAddress(vid);
        const IpAddr netmask = m_sat_vlan_config.GetNetmask(vid);
        if (!m_core.AddRoute(vid, address, kHostMask, address, &m_int1_router, kInterfaceMetric, 0,
                             "A"))
            return false;
        if (!m_core.AddRoute(vid, IpAddr(address.ToU32() & netmask.ToU32()), netmask, IpAddr(),
                             &m_sat0_router, kInterfaceMetric, 0, "A"))
            return false;
    }

    if (m_ktun_active && m_ktun != nullptr) {
        IpAddr tun;
        const char* text = m_ktun->Params().GetValue(KTunIf::kAddress).AsString();
        if (text == nullptr || !ParseIpv4(text, tun)) return false;
        if (!m_core.AddRoute(kDefaultVlan, tun, kHostMask, tun, &m_int1_router, kInterfaceMetric, 0,
                             "A"))
            return false;
    }
    return true;
}

bool SATTalvorStackMgr::RegisterSatMncHandlers(MnC_Handler_API* server) {
    if (server != nullptr) {
        server->RegisterHandler(
            kHubMessage113, kHubMessage113Registration,
            MncCallbackHandle(new MemberCallback1<SATTalvorStackMgr, MNCCallbackParams*>(
                this, &SATTalvorStackMgr::OnHubMessage113)));
    }
    return true;
}

void SATTalvorStackMgr::OnHubMessage113(MNCCallbackParams*) {}

void SATTalvorStackMgr::SetSatelliteActive(bool active) { m_sat_rip.SetInterfaceActive(active); }

void SATTalvorStackMgr::OnPowerMgmtEnabled(bool enabled) {
    if (m_forced == -1) m_sat0_router.SetForced(enabled);
}

PortReserver* SATTalvorStackMgr::DhcpPortReserver() { return nullptr; }

int SATTalvorStackMgr::QosCommand(void* context, Writable* session, int argc,
                                  const char* const argv[]) {
    auto* stack = static_cast<SATTalvorStackMgr*>(context);
    if (stack == nullptr || session == nullptr) return 0;
    if (argc < 2 || argv == nullptr) {
        session->Printf("%s", T::kQosUsage);
        return 0;
    }
    Column::Satellite& sat = stack->m_sat_column;
    if (StartsWithDigit(argv[1])) {
        const int32_t id = LeadingNumber(argv[1]);
        QoS::Distributor::Core* core = sat.FindDistributor(static_cast<uint32_t>(id));
        if (core == nullptr) {
            session->Printf(T::kNoVirtualRemote, id);
            return 0;
        }
        // The words from the id on: the core takes those after it.
        session->Printf(T::kCoreName, core->GetName());
        QoS::Distributor::DistributorCommand(core, session, argc - 1, argv + 1);
        return 0;
    }
    for (uint32_t key = Column::Satellite::kDefaultVrKey; key <= Column::Satellite::kLastVrKey;
         ++key) {
        QoS::Distributor::Core* core = sat.FindDistributor(key);
        if (core == nullptr) continue;
        session->Printf(T::kCoreName, core->GetName());
        QoS::Distributor::DistributorCommand(core, session, argc, argv);
    }
    return 0;
}

int SATTalvorStackMgr::KtunCommand(void* context, Writable* session, int argc,
                                   const char* const argv[]) {
    auto* stack = static_cast<SATTalvorStackMgr*>(context);
    if (stack == nullptr || stack->m_ktun == nullptr) return 0;
    return stack->m_ktun->HandleCommand(session, argc, argv);
}

}  // namespace Morvane

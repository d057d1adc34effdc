// RemoteTalvorStackMgr: construction, Init's order, the hooks and the
// console table. The neighbour links of the paths are in
// remote_stack_wiring.cpp.
#include "stack/manager/remote_stack_mgr.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "crypto/random.h"
#include "crypto/transec_ctrl.h"
#include "drivers/fastpath/multicast_fp.h"
#include "drivers/fastpath/multicast_fp_board.h"
#include "drivers/fpga/fpga_driver.h"
#include "drivers/vossel/vossel_driver.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "link/enc_console.h"
#include "messages/hub_control/hub_control_messages.h"
#include "mgmt/console_command.h"
#include "mobility/beam_selector.h"
#include "net/os/interface_seam.h"
#include "net/phy/mii_seam.h"
#include "oob/scpc/scpc_rtn_remote.h"
#include "oob/tdma/acq_console.h"
#include "oob/tdma/tdma_remote.h"
#include "pki/ca/ca_handler.h"
#include "pki/store/cert_stores.h"
#include "rx/inroute_burst_params.h"
#include "stack/board/board_info.h"
#include "stack/board/hw_capability.h"
#include "stack/startup/talvor_entry.h"

namespace Morvane {

namespace {

constexpr uint32_t kAccessAdmin = 0x4;
constexpr uint32_t kAccessMost = 0xEFFFFFFE;
constexpr uint32_t kAccessPhy = 0x10000004;
// The slot told of the session going up, down and not ready.
constexpr int kLinkStateSlot = 2;
// Every virtual-remote id a configured core may have.
constexpr uint32_t kVrIdCount = 257;
constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kIvSeedLength = 16;
// The board whose LAN PHY needs register 26 set at each reload.
constexpr uint32_t kPhyFixModel = 132;
constexpr int kPhyFixRegister = 26;
constexpr uint16_t kPhyFixValue = 0x0800;
constexpr uint32_t kProductModeDvbs2 = 2;
constexpr char kNoReload[] = "Unable to reload layers\n";
constexpr char kMtuAdvice[] = "To avoid packet loss, manually configure mtu of Eth driver";

ExtIntf* Facade() {
    MdmCtrl* modem = MdmCtrl::Factory();
    return modem ? modem->Ext() : nullptr;
}

int OtaCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    return static_cast<MeshOtaStats*>(context)->HandleCommand(session, argc, argv);
}

int TestLedsCommand(void* context, Writable*, int argc, const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    static_cast<OOB::Remote*>(context)->StartLedTest();
    return 0;
}

}  // namespace

// The console table in registration order.
const RemoteTalvorStackMgr::ConsoleRow RemoteTalvorStackMgr::kConsoleRows[] = {
    {"oob", kAccessAdmin, false, "OOB control"},
    {"fake_acq", kAccessAdmin, true, "Fake ACQ control"},
    {"remotestate", kAccessMost, false, "Displays the current remote state"},
    {"txstate", kAccessMost, false, "Displays the current Transmit state"},
    {"rmtlock", kAccessAdmin, false, "Locks the remote to work in a specific network"},
    {"udpsockshim", kAccessAdmin, false, "UdpSockShim Mesh IP packets Rx"},
    {"meshdeaggr", kAccessAdmin, false, "Mesh IP packets Deaggronator"},
    {"meship", kAccessAdmin, false, "Mesh IP Layer"},
    {"enc", kAccessAdmin, true, "Remote encryption control"},
    {"encs", kAccessAdmin, true, "Remote encryption-session control"},
    {"oobc", kAccessAdmin, true, "OOBC layer stats and params"},
    {"rmtstat", kAccessAdmin, true, "Toggle printing Remote Status messages"},
    {"phy", kAccessPhy, true, "read PHY status register"},
    {"satmac", kAccessAdmin, true, "satmac layer stats"},
    {"pm", kAccessAdmin, true, "Pad upper Mux stats"},
    {"ota", kAccessAdmin, true, "OTA stats"},
    {"meshdebug", kAccessAdmin, true, "Mesh debug stats"},
    {"transec_layer", kAccessMost, false, "transec layer command"},
    {"pull_engine", kAccessAdmin, true, "PullDown Engine Control"},
    {"mcqos", kAccessMost, false, "Multicast QoS"},
    {"dfoe", kAccessAdmin, false, "Dynamic Features and Options exchange"},
    {"dfoerxonly", kAccessAdmin, false, "Rx-Only Dynamic Features and Options exchange"},
    {"testleds", kAccessAdmin, false, "test LEDs"},
    {"rmtlanstat", kAccessMost, false, "Send remote LAN status to hub"},
    {"fpga/tx", kAccessAdmin, true, "FPGA Tx Driver"},
    {"fpga/rx1", kAccessAdmin, true, "FPGA Rx1 Driver"},
    {"fpga/rx2", kAccessAdmin, true, "FPGA Rx2 Driver"},
    {"dma/stats", kAccessAdmin, true, "DMA Stats"},
};
const uint32_t RemoteTalvorStackMgr::kConsoleRowCount =
    sizeof(kConsoleRows) / sizeof(kConsoleRows[0]);

const RemoteTalvorStackMgr::ConsoleRow RemoteTalvorStackMgr::kDvbs2Rows[2] = {
    {"dvbs2/rx1", kAccessAdmin, true, "dvbs2 rx1 stats, params and debug"},
    {"dvbs2/rx2", kAccessAdmin, true, "dvbs2 rx2 stats, params and debug"},
};

const RemoteTalvorStackMgr::ConsoleRow RemoteTalvorStackMgr::kL2Rows[5] = {
    {"pwmac", kAccessMost, false, "PseudoWire MAC control"},
    {"l2_mux_stats", kAccessMost, false, "L2 SAT MUX & ETH MUX Stats"},
    {"spwp", kAccessMost, false, "Satellite PseudoWire Protocol"},
    {"l2_spoof", kAccessMost, false, "L2 TCP acceleration"},
    {"l2oam", kAccessMost, false, "L2 OAM"},
};

bool RemoteTalvorStackMgr::StatsSource::IsMesh() { return m_owner->m_is_mesh != 0; }

uint32_t RemoteTalvorStackMgr::StatsSource::GetLanPortCount() {
    const int count = m_owner->m_eth_link.GetPhyCount();
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

RemoteStatsSource::LanPort RemoteTalvorStackMgr::StatsSource::GetLanPort(uint32_t port) {
    Ethernet::Link& link = m_owner->m_eth_link;
    const int n = static_cast<int>(port);
    LanPort answer;
    answer.m_valid = link.IsValid(n);
    if (!answer.m_valid) return answer;
    answer.m_link = link.IsLinkUp(n);
    answer.m_full_duplex = link.IsFullDuplex(n);
    answer.m_speed = link.GetSpeed(n);
    answer.m_autonegotiation = link.IsAutoNegotiated(n);
    return answer;
}

RemoteTalvorStackMgr::RemoteTalvorStackMgr(uint8_t first_mode, uint8_t tdma_upstream)
    : SATTalvorStackMgr(first_mode != 0, tdma_upstream != 0),
      RemoteOobcHolder(&m_sat_column),
      m_tdma_upstream(tdma_upstream),
      m_beamswitch_timer("RemoteTalvorStackMgr::m_beamswitch_timer"),
      m_bgp_event_timer("RemoteTalvorStackMgr::m_bgp_event_timer"),
      m_bgp_netstatus_timer("RemoteTalvorStackMgr::m_bgp_netstatus_timer"),
      m_mcast_filter(&m_core, &m_sat0_router, "sat0"),
      m_mcast_qos(nullptr, QoS::Distributor::MULTICAST_DISTRIBUTOR, 0, 0),
      m_pull_engine(&m_oobc),
      m_sl_stats(&m_oobc, this),
      m_stats_collector(this, &m_oobc, &m_stats_source),
      m_oob_mesh(&m_oob_shared),
      m_transec_layer(1),
      m_dfoe(false, GetLocalNMDID().GetDID()),
      m_acm(&m_oobc, false),
      m_zeroize("Remote stack", MakeCallback(this, &RemoteTalvorStackMgr::OnEraseRequested)),
      m_ext_device(&m_eth0_router, &m_int0.m_icmp),
      m_pweth(&m_sat_column.m_spwp),
      m_dfoe_rx_only("DFOE Rx-Only", GetLocalNMDID().GetDID()),
      m_mesh_sock_shim(0),
      m_mesh_ip(0) {
    // Reload sets the trie flag again from the options.
    GetRouterFlags().m_trie_table = false;

    m_pull_engine.SetManager(&m_sat_column);
    m_stats_collector.SetManager(&m_sat_column);
    m_stats_collector.CollectTimer().SetManager(&m_sat_column);
    m_stats_collector.Rx2Timer().SetManager(&m_sat_column);
    m_oob_mesh.SetManager(&m_sat_column);
    static_cast<Timer::Group&>(m_sat_column.m_spwp).SetManager(&m_sat_column);

    m_sat_column.m_spwp.SetFibListener(MakeCallback(this, &RemoteTalvorStackMgr::OnPwFibRequest));
    m_sat_column.m_spwp.SetMtuListener(MakeCallback(this, &RemoteTalvorStackMgr::OnPwMtu));

    m_sat0_router.SetActive(false);

    m_ext_device.SetTimerManager(this);
    m_dfoe.SetTimerManager(&m_sat_column);

    if (HwCapability::Instance().IsDemod2Active()) m_acm_rx2 = new ACMRemote(nullptr, true);
}

RemoteTalvorStackMgr::~RemoteTalvorStackMgr() {
    ExtIntf* facade = Facade();
    if (m_hooked_lock_listener && facade) facade->SetLockStatusListener(nullptr);
    MdmCtrl* modem = MdmCtrl::Factory();
    if (m_hooked_modem_rate && modem) modem->SetTxRateCallback(nullptr);
    if (m_hooked_channel_rate && modem) modem->SetNotificationCallback(nullptr);
    BeamSelector* selector = GetBeamSelector();
    if (m_hooked_beam_selector && selector) selector->SetSwitchHook(nullptr);
    if (m_hooked_ca_handler) {
        GetCaHandler().SetHostCertCallback(nullptr);
        GetCaHandler().SetRevocationListCallback(nullptr);
    }
    DetachFromOutliving();

    delete m_lan_monitor;
    m_lan_monitor = nullptr;
    delete m_mcfp;
    m_mcfp = nullptr;
    delete m_oob;
    m_oob = nullptr;
    delete m_mcfp_rx2;
    m_mcfp_rx2 = nullptr;
    delete m_acm_rx2;
    m_acm_rx2 = nullptr;
}

// The bases' objects outlive this part: none may keep a command, a callback
// or a neighbour of it.
void RemoteTalvorStackMgr::DetachFromOutliving() {
    for (const void* context : std::initializer_list<const void*>{
             m_oob, &m_mesh_sock_shim, &m_deaggregator, &m_mesh_ip, &m_enc_layer, &m_enc_session,
             &m_oobc, &m_satmac_mux, &m_pm_mux, &m_mesh_ota_stats, &m_transec_layer, &m_pull_engine,
             &m_mcast_qos, &m_dfoe, &m_dfoe_rx_only, &m_acm, m_acm_rx2, &m_pweth}) {
        if (context) ConsoleRemoveCommands(context);
    }
    RemoveDriverRows();
    // The rows whose handler is this manager's own.
    for (const char* path : {"rmtlock", "rmtstat", "phy", "meshdebug", "rmtlanstat", "dma/stats"})
        ConsoleRemoveCommand(path);
    if (m_l2_mode) {
        for (uint32_t i = 1; i < sizeof(kL2Rows) / sizeof(kL2Rows[0]); ++i)
            ConsoleRemoveCommand(kL2Rows[i].m_path);
    }

    Column::Satellite& sat = m_sat_column;
    sat.m_spwp.SetFibListener(nullptr);
    sat.m_spwp.SetMtuListener(nullptr);
    sat.m_ll.SetLinkStateCallback(kLinkStateSlot, nullptr);
    sat.m_ipv4.SetBadPacketCallback(nullptr);
    m_vrrp.SetLanPortHook(nullptr);
    m_vrrp.SetGroupsHook(nullptr);
    m_vrrp.SetAddressAddHook(nullptr);
    m_vrrp.SetAddressRemoveHook(nullptr);
    if (m_tx_driver) m_tx_driver->SetTimePlanCallback(nullptr);
    if (m_btp_req_driver) m_btp_req_driver->SetCallback(nullptr);
    if (m_tx_sof_driver) m_tx_sof_driver->SetCallback(nullptr);
    for (Protocol* shim :
         {static_cast<Protocol*>(&m_tx_shim), static_cast<Protocol*>(&m_rx1_shim),
          static_cast<Protocol*>(&m_rx2_shim), static_cast<Protocol*>(&m_btp_rx_shim)}) {
        shim->SetUpper(nullptr);
    }
    sat.m_shim.SetUpper(&sat.m_ll);
    sat.m_shim.SetLower(nullptr);
    sat.m_ll.SetLower(nullptr);
    sat.m_ll_mesh.SetLower(nullptr);
    sat.m_lower_stats.SetLower(&sat.m_ll);
    sat.m_vlan.SetLower(&sat.m_mux_distributor_down);
    sat.m_mux_distributor_down.SetUpper(&sat.m_vlan);
    sat.m_gre.SetLower(&sat.m_classifier);
    sat.m_spwp.SetLower(nullptr);
    sat.m_l2_oam.SetUpper(nullptr);
    sat.m_l2_classifier.SetUpper(nullptr);
    m_eth0.m_mux_pweth.Register(1, nullptr);
    m_eth0.m_mux_pweth.SetSDTHandler(nullptr);
    // The cores' demand hooks of RebuildDemandInterfaces.
    for (uint32_t id = 0; id < kVrIdCount; ++id) {
        auto* core = dynamic_cast<QoS::Distributor::Core*>(sat.m_mux_distributor_down.Lookup(id));
        if (core == nullptr) continue;
        core->SetDepthQueryCallback(nullptr);
        core->SetWakeCallback(nullptr);
    }
    m_dfoe_rx_only.SetHandler(nullptr);
}

void RemoteTalvorStackMgr::RemoveDriverRows() {
    for (FPGADriver* driver :
         {static_cast<FPGADriver*>(m_tx_driver), static_cast<FPGADriver*>(m_rx1_driver),
          static_cast<FPGADriver*>(m_rx2_driver)}) {
        if (driver) ConsoleRemoveCommands(driver);
    }
}

void RemoteTalvorStackMgr::Shutdown() {
    // On every board: a first-device board's control would otherwise outlive
    // the stack.
    m_lan_port_ctrl.reset();
    // The drivers go with the bases' shutdown; their rows must not outlive them.
    RemoveDriverRows();
    SATTalvorStackMgr::Shutdown();
}

bool RemoteTalvorStackMgr::Init(const Options& options) {
    if (m_oob == nullptr) return false;
    // 1: the OOB layer's own start comes first; nothing is wired when it fails.
    m_oob->SetManager(&m_sat_column);
    // Without them the layer never sees the receiver's lock nor asks the
    // burst controller for anything: it would wait for lock forever.
    m_remote_hardware = std::make_unique<OOB::FacadeRemoteHardware>(Facade());
    m_oob->SetRemoteHardware(m_remote_hardware.get());
    if (auto* tdma = dynamic_cast<OOB::TdmaRemote*>(m_oob)) {
        m_tdma_hardware = std::make_unique<OOB::FacadeTdmaHardware>(Facade());
        tdma->SetTdmaHardware(m_tdma_hardware.get());
        tdma->SetMeshRouteInterface(&m_sat0_router);
    }
    if (!m_oob->Init()) return false;

    // 2: the OOB layer's hooks.
    if (auto* tdma = dynamic_cast<OOB::TdmaRemote*>(m_oob)) {
        tdma->SetHdlcListener(MakeCallback(this, &RemoteTalvorStackMgr::OnHdlcChange));
        tdma->SetBlockSizeListener(MakeCallback(this, &RemoteTalvorStackMgr::OnBlockSize));
    }
    m_oob->SetNetworkEntryCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnNetworkStateChange));
    m_oob->SetTxEnableCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnTxEnable));
    // The SCPC return learns its HDLC address from the link maintenance, and
    // only it learns its carrier's rate in this layer.
    if (auto* scpc = dynamic_cast<OOB::ScpcRtnRemote*>(m_oob)) {
        scpc->SetHdlcListener(MakeCallback(this, &RemoteTalvorStackMgr::OnHdlcChange));
        scpc->SetRateListener(MakeCallback(this, &RemoteTalvorStackMgr::OnTxRate));
    }

    // 3: the satellite chain.
    WireSatelliteChain();

    // 4: option and feature consumers of the exchange.
    if (m_packet_driver) m_dfoe.AddOptionsRequester(m_packet_driver);
    m_dfoe.AddOptionsRequester(&m_sat_column.m_spoof);
    m_dfoe.AddOptionsRequester(&m_sat_column.m_l2_spoof);
    m_dfoe.AddOptionsRequester(&m_sat_column.m_ll);
    m_dfoe.AddOptionsRequester(&m_sat_column.m_vlan);
    m_dfoe.AddOptionsRequester(this);
    m_dfoe.AddFeaturesRequester(&m_sat_column.m_spoof);
    m_dfoe.AddFeaturesRequester(&m_sat_column.m_l2_spoof);

    // 5: the session keys' managers, certificates and notifications.
    m_enc_session.SetTransportKrm(0, &m_enc_layer);
    m_enc_session.SetTransportKrm(2, &m_keyroll_mgr);
    m_enc_session.SetTransportKrm(3, &m_keyroll_mgr);
    m_enc_session.SetTransportKrm(4, &m_keyroll_mgr);
    m_enc_session.SetTransecStateListener(&m_transec_relay);
    m_enc_session.set_host_cert(&GetHostCert());
    m_enc_session.SetCertChecker(&GetCustomerCert());
    GetCaHandler().SetHostCertCallback(
        MakeCallback(&m_enc_session, &V3EncryptionSessionController::set_host_cert));
    GetCaHandler().SetRevocationListCallback(
        MakeCallback(this, &RemoteTalvorStackMgr::OnRevocationListChanged));
    m_hooked_ca_handler = true;
    m_enc_layer.SetNeedChannelCallback(
        MakeCallback(&m_enc_session, &V3EncryptionSessionController::need_open_channel));
    m_enc_layer.SetNoKeyCallback(
        MakeCallback(&m_enc_session, &V3EncryptionSessionController::OnDecryptNoKey));
    m_sat_column.m_ipv4.SetBadPacketCallback(
        MakeCallback(this, &RemoteTalvorStackMgr::OnIpv4BadPacket));

    // 6-7: idle virtual remotes; the opportunistic requesters in their order
    // (the reporters joined the channel as they were built: this keeps them).
    m_pull_engine.SetIdleVrCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnVrIdle));
    m_oobc.AddRequester(&m_sl_stats);
    m_oobc.AddRequester(&m_stats_collector);
    m_oobc.AddRequester(&m_acm);

    // 8-11: the multicast path, the bottom of the chain, the OOB layer's
    // neighbours and the drivers.
    WireMulticastPath();
    m_pull_engine.SetDefaultVR(0);
    m_oob->SetUpper(&m_pull_engine);
    m_oob->SetMulticastSink(&m_ll_multicast);
    m_oob->SetL2BroadcastSink(&m_sat_column.m_mux_pwsat);
    m_oob->SetLower(&m_tx_shim);
    if (auto* tdma = dynamic_cast<OOB::TdmaRemote*>(m_oob)) {
        tdma->SetLowerShim(&m_tx_shim);
        tdma->SetPullEngine(&m_pull_engine);
    }
    m_oob->SetDfoeRxOnly(&m_dfoe_rx_only);
    WireDrivers();
    WireReceiveShims();

    // 12: layer-2 service, read once: a change takes effect at the next start.
    bool l2_mode = false;
    GroupGetBool(options.FindGroup("OPTIONS_FILE"), "L2_mode", &l2_mode, false);
    m_l2_mode = l2_mode ? 1 : 0;
    // The layer asked for the mode at its Init, before it knew this manager.
    m_oob->SetL2Mode(m_l2_mode);
    TraceLevelPrintf(0, "L2 Mode of Operation [%s]\n", l2_mode ? "True" : "False");
    if (l2_mode) WireLayer2(options);

    // 14-15: the BTP receive path, the link's state manager, this manager.
    m_btp_rx_shim.SetUpper(m_oob);
    m_oob->SetLLStateMgr(&m_sat_column.m_ll.GetStateMgr());
    m_oob->SetStackManager(this);
    // What the mesh layer needs of this manager: its two statistics.
    m_oob_mesh.SetStats(&m_mesh_ota_stats, &m_mesh_debug_stats);
    // The transmit shim serves what was pushed to it, the control frames of
    // a continuous return among them, only once the remote is Acquired.
    m_oob->SetTxStateWord(m_tx_shim.TxModeWord());

    // 17-19: lock status, beam switches, the HDLC address of the board.
    ExtIntf* facade = Facade();
    if (facade) {
        facade->SetLockStatusListener(&m_lock_relay);
        m_hooked_lock_listener = true;
    }
    // Sleep mutes the transmitter through the facade's mute set; the layer
    // takes its requester bit at the first reload, which follows.
    m_sat_column.m_power_mgmt.SetFacade(facade);
    // A new return carrier's rate comes through the modem controller.
    if (MdmCtrl* modem = MdmCtrl::Factory()) {
        modem->SetTxRateCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnModemTxRate));
        m_hooked_modem_rate = true;
    }
    if (BeamSelector* selector = GetBeamSelector()) {
        selector->SetSwitchHook(MakeCallback(this, &RemoteTalvorStackMgr::OnBeamSwitch));
        m_hooked_beam_selector = true;
    }
    m_hdlc_address = static_cast<uint16_t>(BoardInfo::GetSerialNumber());
    m_sat_column.m_ll.GetStateMgr().SetHdlcAddress(m_hdlc_address);
    m_satmac_mux.SetOwnId(m_hdlc_address);

    // 20: the receive drivers' buffer layout.
    if (m_rx1_driver) m_rx1_driver->SetRxOffset(16, 6);
    if (m_rx2_driver) m_rx2_driver->SetRxOffset(16, 8);
    if (m_btp_rx_driver) m_btp_rx_driver->SetRxOffset(16, 6);

    // 21: the channel's rate, which the QoS cores size their time-based
    // queues by.
    if (MdmCtrl* modem = MdmCtrl::Factory()) {
        modem->SetNotificationCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnChannelRate));
        m_hooked_channel_rate = true;
    }

    // 22: DVB-S2 coding and modulation reports.
    if (facade && facade->GetProductMode() == 2) {
        Options* main = const_cast<Options*>(&TalvorStackMgr::GetOptions(false));
        m_acm.Init(this, main, facade);
        if (m_acm_rx2) m_acm_rx2->Init(this, main, facade);
        m_acm.SetLower(&m_oobc);
        m_acm.SetPowerHeadroomSource(&m_acm_headroom);
        ConsoleRegisterCommand(kDvbs2Rows[0].m_access, &ACMRemote::Command, &m_acm,
                               kDvbs2Rows[0].m_path, kDvbs2Rows[0].m_help, kDvbs2Rows[0].m_debug);
        if (m_acm_rx2) {
            ConsoleRegisterCommand(kDvbs2Rows[1].m_access, &ACMRemote::Command, m_acm_rx2,
                                   kDvbs2Rows[1].m_path, kDvbs2Rows[1].m_help,
                                   kDvbs2Rows[1].m_debug);
        }
    }

    // 23: the console table.
    RegisterConsoleRows();

    // 24: timers under the satellite column; no timestamps by UDP query.
    m_enc_session.SetTimerManager(&m_sat_column);
    m_mesh_debug_stats.SetManager(&m_sat_column);
    m_udp_query_handler.SetAcceptTimestamps(false);

    // 25-26: VRRP with the hub's router priorities and the LAN port monitor.
    m_oob->SetRouterPriorityListener(MakeCallback(this, &RemoteTalvorStackMgr::OnRouterPriority));
    m_lan_monitor = new LanPortMonitor();
    m_lan_monitor->SetStackManager(this);
    m_lan_monitor->SetFillCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnFillLanStatus));
    m_lan_monitor->SetSendCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnLanStatusMessage));
    m_lan_monitor->SetStateCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnLanVlanState));
    m_lan_monitor->SetManager(this);
    m_lan_monitor->RegisterConsole();
    m_vrrp.SetLanPortHook(MakeCallback(m_lan_monitor, &LanPortMonitor::SendReportNow));
    m_vrrp.SetGroupsHook(MakeCallback(m_lan_monitor, &LanPortMonitor::SetForced));
    m_vrrp.SetAddressAddHook(MakeCallback(this, &RemoteTalvorStackMgr::OnVrrpAddRoute));
    m_vrrp.SetAddressRemoveHook(MakeCallback(this, &RemoteTalvorStackMgr::OnVrrpRemoveRoute));

    // 28: the link's and the OOB layer's network flags.
    m_sat_column.m_ll.SetLinkStateCallback(kLinkStateSlot,
                                           MakeCallback(this, &RemoteTalvorStackMgr::OnLinkState));
    m_oob->SetInNetworkCallback(MakeCallback(this, &RemoteTalvorStackMgr::OnOobState));
    return true;
}

void RemoteTalvorStackMgr::RegisterConsoleRows() {
    auto row = [](const char* path) -> const ConsoleRow& {
        for (const ConsoleRow& r : kConsoleRows)
            if (std::strcmp(r.m_path, path) == 0) return r;
        return kConsoleRows[0];
    };
    auto add = [&](const char* path, ConsoleHandler handler, void* context) {
        const ConsoleRow& r = row(path);
        ConsoleRegisterCommand(r.m_access, handler, context, r.m_path, r.m_help, r.m_debug);
    };
    add("oob", &OOB::Remote::RemoteConsole, m_oob);
    add("fake_acq", &OOB::FakeAcqCommand, m_oob);
    add("remotestate", &OOB::Remote::ShowRemoteState, m_oob);
    add("txstate", &OOB::Remote::ShowTxState, m_oob);
    add("rmtlock", &RmtLockCommand, this);
    add("udpsockshim", &UdpSockShim::Command, &m_mesh_sock_shim);
    add("meshdeaggr", &Deaggronator::Command, &m_deaggregator);
    add("meship", &MeshIPLayer::Command, &m_mesh_ip);
    add("enc", &EncLayerCommand, &m_enc_layer);
    add("encs", &EncControlCommand, &m_enc_session);
    add("oobc", &oobc::ConsoleCommand, &m_oobc);
    add("rmtstat", &RmtStatCommand, this);
    add("phy", &PhyCommand, this);
    add("satmac", &MUX::SATMAC::SatmacConsoleCommand, &m_satmac_mux);
    add("pm", &MUX::PM::PmConsoleCommand, &m_pm_mux);
    add("ota", &OtaCommand, &m_mesh_ota_stats);
    add("meshdebug", &MeshDebugCommand, this);
    add("transec_layer", &TransecLayer::Command, &m_transec_layer);
    add("pull_engine", &QoS::PullEngineCommand, &m_pull_engine);
    add("mcqos", &QoS::Distributor::DistributorCommand, &m_mcast_qos);
    add("dfoe", &DfoeLayer::Command, &m_dfoe);
    add("dfoerxonly", &DfoeRxOnly::Command, &m_dfoe_rx_only);
    add("testleds", &TestLedsCommand, m_oob);
    add("rmtlanstat", &RmtLanStatCommand, this);
    if (m_tx_driver) add("fpga/tx", &FpgaDriverCommand, m_tx_driver);
    if (m_rx1_driver) add("fpga/rx1", &FpgaDriverCommand, m_rx1_driver);
    if (m_rx2_driver) add("fpga/rx2", &FpgaDriverCommand, m_rx2_driver);
    add("dma/stats", &DriverDmaStatsCommand, this);
}

void RemoteTalvorStackMgr::RegisterLayer2Rows() {
    const ConsoleRow& pwmac = kL2Rows[0];
    const ConsoleRow& mux_stats = kL2Rows[1];
    const ConsoleRow& spwp = kL2Rows[2];
    const ConsoleRow& l2_spoof = kL2Rows[3];
    const ConsoleRow& l2oam = kL2Rows[4];
    ConsoleRegisterCommand(pwmac.m_access, &PWETH::Layer::Command, &m_pweth, pwmac.m_path,
                           pwmac.m_help, pwmac.m_debug);
    ConsoleRegisterCommand(mux_stats.m_access, &L2MuxStatsCommand, this, mux_stats.m_path,
                           mux_stats.m_help, mux_stats.m_debug);
    ConsoleRegisterCommand(spwp.m_access, &SPWP::Command, &m_sat_column.m_spwp, spwp.m_path,
                           spwp.m_help, spwp.m_debug);
    ConsoleRegisterCommand(l2_spoof.m_access, &SpoofConsoleCommand, &m_sat_column.m_l2_spoof,
                           l2_spoof.m_path, l2_spoof.m_help, l2_spoof.m_debug);
    ConsoleRegisterCommand(l2oam.m_access, &L2oam::Command, &m_sat_column.m_l2_oam, l2oam.m_path,
                           l2oam.m_help, l2oam.m_debug);
}

void RemoteTalvorStackMgr::EraseConfiguration() {
    TalvorStackMgr::EraseConfiguration();
    std::exit(1);
}

void RemoteTalvorStackMgr::OnEraseRequested() { EraseConfiguration(); }

void RemoteTalvorStackMgr::OptionsUpdated(Options* options) { OnOptionsUpdated(options); }

void RemoteTalvorStackMgr::MarkDemand(uint16_t id) {
    m_scheduler.MarkDemand(id);
    // New demand wakes the VR: an idle one would leave it unsent.
    m_pull_engine.ActivateVR(id);
}

// The driver's transmit-enable is its mismatch-discard switch, which it
// turns on whatever the flag says; EnableTx and DisableTx belong to its own
// write interest.
void RemoteTalvorStackMgr::OnTxEnable(bool enable) {
    if (m_tx_driver) m_tx_driver->EnableMismatchDiscard(enable);
}

void RemoteTalvorStackMgr::OnTxRate(uint32_t rate) {
    if (m_tx_driver) m_tx_driver->SetTxInfoRate(static_cast<int32_t>(rate));
}

void RemoteTalvorStackMgr::OnModemTxRate(int32_t rate) {
    if (rate < 0) return;
    OnTxRate(static_cast<uint32_t>(rate));
    // A new return carrier's rate is the channel's as well.
    OnChannelRate(static_cast<uint32_t>(rate));
}

// The controller reads the store it was given; the notice only says it changed.
void RemoteTalvorStackMgr::OnRevocationListChanged(const X509DiskStore<RevocationList>*) {
    m_enc_session.on_crl();
}

// A packet no path knows may be one the link could not decrypt.
void RemoteTalvorStackMgr::OnIpv4BadPacket() { m_enc_session.OnGarbagePacket(nullptr); }

void RemoteTalvorStackMgr::OnTransecState(bool up) {
    if (m_oob) m_oob->SetTransecUp(up);
    m_acm.SetTransecState(up);
    m_stats_collector.SetTransecState(up);
    m_sl_stats.SetTransecState(up);
}

void RemoteTalvorStackMgr::OnVrIdle(unsigned short id) {
    auto* core =
        dynamic_cast<QoS::Distributor::Core*>(m_sat_column.m_mux_distributor_down.Lookup(id));
    // The engine found the VR empty; a core that queued meanwhile keeps it
    // going, else it stays idle until its next demand.
    if (core != nullptr && !core->IsEmpty()) m_pull_engine.ActivateVR(id);
}

void RemoteTalvorStackMgr::OnLinkState(bool up) {
    m_link_up = up ? 1 : 0;
    UpdateInNetwork();
    if (m_oob) m_oob->ReportHello(up);
}

void RemoteTalvorStackMgr::OnOobState(bool up) {
    m_network_up = up ? 1 : 0;
    UpdateInNetwork();
}

void RemoteTalvorStackMgr::UpdateInNetwork() { SetSatelliteActive(m_link_up && m_network_up); }

void RemoteTalvorStackMgr::OnChannelRate(uint32_t bps) { m_sat_column.SetChannelRate(bps); }

void RemoteTalvorStackMgr::OnPwMtu(uint16_t mtu) {
    m_pw_mtu = mtu;
    // An MTU that leaves no segment would wrap to a size near 65535.
    if (mtu <= kL2MssOverhead) return;
    m_sat_column.m_l2_spoof.SetL2MaxMss(static_cast<uint16_t>(mtu - kL2MssOverhead));
}

void RemoteTalvorStackMgr::OnPwFibRequest(bool send) { m_pweth.SendMacTable(send); }

void RemoteTalvorStackMgr::OnRouterPriority(const RouterPriorityMsg& message) {
    m_vrrp.OnRouterPriority(&message);
}

void RemoteTalvorStackMgr::OnFillLanStatus(RmtLanStatusMsg* message) {
    if (message) m_vrrp.FillLanStatus(message);
}

void RemoteTalvorStackMgr::OnLanStatusMessage(RmtLanStatusMsg* message) {
    if (message == nullptr || m_oob == nullptr) return;
    const RmtLanStatus& record = *message;
    m_oob->TxRmtLanStatusMsg(reinterpret_cast<const uint8_t*>(&record));
}

void RemoteTalvorStackMgr::OnLanVlanState(uint16_t vid, bool up) { m_vrrp.OnLanStatus(vid, up); }

void RemoteTalvorStackMgr::OnVrrpAddRoute(uint16_t vid, IpAddr address) {
    AddHostRouteInt0(vid, address);
}

void RemoteTalvorStackMgr::OnVrrpRemoveRoute(uint16_t vid, IpAddr address) {
    RemoveHostRouteInt0(vid, address);
}

void RemoteTalvorStackMgr::LockRelay::Locked(uint8_t) {
    if (m_owner->m_oob) m_owner->m_oob->OnRxLock();
}

void RemoteTalvorStackMgr::LockRelay::Unlocked(uint8_t) {
    if (m_owner->m_oob) m_owner->m_oob->OnRxUnlock();
}

void RemoteTalvorStackMgr::TransecRelay::TransecStateChanged(bool up) {
    m_owner->OnTransecState(up);
}

// ---- Reload and the hub's updates ----

bool RemoteTalvorStackMgr::Reload(const Options& options) {
    Options* opts = const_cast<Options*>(&options);
    Column::Satellite& sat = m_sat_column;

    // 1-2: the inbound burst's payload sizes.
    const bool firmware_transec = InrouteFirmwareTransec(opts);
    int32_t fec_rate = 0;
    GroupGetInt(options.FindGroup("MODEM_PARAMETERS"), "tx_fecrate", &fec_rate, 0);
    GroupGetUShort(options.FindGroup("NET_ENC"), "id", &m_net_enc_id, 0);
    TraceLevelPrintf(0, "In Reload:fp[%d] ft[%d] wt[%d]\n", static_cast<int>(m_payload_size), 0, 0);
    int32_t fp = 0;
    int32_t ft = 0;
    int32_t wt = 0;
    GetInrouteBurstParams(opts, fec_rate, fp, ft, wt);
    m_payload_size = static_cast<uint32_t>(fp);
    m_tx_shim.SetWt(wt);
    TraceLevelPrintf(0, "In Reload:fp[%d] ft[%d] wt[%d]\n", fp, ft, wt);

    // 3.
    Group* file = options.FindGroup("OPTIONS_FILE");
    int32_t value = 0;
    GroupGetInt(file, "is_mesh", &value, 0);
    m_is_mesh = static_cast<uint32_t>(value);
    if (m_is_mesh == 0) {
        GroupGetInt(file, "mesh_tx_only", &value, 0);
        m_mesh_tx_only = static_cast<uint32_t>(value);
    }

    // 4.
    if (!SATTalvorStackMgr::Reload(options)) {
        TraceLevelPrintf(0, kNoReload);
        return false;
    }

    // 5-8: the fast paths, the mesh flags and the mesh branch.
    ReloadMulticastFastPaths(opts);
    if (m_oob) {
        m_oob->SetMeshEnabled(m_is_mesh != 0);
        m_oob->SetMeshTxOnly(m_mesh_tx_only != 0);
    }
    WireMeshBranch(options);

    // 9-12: the frame length, the pull size and the demand interfaces.
    m_frame_length_ms = 100;
    if (ExtIntf* facade = Facade()) m_frame_length_ms = facade->GetFrameLengthMs();
    SetPullSize(m_payload_size - 2);
    sat.m_distributor.SetFrameLength(m_frame_length_ms);
    m_sl_stats.ClearDistributors();
    RebuildDemandInterfaces();
    m_reloaded = 1;

    // 13: the members, in order.
    Options* main = const_cast<Options*>(&TalvorStackMgr::GetOptions(false));
    auto tdma = dynamic_cast<OOB::TdmaRemote*>(m_oob);
    const bool members =
        m_pm_mux.Reload(opts) && m_enc_layer.Reload(options.FindGroup("ENC")) &&
        m_enc_session.Reload(options.FindGroup("ENC")) &&
        m_sl_stats.Reload(options.FindGroup("NMS")) &&
        m_oobc.Reload(main->FindGroup("TIMEPLAN"), static_cast<int32_t>(m_payload_size)) &&
        m_mcast_vlan.Reload(options.FindGroup("VLAN")) && m_mcast_qos.Reload(opts, 0) &&
        m_stats_collector.Reload(options.FindGroup("NMS")) && (!m_oob || m_oob->Reload(opts)) &&
        m_oob_mesh.Reload(opts, m_payload_size, static_cast<uint32_t>(ft)) && m_dfoe.Reload(opts);
    if (!members) {
        TraceLevelPrintf(0, kNoReload);
        return false;
    }

    // 14-15: a remote reports its statistics through the collector.
    m_stats_timer.Deactivate();
    if (m_oob) m_oob->SetFrameLengthMs(m_frame_length_ms);
    m_pull_engine.SetFrameLength(m_frame_length_ms);
    m_mcast_vlan.Params().SetInt(VLAN::Layer::kVid, 1);
    m_oobc.SetLargeMessageSupported(m_sl_stats.IsEnabled());

    // 16-17: the LAN port.
    Marvell::LanPort port;
    if (!ReloadLanPort(opts, &port)) return false;
    if (m_lan_monitor) m_lan_monitor->Reload(options);

    // 18: TRANSEC framing of the inbound bursts.
    std::memset(m_lan_ifname, 0, sizeof(m_lan_ifname));
    std::memcpy(m_lan_ifname, port.m_name, strnlen(port.m_name, sizeof(m_lan_ifname) - 1));
    m_transec_layer.Reload(opts);
    if (tdma) tdma->SetTransec(firmware_transec ? &m_transec_layer : nullptr);
    if (auto* scpc = dynamic_cast<OOB::ScpcRtnRemote*>(m_oob))
        scpc->SetTransec(firmware_transec ? &m_transec_layer : nullptr);

    // 19.
    if (options.FindGroup("EXTERNAL_DEVICES") != nullptr && !m_ext_device.Reload(opts)) {
        TraceLevelPrintf(0, "Unable to Reload External Device Options\n");
        return false;
    }

    // 20-22: layer-2 service on the LAN side.
    if (m_packet_driver) m_packet_driver->SetL2Mode(m_l2_mode != 0);
    if (m_l2_mode) {
        uint32_t tag_length = 0;
        switch (m_pweth.Sdt().m_mode) {
            case kSdtVlan:
                tag_length = 4;
                break;
            case kSdtQinq:
                tag_length = 8;
                break;
            default:
                break;
        }
        TraceLevelPrintf(0,
                         "Calling SetIfMTU with following data: Preferred mtu: %u SDT_size: %u\n",
                         static_cast<unsigned>(m_pw_mtu), static_cast<unsigned>(tag_length));
        SetIfMtu(m_lan_ifname, m_pw_mtu, tag_length);
    }
    m_eth0.m_mux_pweth.AddL3Vlans(m_vlan_list);

    // 23-24.
    ReloadBeamSwitchTimers(options);
    return true;
}

void RemoteTalvorStackMgr::ReloadMulticastFastPaths(Options* options) {
    delete m_mcfp;
    m_mcfp = nullptr;
    delete m_mcfp_rx2;
    m_mcfp_rx2 = nullptr;
    m_dfoe_rx_only.SetHandler(nullptr);
    m_mcfp_hardware = std::make_unique<BoardMulticastFpHardware>(Facade());

    m_mcfp = new MulticastFP(nullptr, false, m_mcfp_hardware.get());
    m_mcfp->SetTimerManager(&m_sat_column);
    m_mcfp->Reload(options);
    m_dfoe_rx_only.SetHandler(m_mcfp);
    m_dfoe.AddOptionsRequester(m_mcfp);

    if (!HwCapability::Instance().IsDemod2Active()) return;
    m_mcfp_rx2 = new MulticastFP(nullptr, true, m_mcfp_hardware.get());
    m_mcfp_rx2->SetTimerManager(&m_sat_column);
    m_mcfp_rx2->Reload(options);
    m_dfoe.AddOptionsRequester(m_mcfp_rx2);
}

bool RemoteTalvorStackMgr::ReloadLanPort(Options* options, Marvell::LanPort* out) {
    Group* eth0 = options->FindGroup("ETH0");
    const char* name = GroupGetText(eth0, "interface", "");
    int32_t phy_count = 0;
    GroupGetInt(eth0, "phy_count", &phy_count, 0);

    Marvell::LanPortDefaults board;
    board.m_second_device = UsesSecondEthernetDevice();
    char switch_name[5] = {};
    if (board.m_second_device) {
        const HwCapability& capability = HwCapability::Instance();
        capability.GetLanSwitchDeviceName(switch_name);
        board.m_switch_name = switch_name;
        board.m_switch_ports = static_cast<int32_t>(capability.GetLanSwitchPortCount());
    }
    *out = Marvell::ResolveLanPort(name, phy_count, board);
    const Marvell::LanPort& port = *out;
    m_eth_link.SetPhyCount(port.m_phy_count);
    m_eth_link.SetInterface(port.m_name);
    // The previous control and its commands go before the new one registers.
    m_lan_port_ctrl.reset();
    m_lan_port_ctrl = Marvell::CreateLanPortCtrl(port);
    if (!m_lan_port_ctrl) return false;
    if (m_lan_port_ctrl->RegisterCommands()) m_lan_port_ctrl->Reload(options);

    if (BoardInfo::GetModelNumber() == kPhyFixModel) {
        Ethernet::MiiSeam* mii = Ethernet::DefaultMii();
        const int handle = mii->Open();
        int address = 0;
        if (handle >= 0) {
            if (mii->GetPhy(handle, port.m_name, &address))
                mii->WriteRegister(handle, port.m_name, address, kPhyFixRegister, kPhyFixValue);
            mii->Close(handle);
        }
    }
    TraceLevelPrintf(0, "Interface: %s, PhyCount: %d\n", port.m_name,
                     static_cast<int>(port.m_phy_count));
    return true;
}

void RemoteTalvorStackMgr::ReloadBeamSwitchTimers(const Options& options) {
    m_beamswitch_timer.SetManager(this);
    m_beamswitch_timer.m_callback = MakeCallback(this, &RemoteTalvorStackMgr::OnBeamSwitchTimer);
    Group* beam = options.FindGroup("BEAMSWITCH");
    GroupGetUInt(beam, "num_beamswitch_messages", &m_beamswitch_count, 5);
    GroupGetUInt(beam, "beamswitch_message_send_delay_ms", &m_beamswitch_delay_ms, 1000);
    GroupGetUInt(beam, "beamswitch_message_pp_delay_ms", &m_beamswitch_pp_delay_ms, 0);
    GroupGetUInt(beam, "model_override", &m_beamswitch_model_override, 0);
    GroupGetUInt(options.FindGroup("NMS"), "bgp_event_report_interval", &m_bgp_event_interval_ms,
                 300000);
    TraceLevelPrintf(0, "bgp_event_report_interval: %d\n",
                     static_cast<int>(m_bgp_event_interval_ms));
    GroupGetUInt(options.FindGroup("SAT0_1"), "network_state_report_interval",
                 &m_net_state_interval_ms, 1000);
    TraceLevelPrintf(0, "network_state_report_interval : %d",
                     static_cast<int>(m_net_state_interval_ms));
    m_bgp_event_timer.SetManager(this);
    m_bgp_event_timer.m_callback = MakeCallback(this, &RemoteTalvorStackMgr::OnBgpEventTimer);
    m_bgp_netstatus_timer.SetManager(this);
    m_bgp_netstatus_timer.m_callback = MakeCallback(this, &RemoteTalvorStackMgr::OnNetStatusTimer);

    if (dynamic_cast<VosselDriver*>(m_packet_driver) == nullptr) return;
    TraceLevelPrintf(0, "BGP timer started \n");
    m_bgp_event_timer.Deactivate();
    m_bgp_event_timer.Start(m_bgp_event_interval_ms);
    m_bgp_netstatus_timer.Deactivate();
    m_bgp_netstatus_timer.Start(m_net_state_interval_ms);
}

void RemoteTalvorStackMgr::OnBlockSize(unsigned block_size) { ResetPayloadSize(block_size); }

bool RemoteTalvorStackMgr::ResetPayloadSize(uint32_t block_size) {
    Options* main = const_cast<Options*>(&TalvorStackMgr::GetOptions(false));
    const bool firmware_transec = InrouteFirmwareTransec(main);
    TraceLevelPrintf(0, "Reset payload size, before:fp[%d] ft[%d] wt[%d]\n",
                     static_cast<int>(m_payload_size), 0, 0);
    const InrouteBurstPayload payload = InrouteBurstPayloadOf(block_size, firmware_transec);
    m_payload_size = static_cast<uint32_t>(payload.m_fp);
    m_tx_shim.SetWt(payload.m_wt);
    TraceLevelPrintf(0, "Reset payload size, after: fp[%d] ft[%d] wt[%d]\n", payload.m_fp,
                     payload.m_ft, payload.m_wt);

    SetPullSize(m_payload_size - 2);
    RebuildDemandInterfaces();
    m_reloaded = 1;

    bool ok = m_oobc.Reload(main->FindGroup("TIMEPLAN"), payload.m_fp);
    // The manager's reload put large_message_supported back to its default.
    m_oobc.SetLargeMessageSupported(m_sl_stats.IsEnabled());
    if (ok) {
        if (auto* tdma = dynamic_cast<OOB::TdmaRemote*>(m_oob))
            tdma->SetBurstLength(static_cast<uint32_t>(payload.m_fp + 2));
        ok = m_oob_mesh.Reload(main, static_cast<uint32_t>(payload.m_fp),
                               static_cast<uint32_t>(payload.m_ft));
    }
    if (!ok) TraceLevelPrintf(0, kNoReload);
    return ok;
}

bool RemoteTalvorStackMgr::OnOptionsUpdated(const Options* options) {
    TraceLevelPrintf(0, "Options UPDATED!!\n");
    if (options == nullptr) return false;
    Options* pushed = const_cast<Options*>(options);
    if (!m_pull_engine.Reload(pushed, "UPSTREAM_VR", "UPSTREAM_PR_QOS")) {
        TraceLevelPrintf(0, "Fail to reload Pull Engine\n");
        return false;
    }
    if (ExtIntf* facade = Facade()) facade->ReloadDfoe(pushed);
    if (Group* eth0 = options->FindGroup("ETH0")) m_multicast.ReloadNetworks(eth0);
    m_sat_column.ReloadQos(options);
    RebuildDemandInterfaces();
    if (m_vrrp.Reload(pushed)) {
        m_eth0_router.SetVrrp(&m_vrrp);
        m_vrrp.SetLower(static_cast<Protocol*>(&m_eth0_router));
    }
    if (m_lan_monitor) m_lan_monitor->Reload(*options);
    if (m_oob) m_oob->Refresh(pushed);
    return true;
}

void RemoteTalvorStackMgr::RebuildDemandInterfaces() {
    Column::Satellite& sat = m_sat_column;
    sat.m_distributor.SetFrameLength(m_frame_length_ms);
    m_scheduler.ClearInterfaces();
    m_scheduler.AddInterface(&m_pull_engine);
    m_sl_stats.ClearDistributors();
    for (uint32_t id = 0; id < kVrIdCount; ++id) {
        auto* core = dynamic_cast<QoS::Distributor::Core*>(sat.m_mux_distributor_down.Lookup(id));
        if (core == nullptr) continue;
        core->SetFrameLength(m_frame_length_ms);
        m_scheduler.EnqueueVR(id);
        m_scheduler.AddInterface(core);
        core->SetDepthQueryCallback(
            MakeCallback(this, &RemoteTalvorStackMgr::OnServiceLevelDepthQuery));
        core->SetWakeCallback(MakeCallback(this, &RemoteTalvorStackMgr::MarkDemand));
        m_sl_stats.AddDistributor(core);
    }
}

void RemoteTalvorStackMgr::OnServiceLevelDepthQuery(Demand::ServiceLevelDepthQuery* query) {
    if (query == nullptr) return;
    // The accelerators answer in their own form of the query.
    ::Demand::ServiceLevelDepthQuery depth{query->m_sl_id, 0};
    m_sat_column.m_spoof.AddSlqDepth(&depth);
    m_sat_column.m_l2_spoof.AddSlqDepth(&depth);
    query->m_bytes = depth.m_depth;
}

void RemoteTalvorStackMgr::SetIfMtu(const char* name, uint32_t preferred, uint32_t tag_length) {
    if (name == nullptr || preferred == 0) return;
    const int mtu = static_cast<int>(preferred) - static_cast<int>(tag_length) -
                    static_cast<int>(kEthernetHeader);
    const int fd = OpenInterfaceSocket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        TraceLevelPrintf(0, "RemoteTalvorStackMgr::SetIfMtu - Failed to create temp socket: %s\n",
                         std::strerror(errno));
        TraceLevelPrintf(0, "RemoteTalvorStackMgr::SetIfMtu - %s %s!\n", kMtuAdvice, name);
        return;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (InterfaceRequest(fd, SIOCGIFMTU, request) != 0) {
        TraceLevelPrintf(0, "RemoteTalvorStackMgr::SetIfMtu - Unable to ioctl driver %s\n", name);
        TraceLevelPrintf(0, "RemoteTalvorStackMgr::SetIfMtu - %s %s!\n", kMtuAdvice, name);
    } else if (request.ifr_mtu != mtu) {
        request.ifr_mtu = mtu;
        if (InterfaceRequest(fd, SIOCSIFMTU, request) != 0) {
            TraceLevelPrintf(
                0,
                "RemoteTalvorStackMgr::SetIfMtu - Warning: Failed to change %s driver mtu to %d\n",
                name, mtu);
            TraceLevelPrintf(0, "RemoteTalvorStackMgr::SetIfMtu - %s %s!\n", kMtuAdvice, name);
        }
    }
    close(fd);
}

TransecCtrlTx* RemoteTalvorStackMgr::TransecTxCtrl() { return MainTransecTxCtrl(); }

bool RemoteTalvorStackMgr::InitTransec(std::string* result) {
    Morvane::string error;
    m_keyroll_mgr.LoadAccKey(nullptr, &error);
    if (result != nullptr) *result = error.c_str();
    m_keyroll_mgr.m_transec_ready = true;

    TransecCtrlTx* controller = TransecTxCtrl();
    if (controller == nullptr) {
        TraceLevelPrintf(0, "transec control is not ready\n");
        return false;
    }
    uint8_t seed[kIvSeedLength];
    if (!RandomBytes(seed, sizeof(seed))) {
        TraceLevelPrintf(0, "failed to get rand IVSeed\n");
        return false;
    }
    const bool written = controller->SetIVSeed(seed, sizeof(seed));
    // The seed lives in the controller only.
    std::memset(seed, 0, sizeof(seed));
    if (!written) {
        TraceLevelPrintf(0, "failed to write IV seed\n");
        return false;
    }
    return true;
}

void RemoteTalvorStackMgr::OnNetworkStateChange(bool up) {
    m_sat_column.m_l2_oam.SetLinkState(up);
    m_acm.SetInNetwork(up);
    if (FeaturesController* features = m_dfoe.GetController()) {
        if (up) {
            features->OnRemoteAcquired();
        } else {
            features->OnRemoteOutOfNetwork();
        }
    }
    if (BeamSelector* selector = GetBeamSelector())
        selector->NetStateChanged(up || (m_oob != nullptr && m_oob->IsRxOnly()));
    if (!up) m_enc_session.on_acq_lost();
    m_vrrp.SetSatInterface(up);
    TraceLevelPrintf(0, "In network state change \n");
    if (m_packet_driver) {
        TraceLevelPrintf(0, "call vosseldriver's OnNetworkStateChange()\n");
        m_packet_driver->SendNetworkState(up);
    }
}

void RemoteTalvorStackMgr::OnHdlcChange(unsigned address) {
    const uint16_t hdlc = static_cast<uint16_t>(address);
    m_hdlc_address = hdlc;
    m_sat_column.m_ll.GetStateMgr().SetHdlcAddress(hdlc);
    m_sl_stats.SetHdlc(hdlc);
    m_stats_collector.SetHdlc(hdlc);
    m_oobc.SetHdlcAddress(hdlc);
    m_enc_session.SetHDLCAddress(hdlc);
    m_acm.SetHdlcAddress(hdlc);
    m_satmac_mux.SetOwnId(hdlc);
    m_oob_mesh.SetAddress(hdlc);
    m_dfoe.SetHDLCAddress(hdlc);
    ExtIntf* facade = Facade();
    if (facade == nullptr) return;
    if (facade->GetProductMode() != kProductModeDvbs2) facade->SetUnicastHdlcAddr(hdlc);
    facade->SetKeepAliveHDLC(hdlc);
    facade->SetTermFilter(hdlc);
}

}  // namespace Morvane

// Morvane::RemoteTalvorStackMgr: the stack manager of a remote modem, the
// common base of the TDMA and SCPC return remotes. On top of the satellite
// stack it owns what only a remote has: the out-of-band control layer (made by
// the subclass), the features-and-options exchange, link encryption and its
// session controller, the OOB channel of management traffic, the pull engine
// that feeds the transmit shim, the multicast outbound path, the mesh branch,
// the pseudowire bridge of layer-2 service, the coding-and-modulation
// reporters and the remote status services.
//
// Init wires the satellite chain below the column (encryption, distributor,
// link layer, DFOE, session keys, oobc, SHIM, pull engine, OOB layer, the
// transmit shim), the multicast outbound path, the driver notifications and,
// in layer-2 mode, the pseudowire path; it installs the hooks and registers
// the console commands, once. Reload re-wires only the mesh branch
// (WireMeshBranch).
//
// Reload (every ChangeStack) re-reads the remote's options, remakes the
// multicast fast paths and the LAN port's control, rebuilds the demand
// interfaces and reloads the members in a fixed order, stopping at the first
// that fails. The TDMA layer's new block sizes come to ResetPayloadSize, the
// hub's pushed options to OnOptionsUpdated.
//
// The class is abstract: GetModemTypeCode and SetPullSize belong to the
// return-channel kind. Members are public, as in the bases: the console
// handlers, the subclasses and the tests reach them. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/ext_intf.h"
#include "crypto/mesh_marker_layer.h"
#include "crypto/transec_layer.h"
#include "crypto/zeroize.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options_requester.h"
#include "link/acm/acm_remote.h"
#include "link/dfoe_layer.h"
#include "link/dfoe_rx_only.h"
#include "link/enc_layer.h"
#include "link/mesh_link.h"
#include "link/v3_enc_session_controller.h"
#include "mobility/beam_selector.h"
#include "net/l2/pweth_layer.h"
#include "net/mesh/deaggronator.h"
#include "net/mesh/mesh_ip_layer.h"
#include "net/mesh/udp_sock_shim.h"
#include "net/multicast/router_multicast.h"
#include "net/mux/mux.h"
#include "net/phy/ethernet_link.h"
#include "net/sat/vlan_layer.h"
#include "oob/mesh/mesh_stats.h"
#include "oob/mesh/oob_mesh.h"
#include "oob/oobc/oobc.h"
#include "oob/remote/oob_remote.h"
#include "oob/remote/remote_hardware.h"
#include "oob/tdma/tdma_hardware.h"
#include "qos/distributor/core.h"
#include "qos/distributor/demand_scheduler.h"
#include "qos/pull/pull_engine.h"
#include "qos/pull/sl_stats_reporter.h"
#include "stack/manager/carrier_headroom.h"
#include "stack/manager/sat_stack_mgr.h"
#include "stack/services/external_device.h"
#include "stack/services/lan_port_monitor.h"
#include "stack/services/remote_stats_collector.h"
#include "switch/eth_ctrl.h"

class RmtLanStatusMsg;

namespace Morvane {

class BoardMulticastFpHardware;
class MulticastFP;
class OptionsChecker;
class TransecCtrlTx;
class RevocationList;
template <typename T>
class X509DiskStore;

// Holds the OOB channel ahead of the manager's members: the pull engine, the
// statistics reporters and the ACM reporter join its opportunistic-sending
// manager as they are built.
struct RemoteOobcHolder {
    explicit RemoteOobcHolder(Timer::Manager* timers) : m_oobc(timers) {}
    oobc m_oobc;
};

// The multicast filter as the OOB layer's in-network target: the reverse-path
// check stands while the remote is in the network, when the satellite routes
// it checks against are there.
class McastFilterSwitch : public OOB::InNetworkTarget {
  public:
    explicit McastFilterSwitch(Router::MulticastFilter* filter) : m_filter(filter) {}
    void SetInNetwork(bool in_network) override { m_filter->SetEnabled(in_network); }

  private:
    Router::MulticastFilter* m_filter;
};

class RemoteTalvorStackMgr : public SATTalvorStackMgr,
                             public OptionsRequester,
                             public OOB::StackManager,
                             public RemoteOobcHolder {
  private:
    // The statistics collector's view of this stack; first, so that it is
    // built before the collector that keeps it.
    class StatsSource : public FacadeStatsSource {
      public:
        explicit StatsSource(RemoteTalvorStackMgr* owner) : m_owner(owner) {}
        bool IsMesh() override;
        uint32_t GetLanPortCount() override;
        LanPort GetLanPort(uint32_t port) override;

      private:
        RemoteTalvorStackMgr* m_owner;
    };
    StatsSource m_stats_source{this};

  public:
    // One row of the console table that Init registers.
    struct ConsoleRow {
        const char* m_path;
        uint32_t m_access;
        bool m_debug;
        const char* m_help;
    };
    // The status record of the remote: the TDMA layer's timing record (mesh,
    // star and current-state seconds) and frame timing words.
    struct RemoteStatusRecord {
        uint32_t m_mesh_seconds = 0;
        uint32_t m_star_seconds = 0;
        uint32_t m_state_seconds = 0;
        uint32_t m_frame_timing[2] = {};
    };

    // What the layer-2 TCP accelerator's segments leave of the bridge's MTU.
    static constexpr uint16_t kL2MssOverhead = 58;

    // first_mode and tdma_upstream go to the satellite column's mode flags.
    RemoteTalvorStackMgr(uint8_t first_mode, uint8_t tdma_upstream);
    ~RemoteTalvorStackMgr() override;

    // The virtual operations this class defines or overrides, in slot order.
    bool Init(const Options& options) override;
    void EraseConfiguration() override;
    void Shutdown() override;
    // The ACC key checkpoint, then a fresh IV seed for the transmit TRANSEC
    // controller; false when there is no controller or no seed.
    bool InitTransec(std::string* result) override;
    void ReservedHookOne() override {}
    void ReservedHookTwo() override {}
    int GetModemTypeCode() const override = 0;
    bool Reload(const Options& options) override;
    bool InitFpgas() override { return LoadFpgas(); }
    // The LAN PHY monitor's thread.
    void Start() override { m_eth_link.Start(); }
    virtual void ReloadMeshSock() {}
    virtual void SetPullSize(uint32_t bytes) = 0;
    Ethernet::Link* GetEthernetLink() override { return &m_eth_link; }
    // Null until the first reload; the second demodulator's when asked.
    virtual ACMRemote* GetAcm(bool second) {
        if (!m_reloaded) return nullptr;
        return second ? m_acm_rx2 : &m_acm;
    }
    virtual void MarkDemand(uint16_t id);
    // The hub's pushed options: the pull engine, the receivers' DFOE keys,
    // the LAN networks (with "ETH0"), the QoS cores, VRRP and the LAN port
    // monitor. False when there are none or the pull engine refuses them.
    virtual bool OnOptionsUpdated(const Options* options);
    virtual int ReservedQueryTwo() { return 0; }
    virtual void OnSbcTimer(uint32_t) {}

    // OptionsRequester: the hub's pushed options.
    void OptionsUpdated(Options* options) override;

    // What the OOB layer asks of its stack manager.
    void OSLevelReset(bool force) override { TalvorStackMgr::OSLevelReset(force); }
    PowerMgmt* GetPowerMgmt() override { return &m_sat_column.m_power_mgmt; }
    void SetHubOffset(uint8_t offset) override { m_hub_offset = offset; }
    uint8_t GetL2Mode() const override { return m_l2_mode; }
    const Options* GetOptions() override { return &TalvorStackMgr::GetOptions(false); }
    Timer::Manager* GetTimerManager() override { return this; }
    bool SetTimeFromTimestamp(int64_t received, int64_t now) override {
        return TalvorStackMgr::SetTimeFromTimestamp(received, now);
    }
    void SetTimeSet() override { m_time_set = 1; }
    bool IsMeshEnabled() const override { return m_mesh_enabled != 0; }
    void SendSbcHello(uint32_t) override {}

    // The TDMA layer's new inbound block size: the payload sizes of the
    // block under the main options' TRANSEC setting.
    bool ResetPayloadSize(uint32_t block_size);
    // The scheduler's sources and the statistics' distributors afresh from
    // the configured virtual remotes' cores.
    virtual void RebuildDemandInterfaces();
    // The accelerators' queued bytes of the query's service level.
    void OnServiceLevelDepthQuery(Demand::ServiceLevelDepthQuery* query);
    // The interface's MTU to preferred - tag length - 14 (the Ethernet
    // header); failures are only logged.
    static void SetIfMtu(const char* name, uint32_t preferred, uint32_t tag_length);

    // The hooks Init installs.
    void OnHdlcChange(unsigned address);
    void OnNetworkStateChange(bool up);
    void OnTxEnable(bool enable);
    void OnTxRate(uint32_t rate);
    void OnTransecState(bool up);
    void OnVrIdle(unsigned short id);
    void OnLinkState(bool up);
    void OnOobState(bool up);
    void OnChannelRate(uint32_t bps);
    void OnPwMtu(uint16_t mtu);
    void OnBeamSwitch(BeamSelector::BeamPair pair, Options* options);
    void UpdateInNetwork();

    // The remote's own console commands (remote_console.cpp); the context
    // is the manager.
    static int RmtStatCommand(void* context, Writable* session, int argc, const char* const argv[]);
    static int RmtLockCommand(void* context, Writable* session, int argc, const char* const argv[]);
    static int PhyCommand(void* context, Writable* session, int argc, const char* const argv[]);
    static int L2MuxStatsCommand(void* context, Writable* session, int argc,
                                 const char* const argv[]);
    static int RmtLanStatCommand(void* context, Writable* session, int argc,
                                 const char* const argv[]);
    static int DriverDmaStatsCommand(void* context, Writable* session, int argc,
                                     const char* const argv[]);
    static int MeshDebugCommand(void* context, Writable* session, int argc,
                                const char* const argv[]);
    // The NMS mesh-debug request: error 2 on a star remote, 6 without the
    // mesh ARP table, 4 for a peer it does not know.
    int SetMeshDebug(uint32_t requester, uint16_t vlan, uint32_t address, bool enable,
                     uint32_t* error) override;

    // Beam switching (beam_switch.cpp): the announcement to the hub, its
    // timer, and the tap bridge's BGP and network-state timers.
    bool SendBeamSwitchMessage(int32_t from, int32_t to);
    void OnBeamSwitchTimer(uint32_t now, void* pair);
    void OnBgpEventTimer(uint32_t now, void* user);
    void OnNetStatusTimer(uint32_t now, void* user);
    // Only family 1 boards of models 129, 132 or the override switch fast.
    static bool MayFastSwitch(uint32_t family, uint32_t model, uint32_t override_model);
    // FAST_BEAM_OPTIONS of the new options when present, else the defaults:
    // the parts that may differ between beams of a fast switch.
    static void LoadFastSwitchList(OptionsChecker* checker, const Options& options);

    // The SVN of untagged frames in layer-2 mode without service tags: the
    // first SVN group's number above 1, else the last group's, else 1.
    static uint32_t UntaggedSvn(const Options& options);

    // The mesh branch below and beside the satellite column, from is_mesh
    // and mesh_tx_only; Reload applies it.
    void WireMeshBranch(const Options& options);

    // The console table in registration order, and the product-mode-2 and
    // layer-2 rows.
    static const ConsoleRow kConsoleRows[];
    static const uint32_t kConsoleRowCount;
    static const ConsoleRow kDvbs2Rows[2];
    static const ConsoleRow kL2Rows[5];

    // Members in declaration order.
    uint8_t m_print_status = 0;
    uint8_t m_tdma_upstream;
    MeshOtaStats m_mesh_ota_stats;
    MeshDebugStats m_mesh_debug_stats;
    uint32_t m_is_mesh = 0;
    uint32_t m_mesh_tx_only = 0;
    uint32_t m_frame_length_ms = 0;
    uint8_t m_l2_mode = 0;
    uint16_t m_pw_mtu = 0;
    char m_lan_ifname[7] = {};  // 6 characters and the terminator
    Timer::CallbackTimer m_beamswitch_timer;
    uint32_t m_beamswitch_slow = 0;
    uint32_t m_beamswitch_count = 0;
    uint32_t m_beamswitch_delay_ms = 0;
    uint32_t m_beamswitch_pp_delay_ms = 0;
    uint32_t m_beamswitch_model_override = 0;
    uint8_t m_link_up = 0;
    uint8_t m_network_up = 0;
    uint32_t m_bgp_event_interval_ms = 0;
    Timer::CallbackTimer m_bgp_event_timer;
    uint32_t m_net_state_interval_ms = 0;
    Timer::CallbackTimer m_bgp_netstatus_timer;
    // The shared TxState word: the OOB layer and the mesh OOB layer get its
    // address at their construction.
    uint32_t m_oob_shared = OOB::kTxOff;
    MUX::PM::Down m_pm_mux;
    Router::MulticastFilter m_mcast_filter;
    // What the OOB layer is given for the filter.
    McastFilterSwitch m_mcast_filter_switch{&m_mcast_filter};
    VLAN::Layer m_mcast_vlan;
    QoS::Distributor::Core m_mcast_qos;
    Link::Multicast m_ll_multicast;
    Demand::Scheduler m_scheduler;
    QoS::PullEngine m_pull_engine;
    SLStatsReporter m_sl_stats;
    RemoteStatsCollector m_stats_collector;
    OOB::Remote* m_oob = nullptr;  // owned; made by the subclass
    OOB::Mesh m_oob_mesh;
    TransecLayer m_transec_layer;
    EncLayer m_enc_layer;
    DfoeLayer m_dfoe;
    V3EncryptionSessionController m_enc_session;
    CarrierHeadroom m_acm_headroom;  // before m_acm, which points at it
    ACMRemote m_acm;
    ACMRemote* m_acm_rx2 = nullptr;     // owned
    MulticastFP* m_mcfp_rx2 = nullptr;  // owned
    // m_oobc: the OOB channel, held by RemoteOobcHolder.
    MUX::SATMAC::Up m_satmac_mux;
    Ethernet::Link m_eth_link;
    LanPortMonitor* m_lan_monitor = nullptr;  // owned
    // Made afresh by each Reload; the previous one goes with it.
    std::unique_ptr<Marvell::EthCtrl> m_lan_port_ctrl;
    MeshMarkerLayer m_mesh_marker;
    ZeroizeEntry m_zeroize;
    External_Device::RemoteExternalDevice m_ext_device;
    MulticastFP* m_mcfp = nullptr;  // owned
    PWETH::Layer m_pweth;
    MUX::L2SWITCH::Down m_l2switch_mux;
    uint8_t m_reloaded = 0;
    DfoeRxOnly m_dfoe_rx_only;
    UdpSockShim m_mesh_sock_shim;
    Deaggronator m_deaggregator;
    MeshIPLayer m_mesh_ip;
    uint32_t m_payload_size = 0;
    uint16_t m_net_enc_id = 0;

    // What the OOB layer keeps in its stack manager.
    uint8_t m_time_set = 0;
    uint8_t m_hub_offset = 0;
    uint8_t m_mesh_enabled = 0;
    RemoteStatusRecord m_remote_status;
    // The HDLC address the link and the mesh MUX were last given.
    uint16_t m_hdlc_address = 0;
    // The beam pair of the switch being announced; the beam-switch timer's
    // argument.
    std::unique_ptr<BeamSelector::BeamPair> m_beamswitch_pair;

  protected:
    // The process's transmit TRANSEC controller; a test stands in its own.
    virtual TransecCtrlTx* TransecTxCtrl();

  private:
    // Lock changes of the demodulator to the OOB layer.
    class LockRelay : public LockStatusListener {
      public:
        explicit LockRelay(RemoteTalvorStackMgr* owner) : m_owner(owner) {}
        void Locked(uint8_t value) override;
        void Unlocked(uint8_t value) override;

      private:
        RemoteTalvorStackMgr* m_owner;
    };
    // The session controller's TRANSEC state to OnTransecState.
    class TransecRelay : public TransecStateListener {
      public:
        explicit TransecRelay(RemoteTalvorStackMgr* owner) : m_owner(owner) {}
        void TransecStateChanged(bool up) override;

      private:
        RemoteTalvorStackMgr* m_owner;
    };

    void WireSatelliteChain();
    void WireMulticastPath();
    void WireDrivers();
    void WireReceiveShims();
    void WireLayer2(const Options& options);
    void InstallHooks();
    void RegisterConsoleRows();
    void RegisterLayer2Rows();
    void OnLanStatusMessage(RmtLanStatusMsg* message);
    void OnFillLanStatus(RmtLanStatusMsg* message);
    void OnLanVlanState(uint16_t vid, bool up);
    void OnVrrpAddRoute(uint16_t vid, IpAddr address);
    void OnVrrpRemoveRoute(uint16_t vid, IpAddr address);
    void OnRouterPriority(const RouterPriorityMsg& message);
    void OnPwFibRequest(bool send);
    void OnEraseRequested();
    void OnModemTxRate(int32_t rate);
    void OnRevocationListChanged(const X509DiskStore<RevocationList>* store);
    void OnIpv4BadPacket();
    void DetachFromOutliving();
    void SetMeshDebugCounting(int followed);
    void RemoveDriverRows();
    void ReloadMulticastFastPaths(Options* options);
    bool ReloadLanPort(Options* options, Marvell::LanPort* out);
    void ReloadBeamSwitchTimers(const Options& options);
    void OnBlockSize(unsigned block_size);

    // The multicast fast paths' hardware calls, made with them.
    std::unique_ptr<BoardMulticastFpHardware> m_mcfp_hardware;
    // The OOB layer's way to the hardware facade, made by Init (the TDMA
    // part only for a TDMA layer); they outlive the layer they serve.
    std::unique_ptr<OOB::FacadeRemoteHardware> m_remote_hardware;
    std::unique_ptr<OOB::FacadeTdmaHardware> m_tdma_hardware;
    LockRelay m_lock_relay{this};
    TransecRelay m_transec_relay{this};
    bool m_hooked_lock_listener = false;
    bool m_hooked_modem_rate = false;
    bool m_hooked_channel_rate = false;
    bool m_hooked_beam_selector = false;
    bool m_hooked_ca_handler = false;
};

}  // namespace Morvane

// Morvane::TalvorStackMgr: the base of every stack manager but the error
// stack's. It owns the LAN side that every role needs (the option copies, the
// Ethernet and internal columns with the router between them, RIP, VRRP, the
// LAN device shim and its packet driver, the tun path, the management timers,
// the package receiver, the key-roll manager and the UDP query responder) and
// is itself the root timer manager ("root"), driven by the event loop through
// one RootTimer.
//
// Lifecycle: construct, Init, ApplyOptions (ChangeStack: TeardownRoutes,
// Reload, SetupRoutes), InitTransec, RegisterMncHandlers, Start, run,
// Shutdown, delete. Shutdown and the destructor together delete every owned
// object once, whichever of them gets to it first.
//
// The route tables that the VLAN table makes follow three process-wide router
// flags (RouterFlags below), which Reload sets from the CORE group.
//
// Members are public: the console commands, the subclasses and the tests
// reach them. Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drivers/packet/packet_driver.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"
#include "foundation/loop/activity.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/options/file_options.h"
#include "foundation/options/heartbeat.h"
#include "foundation/options/options.h"
#include "foundation/options/tree_options.h"
#include "mgmt/console_commands.h"
#include "net/config/rip_interface.h"
#include "net/config/route_list.h"
#include "net/config/static_mcast_addr.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/host/filter_trampoline.h"
#include "net/host/ktun_if.h"
#include "net/lan/device_shim.h"
#include "net/multicast/router_multicast.h"
#include "net/multicast/router_network.h"
#include "net/os/unix_control.h"
#include "net/rip/rip_layer.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"
#include "net/vrrp/vrrp_layer.h"
#include "oob/mesh/mesh_arp.h"
#include "stack/columns/ethernet_column.h"
#include "stack/columns/internal_column.h"
#include "stack/console/stack_console_host.h"
#include "stack/manager/root_timer.h"
#include "stack/services/cert_validity_timer.h"
#include "stack/services/keyroll_mgr.h"
#include "stack/services/stats_timer.h"
#include "stack/services/udp_query_responder.h"

namespace Morvane {

class DgramPackageReceiver;
class HwCapability;
class MnC_Handler_API;
class TalvorNmsTlsStreamServer;
struct MNCCallbackParams;
namespace Ethernet {
class Link;
}

// The router flags that every route table made from now on takes.
struct RouterFlags {
    bool m_trie_table = true;  // FastTable, else SlowTable
    bool m_route_log = false;
    bool m_fast_rip_failover = false;
};
RouterFlags& GetRouterFlags();
// The table the VLAN table's factory makes under the current flags.
Router::Table* CreateRouteTable();

// The process-wide name of the LAN device ("ixp0", ...).
inline constexpr uint32_t kLanDeviceNameSize = 32;
const char* GetLanDeviceName();

class TalvorStackMgr : public Timer::Manager, public StackConsoleHost, public RmtMeshArp::Owner {
  public:
    // The mesh ARP table's owner calls: nothing to do on this stack.
    void OnMeshHdlcLearnt(uint16_t) override {}
    void OnMeshHdlcDropped(uint16_t) override {}
    // The asynchronous writer of the runtime state file (status_file.cpp): it
    // writes its content whenever the descriptor is writable and calls its
    // callback once, when the whole text is written or a write failed. The
    // callback runs inside the loop's write handler, so it hands the writer to
    // DeleteLater rather than deleting it there.
    class StatusFileIO : public FileDescriptorHandler {
      public:
        using Done = CallbackHandle<CallbackBuffer1<StatusFileIO*>>;

        StatusFileIO(const Done& callback, const string& content, bool truncate);
        ~StatusFileIO() override;

        // Opens the runtime state file (recreated when truncating) and joins
        // the loop; false with the status text saying why.
        bool Init();
        void read() override;
        void write() override;
        void Write();
        // Leaves the loop now and deletes the writer once the loop has run
        // its activities, after the handler that called back has returned.
        void DeleteLater();

        // At most this many bytes per write call (0: no limit, the default), so
        // a test can see the text written over several loop passes.
        static void SetMaxWriteSize(uint32_t bytes);
        // Copies of the runtime file to the persistent one still running on
        // their threads.
        static uint32_t CopiesRunning();

        uint8_t m_done = 0;  // the whole content is written
        Done m_callback;
        string m_content;
        uint8_t m_truncate;
        uint32_t m_written = 0;
        uint32_t m_length;
        string m_status;  // the last progress or error text; nothing logs it

      private:
        bool Reap();
        std::unique_ptr<ActivityHold> m_reaper;  // set by DeleteLater
    };

    TalvorStackMgr();
    ~TalvorStackMgr() override;
    TalvorStackMgr(const TalvorStackMgr&) = delete;
    TalvorStackMgr& operator=(const TalvorStackMgr&) = delete;

    // The earliest timer changed: re-arms the root timer with TimeToNext()
    // (nothing once the root timer is gone).
    bool OnNextChanged() override;

    // The virtual operations of every role, in slot order.
    virtual bool Init(const Options& options);
    virtual bool InitRecovery(const Options& options, bool load_fpgas);
    virtual void EraseConfiguration();
    virtual void Shutdown();
    virtual bool ChangeStack();
    // Copies both into m_options and m_full_options, then ChangeStack().
    virtual bool ApplyOptions(const Options& options, const Options& full);
    virtual bool RegisterMncHandlers(MnC_Handler_API* server);
    TalvorNmsTlsStreamServer* GetMncServer() const;
    void SetMncServer(TalvorNmsTlsStreamServer* server);
    virtual bool InitTransec(std::string* result);
    virtual void ReservedHookOne();
    virtual void ReservedHookTwo();
    virtual bool OnScpcReturnMode();
    virtual int GetModemTypeCode() const;
    virtual void* GetLinkStateMgr();
    virtual bool Reload(const Options& options);
    virtual bool SetupRoutes();
    virtual bool TeardownRoutes();
    virtual bool InitFpgas();
    virtual bool LoadFpgas();
    // The FPGA load script with image as its last word; with trace, the
    // command line is traced at level 0 before the script runs.
    bool RunFpgaLoad(const char* image, bool trace);
    void* GetDiagnosticCenter() override;
    virtual void Start();
    virtual void LogEvent(const char* text);
    // The NMS mesh-debug request of requester for the peer at (vlan, address).
    virtual int SetMeshDebug(uint32_t requester, uint16_t vlan, uint32_t address, bool enable,
                             uint32_t* error);
    virtual bool ReservedQuery();
    // The PHY link monitor of the LAN ports; null here, where no port has link.
    virtual Ethernet::Link* GetEthernetLink();

    // m_full_options when full, else m_options.
    const Options& GetOptions(bool full) const;
    uint32_t LastTimestamp() const;
    bool UsesSecondEthernetDevice() const;

    // Routes of the configuration (see SetupRoutes).
    bool AddIfRoutes(uint16_t vid);
    bool UpdateVlanRoutes(uint16_t vid, bool add);
    bool AddHostRouteInt0(uint16_t vid, IpAddr address);
    bool RemoveHostRouteInt0(uint16_t vid, IpAddr address);
    void RemoveStaticMcastGroups();
    // OSLevelReset without force; the package receiver holds it as a callback.
    void RequestOsReboot();

    // Option and extras persistence (option_persistence.cpp). Writing a file
    // never applies it. The actions of "options" and "extras" print their texts.
    bool SaveOptions();
    // The extras file's path on this root.
    static string ExtrasPath();
    void OnRxOptionsPackage(const Options& options, bool& ok);
    static bool FlashOptionsAction(OptionsCommandControlObj* control, Writable* session);
    static bool ReloadOptionsAction(OptionsCommandControlObj* control, Writable* session);
    static bool FlashExtrasAction(OptionsCommandControlObj* control, Writable* session);
    static bool ReloadExtrasAction(OptionsCommandControlObj* control, Writable* session);

    // The state file (status_file.cpp): one asynchronous write at a time.
    bool SaveTimeOfDay(int64_t time);
    void OnStatusFileWritten(StatusFileIO* writer);

    // Time keeping (time_keeping.cpp): true when the received time was accepted.
    bool SetTimeFromTimestamp(int64_t received, int64_t now);
    // The time the daily save last stored, process-wide: -1 before the first.
    static int64_t LastSavedTime();
    // Back to -1, as at program start; for tests.
    static void ResetLastSavedTime();

    // The console password change (password_change.cpp).
    static void OnPasswordDialogDone(Console::Session* session, Console::ChgPwdRecord* record);
    void ChangeConsolePassword(Console::Session* session, Console::ChgPwdRecord* record);
    static bool GetStoredPasswordHash(uint32_t level, string* hash);

    // The reset levels (level_reset.cpp).
    void OSLevelReset(bool force) override;
    void ServiceLevelReset() override;
    bool ConfigLevelReset();

    // What the console commands reach.
    DgramPackageReceiver* PackageReceiver() override;
    const char* BspVersion() const override;
    const TreeOptions& FpgaVersions() const override;
    Protocol* FindLayer(uintptr_t address) override;
    MUX::Base* FindMux(uintptr_t address) override;
    Router::Core* GetRouterCore() override { return &m_core; }
    Router::Multicast* GetMulticast() override { return &m_multicast; }
    ARP::Layer* GetArpLayer() override { return &m_eth0.m_arp; }
    MAC::Layer* GetMacLayer() override { return &m_eth0.m_mac; }
    // "passwd" (password_change.cpp) and "date" (time_keeping.cpp).
    int PasswdCommand(Console::Session* session, int argc, const char* const argv[]) override;
    int DateCommand(Console::Session* session, int argc, const char* const argv[]) override;

    // The handler of the NMS info request (type 113).
    void OnNmsInfoRequest(MNCCallbackParams* params);
    // The certificate timer's check: starts a new key pair and request when
    // the local certificate runs out within the look-ahead.
    void OnCertificateValidityTimeout();
    // The VRRP layer's virtual-MAC hook: the packet driver's add or remove,
    // looked up at each call as Shutdown may have deleted the driver.
    void OnVirtualMac(const uint8_t* mac, bool add);

    // Members in the order of the base stack manager.
    Timer::Group m_mnc_timers;
    Config::VLANList m_vlan_list;
    Config::VLANInterface m_vlan_interface;
    Config::RIPInterface m_rip_interface;
    Config::StaticMcastAddr m_static_mcast;
    Router::VLANTable m_vlan_table;
    Router::Core m_core;
    Router::Multicast m_multicast;
    Router::EthernetNetwork m_int0_network;
    Router::Layer m_int0_router;
    Router::EthernetNetwork m_eth0_network;
    Router::Layer m_eth0_router;
    Column::Internal m_int0;
    Column::Ethernet m_eth0;
    RIP::Layer m_rip;
    VRRP::Layer m_vrrp;
    DeviceShim m_device_shim;
    Config::RouteList m_route_list;
    StatsTimer m_stats_timer;
    CertValidityTimer m_cert_validity_timer;
    TulmarFilterTrampoline m_tun_filter_up;    // below the tun interface
    TulmarFilterTrampoline m_tun_filter_down;  // below the internal column
    bool m_ktun_active = false;
    TalvorKeyrollMgr m_keyroll_mgr;
    PacketDriver* m_packet_driver = nullptr;  // owned
    KTunIf* m_ktun = nullptr;                 // owned
    uintptr_t m_copy_thread = 0;
    DgramPackageReceiver* m_package_receiver = nullptr;  // owned
    string m_bsp_version;
    TreeOptions m_fpga_versions;
    TreeOptions m_fpga_versions_extra;
    StatusFileIO* m_status_file_writer = nullptr;  // owned
    int64_t m_last_timestamp = 0;
    uint32_t m_time_service_option = 1;
    bool m_update_heartbeat = true;
    UnixControl m_unix_control;
    HeartbeatTimer* m_heartbeat = nullptr;  // owned
    RootTimer* m_root_timer = nullptr;      // owned
    OptionsCommandControlObj m_options_ctrl;
    Options m_full_options;
    Options m_options;
    OptionsCommandControlObj m_extras_ctrl;
    TalvorNmsTlsStreamServer* m_mnc_server = nullptr;  // not owned
    uint8_t m_lan_mac[6] = {};
    IpAddr m_lan_address;
    IpAddr m_lan_netmask;
    IpAddr m_lan_gateway;
    bool m_second_lan_device = false;
    TalvorUdpQueryResponder m_udp_query_handler;
    bool m_tap_mode = false;
    HwCapability* m_hw_capability = nullptr;  // not owned

  private:
    // The VLANs of the interface routes: none in tap mode.
    uint32_t RoutedVlanCount();
    // The owned objects of Shutdown, each deleted once.
    void ReleaseOwned();
    bool m_event_hook_installed = false;
};

}  // namespace Morvane

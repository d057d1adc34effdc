// Morvane::SATTalvorStackMgr: the FPGA stack manager made a satellite stack.
// It adds the satellite column "sat0", a second internal column "int1" for
// the modem's own host traffic on the satellite side, the router layers
// "int1" and "sat0" with their router networks, RIP on the satellite
// interface, the DHCP and DNS front ends and the satellite side's settings
// (the "SAT0" groups). It wires them to the base's router core, LAN side and
// FPGA shims, reloads them, installs the satellite routes and registers the
// satellite layers' console commands. Only its descendants are ever made.
//
// The two mode flags go to the satellite column; the first also decides
// whether "dma" is offered. m_forced follows "SAT0"/"forced" at each Reload:
// while it is -1 the power-management layer's enable changes force the "sat0"
// interface, otherwise the router layer's own setting rules.
//
// Members are public, as the base's are. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/options/options.h"
#include "link/power/power_mgmt.h"
#include "net/config/rip_interface.h"
#include "net/config/static_mcast_addr.h"
#include "net/config/vlan_interface.h"
#include "net/dhcp/dhcp_command.h"
#include "net/dhcp/dhcp_mux.h"
#include "net/dns/dns_mux.h"
#include "net/multicast/router_network.h"
#include "net/rip/rip_layer.h"
#include "net/router/router_layer.h"
#include "stack/columns/internal_column.h"
#include "stack/columns/satellite_column.h"
#include "stack/manager/fpga_stack_mgr.h"

class Writable;

namespace Morvane {

class MnC_Handler_API;
struct MNCCallbackParams;

class SATTalvorStackMgr : public FPGATalvorStackMgr, public DhcpConsoleHost {
  public:
    SATTalvorStackMgr(bool first_mode, bool second_mode);
    ~SATTalvorStackMgr() override;

    bool Init(const Options& options) override;
    // The state manager of the satellite link layer's session.
    void* GetLinkStateMgr() override;
    bool Reload(const Options& options) override;
    bool SetupRoutes() override;
    // Takes the hub's NMS message 113 (registration 2) and does nothing with
    // it; true.
    virtual bool RegisterSatMncHandlers(MnC_Handler_API* server);

    // RIP's view of the satellite interface: its active flag, and when active
    // the next full update comes at once.
    void SetSatelliteActive(bool active);
    Dhcpmux* GetDhcpmux() override { return &m_dhcpmux; }
    // The options of the last reload, for the "dhcp" command.
    Options* GetCurrentOptions() override { return &m_options; }
    PowerMgmt* GetPowerMgmt() { return &m_sat_column.m_power_mgmt; }
    // The power-management layer's enable change: forces the "sat0" interface
    // while "SAT0" names no "forced" of its own.
    void OnPowerMgmtEnabled(bool enabled);

    // "qos [vrid] <QoS command>" over the distributor cores of the satellite
    // column (context: the manager).
    static int QosCommand(void* context, Writable* session, int argc, const char* const argv[]);
    // "ktun" on the base's tun interface, nothing once it is gone (context:
    // the manager).
    static int KtunCommand(void* context, Writable* session, int argc, const char* const argv[]);

    // Members in their order.
    int32_t m_forced = -1;
    uint8_t m_dvbs2 = 0;
    Config::VLANInterface m_sat_vlan_config;
    Config::RIPInterface m_sat_rip_config;
    Config::StaticMcastAddr m_sat_static_mcast;
    Router::EthernetNetwork m_int1_network;
    Router::Layer m_int1_router;
    Router::SatelliteNetwork m_sat0_network;
    Router::Layer m_sat0_router;
    Column::Internal m_int1_column;
    Column::Satellite m_sat_column;
    RIP::Layer m_sat_rip;
    Dhcpmux m_dhcpmux;
    DNSMux m_dnsmux;
    uint8_t m_first_mode_flag;

  protected:
    // Where the DHCP front holds its server port: null for the process's own
    // socket; a test stands in its own.
    virtual PortReserver* DhcpPortReserver();

  private:
    void RegisterConsoleCommands();
    // Hub message 113 needs no answer on this stack.
    void OnHubMessage113(MNCCallbackParams* params);
};

}  // namespace Morvane

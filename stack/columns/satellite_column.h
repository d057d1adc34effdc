// Morvane::Column::Satellite: the satellite side's column ("sat0").
//
// Downward MUX-IP -> NAT -> GRE -> classifier -> jitter management -> power
// management -> upper statistics -> IPv4 (or one of its protocol handlers:
// spoofing, UDP header compression, ICMP intercept, L2TP) -> VLAN -> the
// downward distributor MUX -> the QoS core of the packet's virtual remote ->
// the upward distributor MUX -> lower statistics -> link layer -> SHIM; upward
// the same chain through the upper pointers. The stack manager sets MUX-IP's
// upper (the satellite router layer) and SHIM's lower (the link, encryption
// and OOB layers down to the FPGA shim), and places the layer-2 members (the
// mesh link, PW-SAT MUX, SPWP, layer-2 classifier, OAM and the layer-2
// spoofer) on the layer-2 path.
//
// Besides m_distributor (key 0) the column owns one extra distributor core
// per configured virtual remote (ids 1-255), registered under its id on both
// distributor MUXes; ReloadQos makes them and the destructor deletes them.
#pragma once

#include <cstdint>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/udp/udp_session_mgr.h"
#include "link/link_layer.h"
#include "link/mesh_link.h"
#include "link/power/power_mgmt.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/icmp/icmp_intercept.h"
#include "net/l2/l2oam.h"
#include "net/lan/shim_layer.h"
#include "net/multicast/igmp_layer.h"
#include "net/mux/mux.h"
#include "net/nat/nat_layer.h"
#include "net/sat/gre_layer.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/l2tp_protocol.h"
#include "net/sat/vlan_layer.h"
#include "net/stats/stats_layer.h"
#include "pwe/spwp.h"
#include "qos/classify/classifier.h"
#include "qos/distributor/core.h"
#include "qos/distributor/jitter_mgmt.h"
#include "qos/distributor/packet_id_mgr.h"
#include "stack/columns/column_base.h"

class Options;

namespace Morvane::Column {

class Satellite : public Base {
  public:
    // The key of m_distributor on both distributor MUXes.
    static constexpr uint32_t kDefaultVrKey = 0;
    // Virtual remote ids that get a core of their own: 1..kMaxVrId.
    static constexpr uint32_t kMaxVrId = 255;
    // The last key the rate and removal walks look at.
    static constexpr uint32_t kLastVrKey = 256;

    // The VLAN addressing is only handed to the members; it is not owned.
    // first_mode enables the virtual-remote cores; with second_mode as well
    // (a TDMA return channel) the cores are remote distributors.
    Satellite(VLAN::Interface* vlans, const char* name, uint8_t first_mode, uint8_t second_mode);
    // Removes and deletes the virtual-remote cores, then the members go in
    // reverse order.
    ~Satellite() override;

    // The members in their order, each with its own group or the options;
    // the first that fails logs its text and ends the reload with false,
    // leaving the later ones untouched. The last step is ReloadQos.
    virtual bool Reload(const Options* options);
    // Classifiers, OAM, m_distributor, jitter management, and with the first
    // mode flag the virtual-remote cores from the "UPSTREAM_VR_<suffix>"
    // groups; stops at the first failure like Reload.
    bool ReloadQos(const Options* options);

    // Stores the rate (bit/s) and applies it.
    void SetChannelRate(uint32_t bps);
    // The stored rate to every virtual-remote core, then to m_distributor.
    void ApplyChannelRate();
    // The cores' callback when a service level takes traffic again: resumes it
    // on both spoofers, the layer-2 one first when l2_first is set.
    void OnServiceLevelResumed(unsigned service_level, bool& l2_first);
    // The IP spoofer's question: does m_distributor still hold queued data of
    // the id in that service level (0-31)?
    void QueryServiceLevelBacklog(int id, unsigned service_level, bool& answer);
    // Unregisters every virtual-remote core from both distributor MUXes and
    // deletes it.
    void RemoveVirtualRemoteDistributors();

    Protocol* Top() { return &m_mux_ip; }
    Protocol* Bottom() { return &m_shim; }
    // Every Protocol member, in construction order (the two parsers and the
    // packet-id manager are not layers).
    std::vector<Protocol*> Layers();

    // REMOTE_DISTRIBUTOR with both mode flags, GENERIC_DISTRIBUTOR otherwise.
    uint32_t DistributorKind() const;
    uint8_t FirstMode() const { return m_first_mode; }
    uint8_t SecondMode() const { return m_second_mode; }
    uint32_t ChannelRate() const { return m_channel_rate; }
    // The core registered under the key on the downward distributor MUX, or
    // null.
    QoS::Distributor::Core* FindDistributor(uint32_t key) const;
    // The reload step of that member ("m_gre", "m_l2_oam", ...) reloads it and
    // then answers false, as if the member had refused; null clears it.
    void FailReloadOfForTest(const char* member) { m_fail_for_test = member; }

    // Construction order; destroyed in reverse.
    Config::NATInterface m_nat_interface;           // 1
    Config::RuleList m_nat_rules;                   // 2
    MUX::IP::Down m_mux_ip;                         // 3
    IGMP::Layer m_igmp;                             // 4
    NAT::Layer m_nat;                               // 5
    Classifier m_classifier;                        // 6
    PowerMgmt m_power_mgmt;                         // 7
    JitterMgmt m_jitter_mgmt;                       // 8
    UpperStatsLayer m_upper_stats;                  // 9
    GRELayer m_gre;                                 // 10
    IPv4Protocol m_ipv4;                            // 11
    IcmpV4Intercept m_icmp;                         // 12
    L2tpProtocol m_l2tp;                            // 13
    UdpSessionMgr m_udp;                            // 14
    SpoofMgr m_spoof;                               // 15
    SpoofMgr m_l2_spoof;                            // 16
    VLAN::Layer m_vlan;                             // 17
    MUX::Distributor::Down m_mux_distributor_down;  // 18
    QoS::Distributor::Core m_distributor;           // 19
    QoS::Distributor::PacketIdMgr m_packet_id_mgr;  // 20
    MUX::Distributor::Up m_mux_distributor_up;      // 21
    LowerStatsLayer m_lower_stats;                  // 22
    Link::Layer m_ll;                               // 23
    Link::Mesh m_ll_mesh;                           // 24
    MUX::PWSAT::Up m_mux_pwsat;                     // 25
    SPWP m_spwp;                                    // 26
    Classifier m_l2_classifier;                     // 27
    L2oam m_l2_oam;                                 // 28
    SHIM::Layer m_shim;                             // 29

  private:
    // Wires a core between the distributor MUXes, binds its resume callback
    // and takes its timer.
    void AttachCore(QoS::Distributor::Core* core);
    // Step 6 of ReloadQos; false ends it without a text for a group without
    // a usable id.
    bool ReloadVirtualRemotes(Options* options);
    // One member's reload step: false logs the text.
    bool Step(const char* member, bool result, const char* text);

    const uint8_t m_first_mode;
    const uint8_t m_second_mode;
    uint32_t m_channel_rate = 0;  // bit/s, 0 until SetChannelRate
    const char* m_fail_for_test = nullptr;
};

}  // namespace Morvane::Column

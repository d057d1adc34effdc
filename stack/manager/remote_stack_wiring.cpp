// RemoteTalvorStackMgr: the neighbour links and MUX keys of the remote's
// paths below and beside the satellite column. Each function sets its links
// in a fixed order; a later one may replace an earlier one's link (layer-2
// mode puts the pseudowire MUX above the encryption layer, the mesh branch
// the mesh MUX above DFOE).
#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/options/group.h"
#include "net/vlan/svn.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/tdma/tdma_remote.h"
#include "stack/manager/remote_stack_mgr.h"

namespace Morvane {

namespace {

// Both links of a pair of neighbours.
void Join(Protocol& upper, Protocol& lower) {
    upper.SetLower(&lower);
    lower.SetUpper(&upper);
}

}  // namespace

void RemoteTalvorStackMgr::WireSatelliteChain() {
    Column::Satellite& sat = m_sat_column;
    Join(sat.m_vlan, m_enc_layer);
    m_enc_layer.SetLower(&sat.m_mux_distributor_down);
    sat.m_mux_distributor_down.SetUpper(&m_enc_layer);
    Join(sat.m_lower_stats, sat.m_ll);
    Join(sat.m_ll, m_dfoe);
    Join(m_dfoe, m_enc_session);
    Join(m_enc_session, m_oobc);
    Join(m_oobc, sat.m_shim);
    Join(sat.m_shim, m_pull_engine);
    // The marker reads the process-wide mesh ARP table at each packet, so it
    // follows the table whenever the start-up makes or replaces it.
    m_mesh_marker.SetMeshArp(MeshArpResolver(), MeshArpModeReader());
}

void RemoteTalvorStackMgr::WireMulticastPath() {
    m_ll_multicast.SetUpper(&m_mcast_qos);
    m_mcast_qos.SetUpper(&m_mcast_vlan);
    m_mcast_vlan.SetUpper(&m_mcast_filter);
    m_mcast_filter.SetUpper(&m_sat_column.m_classifier);
    // The bottom of the transmit chain.
    m_pull_engine.SetLower(m_oob);
    m_oob->SetUpper(&m_pull_engine);
}

void RemoteTalvorStackMgr::WireDrivers() {
    auto* tdma = dynamic_cast<OOB::TdmaRemote*>(m_oob);
    if (m_tx_driver && tdma) {
        m_tx_driver->SetTimePlanCallback(MakeCallback(tdma, &OOB::TdmaRemote::OnTimePlanRequest));
    }
    if (m_btp_req_driver && tdma) {
        m_btp_req_driver->SetCallback(MakeCallback(tdma, &OOB::TdmaRemote::OnBtpRequest));
    }
    if (m_tx_sof_driver) m_tx_sof_driver->SetCallback(MakeCallback(m_oob, &OOB::Remote::OnTxSOF));
}

void RemoteTalvorStackMgr::WireReceiveShims() {
    m_tx_shim.SetUpper(m_oob);
    m_rx1_shim.SetUpper(m_oob);
    m_rx2_shim.SetUpper(&m_oob_mesh);
    m_oob_mesh.SetUpper(m_oob);
    m_btp_rx_shim.SetUpper(m_oob);
}

uint32_t RemoteTalvorStackMgr::UntaggedSvn(const Options& options) {
    Dlist<Group*> groups;
    options.ListSubGroups("SVN", groups);
    uint32_t svn = 1;
    bool any = false;
    for (auto* node = groups.First(); node != nullptr; node = groups.Next(node)) {
        svn = SvnFromGroupName(node->m_value->GetName());
        any = true;
        if (svn > 1) break;
    }
    return any ? svn : 1;
}

void RemoteTalvorStackMgr::WireLayer2(const Options& options) {
    Column::Satellite& sat = m_sat_column;
    Column::Ethernet& eth = m_eth0;
    Options* main = const_cast<Options*>(&options);

    // 1-3: the bridge, its tag handler and the untagged frames' SVN.
    m_pweth.SetManager(this);
    eth.m_mux_pweth.SetSDTHandler(&m_pweth.Sdt());
    m_pweth.Reload(main);
    L2_SDT_Handler& sdt = m_pweth.Sdt();
    TraceLevelPrintf(0, "[L2] SDT = %d,0x%X,0x%X\n", static_cast<int>(sdt.m_mode), sdt.m_ethertype,
                     sdt.m_ethertype2);
    if (sdt.m_mode == kSdtNone) {
        Group* lan = options.FindGroup("LAN");
        const char* ip = GroupGetValue(lan, "lan_ip");
        const char* mask = GroupGetValue(lan, "lan_subnet_ip");
        if (ip != nullptr && mask != nullptr) {
            uint32_t address = 0;
            uint32_t netmask = 0;
            if (!ParseIpv4(ip, &address)) address = 0;
            if (!ParseIpv4(mask, &netmask)) netmask = 0;
            eth.m_mux_pweth.m_lan_ip = address;
            eth.m_mux_pweth.m_lan_netmask = netmask;
            TraceLevelPrintf(0, "[L2] dst_ip_addr = 0x%X / 0x%X\n", address, netmask);
        }
        sdt.m_svn = UntaggedSvn(options);
    }

    // 4-5: the LAN side.
    eth.m_mux_pweth.Register(2, &eth.m_mac);
    eth.m_mux_pweth.Register(1, &m_pweth);
    eth.m_shim.SetUpper(&eth.m_mux_pweth);
    m_pweth.SetLower(&m_l2switch_mux);
    m_l2switch_mux.Register(1, &sat.m_l2_oam);
    m_l2switch_mux.Register(2, &eth.m_shim);

    // 6-11: the satellite side.
    static_cast<Protocol&>(sat.m_distributor).SetUpper(&sat.m_mux_distributor_down);
    m_enc_layer.SetUpper(&sat.m_mux_pwsat);
    sat.m_mux_pwsat.Register(2, &sat.m_vlan);
    sat.m_mux_pwsat.Register(1, &sat.m_spwp);
    sat.m_spwp.SetUpper(&sat.m_l2_spoof);
    sat.m_spwp.SetLower(&m_enc_layer);
    sat.m_l2_spoof.SetUpper(&sat.m_l2_classifier);
    sat.m_l2_spoof.SetLower(&sat.m_spwp);
    sat.m_l2_oam.SetUpper(&m_pweth);
    sat.m_l2_oam.SetLower(&sat.m_l2_classifier);
    sat.m_l2_classifier.SetUpper(&m_pweth);
    sat.m_l2_classifier.SetLower(&sat.m_l2_spoof);

    // 12.
    RegisterLayer2Rows();
}

void RemoteTalvorStackMgr::WireMeshBranch(const Options& options) {
    Column::Satellite& sat = m_sat_column;
    if (m_is_mesh == 0 && m_mesh_tx_only == 0) {
        sat.m_gre.SetLower(&sat.m_classifier);
        return;
    }
    Group* oob = options.FindGroup("OOB");
    if (oob) m_mesh_ota_stats.Reload(oob);
    sat.m_ll_mesh.SetUpper(&sat.m_lower_stats);
    sat.m_lower_stats.SetLower(&sat.m_ll_mesh);
    m_satmac_mux.SetUpper(&sat.m_ll);
    m_satmac_mux.SetUpper(&sat.m_ll_mesh);
    m_satmac_mux.Register(0, &sat.m_ll);
    m_satmac_mux.Register(1, &sat.m_ll_mesh);
    m_satmac_mux.SetLower(&m_enc_session);
    sat.m_ll_mesh.SetLower(&m_satmac_mux);
    m_enc_session.SetUpper(&m_dfoe);
    m_dfoe.SetUpper(&m_satmac_mux);
    m_dfoe.SetLower(&m_enc_session);
    sat.m_gre.SetLower(&m_mesh_marker);
    m_mesh_marker.SetLower(&sat.m_classifier);

    if (m_is_mesh != 0 && oob != nullptr) {
        TraceLevelPrintf(0, "Reload Mesh Group\n");
        m_mesh_sock_shim.Reload(oob);
        m_mesh_sock_shim.SetUpper(&m_deaggregator);
        m_deaggregator.SetUpper(&m_mesh_ip);
        m_mesh_ip.SetUpper(&m_int0_router);
        ReloadMeshSock();
    }
}

}  // namespace Morvane

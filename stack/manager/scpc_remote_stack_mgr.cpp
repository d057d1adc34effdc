#include "stack/manager/scpc_remote_stack_mgr.h"

#include <new>

#include "drivers/fpga/tx_fpga_driver.h"
#include "oob/scpc/scpc_rtn_remote.h"
#include "oob/scpc/scpc_ucp_console.h"

namespace Morvane {

ScpcRemoteTalvorStackMgr::ScpcRemoteTalvorStackMgr() : RemoteTalvorStackMgr(1, 0) {}

ScpcRemoteTalvorStackMgr::~ScpcRemoteTalvorStackMgr() = default;

bool ScpcRemoteTalvorStackMgr::Init(const Options& options) {
    if (!SATTalvorStackMgr::Init(options)) return false;
    m_oob = new (std::nothrow) OOB::ScpcRtnRemote(&m_core, &m_sat_vlan_config, &m_scheduler,
                                                  &m_oob_shared, &m_mcast_filter_switch);
    if (m_oob == nullptr) return false;
    m_pull_engine.ForceLocalQosControl();
    const bool ok = RemoteTalvorStackMgr::Init(options);
    // The console command stays even when the stack did not come up.
    OOB::RegisterScpcUcpCommand(static_cast<OOB::ScpcRtnRemote*>(m_oob));
    return ok;
}

bool ScpcRemoteTalvorStackMgr::Reload(const Options& options) {
    m_sat_column.m_distributor.SetPayloadSize(kPayloadSize);
    const bool ok = RemoteTalvorStackMgr::Reload(options);
    if (m_tx_driver) {
        ParamSet& params = m_tx_driver->TxParams();
        params.SetInt(TxFPGADriver::kWriteLimit,
                      kWriteLimitCycles * params.GetInt(TxFPGADriver::kCycleTime));
    }
    return ok;
}

bool ScpcRemoteTalvorStackMgr::LoadFpgas() { return RunFpgaLoad("morvane_scpc", false); }

}  // namespace Morvane

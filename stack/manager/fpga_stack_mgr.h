// Morvane::FPGATalvorStackMgr: the base stack manager with the satellite
// side's packet devices added: the four FPGA device shims that the satellite
// stack stands on and the FPGA node drivers behind them. It builds no layer of
// its own; only its descendants are ever made.
//
// The drivers follow the concrete manager's modem type code and are created
// by Init (a code without a satellite transmitter fails it); they are joined
// to their shims only once the base Init succeeded, and never change after
// Init. Shutdown and the destructor together detach and delete each driver
// once, whichever of them gets to it first.
//
// The shims' timers run under the "int0" column's group until a subclass
// moves them. Members are public, as the base's are. Event-loop thread only.
#pragma once

#include "drivers/fpga/fpga_event_drivers.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/options/options.h"
#include "net/sat/fpga_shim.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

class FPGATalvorStackMgr : public TalvorStackMgr {
  public:
    // The shims' sizes: receive headroom and transmit queue limit.
    static constexpr uint32_t kShimSize1 = 128;
    static constexpr uint32_t kShimSize2 = 128;
    // The shims' periodic report, in milliseconds.
    static constexpr uint32_t kShimPeriodMs = 1000;

    FPGATalvorStackMgr();
    ~FPGATalvorStackMgr() override;

    bool Init(const Options& options) override;
    void Shutdown() override;
    bool Reload(const Options& options) override;
    bool SetupRoutes() override;

    TDMAShim m_tx_shim;
    FPGAShim m_rx1_shim;
    FPGAShim m_rx2_shim;
    FPGAShim m_btp_rx_shim;
    // Owned; null until Init creates them for the modem type code.
    TxFPGADriver* m_tx_driver = nullptr;
    RxFPGADriver* m_rx1_driver = nullptr;
    RxFPGADriver* m_rx2_driver = nullptr;
    TxBTPReqDriver* m_btp_req_driver = nullptr;
    TxSOFDriver* m_tx_sof_driver = nullptr;
    RxFPGADriver* m_btp_rx_driver = nullptr;

  private:
    // Detaches each driver from its shim and deletes it; what is gone stays null.
    void ReleaseDrivers();
};

}  // namespace Morvane

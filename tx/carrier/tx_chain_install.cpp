#include "tx/carrier/tx_chain_install.h"

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/tx_chain.h"
#include "tx/carrier/carrier_group_intf.h"
#include "tx/carrier/rx_power.h"
#include "tx/expansion/exp_ctrl.h"
#include "tx/iq/iq_devices.h"
#include "tx/pll/pll_ctrl.h"
#include "tx/power/tx_power_ctrl.h"

namespace Morvane {

namespace {

class CarrierTxChain : public TxChain {
  public:
    double ComputeRxPower(uint32_t reading, uint32_t frequency_hz) override {
        return Morvane::ComputeRxPower(reading, frequency_hz);
    }
    void SetLfoCorrection(int32_t drift_ppb) override {
        CarrierGroupIntf::SetLfoCorrection(drift_ppb);
    }
    bool ReloadPowerCompensation(Options* options) override {
        return CarrierGroupIntf::ReloadPowerCompensation(options);
    }
    void SetFrequencyOffset(int32_t hz) override { CarrierGroupIntf::SetFrequencyOffset(hz); }
    bool ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                            uint16_t nominal_id) override {
        return CarrierGroupIntf::ApplyUcpCorrection(power_tenths, frequency_hz, fsd_adjust,
                                                    nominal_id);
    }
    bool UpdateInrouteCarrier(uint32_t inroute_id, float power_tenths, int32_t frequency_hz,
                              uint32_t timing) override {
        return CarrierGroupIntf::UpdateInrouteCarrier(inroute_id, power_tenths, frequency_hz,
                                                      timing);
    }
    bool SetTxReferencePower(float dbm) override {
        return CarrierGroupIntf::SetTxReferencePower(dbm);
    }
    bool GetCurrentBandCode(uint8_t& code) override {
        return CarrierGroupIntf::GetCurrentBandCode(code);
    }
    bool IsTxMutedForFll() override { return CarrierGroupIntf::IsTxMutedForFll(); }
    uint32_t GetLocalFreqCorrection() override {
        return CarrierGroupIntf::GetLocalFreqCorrection();
    }
    uint16_t GetLfoCorrectionAlgo() override { return CarrierGroupIntf::GetLfoCorrectionAlgo(); }
};

CarrierTxChain g_chain;

}  // namespace

void InstallTxChain() {
    SetTxChain(&g_chain);
    BoardCtrl::SetDeviceCreator(DEV_TX_IQPHASE, &CreateIQInitPhaseIncDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_IQOFFSET, &CreateIQOffsetDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_IQPATTERN, &CreateIQPatternDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_POWER, &CreateTxPowerDevice);
    for (uint32_t id : {DEV_TX_PLL, DEV_RX1_PLL}) BoardCtrl::SetDeviceCreator(id, &CreatePllDevice);
    for (uint32_t id : {DEV_TX_EXPBRD, DEV_RX1_EXPBRD, DEV_RX1_EXPPCI})
        BoardCtrl::SetDeviceCreator(id, &CreateExpDevice);
}

}  // namespace Morvane

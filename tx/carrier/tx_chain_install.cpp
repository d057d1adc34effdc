#include "tx/carrier/tx_chain_install.h"

#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/burst_event_intf.h"
#include "board/device_ids.h"
#include "board/tx_chain.h"
#include "tx/adrf/adrf6755_ctrl.h"
#include "tx/burst/burst_event_ctrl.h"
#include "tx/calibration/calibration_install.h"
#include "tx/carrier/carrier_group_intf.h"
#include "tx/carrier/rx_power.h"
#include "tx/ctrl/tx_config.h"
#include "tx/dds/dds_ctrl.h"
#include "tx/expansion/exp_ctrl.h"
#include "tx/iq/iq_devices.h"
#include "tx/lfc/lfc_ctrl.h"
#include "tx/pll/pll_ctrl.h"
#include "tx/power/tx_power_ctrl.h"
#include "tx/scpc/tx_device.h"
#include "tx/scpcfll/scpc_rtn_lfo.h"
#include "tx/scpcfll/software_scpc_fll.h"
#include "tx/secondary/secondary_attenuator.h"
#include "tx/synth/max2150_ctrl.h"
#include "tx/tdma/tdma_families.h"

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

// The burst-event controller's view of the carrier group: the access point.
class AccessPointCarriers : public BurstCarrierPort {
  public:
    bool Reload(Options* options) override { return CarrierGroupIntf::Reload(options); }
    void SetNotifyCallbacks(const BurstNotification& first,
                            const BurstNotification& second) override {
        CarrierGroupIntf::SetNotifyCallback1(first);
        CarrierGroupIntf::SetNotifyCallback2(second);
    }
    bool AddCarriers(SCT* sct, FCT* fct, TCT* tct) override {
        return CarrierGroupIntf::AddCarriers(sct, fct, tct);
    }
    bool TakeConfigChanged() override {
        uint8_t changed = 0;
        CarrierGroupIntf::TakeConfigChanged(changed);
        return changed != 0;
    }
    bool GetSynthDividers(uint32_t inroute_id, uint16_t& ndiv, uint32_t& fdiv) override {
        return CarrierGroupIntf::GetSynthDividers(inroute_id, ndiv, fdiv);
    }
    bool GetAttenuation(uint32_t inroute_id, uint32_t& a1, uint32_t& a2, uint32_t& a3) override {
        return CarrierGroupIntf::GetAttenuation(inroute_id, a1, a2, a3);
    }
    bool GetFrequency(uint32_t inroute_id, uint32_t& hz) override {
        return CarrierGroupIntf::GetFrequency(inroute_id, hz);
    }
    bool GetTimingOffset(uint32_t& out) override { return CarrierGroupIntf::GetTimingOffset(out); }
    bool GetBandCode(uint8_t& out, uint16_t inroute_id) override {
        return CarrierGroupIntf::GetBandCode(out, inroute_id);
    }
    bool IsPowerValid(uint32_t inroute_id) override {
        return CarrierGroupIntf::IsPowerValid(inroute_id);
    }
    bool GetIQCalibration(uint32_t frequency_hz, uint8_t high_band, uint16_t& i, uint16_t& q,
                          uint16_t& phase, uint16_t& gain) override {
        return CarrierGroupIntf::GetIQCalibration(frequency_hz, high_band, i, q, phase, gain);
    }
    uint32_t GetAlcDacWord() override { return CarrierGroupIntf::GetAlcDacWord(); }
    void SetTrafficMode(bool on) override { CarrierGroupIntf::SetTrafficMode(on); }
};

AccessPointCarriers g_access_point;

BurstEventIntf* CreateBurstEvents(uint32_t family, ExtIntf* facade) {
    // The access point holds no carrier group until one is asked for, and its
    // reload only re-creates one: the controller's first reload must find it.
    CarrierGroupIntf::GetInstance();
    return CreateBurstEventCtrl(family, facade, &g_access_point);
}

}  // namespace

void InstallTxChain() {
    SetTxChain(&g_chain);
    SetCalibrationCreator(&CreateBoardCalibration);
    BoardCtrl::SetDeviceCreator(DEV_TX_SECONDARY, &CreateSecondaryAttenuatorDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_IQPHASE, &CreateIQInitPhaseIncDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_IQOFFSET, &CreateIQOffsetDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_IQPATTERN, &CreateIQPatternDevice);
    SetBurstEventCreator(&CreateBurstEvents);
    BoardCtrl::SetDeviceCreator(DEV_TX_POWER, &CreateTxPowerDevice);
    for (uint32_t id : {DEV_TX_PLL, DEV_RX1_PLL}) BoardCtrl::SetDeviceCreator(id, &CreatePllDevice);
    for (uint32_t id : {DEV_TX_EXPBRD, DEV_RX1_EXPBRD, DEV_RX1_EXPPCI})
        BoardCtrl::SetDeviceCreator(id, &CreateExpDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_SCPCFLL, &CreateSoftwareScpcFllDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_LFO, &CreateScpcRtnLFODevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_LFC, &CreateLFCDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_SYNTH, &CreateMax2150Device);
    for (uint32_t id : {DEV_TX_DDS, DEV_RX1_DDS}) BoardCtrl::SetDeviceCreator(id, &CreateDDSDevice);
    BoardCtrl::SetDeviceCreator(DEV_TX_ADRF6755, &CreateAdrf6755Device);
    InstallScpcTx();
    SetTxCtrlCreator(kUpstreamTdma, 1, &CreateYltraTdmaTxCtrl);
    SetTxCtrlCreator(kUpstreamTdma, 4, &CreateKelvraTdmaTxCtrl);
    SetTxCtrlCreator(kUpstreamTdma, 6, &CreateVornaTdmaTxCtrl);
    BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &CreateTxDevice);
}

}  // namespace Morvane

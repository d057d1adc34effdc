/*
 * Forwards the carriers' board questions to the facade of whatever modem controller exists at the
 * moment of the call. The facade pointer is looked up again for each question and not kept, so a
 * controller created or shut down between two calls is noticed. Without a facade, value questions
 * answer 0, false or null, and calls that fill references return without writing them.
 * GetCarrierHardware prefers an installed replacement and otherwise hands out the static
 * forwarding object.
 */
#include "tx/carrier/carrier_hardware.h"

#include "board/event_args.h"
#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "board/tx_mute_ctrl.h"

namespace Morvane {

namespace {

// The facade of the modem controller the factory made; null before it and
// after shutdown, when every question takes its no-board answer.
ExtIntf* Facade() {
    MdmCtrl* controller = MdmCtrl::Factory();
    return controller ? controller->Ext() : nullptr;
}

// Holds no state of its own. GetBeamInitPower is not overridden here, so this object answers false
// and leaves the output alone even when a facade exists.
class FacadeHardware : public CarrierHardware {
  public:
    double DividerReference() override {
        ExtIntf* facade = Facade();
        return facade ? facade->GetDividerReference() : 0;
    }
    bool HasTxBandPassFilter() override {
        ExtIntf* facade = Facade();
        return facade && facade->HasTxBandPassFilter();
    }
    void ComputeAtten(uint32_t frequency_hz, double power_dbm, uint32_t& word1, uint32_t& word2,
                      uint32_t modcod) override {
        // Without a facade both words keep what the caller put in them, so they need a value
        // before the call. The other calibration calls with reference outputs behave the same way.
        if (ExtIntf* facade = Facade())
            facade->ComputeAtten(frequency_hz, power_dbm, word1, word2, modcod);
    }
    void OnComputeAtten(double frequency_hz, double power_dbm, uint32_t modcod, uint32_t& word1,
                        uint32_t& word2, uint8_t& word3) override {
        if (ExtIntf* facade = Facade())
            facade->OnComputeAtten(frequency_hz, power_dbm, modcod, word1, word2, word3);
    }
    void GetPowerCorrection(uint32_t frequency_hz, int32_t backoff_hundredths, uint32_t band,
                            uint32_t& word1, uint32_t modcod) override {
        if (ExtIntf* facade = Facade())
            facade->GetPowerCorrection(frequency_hz, backoff_hundredths, band, word1, modcod);
    }

    int32_t GetLFO() override {
        ExtIntf* facade = Facade();
        return facade ? facade->GetLFO() : 0;
    }
    Timer::Manager* GetMgr() override {
        ExtIntf* facade = Facade();
        // The cast is unchecked at run time: the facade must really hand out a Timer::Manager.
        return facade ? static_cast<Timer::Manager*>(facade->GetMgr()) : nullptr;
    }
    void OnSetMaxPower(float max_dbm, float pending_ucp_tenths) override {
        if (ExtIntf* facade = Facade()) facade->OnSetMaxPower(max_dbm, pending_ucp_tenths);
    }
    void SetMedianFreq(uint32_t hz) override {
        if (ExtIntf* facade = Facade()) facade->SetMedianFreq(hz);
    }
    void AdjFSD(uint32_t value) override {
        if (ExtIntf* facade = Facade()) facade->AdjFSD(value);
    }
    void GetBurstCalibrationParams(uint32_t frequency_hz, uint8_t high_band, uint16_t& i,
                                   uint16_t& q, uint16_t& phase, uint16_t& gain) override {
        if (ExtIntf* facade = Facade())
            facade->GetBurstCalibrationParams(frequency_hz, high_band, i, q, phase, gain);
    }
    float GetPowerAtFrequency(uint32_t frequency_hz, uint32_t band) override {
        ExtIntf* facade = Facade();
        return facade ? facade->GetPowerAtFrequency(frequency_hz, band) : 0;
    }
    void GetSettingsAtFrequency(uint32_t frequency_hz, uint32_t band, int32_t& upper,
                                int32_t& lower) override {
        if (ExtIntf* facade = Facade())
            facade->GetSettingsAtFrequency(frequency_hz, band, upper, lower);
    }
    double GetMinPower() override {
        ExtIntf* facade = Facade();
        return facade ? facade->GetMinPower() : 0;
    }
    uint32_t GetAlcdac(uint32_t frequency_hz, int32_t power_hundredths, uint32_t band) override {
        ExtIntf* facade = Facade();
        return facade ? facade->GetAlcdac(frequency_hz, power_hundredths, band) : 0;
    }
    void SetAlcdac(uint32_t word) override {
        if (ExtIntf* facade = Facade()) facade->SetAlcdac(word);
    }
    void SetSkipNextFrame() override {
        if (ExtIntf* facade = Facade()) facade->SetSkipNextFrame();
    }
    TxMuteCtrl* MuteRequests() override {
        ExtIntf* facade = Facade();
        // The class name in front picks the base version directly; a plain MuteRequests() would
        // call this override again without end.
        return facade ? facade->MuteRequests() : CarrierHardware::MuteRequests();
    }
};

FacadeHardware g_facade_hardware;
// Sends nothing: no board controller behind it.
TxMuteCtrl g_detached_mute(nullptr);
CarrierHardware* g_hardware = nullptr;

}  // namespace

TxMuteCtrl* CarrierHardware::MuteRequests() { return &g_detached_mute; }

// The choice is made anew on each call, so a pointer kept by a caller does not follow a later
// SetCarrierHardware.
CarrierHardware* GetCarrierHardware() { return g_hardware ? g_hardware : &g_facade_hardware; }
// The previous object is not deleted, and the new one must outlive its installation.
void SetCarrierHardware(CarrierHardware* hardware) { g_hardware = hardware; }

}  // namespace Morvane

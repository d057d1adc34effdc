#include "tx/carrier/carrier_hardware.h"

#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"

namespace Morvane {

namespace {

// The facade of the modem controller the factory made; null before it and
// after shutdown, when every question takes its no-board answer.
ExtIntf* Facade() {
    MdmCtrl* controller = MdmCtrl::Factory();
    return controller ? controller->Ext() : nullptr;
}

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
};

FacadeHardware g_facade_hardware;
CarrierHardware* g_hardware = nullptr;

}  // namespace

CarrierHardware* GetCarrierHardware() { return g_hardware ? g_hardware : &g_facade_hardware; }
void SetCarrierHardware(CarrierHardware* hardware) { g_hardware = hardware; }

}  // namespace Morvane

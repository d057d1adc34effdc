// Morvane::CarrierHardware: what the carriers' frequency and power objects ask
// of the board: the synthesizer reference, the band-pass capability and the
// transmit calibration. By default it is the modem controller's facade, read
// without taking a reference, so the carriers never keep the modem controller
// alive past shutdown; tests install their own.
#pragma once

#include <cstdint>

namespace Morvane {

class CarrierHardware {
  public:
    virtual ~CarrierHardware() = default;
    // Hz; 0 while no transmit controller answers.
    virtual double DividerReference() = 0;
    virtual bool HasTxBandPassFilter() = 0;
    virtual void ComputeAtten(uint32_t frequency_hz, double power_dbm, uint32_t& word1,
                              uint32_t& word2, uint32_t modcod) = 0;
    virtual void OnComputeAtten(double frequency_hz, double power_dbm, uint32_t modcod,
                                uint32_t& word1, uint32_t& word2, uint8_t& word3) = 0;
    virtual void GetPowerCorrection(uint32_t frequency_hz, int32_t backoff_hundredths,
                                    uint32_t band, uint32_t& word1, uint32_t modcod) = 0;
};

// The hardware in use: the one installed, else the facade's. Never null.
CarrierHardware* GetCarrierHardware();
// Installs a replacement (not owned); null goes back to the facade.
void SetCarrierHardware(CarrierHardware* hardware);

}  // namespace Morvane

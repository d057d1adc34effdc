// Morvane::CarrierHardware: what the carriers' frequency and power objects and
// the carrier group ask of the board: the synthesizer reference, the band-pass
// capability, the transmit calibration, the transmit controller's answers and
// the Tx mute set. By default it is the modem controller's facade, read
// without taking a reference, so the carriers never keep the modem controller
// alive past shutdown; tests install their own.
#pragma once

#include <cstdint>

class TxMuteCtrl;

namespace Morvane {

namespace Timer {
class Manager;
}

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

    // The carrier group's questions. The defaults are a board without a
    // transmit controller or calibration: 0, outputs untouched.
    virtual int32_t GetLFO() { return 0; }
    virtual Timer::Manager* GetMgr() { return nullptr; }
    virtual void OnSetMaxPower(float /*max_dbm*/, float /*pending_ucp_tenths*/) {}
    virtual void SetMedianFreq(uint32_t) {}
    virtual void AdjFSD(uint32_t) {}
    virtual void GetBurstCalibrationParams(uint32_t, uint8_t, uint16_t&, uint16_t&, uint16_t&,
                                           uint16_t&) {}
    virtual float GetPowerAtFrequency(uint32_t, uint32_t) { return 0; }
    virtual void GetSettingsAtFrequency(uint32_t, uint32_t, int32_t&, int32_t&) {}
    virtual double GetMinPower() { return 0; }
    virtual uint32_t GetAlcdac(uint32_t, int32_t, uint32_t) { return 0; }
    virtual void SetAlcdac(uint32_t) {}
    virtual void SetSkipNextFrame() {}
    // The initial power of the current beam in thousandths of a dB; false
    // while no beam map is available, as on a board without mobility.
    virtual bool GetBeamInitPower(int32_t&) { return false; }
    // The facade's Tx mute set; the masks are process-wide, so without a
    // facade a set that sends no events stands in. Never null.
    virtual TxMuteCtrl* MuteRequests();
};

// The hardware in use: the one installed, else the facade's. Never null.
CarrierHardware* GetCarrierHardware();
// Installs a replacement (not owned); null goes back to the facade.
void SetCarrierHardware(CarrierHardware* hardware);

}  // namespace Morvane

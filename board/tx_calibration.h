// Morvane::TxCalibration: the transmit power calibration of the board, which
// the facade forwards to. The calibration tables come with the transmit power
// control; until one is installed the facade answers as a board without
// calibration: the outputs keep their values.
#pragma once

#include <cstdint>

namespace Morvane {

class TxCalibration {
  public:
    virtual ~TxCalibration() = default;
    // Kelvra: the two attenuator words for a power at a frequency.
    virtual void ComputeAtten(uint32_t frequency_hz, double power_dbm, uint32_t& word1,
                              uint32_t& word2, uint32_t modcod) = 0;
    // Vorna: two attenuator words and the third, a byte.
    virtual void OnComputeAtten(double frequency_hz, double power_dbm, uint32_t modcod,
                                uint32_t& word1, uint32_t& word2, uint8_t& word3) = 0;
    // Yltra: the attenuator word for a back-off (hundredths of a dB) in a band.
    virtual void GetPowerCorrection(uint32_t frequency_hz, int32_t backoff_hundredths,
                                    uint32_t band, uint32_t& word1, uint32_t modcod) = 0;

    // What the carrier group asks; a calibration that lacks one answers as
    // the defaults do: nothing stored, 0, outputs untouched.
    // The maximum-power pair {configured maximum, pending UCP offset}.
    virtual void SetMaxPower(double /*max_dbm*/, double /*pending_ucp*/) {}
    // The burst's IQ corrections at a frequency (Yltra by band).
    virtual void GetBurstCalibrationParams(uint32_t /*frequency_hz*/, uint8_t /*high_band*/,
                                           uint16_t& /*i*/, uint16_t& /*q*/, uint16_t& /*phase*/,
                                           uint16_t& /*gain*/) {}
    // Yltra: the calibrated power at a frequency in a band (dB).
    virtual float GetPowerAtFrequency(uint32_t /*frequency_hz*/, uint32_t /*band*/) { return 0; }
    // Yltra: the upper and lower settings (hundredths of a dB).
    virtual void GetSettingsAtFrequency(uint32_t /*frequency_hz*/, uint32_t /*band*/,
                                        int32_t& /*upper*/, int32_t& /*lower*/) {}
    // Yltra: the ALC DAC word for a power in hundredths of a dB.
    virtual uint32_t GetAlcdac(uint32_t /*frequency_hz*/, int32_t /*power_hundredths*/,
                               uint32_t /*band*/) {
        return 0;
    }
    // The band-select crossover in Hz; 0 or less when the calibration has none.
    virtual int64_t GetBandSelectFrequency() { return 0; }
    // The calibration's own description, for the operator.
    virtual const char* GetDescription() { return ""; }
};

// The one calibration the facade forwards to; null for none. Not owned.
void SetTxCalibration(TxCalibration* calibration);
TxCalibration* GetTxCalibration();

}  // namespace Morvane

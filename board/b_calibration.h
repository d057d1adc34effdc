// Morvane::BCalibration: the transmit calibration of the board, read from the
// board's factory file at every reload of the facade, which owns the one
// object of the family's class and answers the calibration events with it.
// board/ cannot name the family classes (tx/calibration/), so the transmit
// chain installs a creator, and the few family operations the facade reaches
// are virtual here with the neutral answers of a family that lacks them.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class Options;

namespace Morvane {

class TreeOptions;

class BCalibration {
  public:
    BCalibration() = default;
    BCalibration(const BCalibration&) = delete;
    BCalibration& operator=(const BCalibration&) = delete;
    virtual ~BCalibration() = default;

    virtual bool Reload(Options* options) = 0;
    virtual bool LoadFile() { return false; }
    virtual bool LoadXml(const TreeOptions& root) = 0;
    // Vorna: the codes for a power at a frequency in MHz; the expected power.
    virtual double GetAttenuation(double /*mhz*/, double /*power_dbm*/, uint32_t& /*atten1*/,
                                  uint32_t& /*atten2*/, uint8_t& /*half_db*/,
                                  uint32_t /*modulation*/) {
        return 0.0;
    }
    // Kelvra: the two attenuator codes for a power at a frequency.
    virtual void ComputeAtten(uint32_t /*hz*/, double /*power_dbm*/, uint32_t& /*atten1*/,
                              uint32_t& /*atten2*/, uint32_t /*modulation*/) {}
    // Yltra: the ALC DAC value and attenuator code for a power.
    virtual void ComputeTxSettings(uint32_t /*hz*/, double /*power_dbm*/, int32_t& /*alcdac*/,
                                   int32_t& /*code*/, bool /*keep_alc*/, uint8_t /*band*/) {}
    virtual void GetBandIQOffset(uint32_t /*hz*/, int32_t& /*q*/, int32_t& /*i*/,
                                 uint8_t /*band*/) {}
    virtual void GetIQOffset(uint32_t /*hz*/, int16_t& /*q*/, int16_t& /*i*/) {}
    virtual void GetPhaseGain(uint32_t /*hz*/, int32_t& /*phase*/, int32_t& /*gain*/) {}
    virtual float GetModError(uint32_t /*modulation*/) { return 0.0f; }
    virtual int32_t FindAlcdac(uint32_t /*hz*/, uint8_t /*band*/) { return 0; }
    virtual void SetInitAtten(int32_t /*db*/) {}
    // The pair the senders hand (configured maximum, pending UCP offset).
    virtual void SetMaxPower(double /*max_dbm*/, double /*pending_ucp*/) {}
    virtual void SetCalAlgo(bool /*alternative*/) {}
    virtual uint32_t GetFreqBandCrossover() { return 0; }
    virtual uint16_t GetRefClockDac() { return m_ref_clock_dac; }
    virtual string ToString() { return string("Unimplemented"); }

    // Yltra's own operations (powers and attenuations in hundredths of a dB).
    virtual void ComputeAttenAlcdac(uint32_t /*hz*/, double /*power_dbm*/, int32_t& /*alcdac*/,
                                    int32_t& /*code*/, bool /*keep_alc*/, uint8_t /*band*/,
                                    uint32_t /*modulation*/) {}
    virtual void GetSettingsAtFrequency(uint32_t /*hz*/, uint32_t /*band*/, int32_t& /*highest*/,
                                        int32_t& /*lowest*/) {}
    virtual float GetPowerAtFrequency(uint32_t /*hz*/, uint32_t /*band*/) { return 0.0f; }
    virtual int32_t GetPowerCorrection(uint32_t /*hz*/, uint32_t /*band*/, int32_t /*atten*/,
                                       uint32_t /*modulation*/) {
        return 0;
    }
    virtual int32_t GetAlcdac(uint32_t /*hz*/, int32_t /*power*/, uint32_t /*band*/) { return 0; }
    // Vorna's attenuator-2 override; -1 for none, and on the other families.
    virtual void SetAtten2(int32_t /*code*/) {}
    virtual int32_t GetAtten2() { return -1; }

    // y at x on the line through (x1, y1) and (x2, y2), truncated toward
    // zero; extrapolates outside [x1, x2]. Equal keys give y1.
    static int32_t LinearInterpolate(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x);
    // Two points (a, b) known at x1 and at x2 are carried to x, then b is
    // interpolated between them at a. Points that meet at x give B.
    static int32_t BilinearInterpolate(int32_t x1, int32_t a11, int32_t b11, int32_t a12,
                                       int32_t b12, int32_t x2, int32_t a21, int32_t b21,
                                       int32_t a22, int32_t b22, int32_t x, int32_t a);

  protected:
    uint16_t m_ref_clock_dac = 0;
};

// Makes the calibration object of a board family; null for a family without
// one. Installed by the transmit chain; without it the facade has none.
using CalibrationCreator = BCalibration* (*)(uint32_t family);
void SetCalibrationCreator(CalibrationCreator creator);

// The second attenuator's fixed code, "fixed_atten_2" (default 4), held to
// 0..31 with a line for each correction: the calibration's search and the
// chip must assume the same code.
constexpr int32_t kAtten2MaxCode = 31;
int32_t FixedAtten2Option(Options* options);

// A calibration that stands in for the facade's own while it is set (tests);
// not owned. Null restores the facade's.
void SetTxCalibration(BCalibration* calibration);
BCalibration* GetTxCalibration();

}  // namespace Morvane

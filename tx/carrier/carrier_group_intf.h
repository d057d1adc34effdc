// CarrierGroupIntf: the one way to the process's carrier group. It owns the
// group, re-creates it at every reload (callbacks and state set on the old one
// are gone), and answers a neutral default for every operation while no group
// exists, so callers never test for it. It registers "inroute", "tx/lfo" and
// "tx/refpower". Event-loop thread only.
#pragma once

#include <cstdint>

#include "tx/carrier/carrier_group.h"

class Options;
class SCT;
class FCT;
class TCT;

class CarrierGroupIntf {
  public:
    // The first call creates the handle and a carrier group.
    static CarrierGroupIntf* GetInstance();
    // Registers the console commands; false without a carrier group, else a
    // new group's reload.
    static bool Reload(Options* options);
    // The group in use; null before GetInstance. Not for keeping.
    static Morvane::CarrierGroup* Current();
    // Deletes the group and the handle: back to the state at program load.
    static void ResetForTest();

    static bool AddCarriers(SCT* sct, FCT* fct, TCT* tct);
    static void TakeConfigChanged(uint8_t& out);
    static void SetNotifyCallback1(const Morvane::CarrierGroup::Notification& callback);
    static void SetNotifyCallback2(const Morvane::CarrierGroup::Notification& callback);
    static bool ReloadPowerCompensation(Options* options);
    static void SetLfoCorrection(int32_t drift_ppb);
    static void SetFrequencyOffset(int32_t hz);
    static bool ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                                   uint16_t nominal_id);
    static bool UpdateInrouteCarrier(uint32_t inroute_id, float power_tenths, int32_t frequency_hz,
                                     uint32_t timing);
    static bool GetIQCalibration(uint32_t frequency_hz, uint8_t high_band, uint16_t& i, uint16_t& q,
                                 uint16_t& phase, uint16_t& gain);
    static bool IsPowerValid(uint32_t inroute_id);
    static bool GetSynthDividers(uint32_t inroute_id, uint16_t& ndiv, uint32_t& frac_div);
    static bool GetAttenuation(uint32_t inroute_id, uint32_t& a1, uint32_t& a2, uint32_t& a3);
    static bool GetFrequency(uint32_t inroute_id, uint32_t& hz);
    static bool GetTimingOffset(uint32_t& out);
    static bool GetCurrentBandCode(uint8_t& out);
    static bool GetBandCode(uint8_t& out, uint16_t inroute_id);
    // The ACM report's headroom byte; 255 without a carrier group.
    static uint8_t GetPowerHeadroom();
    static bool GetPowerLevel(float& out);
    static bool GetTxReferencePower(float& out);
    static bool SetTxReferencePower(float dbm);
    static void SetTrafficMode(bool on);
    static uint32_t GetAlcDacWord();
    static uint32_t GetLocalFreqCorrection();
    static uint16_t GetLfoCorrectionAlgo();
    static bool IsTxMutedForFll();

  private:
    CarrierGroupIntf() = default;
};

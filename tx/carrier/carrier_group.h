// Morvane::CarrierGroup: the inroute carriers of the TDMA return, built from
// the hub's SI tables, each with its transmit frequency (kept up to date by
// local frequency control: the reference clock's drift, the up-translation
// and the hub's offsets) and its transmit power (the hub's uplink-control
// corrections, the nominal carrier, the reference power and the limits).
//
// One exists per process, owned by CarrierGroupIntf, which re-creates it at
// every reload. The hardware is reached through CarrierHardware, never by a
// counted reference on the modem controller. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/loop/callback.h"
#include "foundation/options/param_set.h"

class Options;
class Writable;
class SCT;
class FCT;
class TCT;

namespace Morvane {

class CarrierInfo;
namespace Timer {
class CallbackTimer;
}

class CarrierGroup {
  public:
    using Notification = CallbackHandle<CallbackBuffer1<unsigned int>>;

    CarrierGroup();
    virtual ~CarrierGroup();
    CarrierGroup(const CarrierGroup&) = delete;
    CarrierGroup& operator=(const CarrierGroup&) = delete;

    // Reads the options and builds the reference, current and nominal
    // carriers; false on a board family without carrier classes.
    bool Reload(Options* options);
    // The hub's compensation keys of "REMOTE_DEFINITION"; always true.
    bool ReloadPowerCompensation(Options* options);
    // Rebuilds the carriers from the SI tables; false for a missing table or
    // an unknown family.
    bool AddCarriers(SCT* sct, FCT* fct, TCT* tct);
    void TakeConfigChanged(uint8_t& out);
    // Drift of the reference clock in parts per billion.
    void SetLfoCorrection(int32_t drift_ppb);
    void SetTrafficMode(bool on);
    void SetFrequencyOffset(int32_t hz);
    // power_tenths in tenths of a dB.
    void ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                            uint16_t nominal_id);
    void UpdateInrouteCarrier(uint32_t inroute_id, float power_tenths, int32_t frequency_hz,
                              uint32_t timing);
    void SetTxReferencePower(float dbm);
    void GetTxReferencePower(float& out) const { out = m_tx_reference_power; }
    void GetPowerLevel(float& out) const;
    void GetCurrentBandCode(uint8_t& out) const;
    void GetBandCode(uint8_t& out, uint16_t inroute_id) const;
    // The ACM report's headroom byte: twice the whole dB from the current
    // carrier's power up to the current maximum, 0 to kMaxHeadroom;
    // kNoHeadroom while no inroute is current.
    uint8_t GetPowerHeadroom() const;
    static constexpr uint8_t kNoHeadroom = 255;
    static constexpr uint8_t kMaxHeadroom = 254;
    bool IsPowerValid(uint32_t inroute_id) const;
    // Id 0 is the current carrier.
    bool GetSynthDividers(uint32_t inroute_id, uint16_t& ndiv, uint32_t& frac_div) const;
    bool GetFrequency(uint32_t inroute_id, uint32_t& hz) const;
    bool GetAttenuation(uint32_t inroute_id, uint32_t& a1, uint32_t& a2, uint32_t& a3) const;
    bool GetTimingOffset(uint32_t& out) const;
    bool GetIQCalibration(uint32_t frequency_hz, uint8_t high_band, uint16_t& i, uint16_t& q,
                          uint16_t& phase, uint16_t& gain);
    uint32_t GetAlcDacWord() const { return m_alc_dac; }
    int32_t GetLocalFreqCorrection() const { return m_local_correction; }
    uint16_t GetLfoCorrectionAlgo() const { return m_correction_algo; }
    bool IsTxMutedForFll() const { return m_muted_for_fll; }
    void SetNotifyCallback1(const Notification& callback) { m_notify1 = callback; }
    void SetNotifyCallback2(const Notification& callback) { m_notify2 = callback; }

    // The console's "inroute" and "tx/lfo" pages.
    void ShowInroutePower(Writable* out, int argc, const char* const argv[]) const;
    void ShowLfo(Writable* out) const;

    // The parts of the power control other modules' tests look at.
    float PowerCompensation(float cn, float cn0) const;
    float GetUCPPowerCorrection(float cn, float cn0) const;
    float ReferenceBasedPower(float cn, float reference_cn) const;
    void CheckMinimumPower();
    void OnCarrierTimer(unsigned int tick, void* user);
    void AdjustPowerRange(bool force);
    void RecomputeFrequencies();

    // Read-only views for the console and the tests.
    const std::map<uint32_t, CarrierInfo*>& Carriers() const { return m_carriers; }
    const CarrierInfo* ReferenceCarrier() const { return m_reference; }
    const CarrierInfo* CurrentCarrier() const { return m_current; }
    const CarrierInfo* NominalCarrier() const { return m_nominal; }
    uint32_t NominalCarrierId() const { return m_nominal_id; }
    double Alpha() const { return m_compensation_values[0].AsDouble(); }
    double Limit() const { return m_compensation_values[1].AsDouble(); }
    float MinPower() const { return m_min_power; }
    float MaxPower() const { return m_max_power; }
    float CurrentMinPower() const { return m_current_min_power; }
    float CurrentMaxPower() const { return m_current_max_power; }
    int32_t StepLimit() const { return m_step_limit; }
    bool LocalControlEnabled() const { return m_local_control; }
    double UpTranslation() const { return m_up_translation; }
    uint32_t BandCutoff() const { return m_band_cutoff; }
    uint32_t PowerEventInterval() const { return m_power_event_interval; }
    int32_t SpectralSign() const { return m_spectral_sign; }
    bool Mobile() const { return m_mobile; }
    bool Tx10MhzOnOdu() const { return m_odu_tx_10mhz; }
    uint32_t MedianFrequency() const { return m_median_frequency; }
    uint32_t SuperframeCentre() const { return m_superframe_centre; }
    int32_t Drift() const { return m_drift; }
    int32_t AppliedDrift() const { return m_applied_drift; }
    int32_t TranslationTerm() const { return m_translation; }
    int32_t AppliedTranslationTerm() const { return m_applied_translation; }
    uint32_t MuteBit() const { return m_mute_bit; }
    float TargetMidPower() const { return m_target_mid_power; }
    float NominalCn() const { return m_nominal_cn; }
    bool TimerActive() const;
    // The process-wide hold-over flag of the drift update.
    static bool HoldOver();
    static void ResetHoldOverForTest();

  private:
    void ClearCarriers();
    void ForgetNominal();
    CarrierInfo* NewCarrier(int family);
    static void DeleteCarrier(CarrierInfo* carrier);
    CarrierInfo* Find(uint32_t inroute_id) const;
    // The distance of x (units of 100 Hz) to the up-translation, same units.
    double IntermediateFrequency(double x) const;
    void ApplyFllUpdate();
    // The drift's share of the median frequency plus a translation term.
    int32_t Correction(int32_t drift, int32_t translation) const;
    void InitialPower(CarrierInfo* carrier, float base_power, float base_cn);
    // Adds the beam's offset from base to the powers when the beam answers.
    bool BeamInitPower(float& beam_dbm);
    bool UpdateNominalCarrier(uint16_t id);
    float CalculateNominalCarrierPower(float new_cn, float old_cn);
    void ReportBelowMinimum(float dbm);
    float MidPowerSetting(float mid, uint32_t frequency, float cal, uint32_t band);
    uint32_t AlcSetting(float power, uint32_t frequency, uint32_t band);

    uint32_t m_mute_bit = 0;
    Value m_compensation_values[2];
    ParamSet m_compensation;
    std::map<uint32_t, CarrierInfo*> m_carriers;  // owned, with their objects
    bool m_local_control = false;
    bool m_nominal_in_use = false;
    bool m_traffic_mode = true;
    int32_t m_step_limit = 0;  // Hz per recomputation; -1 none
    uint32_t m_fll_updates = 0;
    int32_t m_local_correction = 0;
    uint32_t m_median_frequency = 0;
    uint32_t m_nominal_id = 0;
    CarrierInfo* m_nominal = nullptr;    // owned
    CarrierInfo* m_reference = nullptr;  // owned
    CarrierInfo* m_current = nullptr;    // owned
    int32_t m_ucp_frequency_offset = 0;
    float m_min_power = 0;
    float m_max_power = 0;
    float m_pending_ucp_offset = 0;  // tenths of a dB
    float m_current_max_power = 0;
    float m_current_min_power = 0;
    float m_tx_reference_power = 0;
    uint32_t m_band_cutoff = 0;
    bool m_mobile = false;
    float m_beam_init_power = 0;
    uint32_t m_alc_dac = 0;
    uint32_t m_fsd_adjust = 0;
    uint32_t m_superframe_centre = 0;
    uint32_t m_last_fll_update = 0;
    int32_t m_translation = 0;
    int32_t m_drift = 0;  // clamped to [-65536, 65536]
    int32_t m_applied_drift = 0;
    int32_t m_previous_applied_drift = 0;
    int32_t m_applied_translation = 0;
    uint16_t m_correction_algo = 0;
    bool m_muted_for_fll = false;
    double m_up_translation = 0;  // MHz
    uint32_t m_traffic_end = 0;
    bool m_odu_tx_10mhz = true;
    int32_t m_spectral_sign = 0;
    bool m_config_changed = false;
    bool m_recompute_after_rebuild = false;
    uint32_t m_power_event_interval = 0;
    float m_lowest_below_minimum = 0;
    float m_reported_lowest = 0;
    Notification m_notify1;
    Notification m_notify2;
    Timer::CallbackTimer* m_timer = nullptr;  // owned, "CARRIER_TIMER"
    bool m_nominal_established = false;
    float m_nominal_cn = 0;
    float m_old_nominal_power = 0;
    bool m_carriers_rebuilt = false;
    bool m_compensation_changed = false;
    bool m_mid_power_computed = false;
    float m_target_mid_power = 0;
    bool m_rebuilt_with_nominal = false;
    int m_family = 0;
};

}  // namespace Morvane

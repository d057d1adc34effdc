// Morvane::Dvbs2RxCtrl: the DVB-S2 receive controller that the three board
// families share.
//
// It keeps the receive options, the allowed and active MODCOD bitmaps and the
// counters, answers its 36 events, registers the "rx" commands and runs the
// ACM and false-lock monitors; the family subclass programs the demodulator
// and tuner and runs the acquisition. The base reaches the chips only by
// events to the devices of its own receive path, and every access that could
// disturb the second path's reprogramming of the shared chips asks the
// activity guard first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "rx/rx_ctrl.h"

class Options;
class Writable;

namespace Console {
class Session;
}

namespace Morvane {

class ActivityHold;

class Dvbs2RxCtrl : public RxCtrl {
  public:
    // The acquisition states of the family state machines.
    enum AcqState : uint32_t {
        DEMOD_INIT = 0,
        DEMOD_SEARCH = 1,
        DEMOD_WAIT_LOCK = 2,
        WAIT_FOR_BBFRAME_CHECKER = 3,
        NCR_WAIT_LOCK = 4,
        NCR_LOCK = 5,
    };
    static constexpr const char* kBusyText =
        "Demod/tuner reprogramming activity in progress, please try again\n";
    static constexpr uint32_t kFalseLockCheckS = 15;
    static constexpr uint32_t kFalseLockKickS = 60;

    Dvbs2RxCtrl(BoardCtrl* owner, uint32_t id);
    ~Dvbs2RxCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    void OnTick() override;
    bool RegisterCommands() override;
    uint32_t GetSymbolRateValue() const override { return m_symbol_rate; }
    bool IsRxOnly() const override { return m_rx_only; }

    virtual float GetTxDcCurrent();
    virtual void GetNcrLockStatus(void* reply) = 0;
    virtual uint8_t ProgramTuner(uint32_t tune_frequency);
    virtual uint32_t GetLpfCutoff(uint32_t nco_offset, uint32_t symbol_rate, bool harmonic,
                                  uint32_t tune_step);
    virtual uint32_t GetNcoOffset();
    virtual void SetRxFrequency(uint32_t hz);
    virtual int32_t GetCarrierOffset() = 0;
    virtual void InitReceiver() = 0;
    virtual void SetPwmVoltage(uint32_t value) = 0;
    virtual void TuneToRxFrequency() = 0;
    virtual void StopDemod() = 0;
    virtual void StartDemod() = 0;
    virtual void SetSymbolRate(uint32_t symbols) = 0;
    float GetRxPower() override = 0;
    virtual void OnGetSnr(void* reply) = 0;
    virtual void OnGetDigiRcvrLvl(void* reply) = 0;
    virtual void OnGetRawAgcGain(void* reply) = 0;
    virtual void OnGetRawSnr(void* reply) = 0;
    virtual void OnGetRawSnr2(void* reply) = 0;
    virtual void OnGetDmdLckStatus(void* reply) = 0;
    virtual void CheckAcqStatus() = 0;
    virtual void CheckTSFifoStatus() = 0;
    virtual uint32_t GetGroundDelay() = 0;
    virtual void RegisterFamilyCommands() = 0;
    virtual void ReloadFamily(Options* options) = 0;
    virtual bool GetPlFrameLock() = 0;
    virtual void SetModCodMap(uint32_t bitmap) = 0;
    virtual void RestartSearch() = 0;
    virtual bool GetDemodStatus() = 0;
    // The second path's reprogramming steps, run by the event loop until they
    // report done; the family that shares its chips fills them in.
    virtual bool RunTunerActivity() { return true; }
    virtual bool RunDemodActivity() { return true; }

    // Reads the allowed MODCOD bitmap of the path from the options.
    void ReloadDfoe(Options* options);
    void OnMonitorAcm(int32_t snr);
    void MonitorFalseLock();
    void OnGetDemodKick();
    void RestartDemod(bool flag);
    float GetSnrDb(uint32_t& raw);
    float GetSnrWithRaw(uint32_t& raw);
    void GetCrcErrorCounts(uint32_t& delta, uint32_t& cumulative);
    bool IsNcrLocked();

    // Guarded single-value queries of the path's STV0900: 0 while busy.
    uint8_t QueryPlFrameLock();
    uint32_t QueryDemodLockTime();
    uint8_t QueryShortFrame();
    uint8_t QueryPilotStatus();
    uint8_t QueryCarrierLock();
    uint8_t QueryBbFrameCrcLock();
    uint32_t QuerySymbolRate();
    uint32_t QueryModcod();
    // The averaged SNR in dB while the PL frame is in sync; -100.0 otherwise.
    float GetAveragedSnrDb();

    // The console commands; argv[0] is the command word.
    void FreqCommand(Console::Session* session, int argc, const char* const argv[]);
    void SymrateCommand(Writable& out, int argc, const char* const argv[]);
    void EnableCommand(Writable& out, int argc, const char* const argv[]);
    void GroundDelayCommand(Writable& out, int argc, const char* const argv[]);
    void PointingCommand(Console::Session* session, int argc, const char* const argv[]);
    void FlmCommand(Writable& out, int argc, const char* const argv[]);
    // "rx/flm" (or "rx2/flm"), for the families that watch for false lock.
    bool RegisterFlmCommand();

    Dvbs2RxActivity& Activity() { return *m_activity; }
    ActivityHold* DemodActivity() const { return m_demod_activity.get(); }
    ActivityHold* TunerActivity() const { return m_tuner_activity.get(); }

    uint32_t m_rx_frequency = 0;  // Hz
    uint32_t m_symbol_rate = 0;
    uint32_t m_symbol_rate_multiplier = 1;
    uint32_t m_effective_symbol_rate = 0;
    uint32_t m_acq_range = 0;  // Hz
    bool m_spectral_inversion = false;
    bool m_rx2_port_enable = false;
    bool m_enable_32apsk = false;
    bool m_demod_agc = false;
    bool m_ber_enabled = false;
    bool m_override_acm_mon = false;
    int32_t m_one_sided_peak_err = 0;  // hundredths of a dB
    bool m_force_in_range = false;
    bool m_kick_no_bb_packet = false;
    uint32_t m_demod_kick_timeout = 0;  // acquisition checks, four a second
    bool m_rx_only = false;
    bool m_acm = false;
    bool m_pointing_by_console = false;
    bool m_fe_agc_mode = false;
    float m_rolloff = 0.0f;
    bool m_pilot = true;
    bool m_ts_fifo_check = false;
    bool m_bb_monitor_off = false;
    bool m_false_lock_monitor = false;
    uint32_t m_receiver = 1;
    uint32_t m_allowed_modcods = 0;
    uint16_t m_highest_modcod = 27;
    uint32_t m_active_modcods = 0;
    int32_t m_average_snr = 0;  // hundredths of a dB
    uint32_t m_acq_state = DEMOD_INIT;
    bool m_stopped = false;
    bool m_demod_lock = false;
    bool m_network_lock = false;
    uint32_t m_acq_ticks = 0;
    uint32_t m_demod_unlock_count = 0;
    uint32_t m_ncr_lost_count = 0;
    uint32_t m_demod_kick_count = 0;
    uint32_t m_demod_timeout = 0;
    uint32_t m_ground_delay = 0;
    uint32_t m_false_lock_countdown = kFalseLockCheckS;
    int32_t m_tuner_offset = 0;  // Hz
    uint32_t m_bb_gain = 12;
    uint32_t m_crc_errors = 0;

  protected:
    // Family values of the NCO placement.
    bool m_nco_centred = true;
    uint32_t m_lower_guard_band = 0;  // Hz

  private:
    using Handler = void (Dvbs2RxCtrl::*)(void* argument);
    uint8_t QueryByte(uint32_t event);
    uint32_t QueryWord(uint32_t event);
    float SnrFromDemod(uint32_t& raw);
    void PrintReminder(Writable& out);
    // "usage:" texts of the pointing command; false when it printed none.
    void ReportPointing(Writable& out, const char* name);

    void OnRxGetGndDelay(void* argument);
    void OnRxOn(void* argument);
    void OnRxOff(void* argument);
    void OnGetPwmMode(void* argument);
    void OnSetPwmMode(void* argument);
    void OnGetPlLostCount(void* argument);
    void OnReloadDfoe(void* argument);
    void OnCheckAcqStatus(void* argument);
    void OnCheckTsFifoStatus(void* argument);
    void OnGetRawAgcGainEvent(void* argument);
    void OnGetRxFreq(void* argument);
    void OnGetSnrEvent(void* argument);
    void OnGetCarrierOffset(void* argument);
    void OnGetDigiRcvrLvlEvent(void* argument);
    void OnGetModCodMap(void* argument);
    void OnRxIsOn(void* argument);
    void OnGetNcrLockStatus(void* argument);
    void OnMonitorAcmEvent(void* argument);
    void OnGetRxPwr(void* argument);
    void OnSetRxFreq(void* argument);
    void OnGetRawSnrEvent(void* argument);
    void OnGetRawSnr2Event(void* argument);
    void OnGetDmdLckStatusEvent(void* argument);
    void OnUpdateAveSnr(void* argument);
    void OnGetDemodKickEvent(void* argument);
    void OnGetNcrRefClkDac(void* argument);
    void OnSetConsolePwmVoltage(void* argument);
    void OnGetTdmLstCount(void* argument);
    void OnGetRxOnlyModeEvent(void* argument);
    void OnGetDemodTimeout(void* argument);
    void OnMonitorFalseLockEvent(void* argument);
    void OnRxSetSymbolRate(void* argument);
    void OnSetRollOff(void* argument);
    void OnGetRollOff(void* argument);
    void OnGetRxSpectralInv(void* argument);
    void OnSetRxSpectralInv(void* argument);

    std::map<int32_t, Handler> m_events;
    std::unique_ptr<Dvbs2RxActivity> m_activity;
    std::unique_ptr<ActivityHold> m_demod_activity;  // second path only
    std::unique_ptr<ActivityHold> m_tuner_activity;
};

}  // namespace Morvane

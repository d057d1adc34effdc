// The transmit controller of a TDMA inroute.
//
// TdmaTxCtrl keeps the inroute carrier's parameters (frequency, rates, FEC
// code, modulation, spreading, power and its limits, the time-plan values),
// answers its own events before the base's, clamps and programs the power,
// runs the PN test pattern and the common part of the SSB pattern's end, and
// mutes the transmitter through three requesters of the board's mute set:
// the offline request (50 ticks after it is asked), the console's tx enable
// and the Tx inhibit registry. Its console commands let an installer
// commission the carrier; most act only in CLI mode, and a number that would
// not fit the carrier's fields is refused. What a board family does
// differently (its reference clock, programming order, power record, test
// tones, frame-start delay) is left to the family subclass.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/loop/callback.h"
#include "tx/ctrl/tx_ctrl.h"

namespace Morvane {

class TdmaTxCtrl : public TxCtrl {
  public:
    static constexpr uint32_t kGroundDelay = 26;
    static constexpr int32_t kOfflineTicks = 50;  // 5 s of 100 ms ticks
    // A slow tick comes when the shared count has reached this, every eleventh tick.
    static constexpr uint32_t kSlowTickCount = 10;

    TdmaTxCtrl(BoardCtrl* owner, uint32_t id);
    ~TdmaTxCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool RegisterCommands() override;
    void SetConfig(TxConfig* config) override { m_config = config; }
    void TxOn() override;
    uint32_t GetGroundDelay() override { return kGroundDelay; }
    void ReportTxOn(void* reply) override;
    void ReportFrameLengthMs(void* reply) override;
    uint32_t GetMode() override { return kModeTdma; }
    void OnTimeout(uint32_t now) override;

    virtual void SetSsbPattern(bool low_sideband) = 0;
    virtual void SetTxKeyLineStatus(void*) {}
    virtual void SetTxHalfDbAtten(void*) {}
    virtual void ReportTxHalfDbAtten(void*) {}
    virtual void UnsetSsbPattern() = 0;
    virtual bool SubscribeFamilyEvents() { return true; }
    virtual void ReportRefClock(void*) {}
    virtual void RegisterFamilyCommands() {}
    virtual uint32_t GetRefClock() { return m_ref_clock; }
    virtual void ApplyTxSettings() = 0;
    virtual void SetNominalFsd(int32_t value) = 0;
    virtual void SetPower(double dbm, bool apply);
    virtual void SetSymbolRate(uint32_t symbol_rate);
    virtual void SetTxFrequency(uint32_t hz);
    virtual void UnsetCw() = 0;
    virtual void SetTxRefClock(uint32_t) {}
    virtual void SetCw() = 0;
    virtual int32_t GetFsd() = 0;
    virtual void OnSlowTick() = 0;
    virtual void SetMedianFreq(uint32_t hz) = 0;
    virtual int32_t GetAcqBurstOffset() { return m_acq_burst_offset; }
    virtual void SetAcqBurstOffset(int32_t value) { m_acq_burst_offset = value; }
    virtual int32_t GetInrouteFrameDuration() { return m_inroute_frame_duration; }
    virtual void SetInrouteFrameDuration(int32_t value) { m_inroute_frame_duration = value; }
    virtual void ProgramPower(double dbm, uint32_t hz, uint32_t modulation) = 0;
    virtual void SetFsd(int32_t value) = 0;
    virtual void ReloadFamily(Options* options) = 0;
    virtual void OnTick() = 0;
    virtual void AdjustFsd(int32_t offset) = 0;
    virtual void EnablePnMode() = 0;
    virtual void DisablePnMode() = 0;

    // The current delay keeps its distance from the nominal one.
    void SetFrameStartDelay(int32_t value);
    void SetBer();
    void UnsetBer();
    // The end of an SSB pattern that every family shares.
    void ClearTestTone();
    void SetOffline();
    void GoOnline();
    void SetConsoleTxEnable(bool on);
    void OnTxInhibit(bool inhibited);
    uint32_t GetPreambleLength() const;

    // The console commands; a handler given no controller prints
    // "Invalid Tx object" ("tx/power") or nothing.
    void OnFreqCommand(Writable& out, int argc, const char* const argv[]);
    void OnSymrateCommand(Writable& out, int argc, const char* const argv[]);
    void OnPnCommand(Writable& out, int argc, const char* const argv[]);
    void OnCwCommand(Writable& out, int argc, const char* const argv[]);
    void OnEnableCommand(Writable& out, int argc, const char* const argv[]);
    void OnPowerCommand(Writable& out, int argc, const char* const argv[]);
    void OnFsdCommand(Writable& out, int argc, const char* const argv[]);
    void OnOfflineCommand(Writable& out, int argc, const char* const argv[]);
    void OnOnlineCommand(Writable& out, int argc, const char* const argv[]);
    void OnModCommand(Writable& out, int argc, const char* const argv[]);
    void OnSpreadCommand(Writable& out, int argc, const char* const argv[]);
    void OnSsbCommand(Writable& out, int argc, const char* const argv[]);

    double GetPower() const { return m_power; }
    int32_t GetOfflineCountdown() const { return m_offline_countdown; }
    bool IsOffline() const { return m_offline; }
    // The slow-tick count that all transmit controllers of the process share.
    static void ResetSlowTickCountForTest();

  protected:
    // The I and Q test-pattern selections.
    void SetPatterns(uint32_t i, uint32_t q);
    // A single-sideband tone: the phase increment by the given event, the
    // power programmed as for the tone's modulation, then the patterns.
    void StartSsbTone(uint32_t phase_event, bool low_sideband);
    // The frame-start delay nominal + offset, wrapped into one frame.
    void AdjustFsdWithin(int32_t offset, int64_t frame);

    double m_power = 0;               // dBm, as last set (clamped)
    double m_max_power = 0;           // the upper power reported to the calibration
    double m_max_power_limit = 0;     // dBm
    double m_pn_max_power_limit = 0;  // dBm, while the PN pattern is on
    double m_min_power = 0;           // dBm
    bool m_cal_algorithm = false;
    int32_t m_pn_active = 0;        // 1 while a PN test asked by event runs
    uint32_t m_frame_duration = 0;  // 27 MHz ticks
    uint32_t m_acq_aperture = 0;
    int32_t m_lfo_correction_limit = 0;  // -1: no limit
    uint32_t m_atten_mode = 0;
    bool m_key_line_enable = false;
    int32_t m_nominal_fsd = 0;
    int32_t m_current_fsd = 0;
    int32_t m_acq_burst_offset = 0;
    int32_t m_inroute_frame_duration = 0;
    uint32_t m_median_freq = 0;       // Hz
    int32_t m_offline_countdown = 0;  // ticks; 0 idle
    uint32_t m_offline_requester = 0;
    uint32_t m_console_requester = 0;
    uint32_t m_inhibit_requester = 0;

  private:
    using Handler = void (TdmaTxCtrl::*)(void* argument);
    void RegisterConsoleCommands();
    // False, after the refusal, without the CLI flag.
    bool CliOrRefuse(Writable& out) const;
    void SendRequester(uint32_t event, uint32_t requester);

    void OnTxGetAcqAper(void* argument);
    void OnGetSpif(void* argument);
    void OnTxGetGndDelay(void* argument);
    void OnTxGetPreambleLen(void* argument);
    void OnUnsetCw(void* argument);
    void OnUnsetBer(void* argument);
    void OnSetOffline(void* argument);
    void OnAdjFsd(void* argument);
    void OnSetFsd(void* argument);
    void OnSetKeepAliveHdlc(void* argument);
    void OnGetFrameLengthMs(void* argument);
    void OnGetTxFreq(void* argument);
    void OnIsSpecInv(void* argument);
    void OnDisableDma(void* argument);
    void OnEnableDma(void* argument);
    void OnTxOff(void* argument);
    void OnGetLfo(void* argument);
    void OnSetMedianFreq(void* argument);
    void OnGetPwr(void* argument);
    void OnGetFrameLen(void* argument);
    void OnResetAtdmaCount(void* argument);
    void OnSetBer(void* argument);
    void OnSetCw(void* argument);
    void OnSetMetricData(void* argument);
    void OnSetPwrLvl(void* argument);
    void OnTxIsOn(void* argument);
    void OnSetTxFreq(void* argument);
    void OnTxOn(void* argument);
    void OnGetPwrLvl(void* argument);
    void OnGetFsd(void* argument);
    void OnSetFrequency(void* argument);
    void OnGetMaxPower(void* argument);
    void OnGetMinPower(void* argument);
    void OnSetHdlcAddrReg(void* argument);
    void OnGetInvalidNcr(void* argument);
    void OnGetCurrNcrMsb(void* argument);
    void OnGetCurrNcrLsb(void* argument);
    void OnGetStartNcrMsb(void* argument);
    void OnGetStartNcrLsb(void* argument);
    void OnGetFrameCount(void* argument);
    void OnGetKeepAliveCount(void* argument);
    void OnGetSuperburstCount(void* argument);
    void OnCalculateDivValues(void* argument);
    void OnSetSymbolRate(void* argument);
    void OnGetAcqBurstOffset(void* argument);
    void OnSetAcqBurstOffset(void* argument);
    void OnGetInrouteFrameDuration(void* argument);
    void OnSetInrouteFrameDuration(void* argument);
    void OnGetDataCount(void* argument);
    void OnSetTxKeyLineStatus(void* argument);
    void OnSetTxHalfdbAtten(void* argument);
    void OnGetTxHalfdbAtten(void* argument);
    void OnUnsetSsbPattern(void* argument);
    void OnGetTxBandSelectCutoff(void* argument);

    std::map<int32_t, Handler> m_events;
    // Ours in the Tx inhibit registry; cut loose when the controller goes.
    MemberCallback1<TdmaTxCtrl, bool>* m_inhibit_callback = nullptr;
    CallbackHandle<CallbackBuffer1<bool>> m_inhibit_handle;
};

}  // namespace Morvane

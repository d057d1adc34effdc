// The transmit controller of the SCPC return: one continuous carrier.
//
// ScpcTxCtrl owns the return carrier's frequency (with the local frequency
// offset of the LFO device), rates, coding, spreading and power, applies the
// hub's carrier information and its power and frequency corrections, gates the
// test patterns and keeps the FPGA's transmit watchdog fed. It answers its own
// events before the base's. What a board family programs differently (its
// options, the modulator sequence, carrier on and off, power, the test
// patterns, the timer steps) is left to the family subclass; the small
// register actions below default to what the Yltra modulator does, through
// the family's register table.
//
// The hub's carrier information is outside input: UpdateFrameInfo refuses a
// record that would program a wrong carrier or divide by zero.
#pragma once

#include <cstdint>
#include <map>

#include "board/event_args.h"
#include "tx/ctrl/tx_ctrl.h"

class Group;
class Options;
class Writable;

namespace Morvane {

class MdmCtrl;

class ScpcTxCtrl : public TxCtrl {
  public:
    // m_test_mode values.
    static constexpr int32_t kTestNone = 0;
    static constexpr int32_t kTestPn = 1;
    static constexpr int32_t kTestCw = 5;
    static constexpr int32_t kTestSsbLow = 8;
    static constexpr int32_t kTestSsbHigh = 9;
    static constexpr uint32_t kModeChangeWord = 0xA000;
    static constexpr uint32_t kWatchdogCount = 80;
    static constexpr uint32_t kPendingTicks = 5;  // 100 ms steps from TxOn to the carrier
    static constexpr uint32_t kDefaultTxFrequency = 950000000;
    static constexpr uint32_t kMaxBlocksPerFrame = 4095;  // "tpc-blocks" is 4096 - blocks

    // One row of the families' octave table: lower < chip rate <= upper.
    struct Octave {
        uint32_t m_code;
        uint32_t m_upper;
        uint32_t m_lower;
        uint32_t m_factor;  // interpolation factor
    };
    static const Octave kOctaves[12];
    // The row holding the chip rate; null when none does.
    static const Octave* FindOctave(uint32_t chip_rate);
    // The octave of the chip rate; 1 when no row holds it.
    static uint32_t OctaveOf(uint32_t chip_rate);
    // The modulator's code select of a FEC type.
    static uint32_t CodeSelect(uint16_t fec);
    // The modulator's block-size code of a KX4R block (not its size class).
    static uint32_t Kx4rBlockCode(int32_t block_bytes);

    ScpcTxCtrl(BoardCtrl* owner, uint32_t id);
    ~ScpcTxCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool RegisterCommands() override;
    void SetConfig(TxConfig* config) override { m_config = config; }
    void TxOn() override { TxOn(false); }
    bool IsNcrLocked() override;
    uint32_t GetMode() override { return kModeScpc; }
    void SetMaxPower(double dbm) override;
    void OnTimeout(uint32_t now) override { OnTick(now); }

    virtual void OnTick(uint32_t now);
    virtual void TxOff(bool mode_change, bool unused) = 0;
    virtual void TxOn(bool unused) = 0;
    virtual bool LoadFamilyOptions(Options* options) = 0;
    virtual void ReConfigureModem() = 0;
    virtual void SetupAlc() = 0;
    virtual bool LoadFamilyOptionsLate(Options* options) = 0;
    virtual bool IsKx4rFec() const { return m_fec_code >= 23 && m_fec_code <= 46; }
    virtual void CwOn() = 0;
    virtual void PnOn() = 0;
    virtual void SsbOn(bool low) = 0;
    virtual void AttenCorrectionReset(bool reset);
    virtual void OnSecondTick() = 0;
    virtual void OnTenthTick() = 0;
    virtual void IqPatternTestOn();
    virtual void IqPatternTestOff();
    virtual void SetForceTxEnable(bool on);
    virtual void SetPower(double dbm, bool apply) = 0;
    virtual void RegisterFamilyCommands() = 0;
    virtual uint32_t GetAtten();
    virtual void CwOff() = 0;
    virtual void PnOff() = 0;
    virtual void SetAtten(uint32_t value);
    virtual void SetAlcdac(uint32_t value);
    virtual void PnDataSelectOn(uint32_t value);
    virtual void SsbOff() = 0;
    virtual void PnDataSelectOff(uint32_t value);
    virtual void SetSpecInv(bool on);
    virtual void FreqCorrectionReset(bool reset);
    virtual void GetLoopbackSymOffset(uint32_t& out);
    virtual bool IsFreqCorrectionBusy();
    virtual void OnGetFreqOCS(uint8_t& out);
    virtual bool IsPowerCorrectionBusy();
    virtual void OnGetPwrOCS(uint8_t& out);
    virtual void SetPowerCorrection(EventArgs::ScpcPowerCorrection& record);
    virtual void SetFrequencyCorrection(EventArgs::ScpcFreqCorrection& record);
    virtual void SetFreqStepAmount(int16_t amount);
    virtual uint32_t GetAlcdac();
    virtual void OnGetUcpPhaseInc(double& out);
    virtual void GetUcpPhaseIncFreq(double& out);
    virtual double GetFamilyMaxPower() = 0;

    // The frequency, then the whole modulator again.
    void SetTxFrequency(uint32_t hz);
    void Reconfigure();
    void ApplyBand();
    void ApplyCalibration();
    void ApplyLfo(bool apply);
    // False, with a trace, for information that would program a wrong
    // carrier; nothing changes then.
    bool UpdateFrameInfo(const EventArgs::ScpcCarrierInfo* info, bool force);
    void LoadLfoLimit();
    void ClearBackplaneSof();
    void ModeChange();

    // Whether a test may start while another runs; the running one's name
    // when it may not.
    static bool TestGateAllows(int32_t requested, int32_t running, const char*& name);

    // The common console commands.
    void OnFreqCommand(Writable& out, int argc, const char* const argv[]);
    void OnSymrateCommand(Writable& out, int argc, const char* const argv[]);
    void OnPnCommand(Writable& out, int argc, const char* const argv[]);
    void OnCwCommand(Writable& out, int argc, const char* const argv[]);
    void OnEnableCommand(Writable& out, int argc, const char* const argv[]);
    void OnIqOffsetCommand(Writable& out, int argc, const char* const argv[]);
    void OnPowerCommand(Writable& out, int argc, const char* const argv[]);
    void OnStatsCommand(Writable& out, int argc, const char* const argv[]);
    void OnTpcBlocksCommand(Writable& out, int argc, const char* const argv[]);
    void OnInrouteListCommand(Writable& out, int argc, const char* const argv[]);
    void OnChannelConfigCommand(Writable& out, int argc, const char* const argv[]);

    // For the tests and the console.
    uint32_t GetTxFrequency() const { return m_tx_frequency; }
    uint32_t GetNominalFrequency() const { return m_nominal_freq_hz; }
    int32_t GetLfoOffset() const { return m_lfo_offset_hz; }
    double GetTxPower() const { return m_tx_power_dbm; }
    double GetEffectiveMaxPower() const { return m_max_power_dbm; }
    int32_t GetTestMode() const { return m_test_mode; }
    uint8_t GetWideband() const { return m_wideband; }
    bool IsStartupHoldDone() const { return m_freq_power_init_done; }
    uint32_t GetFrameLength() const { return m_frame_length; }
    uint32_t GetSymbolRate() const { return m_symbol_rate; }
    uint32_t GetChipRate() const { return m_chip_rate; }
    uint32_t GetSpreadingFactor() const { return m_spreading_factor; }
    bool IsSpread() const { return m_ss_enabled; }
    uint32_t GetModulation() const { return m_modulation; }
    uint16_t GetFecType() const { return m_fec_code; }
    uint32_t GetBlocksPerFrame() const { return m_blocks_per_frame; }
    bool IsChannelValid() const { return m_channel_valid != 0; }
    bool IsStandby() const { return m_standby; }
    bool IsActivated() const { return m_activated; }
    uint32_t GetEncryption() const { return m_transec; }
    uint32_t GetSegmentSize() const { return m_segment_size; }
    double GetMinPower() const { return m_min_power_dbm; }
    double GetConfiguredMaxPower() const { return m_configured_max_power_dbm; }
    double GetUpTranslation() const { return m_up_translation_hz; }
    int32_t GetLfoCorrectionLimit() const { return m_lfo_correction_limit; }
    uint32_t GetBandCutoff() const { return m_band_cutoff_hz; }
    uint32_t GetRefClock() const { return m_ref_clock; }
    uint32_t GetHoldLength() const { return m_freq_power_init_delay; }

  protected:
    // Every group that is found counts as used, read or not.
    static Group* UseGroup(Options* options, const char* name);
    // The register holds an unsigned period: a value past it is cut to the top.
    static uint32_t SaturateToU32(double value);

    // The modem controller of the board, null in a board without one.
    MdmCtrl* Modem() const;
    bool ModemTransmits() const;
    bool IsAlcSupported() const;
    // Whether the console's test mode lets a command go on; the refusal otherwise.
    bool TestModeOrRefuse(Writable& out) const;
    void RegisterCommonCommands();
    // The whole 100 ms step of the Kelvra family: the FPGA's transmit watchdog fed.
    void FeedWatchdog();

    // What the base lacks.
    bool m_standby = false;
    bool m_activated = false;
    uint32_t m_adc_clock_khz = 0;
    bool m_dc_clock = false;
    uint32_t m_segment_size = 0;
    bool m_pending_enable = false;
    uint32_t m_pending_ticks = 0;
    bool m_hlc_tx_sof = false;
    double m_uw_rate = 0;

    uint8_t m_wideband = 0;  // 1: the high (wide) band
    int32_t m_lfo_correction_limit = -1;
    double m_up_translation_hz = 0;
    uint8_t m_channel_valid = 0;  // the hub's carrier information was applied
    double m_tx_power_dbm = 0;
    double m_max_power_dbm = 0;  // effective upper limit
    double m_configured_max_power_dbm = 0;
    double m_cal_algorithm = 0;
    double m_min_power_dbm = 0;
    int32_t m_lfo_offset_hz = 0;
    uint32_t m_tx_band_select = 0;
    uint32_t m_band_cutoff_hz = 0;  // the high band from here up
    uint32_t m_blocks_per_frame = 0;
    int32_t m_test_mode = kTestNone;
    uint32_t m_tx_isd = 0;
    int32_t m_tx_packet_count = 0;
    int32_t m_inroute_id = 0;
    uint32_t m_tx_registration = 0;
    uint32_t m_nominal_freq_hz = 0;  // before the local frequency offset

    // The tick of the last one-second step, shared by every instance.
    static uint32_t s_last_second_tick;

  private:
    using Handler = void (ScpcTxCtrl::*)(void* argument);
    void OnSetCw(void* argument);
    void OnUnsetCw(void* argument);
    void OnSetBer(void* argument);
    void OnUnsetBer(void* argument);
    void OnUnsetSsb(void* argument);
    void OnRefLo(void* argument);
    void OnGetPwrLvl(void* argument);
    void OnSetPwrLvl(void* argument);
    void OnSetmute(void* argument);
    void OnSetunmute(void* argument);
    void OnApplyFreqTx(void* argument);
    void OnUpdateFrameInfo(void* argument);
    void OnIsSpecInv(void* argument);
    void OnLoopbackSymOffset(void* argument);
    void OnGetFreqOcsEvent(void* argument);
    void OnGetPwrOcsEvent(void* argument);
    void OnSetPowerCorrection(void* argument);
    void OnSetFrequencyCorrection(void* argument);
    void OnGetLfo(void* argument);
    void OnSetMaxPowerEvent(void* argument);
    void OnSetFreqStepAmount(void* argument);
    void OnSetTxFreq(void* argument);
    void OnGetTxFreqEvent(void* argument);
    void OnGetUcpPhaseIncEvent(void* argument);
    void OnSetSymbolRate(void* argument);
    void OnTxOnEvent(void* argument);
    void OnTxOffEvent(void* argument);

    std::map<int32_t, Handler> m_events;
};

}  // namespace Morvane

// The base of the TDMA and SCPC transmit controllers.
//
// TxCtrl is the control object of the transmit device: it holds what both
// upstream modes share (carrier frequency, rates, modulation, FEC code,
// spreading, the test-mode and commissioning flags), answers the common
// transmit events, converts between bit and symbol rate, accumulates the BTP
// counters of the inbound frame and runs the 100 ms "TX_DEVICE" timer whose
// tick the subclass fills in. Every register goes through the family's
// TxConfig, which the device owns and hands over with SetConfig.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/loop/timer.h"

class Options;
class Writable;

namespace Morvane {

class TxConfig;

class TxCtrl : public Interface, public Timer::Periodic {
  public:
    static constexpr uint32_t kTickMs = 100;
    // The upstream modes GetMode answers.
    static constexpr uint32_t kModeScpc = 1;
    static constexpr uint32_t kModeTdma = 2;

    TxCtrl(BoardCtrl* owner, uint32_t id);
    ~TxCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    virtual bool RegisterCommands();
    virtual void SetConfig(TxConfig* config) { m_config = config; }
    virtual void TxOn() {}
    virtual uint32_t GetGroundDelay() { return 0; }
    virtual void ReportTxOn(void*) {}
    virtual bool IsToneSettling() { return m_settling; }
    virtual bool IsCwOn() { return m_cw; }
    virtual void ReportSymbolRate(void* reply);
    virtual void SetMetricData(void*) {}
    virtual bool IsNcrLocked() { return false; }
    virtual bool IsSsbOn() { return m_ssb; }
    virtual void ReportFrameLengthMs(void*) {}
    virtual uint32_t GetMaxLowBandPassFreq() { return m_max_low_bp_freq; }
    // Two slots that no controller fills and nothing calls.
    virtual void Reserved() {}
    virtual uint32_t GetMode() = 0;
    virtual void SetMaxPower(double) {}
    virtual void DisableSofBackplane();
    virtual uint32_t GetReserved() { return 0; }
    virtual void SetTxEnCmdStatus(uint8_t status) { m_tx_en_cmd_status = status; }
    void OnTimeout(uint32_t now) override;

    bool ActivateTimer();
    // Rounded to the nearest unsigned value; over the FEC code and modulation.
    uint32_t SymbolRateFromBitRate(uint32_t bit_rate) const;
    uint32_t BitRateFromSymbolRate(uint32_t symbol_rate) const;
    // Adds what the hardware's two 16-bit BTP counters moved since the last read.
    void RefreshBtpCounts();
    // The sequence number the BTP receiver expects next, 0 when unknown.
    uint16_t GetExpectedBtpSeqNum();

    // "tx/cli".
    void OnCliCommand(Writable& out, int argc, const char* const argv[]);

    TxConfig* GetConfig() const { return m_config; }
    Options* GetOptions() const { return m_options; }
    bool IsCliEnabled() const { return m_cli; }
    uint32_t GetMissedBtpCount() const { return m_missed_btp; }
    uint32_t GetMismatchedBtpCount() const { return m_mismatched_btp; }

  protected:
    // Delivery from this controller's own id; false when the owner is missing
    // or the destination does not take the code.
    bool Send(uint32_t event, uint32_t destination, void* argument);

    bool m_cli = false;
    bool m_mobile_mute = false;
    bool m_offline = false;
    bool m_ssb = false;
    uint32_t m_max_low_bp_freq = 0;  // Hz
    bool m_spec_inv = false;
    uint32_t m_frame_length = 0;  // ms
    uint32_t m_tx_frequency = 950000000;
    uint16_t m_fec_code = 0;
    uint32_t m_spreading_factor = 0;  // 1 when not spread
    bool m_ss_enabled = false;
    bool m_scrambling = false;
    double m_code_rate = 0;
    bool m_settling = false;
    uint32_t m_settling_ticks = 0;
    uint32_t m_transec = 0;
    uint32_t m_symbol_rate = 0;
    uint32_t m_chip_rate = 0;  // spread factor x symbol rate
    bool m_dvbs2_product = false;
    uint32_t m_rx_symbol_rate = 0;
    bool m_pn = false;
    bool m_cw = false;
    int m_btp_seq_fd = -1;  // opened on first use, kept for the controller's life
    uint32_t m_mismatched_btp = 0;
    uint32_t m_last_mismatched_raw = 0;
    uint32_t m_missed_btp = 0;
    uint32_t m_last_missed_raw = 0;
    uint32_t m_ref_clock = 0;           // Hz
    uint32_t m_band_select_cutoff = 0;  // Hz
    bool m_band_select = false;
    bool m_band_select_override = false;
    bool m_power_mode = false;
    uint32_t m_fec_block_length = 0;
    uint8_t m_tx_en_cmd_status = 0;
    uint16_t m_spi_clk_divider = 0;
    bool m_freq_power_init_done = true;
    uint32_t m_saved_frequency = 0;
    double m_saved_power = 0;
    uint32_t m_freq_power_init_delay = 10;
    uint32_t m_modulation = 0;  // 0 BPSK, 1 QPSK, 2 8PSK
    uint32_t m_saved_modulation = 0;
    Options* m_options = nullptr;
    TxConfig* m_config = nullptr;  // the device's
    bool m_commands_registered = false;

  private:
    using Handler = void (TxCtrl::*)(void* argument);
    void OnSetMgr(void* argument);
    void OnGetMgr(void* argument);
    void OnIsFreqPwrInitDone(void* argument);
    void OnTxGetBitRate(void* argument);
    void OnGetTxSr(void* argument);
    void OnGetFwBtpSeqNum(void* argument);
    void OnGetMismatchedBtpCnt(void* argument);
    void OnGetMsBtpCnt(void* argument);
    void OnGetTxFreq(void* argument);
    void OnGetSpreadFac(void* argument);
    void OnGetSsEnabled(void* argument);
    void OnProcessTxState(void* argument);
    void OnMsdBtpCount(void* argument);
    void OnResetBtpCount(void* argument);
    void OnGetTxCliEna(void* argument);
    void OnSetTxCliEna(void* argument);
    void OnGetTxMobileMuteEna(void* argument);
    void OnSetTxMobileMuteEna(void* argument);
    void OnGetTxCliMobileMuteEna(void* argument);
    void OnIsSetCw(void* argument);
    void OnIsSetPn(void* argument);
    void OnGetModScpc(void* argument);
    void OnWatchdogKick(void* argument);
    void OnGetTxEnCmdStatus(void* argument);
    void OnIsOfflineCommandEnabled(void* argument);

    std::map<int32_t, Handler> m_base_events;
};

}  // namespace Morvane

// Morvane::KelvraDvbs2RxCtrl: the DVB-S2 receive controller of the Kelvra
// boards (one receive path: the STB6100 tuner in front of one demodulator of
// the STV0900 chip, then the receive soft processor).
//
// What the family adds to the base: its options, the receiver's start order,
// the acquisition state machine that the out-of-band control ticks four times
// a second, the TS-line lock-up recovery, the SNR-driven pointing voltage,
// the lock notices and listener lists, the receive power and ground delay,
// and the "rx demod" and "rx snr" pages.
#pragma once

#include <cstdint>

#include "rx/dvbs2/dvbs2_rx_ctrl.h"

class Writable;

namespace Morvane {

class KelvraDvbs2RxCtrl : public Dvbs2RxCtrl {
  public:
    // Passes in DEMOD_WAIT_LOCK before the demodulator is started again.
    static constexpr uint32_t kWaitLockTicks = 40;
    static constexpr uint32_t kBbFreezeMs = 60000;
    // The consecutive starts after which DEMOD_INIT re-programs the chip.
    static constexpr uint32_t kInitsPerKick = 6;
    static constexpr uint32_t kDefaultRxFrequency = 1800000000;

    KelvraDvbs2RxCtrl(BoardCtrl* owner, uint32_t id);

    void GetNcrLockStatus(void* reply) override;
    int32_t GetCarrierOffset() override;
    void InitReceiver() override;
    void SetPwmVoltage(uint32_t value) override;
    void TuneToRxFrequency() override;
    void StopDemod() override;
    void StartDemod() override;
    void SetSymbolRate(uint32_t symbols) override;
    float GetRxPower() override;
    void OnGetSnr(void* reply) override;
    void OnGetDigiRcvrLvl(void* reply) override;
    void OnGetRawAgcGain(void* reply) override;
    void OnGetRawSnr(void* reply) override;
    void OnGetRawSnr2(void* reply) override;
    void OnGetDmdLckStatus(void* reply) override;
    void CheckAcqStatus() override;
    void CheckTSFifoStatus() override;
    uint32_t GetGroundDelay() override;
    void RegisterFamilyCommands() override;
    void ReloadFamily(Options* options) override;
    bool GetPlFrameLock() override;
    void SetModCodMap(uint32_t bitmap) override;
    void RestartSearch() override;
    bool GetDemodStatus() override;

    // "rx demod" and "rx snr"; argv[0] is the command word.
    void DemodCommand(Writable& out, bool debug, int argc, const char* const argv[]);
    void SnrCommand(Writable& out, int argc, const char* const argv[]);

    uint32_t ChipId();

    // The millisecond clock of the BB-count watch and the time stamps.
    uint32_t (*m_clock)() = nullptr;

    int32_t m_tx_symbol_rate = 1000000;
    uint32_t m_frontend_gain_threshold = 150;
    bool m_send_nms_event_on_ts_lockup = false;
    uint32_t m_ts_line_demod_check_term_count = 3;
    uint32_t m_max_ts_lockups = 3;  // N of the TS-line check
    bool m_first_pass_after_lock = false;
    uint32_t m_bb_count = 0;
    uint32_t m_bb_change_ms = 0;
    uint32_t m_ts_faults = 0;
    uint32_t m_ts_still = 0;
    uint32_t m_ts_last_bb = 0;
    uint32_t m_consecutive_inits = 0;
    uint32_t m_ts_resets = 0;
    uint32_t m_bb_freeze_kicks = 0;

  protected:
    uint32_t Demod() const { return Neighbour(0xB); }
    uint32_t Hestral() const { return Neighbour(0x4); }
    uint32_t Gdc() const { return Neighbour(0xD); }
    void SendLockNotice(uint32_t event);
    uint32_t ReadBbCount();
    void StartDemodulator();
    void LogTimeStamp();
    virtual void RunStateMachine();
    void UpdatePointing();
    void ReportLocks();
    void PrintAcquisitionLines(Writable& out);
    void PrintChipLines(Writable& out);
    void PrintRecoveryLines(Writable& out);
};

Dvbs2RxCtrl* CreateKelvraRxCtrl(BoardCtrl* owner, uint32_t id);
RxConfig* CreateKelvraRxConfig(uint32_t id);

}  // namespace Morvane

// The transmit register table: the one way the transmit controllers reach the
// modulator's registers.
//
// TxConfig declares one operation per register action; each board family maps
// them onto its own field names and directories. An operation a family lacks
// keeps the base answer (nothing done; 0, false or 0.0 read) and touches no
// file. Each family has one field table for the whole process, so every
// instance of the family shares the cached values and written flags; an
// instance gives only its two directories, fixed by the upstream mode.
//
// A write never reports failure, and a field that cannot be read reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/device.h"

class ProcEntry;

namespace Morvane {

inline constexpr uint32_t kUpstreamScpc = 1;
inline constexpr uint32_t kUpstreamTdma = 2;

class TxConfig : public ProcIntf {
  public:
    explicit TxConfig(uint32_t upstream_mode = kUpstreamTdma);
    ~TxConfig() override = default;

    const char* GetProcDir() const override { return m_proc_dir; }

    virtual void SetTxMuteEnable() {}
    virtual void SetPredistortion(uint16_t, uint16_t) {}
    virtual void SetScrambler(uint32_t) {}
    virtual double GetRefClockFrequency() { return 0.0; }
    virtual void EnableBurst() {}
    virtual void SetKeyLine(uint32_t) {}
    virtual void SetHalfDbAtten(bool) {}
    virtual bool IsHalfDbAtten() { return false; }
    virtual uint32_t GetDataCount() = 0;
    virtual void DisableBurst() = 0;
    virtual bool IsBurstEnabled() = 0;
    virtual bool SetPciControl() = 0;
    virtual bool ClearPciControl() = 0;
    virtual void SetHdlcAddress(uint32_t address) = 0;
    virtual void SetModeChange() {}
    virtual void SetCtrlMute(uint32_t) {}
    virtual void SetInsertUncoded(int32_t) {}
    virtual void SelectRef50MHz() {}
    virtual void SelectRef10MHz() {}
    virtual uint32_t IsRef50MHzOn() { return 0; }
    virtual uint32_t IsRef10MHzOn() { return 0; }
    virtual void SetInitPhaseInc(uint32_t) {}
    virtual void SetScramEnable(uint32_t value) = 0;
    virtual void SetIqPattern(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void SetKeepAlive1(uint32_t value) = 0;
    virtual void SetAttenMode(uint32_t) {}
    virtual void SetTxIflPower(uint32_t) {}
    virtual void SelectFllClock() {}
    virtual void ResetNcrAndNios() {}
    virtual void SetForceTxEnable(uint32_t) {}
    virtual void SetIqImbalance(uint32_t, uint32_t) {}
    virtual void SetTxEnable(uint32_t value) = 0;
    virtual void SetWatchdog(uint32_t, double) {}
    virtual void SetEncryption(uint32_t, uint32_t) {}
    virtual void SetOctave(uint32_t value) = 0;
    virtual void SetBlockModCode(uint32_t block_size, uint32_t modulation, uint32_t code_sel) = 0;
    virtual void SetModulation(uint32_t value) = 0;
    virtual void SetCodeSel(uint32_t value) = 0;
    virtual void SetModDataControl(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void SetSsEnable(uint32_t) {}
    virtual void SetSsUwPeriod(uint32_t) {}
    virtual void SetSsFactor(uint32_t) {}
    virtual void SetModForceTxEnable(uint32_t value) = 0;
    virtual void SetModDataSelect(uint32_t, uint32_t, uint32_t) {}
    virtual void ClearFllClockSelect() {}
    virtual void SetTpcBlocks(uint32_t, uint32_t) {}
    virtual void SetSpreadEnable(uint32_t) {}
    virtual void SetSpreadUwPeriod(uint32_t) {}
    virtual void SetSpreadFactor(uint32_t) {}
    virtual void SetAlcCalSelect(uint32_t) {}
    virtual void SetSymrateChange() {}
    virtual void ResetUcpAtten(uint32_t) {}
    virtual void SetUcpAtnAdjSteps(uint32_t) {}
    virtual void SetModDataSel(uint32_t) {}
    virtual void ResetUcpFreq(uint32_t) {}
    virtual void SetWatchdogCount(uint32_t value) = 0;
    virtual void SetWatchdogDisable(uint32_t) {}
    virtual void SetModInvert(uint32_t) {}
    virtual void SetUcpAtnAdjTm(uint32_t) {}
    virtual void SetUcpFrqCtAjTmr(uint16_t) {}
    virtual void SetUcpFrqCfgAdjStp(uint16_t) {}
    virtual void SetUcpFqCfgStpAmt(int16_t) {}
    virtual bool IsTxEnabled() = 0;
    virtual uint32_t GetUcpAttenAmount() { return 0; }
    virtual uint32_t GetHubSatDelay() { return 0; }
    virtual bool GetUcpFreqStatus() { return false; }
    // True where the family has no attenuator-adjust status: nothing to wait for.
    virtual bool GetUcpAttenStatus() { return true; }
    virtual uint32_t GetTxPacketCount() { return 0; }
    virtual uint16_t GetPnModulation() = 0;
    virtual void SetPnModulation(uint16_t value) = 0;
    virtual void SetPnSpread(uint16_t) {}
    virtual uint16_t GetPnSpread() { return 0; }
    virtual void SetSymMod(uint32_t) {}
    virtual uint16_t GetTxMute() = 0;
    virtual void SetTxMute(uint16_t value) = 0;
    virtual uint16_t GetSpecInv() = 0;
    virtual void SetSpecInv(uint16_t value) = 0;
    virtual void SetKeepAlive2() {}
    virtual void ClearFrameCount() {}
    virtual uint32_t GetInvalidNcr() = 0;
    virtual uint32_t GetCurrNcrMsb() = 0;
    virtual uint32_t GetCurrNcrLsb() = 0;
    virtual uint32_t GetStartNcrMsb() = 0;
    virtual uint32_t GetStartNcrLsb() = 0;
    virtual uint32_t GetFrameCount() = 0;
    virtual uint32_t GetKeepAliveCount() = 0;
    virtual uint32_t GetSuperburstCount() = 0;
    virtual uint32_t GetUcpPhaseIncMsb() { return 0; }
    virtual uint32_t GetUcpPhaseIncLsb() { return 0; }
    virtual uint32_t GetUcpPhaseInc() { return 0; }
    virtual void SetBandSelect(uint32_t, uint32_t, uint32_t) {}
    virtual void EnableBandSelectTx() {}
    virtual void SetPredistortor(uint32_t, uint32_t) {}
    virtual void ResetPredistortorB() {}
    virtual void SetSpiClkDivider(uint16_t) {}
    virtual void SetPreFetchTransecDelay(uint16_t) {}

    const char* GetSecondaryDir() const { return m_secondary_dir; }
    uint32_t GetUpstreamMode() const { return m_upstream_mode; }

  protected:
    void SetSecondaryDir(const char* directory);

    char m_secondary_dir[kDirSize];  // the board-control register block
    uint32_t m_upstream_mode;        // 1 SCPC, 2 TDMA; fixed at construction
};

// The indexes, in a family's table, of the fields that all three families
// read and write alike.
struct TxCommonFields {
    uint16_t m_data_count;
    uint16_t m_burst_enable;
    uint16_t m_hdlc_address;
    uint16_t m_scram_enable;
    uint16_t m_keep_alive1;
    uint16_t m_keep_alive2;
    uint16_t m_mod_force_txen;
    uint16_t m_pn_modulation;
    uint16_t m_tx_mute;
    uint16_t m_spec_inv;
    uint16_t m_frame_count;
    uint16_t m_superburst_count;
    uint16_t m_invalid_ncr;
    uint16_t m_curr_ncr_msb;
    uint16_t m_curr_ncr_lsb;
    uint16_t m_start_ncr_msb;
    uint16_t m_start_ncr_lsb;
    uint16_t m_keep_alive_count;
    uint16_t m_tx_ena;
    uint16_t m_octave;
    uint16_t m_block_size;
    uint16_t m_modulation;
    uint16_t m_code_sel;
    uint16_t m_watchdog_cnt;
};

// What the families share: their table, the operations every family performs
// the same way on its own field names, and the accessors by table index.
class FamilyTxConfig : public TxConfig {
  public:
    uint32_t GetDataCount() override;
    void EnableBurst() override;
    void DisableBurst() override;
    bool IsBurstEnabled() override;
    bool SetPciControl() override;
    bool ClearPciControl() override;
    void SetHdlcAddress(uint32_t address) override;
    void SetScramEnable(uint32_t value) override;
    void SetKeepAlive1(uint32_t value) override;
    void SetTxEnable(uint32_t value) override;
    void SetOctave(uint32_t value) override;
    void SetBlockModCode(uint32_t block_size, uint32_t modulation, uint32_t code_sel) override;
    void SetModulation(uint32_t value) override;
    void SetCodeSel(uint32_t value) override;
    void SetModForceTxEnable(uint32_t value) override;
    void SetWatchdogCount(uint32_t value) override;
    bool IsTxEnabled() override;
    uint16_t GetPnModulation() override;
    void SetPnModulation(uint16_t value) override;
    uint16_t GetTxMute() override;
    void SetTxMute(uint16_t value) override;
    uint16_t GetSpecInv() override;
    void SetSpecInv(uint16_t value) override;
    void SetKeepAlive2() override;
    void ClearFrameCount() override;
    uint32_t GetInvalidNcr() override;
    uint32_t GetCurrNcrMsb() override;
    uint32_t GetCurrNcrLsb() override;
    uint32_t GetStartNcrMsb() override;
    uint32_t GetStartNcrLsb() override;
    uint32_t GetFrameCount() override;
    uint32_t GetKeepAliveCount() override;
    uint32_t GetSuperburstCount() override;

    // By table index: 0 for an index past the table or a field that cannot
    // be read; a write past the table does nothing.
    uint32_t GetSecondaryField(uint32_t index) const;
    void SetPrimaryField(uint32_t index, uint32_t value);
    uint32_t GetPrimaryField(uint32_t index) const;

  protected:
    FamilyTxConfig(uint32_t upstream_mode, ProcEntry* table, uint32_t count,
                   const TxCommonFields& common, const char* secondary_dir);

    void SetSecondaryField(uint32_t index, uint32_t value);

    ProcEntry* m_table;
    uint32_t m_count;
    const TxCommonFields& m_common;
};

class YltraTxConfig : public FamilyTxConfig {
  public:
    static constexpr uint32_t kFieldCount = 93;
    // The family's table, shared by every instance.
    static ProcEntry* Table();

    explicit YltraTxConfig(uint32_t upstream_mode = kUpstreamTdma);

    void SetPredistortion(uint16_t a, uint16_t b) override;
    // The SCPC modulator's scrambler bit alone; nothing on a TDMA inroute.
    void SetScrambler(uint32_t value) override;
    void SetModeChange() override;
    void SetCtrlMute(uint32_t value) override;
    void SetInsertUncoded(int32_t value) override;
    void SetInitPhaseInc(uint32_t value) override;
    void SetIqPattern(uint32_t i, uint32_t q, uint32_t dc_i, uint32_t dc_q) override;
    void SetTxIflPower(uint32_t value) override;
    void SelectFllClock() override;
    void ResetNcrAndNios() override;
    void SetForceTxEnable(uint32_t value) override;
    void SetWatchdog(uint32_t count, double disable) override;
    void SetEncryption(uint32_t enable, uint32_t segment_size) override;
    void SetModDataSelect(uint32_t scrm, uint32_t inv, uint32_t data_sel) override;
    void ClearFllClockSelect() override;
    void SetTpcBlocks(uint32_t blocks, uint32_t tpc) override;
    void SetSpreadEnable(uint32_t value) override;
    void SetSpreadUwPeriod(uint32_t value) override;
    void SetSpreadFactor(uint32_t value) override;
    void SetAlcCalSelect(uint32_t value) override;
    void SetSymrateChange() override;
    void ResetUcpAtten(uint32_t value) override;
    void SetUcpAtnAdjSteps(uint32_t value) override;
    void SetModDataSel(uint32_t value) override;
    void ResetUcpFreq(uint32_t value) override;
    void SetModInvert(uint32_t value) override;
    void SetUcpAtnAdjTm(uint32_t value) override;
    void SetUcpFrqCtAjTmr(uint16_t value) override;
    void SetUcpFrqCfgAdjStp(uint16_t value) override;
    void SetUcpFqCfgStpAmt(int16_t value) override;
    uint32_t GetUcpAttenAmount() override;
    uint32_t GetHubSatDelay() override;
    bool GetUcpFreqStatus() override;
    bool GetUcpAttenStatus() override;
    uint32_t GetTxPacketCount() override;
    void SetPnSpread(uint16_t value) override;
    uint16_t GetPnSpread() override;
    uint32_t GetUcpPhaseInc() override;
    void SetPreFetchTransecDelay(uint16_t value) override;
};

class KelvraTxConfig : public FamilyTxConfig {
  public:
    static constexpr uint32_t kFieldCount = 64;
    static ProcEntry* Table();

    explicit KelvraTxConfig(uint32_t upstream_mode = kUpstreamTdma);

    void SetScrambler(uint32_t value) override;
    void SetInsertUncoded(int32_t value) override;
    void SetAttenMode(uint32_t value) override;
    void SetForceTxEnable(uint32_t value) override;
    void SetIqImbalance(uint32_t phase, uint32_t gain) override;
    void SetModDataControl(uint32_t scrm, uint32_t inv, uint32_t data_sel,
                           uint32_t tpc_blocks) override;
    void SetSsEnable(uint32_t value) override;
    void SetSsUwPeriod(uint32_t value) override;
    void SetSsFactor(uint32_t value) override;
    void SetUcpAtnAdjSteps(uint32_t value) override;
    void SetWatchdogDisable(uint32_t value) override;
    void SetUcpAtnAdjTm(uint32_t value) override;
    void SetUcpFrqCtAjTmr(uint16_t value) override;
    void SetUcpFrqCfgAdjStp(uint16_t value) override;
    void SetUcpFqCfgStpAmt(int16_t value) override;
    bool GetUcpFreqStatus() override;
    bool GetUcpAttenStatus() override;
    void SetSymMod(uint32_t value) override;
    uint32_t GetUcpPhaseIncMsb() override;
    uint32_t GetUcpPhaseIncLsb() override;
};

class VornaTxConfig : public FamilyTxConfig {
  public:
    static constexpr uint32_t kFieldCount = 92;
    static ProcEntry* Table();

    explicit VornaTxConfig(uint32_t upstream_mode = kUpstreamTdma);

    void SetTxMuteEnable() override;
    double GetRefClockFrequency() override;
    void EnableBurst() override;
    void SetKeyLine(uint32_t value) override;
    void SetHalfDbAtten(bool on) override;
    bool IsHalfDbAtten() override;
    void DisableBurst() override;
    void SetCtrlMute(uint32_t value) override;
    void SetInsertUncoded(int32_t value) override;
    void SelectRef50MHz() override;
    void SelectRef10MHz() override;
    uint32_t IsRef50MHzOn() override;
    uint32_t IsRef10MHzOn() override;
    void SetForceTxEnable(uint32_t value) override;
    // The modulator of this family takes none of these from the table.
    void SetTxEnable(uint32_t) override {}
    void SetOctave(uint32_t) override {}
    void SetBlockModCode(uint32_t, uint32_t, uint32_t) override {}
    void SetModulation(uint32_t) override {}
    void SetCodeSel(uint32_t) override {}
    void SetWatchdogCount(uint32_t) override {}
    bool IsTxEnabled() override { return false; }
    void SetUcpAtnAdjSteps(uint32_t value) override;
    void SetUcpAtnAdjTm(uint32_t value) override;
    void SetUcpFrqCtAjTmr(uint16_t value) override;
    void SetUcpFrqCfgAdjStp(uint16_t value) override;
    void SetUcpFqCfgStpAmt(int16_t value) override;
    bool GetUcpFreqStatus() override;
    bool GetUcpAttenStatus() override;
    void SetBandSelect(uint32_t hi, uint32_t lo, uint32_t dbg_en) override;
    void EnableBandSelectTx() override;
    void SetPredistortor(uint32_t a, uint32_t b) override;
    void ResetPredistortorB() override;
    void SetSpiClkDivider(uint16_t value) override;
};

}  // namespace Morvane

// What the Kelvra and Vorna SCPC transmit controllers share.
//
// The two families configure the modulator, switch carrier and test signals
// and limit the power the same way; they differ only in which register
// actions their table takes, the order of the carrier-suppression offsets,
// where the reference clock and synthesizer are programmed and where the ODU
// clock is read. This class holds the shared steps and leaves those to the
// family. It adds no state: the test mode, the three activity flags, the
// reference clock and the power limits are the SCPC base's and persist across
// reconfigurations.
#pragma once

#include <cstdint>

#include "tx/scpc/scpc_tx_ctrl.h"

namespace Morvane {

class ScpcFamilyTxCtrl : public ScpcTxCtrl {
  public:
    static constexpr int32_t kTestCarrier = 6;
    // The modulation the power device is given while a single-sideband tone runs.
    static constexpr uint32_t kSsbModulation = 6;
    static constexpr uint32_t kWatchdogOffWord = 210;
    static constexpr uint32_t kDcOffsetMask = 0x3FF;

    ScpcFamilyTxCtrl(BoardCtrl* owner, uint32_t id) : ScpcTxCtrl(owner, id) {}

    bool IsNcrLocked() override;
    void TxOff(bool mode_change, bool unused) override;
    void TxOn(bool unused) override;
    using ScpcTxCtrl::TxOn;
    bool LoadFamilyOptions(Options* options) override;
    void ReConfigureModem() override;
    void SetupAlc() override {}
    void CwOn() override;
    void PnOn() override;
    void SsbOn(bool low) override;
    void AttenCorrectionReset(bool) override {}
    void OnSecondTick() override { RefreshBtpCounts(); }
    void IqPatternTestOn() override;
    void IqPatternTestOff() override;
    void SetPower(double dbm, bool apply) override;
    void RegisterFamilyCommands() override;
    void CwOff() override;
    void PnOff() override;
    void PnDataSelectOn(uint32_t) override {}
    void SsbOff() override;
    void PnDataSelectOff(uint32_t) override {}
    void FreqCorrectionReset(bool) override {}

    // "tx/ssb".
    void OnSsbCommand(Writable& out, int argc, const char* const argv[]);

    bool IsBerOn() const { return m_pn; }
    double GetUpperPowerLimit() const { return m_max_power_dbm; }

  protected:
    // The carrier-suppression offsets as the family's I and Q take them.
    virtual void SendDcOffsets(uint32_t first, uint32_t second) = 0;
    // Reference clock and synthesizer for the transmit frequency.
    virtual void ProgramSynthesizer() = 0;
    // Whether the family's table has the transmit-enable field of the tests.
    virtual bool HasTxEnable() const = 0;

    void SendDcOffsetPair(uint32_t i, uint32_t q);

  private:
    void SelectPatterns(uint32_t i, uint32_t q);
    void EnableTest(uint32_t value);
    void SendInitPhaseInc();
};

}  // namespace Morvane

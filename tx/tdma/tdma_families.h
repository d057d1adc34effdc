// The TDMA transmit controllers of the three board families.
//
// Each family programs the modulator path its own way on the common TDMA
// controller: Yltra through the expansion board, its DDS, PLL and MAX2150
// synthesizer, parking the carrier at start until the init delay has passed;
// Kelvra through its fixed DDS, synthesizer and symbol modulus; Vorna
// through its ADRF6755 modulator with a 10 or 50 MHz reference it checks
// against the board. They differ too in the power record, the test tones,
// the frame the frame-start delay wraps at and the events they subscribe to.
#pragma once

#include <cstdint>

#include "tx/ctrl/tdma_tx_ctrl.h"

class BoardCtrl;
class Options;
class Writable;

namespace Morvane {

// One row of the octave table: upper chip rate inclusive, lower exclusive.
struct TdmaOctave {
    uint32_t m_octave;
    uint32_t m_upper;
    uint32_t m_lower;
    uint32_t m_factor;  // interpolation factor
};
// A rate in no row takes the last one (octave 1).
const TdmaOctave& FindTdmaOctave(uint32_t chip_rate);

struct TdmaFecInfo {
    double m_code_rate;
    uint32_t m_block_length;
};
TdmaFecInfo GetTdmaFecInfo(uint16_t fec_type);

class YltraTdmaTxCtrl : public TdmaTxCtrl {
  public:
    static constexpr uint32_t kParkedFrequency = 2000000000;  // Hz
    static constexpr double kParkedPower = -40.0;             // dBm
    static constexpr uint32_t kSettlingTicks = 5;

    YltraTdmaTxCtrl(BoardCtrl* owner, uint32_t id);

    bool IsNcrLocked() override;
    void SetSsbPattern(bool low_sideband) override;
    void UnsetSsbPattern() override;
    void ReportRefClock(void* reply) override;
    void ApplyTxSettings() override;
    void SetNominalFsd(int32_t value) override { m_nominal_fsd = value; }
    void SetSymbolRate(uint32_t symbol_rate) override;
    void SetTxFrequency(uint32_t hz) override;
    void UnsetCw() override;
    void SetCw() override;
    int32_t GetFsd() override { return m_current_fsd; }
    void OnSlowTick() override;
    void SetMedianFreq(uint32_t) override {}
    void ProgramPower(double dbm, uint32_t hz, uint32_t modulation) override;
    void SetFsd(int32_t value) override { m_current_fsd = value; }
    void ReloadFamily(Options* options) override;
    void OnTick() override;
    void AdjustFsd(int32_t offset) override;
    void EnablePnMode() override;
    void DisablePnMode() override;

    // The band select and the frequency's corrections.
    void SelectBand();

    bool IsFreqPowerInitDone() const { return m_freq_power_init_done; }
    // The init delay's count, which the whole process shares.
    static void ResetInitCountForTest();

  private:
    bool RefuseBeforeInit();
    void SendBandSelect(uint32_t event, bool on);
    void GateToneOnModel132(bool on);
};

class KelvraTdmaTxCtrl : public TdmaTxCtrl {
  public:
    static constexpr uint32_t kMedianStep = 20000000;  // Hz

    using TdmaTxCtrl::TdmaTxCtrl;

    bool IsNcrLocked() override;
    void SetSsbPattern(bool low_sideband) override;
    void UnsetSsbPattern() override;
    void ReportRefClock(void* reply) override;
    void ApplyTxSettings() override;
    void SetNominalFsd(int32_t value) override { m_nominal_fsd = value; }
    void SetSymbolRate(uint32_t symbol_rate) override;
    void UnsetCw() override;
    void SetCw() override;
    int32_t GetFsd() override { return m_current_fsd; }
    void OnSlowTick() override { RefreshBtpCounts(); }
    void SetMedianFreq(uint32_t hz) override;
    void ProgramPower(double dbm, uint32_t hz, uint32_t modulation) override;
    void SetFsd(int32_t value) override { m_current_fsd = value; }
    void ReloadFamily(Options* options) override;
    void OnTick() override {}
    void AdjustFsd(int32_t offset) override;
    void EnablePnMode() override;
    void DisablePnMode() override;

  private:
};

class VornaTdmaTxCtrl : public TdmaTxCtrl {
  public:
    static constexpr uint32_t kRef10MHz = 10000000;
    static constexpr uint32_t kRef50MHz = 50000000;
    static constexpr uint32_t kMedianStep = 20000000;  // Hz

    using TdmaTxCtrl::TdmaTxCtrl;
    ~VornaTdmaTxCtrl() override;

    bool RegisterCommands() override;
    bool IsNcrLocked() override;
    void SetSsbPattern(bool low_sideband) override;
    void SetTxKeyLineStatus(void* argument) override;
    void SetTxHalfDbAtten(void* argument) override;
    void ReportTxHalfDbAtten(void* reply) override;
    void UnsetSsbPattern() override;
    bool SubscribeFamilyEvents() override;
    void ReportRefClock(void* reply) override;
    void RegisterFamilyCommands() override;
    void ApplyTxSettings() override;
    void SetNominalFsd(int32_t value) override { m_nominal_fsd = value; }
    void SetSymbolRate(uint32_t symbol_rate) override;
    void SetTxFrequency(uint32_t hz) override;
    void UnsetCw() override;
    void SetTxRefClock(uint32_t hz) override;
    void SetCw() override;
    int32_t GetFsd() override { return m_current_fsd; }
    void OnSlowTick() override {}
    void SetMedianFreq(uint32_t hz) override;
    void ProgramPower(double dbm, uint32_t hz, uint32_t modulation) override;
    void SetFsd(int32_t value) override { m_current_fsd = value; }
    void ReloadFamily(Options* options) override;
    void OnTick() override {}
    void AdjustFsd(int32_t offset) override;
    void EnablePnMode() override;
    void DisablePnMode() override;

    // True when the board takes the reference, or when force put the other
    // one in its place.
    bool CheckRefClock(uint32_t& reference, bool force);
    void ResetAdrf();

    // "tx/refclk".
    void OnRefClkCommand(Writable& out, int argc, const char* const argv[]);

  private:
    void ClearDcOffsets();
    bool HighBand() const { return m_tx_frequency >= m_band_select_cutoff; }

    bool m_low_sideband = false;  // the sideband the SSB pattern was last given
    bool m_subscribed = false;
    bool m_family_commands = false;
};

TxCtrl* CreateYltraTdmaTxCtrl(BoardCtrl* owner, uint32_t id);
TxCtrl* CreateKelvraTdmaTxCtrl(BoardCtrl* owner, uint32_t id);
TxCtrl* CreateVornaTdmaTxCtrl(BoardCtrl* owner, uint32_t id);

}  // namespace Morvane

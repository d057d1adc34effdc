// The Yltra family's SCPC transmit controller.
//
// It reads the family's options, parks the carrier at 2000 MHz and -40 dBm
// for the start-up hold (freq_power_init_timer seconds) and restores it after,
// programs the whole modulator for the current carrier, switches the carrier
// on (half a second later, from the 100 ms step) and off, sets up the ALC,
// programs the power, runs the PN, CW and single-sideband test patterns and
// counts the transmitted packets. Every wait goes through BoardWaitMs.
#pragma once

#include <cstdint>

#include "tx/scpc/scpc_tx_ctrl.h"

namespace Morvane {

class YltraScpcTxCtrl : public ScpcTxCtrl {
  public:
    static constexpr uint32_t kParkedFrequency = 2000000000;
    static constexpr double kParkedPower = -40.0;
    static constexpr uint32_t kPatternWaitMs = 500;

    // One row of the interpolation table: lower < chip rate <= upper.

    YltraScpcTxCtrl(BoardCtrl* owner, uint32_t id);

    void TxOff(bool mode_change, bool unused) override;
    void TxOn(bool unused) override;
    using ScpcTxCtrl::TxOn;
    bool LoadFamilyOptions(Options* options) override;
    void ReConfigureModem() override;
    void SetupAlc() override;
    bool LoadFamilyOptionsLate(Options* options) override;
    void CwOn() override;
    void PnOn() override;
    void SsbOn(bool low) override;
    void OnSecondTick() override;
    void OnTenthTick() override;
    void SetPower(double dbm, bool apply) override;
    void RegisterFamilyCommands() override;
    void CwOff() override;
    void PnOff() override;
    void SsbOff() override;
    double GetFamilyMaxPower() override { return 5.0; }

    // The family's console commands.
    void OnBandCommand(Writable& out, int argc, const char* const argv[]);
    void OnAlcdacCommand(Writable& out, int argc, const char* const argv[]);
    void OnAttenCommand(Writable& out, int argc, const char* const argv[]);
    void OnPowerModeCommand(Writable& out, int argc, const char* const argv[]);
    void OnSsbCommand(Writable& out, int argc, const char* const argv[]);

    int32_t GetTxPacketCount() const { return m_tx_packet_count; }
    // The program-wide counters back to their start, for tests in one process.
    static void ResetSharedCountersForTest();

  private:
    // The modulation a CW or PN test replaced, put back when the test ends.
    void SaveModulation();
    void RestoreModulation();
    void SelectPatterns(uint32_t i, uint32_t q);

    uint32_t m_saved_mod_type = 0;
    bool m_mod_saved = false;  // m_saved_mod_type holds the carrier's own

    // Shared by every instance: seconds spent in start-up holds and the last
    // raw value of the FPGA's packet counter.
    static uint32_t s_hold_seconds;
    static uint32_t s_last_packet_raw;
};

}  // namespace Morvane

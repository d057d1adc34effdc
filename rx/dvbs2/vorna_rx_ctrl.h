// Morvane::VornaDvbs2RxCtrl: the DVB-S2 receive controller of each of the two
// Vorna receive paths, which share one two-demodulator chip and have one
// STV6111 tuner each.
//
// It follows the Kelvra controller except where the family differs: the
// tuner and its input port, the receive power from the tuner's and the
// demodulator's gain registers, a second path that carries traffic only
// (its acquisition ends at the BB-frame check, with a 60-second liveness
// check, and its chip programming runs as guarded activities of the loop),
// a debounced unlock in NCR_LOCK, the fill-frame statistics and the per-path
// pages. The second path does nothing while the second demodulator is off.
#pragma once

#include <cstdint>
#include <map>

#include "rx/dvbs2/kelvra_rx_ctrl.h"

class Writable;

namespace Morvane {

class VornaDvbs2RxCtrl : public KelvraDvbs2RxCtrl {
  public:
    static constexpr uint32_t kBbFrameCheckTicks = 240;  // 60 s of 250 ms passes
    static constexpr const char* kDemodBusyText =
        "Demod/Tuner reprograming activity in progress, please try again\n";

    VornaDvbs2RxCtrl(BoardCtrl* owner, uint32_t id);
    ~VornaDvbs2RxCtrl() override;

    uint8_t ProgramTuner(uint32_t tune_frequency) override;
    int32_t GetCarrierOffset() override;
    void InitReceiver() override;
    void TuneToRxFrequency() override;
    void StopDemod() override;
    void StartDemod() override;
    float GetRxPower() override;
    void OnGetRawAgcGain(void* reply) override;
    void OnGetRawSnr(void* reply) override;
    void OnGetRawSnr2(void* reply) override;
    void OnGetDmdLckStatus(void* reply) override;
    void CheckAcqStatus() override;
    void CheckTSFifoStatus() override;
    void RegisterFamilyCommands() override;
    void ReloadFamily(Options* options) override;
    void SetModCodMap(uint32_t bitmap) override;
    bool RunTunerActivity() override;
    bool RunDemodActivity() override;

    // The second path's 60-second BB-frame check; true while frames flow.
    bool CheckBbFrames();

    void VornaDemodCommand(Writable& out, bool debug, int argc, const char* const argv[]);
    void VornaSnrCommand(Writable& out, int argc, const char* const argv[]);
    void FiltersCommand(Writable& out);
    void FillFrameCommand(Writable& out, int argc, const char* const argv[]);

    std::map<uint32_t, float> m_rf_gain_table;
    float m_last_rx_power = -100.0f;
    bool m_ncr_unlock_pending = false;
    bool m_disable_nobbframe_reset = false;
    uint32_t m_min_bbframes_60s = 1440;
    uint32_t m_bbframe_ticks = 0;
    // A stop asked while the guard was busy, sent once it is idle.
    bool m_stop_pending = false;

  protected:
    void RunStateMachine() override;

  private:
    uint32_t Tuner() const { return Neighbour(0xE); }
    bool Demod2Active() const;
    uint8_t PortByte() const;
};

Dvbs2RxCtrl* CreateVornaRxCtrl(BoardCtrl* owner, uint32_t id);
RxConfig* CreateVornaRxConfig(uint32_t id);

}  // namespace Morvane

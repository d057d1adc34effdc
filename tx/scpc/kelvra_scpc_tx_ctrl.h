// The Kelvra family's SCPC transmit controller.
//
// Its modulator takes every register action of the shared steps; the
// reference clock and synthesizer are the MAX2150's, and after a reload the
// ODU's reference clock replaces the modem's and is handed to the LFC.
#pragma once

#include <cstdint>

#include "tx/scpc/scpc_family_tx_ctrl.h"

namespace Morvane {

class KelvraScpcTxCtrl : public ScpcFamilyTxCtrl {
  public:
    KelvraScpcTxCtrl(BoardCtrl* owner, uint32_t id) : ScpcFamilyTxCtrl(owner, id) {}

    bool LoadFamilyOptionsLate(Options* options) override;
    void OnTenthTick() override { FeedWatchdog(); }
    void GetUcpPhaseIncFreq(double& out) override;
    double GetFamilyMaxPower() override { return 7.0; }

  protected:
    void SendDcOffsets(uint32_t first, uint32_t second) override {
        SendDcOffsetPair(first, second);
    }
    void ProgramSynthesizer() override;
    bool HasTxEnable() const override { return true; }
};

}  // namespace Morvane

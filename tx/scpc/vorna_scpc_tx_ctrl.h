// The Vorna family's SCPC transmit controller.
//
// Its table leaves out most modulator actions, so the carrier reaches the
// hardware through the DDS, IQ and power devices and the ADRF6755, which
// takes the reference clock and the synthesizer. Its I and Q offsets are
// wired the other way round, and its 100 ms step has nothing to write.
#pragma once

#include <cstdint>

#include "tx/scpc/scpc_family_tx_ctrl.h"

namespace Morvane {

class VornaScpcTxCtrl : public ScpcFamilyTxCtrl {
  public:
    VornaScpcTxCtrl(BoardCtrl* owner, uint32_t id) : ScpcFamilyTxCtrl(owner, id) {}

    bool LoadFamilyOptionsLate(Options* options) override;
    void OnTenthTick() override {}
    // Nothing to read on this modulator: the output stays as it was.
    void GetUcpPhaseIncFreq(double&) override {}
    double GetFamilyMaxPower() override { return 5.0; }

  protected:
    void SendDcOffsets(uint32_t first, uint32_t second) override {
        SendDcOffsetPair(second, first);
    }
    void ProgramSynthesizer() override;
    bool HasTxEnable() const override { return false; }
};

}  // namespace Morvane

// Morvane::TxChain: what the facade asks of the transmit chain above board
// control, which installs it at start-up (board/ cannot include tx/). Until
// then the facade answers as a board without one, and the carrier-group
// operations answer as without a carrier group.
#pragma once

#include <cstdint>

class Options;

namespace Morvane {

class TxChain {
  public:
    virtual ~TxChain() = default;
    // A receive power-detector reading as dB.
    virtual double ComputeRxPower(uint32_t reading, uint32_t frequency_hz) = 0;

    // The carrier group's operations; the defaults are its absent answers.
    virtual void SetLfoCorrection(int32_t /*drift_ppb*/) {}
    virtual bool ReloadPowerCompensation(Options* /*options*/) { return true; }
    virtual void SetFrequencyOffset(int32_t /*hz*/) {}
    virtual bool ApplyUcpCorrection(float /*power_tenths*/, int32_t /*frequency_hz*/,
                                    uint32_t /*fsd_adjust*/, uint16_t /*nominal_id*/) {
        return false;
    }
    virtual bool UpdateInrouteCarrier(uint32_t /*inroute_id*/, float /*power_tenths*/,
                                      int32_t /*frequency_hz*/, uint32_t /*timing*/) {
        return false;
    }
    virtual bool SetTxReferencePower(float /*dbm*/) { return false; }
    virtual bool GetCurrentBandCode(uint8_t& /*code*/) { return false; }
    virtual bool IsTxMutedForFll() { return false; }
    virtual uint32_t GetLocalFreqCorrection() { return 0; }
    virtual uint16_t GetLfoCorrectionAlgo() { return 0; }
};

// The one transmit chain the facade reaches; null for none. Not owned.
void SetTxChain(TxChain* chain);
TxChain* GetTxChain();

}  // namespace Morvane

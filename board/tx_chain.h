// Morvane::TxChain: what the facade asks of the transmit chain above board
// control, which installs it at start-up (board/ cannot include tx/). Until
// then the facade answers as a board without one.
#pragma once

#include <cstdint>

namespace Morvane {

class TxChain {
  public:
    virtual ~TxChain() = default;
    // A receive power-detector reading as dB.
    virtual double ComputeRxPower(uint32_t reading, uint32_t frequency_hz) = 0;
};

// The one transmit chain the facade reaches; null for none. Not owned.
void SetTxChain(TxChain* chain);
TxChain* GetTxChain();

}  // namespace Morvane

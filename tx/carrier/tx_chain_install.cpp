#include "tx/carrier/tx_chain_install.h"

#include "board/tx_chain.h"
#include "tx/carrier/rx_power.h"

namespace Morvane {

namespace {

class CarrierTxChain : public TxChain {
  public:
    double ComputeRxPower(uint32_t reading, uint32_t frequency_hz) override {
        return Morvane::ComputeRxPower(reading, frequency_hz);
    }
};

CarrierTxChain g_chain;

}  // namespace

void InstallTxChain() { SetTxChain(&g_chain); }

}  // namespace Morvane

/*
 * Holds the two installed factory pointers as shared state and makes controllers through them,
 * answering null while none is set.
 */
#include "crypto/transec_ctrl.h"

namespace Morvane {

namespace {

TransecTxFactory g_tx_factory = nullptr;
TransecRxFactory g_rx_factory = nullptr;

}  // namespace

TransecCtrl::~TransecCtrl() = default;

TransecCtrlTx* CreateTransecTxCtrl() { return g_tx_factory ? g_tx_factory() : nullptr; }

TransecCtrlRx* CreateTransecRxCtrl(int index) {
    // Checked here, so a factory only sees 1 or 2.
    if (index != 1 && index != 2) return nullptr;
    return g_rx_factory ? g_rx_factory(index) : nullptr;
}

void SetTransecFactories(TransecTxFactory tx, TransecRxFactory rx) {
    g_tx_factory = tx;
    g_rx_factory = rx;
}

}  // namespace Morvane

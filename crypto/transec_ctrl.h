// The TRANSEC controllers: the transmit and receive key slots in the firmware.
//
// The board's controllers come from factories that the TRANSEC layer installs;
// until it does, none exists and the factories answer null.
#pragma once

#include <string>

namespace Morvane {

class TransecCtrl {
  public:
    virtual ~TransecCtrl();
    virtual bool Init() = 0;
    // The firmware's known-answer test; false with the reason in error.
    virtual bool RunKat(std::string* error) = 0;
    virtual const char* ErrorText() const = 0;
};

class TransecCtrlTx : public TransecCtrl {};

class TransecCtrlRx : public TransecCtrl {};

using TransecTxFactory = TransecCtrlTx* (*)();
// Index 1 or 2: the first or second receive path.
using TransecRxFactory = TransecCtrlRx* (*)(int index);

// A new controller owned by the caller, or null (no factory, an index other
// than 1 or 2, or the factory failed).
TransecCtrlTx* CreateTransecTxCtrl();
TransecCtrlRx* CreateTransecRxCtrl(int index);
// Null puts back the factory that makes nothing.
void SetTransecFactories(TransecTxFactory tx, TransecRxFactory rx);

}  // namespace Morvane

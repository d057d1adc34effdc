// The device object of the transmit function.
//
// TxDevice picks its controller by the board's upstream mode and family from
// a table that the areas building the controllers fill at start, and its
// register table by family from a second table; a board for which no
// controller is entered has no transmitter and says so. The device owns both
// and deletes the controller first.
#pragma once

#include <cstdint>

#include "board/device.h"

class BoardCtrl;
class Options;

namespace Morvane {

class TxConfig;
class TxCtrl;

using TxCtrlCreator = TxCtrl* (*)(BoardCtrl* owner, uint32_t id);
using TxConfigCreator = TxConfig* (*)(uint32_t upstream_mode);

// Modes 1 (SCPC) and 2 (TDMA), families 0 to 7; other entries are refused.
bool SetTxCtrlCreator(uint32_t upstream_mode, uint32_t family, TxCtrlCreator creator);
bool SetTxConfigCreator(uint32_t family, TxConfigCreator creator);
bool HasTxCtrlCreator(uint32_t upstream_mode, uint32_t family);
void ResetTxCreatorsForTest();

class TxDevice : public Device {
  public:
    TxDevice(BoardCtrl* owner, uint32_t id, uint32_t family) : Device(owner, id, family) {}
    ~TxDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

    TxCtrl* GetCtrl() const { return m_ctrl; }
    TxConfig* GetConfig() const { return m_config; }

  private:
    TxCtrl* m_ctrl = nullptr;      // owned
    TxConfig* m_config = nullptr;  // owned
};

Device* CreateTxDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

// Enters the three families' SCPC controllers and register tables.
void InstallScpcTx();

}  // namespace Morvane

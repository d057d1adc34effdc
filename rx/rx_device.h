// Morvane::RxDevice: the receive controller's device of each receive path
// (DEV_RX1_RXCTRL, DEV_RX2_RXCTRL).
//
// The family's DVB-S2 controller and register table come from the family
// slots, which the family controllers fill when their area starts; a family
// without a slot makes no controller, and Create answers false.
#pragma once

#include <cstdint>

#include "board/device.h"

class Options;

namespace Morvane {

class Dvbs2RxCtrl;
class RxConfig;

class RxDevice : public Device {
  public:
    using CtrlCreator = Dvbs2RxCtrl* (*)(BoardCtrl* owner, uint32_t id);
    using ConfigCreator = RxConfig* (*)(uint32_t id);
    // The slot of a board family (1 Yltra, 4 Kelvra, 6 Vorna); nulls empty it.
    static void SetFamilySlot(uint32_t family, CtrlCreator ctrl, ConfigCreator config);
    static bool HasFamilySlot(uint32_t family);

    using Device::Device;
    ~RxDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

    Dvbs2RxCtrl* Controller() const;
    RxConfig* Config() const { return m_config; }

  private:
    RxConfig* m_config = nullptr;  // owned
};

// The receive path's device when its family has a slot; otherwise the board's
// placeholder, so that a board whose receive controller is not built still starts.
Device* CreateRxDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane

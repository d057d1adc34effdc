// Morvane::Stv0900Device: the demodulator chip of a receive path
// (DEV_RX1_STV0900, DEV_RX2_STV0900) as the receive controllers, the
// group-delay monitor and the tuners reach it.
//
// The device answers the chip's events over one seam, the process-wide
// Stv0900Chip: a driver of the chip, or the simulated demodulator of a
// simulated root. Without one it says so once and answers every query as
// unlocked or 0. The chip's reset line (E_Event_SetStvReset) is a field of
// the board logic, which the device writes itself and the family register
// table reads back as "receiver enabled".
#pragma once

#include <cstdint>

#include "board/device.h"

namespace Morvane {

class Stv0900Chip {
  public:
    virtual ~Stv0900Chip() = default;
    // One event of a path (0 first, 1 second) of a board family with its
    // record, laid out as event_args.h has it (null for the codes that carry
    // nothing). False when the chip has no answer: the record stays as sent.
    virtual bool Handle(uint32_t family, uint32_t path, uint32_t event, void* record) = 0;
};

// The chip in use (not owned); null: none is built.
void SetStv0900Chip(Stv0900Chip* chip);
Stv0900Chip* GetStv0900Chip();

// The board-logic field (below kBoardControlDir) of a path's chip reset line;
// null for a family without the chip.
const char* Stv0900ResetField(uint32_t family, uint32_t path);

class Stv0900Device : public Device {
  public:
    static constexpr const char* kBoardControlDir = "/proc/fpga/pci/brd-ctrl/";

    using Device::Device;

    bool Create(Options* options) override;
    bool Configure() override { return true; }
    bool RegisterCommands() override { return true; }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool HandleEvent(uint32_t event, void* argument) override;

    // Whether the device takes the code.
    static bool Handles(uint32_t event);
    uint32_t Path() const { return (m_id & 0x30) == 0x30 ? 1 : 0; }

  private:
    // Fills the reply members of the record with 0.
    static void ClearReply(uint32_t event, void* record);
};

Device* CreateStv0900Device(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane

// The simulated demodulator of a simulated root: both paths of the chip
// behind Stv0900Device, and the NCR lock field that follows the outbound.
//
// A path holds its reset line (the board-logic field the device writes), its
// start (which marks the guard's context ready and replies 1), its search and
// its stop. Carrier, PL-frame and BB-frame CRC lock hold while the path was
// started and searched, is out of reset and not stopped, and its outbound
// switch (var/lib/simboard/outbound/rx1 or rx2, 1 when missing) reads 1.
// Everything else it answers from the files of var/lib/simboard/demod/rx1/
// (rx2/), one decimal number each, a missing file giving the default; the
// coarse carrier offset keeps what was last written to it.
#pragma once

#include <cstdint>

#include "board/field_port.h"
#include "rx/stv0900_device.h"

namespace Morvane {

class SimStv0900Chip : public Stv0900Chip, public FieldChip {
  public:
    static constexpr const char* kInputDir = "/var/lib/simboard/demod/";

    bool Handle(uint32_t family, uint32_t path, uint32_t event, void* record) override;

    // The NCR lock fields of the Kelvra and Vorna board logic.
    bool Owns(const char* path) const override;
    bool Read(const char* path, int base, uint32_t& out) override;
    bool Write(const char* path, uint32_t value) override;

    // Whether a path holds lock now.
    bool Locked(uint32_t family, uint32_t path) const;

  private:
    struct Path {
        bool m_started = false;
        bool m_searched = false;
        bool m_stopped = false;
        int32_t m_carfreq1 = 0;
        uint32_t m_symbol_rate = 0;  // of the last start or reload
    };
    Path m_paths[2];
};

// Installs the chip as the demodulator seam and among the simulated board's
// chips (once).
void AddSimulatedStv0900();

}  // namespace Morvane

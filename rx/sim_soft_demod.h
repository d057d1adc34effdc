// The simulated Yltra soft demodulator of a simulated root: its lock
// readings (PL frame, XGC and BGC in range, symbol timing and the PL
// synchroniser's state) and the expansion PCI block's NCR lock hold while
// the demodulator is out of reset (globalCrtl/swReset 0) and the first
// path's outbound switch (var/lib/simboard/outbound/rx1, 1 when missing)
// reads 1. Every other field stays its file.
#pragma once

#include <cstdint>

#include "board/field_port.h"

namespace Morvane {

class SimSoftDemodChip : public FieldChip {
  public:
    static constexpr uint32_t kSyncedState = 19;

    bool Owns(const char* path) const override;
    bool Read(const char* path, int base, uint32_t& out) override;
    bool Write(const char* path, uint32_t value) override;

    bool Locked() const;
};

// Installs the chip among the simulated board's chips (once).
void AddSimulatedSoftDemod();

}  // namespace Morvane

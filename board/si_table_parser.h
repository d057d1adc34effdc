// Morvane::SiTableParser: the hub's SI tables as the transmit chain reads
// them, frame by frame. The out-of-band layer keeps the tables and implements
// this; board/ holds it so the facade can hand it down without knowing who.
#pragma once

#include <cstdint>

class SCT;
class FCT;
class TCT;
class Writable;

namespace Morvane {

class SiTableParser {
  public:
    virtual ~SiTableParser() = default;

    // The table of the current or previous set whose id matches; null when
    // neither has one.
    virtual SCT* GetSct(uint8_t id) = 0;
    virtual FCT* GetFct(uint8_t id) = 0;
    virtual TCT* GetTct(uint8_t id) = 0;
    // The last slot index of the time plan in use.
    virtual uint16_t GetLastSlotIndex() const = 0;

    // The console's printers.
    virtual void PrintSct(Writable* out) = 0;
    virtual void PrintFct(Writable* out) = 0;
    virtual void PrintTct(Writable* out) = 0;
    virtual void PrintInfo(Writable* out) = 0;
};

}  // namespace Morvane

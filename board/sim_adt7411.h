// The board monitor chip of a simulated board, as a chip of the field port.
// The FPGA's interface to it is five fields: a register written to
// "diag-adc-ctrl1/address" (or named by a read command) is the one whose
// value then reads in "diag-adc-conv/adt7411-rd-data", with
// "diag-adc-conv/adc-data-valid" set; a command word (register in bits 15-8,
// data in bits 7-0) written while "diag-adc-ctrl1/write" is 1 stores its data.
// So a set-up reads back what it wrote at the first try. Tests preset the
// converter registers and can make the chip stay silent (valid reads 0).
#pragma once

#include <cstdint>

#include "board/field_port.h"

namespace Morvane {

class SimAdt7411Chip : public FieldChip {
  public:
    bool Owns(const char* path) const override;
    bool Read(const char* path, int base, uint32_t& out) override;
    bool Write(const char* path, uint32_t value) override;

    void SetRegister(uint8_t reg, uint8_t value) { m_registers[reg] = value; }
    uint8_t Register(uint8_t reg) const { return m_registers[reg]; }
    void SetSilent(bool silent) { m_silent = silent; }
    // Back to power-on: every register 0, nothing selected, answering.
    void Reset();

  private:
    enum Field { kStrobe, kCommand, kAddress, kValid, kData, kNone };
    static Field FieldOf(const char* path);

    uint8_t m_registers[256] = {};
    uint32_t m_written[3] = {};  // strobe, command word, address as last written
    uint8_t m_selected = 0;
    bool m_silent = false;
};

// The chip of the simulated board's chips, added to them once.
SimAdt7411Chip& AddSimulatedAdt7411();

}  // namespace Morvane

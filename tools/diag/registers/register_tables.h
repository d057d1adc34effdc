// The register tables of the demodulator (STV0900) and its tuner (STB6100),
// through whose names the register tools reach the chip drivers' /proc files.
// Each table ends with an entry without a name. The demodulator's is built
// from stv0900_registers.txt beside this file.
#pragma once

#include <cstdint>

namespace Morvane::Diag {

struct RegisterEntry {
    const char* m_name;  // the demodulator's: its /proc group, a slash, the name
    uint32_t m_id;       // a register's address; above 0xFFFF a field's
};

extern const RegisterEntry stv0900_addr_entries[];
extern const RegisterEntry stb6100_addr_entries[];

// The demodulator's /proc group of a register address, or null outside them.
const char* Stv0900Group(uint32_t address);

}  // namespace Morvane::Diag

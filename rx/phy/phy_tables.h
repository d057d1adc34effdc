// The physical-layer tables the receive and transmit chains share: the
// outbound roll-offs, the inroute FEC types' parameters and block sizes, the
// DVB-S2 MODCOD texts and the ATDMA C/N threshold.
//
// Pure functions over fixed tables; a value outside a table gets the answer
// its function names.
#pragma once

#include <cstdint>

namespace Morvane {

// 0.35, 0.25, 0.20, 0.15 for 0-3; 0.20 (index 2) for any other index.
float RolloffFromIndex(uint32_t index);

// An inroute FEC type's parameters, from the FEC-type name table's rules.
struct FecParams {
    double m_code_rate = 1.0;
    int32_t m_rate_index = 9;     // the code-rate enumeration value
    int32_t m_rate_milli = 1000;  // the code rate in thousandths, rounded
    int32_t m_block_bytes = 1;    // the FEC block's payload in bytes
    bool m_kx4r = false;          // one of the KX4R types (23-46)
};
FecParams FecTypeParams(int32_t fec_type);

// Coded (n) and information (k) bits of one FEC block: fixed for the TPC
// types, otherwise k = payload bytes x 8 and n = k / code rate, rounded.
void FecBlockBits(int32_t fec_type, uint32_t& n, uint32_t& k);

// 1 for 100 or 128 bytes, 2 for 170 or 256, 3 for 438 or 512, else 1.
uint32_t PayloadSizeClass(uint32_t block_bytes);

// The text of a DVB-S2 MODCOD number (0 the dummy PL frame, 1-28 the
// MODCODs, 29 "reserved"); "reserved" for a number above 29.
inline constexpr uint32_t kModcodTextCount = 30;
const char* ModcodText(uint32_t modcod);

// The C/N threshold in tenths of a dB of an ATDMA modcod, plus the spreading
// and symbol-rate term (int)(100 x log10(spreading x symbol rate)), a
// spreading factor of 0 counting as 1. No ATDMA modcod row is known, so the
// row part is always the no-row value 5000; a product of 0 adds nothing.
int32_t AtdmaModcodCnThreshold(int32_t block_size, int32_t modulation, int32_t code_rate,
                               uint32_t spreading, uint32_t symbol_rate);

}  // namespace Morvane

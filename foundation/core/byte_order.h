// Big-endian words inside a block of bytes: wire records, shared memory and
// the records of the kernel modules' requests. A word is always built from
// its bytes, never read as a host integer, so the result is the same on a
// big-endian board and a little-endian host, at any alignment.
#pragma once

#include <cstdint>

inline void StoreBe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

inline void StoreBe32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

inline uint16_t LoadBe16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

inline uint32_t LoadBe32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The names the acceleration layers use for the 16-bit pair.
inline uint16_t ReadBe16(const uint8_t* at) { return LoadBe16(at); }
inline void WriteBe16(uint8_t* at, uint16_t value) { StoreBe16(at, value); }

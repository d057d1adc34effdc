// Morvane::UInt128: an unsigned 128-bit value for IPv6 addresses and intervals
// of them (classifier address ranges). Built from 16 network-order bytes,
// compared, moved by small amounts, masked and printed. All arithmetic wraps
// modulo 2^128. The operations are inline: the classifier runs them per packet.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

namespace Morvane {

class UInt128 {
  public:
    constexpr UInt128() : m_low(0), m_high(0) {}
    constexpr UInt128(const UInt128& other) = default;
    // low = w1:w2, high = w3:w4, each pair first word most significant.
    constexpr UInt128(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
        : m_low(static_cast<uint64_t>(w1) << 32 | w2),
          m_high(static_cast<uint64_t>(w3) << 32 | w4) {}
    constexpr UInt128(uint32_t number)  // NOLINT(google-explicit-constructor): numbers convert
        : m_low(number), m_high(0) {}

    constexpr UInt128& operator=(const UInt128& other) = default;

    // Bytes 0-7 become the high half and bytes 8-15 the low half, each read
    // big-endian (an IPv6 address in network order).
    constexpr void SetBytes(const uint8_t bytes[16]) {
        if (!bytes) return;
        uint64_t high = 0;
        uint64_t low = 0;
        for (int i = 0; i < 8; ++i) {
            high = high << 8 | bytes[i];
            low = low << 8 | bytes[i + 8];
        }
        m_high = high;
        m_low = low;
    }

    constexpr UInt128& operator+=(uint32_t number) {
        uint64_t low = m_low + number;
        if (low < m_low) ++m_high;
        m_low = low;
        return *this;
    }
    constexpr UInt128& operator-=(uint32_t number) {
        if (m_low < number) --m_high;
        m_low -= number;
        return *this;
    }
    constexpr UInt128& operator-=(const UInt128& other) {
        uint64_t borrow = m_low < other.m_low ? 1 : 0;
        m_low -= other.m_low;
        m_high -= other.m_high + borrow;
        return *this;
    }
    constexpr UInt128& operator&=(const UInt128& other) {
        m_low &= other.m_low;
        m_high &= other.m_high;
        return *this;
    }
    constexpr UInt128& operator|=(const UInt128& other) {
        m_low |= other.m_low;
        m_high |= other.m_high;
        return *this;
    }

    constexpr UInt128 operator+(uint32_t number) const { return UInt128(*this) += number; }
    constexpr UInt128 operator-(uint32_t number) const { return UInt128(*this) -= number; }
    constexpr UInt128 operator-(const UInt128& other) const { return UInt128(*this) -= other; }
    constexpr UInt128 operator&(const UInt128& other) const { return UInt128(*this) &= other; }
    constexpr UInt128 operator|(const UInt128& other) const { return UInt128(*this) |= other; }
    constexpr UInt128 operator~() const {
        UInt128 result;
        result.m_low = ~m_low;
        result.m_high = ~m_high;
        return result;
    }
    constexpr bool operator==(const UInt128& other) const {
        return m_low == other.m_low && m_high == other.m_high;
    }
    constexpr bool operator<(const UInt128& other) const {
        return m_high != other.m_high ? m_high < other.m_high : m_low < other.m_low;
    }

    // "0x" and 32 lower-case hexadecimal digits, high half first.
    string ToString() const;

    uint64_t m_low;   // least significant 64 bits
    uint64_t m_high;  // most significant 64 bits
};

inline constexpr UInt128 UINT128_ZERO{0, 0, 0, 0};
inline constexpr UInt128 UINT128_ALL_ONES{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

}  // namespace Morvane

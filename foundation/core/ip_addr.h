// IpAddr, the IPv4 address value, and the address text forms.
//
// An address is four bytes in network order: m_bytes[0] is the first dotted
// part. Where an address travels as a 32-bit number (uint32_t arguments and
// results below), the number's most significant byte is the first address byte
// on every host: 10.1.2.3 is 0x0A010203. On the big-endian board that is also
// the number's memory order; on a little-endian host it is not, so code that
// fills a sockaddr_in converts with htonl, and code that reads an address from
// packet bytes builds the number byte by byte.
//
// IpAddr is a plain value: trivially copyable, four bytes, no virtual table,
// usable from this header alone (buffers embed one as a field).
#pragma once

#include <cstdint>

// Declared only: buffers of the foundation embed an IpAddr, so this header must
// not reach back into the foundation.
namespace Morvane {
class string;
}

class IpAddr {
  public:
    constexpr IpAddr() : m_bytes{0, 0, 0, 0} {}
    // The number's most significant byte becomes the first address byte.
    constexpr IpAddr(uint32_t number)  // NOLINT(google-explicit-constructor): numbers convert
        : m_bytes{static_cast<uint8_t>(number >> 24), static_cast<uint8_t>(number >> 16),
                  static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)} {}

    // The address as a number, first byte most significant.
    constexpr uint32_t ToU32() const {
        return static_cast<uint32_t>(m_bytes[0]) << 24 | static_cast<uint32_t>(m_bytes[1]) << 16 |
               static_cast<uint32_t>(m_bytes[2]) << 8 | m_bytes[3];
    }

    // "%u.%u.%u.%u" of the four bytes.
    Morvane::string ToString() const;

    constexpr bool operator==(const IpAddr& other) const {
        return m_bytes[0] == other.m_bytes[0] && m_bytes[1] == other.m_bytes[1] &&
               m_bytes[2] == other.m_bytes[2] && m_bytes[3] == other.m_bytes[3];
    }
    // Numeric order, which is also the order of the dotted texts part by part;
    // sorted address lists and ordered maps keyed by address rely on it.
    constexpr bool operator<(const IpAddr& other) const { return ToU32() < other.ToU32(); }

    uint8_t m_bytes[4];  // network order
};

static_assert(sizeof(IpAddr) == 4, "IpAddr is exactly its four bytes");

inline constexpr IpAddr IP_ADDR_BROADCAST{0xFFFFFFFFu};
inline constexpr IpAddr IP_ADDR_MCAST_BASE{0xE0000000u};
inline constexpr IpAddr IP_ADDR_ANY{0u};

// "%u.%u.%u.%u" of the address.
Morvane::string FormatIpv4(uint32_t address);
// The same text in one process-wide buffer, valid until the next call.
const char* FormatIpv4Static(uint32_t address);

// Reads four runs of decimal digits, the first three each followed by '.', and
// keeps the low 8 bits of each run's value (256 reads as 0). On success the
// cursor stands behind the last digit and *out holds the address; on failure
// neither is changed. Nothing is required behind the fourth part.
bool ParseIpv4Cursor(const char** cursor, uint32_t* out);

// ParseIpv4Cursor on the text; the target is written only on success, and
// text behind the fourth part is not examined.
bool ParseIpv4(const char* text, uint32_t* out);
bool ParseIpv4(const char* text, IpAddr& out);

// The dotted quad, ';' and the port in decimal: "10.1.2.3;53".
Morvane::string IpPortToString(IpAddr address, uint16_t port);

// The reverse of IpPortToString. The address is stored as soon as it is read.
// Without a ';' part the port is 0. Behind ';' the port is a C integer in any
// base (53, 0x35, 065); when digits were read their low 16 bits are stored and
// the result is true only for 0 to 65535. Text behind the port is ignored; any
// other character behind the address, an empty text or a ';' without digits
// fails.
bool ParseIpPort(const Morvane::string& text, uint32_t* address, uint16_t* port);
inline bool ParseIpPort(const Morvane::string& text, uint32_t& address, uint16_t& port) {
    return ParseIpPort(text, &address, &port);
}

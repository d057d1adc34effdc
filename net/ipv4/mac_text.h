// Text forms of 6-byte MAC addresses.
#pragma once

#include <cstddef>
#include <cstdint>

// snprintf of the six bytes into buffer (size bytes, terminator included) in
// one of four styles; returns buffer.
//   0 "00:1a:2b:3c:4d:5e"  1 "00-1A-2B-3C-4D-5E"  2 "001a.2b3c.4d5e"  3 "001A2B-3C4D5E"
// A style above 3 is style 0.
char* FormatMacAddress(char* buffer, size_t size, const uint8_t mac[6], unsigned style);

// Six colon-separated fields of one or two hexadecimal digits
// ("%2hhx:%2hhx:%2hhx:%2hhx:%2hhx:%2hhx"); text behind the sixth is ignored.
// The target is written only when all six were read.
bool ParseMacAddress(uint8_t mac[6], const char* text);

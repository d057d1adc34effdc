// The 6-bit text form of bytes shared by the key text records and the
// password hashes: the alphabet "./0-9A-Za-z", six bits a character, most
// significant bit first, the last character padded with zero bits.
#pragma once

#include <cstdint>

// Characters needed for length bytes, without the terminating NUL.
constexpr uint32_t SixBitTextLength(uint32_t length) { return (8 * length + 5) / 6; }

// Writes SixBitTextLength(length) characters and a NUL; false (nothing
// written) when capacity is not larger than that count.
bool EncodeSixBitText(char* output, const uint8_t* input, uint32_t capacity, uint32_t length);

// True when every character of text[0..length) is of the alphabet.
bool IsSixBitText(const char* text, uint32_t length);

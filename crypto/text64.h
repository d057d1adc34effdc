// Text64: the 6-bit text of key bytes, read as one big-endian bit string.
//
// L characters carry 6L bits; the bytes are the last 8 * floor(6L / 8) of
// them, the leading surplus bits dropped. Text64Encode writes the shortest
// text that decodes to its input, the surplus bits zero. (The password hashes'
// EncodeSixBitText pads at the end instead.)
//
// A key text is Text64 of the key bytes followed by their Sum32Append word.
#pragma once

#include <cstdint>

#include "crypto/encryption_key.h"
#include "foundation/core/string.h"

constexpr uint32_t Text64DecodedLength(uint32_t length) {
    return static_cast<uint32_t>(6ull * length / 8);
}
constexpr uint32_t Text64EncodedLength(uint32_t length) {
    return static_cast<uint32_t>((8ull * length + 5) / 6);
}

// length 0: strlen(text). False when capacity is smaller than the output or a
// character is outside the alphabet.
bool Text64Decode(uint8_t* output, const char* text, uint32_t capacity, uint32_t length);
// Text64EncodedLength(length) characters and a NUL; false when capacity is not
// larger than that count.
bool Text64Encode(char* output, const uint8_t* input, uint32_t capacity, uint32_t length);

// The key text of key's bytes with their checksum word.
bool FormatKeyText(const EncryptionKey& key, Morvane::string* text);
// Decodes a key text into key; false when it is not Text64, too short for the
// word, or the word does not match.
bool ParseKeyText(const char* text, uint32_t length, EncryptionKey* key);

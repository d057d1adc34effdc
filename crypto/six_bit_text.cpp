/*
 * Turns bytes into 6-bit text from the first byte on and checks that text keeps to the same
 * alphabet.
 */
#include "crypto/six_bit_text.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

bool EncodeSixBitText(char* output, const uint8_t* input, uint32_t capacity, uint32_t length) {
    // Keeps 8 * length + 5 in SixBitTextLength within 32 bits.
    if (length > (UINT32_MAX - 5) / 8) return false;
    const uint32_t count = SixBitTextLength(length);
    if (output == nullptr || capacity <= count || (input == nullptr && length != 0)) return false;
    uint32_t bits = 0;
    uint32_t held = 0;  // bits waiting in the low end of bits
    char* out = output;
    for (uint32_t i = 0; i < length; ++i) {
        bits = (bits << 8 | input[i]) & 0x3FFF;
        held += 8;
        while (held >= 6) {
            held -= 6;
            *out++ = kAlphabet[(bits >> held) & 0x3F];
        }
    }
    // Two or four bits can remain, moved up to fill a character: 0xFF gives 'z' (63), then binary
    // 110000 = 48, 'k'.
    if (held > 0) *out++ = kAlphabet[(bits << (6 - held)) & 0x3F];
    *out = '\0';
    return true;
}

bool IsSixBitText(const char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        // strchr also finds the terminating NUL, so NUL is refused separately.
        if (text[i] == '\0' || std::strchr(kAlphabet, text[i]) == nullptr) return false;
    }
    return true;
}

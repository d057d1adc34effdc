/*
 * Converts bytes to 6-bit text and back, working from the last byte to the first, and builds key
 * text on top of that. FormatKeyText appends a 4-byte checksum to the key and encodes both;
 * ParseKeyText decodes, verifies the checksum and only then sets the key. Buffers that hold key
 * bytes or their text are wiped when they go out of scope.
 */
#include "crypto/text64.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "foundation/net/checksum.h"

namespace {

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The inverse of kAlphabet, so the two must change together: '0' is 2, 'A' is 12, 'a' is 38 and
// 'z' is 63. Other characters give -1.
int ValueOf(char c) {
    if (c == '.') return 0;
    if (c == '/') return 1;
    if (c >= '0' && c <= '9') return c - '0' + 2;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 12;
    if (c >= 'a' && c <= 'z') return c - 'a' + 38;
    return -1;
}

// Wipes a temporary buffer of key bytes on every way out.
struct WipedBytes {
    explicit WipedBytes(size_t n) : bytes(n) {}
    ~WipedBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    // Sized once in the constructor; growing it could move the bytes and leave an unwiped copy
    // behind.
    std::vector<uint8_t> bytes;
};

}  // namespace

bool Text64Decode(uint8_t* output, const char* text, uint32_t capacity, uint32_t length) {
    if (!text) return false;
    // A length of 0 means the whole NUL-terminated text.
    if (length == 0) length = static_cast<uint32_t>(std::strlen(text));
    const uint32_t bytes = Text64DecodedLength(length);
    if (capacity < bytes) return false;
    // The surplus bits come first, so bytes fill from the end.
    uint32_t acc = 0;
    uint32_t bits = 0;
    uint32_t out = bytes;
    for (uint32_t i = length; i-- > 0;) {
        const int value = ValueOf(text[i]);
        // Bytes decoded so far are already in output, so on false its contents must not be used.
        if (value < 0) return false;
        acc |= static_cast<uint32_t>(value) << bits;
        bits += 6;
        // With "1z", 'z' gives 63 and '1' adds 3 << 6, making 255, so the byte is 0xFF. Bits
        // beyond the first byte are dropped.
        while (bits >= 8 && out > 0) {
            output[--out] = static_cast<uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    return true;
}

bool Text64Encode(char* output, const uint8_t* input, uint32_t capacity, uint32_t length) {
    const uint32_t chars = Text64EncodedLength(length);
    if (!output || capacity <= chars) return false;
    uint32_t acc = 0;
    uint32_t bits = 0;
    uint32_t in = length;
    for (uint32_t i = chars; i-- > 0;) {
        // One byte is enough to refill, as it brings 8 bits and a character takes 6. Once the
        // input is used up, the missing high bits are zeros.
        if (bits < 6 && in > 0) {
            acc |= static_cast<uint32_t>(input[--in]) << bits;
            bits += 8;
        }
        output[i] = kAlphabet[acc & 63];
        acc >>= 6;
        bits = bits >= 6 ? bits - 6 : 0;
    }
    output[chars] = '\0';
    return true;
}

bool FormatKeyText(const EncryptionKey& key, Morvane::string* text) {
    const uint32_t length = key.GetLength();
    // The 4 extra bytes take the checksum that Sum32Append puts behind the key.
    WipedBytes bytes(length + 4u);
    if (length) std::memcpy(bytes.bytes.data(), key.GetData(), length);
    Sum32Append(bytes.bytes.data(), static_cast<int>(length), true);
    // The text is wiped like the key, since it can be decoded back into it.
    WipedBytes out(Text64EncodedLength(length + 4) + 1u);
    if (!Text64Encode(reinterpret_cast<char*>(out.bytes.data()), bytes.bytes.data(),
                      static_cast<uint32_t>(out.bytes.size()), length + 4)) {
        return false;
    }
    *text = reinterpret_cast<const char*>(out.bytes.data());
    return true;
}

bool ParseKeyText(const char* text, uint32_t length, EncryptionKey* key) {
    // Length 0 is refused here because Text64Decode would take it as a request to measure the text
    // itself.
    if (!text || length == 0) return false;
    const uint32_t bytes = Text64DecodedLength(length);
    // Fewer than 4 bytes cannot hold the checksum, and bytes - 4 below would wrap around.
    if (bytes < 4) return false;
    WipedBytes decoded(bytes);
    if (!Text64Decode(decoded.bytes.data(), text, bytes, length)) return false;
    if (!Sum32Verify(decoded.bytes.data(), static_cast<int>(bytes - 4))) return false;
    return key->SetBytes(decoded.bytes.data(), bytes - 4);
}

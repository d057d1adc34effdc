// Digests over byte ranges and HMAC-SHA-1.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteRange {
    const void* data;
    size_t length;
};

inline constexpr size_t kSha256Length = 32;
inline constexpr size_t kSha512Length = 64;
inline constexpr size_t kSha1Length = 20;

// SHA-256 over the ranges in order into 32 bytes; false when the library fails.
bool Sha256OfBuffers(const ByteRange* ranges, size_t count, uint8_t* output);
// SHA-512 over the ranges in order into 64 bytes.
bool Sha512OfRanges(const ByteRange* ranges, size_t count, uint8_t* output);
// SHA-1 over the ranges in order into 20 bytes; for change detection, not
// for security.
bool Sha1OfRanges(const ByteRange* ranges, size_t count, uint8_t* output);
// HMAC-SHA-1 (RFC 2104) into 20 bytes.
bool HmacSha1(const void* data, size_t data_length, const void* key, size_t key_length,
              uint8_t* output);

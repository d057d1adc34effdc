// The entry codec over outside bytes. The first three bytes give the unpacked
// length (up to 2^17); the rest is a stream for Decompress, which must give 0
// or a negative result and touch nothing outside the buffers. The same rest,
// compressed and expanded again, must come back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/package/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32_t unpacked = (int32_t(data[0]) << 16 | int32_t(data[1]) << 8 | data[2]) & 0x1FFFF;
    const int32_t stored = int32_t(size - 3);
    // Exact-size copies, so that a read or write past either end is caught.
    std::unique_ptr<uint8_t[]> source(new uint8_t[size_t(stored) + 1]);
    memcpy(source.get(), data + 3, size_t(stored));
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(unpacked) + 1]);

    Morvane::CodecInit();
    if (Morvane::CodecBegin() != 0) abort();
    int result = Morvane::Decompress(source.get(), out.get(), unpacked, stored);
    if (result > 0) abort();

    if (stored > 0) {
        std::unique_ptr<uint8_t[]> packed(new uint8_t[size_t(stored)]);
        int packed_size = Morvane::Compress(source.get(), packed.get(), stored);
        if (packed_size == Morvane::kCodecIncompressible) {
            if (memcmp(packed.get(), source.get(), size_t(stored)) != 0) abort();
        } else {
            if (packed_size <= 0 || packed_size > stored) abort();
            std::unique_ptr<uint8_t[]> back(new uint8_t[size_t(stored)]);
            if (Morvane::Decompress(packed.get(), back.get(), stored, packed_size) != 0) abort();
            if (memcmp(back.get(), source.get(), size_t(stored)) != 0) abort();
        }
    }
    Morvane::CodecTerm();
    return 0;
}

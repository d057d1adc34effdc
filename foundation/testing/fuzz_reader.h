// FuzzReader: the bytes of a fuzz input, read front to back; zeros once it
// runs out, so a target never reads past its input whatever it asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Morvane::Testing {

struct FuzzReader {
    const uint8_t* data;
    size_t size;

    bool Empty() const { return size == 0; }
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Two bytes, the first the high one.
    uint32_t Word() {
        const uint32_t high = Byte();
        return high << 8 | Byte();
    }
    // Four bytes, the first the high one.
    uint32_t Word32() {
        const uint32_t high = Word();
        return high << 16 | Word();
    }
    // The next n bytes, or what is left.
    std::vector<uint8_t> Take(size_t n) {
        if (n > size) n = size;
        std::vector<uint8_t> out(data, data + n);
        data += n;
        size -= n;
        return out;
    }
};

}  // namespace Morvane::Testing

// FuzzReader: the bytes of a fuzz input, read front to back; zeros once it
// runs out, so a target never reads past its input whatever it asks for.
#pragma once

#include <cstddef>
#include <cstdint>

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
    uint32_t Word() { return uint32_t{Byte()} << 8 | Byte(); }
};

}  // namespace Morvane::Testing

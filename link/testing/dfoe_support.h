#pragma once

// What the DFOE tests share: a random source that hands out the words
// 0x10000001, 0x10000002, ... big-endian, so every random version is known,
// and console runs that return the whole screen text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "foundation/testing/test_support.h"

namespace Morvane::Testing {

inline uint32_t& NextRandomWord() {
    static uint32_t next = 0x10000001u;
    return next;
}

inline bool CountingRandom(uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; i += 4) {
        const uint32_t word = NextRandomWord()++;
        for (size_t j = 0; j < 4 && i + j < length; ++j)
            buffer[i + j] = static_cast<uint8_t>(word >> (24 - 8 * j));
    }
    return true;
}

// Installs the counting source from the given word on; the destructor puts
// the generator back.
class CountingRandomScope {
  public:
    explicit CountingRandomScope(uint32_t first = 0x10000001u) {
        NextRandomWord() = first;
        SetRngSourceForTest(&CountingRandom);
    }
    ~CountingRandomScope() { SetRngSourceForTest(nullptr); }
    CountingRandomScope(const CountingRandomScope&) = delete;
    CountingRandomScope& operator=(const CountingRandomScope&) = delete;
};

// Runs handler(session, argc, argv) over the words; the screen text.
template <typename F>
std::string Screen(F&& handler, std::vector<const char*> words) {
    RecordingWritable out;
    handler(&out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

}  // namespace Morvane::Testing

/*
 * Holds the helpers the compressor template calls: a counter shared by the whole process, an LZ4
 * wrapper that passes lengths on as int, and a printf-style writer that returns early when
 * debugging is off.
 */
#include "pwe/rohc/compressor.h"

#include <lz4.h>

namespace rohc::compressor_detail {

uint64_t& packet_clock() {
    static uint64_t clock = 0;
    return clock;
}

int lz4_compress(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity) {
    return LZ4_compress_default(reinterpret_cast<const char*>(source),
                                reinterpret_cast<char*>(destination), static_cast<int>(length),
                                static_cast<int>(capacity));
}

void debug(const char* fmt, ...) {
    if (!debug_enabled()) return;
    va_list args;
    va_start(args, fmt);
    global_stream().vprintf(fmt, args);
    va_end(args);
}

}  // namespace rohc::compressor_detail

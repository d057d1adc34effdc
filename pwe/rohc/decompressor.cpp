/*
 * Wraps LZ4's bounds-checked block decoder and holds the static buffers that inflated payloads
 * pass through before they are copied into the packet.
 */
#include "pwe/rohc/decompressor.h"

#include <lz4.h>

namespace rohc::decompressor_detail {

uint8_t* payload_buffer(int which) {
    // Shared by every caller in the process: the next payload inflated with the same index
    // overwrites it.
    static uint8_t buffers[2][kPayloadBufferSize];
    return buffers[which != 0 ? 1 : 0];
}

int lz4_decompress(const uint8_t* source, uint8_t* destination, uint32_t source_length,
                   uint32_t capacity) {
    return LZ4_decompress_safe(reinterpret_cast<const char*>(source),
                               reinterpret_cast<char*>(destination),
                               static_cast<int>(source_length), static_cast<int>(capacity));
}

}  // namespace rohc::decompressor_detail

/*
 * Folds a text into 32 bits, reading its characters as unsigned in order.
 */
#include "foundation/core/string_hash.h"

uint32_t StringHash(const char* text) {
    uint32_t h = 0;
    if (!text) return 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        h = (h << 4) ^ (h >> 28) ^ *c;
    }
    return h;
}

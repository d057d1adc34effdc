// A quick text hash for hash tables keyed by names.
#pragma once

#include <cstdint>

// From 0, for each character c: h = (h << 4) ^ (h >> 28) ^ c. A null or empty
// text gives 0.
uint32_t StringHash(const char* text);

// Arbitrary bytes into every message decoder of the catalogue.
#include <cstddef>
#include <cstdint>

#include "messages/catalog/message_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    DecodeCatalogInput(data, static_cast<uint32_t>(size), nullptr);
    return 0;
}

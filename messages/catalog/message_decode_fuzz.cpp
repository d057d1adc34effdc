// Arbitrary bytes into every message decoder of the catalogue.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/core/trace.h"
#include "messages/catalog/message_catalog.h"

namespace {

// Decoders log their failures; the texts are still formatted (they may carry
// decoded values) but not written, so the run is not bound by the terminal.
int Discard(const char* fmt, va_list args) { return vsnprintf(nullptr, 0, fmt, args); }
int DiscardLevelled(int, const char* fmt, va_list args) { return vsnprintf(nullptr, 0, fmt, args); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetTraceHooks(&Discard, &DiscardLevelled);
    SetAuxHooks(&Discard, &DiscardLevelled);
    SetEventHooks(&Discard, &DiscardLevelled);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    DecodeCatalogInput(data, static_cast<uint32_t>(size), nullptr);
    return 0;
}

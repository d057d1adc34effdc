// The register-field and console-argument conversions on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/core/number_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy adds the terminating null that the raw input lacks; a zero byte inside the input
    // ends the text early.
    std::string text(reinterpret_cast<const char*>(data), size);
    int32_t value = 0;
    ParseLongValue(text.c_str(), value);
    ParseIntValue(text.c_str(), value);
    double real = 0;
    ParseDoubleValue(text.c_str(), real);
    uint32_t field = 0;
    ScanUnsigned32(text.c_str(), 10, &field);
    ScanUnsigned32(text.c_str(), 16, &field);
    // The mask keeps the width in 0 to 63, so widths above 32 are tried too.
    SignExtendField(field, static_cast<uint32_t>(value) & 63);
    return 0;
}

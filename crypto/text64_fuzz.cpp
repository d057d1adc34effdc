// Arbitrary text as Text64 and as a key text: decoding never reads or writes
// out of bounds, and what decodes encodes back to a text that decodes to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/text64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint32_t length = static_cast<uint32_t>(size);
    const uint32_t bytes = Text64DecodedLength(length);
    std::vector<uint8_t> out(bytes + 1);
    if (Text64Decode(out.data(), text.data(), bytes, length)) {
        std::vector<char> encoded(Text64EncodedLength(bytes) + 1);
        if (!Text64Encode(encoded.data(), out.data(), static_cast<uint32_t>(encoded.size()),
                          bytes)) {
            abort();
        }
        std::vector<uint8_t> back(bytes + 1);
        if (!Text64Decode(back.data(), encoded.data(), bytes, Text64EncodedLength(bytes)) ||
            std::memcmp(back.data(), out.data(), bytes) != 0) {
            abort();
        }
    }
    if (bytes > 0 && Text64Decode(out.data(), text.data(), bytes - 1, length)) abort();
    EncryptionKey key;
    if (ParseKeyText(text.data(), length, &key)) {
        Morvane::string again;
        EncryptionKey back;
        if (!FormatKeyText(key, &again) ||
            !ParseKeyText(again.c_str(), static_cast<uint32_t>(std::strlen(again.c_str())),
                          &back) ||
            !back.Equals(key)) {
            abort();
        }
    }
    return 0;
}

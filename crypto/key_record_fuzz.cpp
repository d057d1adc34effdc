// Arbitrary text as key and signature blocks, and arbitrary bytes as RSA
// numbers: parsing stops at the buffer's end, what parses formats and parses
// again to the same text, and the import never crashes or leaks.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/key_record.h"
#include "crypto/rsa_numbers.h"

namespace {

template <typename Record>
void CheckAgain(Record& record) {
    Morvane::string text;
    if (!record.Format(&text)) return;  // a field with a line break
    const std::string once = text.c_str();
    Record again;
    const char* cursor = once.data();
    if (!again.ParseText(&cursor, once.data() + once.size())) abort();
    Morvane::string twice;
    if (!again.Format(&twice) || once != twice.c_str()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // An exact-size copy, so a read past the end is caught.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(text, data, size);
    const char* cursor = text;
    Morvane::KeyRecord key;
    if (key.ParseText(&cursor, text + size)) {
        if (cursor > text + size) abort();
        CheckAgain(key);
        EVP_PKEY* pkey = key.ToRsaKey();
        EVP_PKEY_free(pkey);
    }
    cursor = text;
    Morvane::SignatureRecord signature;
    while (signature.ParseText(&cursor, text + size)) CheckAgain(signature);
    std::free(text);
    for (bool private_key : {false, true}) {
        EVP_PKEY* pkey = ImportRsaKey(data, static_cast<uint32_t>(size), private_key);
        EVP_PKEY_free(pkey);
    }
    return 0;
}

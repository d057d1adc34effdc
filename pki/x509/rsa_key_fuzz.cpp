// Arbitrary text as a PEM RSA private key, read without a pass phrase: an
// encrypted text never prompts, and a key that loads formats to a PKCS #1
// text that loads to the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pki/x509/rsa_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Morvane::RSAkey key;
    if (!key.Load(text.c_str())) {
        if (key.GetKey() != nullptr) abort();
        return 0;
    }
    if (!key.HasPrivateKey()) abort();
    Morvane::string plain;
    if (!key.Format(plain)) return 0;
    Morvane::RSAkey again;
    if (!again.Load(plain) || !(again == key)) abort();
    Morvane::RSAkey copy(key);
    if (!(copy == key)) abort();
    return 0;
}

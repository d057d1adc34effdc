// Arbitrary bytes as a message stream holding a DER certificate: decoding
// never reads past the stream, and what decodes encodes back to exactly the
// bytes it consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pki/x509/certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    CXDR in(CXDR::kDecode, static_cast<const void*>(data), static_cast<uint32_t>(size));
    Morvane::Certificate cert;
    if (!cert.XdrProc(&in)) {
        if (cert.GetX509() != nullptr) abort();
        return 0;
    }
    const uint32_t used = in.GetPosition();
    if (used == 0 || used > size) abort();

    void* memory = nullptr;
    CXDR out(CXDR::kEncode, &memory, 64);
    const bool encoded = cert.XdrProc(&out);
    memory = out.GetMemory();
    // A lax input that the library would write otherwise is refused when read,
    // so what decoded is written back byte for byte and decodes again.
    if (!encoded || out.GetPosition() != used || std::memcmp(memory, data, used) != 0) abort();
    CXDR again(CXDR::kDecode, static_cast<const void*>(memory), out.GetPosition());
    Morvane::Certificate decoded;
    if (!decoded.XdrProc(&again) || again.GetPosition() != used || !(decoded == cert)) abort();
    free(memory);
    Morvane::string text;
    uint32_t did = 0;
    unsigned int hash = 0;
    cert.GetSubjectName(text);
    cert.GetDid(did);
    cert.GetCertificateHash(hash);
    cert.CheckValidity(text, 1700000000, 300, false);
    return 0;
}

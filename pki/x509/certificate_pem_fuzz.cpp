// Arbitrary text as a PEM certificate: what loads formats to a PEM text that
// loads to the same certificate and decodes again from its own DER, and every
// question asked of it fails or answers without crashing.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pki/x509/certificate.h"

namespace {

// Return values are ignored because a refusal is a legitimate answer for arbitrary certificates.
void AskEverything(const Morvane::Certificate& cert) {
    Morvane::string text;
    int32_t serial = 0;
    uint32_t did = 0;
    unsigned int hash = 0;
    int bits = 0;
    cert.FormatHumanReadable(text);
    cert.GetSubjectName(text);
    cert.GetIssuerName(text);
    cert.GetSubjectCommonName(text);
    cert.GetIssuerCommonName(text);
    cert.GetValidityText(text, false);
    cert.GetValidityText(text, true);
    cert.CheckValidity(text, 1700000000, 300, false);
    cert.CheckValidity(text, 1700000000, 0, true);
    cert.GetSerialNumber(serial);
    cert.GetDid(did);
    cert.GetCertificateHash(hash);
    cert.GetEcKeyBits(bits);
    cert.HasEcKey();
    cert.IsSelfSigned();
    // Null unless the certificate holds an RSA key; both calls below accept that.
    EVP_PKEY* key = cert.GetRsaPublicKey();
    cert.MatchesRsaKey(key);
    EVP_PKEY_free(key);
    EVP_PKEY_free(cert.GetEcPublicKey());
    EVP_PKEY_free(cert.GetPublicKey());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input has no terminating NUL, so it is copied into a string that supplies one. Load sees
    // only what precedes the first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Morvane::Certificate cert;
    if (!cert.Load(text.c_str())) {
        // A failed load must leave the object empty.
        if (cert.GetX509() != nullptr) abort();
        return 0;
    }
    AskEverything(cert);
    Morvane::string pem;
    if (!cert.Format(pem)) return 0;
    Morvane::Certificate again;
    if (!again.Load(pem) || !(again == cert)) abort();

    void* memory = nullptr;
    CXDR out(CXDR::kEncode, &memory, 64);
    const bool encoded = cert.XdrProc(&out);
    // Fetched after encoding, so that decoding and the final free both use the block the stream
    // ended up with.
    memory = out.GetMemory();
    if (encoded) {
        CXDR in(CXDR::kDecode, static_cast<const void*>(memory), out.GetPosition());
        Morvane::Certificate decoded;
        // Equal positions show that decoding consumed everything that was written, with no bytes
        // left over.
        if (!decoded.XdrProc(&in) || in.GetPosition() != out.GetPosition() || !(decoded == cert)) {
            abort();
        }
    }
    free(memory);
    return 0;
}

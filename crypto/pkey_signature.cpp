#include "crypto/pkey_signature.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crypto/rsa_numbers.h"

namespace Morvane {

namespace {

bool Sign(SignatureRecord* record, const uint8_t* digest, size_t digest_length, const char* type,
          AsymIf* asym) {
    if (!record) return false;
    if (!asym || asym->GetKeyState() != AsymIf::kKeyPair) {
        record->m_error = "Pkey i/f must have private key to sign with";
        return false;
    }
    record->m_type = asym->GetAlgorithmId() == kAlgorithmRsa ? type : "unknown";
    if (!record->m_signature.Resize(static_cast<uint32_t>(asym->KeySize()))) {
        record->m_error = "OOM";
        return false;
    }
    const int32_t n = asym->PrivateEncrypt(static_cast<int32_t>(digest_length), digest,
                                           record->m_signature.GetData());
    if (n < 0) {
        record->m_error = asym->GetError();
        return false;
    }
    return true;
}

bool Verify(SignatureRecord* record, const uint8_t* digest, size_t digest_length, AsymIf* asym) {
    if (!record) return false;
    const int32_t state = asym ? asym->GetKeyState() : AsymIf::kNoKey;
    if (state != AsymIf::kPublicKey && state != AsymIf::kKeyPair) {
        record->m_error = "Pkey i/f must have public key to sign with";
        return false;
    }
    const int32_t size = asym->KeySize();
    EncryptionKey recovered;
    if (size <= 0 || !recovered.Resize(static_cast<uint32_t>(size))) {
        record->m_error = "OOM";
        return false;
    }
    const int32_t n = asym->PublicDecrypt(static_cast<int32_t>(record->m_signature.GetLength()),
                                          record->m_signature.GetData(), recovered.GetData());
    if (n < 0) {
        record->m_error = asym->GetError();
        return false;
    }
    if (static_cast<size_t>(n) != digest_length) {
        record->m_error = "Decrypt output is incorrect size";
        return false;
    }
    if (std::memcmp(recovered.GetData(), digest, digest_length) != 0) {
        record->m_error = "Signed hash is incorrect";
        return false;
    }
    return true;
}

bool Sha1(const void* data, size_t length, uint8_t* out) {
    unsigned int size = 0;
    return EVP_Digest(data, length, out, &size, EVP_sha1(), nullptr) == 1 && size == kSha1Length;
}

}  // namespace

bool ApplyCertificatetoAsymIf(AsymIf* asym, const X509* certificate, string* error) {
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    EncryptionKey bytes;
    if (!key || !ExportRsaPublic(key, &bytes)) {
        if (error)
            *error = key ? "failed to serialize rsa key, out of memory"
                         : "failed to get pubkey from cert";
        return false;
    }
    if (!asym || !asym->SetPublicKey(&bytes)) {
        if (error && asym) *error = asym->GetError();
        return false;
    }
    return true;
}

bool PkeySignSha256(SignatureRecord* record, const void* data, size_t length, AsymIf* asym) {
    const ByteRange range{data, length};
    uint8_t digest[kSha256Length];
    if (!Sha256OfBuffers(&range, 1, digest)) return false;
    return Sign(record, digest, sizeof digest, kSigTypeRsaSha256, asym);
}

bool PkeyVerifySha256(SignatureRecord* record, const void* data, size_t length, AsymIf* asym) {
    const ByteRange range{data, length};
    uint8_t digest[kSha256Length];
    if (!Sha256OfBuffers(&range, 1, digest)) return false;
    return Verify(record, digest, sizeof digest, asym);
}

bool PkeySignSha512V(SignatureRecord* record, const ByteRange* ranges, size_t count, AsymIf* asym) {
    uint8_t digest[kSha512Length];
    if (!Sha512OfRanges(ranges, count, digest)) return false;
    return Sign(record, digest, sizeof digest, kSigTypeRsaSha512, asym);
}

bool PkeyVerifySha512V(SignatureRecord* record, const ByteRange* ranges, size_t count,
                       AsymIf* asym) {
    uint8_t digest[kSha512Length];
    if (!Sha512OfRanges(ranges, count, digest)) return false;
    return Verify(record, digest, sizeof digest, asym);
}

bool PkeyVerifySha512(SignatureRecord* record, const void* data, size_t length, AsymIf* asym) {
    const ByteRange range{data, length};
    return PkeyVerifySha512V(record, &range, 1, asym);
}

bool PkeyVerifySha1(SignatureRecord* record, const void* data, size_t length, AsymIf* asym) {
    uint8_t digest[kSha1Length];
    if (!Sha1(data, length, digest)) return false;
    return Verify(record, digest, sizeof digest, asym);
}

bool PkeyVerifySha1File(SignatureRecord* record, const char* path, AsymIf* asym) {
    if (!record) return false;
    FILE* file = path ? std::fopen(path, "rbe") : nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = file && ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
    uint8_t buffer[4096];
    while (ok) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (got > 0) ok = EVP_DigestUpdate(ctx, buffer, got) == 1;
        if (got < sizeof buffer) break;
    }
    if (!file || std::ferror(file)) {
        record->m_error = string::Format("Failed to read from stream: %s", std::strerror(errno));
        ok = false;
    }
    uint8_t digest[kSha1Length];
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &size) == 1;
    EVP_MD_CTX_free(ctx);
    if (file) std::fclose(file);
    return ok && Verify(record, digest, sizeof digest, asym);
}

}  // namespace Morvane

#include "crypto/rsa_numbers.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace {

const char* const kPublicNames[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E};
const char* const kPrivateNames[] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

bool IsRsa(const EVP_PKEY* key) { return key && EVP_PKEY_is_a(key, "RSA"); }

bool Export(const EVP_PKEY* key, const char* const* names, size_t count, EncryptionKey* bytes) {
    if (!IsRsa(key) || !bytes) return false;
    std::vector<Bn> numbers;
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        BIGNUM* bn = nullptr;
        if (EVP_PKEY_get_bn_param(key, names[i], &bn) != 1 || !bn) return false;
        numbers.emplace_back(bn);
        total += static_cast<uint64_t>(BN_bn2mpi(bn, nullptr));
    }
    if (total > UINT32_MAX || !bytes->Resize(0) || !bytes->Resize(static_cast<uint32_t>(total))) {
        return false;
    }
    uint8_t* out = bytes->GetData();
    for (const Bn& bn : numbers) out += BN_bn2mpi(bn.get(), out);
    return true;
}

}  // namespace

EVP_PKEY* GenerateRsaKey(uint32_t bits, uint32_t exponent) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    Bn e(BN_new());
    EVP_PKEY* key = nullptr;
    const bool ok =
        ctx && e && BN_set_word(e.get(), exponent) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) == 1 &&
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e.get()) == 1 && EVP_PKEY_keygen(ctx, &key) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

bool RsaHasPrivate(const EVP_PKEY* key) {
    if (!IsRsa(key)) return false;
    BIGNUM* d = nullptr;
    const bool has = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d;
    BN_clear_free(d);
    return has;
}

bool ExportRsaPublic(const EVP_PKEY* key, EncryptionKey* bytes) {
    return Export(key, kPublicNames, 2, bytes);
}

bool ExportRsaPrivate(const EVP_PKEY* key, EncryptionKey* bytes) {
    return Export(key, kPrivateNames, 8, bytes);
}

EVP_PKEY* ImportRsaKey(const uint8_t* bytes, uint32_t length, bool private_key) {
    const char* const* names = private_key ? kPrivateNames : kPublicNames;
    const size_t count = private_key ? 8 : 2;
    if (!bytes && length) return nullptr;
    std::vector<Bn> numbers;
    uint32_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        if (length - at < 4) return nullptr;
        const uint32_t size = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                              (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (size > length - at - 4) return nullptr;
        BIGNUM* bn = BN_mpi2bn(bytes + at, static_cast<int>(size + 4), nullptr);
        if (!bn) return nullptr;
        numbers.emplace_back(bn);
        if (BN_is_negative(bn) || BN_is_zero(bn)) return nullptr;
        at += 4 + size;
    }
    if (at != length) return nullptr;
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    bool ok = build != nullptr;
    for (size_t i = 0; ok && i < count; ++i) {
        ok = OSSL_PARAM_BLD_push_BN(build, names[i], numbers[i].get()) == 1;
    }
    OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(build) : nullptr;
    OSSL_PARAM_BLD_free(build);
    EVP_PKEY_CTX* ctx = params ? EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr) : nullptr;
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &key, private_key ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params) != 1) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    // The private numbers were copied into the parameters' own memory.
    for (OSSL_PARAM* p = params; p && p->key; ++p) OPENSSL_cleanse(p->data, p->data_size);
    OSSL_PARAM_free(params);
    return key;
}

bool CertificateSubjectLine(const X509* certificate, Morvane::string* text) {
    const X509_NAME* name = certificate ? X509_get_subject_name(certificate) : nullptr;
    if (!name || !text) return false;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return false;
    bool ok = X509_NAME_print_ex(bio, name, 0, XN_FLAG_ONELINE) >= 0;
    char* data = nullptr;
    // long is 32 bits on the board: widen before comparing with the 32-bit bound.
    const int64_t size = BIO_get_mem_data(bio, &data);
    ok = ok && size >= 0 && size < int64_t(UINT32_MAX) &&
         text->Assign(data, static_cast<uint32_t>(size));
    BIO_free(bio);
    return ok;
}

void ScrubRsaKey(EVP_PKEY** key) {
    if (!key) return;
    EVP_PKEY_free(*key);
    *key = nullptr;
}

void ScrubCertificate(X509** certificate) {
    if (!certificate) return;
    X509_free(*certificate);
    *certificate = nullptr;
}

void ScrubRevocationList(X509_CRL** list) {
    if (!list) return;
    X509_CRL_free(*list);
    *list = nullptr;
}

void ScrubX509Store(X509_STORE** store) {
    if (!store) return;
    X509_STORE_free(*store);
    *store = nullptr;
}

void ScrubCertStack(STACK_OF(X509) * *stack) {
    if (!stack) return;
    sk_X509_pop_free(*stack, X509_free);
    *stack = nullptr;
}

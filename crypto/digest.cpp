/*
 * Runs OpenSSL's digests over a list of ranges as if they were one joined buffer, and computes
 * HMAC-SHA-1 in one call. The three SHA functions differ only in the algorithm they pass to
 * DigestOf, and output must have room for its full digest.
 */
#include "crypto/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

bool DigestOf(const EVP_MD* md, const ByteRange* ranges, size_t count, uint8_t* output) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    // Stops at the first failure; the context is still freed below, which also accepts null.
    for (size_t i = 0; ok && i < count; ++i) {
        ok = EVP_DigestUpdate(ctx, ranges[i].data, ranges[i].length) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(ctx, output, nullptr) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace

bool Sha256OfBuffers(const ByteRange* ranges, size_t count, uint8_t* output) {
    return DigestOf(EVP_sha256(), ranges, count, output);
}

bool Sha512OfRanges(const ByteRange* ranges, size_t count, uint8_t* output) {
    return DigestOf(EVP_sha512(), ranges, count, output);
}

bool Sha1OfRanges(const ByteRange* ranges, size_t count, uint8_t* output) {
    return DigestOf(EVP_sha1(), ranges, count, output);
}

bool HmacSha1(const void* data, size_t data_length, const void* key, size_t key_length,
              uint8_t* output) {
    // Gives HMAC a valid pointer when the key or data is empty, as OpenSSL treats a null key
    // specially.
    static const uint8_t kEmpty = 0;
    unsigned int length = 0;
    return HMAC(EVP_sha1(), key_length ? key : &kEmpty, static_cast<int>(key_length),
                static_cast<const uint8_t*>(data_length ? data : &kEmpty), data_length, output,
                &length) != nullptr &&
           length == kSha1Length;
}

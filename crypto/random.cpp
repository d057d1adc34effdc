#include "crypto/random.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

namespace {

constexpr size_t kBlock = 16;
// One generate call stays well below the DRBG's largest request.
constexpr size_t kChunk = 4096;

struct GlobalRng {
    std::mutex lock;
    EVP_RAND_CTX* ctx = nullptr;
    bool failed = false;
    bool have_last = false;
    uint8_t last[kBlock] = {};
    RngFailureHandler handler = nullptr;
    RngSourceForTest source = nullptr;
};

GlobalRng& Rng() {
    static GlobalRng rng;
    return rng;
}

bool CreateLocked(GlobalRng& rng, Morvane::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    EVP_RAND_CTX_free(rng.ctx);
    rng.ctx = nullptr;
    rng.failed = false;
    rng.have_last = false;
    OPENSSL_cleanse(rng.last, sizeof rng.last);
    EVP_RAND* rand = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
    if (!rand) return fail("failed to fetch CTR-DRBG");
    EVP_RAND_CTX* ctx = EVP_RAND_CTX_new(rand, RAND_get0_primary(nullptr));
    EVP_RAND_free(rand);
    if (!ctx) return fail("failed to create the random generator");
    char cipher[] = "AES-256-CTR";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, cipher, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_RAND_instantiate(ctx, 256, 0, nullptr, 0, params) != 1) {
        EVP_RAND_CTX_free(ctx);
        return fail("failed to instantiate the random generator");
    }
    rng.ctx = ctx;
    return true;
}

bool Draw(GlobalRng& rng, uint8_t* out, size_t length) {
    if (rng.source) return rng.source(out, length);
    return EVP_RAND_generate(rng.ctx, out, length, 256, 0, nullptr, 0) == 1;
}

// False (and the handler called) at the first block equal to the one before.
bool ContinuousTest(GlobalRng& rng, const uint8_t* blocks, size_t length) {
    for (size_t at = 0; at < length; at += kBlock) {
        if (rng.have_last && CRYPTO_memcmp(rng.last, blocks + at, kBlock) == 0) {
            rng.failed = true;
            if (rng.handler) rng.handler();
            return false;
        }
        std::memcpy(rng.last, blocks + at, kBlock);
        rng.have_last = true;
    }
    return true;
}

}  // namespace

bool CreateGlobalRng(Morvane::string* error) {
    GlobalRng& rng = Rng();
    std::lock_guard<std::mutex> guard(rng.lock);
    return CreateLocked(rng, error);
}

bool RandomBytes(void* buffer, size_t length) {
    GlobalRng& rng = Rng();
    std::lock_guard<std::mutex> guard(rng.lock);
    if (rng.failed) return false;
    if (!rng.ctx && !rng.source && !CreateLocked(rng, nullptr)) return false;
    uint8_t chunk[kChunk];
    auto* out = static_cast<uint8_t*>(buffer);
    bool ok = true;
    while (ok && length > 0) {
        // Whole blocks are drawn so that each one is tested; the rest of the
        // last is thrown away.
        const size_t want = length < kChunk ? (length + kBlock - 1) / kBlock * kBlock : kChunk;
        ok = Draw(rng, chunk, want) && ContinuousTest(rng, chunk, want);
        const size_t take = length < want ? length : want;
        if (ok) std::memcpy(out, chunk, take);
        out += take;
        length -= take;
    }
    OPENSSL_cleanse(chunk, sizeof chunk);
    return ok;
}

void SetRngFailureHandler(RngFailureHandler handler) {
    GlobalRng& rng = Rng();
    std::lock_guard<std::mutex> guard(rng.lock);
    rng.handler = handler;
}

void SetRngSourceForTest(RngSourceForTest source) {
    GlobalRng& rng = Rng();
    std::lock_guard<std::mutex> guard(rng.lock);
    rng.source = source;
    rng.have_last = false;
}

// A SHA-512 signature check through RsaIf (digest, raw public decryption,
// compare) beside the library's own EVP_DigestVerify over the same key,
// data and PKCS #1 v1.5 block, RSA 2048.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

#include "crypto/pkey_signature.h"
#include "crypto/rsa_numbers.h"
#include "pki/rsa/rsa_if.h"

namespace {

struct Fixture {
    Fixture() : data(1024) {
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
        key = GenerateRsaKey(2048, 65537);
        EVP_PKEY_up_ref(key);
        rsa.AdoptKey(key);
        const ByteRange range{data.data(), data.size()};
        Morvane::PkeySignSha512V(&record, &range, 1, &rsa);
    }
    std::vector<uint8_t> data;
    EVP_PKEY* key = nullptr;
    Morvane::RsaIf rsa;
    Morvane::SignatureRecord record;
};

Fixture& Shared() {
    static Fixture* fixture = new Fixture;
    return *fixture;
}

void BM_PkeyVerifySha512V(benchmark::State& state) {
    Fixture& f = Shared();
    const ByteRange range{f.data.data(), f.data.size()};
    for (auto _ : state) {
        if (!Morvane::PkeyVerifySha512V(&f.record, &range, 1, &f.rsa))
            state.SkipWithError("verify failed");
    }
}
BENCHMARK(BM_PkeyVerifySha512V);

// The library wraps the digest in DigestInfo, so it gets a signature of its
// own over the same data.
void BM_EvpDigestVerifySha512(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<uint8_t> signature(256);
    size_t length = signature.size();
    EVP_MD_CTX* sign = EVP_MD_CTX_new();
    if (EVP_DigestSignInit(sign, nullptr, EVP_sha512(), nullptr, f.key) != 1 ||
        EVP_DigestSign(sign, signature.data(), &length, f.data.data(), f.data.size()) != 1) {
        state.SkipWithError("sign failed");
    }
    EVP_MD_CTX_free(sign);
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        if (EVP_DigestVerifyInit(ctx, nullptr, EVP_sha512(), nullptr, f.key) != 1 ||
            EVP_DigestVerify(ctx, signature.data(), length, f.data.data(), f.data.size()) != 1) {
            state.SkipWithError("verify failed");
        }
        EVP_MD_CTX_free(ctx);
    }
}
BENCHMARK(BM_EvpDigestVerifySha512);

}  // namespace

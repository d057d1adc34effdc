// The start-up run of the crypto known-answer tests in FIPS mode: the first
// failure enters the FIPS error state with its reason and stops the run.
#pragma once

#include <cstddef>

#include "crypto/kat.h"

class Writable;

namespace Morvane {

struct CryptoSelfTestVectors {
    const Sha512KatVector* sha512;
    size_t sha512_count;
    const HmacKatVector* hmac;
    size_t hmac_count;
    const CipherKatVector* triple_des;
    const CipherKatVector* aes;
    size_t aes_count;
    const DrbgKatVector* drbg;
    const RsaKatVector* rsa;
};

// The fixed vectors of kat.h.
CryptoSelfTestVectors DefaultCryptoSelfTestVectors();

// SHA-512, HMAC, 3DES, AES, PRNG, RSA, progress lines to sink (may be null).
bool RunCryptoSelfTests(Writable* sink);
// The same over other vectors, so that tests can make one fail.
bool RunCryptoSelfTestsWith(Writable* sink, const CryptoSelfTestVectors& vectors);

}  // namespace Morvane

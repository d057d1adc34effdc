// Known-answer tests of the digests, ciphers and the DRBG.
//
// Each takes its vectors as an argument (the k*KatVectors below are the
// fixed ones), a sink for its progress lines and an error text, and is true
// only when every output matches exactly. Digests compare as upper-case
// hexadecimal; messages and keys of the digest tests are Text64.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/vesko.h"
#include "foundation/core/string.h"

class Writable;

namespace Morvane {
class AsymIf;
}

struct Sha512KatVector {
    const char* message;  // Text64
    const char* digest;   // upper-case hexadecimal
};
struct HmacKatVector {
    const char* key;      // Text64
    const char* message;  // Text64
    const char* mac;      // upper-case hexadecimal
};
struct CipherKatVector {
    int mode;  // VeskoInterface::Mode; the 3DES test takes CBC only
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* ciphertext;  // all hexadecimal
};
// CAVP CTR_DRBG, no derivation function, no prediction resistance, no
// reseed: instantiate, generate twice, compare the second output.
struct DrbgKatVector {
    const char* cipher;  // "AES-128-CTR" or "AES-256-CTR"
    const char* entropy;
    const char* nonce;
    const char* personalization;
    const char* returned;  // all hexadecimal
};

// A fixed RSA key pair as a key-text block, a message and its PKCS #1 v1.5
// signature (hexadecimal). The encryption pads at random, so it is checked by
// its round trip.
struct RsaKatVector {
    const char* key_text;
    const char* message;
    const char* signature;
};

extern const Sha512KatVector kSha512KatVectors[2];
extern const HmacKatVector kHmacKatVectors[3];
extern const CipherKatVector k3DesKatVector;
extern const CipherKatVector kAesKatVectors[3];
extern const DrbgKatVector kDrbgKatVector;
extern const RsaKatVector kRsaKatVector;

bool Sha512Kat(Writable* sink, const Sha512KatVector* vectors, size_t count,
               Morvane::string* error);
bool HmacKat(Writable* sink, const HmacKatVector* vectors, size_t count, Morvane::string* error);
// On an initialised engine: writes "Running 3DES KAT..." and its reasons.
bool TripleDesKat(Vesko3DesOpenssl* engine, Writable* sink, const CipherKatVector& vector,
                  Morvane::string* error);
bool AesKat(Writable* sink, const CipherKatVector* vectors, size_t count, Morvane::string* error);
// On a match writes "OK\n" and traces the pass.
bool PrngKat(Writable* sink, const DrbgKatVector& vector, Morvane::string* error);
// Writes "Running RSA KAT..." then "OK\n", or its reason ("RSA KAT Failed: ...")
// in error and the sink. The key is loaded into asym.
bool RsaKat(Morvane::AsymIf* asym, Writable* sink, const RsaKatVector& vector,
            Morvane::string* error);

/*
 * Runs the known-answer tests in a fixed order and stops at the first failure, which puts the
 * process into the FIPS error state. Progress goes to an optional sink; the result and the error
 * state do not depend on it.
 */
#include "pki/selftest/crypto_self_tests.h"

#include "crypto/fips/fips_mode.h"
#include "crypto/vesko.h"
#include "foundation/core/trace.h"
#include "pki/rsa/rsa_if.h"

namespace Morvane {

namespace {

void Put(Writable* sink, const char* text) {
    if (sink) sink->Puts(text);
}

// Enters the error state and writes every reason collected so far.
bool Failed(Writable* sink, const char* reason) {
    // The reason is recorded first because the line printed next is the whole collected text, not
    // just this reason.
    SetFipsErrorState(reason);
    if (sink) sink->Printf("%s\n", GetFipsErrorText().c_str());
    return false;
}

}  // namespace

CryptoSelfTestVectors DefaultCryptoSelfTestVectors() {
    // Filled by position: each count must match the array named just before it.
    return {kSha512KatVectors,
            2,
            kHmacKatVectors,
            3,
            &k3DesKatVector,
            kAesKatVectors,
            3,
            &kDrbgKatVector,
            &kRsaKatVector};
}

bool RunCryptoSelfTests(Writable* sink) {
    return RunCryptoSelfTestsWith(sink, DefaultCryptoSelfTestVectors());
}

bool RunCryptoSelfTestsWith(Writable* sink, const CryptoSelfTestVectors& vectors) {
    string error;
    Put(sink, "Running SHA512 KAT...");
    if (!Sha512Kat(sink, vectors.sha512, vectors.sha512_count, &error))
        return Failed(sink, "SHA512 KAT Failed!!");
    Put(sink, "OK\n");

    Put(sink, "Running HMAC KAT...");
    if (!HmacKat(sink, vectors.hmac, vectors.hmac_count, &error))
        return Failed(sink, "HMAC KAT Failed!!");
    Put(sink, "OK\n");

    {
        Vesko3DesOpenssl engine;
        if (!engine.Init()) {
            SetFipsErrorStatef("3DES Init Failed:%s", engine.GetError().c_str());
            if (sink) sink->Printf("%s\n", GetFipsErrorText().c_str());
            return false;
        }
        // TripleDesKat writes its own progress and failure text, so nothing is printed here. A
        // null vector counts as a failure.
        if (!vectors.triple_des || !TripleDesKat(&engine, sink, *vectors.triple_des, &error)) {
            SetFipsErrorState("3DES KAT Failed");
            return false;
        }
    }

    Put(sink, "Running AES KAT...");
    if (!AesKat(sink, vectors.aes, vectors.aes_count, &error)) return Failed(sink, "Failed");
    Put(sink, "OK\n");

    // The library's DRBG is checked against a published vector like the
    // others rather than passed on trust.
    Put(sink, "Running PRNG KAT...");
    if (!vectors.drbg || !PrngKat(sink, *vectors.drbg, &error))
        return Failed(sink, "PRNG KAT Failed!!");

    RsaIf rsa;
    if (!vectors.rsa || !RsaKat(&rsa, sink, *vectors.rsa, &error)) {
        // RsaKat leaves its reason in error; the fixed text covers a missing vector, for which
        // RsaKat is not called.
        SetFipsErrorState(error.IsEmpty() ? "RSA KAT Failed: bad vector" : error.c_str());
        return false;
    }
    return true;
}

}  // namespace Morvane

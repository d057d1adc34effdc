/*
 * Runs fixed inputs through the digest, cipher, DRBG and RSA code and compares the results with
 * stored answers. Each test decodes its text vector into bytes, performs the operation and stops
 * at the first mismatch through Fail, which stores the reason and yields false. The cipher tests
 * also decrypt what they encrypted, with the IV loaded afresh in between. A null error or sink is
 * accepted, and the digest and AES tests write nothing to the sink.
 */
#include "crypto/kat.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/asym_if.h"
#include "crypto/digest.h"
#include "crypto/key_record.h"
#include "crypto/text64.h"
#include "foundation/core/trace.h"

// FIPS 180-2's first two SHA-512 examples.
const Sha512KatVector kSha512KatVectors[2] = {
    {"MK7X",
     "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
     "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
    {"43WMqFWMqFZMqFZNaFZNaRZNaRcNaRcOKRcOKdcOKdfOKdfP4dfP4pfP4piP4piPqpiPr/iPr/l",
     "204A8FC6DDA82F0A0CED7BEB8E08A41657C16EF468B228A8279BE331A703C335"
     "96FD15C13B1B07F9AA1D3BEA57789CA031AD85C7A71DD70354EC631238CA3445"},
};

// FIPS 198's HMAC-SHA-1 samples: keys of 64, 20 and 100 bytes.
const HmacKatVector kHmacKatVectors[3] = {
    {"...E61/.I4/kU70UgA1EsD2/2G2lEJ3VQM4FcP5/oS5m.V6WAY7GMb80Ye8mkh9WwkAH6nB1IqBnUtCXgwDHsz",
     "Iq3hQ4lZ60Al", "4F4CA3D5D68BA7CC0A1208C9C61E9C5DA0403C0A"},
    {"1.lAXAoBHMrC1YuCnkxDXx.EI71", "Iq3hQ4lZ60Am", "0922D3405FAA3D194F82A45830737D5CC6C75D24"},
    {"/EIJ7HJ3JKJpVNKZhQLJtTM43WMqFZNaRcOKdfP4piPr/lQbBoRLNrS5ZuSrlxTby.UM81V6K4VsW7WciAXMuDY74"
     "GYtGJZdSMaNePb7qSbu0VceCYdOObe8aeeumhfeykgP8n",
     "Iq3hQ4lZ60An", "BCF41EAB8BB2D802F3D05CAF7CB092ECF8D1A3AA"},
};

// A 24-byte key, an 8-byte IV and 16 bytes of plaintext. Having two 8-byte blocks matters: the
// second comes out right only if the first ciphertext block was chained into it.
const CipherKatVector k3DesKatVector = {
    VeskoInterface::kCbc, "0123456789abcdef23456789abcdef01456789abcdef0123", "1234567890abcdef",
    "30313233343536373839616263646566", "7579f4286492ede4dc47bb1abc3127f8"};

// SP 800-38A F.2.5, F.5.5 and F.3.17: the first block of each AES-256 example.
const CipherKatVector kAesKatVectors[3] = {
    {VeskoInterface::kCbc, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
    {VeskoInterface::kCtr, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "6bc1bee22e409f96e93d7e117393172a",
     "601ec313775789a5b7a7f504bbf3d228"},
    {VeskoInterface::kCfb, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172a",
     "dc7e84bfda79164b7ecd8486985d3860"},
};

// CAVP drbgvectors_no_reseed CTR_DRBG.txt, [AES-128 no df], PredictionResistance
// False, COUNT = 0.
const DrbgKatVector kDrbgKatVector = {
    "AES-128-CTR",
    "cee23de86a69c7ef57f6e1e12bd16e35e51624226fa19597bf93ec476a44b0f2",
    "",
    "a2ef16f226ea324f23abd59d5e3c660561c25e73638fe21c87566e86a9e04c3e",
    "2a76d71b329f449c98dc08fff1d205a2fbd9e4ade120c7611c225c984eac8531"
    "288dd3049f3dc3bb3671501ab8fbf9ad49c86cce307653bd8caf29cb0cf07764",
};

// A 1024-bit key made once for this test and used nowhere else: it protects
// nothing, so it is compiled in. The signature is PKCS #1 v1.5 over the
// message bytes as they stand.
const RsaKatVector kRsaKatVector = {
    "-----BEGIN MORVANE KEY-----\n"
    "Name: RSA KAT\n"
    "Comment: a test vector; it guards nothing\n"
    "Type: MORVANE_KEY_RSA_PRIVATE\n"
    "....UE1MN2vwhgZtmXW94w7w/NwvkGgdFSVWRUvxyi5l1xz7xWBQHOGwLUOBjm34\n"
    "m5sf0GDJD8Zdn1YWq8xybhtLF5kiafqehva.qsAW1qYQSrSNkeH4lbrI5nnXYKAB\n"
    "MeEDTz83W2bheFi5t8vSHwn6hhzvPHjyv.TzOmzK8ZAfyY9IzE....A/..2...0.\n"
    "KQ8O7GTdEFH80O6JBLvPUpncSr3R8C8FurOH55mOBhhPtO1fQNi94aQexM8P4pne\n"
    "CHmpVMN8CFAf2BbnbfpkmBnlWwd4k5SUnGX0MznU/NtrLfTKvSQvBmOisKU5tJ1s\n"
    "ym8okBtyLDFaoUeWQXhjsPj3OV.7Ds/0OZu0vS0Lg82...//.ClM6ZuCz9YA1VAz\n"
    "X5P0Tz9XJGkrZ7fqaNsGDCA8pGpHu3lDgGGy6H8WfKTVLbGrSWy9XZAZrXDLT549\n"
    "/deuCZI...//.CdXMCsvDXeRyoI4XLrx.rBubTYiX2oGDBmVEnulewIWuxAy3iu.\n"
    "HXi0IdM9EIir6SeLgzgDlAWmJuY/Pq8ne.Y.../.5rM9zH7XWSu2sGAESuuUUO0d\n"
    "QRpYBgmYrZbb8E627eW6kS27ruszZF5ueppUmM0n1mYkdDXVTpofzu3K4veqYE..\n"
    ".2/rc9gnD0RtgL6mSv8lfzMLxKUpOiqCp7IRcansnOCqrGXlmkbLBgAr4XzSRiMT\n"
    "dxhqeL1VrRpsxNJ85.7adDp7....E15u45RSigvmeRhPBqoJVE0.kQoRCgjtgICs\n"
    "frFj6h1wI0rLZgnOz5zxRZADSukvg65U64D3Tk1RB7U3MFphmcCKL1Gs\n"
    "-----END MORVANE KEY-----\n",
    "303b46515c67727d88939ea9b4bfcad5e0ebf601",
    "bc903121105c5d8ef79d1ceb59755dc5fe0712354110e9b7c74d15b5406f7e27a6a7928783080e0ed6be9b11ad20c8"
    "23fc3e9430724fda0c009ca3853604d1e8"
    "d4492c343e3420908b8b3a1f5ab1f95171e46d2e8c11bc0b62f0210581d1d9d144385ae3f09e8122f6143cdb54b0f6"
    "d468ae9ec3f708e7bba5103a34b544f8ee",
};

namespace {

// Returns false in every case, so a caller can return its result directly. The text replaces what
// error held; a passing test leaves error as it was.
bool Fail(Morvane::string* error, const std::string& text) {
    if (error) *error = text.c_str();
    return false;
}

// High nibble first: 0xA5 splits into 10 and 5 and gives "A5". The digest tests compare these
// strings exactly, so the case of the digits matters.
std::string UpperHex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

// Accepts both letter cases; null or empty text succeeds with no bytes. An odd length fails before
// the output is touched, but a bad digit leaves the bytes decoded so far, so use them only after
// true. "3f" becomes 3, then 3 * 16 + 15 = 63.
bool FromHex(const char* text, std::vector<uint8_t>* bytes) {
    const size_t length = text ? std::strlen(text) : 0;
    if (length % 2) return false;
    bytes->clear();
    for (size_t i = 0; i < length; i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes->push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// Sizes the output from the text length first, since Text64Decode writes into a buffer it is
// given. Null or empty text succeeds without calling the decoder.
bool FromText64(const char* text, std::vector<uint8_t>* bytes) {
    const uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    bytes->assign(Text64DecodedLength(length), 0);
    return length == 0 ||
           Text64Decode(bytes->data(), text, static_cast<uint32_t>(bytes->size()), length);
}

bool KeyOf(const std::vector<uint8_t>& bytes, EncryptionKey* key) {
    return key->SetBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

// The 64-byte result is compared as 128 upper-case digits. The number in the error text is the
// index in the array passed, so a vector tested alone is reported as digest 0. A count of zero
// passes.
bool Sha512Kat(Writable*, const Sha512KatVector* vectors, size_t count, Morvane::string* error) {
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> message;
        if (!FromText64(vectors[i].message, &message)) return Fail(error, "SHA512: bad vector");
        const ByteRange range = {message.data(), message.size()};
        uint8_t digest[kSha512Length];
        if (!Sha512OfRanges(&range, 1, digest)) return Fail(error, "SHA512: digest failed");
        if (UpperHex(digest, sizeof digest) != vectors[i].digest) {
            return Fail(error, "SHA512: digest " + std::to_string(i) + " does not match");
        }
    }
    return true;
}

// HmacSha1 takes the message before the key, the reverse of the field order in HmacKatVector. The
// 20-byte result is compared as 40 digits, so an expected MAC in lower case fails.
bool HmacKat(Writable*, const HmacKatVector* vectors, size_t count, Morvane::string* error) {
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> key;
        std::vector<uint8_t> message;
        if (!FromText64(vectors[i].key, &key) || !FromText64(vectors[i].message, &message)) {
            return Fail(error, "HMAC: bad vector");
        }
        uint8_t mac[kSha1Length];
        if (!HmacSha1(message.data(), message.size(), key.data(), key.size(), mac)) {
            return Fail(error, "HMAC: computation failed");
        }
        if (UpperHex(mac, sizeof mac) != vectors[i].mac) {
            return Fail(error, "HMAC: output " + std::to_string(i) + " does not match");
        }
    }
    return true;
}

// Works in place on one buffer: plaintext becomes ciphertext, then plaintext again. The opening
// text has no line end, so the one result written after it completes the line. A null engine is
// reported as a bad vector.
bool TripleDesKat(Vesko3DesOpenssl* engine, Writable* sink, const CipherKatVector& vector,
                  Morvane::string* error) {
    if (sink) sink->Printf("Running %s KAT...", "3DES");
    std::vector<uint8_t> key, iv, plain, expected;
    EncryptionKey k, v;
    if (!engine || !FromHex(vector.key, &key) || !FromHex(vector.iv, &iv) ||
        !FromHex(vector.plaintext, &plain) || !FromHex(vector.ciphertext, &expected) ||
        !KeyOf(key, &k) || !KeyOf(iv, &v)) {
        if (sink) sink->Puts("bad vector\n");
        return Fail(error, "3DES: bad vector");
    }
    std::vector<uint8_t> data = plain;
    const uint32_t length = static_cast<uint32_t>(data.size());
    if (!engine->EncryptCBC(k, &v, data.data(), length) || data != expected) {
        if (sink) sink->Puts("encryption does not match\n");
        return Fail(error, "3DES: encryption does not match");
    }
    // EncryptCBC takes v by pointer and may move it on to the next chaining value. Decrypting
    // needs the starting IV, or the first block would come out wrong.
    KeyOf(iv, &v);
    if (!engine->DecryptCBC(k, &v, data.data(), length) || data != plain) {
        if (sink) sink->Puts("decryption does not match\n");
        return Fail(error, "3DES: decryption does not match");
    }
    if (sink) sink->Puts("OK\n");
    return true;
}

// The mode of each vector picks its pair of engine calls, and both directions must match before
// the next vector is tried. The method called decides the mode here, not SetCipherMode.
bool AesKat(Writable*, const CipherKatVector* vectors, size_t count, Morvane::string* error) {
    VeskoOsslAes engine;
    for (size_t i = 0; i < count; ++i) {
        const CipherKatVector& vector = vectors[i];
        std::vector<uint8_t> key, iv, plain, expected;
        EncryptionKey k, v;
        if (!FromHex(vector.key, &key) || !FromHex(vector.iv, &iv) ||
            !FromHex(vector.plaintext, &plain) || !FromHex(vector.ciphertext, &expected) ||
            !KeyOf(key, &k) || !KeyOf(iv, &v)) {
            return Fail(error, "AES: bad vector");
        }
        std::vector<uint8_t> data = plain;
        const uint32_t length = static_cast<uint32_t>(data.size());
        bool encrypted = false;
        bool decrypted = false;
        switch (vector.mode) {
            case VeskoInterface::kCbc:
                encrypted = engine.EncryptCBC(k, &v, data.data(), length) && data == expected;
                // Each step runs only if the one before succeeded, so decrypted implies encrypted.
                // The IV is restored first because CBC encryption leaves its last ciphertext block
                // there.
                decrypted = encrypted && KeyOf(iv, &v) &&
                            engine.DecryptCBC(k, &v, data.data(), length) && data == plain;
                break;
            case VeskoInterface::kCfb:
                encrypted = engine.EncryptCFB(k, &v, data.data(), length) && data == expected;
                decrypted = encrypted && KeyOf(iv, &v) &&
                            engine.DecryptCFB(k, &v, data.data(), length) && data == plain;
                break;
            case VeskoInterface::kCtr:
                // CTR XORs the data with a keystream, so the same call undoes itself once the
                // counter is back at its start value.
                encrypted = engine.CryptCTR(k, &v, data.data(), length) && data == expected;
                decrypted = encrypted && KeyOf(iv, &v) &&
                            engine.CryptCTR(k, &v, data.data(), length) && data == plain;
                break;
            default:
                return Fail(error, "AES: no such mode in the test");
        }
        // Testing decrypted covers both directions; encrypted then tells which one to name. A CBC
        // vector that encrypts correctly but does not come back reads "AES CBC: decryption does
        // not match".
        if (!decrypted) {
            return Fail(error, std::string("AES ") +
                                   (vector.mode == VeskoInterface::kCbc   ? "CBC"
                                    : vector.mode == VeskoInterface::kCfb ? "CFB"
                                                                          : "CTR") +
                                   (encrypted ? ": decryption" : ": encryption") +
                                   " does not match");
        }
    }
    return true;
}

// Chains a CTR-DRBG to OpenSSL's TEST-RAND, which hands out the entropy and nonce it was given
// instead of random bytes, so the output is repeatable. An empty expected value is refused, since
// comparing zero bytes would pass whatever the DRBG produced. Failures go to error alone, not to
// the sink.
bool PrngKat(Writable* sink, const DrbgKatVector& vector, Morvane::string* error) {
    std::vector<uint8_t> entropy, nonce, personal, expected;
    if (!FromHex(vector.entropy, &entropy) || !FromHex(vector.nonce, &nonce) ||
        !FromHex(vector.personalization, &personal) || !FromHex(vector.returned, &expected) ||
        expected.empty() || !vector.cipher) {
        return Fail(error, "PRNG: bad vector");
    }
    EVP_RAND* test_rand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
    EVP_RAND_CTX* parent = test_rand ? EVP_RAND_CTX_new(test_rand, nullptr) : nullptr;
    // The context holds its own reference to the algorithm, so the fetched handle can go at once.
    // Freeing null is allowed, which lets a failed fetch run on to the common clean-up.
    EVP_RAND_free(test_rand);
    EVP_RAND* drbg_rand = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
    EVP_RAND_CTX* drbg = drbg_rand && parent ? EVP_RAND_CTX_new(drbg_rand, parent) : nullptr;
    EVP_RAND_free(drbg_rand);

    // The parent offers 256 bits because a DRBG refuses to be instantiated from a parent weaker
    // than itself; the child is asked for 128.
    unsigned int strength = 256;
    OSSL_PARAM test_params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, entropy.data(),
                                          entropy.size()),
        OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
        // An empty nonce is left out: the library refuses a null octet string.
        nonce.empty() ? OSSL_PARAM_construct_end()
                      : OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE, nonce.data(),
                                                          nonce.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string cipher = vector.cipher;
    // Without the derivation function the entropy must be exactly one seed long, key plus block:
    // 16 + 16 = 32 bytes for AES-128, which the 64 digits in kDrbgKatVector supply. AES-256 needs
    // 32 + 16 = 48.
    int use_df = 0;
    OSSL_PARAM drbg_params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, cipher.data(), 0),
        OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &use_df),
        OSSL_PARAM_construct_end(),
    };
    std::vector<uint8_t> output(expected.size());
    // The order matters, and && stops at the first failure: the parent must hold its entropy and
    // be running before the DRBG draws a seed from it, and the DRBG must know its cipher before it
    // is instantiated.
    bool ok = drbg && EVP_RAND_CTX_set_params(parent, test_params) == 1 &&
              EVP_RAND_instantiate(parent, strength, 0, nullptr, 0, nullptr) == 1 &&
              EVP_RAND_CTX_set_params(drbg, drbg_params) == 1 &&
              EVP_RAND_instantiate(drbg, 128, 0, personal.data(), personal.size(), nullptr) == 1;
    for (int round = 0; ok && round < 2; ++round) {
        ok = EVP_RAND_generate(drbg, output.data(), output.size(), 128, 0, nullptr, 0) == 1;
    }
    // Both contexts are freed before the result is judged, so success and failure share this
    // clean-up.
    EVP_RAND_CTX_free(drbg);
    EVP_RAND_CTX_free(parent);
    if (!ok) return Fail(error, "PRNG: the DRBG could not run");
    if (CRYPTO_memcmp(output.data(), expected.data(), output.size()) != 0) {
        return Fail(error, "PRNG: output does not match");
    }
    if (sink) sink->Puts("OK\n");
    TracePrintf("Run_Global_PRNG_KAT FIPS_selftest_drbg_all passed\n");
    return true;
}

// The signature can be compared byte for byte because PKCS #1 v1.5 signing adds no randomness. The
// key goes from text through a KeyRecord into asym, which does all the RSA work and still holds
// that key afterwards.
bool RsaKat(Morvane::AsymIf* asym, Writable* sink, const RsaKatVector& vector,
            Morvane::string* error) {
    if (sink) sink->Puts("Running RSA KAT...");
    auto fail = [&](const std::string& reason) {
        const std::string text = "RSA KAT Failed: " + reason;
        if (sink) sink->Printf("%s\n", text.c_str());
        return Fail(error, text);
    };
    std::vector<uint8_t> message, signature;
    if (!asym || !vector.key_text || !FromHex(vector.message, &message) ||
        !FromHex(vector.signature, &signature) || message.empty()) {
        return fail("bad vector");
    }
    Morvane::KeyRecord record;
    if (!record.Parse(vector.key_text)) return fail("key text does not parse");
    if (!record.ApplyToAsymIf(asym)) return fail(record.GetError().c_str());
    const int32_t size = asym->KeySize();
    // Tested for positive before the cast, as a negative size would become a huge size_t. The
    // fixed 1024-bit key gives 128 bytes, matching the 256 digits of its signature.
    if (size <= 0 || static_cast<size_t>(size) != signature.size()) return fail("key size");
    const int32_t length = static_cast<int32_t>(message.size());
    std::vector<uint8_t> out(static_cast<size_t>(size)), back(static_cast<size_t>(size));
    if (asym->PrivateEncrypt(length, message.data(), out.data()) != size || out != signature)
        return fail("signature does not match");
    // The return value must be the length without padding, 20 for the fixed message and not 128,
    // before the bytes are compared.
    if (asym->PublicDecrypt(size, signature.data(), back.data()) != length ||
        std::memcmp(back.data(), message.data(), message.size()) != 0) {
        return fail("verification does not match");
    }
    // The memcmp that must differ catches an encryption that passes the message through unchanged,
    // which a round trip alone would accept.
    if (asym->PublicEncrypt(length, message.data(), out.data()) != size ||
        std::memcmp(out.data(), message.data(), message.size()) == 0 ||
        asym->PrivateDecrypt(size, out.data(), back.data()) != length ||
        std::memcmp(back.data(), message.data(), message.size()) != 0) {
        return fail("encryption does not round trip");
    }
    if (sink) sink->Puts("OK\n");
    return true;
}

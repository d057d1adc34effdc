// The raw AES round-key schedules. The low-level AES functions are deprecated
// in OpenSSL 3, but they are the only source of the schedules themselves,
// which the TRANSEC firmware takes as they are; EVP keeps them opaque.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/aes.h>
#include <openssl/crypto.h>

#include <cstring>

#include "crypto/encryption_key.h"

static_assert(sizeof(AES_KEY::rd_key) >= SAESeKey::kScheduleLength);

namespace {

// The schedules are given out in FIPS 197 byte order, each word's bytes as
// they stand in the key. The library keeps them that way in its AES-NI form
// and as host-order words in its portable form; the first round key, the
// key itself, tells which.
void ToBytes(const AES_KEY& key, bool words, uint8_t* out) {
    if (!words) {
        std::memcpy(out, key.rd_key, SAESeKey::kScheduleLength);
        return;
    }
    for (uint32_t i = 0; i < SAESeKey::kScheduleLength / 4; ++i) {
        const uint32_t word = key.rd_key[i];
        out[4 * i] = static_cast<uint8_t>(word >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(word >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(word >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(word);
    }
}

}  // namespace

bool SAESeKey::SetData(const uint8_t* data, uint32_t length) {
    if (length != kKeyLength || !data) return false;
    AES_KEY encrypt;
    AES_KEY decrypt;
    bool ok = AES_set_encrypt_key(data, 256, &encrypt) == 0 &&
              AES_set_decrypt_key(data, 256, &decrypt) == 0 && SetBytes(data, length);
    if (ok) {
        const bool words = std::memcmp(encrypt.rd_key, data, kKeyLength) != 0;
        ToBytes(encrypt, words, m_encrypt);
        ToBytes(decrypt, words, m_decrypt);
        ok = std::memcmp(m_encrypt, data, kKeyLength) == 0;
    }
    OPENSSL_cleanse(&encrypt, sizeof encrypt);
    OPENSSL_cleanse(&decrypt, sizeof decrypt);
    return ok;
}

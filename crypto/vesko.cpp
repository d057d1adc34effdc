#include "crypto/vesko.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const kModeNames[] = {"ECB", "CBC", "CFB", "OFB", "CTR"};

// One pass of cipher over data in place; iv takes the library's updated IV.
bool Crypt(const EVP_CIPHER* cipher, bool encrypt, const EncryptionKey& key, EncryptionKey* iv,
           uint8_t* data, uint32_t length) {
    const int iv_length = EVP_CIPHER_get_iv_length(cipher);
    if (!iv || iv->GetLength() != static_cast<uint32_t>(iv_length) ||
        key.GetLength() != static_cast<uint32_t>(EVP_CIPHER_get_key_length(cipher))) {
        return false;
    }
    if (length > INT32_MAX || (length && !data)) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int out = 0;
    int tail = 0;
    bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx, cipher, nullptr, key.GetData(), iv->GetData(), encrypt ? 1 : 0) ==
            1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        (length == 0 || EVP_CipherUpdate(ctx, data, &out, data, static_cast<int>(length)) == 1) &&
        EVP_CipherFinal_ex(ctx, data + out, &tail) == 1 &&
        static_cast<uint32_t>(out + tail) == length &&
        EVP_CIPHER_CTX_get_updated_iv(ctx, iv->GetData(), iv->GetLength()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

bool VeskoInterface::SetCipherMode(const char* name) {
    for (int mode = 0; mode < 5; ++mode) {
        if (name && std::strcmp(name, kModeNames[mode]) == 0 && HasMode(mode)) {
            m_mode = mode;
            return true;
        }
    }
    char text[128];
    std::snprintf(text, sizeof text, "unsupported cipher mode %s for %s", name ? name : "(null)",
                  GetAlgorithmName());
    m_error = text;
    return false;
}

const char* VeskoInterface::GetCipherModeName() const {
    return m_mode >= 0 && m_mode < 5 ? kModeNames[m_mode] : "unknown";
}

bool VeskoOsslAes::EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    if (key.GetLength() != 32 || length % 16 != 0 ||
        !Crypt(EVP_aes_256_cbc(), true, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::EncryptCBC";
        return false;
    }
    return true;
}

bool VeskoOsslAes::DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    if (key.GetLength() != 32 || length % 16 != 0 ||
        !Crypt(EVP_aes_256_cbc(), false, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::DecryptCBC";
        return false;
    }
    return true;
}

bool VeskoOsslAes::EncryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    if (!Crypt(EVP_aes_256_cfb128(), true, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::EncryptCFB";
        return false;
    }
    return true;
}

bool VeskoOsslAes::DecryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                              uint32_t length) {
    if (!Crypt(EVP_aes_256_cfb128(), false, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::DecryptCFB";
        return false;
    }
    return true;
}

bool VeskoOsslAes::CryptCTR(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                            uint32_t length) {
    if (!Crypt(EVP_aes_256_ctr(), true, key, iv, data, length)) {
        m_error = "Invalid EncryptionKey passed to VeskoOsslAes::CryptCTR";
        return false;
    }
    return true;
}

bool Vesko3DesOpenssl::Init() {
    if (m_cipher) return true;
    m_cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
    if (!m_cipher) {
        m_error = "failed to fetch DES-EDE3-CBC";
        return false;
    }
    return true;
}

bool Vesko3DesOpenssl::EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                                  uint32_t length) {
    if (!m_cipher || length % 8 != 0 || !Crypt(m_cipher, true, key, iv, data, length)) {
        m_error = "3DES encryption failed";
        return false;
    }
    return true;
}

bool Vesko3DesOpenssl::DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data,
                                  uint32_t length) {
    if (!m_cipher || length % 8 != 0 || !Crypt(m_cipher, false, key, iv, data, length)) {
        m_error = "3DES decryption failed";
        return false;
    }
    return true;
}

Vesko3DesOpenssl::~Vesko3DesOpenssl() { EVP_CIPHER_free(m_cipher); }

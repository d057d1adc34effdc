// Link-encryption engines: what the self-tests and the FIPS report read of
// them, and the block ciphers themselves, all through EVP.
//
// The key roll, header and IV token work of the link layer come with it.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "crypto/encryption_key.h"
#include "foundation/core/string.h"

class VeskoInterface {
  public:
    enum Mode { kEcb = 0, kCbc = 1, kCfb = 2, kOfb = 3, kCtr = 4 };

    VeskoInterface() = default;
    VeskoInterface(const VeskoInterface&) = delete;
    VeskoInterface& operator=(const VeskoInterface&) = delete;
    virtual ~VeskoInterface() = default;

    virtual const char* GetAlgorithmName() const = 0;
    virtual const char* GetImplementationName() const = 0;
    // "ECB", "CBC", "CFB", "OFB" or "CTR"; false (error set) for a mode this
    // engine lacks.
    virtual bool SetCipherMode(const char* name);
    const char* GetCipherModeName() const;
    int GetCipherMode() const { return m_mode; }
    Morvane::string GetError() const { return m_error; }

  protected:
    virtual bool HasMode(int mode) const = 0;

    int m_mode = kCbc;
    Morvane::string m_error;
};

class VeskoOsslAes : public VeskoInterface {
  public:
    const char* GetAlgorithmName() const override { return "AES"; }
    const char* GetImplementationName() const override { return "AES_SW"; }

    // In place over the whole length (a multiple of 16 for CBC), no padding;
    // iv (16 bytes) is advanced as the library leaves it, so callers pass a
    // working copy. False when key is not an AES-256 key.
    bool EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool EncryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool DecryptCFB(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    // Counter mode: the same operation both ways; iv is the counter block.
    bool CryptCTR(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);

  protected:
    bool HasMode(int mode) const override { return mode == kCbc || mode == kCfb || mode == kCtr; }
};

class Vesko3DesOpenssl : public VeskoInterface {
  public:
    const char* GetAlgorithmName() const override { return "3DES"; }
    const char* GetImplementationName() const override { return "3DES_OPENSSL"; }

    // Fetches the cipher; false with the reason in the error text.
    bool Init();
    // CBC in place with a 24-byte key and an 8-byte IV that is advanced.
    bool EncryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    bool DecryptCBC(const EncryptionKey& key, EncryptionKey* iv, uint8_t* data, uint32_t length);
    ~Vesko3DesOpenssl() override;

  protected:
    bool HasMode(int mode) const override { return mode == kCbc; }

  private:
    EVP_CIPHER* m_cipher = nullptr;
};

// The interface to an asymmetric key: generate or load it, report its state,
// export it, and the four raw operations that signatures and key wrapping are
// built from. pki's RsaIf is the one implementation.
#pragma once

#include <cstdint>

#include "crypto/encryption_key.h"

namespace Morvane {

inline constexpr int32_t kAlgorithmRsa = 500;

class AsymIf {
  public:
    enum KeyState : int32_t { kNoKey = 0, kPublicKey = 1, kKeyPair = 2, kGenerating = 3 };

    AsymIf() = default;
    AsymIf(const AsymIf&) = delete;
    AsymIf& operator=(const AsymIf&) = delete;
    virtual ~AsymIf() = default;

    virtual bool GenerateKey(uint32_t bits) = 0;
    virtual bool GenerateKeyAsync(uint32_t bits) = 0;
    virtual bool CancelGenerate() = 0;
    virtual int32_t GetKeyState() = 0;
    virtual bool GetPublicKey(EncryptionKey* key) = 0;
    virtual bool SetPublicKey(const EncryptionKey* key) = 0;
    virtual bool GetPrivateKey(EncryptionKey* key) = 0;
    virtual bool SetPrivateKey(const EncryptionKey* key) = 0;
    virtual int32_t GetAlgorithmId() = 0;
    virtual int32_t KeySize() = 0;
    virtual int32_t MaxInputSize() = 0;
    virtual bool Init() = 0;
    virtual void ClearKey() = 0;
    // Encrypts a fixed pattern with the public key and decrypts it with the
    // private one, padded whatever the raw mode.
    virtual bool PairwiseCheck();
    // Each: output length, or -1 with the reason in GetError. The output
    // buffer holds KeySize bytes.
    virtual int32_t PublicEncrypt(int32_t length, const uint8_t* input, uint8_t* output) = 0;
    virtual int32_t PrivateDecrypt(int32_t length, const uint8_t* input, uint8_t* output) = 0;
    virtual int32_t PrivateEncrypt(int32_t length, const uint8_t* input, uint8_t* output) = 0;
    virtual int32_t PublicDecrypt(int32_t length, const uint8_t* input, uint8_t* output) = 0;
    virtual const char* GetError();

  protected:
    // The check pads whatever mode the key is in; an implementation without
    // a raw mode keeps these.
    virtual int32_t GetRawMode() const { return 0; }
    virtual void SetRawMode(int32_t) {}
};

}  // namespace Morvane

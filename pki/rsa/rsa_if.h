// RsaIf: the RSA key behind AsymIf, with key generation on a thread of its
// own so that the event loop keeps running during a slow generation.
#pragma once

#include <openssl/types.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "crypto/asym_if.h"
#include "foundation/core/string.h"

namespace Morvane {

class RsaIf : public AsymIf {
  public:
    enum ThreadState : int32_t { kIdle = 0, kRunning = 1, kFinished = 2 };

    RsaIf() = default;
    ~RsaIf() override;

    bool GenerateKey(uint32_t bits) override;
    bool GenerateKeyAsync(uint32_t bits) override;
    // Asks the generation to stop at its next progress call and joins it.
    bool CancelGenerate() override;
    int32_t GetKeyState() override;
    bool GetPublicKey(EncryptionKey* key) override;
    bool SetPublicKey(const EncryptionKey* key) override;
    bool GetPrivateKey(EncryptionKey* key) override;
    bool SetPrivateKey(const EncryptionKey* key) override;
    int32_t GetAlgorithmId() override { return kAlgorithmRsa; }
    int32_t KeySize() override;
    int32_t MaxInputSize() override;
    bool Init() override;
    void ClearKey() override;
    int32_t PublicEncrypt(int32_t length, const uint8_t* input, uint8_t* output) override;
    int32_t PrivateDecrypt(int32_t length, const uint8_t* input, uint8_t* output) override;
    int32_t PrivateEncrypt(int32_t length, const uint8_t* input, uint8_t* output) override;
    int32_t PublicDecrypt(int32_t length, const uint8_t* input, uint8_t* output) override;
    const char* GetError() override;

    void SetRaw(int32_t raw) { m_raw = raw; }
    // The held key, for the signature functions of crypto/; null when none.
    EVP_PKEY* GetKey() const { return m_key; }
    // Takes ownership of key (a private key is pair-checked); false leaves
    // key state 0.
    bool AdoptKey(EVP_PKEY* key);

    // Empties the error text, then appends "Rsaif Error: %s  " per queued
    // library error.
    void RecordErrors();

    // What the generation thread calls, in FIPS mode as the superuser, to
    // keep the key's pages out of swap; tests replace it (null: mlockall).
    using LockAllPages = int (*)();
    static void SetLockAllPagesForTest(LockAllPages lock);

  protected:
    int32_t GetRawMode() const override { return m_raw; }
    void SetRawMode(int32_t raw) override { m_raw = raw; }

  private:
    static void* ThreadMain(void* self);
    static int KeygenProgress(EVP_PKEY_CTX* ctx);
    EVP_PKEY* Generate(uint32_t bits, bool cancellable);
    bool Ready(bool private_op);
    void Collect();
    void SettleNewPair();
    void FreeKey();

    int32_t m_raw = 0;
    std::atomic<int32_t> m_thread_state{kIdle};
    pthread_t m_thread = 0;
    EVP_PKEY* m_key = nullptr;
    string m_error;
    uint32_t m_bits = 0;
    int32_t m_key_state = kNoKey;
    std::atomic<bool> m_cancel{false};
    // The SHA-256 of the private key bytes the held pair was set from and
    // checked with; valid only while m_set_from_bytes. Setting the same bytes
    // again keeps the pair, so a caller that applies its own key before every
    // operation pays for the import and the pairwise check once.
    bool m_set_from_bytes = false;
    uint8_t m_set_digest[32] = {};
};

}  // namespace Morvane

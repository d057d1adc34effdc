// Secure storage: a secret file sealed by a key only this device can derive.
//
// The file (ours): the magic "MRVSS001", a random 16-byte IV, the data under
// AES-256-CBC with PKCS #7 padding, then HMAC-SHA-256 over everything before
// it, checked before anything is decrypted.
//
// GenerateAesKey derives the cipher's AES and MAC keys by HKDF-SHA-256 from a
// 32-byte device secret, drawn on first use into kDeviceSecretPath (0600, its
// folder 0700), with the device id as the info: the id alone is public, so a
// checkpoint copied to another device does not open there. Zeroize erases the
// secret.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/encryption_key.h"
#include "crypto/zeroize.h"
#include "foundation/core/string.h"

inline constexpr const char kDeviceSecretPath[] = "/etc/morvane/certs_sha512/device_secret";
inline constexpr uint32_t kDeviceSecretLength = 32;

// Overwrites the device secret's file with zeros, flushes and unlinks it.
void EraseDeviceSecret();

class AESCipherOP {
  public:
    static constexpr uint32_t kKeyLength = 32;

    AESCipherOP() = default;
    AESCipherOP(const AESCipherOP&) = delete;
    AESCipherOP& operator=(const AESCipherOP&) = delete;
    ~AESCipherOP() = default;

    // Both keys of kKeyLength bytes; false for another length.
    bool SetKeys(const uint8_t* aes_key, const uint8_t* mac_key, uint32_t length);
    bool HasKeys() const { return m_aes_key.GetLength() == kKeyLength; }
    // Seals data into the file form.
    bool Seal(const uint8_t* data, uint32_t length, EncryptionKey* sealed, Morvane::string* error);
    // Checks and opens the file form; false on any damage or a wrong key.
    bool Open(const uint8_t* sealed, uint32_t length, EncryptionKey* data, Morvane::string* error);

  private:
    EncryptionKey m_aes_key;
    EncryptionKey m_mac_key;
};

// Sets cipher's keys for the device; false with an error text.
bool GenerateAesKey(AESCipherOP* cipher, Morvane::string* error, unsigned device_id);

class SecureStorage {
  public:
    // Neither is owned; the cipher outlives the storage.
    SecureStorage(AESCipherOP* cipher, const char* path);
    SecureStorage(const SecureStorage&) = delete;
    SecureStorage& operator=(const SecureStorage&) = delete;
    ~SecureStorage() = default;

    // Seals data and replaces the file whole, the old one kept as "<path>.bak".
    bool Save(const uint8_t* data, uint32_t length, Morvane::string* error);
    // *existed tells a missing file ("file does not exist") from a damaged one.
    bool Load(EncryptionKey* data, Morvane::string* error, bool* existed);
    // Writes zeros over the file, its backup and any temporary, then unlinks them.
    void Erase();
    const char* GetPath() const { return m_path.c_str(); }

  private:
    AESCipherOP* m_cipher;
    Morvane::string m_path;
    std::unique_ptr<ZeroizeEntry> m_zeroize;
};

// Morvane::RSAkey: an RSA key (a pair, or a public key alone) with the text of
// its last error. Its text form is the PKCS #1 PEM block, plain or encrypted
// with AES-256-CBC.
#pragma once

#include <openssl/types.h>

#include "foundation/core/string.h"

namespace Morvane {

// What LoadPrivate gives the PEM reader as user data when the caller gives
// neither callback nor user data, so that an encrypted key fails instead of
// prompting (ours).
inline constexpr const char kNoPassPhrase[] = "no pass phrase given";

class RSAkey {
  public:
    using PassPhraseCallback = int (*)(char*, int, int, void*);

    RSAkey() = default;
    // A private key when the source holds one, else a public key.
    RSAkey(const RSAkey& other);
    // A duplicate of key (RSA only); null or another kind gives an empty key.
    explicit RSAkey(const EVP_PKEY* key);
    RSAkey& operator=(const RSAkey&) = delete;
    ~RSAkey();

    // 2048 bits, public exponent 65537.
    bool GeneratePrivateKeypair();
    // A PEM private key, plain or encrypted.
    bool LoadPrivate(string text, PassPhraseCallback callback, void* user_data);
    bool Load(string text) { return LoadPrivate(text, nullptr, nullptr); }
    // With no callback, user_data is the pass phrase.
    bool FormatPrivateEncrypted(string& text, PassPhraseCallback callback,
                                const char* user_data) const;
    bool FormatPrivateUnencrypted(string& text) const;
    bool Format(string& text) const { return FormatPrivateUnencrypted(text); }
    bool HasPrivateKey() const;
    // Both format as the same plain PEM text, or both are empty.
    bool operator==(const RSAkey& other) const;
    void Scrub();
    void Clear();
    string GetError() const { return m_error; }

    // The held key (null when none), for crypto/'s functions.
    EVP_PKEY* GetKey() const { return m_key; }

  private:
    EVP_PKEY* m_key = nullptr;
    mutable string m_error;
};

}  // namespace Morvane

// Elliptic-curve Diffie-Hellman on P-256 for the EC form of the link key
// exchange: an own key pair, the peer's public key, and the shared x
// coordinate. Public keys travel as 33-byte compressed points.
#pragma once

#include <openssl/types.h>

#include "crypto/encryption_key.h"
#include "foundation/core/string.h"

namespace Morvane {

// The library's queued errors as printed text; the queue is emptied.
string CryptoErrorText();

class ECkey {
  public:
    ECkey() = default;
    ECkey(const ECkey&) = delete;
    ECkey& operator=(const ECkey&) = delete;
    virtual ~ECkey();

    // Each empties error first (LoadPublicFromCompressed does not) and leaves
    // its reason there.
    bool Generate(string* error);
    bool LoadPublicFromCertificate(const X509* certificate, string* error);
    // A compressed or uncompressed encoded point of P-256.
    bool LoadPublicFromCompressed(const EncryptionKey& point, string* error);
    const EncryptionKey& GetCompressedPublicKey() const { return m_compressed; }
    EVP_PKEY* GetKey() const { return m_key; }

    static constexpr int kCurveNid = 415;  // P-256 in the library's numbering

  private:
    void Drop();
    bool TakePublic(EVP_PKEY* key, string* error);

    EVP_PKEY* m_key = nullptr;
    EncryptionKey m_compressed;
};

class ECDH {
  public:
    ECDH() = default;
    ECDH(const ECDH&) = delete;
    ECDH& operator=(const ECDH&) = delete;
    virtual ~ECDH() = default;

    bool GenerateKey(string* error) { return m_own.Generate(error); }
    bool SetPeerFromCertificate(const X509* certificate, string* error) {
        return m_peer.LoadPublicFromCertificate(certificate, error);
    }
    bool SetPeerFromCompressedKey(const EncryptionKey& point, string* error) {
        return m_peer.LoadPublicFromCompressed(point, error);
    }
    // The x coordinate of own private key times the peer's point, no KDF.
    bool ComputeSharedSecret(string* error);
    const EncryptionKey& GetSharedSecret() const { return m_secret; }
    const EncryptionKey& GetCompressedPublicKey() const { return m_own.GetCompressedPublicKey(); }

  private:
    ECkey m_own;
    ECkey m_peer;
    EncryptionKey m_secret;
};

}  // namespace Morvane

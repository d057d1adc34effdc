// RSA keys and their numbers as key bytes.
//
// The bytes are the numbers one after another, each in the crypto library's
// MPI form (4-byte big-endian length, then the big-endian magnitude with the
// sign in the top bit): n, e for a public key; n, e, d, p, q, d mod (p-1),
// d mod (q-1), q^-1 mod p for a private one.
#pragma once

#include <openssl/safestack.h>
#include <openssl/types.h>
#include <openssl/x509.h>

#include <cstdint>

#include "crypto/encryption_key.h"
#include "foundation/core/string.h"

// A new RSA key of bits with the public exponent, or null; EVP_PKEY_free it.
EVP_PKEY* GenerateRsaKey(uint32_t bits, uint32_t exponent);

// True when key holds an RSA private key.
bool RsaHasPrivate(const EVP_PKEY* key);

bool ExportRsaPublic(const EVP_PKEY* key, EncryptionKey* bytes);
bool ExportRsaPrivate(const EVP_PKEY* key, EncryptionKey* bytes);
// A new key from the bytes of the given form, or null when a number is
// missing, negative, a length runs past the end or bytes are left over.
EVP_PKEY* ImportRsaKey(const uint8_t* bytes, uint32_t length, bool private_key);

// The certificate's subject in the library's one-line form (short names,
// " = ", ", ", RFC 2253 escaping); false when it cannot be printed.
bool CertificateSubjectLine(const X509* certificate, Morvane::string* text);

// Frees the library's key (it clears the private numbers itself) and empties
// the holder.
void ScrubRsaKey(EVP_PKEY** key);
void ScrubCertificate(X509** certificate);
void ScrubRevocationList(X509_CRL** list);
void ScrubX509Store(X509_STORE** store);
void ScrubCertStack(STACK_OF(X509) * *stack);

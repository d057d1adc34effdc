// Key and signature records and their text blocks.
//
// A key block:
//   -----BEGIN MORVANE KEY-----
//   Name: <name>
//   Comment: <comment>
//   Type: <type>
//   <key text, in lines of 64 characters>
//   -----END MORVANE KEY-----
// A signature block:
//   -----BEGIN MORVANE SIGNATURE-----
//   Signer: <signer>
//   Name: <name>
//   Comment: <comment>
//   Type: <type>
//   <the signature's key text, in lines of 64 characters>
//   -----END MORVANE SIGNATURE-----
// Each line ends in "\n"; a parser also takes "\r\n" and stops at the end of
// its buffer. The key text is Text64 of the bytes and their checksum word.
// Types: kKeyTypeRsaPublic (the MPIs n, e), kKeyTypeRsaPrivate (the eight
// numbers); any other type keeps its bytes raw. A field holding CR or LF is
// not written.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "crypto/encryption_key.h"
#include "foundation/core/string.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

class AsymIf;

inline constexpr const char kKeyBegin[] = "-----BEGIN MORVANE KEY-----";
inline constexpr const char kKeyEnd[] = "-----END MORVANE KEY-----";
inline constexpr const char kSignatureBegin[] = "-----BEGIN MORVANE SIGNATURE-----";
inline constexpr const char kSignatureEnd[] = "-----END MORVANE SIGNATURE-----";
inline constexpr const char kKeyTypeRsaPublic[] = "MORVANE_KEY_RSA_PUBLIC";
inline constexpr const char kKeyTypeRsaPrivate[] = "MORVANE_KEY_RSA_PRIVATE";
inline constexpr uint32_t kKeyTextLine = 64;

class KeyRecord {
  public:
    KeyRecord() = default;
    KeyRecord(const KeyRecord& other) = default;
    KeyRecord& operator=(const KeyRecord& other) = default;
    // Both format and the texts are equal.
    bool operator==(const KeyRecord& other) const;

    bool Format(string* text);
    // One block from text (NUL-terminated).
    bool Parse(const char* text);
    // One block from [*cursor, end); on success *cursor moves past it.
    bool ParseText(const char** cursor, const char* end);
    void Clear();
    void EraseKey();
    // A public-key record named after the certificate's subject.
    bool LoadFromCertificate(const X509* certificate);
    // The key's private part when it has one, else its public part.
    bool LoadFromRsaKey(const char* name, const EVP_PKEY* key);
    // A new key of the record's RSA numbers, or null (error set).
    EVP_PKEY* ToRsaKey();
    // Loads the record's public or private RSA key into the interface.
    bool ApplyToAsymIf(AsymIf* asym);
    string GetError() const { return m_error; }

    string m_name;
    string m_comment;
    string m_type;
    EncryptionKey m_key;
    string m_error;
};

class SignatureRecord : public CEncodableItem {
  public:
    SignatureRecord() = default;
    ~SignatureRecord() override = default;

    bool Format(string* text);
    // One block from [*cursor, end), and the blank lines after it.
    bool ParseText(const char** cursor, const char* end);
    // The type as a padded XDR string, then the signature bytes; decoding
    // first empties the name, signer and comment.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    string GetError() const { return m_error; }
    // The whole file, read in 1024-byte pieces, parsed as one block.
    static bool ReadFromFile(SignatureRecord* record, const char* path);

    string m_name;
    string m_signer;
    string m_comment;
    string m_type;
    EncryptionKey m_signature;
    string m_error;
};

}  // namespace Morvane

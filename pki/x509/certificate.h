// Morvane::Certificate: an X.509 certificate with the text of its last error.
//
// Holds one library certificate or none. Every operation returns false (or
// null) on failure and leaves the reason in GetError; a load first discards
// what was held. Key accessors hand out a new reference that the caller frees.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <ctime>

#include "foundation/core/string.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

inline constexpr const char kDidPrefix[] = "DID_";

class Certificate {
  public:
    Certificate() = default;
    Certificate(const Certificate& other);
    // A duplicate of certificate; null gives an empty certificate.
    explicit Certificate(const X509* certificate);
    ~Certificate();

    // The first PEM certificate of the text. Here and in XdrProc a
    // certificate that the library would not write back as it was read is
    // refused.
    bool Load(string text);
    // A duplicate of certificate; false, with no error text, for null.
    bool SetX509(const X509* certificate);
    // The source's certificate duplicated, or empty when the source is.
    bool operator=(const Certificate& other);
    bool operator==(const Certificate& other) const;
    // The source's certificate itself, without a duplicate; the source is
    // left empty and both error texts stay as they were.
    void Take(Certificate& source);
    void Clear();

    bool Format(string& text) const;
    bool FormatHumanReadable(string& text) const;
    // Exactly the DER bytes, in both directions.
    bool XdrProc(CXDR* xdr);
    // XdrProc's encoding direction, for a certificate that is only read.
    bool EncodeXdr(CXDR* xdr) const;

    EVP_PKEY* GetPublicKey() const;
    EVP_PKEY* GetRsaPublicKey() const;
    EVP_PKEY* GetEcPublicKey() const;
    bool GetEcKeyBits(int& bits) const;
    bool GetSerialNumber(int32_t& serial) const;
    bool GetSubjectName(string& name) const;
    bool GetIssuerName(string& name) const;
    bool GetSubjectCommonName(string& name) const;
    bool GetIssuerCommonName(string& name) const;
    // "[<not before>, <not after>]", or the not-after time alone.
    bool GetValidityText(string& text, bool not_after_only) const;
    // The result text says why; t 0 is now. The not-before time may lie up
    // to slack seconds ahead of t.
    bool CheckValidity(string& result, time_t t, int32_t slack, bool ignore_not_before) const;
    // The first four bytes of the SHA-512 digest of the DER, byte 0 least
    // significant.
    bool GetCertificateHash(unsigned int& hash) const;
    // The decimal number after kDidPrefix in the subject common name.
    bool GetDid(uint32_t& did) const;
    bool HasEcKey() const;
    bool IsSelfSigned() const;
    bool MatchesRsaKey(const EVP_PKEY* key) const;
    void Scrub();
    string GetError() const { return m_error; }

    // The held certificate (null when empty), for the library's functions.
    X509* GetX509() const { return m_x509; }

  private:
    bool GetDidWithPrefix(uint32_t& did, const char* prefix) const;

    X509* m_x509 = nullptr;
    // Reports of const operations land here too.
    mutable string m_error;
};

}  // namespace Morvane

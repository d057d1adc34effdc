// Morvane::CertAuthControl: a small certificate authority kept in one
// directory (its encrypted key, its certificate, the last serial used and
// its revocation list). It creates or opens an authority, issues
// certificates from requests, revokes them and signs its list.
//
// The remote is only ever a client of an authority: nothing in the program
// makes one; tests use it to play the outside authority. The directory is an
// ordinary path (no board path). Every file is replaced whole, the key file
// being 0600 from its creation. Every operation returns false with its
// reason in GetError and leaves the authority as it was.
//
// The authority certificate is made so that the library accepts what it
// issues: serial 1, basicConstraints CA:TRUE (critical), keyUsage keyCertSign
// and cRLSign (critical) and a subject key identifier; issued certificates
// carry the authority key identifier and are therefore version 3.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "foundation/core/string.h"
#include "pki/x509/cert_checker.h"
#include "pki/x509/certificate.h"
#include "pki/x509/rsa_key.h"

namespace Morvane {

inline constexpr const char kCaPrivateKeyFile[] = "ca_private_key";
inline constexpr const char kCaLocalCertFile[] = "ca_local_cert";
inline constexpr const char kCaSerialFile[] = "ca_serial";
inline constexpr const char kCaCrlFile[] = "rmt_local_crl";
inline constexpr int32_t kCaCertificateSerial = 1;

class CertSigner {
  public:
    CertSigner() = default;
    CertSigner(const CertSigner&) = delete;
    CertSigner& operator=(const CertSigner&) = delete;
    // Signs the certificate (its subject and key already set) as issued.
    virtual bool Issue(Certificate& certificate) = 0;
    virtual ~CertSigner() = default;

    // Days an issued certificate is valid; the owner sets it.
    int32_t m_validity = 0;
};

// Empty fields are left out; the common name is required.
struct CertAuthSubject {
    string m_common_name;
    string m_country;
    string m_state;
    string m_organisation;
    string m_unit;
    string m_dn_qualifier;
    string m_serial_number;
    string m_email;
};

class CertAuthControl : public CertSigner {
  public:
    CertAuthControl() = default;
    ~CertAuthControl() override;

    bool Create(const char* directory, const CertAuthSubject& subject, const char* pass_phrase);
    bool Open(const char* directory, const char* pass_phrase);
    void Close();
    void Scrub();

    bool CreateCertAuthority(const CertAuthSubject& subject);
    static X509_REQ* CreateCertRequest(const RSAkey& key, const Certificate& certificate,
                                       string* error);
    bool SignCertificateRequest(X509_REQ* request, Certificate& out);
    bool Issue(Certificate& certificate) override;

    bool RevokeCertificate(const Certificate& certificate);
    bool IsCertificateRevoked(int64_t serial);
    bool IsCertificateRevoked(const Certificate& certificate);
    bool SignRevocationList();

    bool IsOpen() const { return m_open; }
    const Certificate& GetCertificate() const { return m_certificate; }
    CertChecker& GetChecker() { return m_checker; }
    const string& GetDirectory() const { return m_directory; }
    string GetError() const { return m_error; }

  private:
    string FilePath(const char* name) const;
    // The next serial from the serial file, written back; false with the error set.
    bool NextSerial(uint32_t* serial);
    bool IsRevoked(const ASN1_INTEGER* serial);
    // Issues the certificate in place (its subject and key already set).
    bool IssueX509(X509* x509);

    RSAkey m_key;
    Certificate m_certificate;
    CertChecker m_checker;
    X509_CRL* m_crl = nullptr;
    string m_directory;
    bool m_open = false;
    string m_error;
};

}  // namespace Morvane

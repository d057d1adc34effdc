// Morvane::CertChecker: verifies a certificate against trusted certificates,
// a pool of untrusted intermediates and optional revocation lists, and adds
// the program's policy to the library's chain check: only SHA-512 with RSA
// signatures, and keys of at least 2048 bits (RSA) or 256 bits (EC).
//
// Once a revocation list was added, every certificate of a chain needs a
// current list from its issuer, until Reset.
#pragma once

#include <openssl/types.h>
#include <openssl/x509.h>

#include "foundation/core/string.h"
#include "pki/x509/certificate.h"
#include "pki/x509/revocation_list.h"

namespace Morvane {

class CertChecker {
  public:
    CertChecker();
    CertChecker(const CertChecker&) = delete;
    CertChecker& operator=(const CertChecker&) = delete;
    ~CertChecker();

    // A new empty store and pool.
    void Init();
    // Frees the store and the pool, then Init.
    void Reset();
    // Refuses a certificate already in the store.
    bool AddTrustedCert(Certificate& cert);
    bool AddUntrustedCert(Certificate& cert);
    bool AddRevocationList(RevocationList& list);
    // At time t (0: now); the store is left as it was.
    bool VerifyCert(const Certificate& cert, long int t);
    void Scrub();
    string GetError() const { return m_error; }
    // The first trusted certificate (in store order), else the first untrusted
    // one (in order), whose one-line subject name is subject, copied into out.
    // Defined with the certificate stores, whose lookup it is.
    bool FindCertificate(const char* subject, Certificate& out) const;

  private:
    void Free();

    X509_STORE* m_store = nullptr;
    // Owned duplicates.
    STACK_OF(X509) * m_untrusted = nullptr;
    string m_error;
};

}  // namespace Morvane

// CertChecker::FindCertificate: the certificate stores' lookup of a signer's
// certificate by its subject name.
#include <openssl/x509.h>

#include "foundation/core/string.h"
#include "pki/x509/cert_checker.h"
#include "pki/x509/certificate.h"

namespace Morvane {

namespace {

bool HasSubject(X509* x509, const char* subject) {
    Certificate candidate(x509);
    string name;
    return candidate.GetSubjectName(name) && StrEqual(name.c_str(), subject);
}

}  // namespace

bool CertChecker::FindCertificate(const char* subject, Certificate& out) const {
    if (subject == nullptr) return false;
    X509* found = nullptr;
    if (m_store != nullptr) {
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(m_store);
        for (int i = 0; found == nullptr && i < sk_X509_OBJECT_num(objects); ++i) {
            X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
            if (held != nullptr && HasSubject(held, subject)) found = held;
        }
    }
    for (int i = 0; found == nullptr && m_untrusted && i < sk_X509_num(m_untrusted); ++i) {
        X509* held = sk_X509_value(m_untrusted, i);
        if (HasSubject(held, subject)) found = held;
    }
    return found != nullptr && out.SetX509(found);
}

}  // namespace Morvane

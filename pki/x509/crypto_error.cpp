/*
 * Puts an error text together in order: prefix, message, the reasons queued in the library, and
 * the state of a verification context if one is given.
 */
#include "pki/x509/crypto_error.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "crypto/rsa_numbers.h"

namespace Morvane {

namespace {

constexpr uint32_t kLibraryReasonMax = 300;
constexpr uint32_t kSubjectMax = 511;

}  // namespace

void RecordCryptoError(const char* prefix, string* error, const char* message,
                       X509_STORE_CTX* context) {
    if (prefix && prefix[0] != '\0') *error = string::Format("%s: ", prefix);
    error->Append(message);
    // The extra byte holds the terminator; ERR_error_string_n cuts longer reasons to fit.
    char reason[kLibraryReasonMax + 1];
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        ERR_error_string_n(code, reason, sizeof(reason));
        error->AppendFormat(": %s", reason);
    }
    if (!context) return;
    string subject;
    X509* current = X509_STORE_CTX_get_current_cert(context);
    if (current && CertificateSubjectLine(current, &subject) && subject.Length() > kSubjectMax) {
        subject.Truncate(kSubjectMax);
    }
    // When there is no current certificate the subject stays empty, giving "[]", and the depth is
    // still reported.
    error->AppendFormat("\nsubject name: [%s], depth = %d\n", subject.c_str(),
                        X509_STORE_CTX_get_error_depth(context));
    const char* reason_text = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
    if (reason_text) error->AppendFormat("verify_cert_error: %s\n", reason_text);
}

}  // namespace Morvane

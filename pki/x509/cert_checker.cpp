/*
 * Judges a certificate in two stages: PolicyRefusal looks at its signature algorithm and key size,
 * then the library builds and checks the chain from the trusted store and the untrusted pool. Both
 * containers live from Init to Free, and the Add methods fill them before VerifyCert is called.
 * Failures are recorded under the method's signature text and read with GetError; a later success
 * does not clear that text, so it means something only after a false return.
 */
#include "pki/x509/cert_checker.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "crypto/crypto_error_scope.h"
#include "crypto/rsa_numbers.h"
#include "pki/x509/crypto_error.h"

namespace Morvane {

namespace {

constexpr const char kAddTrustedSig[] =
    "bool Morvane::CertChecker::AddTrustedCert(Morvane::Certificate&)";
constexpr const char kAddUntrustedSig[] =
    "bool Morvane::CertChecker::AddUntrustedCert(Morvane::Certificate&)";
constexpr const char kAddListSig[] =
    "bool Morvane::CertChecker::AddRevocationList(Morvane::RevocationList&)";
constexpr const char kVerifySig[] =
    "bool Morvane::CertChecker::VerifyCert(const Morvane::Certificate&, long int)";

constexpr int kWantedAlgorithm = NID_sha512WithRSAEncryption;
constexpr int kMinRsaBits = 2048;
constexpr int kMinEcBits = 256;

bool StoreHolds(X509_STORE* store, X509* cert) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        // Null for a revocation list, which shares the store with the certificates. X509_cmp
        // compares contents, not pointers, so a copy counts as held.
        X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (held && X509_cmp(held, cert) == 0) return true;
    }
    return false;
}

// Why the program's own policy refuses the certificate; empty when it passes.
// The key probes leave their reasons in the certificate's error text.
string PolicyRefusal(const Certificate& cert) {
    // This tells how the issuer signed, not what key the certificate holds: a P-256 key certified
    // by an RSA issuer with SHA-512 passes here and is then measured by its bits.
    const int algorithm = X509_get_signature_nid(cert.GetX509());
    if (algorithm != kWantedAlgorithm) {
        const char* name = OBJ_nid2sn(algorithm);
        return string::Format("Wont accept certificate algorithm: %s, must be %s",
                              name ? name : "UNDEF", OBJ_nid2sn(kWantedAlgorithm));
    }
    int bits = 0;
    int minimum = kMinRsaBits;
    // The key handed back is ours to free. When it is null the EC probe is tried, and when that
    // fails too, GetError supplies the reason.
    if (EVP_PKEY* rsa = cert.GetRsaPublicKey()) {
        bits = EVP_PKEY_get_bits(rsa);
        EVP_PKEY_free(rsa);
    } else if (cert.GetEcKeyBits(bits)) {
        minimum = kMinEcBits;
    } else {
        return string::Format("failed to get valid key type from cert: %s",
                              cert.GetError().c_str());
    }
    // A key of exactly the minimum passes, such as P-256 with 256 bits.
    if (bits < minimum) {
        return string::Format("Certificate pubkey has only %d bits, minimum is %d", bits, minimum);
    }
    return string();
}

}  // namespace

CertChecker::CertChecker() { Init(); }

CertChecker::~CertChecker() { Free(); }

// Overwrites both pointers without freeing, so what they held must be released first, as Reset
// does.
void CertChecker::Init() {
    m_store = X509_STORE_new();
    m_untrusted = sk_X509_new_null();
}

void CertChecker::Free() {
    X509_STORE_free(m_store);
    m_store = nullptr;
    sk_X509_pop_free(m_untrusted, X509_free);
    m_untrusted = nullptr;
}

void CertChecker::Reset() {
    Free();
    Init();
}

bool CertChecker::AddTrustedCert(Certificate& cert) {
    const CryptoErrorScope errors;
    X509* x509 = cert.GetX509();
    // The library takes a second copy of one certificate without complaint.
    if (!m_store || !x509 || StoreHolds(m_store, x509) || X509_STORE_add_cert(m_store, x509) != 1) {
        RecordCryptoError(kAddTrustedSig, &m_error, "failed to add cert");
        return false;
    }
    return true;
}

bool CertChecker::AddUntrustedCert(Certificate& cert) {
    const CryptoErrorScope errors;
    // The pool owns its entries and Free releases them, so it gets a duplicate and the caller
    // keeps the original.
    X509* copy = cert.GetX509() && m_untrusted ? X509_dup(cert.GetX509()) : nullptr;
    if (!copy || sk_X509_push(m_untrusted, copy) <= 0) {
        X509_free(copy);
        RecordCryptoError(kAddUntrustedSig, &m_error, "failed to add untrusted cert");
        return false;
    }
    return true;
}

bool CertChecker::AddRevocationList(RevocationList& list) {
    const CryptoErrorScope errors;
    if (!m_store || !list.GetCrl() || X509_STORE_add_crl(m_store, list.GetCrl()) != 1) {
        RecordCryptoError(kAddListSig, &m_error, "failed to add revocation list");
        return false;
    }
    // CRL_CHECK alone covers only the certificate being verified; CRL_CHECK_ALL extends it to the
    // rest of the chain.
    X509_STORE_set_flags(m_store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    return true;
}

bool CertChecker::VerifyCert(const Certificate& cert, long int t) {
    const CryptoErrorScope errors;
    X509* x509 = cert.GetX509();
    if (!m_store || !x509) {
        RecordCryptoError(kVerifySig, &m_error, "invalid objects in Verify Cert step");
        return false;
    }
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (!context) {
        RecordCryptoError(kVerifySig, &m_error, "failed to alloc context for verification");
        return false;
    }
    bool ok = false;
    string refusal;
    if (X509_STORE_CTX_init(context, m_store, x509, m_untrusted) != 1) {
        RecordCryptoError(kVerifySig, &m_error, "failed to init context for verification");
    } else if (!(refusal = PolicyRefusal(cert)).IsEmpty()) {
        RecordCryptoError(kVerifySig, &m_error, refusal.c_str());
    } else {
        // Set on the context and not on the store, so the time of one check does not carry over to
        // the next.
        if (t != 0) X509_STORE_CTX_set_time(context, 0, static_cast<time_t>(t));
        const int verdict = X509_verify_cert(context);
        if (verdict > 0) {
            ok = true;
        } else {
            // The context goes along while it still holds the failing certificate, its depth and
            // the library's error, so this must come before the context is freed.
            RecordCryptoError(kVerifySig, &m_error,
                              verdict == 0 ? "certificate could not be verified"
                                           : "error during cert verification",
                              context);
        }
    }
    X509_STORE_CTX_free(context);
    return ok;
}

// Afterwards the checker refuses work at its null checks until Init or Reset gives it a new store.
void CertChecker::Scrub() {
    ScrubX509Store(&m_store);
    ScrubCertStack(&m_untrusted);
}

}  // namespace Morvane

// A certificate authority made at test time through the crypto library, for
// the tests of certificates, their checks, the stores and certified messages.
//
// Keys (RSA 2048 and 1024, P-256, and Ed25519 as a kind the policy knows
// nothing of) are made once per test program and kept to its end (TestKey): RSA
// generation is slow under the sanitizers, and tests only need distinct keys,
// not fresh ones. Certificates and CRLs are cheap and made per call.
//
//   Morvane::Testing::TestCa ca;                 // root and intermediate
//   auto leaf = ca.IssueLeaf({.common_name = "DID_12345"});
//   Morvane::Certificate cert(leaf.get());
//   auto crl = ca.IntermediateCrl({leaf_serial});
//
// The root "Morvane Test Root CA" is self-signed (RSA 2048, key slot 0); the
// intermediate "Morvane Test Intermediate CA" (RSA 2048, slot 1) is signed by
// it; both carry basicConstraints CA and keyCertSign, cRLSign, and are signed
// with SHA-512. Leaves default to RSA 2048 (slot 2), SHA-512, serial 1000,
// valid from an hour before the base time to a year after it. Times are
// offsets in seconds from the base time (0: the host clock at construction).
// Nothing here is ever written to the tree: no private key is committed.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Testing {

enum class TestKeyKind { kRsa2048, kRsa1024, kP256, kEd25519 };
inline constexpr int kTestKeySlots = 4;

// A key of the kind, made on first use and kept for the program's life; the
// slots (0 to kTestKeySlots - 1) are distinct keys. Not to be freed.
inline EVP_PKEY* TestKey(TestKeyKind kind, int slot = 0) {
    static EVP_PKEY* keys[4][kTestKeySlots] = {};
    if (slot < 0 || slot >= kTestKeySlots) return nullptr;
    EVP_PKEY*& key = keys[static_cast<int>(kind)][slot];
    if (!key) {
        switch (kind) {
            case TestKeyKind::kRsa2048:
                key = EVP_RSA_gen(2048);
                break;
            case TestKeyKind::kRsa1024:
                key = EVP_RSA_gen(1024);
                break;
            case TestKeyKind::kP256:
                key = EVP_EC_gen("P-256");
                break;
            case TestKeyKind::kEd25519:
                key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
                break;
        }
    }
    return key;
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct X509CrlFree {
    void operator()(X509_CRL* x) const { X509_CRL_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using X509CrlPtr = std::unique_ptr<X509_CRL, X509CrlFree>;

struct CertOptions {
    // Empty: the subject has no common name.
    std::string common_name = "DID_12345";
    TestKeyKind key = TestKeyKind::kRsa2048;
    int key_slot = 2;
    // Null: SHA-512.
    const EVP_MD* digest = nullptr;
    int64_t not_before = -3600;
    int64_t not_after = 365 * 86400;
    // False leaves the not-before time empty.
    bool has_not_before = true;
    int64_t serial = 1000;
    bool ca = false;
};

struct CrlOptions {
    std::vector<int64_t> revoked = {};
    int64_t last_update = -60;
    int64_t next_update = 7 * 86400;
    // Null: SHA-512.
    const EVP_MD* digest = nullptr;
};

namespace TestCaDetail {

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline void SetTime(ASN1_TIME* field, time_t base, int64_t offset) {
    // Days and seconds apart: long is 32 bits on the board.
    X509_time_adj_ex(field, static_cast<int>(offset / 86400), static_cast<long>(offset % 86400),
                     &base);
}

}  // namespace TestCaDetail

// A certificate of the options signed by issuer's key, or self-signed when
// issuer is null.
inline X509Ptr MakeCertificate(const CertOptions& options, X509* issuer, EVP_PKEY* issuer_key,
                               time_t base) {
    EVP_PKEY* key = TestKey(options.key, options.key_slot);
    X509Ptr cert(X509_new());
    if (!cert || !key) return nullptr;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), options.serial);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("US"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Morvane Test"), -1, -1, 0);
    if (!options.common_name.empty()) {
        X509_NAME_add_entry_by_txt(
            name, "CN", MBSTRING_ASC,
            reinterpret_cast<const unsigned char*>(options.common_name.c_str()), -1, -1, 0);
    }
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    if (options.has_not_before) {
        TestCaDetail::SetTime(X509_getm_notBefore(cert.get()), base, options.not_before);
    } else {
        // An empty UTCTime: encodable, and read back as a time of no length.
        ASN1_STRING* empty = X509_getm_notBefore(cert.get());
        ASN1_STRING_set(empty, "", 0);
        empty->type = V_ASN1_UTCTIME;
    }
    TestCaDetail::SetTime(X509_getm_notAfter(cert.get()), base, options.not_after);
    X509_set_pubkey(cert.get(), key);
    X509* signer = issuer ? issuer : cert.get();
    if (options.ca) {
        TestCaDetail::AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        TestCaDetail::AddExtension(cert.get(), signer, NID_key_usage,
                                   "critical,keyCertSign,cRLSign,digitalSignature");
    } else {
        TestCaDetail::AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    }
    TestCaDetail::AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    TestCaDetail::AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    const EVP_MD* digest = options.digest ? options.digest : EVP_sha512();
    if (X509_sign(cert.get(), issuer ? issuer_key : key, digest) <= 0) return nullptr;
    return cert;
}

// A CRL of issuer, signed with its key.
inline X509CrlPtr MakeCrl(const CrlOptions& options, X509* issuer, EVP_PKEY* issuer_key,
                          time_t base) {
    X509CrlPtr crl(X509_CRL_new());
    if (!crl) return nullptr;
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer));
    ASN1_TIME* last = ASN1_TIME_new();
    ASN1_TIME* next = ASN1_TIME_new();
    TestCaDetail::SetTime(last, base, options.last_update);
    TestCaDetail::SetTime(next, base, options.next_update);
    X509_CRL_set1_lastUpdate(crl.get(), last);
    X509_CRL_set1_nextUpdate(crl.get(), next);
    for (int64_t serial : options.revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        ASN1_INTEGER* number = ASN1_INTEGER_new();
        ASN1_INTEGER_set_int64(number, serial);
        X509_REVOKED_set_serialNumber(entry, number);
        X509_REVOKED_set_revocationDate(entry, last);
        X509_CRL_add0_revoked(crl.get(), entry);
        ASN1_INTEGER_free(number);
    }
    ASN1_TIME_free(last);
    ASN1_TIME_free(next);
    X509_CRL_sort(crl.get());
    const EVP_MD* digest = options.digest ? options.digest : EVP_sha512();
    if (X509_CRL_sign(crl.get(), issuer_key, digest) <= 0) return nullptr;
    return crl;
}

class TestCa {
  public:
    explicit TestCa(time_t base = 0) : m_base(base ? base : time(nullptr)) {
        CertOptions root;
        root.common_name = "Morvane Test Root CA";
        root.key_slot = 0;
        root.serial = 1;
        root.ca = true;
        root.not_before = -86400;
        root.not_after = 20 * 365 * 86400LL;
        m_root = MakeCertificate(root, nullptr, nullptr, m_base);
        CertOptions intermediate = root;
        intermediate.common_name = "Morvane Test Intermediate CA";
        intermediate.key_slot = 1;
        intermediate.serial = 2;
        intermediate.not_after = 10 * 365 * 86400LL;
        m_intermediate = MakeCertificate(intermediate, m_root.get(), RootKey(), m_base);
    }

    time_t Base() const { return m_base; }
    X509* Root() const { return m_root.get(); }
    X509* Intermediate() const { return m_intermediate.get(); }
    EVP_PKEY* RootKey() const { return TestKey(TestKeyKind::kRsa2048, 0); }
    EVP_PKEY* IntermediateKey() const { return TestKey(TestKeyKind::kRsa2048, 1); }

    // Signed by the intermediate.
    X509Ptr IssueLeaf(const CertOptions& options) const {
        return MakeCertificate(options, Intermediate(), IntermediateKey(), m_base);
    }
    // Signed by the root.
    X509Ptr IssueByRoot(const CertOptions& options) const {
        return MakeCertificate(options, Root(), RootKey(), m_base);
    }
    X509Ptr SelfSigned(const CertOptions& options) const {
        return MakeCertificate(options, nullptr, nullptr, m_base);
    }
    X509CrlPtr RootCrl(const CrlOptions& options = {}) const {
        return MakeCrl(options, Root(), RootKey(), m_base);
    }
    X509CrlPtr IntermediateCrl(const CrlOptions& options = {}) const {
        return MakeCrl(options, Intermediate(), IntermediateKey(), m_base);
    }

  private:
    time_t m_base;
    X509Ptr m_root;
    X509Ptr m_intermediate;
};

inline std::string ToPem(const X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, size > 0 ? static_cast<size_t>(size) : 0);
    BIO_free(bio);
    return text;
}

inline std::string ToPem(const X509_CRL* crl) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, const_cast<X509_CRL*>(crl));
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, size > 0 ? static_cast<size_t>(size) : 0);
    BIO_free(bio);
    return text;
}

inline std::vector<uint8_t> ToDer(const X509* cert) {
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0) return {};
    std::vector<uint8_t> der(static_cast<size_t>(size));
    unsigned char* at = der.data();
    i2d_X509(cert, &at);
    return der;
}

}  // namespace Morvane::Testing

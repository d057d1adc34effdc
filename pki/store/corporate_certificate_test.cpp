/*
 * Parses the built-in root with OpenSSL to check its properties, then drives the replacement text
 * through set and restore. The replacement outlives a test, so the second test ends with the
 * built-in text back in force.
 */
#include "pki/store/corporate_certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace {

// Null when the text holds no readable certificate; otherwise the caller owns the result and must
// X509_free it.
X509* ParsePem(const char* pem) {
    BIO* bio = BIO_new_mem_buf(pem, -1);
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

// What the chains rely on: a self-signed CA that signs certificates and
// revocation lists, with the key size and signature the checks demand.
TEST(CorporateCertificate, TheBuiltInOneIsASha512Rsa2048CaCertificate) {
    X509* certificate = ParsePem(Morvane::kBuiltInCorporateCertificatePem);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(X509_get_signature_nid(certificate), NID_sha512WithRSAEncryption);
    // Borrowed from the certificate, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    // Checking the signature with the certificate's own key is what proves it self-signed; the
    // equal names below would not.
    EXPECT_EQ(X509_verify(certificate, key), 1);
    EXPECT_EQ(X509_check_ca(certificate), 1);
    const uint32_t usage = X509_get_key_usage(certificate);
    // A missing key usage extension reads as UINT32_MAX and fails here too.
    EXPECT_EQ(usage, uint32_t{KU_KEY_CERT_SIGN | KU_CRL_SIGN});
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)),
              0);
    X509_free(certificate);
}

TEST(CorporateCertificate, TheSeamReplacesAndRestoresTheText) {
    EXPECT_STREQ(Morvane::CorporateCertificatePem(), Morvane::kBuiltInCorporateCertificatePem);
    char text[] = "-----BEGIN CERTIFICATE-----\nother\n-----END CERTIFICATE-----\n";
    Morvane::SetCorporateCertificatePem(text);
    text[0] = 'x';  // the seam keeps its own copy
    EXPECT_EQ(strncmp(Morvane::CorporateCertificatePem(), "-----BEGIN", 10), 0);
    Morvane::SetCorporateCertificatePem("");
    EXPECT_STREQ(Morvane::CorporateCertificatePem(), Morvane::kBuiltInCorporateCertificatePem);
    // A replacement is set again so that null has something to undo.
    Morvane::SetCorporateCertificatePem(text);
    Morvane::SetCorporateCertificatePem(nullptr);
    EXPECT_STREQ(Morvane::CorporateCertificatePem(), Morvane::kBuiltInCorporateCertificatePem);
}

}  // namespace

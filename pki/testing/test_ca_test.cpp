/*
 * Checks the test certificate authority against the crypto library's own chain building. Verify
 * trusts the root, offers the intermediate as an untrusted helper and judges at the authority's
 * base time, returning X509_V_OK or the library's error code. The test varies the options of a
 * leaf or a revocation list and expects the signature type or error code that follows from them.
 */
#include "pki/testing/test_ca.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

namespace {

using Morvane::Testing::CertOptions;
using Morvane::Testing::TestCa;
using Morvane::Testing::TestKey;
using Morvane::Testing::TestKeyKind;

// The library's own verification, so that a fault of the helper does not pass
// for one of the code under test.
int Verify(const TestCa& ca, X509* leaf, X509_CRL* crl = nullptr) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca.Root());
    if (crl) {
        X509_STORE_add_crl(store, crl);
        // Without this flag the library would not consult the list just added.
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    }
    STACK_OF(X509)* pool = sk_X509_new_null();
    sk_X509_push(pool, ca.Intermediate());
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, pool);
    X509_STORE_CTX_set_time(ctx, 0, ca.Base());
    const int ok = X509_verify_cert(ctx);
    const int error = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    // Frees the stack alone: the intermediate was pushed without a new reference and still belongs
    // to ca.
    sk_X509_free(pool);
    X509_STORE_free(store);
    return error;
}

TEST(TestCa, ChainsVerifyAndTheOptionsTakeEffect) {
    TestCa ca;
    EXPECT_EQ(TestKey(TestKeyKind::kRsa2048, 0), TestKey(TestKeyKind::kRsa2048, 0));
    EXPECT_EQ(TestKey(TestKeyKind::kRsa2048, Morvane::Testing::kTestKeySlots), nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(TestKey(TestKeyKind::kRsa1024, 0)), 1024);

    auto leaf = ca.IssueLeaf({});
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(Verify(ca, leaf.get()), X509_V_OK);
    EXPECT_EQ(X509_get_signature_nid(leaf.get()), NID_sha512WithRSAEncryption);
    auto sha256 = ca.IssueLeaf({.digest = EVP_sha256()});
    EXPECT_EQ(X509_get_signature_nid(sha256.get()), NID_sha256WithRSAEncryption);
    auto ec = ca.IssueLeaf({.key = TestKeyKind::kP256, .key_slot = 0});
    EXPECT_EQ(Verify(ca, ec.get()), X509_V_OK);
    // Ends one second before the base time, which is the time Verify uses.
    EXPECT_EQ(Verify(ca, ca.IssueLeaf({.not_after = -1}).get()), X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(Verify(ca, ca.IssueLeaf({.not_before = 60}).get()), X509_V_ERR_CERT_NOT_YET_VALID);

    auto crl = ca.IntermediateCrl({.revoked = {1000}});
    ASSERT_NE(crl, nullptr);
    // Only the leaf is checked against its issuer's list here.
    EXPECT_EQ(Verify(ca, leaf.get(), crl.get()), X509_V_ERR_CERT_REVOKED);
    // The list names serial 1000, the default that the first leaf has, so 1001 passes under the
    // same list.
    auto kept = ca.IssueLeaf({.serial = 1001});
    EXPECT_EQ(Verify(ca, kept.get(), crl.get()), X509_V_OK);
    auto ahead = ca.IntermediateCrl({.last_update = 600});
    EXPECT_EQ(Verify(ca, kept.get(), ahead.get()), X509_V_ERR_CRL_NOT_YET_VALID);
}

}  // namespace

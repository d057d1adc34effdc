/*
 * Tests CertChecker on certificates issued by one shared test authority whose base time is fixed,
 * so expiry and revocation results do not depend on when the tests run. Most tests start from a
 * Chain, a checker that trusts the root and pools the intermediate, and verify leaves against it
 * at kBase. Failures are recognised by the error text, which carries the method's signature, the
 * message and, for chain failures, the certificate, its depth and the library's reason.
 */
#include "pki/x509/cert_checker.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "pki/testing/test_ca.h"

namespace {

using Morvane::CertChecker;
using Morvane::Certificate;
using Morvane::RevocationList;
using Morvane::string;
using Morvane::Testing::CertOptions;
using Morvane::Testing::CrlOptions;
using Morvane::Testing::TestCa;
using Morvane::Testing::TestKeyKind;

// Tue Nov 14 22:13:20 2023 UTC; the leaves expire a year later, long before now.
constexpr time_t kBase = 1700000000;
// Ends in the colon and space that stand between signature and message, so a case adds just its
// own message.
constexpr const char kVerifyPrefix[] =
    "bool Morvane::CertChecker::VerifyCert(const Morvane::Certificate&, long int): ";

std::string Text(const string& s) { return s.c_str(); }

const TestCa& Ca() {
    // Made on first use and deliberately not deleted, so it stays valid for every test in the
    // program.
    static TestCa* ca = new TestCa(kBase);
    return *ca;
}

// The issued X509 is released by its owning pointer at the end of this statement, so the tests
// rely on Certificate keeping its own hold on the object.
Certificate Leaf(CertOptions options = {}) { return Certificate(Ca().IssueLeaf(options).get()); }

// Root trusted, intermediate in the pool.
struct Chain {
    // The members below are built before this body runs, so the checker is ready to be filled.
    // EXPECT is used because the fatal ASSERT macros cannot stand in a constructor.
    Chain() {
        EXPECT_TRUE(checker.AddTrustedCert(root)) << Text(checker.GetError());
        EXPECT_TRUE(checker.AddUntrustedCert(intermediate)) << Text(checker.GetError());
    }
    Certificate root{Ca().Root()};
    Certificate intermediate{Ca().Intermediate()};
    CertChecker checker;
};

TEST(CertChecker, PolicyRefusalsComeBeforeTheChain) {
    struct Case {
        const char* what;
        CertOptions options;
        const char* refusal;  // null: accepted
    };
    // The RSA intermediate signs every leaf here, so only the digest can change the signature
    // algorithm. The RSA 1024 and Ed25519 leaves therefore pass that check and are refused for
    // their keys, Ed25519 with the reason left by the EC probe.
    const Case cases[] = {
        {"RSA 2048, SHA-512", {}, nullptr},
        {"P-256 under an RSA issuer", {.key = TestKeyKind::kP256, .key_slot = 0}, nullptr},
        {"SHA-256",
         {.digest = EVP_sha256()},
         "Wont accept certificate algorithm: RSA-SHA256, must be RSA-SHA512"},
        {"RSA 1024",
         {.key = TestKeyKind::kRsa1024, .key_slot = 0},
         "Certificate pubkey has only 1024 bits, minimum is 2048"},
        {"Ed25519",
         {.key = TestKeyKind::kEd25519, .key_slot = 0},
         "failed to get valid key type from cert: pubkey is not EC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Certificate leaf = Leaf(c.options);
        ASSERT_NE(leaf.GetX509(), nullptr);
        // Built anew for each case, so an error text from an earlier case cannot satisfy this one.
        Chain chain;
        const bool ok = chain.checker.VerifyCert(leaf, kBase);
        if (!c.refusal) {
            EXPECT_TRUE(ok) << Text(chain.checker.GetError());
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(Text(chain.checker.GetError()), std::string(kVerifyPrefix) + c.refusal);
        // Refused before any chain check: an empty checker says the same.
        CertChecker untrusting;
        // It trusts nothing, so had the chain been checked first the message would be that the
        // certificate could not be verified.
        EXPECT_FALSE(untrusting.VerifyCert(leaf, kBase));
        EXPECT_EQ(Text(untrusting.GetError()), std::string(kVerifyPrefix) + c.refusal);
    }
}

TEST(CertChecker, ChainFailuresNameTheCertificateAndTheLibraryReason) {
    Chain chain;
    // Valid at the base time, expired at the host clock.
    Certificate leaf = Leaf();
    EXPECT_TRUE(chain.checker.VerifyCert(leaf, kBase)) << Text(chain.checker.GetError());
    // Time 0 means the host clock. The intermediate is valid for ten years and the root for
    // twenty, the leaf for one, so it is the leaf at depth 0 that is reported.
    EXPECT_FALSE(chain.checker.VerifyCert(leaf, 0));
    std::string error = Text(chain.checker.GetError());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Together with the tail below it pins both ends of the text and leaves the middle open.
    EXPECT_EQ(error.rfind(std::string(kVerifyPrefix) + "certificate could not be verified", 0), 0u)
        << error;
    const std::string tail =
        "\nsubject name: [C = US, O = Morvane Test, CN = DID_12345], depth = 0\n"
        "verify_cert_error: certificate has expired\n";
    ASSERT_GE(error.size(), tail.size());
    EXPECT_EQ(error.substr(error.size() - tail.size()), tail);

    // Without the intermediate the chain cannot be built.
    CertChecker no_pool;
    // The same root certificate may stand in several checkers; duplicates are refused per store.
    ASSERT_TRUE(no_pool.AddTrustedCert(chain.root));
    EXPECT_FALSE(no_pool.VerifyCert(leaf, kBase));
    EXPECT_NE(Text(no_pool.GetError())
                  .find("depth = 0\nverify_cert_error: unable to get local issuer certificate\n"),
              std::string::npos)
        << Text(no_pool.GetError());

    // An intermediate that has expired at the time fails at depth 1.
    CertOptions old_ca;
    // Name and key slot match the real intermediate, so the leaf's issuer name and signature still
    // fit and the expiry is the only thing wrong.
    old_ca.common_name = "Morvane Test Intermediate CA";
    old_ca.key_slot = 1;
    old_ca.ca = true;
    // Valid from 3600 to 60 seconds before the base time, so it is over at kBase while the leaf is
    // still good.
    old_ca.not_after = -60;
    Certificate stale_intermediate(Ca().IssueByRoot(old_ca).get());
    CertChecker stale;
    ASSERT_TRUE(stale.AddTrustedCert(chain.root));
    ASSERT_TRUE(stale.AddUntrustedCert(stale_intermediate));
    EXPECT_FALSE(stale.VerifyCert(leaf, kBase));
    EXPECT_NE(Text(stale.GetError())
                  .find("\nsubject name: [C = US, O = Morvane Test, CN = Morvane Test Intermediate "
                        "CA], depth = 1\nverify_cert_error: certificate has expired\n"),
              std::string::npos)
        << Text(stale.GetError());
}

TEST(CertChecker, AddsRefuseDuplicatesAndEmptyObjects) {
    Chain chain;
    // Chain has already added this root.
    EXPECT_FALSE(chain.checker.AddTrustedCert(chain.root));
    EXPECT_EQ(
        Text(chain.checker.GetError()),
        "bool Morvane::CertChecker::AddTrustedCert(Morvane::Certificate&): failed to add cert");
    // A copy is the same certificate.
    Certificate copy(chain.root);
    EXPECT_FALSE(chain.checker.AddTrustedCert(copy));
    Certificate leaf = Leaf();
    // The refused adds have not disturbed the store: the chain still verifies.
    EXPECT_TRUE(chain.checker.VerifyCert(leaf, kBase)) << Text(chain.checker.GetError());

    // Holds no X509, so each call below stops at its null check before reaching the library.
    Certificate empty;
    EXPECT_FALSE(chain.checker.AddTrustedCert(empty));
    EXPECT_FALSE(chain.checker.AddUntrustedCert(empty));
    EXPECT_EQ(Text(chain.checker.GetError()),
              "bool Morvane::CertChecker::AddUntrustedCert(Morvane::Certificate&): failed to add "
              "untrusted cert");
    RevocationList no_list;
    EXPECT_FALSE(chain.checker.AddRevocationList(no_list));
    EXPECT_EQ(Text(chain.checker.GetError()),
              "bool Morvane::CertChecker::AddRevocationList(Morvane::RevocationList&): failed to "
              "add revocation list");
    EXPECT_FALSE(chain.checker.VerifyCert(empty, kBase));
    EXPECT_EQ(Text(chain.checker.GetError()),
              std::string(kVerifyPrefix) + "invalid objects in Verify Cert step");
    // An untrusted certificate stands in the pool twice without harm.
    EXPECT_TRUE(chain.checker.AddUntrustedCert(chain.intermediate));
    EXPECT_TRUE(chain.checker.VerifyCert(leaf, kBase));
}

TEST(CertChecker, RevocationListsCoverEveryLinkOfTheChain) {
    Certificate leaf = Leaf();
    // The leaf has the default serial 1000, which the intermediate's list revokes; this one
    // differs by serial and so stays valid.
    Certificate kept = Leaf({.serial = 1001});
    RevocationList root_list(Ca().RootCrl().get());
    RevocationList intermediate_list(Ca().IntermediateCrl({.revoked = {1000}}).get());

    // The root's list alone: the intermediate's is missing for the leaf.
    Chain root_only;
    // Adding any list turns on the check for the whole chain, so even the unrevoked certificate
    // now needs a list from the intermediate.
    ASSERT_TRUE(root_only.checker.AddRevocationList(root_list));
    EXPECT_FALSE(root_only.checker.VerifyCert(kept, kBase));
    EXPECT_NE(Text(root_only.checker.GetError())
                  .find("depth = 0\nverify_cert_error: unable to get certificate CRL\n"),
              std::string::npos)
        << Text(root_only.checker.GetError());

    // The intermediate's list alone: the root's is missing for the intermediate.
    Chain intermediate_only;
    // Now depth 0 is covered and passes, and the failure moves up to depth 1, the intermediate,
    // whose status only the root's list can give.
    ASSERT_TRUE(intermediate_only.checker.AddRevocationList(intermediate_list));
    EXPECT_FALSE(intermediate_only.checker.VerifyCert(kept, kBase));
    EXPECT_NE(Text(intermediate_only.checker.GetError())
                  .find("depth = 1\nverify_cert_error: unable to get certificate CRL\n"),
              std::string::npos)
        << Text(intermediate_only.checker.GetError());

    Chain both;
    ASSERT_TRUE(both.checker.AddRevocationList(root_list));
    ASSERT_TRUE(both.checker.AddRevocationList(intermediate_list));
    EXPECT_TRUE(both.checker.VerifyCert(kept, kBase)) << Text(both.checker.GetError());
    // Same checker and time as the success above; only the serial differs.
    EXPECT_FALSE(both.checker.VerifyCert(leaf, kBase));
    EXPECT_NE(Text(both.checker.GetError()).find("verify_cert_error: certificate revoked\n"),
              std::string::npos);

    // A list issued after the verification time is not current.
    Chain ahead;
    // Takes effect 600 seconds after the base time: too early at kBase, in force at kBase + 601,
    // where the other list and the certificates are still valid too.
    RevocationList later(Ca().IntermediateCrl({.last_update = 600}).get());
    ASSERT_TRUE(ahead.checker.AddRevocationList(root_list));
    ASSERT_TRUE(ahead.checker.AddRevocationList(later));
    EXPECT_FALSE(ahead.checker.VerifyCert(kept, kBase));
    EXPECT_NE(Text(ahead.checker.GetError()).find("verify_cert_error: CRL is not yet valid\n"),
              std::string::npos);
    EXPECT_TRUE(ahead.checker.VerifyCert(kept, kBase + 601)) << Text(ahead.checker.GetError());
}

TEST(CertChecker, ResetAndScrubLeaveNothingTrusted) {
    Chain chain;
    RevocationList root_list(Ca().RootCrl().get());
    ASSERT_TRUE(chain.checker.AddRevocationList(root_list));
    Certificate leaf = Leaf();
    chain.checker.Reset();
    // The reset dropped the root and the pool along with the list, so no chain can end in a
    // trusted certificate.
    EXPECT_FALSE(chain.checker.VerifyCert(leaf, kBase));
    EXPECT_NE(Text(chain.checker.GetError()).find("certificate could not be verified"),
              std::string::npos);
    // Trusted again, pooled again; the revocation flags went with the reset.
    ASSERT_TRUE(chain.checker.AddTrustedCert(chain.root));
    ASSERT_TRUE(chain.checker.AddUntrustedCert(chain.intermediate));
    // No list was added again, so this passes only if the new store has no revocation flags; with
    // them it would fail for want of a list.
    EXPECT_TRUE(chain.checker.VerifyCert(leaf, kBase)) << Text(chain.checker.GetError());

    chain.checker.Scrub();
    // Unlike after Reset, there is no store at all now, so the call ends at the null check and not
    // in a failed chain.
    EXPECT_FALSE(chain.checker.VerifyCert(leaf, kBase));
    EXPECT_EQ(Text(chain.checker.GetError()),
              std::string(kVerifyPrefix) + "invalid objects in Verify Cert step");
    // The caller's certificates keep their objects.
    EXPECT_NE(chain.root.GetX509(), nullptr);
    chain.checker.Reset();
    // Succeeds because the reset made a fresh store, in which the root is not yet a duplicate.
    ASSERT_TRUE(chain.checker.AddTrustedCert(chain.root));
}

}  // namespace

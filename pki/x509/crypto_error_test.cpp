/*
 * Checks how RecordCryptoError composes its text, and then that the pki operations keep the
 * library's error queue in order around it. Each operation in the table runs with an unrelated
 * error already queued: that error must not appear in the operation's text, and the queue must be
 * empty afterwards.
 */
#include "pki/x509/crypto_error.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <string>

#include "pki/rsa/ecdh.h"
#include "pki/rsa/rsa_if.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/bio_adaptors.h"
#include "pki/x509/cert_checker.h"
#include "pki/x509/certificate.h"
#include "pki/x509/rsa_key.h"

namespace {

using Morvane::RecordCryptoError;
using Morvane::string;

// Queues the library's reasons for a PEM text it cannot read.
void FailAPemRead() {
    // The armour lines are correct but "!!" is not base64, so the read fails and leaves its
    // reasons queued. The -1 makes the BIO measure the text up to its NUL.
    BIO* bio = BIO_new_mem_buf("-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n", -1);
    EXPECT_EQ(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), nullptr);
    BIO_free(bio);
}

TEST(RecordCryptoError, PrefixReplacesAndEveryQueuedReasonFollows) {
    // Errors left by an earlier test would otherwise be appended to the first text.
    ERR_clear_error();
    string error = "earlier";
    RecordCryptoError("bool F()", &error, "it failed");
    EXPECT_EQ(std::string(error.c_str()), "bool F(): it failed");

    FailAPemRead();
    // Peeking leaves the entry in the queue, where the call under test still has to find it.
    const unsigned long first = ERR_peek_error();
    ASSERT_NE(first, 0ul);
    // The same size as the buffer in RecordCryptoError, so a long reason would be cut at the same
    // place in both.
    char reason[301];
    ERR_error_string_n(first, reason, sizeof(reason));
    RecordCryptoError("bool F()", &error, "parse");
    const std::string text = error.c_str();
    EXPECT_EQ(text.rfind(std::string("bool F(): parse: ") + reason, 0), 0u) << text;
    EXPECT_EQ(ERR_peek_error(), 0ul);

    // No prefix: appended to what is there.
    error = "first";
    RecordCryptoError(nullptr, &error, ", then");
    // An empty prefix behaves like a null one: the text is appended and nothing is replaced.
    RecordCryptoError("", &error, " more");
    EXPECT_EQ(std::string(error.c_str()), "first, then more");
}

// What an unrelated earlier call leaves queued: a string adaptor refusing a
// read it does not offer. The library's reason for it, as texts show it.
std::string LeaveAStaleError() {
    string sink;
    Morvane::MorvaneStringBIO bio(&sink);
    char byte;
    EXPECT_LE(BIO_read(bio.Get(), &byte, 1), 0);
    const unsigned long code = ERR_peek_error();
    EXPECT_NE(code, 0ul);
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "";
}

TEST(CryptoErrorTexts, StaleQueuedErrorsReachNoTextAndNoOperationLeavesAny) {
    const Morvane::Testing::TestCa ca;
    // Signed with SHA-256 because the checker insists on SHA-512, which yields a refusal by policy
    // with no library error behind it.
    const Morvane::Certificate sha256(ca.IssueLeaf({.digest = EVP_sha256()}).get());
    const std::string good_pem = Morvane::Testing::ToPem(ca.Root());
    struct Case {
        const char* what;
        std::function<std::string()> run;  // the operation's text
        const char* exactly;               // null: only checked for the stale reason
    };
    // Where the text is wholly the code's own it is compared in full; where library reasons may
    // follow, only the absence of the stale one is checked. The successful load must leave no text
    // at all.
    const Case cases[] = {
        {"policy refusal",
         [&] {
             Morvane::CertChecker checker;
             EXPECT_FALSE(checker.VerifyCert(sha256, 0));
             return std::string(checker.GetError().c_str());
         },
         "bool Morvane::CertChecker::VerifyCert(const Morvane::Certificate&, long int): Wont "
         "accept certificate algorithm: RSA-SHA256, must be RSA-SHA512"},
        {"certificate load",
         [] {
             Morvane::Certificate cert;
             EXPECT_FALSE(cert.Load("not a certificate"));
             return std::string(cert.GetError().c_str());
         },
         nullptr},
        {"certificate load that succeeds",
         [&] {
             Morvane::Certificate cert;
             EXPECT_TRUE(cert.Load(good_pem.c_str()));
             return std::string(cert.GetError().c_str());
         },
         ""},
        {"key load",
         [] {
             Morvane::RSAkey key;
             EXPECT_FALSE(key.Load("not a key"));
             return std::string(key.GetError().c_str());
         },
         nullptr},
        {"RSA key bytes",
         [] {
             Morvane::RsaIf rsa;
             EncryptionKey bytes;
             // The length is given explicitly because the bytes begin with NUL and would otherwise
             // count as an empty string.
             EXPECT_TRUE(bytes.SetBytes("\x00\x00\x00\x09junk", 8));
             EXPECT_FALSE(rsa.SetPublicKey(&bytes));
             return std::string(rsa.GetError());
         },
         nullptr},
        {"EC point",
         [] {
             Morvane::ECDH side;
             string error;
             EncryptionKey point;
             // A compressed point starts with 02 or 03, so the leading 05 makes this one invalid.
             EXPECT_TRUE(point.SetBytes("\x05\x01\x02", 3));
             EXPECT_FALSE(side.SetPeerFromCompressedKey(point, &error));
             return std::string(error.c_str());
         },
         nullptr},
        {"shared secret without keys",
         [] {
             Morvane::ECDH side;
             string error;
             EXPECT_FALSE(side.ComputeSharedSecret(&error));
             return std::string(error.c_str());
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stale = LeaveAStaleError();
        // An empty reason would be found in every text and make the search below meaningless.
        ASSERT_FALSE(stale.empty());
        const std::string text = c.run();
        if (c.exactly) {
            EXPECT_EQ(text, c.exactly);
        }
        EXPECT_EQ(text.find(stale), std::string::npos) << text;
        // Covers the stale error as well as any the operation queued itself, whether it failed or
        // succeeded.
        EXPECT_EQ(ERR_peek_error(), 0ul);
        // Keeps a failure in one case from spilling into the next.
        ERR_clear_error();
    }
}

}  // namespace

/*
 * Runs TlsContext through Init, Reload, Show and its tls command against a key and a self-signed
 * certificate that TlsTestRoot makes afresh for each test. The context is given board paths, while
 * the tests write the files under the temporary root through m_root.Path. USE_TLS1 is the other
 * input; the fixture clears it before and after each test because the environment belongs to the
 * whole process.
 */
#include "mgmt/tls_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "foundation/testing/test_support.h"
#include "mgmt/tls_test_support.h"

namespace Morvane {
namespace {

using Testing::TlsTestRoot;

class TlsContextTest : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv("USE_TLS1"); }
    void TearDown() override { unsetenv("USE_TLS1"); }
    // Built before SetUp and destroyed after TearDown, so the files outlive the TlsContext in a
    // test body.
    TlsTestRoot m_root;
};

TEST_F(TlsContextTest, LoadsKeyAndCertificateBehindStoreHeaders) {
    TlsContext tls;
    std::string error;
    ASSERT_TRUE(tls.Init(TlsTestRoot::kKeyPath, TlsTestRoot::kCertPath, &error)) << error;
    EXPECT_TRUE(tls.IsReady());
    SSL* ssl = tls.NewSession();
    ASSERT_NE(ssl, nullptr);
    SSL_free(ssl);

    Testing::RecordingWritable out;
    ASSERT_EQ(TlsContext::Command(&tls, &out, 1, nullptr), 0);
    EXPECT_TRUE(out.Has("protocols: TLSv1.2 TLSv1.3\n")) << out.m_text;
    // Subject and issuer agree because the certificate is self-signed, with TlsTestRoot's default
    // common name.
    EXPECT_TRUE(out.Has("subject: /CN=modem-under-test\n")) << out.m_text;
    EXPECT_TRUE(out.Has("issuer: /CN=modem-under-test\n")) << out.m_text;
    // Just the label is checked, since the date moves with the time of the run.
    EXPECT_TRUE(out.Has("expires: ")) << out.m_text;
}

TEST_F(TlsContextTest, RefusesMissingFilesAndAKeyOfAnotherCertificate) {
    TlsContext tls;
    std::string error;
    EXPECT_FALSE(tls.Init("/etc/morvane/certs/none.txt", TlsTestRoot::kCertPath, &error));
    EXPECT_EQ(error, "cannot open key file /etc/morvane/certs/none.txt");
    // The key file is good this time, so the error must name the certificate and replace the
    // earlier text.
    EXPECT_FALSE(tls.Init(TlsTestRoot::kKeyPath, "/etc/morvane/certs/none.txt", &error));
    EXPECT_EQ(error, "cannot open certificate file /etc/morvane/certs/none.txt");
    EXPECT_FALSE(tls.IsReady());

    // A file holding only the store header has no object.
    Testing::WriteStoreFile(m_root.Path("/etc/morvane/certs/empty.txt"), "");
    EXPECT_FALSE(tls.Init("/etc/morvane/certs/empty.txt", TlsTestRoot::kCertPath, &error));
    // rfind at position 0 is a prefix test; more text may follow the path.
    EXPECT_EQ(error.rfind("no private key in /etc/morvane/certs/empty.txt", 0), 0u) << error;

    // A valid key that does not belong to the certificate: each file is well formed and the
    // pairing alone is wrong.
    EVP_PKEY* other = Testing::NewTestKey();
    Testing::WriteStoreFile(m_root.Path("/etc/morvane/certs/other_key.txt"), Testing::PemOf(other));
    EVP_PKEY_free(other);
    EXPECT_FALSE(tls.Init("/etc/morvane/certs/other_key.txt", TlsTestRoot::kCertPath, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(tls.IsReady());
}

TEST_F(TlsContextTest, FailedReloadKeepsTheRunningSettings) {
    TlsContext tls;
    std::string error;
    ASSERT_TRUE(tls.Init(TlsTestRoot::kKeyPath, TlsTestRoot::kCertPath, &error)) << error;
    EVP_PKEY* other = Testing::NewTestKey();
    // Overwrites the key file alone, so the reload meets a key that no longer matches the
    // certificate on disk.
    Testing::WriteStoreFile(m_root.Path(TlsTestRoot::kKeyPath), Testing::PemOf(other));
    EVP_PKEY_free(other);
    Testing::RecordingWritable out;
    const char* reload[] = {"tls", "reload"};
    TlsContext::Command(&tls, &out, 2, reload);
    EXPECT_EQ(out.m_text.rfind("reload failed: ", 0), 0u) << out.m_text;
    EXPECT_TRUE(tls.IsReady());

    // With the matching key back, the same context reloads without a new Init.
    Testing::WriteStoreFile(m_root.Path(TlsTestRoot::kKeyPath), Testing::PemOf(m_root.m_key));
    out.Clear();
    TlsContext::Command(&tls, &out, 2, reload);
    EXPECT_EQ(out.m_text, "reloaded\n");
    const char* bad[] = {"tls", "bogus"};
    out.Clear();
    TlsContext::Command(&tls, &out, 2, bad);
    EXPECT_EQ(out.m_text, "usage: tls [reload]\n");
}

TEST_F(TlsContextTest, UseTls1OpensTheOldProtocolsAtSecurityLevelZero) {
    TlsContext tls;
    std::string error;
    ASSERT_TRUE(tls.Init(TlsTestRoot::kKeyPath, TlsTestRoot::kCertPath, &error));
    SSL* ssl = tls.NewSession();
    EXPECT_EQ(SSL_get_min_proto_version(ssl), TLS1_2_VERSION);
    EXPECT_EQ(SSL_get_max_proto_version(ssl), TLS1_3_VERSION);
    SSL_free(ssl);

    // Set after Init, so the change has to come in through the reload.
    setenv("USE_TLS1", "1", 1);
    ASSERT_TRUE(tls.Reload(nullptr, &error)) << error;
    EXPECT_TRUE(tls.AllowsTls1());
    ssl = tls.NewSession();
    EXPECT_EQ(SSL_get_min_proto_version(ssl), TLS1_VERSION);
    EXPECT_EQ(SSL_get_security_level(ssl), 0);
    SSL_free(ssl);
    Testing::RecordingWritable out;
    tls.Show(&out);
    EXPECT_TRUE(out.Has("(USE_TLS1=1, security level 0)")) << out.m_text;

    // Only "1" switches them on.
    setenv("USE_TLS1", "yes", 1);
    ASSERT_TRUE(tls.Reload(nullptr, &error));
    EXPECT_FALSE(tls.AllowsTls1());
}

}  // namespace
}  // namespace Morvane

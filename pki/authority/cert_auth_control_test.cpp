#include "pki/authority/cert_auth_control.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <string>

#include "foundation/testing/test_support.h"
#include "pki/testing/test_ca.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;
namespace fs = std::filesystem;

class CertAuthControlTest : public ::testing::Test {
  public:
    void SetUp() override {
        char pattern[] = "/tmp/mrv_authority_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        m_dir = m_base + "/ca";
    }
    void TearDown() override { fs::remove_all(m_base); }

    // The authority "Test Authority", made once per test.
    void Make() {
        CertAuthSubject subject;
        subject.m_common_name = "Test Authority";
        subject.m_country = "US";
        subject.m_organisation = "Morvane Test";
        ASSERT_TRUE(m_ca.Create((m_dir + "//").c_str(), subject, "secret"))
            << m_ca.GetError().c_str();
        m_ca.m_validity = 30;
    }
    // A certificate issued from a request for key slot 2.
    Certificate IssueFor(const char* cn) {
        RSAkey key(TestKey(TestKeyKind::kRsa2048, 2));
        Certificate subject(m_ca_test.SelfSigned({.common_name = cn}).get());
        string error;
        X509_REQ* request = CertAuthControl::CreateCertRequest(key, subject, &error);
        EXPECT_NE(request, nullptr) << error.c_str();
        Certificate issued;
        EXPECT_TRUE(m_ca.SignCertificateRequest(request, issued)) << m_ca.GetError().c_str();
        X509_REQ_free(request);
        return issued;
    }
    std::string Serial() const { return Slurp(m_dir + "/ca_serial"); }

    std::string m_base;
    std::string m_dir;
    TestCa m_ca_test;
    CertAuthControl m_ca;
};

TEST_F(CertAuthControlTest, CreateWritesItsFourFilesAndAnAuthorityTheLibraryAccepts) {
    Make();
    EXPECT_TRUE(m_ca.IsOpen());
    EXPECT_STREQ(m_ca.GetDirectory().c_str(), m_dir.c_str());
    EXPECT_EQ(ModeOf(m_dir) & 0777, 0700u);
    EXPECT_EQ(ModeOf(m_dir + "/ca_private_key") & 0777, 0600u);
    EXPECT_EQ(Slurp(m_dir + "/ca_private_key")
                  .rfind("-----BEGIN RSA PRIVATE KEY-----\n"
                         "Proc-Type: 4,ENCRYPTED\n",
                         0),
              0u);
    EXPECT_EQ(Serial(), "10\n");
    EXPECT_FALSE(fs::exists(m_dir + "/rmt_local_crl"));
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);

    X509* x509 = m_ca.GetCertificate().GetX509();
    EXPECT_EQ(X509_get_version(x509), 2);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(x509)), 1);
    EXPECT_TRUE(m_ca.GetCertificate().IsSelfSigned());
    EXPECT_EQ(X509_check_ca(x509), 1);
    EXPECT_EQ(X509_get_key_usage(x509) & (KU_KEY_CERT_SIGN | KU_CRL_SIGN),
              uint32_t{KU_KEY_CERT_SIGN | KU_CRL_SIGN});
    EXPECT_NE(X509_get0_subject_key_id(x509), nullptr);
    char line[256];
    X509_NAME_oneline(X509_get_subject_name(x509), line, sizeof(line));
    EXPECT_STREQ(line, "/CN=Test Authority/C=US/O=Morvane Test");
    const int64_t life = X509_cmp_time(X509_get0_notAfter(x509), nullptr);
    EXPECT_EQ(life, 1);

    // A common name is required.
    CertAuthControl other;
    EXPECT_FALSE(other.Create((m_base + "/other").c_str(), CertAuthSubject{}, "x"));
    EXPECT_NE(std::string(other.GetError().c_str()).find("failed to add subject name to cert"),
              std::string::npos);
    // A file in the directory's place.
    Put(m_base + "/file", "x");
    CertAuthSubject subject;
    subject.m_common_name = "A";
    EXPECT_FALSE(other.Create((m_base + "/file").c_str(), subject, "x"));
    EXPECT_EQ(std::string(other.GetError().c_str()).rfind("Cannot open directory \"", 0), 0u);
}

TEST_F(CertAuthControlTest, ReopenWithTheRightPassPhraseOnly) {
    Make();
    const Certificate made = m_ca.GetCertificate();
    m_ca.Close();
    EXPECT_FALSE(m_ca.IsOpen());

    CertAuthControl again;
    EXPECT_FALSE(again.Open(m_dir.c_str(), "wrong"));
    EXPECT_EQ(std::string(again.GetError().c_str()).rfind("Failed to parse private keypair: ", 0),
              0u)
        << again.GetError().c_str();
    EXPECT_FALSE(again.IsOpen());
    ASSERT_TRUE(again.Open(m_dir.c_str(), "secret")) << again.GetError().c_str();
    EXPECT_TRUE(again.GetCertificate() == made);

    EXPECT_FALSE(again.Open((m_base + "/none").c_str(), "secret"));
    EXPECT_EQ(std::string(again.GetError().c_str()).rfind("Failed to open CA: ", 0), 0u);
    fs::remove(m_dir + "/ca_serial");
    EXPECT_FALSE(again.Open(m_dir.c_str(), "secret"));
    EXPECT_EQ(std::string(again.GetError().c_str()).rfind("Failed to open CA: ", 0), 0u);

    // A certificate of another key.
    Put(m_dir + "/ca_serial", "10\n");
    Put(m_dir + "/ca_local_cert", ToPem(m_ca_test.Root()));
    EXPECT_FALSE(again.Open(m_dir.c_str(), "secret"));
    EXPECT_STREQ(again.GetError().c_str(), "Private Key does not match certificate!");
}

TEST_F(CertAuthControlTest, SerialsCountUpInEveryNumberForm) {
    Make();
    Certificate first = IssueFor("DID_1");
    int32_t serial = 0;
    ASSERT_TRUE(first.GetSerialNumber(serial));
    EXPECT_EQ(serial, 11);
    EXPECT_EQ(Serial(), "11\n");

    const std::pair<const char*, int> forms[] = {{"0x20", 33}, {"017\n", 16}, {"99", 100}};
    for (const auto& [stored, next] : forms) {
        Put(m_dir + "/ca_serial", stored);
        Certificate issued = IssueFor("DID_2");
        ASSERT_TRUE(issued.GetSerialNumber(serial)) << stored;
        EXPECT_EQ(serial, next) << stored;
    }
    for (const char* stored : {"3", "", "garbage", "4294967295", "0x7FFFFFFF"}) {
        SCOPED_TRACE(stored);
        Put(m_dir + "/ca_serial", stored);
        Certificate issued(m_ca_test.SelfSigned({}).get());
        EXPECT_FALSE(m_ca.Issue(issued));
        EXPECT_EQ(std::string(m_ca.GetError().c_str()),
                  "Invalid serial number stored in " + m_dir + "/ca_serial");
        EXPECT_EQ(Slurp(m_dir + "/ca_serial"), stored);
    }
}

TEST_F(CertAuthControlTest, IssuedCertificatesVerifyThroughTheChecker) {
    Make();
    Certificate issued = IssueFor("DID_12345");
    X509* x509 = issued.GetX509();
    EXPECT_EQ(X509_get_version(x509), 2);
    EXPECT_NE(X509_get0_authority_key_id(x509), nullptr);
    string issuer;
    issued.GetIssuerCommonName(issuer);
    EXPECT_STREQ(issuer.c_str(), "Test Authority");
    EXPECT_EQ(X509_cmp_time(X509_get0_notAfter(x509), nullptr), 1);

    CertChecker checker;
    Certificate authority = m_ca.GetCertificate();
    ASSERT_TRUE(checker.AddTrustedCert(authority));
    EXPECT_TRUE(checker.VerifyCert(issued, 0)) << checker.GetError().c_str();
}

TEST_F(CertAuthControlTest, RevocationsAndTheSignedList) {
    Make();
    EXPECT_FALSE(m_ca.SignRevocationList());
    EXPECT_STREQ(m_ca.GetError().c_str(), "No revoked certificates");
    EXPECT_FALSE(m_ca.IsCertificateRevoked(11));
    EXPECT_STREQ(m_ca.GetError().c_str(), "No revokation list");

    Certificate revoked = IssueFor("DID_1");
    Certificate kept = IssueFor("DID_2");
    ASSERT_TRUE(m_ca.RevokeCertificate(revoked)) << m_ca.GetError().c_str();
    EXPECT_FALSE(m_ca.RevokeCertificate(revoked));
    EXPECT_STREQ(m_ca.GetError().c_str(), "Certificate has been revoked before");
    Certificate foreign(m_ca_test.IssueLeaf({}).get());
    EXPECT_FALSE(m_ca.RevokeCertificate(foreign));
    EXPECT_STREQ(m_ca.GetError().c_str(),
                 "The certificate does not appear to have been issued by this Authority");
    EXPECT_TRUE(m_ca.IsCertificateRevoked(11));
    EXPECT_FALSE(m_ca.IsCertificateRevoked(12));
    EXPECT_TRUE(m_ca.IsCertificateRevoked(revoked));
    EXPECT_FALSE(m_ca.IsCertificateRevoked(kept));
    EXPECT_FALSE(m_ca.IsCertificateRevoked(foreign));

    ASSERT_TRUE(m_ca.SignRevocationList()) << m_ca.GetError().c_str();
    RevocationList list;
    ASSERT_TRUE(list.Load(Slurp(m_dir + "/rmt_local_crl").c_str()));
    string issuer;
    list.GetIssuerCommonName(issuer);
    EXPECT_STREQ(issuer.c_str(), "Test Authority");
    EXPECT_EQ(X509_CRL_get_version(list.GetCrl()), 0);
    EXPECT_EQ(X509_CRL_get0_nextUpdate(list.GetCrl()), nullptr);
    EVP_PKEY* key = m_ca.GetCertificate().GetPublicKey();
    EXPECT_EQ(X509_CRL_verify(list.GetCrl(), key), 1);
    EVP_PKEY_free(key);

    // A checker with the list refuses the revoked certificate only.
    CertChecker checker;
    Certificate authority = m_ca.GetCertificate();
    ASSERT_TRUE(checker.AddTrustedCert(authority));
    ASSERT_TRUE(checker.AddRevocationList(list));
    EXPECT_FALSE(checker.VerifyCert(revoked, 0));
    EXPECT_TRUE(checker.VerifyCert(kept, 0)) << checker.GetError().c_str();

    // The list comes back with the authority.
    m_ca.Close();
    EXPECT_FALSE(m_ca.RevokeCertificate(kept));
    EXPECT_STREQ(m_ca.GetError().c_str(), "No authority open");
    ASSERT_TRUE(m_ca.Open(m_dir.c_str(), "secret")) << m_ca.GetError().c_str();
    EXPECT_TRUE(m_ca.IsCertificateRevoked(11));
    EXPECT_FALSE(m_ca.GetChecker().VerifyCert(revoked, 0));
    m_ca.Scrub();
}

TEST_F(CertAuthControlTest, RequestsNeedAPrivateKeyAndAValidSignature) {
    Certificate subject(m_ca_test.SelfSigned({}).get());
    string error;
    EXPECT_EQ(CertAuthControl::CreateCertRequest(RSAkey(), subject, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "invalid key");
    EVP_PKEY* public_only = subject.GetRsaPublicKey();
    EXPECT_EQ(CertAuthControl::CreateCertRequest(RSAkey(public_only), subject, &error), nullptr);
    EVP_PKEY_free(public_only);
    EXPECT_STREQ(error.c_str(), "Must have a private keypair to create a certificate request");

    Make();
    X509_REQ* request = CertAuthControl::CreateCertRequest(
        RSAkey(TestKey(TestKeyKind::kRsa2048, 3)), subject, &error);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(X509_REQ_get_version(request), 0);
    // Signed by another key than the one it carries.
    X509_REQ_sign(request, TestKey(TestKeyKind::kRsa2048, 2), EVP_sha512());
    X509_REQ_set_pubkey(request, TestKey(TestKeyKind::kRsa2048, 3));
    Certificate out;
    EXPECT_FALSE(m_ca.SignCertificateRequest(request, out));
    EXPECT_NE(std::string(m_ca.GetError().c_str()).find("failed verify X509_REQ"),
              std::string::npos);
    X509_REQ_free(request);
    EXPECT_EQ(Serial(), "10\n");
}

}  // namespace

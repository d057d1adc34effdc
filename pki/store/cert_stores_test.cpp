#include "pki/store/cert_stores.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/key_record.h"
#include "foundation/testing/test_support.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/corporate_certificate.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/certificate.h"
#include "pki/x509/revocation_list.h"
#include "pki/x509/rsa_key.h"

namespace {

using Morvane::Certificate;
using Morvane::Testing::CertOptions;
using Morvane::Testing::CrlOptions;
using Morvane::Testing::Put;
using Morvane::Testing::Slurp;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TestCa;
using Morvane::Testing::TestKey;
using Morvane::Testing::TestKeyKind;
using Morvane::Testing::ToPem;
using Morvane::Testing::TraceCapture;

constexpr const char kDirectory[] = "/etc/morvane/certs_sha512";

const TestCa& Ca() {
    static const TestCa ca;
    return ca;
}

std::string StoreFile(const std::vector<std::string>& texts) {
    std::string file = "==0010==\n\n0\n" + std::to_string(texts.size()) + "\n";
    for (const std::string& text : texts) file += std::to_string(text.size()) + "\n" + text;
    return file;
}

Certificate Leaf(int64_t serial = 1000) {
    CertOptions options;
    options.serial = serial;
    return Certificate(Ca().IssueLeaf(options).get());
}

// A self-signed certificate of its own key, as the remote makes before enrolment.
Certificate SelfSigned(const char* name) {
    CertOptions options;
    options.common_name = name;
    options.key_slot = 3;
    options.serial = 77;
    return Certificate(Ca().SelfSigned(options).get());
}

std::string Subject(const Certificate& certificate) {
    Morvane::string name;
    EXPECT_TRUE(certificate.GetSubjectName(name));
    return name.c_str();
}

// A root whose certificate directory the test fills by hand, and the test
// root CA as the corporate certificate.
class CertStoresTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        std::filesystem::create_directories(Host(""));
        Morvane::SetCorporateCertificatePem(ToPem(Ca().Root()).c_str());
    }
    void TearDown() override { Morvane::SetCorporateCertificatePem(nullptr); }

    std::string Host(const std::string& name) const {
        return m_root.Dir() + kDirectory + (name.empty() ? "" : "/" + name);
    }
    void PutStore(const char* name, const std::vector<std::string>& texts) {
        Put(Host(name), StoreFile(texts));
    }
    // The usual directory: trusted root, the intermediate, both CRLs.
    void PutCustomerDirectory(const std::vector<int64_t>& revoked = {}) {
        PutStore(Morvane::kTrustedCertFile, {ToPem(Ca().Root())});
        PutStore(Morvane::kUntrustedCertFile, {ToPem(Ca().Intermediate())});
        CrlOptions intermediate;
        intermediate.revoked = revoked;
        PutStore(Morvane::kCrlFile,
                 {ToPem(Ca().RootCrl().get()), ToPem(Ca().IntermediateCrl(intermediate).get())});
    }

    TempSysRoot m_root{"cert_stores_test"};
};

TEST_F(CertStoresTest, TheCustomerChainVerifiesThroughItsFiles) {
    PutCustomerDirectory({1001});
    CustomerCert chain;
    EXPECT_STREQ(chain.GetStatus().c_str(), "never loaded!");
    EXPECT_FALSE(chain.Check(Leaf(), 0));
    ASSERT_TRUE(chain.LoadFromDisk(kDirectory));
    EXPECT_TRUE(chain.IsLoaded());
    EXPECT_STREQ(chain.GetStatus().c_str(), "Loaded: OK");
    EXPECT_TRUE(chain.Check(Leaf(1000), 0));

    // The revoked serial fails, and the checker's reason becomes the status.
    EXPECT_FALSE(chain.Check(Leaf(1001), 0));
    EXPECT_NE(std::string(chain.GetStatus().c_str()).find("certificate could not be verified"),
              std::string::npos)
        << chain.GetStatus().c_str();
    EXPECT_STREQ(chain.GetStatus().c_str(), chain.GetError().c_str());

    chain.Erase();
    EXPECT_FALSE(chain.IsLoaded());
    EXPECT_STREQ(chain.GetStatus().c_str(), "zeroized!");
    EXPECT_FALSE(chain.Check(Leaf(1000), 0));
}

TEST_F(CertStoresTest, TrustedCertificatesThatAreNotSelfSignedAreSkipped) {
    PutStore(Morvane::kTrustedCertFile, {ToPem(Ca().Intermediate())});
    PutStore(Morvane::kUntrustedCertFile, {ToPem(Ca().Intermediate())});
    PutStore(Morvane::kCrlFile, {ToPem(Ca().IntermediateCrl().get())});
    TraceCapture capture;
    CustomerCert chain;
    ASSERT_TRUE(chain.LoadFromDisk(kDirectory));
    EXPECT_TRUE(
        capture.Has(2, "CustomerCert::LoadFromDisk(): Ignore trusted cert, not self-signed!\n"));
    // No trust anchor: nothing verifies.
    EXPECT_FALSE(chain.Check(Leaf(), 0));
}

TEST_F(CertStoresTest, WithoutTrustedCertificatesTheOwnSelfSignedOneIsTheAnchor) {
    Certificate own = SelfSigned("DID_4242");
    PutStore(Morvane::kLocalCertFile, {ToPem(own.GetX509())});
    TraceCapture capture;
    CustomerCert chain;
    ASSERT_TRUE(chain.LoadFromDisk(kDirectory));
    EXPECT_TRUE(capture.Has(3, "CurstomerCert::LoadFromDisk(): no TRUSTED cert,\n"));
    EXPECT_TRUE(chain.Check(own, 0));
    EXPECT_FALSE(chain.Check(Leaf(), 0));

    // Without a usable own certificate the load fails with its status, and a
    // failed reload keeps the chain as loaded as it was.
    struct Case {
        std::vector<std::string> local;
        const char* status;
    } cases[] = {
        {{}, "HOST cert empty! Failed set TRUSTED cert!"},
        {{ToPem(Leaf().GetX509())}, "HOST cert not self-signed. Can't be used as TRUSTED cert!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        capture.Clear();
        PutStore(Morvane::kLocalCertFile, c.local);
        EXPECT_FALSE(chain.LoadFromDisk(kDirectory));
        EXPECT_STREQ(chain.GetStatus().c_str(), c.status);
        EXPECT_TRUE(capture.Has(3, std::string(c.status) + "\n"));
        EXPECT_TRUE(chain.IsLoaded());
    }
    CustomerCert fresh;
    EXPECT_FALSE(fresh.LoadFromDisk(kDirectory));
    EXPECT_FALSE(fresh.IsLoaded());
}

TEST_F(CertStoresTest, AnUnreadableStoreFileIsEmptyForBothChains) {
    PutCustomerDirectory();
    PutStore(Morvane::kUntrustedCertFile,
             {ToPem(Ca().Intermediate()), "-----BEGIN CERTIFICATE-----\nAAAA\n"});
    TraceCapture capture;
    CustomerCert customer;
    ASSERT_TRUE(customer.LoadFromDisk(kDirectory));
    CorporateCert corporate;
    ASSERT_TRUE(corporate.LoadFromDisk(kDirectory));
    EXPECT_EQ(capture.Count(4, "ERROR: X509DiskStore::LoadFromDisk()\n"), 2);
    // The intermediate is gone with the rest of its file.
    EXPECT_FALSE(customer.Check(Leaf(), 0));
    EXPECT_FALSE(corporate.VerifyCert(Leaf(), 0));
}

bool RefuseFirst(Morvane::ChainFile file, int index) {
    return file == Morvane::ChainFile::kUntrusted && index == 0;
}
bool RefuseFirstList(Morvane::ChainFile file, int index) {
    return file == Morvane::ChainFile::kCrl && index == 0;
}

std::string PlainTrace(const TraceCapture& capture) {
    std::string plain;
    for (const std::string& line : capture.texts(-1)) plain += line;
    return plain;
}

// A refused intermediate or list: the corporate chain goes on past it, the
// customer chain stops there.
TEST_F(CertStoresTest, TheCorporateChainGoesOnWhereTheCustomerChainStops) {
    PutCustomerDirectory();
    // A second copy, so that what follows the refused one still chains.
    PutStore(Morvane::kUntrustedCertFile, {ToPem(Ca().Intermediate()), ToPem(Ca().Intermediate())});
    struct Case {
        Morvane::ChainRefusalForTest refuse;
        int level;  // of both traces; -1 plain
        const char* customer_status;
        const char* corporate_trace;
    } cases[] = {
        {&RefuseFirst, -1, "CustomerCert::LoadFromDisk(): Failed loading untrusted cert: ",
         "CorporateCert::LoadFromDisk(): Failed to untrusted cert: "},
        {&RefuseFirstList, 2, "CustomerCert::LoadFromDisk(): Failed loading CRL: ",
         "CorporateCert::LoadFromDisk(): Failed to load CRL: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customer_status);
        Morvane::SetChainRefusalForTest(c.refuse);
        TraceCapture capture;
        CustomerCert customer;
        EXPECT_FALSE(customer.LoadFromDisk(kDirectory));
        EXPECT_FALSE(customer.IsLoaded());
        const std::string status = customer.GetStatus().c_str();
        EXPECT_EQ(status.rfind(c.customer_status, 0), 0u) << status;
        EXPECT_TRUE(capture.Has(c.level, status + "\n"));

        capture.Clear();
        CorporateCert corporate;
        EXPECT_TRUE(corporate.LoadFromDisk(kDirectory));
        std::vector<std::string> lines = capture.texts(c.level);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(c.corporate_trace, 0), 0u) << lines[0];
        Morvane::SetChainRefusalForTest(nullptr);
    }

    // What a real checker refuses, a trusted certificate held twice, is
    // traced by the customer chain, which goes on.
    PutStore(Morvane::kTrustedCertFile, {ToPem(Ca().Root()), ToPem(Ca().Root())});
    TraceCapture capture;
    CustomerCert customer;
    ASSERT_TRUE(customer.LoadFromDisk(kDirectory));
    EXPECT_EQ(PlainTrace(capture).rfind(
                  "CustomerCert::LoadFromDisk(): Failed loading trusted cert: "
                  "bool Morvane::CertChecker::AddTrustedCert(Morvane::Certificate&): failed to add "
                  "cert",
                  0),
              0u)
        << PlainTrace(capture);
    EXPECT_TRUE(customer.Check(Leaf(), 0));
}

TEST_F(CertStoresTest, TheCorporateChainTrustsTheCorporateCertificate) {
    PutCustomerDirectory({1001});
    // The customer's own roots mean nothing to the corporate chain.
    PutStore(Morvane::kTrustedCertFile, {ToPem(SelfSigned("Other Root").GetX509())});
    CorporateCert chain;
    EXPECT_FALSE(chain.IsLoaded());
    ASSERT_TRUE(chain.LoadFromDisk(kDirectory));
    EXPECT_TRUE(chain.IsLoaded());
    EXPECT_EQ(Subject(chain.GetCorporateCertificate()), Subject(Certificate(Ca().Root())));
    // The load also readies the process's signature validator.
    EXPECT_TRUE(GetCorporateSigValidator().IsInitialised());
    EXPECT_TRUE(chain.VerifyCert(Leaf(1000), 0));
    EXPECT_FALSE(chain.VerifyCert(Leaf(1001), 0));

    chain.Erase();
    EXPECT_FALSE(chain.IsLoaded());
    EXPECT_FALSE(chain.VerifyCert(Leaf(1000), 0));

    // An empty directory name looks in the root directory.
    Put(m_root.Dir() + "/x509_untrusted_cert.txt", StoreFile({ToPem(Ca().Intermediate())}));
    ASSERT_TRUE(chain.LoadFromDisk(""));
    EXPECT_TRUE(chain.VerifyCert(Leaf(1001), 0));

    // A corporate certificate that does not load fails the load.
    Morvane::SetCorporateCertificatePem("-----BEGIN CERTIFICATE-----\nAAAA\n");
    EXPECT_FALSE(chain.LoadFromDisk(kDirectory));
}

TEST_F(CertStoresTest, FindCertificatePrefersATrustedCertificate) {
    // Another certificate with the root's subject name, of another key.
    CertOptions twin_options;
    twin_options.common_name = "Morvane Test Root CA";
    twin_options.key_slot = 3;
    twin_options.serial = 5;
    Certificate twin(Ca().SelfSigned(twin_options).get());
    Certificate root(Ca().Root());
    ASSERT_EQ(Subject(twin), Subject(root));
    ASSERT_FALSE(twin == root);

    Morvane::CertChecker checker;
    ASSERT_TRUE(checker.AddUntrustedCert(twin));
    Certificate intermediate(Ca().Intermediate());
    ASSERT_TRUE(checker.AddUntrustedCert(intermediate));
    ASSERT_TRUE(checker.AddTrustedCert(root));

    Certificate found = Leaf();
    ASSERT_TRUE(checker.FindCertificate(Subject(root).c_str(), found));
    EXPECT_TRUE(found == root);
    ASSERT_TRUE(checker.FindCertificate(Subject(intermediate).c_str(), found));
    EXPECT_TRUE(found == intermediate);

    // Names match exactly, or not at all; a miss leaves out as it was.
    const std::string prefix = Subject(intermediate).substr(0, 10);
    EXPECT_FALSE(checker.FindCertificate(prefix.c_str(), found));
    EXPECT_TRUE(found == intermediate);

    Morvane::CertChecker untrusted_only;
    ASSERT_TRUE(untrusted_only.AddUntrustedCert(twin));
    ASSERT_TRUE(untrusted_only.FindCertificate(Subject(root).c_str(), found));
    EXPECT_TRUE(found == twin);
}

// The data's SHA-1 digest signed with the test root's key, as a signature record.
Morvane::SignatureRecord SignSha1(const std::string& data, const char* signer) {
    Morvane::RsaIf asym;
    EXPECT_TRUE(asym.AdoptKey(EVP_PKEY_dup(Ca().RootKey())));
    uint8_t digest[20];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr), 1);
    Morvane::SignatureRecord record;
    record.m_signer = signer;
    record.m_type = "MORVANE_SIG_RSA_SHA1";
    EXPECT_TRUE(record.m_signature.Resize(static_cast<uint32_t>(asym.KeySize())));
    EXPECT_EQ(asym.PrivateEncrypt(20, digest, record.m_signature.GetData()), asym.KeySize());
    return record;
}

TEST_F(CertStoresTest, TheSignatureValidatorInitsOnceAndVerifiesWithTheCorporateKey) {
    CorporateSigValidator validator;
    const std::string data = "package contents";
    Morvane::SignatureRecord signature = SignSha1(data, "anyone");
    EXPECT_FALSE(validator.VerifyBuffer(data.data(), data.size(), &signature));
    EXPECT_STREQ(validator.GetError().c_str(), "Not Initialized");

    ASSERT_TRUE(validator.Init());
    EXPECT_TRUE(validator.IsInitialised());
    EXPECT_FALSE(validator.Init());
    EXPECT_STREQ(validator.GetError().c_str(), "Cannot call init twice");
    // The second Init changed nothing: the one key still verifies.
    EXPECT_TRUE(validator.VerifyBuffer(data.data(), data.size(), &signature));

    const std::string changed = "package content!";
    EXPECT_FALSE(validator.VerifyBuffer(changed.data(), changed.size(), &signature));
    const std::string expected_prefix = "Signer:" + Subject(Certificate(Ca().Root())) + ", Error:";
    EXPECT_EQ(std::string(validator.GetError().c_str()).rfind(expected_prefix, 0), 0u)
        << validator.GetError().c_str();

    // The same through a signature file.
    const std::string data_file = "/var/data.bin";
    const std::string signature_file = "/var/data.sig";
    Put(m_root.Dir() + data_file, data);
    Morvane::string text;
    ASSERT_TRUE(signature.Format(&text));
    Put(m_root.Dir() + signature_file, text.c_str());
    EXPECT_TRUE(validator.VerifyFile(data_file.c_str(), signature_file.c_str()));
    EXPECT_TRUE(validator.VerifyText(data.data(), data.size(), text.c_str()));
    Put(m_root.Dir() + data_file, changed);
    EXPECT_FALSE(validator.VerifyFile(data_file.c_str(), signature_file.c_str()));

    validator.Reset();
    EXPECT_FALSE(validator.IsInitialised());
    EXPECT_STREQ(validator.GetError().c_str(), "");
    EXPECT_TRUE(validator.Init());
}

TEST_F(CertStoresTest, HostCredentialsLoadAndEraseWithTheirFiles) {
    Morvane::RSAkey key(TestKey(TestKeyKind::kRsa2048, 3));
    Morvane::string key_pem;
    ASSERT_TRUE(key.Format(key_pem));
    Certificate own = SelfSigned("DID_4242");

    Morvane::HostCert host;
    TraceCapture capture;
    EXPECT_FALSE(host.LoadFromDisk(kDirectory));
    EXPECT_TRUE(capture.Has(0, "Local RSA Keypair empty\n"));
    EXPECT_EQ(host.GetFlags(), 0u);

    PutStore(Morvane::kLocalKeyFile, {key_pem.c_str()});
    EXPECT_FALSE(host.LoadFromDisk(kDirectory));
    EXPECT_EQ(host.GetFlags(), uint32_t{Morvane::HostCert::kHasKey});
    PutStore(Morvane::kLocalCertFile, {ToPem(own.GetX509())});
    ASSERT_TRUE(host.LoadFromDisk(kDirectory));
    EXPECT_EQ(host.GetFlags(),
              uint32_t{Morvane::HostCert::kHasKey | Morvane::HostCert::kHasCertificate});
    EXPECT_TRUE(host.GetCertificate() == own);
    EXPECT_STREQ(host.GetKey().m_name.c_str(), "local private key");
    EXPECT_STREQ(host.GetKey().m_type.c_str(), Morvane::kKeyTypeRsaPrivate);

    // Erase zeroes the key file where it lies before removing it.
    const std::string witness = m_root.Dir() + "/witness";
    const size_t size = Slurp(Host(Morvane::kLocalKeyFile)).size();
    ASSERT_EQ(link(Host(Morvane::kLocalKeyFile).c_str(), witness.c_str()), 0);
    host.Erase(kDirectory);
    EXPECT_EQ(host.GetFlags(), 0u);
    EXPECT_EQ(host.GetKey().m_key.GetLength(), 0u);
    EXPECT_EQ(Slurp(Host(Morvane::kLocalKeyFile)), "<missing>");
    EXPECT_EQ(Slurp(Host(Morvane::kLocalCertFile)), "<missing>");
    EXPECT_EQ(Slurp(witness), std::string(size, '\0'));
}

TEST_F(CertStoresTest, TheGlobalsServeTheCustomerCheckAtAGivenTime) {
    // Expired an hour ago; checked as of two hours ago it passes.
    CertOptions expired;
    expired.not_before = -2 * 86400;
    expired.not_after = -3600;
    Certificate leaf(Ca().IssueLeaf(expired).get());
    CrlOptions old_crl;
    old_crl.last_update = -3 * 86400;
    PutStore(Morvane::kTrustedCertFile, {ToPem(Ca().Root())});
    PutStore(Morvane::kUntrustedCertFile, {ToPem(Ca().Intermediate())});
    PutStore(Morvane::kCrlFile,
             {ToPem(Ca().RootCrl(old_crl).get()), ToPem(Ca().IntermediateCrl(old_crl).get())});
    EXPECT_EQ(&GetCustomerCert(), &GetCustomerCert());
    ASSERT_TRUE(GetCustomerCert().LoadFromDisk(kDirectory));
    EXPECT_FALSE(VerifyWithCustomerCerts(leaf, 0));
    const uint32_t then = static_cast<uint32_t>(Ca().Base() - 7200);
    EXPECT_TRUE(VerifyWithCustomerCerts(leaf, then));
    GetCustomerCert().Erase();
}

}  // namespace

#include "pki/store/x509_disk_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/key_record.h"
#include "foundation/testing/test_support.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/certificate.h"
#include "pki/x509/revocation_list.h"
#include "pki/x509/rsa_key.h"

namespace {

using Morvane::Certificate;
using Morvane::KeyRecord;
using Morvane::RevocationList;
using Morvane::RSAkey;
using Morvane::X509DiskStore;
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

// The store file of the objects' texts, as the format lays it out.
std::string StoreFile(const std::string& label, int counter,
                      const std::vector<std::string>& texts) {
    std::string file = "==0010==\n" + label + "\n" + std::to_string(counter) + "\n" +
                       std::to_string(texts.size()) + "\n";
    for (const std::string& text : texts) file += std::to_string(text.size()) + "\n" + text;
    return file;
}

Certificate Leaf(int64_t serial) {
    CertOptions options;
    options.serial = serial;
    auto leaf = Ca().IssueLeaf(options);
    return Certificate(leaf.get());
}

class X509DiskStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.Dir().empty());
        std::filesystem::create_directories(Host(""));
    }
    std::string Host(const std::string& name) const {
        return m_root.Dir() + kDirectory + (name.empty() ? "" : "/" + name);
    }

    TempSysRoot m_root{"x509_store_test"};
};

TEST_F(X509DiskStoreTest, CertificatesAreStoredAsTheirPemTexts) {
    Certificate first = Leaf(1001);
    Certificate second = Leaf(1002);
    X509DiskStore<Certificate> store(kDirectory, "x509_untrusted_cert.txt", true);
    EXPECT_TRUE(store.IsEmpty());
    ASSERT_EQ(store.Add(&first, true), 0);
    const std::string first_pem = ToPem(first.GetX509());
    EXPECT_EQ(Slurp(Host("x509_untrusted_cert.txt")), StoreFile("", 1, {first_pem}));

    ASSERT_EQ(store.Add(&second, false), 0);
    EXPECT_EQ(Slurp(Host("x509_untrusted_cert.txt")), StoreFile("", 1, {first_pem}));
    store.SetLabel("Customer CA");
    ASSERT_EQ(store.Save(), 0);
    const std::string second_pem = ToPem(second.GetX509());
    EXPECT_EQ(Slurp(Host("x509_untrusted_cert.txt")),
              StoreFile("Customer CA", 1, {first_pem, second_pem}));

    // A hand-written file reads back into the objects, each entry keyed by its object.
    Put(Host("x509_untrusted_cert.txt"), StoreFile("CA", 9, {second_pem, first_pem}));
    X509DiskStore<Certificate> again(kDirectory, "x509_untrusted_cert.txt", true);
    ASSERT_EQ(again.Objects().Count(), 2u);
    EXPECT_TRUE(*again.First() == second);
    EXPECT_TRUE(*again.Objects().Next(again.Objects().First())->m_value == first);
    EXPECT_STREQ(again.GetLabel().c_str(), "CA");
    EXPECT_EQ(again.GetChangeCounter(), 9);
    auto* object = again.Objects().First();
    for (auto* entry = again.Entries().First(); entry; entry = again.Entries().Next(entry)) {
        EXPECT_EQ(entry->m_value->m_key, object->m_value);
        object = again.Objects().Next(object);
    }
}

TEST_F(X509DiskStoreTest, DuplicatesAreRefusedAndLeaveTheFileAlone) {
    Certificate leaf = Leaf(1001);
    X509DiskStore<Certificate> store(kDirectory, "x509_trusted_cert.txt", false);
    ASSERT_EQ(store.Add(&leaf, true), 0);
    const std::string before = Slurp(Host("x509_trusted_cert.txt"));

    TraceCapture capture;
    Certificate copy = Leaf(1001);
    EXPECT_EQ(store.Add(&copy, true), -1);
    EXPECT_EQ(store.Add(store.First(), true), -1);
    EXPECT_EQ(capture.tagged(), "[4]ERROR, X509DiskStore::Add()\n[4]ERROR, X509DiskStore::Add()\n");
    EXPECT_EQ(store.Objects().Count(), 1u);
    EXPECT_EQ(Slurp(Host("x509_trusted_cert.txt")), before);

    // Nothing to add or remove is a success that changes nothing.
    capture.Clear();
    EXPECT_EQ(store.Add(nullptr, true), 0);
    EXPECT_EQ(store.Del(nullptr, true), 0);
    EXPECT_TRUE(capture.empty());
    Certificate empty;
    EXPECT_EQ(store.Add(&empty, true), -1);
    EXPECT_EQ(Slurp(Host("x509_trusted_cert.txt")), before);
}

TEST_F(X509DiskStoreTest, DelRemovesTheSameObjectAndSaves) {
    Certificate first = Leaf(1001);
    Certificate second = Leaf(1002);
    X509DiskStore<Certificate> store(kDirectory, "x509_untrusted_cert.txt", false);
    ASSERT_EQ(store.Add(&first, true), 0);
    ASSERT_EQ(store.Add(&second, true), 0);
    Certificate copy = Leaf(1001);
    ASSERT_EQ(store.Del(&copy, true), 0);
    EXPECT_EQ(Slurp(Host("x509_untrusted_cert.txt")), StoreFile("", 3, {ToPem(second.GetX509())}));
    EXPECT_EQ(store.Entries().Count(), 1u);
    EXPECT_EQ(store.Entries().First()->m_value->m_key, store.First());

    TraceCapture capture;
    EXPECT_EQ(store.Del(&copy, true), -1);
    EXPECT_EQ(capture.tagged(), "[4]ERROR, X509DiskStore::Del()\n");
    ASSERT_EQ(store.Del(store.First(), false), 0);
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_EQ(store.GetObjectCount(), 0u);
}

TEST_F(X509DiskStoreTest, OneRevocationListPerIssuerUntilTheStoreIsCleared) {
    auto root_crl = Ca().RootCrl();
    CrlOptions newer;
    newer.last_update = -10;
    auto newer_root_crl = Ca().RootCrl(newer);
    auto intermediate_crl = Ca().IntermediateCrl();
    RevocationList first(root_crl.get());
    RevocationList second(newer_root_crl.get());
    RevocationList other(intermediate_crl.get());

    X509DiskStore<RevocationList> store(kDirectory, "x509_crl.txt", false);
    ASSERT_EQ(store.Add(&first, true), 0);
    EXPECT_EQ(store.Add(&second, true), -1);
    ASSERT_EQ(store.Add(&other, true), 0);
    EXPECT_EQ(Slurp(Host("x509_crl.txt")),
              StoreFile("", 2, {ToPem(root_crl.get()), ToPem(intermediate_crl.get())}));

    store.SetLabel("CA");
    store.Clear(true);
    EXPECT_EQ(Slurp(Host("x509_crl.txt")), "==0010==\n\n0\n0\n");
    ASSERT_EQ(store.Add(&second, true), 0);
    EXPECT_EQ(Slurp(Host("x509_crl.txt")), StoreFile("", 1, {ToPem(newer_root_crl.get())}));
}

TEST_F(X509DiskStoreTest, AFileWithOneUnreadableObjectIsAnEmptyStore) {
    Certificate leaf = Leaf(1001);
    Put(Host("x509_trusted_cert.txt"),
        StoreFile("CA", 4, {ToPem(leaf.GetX509()), "-----BEGIN CERTIFICATE-----\nAAAA\n"}));
    TraceCapture capture;
    X509DiskStore<Certificate> store(kDirectory, "x509_trusted_cert.txt", false);
    EXPECT_EQ(store.Reload(), -1);
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_TRUE(store.Entries().IsEmpty());
    EXPECT_STREQ(store.GetLabel().c_str(), "");
    EXPECT_EQ(store.GetChangeCounter(), 0);
    EXPECT_TRUE(capture.Has(4, "ERROR: X509DiskStore::LoadFromDisk()\n"));

    // A missing file is an empty store, and no failure.
    X509DiskStore<Certificate> missing(kDirectory, "absent.txt", false);
    EXPECT_EQ(missing.Reload(), 0);
    EXPECT_TRUE(missing.IsEmpty());
}

TEST_F(X509DiskStoreTest, KeysAndKeyRecordsRoundTripThroughTheirTexts) {
    RSAkey key(TestKey(TestKeyKind::kRsa1024, 0));
    ASSERT_TRUE(key.HasPrivateKey());
    X509DiskStore<RSAkey> keys(kDirectory, "x509_local_key.txt", false);
    ASSERT_EQ(keys.Add(&key, true), 0);
    const std::string file = Slurp(Host("x509_local_key.txt"));
    // Plain PKCS #1 PEM, which a PEM reader finds past the store's header lines.
    EXPECT_NE(file.find("\n-----BEGIN RSA PRIVATE KEY-----\n"), std::string::npos);
    EXPECT_EQ(file.find("ENCRYPTED"), std::string::npos);
    RSAkey copy(key);
    EXPECT_EQ(keys.Add(&copy, false), -1);
    X509DiskStore<RSAkey> keys_again(kDirectory, "x509_local_key.txt", true);
    ASSERT_EQ(keys_again.Objects().Count(), 1u);
    EXPECT_TRUE(*keys_again.First() == key);

    KeyRecord record;
    ASSERT_TRUE(record.LoadFromRsaKey("corporate", TestKey(TestKeyKind::kRsa1024, 0)));
    Morvane::string text;
    ASSERT_TRUE(record.Format(&text));
    X509DiskStore<KeyRecord> records(kDirectory, "keys.txt", false);
    ASSERT_EQ(records.Add(&record, true), 0);
    EXPECT_EQ(Slurp(Host("keys.txt")), StoreFile("", 1, {text.c_str()}));
    X509DiskStore<KeyRecord> records_again(kDirectory, "keys.txt", true);
    ASSERT_EQ(records_again.Objects().Count(), 1u);
    EXPECT_TRUE(*records_again.First() == record);
    EXPECT_STREQ(records_again.First()->m_name.c_str(), "corporate");

    // The key text is no key record: that store reads the file as empty.
    X509DiskStore<KeyRecord> wrong(kDirectory, "x509_local_key.txt", false);
    EXPECT_EQ(wrong.Reload(), -1);
}

TEST_F(X509DiskStoreTest, ZeroizeOverwritesTheFileInPlaceAndRemovesIt) {
    RSAkey key(TestKey(TestKeyKind::kRsa1024, 1));
    X509DiskStore<RSAkey> store(kDirectory, "x509_local_key.txt", false);
    ASSERT_EQ(store.Add(&key, true), 0);
    const std::string path = Host("x509_local_key.txt");
    const size_t size = Slurp(path).size();
    // A second name for the file's blocks shows what is left in them.
    const std::string witness = m_root.Dir() + "/witness";
    ASSERT_EQ(link(path.c_str(), witness.c_str()), 0);

    store.Zeroize();
    EXPECT_EQ(Slurp(path), "<missing>");
    EXPECT_EQ(Slurp(witness), std::string(size, '\0'));
    const Morvane::DiskObject* entry = store.Entries().First()->m_value;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry->m_data), entry->m_length),
              std::string(entry->m_length, '\0'));
}

}  // namespace

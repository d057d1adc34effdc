#include "pki/x509/rsa_key.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <string>

#include "pki/testing/test_ca.h"

namespace {

using Morvane::RSAkey;
using Morvane::string;
using Morvane::Testing::TestKey;
using Morvane::Testing::TestKeyKind;

std::string Text(const string& s) { return s.c_str(); }

// The test key's private part as PKCS #8 PEM, made at run time.
std::string Pkcs8(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, size > 0 ? size_t(size) : 0);
    BIO_free(bio);
    return text;
}

// The public part alone.
EVP_PKEY* PublicOnly(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    const unsigned char* at = der;
    EVP_PKEY* pub = size > 0 ? d2i_PUBKEY(nullptr, &at, size) : nullptr;
    OPENSSL_free(der);
    return pub;
}

int GivePassPhrase(char* buffer, int size, int, void* user_data) {
    const char* phrase = static_cast<const char*>(user_data);
    const int length = static_cast<int>(std::strlen(phrase));
    if (length > size) return -1;
    std::memcpy(buffer, phrase, size_t(length));
    return length;
}

TEST(RsaKey, PlainAndEncryptedPkcs1Texts) {
    RSAkey key;
    ASSERT_TRUE(key.Load(Pkcs8(TestKey(TestKeyKind::kRsa2048, 2)).c_str())) << Text(key.GetError());
    EXPECT_TRUE(key.HasPrivateKey());
    string plain;
    ASSERT_TRUE(key.Format(plain)) << Text(key.GetError());
    EXPECT_EQ(Text(plain).rfind("-----BEGIN RSA PRIVATE KEY-----\nMII", 0), 0u);
    EXPECT_EQ(Text(plain).find("ENCRYPTED"), std::string::npos);

    // The PKCS #1 form reads back to the same key.
    RSAkey again;
    ASSERT_TRUE(again.Load(plain));
    EXPECT_TRUE(again == key);

    string sealed;
    ASSERT_TRUE(key.FormatPrivateEncrypted(sealed, nullptr, "board secret"));
    EXPECT_EQ(Text(sealed).rfind("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                                 "DEK-Info: AES-256-CBC,",
                                 0),
              0u)
        << Text(sealed);

    // Without a pass phrase an encrypted key fails rather than prompting.
    RSAkey locked;
    EXPECT_FALSE(locked.Load(sealed));
    EXPECT_EQ(Text(locked.GetError())
                  .rfind("bool Morvane::RSAkey::LoadPrivate(Morvane::string, int (*)(char*, int, "
                         "int, void*), void*): failed to parse RSA private key: ",
                         0),
              0u)
        << Text(locked.GetError());
    EXPECT_FALSE(locked.HasPrivateKey());
    EXPECT_FALSE(locked.LoadPrivate(sealed, nullptr, const_cast<char*>("wrong")));
    ASSERT_TRUE(locked.LoadPrivate(sealed, nullptr, const_cast<char*>("board secret")));
    EXPECT_TRUE(locked == key);
    ASSERT_TRUE(locked.LoadPrivate(sealed, GivePassPhrase, const_cast<char*>("board secret")));
    EXPECT_TRUE(locked == key);

    // With a callback the phrase comes from it.
    ASSERT_TRUE(key.FormatPrivateEncrypted(sealed, GivePassPhrase, "other phrase"));
    EXPECT_TRUE(locked.LoadPrivate(sealed, nullptr, const_cast<char*>("other phrase")));
}

TEST(RsaKey, ComparisonCopiesAndRefusals) {
    EVP_PKEY* pair = TestKey(TestKeyKind::kRsa2048, 2);
    RSAkey a(pair), b(pair), other(TestKey(TestKeyKind::kRsa2048, 3));
    EVP_PKEY* pub = PublicOnly(pair);
    RSAkey public_only(pub);
    EVP_PKEY_free(pub);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other);
    EXPECT_FALSE(a == public_only);
    EXPECT_FALSE(public_only == a);
    EXPECT_TRUE(RSAkey() == RSAkey());
    EXPECT_FALSE(RSAkey() == a);

    ASSERT_NE(public_only.GetKey(), nullptr);
    EXPECT_FALSE(public_only.HasPrivateKey());
    RSAkey copied(public_only);
    ASSERT_NE(copied.GetKey(), nullptr);
    EXPECT_FALSE(copied.HasPrivateKey());
    RSAkey copied_pair(a);
    EXPECT_TRUE(copied_pair.HasPrivateKey());
    EXPECT_TRUE(copied_pair == a);

    string text;
    EXPECT_FALSE(public_only.Format(text));
    EXPECT_EQ(Text(public_only.GetError())
                  .rfind("bool Morvane::RSAkey::FormatPrivateUnencrypted(Morvane::string&) const: "
                         "failed to format rsa privatekey",
                         0),
              0u);
    EXPECT_FALSE(public_only.FormatPrivateEncrypted(text, nullptr, "x"));

    RSAkey empty;
    EXPECT_FALSE(empty.Format(text));
    EXPECT_EQ(Text(empty.GetError()), "no key loaded");
    EXPECT_FALSE(empty.FormatPrivateEncrypted(text, nullptr, "x"));
    EXPECT_EQ(Text(empty.GetError()), "no key loaded");
    EXPECT_FALSE(empty.HasPrivateKey());

    // Only RSA keys: an EC key neither constructs nor loads.
    EXPECT_EQ(RSAkey(TestKey(TestKeyKind::kP256, 0)).GetKey(), nullptr);
    EXPECT_FALSE(empty.Load(Pkcs8(TestKey(TestKeyKind::kP256, 0)).c_str()));
    EXPECT_FALSE(empty.Load("not a key"));

    a.Scrub();
    EXPECT_EQ(a.GetKey(), nullptr);
    a.Clear();
}

TEST(RsaKey, GeneratesA2048BitPair) {
    RSAkey key;
    ASSERT_TRUE(key.GeneratePrivateKeypair()) << Text(key.GetError());
    EXPECT_TRUE(key.HasPrivateKey());
    EXPECT_EQ(EVP_PKEY_get_bits(key.GetKey()), 2048);
}

}  // namespace

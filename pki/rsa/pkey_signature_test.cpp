/*
 * Checks the signing and verifying helpers against blocks computed independently with big-number
 * arithmetic, using one 1024-bit key shared by the tests. OpenBlock raises a signature to the
 * public exponent, and Pkcs1Type1 builds the block that should appear, so the padding and the bare
 * digest are compared byte for byte. Further tests cover the error texts, loading an interface
 * from a certificate or key record, and SHA-1 over a buffer and a file.
 */
#include "crypto/pkey_signature.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/key_record.h"
#include "crypto/rsa_numbers.h"
#include "foundation/testing/test_support.h"
#include "pki/rsa/rsa_if.h"

namespace {

using Morvane::AsymIf;
using Morvane::KeyRecord;
using Morvane::RsaIf;
using Morvane::SignatureRecord;

// Made on first use and kept until the process ends, since generation is slow. The modulus of 1024
// bits is the source of the 128-byte block size used throughout.
EVP_PKEY* SharedKey() {
    static EVP_PKEY* key = GenerateRsaKey(1024, 65537);
    return key;
}

// AdoptKey takes over a reference, so the count is raised first and SharedKey stays valid on its
// own account. The pair is never deleted, so every test can use it.
RsaIf* SharedPair() {
    static RsaIf* rsa = [] {
        auto* made = new RsaIf;
        EVP_PKEY_up_ref(SharedKey());
        EXPECT_TRUE(made->AdoptKey(SharedKey()));
        return made;
    }();
    return rsa;
}

// s^e mod n: the signature block as the public key opens it.
std::vector<uint8_t> OpenBlock(const EncryptionKey& signature) {
    // Both must start as null: the library then allocates the numbers, and they are freed below.
    BIGNUM *n = nullptr, *e = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(SharedKey(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
    EXPECT_EQ(EVP_PKEY_get_bn_param(SharedKey(), OSSL_PKEY_PARAM_RSA_E, &e), 1);
    BIGNUM* s = BN_bin2bn(signature.GetData(), static_cast<int>(signature.GetLength()), nullptr);
    BIGNUM* m = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    EXPECT_EQ(BN_mod_exp(m, s, e, n, ctx), 1);
    std::vector<uint8_t> block(128);
    // The block starts with a zero byte that the number itself does not keep, so padding to 128
    // bytes is needed to get it back.
    EXPECT_EQ(BN_bn2binpad(m, block.data(), 128), 128);
    BN_CTX_free(ctx);
    BN_free(m);
    BN_free(s);
    BN_free(e);
    BN_free(n);
    return block;
}

// The layout is 00 01, a run of FF, 00 and the digest. For 32 bytes the separator falls at index
// 128 - 32 - 1 = 95, leaving 93 bytes of FF; for 64 bytes it falls at 63, leaving 61.
std::vector<uint8_t> Pkcs1Type1(const uint8_t* digest, size_t length) {
    std::vector<uint8_t> block(128, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[128 - length - 1] = 0x00;
    std::memcpy(block.data() + 128 - length, digest, length);
    return block;
}

// Calls that pass sizeof also sign the terminating zero, so the message is 22 bytes long.
const char kData[] = "the hub's signed time";

TEST(PkeySignature, Sha256AndSha512SignAsPkcs1BlocksOverTheBareDigest) {
    SignatureRecord record;
    ASSERT_TRUE(Morvane::PkeySignSha256(&record, kData, sizeof kData, SharedPair()));
    EXPECT_STREQ(record.m_type.c_str(), "MORVANE_SIG_RSA_SHA256");
    ASSERT_EQ(record.m_signature.GetLength(), 128u);
    // Large enough for SHA-512; the SHA-256 part uses only the first 32 bytes.
    uint8_t digest[64];
    const ByteRange whole{kData, sizeof kData};
    ASSERT_TRUE(Sha256OfBuffers(&whole, 1, digest));
    EXPECT_EQ(OpenBlock(record.m_signature), Pkcs1Type1(digest, 32));
    EXPECT_TRUE(Morvane::PkeyVerifySha256(&record, kData, sizeof kData, SharedPair()));

    // Split ranges digest as the whole.
    const ByteRange parts[] = {{kData, 5}, {kData + 5, 0}, {kData + 5, sizeof kData - 5}};
    SignatureRecord wide;
    // The three ranges hold 5, 0 and 17 of the 22 bytes, so the empty one in the middle must not
    // change the digest.
    ASSERT_TRUE(Morvane::PkeySignSha512V(&wide, parts, 3, SharedPair()));
    EXPECT_STREQ(wide.m_type.c_str(), "MORVANE_SIG_RSA_SHA512");
    ASSERT_TRUE(Sha512OfRanges(&whole, 1, digest));
    EXPECT_EQ(OpenBlock(wide.m_signature), Pkcs1Type1(digest, 64));
    EXPECT_TRUE(Morvane::PkeyVerifySha512(&wide, kData, sizeof kData, SharedPair()));
    EXPECT_TRUE(Morvane::PkeyVerifySha512V(&wide, parts, 3, SharedPair()));
}

TEST(PkeySignature, VerifyFailuresNameTheirReason) {
    SignatureRecord record;
    ASSERT_TRUE(Morvane::PkeySignSha256(&record, kData, sizeof kData, SharedPair()));
    // Leaving out the terminating zero changes the digest but not its length, so the failure comes
    // from the comparison of the hashes.
    EXPECT_FALSE(Morvane::PkeyVerifySha256(&record, kData, sizeof kData - 1, SharedPair()));
    EXPECT_STREQ(record.m_error.c_str(), "Signed hash is incorrect");
    // The signature opens to 32 bytes where SHA-512 needs 64, so it is refused by size.
    EXPECT_FALSE(Morvane::PkeyVerifySha512(&record, kData, sizeof kData, SharedPair()));
    EXPECT_STREQ(record.m_error.c_str(), "Decrypt output is incorrect size");

    RsaIf empty;
    EXPECT_FALSE(Morvane::PkeyVerifySha256(&record, kData, sizeof kData, &empty));
    EXPECT_STREQ(record.m_error.c_str(), "Pkey i/f must have public key to sign with");
    EXPECT_FALSE(Morvane::PkeySignSha256(&record, kData, sizeof kData, &empty));
    EXPECT_STREQ(record.m_error.c_str(), "Pkey i/f must have private key to sign with");

    // One flipped bit makes the public operation yield a number without valid type 1 padding, so
    // the error comes from RsaIf and carries its prefix.
    record.m_signature.GetData()[7] ^= 1;
    EXPECT_FALSE(Morvane::PkeyVerifySha256(&record, kData, sizeof kData, SharedPair()));
    EXPECT_EQ(std::string(record.m_error.c_str()).rfind("Rsaif Error: ", 0), 0u);
}

TEST(PkeySignature, CertificateAndKeyRecordLoadTheInterface) {
    X509* certificate = X509_new();
    ASSERT_TRUE(certificate);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("remote"), -1, -1, 0);
    // Issuer and subject are the same and the certificate is signed with its own key, so no
    // separate authority is needed.
    X509_set_issuer_name(certificate, name);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    ASSERT_EQ(X509_set_pubkey(certificate, SharedKey()), 1);
    // X509_sign returns the signature's size on success, hence the test for more than 0.
    ASSERT_GT(X509_sign(certificate, SharedKey(), EVP_sha256()), 0);

    SignatureRecord record;
    ASSERT_TRUE(Morvane::PkeySignSha256(&record, kData, sizeof kData, SharedPair()));
    RsaIf pub;
    Morvane::string error;
    ASSERT_TRUE(Morvane::ApplyCertificatetoAsymIf(&pub, certificate, &error)) << error.c_str();
    // A certificate brings only the public half, which is enough for verifying but not for
    // signing.
    EXPECT_EQ(pub.GetKeyState(), AsymIf::kPublicKey);
    EXPECT_TRUE(Morvane::PkeyVerifySha256(&record, kData, sizeof kData, &pub));
    EXPECT_FALSE(Morvane::ApplyCertificatetoAsymIf(&pub, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "failed to get pubkey from cert");
    X509_free(certificate);

    KeyRecord key;
    ASSERT_TRUE(key.LoadFromRsaKey("remote", SharedKey()));
    RsaIf pair;
    ASSERT_TRUE(key.ApplyToAsymIf(&pair)) << key.GetError().c_str();
    EXPECT_EQ(pair.GetKeyState(), AsymIf::kKeyPair);
    // Only the type text changes and the key material stays, so the refusal rests on m_type alone.
    key.m_type = "MORVANE_KEY_AES";
    EXPECT_FALSE(key.ApplyToAsymIf(&pair));
    EXPECT_STREQ(key.GetError().c_str(), "I am not an asymmetric key, cannot apply");
}

TEST(PkeySignature, Sha1VerifiesABufferAndAFile) {
    uint8_t digest[20];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(kData, sizeof kData, digest, &size, EVP_sha1(), nullptr), 1);
    SignatureRecord record;
    // PrivateEncrypt takes no capacity and writes a whole block, so the buffer must have its 128
    // bytes beforehand.
    ASSERT_TRUE(record.m_signature.Resize(128));
    ASSERT_EQ(SharedPair()->PrivateEncrypt(20, digest, record.m_signature.GetData()), 128);
    EXPECT_TRUE(Morvane::PkeyVerifySha1(&record, kData, sizeof kData, SharedPair()));

    Morvane::Testing::TempSysRoot dir("mrv_pkey");
    ASSERT_FALSE(dir.Dir().empty());
    const std::string path = dir.Dir() + "/image";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(kData, 1, sizeof kData, file);
    std::fclose(file);
    // The file holds the same 22 bytes as the buffer, so the one signature has to verify both.
    EXPECT_TRUE(Morvane::PkeyVerifySha1File(&record, path.c_str(), SharedPair()));
    // The longer path names no file, and the reason from the system is expected at the end of the
    // error text.
    EXPECT_FALSE(Morvane::PkeyVerifySha1File(&record, (path + "x").c_str(), SharedPair()));
    EXPECT_STREQ(record.m_error.c_str(), "Failed to read from stream: No such file or directory");
}

}  // namespace

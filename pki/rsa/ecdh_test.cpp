#include "pki/rsa/ecdh.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace {

using Morvane::ECDH;
using Morvane::string;

TEST(Ecdh, TwoSidesAgreeOnA32ByteSecretOverCompressedKeys) {
    ECDH hub, remote;
    string error;
    ASSERT_TRUE(hub.GenerateKey(&error)) << error.c_str();
    ASSERT_TRUE(remote.GenerateKey(&error)) << error.c_str();
    const EncryptionKey& hub_key = hub.GetCompressedPublicKey();
    ASSERT_EQ(hub_key.GetLength(), 33u);
    EXPECT_TRUE(hub_key.GetData()[0] == 2 || hub_key.GetData()[0] == 3);

    ASSERT_TRUE(remote.SetPeerFromCompressedKey(hub_key, &error)) << error.c_str();
    ASSERT_TRUE(hub.SetPeerFromCompressedKey(remote.GetCompressedPublicKey(), &error));
    ASSERT_TRUE(hub.ComputeSharedSecret(&error)) << error.c_str();
    ASSERT_TRUE(remote.ComputeSharedSecret(&error)) << error.c_str();
    EXPECT_EQ(hub.GetSharedSecret().GetLength(), 32u);
    EXPECT_TRUE(hub.GetSharedSecret().Equals(remote.GetSharedSecret()));
}

TEST(Ecdh, BadPointsAndMissingPeersFailWithTheirTexts) {
    ECDH side;
    string error;
    ASSERT_TRUE(side.GenerateKey(&error));
    EncryptionKey point;
    ASSERT_TRUE(point.Copy(side.GetCompressedPublicKey()));
    // A tag byte that no point encoding has.
    point.GetData()[0] = 5;
    EXPECT_FALSE(side.SetPeerFromCompressedKey(point, &error));
    EXPECT_EQ(std::string(error.c_str())
                  .rfind("Error converting compressed public key to the curve point: ", 0),
              0u);
    EXPECT_EQ(std::string(error.c_str()).back(), '\n');
    EncryptionKey empty;
    EXPECT_FALSE(side.SetPeerFromCompressedKey(empty, &error));

    EXPECT_FALSE(side.ComputeSharedSecret(&error));
    EXPECT_EQ(std::string(error.c_str()).rfind("Failed to compute shared secret: ", 0), 0u);
    EXPECT_EQ(side.GetSharedSecret().GetLength(), 0u);
}

TEST(Ecdh, PeerKeyComesFromAnEcCertificate) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
    ASSERT_TRUE(key);
    X509* certificate = X509_new();
    ASSERT_EQ(X509_set_pubkey(certificate, key), 1);
    ECDH side;
    string error;
    ASSERT_TRUE(side.GenerateKey(&error));
    ASSERT_TRUE(side.SetPeerFromCertificate(certificate, &error)) << error.c_str();
    EXPECT_TRUE(side.ComputeSharedSecret(&error)) << error.c_str();
    X509_free(certificate);
    EVP_PKEY_free(key);

    EXPECT_FALSE(side.SetPeerFromCertificate(nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Failed to load public EC key from certificate");
}

}  // namespace

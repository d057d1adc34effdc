/*
 * Exercises the P-256 agreement from both ends: generated keys swapped as compressed points, fixed
 * points of the curve, malformed points and a key from a certificate. The refusal tests check the
 * error text and also the state afterwards, since a failed load must drop the earlier peer and a
 * failed agreement must leave an empty secret. The fixed points are assembled from hex constants
 * by KeyFromHex, so each case can be spoiled in one chosen place.
 */
#include "pki/rsa/ecdh.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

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
    // The tag of a compressed point gives the parity of y: 2 for even, 3 for odd. Either may come
    // up with a random key.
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
    // rfind with start position 0 can match only at the beginning, so this is a test for the
    // prefix; the library's own reason follows it and is not pinned down.
    EXPECT_EQ(std::string(error.c_str())
                  .rfind("Error converting compressed public key to the curve point: ", 0),
              0u);
    EXPECT_EQ(std::string(error.c_str()).back(), '\n');
    EncryptionKey empty;
    EXPECT_FALSE(side.SetPeerFromCompressedKey(empty, &error));

    // The own key is still in place, so what fails here is the missing peer, which both refused
    // loads have left unset.
    EXPECT_FALSE(side.ComputeSharedSecret(&error));
    EXPECT_EQ(std::string(error.c_str()).rfind("Failed to compute shared secret: ", 0), 0u);
    EXPECT_EQ(side.GetSharedSecret().GetLength(), 0u);
}

// Points of P-256 written out byte by byte: G = (Gx, Gy) is the curve's base
// point, and x = 1 has no y, since 1 - 3 + b is not a square mod p.
constexpr char kGx[] = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
// The last byte is f5, so y is odd and the compressed form of G starts with 03.
constexpr char kGy[] = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
// Differs from kGy only in its last byte, f6 for f5. Together with kGx it has the right length and
// tag but does not satisfy the curve equation.
constexpr char kGyPlusOne[] = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f6";
constexpr char kOne[] = "0000000000000000000000000000000000000000000000000000000000000001";

// Two digits make one byte, so a tag and one coordinate (2 + 64 digits) give 33 bytes. Comparing i
// + 1 with the size keeps an empty string from wrapping the unsigned bound.
EncryptionKey KeyFromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    EncryptionKey key;
    EXPECT_TRUE(key.SetBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return key;
}

// The same point is sent in 33 and in 65 bytes, and both must end as the same compressed key,
// since that is the form the class hands on.
TEST(Ecdh, PeerPointsOfTheCurveLoadInEitherForm) {
    ECDH side;
    string error;
    ASSERT_TRUE(side.GenerateKey(&error));
    const EncryptionKey compressed = KeyFromHex(std::string("03") + kGx);  // Gy is odd
    for (const std::string& hex : {std::string("03") + kGx, std::string("04") + kGx + kGy}) {
        Morvane::ECkey peer;
        ASSERT_TRUE(peer.LoadPublicFromCompressed(KeyFromHex(hex), &error)) << hex;
        EXPECT_TRUE(peer.GetCompressedPublicKey().Equals(compressed)) << hex;
        EXPECT_TRUE(side.SetPeerFromCompressedKey(KeyFromHex(hex), &error));
        EXPECT_TRUE(side.ComputeSharedSecret(&error)) << error.c_str();
    }
}

TEST(Ecdh, IdentityAndOffCurvePeerPointsAreRefusedAtLoad) {
    // The lone byte 00 is a valid encoding of the identity, so the decoder accepts it and
    // IsFullOrderPoint has to refuse it. Where reason is null, only the fixed prefix and the
    // closing newline are checked.
    const struct {
        const char* name;
        std::string hex;
        const char* reason;  // in the library's text, or null
    } cases[] = {
        {"identity", "00", "point at infinity"},
        {"identity with trailing bytes", std::string("00") + kGx, nullptr},
        {"compressed x without y", std::string("02") + kOne, nullptr},
        {"uncompressed with y off the curve", std::string("04") + kGx + kGyPlusOne,
         "point is not on curve"},
        {"uncompressed at x = 1", std::string("04") + kOne + kOne, "point is not on curve"},
    };
    constexpr char kText[] = "Error converting compressed public key to the curve point: ";
    for (const auto& c : cases) {
        ECDH side;
        string error;
        ASSERT_TRUE(side.GenerateKey(&error));
        // A good peer first, so that the refusal is seen to drop it.
        ASSERT_TRUE(side.SetPeerFromCompressedKey(KeyFromHex(std::string("03") + kGx), &error));
        EXPECT_FALSE(side.SetPeerFromCompressedKey(KeyFromHex(c.hex), &error)) << c.name;
        const std::string text = error.c_str();
        EXPECT_EQ(text.rfind(kText, 0), 0u) << c.name << ": " << text;
        EXPECT_EQ(text.back(), '\n') << c.name;
        if (c.reason) {
            EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
        }
        // The good peer loaded before would have allowed an agreement, so failure here shows that
        // the refused load removed it.
        EXPECT_FALSE(side.ComputeSharedSecret(&error)) << c.name;

        // ECDH does not expose its peer, so the empty state after a refusal is checked on a bare
        // ECkey.
        Morvane::ECkey peer;
        EXPECT_FALSE(peer.LoadPublicFromCompressed(KeyFromHex(c.hex), &error)) << c.name;
        EXPECT_EQ(peer.GetKey(), nullptr) << c.name;
        EXPECT_EQ(peer.GetCompressedPublicKey().GetLength(), 0u) << c.name;
    }
}

TEST(Ecdh, PeerKeyComesFromAnEcCertificate) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "prime256v1");
    ASSERT_TRUE(key);
    X509* certificate = X509_new();
    // The certificate needs neither names nor a signature, because the loader reads only its
    // public key. X509_set_pubkey takes a reference of its own, which is why key is freed
    // separately below.
    ASSERT_EQ(X509_set_pubkey(certificate, key), 1);
    ECDH side;
    string error;
    ASSERT_TRUE(side.GenerateKey(&error));
    ASSERT_TRUE(side.SetPeerFromCertificate(certificate, &error)) << error.c_str();
    EXPECT_TRUE(side.ComputeSharedSecret(&error)) << error.c_str();
    X509_free(certificate);
    EVP_PKEY_free(key);

    // A null certificate is reported like one without an EC key.
    EXPECT_FALSE(side.SetPeerFromCertificate(nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Failed to load public EC key from certificate");
}

}  // namespace

/*
 * Runs the digest, cipher and DRBG tests with their fixed vectors, then with altered ones, and
 * checks the result, the error text and what reaches the sink and the trace. A last test drives
 * the cipher engines directly for names, modes, IV chaining and rejected arguments. Take empties
 * the recording sink, so the next comparison sees only text written since.
 */
#include "crypto/kat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/vesko.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane::Testing;

TEST(Kat, EveryTestPassesOnItsVectors) {
    RecordingWritable sink;
    Morvane::string error;
    EXPECT_TRUE(Sha512Kat(&sink, kSha512KatVectors, 2, &error)) << error.c_str();
    EXPECT_TRUE(HmacKat(&sink, kHmacKatVectors, 3, &error)) << error.c_str();
    EXPECT_TRUE(AesKat(&sink, kAesKatVectors, 3, &error)) << error.c_str();
    // The three tests above write no progress, so the shared sink is still empty here.
    EXPECT_EQ(sink.m_text, "");
    Vesko3DesOpenssl des;
    ASSERT_TRUE(des.Init()) << des.GetError().c_str();
    EXPECT_TRUE(TripleDesKat(&des, &sink, k3DesKatVector, &error)) << error.c_str();
    EXPECT_EQ(sink.Take(), "Running 3DES KAT...OK\n");
    TraceCapture trace;
    EXPECT_TRUE(PrngKat(&sink, kDrbgKatVector, &error)) << error.c_str();
    EXPECT_EQ(sink.Take(), "OK\n");
    EXPECT_EQ(trace.texts(),
              std::vector<std::string>{"Run_Global_PRNG_KAT FIPS_selftest_drbg_all passed\n"});
}

TEST(Kat, EveryTestFailsOnAWrongVector) {
    RecordingWritable sink;
    Morvane::string error;
    // A changed copy of the second vector, passed alone: the error names digest 0, its place in
    // the array given.
    Sha512KatVector sha = kSha512KatVectors[1];
    sha.message = "MK7Y";
    EXPECT_FALSE(Sha512Kat(&sink, &sha, 1, &error));
    EXPECT_STREQ(error.c_str(), "SHA512: digest 0 does not match");

    HmacKatVector hmac = kHmacKatVectors[2];
    hmac.mac = "BCF41EAB8BB2D802F3D05CAF7CB092ECF8D1A3AB";
    EXPECT_FALSE(HmacKat(&sink, &hmac, 1, &error));
    // Lower-case hexadecimal is not an exact match.
    hmac = kHmacKatVectors[1];
    hmac.mac = "0922d3405faa3d194f82a45830737d5cc6c75d24";
    EXPECT_FALSE(HmacKat(&sink, &hmac, 1, &error));

    for (int i = 0; i < 3; ++i) {
        CipherKatVector aes = kAesKatVectors[i];
        aes.ciphertext = "00000000000000000000000000000000";
        EXPECT_FALSE(AesKat(&sink, &aes, 1, &error)) << i;
        // "decryption does not match" does not contain this text, so the check also shows that the
        // encrypting half failed.
        EXPECT_NE(std::string(error.c_str()).find("encryption does not match"), std::string::npos);
    }

    Vesko3DesOpenssl des;
    ASSERT_TRUE(des.Init());
    CipherKatVector wrong = k3DesKatVector;
    // The last IV byte goes from ef to ee. CBC XORs the IV into the first plaintext block, so one
    // changed bit already alters the ciphertext.
    wrong.iv = "1234567890abcdee";
    EXPECT_FALSE(TripleDesKat(&des, &sink, wrong, &error));
    EXPECT_EQ(sink.Take(), "Running 3DES KAT...encryption does not match\n");
    EXPECT_FALSE(TripleDesKat(nullptr, &sink, k3DesKatVector, &error));
    // Drops the text of the null-engine run, so the sink can be expected empty after PrngKat
    // fails.
    sink.Clear();

    DrbgKatVector drbg = kDrbgKatVector;
    drbg.personalization = "a2ef16f226ea324f23abd59d5e3c660561c25e73638fe21c87566e86a9e04c3f";
    TraceCapture trace;
    EXPECT_FALSE(PrngKat(&sink, drbg, &error));
    EXPECT_STREQ(error.c_str(), "PRNG: output does not match");
    EXPECT_EQ(sink.m_text, "");
    EXPECT_TRUE(trace.texts().empty());
    drbg.cipher = "AES-256-CTR";  // the same bytes are too short a seed for it
    // Restored, so the cipher is the one remaining difference: AES-256 needs a 48-byte seed here
    // and gets 32.
    drbg.personalization = kDrbgKatVector.personalization;
    EXPECT_FALSE(PrngKat(&sink, drbg, &error));
}

TEST(Vesko, NamesModesAndAdvancesTheIv) {
    VeskoOsslAes aes;
    EXPECT_STREQ(aes.GetAlgorithmName(), "AES");
    EXPECT_STREQ(aes.GetImplementationName(), "AES_SW");
    EXPECT_EQ(aes.GetCipherMode(), VeskoInterface::kCbc);
    EXPECT_TRUE(aes.SetCipherMode("CTR"));
    EXPECT_EQ(aes.GetCipherMode(), 4);
    EXPECT_STREQ(aes.GetCipherModeName(), "CTR");
    EXPECT_FALSE(aes.SetCipherMode("OFB"));
    EXPECT_STREQ(aes.GetError().c_str(), "unsupported cipher mode OFB for AES");

    EncryptionKey key;
    ASSERT_TRUE(key.Resize(32));
    uint8_t iv_bytes[16] = {};
    // A view over iv_bytes, so the engine's update of the IV shows up in the array.
    StaticEncryptionKey iv(iv_bytes, 16);
    uint8_t data[32] = {};
    ASSERT_TRUE(aes.EncryptCBC(key, &iv, data, sizeof data));
    // CBC leaves the last ciphertext block as the next IV.
    EXPECT_EQ(std::memcmp(iv_bytes, data + 16, 16), 0);
    EncryptionKey short_key;
    // Half of the 32 bytes an AES-256 key needs, so the engine must refuse it.
    ASSERT_TRUE(short_key.Resize(16));
    EXPECT_FALSE(aes.EncryptCBC(short_key, &iv, data, sizeof data));
    EXPECT_STREQ(aes.GetError().c_str(),
                 "Invalid EncryptionKey passed to VeskoOsslAes::EncryptCBC");
    // 15 bytes are not a whole number of 16-byte blocks, which CBC requires.
    EXPECT_FALSE(aes.DecryptCBC(key, &iv, data, 15));
    EXPECT_STREQ(aes.GetError().c_str(),
                 "Invalid EncryptionKey passed to VeskoOsslAes::DecryptCBC");

    Vesko3DesOpenssl des;
    EXPECT_STREQ(des.GetAlgorithmName(), "3DES");
    EXPECT_STREQ(des.GetImplementationName(), "3DES_OPENSSL");
    EXPECT_FALSE(des.SetCipherMode("CTR"));
    EXPECT_FALSE(des.EncryptCBC(key, &iv, data, 8));  // not initialised
}

}  // namespace

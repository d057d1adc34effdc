/*
 * Checks both directions of the mapping, with the ids written as plain numbers so that a changed
 * constant shows up as a failure.
 */
#include "pki/rsa/sym_algorithm.h"

#include <gtest/gtest.h>

#include "crypto/vesko.h"

namespace {

TEST(SymAlgorithm, IdsNameTheirCipherAndMode) {
    struct Case {
        int32_t id;
        const char* cipher;
        const char* mode;
    };
    // 506 and 510 lie just outside the AES run of 507 to 509, and -1 is what a failed engine
    // lookup returns.
    const Case cases[] = {{500, "3DES", "CBC"},  {507, "AES", "CBC"},     {508, "AES", "CFB"},
                          {509, "AES", "CTR"},   {506, "error", "error"}, {510, "error", "error"},
                          {-1, "error", "error"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(Morvane::SymCipherName(c.id).c_str(), c.cipher) << c.id;
        EXPECT_STREQ(Morvane::SymModeName(c.id).c_str(), c.mode) << c.id;
    }
}

TEST(SymAlgorithm, EnginesMapByCipherAndBlockMode) {
    VeskoOsslAes aes;
    // No mode has been set yet, so this also fixes CBC as the engine's starting mode.
    EXPECT_EQ(Morvane::SymAlgorithmOfEngine(&aes), 507);
    ASSERT_TRUE(aes.SetCipherMode("CFB"));
    EXPECT_EQ(Morvane::SymAlgorithmOfEngine(&aes), 508);
    ASSERT_TRUE(aes.SetCipherMode("CTR"));
    EXPECT_EQ(Morvane::SymAlgorithmOfEngine(&aes), 509);
    Vesko3DesOpenssl des;
    EXPECT_EQ(Morvane::SymAlgorithmOfEngine(&des), 500);
    EXPECT_EQ(Morvane::SymAlgorithmOfEngine(nullptr), -1);
}

}  // namespace
